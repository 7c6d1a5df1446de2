// The reading seams joined to the adventure: the backlog's fonts come from the
// message fonts, the window's style, text bottom and voice level are the
// services' own, and the open backlog hides the shown list menus and gives
// them back when it closes.

#include <filesystem>

#include "adv/AdventureProcess.h"
#include "adv/AdventureServices.h"
#include "adv/Backlog.h"
#include "adv/CommandSeams.h"
#include "adv/LinkAreas.h"
#include "adv/ReadingSeams.h"
#include "adv/SaveReplay.h"
#include "app/Cursor.h"
#include "app/MainSettings.h"
#include "app/Process.h"
#include "app/dx/D3DFont.h"
#include "app/dx/DIApplication.h"
#include "app/dx/GDIPLUS.h"
#include "engine/VoiceSetting.h"
#include "menu/ListMenu.h"
#include "script/ScriptProcess.h"
#include "script/ScriptRunner.h"
#include "script_api/ScriptApi.h"
#include "tests/adv/AdvFixture.h"
#include "tests/adv/ServicesFixture.h"

namespace {

namespace fs = std::filesystem;

// The fixture for tests that check each reading seam against the service or global behind it. The
// tests write process-wide state (voice level, cursor target, installed pointer, menu list), so
// whatever a new test changes there must be undone in TearDown or in the test itself.
class ReadingLinksTest : public ServicesProcessTest {
 protected:
  void TearDown() override {
    // These globals outlive a test. A level of 0 or 7000, or a glide target of 40, 60, would
    // otherwise carry over into the next one.
    g_voiceLevel = 10000;
    g_cursorTargetX = g_cursorTargetY = -1;
    SetCursorPointer(nullptr);
    // Menus are destroyed while the base fixture's services and device still stand, so this has to
    // come before the base TearDown.
    CListMenu::DestroyAll();
    ServicesProcessTest::TearDown();
  }
  // Returns null when the menu can't be created, so callers assert on the result before using it.
  static std::shared_ptr<CListMenu> MenuWithItem() {
    auto menu = CListMenu::Create(40, 30, 150, 96, 24, nullptr, nullptr, list_style::kNoInputBlock);
    if (!menu) return nullptr;
    CListMenuItem item;
    item.text = "Item";
    menu->AddItem(item);
    return menu;
  }
};

TEST_F(ReadingLinksTest, TheBacklogGetsTheWindowFontAndAFontPerOtherStyle) {
  ASSERT_NE(AdvServices(), nullptr);
  ReadingSeams& seams = ReadingServices();
  const FontStyle window = seams.WindowFontStyle();
  EXPECT_EQ(window.LogFont.lfHeight, AdvServices()->Current().fontOverride.LogFont.lfHeight);

  // A null style asks for the window's own font. The next check compares pointers, so an equal
  // style must yield the very same object and not merely a similar font.
  const std::shared_ptr<const MessageFont> windowFont = seams.BacklogFont(nullptr);
  ASSERT_NE(windowFont, nullptr);
  EXPECT_EQ(seams.BacklogFont(&window), windowFont) << "the window's own style shares its font";

  FontStyle bigger = window;
  // Adding 10 gives a taller font only while lfHeight is not negative. With GDI's negative
  // heights, -24 + 10 would be -14, a smaller font, and the height check below would fail.
  bigger.LogFont.lfHeight = window.LogFont.lfHeight + 10;
  const std::shared_ptr<const MessageFont> other = seams.BacklogFont(&bigger);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, windowFont);
  EXPECT_GT(other->Height(), windowFont->Height());
}

