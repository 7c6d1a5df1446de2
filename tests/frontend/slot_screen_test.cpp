// The save and load slot screen on the real save layer in the sandbox: its
// pages, keys, choosing rules, the moves between its widgets, switching kind
// and how it closes after a save or load.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "adv/MenuSeam.h"
#include "foundation/StringCast.h"
#include "frontend/SaveSnapshot.h"
#include "frontend/sysmenu/MenuLink.h"
#include "frontend/sysmenu/MessageBox.h"
#include "frontend/sysmenu/SlotScreen.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "frontend/sysmenu/SystemCommands.h"
#include "frontend/sysmenu/SystemMenu.h"
#include "frontend/sysmenu/Toplevel.h"
#include "platform/win32/Message.h"
#include "script/SaveFile.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/SnapshotWriter.h"

using namespace sysmenu;
namespace fs = std::filesystem;

namespace {

// Runs the slot screen against the real save layer and menu stack, with a fake for the system
// menu's services that records sounds and feeds keys and flags. The fixture empties the save
// folder and installs a new fake before each test, so a test starts with no saves and a known set
// of flags. Tests then write saves through the layer, open a screen, call its input and decision
// methods directly, and read back its public fields, the menu stack and the files. Slots count
// from zero: 0 is the quick slot, 1 to 99 the normal ones and 100 to 109 the auto saves. The first
// tests need no fixture and check the caption, newest-slot, layout and time helpers alone.
class SlotScreenServices : public SysMenuServices {
 public:
  void PlaySound(const char* name) override { sounds.push_back(name); }
  bool KeyDown(uint8_t code) override { return keys.count(code) != 0; }
  void ResetMouseButtons() override {}
  bool MoviePlaying() override { return false; }
  // Indexing the map adds a missing number as false, so flags outside 0 to 2 read as off unless a
  // test sets them.
  bool SystemFlag(int n) override { return flags[n]; }
  win32::HWND MainWindow() override { return nullptr; }
  int ShowMessageBox(const std::string&, const std::string&, unsigned) override { return IDYES; }
  bool FullScreen() override { return false; }
  std::string ProductCaption() override { return "Velmo"; }
  void RestartStory() override {}
  double VoiceTime() override { return 0; }
  void EnableCloseCommand(bool) override {}
  void HideWindow() override {}

