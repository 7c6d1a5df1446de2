// The grid lines: the request stacks, which lines the setting, the terrain
// key and the requests show, the mesh cache, the lines' places over a stepped
// ground, the two draw paths on a device that records its draws, and the
// drawer the installed maker builds for the battle.

#include "battle/drawer/grid_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/MainSettings.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/DIApplication.h"
#include "battle/drawer/grid_panels.h"
#include "battle/system/ground.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/system.h"
#include "tests/battle/drawer/MembersFixture.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"

namespace {

namespace kb = kestrin::battle;
using kb::grid_2;

// Screen-space position plus colour. A recorded draw with this format came through the line
// object; the plain line list uses kb::grid_line_fvf instead, so the format alone tells the two
// paths apart.
constexpr uint32_t kLineVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

/// Ground at 0 left of x = 10 and at `step` from there; none off the 4 x 3 grid; NaN when asked.
class step_ground_t : public kb::ground_source_t {
 public:
  // The bounds are inclusive, and x = 10 itself already counts as the high side. A point off the
  // grid comes back unchanged with false.
  kb::ground_point_t ground_point(const D3DXVECTOR3& p) override {
    if (p.x < 0 || p.x > 20 || p.z < 0 || p.z > 15) return {p, false};
    // The NaN is reported with the found flag set to true, so a drawer that looks at the flag
    // alone would take it as a height.
    return {{p.x, nan ? NAN : (p.x >= 10.0f ? step : 0.0f), p.z}, true};
  }
  float step = 0.0f;
  bool nan = false;
};

std::vector<grid_2> Cells(std::initializer_list<grid_2> cells) { return cells; }

// What one wants_draw call led to: none when it said no, areas when the current mesh carries a
// cell list, whole when it carries none.
enum class shown_t { none, areas, whole };

// Lets the table test compare with EXPECT_STREQ, so that a failure prints words instead of enum
// numbers.
const char* Name(shown_t s) {
  return s == shown_t::none ? "none" : s == shown_t::areas ? "areas" : "whole grid";
}

/// The field camera at `eye` looking at `at`.
void Look(D3DXVECTOR3 eye, D3DXVECTOR3 at) {
  // The aspect is 4 to 3, which also fits the 640 x 480 device of GridLineMembers. Near is 1 and
  // far is 200, so an edge less than one unit before the eye is out of view too.
  D3DXMATRIX view, projection;
  const D3DXVECTOR3 up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 320.0f / 240.0f, 1.0f, 200.0f);
  D3dapp->Device->SetTransform(D3DTS_VIEW, &view);
  D3dapp->Device->SetTransform(D3DTS_PROJECTION, &projection);
}

/// A device without a window (it records its draws), a 4 x 3 grid of 5-unit cells under a camera
/// that sees all of it, and the input state.
class GridLines : public ::testing::Test {
 protected:
  // The application comes first because the scene and the camera need its device. The grid, the
  // setting and the ground source are shared by the whole process, so the old grid and setting are
  // kept for TearDown. The scene opened at the end stays open through the test body.
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(320, 240));
    saved_grid = kestrin::field::battle_grid();
    kestrin::field::battle_grid() = kestrin::field::battle_grid_t{4, 3, 5.0f, 5.0f, {0, 0, 0}};
    saved_setting = Settings().BattleGridLine3;
    Settings().BattleGridLine3 = 0;
    kb::set_ground_source(ground);
    DIapp = std::make_unique<DIApplication>();
    Look({10.0f, 25.0f, -10.0f}, {10.0f, 0.0f, 7.5f});
    lines = std::make_unique<kb::grid_line_drawer_t>(kb::drawer_args_t{kb::drawer_kind_t::grid_line, 0.08f},
                                                     nullptr);
    D3dapp->Device->BeginScene();
  }
  // Runs even when an ASSERT in SetUp failed, hence the null checks before EndScene. The drawer
  // goes before the application does, as its line object is made from that application's device.
  void TearDown() override {
    if (D3dapp && D3dapp->Device) D3dapp->Device->EndScene();
    lines.reset();
    DIapp.reset();
    kb::set_ground_source(nullptr);
    Settings().BattleGridLine3 = saved_setting;
    kestrin::field::battle_grid() = saved_grid;
    DestroyD3DApplication();
  }
  // More than a query: wants_draw also chooses the current mesh and builds its lines when they are
  // missing. Tests therefore call this before they look at Built() or call Draw().
  shown_t Shown() {
    if (!lines->wants_draw(1, 0, 0)) return shown_t::none;
    return lines->current->cells ? shown_t::areas : shown_t::whole;
  }
  void Draw() {
    kb::draw_context_t context;
    lines->draw(context, 1, 0, 0);
  }
  std::vector<DrawRecord>& Draws() { return D3dapp->Device->DrawRecords(); }
  // The slot in use of the current mesh. The reference belongs to that mesh, so take it again
  // after anything that may change the mesh or the line mode.
  const kb::grid_line_slot_t& Built() { return lines->current->slots[lines->slot()]; }

  std::shared_ptr<step_ground_t> ground = std::make_shared<step_ground_t>();
  std::unique_ptr<kb::grid_line_drawer_t> lines;
  kestrin::field::battle_grid_t saved_grid;
  int saved_setting = 0;
};

