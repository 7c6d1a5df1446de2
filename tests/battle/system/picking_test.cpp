// Picking, the cursor cell and the battle camera: a unit's cell before
// nearer terrain, the grid before the outside, the ground plane for the sky;
// the cursor cell with and without a camera controller; the cursor image,
// height readout and status panel in step with the cursor cell; the grid
// panels' outline; the camera's moves; spot triggers by kind rank.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Process.h"
#include "app/SettingValues.h"
#include "battle/system/battle_record.h"
#include "battle/system/picking.h"
#include "battle/system/queries.h"
#include "battle/system/system.h"
#include "battle/system/unit_body.h"
#include "field/CollisionMesh.h"
#include "field/FieldCollision.h"
#include "field/ViewSnapshot.h"
#include "tests/battle/system/RecordingBody.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/BattleGrid.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/WalkMeshWriter.h"

namespace {

namespace kb = kestrin::battle;
using kestrin::field::grid_2;

/// A segment query that answers what the test gives it and keeps what it was asked.
class recording_segment_query_t : public kb::segment_query_t {
 public:
  // Ignores the mesh and the segment when answering, so a test decides the hits and their order by
  // itself. The count lets a test prove that no query was made at all.
  std::vector<kb::segment_hit_t> hits(kestrin::field::collision_t*, const D3DXVECTOR3& from,
                                      const D3DXVECTOR3& to) override {
    ++asked;
    last_from = from;
    last_to = to;
    return answer;
  }
  std::vector<kb::segment_hit_t> answer;
  int asked = 0;
  D3DXVECTOR3 last_from{0, 0, 0}, last_to{0, 0, 0};
};

/// A spot of the script's kind.
class script_spot_t : public kb::spot_t {
 public:
  using spot_t::spot_t;
  // The rank decides where a spot's trigger lands in the queue; the last Picking test relies on
  // this one sorting behind the others.
  int32_t trigger_rank() const override { return kb::spot_rank_script; }
};

// Runs a real battle process on a test device, with the segment query replaced by the recording
// one. A test calls Grid before it adds units or picks, because the cells and their heights come
// from there.
class Picking : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    testkit::ClearProgramFolder();
    saved_mipmap_ = g_mipMap;
    // The setting is global, so its old value is kept and put back in TearDown.
    g_mipMap = 0;
    battle = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "s");
    kb::set_segment_query(&query);
    testkit::ResetLog();
  }
  void TearDown() override {
    // The battle goes first, while the grid, the segment query and the device it may use still
    // exist; the device goes last.
    DeleteProcess(battle);
    grid.reset();
    // Null brings the field's own query back. Without this the pointer to the fixture's member
    // would dangle, and the SegmentQuery test below would not reach the real one.
    kb::set_segment_query(nullptr);
    kestrin::graphic::view_snapshot() = kestrin::graphic::view_snapshot_t{};
    g_mipMap = saved_mipmap_;
    kestrin::reset_battle_record();
    DestroyD3DApplication();
  }
  // Each string is a row of cells, one character per cell, and heights has the same layout:
  // heights[y][x].
  void Grid(const std::vector<std::string>& rows, std::vector<std::vector<float>> heights = {}) {
    grid = std::make_unique<testkit::BattleGrid>(rows, std::move(heights));
    // The grid's data must exist before this call, which loads it. The board then shares the same
    // collision object, so battle and board cannot disagree about the cells.
    ASSERT_TRUE(battle->collision->initialize(kb::collision_t::initialize_t("m01", 1, 1)));
    battle->board.collision = battle->collision;
  }
  std::shared_ptr<kb::unit_t> Unit(grid_2 at, std::optional<float> body = std::nullopt) {
    auto u = std::make_shared<kb::pc_unit_t>();
    u->set_system(&battle->board);
    u->cell = at;
    u->life = 10.0f;
    // Without a height the unit has no body, which is a case of its own for the camera. With one,
    // the puppet stands at the centre of the cell on the ground.
    if (body) {
      auto b = std::make_shared<testkit::GridTestPuppet>(*body);
      const D3DXVECTOR3 c = Centre(at);
      b->position = {c.x, c.y, c.z};
      u->body = b;
    }
    kb::insert_unit(battle->board, u);
    // The stamp moves on after the insert, so that it marks a state which already holds the new
    // unit.
    battle->collision->advance_units_stamp();
    return u;
  }
  /// The cell's centre on the ground.
  static D3DXVECTOR3 Centre(grid_2 c) { return kb::grid_position_t(c).to_world(); }
  /// A camera looking straight down at (x, z) over a 100 x 100 viewport.
  static void LookDownAt(float x, float z) {
    // The eye is 50 above the ground and looks along -y, so the up vector has to be z: a y up
    // would be parallel to the view and give no valid matrix. The middle pixel (50, 50) then lies
    // exactly over (x, z).
    auto& snap = kestrin::graphic::view_snapshot();
    snap.viewport = D3DVIEWPORT9{0, 0, 100, 100, 0, 1};
    D3DXMatrixPerspectiveFovLH(&snap.projection, 0.5f, 1.0f, 1.0f, 1000.0f);
    const D3DXVECTOR3 eye(x, 50, z), at(x, 0, z), up(0, 0, 1);
    D3DXMatrixLookAtLH(&snap.view, &eye, &at, &up);
  }
  void HideAllPanels() {
    // Panels that are visible from the start would take part in the selection and outline checks,
    // so those tests begin from none.
    for (auto& panel : battle->grid_panels) panel->visible = false;
  }

  kb::system_t* battle = nullptr;
  std::unique_ptr<testkit::BattleGrid> grid;
  recording_segment_query_t query;

 private:
  int saved_mipmap_ = 1;
};

