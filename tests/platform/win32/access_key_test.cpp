// Access keys of dialog texts: the "&" marks are dropped from what is drawn,
// and Alt with the marked key works the control in a headless Dear ImGui frame.

#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>
#include <imgui.h>

#include "platform/win32/AccessKey.h"
#include "platform/win32/ImGuiDialog.h"
#include "tests/testkit/HeadlessImGui.h"

namespace {

TEST(AccessKeyTest, MarksAreDroppedAndTheMarkedKeyFound) {
  struct Case {
    const char* text;
    const char* drawn;
    char key;
  } cases[] = {
      {"フルスクリーンで起動する(&F)", "フルスクリーンで起動する(F)", 'F'},
      {"&JPEG", "JPEG", 'J'},
      {"save&x", "savex", 'X'},
      {"A && B", "A & B", 0},
      {"&&&1 first", "&1 first", '1'},
      {"trailing&", "trailing", 0},
      {"no mark", "no mark", 0},
      {"&(", "(", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win32::DropAccessMarks(c.text), c.drawn) << c.text;
    EXPECT_EQ(win32::AccessKeyOf(c.text), c.key) << c.text;
  }
}

class AccessKeyFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = testkit::MakeHeadlessImGui(640, 480);
    testkit::MapNamedKeysAboveLetters();
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // One frame of two boxes that share the key F and a button of key S; what was pressed.
  bool Frame() {
    ImGui::NewFrame();
    ImGui::Begin("dialog");
    ImGui::Checkbox(win32::AccessLabel("first(&F)", 1).c_str(), &first_);
    ImGui::Checkbox(win32::AccessLabel("second(&F)", 2).c_str(), &second_);
    bool pressed = ImGui::Button(win32::AccessLabel("start(&S)", 3).c_str());
    ImGui::End();
    ImGui::Render();
    return pressed;
  }
  // The key held with or without Alt for a frame, then released, then one more frame; whether the button went.
  bool Chord(int scancode, bool alt) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyAlt = alt;
    io.KeysDown[scancode] = true;
    bool pressed = Frame();
    io.KeysDown[scancode] = false;
    io.KeyAlt = false;
    pressed = Frame() || pressed;
    return Frame() || pressed;
  }

  ImGuiContext* context_ = nullptr;
  bool first_ = false, second_ = false;
};

TEST_F(AccessKeyFrameTest, AltWithTheKeyWorksTheFirstControlOfThatKeyOnce) {
  Frame();
  EXPECT_FALSE(Chord(SDL_SCANCODE_F, false));
  EXPECT_FALSE(first_);
  EXPECT_FALSE(Chord(SDL_SCANCODE_F, true));
  EXPECT_TRUE(first_);
  EXPECT_FALSE(second_);
  EXPECT_FALSE(Chord(SDL_SCANCODE_F, true));
  EXPECT_FALSE(first_);
  EXPECT_TRUE(Chord(SDL_SCANCODE_S, true));
  EXPECT_FALSE(Chord(SDL_SCANCODE_X, true));
  EXPECT_FALSE(first_);
  EXPECT_FALSE(second_);
}

}  // namespace