// ---- requests and modes ----

TEST_F(GridLines, RequestStacksAnswerTheirNewestLiveEntryAndDropExpiredOnesFromTheBack) {
  // The stacks keep weak references, and the shared_ptr that push returns is the one owner.
  // Letting it go withdraws the request.
  kb::weak_stacks_t stacks;
  EXPECT_FALSE(stacks.shown(0)) << "empty";
  std::shared_ptr<bool> areas = stacks.push(0, true);
  std::shared_ptr<bool> hide = stacks.push(0, false);
  EXPECT_FALSE(stacks.shown(0)) << "the newest says no";
  EXPECT_FALSE(stacks.shown(1)) << "the other stack is apart";
  hide.reset();
  // Asking is what drops the expired entry: shown(0) pops the dead `hide` from the back and
  // answers from `areas`, which leaves a size of 1.
  EXPECT_TRUE(stacks.shown(0)) << "falls back to the entry below";
  EXPECT_EQ(stacks.stacks[0].size(), 1u);

  // An expired entry under a live one stays until it comes to the back.
  std::shared_ptr<bool> top = stacks.push(0, true);
  areas.reset();
  std::shared_ptr<bool> third = stacks.push(0, true);
  // The entries are now the dead `areas`, then `top`, then `third`. The dead one is not at the
  // back, so it still counts. Once the two above it expire as well, the next shown(0) pops all
  // three and answers false.
  EXPECT_EQ(stacks.stacks[0].size(), 3u);
  third.reset();
  top.reset();
  EXPECT_FALSE(stacks.shown(0));
  EXPECT_TRUE(stacks.stacks[0].empty());

  // An index outside the two stacks still returns a usable owner, so a caller may hold it without
  // a check, but nothing is stored.
  std::shared_ptr<bool> stray = stacks.push(2, true);
  ASSERT_TRUE(stray);
  EXPECT_TRUE(stacks.stacks[0].empty() && stacks.stacks[1].empty()) << "no third stack";
}

