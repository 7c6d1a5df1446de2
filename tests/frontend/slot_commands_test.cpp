// The slot commands on the slot screen with the real file operations in the
// sandbox: the command menu, the Delete key, drag and drop through a fake
// input port, the questions, the modes they leave and the files on disk.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/StringCast.h"
#include "frontend/SaveSnapshot.h"
#include "frontend/SlotFiles.h"
#include "frontend/sysmenu/MenuLink.h"
#include "frontend/sysmenu/MessageBox.h"
#include "frontend/sysmenu/SlotScreen.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "frontend/sysmenu/Toplevel.h"
#include "menu/Menu2Widgets.h"
#include "platform/dinput/KeyCodes.h"
#include "platform/win32/Message.h"
#include "script/SaveFile.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/SnapshotWriter.h"

using namespace sysmenu;
namespace fs = std::filesystem;

namespace {

// Stands in for the system around the menus: it records the sounds played, reports the keys a test
// puts into its set as held, and answers the remaining calls with fixed values. The slot commands'
// own questions do not come through ShowMessageBox; the tests answer those on the menu stack.
class CommandTestServices : public SysMenuServices {
 public:
  void PlaySound(const char* name) override { sounds.push_back(name); }
  bool KeyDown(uint8_t code) override { return keys.count(code) != 0; }
  void ResetMouseButtons() override {}
  bool MoviePlaying() override { return false; }
  bool SystemFlag(int) override { return true; }
  win32::HWND MainWindow() override { return nullptr; }
  int ShowMessageBox(const std::string&, const std::string&, unsigned) override { return IDYES; }
  bool FullScreen() override { return false; }
  std::string ProductCaption() override { return "Velmo"; }
  void RestartStory() override {}
  double VoiceTime() override { return 0; }
  void EnableCloseCommand(bool) override {}
  void HideWindow() override {}

  // Key codes held down at the moment. A test empties the set, lets the screen read it, then adds
  // a code, which makes a fresh press.
  std::set<uint8_t> keys;
  std::vector<std::string> sounds;
};

/// The left button, Ctrl, Shift and the pointer as the tests set them.
class CommandTestPort : public menu2::InputPort {
 public:
  // The snapshot is cleared first, so nothing counts as pressed except what the test set. 0x80 is
  // the bit DirectInput sets for a key or button that is down. Ctrl is reported as the left key
  // and Shift as the right one.
  bool Read(menu2::InputSnapshot* s) override {
    *s = menu2::InputSnapshot{};
    s->mouseButtons[0] = left ? 0x80 : 0;
    if (ctrl) s->keys[dinput::DIK_LCONTROL] = 0x80;
    if (shift) s->keys[dinput::DIK_RSHIFT] = 0x80;
    return true;
  }
  double Now() override { return 0; }
  bool MainWindowActive() override { return true; }
  bool PointerClient(int32_t* x, int32_t* y) override {
    *x = px, *y = py;
    return true;
  }
  void PlacePointer(int32_t, int32_t) override {}
  void GlidePointer(int32_t, int32_t) override {}
  void SetCursorState(int state) override { cursorStates.push_back(state); }
  // Reports state 1 until a state has been set, then the latest one.
  int CursorState() override { return cursorStates.empty() ? 1 : cursorStates.back(); }
  bool CursorAutoMove() override { return false; }

