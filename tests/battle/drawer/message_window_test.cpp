// The battle's message window on a fake clock (the seconds given to each
// update) with keys and pad buttons fed through the input object as the
// devices deliver them: a press closes a message only when it is new and
// past the guard, a waiting message cuts the current one at its minimum, the
// maximum closes it, a box that cannot be made skips its message, and the
// battle's message panel is this window.

#include "battle/drawer/message_window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Process.h"
#include "app/Startup.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/DIApplication.h"
#include "app/dx/GDIPLUS.h"
#include "battle/drawer/drawer_bases.h"
#include "battle/system/battle_record.h"
#include "battle/system/system.h"
#include "menu/Menu2.h"
#include "menu/Menu2Widgets.h"
#include "platform/dinput/KeyCodes.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/InputFeed.h"

namespace {

namespace kb = kestrin::battle;

// Each line's value is its position in the list, so {"Short", "A longer line"} gets the values 0
// and 1, and the item made from the second line can be checked for user 1.
std::vector<kb::message_line_t> MessageLines(std::initializer_list<const char*> texts) {
  std::vector<kb::message_line_t> lines;
  int32_t value = 0;
  for (const char* text : texts) lines.push_back({text, value++});
  return lines;
}

/// Glyphs are rendered through GDI+ while a test lives (the boxes' menu font).
struct message_glyphs_t {
  // EXPECT rather than ASSERT, because gtest's fatal assertions return from the function and
  // cannot be used in a constructor.
  message_glyphs_t() { EXPECT_TRUE(GDIPLUS::Initialize()); }
  ~message_glyphs_t() { ShutdownGdiplus(); }
};

class MessageWindow : public ::testing::Test {
 protected:
  // As a fixture member this outlives TearDown, so GDI+ is shut down only after the message window
  // and the application are gone.
  message_glyphs_t glyphs;
  // The queues are emptied before the input object exists, so no event left by an earlier test
  // counts as a press. The last Poll takes in the focus event before any test sends a key.
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    window_ = testkit::MakeInputWindow();
    ASSERT_NE(window_, nullptr);
    testkit::ClearInputQueues();
    ASSERT_EQ(CreateDIApplication(nullptr), dinput::DI_OK);
    testkit::PushFocus(window_, true);
    ASSERT_EQ(DIapp->SetKeyboardDevice(window_), dinput::DI_OK);
    Poll();
  }
  // The message window goes first, while the application its box was made under still runs.
  void TearDown() override {
    message.reset();
    DestroyDIApplication();
    testkit::PushFocus(window_, false);
    testkit::ClearInputQueues();
    win32::DestroyWindow(window_);
    DestroyD3DApplication();
  }
  static void Poll() { DIapp->Poll(); }
  // Polls at once but runs no update, so the key's state changes without moving the message's
  // clock; the next Step is the first time the window can notice it.
  static void Key(SDL_Scancode key, bool down) {
    testkit::PushKey(key, down);
    Poll();
  }
  /// The devices are read, then the window's update runs.
  void Step(double seconds) {
    Poll();
    message->update(seconds);
  }
  // A test that gives no times gets a message that yields to a waiting one at 2 s and closes by
  // itself at 10 s.
  void Push(std::initializer_list<const char*> texts, double minimum = 2.0, double maximum = 10.0) {
    message->push(MessageLines(texts), 0, false, minimum, maximum);
  }
  // Null means that no message is on show, which is how the tests tell open from closed.
  const menu2::CMenu2* Shown() const { return message->window.get(); }

  std::unique_ptr<kb::message_window_t> message =
      std::make_unique<kb::message_window_t>(kb::drawer_args_t{kb::drawer_kind_t::message_panel}, nullptr);
  win32::HWND window_ = nullptr;
};

TEST_F(MessageWindow, AKeyHeldAtOpeningDoesNotCloseItANewPressPastTheGuardDoes) {
  // The key goes down before the message opens, so the snapshot taken at the opening already
  // contains it.
  Key(SDL_SCANCODE_A, true);
  Push({"Held"});
  // A step of zero seconds opens the message and leaves its elapsed time at 0, so the later steps
  // add up from there.
  Step(0.0);
  ASSERT_NE(Shown(), nullptr);
  EXPECT_EQ(message->input.keys[dinput::DIK_A] & 0x80, 0x80) << "the snapshot holds the key";
  // At 0.5 s the 0.2 s guard is long over, so only the key's place in the snapshot keeps the
  // message open.
  Step(0.5);
  EXPECT_NE(Shown(), nullptr) << "held since the opening";
  // An update has to see the key up before the same key can count as new again, hence the Step
  // between this release and the next press.
  Key(SDL_SCANCODE_A, false);
  Step(0.1);
  EXPECT_NE(Shown(), nullptr);
  Key(SDL_SCANCODE_A, true);
  const double before = message->closed_at;
  // This closes at 0.7 s, well short of the 2.0 s minimum: the minimum holds back a waiting
  // message, not the player.
  Step(0.1);
  EXPECT_EQ(Shown(), nullptr) << "released and pressed again";
  EXPECT_TRUE(message->message_lines.empty());
  EXPECT_GT(message->closed_at, before);
  Key(SDL_SCANCODE_A, false);
}