// Checks the choice in one table. Setting 0 shows the areas when stack 0 says yes, 1 the whole
// grid when stack 0 says yes, 2 the whole grid when stack 1 says yes. From 3 up the whole grid
// shows without a request, and a negative setting shows nothing. The key overrides all of these,
// even a negative setting or a hiding request.
TEST_F(GridLines, TheSettingTheKeyAndTheRequestsChooseWhatIsOutlined) {
  struct case_t {
    int setting;
    bool key;
    // Pairs of stack index and answer, pushed from left to right, so the last pair for a stack is
    // its newest request and decides.
    std::vector<std::pair<int32_t, bool>> pushes;
    shown_t expected;
  };
  const case_t cases[] = {
      {0, false, {}, shown_t::none},
      {0, false, {{0, true}}, shown_t::areas},
      {0, false, {{0, true}, {0, false}}, shown_t::none},
      {0, false, {{1, true}}, shown_t::none},
      {1, false, {}, shown_t::none},
      {1, false, {{0, true}}, shown_t::whole},
      {1, false, {{1, true}}, shown_t::none},
      {2, false, {{0, true}}, shown_t::none},
      {2, false, {{1, true}}, shown_t::whole},
      {2, false, {{1, true}, {1, false}}, shown_t::none},
      {3, false, {}, shown_t::whole},
      {3, false, {{0, false}, {1, false}}, shown_t::whole},
      {40, false, {}, shown_t::whole},
      {-1, false, {{0, true}, {1, true}}, shown_t::none},
      {-7, false, {}, shown_t::none},
      {0, true, {}, shown_t::whole},
      {0, true, {{0, false}}, shown_t::whole},
      {2, true, {}, shown_t::whole},
      {-1, true, {}, shown_t::whole},
  };
  for (const case_t& c : cases) {
    // A new drawer for each case, so that neither requests nor meshes carry over from the case
    // before.
    lines = std::make_unique<kb::grid_line_drawer_t>(kb::drawer_args_t{kb::drawer_kind_t::grid_line, 0.08f},
                                                     nullptr);
    lines->set_cells({}, Cells({{1, 1}, {2, 1}}));
    Settings().BattleGridLine3 = c.setting;
    DIapp->Keyboard[kb::geo_panel_drawer_t::terrain_key] = c.key ? 0x80 : 0;
    // The owners have to live until Shown() has been asked. If the result of push were dropped,
    // the request would expire at once and the case would run as if it had none.
    std::vector<std::shared_ptr<bool>> owners;
    for (const auto& [stack, on] : c.pushes) owners.push_back(lines->requests.push(stack, on));
    EXPECT_STREQ(Name(Shown()), Name(c.expected))
        << "setting " << c.setting << (c.key ? " with Space" : "") << ", " << c.pushes.size() << " requests";
  }
  // The last case left the key down, so it is released first. With setting 0 and no live request,
  // the whole grid can then come from the pad button alone.
  DIapp->Keyboard[kb::geo_panel_drawer_t::terrain_key] = 0;
  DIapp->Pad.rgbButtons[kb::geo_panel_drawer_t::terrain_pad_button] = 0x80;
  Settings().BattleGridLine3 = 0;
  EXPECT_EQ(Shown(), shown_t::whole) << "pad button 3 as Space";
}

TEST_F(GridLines, AHidingRequestHidesTheAreasOnlyWhileItsOwnerLives) {
  lines->set_cells({}, Cells({{0, 0}, {1, 0}}));
  EXPECT_EQ(Shown(), shown_t::none) << "no request";
  std::shared_ptr<bool> command = lines->requests.push(0, true);
  EXPECT_EQ(Shown(), shown_t::areas);
  // Two cells x four lines x two ends = 16. The border the two cells share is not merged; it is
  // there once for each cell.
  EXPECT_EQ(Built().indices.size(), 16u) << "two cells of four lines";
  std::shared_ptr<bool> moving = lines->requests.push(0, false);
  EXPECT_EQ(Shown(), shown_t::none);
  moving.reset();
  EXPECT_EQ(Shown(), shown_t::areas);
  command.reset();
  EXPECT_EQ(Shown(), shown_t::none);
  // The request has been withdrawn by now, so a new one is pushed below. Otherwise the "none"
  // would come from the missing request and say nothing about the colour.
  lines->args.colour = 0;
  std::shared_ptr<bool> again = lines->requests.push(0, true);
  EXPECT_EQ(Shown(), shown_t::none) << "no colour, no lines";
  lines->args.colour = kb::grid_line_colour;
  EXPECT_FALSE(lines->wants_draw(0, 0, 0));
  EXPECT_FALSE(lines->wants_draw(1, 1, 0));
  EXPECT_TRUE(lines->wants_draw(1, 0, 0));
}

// ---- the mesh cache ----

TEST_F(GridLines, TheAreasComeBackUnbuiltAfterTheWholeGridWasShown) {
  std::shared_ptr<bool> request = lines->requests.push(0, true);
  lines->set_cells({}, Cells({{2, 2}}));
  ASSERT_EQ(Shown(), shown_t::areas);
  // Raw addresses serve as identities here: the same address later means the mesh was moved
  // between `current` and the cache and not made again.
  const kb::grid_line_mesh_t* areas = lines->current.get();
  DIapp->Keyboard[kb::geo_panel_drawer_t::terrain_key] = 0x80;
  ASSERT_EQ(Shown(), shown_t::whole);
  const kb::grid_line_mesh_t* whole = lines->current.get();
  EXPECT_EQ(Built().indices.size(), 4u * 3u * 8u);
  // The cache holds meshes that are not current. Showing the whole grid put the areas' mesh at the
  // front; switching back swaps the two, so the whole grid's mesh takes that place.
  ASSERT_EQ(lines->cache.size(), 1u);
  EXPECT_EQ(lines->cache.front().get(), areas);

  DIapp->Keyboard[kb::geo_panel_drawer_t::terrain_key] = 0;
  ASSERT_EQ(Shown(), shown_t::areas);
  EXPECT_EQ(lines->current.get(), areas) << "swapped back, not rebuilt";
  EXPECT_EQ(lines->cache.front().get(), whole);
  DIapp->Keyboard[kb::geo_panel_drawer_t::terrain_key] = 0x80;
  ASSERT_EQ(Shown(), shown_t::whole);
  EXPECT_EQ(lines->current.get(), whole) << "the whole grid comes from the cache";
}