// The message font's size is the 1024 x 576 picture's: in a window of 800 x 600 (the picture 800 x 450 between
// margins above and below) the 33 columns of the text block, its name and its click-wait icon stand inside the
// picture, the font at its scale; at the design size the lengths are the setting's own.
TEST_F(ReadingLinksTest, TheTextBlockStaysInsideAPictureDrawnSmaller) {
  AdventureServices& s = *AdvServices();
  // A copy, because the loop overwrites the shared screen through a reference. The checks in the
  // loop are EXPECTs, which don't leave the test, so the restore at the end is reached even when
  // one fails.
  const AdventureScreen kept = AdvScreen();
  s.MessageStyle.Size = 24;
  struct Case {
    int width, height;
    win32::RECT visual;
    double scale;
    // The expected m.h for size 24. The rectangles follow from the scale: 800 / 1024 = 0.78125
    // makes the picture 576 * 0.78125 = 450 high, with margins of (600 - 450) / 2 = 75. In the
    // wide case 1024 * 600 / 576 is about 1067, leaving about 107 on each side.
    int h;
  } cases[] = {{1024, 576, {0, 0, 1024, 576}, 1.0, 26},
               {800, 600, {0, 75, 800, 525}, 0.78125, 19},
               {1280, 600, {107, 0, 1173, 600}, 600 / 576.0, 27}};
  for (const Case& c : cases) {
    AdventureScreen& screen = AdvScreen();
    screen.width = uint32_t(c.width), screen.height = uint32_t(c.height);
    screen.visual = c.visual;
    screen.baseScale = c.scale;
    // Read only after the screen is set, since the metrics depend on its scale.
    const MessageMetrics m = s.Metrics();
    EXPECT_EQ(m.h, c.h) << c.width;
    EXPECT_EQ(ReadingServices().MessageFontSize(), m.F) << c.width;
    const MessageGeometry g = ComputeMessageGeometry(kLowerWindow, s.View(), m);
    for (int point : {1, 2}) {
      EXPECT_GE(g.Points[point].X, c.visual.left) << c.width << " point " << point;
      EXPECT_GE(g.Points[point].Y, c.visual.top) << c.width << " point " << point;
    }
    // The block is 33 columns of m.h each: 858 pixels at full size, 627 at the smaller scale.
    EXPECT_LE(g.Points[2].X + 33 * m.h, c.visual.right) << c.width;
    EXPECT_LE(g.Points[0].X + m.h, c.visual.right) << c.width << ": the click-wait icon";
  }
  AdvScreen() = kept;
}

TEST_F(ReadingLinksTest, TheBarSideAndTheVoiceSeamsAreTheServices) {
  AdventureServices& s = *AdvServices();
  ReadingSeams& seams = ReadingServices();
  const MessageGeometry g = ComputeMessageGeometry(kLowerWindow, s.View(), s.Metrics());
  EXPECT_EQ(seams.LowerWindowTextBottom(), g.Points[2].Y + s.Metrics().r);
  // The text bottom is Points[2].Y + r, so r cancels out and this checks that the text block
  // starts above the picture's bottom edge.
  EXPECT_LT(seams.LowerWindowTextBottom(), AdvScreen().visual.bottom + s.Metrics().r);

  g_voiceLevel = 0;
  EXPECT_EQ(seams.VoiceLevel(), 0) << "a muted voice level turns replay off";
  g_voiceLevel = 7000;
  EXPECT_EQ(seams.VoiceLevel(), 7000);

  ASSERT_NE(s.Voices, nullptr);
  // Cleared first, so that a true value afterwards can only come from the seam.
  s.Voices->StopBeforeNextVoice = false;
  seams.StopVoicesBeforeNextVoice();
  EXPECT_TRUE(s.Voices->StopBeforeNextVoice);
}

TEST_F(ReadingLinksTest, OpeningTheBacklogHidesShownListMenusAndClosingGivesThemBack) {
  auto first = MenuWithItem();
  auto second = MenuWithItem();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  first->Activate();
  second->Activate();
  // The menu activated last is the active one, so the order of the two calls above matters for the
  // checks on Active().
  ASSERT_EQ(CListMenu::Active(), second.get());
  ASSERT_FALSE(CListMenu::AllHidden());

  ReadingSeams& seams = ReadingServices();
  seams.HideListMenusForBacklog();
  EXPECT_TRUE(CListMenu::AllHidden());
  EXPECT_EQ(CListMenu::Active(), nullptr);

  seams.RestoreListMenusAfterBacklog();
  // Each menu's flag is checked by itself, because AllHidden() turning false would not show that
  // both came back.
  EXPECT_FALSE(first->style & list_style::kHidden);
  EXPECT_FALSE(second->style & list_style::kHidden);
  // Before hiding, the second menu was active; now the first is. The expected result therefore
  // depends on the order in which menus are given back, with the first one last.
  EXPECT_EQ(CListMenu::Active(), first.get()) << "the last menu given back is active";
}