  bool left = false, ctrl = false, shift = false;
  int32_t px = 0, py = 0;
  // Keeps the whole sequence, so a test can check the order of cursor changes and that there were
  // no extra ones.
  std::vector<int> cursorStates;
};

/// What a slot holds on disk: the save's caption and the snapshot's ("-" for none, "bad" when it does not
/// check for its slot).
std::string CommandTestDisk(int slot) {
  // Joins both captions with a slash: "one/one" for a full slot, "-/-" for an empty one, "one/bad"
  // when the picture does not fit the slot.
  SaveRecord record;
  // Save files are numbered one above their slots, so slot 5 is looked up as file 6.
  std::string out = ReadSaveFile(SaveFilePath(slot + 1), record) ? record.header.caption : "-";
  const fs::path picture = win32::ToNativePath(SnapshotPath(slot));
  out += "/";
  if (!fs::exists(picture)) return out + "-";
  const std::string file = testkit::ReadBytes(picture);
  SnapshotContents contents;
  // The slot is part of the check, so a picture copied or moved without being renumbered shows up
  // here as "bad".
  return out + (ParseSnapshotFile(reinterpret_cast<const uint8_t*>(file.data()), file.size(), slot, contents)
                    ? contents.caption
                    : "bad");
}

// Runs the slot screen with real save and picture files and with fakes for services and input.
// Tests drive it in two ways: Command, Choose and Answer hand results straight to the widgets,
// while Pointer and DragTo feed the port and run one drag frame per call.
class SlotCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(testkit::WriteFolder() / "save");
    ResetSaveLayer();
    fake = std::make_shared<CommandTestServices>();
    SetSysMenuServices(fake);
    port = std::make_shared<CommandTestPort>();
    menu2::SetInputPort(port);
    win32::ResetMessageQueue();
    InstallMenuLink();
  }
  void TearDown() override {
    // The menus close first, while the fakes they may call are still installed.
    CloseAllMenus();
    menu2::SetInputPort(nullptr);
    SetSysMenuServices(nullptr);
    ResetSaveLayer();
    win32::ResetMessageQueue();
  }
  /// A saved slot captioned `caption` with a snapshot of the same caption.
  static void Slot(int slot, const char* caption, uint64_t time = 1000) {
    // SaveGameData writes the current save state, so the header is filled there before the call.
    SaveHeader& h = CurrentSaveState().record.header;
    std::snprintf(h.caption, sizeof h.caption, "%s", caption);
    std::snprintf(h.filename, sizeof h.filename, "story");
    std::snprintf(h.ProductName, sizeof h.ProductName, "%s", kSaveProductName);
    std::snprintf(h.buildTag, sizeof h.buildTag, "%s", kSaveBuildTag);
    ASSERT_EQ(SaveGameData(kSaveCommandBase + slot, false, true), kSaveLoadDone);
    // A fixed time replaces the one from the save, so the tests do not depend on the clock.
    SlotTable()[size_t(slot)].saveTime = time;
    testkit::SnapshotBlockFields fields;
    fields.slot = uint32_t(slot), fields.caption = caption;
    // The picture is written after the save, because saving itself replaces the slot's old
    // picture.
    testkit::WriteBytes(win32::ToNativePath(SnapshotPath(slot)),
                        testkit::SnapshotFile(testkit::PlainBitmap24(2, 2, {1, 2, 3, 4}), fields));
  }
  std::shared_ptr<save_load_menu2_t> Open(bool saving = false, bool buttonHeld = false) {
    screen = MakeSlotScreen(saving, true, true, -1, 0, nullptr);
    PushToplevelMenu(screen);
    // Sounds made while opening are dropped, so the tests count only those of their own steps.
    fake->sounds.clear();
    // A first frame with the button as it is at opening.
    port->left = buttonHeld;
    // This frame tells the screen the state of the button at opening. Without it a later press
    // could not be told from a button that was already down.
    screen->UpdateDrag();
    return screen;
  }
  // Gives null both when no menu is open and when the top one is not a message box, so tests also
  // use it to show that no question was asked.
  static std::shared_ptr<messagebox_t> TopBox() {
    if (MenuStack().empty()) return nullptr;
    return std::dynamic_pointer_cast<messagebox_t>(MenuStack().back());
  }
  /// Chooses a command in the command menu (1 copy, 2 move, 3 delete).
  void Command(int value) {
    // The commands count from 1 and the cells from 0, so copy is cell {0, 0} and delete {0, 2}.
    const menu2::Cell cell{0, value - 1};
    screen->commandMenu->OnResult(*screen->commandMenu, true, &cell);
  }
  /// Chooses a slot on its page.
  void Choose(int slot) {
    // The cell is worked out within a page, so the right page must be showing first. Slot 2, for
    // example, is cell {0, 2} of the first page.
    screen->SelectPage(slot / kSlotsPerPage);
    auto& grid = *screen->pages[size_t(screen->currentPage)];
    const menu2::Cell cell{(slot % kSlotsPerPage) / 5, slot % 5};
    grid.SetCursor(cell, false);
    // Reports the cell as chosen directly to the grid's handler, without going through pointer or
    // keys.
    grid.OnResult(grid, true, &cell);
  }
  /// The centre of a slot's item on the current page.
  std::pair<int32_t, int32_t> Centre(int slot) {
    auto& grid = *screen->pages[size_t(screen->currentPage)];
    // The grid is sized and settled before the rectangle is read, so the point matches the final
    // layout. The slot must be on the current page, because only its place within a page is used.
    grid.AutoSize();
    grid.Settle();
    const menu2::FRect r = grid.CellRect(menu2::Cell{(slot % kSlotsPerPage) / 5, slot % 5});
    return {int32_t((r.left + r.right) / 2), int32_t((r.top + r.bottom) / 2)};
  }
  /// One frame of the drag with the pointer at a point and the button down or up.
  void Pointer(int32_t x, int32_t y, bool down) {
    // The position and button are set before UpdateDrag, which reads both from the port in one
    // frame.
    port->px = x, port->py = y, port->left = down;
    screen->UpdateDrag();
  }
  /// Drags a slot of the current page to a point in steps and lets go (the drag starts inside the item).
  void DragTo(int slot, int32_t x, int32_t y) {
    const auto [sx, sy] = Centre(slot);
    Pointer(sx, sy, true);
    // Moving 20 pixels sideways starts the drag while the pointer is still inside the item. Going
    // straight for the target could leave the item before the 16 pixels are reached, which spoils
    // the whole press.
    Pointer(sx + 20, sy, true);
    // Four steps, each a quarter of the way, let the screen see the pointer pass over things
    // before the release at the target.
    for (int i = 1; i <= 4; ++i) Pointer(sx + (x - sx) * i / 4, sy + (y - sy) * i / 4, true);
    Pointer(x, y, false);
  }
  void Answer(int code) {
    auto box = TopBox();
    // Stops here if no box is open. The assertion ends only this helper, so the checks after it in
    // the test still run.
    ASSERT_TRUE(box) << "a question was asked";
    box->answer(code);
  }

  std::shared_ptr<CommandTestServices> fake;
  std::shared_ptr<CommandTestPort> port;
  std::shared_ptr<save_load_menu2_t> screen;
};

