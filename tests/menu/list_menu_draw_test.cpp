// List-menu drawing on the recording device: depth groups with the active
// menu in front, the cursor bar's pulse, frame pieces scaled by the item
// height, filters, scroll parts, the empty menu, notifications 15 and 19,
// and pointer placement.

#include <cmath>

#include "tests/menu/MenuDraws.h"
#include "tests/menu/MenuFixture.h"
#include "tests/testkit/FrameMetricsWriter.h"

namespace {

// The fixture installs a default frame, opens a scene and empties the draw records, so that menus
// created by a test carry frame textures and their quads can be counted. Tests draw one menu with
// Draw or all of them with DrawAll, then check the quads, the rectangles stored in the menu, the
// notifications caught by a Recorder, or the device states left behind. Which menu is active
// matters throughout, since the cursor bar and the front depth go to that one. Draw records and
// the menus' drawn marks outlast a draw, so tests clear them before drawing again where it
// matters.
class ListMenuDrawTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    // The frame goes in before any menu exists, because a menu takes the default frame when it is
    // created.
    CListMenu::SetDefaultFrame(WriteFrameImages().c_str());
    D3dapp->Device->BeginScene();
    D3dapp->Device->DrawRecords().clear();
  }
  // Reads the filter still set on sampler 0 after a draw, which is how tests learn the filtering
  // that the draw chose.
  static uint32_t Sampler(D3DSAMPLERSTATETYPE type) {
    uint32_t v = 0;
    D3dapp->Device->GetSamplerState(0, type, &v);
    return v;
  }
};

TEST_F(ListMenuDrawTest, DepthGroupsPutTheActiveMenuInFront) {
  std::map<std::string, float> depth;
  auto make = [&](const char* name, int group) {
    auto menu = CListMenu::Create(
        100, 100, 50, 48, 24,
        [&depth, name](CListMenu*, int code, intptr_t, void*) {
          // The depth is sampled in the notification before drawing, when DrawAll has already set
          // it for this menu.
          if (code == list_notify::kBeforeDraw) depth[name] = D3D_ScreenDepth;
          return 0;
        },
        nullptr, list_style::kNoInputBlock);
    CListMenuItem item;
    item.text = "x";
    menu->AddItem(item);
    menu->drawGroup = group;
    return menu;
  };
  // Creation order decides the depths, since menus of equal standing are taken newest first.
  auto a = make("a", 0), b = make("b", 0), c = make("c", 2), d = make("d", 2), e = make("e", 0);
  c->Activate();
  // An arbitrary value that differs from all the depths handed out, so a missing restore would
  // show.
  D3D_ScreenDepth = 0.5f;
  CListMenu::DrawAll();
  EXPECT_EQ(D3D_ScreenDepth, 0.5f) << "the depth is put back";
  // Newest first: e, d, b, a (c, the active one, last at the front depth).
  EXPECT_FLOAT_EQ(depth["c"], 0.01f);
  EXPECT_FLOAT_EQ(depth["e"], 0.02f);
  EXPECT_FLOAT_EQ(depth["d"], 0.03f);
  EXPECT_FLOAT_EQ(depth["b"], 0.04f);
  EXPECT_FLOAT_EQ(depth["a"], 0.05f) << "every menu of group 0 gets its own depth";

  // Two menus of the same positive group share one depth.
  depth.clear();
  // With a in front, c falls back into group 2 beside d and both get 0.03; in the first pass c was
  // active and had a depth to itself.
  a->Activate();
  // The marks of the first pass are removed so that the second DrawAll draws the menus anew.
  for (auto& m : CListMenu::Menus()) m->style &= ~list_style::kDrawn;
  CListMenu::DrawAll();
  EXPECT_FLOAT_EQ(depth["a"], 0.01f);
  EXPECT_FLOAT_EQ(depth["e"], 0.02f);
  EXPECT_FLOAT_EQ(depth["d"], 0.03f);
  EXPECT_FLOAT_EQ(depth["c"], 0.03f);
  EXPECT_FLOAT_EQ(depth["b"], 0.04f);
}

TEST_F(ListMenuDrawTest, DrawAllSetsAndRestoresItsStatesAndSendsNineteenToShownMenus) {
  // Separate recorders show which of the two menus was notified.
  Recorder r, h;
  auto shown = MakeMenu(r, 2);
  auto hidden = MakeMenu(h, 2, list_style::kNoInputBlock | list_style::kHidden);
  uint32_t zfunc = 0;
  // A distinctive value is set beforehand, so finding 7 afterwards proves that DrawAll put the
  // state back.
  D3dapp->Device->SetRenderState(D3DRS_ALPHAREF, 7);
  CListMenu::DrawAll();
  EXPECT_EQ(r.Of(list_notify::kAfterAllDrawn).size(), 1u);
  EXPECT_TRUE(h.Of(list_notify::kAfterAllDrawn).empty());
  EXPECT_TRUE(h.Of(list_notify::kBeforeDraw).empty());
  uint32_t ref = 0;
  D3dapp->Device->GetRenderState(D3DRS_ALPHAREF, &ref);
  EXPECT_EQ(ref, 7u);
  D3dapp->Device->GetRenderState(D3DRS_ZFUNC, &zfunc);
  EXPECT_NE(zfunc, 0u);
}