TEST_F(Picking, AUnitsCellWinsOverNearerTerrainAndTheGridOverTheOutside) {
  Grid({"    ", "    ", "    ", "    "});
  Unit({2, 1});
  LookDownAt(10, 10);
  // The hill is listed before the unit's cell, as a nearer hit would be. Taking the first hit
  // would therefore give the wrong point.
  const D3DXVECTOR3 hill = Centre({1, 1}) + D3DXVECTOR3(0, 3, 0);
  const D3DXVECTOR3 behind = Centre({2, 1});
  const D3DXVECTOR3 outside(-7.5f, 0, 12.5f);
  const D3DXVECTOR3 inside = Centre({1, 2});
  // The hits are ranked by what they lie on: first a cell with a unit, then any cell of the grid,
  // then the outside. Order decides nothing between these classes. An unflagged hit does not count
  // even on the unit's own cell, as the second case shows.
  struct Case {
    const char* name;
    std::vector<kb::segment_hit_t> hits;
    D3DXVECTOR3 expect;
  } cases[] = {
      {"a unit behind a hill", {{hill, true}, {behind, true}}, behind},
      {"hits without the flag are passed over", {{behind, false}, {inside, true}}, inside},
      {"the grid before nearer terrain outside it", {{outside, true}, {inside, true}}, inside},
      {"terrain outside the grid when nothing else", {{outside, true}}, outside},
  };
  for (const Case& c : cases) {
    query.answer = c.hits;
    const kestrin::field::pick_t p = battle->pick(50, 50);
    EXPECT_TRUE(p.hit) << c.name;
    EXPECT_EQ(p.point, c.expect) << c.name;
  }
  ASSERT_FALSE(outside == inside);
  // Cells are 5 units wide, so x = -7.5 lies at -1.5 cells, left of the grid.
  EXPECT_EQ(kb::cell_of(kb::grid_position_t(outside)).in_grid(), false);
  EXPECT_GT(query.last_from.y, query.last_to.y) << "the segment runs from the near plane down into the scene";
}