TEST_F(GridLines, AnEqualSetInAnotherOrderNeitherRebuildsNorTouchesTheCache) {
  std::shared_ptr<bool> request = lines->requests.push(0, true);
  // This first set is there to be displaced by the next one, so that the cache has an entry whose
  // identity can be checked afterwards.
  lines->set_cells({}, Cells({{0, 0}}));
  lines->set_cells({}, Cells({{1, 0}, {3, 2}, {2, 1}}));
  ASSERT_EQ(Shown(), shown_t::areas);
  const kb::grid_line_mesh_t* built = lines->current.get();
  const kb::grid_line_vertex_t* vertices = Built().vertices.data();
  ASSERT_EQ(lines->cache.size(), 1u);
  const kb::grid_line_mesh_t* cached = lines->cache.front().get();

  // The same three cells, shuffled and with two repeats. set_cells sorts the list and removes
  // repeats before it compares, so it finds no change and leaves both the mesh and the cache
  // alone.
  lines->set_cells({}, Cells({{3, 2}, {2, 1}, {1, 0}, {2, 1}, {3, 2}}));
  EXPECT_EQ(lines->current.get(), built);
  EXPECT_EQ(lines->cache.size(), 1u);
  EXPECT_EQ(lines->cache.front().get(), cached);
  ASSERT_EQ(Shown(), shown_t::areas);
  // Shown() was asked once more just before this, which gave the drawer its chance to rebuild. The
  // same vertex address shows that it did not.
  EXPECT_EQ(Built().vertices.data(), vertices) << "not rebuilt";
  EXPECT_EQ(lines->cells, Cells({{1, 0}, {2, 1}, {3, 2}})) << "sorted, without repeats";
}

TEST_F(GridLines, ElevenAreasInTurnLeaveTheFirstOutOfTheCache) {
  std::shared_ptr<bool> request = lines->requests.push(0, true);
  std::vector<const kb::grid_line_mesh_t*> meshes;
  for (int32_t i = 0; i < 11; ++i) {
    // Index 0 gives cell (0, 0), 4 gives (0, 1) and 10 gives (2, 2): eleven different cells, all
    // on the 4 x 3 grid.
    lines->set_cells({}, Cells({{i % 4, i / 4}}));
    ASSERT_EQ(Shown(), shown_t::areas) << i;
    meshes.push_back(lines->current.get());
  }
  // The mesh of index 10 is current and not in the cache. The cache runs from index 9 at the front
  // to index 1 at the back; index 0 was the oldest and fell off.
  EXPECT_EQ(lines->cache.size(), kb::grid_line_cache_size);
  EXPECT_EQ(lines->cache.front().get(), meshes[9]);
  EXPECT_EQ(lines->cache.back().get(), meshes[1]);

  // The second is still cached with its lines; the first is gone and is made anew.
  lines->set_cells({}, Cells({{1, 0}}));
  EXPECT_EQ(lines->current.get(), meshes[1]);
  EXPECT_FALSE(Built().indices.empty()) << "kept its lines";
  lines->set_cells({}, Cells({{0, 0}}));
  // Looks for missing lines and does not compare addresses, since a new mesh may get the address
  // of a freed one. set_cells only picks or makes the mesh; the lines follow in wants_draw.
  EXPECT_TRUE(Built().indices.empty()) << "a new mesh, built when next drawn";
  ASSERT_EQ(Shown(), shown_t::areas);
  EXPECT_EQ(Built().indices.size(), 8u);
  EXPECT_LE(lines->cache.size(), kb::grid_line_cache_size);
}

