// The floating menus: the stack and its process, the message box's buttons,
// keys and fallback, the system menu's entries and commands, and the link
// start-up installs for the adventure.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "adv/AdventureState.h"
#include "adv/MenuSeam.h"
#include "adv/ReadingSeams.h"
#include "app/DialogBox.h"
#include "app/MainWindow.h"
#include "app/Process.h"
#include "foundation/StringCast.h"
#include "frontend/sysmenu/MenuLink.h"
#include "frontend/sysmenu/MessageBox.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "frontend/sysmenu/SystemMenu.h"
#include "frontend/sysmenu/Toplevel.h"
#include "menu/Balloon.h"
#include "menu/Menu2Widgets.h"
#include "platform/win32/Message.h"

using namespace sysmenu;

namespace {

// Sets the horizontal wrap, clears the vertical one; marks the layout when either changes.
void SetHorizontalWrap(menu2::CMenu2& widget, bool wrap) {
  // Testing both flags matters: a widget whose horizontal wrap is already off but whose vertical
  // one is on still goes on to be changed and marked. When neither differs, the dirty bits stay
  // untouched, so repeated calls cause no new layout.
  if (widget.horizontalWrap == wrap && !widget.wrap) return;
  widget.horizontalWrap = wrap;
  widget.wrap = false;
  widget.dirty |= menu2::CMenu2::kDirtyLayout;
}

// Marks the cursor look and returns the first item of the current list (null when empty).
menu2::CMenu2Item* FirstItem(menu2::CMenu2& widget) {
  // The cursor bit is set before the list is looked at, so even a call that returns null marks the
  // widget. The pointer returned leads into the widget's own list and holds only as long as that
  // item stays there.
  widget.dirty |= menu2::CMenu2::kDirtyCursor;
  auto& items = widget.current_items();
  return items.empty() ? nullptr : &items.front();
}

/// Services a test drives: keys, flags, a movie, the platform box; it records sounds and boxes.
class FakeSysMenuServices : public SysMenuServices {
 public:
  void PlaySound(const char* name) override { sounds.push_back(name); }
  // The code is a uint8_t and the array has 256 entries, so no key code can index past the end.
  bool KeyDown(uint8_t code) override { return keys[code]; }
  void ResetMouseButtons() override { ++mouseResets; }
  bool MoviePlaying() override { return movie; }
  // Reading a number that is not in the map inserts it as false, so a flag no test has set counts
  // as off.
  bool SystemFlag(int n) override { return flags[n]; }
  win32::HWND MainWindow() override { return nullptr; }
  // The answer returned here does not reach a box's callback directly. The fallback test checks
  // that the callback stays silent until the answer message has been delivered.
  int ShowMessageBox(const std::string& text, const std::string& caption, unsigned type) override {
    boxes.push_back({text, caption, type});
    return boxAnswer;
  }
  bool FullScreen() override { return fullScreen; }
  // A fixed position gives the settings test a known value: the mouse move posted there must carry
  // 34 in the high word and 12 in the low word.
  void CursorClient(int32_t& x, int32_t& y) override {
    x = 12;
    y = 34;
  }

  struct Box {
    std::string text, caption;
    unsigned type;
  };
  std::array<bool, 256> keys{};
  std::map<int, bool> flags{{0, true}, {1, true}, {2, true}, {7, false}};
  bool movie = false;
  bool fullScreen = false;
  int boxAnswer = IDYES;
  int mouseResets = 0;
  std::vector<std::string> sounds;
  std::vector<Box> boxes;
};

// Each test gets a new fake and an empty message queue, since the installed services, the menu
// stack and the queue are global and would carry over from one test to the next.
class SysMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = std::make_shared<FakeSysMenuServices>();
    SetSysMenuServices(fake);
    win32::ResetMessageQueue();
  }
  void TearDown() override {
    // Menus go first, while the fake is still installed, so whatever they ask of the services as
    // they close is answered by this test's fake. The seams and the slot screen maker are cleared
    // afterwards because a test may have installed them.
    CloseAllMenus();
    SetSysMenuServices(nullptr);
    SetMenuSeam(nullptr);
    SetSlotScreenMaker(nullptr);
    win32::ResetMessageQueue();
  }

  /// One frame's update through the process, as the frame step runs it; whether the scene below may run.
  bool Frame() {
    // The local shared_ptr keeps the process alive through the update, in which an answer may
    // close the last menu and end it. False therefore has two meanings: a menu consumed the
    // update, or no process exists at all.
    auto p = FindToplevelProcess();
    return p && RunProcessUpdate(p.get(), 1.0 / 60) != 0;
  }
  /// Messages posted so far, taken off the queue.
  std::vector<win32::MSG> Posted() {
    // The messages are removed as they are read, so a second call returns just what was posted in
    // between.
    std::vector<win32::MSG> out;
    win32::MSG m;
    while (win32::PeekMessage(&m, nullptr, 0, 0, win32::PM_REMOVE)) out.push_back(m);
    return out;
  }
  // Opens a box outside the system menu's group (opener false) and appends its answers to the
  // caller's vector. The callback keeps the raw pointer, so the vector must outlive the box. The
  // returned pointer is a second owner beside the stack; tests that need the box to die on its
  // answer reset it first.
  std::shared_ptr<messagebox_t> Box(unsigned type, std::vector<int>* answers, const char* text = "Q") {
    auto box = std::make_shared<messagebox_t>(false, text, nullptr, type,
                                              [answers](int code) { answers->push_back(code); });
    PushToplevelMenu(box);
    return box;
  }
  // Collects the user value of each row in order: 0 for a text line, the answer code for a button.
  // A box of set 4 with one line gives 0, 6, 7.
  static std::vector<uint32_t> Users(messagebox_t& box) {
    std::vector<uint32_t> out;
    for (auto& item : box.widget->current_items()) out.push_back(item.user);
    return out;
  }

  std::shared_ptr<FakeSysMenuServices> fake;
};

