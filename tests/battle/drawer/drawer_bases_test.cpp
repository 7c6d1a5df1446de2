// The drawer bases: cell areas and their versions, placement of positioned
// drawers, the sort keys, and the member drawers the installed maker builds,
// drawn through the battle's overlay pass.

#include "battle/drawer/drawer_bases.h"
#include "battle/drawer/grid_panels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Process.h"
#include "app/dx/D3DApplication.h"
#include "battle/system/battle_record.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/unit_drawers.h"
#include "tests/testkit/AppDevice.h"

namespace {

namespace kb = kestrin::battle;

// Places a drawer by a screen point; the grid position and the world point are cleared.
void set_screen_point(kb::tri_position_drawer_t& drawer, const D3DXVECTOR3& point) {
  // The fields are written directly, and the screen offset is left alone; the test of the sources
  // relies on the offset surviving this.
  drawer.screen_point = point;
  drawer.grid_position.reset();
  drawer.world_point.reset();
}
using kestrin::field::grid_2;

// The values are the kind, the height above the floor, the image and the colour; a panel has no
// image, so that place is 0.
kb::drawer_args_t PanelArgs(uint32_t colour) { return {kb::drawer_kind_t::grid_panel, 0.08f, 0, colour}; }

TEST(DrawerPasses, FieldPassesMapToDrawerPasses) {
  // Several field passes can lead to one drawer pass, as 0 and 5 both do. -1 means that no drawer
  // belongs to that field pass, which holds for 2, 6, 11 and 12 and for the unknown pass -1.
  const std::pair<int, int> cases[] = {{0, 0},  {5, 0},  {1, 1},  {3, 2},  {4, 3},  {10, 8},
                                       {13, 10}, {2, -1}, {6, -1}, {11, -1}, {12, -1}, {-1, -1}};
  for (const auto& [field_pass, drawer_pass] : cases) EXPECT_EQ(kb::drawer_pass_of(field_pass), drawer_pass) << field_pass;
}

TEST(GridArea, CellsAreSortedAndOnlyARealChangeRaisesTheVersion) {
  kb::grid_area_drawer_t area(PanelArgs(0), nullptr);
  EXPECT_EQ(area.version, 1);
  // (2, 1) is given twice and is kept once. Sorting puts row 1 before row 3, and within row 1 x
  // decides.
  area.set_cells({5, 5}, {{2, 1}, {0, 3}, {1, 1}, {2, 1}});
  const std::vector<grid_2> sorted{{1, 1}, {2, 1}, {0, 3}};
  EXPECT_EQ(area.cells, sorted) << "sorted y first, without repeats";
  EXPECT_EQ(area.version, 2);

  // The same set permuted and repeated keeps the version; the anchor is stored anyway.
  area.set_cells({7, 7}, {{0, 3}, {2, 1}, {1, 1}, {0, 3}});
  // Comparison happens after sorting and removing repeats, so neither order nor duplicates count
  // as a change. Code that rebuilds its geometry when the version moves is spared the work.
  EXPECT_EQ(area.version, 2);
  EXPECT_EQ(area.centre, grid_2(7, 7));
  EXPECT_EQ(area.cells, sorted);

  // One cell replaces three, a real change, so the version goes from 2 to 3.
  area.set_single_cell({9, 2});
  EXPECT_EQ(area.centre, grid_2(9, 2));
  EXPECT_EQ(area.cells, (std::vector<grid_2>{{9, 2}}));
  EXPECT_EQ(area.version, 3);

  const std::vector<grid_2> kept{{4, 4}, {3, 4}};
  // The copy form sorts its own copy and otherwise acts like set_cells, including the new anchor
  // and the raised version.
  area.set_cells_copy({4, 4}, kept);
  EXPECT_EQ(kept, (std::vector<grid_2>{{4, 4}, {3, 4}})) << "the copy form leaves the caller's vector";
  EXPECT_EQ(area.cells, (std::vector<grid_2>{{3, 4}, {4, 4}}));
  EXPECT_EQ(area.centre, grid_2(4, 4));
  EXPECT_EQ(area.version, 4);

  // The version skips 0.
  area.version = -1;
  // Counting on from -1 would give 0, so the version goes straight to 1.
  area.set_single_cell({1, 2});
  EXPECT_EQ(area.version, 1);
}

TEST(GridArea, APanelsColourChangeRaisesTheVersionOnce) {
  kb::grid_panel_drawer_t panel(PanelArgs(0x8000ff00), nullptr);
  // The colour belongs to what the version covers, so a new one raises it from 1 to 2, while
  // setting the same value again does nothing.
  panel.set_colour(0x3000ff00);
  EXPECT_EQ(panel.colour(), 0x3000ff00u);
  EXPECT_EQ(panel.version, 2);
  panel.set_colour(0x3000ff00);
  EXPECT_EQ(panel.version, 2);
  // The battle holds its panels as drawer_t, so set_colour has to reach the panel's own version
  // through that type.
  kb::drawer_t& base = panel;
  base.set_colour(0x8000ff00);
  EXPECT_EQ(panel.version, 3) << "reached through the battle's drawer type";
}

class recording_mark_t : public kb::tri_position_drawer_t {
 public:
  using tri_position_drawer_t::tri_position_drawer_t;
  // Notes the old pixel and the distance moved, so a test can check both the values and how often
  // the drawer called back.
  void on_moved(const int32_t (&old)[2], const D3DXVECTOR3&, float dx, float dy) override {
    // A move from the unplaced pixel is about 2.1e9 wide, past any int: kept as 0.
    auto whole = [&](float d) { return old[0] == unplaced ? 0 : static_cast<int32_t>(d); };
    moves.push_back({old[0], old[1], whole(dx), whole(dy)});
  }
  void on_depth_changed(float d) override { depths.push_back(d); }
  std::vector<std::vector<int32_t>> moves;
  std::vector<float> depths;
};

TEST(PositionedDrawer, PlacesOnThePixelRoundedHalfToEven) {
  recording_mark_t mark({kb::drawer_kind_t::text}, nullptr);
  // INT32_MIN marks a drawer that has not been placed yet, and its depth starts at 1.
  EXPECT_EQ(mark.pixel[0], INT32_MIN);
  EXPECT_EQ(mark.depth, 1.0f);
  struct place_case_t {
    float x, y;
    int32_t px, py;
  };
  // Halves go to the even neighbour: 12.5 to 12, 13.5 to 14 and -2.5 to -2. Other values go to the
  // nearest whole number, so -0.6 becomes -1 and not 0 as truncation would give.
  const place_case_t cases[] = {{12.5f, 13.5f, 12, 14}, {-2.5f, 0.4f, -2, 0}, {13.49f, -0.6f, 13, -1}};
  for (const place_case_t& c : cases) {
    set_screen_point(mark, D3DXVECTOR3(c.x, c.y, 0.5f));
    mark.update_screen_position(false);
    EXPECT_EQ(mark.pixel[0], c.px) << c.x;
    EXPECT_EQ(mark.pixel[1], c.py) << c.y;
  }
  ASSERT_EQ(mark.moves.size(), 3u);
  EXPECT_EQ(mark.moves[0][0], INT32_MIN) << "the old pixel comes first";
  // The second move starts at (12, 14) and ends at (-2, 0), so both distances are -14.
  EXPECT_EQ(mark.moves[1], (std::vector<int32_t>{12, 14, -14, -14}));
  // The three points share depth 0.5, so the callback came for the step from 1 to 0.5 and not
  // again.
  EXPECT_EQ(mark.depths, (std::vector<float>{0.5f})) << "the depth changed once";

  // Unchanged pixels and quiet placements call nothing back.
  set_screen_point(mark, D3DXVECTOR3(13.2f, -1.2f, 0.5f));
  mark.update_screen_position(false);
  set_screen_point(mark, D3DXVECTOR3(40.0f, 40.0f, 0.25f));
  // With true the pixel, the depth and the sort key are all updated but neither callback runs.
  mark.update_screen_position(true);
  EXPECT_EQ(mark.moves.size(), 3u);
  EXPECT_EQ(mark.depths.size(), 1u);
  EXPECT_EQ(mark.pixel[0], 40);
  EXPECT_EQ(mark.depth, 0.25f);
  EXPECT_EQ(mark.sort_key, 0.25f);

  // A point that is not finite keeps the pixel and depth.
  set_screen_point(mark, D3DXVECTOR3(std::nanf(""), 3.0f, 0.1f));
  // The whole point is refused when one coordinate is not finite, so the valid depth 0.1 is not
  // taken over either.
  mark.update_screen_position(false);
  EXPECT_EQ(mark.pixel[0], 40);
  EXPECT_EQ(mark.depth, 0.25f);
}

TEST(PositionedDrawer, SourcesClearEachOtherAndTheOffsetNeedsACamera) {
  recording_mark_t mark({kb::drawer_kind_t::text}, nullptr);
  const uint32_t before = kb::drawer_generation();
  // This second drawer is built for its effect on the shared generation counter and is not used
  // again.
  recording_mark_t other({kb::drawer_kind_t::text}, nullptr);
  EXPECT_NE(kb::drawer_generation(), before) << "building a positioned drawer raises the generation";

  mark.set_world_point(D3DXVECTOR3(1, 2, 3));
  mark.set_screen_offset(0, 12);
  set_screen_point(mark, D3DXVECTOR3(5, 6, 0.5f));
  EXPECT_FALSE(mark.world_point);
  EXPECT_TRUE(mark.screen_offset) << "the offset stays";
  // Setting one source clears the others, so at most one of grid position, world point and screen
  // point is in force.
  mark.set_grid_position(kb::grid_position_t{});
  EXPECT_FALSE(mark.screen_point);
  // emplace returns a reference to the drawer's own stored point, so the setter is handed its own
  // member. It must clear the other sources without first destroying the value it was given.
  mark.set_world_point(mark.world_point.emplace(D3DXVECTOR3(7, 8, 9)));
  EXPECT_FALSE(mark.grid_position);
  EXPECT_EQ(mark.world_point->x, 7.0f) << "the stored value itself stays";

  // With an offset but no battle (no field camera): "empty.", pixel and depth kept.
  set_screen_point(mark, D3DXVECTOR3(5, 6, 0.5f));
  // The offset (0, 12) set earlier is still stored, and together with a world point it needs the
  // field camera, which a drawer without a battle cannot reach.
  mark.set_world_point(D3DXVECTOR3(7, 8, 9));
  try {
    mark.update_screen_position(false);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "empty.");
  }
  // The exception leaves the drawer as it was, still unplaced and at depth 1, so a caller that
  // catches it finds no half-made placement.
  EXPECT_EQ(mark.pixel[0], INT32_MIN);
  EXPECT_EQ(mark.depth, 1.0f);