  std::map<int, bool> flags{{0, true}, {1, true}, {2, true}};
  std::set<uint8_t> keys;
  std::vector<std::string> sounds;
};

// The codes follow the keyboard's digit row, so a code less 2 is the page index its key shows:
// 0x04 gives page 2 and 0x0B gives page 9.
constexpr uint8_t kKey1 = 0x02, kKey3 = 0x04, kKey0 = 0x0B, kKeyMinus = 0x0C;

class SlotScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder goes before the layer is reset, so that whatever the layer reads afterwards finds
    // no saves of an earlier test.
    fs::remove_all(testkit::WriteFolder() / "save");
    ResetSaveLayer();
    fake = std::make_shared<SlotScreenServices>();
    SetSysMenuServices(fake);
    win32::ResetMessageQueue();
    InstallMenuLink();
  }
  void TearDown() override {
    // Menus are closed while the services they use are still installed; the fake is taken away
    // only after that.
    CloseAllMenus();
    SetSysMenuServices(nullptr);
    SetMenuSeam(nullptr);
    SetSlotScreenMaker(nullptr);
    ResetSaveLayer();
    win32::ResetMessageQueue();
  }
  // Writes a real save by filling the header of the current state and saving it under the slot's
  // command. The current state keeps this caption afterwards, which matters to a test that loads
  // the slot again. A failed assertion leaves only this helper, and the calling test goes on.
  static void SaveInto(int slot, const char* caption, uint64_t time = 0) {
    SaveHeader& h = CurrentSaveState().record.header;
    std::snprintf(h.caption, sizeof h.caption, "%s", caption);
    std::snprintf(h.filename, sizeof h.filename, "story");
    std::snprintf(h.ProductName, sizeof h.ProductName, "%s", kSaveProductName);
    std::snprintf(h.buildTag, sizeof h.buildTag, "%s", kSaveBuildTag);
    ASSERT_EQ(SaveGameData(kSaveCommandBase + slot, false, true), kSaveLoadDone);
    // The given time goes into the table in memory, not into the file, so it has to be set after
    // the last reset of the save layer. Zero keeps the time the save itself recorded.
    if (time) SlotTable()[size_t(slot)].saveTime = time;
  }
  static std::string CaptionOnDisk(int slot) {
    SaveRecord record;
    // Save files are numbered from one, so slot 4 is read from the path for 5. A file that cannot
    // be read gives "-", which no test uses as a caption.
    return ReadSaveFile(SaveFilePath(slot + 1), record) ? record.header.caption : "-";
  }
  // The returned pointer shares ownership, so a test can still look at the screen's fields after
  // the screen has left the stack.
  static std::shared_ptr<save_load_menu2_t> Open(bool saving, bool opener = true) {
    auto screen = MakeSlotScreen(saving, opener, true, -1, 0, nullptr);
    PushToplevelMenu(screen);
    return screen;
  }
  // Gives null when the stack is empty or something other than a slot screen is on top, so a
  // notice above the screen also makes it null.
  static std::shared_ptr<save_load_menu2_t> TopScreen() {
    if (MenuStack().empty()) return nullptr;
    return std::dynamic_pointer_cast<save_load_menu2_t>(MenuStack().back());
  }
  static std::shared_ptr<messagebox_t> TopBox() {
    if (MenuStack().empty()) return nullptr;
    return std::dynamic_pointer_cast<messagebox_t>(MenuStack().back());
  }
  /// A frame of the screen's key reading.
  void Frame(save_load_menu2_t& screen, std::set<uint8_t> keys) {
    fake->keys = std::move(keys);
    screen.ReadKeys();
  }

  std::shared_ptr<SlotScreenServices> fake;
};

// ---- pure parts ----

TEST(SlotScreenText, CaptionsAreCutOnACharacterToTheWidth) {
  // Every byte is one unit wide, so the width counts bytes.
  auto bytes = [](const std::string& t) { return float(t.size()); };
  const std::string kanji = sjis("日本語");  // six bytes, three characters
  struct Case {
    std::string caption;
    float width;
    std::string kept;
  };
  const Case cases[] = {
      {"garden", 10, "garden"},
      {"garden", 3, "gar"},
      {"garden", 0, ""},
      {kanji, 6, kanji},
      {kanji, 5, kanji.substr(0, 4)},  // never half a character
      {kanji, 1, ""},
      {"a" + kanji, 4, "a" + kanji.substr(0, 2)},
      {std::string("a\x81"), 2, std::string("a\x81")},  // a lead byte at the end counts alone
      {"", 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption + " / " + std::to_string(c.width));
    // With "a" and the three characters at width 4, the letter takes 1 and the first character
    // brings it to 3. The next would reach 5, so three bytes are kept and one unit stays unused.
    EXPECT_EQ(CutCaptionToWidth(c.caption, c.width, bytes), c.kept);
  }
}

TEST(SlotScreenText, TheNewestSlotIsTheLatestAndTheFirstOfEqualTimes) {
  std::array<SaveSlotEntry, kSlotCount> table{};
  // The zeroed table has no valid slot, and the answer for that is -1 rather than a slot number.
  EXPECT_EQ(NewestSlot(table, 1, 99), -1);
  auto set = [&table](int slot, uint64_t time) {
    table[size_t(slot)].valid = 1;
    table[size_t(slot)].saveTime = time;
  };
  set(0, 900);  // the quick slot is outside the range asked
  set(12, 500);
  set(40, 700);
  set(41, 700);
  set(105, 800);
  EXPECT_EQ(NewestSlot(table, 1, 99), 40);
  EXPECT_EQ(NewestSlot(table, 100, 109), 105);
  // The time of slot 40 stays at 700, so this shows that the valid mark decides and not a time
  // left behind. Slot 41 with the same time then takes its place.
  table[40].valid = 0;
  EXPECT_EQ(NewestSlot(table, 1, 99), 41);
}