// ---- message boxes ----

TEST_F(SysMenuTest, ButtonSetsGiveTheirTextsAndAnswersAfterTheLine) {
  // One row per button set: the texts in order, the answer code of each, and whether the set holds
  // a cancel or a no button. Those two flags decide later what a cancel answers.
  struct Case {
    unsigned set;
    std::vector<const char*> texts;
    std::vector<int> answers;
    bool cancel, no;
  };
  const Case cases[] = {
      {0, {}, {}, false, false},
      {1, {"ＯＫ", "キャンセル"}, {1, 2}, true, false},
      {2, {"中止", "再試行", "無視"}, {3, 4, 5}, false, false},
      {3, {"はい", "いいえ", "キャンセル"}, {6, 7, 2}, true, true},
      {4, {"はい", "いいえ"}, {6, 7}, false, true},
      {5, {"再試行", "キャンセル"}, {4, 2}, true, false},
      {6, {"キャンセル", "再実行", "続行"}, {2, 10, 11}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    std::vector<int> answers;
    auto box = Box(c.set, &answers);
    auto& items = box->widget->current_items();
    // The message line takes row 0, so button i stands in row i + 1. Set 3 therefore has four
    // items, with its answers 6, 7 and 2 in rows 1 to 3.
    ASSERT_EQ(items.size(), 1 + c.texts.size());
    EXPECT_EQ(items[0].text, "Q");
    EXPECT_EQ(items[0].user, 0u);
    // A box without buttons shows its line in plain white, while a box with buttons uses the line
    // colour to set the text apart from them.
    EXPECT_EQ(items[0].colors[0], c.set == 0 ? 0xFFFFFFFFu : kMessageLineColor);
    for (size_t i = 0; i < c.texts.size(); ++i) {
      // Item texts are held in Shift-JIS, so the literals of this source must be converted before
      // they can be compared.
      EXPECT_EQ(items[i + 1].text, sjis(c.texts[i]));
      EXPECT_EQ(int(items[i + 1].user), c.answers[i]);
      EXPECT_EQ(items[i + 1].flags, kMessageButtonFlags);
    }
    EXPECT_EQ(box->hasCancel, c.cancel);
    EXPECT_EQ(box->hasNo, c.no);
    EXPECT_EQ(box->noButtons, c.set == 0);
    box->close(false);
  }
}

TEST_F(SysMenuTest, CursorStartsOnTheDefaultButtonOrTheLast) {
  struct Case {
    unsigned type;
    int row;  // the line is row 0
  };
  // The default bits count buttons while the rows also count the line. In set 3, 0x100 names the
  // second button, which is row 2, and 0x200 the third, row 3. With no default bits the cursor
  // goes to the last button, so plain 3 also gives row 3.
  const Case cases[] = {
      {1, 2},         {1 | 0x100, 2}, {1 | 0x200, 2},  // past the end: the last button
      {3, 3},         {3 | 0x100, 2}, {3 | 0x200, 3},
      {3 | 0x300, 3}, {4, 2},         {4 | 0x100, 2},  // "いいえ" either way
      {4 | 0x400, 2},                                  // an unknown default bit counts as none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<int> answers;
    auto box = Box(c.type, &answers);
    EXPECT_EQ(box->widget->cursor().y, c.row);
    box->close(false);
  }
}

TEST_F(SysMenuTest, AnswerKeysActOnlyWithTheirButton) {
  // Entry k must be the key of kAnswerKeys[k], because the test presses codes[k] and expects that
  // entry's answer. Reordering one table without the other breaks the pairing.
  const uint8_t codes[] = {0x1E, 0x13, 0x17, 0x15, 0x31, 0x23, 0x14, 0x2E};
  // Every set meets every key, 7 times 8 boxes in all, so a key whose answer the set lacks is
  // tested as well as one that works.
  for (unsigned set = 0; set <= 6; ++set) {
    std::vector<int> buttons;
    for (const auto& b : MessageBoxButtons(set)) buttons.push_back(b.answer);
    for (size_t k = 0; k < 8; ++k) {
      SCOPED_TRACE(testing::Message() << "set " << set << " key " << k);
      std::vector<int> answers;
      auto box = Box(set, &answers);
      Frame();  // every key is seen up once
      fake->keys[codes[k]] = true;
      const bool passed = Frame();
      // The key is let go before the checks, so the next box does not open with it still held.
      fake->keys[codes[k]] = false;
      const int want = kAnswerKeys[k].answer;
      const bool has = std::find(buttons.begin(), buttons.end(), want) != buttons.end();
      // A key that answers stops the frame from reaching the scene below, and a key without its
      // button lets the frame pass.
      EXPECT_EQ(passed, !has);
      EXPECT_EQ(answers, has ? std::vector<int>{want} : std::vector<int>{});
      // Without an answer the box is still open and has to be closed by hand. The stack must then
      // be empty in both cases before the next key is tried.
      if (!has) box->close(false);
      EXPECT_TRUE(MenuStack().empty());
    }
  }
}

// Three attempts on one box: a release without a press, a press whose row changed before the
// release, and a full press and release on one row. The last alone may answer.
TEST_F(SysMenuTest, SpaceAnswersOnlyAPressAndReleaseOnOneRow) {
  std::vector<int> answers;
  // Held when the box opens: its release does nothing.
  fake->keys[kDecideKey] = true;
  auto box = Box(4, &answers);
  Frame();
  fake->keys[kDecideKey] = false;
  EXPECT_TRUE(Frame());
  EXPECT_TRUE(answers.empty());
  // Moved while held: nothing.
  fake->keys[kDecideKey] = true;
  Frame();
  // The box opened with its cursor on the last button, row 2, where the key went down. Moving to
  // row 1 makes the release fall on a different row, which cancels the press.
  box->widget->set_cursor_index(1, false);
  fake->keys[kDecideKey] = false;
  EXPECT_TRUE(Frame());
  EXPECT_TRUE(answers.empty());
  // Pressed and released on "はい".
  box->widget->set_cursor_index(1, false);
  box.reset();  // the stack is the only owner
  fake->keys[kDecideKey] = true;
  Frame();
  fake->keys[kDecideKey] = false;
  // The answer closes the box, which nothing but the stack owned, and with it the last menu and
  // the process. The frame must still return normally and hold back the scene.
  EXPECT_FALSE(Frame());
  EXPECT_EQ(answers, std::vector<int>{IDYES});
  EXPECT_TRUE(MenuStack().empty());
  EXPECT_EQ(FindToplevelProcess(), nullptr);
}

TEST_F(SysMenuTest, CancelPrefersNoThenCancelAndSetTwoCannotBeCancelled) {
  struct Case {
    unsigned type;
    std::vector<int> answers;
    std::vector<std::string> sounds;
  };
  // Type 3 has both a no and a cancel button, and no wins, giving 7 rather than 2. Type 1 has
  // cancel alone and gives 2. Type 2 has neither, so the box stays open and silent. A box without
  // buttons answers 1 and plays nothing.
  const Case cases[] = {
      {2, {}, {}},
      {3, {IDNO}, {"se002"}},
      {4, {IDNO}, {"se002"}},
      {0x10000004, {IDNO}, {}},  // silent
      {1, {IDCANCEL}, {"se002"}},
      {0, {IDOK}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    fake->sounds.clear();
    std::vector<int> answers;
    auto box = Box(c.type, &answers);
    box->decide(*box->widget, false, nullptr);
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(fake->sounds, c.sounds);
    // The box of type 2 ignored the cancel and is still on the stack, so it is closed here before
    // the next case.
    CloseAllMenus();
  }
}

// The box has rows 0 to 2: the line, yes and no. A null cell, row 3 (the first past the end) and a
// negative row must neither answer nor close it, while row 1 answers 6.
TEST_F(SysMenuTest, DecisionsWithoutACellOrPastTheItemsChangeNothing) {
  std::vector<int> answers;
  auto box = Box(4, &answers);
  box->decide(*box->widget, true, nullptr);
  const menu2::Cell past{0, 3}, negative{0, -2};
  box->decide(*box->widget, true, &past);
  box->decide(*box->widget, true, &negative);
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(MenuStack().size(), 1u);
  const menu2::Cell yes{0, 1};
  box->decide(*box->widget, true, &yes);
  EXPECT_EQ(answers, std::vector<int>{IDYES});
  // No buttons: any decision answers 1.
  answers.clear();
  auto notice = Box(0, &answers);
  notice->decide(*notice->widget, true, nullptr);
  EXPECT_EQ(answers, std::vector<int>{IDOK});
}

TEST_F(SysMenuTest, LinesAreCutAtEveryBreakAndEmptyLinesVanish) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  // Null and empty differ: null gives one line holding a single space, an empty string gives no
  // line. A Shift-JIS lead byte with no second byte after it is dropped, so the break that follows
  // it still cuts the text.
  const Case cases[] = {
      {"one\r\n\r\ntwo", {"one", "two"}},
      {"a\rb\nc\r\n", {"a", "b", "c"}},
      {"", {}},
      {nullptr, {" "}},
      {"\r\n\n\r", {}},
      {"x\x82", {"x"}},              // a lone lead byte at the end
      {"\x82\xa0\n", {"\x82\xa0"}},  // a double-byte character stays whole
      {"\x82\ny", {"y"}},            // a lead byte cut by a break
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(none)");
    EXPECT_EQ(CutMessageLines(c.text), c.lines);
  }
  std::vector<int> answers;
  auto box = Box(4, &answers, "one\r\n\r\ntwo");
  // The empty line between the two breaks leaves no item, so two rows with 0 come before the yes
  // and no buttons.
  EXPECT_EQ(Users(*box), (std::vector<uint32_t>{0, 0, 6, 7}));
}

TEST_F(SysMenuTest, AnAnswerClosesTheBoxBeforeItsCallbackRuns) {
  // 99 is a size the stack cannot have here, so the test fails if the callback never runs as well
  // as if it runs before the box has left the stack.
  size_t stackAtCallback = 99;
  auto box = std::make_shared<messagebox_t>(false, "Q", nullptr, 4, [&](int) {
    stackAtCallback = MenuStack().size();
    // The callback may open another box at once.
    PushToplevelMenu(std::make_shared<messagebox_t>(false, "again", nullptr, 0, nullptr));
  });
  PushToplevelMenu(box);
  box.reset();
  MenuStack().front()->decide(*MenuStack().front()->widget, false, nullptr);
  EXPECT_EQ(stackAtCallback, 0u);
  // The one menu left is the box the callback opened. Closing the first box after its callback
  // instead of before could take the new one or the process along with it.
  ASSERT_EQ(MenuStack().size(), 1u);
  EXPECT_NE(FindToplevelProcess(), nullptr);
}

TEST_F(SysMenuTest, ClosingAProgramOrAMovieFallsBackToThePlatformBox) {
  // Variant 0 sets flag 7 and passes a text, variant 1 plays a movie and passes null. Either
  // condition alone must lead to the platform box, and null must reach it as an empty string.
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    fake->flags[7] = variant == 0;
    fake->movie = variant == 1;
    fake->boxes.clear();
    std::vector<int> answers;
    auto box = Box(0x10000004, &answers, variant == 0 ? "quit?" : nullptr);
    ASSERT_EQ(fake->boxes.size(), 1u);
    EXPECT_EQ(fake->boxes[0].text, variant == 0 ? "quit?" : "");
    EXPECT_EQ(fake->boxes[0].caption, sjis("お知らせ"));
    EXPECT_EQ(fake->boxes[0].type, 0x10000004u);
    // The menu still joins the stack, but with no items and hidden. It stands there just to
    // receive the posted message and hand the answer on.
    EXPECT_TRUE(box->widget->current_items().empty());
    EXPECT_FALSE(box->widget->shown);
    EXPECT_TRUE(answers.empty());
    // The answer comes on 1110, through the same path.
    auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, kMessageBoxAnswerMessage);
    auto p = FindToplevelProcess();
    ASSERT_TRUE(p);
    // Both parameters are passed as 0 and the answer is still 6, so the code is kept by the box
    // and does not travel in the message. The result 0 means the message was consumed.
    EXPECT_EQ(RunProcessMessage(p.get(), nullptr, kMessageBoxAnswerMessage, 0, 0), 0);
    EXPECT_EQ(answers, std::vector<int>{IDYES});
    EXPECT_TRUE(MenuStack().empty());
  }
}