// ---- building ----

TEST_F(GridLines, ACellGetsFourLinesOnItsEdgesAtTheFloorHeight) {
  std::shared_ptr<bool> request = lines->requests.push(0, true);
  lines->set_cells({}, Cells({{1, 1}, {9, 9}, {-1, 0}}));
  ASSERT_EQ(Shown(), shown_t::areas);
  const kb::grid_line_slot_t& s = Built();
  ASSERT_EQ(s.vertices.size(), 8u) << "cells off the grid are left out";
  // Ends are not shared between lines, so the indices simply count up even where two lines meet in
  // a corner.
  EXPECT_EQ(s.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  // Column 1 spans x 5 to 10; row 1 of three spans z 10 down to 5.
  const float expected[8][2] = {{5, 10}, {5, 5}, {5, 5}, {10, 5}, {10, 5}, {10, 10}, {10, 10}, {5, 10}};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(s.vertices[i].x, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(s.vertices[i].z, expected[i][1]) << i;
    EXPECT_FLOAT_EQ(s.vertices[i].y, 0.08f) << i;
    EXPECT_EQ(s.vertices[i].colour, 0xa0c0c0c0u);
  }
  ASSERT_EQ(s.segments.size(), 4u);
  EXPECT_FLOAT_EQ(s.segments[1].ends[1].x, 10.0f);
  // Building already reserves room for the screen vectors, so drawing these lines does not have to
  // grow them.
  EXPECT_GE(lines->screen_segments.capacity(), 4u);
  EXPECT_GE(lines->screen_points.capacity(), 4u);
}

TEST_F(GridLines, AnEdgeAlongAStepOfMoreThanAFifthIsDrawnInsideEachCell) {
  std::shared_ptr<bool> request = lines->requests.push(0, true);
  // Cells (1, 0) and (2, 0) meet at x = 10, where the ground steps up.
  for (const auto& [step, left_x, right_x] :
       {std::tuple{0.15f, 10.0f, 10.0f}, std::tuple{0.25f, 9.975f, 10.025f},
        std::tuple{-0.25f, 9.975f, 10.025f}}) {
    ground->step = step;
    // Setting equal cells again does not rebuild, so the old drawer would keep lines made over the
    // previous step. The requests live in the drawer, so the new one needs its own.
    lines = std::make_unique<kb::grid_line_drawer_t>(kb::drawer_args_t{kb::drawer_kind_t::grid_line, 0.08f},
                                                     nullptr);
    request = lines->requests.push(0, true);
    lines->set_cells({}, Cells({{1, 0}, {2, 0}}));
    ASSERT_EQ(Shown(), shown_t::areas);
    const kb::grid_line_slot_t& s = Built();
    ASSERT_EQ(s.vertices.size(), 16u);
    // Edge 2 of the left cell is its right edge; edge 0 of the right cell is its left edge.
    for (size_t v : {4u, 5u}) {
      // The limit is on the size of the step, up or down: 0.15 leaves both lines at x = 10, while
      // 0.25 and -0.25 move them 0.025 into their cells.
      EXPECT_FLOAT_EQ(s.vertices[v].x, left_x) << "step " << step;
      EXPECT_FLOAT_EQ(s.vertices[v].y, 0.08f);
    }
    for (size_t v : {8u, 9u}) {
      EXPECT_FLOAT_EQ(s.vertices[v].x, right_x) << "step " << step;
      // Heights come from the cell's own side of the border, even when the line lies right on it.
      // At step 0.15 both lines have x = 10, yet the left one is at 0.08 and the right one at
      // 0.23.
      EXPECT_FLOAT_EQ(s.vertices[v].y, step + 0.08f);
    }
    EXPECT_FLOAT_EQ(s.vertices[0].x, 5.0f) << "the flat edges stay on the border";
    EXPECT_FLOAT_EQ(s.vertices[12].x, 15.0f);
    if (step > 0.2f) {
      // The line along the step keeps in from the cell's row edges as well.
      EXPECT_FLOAT_EQ(s.vertices[4].z, 10.025f);
      EXPECT_FLOAT_EQ(s.vertices[5].z, 14.975f);
    }
  }
}

TEST_F(GridLines, GroundThatIsNotANumberTakesTheFloorHeight) {
  // The ground still claims to have found these points, so the drawer has to test the height
  // itself; a NaN passed on would spoil the vertex.
  ground->nan = true;
  Settings().BattleGridLine3 = 3;
  ASSERT_EQ(Shown(), shown_t::whole);
  for (const kb::grid_line_vertex_t& v : Built().vertices) ASSERT_FLOAT_EQ(v.y, 0.08f);
}

TEST_F(GridLines, AnEmptyGridBuildsNothingAndAHugeOneBuildsEveryCell) {
  Settings().BattleGridLine3 = 3;
  kestrin::field::battle_grid() = kestrin::field::battle_grid_t{0, 0, 5.0f, 5.0f, {0, 0, 0}};
  EXPECT_EQ(Shown(), shown_t::none);
  std::shared_ptr<bool> request = lines->requests.push(0, true);
  Settings().BattleGridLine3 = 0;
  lines->set_cells({}, Cells({{0, 0}}));
  EXPECT_EQ(Shown(), shown_t::none) << "the cell is off an empty grid";
  lines->set_cells({}, {});
  EXPECT_EQ(Shown(), shown_t::none) << "no areas shown";

  // 512 x 512 cells x 8 vertices = 2,097,152, far beyond what 16-bit indices can reach. The last
  // index, 2,097,151, shows that nothing wrapped or was cut short.
  kestrin::field::battle_grid() = kestrin::field::battle_grid_t{512, 512, 1.0f, 1.0f, {0, 0, 0}};
  Settings().BattleGridLine3 = 3;
  ASSERT_EQ(Shown(), shown_t::whole);
  EXPECT_EQ(Built().vertices.size(), size_t{512} * 512 * 8);
  EXPECT_EQ(Built().indices.back(), uint32_t{512 * 512 * 8 - 1});
  EXPECT_EQ(Built().segments.size(), size_t{512} * 512 * 4);
}

// A mesh has two slots, and line_mode picks the one to use. Switching the mode builds the other
// slot without throwing away the first.
TEST_F(GridLines, TheCockpitsLineModeChoosesTheSlot) {
  Settings().BattleGridLine3 = 3;
  lines->line_mode = false;
  ASSERT_EQ(Shown(), shown_t::whole);
  EXPECT_FALSE(lines->current->slots[0].indices.empty());
  EXPECT_TRUE(lines->current->slots[1].indices.empty()) << "built on first use";
  lines->line_mode = true;
  ASSERT_EQ(Shown(), shown_t::whole);
  EXPECT_EQ(lines->current->slots[1].vertices.size(), lines->current->slots[0].vertices.size());
}

// ---- drawing ----

/// The alphas of the vertices of a recorded draw of the line object.
std::set<uint32_t> Alphas(const DrawRecord& record) {
  std::set<uint32_t> alphas;
  // Stops before an incomplete vertex at the end of the bytes. The memcpy avoids reading a vertex
  // in place from a byte buffer that need not be aligned for it.
  for (size_t at = 0; at + sizeof(ID3DXLine::Vertex) <= record.vertices.size();
       at += sizeof(ID3DXLine::Vertex)) {
    ID3DXLine::Vertex v;
    std::memcpy(&v, record.vertices.data() + at, sizeof v);
    alphas.insert(v.colour >> 24);
  }
  return alphas;
}

TEST_F(GridLines, TheLinesAreDrawnFaintFlatAndThenAtNineTenthsThroughTheLineObject) {
  Settings().BattleGridLine3 = 3;
  ASSERT_EQ(Shown(), shown_t::whole);
  ASSERT_TRUE(lines->line);
  IDirect3DDevice9& device = *D3dapp->Device;
  // Values unlike those the drawer sets for itself, so that the checks after the draw can tell a
  // restored state from one left behind.
  device.SetFVF(0x142);
  device.SetRenderState(D3DRS_ZWRITEENABLE, 1);
  Draws().clear();
  Draw();
  ASSERT_EQ(Draws().size(), 1u) << "one batch";
  const DrawRecord& drawn = Draws()[0];
  EXPECT_EQ(drawn.fvf, kLineVertexFormat);
  // 12 cells x 4 edges = 48 segments. Each goes in once faint and once strong, with 8 vertices a
  // time: 48 x 2 x 8 = 768, all in a single draw.
  EXPECT_EQ(drawn.vertexCount, 48u * 2u * 8u) << "every segment twice";
  EXPECT_EQ(Alphas(drawn), (std::set<uint32_t>{0, 16, 144})) << "the rims, 160 / 10 and 160 x 9 / 10";
  EXPECT_EQ(drawn.renderStates[D3DRS_ZWRITEENABLE], 0u);
  EXPECT_EQ(lines->screen_segments.size(), 48u) << "all in view";

  uint32_t value = 0;
  device.GetFVF(&value);
  EXPECT_EQ(value, 0x142u) << "put back";
  device.GetRenderState(D3DRS_ZWRITEENABLE, &value);
  EXPECT_EQ(value, 1u);

  // The next frames reuse the screen vectors.
  const void* segments = lines->screen_segments.data();
  const void* points = lines->screen_points.data();
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(Shown(), shown_t::whole);
    Draw();
  }
  EXPECT_EQ(lines->screen_segments.data(), segments);
  EXPECT_EQ(lines->screen_points.data(), points);
}