  mark.set_screen_offset(0, 0);
  EXPECT_FALSE(mark.screen_offset) << "(0, 0) clears the stored offset";
}

// ---- the installed maker through the battle's passes ----

class recording_panel_t : public kb::grid_panel_drawer_t {
 public:
  // The three bases named before grid_panel_drawer_t are virtual ones, and C++ has the most
  // derived class construct those. They must be given the same arguments here, because what
  // grid_panel_drawer_t passes to them is then ignored. The log is borrowed and must outlive each
  // draw.
  recording_panel_t(const kb::drawer_args_t& a, kb::system_t* owner, std::vector<std::string>* log)
      : drawer_t(a), collision_drawer_t(a, owner), floor_drawer_t(a, owner), grid_panel_drawer_t(a, owner), log_(log) {}
  // Visibility is ignored on purpose here, so the log shows which panels the battle chose to ask;
  // a negative pass is refused.
  bool wants_draw(int32_t pass, int32_t, int32_t) override { return pass >= 0; }
  void draw(kb::draw_context_t& context, int32_t pass, int32_t, int32_t) override {
    context.engage();
    log_->push_back("panel " + std::to_string(args.colour) + " p" + std::to_string(pass));
  }

 private:
  std::vector<std::string>* log_;
};

class DrawerMaker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(640, 480));
    kestrin::reset_battle_record();
    kb::install_battle_drawers();
    kb::developer_switches()[0] = 0;
    // The maker is installed by now, so the battle's members are built with it. The record and the
    // switch are reset first because they are shared between tests.
    battle = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "battle_script");
  }
  void TearDown() override {
    // SetUp can stop at its assertion before a battle exists, and TearDown still runs then.
    if (battle) DeleteProcess(battle);
    kb::set_battle_drawers(nullptr);
    kb::developer_switches()[0] = 0;
    kestrin::reset_battle_record();
    DestroyD3DApplication();
  }
  kb::system_t* battle = nullptr;
};

