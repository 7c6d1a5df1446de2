// The widget list's default input port over the real input object: keys
// pushed as the system would queue them reach a widget as menu events.

#include <SDL2/SDL.h>

#include "app/dx/DIApplication.h"
#include "platform/dinput/KeyCodes.h"
#include "tests/menu/Menu2Fixture.h"
#include "tests/testkit/InputFeed.h"

namespace {

using namespace menu2;
using namespace menu2test;

class InputObjectTest : public Menu2Test {
 protected:
  void SetUp() override {
    Menu2Test::SetUp();
    SetInputPort(nullptr);  // the default port over DIapp
    window_ = testkit::MakeInputWindow();
    ASSERT_NE(window_, nullptr);
    testkit::ClearInputQueues();
    ASSERT_EQ(CreateDIApplication(nullptr), dinput::DI_OK);
    testkit::PushFocus(window_, true);
    ASSERT_EQ(DIapp->SetKeyboardDevice(window_), dinput::DI_OK);
  }
  void TearDown() override {
    DestroyDIApplication();
    testkit::PushFocus(window_, false);
    testkit::ClearInputQueues();
    win32::DestroyWindow(window_);
    Menu2Test::TearDown();
  }
  void PolledFrame() {
    DIapp->Poll();
    List().Update(1.0 / 60);
    List().DrawAll();
    List().AdvanceDrawStamp();
  }
  win32::HWND window_ = nullptr;
};

TEST_F(InputObjectTest, KeysOfTheInputObjectBecomeEvents) {
  auto w = std::make_shared<TestWidget>();
  PolledFrame();
  PolledFrame();
  InputSnapshot snapshot;
  ASSERT_TRUE(GetInputPort().Read(&snapshot));
  EXPECT_EQ(snapshot.wheelStep, DIapp->WheelHalfNotch);
  testkit::PushKey(SDL_SCANCODE_DOWN, true);
  PolledFrame();
  ASSERT_TRUE(GetInputPort().Read(&snapshot));
  EXPECT_NE(snapshot.keys[dinput::DIK_DOWN], 0);
  EXPECT_EQ(Codes(w->events, event_kind::kPress), std::vector<int>{kInputDown});
  testkit::PushKey(SDL_SCANCODE_DOWN, false);
  PolledFrame();
  EXPECT_EQ(Codes(w->events, event_kind::kRelease), std::vector<int>{kInputDown});
  DestroyDIApplication();
  EXPECT_FALSE(GetInputPort().Read(&snapshot));  // no input object: no events
}

}  // namespace
