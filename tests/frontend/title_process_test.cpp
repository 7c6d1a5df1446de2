// The title process with a fake program around it: the cursor's neighbour
// tables and keys, hover and clicks through the window-message hook, the
// pending item call, pages, the item menu's hand-over, the pad as keys, the
// speed-up, the mouse lock and the exit into "BG".

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "app/DialogBox.h"
#include "app/FrameStep.h"
#include "app/SettingQueries.h"
#include "app/Process.h"
#include "app/Startup.h"
#include "foundation/StringCast.h"
#include "frontend/title/TitleData.h"
#include "frontend/title/TitleItem.h"
#include "frontend/title/TitleProcess.h"
#include "platform/win32/MenuBar.h"
#include "platform/win32/Shell.h"
#include "platform/win32/Message.h"
#include "platform/win32/WindowEvents.h"
#include "script/ScriptVars.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/TitleDataWriter.h"

namespace {

using win32::POINT;
using win32::RECT;

struct PostedMessage {
  win32::UINT message;
  win32::WPARAM wParam;
  win32::LPARAM lParam;
};

class FakeTitleServices : public TitleServices {
 public:
  std::vector<PostedMessage> posted;
  POINT pointer{-100, -100};
  std::vector<std::string> sounds, calls, captures;
  std::vector<std::string> labels;  // "script:label" pairs that exist
  int look = 0;
  bool paused = false, speedUp = false, listActive = false, callWorks = true;
  TitlePadInput pad;

  win32::HWND Window() override { return nullptr; }
  void Post(win32::UINT m, win32::WPARAM w, win32::LPARAM l) override { posted.push_back({m, w, l}); }
  bool PointerClient(POINT& p) override {
    p = pointer;
    return true;
  }
  void MovePointerClient(POINT p) override { pointer = p; }
  void NotePointer(POINT p) override { pointer = p; }
  void ForgetPointer() override {}
  void PlaySound(const char* name) override { sounds.push_back(name); }
  void SetCursorLook(int state) override { look = state; }
  bool Paused() override { return paused; }
  bool SpeedUpHeld() override { return speedUp; }
  bool TypedWord(const char*) override { return false; }
  TitlePadInput ReadPadInput() override { return pad; }
  bool CallScript(const std::string& script, const std::string& label) override {
    calls.push_back(script + ":" + label);
    return callWorks;
  }
  bool ScriptHasLabel(const std::string& script, const std::string& label) override {
    return std::find(labels.begin(), labels.end(), script + ":" + label) != labels.end();
  }
  void CaptureToLayer(const char* name) override { captures.push_back(name ? name : "(none)"); }
  bool ListMenuActive() override { return listActive; }
  void ShowWindowMenu() override {}

  // Hands the posted messages to the title as the window procedure would, until none is left.
  void Deliver() {
    for (int round = 0; round < 8 && !posted.empty(); ++round) {
      std::vector<PostedMessage> now;
      now.swap(posted);
      for (const PostedMessage& m : now)
        if (CTitleProcess* p = TitleProcess()) RunProcessMessage(p, nullptr, m.message, m.wParam, m.lParam);
    }
  }
  std::vector<int> PostedKeys() const {
    std::vector<int> keys;
    for (const PostedMessage& m : posted)
      if (m.message == win32::WM_KEYDOWN) keys.push_back(int(m.wParam));
    return keys;
  }
};

// One item of the title: its rectangle, codes, script and label.
struct ItemSpec {
  RECT rect;
  int32_t code = -1, rightCode = -1;
  std::string label = {};  // no label: the item sets the result
  int32_t nameIndex = -1;
};

class TitleProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTitleRunState();
    ResetTitleData();
    ScriptVars().clear();
    fake_ = std::make_shared<FakeTitleServices>();
    SetTitleServices(fake_);
    NewTitleScreen();
    testkit::ResetLog();
  }
  void TearDown() override {
    ResetTitleRunState();
    ReleaseTitleScreen();
    ResetTitleData();
    SetTitleServices(nullptr);
    ScriptVars().clear();
  }
  static void Items(const std::vector<ItemSpec>& specs) {
    CTitleScreen& screen = *TitleScreen();
    for (const ItemSpec& s : specs) {
      auto item = std::make_unique<CTitleItem>();
      item->rect = s.rect;
      item->code = s.code;
      item->rightCode = s.rightCode;
      item->label = s.label;
      item->script = kTitleDefaultScript;
      item->nameIndex = s.nameIndex;
      screen.items.push_back(std::move(item));
    }
    EndAddTitleItems();
  }
  // The process on top, its posted pointer refresh handled.
  void Exec() {
    ASSERT_TRUE(ExecTitle());
    fake_->Deliver();
  }
  int Message(win32::UINT message, win32::WPARAM w = 0, win32::LPARAM l = 0) {
    return RunProcessMessage(TitleProcess(), nullptr, message, w, l);
  }
  void MoveTo(int x, int y) {
    fake_->pointer = {x, y};
    Message(win32::WM_MOUSEMOVE, 0, win32::MakePointParam(x, y));
  }
  void Key(int key) {
    Message(win32::WM_KEYDOWN, win32::WPARAM(key));
    fake_->Deliver();
  }
  static CTitleScreen& Screen() { return *TitleScreen(); }
  std::shared_ptr<FakeTitleServices> fake_;
};

