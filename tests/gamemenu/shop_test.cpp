// The shop on real list menus: the window "Shop" and what it tells the
// script, the buy and sell lists over the empty stock and no money (their
// placeholders, order, lines and refusals), the money window's forms and the
// quantity chooser; and the two companion announcements with the icon sheet
// reference they hold while on screen.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "gamemenu/Announce.h"
#include "gamemenu/GameMenuData.h"
#include "gamemenu/GameMenuText.h"
#include "gamemenu/Shop.h"
#include "menu/ListMenuModule.h"
#include "tests/gamemenu/ShownGameMenus.h"
#include "tests/gamemenu/StudioFixture.h"

namespace {

using namespace gamemenu;

// Battle data whose item positions come from a map the test fills, so a test decides how the buy
// list is sorted without a real item database.
class ShopBattleData : public gamemenutest::StudioBattleData {
 public:
  // Item id to position in the battle's item order. Ids left out, here 13, 16 and 17, count as
  // unknown to the battle.
  std::map<int32_t, int32_t> itemOrder;
  int32_t BattleItemIndex(int32_t item) override {
    auto it = itemOrder.find(item);
    // -1 sorts before the known positions, so an unknown item comes first among goods of its own
    // kind group.
    return it == itemOrder.end() ? -1 : it->second;
  }
};

// Fixture for the shop and announcement tests. It swaps the studio fixture's battle data for one
// with a settable item order and fills a small item table; stock and money stay at zero, which the
// expected lines and refusals below rely on.
class ShopTest : public gamemenutest::StudioTest {
 protected:
  void SetUp() override {
    StudioTest::SetUp();
    shop = std::make_shared<ShopBattleData>();
    // The units prepared by the base set-up are copied over before its data object is replaced;
    // without this the announcement tests would find no unit records to change.
    shop->listed = studio->listed;
    shop->details = studio->details;
    shop->infos = studio->infos;
    // The fixture's two pointers and the registered battle data must name the same object, or the
    // helpers would change one record while the menus read another.
    studio = shop;
    battle = shop;
    SetBattleData(shop);
    // Starts from empty tables, so the six items below are the whole table and ids such as 16 and
    // 99 have no record.
    Tables() = GameMenuTables{};
    ShopItemList().clear();
    //              id  unused kind buy sell
    Tables().items = {{11, 0, item_kind::kTalisman, 30, 15},
                      {12, 0, item_kind::kEquipment, 10, 5},
                      {13, 0, item_kind::kConsumable, 0, 0},
                      {14, 0, item_kind::kSortedWithTalisman, 20, 10},
                      {15, 0, item_kind::kMenuItem, -5, 0},
                      {17, 0, item_kind::kTalisman, 0, 0}};
    // Items 14, 15 and 17 get no entry on purpose: their names come out blank, as the line
    // expected for 15 shows.
    shop->AddEntry(11, "おふだ", "");
    shop->AddEntry(12, "かたな", "よく切れる");
    shop->AddEntry(13, "やくそう", "");
    // The positions differ from the id order, so a list sorted by id would fail the order test.
    shop->itemOrder = {{11, 0}, {12, 3}, {14, 1}, {15, 2}};
  }
  // The tables and the shop's item list are global and outlive the test, so they are emptied here
  // for whichever fixture runs next.
  void TearDown() override {
    StudioTest::TearDown();
    Tables() = GameMenuTables{};
    ShopItemList().clear();
  }