TEST_F(Picking, TheSkyGivesTheGroundPlanePointAndADegenerateViewNothing) {
  Grid({"   ", "   "});
  LookDownAt(7, 9);
  // The query answers with no hits here, so the point is where the line of sight crosses y = 0. It
  // is still reported as no hit, and callers have to look at the flag before they trust the point.
  kestrin::field::pick_t p = battle->pick(50, 50);
  EXPECT_FALSE(p.hit);
  EXPECT_NEAR(p.point.x, 7, 1e-2);
  EXPECT_NEAR(p.point.y, 0, 1e-3);
  EXPECT_NEAR(p.point.z, 9, 1e-2);
  EXPECT_EQ(query.asked, 1);

  // A projection that cannot be inverted gives no segment: the query is not asked.
  kestrin::graphic::view_snapshot().projection = D3DXMATRIX{};
  // A hit is ready on purpose: were the query asked, the pick would succeed.
  query.answer = {{Centre({0, 0}), true}};
  p = battle->pick(50, 50);
  EXPECT_FALSE(p.hit);
  EXPECT_EQ(p.point, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(query.asked, 1);
}

TEST_F(Picking, TheCursorCellNeedsAControllerUnlessTheStoredCellIsUsed) {
  Grid({"    ", "    ", "    ", "    "});
  battle->grid_cursor.cell = {3, 1};
  // With neither an active cursor nor a camera controller there is no cell to give, and the call
  // throws. Passing true asks for the stored cell and avoids this.
  try {
    battle->cursor_cell(false);
    ADD_FAILURE() << "no controller: no cursor cell";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "empty.");
  }
  EXPECT_EQ(battle->cursor_cell(true), grid_2(3, 1)) << "the stored cell";
  battle->grid_cursor.active = true;
  EXPECT_EQ(battle->cursor_cell(false), grid_2(3, 1)) << "the active cursor's cell";
  battle->grid_cursor.active = false;

  // With a controller: the cell under the camera's target point, else the grid's middle cell.
  battle->camera_.emplace();
  const D3DXVECTOR3 target = Centre({2, 3});
  battle->camera_->current_for_write().target = target;
  LookDownAt(target.x, target.z);
  query.answer = {{target, true}};
  EXPECT_EQ(battle->cursor_cell(false), grid_2(2, 3));
  // Without hits the ground plane point would still lie in cell (2, 3), but a miss does not count:
  // the answer is the middle of the 4 x 4 grid, 4 / 2 = 2 both ways.
  query.answer.clear();
  EXPECT_EQ(battle->cursor_cell(false), grid_2(2, 2));
  kestrin::graphic::view_snapshot().projection = D3DXMATRIX{};
  EXPECT_EQ(battle->cursor_cell(false), grid_2(2, 2)) << "a view that projects nothing";
}

TEST_F(Picking, TheCursorPositionIsTheActiveCellsCentreElseThePickedPoint) {
  // The last cell is the raised one, so the height of 4 can only have come from cell (2, 2).
  Grid({"   ", "   ", "   "}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 4}});
  battle->grid_cursor.active = true;
  battle->grid_cursor.cell = {2, 2};
  auto [at, in] = battle->cursor_position();
  EXPECT_EQ(at.gx, 2.5f);
  EXPECT_EQ(at.gy, 2.5f);
  EXPECT_EQ(at.height, 4.0f) << "the ground of the cell";
  EXPECT_TRUE(in);
  // The grid has three columns, so x = 5 is outside; the flag says so while a position is still
  // returned.
  battle->grid_cursor.cell = {5, 0};
  EXPECT_FALSE(battle->cursor_position().second);

  battle->grid_cursor.active = false;
  LookDownAt(7.5f, 7.5f);
  // Cell (1, 1) has its centre at 7.5, and 7.5 / 5 = 1.5 in grid units. The ground there is at 0,
  // so a height of 1.5 must be the hit's own.
  const D3DXVECTOR3 hit = Centre({1, 1}) + D3DXVECTOR3(0, 1.5f, 0);
  query.answer = {{hit, true}};
  std::tie(at, in) = battle->cursor_position();
  EXPECT_TRUE(in);
  EXPECT_EQ(at.gx, 1.5f);
  EXPECT_EQ(at.gy, 1.5f);
  EXPECT_EQ(at.height, 1.5f) << "the picked point's own height";
}

TEST_F(Picking, CursorImagesFollowTheCellKind) {
  Grid({"xf w#"});
  const kb::system_t::default_cursor_controller_updater_t updater(*battle);
  // Image 7 stands for both a closed cell and one that may not be selected; the selectable check
  // overrides the kind of the cell. The alternate flag turns a mixed cell from 3 to 4.
  struct Case {
    grid_2 cell;
    bool selectable, alternate;
    int32_t image;
  } cases[] = {
      {{0, 0}, true, false, 7},  // closed
      {{1, 0}, true, false, 5},  // flying
      {{2, 0}, true, false, 3},  // ground
      {{3, 0}, true, false, 4},  // water
      {{4, 0}, true, true, 4},   // mixed, alternate
      {{4, 0}, true, false, 3},  // mixed
      {{2, 0}, false, false, 7}, // not selectable
      {{9, 0}, true, false, 3},  // outside the grid: the empty record's ground
  };
  for (const Case& c : cases)
    EXPECT_EQ(updater.appearance(c.cell, c.selectable, c.alternate), c.image) << c.cell.x << " " << c.selectable;
  EXPECT_TRUE(updater(grid_2(2, 0), true).empty()) << "the default highlights nothing more";
}