TEST_F(GridLines, SegmentsBehindTheEyeOrOffTheViewportAreNotDrawn) {
  Settings().BattleGridLine3 = 3;
  ASSERT_EQ(Shown(), shown_t::whole);
  struct case_t {
    const char* what;
    D3DXVECTOR3 eye, at;
  };
  // The first camera at z = -10 faces away from the grid. The second looks along z from x = -60:
  // the grid starts 60 units to its right and ends 25 units ahead, where the view reaches only
  // about 16 units to the side.
  const case_t none[] = {{"behind the eye", {10, 5, -10}, {10, 5, -30}},
                         {"beside the view", {-60, 5, -10}, {-60, 5, 30}}};
  for (const case_t& c : none) {
    Look(c.eye, c.at);
    Draws().clear();
    Draw();
    EXPECT_TRUE(Draws().empty()) << c.what;
    EXPECT_TRUE(lines->screen_segments.empty()) << c.what;
  }

  // From the middle of the grid looking up the rows: the lines behind the eye go.
  Look({10, 3, 7.5f}, {10, 0, 20});
  Draw();
  ASSERT_FALSE(lines->screen_segments.empty());
  EXPECT_LT(lines->screen_segments.size(), 48u);
  // One end before the eye is enough. Row 1 spans z 5 to 10, so its side edges cross the eye's z
  // of 7.5 and may stay with one end behind it.
  for (const kb::grid_line_segment_t& s : lines->screen_segments)
    EXPECT_TRUE(s.ends[0].z > 7.5f || s.ends[1].z > 7.5f) << "an end before the eye (back in the world)";
}