  // The trade list has no window name to search by, so it is reached as the shop's child. Null
  // when the shop is closed or its child is no longer an open window; a trade list opened without
  // a shop is not found this way.
  static CGameMenu* Trade() {
    CGameMenu* s = Window(kShopWindow);
    return s && IsOpenGameMenu(s->child) ? s->child : nullptr;
  }
  // The values of the window's first list in line order, or an empty vector when the window or its
  // list is missing, so a failed opening shows as a mismatch and not as a crash.
  static std::vector<int32_t> Values(CGameMenu* w) {
    std::vector<int32_t> values;
    if (CListMenu* list = w ? w->ItemList(0) : nullptr)
      for (const CListMenuItem& item : list->items) values.push_back(item.value);
    return values;
  }
  // The total's text includes its colour prefix, so one comparison checks both the amount and
  // whether it is marked as payable.
  static std::string Total() { return Line(kMoneyWindow, kTotalLine); }
  // One flag for the whole sheet: it tells that somebody still holds it, not how many windows do.
  bool IconsHeld() const { return services->sheetLoaded; }
  // The values written to "Result" in the order they were written; the last one is the shop's
  // current answer to the script.
  std::vector<int32_t> Results() { return services->vars["Result"]; }

  // The same object as the base fixture's data, kept under its own type so that tests can reach
  // the item order.
  std::shared_ptr<ShopBattleData> shop;
};

// ---- the shop window ----

TEST_F(ShopTest, TheShopOffersItsFourLinesWithHelpAndHandsBuyingToTheScript) {
  ASSERT_TRUE(OpenShopMenu());
  CGameMenu* s = Window(kShopWindow);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->parent, nullptr);
  // Text joins the lines with "/", so a single comparison covers wording, order and number of
  // lines.
  EXPECT_EQ(Text(s), sjis("買う/売る/準備する/-やめる-"));
  EXPECT_EQ(Values(s), (std::vector<int32_t>{1, 2, 3, kGameMenuExit}));
  // Opening writes 0, which differs from the answers 1, 2 and the exit value, so an answer left by
  // an earlier visit cannot be taken for a new one.
  EXPECT_EQ(Results(), (std::vector<int32_t>{0}));
  EXPECT_TRUE(IconsHeld());
  EXPECT_EQ(CListMenu::Active(), s->ItemList(0));
  EXPECT_EQ(Help(kShopWindow), sjis("買う\n　道具を買うことができます。\n　買った道具は「準備する」ことで装備したりすることができます。"));
  // A cursor message carries a row, counted from 0, while Decide takes the line's value: row 1 is
  // "売る", whose value is 2.
  Send(kShopWindow, 0, list_notify::kCursorMoved, 1);
  EXPECT_EQ(Help(kShopWindow), sjis("売る\n　保管されている道具を売ることができます。"));
  Send(kShopWindow, 0, list_notify::kCursorMoved, 3);
  // The quit line has no help, and the text of the line left behind must not stay in the balloon.
  EXPECT_EQ(Help(kShopWindow), "");

  // "買う": highlighted, "Result" 1 and the shop waits on screen without input.
  EXPECT_EQ(Decide(kShopWindow, shop_value::kBuy), 1);
  EXPECT_EQ(Results().back(), 1);
  EXPECT_EQ(services->sounds.back(), "se001");
  EXPECT_EQ(CListMenu::Active(), nullptr);
  EXPECT_TRUE(s->ItemList(0)->style & kInputOffStyle);
  EXPECT_EQ(s->ItemList(0)->items[0].color, kHighlightColour);
  // Stands for the script finishing its purchase: the shop takes input again, and the next
  // decision is sent after that.
  RestoreGameMenus();
  EXPECT_EQ(CListMenu::Active(), s->ItemList(0));
  EXPECT_FALSE(s->ItemList(0)->style & kInputOffStyle);

  EXPECT_EQ(Decide(kShopWindow, shop_value::kSell), 1);
  EXPECT_EQ(Results().back(), 2);
  RestoreGameMenus();

  // Escape leaves the shop: everything closes, the script hears -100 and the icon sheet goes.
  EXPECT_EQ(Send(kShopWindow, 0, list_notify::kCancel, 0), 1);
  EXPECT_EQ(services->sounds.back(), "se002");
  EXPECT_TRUE(ShownGameMenus().empty());
  EXPECT_EQ(Results().back(), kGameMenuExit);
  EXPECT_FALSE(IconsHeld());
}