// ---- the stack and its process ----

/// A menu that records what its handler sees and may consume it.
class ListeningMenu : public toplevel_menu_ex {
 public:
  // The log belongs to the test and is held by raw pointer, so it must outlive the menu.
  ListeningMenu(bool opener, std::vector<std::string>* log, std::string name, bool consume)
      : toplevel_menu_ex(opener), log_(log), name_(std::move(name)), consume_(consume) {}
  void decide(menu2::CMenu2&, bool, const menu2::Cell*) override {}
  bool window_message(win32::HWND, win32::UINT message, win32::WPARAM, win32::LPARAM lParam) override {
    // For an update, lParam is the address of a double with the elapsed time. It is logged as 1
    // when positive, so a frame of 1/60 second reads "new 1".
    if (message == kMenuUpdateMessage)
      log_->push_back(name_ + " " + std::to_string(*reinterpret_cast<double*>(lParam) > 0));
    else
      log_->push_back(name_ + " msg");
    // Members are read again after the close, so the menu must stay alive until the handler
    // returns even when the stack was its last owner. False tells the process to go no further
    // down the stack.
    if (closeSelf) close(false);
    return !consume_ && !closeSelf;
  }
  bool closeSelf = false;

 private:
  std::vector<std::string>* log_;
  std::string name_;
  bool consume_;
};