TEST_F(GridLines, WithoutALineObjectOrWhenItCannotBeginThePlainLineListIsDrawn) {
  Settings().BattleGridLine3 = 3;
  // No device while building: no line object, said once however often the lines are built.
  testkit::ResetLog();
  // Moving the pointer out leaves the application without a device while this local keeps the
  // device alive, to be put back before drawing.
  std::shared_ptr<IDirect3DDevice9> device = std::move(D3dapp->Device);
  ASSERT_EQ(Shown(), shown_t::whole);
  // Empties the lines so that the next Shown() builds them again and gets a second chance to
  // repeat the warning.
  lines->current->slots[1].indices.clear();
  ASSERT_EQ(Shown(), shown_t::whole);
  D3dapp->Device = device;
  EXPECT_FALSE(lines->line);
  const std::string log = testkit::LogText();
  const std::string said = "warning: grid lines: no line object; drawn as plain lines.";
  ASSERT_NE(log.find(said), std::string::npos) << log;
  // Searches from one character past the first match, so finding nothing means the warning was
  // logged a single time.
  EXPECT_EQ(log.find(said, log.find(said) + 1), std::string::npos) << "once";
  // Segments feed the line object's path. Without a line object they are not filled, and the
  // vertices and indices are enough for the plain list.
  EXPECT_TRUE(Built().segments.empty());
  Draws().clear();
  Draw();
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].type, D3DPT_LINELIST);
  EXPECT_EQ(Draws()[0].primitiveCount, 48u);
  EXPECT_EQ(Draws()[0].fvf, kb::grid_line_fvf);
  EXPECT_EQ(Draws()[0].renderStates[D3DRS_ANTIALIASEDLINEENABLE], 1u);
  EXPECT_EQ(Draws()[0].renderStates[D3DRS_ALPHAFUNC], uint32_t(D3DCMP_ALWAYS));
  // Starts at 1 so that the check for 0 also fails if the call writes nothing.
  uint32_t value = 1;
  device->GetRenderState(D3DRS_ANTIALIASEDLINEENABLE, &value);
  EXPECT_EQ(value, 0u) << "put back";

  // A line object that will not begin.
  lines = std::make_unique<kb::grid_line_drawer_t>(kb::drawer_args_t{kb::drawer_kind_t::grid_line, 0.08f},
                                                   nullptr);
  ASSERT_EQ(Shown(), shown_t::whole);
  ASSERT_TRUE(lines->line);
  // The test itself opens the line object, so the drawer's own Begin fails and it falls back to
  // the plain list. The End after the draw closes the test's Begin.
  ASSERT_EQ(lines->line->Begin(), S_OK);
  Draws().clear();
  Draw();
  lines->line->End();
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].type, D3DPT_LINELIST);
}