TEST(SlotScreenText, TheLayoutFollowsTheDesignScreenAtItsScale) {
  const slot_screen_layout_t l = SlotScreenLayout(win32::RECT{0, 0, 1024, 576});
  EXPECT_FLOAT_EQ(l.scale, 1.0f);
  EXPECT_FLOAT_EQ(l.itemWidth, 360);
  EXPECT_FLOAT_EQ(l.itemHeight, 88);
  // Two columns of 360 leave 304 of the 1024 free, and 67 % of that is 203.68, which becomes 204.
  EXPECT_FLOAT_EQ(l.gridX, 204);  // 67 % of the free width
  EXPECT_FLOAT_EQ(l.blockTop, 68);
  EXPECT_FLOAT_EQ(l.gridY, 92);
  EXPECT_FLOAT_EQ(l.tabX, 264);
  EXPECT_FLOAT_EQ(l.tabY, 64);
  EXPECT_FLOAT_EQ(l.tabWidth, 660);
  EXPECT_FLOAT_EQ(l.pictureHeight, 75);
  EXPECT_FLOAT_EQ(l.pictureWidth, 133);
  // The texts' room beside the picture ends a picture margin short of the item's right edge, the column's
  // divider, as the picture starts one in from its left.
  EXPECT_FLOAT_EQ(l.pictureMargin, 7);
  // That leaves 206 for the texts: one margin before the picture, one between picture and texts
  // and one at the right edge.
  EXPECT_FLOAT_EQ(l.textWidth, 360 - 7 - 133 - 7 - 7);
  // A wider screen keeps the height's scale and centres the design screen.
  const slot_screen_layout_t w = SlotScreenLayout(win32::RECT{0, 0, 2560, 1152});
  // The scale comes from the height, 1152 / 576 = 2. The design screen is then 2048 wide, and half
  // of the 512 left over is the origin of 256.
  EXPECT_FLOAT_EQ(w.scale, 2.0f);
  EXPECT_FLOAT_EQ(w.originX, 256);
  // The free width is 1216 - 2 * 360 = 608 design units at scale 2...
  EXPECT_FLOAT_EQ(w.gridX, 256 + 407);
  EXPECT_FLOAT_EQ(w.itemWidth, 720);
  EXPECT_FLOAT_EQ(w.textWidth, 720 - 3 * w.pictureMargin - w.pictureWidth);
  // A 4:3 back buffer: the picture stands between black bands of 96 rows, and so does the screen.
  const slot_screen_layout_t b = SlotScreenLayout(win32::RECT{0, 96, 1024, 672});
  // The height is taken between the edges, 672 - 96 = 576, so the scale stays 1 and the bands show
  // up only as 96 added to the vertical places.
  EXPECT_FLOAT_EQ(b.scale, 1.0f);
  EXPECT_FLOAT_EQ(b.originY, 96);
  EXPECT_FLOAT_EQ(b.titleY, 96 + 16);
  EXPECT_FLOAT_EQ(b.tabY, 96 + 64);
  EXPECT_FLOAT_EQ(b.gridY, 96 + 92);
  EXPECT_FLOAT_EQ(b.promptY, 96 + 68 - 56);
}

TEST(SlotScreenText, TimesAreShownInLocalTime) {
  // Only the length and the slash at index 4 are checked, because the digits depend on the time
  // zone of the machine that runs the test.
  EXPECT_EQ(FormatSlotTime(0).size(), 19u);
  EXPECT_EQ(FormatSlotTime(0)[4], '/');
}

// ---- pages and keys ----

TEST_F(SlotScreenTest, ALetterboxedScreenLaysOutOnThePictureNotTheWindow) {
  // A 4:3 back buffer as start-up leaves it: the menus' logical screen as ever, the picture between black
  // bands of 96 rows.
  MenuSettings& settings = GetMenuSettings();
  // The settings are shared by the whole program, so they are copied here and put back as soon as
  // the screen is made. The checks below read the layout the screen worked out while opening.
  const MenuSettings saved = settings;
  settings.screenArea = win32::RECT{0, 96, 1024, 672};
  auto screen = Open(true);
  settings = saved;
  EXPECT_FLOAT_EQ(screen->layout.titleY, 96 + 16);
  EXPECT_FLOAT_EQ(screen->layout.tabY, 96 + 64);
  EXPECT_FLOAT_EQ(screen->layout.gridY, 96 + 92);
  EXPECT_FLOAT_EQ(screen->layout.gridX, 204);
}