TEST_F(ReadingLinksTest, AMenuDestroyedWhileTheBacklogIsOpenIsNotGivenBack) {
  auto first = MenuWithItem();
  auto second = MenuWithItem();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  first->Activate();
  second->Activate();
  ReadingSeams& seams = ReadingServices();
  seams.HideListMenusForBacklog();
  CListMenu* gone = first.get();
  // The test's own reference goes first, so it can't keep the menu alive past Delete. The raw
  // pointer only names the menu for that call.
  first.reset();
  CListMenu::Delete(gone);
  seams.RestoreListMenusAfterBacklog();
  EXPECT_FALSE(second->style & list_style::kHidden);
  // With the first menu gone, the second is the last one given back and so becomes active, unlike
  // in the test above.
  EXPECT_EQ(CListMenu::Active(), second.get());
  EXPECT_EQ(CListMenu::Menus().size(), 1u);
}

TEST_F(ReadingLinksTest, TheOpenBacklogHidesTheMenusAndKeepsItsStyleFontsUntilItCloses) {
  auto menu = MenuWithItem();
  ASSERT_NE(menu, nullptr);
  menu->Activate();
  BacklogAddEntry("Hello.", "", "", "");
  // The hide seam is not called here: the hidden menu below shows that opening the backlog reaches
  // it by itself, as closing does for the restore.
  OpenBacklog(false);
  ASSERT_TRUE(IsBacklogShown());
  EXPECT_TRUE(menu->style & list_style::kHidden);
  EXPECT_EQ(CListMenu::Active(), nullptr);

  ReadingSeams& seams = ReadingServices();
  FontStyle style = seams.WindowFontStyle();
  // Makes the style differ from the window's, which would otherwise just get the shared window
  // font.
  style.LogFont.lfHeight += 6;
  // Holding this pointer keeps the font alive, so a newly made font can't reuse its address and
  // pass the equality check by chance.
  const std::shared_ptr<const MessageFont> kept = seams.BacklogFont(&style);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(seams.BacklogFont(&style), kept) << "a style seen again while open reuses its font";

  CloseBacklog();
  EXPECT_FALSE(IsBacklogShown());
  EXPECT_FALSE(menu->style & list_style::kHidden);
  EXPECT_EQ(CListMenu::Active(), menu.get());
  // Only a usable font is required after closing; it need not be the one kept while the backlog
  // was open.
  EXPECT_NE(seams.BacklogFont(&style), nullptr) << "the closing fade still gets a font";
}

// A pointer that stays where it was put, whatever window the suite left open.
class KeptPointer : public CursorPointer {
 public:
  win32::POINT Position() override { return at; }
  void MoveTo(win32::POINT position) override { at = position; }
  win32::POINT at{0, 0};
};

TEST_F(ReadingLinksTest, TheButtonsPlaceThePointerOrSetItGliding) {
  // Installed before any move, so the positions read back are those the seam wrote and not the
  // real mouse's.
  SetCursorPointer(std::make_shared<KeptPointer>());
  ReadingSeams& seams = ReadingServices();
  EXPECT_EQ(seams.PointerMoveState(), 0);

  EXPECT_TRUE(seams.MovePointer(300, 500, false));
  EXPECT_EQ(GetCursorPointer().Position().x, 300);
  EXPECT_EQ(GetCursorPointer().Position().y, 500);
  EXPECT_EQ(g_cursorTargetX, -1) << "a placed pointer has no glide left";

  // With the last argument true only the target is stored, and the pointer stays at 300, 500; with
  // false it is moved at once.
  EXPECT_TRUE(seams.MovePointer(40, 60, true));
  EXPECT_EQ(g_cursorTargetX, 40);
  EXPECT_EQ(g_cursorTargetY, 60);
  EXPECT_EQ(GetCursorPointer().Position().x, 300) << "a glide leaves the pointer for the cursor's step";

  EXPECT_FALSE(seams.MovePointer(40, 5000, true)) << "a point below the client area";
  // Points outside the client area are refused in both modes. A negative x could not serve as a
  // glide target anyway, as -1 marks that there is none.
  EXPECT_FALSE(seams.MovePointer(-1, 10, false));

  // Ends on 0, the state found at the start, because TearDown does not reset it.
  for (int state : {2, 1, 0}) {
    seams.SetPointerMoveState(state);
    EXPECT_EQ(seams.PointerMoveState(), state);
  }
}

}  // namespace