// ---- the installed maker's member ----

class GridLineMembers : public InstalledMembersTest<640, 480> {
 protected:
  // The base goes first, as it provides the device that BeginScene needs; TearDown undoes the
  // steps in reverse and calls the base last.
  void SetUp() override {
    InstalledMembersTest::SetUp();
    saved_grid = kestrin::field::battle_grid();
    kestrin::field::battle_grid() = kestrin::field::battle_grid_t{4, 3, 5.0f, 5.0f, {0, 0, 0}};
    saved_setting = Settings().BattleGridLine3;
    Settings().BattleGridLine3 = 0;
    D3dapp->Device->BeginScene();
  }
  void TearDown() override {
    D3dapp->Device->EndScene();
    Settings().BattleGridLine3 = saved_setting;
    kestrin::field::battle_grid() = saved_grid;
    InstalledMembersTest::TearDown();
  }
  // Counts draws made through the line object. The plain line list has another format and would
  // not be counted.
  size_t LineDraws() {
    size_t count = 0;
    for (const DrawRecord& r : D3dapp->Device->DrawRecords()) count += r.fvf == kLineVertexFormat;
    return count;
  }
  kestrin::field::battle_grid_t saved_grid;
  int saved_setting = 0;
};

TEST_F(GridLineMembers, TheBattleOutlinesItsShownPanelsWhileAPhaseAsks) {
  auto* lines = dynamic_cast<kb::grid_line_drawer_t*>(battle->grid_lines.get());
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(lines->args.colour, kb::grid_line_colour);
  EXPECT_FLOAT_EQ(lines->floor_height, 0.08f);
  EXPECT_EQ(lines->slot(), 1);
  // The battle hands out the drawer's own stacks, not a copy, so a request pushed through it below
  // acts on this drawer.
  ASSERT_EQ(kb::grid_line_requests(*battle), &lines->requests);

  battle->grid_panels[0]->set_cells({1, 1}, {{1, 1}, {2, 1}});
  battle->grid_panels[0]->set_visible(true);
  // Panel 3 gets a cell but is not made visible, so (0, 0) must be missing from the outlined
  // cells.
  battle->grid_panels[3]->set_cells({0, 0}, {{0, 0}});
  battle->refresh_grid_lines();
  ASSERT_TRUE(lines->current && lines->current->cells);
  EXPECT_EQ(*lines->current->cells, Cells({{1, 1}, {2, 1}})) << "only the shown panels";

  Look({10.0f, 25.0f, -10.0f}, {10.0f, 0.0f, 7.5f});
  D3dapp->Device->SetRecordDraws(true);
  battle->draw_overlays(1, 0, true);
  EXPECT_EQ(LineDraws(), 0u) << "no phase asks";

  std::shared_ptr<bool> request = kb::grid_line_requests(*battle)->push(0, true);
  // The draw records are not cleared between these calls, so the counts add up: 0, then 1, and
  // still 1 after the withdrawal, meaning that the last call drew no lines.
  battle->draw_overlays(1, 0, true);
  EXPECT_EQ(LineDraws(), 1u);
  EXPECT_EQ(lines->screen_segments.size(), 8u) << "two cells";
  request.reset();
  battle->draw_overlays(1, 0, true);
  EXPECT_EQ(LineDraws(), 1u) << "the request withdrawn";
}

}  // namespace