TEST_F(SysMenuTest, TheNewerMenuHearsFirstAndMayConsume) {
  std::vector<std::string> log;
  PushToplevelMenu(std::make_shared<ListeningMenu>(false, &log, "old", false));
  auto newer = std::make_shared<ListeningMenu>(false, &log, "new", true);
  PushToplevelMenu(newer);
  // The newer menu consumes the update, so the older one logs nothing and the scene does not run.
  EXPECT_FALSE(Frame());
  EXPECT_EQ(log, (std::vector<std::string>{"new 1"}));
  // A handler that closes itself ends the walk; the older menu hears the next message.
  log.clear();
  newer->closeSelf = true;
  newer.reset();
  auto p = FindToplevelProcess();
  // The first message closes the newer menu and stops there. The second finds just the older one,
  // which passes it on, hence 0 and then 1, with one handler left.
  EXPECT_EQ(RunProcessMessage(p.get(), nullptr, 0x100, 0, 0), 0);
  EXPECT_EQ(RunProcessMessage(p.get(), nullptr, 0x100, 0, 0), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"new msg", "old msg"}));
  EXPECT_EQ(p->handlers.size(), 1u);
}

TEST_F(SysMenuTest, OneProcessServesEveryMenuAndEndsWithTheLast) {
  EXPECT_EQ(FindProcess(kSystemMenuProcessName), nullptr);
  std::vector<std::string> log;
  PushToplevelMenu(std::make_shared<ListeningMenu>(false, &log, "a", false));
  PushToplevelMenu(std::make_shared<ListeningMenu>(false, &log, "b", false));
  CProcess* p = FindProcess(kSystemMenuProcessName);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, GetProcessAt(0));
  // Handlers are walked in ascending key order, so giving each new menu a smaller key puts it
  // ahead of the older ones. Two menus make -2 the first key.
  EXPECT_EQ(FindToplevelProcess()->handlers.begin()->first, -2);  // the newer key is smaller
  EXPECT_TRUE(Frame());                                           // both pass: the scene below runs too
  CloseAllMenus();
  EXPECT_EQ(FindProcess(kSystemMenuProcessName), nullptr);
  CloseAllMenus();  // on an empty stack: nothing
  EXPECT_TRUE(MenuStack().empty());
}

