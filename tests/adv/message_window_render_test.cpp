// The message window as the "Script" process draws it: the background band,
// the named page typed into the canvas and shown by its three planes, and the
// "▼" click-wait glyph standing in for the missing "plov" sprite; rendered
// headless over a picture layer and compared with a kept reference picture.

#include <gtest/gtest.h>

#include "adv/AdventureProcess.h"
#include "adv/AdventureServices.h"
#include "adv/CommandSeams.h"
#include "adv/D3DMessageFont.h"
#include "adv/Layer.h"
#include "adv/ScriptCommands.h"
#include "app/MainMenu.h"
#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DFont.h"
#include "app/dx/GDIPLUS.h"
#include "foundation/TextEncoding.h"
#include "platform/win32/MenuBar.h"
#include "tests/adv/AdventureServicesTestSupport.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/HeadlessDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/ReferencePicture.h"
#include "tests/testkit/Sandbox.h"

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 576;

std::string J(const char16_t* text) { return WideToMultiByte(text, -1); }

class MessageWindowRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kWidth, kHeight, menuBar_));
    ASSERT_TRUE(GDIPLUS::Initialize());
    Settings() = MainSettings{};
    Adv() = AdventureState{};
    AdvScreen() = AdventureScreen{};
    SetSystemFlag(9, 1);
  }
  // Draws the layers and windows, ends the scene, reads the frame and takes the scene down again.
  std::vector<uint32_t> FinishFrame(AdventureServices& s) {
    IDirect3DDevice9& device = *D3dapp->Device;
    DrawLayers(1.0f);
    s.DrawWindows();
    device.EndScene();
    std::vector<uint32_t> frame = testkit::ReadFrame(device);
    RemoveLayers(nullptr);
    SetCommandSeams(nullptr);
    ReleaseAdventureServices();
    Adv() = AdventureState{};
    return frame;
  }
  void TearDown() override {
    SetCommandSeams(nullptr);
    RemoveLayers(nullptr);
    ReleaseAdventureServices();
    ReleaseAllFonts();
    DestroyD3DApplication();
    ShutdownGdiplus();
  }
  bool menuBar_ = false;  // the window is made for a menu bar
  testkit::ScreenWindow screen_;
};

TEST_F(MessageWindowRenderTest, ANamedPageWithItsBandAndGlyphIcon) {
  IDirect3DDevice9& device = *D3dapp->Device;
  device.BeginScene();  // the frame step updates the scene inside its scene
  AdventureServices& s = InstallAdventureServices();
  InstallCommandLinks();
  s.WindowColour = 0xC0203050;
  CreateColorLayer("BG", 0xFF80A0C0, 0, 1024, 576);
  NameCommand("Mio");
  AddPendingText(s, J(u"今日は{晴天/せいてん}だね。") + "[FF8040]" + J(u"散歩") + "[]" +
                        J(u"に行こうか。「うん、行こう！」そう言って、二人は坂道をゆっくりと下りていった。"));
  ASSERT_TRUE(PrintPendingTexts()) << testkit::LogText();
  s.UpdateText(30);
  ASSERT_TRUE(s.Text.AreAllGlyphsDrawn());
  s.StartPageWait();
  s.ShowMessageWindowNow();

  DrawLayers(1.0f);
  s.DrawWindows();
  device.EndScene();
  EXPECT_TRUE(testkit::MatchesReference(device, testkit::ReadFrame(device), kWidth, kHeight, "message_window_page",
                                        24, size_t(kWidth) * kHeight / 200));
}

// The text-end anchor of the click-wait mark counts the message font's cells: a cell is as wide as a
// double-byte character, so the mark drawn half a line back stands behind the last glyph, not on it.
TEST_F(MessageWindowRenderTest, TheMessageFontsCellIsADoubleByteCharactersWidth) {
  AdventureServices& s = InstallAdventureServices();
  const std::shared_ptr<D3DMessageFont> font = s.EnsureMessageFont();
  ASSERT_TRUE(font);
  EXPECT_GT(font->CellWidth(), 0);
  EXPECT_EQ(font->CellWidth(), font->Width(J(u"あ")));
  EXPECT_EQ(font->CellWidth(), font->Width(J(u"雨")));
}

// After a finished page the next text starts a page of its own: none of the old page's glyphs stay
// under the new ones (the frame equals the one of the new text alone).
TEST_F(MessageWindowRenderTest, TheTextAfterAFinishedPageStartsOnAClearedCanvas) {
  IDirect3DDevice9& device = *D3dapp->Device;
  auto drawQuestion = [&](bool afterPage) {
    device.BeginScene();
    AdventureServices& s = InstallAdventureServices();
    InstallCommandLinks();
    CreateColorLayer("BG", 0xFF80A0C0, 0, 1024, 576);
    if (afterPage) {
      TextCommand("The rain has stopped. Shall we go out?");
      EXPECT_TRUE(PrintPendingTexts()) << testkit::LogText();
      s.UpdateText(30);
      s.StartPageWait();
      s.ShowMessageWindowNow();
      // The player's click ends the page as the process does.
      s.Current().linesOnPage = -1;
      Adv().pageWait = false;
    }
    TextCommand("What do you do?");
    EXPECT_TRUE(PrintPendingTexts()) << testkit::LogText();
    s.UpdateText(30);
    EXPECT_EQ(s.Current().linesOnPage, 1);
    s.StartPageWait();
    s.ShowMessageWindowNow();
    return FinishFrame(s);
  };
  const std::vector<uint32_t> alone = drawQuestion(false);
  const std::vector<uint32_t> afterPage = drawQuestion(true);
  ASSERT_EQ(alone.size(), afterPage.size());
  size_t differing = 0;
  for (size_t i = 0; i < alone.size(); ++i) differing += alone[i] != afterPage[i];
  // The old page's line leaves thousands of pixels; the blinking click-wait glyph may differ by a few.
  EXPECT_LT(differing, size_t(kWidth) * kHeight / 1000) << "pixels of the old page under the new text";
}