TEST_F(SlotScreenTest, TheSaveScreenHasTenPagesAndTheLoadScreenEleven) {
  auto save = Open(true);
  // Slots 0 to 99 fill ten pages of ten. The load screen adds the auto saves, 100 to 109, as page
  // index 10.
  EXPECT_EQ(save->PageCount(), 10);
  EXPECT_EQ(save->currentPage, 0);  // all empty: page 1
  CloseAllMenus();
  auto load = Open(false);
  EXPECT_EQ(load->PageCount(), 11);
}

TEST_F(SlotScreenTest, NumberKeysShowPagesAndMinusTheAutoPageOnlyWhenLoading) {
  for (bool saving : {true, false}) {
    SCOPED_TRACE(saving ? "save" : "load");
    auto screen = Open(saving);
    // An empty frame stands before each press, so that the key is taken as newly pressed and not
    // as still held from before.
    Frame(*screen, {});
    Frame(*screen, {kKey3});
    EXPECT_EQ(screen->currentPage, 2);
    Frame(*screen, {});
    Frame(*screen, {kKey0});
    EXPECT_EQ(screen->currentPage, 9);
    Frame(*screen, {});
    // Sounds of the earlier page changes are dropped, so the list holds what the minus key caused.
    // On the save screen the key is ignored without a sound.
    fake->sounds.clear();
    Frame(*screen, {kKeyMinus});
    EXPECT_EQ(screen->currentPage, saving ? 9 : kAutoPage);
    EXPECT_EQ(fake->sounds, saving ? std::vector<std::string>{} : std::vector<std::string>{"se001"});
    CloseAllMenus();
  }
}

TEST_F(SlotScreenTest, AKeyHeldAtOpeningActsOnlyAfterItIsLetGo) {
  // The key is down before the screen exists. Two frames with it still held must change nothing,
  // and the empty frame further down makes it count again.
  fake->keys = {kKey3};
  auto screen = Open(true);
  Frame(*screen, {kKey3});
  Frame(*screen, {kKey3});
  EXPECT_EQ(screen->currentPage, 0);
  Frame(*screen, {});
  Frame(*screen, {kKey3});
  EXPECT_EQ(screen->currentPage, 2);
}

TEST_F(SlotScreenTest, KeysWaitWhileAQuestionStandsOverTheScreen) {
  auto screen = Open(true);
  // This frame with no keys makes the 3 below a fresh press, so the box on top is the one thing
  // that can hold it back.
  Frame(*screen, {});
  PushToplevelMenu(std::make_shared<messagebox_t>(true, "box", nullptr, 0, nullptr));
  Frame(*screen, {kKey3});
  EXPECT_EQ(screen->currentPage, 0);
}

TEST_F(SlotScreenTest, OpeningMakesOnlyTheShownPagesItems) {
  // Slot 3 gets the later time so that the screen opens on page 0, leaving slot 45 on page 4,
  // which has not been shown yet.
  SaveInto(3, "three", 1000);
  SaveInto(45, "forty-five", 500);
  auto screen = Open(false);
  // Only the first page's snapshots are read when the screen opens; a page shown later adds its own.
  ASSERT_EQ(screen->currentPage, 0);
  ASSERT_EQ(screen->items.size(), size_t(kSlotsPerPage));
  EXPECT_EQ(screen->items.begin()->first, 0);
  EXPECT_EQ(screen->items.rbegin()->first, 9);
  // The first page's items are kept and ten more are added, so going back to a page finds its
  // items still there.
  screen->SelectPage(4);
  EXPECT_EQ(screen->items.size(), size_t(2 * kSlotsPerPage));
  EXPECT_EQ(screen->items.at(45).mainText, "forty-five");
}