// Preparing is handled by the menus themselves: the unit list opens in equipment mode as the
// shop's child, and closing it leaves the shop able to answer a quit.
TEST_F(ShopTest, PreparingOpensTheEquipmentListUnderTheShopAndQuitClosesAll) {
  ASSERT_TRUE(OpenShopMenu());
  EXPECT_EQ(Decide(kShopWindow, shop_value::kPrepare), 1);
  CGameMenu* select = Window(kUnitSelectWindow);
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(select->parent, Window(kShopWindow));
  EXPECT_EQ(select->args[kUnitSelectModeWord], unit_select_mode::kEquip);
  EXPECT_EQ(Title(select), sjis("準備する"));
  CloseGameMenu(select);
  EXPECT_EQ(Decide(kShopWindow, kGameMenuExit), 1);
  EXPECT_TRUE(ShownGameMenus().empty());
  EXPECT_EQ(Results().back(), kGameMenuExit);
  EXPECT_FALSE(IconsHeld());
}

// ---- the trade lists ----

TEST_F(ShopTest, AnEmptyBuyListSaysSoldOutWithoutHelp) {
  ASSERT_TRUE(OpenShopMenu());
  ASSERT_NE(OpenShopTradeMenu(Window(kShopWindow), false), nullptr);
  CGameMenu* trade = Trade();
  ASSERT_NE(trade, nullptr);
  EXPECT_EQ(Text(trade), sjis("品切れ中です/-やめる-"));
  // The placeholder carries a value of its own, so a decision on it can be told from one on an
  // item or on quit.
  EXPECT_EQ(Values(trade), (std::vector<int32_t>{shop_value::kPlaceholder, kGameMenuExit}));
  EXPECT_EQ(trade->ItemList(0)->items[0].color, 0xffa0a0a0u);
  EXPECT_EQ(trade->helpBalloon, nullptr);
  EXPECT_EQ(trade->rows, 2);
  // The heads line up with the item lines: 6 bytes of title, 14 blanks and the 4 bytes of "金額" end
  // at byte 24, as do a 2-column glyph, 16 bytes of name, one blank and 5 of price.
  EXPECT_EQ(Title(trade), sjis("　名前") + std::string(14, ' ') + sjis("金額   保管/所持"));
  EXPECT_EQ(Line(kMoneyWindow, kMoneyLine), sjis("所持金：      0"));
  // The placeholder is never decided.
  EXPECT_EQ(DecideOn(trade, shop_value::kPlaceholder), 1);
  EXPECT_EQ(trade->child, nullptr);
  EXPECT_EQ(trade->highlightIndex, -1);
}

TEST_F(ShopTest, TheBuyListPutsUnknownItemsFirstAndKindsTwoAndFourLast) {
  ShopItemList() = {11, 12, 13, 14, 15, 16};
  ASSERT_TRUE(OpenShopMenu());
  ASSERT_NE(OpenShopTradeMenu(Window(kShopWindow), false), nullptr);
  // 13 and 16 have no position (-1), then come 15 and 12 with positions 2 and 3. 11 and 14 have
  // the smaller positions 0 and 1 but still go last, because the kind is compared before the
  // position.
  const std::vector<int32_t> order{13, 16, 15, 12, 11, 14};
  // Opening the list reorders the shared item list itself, so code that remembers an index into it
  // must not carry that index across an opening.
  EXPECT_EQ(ShopItemList(), order) << "sorted in place";
  std::vector<int32_t> lines = order;
  lines.push_back(kGameMenuExit);
  EXPECT_EQ(Values(Trade()), lines);
  EXPECT_NE(Trade()->helpBalloon, nullptr);
  EXPECT_EQ(Trade()->rows, 7);
}