// A hidden window hides its text with it: neither the text nor its offset shadow stays over the picture,
// whether the hide was instant or faded out over its 0.2 s.
TEST_F(MessageWindowRenderTest, AHiddenWindowLeavesNoTextBehind) {
  IDirect3DDevice9& device = *D3dapp->Device;
  auto draw = [&](int hide) {  // 0 shown, 1 hidden at once, 2 hidden by the fade
    device.BeginScene();
    AdventureServices& s = InstallAdventureServices();
    InstallCommandLinks();
    CreateColorLayer("BG", 0xFF80A0C0, 0, 1024, 576);
    TextCommand("The rain has stopped. Shall we go out?");
    EXPECT_TRUE(PrintPendingTexts()) << testkit::LogText();
    s.UpdateText(30);
    s.StartPageWait();
    s.ShowMessageWindowNow();
    if (hide == 1) s.HideMessageWindow(true);
    if (hide == 2) {
      s.HideMessageWindow(false);
      s.States.Advance(1.0f);
    }
    // The click-wait icon is not the window's: whoever hides the window hides it too (the backlog does).
    if (hide != 0) s.SetClickWaitIconVisible(false);
    return FinishFrame(s);
  };
  auto away = [](const std::vector<uint32_t>& frame) {  // pixels that are not the picture's colour
    size_t n = 0;
    for (uint32_t p : frame) n += !testkit::ColorNear(p, 0xFF80A0C0, 6);
    return n;
  };
  const size_t shown = away(draw(0));
  ASSERT_GT(shown, size_t(2000)) << "the shown page draws its text";
  EXPECT_EQ(away(draw(1)), 0u) << "text left after an instant hide";
  EXPECT_EQ(away(draw(2)), 0u) << "text left after a faded hide";
}

// The story's room page as the game's framed window shows it: the game's menu bar on its own rows, the
// picture whole below them.
class StoryPageRenderTest : public MessageWindowRenderTest {
 protected:
  StoryPageRenderTest() { menuBar_ = true; }
  void TearDown() override {
    AttachMainMenu(false);
    win32::CloseMenuBar();
    g_mainWindow = nullptr;
    MessageWindowRenderTest::TearDown();
  }
};

TEST_F(StoryPageRenderTest, TheRoomPageKeepsItsTopRowsUnderTheMenuBar) {
  IDirect3DDevice9& device = *D3dapp->Device;
  testkit::WriteBytes(testkit::ProgramFolder() / "bmp" / "visual" / "room.png",
                      testkit::ReadBytes(testkit::SourceDir() / "sample" / "bmp" / "visual" / "room.png"));
  g_mainWindow = screen_.window;
  AttachMainMenu(true);

  // The sample story's second page, as its script gives it.
  device.BeginScene();
  AdventureServices& s = InstallAdventureServices();
  InstallCommandLinks();
  ASSERT_EQ(LoadPictureLayer("visual\\room", 0, 0, 1, 1, "BG"), S_OK) << testkit::LogText();
  NameCommand("Mio");
  TextCommand("The rain has stopped. Shall we go out?");
  ASSERT_TRUE(PrintPendingTexts()) << testkit::LogText();
  s.UpdateText(30);
  s.StartPageWait();
  s.ShowMessageWindowNow();
  DrawLayers(1.0f);
  s.DrawWindows();
  device.EndScene();
  std::vector<uint32_t> picture;
  ASSERT_TRUE(D3dapp->Device->ReadBackBuffer(&picture));
  ASSERT_EQ(device.Present(nullptr, nullptr, nullptr, nullptr), S_OK);
  std::vector<uint32_t> shown;
  int width = 0, height = 0;
  ASSERT_TRUE(D3dapp->Device->ReadWindowPixels(&shown, &width, &height));
  ASSERT_EQ(width, int(kWidth));
  ASSERT_EQ(height, int(kHeight) + win32::kMenuBarHeight);

  // Every row of the picture is shown whole under the bar, its first rows (the room's ceiling) included.
  size_t moved = 0;
  for (size_t y = 0; y < kHeight; ++y)
    for (size_t x = 0; x < kWidth; ++x)
      moved += !testkit::ColorNear(shown[(y + win32::kMenuBarHeight) * kWidth + x], picture[y * kWidth + x], 8);
  EXPECT_EQ(moved, 0u) << "pixels of the picture not shown where the game drew them";
  // The bar's rows are the bar's: the picture's top row is not what they show.
  size_t likeTheTop = 0;
  for (size_t x = 0; x < kWidth; ++x) likeTheTop += testkit::ColorNear(shown[10 * kWidth + x], picture[x], 8);
  EXPECT_LT(likeTheTop, kWidth / 4) << "the bar's middle row shows the picture's top row";
  EXPECT_TRUE(testkit::MatchesReference(device, shown, kWidth, kHeight + win32::kMenuBarHeight,
                                        "story_page_with_menu_bar", 24, size_t(kWidth) * kHeight / 200));
}

}  // namespace