TEST_F(Picking, TheCursorCellKeepsImageHeightStatusAndAffinityInStep) {
  Grid({"   ", "x  ", "   "}, {{1, 1, 1}, {1, 2, 3}, {1, 1, 1}});
  const auto standing = Unit({1, 1});
  HideAllPanels();
  kb::system_t::default_cursor_controller_updater_t updater(*battle, true);

  EXPECT_TRUE(updater.is_selectable({0, 0})) << "no selection panel shown: every cell";
  battle->grid_panels[3]->visible = true;
  // Once this panel is shown, its cells are the ones that can be selected. The first argument is
  // the centre, the second the list of cells.
  battle->grid_panels[3]->set_cells({1, 1}, {{1, 1}, {2, 1}});
  EXPECT_TRUE(updater.is_selectable({2, 1}));
  EXPECT_FALSE(updater.is_selectable({0, 0}));

  // One call updates the cursor, its grid image, the height readout, the status unit and the
  // affinity marks together. Cell (1, 1) has height 2 and a unit on it.
  updater.on_cursor_cell({1, 1});
  EXPECT_EQ(battle->grid_cursor.cell, grid_2(1, 1));
  EXPECT_EQ(battle->grid_images[0]->cells, std::vector<grid_2>{grid_2(1, 1)});
  EXPECT_EQ(battle->grid_images[0]->centre, grid_2(1, 1));
  EXPECT_EQ(battle->grid_cursor.image, 3);
  EXPECT_EQ(battle->cursor_panel()->args.image, 3) << "grid image A, the cursor, shows the cell's picture";
  EXPECT_EQ(battle->height_readout.height, 2.0f);
  EXPECT_EQ(battle->height_readout.version, 1);
  EXPECT_EQ(battle->status_unit.lock(), standing);
  EXPECT_EQ(battle->affinity_marks->subject_unit.lock(), standing);

  // Leaving the unit's cell must clear the status unit and the affinity subject, or both would go
  // on showing a unit that is no longer under the cursor. The height goes from 2 to 1, so the
  // version rises.
  updater.on_cursor_cell({0, 0});
  EXPECT_EQ(battle->grid_cursor.image, 7) << "outside the shown selection";
  EXPECT_EQ(battle->cursor_panel()->args.image, 7);
  EXPECT_EQ(battle->height_readout.version, 2);
  EXPECT_EQ(battle->status_unit.lock(), nullptr);
  EXPECT_EQ(battle->affinity_marks->subject_unit.lock(), nullptr);

  updater.on_cursor_cell({1, 0});
  EXPECT_EQ(battle->height_readout.version, 2) << "the same height keeps the version";

  // A closed cell under a selectable cursor shows no image; the version steps over 0.
  battle->grid_panels[3]->set_cells({0, 1}, {{0, 1}});
  // From -1 the next version would be 0, which is skipped, so it becomes 1. The height of 99
  // differs from the cell's 1 and forces the change.
  battle->height_readout.version = -1;
  battle->height_readout.height = 99.0f;
  updater.on_cursor_cell({0, 1});
  EXPECT_EQ(battle->grid_cursor.image, 7);
  EXPECT_EQ(battle->height_readout.version, 1);

  kb::system_t::default_cursor_controller_updater_t quiet(*battle, false);
  quiet.on_cursor_cell({1, 1});
  EXPECT_EQ(battle->status_unit.lock(), standing);
  EXPECT_EQ(battle->affinity_marks->subject_unit.lock(), nullptr) << "no affinity without the flag";
}

TEST_F(Picking, GridLinesOutlineTheShownColouredPanelsButNeverTheEscapeArea) {
  Grid({"   ", "   ", "   "});
  HideAllPanels();
  battle->grid_panels[7]->visible = true;
  battle->grid_panels[7]->set_cells({0, 0}, {{0, 0}, {1, 1}});
  // A cell left from before shows that the refresh replaces the list and does not add to it.
  battle->grid_lines->set_cells({0, 0}, {{2, 2}});
  battle->refresh_grid_lines();
  // Panel 7 is the escape area; although it is visible, its cells stay out of the outline.
  EXPECT_TRUE(battle->grid_lines->cells.empty()) << "only panel 7 shown";

  battle->grid_panels[1]->visible = true;
  battle->grid_panels[1]->set_cells({0, 0}, {{0, 0}});
  battle->grid_panels[4]->visible = true;
  battle->grid_panels[4]->set_cells({0, 0}, {{1, 0}, {0, 0}});
  battle->grid_panels[2]->visible = true;
  battle->grid_panels[2]->args.colour = 0x00ffffff;  // no alpha
  battle->grid_panels[2]->set_cells({2, 2}, {{2, 2}});
  battle->grid_panels[5]->set_cells({2, 1}, {{2, 1}});  // hidden
  battle->refresh_grid_lines();
  // Cell (0, 0) is in panels 1 and 4 but appears once. Panel 2 drops out because its colour has no
  // alpha, and panel 5 because it is hidden.
  EXPECT_EQ(battle->grid_lines->cells, (std::vector<grid_2>{{0, 0}, {1, 0}}));
}