TEST_F(ShopTest, TradeLinesAreGreyWhenTheMoneyOrTheStockFallsShort) {
  struct Case {
    int32_t item;
    bool selling;
    std::string line;
  };
  const std::string none = sjis("　");
  // Name in 16 bytes, one blank, the price in 5, three blanks, stock and held count in 3 each.
  const std::string pad14(14, ' '), pad13(13, ' ');
  // The blanks follow from the name's length: "かたな" is 6 bytes, leaving 10 of 16, then one blank
  // and three in front of "10", 14 together. With no money a price of 10 is grey, 0 and -5 are
  // not; when selling, an empty stock is grey whatever the price.
  const Case cases[] = {
      {12, false, "[a0a0a0]{00}" + sjis("かたな") + pad14 + "10     0 /  0"},
      {13, false, "{02}" + sjis("やくそう") + pad13 + "0     0 /  0"},
      {15, false, "{02}" + std::string(20, ' ') + "-5     0 /  0"},
      {11, true, "[a0a0a0]{01}" + sjis("おふだ") + pad14 + "15     0 /  0"},
      {13, true, "[a0a0a0]{02}" + sjis("やくそう") + pad13 + "0     0 /  0"},
      // Without a record: no glyph, price 0.
      {99, false, none + std::string(21, ' ') + "0     0 /  0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(ShopItemLine(c.item, c.selling), c.line);
  }
}

TEST_F(ShopTest, SellingShowsNothingHeldWithTheCursorOnQuit) {
  // The shop has goods here to show that the selling list does not take them: it lists what is
  // held, which is nothing.
  ShopItemList() = {12};
  ASSERT_TRUE(OpenShopMenu());
  ASSERT_NE(OpenShopTradeMenu(Window(kShopWindow), true), nullptr);
  CGameMenu* trade = Trade();
  ASSERT_NE(trade, nullptr);
  EXPECT_EQ(trade->args[kShopSellingWord], 1);
  EXPECT_EQ(Text(trade), sjis("何も持っていません/-やめる-"));
  // The cursor starts on row 1, past the placeholder, which cannot be decided.
  EXPECT_EQ(trade->ItemList(0)->cursor, 1);
  EXPECT_EQ(trade->ItemList(0)->scrollOffset, 0);
  EXPECT_EQ(CListMenu::Active(), trade->ItemList(0));
  // With no item under the cursor there is no price to show, so the total is dashes and not 0.
  EXPECT_EQ(Total(), sjis("合計額：　-----"));
}

TEST_F(ShopTest, BuyingRefusesWhatTheMoneyCannotPayAndOffersFreeItemsByTheBagful) {
  // Sorted on opening to 13, 15, 12, 17: the talisman 17 goes last although its position is
  // unknown.
  ShopItemList() = {12, 13, 15, 17};
  ASSERT_TRUE(OpenShopMenu());
  ASSERT_NE(OpenShopTradeMenu(Window(kShopWindow), false), nullptr);
  CGameMenu* trade = Trade();
  ASSERT_NE(trade, nullptr);

  // A priced item: "お金が足りません" below its visible row.
  services->sounds.clear();
  EXPECT_EQ(DecideOn(trade, 12), 1);
  CGameMenu* box = trade->child;
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(Text(box), sjis("お金が足りません"));
  EXPECT_EQ(box->row, 2 + 5) << "the third line: 13, 15 and 12 in the table's order";
  EXPECT_EQ(services->sounds, (std::vector<std::string>{"se003"}));
  CancelOn(box);
  EXPECT_EQ(CListMenu::Active(), trade->ItemList(0));

  // A free item: 999 down to 1, the cursor on 1, the total in the affordable colour.
  services->sounds.clear();
  EXPECT_EQ(DecideOn(trade, 13), 1);
  CGameMenu* chooser = trade->child;
  ASSERT_NE(chooser, nullptr);
  CListMenu* counts = chooser->ItemList(0);
  // 999 counts and the quit line. Row r offers 999 - r pieces, so row 998 is one piece and row 999
  // is quit.
  ASSERT_EQ(counts->items.size(), 1000u);
  EXPECT_EQ(counts->items.front().text, sjis("999個買う"));
  EXPECT_EQ(counts->items[998].text, sjis(" 1個買う"));
  EXPECT_EQ(counts->items.back().value, kGameMenuExit);
  EXPECT_EQ(counts->cursor, 998);
  EXPECT_EQ(CListMenu::Active(), counts);
  EXPECT_EQ(chooser->rows, 1);
  // One piece at price 0 makes 0, which an empty purse can pay, hence the colour prefix.
  EXPECT_EQ(Total(), "[40b0ff]" + sjis("合計額：      0"));
  EXPECT_EQ(services->sounds, (std::vector<std::string>{"se001"}));
  // Item 13 sorts to row 0; its line stays highlighted while its chooser is open.
  EXPECT_EQ(trade->ItemList(0)->items[0].color, kHighlightColour);
  // Choosing a count buys nothing: the chooser goes and the lines stay as they were.
  const std::string before = Text(trade);
  EXPECT_EQ(gamemenu::GameMenuListCallback(counts, list_notify::kDecide, 998, chooser), 1);
  EXPECT_EQ(trade->child, nullptr);
  EXPECT_EQ(Text(trade), before);
  EXPECT_EQ(CListMenu::Active(), trade->ItemList(0));
  EXPECT_EQ(trade->ItemList(0)->items[0].color, 0xffffffffu) << "the highlight is cleared";

  // A talisman counts in "枚"; a negative price leaves no count to choose.
  EXPECT_EQ(DecideOn(trade, 17), 1);
  ASSERT_NE(trade->child, nullptr);
  EXPECT_EQ(trade->child->ItemList(0)->items.front().text, sjis("999枚買う"));
  CancelOn(trade->child);
  EXPECT_EQ(trade->child, nullptr);
  EXPECT_EQ(trade->highlightIndex, -1);
  EXPECT_EQ(DecideOn(trade, 15), 1);
  ASSERT_NE(trade->child, nullptr);
  EXPECT_EQ(Text(trade->child), sjis("-やめる-"));
  // Quitting the chooser answers 0, where choosing a count above answered 1; the chooser closes
  // either way.
  EXPECT_EQ(DecideOn(trade->child, kGameMenuExit), 0);
  EXPECT_EQ(trade->child, nullptr);
}

TEST_F(ShopTest, LeavingTheTradeListGivesTheShopItsInputBackAndClosesTheMoney) {
  ShopItemList() = {12};
  ASSERT_TRUE(OpenShopMenu());
  CGameMenu* s = Window(kShopWindow);
  ASSERT_NE(OpenShopTradeMenu(s, false), nullptr);
  ASSERT_NE(Window(kMoneyWindow), nullptr);
  // Cancelling must take the money window along and hand the input back to the shop, since the
  // money window is not part of what Trade() finds.
  EXPECT_EQ(CancelOn(Trade()), 1);
  EXPECT_EQ(services->sounds.back(), "se002");
  EXPECT_EQ(Trade(), nullptr);
  EXPECT_EQ(Window(kMoneyWindow), nullptr);
  EXPECT_EQ(CListMenu::Active(), s->ItemList(0));
  // Opened a second time to leave by the quit line: the same ending as the cancel, told apart by
  // its sound.
  ASSERT_NE(OpenShopTradeMenu(s, false), nullptr);
  EXPECT_EQ(DecideOn(Trade(), kGameMenuExit), 1);
  EXPECT_EQ(services->sounds.back(), "se001");
  EXPECT_EQ(Trade(), nullptr);
  EXPECT_EQ(Window(kMoneyWindow), nullptr);
  EXPECT_TRUE(IconsHeld()) << "the shop still holds the sheet";
}

TEST_F(ShopTest, WithoutAShopTheTradeListStandsAloneAndClosingActivatesNothing) {
  ASSERT_NE(OpenShopTradeMenu(nullptr, false), nullptr);
  // The trade list and its money window. Without a shop to start from, the unnamed one of the two
  // is the trade list.
  ASSERT_EQ(ShownGameMenus().size(), 2u);
  CGameMenu* trade = nullptr;
  for (CGameMenu* w : ShownGameMenus())
    if (w->name.empty()) trade = w;
  ASSERT_NE(trade, nullptr);
  EXPECT_EQ(trade->parent, nullptr);
  EXPECT_EQ(CancelOn(trade), 1);
  EXPECT_TRUE(ShownGameMenus().empty());
  // There is no parent to hand the input to, so no list may be left active.
  EXPECT_EQ(CListMenu::Active(), nullptr);
}

TEST_F(ShopTest, ALongBuyListScrollsAndItsMessagesStayOnScreen) {
  // Fourteen times the same item: duplicates are kept as separate lines, which with quit makes 15.
  for (int i = 0; i < 14; ++i) ShopItemList().push_back(12);
  ASSERT_TRUE(OpenShopMenu());
  CListMenu* list = OpenShopTradeMenu(Window(kShopWindow), false);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Trade()->rows, kShopVisibleLines + 1);
  EXPECT_EQ(list->items.size(), 15u);
  EXPECT_GT(list->measuredHeight, list->heightSetting) << "the lines do not fit: the list scrolls";
  // The row goes straight to the callback because all the item lines share the value 12, so a
  // decision by value could not single out the last.
  EXPECT_EQ(GameMenuListCallback(list, list_notify::kDecide, 13, Trade()), 1);
  ASSERT_NE(Trade()->child, nullptr);
  EXPECT_EQ(Trade()->child->row, 16) << "row 13 + 5 stops at 16";
}

