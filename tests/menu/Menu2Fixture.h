#pragma once
// The menu2 widget list on the application's window-less device, with a fake
// input port whose keys, buttons, wheel, pad, pointer and clock the tests set.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/dx/D3DFont.h"
#include "app/dx/GDIPLUS.h"
#include "menu/Menu2.h"
#include "tests/testkit/WidgetList.h"
#include "menu/MenuSettings.h"
#include "menu/Menu2Widgets.h"
#include "tests/app/dx/DxFixture.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/PictureFile.h"

namespace menu2test {

/// Input the tests control.
class FakePort : public menu2::InputPort {
 public:
  bool Read(menu2::InputSnapshot* s) override {
    if (!present) return false;
    *s = in;
    return true;
  }
  double Now() override { return now; }
  bool MainWindowActive() override { return active; }
  bool PointerClient(int32_t* x, int32_t* y) override {
    *x = px;
    *y = py;
    return true;
  }
  void PlacePointer(int32_t x, int32_t y) override {
    placed.emplace_back(x, y);
    px = x;
    py = y;
    programPlaced = true;
  }
  void GlidePointer(int32_t x, int32_t y) override { glided.emplace_back(x, y); }
  // The pointer's own rule: placed by the program until the player's hand moves it.
  bool MovedByProgram() override { return programPlaced; }
  void SetCursorState(int state) override { cursorState = state; }
  int CursorState() override { return cursorState; }
  bool CursorAutoMove() override { return autoMove; }

  menu2::InputSnapshot in;
  bool present = true;
  double now = 100.0;
  bool active = true;
  int32_t px = -5000, py = -5000;
  bool programPlaced = false;
  std::vector<std::pair<int32_t, int32_t>> placed, glided;
  int cursorState = 1;
  bool autoMove = true;
};

/// A widget that records what reaches it.
class TestWidget : public menu2::CWidget {
 public:
  TestWidget() : CWidget(kOrigin) {}
  void Draw() override {
    ++draws;
    if (onDraw) onDraw(*this);
  }
  uint32_t* HandleEvent(uint32_t* result, const menu2::Event& e) override {
    events.push_back(e);
    if (onEvent) *result |= onEvent(*this, e);
    return result;
  }
  bool MoveMouseToCursor(bool forced, bool argument) override {
    moves.emplace_back(forced, argument);
    return moveResult;
  }

  static constexpr float kOrigin[2] = {0, 0};
  std::vector<menu2::Event> events;
  int draws = 0;
  std::function<void(TestWidget&)> onDraw;
  std::function<uint32_t(TestWidget&, const menu2::Event&)> onEvent;
  std::vector<std::pair<bool, bool>> moves;
  bool moveResult = true;
};

/// Codes of the events a widget received, optionally only those of a kind.
inline std::vector<int> Codes(const std::vector<menu2::Event>& events, int kind = -1) {
  std::vector<int> out;
  for (auto& e : events)
    if (kind < 0 || e.kind == kind) out.push_back(e.code);
  return out;
}

class Menu2Test : public DxTest {
 protected:
  void SetUp() override {
    DxTest::SetUp();
    ASSERT_TRUE(GDIPLUS::Initialize());
    if (screenWidth > 0) {
      ASSERT_TRUE(screen.Open(screenWidth, screenHeight));
    }
    ASSERT_EQ(SetDevice(), S_OK);
    D3dapp->Device->SetRecordDraws(true);
    D3dapp->Device->BeginScene();
    port = std::make_shared<FakePort>();
    menu2::SetInputPort(port);
    GetMenuSettings().balloonEnable = 1;
    GetMenuSettings().balloonTime = 500;
    GetMenuSettings().wheelEnable = 1;
    ResetList();
  }
  void TearDown() override {
    ResetList();
    menu2::SetInputPort(nullptr);
    ReleaseAllFonts();
    DxTest::TearDown();
    ShutdownGdiplus();
  }
  static void ResetList() { testkit::ResetWidgetList(); }
  menu2::CWidgets& List() { return menu2::CWidgets::Instance(); }
  /// One frame step: input and advance, then the draw and the stamp.
  void Frame(double seconds = 1.0 / 60.0) {
    port->now += seconds;
    List().Update(seconds);
    List().DrawAll();
    List().AdvanceDrawStamp();
  }
  void Key(uint8_t code, bool down) {
    port->in.keys[code] = down ? 0x80 : 0;
    Frame();
  }
  void Tap(uint8_t code) {
    Key(code, true);
    Key(code, false);
  }
  void PointerTo(int32_t x, int32_t y) {
    port->px = x;
    port->py = y;
    port->programPlaced = false;
    Frame();
  }
  void Button(int index, bool down) {
    port->in.mouseButtons[index] = down ? 0x80 : 0;
    Frame();
  }

  /// Writes a w × h PNG picture with a colour per pixel into the picture folder ("bmp").
  void WritePicture(const std::string& name, uint32_t w, uint32_t h,
                    const std::function<uint32_t(int, int)>& color) {
    testkit::WritePicture(testkit::ProgramFolder() / "bmp" / (name + ".png"), *D3dapp->Device, w, h,
                          [&](uint32_t x, uint32_t y) { return color(int(x), int(y)); });
  }
  /// The six frame pictures in plain colours (corners 32 × 32).
  void WriteFramePictures() {
    WritePicture("frame0", 8, 8, [](int, int) { return 0xFF203060u; });
    WritePicture("frame1", 32, 32, [](int, int) { return 0xFFC0C0C0u; });
    WritePicture("frame2", 32, 32, [](int, int) { return 0xFFC0C0C0u; });
    WritePicture("frame3", 32, 32, [](int, int) { return 0xFFFFFFFFu; });
    WritePicture("frame4", 32, 32, [](int, int) { return 0xFFE0A000u; });
    WritePicture("frame5", 32, 32, [](int, int) { return 0xFF00A0E0u; });
  }
  void RemoveFramePictures() { std::filesystem::remove_all(testkit::ProgramFolder() / "bmp"); }

  std::shared_ptr<FakePort> port;
  /// Render tests open a hidden window of this size before the device is made.
  uint32_t screenWidth = 0, screenHeight = 0;
  testkit::ScreenWindow screen;
};

}  // namespace menu2test