// The members are reached through base types, so each cast also proves which base the maker built
// that member on.
TEST_F(DrawerMaker, MembersAreBuiltOnTheBasesAndHiddenButTheShadows) {
  auto* panel = dynamic_cast<kb::grid_panel_drawer_t*>(battle->grid_panels[0].get());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->colour(), 0x8000ff00u);
  EXPECT_FLOAT_EQ(panel->floor_height, 0.08f);
  EXPECT_EQ(panel->collision, battle->collision.get());
  auto* image = dynamic_cast<kb::grid_area_drawer_t*>(battle->grid_images[1].get());
  ASSERT_NE(image, nullptr);
  EXPECT_FLOAT_EQ(image->floor_height, 0.09f);
  EXPECT_EQ(image->args.image, 6);
  EXPECT_NE(dynamic_cast<kb::floor_drawer_t*>(battle->grid_lines.get()), nullptr);
  EXPECT_NE(dynamic_cast<kb::collision_drawer_t*>(battle->geo_panel.get()), nullptr);
  EXPECT_FALSE(panel->visible);
  // Shadows start visible, unlike the panels, but visible alone does not make a member draw:
  // wants_draw still answers no for it below.
  EXPECT_TRUE(battle->shadows->visible);
  for (const auto& member : {battle->grid_panels[3], battle->grid_images[0], battle->grid_lines, battle->shadows})
    EXPECT_FALSE(member->wants_draw(1, 0, 0)) << "nothing draws before its own drawing comes";
}