// A group is the system menu plus whatever was opened with opener true. The first box has opener
// false and must survive the close, although it lies beneath the group on the stack.
TEST_F(SysMenuTest, TheGroupClosesAloneAndLeavesOtherBoxes) {
  std::vector<int> answers;
  EXPECT_FALSE(CloseSystemMenuGroup(false));
  auto other = Box(0, &answers);
  PushToplevelMenu(std::make_shared<system_menu_t>());
  PushToplevelMenu(std::make_shared<messagebox_t>(true, "mine", nullptr, 4, nullptr));
  EXPECT_TRUE(IsSystemMenuOpen());
  EXPECT_TRUE(IsMessageBoxOpen());
  EXPECT_FALSE(IsQuitBoxOpen());
  EXPECT_TRUE(CloseSystemMenuGroup(true));
  ASSERT_EQ(MenuStack().size(), 1u);
  EXPECT_EQ(MenuStack().front(), other);
  EXPECT_FALSE(IsSystemMenuOpen());
  EXPECT_TRUE(answers.empty());  // a box closed by others never answers
  // The quit box is told from others by its type, since its arguments are the same as those of an
  // ordinary yes/no box.
  PushToplevelMenu(std::make_shared<end_messagebox_t>(false, "quit?", nullptr, 4, nullptr));
  EXPECT_TRUE(IsQuitBoxOpen());
}

TEST_F(SysMenuTest, TheBarrierHidesEarlierWidgetsWhileTheProcessLives) {
  auto& widgets = menu2::CWidgets::Instance();
  const uint32_t before = widgets.lowestDrawnGroup;
  std::vector<int> answers;
  auto box = Box(0, &answers);
  // Widgets at or below the barrier belong to what was there before. The box's own widget must
  // have a higher group, or the menu would hide itself. Once the last menu is gone the barrier
  // returns to 0.
  const uint32_t barrier = widgets.lowestDrawnGroup;
  EXPECT_NE(barrier, 0u);
  EXPECT_GT(box->widget->group, barrier);  // every menu's widget is drawn
  box->close(false);
  box.reset();
  EXPECT_EQ(widgets.lowestDrawnGroup, 0u);
  (void)before;
}

