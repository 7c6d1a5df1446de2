// The button bar: states and sounds, availability, actions, mouse clicks, keyboard navigation, the
// auto-hide, and the message box's items and backlog line.

#include <memory>

#include "menu/ListMenu.h"
#include "script_api/GameScriptApi.h"
#include "tests/adv/ReadingFakes.h"

namespace {

/// Eight buttons in a row near the bottom: x = 600 + 50·i, 40 × 30 each.
class FakeButtons : public ButtonSprites {
 public:
  bool Exists(int) override { return true; }
  void SetAnimation(int index, const std::string& name) override { animations[index] = name; }
  // The rectangles stay fixed whatever Place is given. A pointer over button 5 therefore remains
  // over it even while the bar is sliding out, which the hidden-bar test relies on.
  bool Bounds(int index, win32::RECT& out) override {
    out = {600 + 50 * index, 520, 640 + 50 * index, 550};
    return true;
  }
  void Place(int, float x, float y) override {
    placedX = x;
    placedY = y;
  }
  std::string animations[kButtonCount];
  float placedX = 0, placedY = 0;
};

class ButtonsTest : public ReadingTest {
 protected:
  void SetUp() override {
    ReadingTest::SetUp();
    sprites = std::make_shared<FakeButtons>();
    SetButtonSprites(sprites);
    // Run after the sprites are installed, since the refresh also sets the buttons' animations on
    // them.
    RefreshButtonEnables();
  }
  // Button i spans 600 + 50·i to 640 + 50·i, so its middle is 620 + 50·i; button 3 gives 770. A y
  // of 530 lies inside the row, which runs from 520 to 550.
  static int CentreX(int i) { return 620 + 50 * i; }
  /// One frame of bar input.
  int Frame(ReadingInput in, bool* consumedOut = nullptr) {
    bool consumed = false;
    const int h = HandleButtonBarInput(0.016, consumed, nullptr, in);
    if (consumedOut) *consumedOut = consumed;
    return h;
  }
  ReadingInput At(int x, int y) const {
    ReadingInput in = base;
    in.pointerX = x;
    in.pointerY = y;
    return in;
  }
  std::shared_ptr<FakeButtons> sprites;
};

TEST_F(ButtonsTest, HoveringPlaysTheHoverSoundButNotOnTheAutoButtonWhileAutoRuns) {
  EXPECT_EQ(UpdateButtonHover(CentreX(3), 530, false, false), 3);
  EXPECT_EQ(ButtonBar().buttons[3].state, kButtonOver);
  EXPECT_EQ(sprites->animations[3], "MENU_OVER");
  EXPECT_EQ(seams.sounds, std::vector<std::string>{"se004"});
  seams.sounds.clear();
  Adv().autoMode = true;
  // The pointer leaves the bar in between, so that reaching button 1 counts as a new hover and the
  // missing sound is due to auto mode alone.
  UpdateButtonHover(0, 0, false, false);
  EXPECT_EQ(UpdateButtonHover(CentreX(1), 530, false, false), 1);
  EXPECT_TRUE(seams.sounds.empty());
  EXPECT_EQ(ButtonBar().buttons[1].state, kButtonHeldOn);
  EXPECT_EQ(sprites->animations[1], "AUTO_DOWN");
}

TEST_F(ButtonsTest, ADisabledButtonShowsItsDisabledAnimation) {
  SetSystemFlag(1, 0);  // saving not allowed
  // The changed flag reaches the stored enabled state and the shown animation through this
  // refresh.
  RefreshButtonEnables();
  EXPECT_FALSE(ButtonBar().buttons[5].enabled);
  EXPECT_EQ(sprites->animations[5], "QSAVE_DISABLE");
  EXPECT_FALSE(IsButtonAvailable(2));  // an empty backlog
  AddEntries(1);
  EXPECT_TRUE(IsButtonAvailable(2));
  seams.quickSlot = false;
  EXPECT_FALSE(IsButtonAvailable(7));
}

TEST_F(ButtonsTest, PressAndReleaseOnDifferentButtonsDoNothing) {
  ReadingInput in = At(CentreX(4), 530);
  in.leftDown = true;
  Frame(in);
  EXPECT_EQ(ButtonBar().buttons[4].state, kButtonDown);
  in = At(CentreX(6), 530);
  in.leftDown = true;
  in.leftBefore = true;
  // The pointer has been dragged to button 6 with the mouse button held. The press still belongs
  // to button 4, which stays down until the release.
  Frame(in);
  EXPECT_EQ(ButtonBar().buttons[4].state, kButtonDown);
  in.leftDown = false;
  bool consumed = false;
  Frame(in, &consumed);
  EXPECT_EQ(ButtonBar().buttons[4].state, kButtonNormal);
  EXPECT_NE(ButtonBar().buttons[6].state, kButtonDown);
  EXPECT_EQ(ButtonBar().pressed, kNoButton);
  // The release came over another button than the press, so neither of the two acts and no
  // confirming sound is heard.
  EXPECT_TRUE(seams.commands.empty());
  EXPECT_EQ(std::count(seams.sounds.begin(), seams.sounds.end(), "se001"), 0);
}

TEST_F(ButtonsTest, AClickOnQuickSaveSaves) {
  ReadingInput in = At(CentreX(5), 530);
  in.leftDown = true;
  Frame(in);
  // A click takes two frames: down now but not before is the press, before but not now is the
  // release. The save command is expected after the release.
  in.leftBefore = true;
  in.leftDown = false;
  bool consumed = false;
  Frame(in, &consumed);
  EXPECT_TRUE(consumed);
  EXPECT_EQ(seams.commands, (std::vector<std::vector<int>>{{kSaveCommand, -1, -1}}));
}

TEST_F(ButtonsTest, AClickOnADisabledButtonPlaysTheRefusal) {
  SetSystemFlag(1, 0);
  ReadingInput in = At(CentreX(5), 530);
  in.leftDown = true;
  bool consumed = false;
  // The refusal comes with the press itself, in one frame. The press still counts as consumed,
  // although nothing was carried out.
  Frame(in, &consumed);
  EXPECT_TRUE(consumed);
  EXPECT_EQ(seams.sounds.back(), "se003");
}

TEST_F(ButtonsTest, RightOnTheRightmostButtonWrapsAndPlacesThePointer) {
  AdvReadingSettings().cursorAutoMove = true;
  ReadingInput in = At(CentreX(7), 530);
  // A key is down when the high bit of its byte is set, as in the Windows keyboard state.
  in.keys[reading_key::kRight] = 0x80;
  bool consumed = false;
  Frame(in, &consumed);
  EXPECT_TRUE(consumed);
  // Right from button 7 leads round to button 0, so the pointer lands at x = 620. A wrap jumps
  // there at once, with move state 1 instead of the 2 of a glide.
  EXPECT_EQ(seams.pointerX, CentreX(0));
  EXPECT_FALSE(seams.glided);
  EXPECT_EQ(seams.moveState, 1);
  // A move that does not wrap glides.
  in = At(CentreX(3), 530);
  in.keys[reading_key::kLeft] = 0x80;
  Frame(in, &consumed);
  EXPECT_EQ(seams.pointerX, CentreX(2));
  EXPECT_TRUE(seams.glided);
  EXPECT_EQ(seams.moveState, 2);
}

TEST_F(ButtonsTest, WithTheBarHiddenReturnIsDropped) {
  AdvReadingSettings().msgBtnAutoHide = true;
  // A tenth of a second takes the visibility from 1 to 0.5. Coming back, 0.2 s would be more than
  // enough for the missing half, and the value stops at exactly 1.
  UpdateButtonBarAutoHide(100, 100, 0.1);  // away from the bar: halfway out
  EXPECT_NEAR(ButtonBar().visibility, 0.5, 1e-9);
  EXPECT_GT(sprites->placedY, 576.0f);
  ReadingInput in = At(CentreX(5), 530);
  in.keys[reading_key::kReturn] = 0x80;
  Frame(in);
  EXPECT_TRUE(seams.commands.empty());
  UpdateButtonBarAutoHide(CentreX(5), 530, 0.2);
  EXPECT_DOUBLE_EQ(ButtonBar().visibility, 1.0);
  in.keys[reading_key::kReturn] = 0;
  Frame(in);  // Return up again
  // The key has to go up and down again, because only a fresh press acts; one held since the bar
  // was hidden would not.
  in.keys[reading_key::kReturn] = 0x80;
  Frame(in);
  EXPECT_EQ(seams.commands.size(), 1u);
}

TEST_F(ButtonsTest, TheBarLiesAtTheBottomWithItsHotRectangle) {
  EXPECT_EQ(ButtonBarSide(), kSideBottom);
  const win32::RECT hot = ButtonBarHotRect();
  EXPECT_EQ(hot.left, -16);
  EXPECT_EQ(hot.top, 520 - 16);
  EXPECT_EQ(hot.right, 1024 + 16);
  // The buttons end at 550, only 26 above the bottom edge, so the rectangle reaches down to the
  // screen edge and 16 beyond it, to 592, and not just to 566.
  EXPECT_EQ(hot.bottom, 16 + 576);  // the bar ends within 32 of the bottom
}

TEST_F(ButtonsTest, SkipToTheNextChoiceSoundsOnceByItsAnswer) {
  EXPECT_TRUE(PerformButtonAction(kSkipToChoiceAction, true));
  EXPECT_EQ(seams.sounds, std::vector<std::string>{"se001"});
  seams.sounds.clear();
  seams.skipToChoiceRuns = false;
  EXPECT_FALSE(PerformButtonAction(kSkipToChoiceAction, true));
  EXPECT_EQ(seams.sounds, std::vector<std::string>{"se003"});
}

TEST_F(ButtonsTest, TheLogButtonOpensAndClosesTheBacklog) {
  EXPECT_FALSE(PerformButtonAction(2, true));
  EXPECT_EQ(seams.sounds.back(), "se003");
  AddEntries(2);
  EXPECT_TRUE(ToggleBacklogFromMenu());
  EXPECT_TRUE(IsBacklogShown());
  EXPECT_EQ(seams.sounds.back(), "se001");
  EXPECT_TRUE(ToggleBacklogFromMenu());
  EXPECT_FALSE(IsBacklogShown());
  EXPECT_EQ(seams.sounds.back(), "se002");
  EXPECT_TRUE(CanToggleSkip());
  seams.listMenusHidden = false;
  EXPECT_FALSE(CanToggleAuto());
}

TEST_F(ButtonsTest, MessageItemsSplitAtSlashesAndMarksAndTheBacklogGetsThemAll) {
  const auto items = SplitMessageBoxItems("*a/b");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text, "a");
  EXPECT_EQ(items[0].colour, kMarkedItemColour);
  // Each item carries 2; the star adds 8 and the marked colour, which makes 10, and the plus below
  // adds 4, which makes 6.
  EXPECT_EQ(items[0].flags, 10u);
  EXPECT_EQ(items[1].text, "b");
  EXPECT_EQ(items[1].flags, 2u);
  EXPECT_EQ(items[1].colour, 0u);
  EXPECT_EQ(MessageBoxBacklogLine(items), "a\nb\n");
  const auto plus = SplitMessageBoxItems("+x\r\ny");
  // Carriage return and line feed each break the text, so an empty item lies between "x" and "y".
  ASSERT_EQ(plus.size(), 3u);
  EXPECT_EQ(plus[0].flags, 6u);
  // Text in braces is left out of the backlog. A brace that is never closed drops all that
  // follows, including the final line break.
  EXPECT_EQ(MessageBoxBacklogLine(SplitMessageBoxItems("a{ruby}b/c{open")), "ab\nc");
  // "\x83\x2F" is one double-byte character, not a break.
  EXPECT_EQ(SplitMessageBoxItems("\x83\x2F/z").size(), 2u);
}