TEST_F(DrawerMaker, TheDeveloperSwitchRecoloursTheFirstPanelOnceAndShowsTheSecond) {
  std::vector<std::string> log;
  auto first = std::make_shared<recording_panel_t>(PanelArgs(0x8000ff00), battle, &log);
  auto second = std::make_shared<recording_panel_t>(PanelArgs(0x80ffff00), battle, &log);
  // The recording panels take the places of the maker's own, so the battle's overlay pass works on
  // them unchanged.
  battle->grid_panels[0] = first;
  battle->grid_panels[1] = second;

  battle->draw_overlays(1, 0, true);
  // Both panels would agree to draw, so the single entry shows that the battle itself leaves the
  // second one out while the switch is off.
  EXPECT_EQ(log, (std::vector<std::string>{"panel " + std::to_string(0x8000ff00u) + " p1"}));
  EXPECT_EQ(first->version, 1);

  kb::developer_switches()[0] = 1;
  log.clear();
  battle->draw_overlays(1, 0, true);
  // The second call finds the colour already set, so the version stays at 2 while the second panel
  // is drawn once per call, twice in all.
  battle->draw_overlays(1, 0, true);
  EXPECT_EQ(first->colour(), 0x3000ff00u);
  EXPECT_EQ(first->version, 2) << "recoloured once";
  EXPECT_EQ(std::count(log.begin(), log.end(), "panel " + std::to_string(0x80ffff00u) + " p1"), 2);

  kb::developer_switches()[0] = 0;
  log.clear();
  battle->draw_overlays(1, 0, true);
  // Switching off restores the opaque-looking 0x80 alpha in place of 0x30, with no trace of the
  // switch left in the first panel.
  EXPECT_EQ(first->colour(), 0x8000ff00u);
  EXPECT_EQ(log.size(), 1u) << "the second panel no longer draws";

  // After the geometry, and in an unknown pass, no panel is asked.
  log.clear();
  // The last argument tells the passes before the geometry from those after it, and panels belong
  // to the former. Field pass 2 in the next call has no drawer pass.
  battle->draw_overlays(1, 0, false);
  battle->draw_overlays(2, 0, true);
  EXPECT_TRUE(log.empty());
}

TEST_F(DrawerMaker, APassWithNothingToDrawTouchesNoState) {
  IDirect3DDevice9* device = D3dapp->Device.get();
  // 33 and 1 differ from the 0 that the pass sets for both states, so a change or a missing
  // restore would show.
  device->SetRenderState(D3DRS_ALPHAREF, 33);
  device->SetRenderState(D3DRS_LIGHTING, 1);
  struct spy_t : public kb::drawer_t {
    using drawer_t::drawer_t;
    bool wants_draw(int32_t, int32_t, int32_t) override { return true; }
    void draw(kb::draw_context_t& context, int32_t, int32_t, int32_t) override {
      // The states are read after engage, when the pass's own values must be in force.
      context.engage();
      IDirect3DDevice9* d = D3dapp->Device.get();
      d->GetRenderState(D3DRS_ALPHAREF, &seen_ref);
      d->GetRenderState(D3DRS_LIGHTING, &seen_lighting);
    }
    // 99 is neither the value set before nor the one the pass uses, so a draw that never ran
    // cannot be mistaken for a good result.
    uint32_t seen_ref = 99, seen_lighting = 99;
  };
  // The maker's shadows answer no, nothing engages the context, and the 33 must come through
  // untouched.
  battle->draw_shadows();  // the maker's shadows draw nothing yet
  uint32_t v = 0;
  device->GetRenderState(D3DRS_ALPHAREF, &v);
  EXPECT_EQ(v, 33u);
  auto spy = std::make_shared<spy_t>(kb::drawer_args_t{kb::drawer_kind_t::shadows});
  battle->shadows = spy;
  battle->draw_shadows();
  EXPECT_EQ(spy->seen_ref, 0u);
  EXPECT_EQ(spy->seen_lighting, 0u);
  device->GetRenderState(D3DRS_ALPHAREF, &v);
  EXPECT_EQ(v, 33u) << "restored after the pass";
  device->GetRenderState(D3DRS_LIGHTING, &v);
  EXPECT_EQ(v, 1u);
}

}  // namespace