/// A slot screen of a mode.
class FakeSlotScreen : public save_load_menu_t {
 public:
  FakeSlotScreen(bool opener, bool save) : save_load_menu_t(opener), save_(save) {}
  void decide(menu2::CMenu2&, bool, const menu2::Cell*) override {}
  bool saving() const override { return save_; }

 private:
  bool save_;
};

TEST_F(SysMenuTest, SlotScreensOfScriptsCloseByMode) {
  auto fromMenu = std::make_shared<FakeSlotScreen>(true, true);
  auto scriptSave = std::make_shared<FakeSlotScreen>(false, true);
  auto scriptLoad = std::make_shared<FakeSlotScreen>(false, false);
  PushToplevelMenu(fromMenu);
  PushToplevelMenu(scriptSave);
  PushToplevelMenu(scriptLoad);
  EXPECT_TRUE(IsToplevelMenuOpen());
  // The close looks at both saving() and the opener: the script's save screen goes, the load
  // screen stays for its own call, and the save screen opened from the system menu is left by
  // both.
  EXPECT_TRUE(CloseSaveScreen());
  EXPECT_FALSE(CloseSaveScreen());  // the system menu's own stays
  EXPECT_TRUE(scriptSave->closeFlag);
  EXPECT_TRUE(CloseLoadScreen());
  ASSERT_EQ(MenuStack().size(), 1u);
  EXPECT_EQ(MenuStack().front(), fromMenu);
}

// The link is what lets the adventure's seams see the menu stack. It is followed in both
// directions: the queries report the open menus, and a reset of the adventure closes all of them
// and ends the process.
TEST_F(SysMenuTest, StartUpsLinkLetsTheAdventureSeeAndResetTheMenus) {
  sysmenu::InstallMenuLink();
  EXPECT_FALSE(ReadingServices().SystemMenuOpen());
  PushToplevelMenu(std::make_shared<FakeSlotScreen>(false, false));
  PushToplevelMenu(std::make_shared<system_menu_t>());
  EXPECT_TRUE(ReadingServices().SystemMenuOpen());
  EXPECT_TRUE(ReadingServices().TopLevelMenuOpen());
  EXPECT_TRUE(AdvSeams().SystemMenuOpen());
  ResetAdventureState();
  EXPECT_TRUE(MenuStack().empty());
  EXPECT_EQ(FindProcess(kSystemMenuProcessName), nullptr);
  EXPECT_FALSE(ReadingServices().SystemMenuOpen());
}

// ---- the system menu ----

TEST_F(SysMenuTest, SystemMenuGreysWhatIsNotAllowedAndRefusesIt) {
  // Flag 2 off and a slot screen already open in the group together refuse rows 0, 1 and 4. A
  // refused row keeps its text but gets user value 0 and the grey colour; an allowed row has its
  // number plus one, as in 3, 4 and 6.
  fake->flags[2] = false;
  PushToplevelMenu(std::make_shared<FakeSlotScreen>(true, false));
  auto menu = std::make_shared<system_menu_t>();
  PushToplevelMenu(menu);
  const std::vector<uint32_t> users = [&] {
    std::vector<uint32_t> out;
    for (auto& item : menu->widget->current_items()) out.push_back(item.user);
    return out;
  }();
  EXPECT_EQ(users, (std::vector<uint32_t>{0, 0, 3, 4, 0, 6}));
  EXPECT_EQ(menu->widget->current_items()[0].colors[0], kEntryRefusedColor);
  EXPECT_EQ(menu->widget->current_items()[0].text, sjis("セーブ"));
  for (int row : {0, 1, 4}) {
    fake->sounds.clear();
    const menu2::Cell cell{0, row};
    menu->decide(*menu->widget, true, &cell);
    EXPECT_EQ(fake->sounds, std::vector<std::string>{"se003"});
    EXPECT_EQ(MenuStack().size(), 2u);
  }
  // Cancel closes the group with "se002".
  fake->sounds.clear();
  // The slot screen was opened with opener true, so it belongs to the group and goes with the
  // menu.
  menu->decide(*menu->widget, false, nullptr);
  EXPECT_EQ(fake->sounds, std::vector<std::string>{"se002"});
  EXPECT_TRUE(MenuStack().empty());
}

// The display-mode command goes on to the window procedure, which switches; the menu only names the entry
// as it draws (through the real display seam, in sysmenu_display_mode_test).
TEST_F(SysMenuTest, DisplayModeCommandPassesOnToTheWindow) {
  // The fake reports a windowed display, so the entry offers the full screen.
  auto menu = std::make_shared<system_menu_t>();
  PushToplevelMenu(menu);
  EXPECT_EQ(menu->widget->current_items()[2].text, sjis("フルスクリーン表示"));
  auto p = FindToplevelProcess();
  EXPECT_EQ(RunProcessMessage(p.get(), nullptr, win32::WM_COMMAND, kCommandDisplayMode, 0), 1);  // passed on
  EXPECT_TRUE(Posted().empty());
}