TEST_F(ListMenuDrawTest, TheCursorBarPulsesWithTheAbsoluteCosineOfTwiceTheTime) {
  Recorder r;
  auto menu = MakeMenu(r, 3, list_style::kNoInputBlock, 100, 100, 80, 72);
  menu->Activate();
  // The alpha is |cos 2t| × 255, rounded. At 0.3 s, cos 0.6 = 0.825 gives 210; at 1.2 s, cos 2.4 =
  // −0.737 gives 188, which only comes out right with the absolute value.
  struct Case {
    double t;
    uint32_t alpha;
  } cases[] = {
      {0.0, 255}, {0.785, 0}, {0.3, uint32_t(std::lround(std::fabs(std::cos(0.6)) * 255))}, {1.2, 188}};
  for (const Case& c : cases) {
    D3dapp->Device->DrawRecords().clear();
    // The pulse clock is set by hand, so no time has to pass between the cases.
    ListMenus().sinceCursorMoved = c.t;
    menu->Draw();
    auto fills = Fills(DrawnQuads());
    ASSERT_EQ(fills.size(), 1u) << c.t;
    EXPECT_EQ(fills[0].color, c.alpha << 24 | 0x0000A0u) << c.t;
    EXPECT_EQ(fills[0].Left(), 100);
    // The cursor of a new menu is on item 0, so the bar covers the first row: the full inner width
    // and one item height.
    EXPECT_EQ(fills[0].Top(), 100);
    EXPECT_EQ(fills[0].Width(), 80);
    EXPECT_EQ(fills[0].Height(), 24);
  }
  // Only the active menu has a bar, and not on an item that refuses it.
  menu->items[0].flags = list_item_flag::kNoCursorBar;
  D3dapp->Device->DrawRecords().clear();
  menu->Draw();
  EXPECT_TRUE(Fills(DrawnQuads()).empty());
}

TEST_F(ListMenuDrawTest, ItemHeight48DoublesTheFramePiecesAndUsesLinearFiltering) {
  Recorder r;
  auto small = CListMenu::Create(100, 100, 80, 48, 24, r.Callback(), nullptr, list_style::kNoInputBlock);
  small->Draw();
  auto corners = QuadsOf(DrawnQuads(), small->frame[CListMenu::kCorners].get());
  ASSERT_EQ(corners.size(), 4u);
  // Each corner is a quarter of the 16 × 16 picture, so 8 pixels at item height 24 and twice that
  // at 48.
  EXPECT_EQ(corners[0].Width(), 8);
  EXPECT_EQ(corners[0].Left(), 100 - 8);
  // Point filtering keeps unscaled pieces sharp; this must be read before the next menu draws and
  // changes the state.
  EXPECT_EQ(Sampler(D3DSAMP_MAGFILTER), uint32_t(D3DTEXF_POINT));

  D3dapp->Device->DrawRecords().clear();
  auto large = CListMenu::Create(300, 100, 80, 96, 48, r.Callback(), nullptr, list_style::kNoInputBlock);
  large->Draw();
  corners = QuadsOf(DrawnQuads(), large->frame[CListMenu::kCorners].get());
  ASSERT_EQ(corners.size(), 4u);
  EXPECT_EQ(corners[0].Width(), 16);
  EXPECT_EQ(corners[0].Height(), 16);
  EXPECT_EQ(corners[0].Left(), 300 - 16);
  // The two 16s cancel: the outer edge is at 396 and the piece is 16 wide, so it starts at 380,
  // the inner right edge.
  EXPECT_EQ(corners[1].Left(), 300 + 80 + 16 - 16) << "the right column";
  auto sides = QuadsOf(DrawnQuads(), large->frame[CListMenu::kSideEdges].get());
  ASSERT_EQ(sides.size(), 2u);
  EXPECT_EQ(sides[0].Width(), 16);
  EXPECT_EQ(Sampler(D3DSAMP_MAGFILTER), uint32_t(D3DTEXF_LINEAR));

  // A scaled screen filters linearly even at item height 24.
  GetMenuSettings().screenScale = 1.5;
  small->Draw();
  EXPECT_EQ(Sampler(D3DSAMP_MINFILTER), uint32_t(D3DTEXF_LINEAR));
}

