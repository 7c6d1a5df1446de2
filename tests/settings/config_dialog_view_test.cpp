// The settings dialog's view, headless: Dear ImGui runs without a window or
// renderer and the test gives it the keys a player presses, frame by frame.

#include "tests/settings/SettingsFixture.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "platform/win32/ImGuiDialog.h"
#include "adv/MessageFontStyle.h"
#include "app/dx/FontStyle.h"
#include "settings/ConfigDialogView.h"
#include "tests/testkit/HeadlessImGui.h"

using namespace settings_test;
using namespace sound_page;

namespace {

// Key indices of the test's own key map.
enum TestKey { kTab = 1, kLeft, kRight, kUp, kDown, kSpace, kEnter, kEscape };

class ConfigDialogViewTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    context_ = testkit::MakeHeadlessImGui(1024, 576);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Tab] = kTab;
    io.KeyMap[ImGuiKey_LeftArrow] = kLeft;
    io.KeyMap[ImGuiKey_RightArrow] = kRight;
    io.KeyMap[ImGuiKey_UpArrow] = kUp;
    io.KeyMap[ImGuiKey_DownArrow] = kDown;
    io.KeyMap[ImGuiKey_Space] = kSpace;
    io.KeyMap[ImGuiKey_Enter] = kEnter;
    io.KeyMap[ImGuiKey_Escape] = kEscape;
  }
  void TearDown() override {
    ImGui::DestroyContext(context_);
    SettingsTest::TearDown();
  }

  // One frame; false once the dialog has ended.
  bool Frame(config_dialog_view_t& view) {
    ImGui::NewFrame();
    bool more = view.Frame();
    ImGui::Render();
    return more;
  }
  // A key pressed in one frame and released in the next.
  bool Press(config_dialog_view_t& view, TestKey key, bool shift = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key] = true;
    io.KeyShift = shift;
    bool more = Frame(view);
    io.KeysDown[key] = false;
    io.KeyShift = false;
    return Frame(view) && more;
  }
  // Frames of 1/60 s for `ms` milliseconds: the focus rests.
  bool Rest(config_dialog_view_t& view, int ms) {
    bool more = true;
    for (int i = 0; i * 1000 < ms * 60; ++i) more = Frame(view) && more;
    return more;
  }

  // A pad button held for one frame (the backend fills the navigation inputs from the pad each frame).
  bool PadPress(config_dialog_view_t& view, ImGuiNavInput input) {
    ImGuiIO& io = ImGui::GetIO();
    io.NavInputs[input] = 1.0f;
    bool more = Frame(view);
    return Frame(view) && more;
  }

  ImGuiContext* context_ = nullptr;
};

TEST_F(ConfigDialogViewTest, TabRightAndEscMoveTheMusicVolumeAndTellTheMusicWindowBeforeClosing) {
  std::vector<int> closingMessages;
  {
    config_dialog_t dialog(config_command::kSound);
    config_dialog_view_t view(dialog);
    ASSERT_TRUE(Frame(view));
    ASSERT_TRUE(Frame(view));
    EXPECT_EQ(view.focused_control(), kMasterSlider);  // the page starts at its first control
    for (int i = 0; i < 10 && view.focused_control() != kMusicSlider; ++i) ASSERT_TRUE(Press(view, kTab));
    ASSERT_EQ(view.focused_control(), kMusicSlider);
    // The focused control's tool tip is shown once the focus has rested.
    ASSERT_TRUE(Rest(view, Settings().BalloonTime + 20));
    EXPECT_EQ(view.shown_tool_tip(), "音楽の音量を調整します。");
    musicMessages.clear();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Press(view, kRight));
    EXPECT_EQ(view.focused_control(), kMusicSlider);  // the arrows moved the slider, not the focus
    EXPECT_EQ(Settings().MusicVolume, 40);
    ASSERT_FALSE(musicMessages.empty());
    EXPECT_EQ(musicMessages.back(), 4000);
    EXPECT_TRUE(player->started.empty());  // keys play no sample
    EXPECT_EQ(Stored("MusicVolume"), kAbsent);
    EXPECT_FALSE(Press(view, kEscape));
    EXPECT_TRUE(dialog.ended());
    closingMessages = musicMessages;
  }
  EXPECT_EQ(Stored("MusicVolume"), 40u);
  EXPECT_EQ(closingMessages.size(), 5u);
}

