#pragma once
// List menus and balloons on the application's device (a device that keeps
// state and records draws), with a fake window and pointer, an input object
// whose state arrays tests set by hand, and frame images written into the
// sandbox's program folder.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Cursor.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DFont.h"
#include "app/dx/D3DTexture.h"
#include "app/dx/DIApplication.h"
#include "app/dx/GDIPLUS.h"
#include "menu/Balloon.h"
#include "menu/ListMenu.h"
#include "menu/ListMenuHost.h"
#include "menu/ListMenuModule.h"
#include "platform/d3dx9/D3DXImage.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/Sandbox.h"

/// The window is active, the pointer is where the test puts it.
class FakeListMenuHost : public ListMenuHost {
 public:
  bool active = true;
  win32::POINT pointer{-1000, -1000};
  std::vector<win32::POINT> puts;
  std::vector<int> states;
  bool WindowActive() override { return active; }
  win32::POINT Pointer() override { return pointer; }
  void PutPointer(win32::POINT at) override {
    puts.push_back(at);
    pointer = at;
  }
  void SetCursorState(int state) override { states.push_back(state); }
};

/// A callback that records every notification and answers from a table.
struct Recorder {
  std::vector<std::pair<int, intptr_t>> calls;
  std::map<int, int> answers;
  /// Runs before answering (may destroy menus).
  std::function<void(CListMenu*, int, intptr_t)> hook;

  ListMenuCallback Callback() {
    return [this](CListMenu* menu, int code, intptr_t argument, void*) {
      calls.emplace_back(code, argument);
      if (hook) hook(menu, code, argument);
      auto it = answers.find(code);
      return it == answers.end() ? 0 : it->second;
    };
  }
  /// The calls with a given code, as their arguments.
  std::vector<intptr_t> Of(int code) const {
    std::vector<intptr_t> out;
    for (const auto& c : calls)
      if (c.first == code) out.push_back(c.second);
    return out;
  }
  /// The codes in order, leaving out the given ones.
  std::vector<int> Codes(std::vector<int> without = {list_notify::kFrame, list_notify::kPointerOver}) const {
    std::vector<int> out;
    for (const auto& c : calls)
      if (std::find(without.begin(), without.end(), c.first) == without.end()) out.push_back(c.first);
    return out;
  }
};

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    ASSERT_TRUE(testkit::CreateApplication(1024, 576));
    ASSERT_EQ(D3DApp::SetDevice(0, D3DDEVTYPE_HAL), S_OK);
    TextureReduction = 1;
    TextureMipLevels = 1;
    TextureFileCacheEnabled = false;
    ASSERT_TRUE(GDIPLUS::Initialize());
    testkit::ResetLog();
    host_ = std::make_shared<FakeListMenuHost>();
    SetListMenuHost(host_);
    GetMenuSettings() = MenuSettings{};
    ResetModules();
    DIapp = std::make_unique<DIApplication>();
    DIapp->WheelNotch = 120;
    DIapp->WheelHalfNotch = 60;
    DIapp->WheelRest = 59;
    DIapp->RepeatDelay = 0.5;
    DIapp->RepeatInterval = 0.125;
    g_cursorTargetX = g_cursorTargetY = -1;
  }
  void TearDown() override {
    ResetModules();
    DIapp.reset();
    SetListMenuHost(nullptr);
    ReleaseAllFonts();
    DestroyD3DApplication();
    ClearTextureFileCache();
    ShutdownGdiplus();
  }
  static void ResetModules() {
    CListMenu::ClearList();
    ListMenus() = ListMenuModule{};
    CBalloon::ClearList();
  }

  /// Writes an image into the program folder; pixel(x, y) gives each texel.
  static std::string WriteImage(const std::string& relative, uint32_t w, uint32_t h,
                                const std::function<uint32_t(uint32_t, uint32_t)>& pixel) {
    auto path = testkit::ProgramFolder() / relative;
    testkit::WritePicture(path, *D3dapp->Device, w, h, pixel);
    return path.string();
  }
  /// The five frame images "bmp/frame0.png" … "bmp/frame4.png": 16 × 16 pieces (32 × 32 scroll sheet), each
  /// one colour per quadrant so that the drawn pieces can be told apart; the path of "frame.png".
  static constexpr uint32_t kFrameColours[5] = {0xFF203040, 0xFF808080, 0xFF909090, 0xFFC0C0C0, 0xFFE0E0E0};
  static std::string WriteFrameImages(const uint32_t (&colors)[5] = kFrameColours) {
    for (int i = 0; i < 5; ++i) {
      const uint32_t size = i == 4 ? 32 : 16;
      WriteImage("bmp/frame" + std::to_string(i) + ".png", size, size,
                 [&](uint32_t, uint32_t) { return colors[i]; });
    }
    return (testkit::ProgramFolder() / "bmp" / "frame.png").string();
  }
  /// "bmp/balloon.png": 4 × 4 cells of 8 × 8, white with a dark outline cell row 0.
  static void WriteBalloonImage(uint32_t size = 32) {
    WriteImage("bmp/balloon.png", size, size, [](uint32_t, uint32_t) { return 0xFFFFFFF0u; });
  }

  /// One frame of input: the state set by the test, then UpdateAll; afterwards the state becomes the
  /// previous. Frames of 1/64 s add up exactly to the repeat delay (0.5 s) and interval (0.125 s).
  void Step(double elapsed = 1.0 / 64) {
    CListMenu::UpdateAll(elapsed);
    DIapp->KeyboardPrevious = DIapp->Keyboard;
    DIapp->MousePrevious = DIapp->Mouse;
    DIapp->Mouse.Wheel = 0;
    static_cast<dinput::DIJOYSTATE2&>(DIapp->PadPrevious) = DIapp->Pad;
    CountPoll();
  }
  /// Counts a poll, as the frame step's poll does, for states set by hand: a press is the poll's that reads
  /// it, and is read once in it.
  static void CountPoll() {
    if (++DIapp->PollCounter == 0) DIapp->PollCounter = 1;
  }
  void Key(uint8_t code, bool down) { DIapp->Keyboard[code] = down ? 0x80 : 0; }
  void LeftButton(bool down) { DIapp->Mouse.Buttons[0] = down ? 0x80 : 0; }

  /// A menu of n items "item0" … at (x, y) with the given size settings, item height 24.
  std::shared_ptr<CListMenu> MakeMenu(Recorder& recorder, int n, uint32_t style = list_style::kNoInputBlock,
                                      int32_t x = 100, int32_t y = 100, int32_t w = kListMenuAuto,
                                      int32_t h = kListMenuAuto) {
    auto menu = CListMenu::Create(x, y, w, h, 24, recorder.Callback(), nullptr, style);
    EXPECT_NE(menu, nullptr);
    if (!menu) return nullptr;
    for (int i = 0; i < n; ++i) {
      CListMenuItem item;
      item.text = "item" + std::to_string(i);
      menu->AddItem(item);
    }
    return menu;
  }

  std::shared_ptr<FakeListMenuHost> host_;
};
