// The sample story on the adventure's own services, as the program runs it:
// the pages are ended and the choice decided by the keys the player presses,
// and the save point that follows the choice writes the next automatic slot.

#include <filesystem>
#include <vector>

#include "adv/AdventureProcess.h"
#include "adv/AdventureServices.h"
#include "adv/Layer.h"
#include "adv/SaveLink.h"
#include "app/Process.h"
#include "app/dx/DIApplication.h"
#include "menu/ListMenu.h"
#include "platform/dinput/KeyCodes.h"
#include "script/SaveFile.h"
#include "script/ScriptVars.h"
#include "tests/adv/ServicesFixture.h"

namespace {

namespace fs = std::filesystem;

class SampleStoryServicesTest : public ServicesProcessTest {
 protected:
  void SetUp() override {
    ServicesProcessTest::SetUp();
    for (const char* folder : {"bmp", "script", "sprite"})
      fs::copy(testkit::SourceDir() / "sample" / folder, testkit::ProgramFolder() / folder,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove_all(testkit::WriteFolder() / "save");
    InstallAdventureSaveLink();
    ResetSaveLayer();
    DIapp = std::make_unique<DIApplication>();
    AdvReadingSettings().pauseInactive = false;
  }
  void TearDown() override {
    CListMenu::DestroyAll();
    SetSaveLayerSeams(nullptr);
    ResetSaveLayer();
    ServicesProcessTest::TearDown();
  }
  /// One frame after the keyboard was polled, in the frame step's order (the list menus, the screen on top,
  /// read first): the previous state is what the last frame saw.
  static void Frame() {
    CProcess* top = FindProcess(nullptr);
    ASSERT_NE(top, nullptr) << testkit::LogText();
    CListMenu::UpdateAll(1.0 / 60);
    RunProcessUpdate(top, 1.0 / 60);
    DIapp->KeyboardPrevious = DIapp->Keyboard;
    CountPoll();
  }
  /// Holds a key for two frames and lets it go for two.
  static void Press(uint8_t key) {
    DIapp->Keyboard[key] = 0x80;
    Frame();
    Frame();
    DIapp->Keyboard[key] = 0;
    Frame();
    Frame();
  }
  /// The current message window is shown.
  static bool WindowShown() {
    const AdventureServices* services = AdvServices();
    return services && services->States.State[services->States.Current] == kWindowShown;
  }
  /// The story started and its first page waiting with its text in the shown window.
  static ::testing::AssertionResult StartAtFirstPage() {
    if (!ExecScript("story", "top")) return ::testing::AssertionFailure() << testkit::LogText();
    if (!AdvServices()) return ::testing::AssertionFailure() << "no services";
    for (int i = 0; i < 60 && !(Adv().pageWait && AdvServices()->Current().linesOnPage > 0 && WindowShown());
         ++i)
      Frame();
    if (!(Adv().pageWait && WindowShown())) return ::testing::AssertionFailure() << testkit::LogText();
    return ::testing::AssertionSuccess();
  }
};

TEST_F(SampleStoryServicesTest, ReturnPagesToTheChoiceAndTheSecondOptionSavesTheGarden) {
  ASSERT_TRUE(ExecScript("story", "top")) << testkit::LogText();
  for (int i = 0; i < 60 && CListMenu::Menus().empty(); ++i) Press(dinput::DIK_RETURN);
  ASSERT_EQ(CListMenu::Menus().size(), 1u) << testkit::LogText();
  // The shown choice holds the script: nothing after it runs while the player decides.
  for (int i = 0; i < 30; ++i) Frame();
  ASSERT_EQ(CListMenu::Menus().size(), 1u);
  EXPECT_EQ(FindLayer("bird"), nullptr);
  EXPECT_EQ(testkit::LogText().find("sample: garden"), std::string::npos);

  Press(dinput::DIK_DOWN);
  ASSERT_EQ(CListMenu::Menus().size(), 1u);
  EXPECT_EQ(CListMenu::Menus()[0]->cursor, 1);
  Press(dinput::DIK_RETURN);
  const fs::path save = testkit::WriteFolder() / "save" / "save101.dat";
  for (int i = 0; i < 30 && !fs::exists(save); ++i) Frame();
  EXPECT_TRUE(CListMenu::Menus().empty());
  EXPECT_EQ(GetScriptVar("Result"), 1);
  EXPECT_NE(FindLayer("bird"), nullptr);
  ASSERT_TRUE(fs::exists(save)) << testkit::LogText();
  SaveRecord record;
  ASSERT_TRUE(ReadSaveFile(save.string(), record));
  EXPECT_STREQ(record.header.caption, "The garden");
  EXPECT_STREQ(record.header.label, "garden");
}

// The keys that hide the message window bring it back on the same page: Escape, which also ends a page once
// shown, and Space, which only switches the window.
TEST_F(SampleStoryServicesTest, TheKeysThatHideTheWindowBringItBackOnTheSamePage) {
  ASSERT_TRUE(StartAtFirstPage());
  AdventureServices* services = AdvServices();
  auto shown = [] { return WindowShown(); };
  const int lines = services->Current().linesOnPage;
  struct KeyCase {
    const char* name;
    uint8_t hide, show;
  };
  const KeyCase cases[] = {{"Escape, Escape", dinput::DIK_ESCAPE, dinput::DIK_ESCAPE},
                           {"Space, Space", dinput::DIK_SPACE, dinput::DIK_SPACE},
                           {"Escape, Space", dinput::DIK_ESCAPE, dinput::DIK_SPACE},
                           {"Space, Escape", dinput::DIK_SPACE, dinput::DIK_ESCAPE}};
  for (const KeyCase& c : cases) {
    Press(c.hide);
    EXPECT_FALSE(shown()) << c.name << ": hidden";
    Press(c.show);
    EXPECT_TRUE(shown()) << c.name << ": shown again";
    EXPECT_TRUE(Adv().pageWait) << c.name << ": on the same page";
    EXPECT_EQ(services->Current().linesOnPage, lines) << c.name;
  }
}

// The hidden window holds the page's input: a key shows it again and gives the input back to the page, and
// the presses of that poll came before and do nothing else (Escape, which also hides the window, does not
// hide it again, with Space beside it neither), while the next poll's press is read (it hides the window
// again).
TEST_F(SampleStoryServicesTest, AWindowShownAgainSpendsOnlyThePressesOfItsPoll) {
  ASSERT_TRUE(StartAtFirstPage());
  AdventureServices* services = AdvServices();
  auto shown = [] { return WindowShown(); };
  const int lines = services->Current().linesOnPage;
  struct Row {
    const char* name;
    std::vector<uint8_t> together;  // down in the poll that shows the window
    uint8_t next;                   // down in the poll after (or, when held already, after its release)
  };
  const Row rows[] = {{"Escape", {dinput::DIK_ESCAPE}, dinput::DIK_SPACE},
                      {"Return", {dinput::DIK_RETURN}, dinput::DIK_ESCAPE},
                      {"Down", {dinput::DIK_DOWN}, dinput::DIK_SPACE},
                      {"Space", {dinput::DIK_SPACE}, dinput::DIK_ESCAPE},
                      {"Escape with Space", {dinput::DIK_ESCAPE, dinput::DIK_SPACE}, dinput::DIK_ESCAPE}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Press(dinput::DIK_SPACE);
    ASSERT_FALSE(shown()) << "Space did not hide the window";
    for (uint8_t key : row.together) DIapp->Keyboard[key] = 0x80;
    Frame();
    EXPECT_TRUE(shown()) << "the keys did not show the window again, or hid it again in the same poll";
    for (uint8_t key : row.together) DIapp->Keyboard[key] = 0;
    if (DIapp->KeyboardPrevious[row.next]) Frame();
    DIapp->Keyboard[row.next] = 0x80;
    Frame();
    EXPECT_FALSE(shown()) << "the press of a later poll was not read";
    DIapp->Keyboard[row.next] = 0;
    Frame();
    Press(dinput::DIK_SPACE);
    EXPECT_TRUE(shown());
    EXPECT_TRUE(Adv().pageWait) << "the page was turned";
    EXPECT_EQ(services->Current().linesOnPage, lines);
  }
}

// A press is read in the frame of its poll, once: a frame without a poll (a repaint of the window) reads
// none of it again. Space hides the waiting page's window; read again it would bring the window back.
TEST_F(SampleStoryServicesTest, AFrameWithoutAPollReadsNoPressAgain) {
  ASSERT_TRUE(StartAtFirstPage());
  CProcess* top = FindProcess(nullptr);
  DIapp->Keyboard[dinput::DIK_SPACE] = 0x80;
  CListMenu::UpdateAll(1.0 / 60);
  RunProcessUpdate(top, 1.0 / 60);
  ASSERT_FALSE(WindowShown()) << "Space did not hide the window";
  // The repaint: the same poll's states, no time.
  CListMenu::UpdateAll(0);
  RunProcessUpdate(top, 0);
  EXPECT_FALSE(WindowShown()) << "the repaint read the Space again and brought the window back";
  EXPECT_TRUE(Adv().pageWait);
  Frame();
  DIapp->Keyboard[dinput::DIK_SPACE] = 0;
  Frame();
  Press(dinput::DIK_SPACE);
  EXPECT_TRUE(WindowShown()) << "the next press of Space";
}

}  // namespace