TEST_F(ListMenuDrawTest, TheBackgroundTilesUnscaledOverTheFramedArea) {
  testkit::WriteFrameMetrics({0, 0, 2, 3, 4, 5});
  // Metrics read earlier are dropped so that the new menu picks up the values just written.
  CListMenu::ClearFrameMetrics();
  Recorder r;
  auto menu = CListMenu::Create(100, 100, 80, 48, 24, r.Callback(), nullptr, list_style::kNoInputBlock);
  menu->Draw();
  auto back = QuadsOf(DrawnQuads(), menu->frame[CListMenu::kBackground].get());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].Left(), 100 - 8 + 2);
  EXPECT_EQ(back[0].Top(), 100 - 8 + 3);
  // The last four metrics act as insets from the left, top, right and bottom outer edges: the
  // width is 96 − 2 − 4 = 90, from 94 to 184.
  EXPECT_EQ(back[0].Width(), 2 * 8 - 4 + 80 - 2);
  // Texels: (2, 3) to (16 − 4 + 80, 16 − 5 + 48) over a 16-texel pattern.
  EXPECT_FLOAT_EQ(back[0].u0, 2.0f / 16);
  // Texels 2 to 92 cover the 90 pixels one to one; 92 / 16 = 5.75 is beyond 1, so the pattern
  // repeats instead of stretching.
  EXPECT_FLOAT_EQ(back[0].u1, 92.0f / 16);
  EXPECT_FLOAT_EQ(back[0].v1, 59.0f / 16);
}

TEST_F(ListMenuDrawTest, AnEmptyMenuDrawsItsFrameOnly) {
  Recorder r;
  auto menu = CListMenu::Create(100, 100, 80, 48, 24, r.Callback(), nullptr, list_style::kNoInputBlock);
  // Activated on purpose: an active menu would show a bar if it had an item to put it on.
  menu->Activate();
  EXPECT_EQ(menu->Draw(), 1);
  auto quads = DrawnQuads();
  EXPECT_TRUE(Fills(quads).empty()) << "no cursor bar";
  EXPECT_TRUE(QuadsOf(quads, menu->frame[CListMenu::kScrollParts].get()).empty());
  EXPECT_EQ(quads.size(), 1u + 4u + 2u + 2u) << "background, corners, side and top/bottom edges";
  // A right edge of 0 stands for a scroll part that is not shown.
  EXPECT_EQ(menu->thumbRect.right, 0);
}

TEST_F(ListMenuDrawTest, ScrollPartsShowWhereTheListContinues) {
  Recorder r;
  // A height of 72 holds three rows of 24, so seven of the ten items lie below the visible part.
  auto menu = MakeMenu(r, 10, list_style::kNoInputBlock, 100, 100, 80, 72);
  menu->Activate();
  menu->Draw();
  EXPECT_EQ(menu->upMarkRect.right, 0) << "at the top: no up mark";
  EXPECT_GT(menu->downMarkRect.right, 0);
  EXPECT_GT(menu->thumbRect.bottom, menu->thumbRect.top);
  const int thumbTop = menu->thumbRect.top;
  // Showing item 5 in three rows needs a scroll offset of at least 3, so there are now items above
  // the view too.
  menu->MoveCursor(5);
  menu->Draw();
  EXPECT_GT(menu->upMarkRect.right, 0);
  EXPECT_GT(menu->thumbRect.top, thumbTop) << "the thumb follows the scroll offset";
  // Both marks and the thumb were set by earlier draws, so the zeros below show that Draw resets
  // the rectangles of parts it leaves out.
  menu->style |= list_style::kNoMarks | list_style::kNoThumb;
  menu->Draw();
  EXPECT_EQ(menu->upMarkRect.right, 0);
  EXPECT_EQ(menu->downMarkRect.right, 0);
  EXPECT_EQ(menu->thumbRect.right, 0);
}

TEST_F(ListMenuDrawTest, AHandledFifteenDrawsNothingButMarksTheMenuDrawn) {
  Recorder r;
  r.answers[list_notify::kBeforeDraw] = 1;
  auto menu = MakeMenu(r, 3);
  menu->Activate();
  menu->Draw();
  EXPECT_TRUE(DrawnQuads().empty());
  // The owner's answer replaces the drawing but the menu still counts as drawn, and no
  // notification after the draw follows.
  EXPECT_TRUE(menu->style & list_style::kDrawn);
  EXPECT_TRUE(r.Of(list_notify::kAfterDraw).empty());
  // Inert and hidden menus draw nothing either; only the inert one counts as drawn.
  auto inert = MakeMenu(r, 2, list_style::kNoInputBlock | list_style::kInert);
  auto hidden = MakeMenu(r, 2, list_style::kNoInputBlock | list_style::kHidden);
  inert->Draw();
  hidden->Draw();
  EXPECT_TRUE(inert->style & list_style::kDrawn);
  EXPECT_FALSE(hidden->style & list_style::kDrawn);
  EXPECT_TRUE(DrawnQuads().empty());
}