TEST_F(SysMenuTest, SettingsCommandClosesEveryMenuAndIsPostedAgain) {
  std::vector<int> answers;
  Box(0, &answers);
  PushToplevelMenu(std::make_shared<system_menu_t>());
  auto p = FindToplevelProcess();
  EXPECT_EQ(RunProcessMessage(p.get(), nullptr, win32::WM_COMMAND, kCommandSettings, 0), 0);
  // The local reference is dropped so that it cannot keep the process alive past its last menu.
  p.reset();
  EXPECT_TRUE(MenuStack().empty());
  EXPECT_EQ(FindToplevelProcess(), nullptr);
  auto posted = Posted();
  // A mouse move at the fake's cursor comes first, with lParam 34 * 65536 + 12 = 2228236. The
  // command follows it, and as no menu is left to catch it, it can now reach the window.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].message, 0x0200u);
  EXPECT_EQ(posted[0].lParam, win32::LPARAM(34 << 16 | 12));
  EXPECT_EQ(posted[1].message, win32::WM_COMMAND);
  EXPECT_EQ(posted[1].wParam, kCommandSettings);
}

TEST_F(SysMenuTest, SystemMenuEntriesPostTheirCommands) {
  struct Case {
    int row;
    win32::UINT message;
    win32::WPARAM wParam;
    std::vector<std::string> sounds;
    size_t menusLeft;
  };
  // The settings row closes the menu itself, so no menu is left. The other rows post their message
  // and leave the menu open. Each row posts exactly one message; the extra mouse move appears when
  // the process handles the settings command, not here.
  const Case cases[] = {
      {2, win32::WM_COMMAND, kCommandDisplayMode, {"se001"}, 1},
      {3, win32::WM_COMMAND, kCommandSettings, {"se001"}, 0},
      {4, win32::WM_COMMAND, kCommandTitle, {}, 1},
      {5, win32::WM_CLOSE, 0, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    fake->sounds.clear();
    auto menu = std::make_shared<system_menu_t>();
    PushToplevelMenu(menu);
    const menu2::Cell cell{0, c.row};
    menu->decide(*menu->widget, true, &cell);
    auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, c.message);
    EXPECT_EQ(posted[0].wParam, c.wParam);
    EXPECT_EQ(fake->sounds, c.sounds);
    EXPECT_EQ(MenuStack().size(), c.menusLeft);
    CloseAllMenus();
  }
}

// ---- helpers ----