// A control's tool tip shows only while "BalloonEnable" is on, once the focus has stayed on the control for
// "BalloonTime" milliseconds (a negative setting counts as 0); focus that leaves and comes back waits again.
TEST_F(ConfigDialogViewTest, ToolTipsShowOnlyWhileBalloonsAreOnAndAfterTheBalloonTime) {
  constexpr const char* kTip = "音楽の音量を調整します。";
  const struct {
    int balloons, ms, restMs;
    const char* tip;
  } cases[] = {{1, 500, 0, ""},       {1, 500, 400, ""}, {1, 500, 520, kTip}, {1, 1000, 900, ""},
               {1, 1000, 1020, kTip}, {1, 0, 0, kTip},   {1, -500, 0, kTip},  {0, 0, 520, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.balloons << " " << c.ms << " ms, rested " << c.restMs << " ms");
    Settings().BalloonEnable = c.balloons;
    Settings().BalloonTime = c.ms;
    config_dialog_t dialog(config_command::kSound);
    config_dialog_view_t view(dialog);
    ASSERT_TRUE(Frame(view));
    ASSERT_TRUE(Frame(view));
    for (int i = 0; i < 10 && view.focused_control() != kMusicSlider; ++i) ASSERT_TRUE(Press(view, kTab));
    ASSERT_EQ(view.focused_control(), kMusicSlider);
    ASSERT_TRUE(Rest(view, c.restMs));
    EXPECT_EQ(view.shown_tool_tip(), c.tip);
    // What was drawn: a tool tip's window, or none.
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    EXPECT_EQ(tip != nullptr && tip->Active, *c.tip != 0);
    if (*c.tip == 0 || c.ms <= 0) continue;
    // Away and back: the whole time again.
    ASSERT_TRUE(Press(view, kTab));
    ASSERT_TRUE(Press(view, kTab, /*shift=*/true));
    ASSERT_EQ(view.focused_control(), kMusicSlider);
    EXPECT_EQ(view.shown_tool_tip(), "");
    ASSERT_TRUE(Rest(view, c.restMs));
    EXPECT_EQ(view.shown_tool_tip(), c.tip);
  }
}

TEST_F(ConfigDialogViewTest, ShiftTabGoesBackAndEscOnlyClosesFromOutsideAnEdit) {
  config_dialog_t dialog(config_command::kSound);
  config_dialog_view_t view(dialog);
  Frame(view);
  Frame(view);
  ASSERT_TRUE(Press(view, kTab, true));
  EXPECT_EQ(view.focused_control(), kConfigCloseButton);  // round to the last control
  ASSERT_TRUE(Press(view, kTab));
  EXPECT_EQ(view.focused_control(), kMasterSlider);
  ASSERT_TRUE(Press(view, kTab));
  ASSERT_EQ(view.focused_control(), kMasterEdit);
  // Space starts editing the percent box; Esc leaves the box, a second Esc closes the dialog.
  ASSERT_TRUE(Press(view, kSpace));
  ASSERT_TRUE(ImGui::IsAnyItemActive());
  EXPECT_TRUE(Press(view, kEscape));
  EXPECT_FALSE(dialog.ended());
  EXPECT_FALSE(Press(view, kEscape));
}

TEST_F(ConfigDialogViewTest, MasterMuteByKeyboardDisablesTheOtherSlidersForTheFocus) {
  config_dialog_t dialog(config_command::kSound);
  config_dialog_view_t view(dialog);
  Frame(view);
  Frame(view);
  Press(view, kTab);
  Press(view, kTab);
  ASSERT_EQ(view.focused_control(), kMasterMute);
  Press(view, kSpace);
  EXPECT_EQ(Settings().MasterMute, 1);
  // The next control that takes the focus is the music's mute box: the disabled slider and box are passed.
  Press(view, kTab);
  EXPECT_EQ(view.focused_control(), kMusicMute);
}

TEST_F(ConfigDialogViewTest, ThePadsCrossMovesTheFocusedSliderAndItsCancelCloses) {
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
  config_dialog_t dialog(config_command::kSound);
  config_dialog_view_t view(dialog);
  Frame(view);
  Frame(view);
  ASSERT_EQ(view.focused_control(), kMasterSlider);
  ASSERT_TRUE(PadPress(view, ImGuiNavInput_DpadLeft));
  ASSERT_TRUE(PadPress(view, ImGuiNavInput_DpadLeft));
  EXPECT_EQ(view.focused_control(), kMasterSlider);
  EXPECT_EQ(Settings().MasterVolume, 98);
  EXPECT_FALSE(PadPress(view, ImGuiNavInput_Cancel));
  EXPECT_TRUE(dialog.ended());
}

TEST_F(ConfigDialogViewTest, TheResetQuestionDefaultsToNo) {
  Settings().MusicVolume = 80;
  config_dialog_t dialog(config_command::kSound);
  config_dialog_view_t view(dialog);
  Frame(view);
  Frame(view);
  for (int i = 0; i < 20 && view.focused_control() != kReset; ++i) Press(view, kTab);
  ASSERT_EQ(view.focused_control(), kReset);
  Press(view, kSpace);
  Frame(view);
  ASSERT_TRUE(view.asking());
  // Space answers the focused button: "No".
  Press(view, kSpace);
  Frame(view);
  EXPECT_FALSE(view.asking());
  EXPECT_EQ(Settings().MusicVolume, 80);
  EXPECT_FALSE(dialog.ended());
}

}  // namespace