TEST_F(MessageWindow, APressInsideTheGuardIsRememberedAndClosesNothing) {
  Push({"Early"});
  Step(0.0);
  ASSERT_NE(Shown(), nullptr);
  Key(SDL_SCANCODE_B, true);
  Step(0.1);
  EXPECT_NE(Shown(), nullptr) << "pressed at 0.1 s: inside the guard";
  // Elapsed is now 0.25 s. The press was noted at 0.1 s, so it is no longer new once the guard
  // ends.
  Step(0.15);
  EXPECT_NE(Shown(), nullptr) << "past the guard but still the same press";
  Key(SDL_SCANCODE_B, false);
  Step(0.05);
  EXPECT_NE(Shown(), nullptr);
  Key(SDL_SCANCODE_B, true);
  // Released at 0.3 s and pressed again at 0.35 s, so the press is both new and past the guard.
  Step(0.05);
  EXPECT_EQ(Shown(), nullptr) << "a new press past 0.2 s";
  Key(SDL_SCANCODE_B, false);
}

TEST_F(MessageWindow, AWaitingMessageCutsTheCurrentAtItsMinimumAloneItStaysToItsMaximum) {
  Push({"First"});
  Push({"Second", "two lines"});
  Step(0.0);
  ASSERT_NE(Shown(), nullptr);
  EXPECT_EQ(message->message_lines[0].text, "First");
  // The steps are multiples of 1/8 s, which binary floating point holds exactly, so 1.875 + 0.125
  // is 2.0 and the limits are met without rounding error.
  Step(1.875);
  EXPECT_EQ(message->message_lines[0].text, "First");
  Step(0.125);  // 2.0 s
  ASSERT_NE(Shown(), nullptr) << "the next one opens in the same update";
  EXPECT_EQ(message->message_lines.size(), 2u);
  EXPECT_EQ(message->window->columns[0].items[0].text, "Second");
  EXPECT_EQ(message->elapsed, 0.0);
  // The count starts from the second message's own opening, where elapsed went back to 0: 79 x
  // 0.125 = 9.875, one step short of 10.
  for (int i = 0; i < 79; ++i) Step(0.125);  // 9.875 s
  EXPECT_NE(Shown(), nullptr) << "alone: past its minimum it stays";
  Step(0.125);
  EXPECT_EQ(Shown(), nullptr) << "at its maximum it closes";
  Step(0.125);
  EXPECT_EQ(Shown(), nullptr);
}

TEST_F(MessageWindow, TheBoxIsSizedByTheFontAndItsLinesCarryFlagsColourAndValues) {
  message->push(MessageLines({"Short", "A longer line"}), 0, false, 2.0, 10.0);
  Step(0.0);
  menu2::CMenu2* box = message->window.get();
  ASSERT_NE(box, nullptr);
  // The longest line has 13 characters, so the width is 14 x 20 / 2 = 140.
  EXPECT_EQ(box->width, (13.0f + 1.0f) * 20.0f / 2.0f) << "((longest + 1) x font size) / 2";
  // 20 x 1.2 + 0.5 is 24.5, cut to 24 for each item.
  EXPECT_EQ(box->height, 48.0f) << "two items of trunc(20 x 1.2 + 0.5)";
  EXPECT_FALSE(box->shown) << "the box takes no input";
  const std::deque<menu2::CMenu2Item>& items = box->columns[0].items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].text, "A longer line");
  EXPECT_EQ(items[1].flags, 0x1au);
  EXPECT_EQ(items[1].user, 1u);
  EXPECT_EQ(items[0].colors[0], 0xffffffffu);
  EXPECT_NE(box->font, nullptr);
  // A fresh window lets the next message open at once; in the old one it would have to wait for
  // the first message's 2 s minimum.
  message.reset(new kb::message_window_t({kb::drawer_kind_t::message_panel}, nullptr));

  message->push(MessageLines({"Loud"}), 0, true, 2.0, 10.0);
  Step(0.0);
  ASSERT_NE(message->window, nullptr);
  // Differs from the plain line's 0x1a only by the added bit 0x10000.
  EXPECT_EQ(message->window->columns[0].items[0].flags, 0x1001au) << "emphasis";
}

TEST_F(MessageWindow, AnEmptyMessageOpensAnEmptyBox) {
  Push({});
  Step(0.0);
  ASSERT_NE(Shown(), nullptr);
  EXPECT_TRUE(message->window->columns[0].items.empty());
  EXPECT_EQ(message->window->height, 0.0f);
}