TEST(SysMenuHelpers, LineBreaksBecomeCrLf) {
  // A carriage return directly followed by a line feed counts as one break. "\n\r\r\n" is
  // therefore three breaks: a line feed, a lone carriage return and a pair.
  const std::pair<const char*, const char*> cases[] = {
      {"a\nb", "a\r\nb"},           {"a\rb", "a\r\nb"}, {"a\r\nb", "a\r\nb"},
      {"\n\r\r\n", "\r\n\r\n\r\n"}, {"", ""},           {"\x82\xa0\n", "\x82\xa0\r\n"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeLineBreaks(in), out) << in;
}

TEST(SysMenuHelpers, FlushKeepsMovesAndPutsQuitBack) {
  win32::ResetMessageQueue();
  win32::PostMessage(nullptr, 0x100, 1, 0);  // key down
  win32::PostMessage(nullptr, 0x200, 0, 0);  // mouse move
  win32::PostMessage(nullptr, 0x201, 0, 0);  // left button
  win32::PostMessage(nullptr, 0x20A, 0, 0);  // wheel
  // A peek limited to a range of messages still returns WM_QUIT, so a flush that removes what it
  // finds can take the quit too. It must be posted again or the program would never end.
  win32::PostQuitMessage(3);
  win32::PostMessage(nullptr, 0x109, 0, 0);  // unichar
  FlushKeyMessages();
  FlushMouseMessages();
  std::vector<win32::UINT> left;
  win32::MSG m;
  while (win32::PeekMessage(&m, nullptr, 0, 0, win32::PM_REMOVE)) left.push_back(m.message);
  EXPECT_EQ(left, (std::vector<win32::UINT>{0x200, win32::WM_QUIT}));
  win32::ResetMessageQueue();
}

// The second colour halves red, green and blue and keeps the alpha: in 0x80FF4020, FF becomes 7F,
// 40 becomes 20 and 20 becomes 10.
TEST(SysMenuHelpers, ItemColoursAndFontHeight) {
  auto item = MakeColorItem(0, "x", 0x80FF4020u);
  EXPECT_EQ(item.colors[0], 0x80FF4020u);
  EXPECT_EQ(item.colors[2], 0x807F2010u);
  EXPECT_EQ(item.version, 1u);
  // Starting at the largest value, the first change would wrap to 0 and goes to 1 instead; the
  // next two give 2 and 3.
  item.version = 0xFFFFFFFFu;
  SetItemColor(item, 0xFF000000u);
  EXPECT_EQ(item.version, 3u);  // three fields changed; the wrap skipped 0
  EXPECT_EQ(item.colors[2], 0xFF000000u);
  EXPECT_EQ(MenuFontHeight(1.0f), 20);
  // The heights fit 20 times the scale with a floor of 10: 0.3 would give 6 and is raised.
  EXPECT_EQ(MenuFontHeight(0.3f), 10);
  EXPECT_EQ(MenuFontHeight(1.5f), 30);
}

TEST(SysMenuHelpers, HorizontalWrapClearsTheVerticalAndMarksTheLayoutOnChange) {
  const float automatic[2] = {menu2::FitMarker, menu2::FitMarker};
  auto widget = menu2::make_menu(automatic, automatic, nullptr);
  widget->wrap = true;
  widget->dirty = 0;
  SetHorizontalWrap(*widget, false);  // the vertical one changes
  EXPECT_FALSE(widget->wrap);
  EXPECT_NE(widget->dirty & menu2::CMenu2::kDirtyLayout, 0u);
  widget->dirty = 0;
  SetHorizontalWrap(*widget, false);  // nothing changes
  EXPECT_EQ(widget->dirty, 0u);
  SetHorizontalWrap(*widget, true);
  EXPECT_TRUE(widget->horizontalWrap);
  EXPECT_NE(widget->dirty & menu2::CMenu2::kDirtyLayout, 0u);
  EXPECT_EQ(FirstItem(*widget), nullptr);
  widget->AddItem(MakeColorItem(0, "a", 0xFFFFFFFFu));
  ASSERT_NE(FirstItem(*widget), nullptr);
  EXPECT_EQ(FirstItem(*widget)->text, "a");
}

// Read together, the tables make 0 and 2 last a single step: a key going down from 2 or 3 gives 0
// and then 1 while held, and going up gives 2 and then 3. State 4 leads straight to 1 or 3, so a
// key already held then yields no press.
TEST(SysMenuHelpers, KeyEdgesFollowTheTable) {
  // (state, down) -> next
  const int down[5] = {1, 1, 0, 0, 1};
  const int up[5] = {2, 2, 3, 3, 3};
  for (int s = 0; s < 5; ++s) {
    EXPECT_EQ(NextKeyEdge(s, true), down[s]) << s;
    EXPECT_EQ(NextKeyEdge(s, false), up[s]) << s;
  }
}

}  // namespace

namespace {

/// A dialog host that answers every box at once and keeps what it was shown.
class RecordingDialogHost : public DialogHost {
 public:
  // Answers no, so the code the callback receives must have come through this host.
  int MessageBox(win32::HWND, const std::string& text, const std::string& caption, unsigned type) override {
    shown.push_back({text, caption, type});
    return IDNO;
  }
  struct Shown {
    std::string text, caption;
    unsigned type;
  };
  std::vector<Shown> shown;
};

// The services start-up leaves installed: flag 7 of the adventure, the dialog host, the queue.
TEST(SysMenuFallback, WhileClosingTheInstalledServicesAskTheDialogHost) {
  SetSysMenuServices(nullptr);
  win32::ResetMessageQueue();
  auto host = std::make_shared<RecordingDialogHost>();
  SetDialogHost(host);
  // The flag is needed just while the box is made and pushed, because the host is asked at once.
  // It is put back before any check can leave the test early.
  g_closing = 1;  // as the window's procedure leaves it on a close
  std::vector<int> answers;
  PushToplevelMenu(std::make_shared<end_messagebox_t>(false, "end?", nullptr, 0x10000004,
                                                      [&](int code) { answers.push_back(code); }));
  g_closing = 0;
  ASSERT_EQ(host->shown.size(), 1u);
  EXPECT_EQ(host->shown[0].text, "end?");
  EXPECT_EQ(host->shown[0].caption, sjis("お知らせ"));
  EXPECT_EQ(host->shown[0].type, 0x10000004u);
  EXPECT_TRUE(answers.empty());
  win32::MSG m;
  ASSERT_TRUE(win32::PeekMessage(&m, nullptr, 0, 0, win32::PM_REMOVE));
  // The temporary shared_ptr lives until the whole expression ends, which keeps the process alive
  // while the answer closes its last menu.
  EXPECT_EQ(RunProcessMessage(FindToplevelProcess().get(), m.hwnd, m.message, m.wParam, m.lParam), 0);
  EXPECT_EQ(answers, std::vector<int>{IDNO});
  EXPECT_TRUE(MenuStack().empty());
  SetDialogHost(nullptr);
  win32::ResetMessageQueue();
}

}  // namespace
