// The slot screen drawn on the headless OpenGL path at half scale with the
// sample's images and compared with kept pictures: the save screen's first
// page with a saved slot that has a snapshot and one that has none, the load
// screen's auto page opened with "-", and a slot dragged over the second page
// with its own page's tab filled.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DFont.h"
#include "app/dx/D3DTexture.h"
#include "app/dx/GDIPLUS.h"
#include "foundation/StringCast.h"
#include "frontend/SaveSnapshot.h"
#include "frontend/sysmenu/MenuLink.h"
#include "frontend/sysmenu/SlotScreen.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "frontend/sysmenu/Toplevel.h"
#include "menu/Menu2Font.h"
#include "menu/Menu2Widgets.h"
#include "menu/MenuSettings.h"
#include "platform/win32/Message.h"
#include "script/SaveFile.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/HeadlessDevice.h"
#include "tests/testkit/ReferencePicture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/SnapshotWriter.h"

using namespace sysmenu;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSlotPictureWidth = 512, kSlotPictureHeight = 288;
constexpr uint8_t kSlotPictureMinusKey = 0x0C;
// 2026/12/13 12:34:56 UTC as a FILETIME.
constexpr uint64_t kSlotPictureTime = (uint64_t(1797165296) + 11644473600u) * 10000000u;

class SlotPictureServices : public SysMenuServices {
 public:
  void PlaySound(const char*) override {}
  bool KeyDown(uint8_t code) override { return code == key; }
  void ResetMouseButtons() override {}
  bool MoviePlaying() override { return false; }
  bool SystemFlag(int) override { return true; }
  win32::HWND MainWindow() override { return nullptr; }
  uint8_t key = 0;
};

/// The left button and the pointer as the drag sets them; the pointer starts off the screen.
class SlotPicturePort : public menu2::InputPort {
 public:
  bool Read(menu2::InputSnapshot* s) override {
    *s = menu2::InputSnapshot{};
    s->mouseButtons[0] = left ? 0x80 : 0;
    return true;
  }
  double Now() override { return clock; }
  bool MainWindowActive() override { return true; }
  bool PointerClient(int32_t* x, int32_t* y) override {
    *x = px, *y = py;
    return true;
  }
  void PlacePointer(int32_t, int32_t) override {}
  void GlidePointer(int32_t, int32_t) override {}
  void SetCursorState(int) override {}
  int CursorState() override { return 1; }
  bool CursorAutoMove() override { return false; }

  bool left = false;
  int32_t px = -1000, py = -1000;
  double clock = 0;
};

class SlotScreenPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The save times are shown in local time: the pictures are kept in UTC.
    if (const char* tz = getenv("TZ")) savedTz_ = tz, hadTz_ = true;
    setenv("TZ", "UTC", 1);
    tzset();
    fs::remove_all(testkit::WriteFolder() / "save");
    ResetSaveLayer();
    fake_ = std::make_shared<SlotPictureServices>();
    SetSysMenuServices(fake_);
    port_ = std::make_shared<SlotPicturePort>();
    menu2::SetInputPort(port_);
    win32::ResetMessageQueue();
    InstallMenuLink();
    ASSERT_TRUE(GDIPLUS::Initialize());
    const fs::path sample = testkit::SourceDir() / "sample" / "bmp";
    for (const char* name : {"frame0", "frame1", "frame2", "frame3", "frame4", "frame5", "new", "quick", "save",
                             "load", "bin", "thumbnail_empty"})
      testkit::WriteBytes(testkit::ProgramFolder() / "bmp" / (std::string(name) + ".png"),
                          testkit::ReadBytes(sample / (std::string(name) + ".png")));
    ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kSlotPictureWidth, kSlotPictureHeight));
    MenuSettings& settings = GetMenuSettings();
    savedSettings_ = settings;
    settings.logicalWidth = int(kSlotPictureWidth);
    settings.logicalHeight = int(kSlotPictureHeight);
    settings.screenArea = win32::RECT{0, 0, int(kSlotPictureWidth), int(kSlotPictureHeight)};
    settings.screenScale = double(kSlotPictureWidth) / 1024.0;
    D3dapp->Device->BeginScene();
    D3dapp->Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040u, 1.0f, 0);
  }
  void TearDown() override {
    CloseAllMenus();
    screen.reset();
    menu2::SetInputPort(nullptr);
    SetSysMenuServices(nullptr);
    ResetSaveLayer();
    win32::ResetMessageQueue();
    GetMenuSettings() = savedSettings_;
    ReleaseAllFonts();
    if (D3dapp) DestroyD3DApplication();
    ShutdownGdiplus();
    for (const char* name : {"new", "quick", "save", "load", "bin", "thumbnail_empty"})
      fs::remove(testkit::ProgramFolder() / "bmp" / (std::string(name) + ".png"));
    if (hadTz_)
      setenv("TZ", savedTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  /// A saved slot at the fixed time; with a picture, a snapshot of four colour bands captioned so.
  static void Slot(int slot, const char* caption, const char* pictureCaption) {
    SaveHeader& h = CurrentSaveState().record.header;
    std::snprintf(h.caption, sizeof h.caption, "%s", caption);
    std::snprintf(h.filename, sizeof h.filename, "story");
    std::snprintf(h.ProductName, sizeof h.ProductName, "%s", kSaveProductName);
    std::snprintf(h.buildTag, sizeof h.buildTag, "%s", kSaveBuildTag);
    ASSERT_EQ(SaveGameData(kSaveCommandBase + slot, false, true), kSaveLoadDone);
    SlotTable()[size_t(slot)].saveTime = kSlotPictureTime + uint64_t(slot) * 10000000u;
    if (!pictureCaption) return;
    std::vector<uint32_t> pixels(32 * 18);
    for (size_t i = 0; i < pixels.size(); ++i) {
      static const uint32_t kBands[4] = {0xFFC04040u, 0xFF40C040u, 0xFF4040C0u, 0xFFC0C040u};
      pixels[i] = kBands[(i % 32) / 8];
    }
    testkit::SnapshotBlockFields fields;
    fields.slot = uint32_t(slot), fields.caption = pictureCaption;
    testkit::WriteBytes(win32::ToNativePath(SnapshotPath(slot)),
                        testkit::SnapshotFile(testkit::PlainBitmap24(32, 18, pixels), fields));
  }
  void Open(bool saving) {
    screen = MakeSlotScreen(saving, true, true, -1, 0, nullptr);
    PushToplevelMenu(screen);
    // The button as it is at opening, then the screen faded in.
    screen->UpdateDrag();
    Frames(40);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      port_->clock += 1.0 / 60;
      menu2::CWidgets::Instance().Update(1.0 / 60);
    }
  }
  /// The frame as the frame step draws it: the process over the scene, then the widgets.
  std::vector<uint32_t> Draw() {
    IDirect3DDevice9& device = *D3dapp->Device;
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);
    auto process = FindToplevelProcess();
    EXPECT_TRUE(process);
    if (process) process->Draw();
    menu2::CWidgets::Instance().DrawAll();
    std::vector<uint32_t> pixels = testkit::ReadFrame(device);
    for (uint32_t& p : pixels) p |= 0xFF000000u;
    return pixels;
  }
  ::testing::AssertionResult Matches(const std::vector<uint32_t>& pixels, const char* name) {
    return testkit::MatchesReference(*D3dapp->Device, pixels, kSlotPictureWidth, kSlotPictureHeight, name, 24,
                                     pixels.size() / 200);
  }
  /// A pixel of a frame.
  static uint32_t At(const std::vector<uint32_t>& pixels, float x, float y) {
    return pixels[size_t(y) * kSlotPictureWidth + size_t(x)] & 0xFFFFFFu;
  }
  std::pair<int32_t, int32_t> Centre(int slot) {
    auto& grid = *screen->pages[size_t(screen->currentPage)];
    grid.AutoSize();
    grid.Settle();
    const menu2::FRect r = grid.CellRect(menu2::Cell{(slot % kSlotsPerPage) / 5, slot % 5});
    return {int32_t((r.left + r.right) / 2), int32_t((r.top + r.bottom) / 2)};
  }
  void Pointer(int32_t x, int32_t y, bool down) {
    port_->px = x, port_->py = y, port_->left = down;
    screen->UpdateDrag();
    Frames(1);
  }

  std::shared_ptr<save_load_menu2_t> screen;
  std::shared_ptr<SlotPictureServices> fake_;
  std::shared_ptr<SlotPicturePort> port_;
  testkit::ScreenWindow screen_;
  MenuSettings savedSettings_;
  std::string savedTz_;
  bool hadTz_ = false;
};