TEST_F(ListMenuDrawTest, ItemTextsGoThroughSixteenAndAHandledAnswerSkipsTheText) {
  Recorder r;
  auto menu = MakeMenu(r, 2, list_style::kNoInputBlock, 100, 100, 80, 48);
  std::vector<CListMenuItemDraw> seen;
  r.hook = [&](CListMenu*, int code, intptr_t argument) {
    // The structure is copied inside the hook, as the argument is only a pointer to it.
    if (code == list_notify::kBeforeItemDraw) seen.push_back(*reinterpret_cast<CListMenuItemDraw*>(argument));
  };
  menu->Draw();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].index, 1);
  EXPECT_EQ(seen[1].top, 124);
  EXPECT_EQ(seen[1].height, 24);
  // The owner gets the address of the menu's own item, not of a copy.
  EXPECT_EQ(seen[1].item, &menu->items[1]);
  const size_t withText = DrawnQuads().size();

  D3dapp->Device->DrawRecords().clear();
  // Only the item notification is answered, so the frame is still drawn and the drop in quads
  // comes from the texts.
  r.answers[list_notify::kBeforeItemDraw] = 1;
  menu->Draw();
  EXPECT_LT(DrawnQuads().size(), withText);
}

TEST_F(ListMenuDrawTest, PendingPointerPlacementJumpsOrGlidesToTheCursorRow) {
  Recorder r;
  auto menu = MakeMenu(r, 3, list_style::kNoInputBlock, 100, 100, 80, 72);
  menu->Activate();
  // The pointer starts left of and above the bar, which spans x 100 to 180 and y 100 to 124.
  // Gliding only sets a target: x is brought to 100 + 8, y to the row's middle, 100 + 12.
  host_->pointer = win32::POINT{50, 50};
  menu->Draw();
  EXPECT_TRUE(host_->puts.empty());
  EXPECT_EQ(g_cursorTargetX, 108) << "clamped 8 pixels inside the bar";
  EXPECT_EQ(g_cursorTargetY, 112);
  // The request is used up by the draw, so the pointer is not pulled back on later frames.
  EXPECT_FALSE(menu->style & list_style::kPlacePointer);

  menu->style |= list_style::kPlacePointer | list_style::kPointerJumps;
  menu->Draw();
  ASSERT_EQ(host_->puts.size(), 1u);
  // A jump ignores where the pointer was and goes to the bar's last pixel column, 180 − 1.
  EXPECT_EQ(host_->puts[0].x, 179);
  EXPECT_EQ(host_->puts[0].y, 112);
}

TEST_F(ListMenuDrawTest, FitTextShrinksTheFontOfATooWideItemOnce) {
  Recorder r;
  auto menu = CListMenu::Create(100, 100, 40, 24, 24, r.Callback(), nullptr, list_style::kNoInputBlock);
  // The inner width of 40 is too narrow for the text below, which forces the fit.
  menu->fitText = 1;
  CListMenuItem item;
  item.text = "a rather long text";
  menu->AddItem(item);
  menu->Draw();
  ASSERT_TRUE(menu->fittedFonts[0]);
  EXPECT_LT(menu->fittedFonts[0]->LogFont.lfHeight, menu->font->LogFont.lfHeight);
  // The same font object after a second draw shows that the fitted font is kept, not made or
  // shrunk again each frame.
  D3DFont* first = menu->fittedFonts[0].get();
  menu->Draw();
  EXPECT_EQ(menu->fittedFonts[0].get(), first);
}

TEST_F(ListMenuDrawTest, WithoutFrameImagesOnlyTheBarAndTextsAreDrawn) {
  // Replaces the frame installed by the fixture: the call reports 1 and leaves all default
  // textures empty for menus created from here on.
  EXPECT_EQ(CListMenu::SetDefaultFrame((testkit::ProgramFolder() / "bmp" / "none.png").string().c_str()), 1);
  for (auto& t : ListMenus().defaultFrame) EXPECT_FALSE(t);
  Recorder r;
  auto menu = MakeMenu(r, 3, list_style::kNoInputBlock, 100, 100, 80, 48);
  menu->Activate();
  EXPECT_EQ(menu->borderWidth, 0);
  // Without frame pieces the border is 0, so the outer and inner rectangles meet.
  EXPECT_EQ(menu->outer.left, menu->inner.left);
  EXPECT_EQ(menu->Draw(), 1);
  auto quads = DrawnQuads();
  EXPECT_EQ(Fills(quads).size(), 1u);
  // Three items in two rows would call for a thumb, but there is no scroll picture to draw it
  // from.
  EXPECT_EQ(menu->thumbRect.right, 0);
  for (const DrawnQuad& q : quads) EXPECT_TRUE(!q.textured || q.texture != nullptr);
}

}  // namespace