TEST_F(SlotScreenTest, TheScreenOpensOnTheNewestSaveAndMarksQuickAndNew) {
  SaveInto(0, "quick", 9000);
  SaveInto(23, "older", 1000);
  SaveInto(37, "newest", 5000);
  SaveInto(104, "auto", 100);
  auto screen = Open(false);
  // The page comes from the newest of the normal slots, 37 / 10 = 3. Counting the quick slot with
  // its time of 9000 would have opened page 0.
  EXPECT_EQ(screen->currentPage, 3);
  EXPECT_EQ(screen->Item(0).kind, kSlotKindQuick);  // never New, though it is the latest
  EXPECT_EQ(screen->Item(37).kind, kSlotKindNew);
  // The auto saves have a newest slot of their own: 104 is marked although its time of 100 is the
  // earliest of all four saves.
  EXPECT_EQ(screen->Item(104).kind, kSlotKindNew);
  EXPECT_EQ(screen->Item(23).kind, kSlotKindNormal);
  EXPECT_EQ(screen->Item(23).mainText, "older");
  EXPECT_EQ(screen->Item(24).mainText, sjis("データ無し"));
  EXPECT_TRUE(screen->Item(24).time.empty());
  // The number shown is the slot plus one in three digits, so slot 37 reads 038.
  EXPECT_EQ(screen->Item(37).number, "038");
  // Without label images the labels are texts.
  EXPECT_EQ(screen->Item(0).label, "Quick");
  EXPECT_EQ(screen->Item(37).label, "New");
}

TEST_F(SlotScreenTest, SavingOffersEveryNormalSlotAndLoadingOnlySlotsWithASave) {
  SaveInto(4, "four");
  SaveInto(102, "auto");
  auto save = Open(true);
  // This screen is never put on the stack; asking which slots can be chosen does not need it
  // there.
  auto load = MakeSlotScreen(false, true, true, -1, 0, nullptr);
  struct Case {
    int slot;
    bool save, load;
  };
  // Saving goes by the slot's number, 0 to 99, whether or not it holds a save. Loading goes by the
  // save, auto slots included. The values -1 and 110 lie just outside the table on either side.
  const Case cases[] = {{0, true, false}, {4, true, true}, {5, true, false}, {99, true, false},
                        {100, false, false}, {102, false, true}, {-1, false, false}, {110, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(save->selectable(c.slot), c.save);
    EXPECT_EQ(load->selectable(c.slot), c.load);
  }
}

// ---- moves between the widgets ----

TEST_F(SlotScreenTest, PageMovesWrapUnlessTheNoWrapFlagIsSet) {
  using namespace menu2;
  struct Case {
    int from;
    Input_ID id;
    bool noWrap;
    int page;
  };
  // The page keys wrap from 0 to 10 and back unless the flag is set, while the wheel stops at both
  // ends even without it. The first and last row or column moves go straight to the first or last
  // page.
  const Case cases[] = {
      {0, kInputPageUp, false, 10},  {0, kInputPageUp, true, 0},     {10, kInputPageDown, false, 0},
      {10, kInputPageRight, true, 10}, {4, kInputPageLeft, false, 3}, {4, kInputPageDown, true, 5},
      {0, kInputWheelUp, false, 0},  {10, kInputWheelDown, false, 10}, {3, kInputWheelDown, false, 4},
      {5, kInputFirstRow, false, 0}, {5, kInputFirstColumn, true, 0}, {5, kInputLastRow, false, 10},
      {5, kInputLastColumn, false, 10},
  };
  auto screen = Open(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(int(c.id)) + (c.noWrap ? " no wrap" : ""));
    screen->SelectPage(c.from);
    // The result kInputPointer means the screen has dealt with the move itself. It comes back even
    // where the page stays the same, as with page up on page 0 without wrapping.
    EXPECT_EQ(screen->FilterInput(*screen->pages[size_t(c.from)], c.id, c.noWrap, false), kInputPointer);
    EXPECT_EQ(screen->currentPage, c.page);
  }
}

