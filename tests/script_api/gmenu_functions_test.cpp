// The gmenu functions that run on the game menus, called from scripts: the
// shop list with its number conversion, the default names with their error
// texts and nil, resuming suspended menus, and the name and password entry
// with the name the script reads back; the studio and the script's unit
// lists, driven by list input, with what they tell the script; the shop
// run step by step as a script runs it, the companion announcements, and no
// gmenu function left to the recording stand-in.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/StringCast.h"
#include "gamemenu/Announce.h"
#include "gamemenu/GameMenu.h"
#include "gamemenu/GameMenuData.h"
#include "gamemenu/GameMenuServices.h"
#include "gamemenu/GameMenuText.h"
#include "gamemenu/NameInput.h"
#include "gamemenu/Shop.h"
#include "gamemenu/StatusMenu.h"
#include "gamemenu/Studio.h"
#include "menu/ListMenu.h"
#include "script/ScriptRunner.h"
#include "script_api/ScriptApi.h"
#include "tests/gamemenu/ShownGameMenus.h"
#include "tests/script_api/ScriptApiCatalogue.h"
#include "script_api/ScriptCallRecord.h"
#include "tests/testkit/GameMenuDataWriter.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/script_api/ScriptApiFixtures.h"
#include "tests/gamemenu/FakeBattleData.h"
#include "tests/gamemenu/IconSheetRecord.h"

namespace {

/// The program's own game-menu services, with the icon sheet's loads and releases recorded.
using SheetRecordingServices = IconSheetRecord<gamemenu::GameMenuServices>;

// Gives each test a fresh script host over a cleared program folder holding a few tiny data files.
// Tests drive the gmenu functions through `Run` and `Eval`, then check the result on both sides:
// the script's return values and variables, and the menu windows and tables in C++.
class GmenuFunctions : public ::testing::Test {
 protected:
  // Order matters here: the old script runner is released before the folder is cleared, and the
  // script and data files are in place before the host is created. The log is reset last, so a
  // test that searches it finds only what its own calls wrote.
  void SetUp() override {
    gamemenu::SetGameMenuServices(services);
    ReleaseScriptRunner();
    testkit::ClearProgramFolder();
    gamemenu::Tables() = gamemenu::GameMenuTables{};
    gamemenu::ShopItemList().clear();
    testkit::WriteBytes(testkit::ProgramFolder() / "script" / "_global.scb", "-- nothing shared\n");
    // The single item row, id 1001, is what shows that a call has loaded the tables: they start
    // empty and then hold exactly this row.
    testkit::WriteGameMenuData(gamemenu::kItemFile, testkit::GameMenuItemFileBytes({{1001, 0, 1, 10, 5}}));
    testkit::WriteGameMenuData(gamemenu::kInputNameFile, testkit::InputNameFileBytes({sjis("あ")}));
    // Kind 10 fills only slots 0 and 3, so the tests can tell a named slot (3) from a blank one
    // (1) within a kind that exists.
    testkit::DefaultNameFixture kind10;
    kind10.kind = 10;
    kind10.names[0] = sjis("ハル");
    kind10.names[3] = sjis("アキ");
    // Kind 205 has one name only, in slot 3, which makes the random pick predictable: it must skip
    // the blank slots and answer that name.
    testkit::DefaultNameFixture only3;
    only3.kind = 205;
    only3.names[3] = sjis("スズ");
    testkit::WriteGameMenuData(gamemenu::kDefaultNameFile, testkit::DefaultNameFileBytes({kind10, only3}));
    InstallScriptApi();
    SetScriptApi(nullptr);
    ASSERT_TRUE(CreateScriptHost());
    testkit::ResetLog();
  }
  // Menus are closed while the services, the tables and the script runner still exist, since
  // closing a menu can write script variables such as Result.
  void TearDown() override {
    gamemenu::CloseAllGameMenus();
    while (services->sheetLoaded) gamemenu::ReleaseMenuIcons();
    // The loop above ends only when the recording services see the sheet released, so they are
    // taken away after it.
    gamemenu::SetGameMenuServices(nullptr);
    CListMenu::ClearList();
    ReleaseScriptRunner();
    SetScriptApiRegistrar(nullptr);
    gamemenu::Tables() = gamemenu::GameMenuTables{};
  }
  // False means the script text failed, which is how a call with refused arguments shows up in
  // these tests.
  bool Run(const std::string& text) { return scriptapitest::RunInRunner(text); }
  // Yields the value as text: nil becomes "nil", a boolean "true" or "false", a number its digits.
  // An empty answer therefore means an empty string, not nil.
  std::string Eval(const std::string& expression) { return scriptapitest::EvalInRunner(expression); }