// ---- the money window and the chooser's total ----

TEST_F(ShopTest, TheMoneyWindowShowsNoTotalAPayableOneOrOneOutOfReach) {
  EXPECT_NO_FATAL_FAILURE(UpdateMoneyWindow(5, false)) << "no window: nothing happens";
  OpenMoneyWindow();
  CGameMenu* money = Window(kMoneyWindow);
  ASSERT_NE(money, nullptr);
  // Three lines, the middle one with value 0 standing between money and total.
  EXPECT_EQ(Values(money), (std::vector<int32_t>{kMoneyLine, 0, kTotalLine}));
  EXPECT_EQ(money->ItemList(0)->items[2].color, 0xffff8080u);
  struct Case {
    int32_t total;
    bool selling;
    std::string line;
  };
  // With no money, a purchase of 0 is payable and coloured, while 5 is out of reach and plain. A
  // sale is never coloured in these cases, and a negative total shows dashes in both directions.
  const Case cases[] = {{-1, false, sjis("合計額：　-----")},
                        {0, false, "[40b0ff]" + sjis("合計額：      0")},
                        {5, false, sjis("合計額：      5")},
                        {0, true, sjis("合計額：      0")},
                        {-7, true, sjis("合計額：　-----")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    UpdateMoneyWindow(c.total, c.selling);
    EXPECT_EQ(Total(), c.line);
    EXPECT_EQ(Line(kMoneyWindow, kMoneyLine), sjis("所持金：      0"));
  }
  OpenMoneyWindow();
  EXPECT_EQ(ShownGameMenus().size(), 1u) << "a second money window replaces the first";
}

TEST_F(ShopTest, TheChoosersTotalIsCountTimesPriceAndStopsAtTheLargest) {
  // A price at the top of the 32-bit range, so that two pieces or more would overflow a plain
  // multiplication.
  Tables().items.push_back({18, 0, item_kind::kEquipment, INT32_MAX, 0});
  ShopItemList() = {12, 18};
  ASSERT_TRUE(OpenShopMenu());
  ASSERT_NE(OpenShopTradeMenu(Window(kShopWindow), false), nullptr);
  // Opened directly with up to 3 pieces at 10 each; through the trade list the empty purse would
  // have refused the item first.
  CGameMenu* chooser = OpenQuantityMenu(Trade(), 5, 3, false, 12);
  CListMenu* counts = chooser->ItemList(0);
  ASSERT_EQ(Text(chooser), sjis(" 3個買う/ 2個買う/ 1個買う/-やめる-"));
  // Row 1 is two pieces: 2 × 10 = 20.
  GameMenuListCallback(counts, list_notify::kCursorMoved, 1, chooser);
  EXPECT_EQ(Total(), sjis("合計額：     20"));
  GameMenuListCallback(counts, list_notify::kCursorMoved, 3, chooser);
  EXPECT_EQ(Total(), "[40b0ff]" + sjis("合計額：      0")) << "quit counts none";
  CancelOn(chooser);
  chooser = OpenQuantityMenu(Trade(), 5, 999, false, 18);
  GameMenuListCallback(chooser->ItemList(0), list_notify::kCursorMoved, 0, chooser);
  // 999 × 2147483647 does not fit 32 bits; the total must stop at the largest value and not wrap
  // to a negative one, which would show as dashes.
  EXPECT_EQ(Total(), sjis("合計額：2147483647"));
}

// ---- the companion announcements ----

TEST_F(ShopTest, ANewCompanionIsUnitZeroAndTheFullPartyTailFollowsWhenItStaysHome) {
  // A record without unit 0 has nobody to announce: no box, a log line, and the same answer.
  testkit::ResetLog();
  EXPECT_EQ(AnnounceNewUnit(), 0);
  EXPECT_TRUE(ShownGameMenus().empty());
  EXPECT_FALSE(IconsHeld());
  EXPECT_NE(testkit::LogText().find("GM_AddUnit: the battle record holds no unit 0; no companion is announced."),
            std::string::npos);
  shop->AddUnit(0, "ゼロ", 205);
  for (bool member : {false, true}) {
    SCOPED_TRACE(member);
    // The party flag alone decides whether the tail about staying home is added; unit and name are
    // the same in both passes.
    shop->infos[0].flags = member ? unit_info_flag::kPartyMember : 0;
    EXPECT_EQ(AnnounceNewUnit(), 0);
    ASSERT_EQ(ShownGameMenus().size(), 1u);
    CGameMenu* box = ShownGameMenus().front();
    EXPECT_EQ(box->parent, nullptr);
    const std::string joined = sjis("『") + UnitGlyph(0, -1) + sjis("ゼロ』が仲間になった！");
    // Between the two sentences stands a line of one full-width space, which shows as a blank
    // line.
    EXPECT_EQ(Text(box), member ? joined : joined + sjis("/　/お供がいっぱいなので留守番を頼んだ"));
    EXPECT_TRUE(IconsHeld());
    // Closing the box must release the sheet on each pass, or the next pass would find it loaded
    // before its own box opened.
    CancelOn(box);
    EXPECT_TRUE(ShownGameMenus().empty());
    EXPECT_FALSE(IconsHeld());
  }
}

TEST_F(ShopTest, UnitsJustOutOfTheirCocoonsAreNamedOneALine) {
  shop->infos[1].cocoon = 0;
  shop->infos[2].cocoon = 3;
  shop->infos[3].cocoon = 0;
  // Drops the filters recorded so far, so the check below sees just the query made by the opening.
  shop->filters.clear();
  EXPECT_TRUE(OpenCocoonResult());
  EXPECT_EQ(shop->filters, (std::vector<uint32_t>{kCocoonUnitFilter}));
  ASSERT_EQ(ShownGameMenus().size(), 1u);
  CGameMenu* box = ShownGameMenus().front();
  // Units 1 and 3 have a cocoon value of 0 and are named in unit order; unit 2, with 3 left, is
  // passed over.
  EXPECT_EQ(Text(box), "[ffffff]" + sjis("『") + UnitGlyph(1, -1) + sjis("アルファ』が繭から飛び出した！/") +
                           "[ffffff]" + sjis("『") + UnitGlyph(3, -1) + sjis("ガンマ』が繭から飛び出した！"));
  EXPECT_TRUE(IconsHeld());
  // A box closed by anything else gives the reference back too.
  CloseAllGameMenus();
  EXPECT_FALSE(IconsHeld());

  // Values on both sides of 0: neither -1 nor 1 counts as just out, so nobody is left to name, no
  // box opens and no reference is taken.
  shop->infos[1].cocoon = -1;
  shop->infos[3].cocoon = 1;
  EXPECT_FALSE(OpenCocoonResult());
  EXPECT_TRUE(ShownGameMenus().empty());
  EXPECT_FALSE(IconsHeld());
}

}  // namespace