TEST_F(SlotScreenTest, TheGridStepsToTheNextPageAtItsSidesAndToTheTabsAtItsEnds) {
  using namespace menu2;
  auto screen = Open(true);
  struct Case {
    Cell cell;
    Input_ID id;
    bool noWrap;
    int page;      // the page afterwards
    Cell after;    // the grid's cursor afterwards
    bool handled;  // the screen took the move
  };
  // The grid has two columns and five rows. Right from column 1 shows page 5 with the cursor in
  // column 0 of the same row. Moves that stay inside the grid are handed back unhandled with the
  // cursor untouched, for the grid to carry out. Up from the top row and down from the bottom row
  // are taken by the screen, and the page and cursor stay.
  const Case cases[] = {
      {{1, 2}, kInputRight, false, 5, {0, 2}, true},  {{0, 3}, kInputLeft, false, 3, {1, 3}, true},
      {{0, 1}, kInputRight, false, 4, {0, 1}, false}, {{1, 1}, kInputDown, false, 4, {1, 1}, false},
      {{0, 0}, kInputUp, false, 4, {0, 0}, true},     {{0, 4}, kInputDown, true, 4, {0, 4}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cell.x) + "," + std::to_string(c.cell.y) + " " + std::to_string(int(c.id)));
    screen->SelectPage(4);
    screen->pages[4]->SetCursor(c.cell, false);
    const Input_ID out = screen->FilterInput(*screen->pages[4], c.id, c.noWrap, false);
    EXPECT_EQ(out == kInputPointer, c.handled);
    EXPECT_EQ(screen->currentPage, c.page);
    // The cursor is read from the page now shown, so after a side step this checks where the new
    // page was entered.
    EXPECT_EQ(screen->pages[size_t(screen->currentPage)]->cursor(), c.after);
  }
  // At the first and last page the side moves wrap, except with the no-wrap flag.
  screen->SelectPage(0);
  screen->pages[0]->SetCursor(Cell{0, 2}, false);
  screen->FilterInput(*screen->pages[0], kInputLeft, true, false);
  EXPECT_EQ(screen->currentPage, 0);
  screen->FilterInput(*screen->pages[0], kInputLeft, false, false);
  EXPECT_EQ(screen->currentPage, 9);
  // Going left from column 0 of page 0 enters page 9 in its right column, and the row is kept.
  EXPECT_EQ(screen->pages[9]->cursor(), (Cell{1, 2}));
}

TEST_F(SlotScreenTest, TabsStepPagesAndFallIntoTheGrid) {
  using namespace menu2;
  auto screen = Open(true);
  screen->SelectPage(9);
  EXPECT_EQ(screen->FilterInput(*screen->widget, kInputRight, false, false), kInputPointer);
  EXPECT_EQ(screen->currentPage, 0);
  screen->FilterInput(*screen->widget, kInputLeft, true, false);
  EXPECT_EQ(screen->currentPage, 0);
  screen->FilterInput(*screen->widget, kInputRight, true, false);
  EXPECT_EQ(screen->currentPage, 1);
  // Up from the tabs enters the grid from below and down enters it from above, so tabs and grid
  // form a ring.
  screen->FilterInput(*screen->widget, kInputUp, false, false);
  EXPECT_EQ(screen->pages[1]->cursor().y, 4);  // the bottom row
  screen->FilterInput(*screen->widget, kInputDown, false, false);
  EXPECT_EQ(screen->pages[1]->cursor().y, 0);  // the top row
}

// ---- choosing, switching and closing ----

TEST_F(SlotScreenTest, SavingAnEmptySlotAsksNothingAndClosesTheSystemMenuWithTheScreen) {
  ASSERT_TRUE(OpenSystemMenu());
  auto& menu = *MenuStack().back();
  menu.decide(*menu.widget, true, nullptr);  // nothing chosen: nothing opens
  ASSERT_EQ(MenuStack().size(), 1u);
  const menu2::Cell saveEntry{0, 0};
  menu.decide(*menu.widget, true, &saveEntry);
  auto screen = TopScreen();
  ASSERT_TRUE(screen);
  EXPECT_TRUE(screen->saving());
  EXPECT_TRUE(screen->opener);
  // The header is cleared before its caption and file name are set, so nothing of an earlier state
  // ends up in the save.
  CurrentSaveState().record.header = SaveHeader{};
  std::snprintf(CurrentSaveState().record.header.caption, 64, "garden");
  std::snprintf(CurrentSaveState().record.header.filename, 32, "story");
  screen->execute(4);
  EXPECT_EQ(CaptionOnDisk(4), "garden");
  // The group closed; the notice of the save stays.
  ASSERT_EQ(MenuStack().size(), 1u);
  ASSERT_TRUE(TopBox());
}