TEST_F(Picking, TheCameraMovesOnlyWithAControllerToCellsAndUnits) {
  Grid({"   ", "   ", "   "}, {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}});
  const auto tall = Unit({1, 1}, 4.0f);
  const auto bare = Unit({2, 0});
  // Without a controller look_at_unit does nothing, and look_at_unit_if_free still returns true
  // for a unit.
  battle->look_at_unit(*tall, FLT_MAX);  // no controller yet: nothing happens
  EXPECT_TRUE(battle->look_at_unit_if_free(tall));

  battle->camera_.emplace();
  // At this speed the current target is there at once, so current() can be checked. The finite
  // speeds below are checked through target(), where the camera is heading. The height is the
  // ground's 2 plus half of the body's 4.
  battle->look_at_unit(*tall, FLT_MAX);
  const D3DXVECTOR3 c = Centre({1, 1});
  EXPECT_EQ(battle->camera_->current().target, D3DXVECTOR3(c.x, 4.0f, c.z)) << "half the body's height over its ground";
  battle->look_at_unit(*bare, 2.0f);
  EXPECT_EQ(battle->camera_->target().target, Centre({2, 0})) << "the cell's centre without a body";
  EXPECT_EQ(battle->camera_->speeds[kestrin::field::camera_target_t::kAt], 2.0f);
  battle->look_at(kb::grid_position_t(grid_2(0, 2)), 3.0f);
  EXPECT_EQ(battle->camera_->target().target, Centre({0, 2}));

  // With the cursor active the call also moves the cursor and its image to the unit's cell, so
  // that the camera and the cursor do not part.
  battle->grid_cursor.active = true;
  EXPECT_TRUE(battle->look_at_unit_if_free(bare));
  EXPECT_EQ(battle->camera_->speeds[kestrin::field::camera_target_t::kAt], 10.0f);
  EXPECT_EQ(battle->grid_cursor.cell, grid_2(2, 0));
  EXPECT_EQ(battle->grid_images[0]->cells, std::vector<grid_2>{grid_2(2, 0)});
  EXPECT_FALSE(battle->look_at_unit_if_free(nullptr));
}

TEST_F(Picking, NamePopupsGoOverTheUnit) {
  Grid({"   "});
  const auto u = Unit({0, 0});
  // The recorder is shared between tests, so the count is compared with the one taken before. It
  // keeps a limited number of requests, which is why the expected size below is capped.
  battle_test::recording_body_services_t& body = battle_test::recording_body_services();
  const size_t before = body.requests.size();
  battle->add_name_popup(*u, 4321);
  battle->add_unit_name_popup(*u, 4321);
  ASSERT_EQ(body.requests.size(),
            std::min(before + 2, battle_test::recording_body_services_t::kept_requests));
  EXPECT_EQ(body.requests.back().kind, battle_test::body_request_t::kind_t::popup);
  EXPECT_EQ(body.requests.back().text, "") << "an id the name table lacks shows an empty text";
}