TEST(SlotCommandRules, ModesGiveTheirPromptsAndReturnModes) {
  struct Case {
    int mode;
    const char* prompt;
    int returnMode;
  };
  // The two destination modes return to the mode that chooses their source, 4 to 1 and 5 to 2; the
  // others return to themselves.
  const Case cases[] = {{0, "", 0},
                        {1, "コピーするデータを選んでください", 1},
                        {2, "移動するデータを選んでください", 2},
                        {3, "削除するデータを選んでください", 3},
                        {4, "コピー先を選んでください", 1},
                        {5, "移動先を選んでください", 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(SlotModePrompt(c.mode), sjis(c.prompt)) << c.mode;
    EXPECT_EQ(SlotReturnMode(c.mode), c.returnMode) << c.mode;
  }
}

TEST_F(SlotCommandsTest, EachModeOffersItsOwnSlots) {
  Slot(3, "three");
  Slot(104, "auto");
  Open(false);
  struct Case {
    int mode, slot;
    bool offered;
  };
  // Auto slots, here 104 and 105, can be copied from but neither moved, deleted nor used as a
  // destination. Destination mode 4 offers slot 3 although it is the source, because choosing the
  // source again is how the command is ended.
  const Case cases[] = {
      {0, 3, true},   {0, 4, false},  {0, 104, true},                     // the load screen's rule
      {1, 3, true},   {1, 4, false},  {1, 104, true},                     // copy: any saved slot
      {2, 3, true},   {2, 4, false},  {2, 104, false},                    // move: saved normal slots
      {3, 3, true},   {3, 4, false},  {3, 104, false},                    // delete: the same
      {4, 3, true},   {4, 4, true},   {4, 104, false}, {5, 4, true}, {5, 105, false},  // destinations
  };
  for (const Case& c : cases) {
    // Destination modes need a marked source, so they get slot 3; the others get -1 for no mark.
    screen->SetMode(c.mode, false, c.mode >= 4 ? 3 : -1);
    EXPECT_EQ(screen->ItemSelectable(c.slot), c.offered) << "mode " << c.mode << " slot " << c.slot;
    // The rule and the item built from it are checked apart, so an item not rebuilt after a mode
    // change would show here.
    EXPECT_EQ(screen->Item(c.slot).selectable, c.offered) << "mode " << c.mode << " slot " << c.slot;
  }
  // The same mode again, without a rebuild or a mark, reports that nothing changed.
  screen->SetMode(2, false);
  EXPECT_FALSE(screen->SetMode(2, false));
  // The second argument forces a rebuild, and the call then reports a change although the mode is
  // the same.
  EXPECT_TRUE(screen->SetMode(2, true));
}

TEST_F(SlotCommandsTest, CopyFromTheMenuAsksOnlyOverASaveAndEndsOnTheSourceAgain) {
  Slot(102, "auto");
  Slot(3, "three");
  Open(false);
  Command(1);
  EXPECT_EQ(screen->mode, kModeCopy);
  EXPECT_EQ(screen->prompt, sjis("コピーするデータを選んでください"));
  EXPECT_EQ(screen->commandMenu->item_at(menu2::Cell{0, 0})->colors[0], kSlotScreenCurrentColor);
  Choose(102);  // an auto slot may be the source
  EXPECT_EQ(screen->mode, kModeCopyTo);
  EXPECT_EQ(screen->markedSlot, 102);
  // The copy command stays lit while its destination is being chosen.
  EXPECT_EQ(screen->commandMenu->item_at(menu2::Cell{0, 0})->colors[0], kSlotScreenCurrentColor);
  Choose(7);  // empty: copied at once
  EXPECT_FALSE(TopBox());
  // "auto/auto" also shows that the copied picture was renumbered from slot 102 to 7; otherwise it
  // would read "bad".
  EXPECT_EQ(CommandTestDisk(7), "auto/auto");
  // A finished copy goes back to choosing a source, with the mark cleared, so several copies can
  // follow each other.
  EXPECT_EQ(screen->mode, kModeCopy);
  EXPECT_EQ(screen->markedSlot, -1);
  EXPECT_EQ(screen->Item(7).mainText, "auto");

  Choose(102);
  Choose(3);  // occupied: asked
  EXPECT_EQ(screen->slotInQuestion, 3);
  Answer(IDNO);
  // No keeps the source marked and the destination open, so the next Choose(3) asks again without
  // choosing the source anew.
  EXPECT_EQ(screen->mode, kModeCopyTo);
  EXPECT_EQ(screen->markedSlot, 102);
  EXPECT_EQ(CommandTestDisk(3), "three/three");
  Choose(3);
  Answer(IDYES);
  EXPECT_EQ(CommandTestDisk(3), "auto/auto");
  EXPECT_EQ(screen->mode, kModeCopy);

  Choose(3);
  // Cleared after the source is chosen, so the check below sees only the sound of ending the
  // command.
  fake->sounds.clear();
  Choose(3);  // the source again ends the command
  EXPECT_EQ(screen->mode, kModeNone);
  EXPECT_TRUE(screen->prompt.empty());
  EXPECT_EQ(fake->sounds, std::vector<std::string>{"se001"});
  EXPECT_EQ(screen->commandMenu->item_at(menu2::Cell{0, 0})->colors[0], kSlotScreenPlainColor);
}

TEST_F(SlotCommandsTest, MoveExchangesWithoutAskingAndLeavesAnEmptySourceBehind) {
  Slot(1, "one");
  Slot(2, "two");
  Open(true);
  Command(2);
  Choose(1);
  EXPECT_EQ(screen->mode, kModeMoveTo);
  Choose(2);  // occupied: exchanged, no question
  EXPECT_FALSE(TopBox());
  // Both save and picture change places, and each picture must name its new slot to be read back.
  EXPECT_EQ(CommandTestDisk(1), "two/two");
  EXPECT_EQ(CommandTestDisk(2), "one/one");
  EXPECT_EQ(screen->mode, kModeMove);
  // After the exchange slot 1 holds "two", so that is what arrives in slot 8, and slot 1 is left
  // without a save or a picture.
  Choose(1);
  Choose(8);
  EXPECT_EQ(CommandTestDisk(1), "-/-");
  EXPECT_EQ(CommandTestDisk(8), "two/two");
  EXPECT_EQ(screen->Item(1).mainText, sjis("データ無し"));
}

TEST_F(SlotCommandsTest, DeleteModeStaysAndTheDeleteKeyReturnsToItsMode) {
  Slot(1, "one");
  Slot(2, "two");
  Slot(105, "auto");
  Open(false);
  Command(3);
  fake->sounds.clear();
  // Each refusal plays se003 once and asks nothing. These calls go to the screen directly instead
  // of through the grid.
  screen->ActOnSlot(4);    // empty
  screen->ActOnSlot(105);  // auto
  EXPECT_EQ(fake->sounds, (std::vector<std::string>{"se003", "se003"}));
  EXPECT_FALSE(TopBox());
  Choose(1);
  ASSERT_TRUE(TopBox());
  Answer(IDYES);
  EXPECT_EQ(CommandTestDisk(1), "-/-");
  // The command stays active after a deletion, ready for the next slot.
  EXPECT_EQ(screen->mode, kModeDelete);

  // The Delete key from copy mode asks, deletes and comes back to copy mode.
  Command(1);
  screen->SelectPage(0);
  // The Delete key acts on the slot under the cursor, so the cursor goes to slot 2 and the page is
  // brought to the front to hold the focus.
  screen->pages[0]->SetCursor(menu2::Cell{0, 2}, false);
  menu2::CWidgets::Instance().BringToFront(screen->pages[0].get());
  menu2::CWidgets::Instance().RefreshFocus();
  // One read with no key and one with Delete down make a fresh press.
  fake->keys = {};
  screen->ReadKeys();
  fake->keys = {dinput::DIK_DELETE};
  screen->ReadKeys();
  EXPECT_EQ(screen->mode, kModeDelete);
  // The key goes straight to its question, so delete mode shows no prompt asking for a slot,
  // unlike the Delete command in the menu.
  EXPECT_TRUE(screen->prompt.empty());
  Answer(IDYES);
  EXPECT_EQ(CommandTestDisk(2), "-/-");
  EXPECT_EQ(screen->mode, kModeCopy);
  // On an empty slot the key only refuses.
  fake->sounds.clear();
  // The key is let go for one read before it is pressed again on the slot that is empty by now.
  fake->keys = {};
  screen->ReadKeys();
  fake->keys = {dinput::DIK_DELETE};
  screen->ReadKeys();
  EXPECT_EQ(fake->sounds, std::vector<std::string>{"se003"});
  EXPECT_EQ(screen->mode, kModeCopy);
}

TEST_F(SlotCommandsTest, CancelStepsBackThroughTheModesAndThenCloses) {
  Slot(1, "one");
  Open(false);
  Command(1);
  Choose(1);
  struct Step {
    int mode, marked;
  };
  // From choosing a destination, the first cancel goes back to choosing a source and clears the
  // mark, and the second ends the command. The screen stays open until a third.
  const Step steps[] = {{kModeCopy, -1}, {kModeNone, -1}};
  for (const Step& s : steps) {
    screen->Cancel();
    EXPECT_EQ(screen->mode, s.mode);
    EXPECT_EQ(screen->markedSlot, s.marked);
  }
  EXPECT_TRUE(IsToplevelMenuOpen());
  screen->Cancel();
  EXPECT_FALSE(IsToplevelMenuOpen());
}

TEST_F(SlotCommandsTest, EveryEntryPathLeavesItsModeMarkPromptAndHighlight) {
  Slot(1, "one");
  Slot(2, "two");
  Open(true);
  // A step, then the mode, mark, prompt and lit command (0 none) it leaves.
  struct Step {
    const char* what;
    std::function<void()> act;
    int mode, mark;
    const char* prompt;
    int lit;
  };
  // The steps run in order, each from the state the last one left, so they cannot be reordered
  // freely. Choosing the lit command again ends it, even when copy has already moved on to its
  // destination. The Delete key pressed in delete mode hides the prompt, and the answer No brings
  // it back.
  const std::vector<Step> steps = {
      {"menu copy", [&] { Command(1); }, 1, -1, "コピーするデータを選んでください", 1},
      {"copy source", [&] { Choose(1); }, 4, 1, "コピー先を選んでください", 1},
      {"menu copy again ends it", [&] { Command(1); }, 0, -1, "", 0},
      {"menu move", [&] { Command(2); }, 2, -1, "移動するデータを選んでください", 2},
      {"menu delete", [&] { Command(3); }, 3, -1, "削除するデータを選んでください", 3},
      {"delete key", [&] { screen->PressDelete(); }, 3, -1, "", 3},
      {"answer no: back to the mode it came from", [&] { Answer(IDNO); }, 3, -1, "削除するデータを選んでください", 3},
      {"delete answered by menu", [&] { Command(3); }, 0, -1, "", 0},
  };
  // The Delete key step needs a saved slot under the cursor on a focused page, so slot 1 is set up
  // before the steps run.
  screen->SelectPage(0);
  screen->pages[0]->SetCursor(menu2::Cell{0, 1}, false);
  menu2::CWidgets::Instance().BringToFront(screen->pages[0].get());
  menu2::CWidgets::Instance().RefreshFocus();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(screen->mode, s.mode);
    EXPECT_EQ(screen->markedSlot, s.mark);
    EXPECT_EQ(screen->prompt, sjis(s.prompt));
    // All three commands are checked at each step, so a highlight left over from the previous mode
    // is caught; lit 0 means that none may be highlighted.
    for (int value = 1; value <= 3; ++value)
      EXPECT_EQ(screen->commandMenu->item_at(menu2::Cell{0, value - 1})->colors[0],
                value == s.lit ? kSlotScreenCurrentColor : kSlotScreenPlainColor)
          << value;
  }
}