TEST_F(SlotScreenTest, AScriptsSaveScreenClosesAloneAndAFailedSaveKeepsIt) {
  std::snprintf(CurrentSaveState().record.header.filename, 32, "story");  // a save point was made
  ASSERT_TRUE(OpenSystemMenu());
  ASSERT_TRUE(OpenSaveMenu(true));
  // While one slot screen is open, a second is refused, whether it is asked to save or to load.
  EXPECT_FALSE(OpenSaveMenu(true));
  EXPECT_FALSE(OpenLoadMenu(false));
  auto screen = TopScreen();
  ASSERT_TRUE(screen);
  EXPECT_FALSE(screen->opener);
  screen->execute(7);
  EXPECT_TRUE(IsSystemMenuOpen());
  EXPECT_FALSE(IsToplevelMenuOpen());
  CloseAllMenus();
  // A save into a folder that cannot be written keeps the screen on its page.
  ASSERT_TRUE(OpenSaveMenu(true));
  screen = TopScreen();
  screen->SelectPage(2);
  fs::remove_all(testkit::WriteFolder() / "save");
  // A plain file under the folder's name stands in its place, so the save cannot create its file
  // there and fails.
  std::FILE* block = std::fopen((testkit::WriteFolder() / "save").c_str(), "wb");
  ASSERT_TRUE(block);
  std::fclose(block);
  screen->execute(21);
  fs::remove(testkit::WriteFolder() / "save");
  EXPECT_TRUE(IsToplevelMenuOpen());
  // The slot being saved is back to -1, so the failed attempt leaves no save pending on the screen
  // that stays open.
  EXPECT_EQ(screen->slotSaving, -1);
  EXPECT_EQ(screen->currentPage, 2);
}

TEST_F(SlotScreenTest, LoadingAsksAndOnYesClosesTheGroup) {
  SaveInto(5, "garden");
  // The caption in memory is changed after saving, so finding "garden" at the end proves that it
  // came from the file.
  std::snprintf(CurrentSaveState().record.header.caption, 64, "later");
  ASSERT_TRUE(OpenSystemMenu());
  ASSERT_TRUE(OpenLoadMenu(false));
  auto screen = TopScreen();
  ASSERT_TRUE(screen);
  screen->execute(5);
  auto box = TopBox();
  ASSERT_TRUE(box);
  box->answer(IDNO);
  EXPECT_TRUE(IsToplevelMenuOpen());
  // Answering no clears the slot waiting to be loaded, and the same slot can then be asked about
  // again.
  EXPECT_EQ(screen->slotLoading, -1);
  screen->execute(5);
  TopBox()->answer(IDYES);
  EXPECT_FALSE(IsToplevelMenuOpen());
  EXPECT_FALSE(IsSystemMenuOpen());
  EXPECT_EQ(std::string(CurrentSaveState().record.header.caption), "garden");
}

TEST_F(SlotScreenTest, SwitchingFromTheAutoPageOpensTheSavesLastPage) {
  auto load = Open(false);
  // Page 7 is visited before the auto page because the save screen has no page 10. The switch
  // therefore carries over the last normal page, and the new screen takes the old one's place on
  // the stack.
  load->SelectPage(7);
  load->SelectPage(kAutoPage);
  load->SwitchKind();
  auto save = TopScreen();
  ASSERT_TRUE(save);
  EXPECT_TRUE(save->saving());
  EXPECT_EQ(save->currentPage, 7);
  EXPECT_EQ(MenuStack().size(), 1u);
  save->SwitchKind();
  EXPECT_FALSE(TopScreen()->saving());
  EXPECT_EQ(TopScreen()->currentPage, 7);
}