TEST_F(Picking, SpotTriggersGoOtherHotStageThenScript) {
  Grid({"   ", "   ", "   "});
  const auto u = Unit({1, 1});
  kb::spot_params_t p;
  p.battle = &battle->board;
  // The far edges are exclusive: this covers cell (1, 1) alone, so the unit on (2, 2) further down
  // finds no spot.
  p.rects = {{1, 1, 2, 2}};
  p.target_mask = 0xffff;
  auto script = std::make_shared<script_spot_t>(p);
  auto stage = std::make_shared<kb::stage_spot_t>(p, nullptr);
  auto hot = kb::make_hot_spot(p);
  auto other_a = kb::make_escape_spot(p);
  auto other_b = std::make_shared<kb::spot_t>(p);
  kb::spot_params_t elsewhere = p;
  elsewhere.rects = {{0, 0, 1, 1}};
  auto away = std::make_shared<kb::spot_t>(elsewhere);
  // The spots go in almost in reverse of the expected order, so the result must come from the
  // ranks. The two of equal rank come out in the order they went in, and the one that does not
  // cover the unit's cell is left out.
  for (const std::shared_ptr<kb::spot_t>& s : std::vector<std::shared_ptr<kb::spot_t>>{
           script, stage, away, hot, other_a, other_b})
    battle->spots.insert(s);

  ASSERT_TRUE(battle->queue_spot_triggers(u));
  const std::vector<std::shared_ptr<kb::spot_t>> expect{other_a, other_b, hot, stage, script};
  ASSERT_EQ(battle->spot_triggers.size(), expect.size());
  for (size_t i = 0; i < expect.size(); ++i) {
    EXPECT_EQ(battle->spot_triggers[i].first, expect[i]) << i;
    EXPECT_EQ(battle->spot_triggers[i].second.lock(), u) << i;
  }

  EXPECT_FALSE(battle->queue_spot_triggers(nullptr));
  const auto alone = Unit({2, 2});
  EXPECT_FALSE(battle->queue_spot_triggers(alone)) << "no spot on its cell";
  // The two refused calls have added nothing to the queue.
  EXPECT_EQ(battle->spot_triggers.size(), expect.size());
}

// ---- the field's own segment query ----

/// A walk mesh from text, in place of the map's file.
class text_walk_mesh_t : public kestrin::field::collision_t {
 public:
  // Must be set before load is called, since load_mesh parses it during that call.
  std::string text;

 protected:
  HRESULT load_mesh(Collision** out, const char* name) override {
    return Collision_LoadFromMemory(out, reinterpret_cast<const uint8_t*>(text.data()), text.size(), name);
  }
};

TEST(SegmentQuery, TheFieldsQueryAnswersEachFaceAlongTheSegmentNearestFirst) {
  // Ground at 0 from x 0 to 20, and a plateau at 10 over x 5..10.
  testkit::WalkMeshShape shape = testkit::WalkMeshShape::Grid(4, 1, 5, 0, 0, 0);
  // The raised quad lies over part of the ground strip, so a vertical line at x = 7 crosses two
  // faces.
  const uint32_t a = shape.AddVertex(5, 10, 0), b = shape.AddVertex(5, 10, 5), c = shape.AddVertex(10, 10, 5),
                 d = shape.AddVertex(10, 10, 0);
  shape.AddQuad(a, b, c, d);
  text_walk_mesh_t walk;
  walk.text = testkit::WalkMeshText(shape);
  kestrin::field::collision_t::initialize_t args;
  args.map_name = "hill";
  ASSERT_TRUE(walk.load(args));

  kb::segment_query_t& field_query = kb::segment_query();
  // The line runs from 50 down to -50 and meets the plateau at 10 and then the ground at 0. Both
  // hits are returned, ordered by distance from the start.
  const std::vector<kb::segment_hit_t> down =
      field_query.hits(&walk, D3DXVECTOR3(7, 50, 2.5f), D3DXVECTOR3(7, -50, 2.5f));
  ASSERT_EQ(down.size(), 2u);
  EXPECT_NEAR(down[0].point.y, 10, 1e-4) << "the plateau first";
  EXPECT_NEAR(down[1].point.y, 0, 1e-4) << "then the ground under it";
  EXPECT_TRUE(down[0].flag && down[1].flag);

  // The segment ends at height 20, above the plateau. It is a bounded segment and not a ray, so
  // the faces further along do not count.
  EXPECT_EQ(field_query.hits(&walk, D3DXVECTOR3(7, 50, 2.5f), D3DXVECTOR3(7, 20, 2.5f)).size(), 0u)
      << "nothing beyond the segment's end";
  EXPECT_EQ(field_query.hits(&walk, D3DXVECTOR3(7, 50, 2.5f), D3DXVECTOR3(7, 50, 2.5f)).size(), 0u)
      << "no segment";
  // A missing mesh gives an empty list, so a caller without a loaded map need not check first.
  EXPECT_EQ(field_query.hits(nullptr, D3DXVECTOR3(7, 50, 2.5f), D3DXVECTOR3(7, -50, 2.5f)).size(), 0u);
}

}  // namespace