TEST_F(MessageWindow, AMessageWhoseBoxCannotBeMadeIsSkipped) {
  int asked = 0;
  // The first request gets a null box and later ones a real box, so the failure falls on the first
  // message alone.
  message->make_box = [&](const float(&position)[2], const float(&size)[2]) {
    return ++asked == 1 ? nullptr : kb::make_message_box(position, size);
  };
  Push({"Lost"});
  Push({"Shown"});
  // One update of zero seconds tries both messages: the lost one uses up neither an update nor any
  // time.
  Step(0.0);
  EXPECT_EQ(asked, 2);
  ASSERT_NE(Shown(), nullptr);
  EXPECT_EQ(message->message_lines[0].text, "Shown");
  EXPECT_TRUE(message->queue.empty());
}

TEST_F(MessageWindow, ABoxBehindAnotherWidgetIsBroughtToTheFront) {
  Push({"Front"});
  Step(0.0);
  ASSERT_NE(Shown(), nullptr);
  const float at[2] = {0, 0}, size[2] = {10, 10};
  std::shared_ptr<menu2::CMenu2> other = menu2::make_menu(at, size, nullptr);
  // Puts the other widget ahead of the box, so the update that follows has something to correct.
  other->BringToFront();
  Step(0.1);
  menu2::CWidgets& list = menu2::CWidgets::Instance();
  list.TopGroup();
  ASSERT_FALSE(list.entries_.empty());
  EXPECT_EQ(list.entries_.front().element, Shown());
  EXPECT_FALSE(message->window->shown) << "shown only for the move";
}

TEST_F(MessageWindow, ThePadsButtonWordWorksAsTheKeysDo) {
  // The virtual pad is attached before SetPadDevice runs, so there is a device for it to find.
  testkit::VirtualPad pad = testkit::VirtualPad::GameController();
  ASSERT_TRUE(pad.Attached()) << SDL_GetError();
  ASSERT_EQ(DIapp->SetPadDevice(nullptr, -1), dinput::DI_OK);
  ASSERT_NE(DIapp->XPad, nullptr);
  pad.SetButton(SDL_CONTROLLER_BUTTON_A, true);
  Poll();
  Push({"Pad"});
  Step(0.0);
  ASSERT_NE(Shown(), nullptr);
  EXPECT_EQ(message->input.pad_word & 0x1000, 0x1000) << "A held at the opening";
  Step(0.5);
  EXPECT_NE(Shown(), nullptr);
  // A stays down, so the button word is never zero in between; B alone has to count as the new
  // press.
  pad.SetButton(SDL_CONTROLLER_BUTTON_B, true);
  // No time needs to pass, as the message is already at 0.5 s and past its guard.
  Step(0.0);
  EXPECT_EQ(Shown(), nullptr) << "B is new";
  pad.SetButton(SDL_CONTROLLER_BUTTON_A, false);
  pad.SetButton(SDL_CONTROLLER_BUTTON_B, false);
  Poll();
}

TEST_F(MessageWindow, WithoutTheInputObjectMessagesCloseByTime) {
  // With the input object gone, this test calls update directly, because Step polls through DIapp.
  DestroyDIApplication();
  Push({"Timed"}, 2.0, 3.0);
  message->update(0.0);
  ASSERT_NE(Shown(), nullptr);
  EXPECT_FALSE(message->new_press());
  // Past the 2 s minimum, but nothing is waiting, so the message stays until 2.875 + 0.125 reaches
  // its 3 s maximum.
  message->update(2.875);
  EXPECT_NE(Shown(), nullptr);
  message->update(0.125);
  EXPECT_EQ(Shown(), nullptr);
  // Made again so that TearDown has an input object to destroy.
  ASSERT_EQ(CreateDIApplication(nullptr), dinput::DI_OK);
}

TEST_F(MessageWindow, TheBattlesMessagePanelIsTheWindowAndItsStylesSwitchTheUnitMarks) {
  // Installed before the battle is created, because the panel is expected to be in place as soon
  // as CreateProcess returns.
  kb::install_battle_drawers();
  auto* battle = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "battle_script");
  auto* panel = dynamic_cast<kb::message_window_t*>(battle->message_panel.get());
  ASSERT_NE(panel, nullptr) << "the maker builds the message window";
  EXPECT_FALSE(battle->board.cockpit_shown);
  struct Case {
    int32_t style;
    bool before, after;
  };
  // Style 1 turns the marks on, style 2 leaves them as they were, and 0 and 7 turn them off. Style
  // 2 is tried from both starting values to show that it changes nothing.
  const Case cases[] = {
      {1, false, true}, {2, true, true}, {2, false, false}, {0, true, false}, {7, true, false}};
  for (const Case& c : cases) {
    battle->board.cockpit_shown = c.before;
    // Pushed through the drawer interface the message phase holds.
    battle->message_panel->push_message(MessageLines({"Style"}), c.style, false, 0.0, 0.0);
    battle->message_panel->update(1.0);  // closes the one on show, opens this one
    ASSERT_NE(panel->window, nullptr);
    EXPECT_EQ(battle->board.cockpit_shown, c.after) << c.style;
  }
  DeleteProcess(battle);
  kb::set_battle_drawers(nullptr);
  kestrin::reset_battle_record();
}

}  // namespace