// ---- the cursor ----

std::vector<std::vector<int32_t>> Neighbours(const std::vector<CursorTarget>& targets) {
  CCursor cursor;
  cursor.Rebuild(targets);
  std::vector<std::vector<int32_t>> out;
  for (const CCursor::Node& n : cursor.nodes) out.push_back({n.next[0], n.next[1], n.next[2], n.next[3]});
  return out;
}

TEST(TitleCursorRebuild, NeighbourTablesOfAGridAnLShapeAndTouchingEdges) {
  struct Case {
    const char* name;
    std::vector<CursorTarget> targets;
    std::vector<std::vector<int32_t>> next;  // left, up, right, down per node
  };
  const std::vector<Case> cases = {
      // 0 1 2 over 3 4 5: the edges wrap to the node itself.
      {"3x2 grid",
       {{{0, 0, 40, 20}, 1},
        {{50, 0, 90, 20}, 2},
        {{100, 0, 140, 20}, 3},
        {{0, 30, 40, 50}, 4},
        {{50, 30, 90, 50}, 5},
        {{100, 30, 140, 50}, 6}},
       {{0, 0, 1, 3}, {0, 1, 2, 4}, {1, 2, 2, 5}, {3, 0, 4, 3}, {3, 1, 5, 4}, {4, 2, 5, 5}}},
      // A column of three with one to the right of the bottom one: from the top ones, right finds no
      // overlap and falls back to the nearest node that lies right at all.
      {"L shape",
       {{{0, 0, 40, 20}, 1}, {{0, 30, 40, 50}, 2}, {{0, 60, 40, 80}, 3}, {{60, 60, 100, 80}, 4}},
       {{0, 0, 3, 1}, {1, 0, 3, 2}, {2, 1, 3, 2}, {2, 1, 3, 3}}},
      // Spans that only touch count as overlapping: right of 0 is 1, not the nearer 2 below the line; 1
      // and 2 overlap nothing up and down and take the nearest node there.
      {"touching edges",
       {{{0, 0, 40, 20}, 1}, {{100, 20, 140, 40}, 2}, {{50, 21, 90, 41}, 3}},
       {{0, 0, 1, 2}, {2, 0, 1, 2}, {0, 1, 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Neighbours(c.targets), c.next);
  }
}

TEST(TitleCursorRebuild, OnlyClickableItemsBecomeNodesAndPageCodesBindTheirKeys) {
  CCursor cursor;
  cursor.Rebuild({{{0, 0, 10, 10}, -1}, {{0, 0, 11, 10}, 1001}, {{20, 0, 30, 10}, 1002}, {{40, 0, 50, 10}, 7}});
  ASSERT_EQ(cursor.nodes.size(), 3u);
  EXPECT_EQ(cursor.nodes[0].key, kCursorPageUpKey);
  EXPECT_EQ(cursor.nodes[1].key, kCursorPageDownKey);
  EXPECT_EQ(cursor.nodes[2].key, 0);
  EXPECT_EQ(cursor.nodes[0].x, 5) << "centres round down";
}

TEST_F(TitleProcessTest, KeysMoveThePointerFromItemToItemAndPostClicks) {
  // Two buttons side by side, Page Up and Page Down items below.
  Items({{{100, 100, 200, 140}, 1, -1, "go"},
         {{300, 100, 400, 140}, 2, -1, "go"},
         {{100, 300, 160, 330}, 1001, -1, "page"},
         {{300, 300, 360, 330}, 1002, -1, "page"}});
  CCursor& cursor = Screen().cursor;
  struct Case {
    POINT pointer;
    int key;
    POINT landed;  // where the pointer goes (the same place when it does not move)
    std::vector<win32::UINT> messages;
  };
  const std::vector<Case> cases = {
      // Outside every item: the nearest item in that direction, one pixel above its bottom.
      {{0, 0}, win32::VK_RIGHT, {150, 139}, {win32::WM_MOUSEMOVE}},
      {{1000, 120}, win32::VK_LEFT, {350, 139}, {win32::WM_MOUSEMOVE}},
      // None lies in the direction: the nearest of all.
      {{1000, 120}, win32::VK_RIGHT, {350, 139}, {win32::WM_MOUSEMOVE}},
      // Inside an item: its neighbour.
      {{150, 120}, win32::VK_RIGHT, {350, 139}, {win32::WM_MOUSEMOVE}},
      {{150, 120}, win32::VK_DOWN, {130, 329}, {win32::WM_MOUSEMOVE}},
      // Bound keys move onto their item and click it.
      {{0, 0}, kCursorPageDownKey, {330, 329}, {win32::WM_MOUSEMOVE, win32::WM_LBUTTONDOWN, win32::WM_LBUTTONUP}},
      // Enter and Escape click where the pointer is.
      {{0, 0}, kCursorConfirmKey, {0, 0}, {win32::WM_LBUTTONDOWN, win32::WM_LBUTTONUP}},
      {{0, 0}, kCursorCancelKey, {0, 0}, {win32::WM_RBUTTONDOWN, win32::WM_RBUTTONUP}},
      // Other keys do nothing.
      {{0, 0}, 'A', {0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " at " << c.pointer.x << "," << c.pointer.y);
    fake_->posted.clear();
    fake_->pointer = c.pointer;
    cursor.KeyInput(nullptr, c.pointer, c.key);
    std::vector<win32::UINT> messages;
    for (const PostedMessage& m : fake_->posted) messages.push_back(m.message);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(fake_->pointer.x, c.landed.x);
    EXPECT_EQ(fake_->pointer.y, c.landed.y);
  }
}

TEST_F(TitleProcessTest, ATitleWithoutClickableItemsIgnoresKeys) {
  Items({{{0, 0, 100, 100}}});
  Exec();
  fake_->posted.clear();
  for (int key : {int(win32::VK_DOWN), kCursorConfirmKey, kCursorPageUpKey}) Key(key);
  EXPECT_TRUE(fake_->posted.empty());
}

// ---- hover and clicks ----

TEST_F(TitleProcessTest, AClickCompletesOnlyWhereItBeganAndCallsTheItemsLabelAtTheNextUpdate) {
  Items({{{0, 0, 1024, 576}}, {{100, 100, 200, 140}, 5, -1, "menu"}, {{100, 200, 200, 240}, 6, -1, "menu"}});
  Exec();
  MoveTo(150, 120);
  EXPECT_EQ(Screen().hovered, 1);
  EXPECT_EQ(fake_->look, kTitleCursorHand);
  EXPECT_EQ(fake_->sounds, std::vector<std::string>{"se004"});
  // Pressed on one, released on the other: nothing completes, the hover follows the pointer.
  Message(win32::WM_LBUTTONDOWN);
  MoveTo(150, 220);
  EXPECT_EQ(Screen().hovered, -1) << "while pressed only the pressed item hovers";
  Message(win32::WM_LBUTTONUP);
  EXPECT_EQ(Screen().hovered, 2);
  EXPECT_EQ(Screen().pending, -1);
  EXPECT_EQ(Screen().decided, -1);
  // Pressed and released on the same one: "Result" and the label's call at the next update.
  Message(win32::WM_LBUTTONDOWN);
  Message(win32::WM_LBUTTONUP);
  EXPECT_EQ(GetScriptVar("Result"), 6);
  EXPECT_EQ(Screen().decided, 2);
  EXPECT_EQ(Screen().pending, 2);
  EXPECT_EQ(fake_->sounds.back(), "se001");
  RunProcessUpdate(TitleProcess(), 0.016);
  EXPECT_EQ(fake_->calls, std::vector<std::string>{"title:menu"});
  EXPECT_EQ(Screen().pending, -1);
  EXPECT_EQ(Screen().lastCalled, 2);
  EXPECT_EQ(fake_->captures, std::vector<std::string>{"BG"}) << "the title stays behind the called scene";
  // Over the background the pointer is the arrow.
  MoveTo(600, 500);
  EXPECT_EQ(fake_->look, kTitleCursorArrow);
}

TEST_F(TitleProcessTest, AnItemWithoutALabelSetsResultAndStaysPending) {
  Items({{{100, 100, 200, 140}, 3}});
  Exec();
  MoveTo(150, 120);
  Message(win32::WM_LBUTTONDOWN);
  Message(win32::WM_LBUTTONUP);
  RunProcessUpdate(TitleProcess(), 0.016);
  EXPECT_EQ(GetScriptVar("Result"), 3);
  EXPECT_EQ(Screen().pending, 0);
  EXPECT_TRUE(fake_->calls.empty());
}

TEST_F(TitleProcessTest, AFailedCallIsLoggedAndTheItemIsNoLongerPending) {
  Items({{{100, 100, 200, 140}, 3, -1, "nowhere"}});
  Exec();
  fake_->callWorks = false;
  MoveTo(150, 120);
  Message(win32::WM_LBUTTONDOWN);
  Message(win32::WM_LBUTTONUP);
  RunProcessUpdate(TitleProcess(), 0.016);
  EXPECT_EQ(Screen().pending, -1);
  EXPECT_NE(testkit::LogText().find("Title: the script title cannot be called at nowhere."), std::string::npos);
}

TEST_F(TitleProcessTest, TheRightButtonTakesItemsWithARightCodeUntilTheMenuCancelLatchIsCleared) {
  Items({{{0, 0, 1024, 576}, -1, 9, "menu"}, {{100, 100, 200, 140}, 1, -1, "menu"}});
  Exec();
  fake_->pointer = {150, 120};
  EXPECT_EQ(Message(win32::WM_RBUTTONDOWN), 0);
  EXPECT_EQ(GetScriptVar("Result"), 9) << "the background under the button answers the right button";
  EXPECT_EQ(Screen().pending, 0);
  Screen().pending = -1;
  Screen().rightLatch = true;
  Message(win32::WM_RBUTTONDOWN);
  EXPECT_EQ(Screen().pending, -1) << "latched";
  Message(win32::WM_RBUTTONUP);
  Message(win32::WM_RBUTTONDOWN);
  EXPECT_EQ(Screen().pending, 0);
}

TEST_F(TitleProcessTest, KeysAndLeftPressesWaitATenthOfASecondAfterActiveMouse) {
  Items({{{100, 100, 200, 140}, 1, -1, "menu"}});
  Exec();
  fake_->pointer = {150, 120};
  ActiveMouse();
  fake_->Deliver();
  fake_->posted.clear();
  Message(win32::WM_KEYDOWN, win32::VK_DOWN);
  EXPECT_EQ(Message(win32::WM_LBUTTONDOWN), 1) << "passed on, not taken";
  EXPECT_TRUE(fake_->posted.empty());
  EXPECT_EQ(Screen().pressed, -1);
  RunProcessUpdate(TitleProcess(), 0.05);
  Message(win32::WM_LBUTTONDOWN);
  EXPECT_EQ(Screen().pressed, -1) << "still locked after 0.05 s";
  RunProcessUpdate(TitleProcess(), 0.06);
  EXPECT_EQ(Message(win32::WM_LBUTTONDOWN), 0);
  EXPECT_EQ(Screen().pressed, 0);
}

// The sample starts its opening with ExitTitle and ActiveMouse: the title goes at its next update, before
// the lock has run out. The title shown when the story starts over takes its first key.
TEST_F(TitleProcessTest, TheLockOfATitleThatEndedDoesNotHoldTheNextTitle) {
  Items({{{100, 100, 200, 140}, 1, -1, "menu"}});
  Exec();
  ExitTitle();
  ActiveMouse();
  RunProcessUpdate(TitleProcess(), 0.016);
  ASSERT_EQ(TitleProcess(), nullptr);
  NewTitleScreen();
  Items({{{100, 100, 200, 140}, 1, -1, "menu"}});
  fake_->pointer = {0, 0};
  Exec();
  Key(win32::VK_DOWN);
  EXPECT_EQ(Screen().hovered, 0) << "the new title's first key moves its cursor";
  // A lock set while no title runs is still the next title's.
  InitTitle();
  ActiveMouse();
  Items({{{100, 100, 200, 140}, 1, -1, "menu"}});
  fake_->pointer = {0, 0};
  Exec();
  Key(win32::VK_DOWN);
  EXPECT_EQ(Screen().hovered, -1);
}

TEST_F(TitleProcessTest, PausedOrUnderAnOpenListNothingIsTaken) {
  Items({{{100, 100, 200, 140}, 1, -1, "menu"}});
  Exec();
  fake_->paused = true;
  EXPECT_EQ(Message(win32::WM_MOUSEMOVE, 0, win32::MakePointParam(150, 120)), 1);
  EXPECT_EQ(Screen().hovered, -1);
  fake_->paused = false;
  // While another list menu is active, Up and Down belong to it.
  fake_->listActive = true;
  fake_->posted.clear();
  Key(win32::VK_DOWN);
  EXPECT_TRUE(fake_->posted.empty());
  Key(win32::VK_RIGHT);
  EXPECT_EQ(Screen().hovered, 0);
}

// ---- the update ----

TEST_F(TitleProcessTest, CtrlRunsTheClockTenTimesAsFast) {
  Items({{{100, 100, 200, 140}, 1}});
  Exec();
  RunProcessUpdate(TitleProcess(), 0.01);
  const double plain = Screen().clock;
  fake_->speedUp = true;
  RunProcessUpdate(TitleProcess(), 0.01);
  EXPECT_NEAR(Screen().clock - plain, 10 * plain, 1e-9);
}

TEST_F(TitleProcessTest, TheExitRequestCapturesTheTitleIntoBgAndEndsTheProcess) {
  Items({{{100, 100, 200, 140}, 1}});
  Exec();
  const size_t before = ProcessCount();
  ExitTitle();
  RunProcessUpdate(TitleProcess(), 0.01);
  EXPECT_EQ(TitleProcess(), nullptr);
  EXPECT_EQ(TitleScreen(), nullptr) << "the title screen object goes with the process";
  EXPECT_EQ(ProcessCount(), before - 1);
  EXPECT_EQ(fake_->captures, std::vector<std::string>{"BG"});
}

TEST_F(TitleProcessTest, UnderAnotherSceneTheTitleBecomesAStillPicture) {
  Items({{{100, 100, 200, 140}, 1}});
  Exec();
  CProcess* scene = CreateProcess<CProcess>("Script");
  RunProcessUpdate(TitleProcess(), 0.01);
  EXPECT_FALSE(TitleProcess()->updateEnabled);
  EXPECT_FALSE(TitleProcess()->drawEnabled);
  EXPECT_EQ(fake_->captures, std::vector<std::string>{"BG"});
  ActiveMouse();
  EXPECT_TRUE(TitleProcess()->updateEnabled);
  EXPECT_TRUE(TitleProcess()->drawEnabled);
  scene->Release();
}

TEST_F(TitleProcessTest, ExecNeedsATitleScreenAndRunsOnce) {
  ReleaseTitleScreen();
  EXPECT_FALSE(ExecTitle());
  ActiveMouse();  // without a process only the lock is set
  NewTitleScreen();
  SetScriptVar("Result", 5);
  EXPECT_TRUE(ExecTitle());
  EXPECT_EQ(GetScriptVar("Result"), 0);
  EXPECT_FALSE(ExecTitle());
  // InitTitle releases the running process with its object and makes an empty one.
  InitTitle();
  EXPECT_EQ(TitleProcess(), nullptr);
  ASSERT_NE(TitleScreen(), nullptr);
  EXPECT_TRUE(TitleScreen()->items.empty());
}

// ---- pages ----

TEST_F(TitleProcessTest, PagesWrapWithinTheirCountAndAModeWithoutPagesStaysPut) {
  SetTitleMode(2);
  SetTitlePageMax(3);
  SetTitlePage(3);
  MoveTitlePage(1);
  EXPECT_EQ(CurrentTitlePage(), 1);
  MoveTitlePage(-1);
  EXPECT_EQ(CurrentTitlePage(), 3);
  EXPECT_EQ(GetTitleData().pageCounts, (std::vector<int32_t>{-1, -1, 3})) << "grown with -1";
  // Mode 1 has the count -1: nothing moves; mode 5 has no entry at all.
  SetTitleMode(1);
  SetTitlePage(2);
  MoveTitlePage(1);
  EXPECT_EQ(CurrentTitlePage(), 2);
  SetTitleMode(5);
  MoveTitlePage(1);
  EXPECT_EQ(CurrentTitlePage(), -1);
  SetTitleMode(-1);
  SetTitlePageMax(4);
  EXPECT_EQ(GetTitleData().pageCounts.size(), 3u);
}

// ---- the item menu ----

TEST_F(TitleProcessTest, ASingleNameCallsMecallWithResultZeroAtTheNextUpdate) {
  GetTitleData().names = {"ev01", "ev02+ev03"};
  GetTitleData().flags = {1, 3};
  Items({{{100, 100, 200, 140}, 0, -1, "cg", 0}});
  Exec();
  SetScriptVar("Result", 7);
  OpenItemMenu(0, {});
  EXPECT_FALSE(TitleItemMenuOpen());
  RunProcessUpdate(TitleProcess(), 0.01);
  EXPECT_EQ(GetScriptVar("Result"), 0);
  EXPECT_EQ(fake_->calls, std::vector<std::string>{"title:_mecall"});
  EXPECT_EQ(TitleItemMenuChoice(), -1);
}

TEST_F(TitleProcessTest, BadItemMenuRequestsOpenNothing) {
  GetTitleData().names = {"a+b+c+d+e+f+g+h+i", "x+y"};
  GetTitleData().flags = {0xFF};  // no flag byte for the second name
  for (int32_t index : {-1, 2, 0, 1}) {
    SCOPED_TRACE(index);
    OpenItemMenu(index, {});
    EXPECT_FALSE(TitleItemMenuOpen());
    EXPECT_EQ(TitleItemMenuChoice(), -1);
  }
}

TEST_F(TitleProcessTest, PartsAndVisualsCallTheScriptsTheNamesGive) {
  GetTitleData().names = {"ev01+ev01b", "scene7"};
  GetTitleData().flags = {3, 1};
  // A part calls the script the part names; no call without an item menu name.
  EXPECT_FALSE(CallItemPart(0, "show"));
  OpenItemMenu(0, {});
  EXPECT_TRUE(CallItemPart(1, "show"));
  EXPECT_FALSE(CallItemPart(2, "show"));
  // "title_cg" must have "normal"; the name's first part is the label when it has one.
  EXPECT_FALSE(CallItemVisual(0));
  fake_->labels = {"title_cg:normal", "title_cg:scene7"};
  EXPECT_TRUE(CallItemVisual(0));
  EXPECT_TRUE(CallItemVisual(1));
  EXPECT_FALSE(CallItemVisual(2));
  EXPECT_EQ(fake_->calls, (std::vector<std::string>{"ev01b:show", "title_cg:normal", "title_cg:scene7"}));
}

// ---- the pad as keys ----

TEST(TitleStickRepeat, TheFirstStepWaitsTheRepeatDelayThenTheInterval) {
  TitlePadInput in;
  in.padAttached = true;
  in.axisRange = 1000;
  in.repeatDelay = 0.5;
  in.repeatInterval = 0.125;
  TitleStickAxis h, v;
  int x = 0, y = 0;
  std::vector<int> steps;
  in.axisX = 900;  // at the threshold
  for (int frame = 0; frame < 16; ++frame) {
    StickRepeat(in, 0.0625, h, v, x, y);
    steps.push_back(x);
    EXPECT_EQ(y, 0);
  }
  // A step, eight frames counting the delay down, the next step; then two frames for each interval.
  EXPECT_EQ(steps, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
  // Within the threshold: no step, and the next deflection counts as a first step again.
  in.axisX = 899;
  StickRepeat(in, 1.0, h, v, x, y);
  StickRepeat(in, 0.05, h, v, x, y);
  EXPECT_EQ(x, 0);
  in.axisX = -950;
  StickRepeat(in, 0.05, h, v, x, y);
  EXPECT_EQ(x, -1);
  EXPECT_DOUBLE_EQ(h.countdown, 0.5);
}

TEST(TitleStickRepeat, EveryWheelNotchIsOneStepAndTheLargerDeflectionWins) {
  TitlePadInput in;
  in.axisRange = 1000;
  in.wheelEnabled = in.hasWheel = true;
  TitleStickAxis h, v;
  int x = 0, y = 0;
  for (int32_t wheel : {120, 120, -120}) {
    in.wheel = wheel;
    StickRepeat(in, 0.01, h, v, x, y);
    EXPECT_EQ(y, wheel > 0 ? -1 : 1) << "no repeat wait between notches";
  }
  in.wheel = 0;
  in.wheelEnabled = false;
  in.padAttached = true;
  in.axisX = 950, in.axisY = -990;
  h = v = TitleStickAxis{};
  StickRepeat(in, 0.01, h, v, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, -1);
  in.axisX = -990, in.axisY = 990;
  h = v = TitleStickAxis{};
  StickRepeat(in, 0.01, h, v, x, y);
  EXPECT_EQ(x, -1) << "equal deflections keep the horizontal step";
  EXPECT_EQ(y, 0);
  // Without a pad the stick says nothing.
  in.padAttached = false;
  h = v = TitleStickAxis{};
  StickRepeat(in, 0.01, h, v, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST_F(TitleProcessTest, NewlyPressedButtonsPostTheirKeys) {
  struct Case {
    const char* name;
    void (*press)(TitlePadInput&);
    std::vector<int> keys;
  };
  const std::vector<Case> cases = {
      {"pad 0", [](TitlePadInput& in) { in.pad[0] = true; }, {kCursorConfirmKey}},
      {"numeric Enter", [](TitlePadInput& in) { in.padEnter = true; }, {kCursorConfirmKey}},
      {"pad 2", [](TitlePadInput& in) { in.pad[2] = true; }, {kCursorCancelKey}},
      {"Space", [](TitlePadInput& in) { in.space = true; }, {kCursorCancelKey}},
      {"mouse 4", [](TitlePadInput& in) { in.mouse4 = true; }, {kCursorPageUpKey}},
      {"pad 7", [](TitlePadInput& in) { in.pad[7] = true; }, {kCursorPageDownKey}},
      {"pad 0 held", [](TitlePadInput& in) { in.pad[0] = in.padBefore[0] = true; }, {}},
      {"stick right", [](TitlePadInput& in) { in.padAttached = true, in.axisRange = 1000, in.axisX = 1000; },
       {win32::VK_RIGHT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTitleRunState();
    fake_->pad = TitlePadInput{};
    c.press(fake_->pad);
    fake_->posted.clear();
    PadToKeys(0.01);
    EXPECT_EQ(fake_->PostedKeys(), c.keys);
  }
}

// ---- the window menu's pop-up, through the services start-up installs ----

class TitleDialogModeHost : public DialogHost {
 public:
  std::vector<bool> modes;
  int32_t SetDeviceDialogMode(bool on) override {
    modes.push_back(on);
    return 0;
  }
};

class TitleWindowMenuTest : public TitleProcessTest {
 protected:
  static constexpr int kLoadItem = 40205, kGreyItem = 41002, kQuitItem = 41003;

  void SetUp() override {
    TitleProcessTest::SetUp();
    host_ = std::make_shared<TitleDialogModeHost>();
    SetDialogHost(host_);
    // The main window: every message goes to the top process first, as the window procedure does.
    window_ = win32::CreateMessageWindow([this](win32::HWND, win32::UINT m, win32::WPARAM w, win32::LPARAM l) {
      if (m == win32::WM_COMMAND) commands_.push_back({int(w), TitleProcess() ? Message(m, w, l) : -1});
      return win32::LRESULT(0);
    });
    ASSERT_NE(window_, nullptr);
    savedWindow_ = g_mainWindow;
    g_mainWindow = window_;
    std::vector<win32::MenuItem> file(3);
    file[0].text = "load", file[0].id = kLoadItem;
    file[1].text = "title", file[1].id = kGreyItem;
    file[2].text = "quit", file[2].id = kQuitItem;
    std::vector<win32::MenuItem> menus(2);
    menus[0].text = "file", menus[0].children = file;
    menus[1].text = "view", menus[1].children = {file[2]};
    win32::SetMenu(window_, menus, [this](int index, win32::MenuItem& popup) {
      opened_.push_back(index);
      popup.children[1].enabled = false;
    });
    Items({{{100, 100, 200, 140}, 0, -1, "start"}});
    Exec();
    // From here on the title talks to the program as start-up leaves it.
    SetTitleServices(nullptr);
    GetTitleServices().NotePointer({300, 200});
    g_pause = 0;
  }
  void TearDown() override {
    win32::EndTrackedPopupMenu(0);
    Pump();
    win32::CloseMenuBar();
    g_mainWindow = savedWindow_;
    win32::DestroyMessageWindow(window_);
    SetDialogHost(nullptr);
    g_pause = 0;
    GetTitleServices().ForgetPointer();
    TitleProcessTest::TearDown();
  }
  void Pump() {
    win32::MSG msg;
    while (win32::PeekMessage(&msg, window_, 0, 0, win32::PM_REMOVE)) win32::DispatchMessage(&msg);
  }

  std::shared_ptr<TitleDialogModeHost> host_;
  win32::HWND window_ = nullptr, savedWindow_ = nullptr;
  std::vector<int> opened_;
  std::vector<std::pair<int, int>> commands_;  // command id, what the title's hook answered
};

TEST_F(TitleWindowMenuTest, TheFilePopupOpensAtThePointerInsideDialogModeAndItsChoiceReachesTheWindow) {
  EXPECT_EQ(Message(kTitleWindowMenuMessage), 0);
  int index = -1;
  POINT at{};
  ASSERT_TRUE(win32::TrackedPopupMenu(&index, &at));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(at.x, 300);
  EXPECT_EQ(at.y, 200);
  EXPECT_EQ(opened_, std::vector<int>{0});  // the File pop-up's states and slot items were refreshed
  EXPECT_EQ(host_->modes, std::vector<bool>{true});
  EXPECT_EQ(g_dialogBoxDepth, 1);
  EXPECT_NE(g_pause, 0);

  // While the pop-up is open the frame is paused: the title passes every message.
  win32::EndTrackedPopupMenu(kLoadItem);
  EXPECT_FALSE(win32::TrackedPopupMenu());
  EXPECT_EQ((host_->modes), (std::vector<bool>{true, false}));
  EXPECT_EQ(g_dialogBoxDepth, 0);
  EXPECT_EQ(g_pause, 0);
  Pump();
  // The title lets the command through to the window procedure's own handling.
  EXPECT_EQ(commands_, (std::vector<std::pair<int, int>>{{kLoadItem, 1}}));
}

TEST_F(TitleWindowMenuTest, DismissedOrGreyedChoicesPostNoCommandAndLeaveDialogMode) {
  struct Case {
    const char* what;
    int chosen;
  };
  for (const Case& c : {Case{"dismissed", 0}, Case{"greyed item", kGreyItem}, Case{"not in the pop-up", 40999}}) {
    SCOPED_TRACE(c.what);
    commands_.clear();
    host_->modes.clear();
    EXPECT_EQ(Message(kTitleWindowMenuMessage), 0);
    ASSERT_TRUE(win32::TrackedPopupMenu());
    win32::EndTrackedPopupMenu(c.chosen);
    Pump();
    EXPECT_TRUE(commands_.empty());
    EXPECT_EQ((host_->modes), (std::vector<bool>{true, false}));
    EXPECT_EQ(g_dialogBoxDepth, 0);
  }
}

TEST_F(TitleWindowMenuTest, WithoutAMenuBarNothingOpensAndDialogModeIsUntouched) {
  win32::CloseMenuBar();
  EXPECT_EQ(Message(kTitleWindowMenuMessage), 0);
  EXPECT_FALSE(win32::TrackedPopupMenu());
  EXPECT_TRUE(host_->modes.empty());
  EXPECT_EQ(g_dialogBoxDepth, 0);
}

// ---- a title its data leaves with nothing to choose ----

class TitleBoxHost : public DialogHost {
 public:
  std::vector<std::string> boxes;
  int MessageBox(win32::HWND, const std::string& text, const std::string& caption, unsigned) override {
    boxes.push_back(caption + ": " + text);
    return win32::IDOK;
  }
};

/// `count` whole item records of bytes from a fixed seed.
std::string RandomTitleRecords(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(count * kTitleItemRecordBytes, '\0');
  for (char& c : bytes) c = char(random() & 0xFF);
  return bytes;
}

// A read that fails (a picture that does not load, a missing table, a table cut short, or whole records that
// give nothing to draw or choose) keeps what it read before. Only when that leaves no item to click, left or
// right, is the player told in the error box that the game cannot start, and the game ends; a title that
// still offers a way on stays, as does a still title read whole.
TEST_F(TitleProcessTest, AFailedReadThatLeavesNothingToChooseIsToldOnceAndEndsTheGame) {
  ASSERT_TRUE(testkit::StartApplication(64, 64));
  testkit::TitleItemSpec background, button, backWithRight, cut, bare;
  background.firstCode = -1;
  background.pictures[0] = "back";
  bare.firstCode = -1;
  button.id = 2;
  backWithRight.firstCode = -1;
  backWithRight.firstRightCode = 9;
  cut.id = 3;
  cut.firstCode = -1;
  cut.pictures[0] = "no_such_picture";
  struct Case {
    const char* what;
    std::vector<testkit::TitleItemSpec> records;  // none: no table at all
    bool told;
    size_t cutTo = SIZE_MAX;  // the table's bytes kept
    std::string raw = {};     // the table's bytes in place of the records'
  };
  const Case cases[] = {
      {"whole records of random bytes", {}, true, SIZE_MAX, RandomTitleRecords(8, 156)},
      {"a button before whole records of random bytes", {}, false, SIZE_MAX,
       testkit::TitleItemBytes({button}) + RandomTitleRecords(2, 7)},
      {"an item with no picture that takes no click", {bare}, true},
      {"a background cut before the buttons", {cut, button}, true},
      {"no item table", {}, true},
      {"the buttons before a cut picture", {button, cut}, false},
      {"a background taking the right button before a cut picture", {backWithRight, cut}, false},
      {"a still title read whole", {background}, false},
      {"a table cut short of its first record", {button}, true, 10},
      {"the buttons before a cut record", {button, button}, false, testkit::TitleItemBytes({button}).size() + 10},
  };
  const std::string box = sjis("エラー") + ": " + StartScriptErrorText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto host = std::make_shared<TitleBoxHost>();
    SetDialogHost(host);
    testkit::ClearProgramFolder();
    testkit::WritePicture(testkit::ProgramFolder() / "bmp" / "title" / "back.png", *D3dapp->Device, 8, 8,
                          [](uint32_t, uint32_t) { return 0xFF336699u; });
    if (!c.records.empty() || !c.raw.empty())
      testkit::WriteBytes(testkit::ProgramFolder() / "data" / "items.dat",
                          (c.raw.empty() ? testkit::TitleItemBytes(c.records) : c.raw).substr(0, c.cutTo));
    ResetTitleRunState();
    NewTitleScreen();
    testkit::ResetLog();
    AddItem("items", -1, "");
    EndAddTitleItems();
    Exec();
    RunProcessUpdate(TitleProcess(), 0.02);
    RunProcessUpdate(TitleProcess(), 0.02);
    EXPECT_EQ(host->boxes, c.told ? std::vector<std::string>{box} : std::vector<std::string>{});
    EXPECT_EQ(testkit::LogText().find("error: the title cannot be shown; the game ends.") != std::string::npos,
              c.told)
        << testkit::LogText();
    ReleaseTitleProcess();
    SetDialogHost(nullptr);
  }
}

}  // namespace