// ---- drag and drop ----

TEST_F(SlotCommandsTest, DragsFromEachModeCopyOrMoveAndComeBack) {
  struct Case {
    int startMode;
    bool ctrl, shift;
    int dragMode, after;
    const char* two;  // slot 2 on disk afterwards
  };
  // Without a modifier, a drag copies from copy mode and moves from the others. Ctrl makes it a
  // copy and Shift a move: Ctrl from no mode gives copy, Shift from copy mode gives move. The mode
  // the drag began in comes back afterwards.
  const Case cases[] = {
      {kModeNone, false, false, kModeMoveTo, kModeNone, "one/one"},
      {kModeNone, true, false, kModeCopyTo, kModeNone, "one/one"},
      {kModeCopy, false, false, kModeCopyTo, kModeCopy, "one/one"},
      {kModeCopy, false, true, kModeMoveTo, kModeCopy, "one/one"},
      {kModeMove, false, false, kModeMoveTo, kModeMove, "one/one"},
      {kModeDelete, false, false, kModeMoveTo, kModeDelete, "one/one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.startMode) + (c.ctrl ? " ctrl" : "") + (c.shift ? " shift" : ""));
    // Each case starts over with no menus, files or save state, because the case before it left
    // slot 2 filled and slot 1 possibly empty.
    CloseAllMenus();
    fs::remove_all(testkit::WriteFolder() / "save");
    ResetSaveLayer();
    Slot(1, "one");
    Open(true);
    // No mode has no entry in the command menu; Command(0) would name cell -1.
    if (c.startMode != kModeNone) Command(c.startMode);
    const auto [sx, sy] = Centre(1);
    const auto [tx, ty] = Centre(2);
    port->ctrl = c.ctrl, port->shift = c.shift;
    Pointer(sx, sy, true);
    Pointer(sx + 20, sy, true);
    EXPECT_EQ(screen->drag.slot, 1);
    EXPECT_EQ(screen->mode, c.dragMode);
    EXPECT_EQ(screen->markedSlot, 1);
    // The command menu is hidden while a slot is being dragged and shown again after the drop.
    EXPECT_FALSE(screen->commandMenu->shown);
    Pointer(tx, ty, true);
    Pointer(tx, ty, false);
    // Modifiers are let go only after the drop frame, so they hold for the whole drag.
    port->ctrl = port->shift = false;
    EXPECT_EQ(screen->drag.slot, -1);
    EXPECT_TRUE(screen->commandMenu->shown);
    EXPECT_EQ(CommandTestDisk(2), c.two);
    // A copy leaves the source as it was; a move to an empty slot leaves nothing behind.
    EXPECT_EQ(CommandTestDisk(1), c.dragMode == kModeCopyTo ? "one/one" : "-/-");
    EXPECT_EQ(screen->mode, c.after);
  }
}

TEST_F(SlotCommandsTest, ShortOrStrayDragsStartNothing) {
  Slot(1, "one");
  Slot(3, "three");
  Open(true);
  const auto [sx, sy] = Centre(1);
  // 15 pixels: a click, not a drag.
  Pointer(sx, sy, true);
  // 9 across and 12 down is a distance of 15, one short of the 16 that start a drag.
  Pointer(sx + 9, sy + 12, true);
  EXPECT_EQ(screen->drag.slot, -1);
  Pointer(sx + 9, sy + 12, false);
  // Out of the pressed item before 16 pixels: none, and none later in the same press.
  const menu2::FRect r = screen->pages[0]->CellRect(menu2::Cell{0, 1});
  // The press lands 2 pixels above the item's lower edge. The next frame is 22 pixels further
  // down, far enough for a drag but already outside the item.
  Pointer(sx, int32_t(r.bottom) - 2, true);
  Pointer(sx, int32_t(r.bottom) + 20, true);
  // Coming back into the item does not help: this press stays spoiled until the button is
  // released.
  Pointer(sx, sy, true);
  EXPECT_EQ(screen->drag.slot, -1);
  Pointer(sx, sy, false);
  // An empty slot does not drag.
  const auto [ex, ey] = Centre(2);
  Pointer(ex, ey, true);
  Pointer(ex + 30, ey, true);
  EXPECT_EQ(screen->drag.slot, -1);
  Pointer(ex + 30, ey, false);
  EXPECT_EQ(screen->mode, kModeNone);
}

TEST_F(SlotCommandsTest, AButtonHeldFromTheOpeningClickPressesNoSlot) {
  Slot(1, "one");
  Open(true, true);
  const auto [sx, sy] = Centre(1);
  // The button has been down since the opening frame, so this is no new press and the 30 pixels
  // that follow start nothing.
  Pointer(sx, sy, true);
  Pointer(sx + 30, sy, true);
  EXPECT_EQ(screen->drag.slot, -1);
  Pointer(sx + 30, sy, false);
  // After a release the same movement is a real press and drags the slot.
  Pointer(sx, sy, true);
  Pointer(sx + 30, sy, true);
  EXPECT_EQ(screen->drag.slot, 1) << "the next press drags";
  Pointer(sx + 30, sy, false);
}

TEST_F(SlotCommandsTest, DropsOnTheBinAskOutsideRefuseAndACancelDuringADragIsRefused) {
  Slot(1, "one");
  Slot(104, "auto");
  Open(false);
  const menu2::FRect bin = screen->BinRect();
  // The drop is aimed at the middle of the bin.
  const int32_t bx = int32_t((bin.left + bin.right) / 2), by = int32_t((bin.top + bin.bottom) / 2);
  screen->SelectPage(0);
  DragTo(1, bx, by);
  // Exactly two changes: the bin cursor when the drag reaches the bin and the plain one at the
  // end. The frames on the way add none.
  EXPECT_EQ(port->cursorStates, (std::vector<int>{kBinCursorState, kPlainCursorState}));
  // The drop only enters delete mode and asks; the files go after the answer.
  EXPECT_EQ(screen->mode, kModeDelete);
  Answer(IDYES);
  EXPECT_EQ(CommandTestDisk(1), "-/-");
  EXPECT_EQ(screen->mode, kModeNone) << "back to the mode the drag started in";

  // An auto slot on the bin: refused, nothing deleted, no cursor change.
  screen->SelectPage(kAutoPage);
  port->cursorStates.clear();
  fake->sounds.clear();
  DragTo(104, bx, by);
  EXPECT_TRUE(port->cursorStates.empty());
  EXPECT_EQ(fake->sounds, std::vector<std::string>{"se003"});
  EXPECT_EQ(CommandTestDisk(104), "auto/auto");
  EXPECT_FALSE(TopBox());

  // Outside every target: se002. A cancel while dragging: se003 and the drag goes on.
  const auto [sx, sy] = Centre(104);
  Pointer(sx, sy, true);
  Pointer(sx + 40, sy, true);
  ASSERT_EQ(screen->drag.slot, 104);
  fake->sounds.clear();
  // The drag is still running here, so the cancel neither ends it nor closes the screen.
  screen->Cancel();
  EXPECT_EQ(screen->drag.slot, 104);
  Pointer(2, 2, true);
  // Letting go at (2, 2) hits no target, which ends the drag with se002 and changes no file.
  Pointer(2, 2, false);
  EXPECT_EQ(fake->sounds, (std::vector<std::string>{"se003", "se002"}));
  EXPECT_EQ(screen->mode, kModeNone);
  EXPECT_TRUE(IsToplevelMenuOpen());
}

TEST_F(SlotCommandsTest, PointingAtATabDuringADragShowsItsPage) {
  Slot(1, "one");
  Open(true);
  const auto [sx, sy] = Centre(1);
  Pointer(sx, sy, true);
  Pointer(sx + 30, sy, true);
  // The tab row is laid out before its rectangle is read, as Centre does for a page.
  screen->widget->AutoSize();
  screen->widget->Settle();
  const menu2::FRect tab = screen->widget->CellRect(menu2::Cell{1, 0});
  Pointer(int32_t((tab.left + tab.right) / 2), int32_t((tab.top + tab.bottom) / 2), true);
  EXPECT_EQ(screen->currentPage, 1);
  // This must come after the page has changed, because Centre measures the grid of the current
  // page; slot 13 lies on the second one.
  const auto [tx, ty] = Centre(13);
  Pointer(tx, ty, true);
  Pointer(tx, ty, false);
  EXPECT_EQ(CommandTestDisk(13), "one/one");
  // The drag carried on across the page change and still knew its source on the first page. Begun
  // in no mode and without a modifier, it moved the save.
  EXPECT_EQ(CommandTestDisk(1), "-/-");
}

// ---- failures ----

TEST_F(SlotCommandsTest, AFailedFileOperationRefusesAndRebuildsFromTheTable) {
  Slot(1, "one");
  Slot(2, "two");
  Open(true);
  // A folder where slot 5's save file belongs: nothing can be written there.
  fs::create_directories(win32::ToNativePath(SaveFilePath(6)));
  Command(1);
  Choose(1);
  fake->sounds.clear();
  // Slot 5 has no save, so nothing is asked and the copy runs at once, failing on the folder that
  // occupies its file name.
  Choose(5);
  EXPECT_EQ(fake->sounds, std::vector<std::string>{"se003"});
  // The source stays marked and the destination open, so another slot can be chosen right away.
  EXPECT_EQ(screen->mode, kModeCopyTo);
  EXPECT_EQ(screen->markedSlot, 1);
  EXPECT_EQ(screen->prompt, sjis("コピー先を選んでください"));
  EXPECT_FALSE(screen->Item(5).valid);
  EXPECT_FALSE(TopBox()) << "no box reports the failure";
  // A move that fails goes back to choosing its destination.
  screen->Cancel();
  screen->Cancel();
  Command(2);
  Choose(2);
  fake->sounds.clear();
  Choose(5);
  EXPECT_EQ(fake->sounds, std::vector<std::string>{"se003"});
  EXPECT_EQ(screen->mode, kModeMoveTo);
  // A failed move must leave the source where it was, save and picture alike.
  EXPECT_EQ(CommandTestDisk(2), "two/two");
}

}  // namespace