TEST_F(SlotScreenTest, AForbiddenKindIsRefusedWithANotice) {
  fake->flags[1] = false;
  auto load = Open(false);
  EXPECT_FALSE(load->offersSwitch);
  // The switch is called directly although the screen does not offer it, to check that the call
  // itself refuses and puts up a notice.
  load->SwitchKind();
  auto box = TopBox();
  ASSERT_TRUE(box);
  EXPECT_FALSE(IsToplevelMenuOpen() && TopScreen());
  // Scripts' screens never offer the switch.
  CloseAllMenus();
  fake->flags[1] = true;
  // The flag is on again here, so it is the missing opener alone that withholds the switch.
  EXPECT_FALSE(Open(false, false)->offersSwitch);
}

TEST_F(SlotScreenTest, CancellingClosesTheScreenAndLeavesTheSystemMenu) {
  ASSERT_TRUE(OpenSystemMenu());
  auto& menu = *MenuStack().back();
  const menu2::Cell loadEntry{0, 1};
  SaveInto(1, "one");
  menu.decide(*menu.widget, true, &loadEntry);
  auto screen = TopScreen();
  ASSERT_TRUE(screen);
  fake->sounds.clear();
  // A false second argument is the cancel. It closes the slot screen alone, unlike a finished
  // load, which closes the system menu as well.
  screen->decide(*screen->widget, false, nullptr);
  EXPECT_EQ(fake->sounds, std::vector<std::string>{"se002"});
  EXPECT_FALSE(IsToplevelMenuOpen());
  EXPECT_TRUE(IsSystemMenuOpen());
}

}  // namespace

namespace {

// ---- bad slots ----

TEST_F(SlotScreenTest, ASlotOfAnotherBuildShowsEmptyAndADamagedSnapshotShowsNoPicture) {
  SaveInto(2, "theirs");
  SaveInto(3, "ours");
  SaveInto(4, "torn");
  // Slot 2 was written by another build; slot 3's picture names another slot, slot 4's is cut short.
  {
    SaveRecord record;
    ASSERT_TRUE(ReadSaveFile(SaveFilePath(3), record));
    // The record is read, changed and written back through the save functions, so the file stays
    // well formed and differs only in its build tag.
    std::snprintf(record.header.buildTag, sizeof record.header.buildTag, "other");
    ASSERT_TRUE(WriteSaveFile(SaveFilePath(3), record));
  }
  testkit::SnapshotBlockFields fields;
  fields.slot = 9, fields.caption = "elsewhere";
  const std::string picture = testkit::PlainBitmap24(2, 2, {1, 2, 3, 4});
  // Snapshot paths take the slot itself while save paths take the slot plus one, so 3 means slot 3
  // here but slot 2 in the block above.
  testkit::WriteBytes(win32::ToNativePath(SnapshotPath(3)), testkit::SnapshotFile(picture, fields));
  // The block now names the right slot, so being cut to 60 bytes is all that is wrong with this
  // snapshot.
  fields.slot = 4, fields.caption = "torn";
  const std::string whole = testkit::SnapshotFile(picture, fields);
  testkit::WriteBytes(win32::ToNativePath(SnapshotPath(4)), whole.substr(0, 60));
  // The files were changed behind the layer's back; the reset makes it read them again, so the
  // screen sees the edits.
  ResetSaveLayer();
  auto screen = Open(false);
  EXPECT_FALSE(screen->Item(2).valid);
  EXPECT_EQ(screen->Item(2).mainText, sjis("データ無し"));
  EXPECT_FALSE(screen->selectable(2));
  EXPECT_TRUE(screen->Item(3).valid);
  EXPECT_TRUE(screen->Item(3).snapshotCaption.empty()) << "a picture of another slot is no picture";
  EXPECT_TRUE(screen->Item(4).valid);
  EXPECT_TRUE(screen->Item(4).snapshotCaption.empty());
  // Without the "thumbnail_empty" image the picture stays empty: nothing to draw, nothing read past.
  EXPECT_EQ(screen->Item(3).picture, screen->emptyImage);
  EXPECT_EQ(screen->Item(4).picture, screen->emptyImage);
}

}  // namespace