  // The fixture keeps its own reference besides the one it installs, so a test can read
  // `sheetLoaded` directly.
  std::shared_ptr<SheetRecordingServices> services = std::make_shared<SheetRecordingServices>();
};

TEST_F(GmenuFunctions, TheShopListTakesTruncatedIdsInOrderAndClearLoadsTheData) {
  // 7.9 loses its fraction, -3 keeps its sign, and 4294967297 is 2^32 + 1, of which the low 32
  // bits leave 1.
  ASSERT_TRUE(Run("gmenu.GM_AddItemList(7.9) gmenu.GM_AddItemList(-3) gmenu.GM_AddItemList(4294967297)"));
  EXPECT_EQ(gamemenu::ShopItemList(), (std::vector<int32_t>{7, -3, 1}));
  EXPECT_TRUE(gamemenu::Tables().items.empty()) << "adding loads nothing";
  // Clearing empties the ids but also loads the item file, so a script that clears first has the
  // item data ready before it adds anything.
  ASSERT_TRUE(Run("gmenu.GM_ClearItemList()"));
  EXPECT_TRUE(gamemenu::ShopItemList().empty());
  ASSERT_EQ(gamemenu::Tables().items.size(), 1u);
  EXPECT_EQ(gamemenu::Tables().items[0].id, 1001);
}

TEST_F(GmenuFunctions, DefaultNamesErrorTextsAndNil) {
  EXPECT_EQ(Eval("gmenu.GM_GetUnitDefName(10, 3)"), sjis("アキ"));
  // A blank slot of a known kind is an empty string, while an unknown kind such as 11 answers an
  // error text instead.
  EXPECT_EQ(Eval("gmenu.GM_GetUnitDefName(10, 1)"), "");
  EXPECT_EQ(Eval("gmenu.GM_GetUnitDefName(11, 0)"), sjis("エラー３"));
  // An index outside the slots gives nil and a log message, unlike the unknown kind, which still
  // answers a string.
  EXPECT_EQ(Eval("gmenu.GM_GetUnitDefName(10, 10)"), "nil");
  EXPECT_NE(testkit::LogText().find("default name index"), std::string::npos);
  EXPECT_EQ(Eval("gmenu.GM_GetRandomUnitDefName(205)"), sjis("スズ"));
  EXPECT_EQ(Eval("gmenu.GM_GetRandomUnitDefName(11)"), sjis("エラー１"));
  EXPECT_EQ(Eval("type(gmenu.GM_GetUnitDefName)"), "function");
}

TEST_F(GmenuFunctions, WrongArgumentsChangeNothing) {
  EXPECT_FALSE(Run("gmenu.GM_AddItemList('x')"));
  // Clearing would load the item file, so the empty tables checked below show that the surplus
  // argument stops the call before it does any work.
  EXPECT_FALSE(Run("gmenu.GM_ClearItemList(1)"));
  EXPECT_FALSE(Run("gmenu.GM_GetUnitDefName(10)"));
  EXPECT_TRUE(gamemenu::ShopItemList().empty());
  EXPECT_TRUE(gamemenu::Tables().items.empty());
}

TEST_F(GmenuFunctions, RestoreGivesTheSuspendedMenusTheirInputBack) {
  auto* window = new gamemenu::CGameMenu(nullptr);
  gamemenu::GameMenuLayout layout;
  layout.title = "T";
  layout.width = 5;
  layout.rows = 2;
  CListMenu* list = window->Build(layout);
  ASSERT_NE(list, nullptr);
  // Selecting makes this list the active one. Suspending must then undo that and set the input-off
  // style, and GM_Restore must reverse both, giving the input back to this same list.
  window->SelectList(0);
  gamemenu::SuspendGameMenus();
  EXPECT_EQ(CListMenu::Active(), nullptr);
  EXPECT_TRUE(list->style & gamemenu::kInputOffStyle);
  ASSERT_TRUE(Run("gmenu.GM_Restore()"));
  EXPECT_EQ(CListMenu::Active(), list);
  EXPECT_FALSE(list->style & gamemenu::kInputOffStyle);
}

// The entry's windows answer decisions as the list menus report them.
int GmenuDecide(const char* window, int list, int row) {
  gamemenu::CGameMenu* w = gamemenu::CGameMenu::Find(window);
  // A window that isn't open answers -1, so a wrong name fails the caller's comparison with 1
  // instead of dereferencing null.
  return w ? gamemenu::GameMenuListCallback(w->ItemList(list), list_notify::kDecide, row, w) : -1;
}

// Reads the first line of the window that displays the name being typed; a missing window or list
// reads as an empty string.
std::string GmenuNameLine() {
  gamemenu::CGameMenu* name = gamemenu::CGameMenu::Find("Name");
  return name && name->ItemList(0) ? name->ItemList(0)->items[0].text : "";
}

TEST_F(GmenuFunctions, TheNameEntrySpellsTheNameTheScriptReadsBack) {
  EXPECT_EQ(Eval("gmenu.GM_GetInputName()"), "") << "before any entry";
  // The unit id 7.9 is truncated to 7 and -1 is passed on as it is, which the glyph expected on
  // the name line confirms.
  EXPECT_EQ(Eval("gmenu.GM_InputName(7.9, -1, '" + sjis("いろはに") + "')"), "true");
  // The line always has eight places: four characters are given, so four ＊ fill the rest.
  EXPECT_EQ(GmenuNameLine(), gamemenu::UnitGlyph(7, -1) + sjis("いろはに＊＊＊＊"));
  // The grid's first cell, then "決定" (the third command) and "はい".
  EXPECT_EQ(GmenuDecide("Input", 0, 0), 1);
  // The script can read the name after each decided cell, before the entry is confirmed.
  EXPECT_EQ(Eval("gmenu.GM_GetInputName()"), sjis("いろはにあ"));
  // Confirming doesn't close the entry yet: it opens a yes/no box, found as the last of the shown
  // menus, and only its first row ends everything.
  EXPECT_EQ(GmenuDecide("OkName", 0, 2), 1);
  gamemenu::CGameMenu* box = ShownGameMenus().back();
  ASSERT_EQ(gamemenu::GameMenuListCallback(box->ItemList(0), list_notify::kDecide, 0, box), 1);
  EXPECT_TRUE(ShownGameMenus().empty());
  // The name outlives the windows, as a script reads it after the entry has closed.
  EXPECT_EQ(Eval("gmenu.GM_GetInputName()"), sjis("いろはにあ"));
  EXPECT_EQ(gamemenu::Tables().inputRows.size(), 1u) << "the entry loads the game menus' data";
}

TEST_F(GmenuFunctions, ThePasswordEntryAndTextsOutsideTheContract) {
  ASSERT_EQ(Eval("gmenu.GM_InputPass()"), "true");
  EXPECT_EQ(GmenuNameLine(), "{25}" + sjis("＊＊＊＊＊＊＊＊"));
  gamemenu::CGameMenu* ok = gamemenu::CGameMenu::Find("OkName");
  ASSERT_NE(ok, nullptr);
  ASSERT_EQ(ok->ItemList(0)->items.size(), 3u);
  EXPECT_EQ(ok->ItemList(0)->items[2].text, sjis("-やめる-"));
  // Row 2 here leaves the entry, whereas in the name entry the same row confirms the name.
  EXPECT_EQ(GmenuDecide("OkName", 0, 2), 1);  // "-やめる-"
  EXPECT_TRUE(ShownGameMenus().empty());
  EXPECT_EQ(Eval("gmenu.GM_GetInputName()"), "");
  // nil passes the argument check and starts from nothing; a long text or one of single bytes is cut to
  // whole two-byte characters.
  EXPECT_EQ(Eval("gmenu.GM_InputName(1, 0, nil)"), "true");
  EXPECT_EQ(Eval("gmenu.GM_GetInputName()"), "");
  gamemenu::CloseAllGameMenus();
  // The two single bytes are dropped, then the first eight of the ten characters stay, the most a
  // name holds.
  EXPECT_EQ(Eval("gmenu.GM_InputName(1, 0, 'ab" + sjis("あいうえおかきくけこ") + "')"), "true");
  EXPECT_EQ(Eval("gmenu.GM_GetInputName()"), sjis("あいうえおかきく"));
  gamemenu::CloseAllGameMenus();
  // Leaving the third argument out is an error, although an explicit nil is accepted.
  EXPECT_FALSE(Run("gmenu.GM_InputName(1, 0)"));
  // Without a grid row nothing opens.
  gamemenu::Tables() = gamemenu::GameMenuTables{};
  // Both steps are needed: the earlier entries had filled the tables, and emptied tables alone
  // would be filled again from the old file.
  testkit::WriteGameMenuData(gamemenu::kInputNameFile, "");
  EXPECT_EQ(Eval("gmenu.GM_InputPass()"), "false");
  EXPECT_TRUE(ShownGameMenus().empty());
}

TEST_F(GmenuFunctions, StatusMenuOpensTheScreenOnTheLowBitsOfTheUnitId) {
  struct Case {
    const char* argument;
    const char* code;
  };
  // 7.9 is truncated to 7 and 4294967298 is 2^32 + 2, leaving 2. 1e20 lies beyond the 64-bit range
  // and gives -1, the low 32 bits of the largest signed 64-bit value.
  const Case cases[] = {{"7.9", "7"}, {"1e20", "-1"}, {"4294967298", "2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    // Result starts at 5 so that the 0 read below can only come from the call itself.
    ASSERT_TRUE(Run(std::string("SetVar('Result', 5) ok = gmenu.GM_StatusMenu(") + c.argument + ")"));
    EXPECT_EQ(Eval("ok"), "true");
    EXPECT_EQ(Eval("GetVar('Code')"), c.code);
    EXPECT_EQ(Eval("GetVar('Result')"), "0");
    gamemenu::CGameMenu* status = gamemenu::CGameMenu::Find("Status");
    ASSERT_NE(status, nullptr);
    // No battle answers yet: the unit has no record and shows nothing of itself.
    EXPECT_EQ(status->HeaderList(0)->items[0].text, sjis("[ffffff]格？　？？？？？"));
    gamemenu::CloseAllGameMenus();
    EXPECT_EQ(Eval("GetVar('Result')"), "-100") << "leaving the screen tells the script";
  }
  EXPECT_FALSE(Run("gmenu.GM_StatusMenu()"));
  EXPECT_FALSE(Run("gmenu.GM_StatusMenu('x')"));
  EXPECT_FALSE(Run("gmenu.GM_StatusMenu(1, 2)"));
  EXPECT_EQ(gamemenu::CGameMenu::Find("Status"), nullptr);
}

// Two units on the battle side for the studio's screens.
class TwoUnitBattleData : public gamemenutest::FakeBattleData {
 public:
  // Ignores the filter it is given, so each list built from it offers the same two units.
  std::vector<int32_t> CollectUnitIds(uint32_t) override { return {7, 8}; }
  std::string UnitName(int32_t unit) override { return unit == 7 ? sjis("ナナ") : unit == 8 ? sjis("ハチ") : ""; }
};

// Adds battle data with two named units to the base fixture, plus helpers that pick a line by its
// value and read windows as text.
class GmenuStudioFunctions : public GmenuFunctions {
 protected:
  void SetUp() override {
    GmenuFunctions::SetUp();
    gamemenu::SetBattleData(std::make_shared<TwoUnitBattleData>());
  }
  // The base closes the menus first, while the battle data they may still ask is installed.
  void TearDown() override {
    GmenuFunctions::TearDown();
    gamemenu::SetBattleData(nullptr);
  }
  /// Decides the line with a value on a window's first list, as Return on it would.
  static void Decide(gamemenu::CGameMenu* window, int32_t value) {
    // A failed assertion leaves only this helper; the calling test carries on with its next line.
    ASSERT_NE(window, nullptr);
    CListMenu* list = window->ItemList(0);
    for (size_t i = 0; i < list->items.size(); ++i)
      if (list->items[i].value == value) {
        gamemenu::GameMenuListCallback(list, list_notify::kDecide, intptr_t(i), window);
        // Returns at once because the decision may have closed the window, and `list` must not be
        // read again.
        return;
      }
    ADD_FAILURE() << "no line of value " << value;
  }
  // Looks the window up anew on each call and gives null once it has closed, so tests hold no
  // stale pointer across a decision.
  static gamemenu::CGameMenu* Select() { return gamemenu::CGameMenu::Find(gamemenu::kUnitSelectWindow); }
  static std::string TitleOf(gamemenu::CGameMenu* w) {
    return w && w->HeaderList(0) ? w->HeaderList(0)->items[0].text : "<none>";
  }
  // Joins the lines with "/", so a single string compares the whole list; no window or list gives
  // an empty string.
  static std::string LinesOf(gamemenu::CGameMenu* w) {
    std::string text;
    if (CListMenu* list = w ? w->ItemList(0) : nullptr)
      for (const CListMenuItem& item : list->items) text += (text.empty() ? "" : "/") + item.text;
    return text;
  }
};

TEST_F(GmenuStudioFunctions, LeaveUnitThenQuitAsksAboutTheCapturedMonster) {
  ASSERT_TRUE(Run("SetVar('Result', 5) SetVar('Code', 5) ok = gmenu.GM_LeaveUnit()"));
  EXPECT_EQ(Eval("ok"), "true");
  EXPECT_EQ(Eval("GetVar('Result')"), "0");
  EXPECT_EQ(Eval("GetVar('Code')"), "0");
  EXPECT_EQ(TitleOf(Select()), sjis("誰とお別れする？"));
  // Leaving without a choice doesn't close the list but opens a question as its child; Code stays
  // 0 because no unit was picked.
  Decide(Select(), gamemenu::kGameMenuExit);
  gamemenu::CGameMenu* box = Select() ? Select()->child : nullptr;
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(TitleOf(box), sjis("捕縛した妖怪を諦めますか？"));
  EXPECT_EQ(Eval("GetVar('Result')"), "0") << "nothing is told before the answer";
  Decide(box, 1);
  EXPECT_TRUE(ShownGameMenus().empty());
  EXPECT_EQ(Eval("GetVar('Code')"), "0");
  EXPECT_EQ(Eval("GetVar('Result')"), "-100");
}

TEST_F(GmenuStudioFunctions, LeaveUnitWithAUnitSaysGoodbyeAndTellsItsId) {
  ASSERT_TRUE(Run("gmenu.GM_LeaveUnit()"));
  Decide(Select(), 8);
  gamemenu::CGameMenu* box = Select() ? Select()->child : nullptr;
  ASSERT_NE(box, nullptr);
  Decide(box, 1);
  // Agreeing closes the selection and reports the unit in Code, while the farewell stays behind as
  // a window without a parent.
  EXPECT_EQ(Select(), nullptr);
  EXPECT_EQ(Eval("GetVar('Code')"), "8");
  EXPECT_EQ(Eval("GetVar('Result')"), "-100");
  ASSERT_EQ(ShownGameMenus().size(), 1u);
  gamemenu::CGameMenu* message = ShownGameMenus().front();
  EXPECT_EQ(message->parent, nullptr);
  EXPECT_EQ(LinesOf(message), sjis("　さようなら、ハチ……　"));
}

TEST_F(GmenuStudioFunctions, SetingUnitOpensTheEquipmentListAndStudioItsMenu) {
  ASSERT_TRUE(Run("ok = gmenu.GM_SetingUnit()"));
  EXPECT_EQ(Eval("ok"), "true");
  EXPECT_EQ(TitleOf(Select()), sjis("準備する"));
  gamemenu::CloseAllGameMenus();
  EXPECT_EQ(Eval("GetVar('Result')"), "-100") << "the script's list says it was left";

  for (const char* flag : {"false", "nil", "true"}) {
    SCOPED_TRACE(flag);
    ASSERT_TRUE(Run(std::string("ok = gmenu.GM_Studio(") + flag + ")"));
    EXPECT_EQ(Eval("ok"), "true");
    // The loop never closes the studio between calls, so a count of one means each call replaces
    // the menu before it.
    ASSERT_EQ(ShownGameMenus().size(), 1u);
    const std::string lines = LinesOf(ShownGameMenus().front());
    const bool withLevel = std::string(flag) == "true";
    EXPECT_EQ(lines.find(sjis("召喚レベル")) != std::string::npos, withLevel) << lines;
    // Only true adds the summon level line, making seven; nil counts as false and leaves six.
    EXPECT_EQ(ShownGameMenus().front()->ItemList(0)->items.size(), withLevel ? 7u : 6u);
  }
  Decide(ShownGameMenus().front(), gamemenu::kGameMenuExit);
  EXPECT_TRUE(ShownGameMenus().empty());
  EXPECT_EQ(Eval("GetVar('Result')"), "-100");
}

// ---- the shop and the announcements ----

TEST_F(GmenuFunctions, TheShopRunsStepByStepAsTheScriptDrivesIt) {
  ASSERT_TRUE(Run("gmenu.GM_ClearItemList() gmenu.GM_AddItemList(1001) gmenu.GM_AddItemList(7.9)"));
  ASSERT_TRUE(Run("SetVar('Result', 5) ok = gmenu.GM_Store()"));
  EXPECT_EQ(Eval("ok"), "true");
  EXPECT_EQ(Eval("GetVar('Result')"), "0");
  gamemenu::CGameMenu* shop = gamemenu::CGameMenu::Find(gamemenu::kShopWindow);
  ASSERT_NE(shop, nullptr);
  // "買う": the script reads GMT_BUY while the shop waits without input.
  EXPECT_EQ(GmenuDecide(gamemenu::kShopWindow, 0, 0), 1);
  EXPECT_EQ(Eval("GetVar('Result') == gmenu.GMT_BUY"), "true");
  EXPECT_EQ(CListMenu::Active(), nullptr);
  // Deciding a shop line suspended the menus, so the script must restore them before it opens the
  // trade list.
  ASSERT_TRUE(Run("gmenu.GM_Restore() ok = gmenu.GM_Buy()"));
  EXPECT_EQ(Eval("ok"), "true");
  EXPECT_EQ(Eval("GetVar('Result')"), "0");
  gamemenu::CGameMenu* trade = shop->child;
  ASSERT_NE(trade, nullptr);
  EXPECT_EQ(CListMenu::Active(), trade->ItemList(0)) << "the buy list has the input";
  // No battle table answers yet: both keep the order they were added in, and "-やめる-" ends the list.
  ASSERT_EQ(trade->ItemList(0)->items.size(), 3u);
  EXPECT_EQ(trade->ItemList(0)->items[0].value, 1001);
  EXPECT_EQ(trade->ItemList(0)->items[1].value, 7);
  // Cancelling closes only the trade list and hands the input back to the shop, ready for the next
  // choice.
  ASSERT_EQ(gamemenu::GameMenuListCallback(trade->ItemList(0), list_notify::kCancel, 0, trade), 1);
  EXPECT_EQ(shop->child, nullptr);
  EXPECT_EQ(CListMenu::Active(), shop->ItemList(0)) << "back on the shop";
  // "売る", then the sell list: nothing held.
  EXPECT_EQ(GmenuDecide(gamemenu::kShopWindow, 0, 1), 1);
  EXPECT_EQ(Eval("GetVar('Result') == gmenu.GMT_SELL"), "true");
  ASSERT_TRUE(Run("gmenu.GM_Restore() ok = gmenu.GM_Sell()"));
  EXPECT_EQ(Eval("ok"), "true");
  ASSERT_NE(shop->child, nullptr);
  // With nothing to sell the list still has one line, which carries the notice.
  EXPECT_EQ(shop->child->ItemList(0)->items[0].text, sjis("何も持っていません"));
  ASSERT_EQ(gamemenu::GameMenuListCallback(shop->child->ItemList(0), list_notify::kCancel, 0, shop->child), 1);
  // "-やめる-": everything goes and the script reads GMT_EXIT.
  EXPECT_EQ(GmenuDecide(gamemenu::kShopWindow, 0, 3), 1);
  EXPECT_TRUE(ShownGameMenus().empty());
  EXPECT_EQ(Eval("GetVar('Result') == gmenu.GMT_EXIT"), "true");
  // Leaving the shop must also release the icon sheet, or it would stay loaded after the last
  // window is gone.
  EXPECT_FALSE(services->sheetLoaded);
}

TEST_F(GmenuFunctions, BuyingWithoutAShopOpensAListOfItsOwn) {
  ASSERT_TRUE(Run("SetVar('Result', 5) ok = gmenu.GM_Buy()"));
  EXPECT_EQ(Eval("ok"), "true");
  EXPECT_EQ(Eval("GetVar('Result')"), "0");
  // Neither window has a parent here, whereas after GM_Store the buy list is opened as the shop's
  // child.
  ASSERT_EQ(ShownGameMenus().size(), 2u) << "the list and the money window";
  for (gamemenu::CGameMenu* w : ShownGameMenus()) EXPECT_EQ(w->parent, nullptr);
  EXPECT_FALSE(Run("gmenu.GM_Buy(1)"));
  EXPECT_FALSE(Run("gmenu.GM_Sell(nil, 2)"));
}

TEST_F(GmenuFunctions, AddUnitAnswersZeroWhateverItIsGivenAndCocoonFinalFalseWithoutUnits) {
  // Without a battle record there is no unit 0 to announce.
  for (const char* call : {"gmenu.GM_AddUnit(5, 'x')", "gmenu.GM_AddUnit(9, nil)"}) {
    SCOPED_TRACE(call);
    // The answer is the number 0, not nil, and the second argument may be a string or nil; leaving
    // it out, or giving text as the first, fails.
    EXPECT_EQ(Eval(call), "0");
    EXPECT_TRUE(ShownGameMenus().empty());
    EXPECT_FALSE(services->sheetLoaded);
  }
  EXPECT_FALSE(Run("gmenu.GM_AddUnit(5)"));
  EXPECT_FALSE(Run("gmenu.GM_AddUnit('x', 'y')"));
  EXPECT_EQ(Eval("gmenu.GM_CocoonFinal()"), "false");
  EXPECT_TRUE(ShownGameMenus().empty());
  EXPECT_FALSE(Run("gmenu.GM_CocoonFinal(1)"));
}

TEST_F(GmenuFunctions, EveryGmenuFunctionRunsForRealAndTheFixedCasesHold) {
  // Calls without an implementation of their own end up in this record, so it must be the current
  // script API for the empty list below to mean anything.
  auto* record = dynamic_cast<ScriptCallRecord*>(&CurrentScriptApi());
  ASSERT_NE(record, nullptr);
  record->calls.clear();
  for (const ScriptApiEntry& e : ScriptApiCatalogue()) {
    if (e.module != "gmenu" || e.kind != script_api_kind::kFunction) continue;
    std::string args;
    for (const ScriptApiParam& p : e.params) {
      // Arguments are made from the declared types: a bool gets true, a string 'x' and anything
      // else 1, so an int followed by a string becomes "1, 'x'".
      const std::string value = p.word == "bool" ? "true" : p.word == "const char*" ? "'x'" : "1";
      args += (args.empty() ? "" : ", ") + value;
    }
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(Run("gmenu." + e.name + "(" + args + ")")) << testkit::LogText();
    // Closing after each call keeps one function's windows from affecting the next.
    gamemenu::CloseAllGameMenus();
  }
  std::string recorded;
  // Collecting the names makes a failure list every function that was only recorded.
  for (const ScriptCall& call : record->calls) recorded += call.function + " ";
  EXPECT_EQ(recorded, "") << "answered by the recording stand-in";
  EXPECT_FALSE(services->sheetLoaded);
  // The module's own cases: a store with an argument, a studio without its flag, a battle win with one.
  EXPECT_FALSE(Run("gmenu.GM_Store(1)"));
  EXPECT_FALSE(Run("gmenu.GM_Studio()"));
  EXPECT_FALSE(Run("gmenu.GM_EmuBattleWin(1)"));
  EXPECT_TRUE(ShownGameMenus().empty());
  // The loop's 'x' is a single byte, which the name entry cuts away, so no name is left over.
  EXPECT_EQ(Eval("gmenu.GM_GetInputName()"), "");
}

}  // namespace