TEST_F(SlotScreenPictureTest, TheSavePageWithTwoSavedSlotsMatchesTheKeptPicture) {
  Slot(1, "Garden", "Under the old tree");
  Slot(3, "Library", nullptr);
  Open(true);
  ASSERT_EQ(screen->currentPage, 0);
  ASSERT_NE(screen->Item(1).picture, screen->emptyImage);
  ASSERT_EQ(screen->Item(3).picture, screen->emptyImage);
  const std::vector<uint32_t> pixels = Draw();
  // The separator under the first row carries the save screen's colour.
  const slot_screen_layout_t& l = screen->layout;
  EXPECT_EQ(At(pixels, l.gridX + l.itemWidth * 1.25f, l.gridY + l.itemHeight - 1), kSaveSeparatorColor & 0xFFFFFFu);
  EXPECT_TRUE(Matches(pixels, "slot_screen_save_page"));
}

TEST_F(SlotScreenPictureTest, TheScreenOpensAgainFromItsPicturesDecodedOnce) {
  Slot(1, "Garden", "Under the old tree");
  Slot(3, "Library", nullptr);
  Open(true);
  const std::vector<uint32_t> first = Draw();
  CloseAllMenus();
  screen.reset();
  // The frame and screen pictures were decoded at the first opening and are
  // kept: with their files spoilt the second opening looks the same.
  for (const char* name : {"frame0", "frame1", "frame2", "frame3", "frame4", "frame5", "new", "quick", "save",
                           "load", "bin", "thumbnail_empty"})
    testkit::WriteBytes(testkit::ProgramFolder() / "bmp" / (std::string(name) + ".png"), "not a picture");
  D3dapp->Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040u, 1.0f, 0);
  Open(true);
  const std::vector<uint32_t> second = Draw();
  EXPECT_TRUE(first == second);
  EXPECT_TRUE(Matches(second, "slot_screen_save_page"));
  // The cache switch stays the adventure layer's, and the kept images (no
  // device objects) go with the device.
  EXPECT_FALSE(TextureFileCacheEnabled);
  EXPECT_GT(TextureFileCacheBytes(), 0u);
  CloseAllMenus();
  screen.reset();
  ReleaseAllFonts();
  DestroyD3DApplication();
  EXPECT_EQ(TextureFileCacheBytes(), 0u);
}

TEST_F(SlotScreenPictureTest, TheLoadScreensAutoPageMatchesTheKeptPicture) {
  Slot(2, "Garden", nullptr);
  Slot(101, "Auto: garden", "Garden gate");
  Slot(104, "Auto: library", nullptr);
  Open(false);
  // "-" opens the auto page once the key was seen up.
  fake_->key = 0;
  screen->ReadKeys();
  fake_->key = kSlotPictureMinusKey;
  screen->ReadKeys();
  fake_->key = 0;
  ASSERT_EQ(screen->currentPage, kAutoPage);
  // The first page has faded out.
  Frames(40);
  const std::vector<uint32_t> pixels = Draw();
  const slot_screen_layout_t& l = screen->layout;
  EXPECT_EQ(At(pixels, l.gridX + l.itemWidth * 1.25f, l.gridY + l.itemHeight - 1), kLoadSeparatorColor & 0xFFFFFFu);
  EXPECT_TRUE(Matches(pixels, "slot_screen_load_auto_page"));
}

TEST_F(SlotScreenPictureTest, ASlotDraggedOverTheSecondPageMatchesTheKeptPicture) {
  Slot(1, "Garden", "Under the old tree");
  Slot(3, "Library", nullptr);
  Open(true);
  const auto [sx, sy] = Centre(1);
  Pointer(sx, sy, true);
  Pointer(sx + 20, sy, true);
  ASSERT_EQ(screen->drag.slot, 1);
  // Over the second page's tab, which shows that page, then over its third slot.
  screen->widget->AutoSize();
  screen->widget->Settle();
  const menu2::FRect tab = screen->widget->CellRect(menu2::Cell{1, 0});
  Pointer(int32_t((tab.left + tab.right) / 2), int32_t((tab.top + tab.bottom) / 2), true);
  ASSERT_EQ(screen->currentPage, 1);
  const auto [tx, ty] = Centre(12);
  Pointer(tx, ty, true);
  Frames(40);
  ASSERT_EQ(screen->drag.slot, 1);
  ASSERT_EQ(screen->markedSlot, 1);
  const std::vector<uint32_t> pixels = Draw();
  EXPECT_TRUE(Matches(pixels, "slot_screen_drag_over_page_2"));
}

}  // namespace