TEST_F(ButtonsTest, TheMessageBoxNotificationsCloseOrOpenTheBacklog) {
  EXPECT_EQ(MessageBoxNotify(1, false, false, 0), 1);
  // While any guard time is left, the same notification is answered with 0 instead of 1.
  Adv().inputGuard = 0.1;
  EXPECT_EQ(MessageBoxNotify(1, false, false, 0), 0);
  Adv().inputGuard = 0;
  EXPECT_EQ(MessageBoxNotify(10, false, true, 0), 1);
  EXPECT_EQ(MessageBoxNotify(10, false, false, 0), 0);
  AddEntries(1);
  EXPECT_EQ(MessageBoxNotify(9, true, false, 0), 0);
  EXPECT_TRUE(IsBacklogShown());
  EXPECT_EQ(MessageBoxNotify(2, false, false, 0), 0);  // ignored while the backlog shows
}

}  // namespace

namespace {

class MessageScriptTest : public ButtonsTest {
 protected:
  void TearDown() override {
    // Menus are held by the class and not by the fixture, so they are destroyed here; otherwise a
    // later test would count them among its own.
    CListMenu::DestroyAll();
    ButtonsTest::TearDown();
  }
};

TEST_F(MessageScriptTest, MessageShowsTwoItemsTheFirstColouredAndLogsBoth) {
  GameScriptApi api;
  api.Message("*a/b", false, 0.5f);
  const auto menus = CListMenu::Menus();
  ASSERT_EQ(menus.size(), 1u);
  ASSERT_EQ(menus[0]->items.size(), 2u);
  EXPECT_EQ(menus[0]->items[0].text, "a");
  EXPECT_EQ(menus[0]->items[0].color, kMarkedItemColour);
  EXPECT_EQ(menus[0]->items[1].text, "b");
  EXPECT_EQ(CListMenu::Active(), menus[0].get());
  // Both items go into a single entry as one string with line breaks, and the entry has no speaker
  // name.
  ASSERT_EQ(Backlog().entries.size(), 1u);
  EXPECT_EQ(Backlog().entries[0].lines, std::vector<std::string>{"a\nb\n"});
  EXPECT_TRUE(Backlog().entries[0].name.empty());
}

TEST_F(MessageScriptTest, NoMessageBoxDuringAReplay) {
  struct Replaying : MessageBoxSeam {
    bool ReplayRunning() override { return true; }
  } replaying;
  SetMessageBoxSeam(&replaying);
  GameScriptApi().Message("a", false, 0.5f);
  // The seam is a local object, so it is taken out again before the test ends.
  SetMessageBoxSeam(nullptr);
  EXPECT_TRUE(CListMenu::Menus().empty());
  EXPECT_TRUE(Backlog().entries.empty());
}

}  // namespace