namespace {

TEST_F(ConfigDialogViewTest, TheMessagePagesSpeedSliderMovesByKeysAndItsSampleFollowsTheFrames) {
  Settings().TextSpeed = 8;
  config_dialog_t dialog(config_command::kMessage);
  config_dialog_view_t view(dialog);
  ASSERT_TRUE(Frame(view));
  ASSERT_TRUE(Frame(view));
  EXPECT_EQ(view.focused_control(), message_page::kSkipUnseen);
  auto* page = dynamic_cast<message_page_t*>(dialog.page());
  ASSERT_NE(page, nullptr);
  // Frames of 1/60 s show one character each at 0.015 s per character.
  EXPECT_GE(page->sample_shown(), 1);
  for (int i = 0; i < 12 && view.focused_control() != message_page::kTextSpeedSlider; ++i)
    ASSERT_TRUE(Press(view, kTab));
  ASSERT_EQ(view.focused_control(), message_page::kTextSpeedSlider);
  ASSERT_TRUE(Rest(view, Settings().BalloonTime + 20));
  EXPECT_EQ(view.shown_tool_tip(), "メッセージの表示速度を調整します。");
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(Press(view, kRight));
  EXPECT_EQ(view.focused_control(), message_page::kTextSpeedSlider);
  EXPECT_EQ(Settings().TextSpeed, 12);  // at the end of the range
  ASSERT_TRUE(Frame(view));
  EXPECT_EQ(page->sample_shown(), message_page::kSampleCharacters);
  EXPECT_FALSE(Press(view, kEscape));
}

}  // namespace

namespace {

TEST_F(ConfigDialogViewTest, ThePositionButtonOpensItsDialogAndEscCancelsOnlyTheDialog) {
  config_dialog_t dialog(config_command::kMessage);
  config_dialog_view_t view(dialog);
  ASSERT_TRUE(Frame(view));
  ASSERT_TRUE(Frame(view));
  for (int i = 0; i < 16 && view.focused_control() != message_page::kPositionButton; ++i)
    ASSERT_TRUE(Press(view, kTab));
  ASSERT_EQ(view.focused_control(), message_page::kPositionButton);
  ASSERT_TRUE(Press(view, kSpace));
  ASSERT_TRUE(Frame(view));
  ASSERT_NE(view.position_dialog(), nullptr);
  EXPECT_TRUE(view.asking());
  EXPECT_EQ(view.position_dialog()->edit(), "0");
  ASSERT_TRUE(Press(view, kEscape));
  EXPECT_EQ(view.position_dialog(), nullptr);
  EXPECT_FALSE(dialog.ended());
  EXPECT_FALSE(Press(view, kEscape));
}

}  // namespace

namespace {

TEST_F(ConfigDialogViewTest, TheFontButtonOpensTheChooserWhereDownAndReturnKeepTheNextFace) {
  LoadMessageFont();
  config_dialog_t dialog(config_command::kMessage);
  config_dialog_view_t view(dialog);
  ASSERT_TRUE(Frame(view));
  ASSERT_TRUE(Frame(view));
  int tabs = 0;
  for (; tabs < 16 && view.focused_control() != message_page::kFontButton; ++tabs) ASSERT_TRUE(Press(view, kTab));
  ASSERT_EQ(view.focused_control(), message_page::kFontButton);
  EXPECT_EQ(tabs, 10) << "the whole-program run counts on it";
  ASSERT_TRUE(Press(view, kSpace));
  ASSERT_TRUE(Frame(view));
  message_font_chooser_t* chooser = view.font_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_TRUE(view.asking());
  ASSERT_GE(chooser->face_index(), 0);
  const int opened = chooser->face_index();
  EXPECT_EQ(chooser->faces()[size_t(opened)].face, font_face::kMsGothic);
  ASSERT_TRUE(Press(view, kDown));
  ASSERT_EQ(chooser->face_index(), opened + 1);
  const std::string next = chooser->faces()[size_t(opened + 1)].face;
  ASSERT_TRUE(Press(view, kEnter));
  EXPECT_EQ(view.font_chooser(), nullptr);
  EXPECT_FALSE(dialog.ended());
  EXPECT_EQ(MessageFontFace(), next);
  EXPECT_TRUE(RegValueExists(kMainKey, kMessageFontValue));
  auto* page = dynamic_cast<message_page_t*>(dialog.page());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->font_text(), next);
  EXPECT_FALSE(Press(view, kEscape));
  RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, kMessageFontValue);
  LoadMessageFont();
}

}  // namespace

