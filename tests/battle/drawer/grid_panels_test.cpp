// The grid panels (their plates, ripple rings, hide timer and rebuilds), the
// terrain panels under the terrain key, the grid images and the unit shadows,
// on a device that records its draws and the states of each, and the members
// the installed maker builds for the battle.

#include "battle/drawer/grid_panels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "app/Process.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/DIApplication.h"
#include "battle/action/puppet.h"
#include "battle/drawer/grid_images.h"
#include "battle/drawer/unit_shadows.h"
#include "battle/system/battle_record.h"
#include "battle/system/collision.h"
#include "battle/system/ground.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "engine/FileTexture.h"
#include "field/CollisionMesh.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/BattleDataWriter.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/WalkMeshWriter.h"
#include "tests/battle/drawer/MembersFixture.h"

namespace {

namespace kb = kestrin::battle;
using kb::grid_2;

// Rings run through phases 0 to P and then start over. In the radius 1 case below the texture
// scale is (P - phase) squared times 0.5, so it falls from 5 at phase 0 towards 0 at P, and the
// ring grows as its phase advances.
const double P = std::sqrt(10.0);

/// Battle image records by id.
class panel_tables_t : public kb::tables_t {
 public:
  // An unknown id gives null, which is how the tests stand for an image without a record. The
  // pointer leads into a map node, so it stays valid while records with other ids are added.
  const kb::image_record_t* image_record(int32_t id) override {
    auto it = records.find(id);
    return it == records.end() ? nullptr : &it->second;
  }
  /// A record showing the whole of a picture, or a rectangle of it.
  void add(int32_t id, const std::string& texture, float l = 0, float t = 0, float r = NAN, float b = NAN) {
    kb::image_record_t record;
    record.id = id;
    record.anchor[0] = record.anchor[1] = NAN;
    record.rectangle[0] = l, record.rectangle[1] = t, record.rectangle[2] = r, record.rectangle[3] = b;
    record.texture = texture;
    records[id] = record;
  }
  std::map<int32_t, kb::image_record_t> records;
};

/// Ground that rises 0.1 per world unit of x; none left of x = 0.
class slope_ground_t : public kb::ground_source_t {
 public:
  // A miss hands the asked point back unchanged with a false flag, so a caller has to look at the
  // flag before it uses the height. At x = 7.5 the ground gives 0.75.
  kb::ground_point_t ground_point(const D3DXVECTOR3& p) override {
    if (p.x < 0.0f) return {p, false};
    return {{p.x, p.x * 0.1f, p.z}, true};
  }
};

// The second value becomes the floor height added to the vertices. The third is the image id that
// the grid images use, so the panels pass 0 there.
kb::drawer_args_t PanelArgs(uint32_t colour) { return {kb::drawer_kind_t::grid_panel, 0.08f, 0, colour}; }

/// A device without a window (it records its draws), a 4 x 4 grid of 5-unit cells, and the tables.
class GroundOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(320, 240));
    // The grid is one object shared by the whole program and reached by reference, so it is copied
    // here and put back in TearDown. Otherwise a test that resizes it, such as the 512 x 512 one,
    // would change the grid for later tests.
    saved_grid = kestrin::field::battle_grid();
    kestrin::field::battle_grid() = kestrin::field::battle_grid_t{4, 4, 5.0f, 5.0f, {0, 0, 0}};
    // The pointer leads to a member of this fixture, so TearDown must clear it before the fixture
    // is destroyed.
    kb::set_tables(&tables);
    D3dapp->Device->BeginScene();
  }
  void TearDown() override {
    D3dapp->Device->EndScene();
    kb::set_tables(nullptr);
    // Just some of the tests install a ground source, but it is cleared after each one. A slope
    // left behind would raise the 0.08 heights that other tests expect without ground.
    kb::set_ground_source(nullptr);
    kestrin::field::battle_grid() = saved_grid;
    // The test's own drawers have been destroyed by now, along with their hold on the textures.
    // The cache is collected while the device still exists, because Direct3D resources have to be
    // released before their device goes.
    kestrin::graphic::texture_cache().collect();
    DIapp.reset();
    DestroyD3DApplication();
  }
  /// A picture file of one colour in bmp\.
  void Picture(const std::string& name, uint32_t colour, uint32_t size = 16) {
    testkit::WritePicture(testkit::ProgramFolder() / "bmp" / (name + ".png"), *D3dapp->Device, size, size,
                          testkit::PixelFunction([colour](uint32_t, uint32_t) { return colour; }));
  }
  // This is the device's own list and not a copy, so clearing it drops the draws recorded so far
  // and later draws show up through the same reference.
  std::vector<DrawRecord>& Draws() { return D3dapp->Device->DrawRecords(); }

  panel_tables_t tables;
  kestrin::field::battle_grid_t saved_grid;
};

uint32_t AlphaOf(uint32_t colour) { return colour >> 24; }

// ---- grid panel: versions, alphas, rings ----

TEST_F(GroundOverlay, SetColourRaisesTheVersionOnlyForAnotherColourAndSkipsZero) {
  kb::grid_panel_drawer_t panel(PanelArgs(0x8000ff00), nullptr);
  EXPECT_EQ(panel.version, 1);
  panel.set_colour(0x8000ff00);
  EXPECT_EQ(panel.version, 1) << "the stored colour changes nothing";
  // The version is a plain counter, so the test sets it just below the skipped value: one step
  // from -1 would land on 0, and the setter moves on to 1.
  panel.version = -1;
  panel.set_colour(0x80ff0000);
  EXPECT_EQ(panel.version, 1) << "from -1 the version skips 0";
  EXPECT_EQ(panel.colour(), 0x80ff0000u);

  panel.set_ripple(true);
  EXPECT_EQ(panel.version, 2);
  panel.set_ripple(true);
  EXPECT_EQ(panel.version, 2);
  // NaN stands for no override. NaN never compares equal to itself, so a plain inequality test in
  // the setter would see a change here and raise the version on every call.
  panel.set_radius_override(NAN);
  EXPECT_EQ(panel.version, 2) << "NaN is the override already held";
  panel.set_radius_override(3.0f);
  panel.set_radius_override(3.0f);
  EXPECT_EQ(panel.version, 3);
}

TEST_F(GroundOverlay, ThePlateIsFiveVerticesAFanOfFourAndTheSeeThroughCopyIsFainter) {
  kb::grid_panel_drawer_t panel(PanelArgs(0x80ff0000), nullptr);
  EXPECT_FALSE(panel.wants_draw(1, 0, 0)) << "hidden";
  panel.set_visible(true);
  EXPECT_FALSE(panel.wants_draw(1, 0, 0)) << "no cells";
  std::vector<grid_2> cells{{2, 1}, {1, 1}};
  panel.set_cells(grid_2{1, 1}, cells);
  EXPECT_FALSE(panel.wants_draw(0, 0, 0));
  EXPECT_FALSE(panel.wants_draw(1, 1, 0));
  // Asking whether to draw also builds: when the built version differs from the current one, the
  // geometry is made inside this call. The tests rely on that and read the vertices straight
  // afterwards without calling build.
  ASSERT_TRUE(panel.wants_draw(1, 0, 0));
  EXPECT_EQ(panel.built_version, panel.version);
  ASSERT_EQ(panel.fill_vertices.size(), 10u);
  ASSERT_EQ(panel.indices.size(), 24u);
  // The second cell's fan starts at vertex 5, its centre, and the corners are 6 to 9. The last
  // triangle, 5, 9, 6, returns to the first corner and closes the plate.
  EXPECT_EQ(std::vector<uint32_t>(panel.indices.begin() + 12, panel.indices.end()),
            (std::vector<uint32_t>{5, 6, 7, 5, 7, 8, 5, 8, 9, 5, 9, 6}));
  EXPECT_TRUE(panel.rings.empty()) << "no ripple, no rings";
  // 0x80 x 0.8 = 102.4 and 0x80 x 0.2 = 25.6, truncated.
  for (const auto& v : panel.fill_vertices) EXPECT_EQ(v.colour, 0x66ff0000u);
  for (const auto& v : panel.see_through_vertices) EXPECT_EQ(v.colour, 0x19ff0000u);
  // Cell (1, 1) on the 4-row grid: x 5..10, z 15..10; the centre first, then the corners.
  const auto& c = panel.fill_vertices[0];
  EXPECT_FLOAT_EQ(c.x, 7.5f);
  EXPECT_FLOAT_EQ(c.z, 12.5f);
  EXPECT_FLOAT_EQ(c.y, 0.08f) << "no ground: the cell's height (none without a collision) plus the floor";
  const float corners[4][2] = {{5, 15}, {10, 15}, {10, 10}, {5, 10}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(panel.fill_vertices[1 + i].x, corners[i][0]) << i;
    EXPECT_FLOAT_EQ(panel.fill_vertices[1 + i].z, corners[i][1]) << i;
  }
  // The farthest corner from the anchor (1, 1): (15, 15) of cell (2, 1).
  EXPECT_FLOAT_EQ(panel.radius, std::sqrt(7.5f * 7.5f + 2.5f * 2.5f));

  panel.set_colour(0);
  EXPECT_FALSE(panel.wants_draw(1, 0, 0)) << "colour 0 never draws";
}

TEST_F(GroundOverlay, CornerHeightsAreSampledInsideTheCellAndAMissTakesTheCellsHeight) {
  kb::set_ground_source(std::make_shared<slope_ground_t>());
  kb::grid_panel_drawer_t panel(PanelArgs(0x80ffffff), nullptr);
  panel.set_visible(true);
  std::vector<grid_2> cells{{0, 0}, {1, 0}};
  panel.set_cells(grid_2{0, 0}, cells);
  ASSERT_TRUE(panel.wants_draw(1, 0, 0));
  // Cell (1, 0): x 5..10, centre 7.5; its corners are sampled 0.485 cells from it: 5.075 and 9.925.
  EXPECT_NEAR(panel.fill_vertices[5].y, 0.75f + 0.08f, 1e-5);
  EXPECT_NEAR(panel.fill_vertices[6].y, 0.5075f + 0.08f, 1e-5);
  EXPECT_NEAR(panel.fill_vertices[7].y, 0.9925f + 0.08f, 1e-5);
  // Sampling point and vertex position differ: the height comes from x = 5.075 but the vertex
  // stands at x = 5. Neighbouring plates therefore still meet at their edges, while the height is
  // read from inside the cell.
  EXPECT_FLOAT_EQ(panel.fill_vertices[6].x, 5.0f) << "placed on the corner itself";
  // Cell (0, 0): its left corners sample x = 0.075 on the ground; the centre 2.5.
  EXPECT_NEAR(panel.fill_vertices[1].y, 0.0075f + 0.08f, 1e-5);
  // This is the bare ground height, 2.5 x 0.1 = 0.25. The floor height of 0.08 goes into the
  // plate's vertices and is not part of the centre point.
  EXPECT_FLOAT_EQ(panel.centre_point.y, 0.25f) << "the anchor's centre on the ground";
}

TEST_F(GroundOverlay, RingCountsGrowWithTheRadiusAndSpreadOverOnePeriod) {
  tables.add(kb::ring_image_id, "ring");
  Picture("ring", 0xffffffffu);
  struct ring_case_t {
    float radius;
    std::vector<double> phases;
  };
  // The phases divide one period evenly by the ring count, so four rings stand P / 4 apart. A
  // negative or infinite override counts as radius 0, which still gives one ring.
  const ring_case_t cases[] = {{0.0f, {0.0}},
                               {1.0f, {0.0, P / 2}},
                               {32.0f, {0.0, P / 4, P / 2, 3 * P / 4}},
                               {-4.0f, {0.0}},
                               {INFINITY, {0.0}}};
  for (const ring_case_t& c : cases) {
    kb::grid_panel_drawer_t panel(PanelArgs(0x80ff0000), nullptr);
    panel.set_visible(true);
    panel.set_ripple(true);
    panel.set_radius_override(c.radius);
    panel.set_single_cell(grid_2{1, 1});
    // The geometry is built directly here, without the draw check, so the rings are seen exactly
    // as a build leaves them and before an update has moved them.
    panel.build();
    EXPECT_FLOAT_EQ(panel.radius, std::isfinite(c.radius) && c.radius > 0 ? c.radius : 0.0f) << c.radius;
    ASSERT_EQ(panel.rings.size(), c.phases.size()) << c.radius;
    for (size_t i = 0; i < c.phases.size(); ++i) {
      EXPECT_DOUBLE_EQ(panel.rings[i].phase, c.phases[i]) << c.radius << " ring " << i;
      // A new ring starts with no opacity at any phase. It becomes visible through update, so a
      // rebuild does not make rings pop up at full strength.
      EXPECT_EQ(panel.rings[i].fade, 0.0);
      EXPECT_EQ(panel.rings[i].vertices.size(), 5u);
    }
    // 0x80 x 0.75 = 96 under a ripple; the see-through plate stays at 0.2.
    EXPECT_EQ(AlphaOf(panel.fill_vertices[0].colour), 96u);
    EXPECT_EQ(AlphaOf(panel.see_through_vertices[0].colour), 25u);
  }
}

TEST_F(GroundOverlay, RadiusZeroScalesTheRingTextureOutOfRangeAndRingsFadeInAndWrap) {
  kb::grid_panel_drawer_t panel(PanelArgs(0x80ff0000), nullptr);
  panel.set_visible(true);
  panel.set_ripple(true);
  panel.set_radius_override(0.0f);
  panel.set_single_cell(grid_2{1, 1});
  ASSERT_TRUE(panel.wants_draw(1, 0, 0));
  ASSERT_EQ(panel.rings.size(), 1u);
  const auto& ring = panel.rings[0];
  // The centre's offset from itself is 0, and 0 times a finite scale leaves u at 0.5. An infinite
  // scale would turn this vertex into NaN, which is why the largest finite float matters here.
  EXPECT_FLOAT_EQ(ring.vertices[0].u, 0.5f) << "the anchor's centre sits in the texture's middle";
  for (size_t i = 1; i < 5; ++i)
    EXPECT_GT(std::fabs(ring.vertices[i].u - 0.5f), 1e30f) << "FLT_MAX scale: far outside [0, 1]";

  // A real radius: a ring runs 5 seconds per period, fading in over its first second.
  kb::grid_panel_drawer_t wide(PanelArgs(0x80ff0000), nullptr);
  wide.set_visible(true);
  wide.set_ripple(true);
  wide.set_radius_override(1.0f);
  wide.set_single_cell(grid_2{1, 1});
  ASSERT_TRUE(wide.wants_draw(1, 0, 0));
  ASSERT_EQ(wide.rings.size(), 2u);
  // Half a second moves the phase by a tenth of the period, 0.5 x P / 5, which is about 0.316. The
  // fade grows with the seconds themselves, so it reaches 0.5.
  wide.update(0.5);
  EXPECT_NEAR(wide.rings[0].phase, 0.5 * P / 5, 1e-12);
  EXPECT_DOUBLE_EQ(wide.rings[0].fade, 0.5);
  EXPECT_EQ(AlphaOf(wide.rings[0].vertices[0].colour), 32u) << "0x80 x 0.5 x 0.5";
  // With the phase at P / 10, the rest is 0.9 P, its square is 8.1 and the scale is 4.05. The left
  // corner lies 2.5 units from the centre, so its u is -2.5 x 4.05 + 0.5 = -9.625.
  const double s = (P - wide.rings[0].phase) * (P - wide.rings[0].phase) * 0.5;
  EXPECT_NEAR(wide.rings[0].vertices[1].u, (5.0 - 7.5) * s + 0.5, 1e-4);
  // Ring 1 has moved for 2.75 seconds in all, so it stands at 0.5 P + 0.55 P = 1.05 P and wraps to
  // 0.05 P. Its fade restarts at 0, and the 2.25 second step takes it straight to the cap of 1.
  wide.update(2.25);  // ring 1 started at P/2 and passes P now
  EXPECT_LT(wide.rings[1].phase, P / 2);
  EXPECT_DOUBLE_EQ(wide.rings[1].fade, 1.0) << "a wrapped ring fades in again from 0 by the step";
  wide.update(0.25);
  EXPECT_DOUBLE_EQ(wide.rings[0].fade, 1.0);
}

TEST_F(GroundOverlay, TheHideTimerHidesOnTheUpdateThatPassesZeroAndAHiddenPanelRebuildsWhenShown) {
  struct timer_case_t {
    double timer;
    int hidden_on;  // 0: never
  };
  // With steps of 0.2 a timer of 0.5 runs 0.3, 0.1, -0.1 and hides on the third update. A timer of
  // 0.4 lands exactly on 0 at the second, and that hides the panel too. A timer that starts at 0
  // is off, so it has to be told apart from one that has just run out.
  for (const timer_case_t& c : {timer_case_t{0.0, 0}, timer_case_t{0.5, 3}, timer_case_t{0.4, 2}}) {
    kb::grid_panel_drawer_t panel(PanelArgs(0x80ff0000), nullptr);
    panel.set_visible(true);
    panel.hide_timer = c.timer;
    int hidden_on = 0;
    for (int i = 1; i <= 5 && !hidden_on; ++i) {
      panel.update(0.2);
      if (!panel.visible) hidden_on = i;
    }
    EXPECT_EQ(hidden_on, c.hidden_on) << c.timer;
  }

  kb::grid_panel_drawer_t panel(PanelArgs(0x80ff0000), nullptr);
  panel.set_visible(true);
  panel.set_single_cell(grid_2{0, 0});
  ASSERT_TRUE(panel.wants_draw(1, 0, 0));
  const int32_t version = panel.version;
  panel.set_visible(false);
  // The geometry is given up by the update of a hidden panel. The built version is set one behind,
  // so it no longer matches and the next draw check builds again.
  panel.update(0.1);
  EXPECT_EQ(panel.built_version, version - 1) << "a hidden panel gives up its geometry";
  panel.set_visible(true);
  ASSERT_TRUE(panel.wants_draw(1, 0, 0));
  EXPECT_EQ(panel.built_version, version) << "rebuilt with the cells unchanged";
  // Hiding and showing leave the version alone, since it counts changes of content such as colour,
  // ripple and radius. The rebuild is forced through the built version.
  EXPECT_EQ(panel.version, version);
}

TEST_F(GroundOverlay, ALargeGridBuildsWithoutOverflow) {
  // The 262,144 cells need 1,310,720 vertices, far more than a 16-bit index can address. Indices
  // of that width would wrap and join vertices of unrelated cells.
  kestrin::field::battle_grid() = kestrin::field::battle_grid_t{512, 512, 5.0f, 5.0f, {0, 0, 0}};
  std::vector<grid_2> cells;
  cells.reserve(512 * 512);
  for (int32_t y = 0; y < 512; ++y)
    for (int32_t x = 0; x < 512; ++x) cells.emplace_back(x, y);
  kb::grid_panel_drawer_t panel(PanelArgs(0x80ff0000), nullptr);
  panel.set_visible(true);
  panel.set_cells(grid_2{0, 0}, cells);
  ASSERT_TRUE(panel.wants_draw(1, 0, 0));
  EXPECT_EQ(panel.fill_vertices.size(), size_t{512} * 512 * 5);
  ASSERT_EQ(panel.indices.size(), size_t{512} * 512 * 12);
  // The last triangle is centre, fourth corner, first corner, so the highest index of all stands
  // second from the end and not in the last place.
  EXPECT_EQ(panel.indices[panel.indices.size() - 2], 512u * 512u * 5u - 1u) << "the last cell's last corner";
}

// ---- grid panel: the recorded draws ----

TEST_F(GroundOverlay, RingsThenThePlateThenTheSeeThroughPlateEachWithItsStatesAndAllRestored) {
  tables.add(kb::ring_image_id, "ring");
  Picture("ring", 0xffffffffu);
  IDirect3DDevice9& device = *D3dapp->Device;
  // These states are set to values that differ from what the panel draws with, so a state that is
  // not put back shows up in the comparison at the end. The copy in before is taken after them for
  // the same reason.
  device.SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  device.SetRenderState(D3DRS_ZWRITEENABLE, 1);
  device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device.SetFVF(0x102);
  const DeviceState before = device.State();

  kb::grid_panel_drawer_t panel(PanelArgs(0x80ff0000), nullptr);
  panel.set_visible(true);
  panel.set_ripple(true);
  panel.set_radius_override(1.0f);
  std::vector<grid_2> cells{{0, 0}, {1, 0}};
  panel.set_cells(grid_2{0, 0}, cells);
  Draws().clear();
  {
    kb::draw_context_t context;
    ASSERT_TRUE(panel.wants_draw(1, 0, 0));
    panel.draw(context, 1, 0, 0);
  }
  ASSERT_EQ(Draws().size(), 4u) << "two rings, the plate, the see-through plate";
  for (int i = 0; i < 2; ++i) {
    const DrawRecord& ring = Draws()[i];
    EXPECT_TRUE(ring.indexed && ring.userMemory);
    // The format is position, colour and one texture coordinate pair: 12 + 4 + 8 = 24 bytes. The
    // plate's format leaves out the coordinates, hence its 16 bytes. The 8 triangles are two cells
    // of four each.
    EXPECT_EQ(ring.fvf, 0x142u);
    EXPECT_EQ(ring.stride, 24u);
    EXPECT_EQ(ring.primitiveCount, 8u);
    EXPECT_NE(ring.texture0, nullptr);
    EXPECT_EQ(ring.renderStates[D3DRS_SRCBLEND], uint32_t(D3DBLEND_SRCALPHA));
    EXPECT_EQ(ring.renderStates[D3DRS_DESTBLEND], uint32_t(D3DBLEND_ONE)) << "additive";
    EXPECT_EQ(ring.renderStates[D3DRS_ZWRITEENABLE], 0u);
    EXPECT_EQ(ring.sampler0[D3DSAMP_ADDRESSU], uint32_t(D3DTADDRESS_BORDER));
    EXPECT_EQ(ring.sampler0[D3DSAMP_ADDRESSV], uint32_t(D3DTADDRESS_BORDER));
  }
  const DrawRecord& plate = Draws()[2];
  EXPECT_EQ(plate.fvf, 0x42u);
  EXPECT_EQ(plate.stride, 16u);
  // The rings before it had a texture bound, so it has to be unbound for the plate. The border
  // addressing is likewise back at its earlier value by this draw.
  EXPECT_EQ(plate.texture0, nullptr);
  EXPECT_EQ(plate.renderStates[D3DRS_DESTBLEND], uint32_t(D3DBLEND_INVSRCALPHA)) << "normal blend";
  EXPECT_EQ(plate.renderStates[D3DRS_ZFUNC], uint32_t(D3DCMP_LESSEQUAL));
  EXPECT_EQ(plate.renderStates[D3DRS_ZENABLE], 1u);
  EXPECT_EQ(plate.renderStates[D3DRS_ZWRITEENABLE], 0u) << "the drawers' context keeps depth writes off";
  EXPECT_EQ(plate.renderStates[D3DRS_ALPHAFUNC], uint32_t(D3DCMP_GREATER));
  EXPECT_EQ(plate.sampler0[D3DSAMP_ADDRESSU], before.samplerStates[0][D3DSAMP_ADDRESSU]);
  EXPECT_EQ(Draws()[3].renderStates[D3DRS_ZENABLE], 0u) << "the see-through plate ignores depth";

  const DeviceState& after = device.State();
  for (uint32_t s = 0; s < kRenderStateCount; ++s)
    EXPECT_EQ(after.renderStates[s], before.renderStates[s]) << s;
  for (uint32_t s = 0; s < kSamplerStateCount; ++s)
    EXPECT_EQ(after.samplerStates[0][s], before.samplerStates[0][s]) << s;
  EXPECT_EQ(after.fvf, 0x102u);
  EXPECT_EQ(after.textures[0], before.textures[0]);
}

TEST_F(GroundOverlay, ARipplingPanelWithoutItsRingPictureDrawsThePlateOnly) {
  kb::grid_panel_drawer_t panel(PanelArgs(0x80ff0000), nullptr);
  panel.set_visible(true);
  panel.set_ripple(true);
  panel.set_single_cell(grid_2{0, 0});
  Draws().clear();
  kb::draw_context_t context;
  ASSERT_TRUE(panel.wants_draw(1, 0, 0));
  panel.draw(context, 1, 0, 0);
  // Both plates are still drawn. The missing picture costs the rings alone and does not make the
  // panel refuse to draw.
  ASSERT_EQ(Draws().size(), 2u);
  EXPECT_EQ(Draws()[0].fvf, 0x42u);
}

// ---- terrain panels ----

TEST_F(GroundOverlay, TerrainPanelsDrawOnlyWhileTheKeyIsHeldAndAreBuiltOnce) {
  // The input object exists in this test alone, and TearDown resets it. DirectInput marks a held
  // key or button by the high bit of its byte, hence the 0x80 below.
  DIapp = std::make_unique<DIApplication>();
  kb::geo_panel_drawer_t terrain({kb::drawer_kind_t::geo_panel, 0.07f}, nullptr);
  EXPECT_TRUE(terrain.visible) << "visible from construction";
  EXPECT_FALSE(terrain.wants_draw(1, 0, 0)) << "the key is up";
  EXPECT_TRUE(terrain.dirty);

  DIapp->Keyboard[kb::geo_panel_drawer_t::terrain_key] = 0x80;
  EXPECT_FALSE(terrain.wants_draw(0, 0, 0));
  EXPECT_FALSE(terrain.wants_draw(1, 1, 0));
  // The first check that passes with the key held builds the five kind panels and clears the dirty
  // flag. The earlier checks, made with the key up or with other arguments, returned false.
  ASSERT_TRUE(terrain.wants_draw(1, 0, 0));
  EXPECT_FALSE(terrain.dirty);
  const std::shared_ptr<kb::grid_panel_drawer_t> first = terrain.panels[2];
  ASSERT_TRUE(first);
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(terrain.panels[k]->colour(), kb::geo_panel_drawer_t::kind_colours[k]) << k;
    EXPECT_TRUE(terrain.panels[k]->visible);
    EXPECT_FLOAT_EQ(terrain.panels[k]->floor_height, 0.07f);
  }
  Draws().clear();
  {
    kb::draw_context_t context;
    terrain.draw(context, 1, 0, 0);
  }
  EXPECT_TRUE(Draws().empty()) << "no collision: every kind panel is empty";

  DIapp->Keyboard[kb::geo_panel_drawer_t::terrain_key] = 0;
  EXPECT_FALSE(terrain.wants_draw(1, 0, 0)) << "released: gone at once";
  DIapp->Pad.rgbButtons[kb::geo_panel_drawer_t::terrain_pad_button] = 0x80;
  EXPECT_TRUE(terrain.wants_draw(1, 0, 0)) << "pad button 3 holds it too";
  // The same pointer proves that the panels were kept. Releasing the key stops the drawing but
  // does not mark them dirty, so the next press costs no rebuild.
  EXPECT_EQ(terrain.panels[2], first) << "not rebuilt the second time";
}

// ---- grid images ----

TEST_F(GroundOverlay, AGridImageDrawsSolidInPassOneAndFaintOnlyInPassTenForTheAfterPass) {
  tables.add(3, "cells", 0, 0, 8, 16);
  Picture("cells", 0xffffffffu);
  kb::grid_image_drawer_t image({kb::drawer_kind_t::grid_image, 0.1f, 3}, nullptr);
  EXPECT_EQ(image.image_id, 3);
  EXPECT_FALSE(image.visible);
  image.set_single_cell(grid_2{1, 2});
  EXPECT_FALSE(image.wants_draw(1, 0, 0)) << "hidden";
  image.set_visible(true);
  struct pass_case_t {
    int32_t pass, b;
    bool wanted;
  };
  // The solid image is wanted in pass 1 with b of 0 or 1, and the faint one in pass 10 with b of
  // 2. The pairs (1, 2) and (10, 0) show that pass and b have to fit together.
  for (const pass_case_t& c : {pass_case_t{1, 0, true}, pass_case_t{1, 1, true}, pass_case_t{10, 0, false},
                               pass_case_t{10, 2, true}, pass_case_t{1, 2, false}, pass_case_t{10, 3, false}})
    EXPECT_EQ(image.wants_draw(c.pass, 0, c.b), c.wanted) << c.pass << " " << c.b;
  EXPECT_FALSE(image.wants_draw(1, 1, 0)) << "a is not 0";

  ASSERT_EQ(image.vertices[0].size(), 5u);
  // The left half of a 16 x 16 picture: u 0..0.5, widened 1 % about the opposite edge.
  EXPECT_FLOAT_EQ(image.vertices[0][1].u, 0.5f + 1.01f * (0.0f - 0.5f));
  EXPECT_FLOAT_EQ(image.vertices[0][2].u, 0.0f + 1.01f * 0.5f);
  EXPECT_FLOAT_EQ(image.vertices[0][1].v, 1.0f - 1.01f);
  // The fan's hub is the picture's middle, not the texture's: the left half's centre.
  EXPECT_FLOAT_EQ(image.vertices[0][0].u, 0.25f);
  EXPECT_FLOAT_EQ(image.vertices[0][0].v, 0.5f);
  // Cell (1, 2) on the 4-row grid: centre x 7.5, z 7.5; corners 0.485 cells from it.
  EXPECT_FLOAT_EQ(image.vertices[0][0].x, 7.5f);
  EXPECT_FLOAT_EQ(image.vertices[0][0].z, 7.5f);
  EXPECT_FLOAT_EQ(image.vertices[0][1].x, 7.5f - 0.485f * 5.0f);
  EXPECT_FLOAT_EQ(image.vertices[0][1].z, 7.5f + 0.485f * 5.0f);
  EXPECT_FLOAT_EQ(image.vertices[0][1].y, 0.1f);

  Draws().clear();
  {
    kb::draw_context_t context;
    // Pass 1 draws vertex set 0 with the depth test on, and pass 10 draws set 1 with it off, so
    // the faint copy shows through whatever stands in front of it.
    image.draw(context, 1, 0, 0);
    image.draw(context, 10, 0, 2);
  }
  ASSERT_EQ(Draws().size(), 2u);
  for (const DrawRecord& d : Draws()) {
    EXPECT_EQ(d.fvf, 0x142u);
    EXPECT_EQ(d.primitiveCount, 4u);
    EXPECT_EQ(d.sampler0[D3DSAMP_ADDRESSU], uint32_t(D3DTADDRESS_BORDER));
    EXPECT_EQ(d.renderStates[D3DRS_DESTBLEND], uint32_t(D3DBLEND_INVSRCALPHA));
  }
  const auto colour_of = [](const DrawRecord& d) {
    uint32_t c = 0;
    // The colour follows the three position floats, so it starts at byte 12 of the first vertex.
    // Copying the bytes avoids reading them through a pointer of another type.
    std::memcpy(&c, d.vertices.data() + 12, 4);
    return c;
  };
  EXPECT_EQ(colour_of(Draws()[0]), 0xffffffffu) << "set 0";
  EXPECT_EQ(Draws()[0].renderStates[D3DRS_ZENABLE], 1u);
  EXPECT_EQ(colour_of(Draws()[1]), 0x33ffffffu) << "set 1: 255 x 0.2 rounded";
  EXPECT_EQ(Draws()[1].renderStates[D3DRS_ZENABLE], 0u);
}

TEST_F(GroundOverlay, SetImageWithTheCurrentIdDoesNothingAndAMissingIdStopsTheDrawing) {
  tables.add(3, "cells");
  tables.add(6, "gone");  // a record whose picture has no file
  Picture("cells", 0xffffffffu);
  kb::grid_image_drawer_t image({kb::drawer_kind_t::grid_image, 0.1f, 3}, nullptr);
  image.set_visible(true);
  image.set_single_cell(grid_2{0, 0});
  ASSERT_TRUE(image.wants_draw(1, 0, 0));
  const auto texture = image.image.texture;
  image.set_image(3);
  EXPECT_EQ(image.image.texture, texture) << "the current id: nothing happens";
  // Equal versions mean that no rebuild is pending either, so setting the same image again and
  // again costs nothing.
  EXPECT_EQ(image.built_version, image.version);
  image.set_image(99);
  EXPECT_FALSE(image.wants_draw(1, 0, 0)) << "no record";
  image.set_image(6);
  EXPECT_FALSE(image.wants_draw(1, 0, 0)) << "no picture";
  // Returning to a usable id is enough to draw again. The cell and the visibility set earlier
  // outlast the ids that could not be drawn.
  image.set_image(3);
  EXPECT_TRUE(image.wants_draw(1, 0, 0));
  kb::grid_image_drawer_t none({kb::drawer_kind_t::grid_image, 0.1f, 0}, nullptr);
  none.set_visible(true);
  none.set_single_cell(grid_2{0, 0});
  EXPECT_FALSE(none.wants_draw(1, 0, 0));
}

// A raise of the opacity rebuilds the cells' colours from the next draw on, and a raise below the
// opacity the image already has leaves it as it is.
TEST_F(GroundOverlay, RaisingAGridImagesOpacityRebuildsItsColoursAndNeverLowersThem) {
  tables.add(3, "cells");
  Picture("cells", 0xffffffffu);
  struct raise_case_t {
    float before, raise, after;
    uint32_t solid, faint;  // the alpha bytes of the two vertex sets
  };
  const raise_case_t cases[] = {
      {0.2f, 0.5f, 0.5f, 128, 26},   // 127.5 and 25.5 rounded to even
      {0.8f, 0.5f, 0.8f, 204, 41},   // already higher: kept
      {1.0f, 0.5f, 1.0f, 255, 51},   // the default
      {0.5f, 0.5f, 0.5f, 128, 26},   // equal: nothing to do
      {0.0f, 0.5f, 0.5f, 128, 26},
  };
  for (const raise_case_t& c : cases) {
    kb::grid_image_drawer_t image({kb::drawer_kind_t::grid_image, 0.1f, 3}, nullptr);
    image.set_visible(true);
    image.set_single_cell(grid_2{0, 0});
    image.opacity = c.before;
    // This check builds the colours with the old opacity. Without it the second check would be the
    // first build, and the test would pass even if a raise did not cause a rebuild.
    ASSERT_TRUE(image.wants_draw(1, 0, 0));
    image.raise_opacity(c.raise);
    EXPECT_FLOAT_EQ(image.opacity, c.after) << c.before;
    ASSERT_TRUE(image.wants_draw(1, 0, 0));
    EXPECT_EQ(image.vertices[0][0].colour >> 24, c.solid) << c.before;
    EXPECT_EQ(image.vertices[1][0].colour >> 24, c.faint) << c.before;
  }
}

// ---- shadows ----

TEST(ShadowAlpha, StrengthIsCappedAtOneAndBadValuesGiveNothing) {
  // The alpha is 96 times the strength, capped at 1, with the fraction dropped: 0.999 x 96 =
  // 95.904 gives 95. Infinity meets the cap, while NaN and negative strengths give 0.
  const std::pair<float, uint32_t> cases[] = {{2.0f, 96}, {1.0f, 96}, {0.5f, 48},     {0.0f, 0},
                                              {-1.0f, 0}, {NAN, 0},   {INFINITY, 96}, {0.999f, 95}};
  for (const auto& [strength, alpha] : cases) EXPECT_EQ(kb::shadow_alpha(strength), alpha) << strength;
}

TEST_F(GroundOverlay, ShadowsDrawEachPuppetOnTheWalkMeshSubtractedAndChooseTheQuadByTheirKind) {
  tables.add(kb::shadow_image_id, "shadow");
  Picture("shadow", 0xffffffffu);
  const std::string text = testkit::WalkMeshText(testkit::WalkMeshShape::Grid(4, 4, 5.0f, 0.0f, 0.0f, 0.0f));
  Collision* mesh = nullptr;
  ASSERT_EQ(
      Collision_LoadFromMemory(&mesh, reinterpret_cast<const uint8_t*>(text.data()), text.size(), "walk"),
      S_OK);

  kb::shadows_t shadows({kb::drawer_kind_t::shadows, 0.06f}, nullptr);
  EXPECT_TRUE(shadows.visible);
  ASSERT_TRUE(shadows.texture);
  EXPECT_FALSE(shadows.wants_draw(1, 0, 0)) << "no list without a battle";
  std::vector<kb::puppet_t*> list;
  // The drawer keeps a pointer to the list and reads it at each check, so the puppets added
  // further down are seen without setting it again.
  shadows.puppets = &list;
  shadows.mesh = mesh;
  EXPECT_FALSE(shadows.wants_draw(1, 0, 0)) << "nobody casts a shadow";

  kb::puppet_record_t record;
  kb::field_puppet_t moving(record), still(record);
  for (kb::field_puppet_t* p : {&moving, &still}) {
    p->contact.position = D3DXVECTOR3(7.5f, 0.0f, 7.5f);
    p->contact.face = -1;
    list.push_back(p);
  }
  // The fade's current value is the shadow's strength. At 2.0 it goes over the cap and ends at 96,
  // while 0.5 gives 48, so the two puppets can be told apart in the recorded vertices.
  moving.alpha_fade.current = 2.0f;
  still.alpha_fade.current = 0.5f;
  // A second without movement takes this puppet out of motion. The other keeps its initial value,
  // which counts as moving, and so the two take different quads.
  still.since_moved = 1.0;
  ASSERT_FALSE(still.shadow_in_motion());
  ASSERT_TRUE(moving.shadow_in_motion());
  EXPECT_FALSE(shadows.wants_draw(0, 0, 0));
  ASSERT_TRUE(shadows.wants_draw(1, 0, 0));

  IDirect3DDevice9& device = *D3dapp->Device;
  const DeviceState before = device.State();
  Draws().clear();
  {
    kb::draw_context_t context;
    shadows.draw(context, 1, 0, 0);
  }
  ASSERT_FALSE(Draws().empty());
  // The moving puppet takes the fan quad (indexed), the still one the shaded quad (flat ground: full shade).
  uint32_t fan_alpha = 0, shaded_alpha = 0;
  for (const DrawRecord& d : Draws()) {
    // Reverse subtraction takes the source away from what is already on the target, so a shadow
    // darkens the ground in place of painting over it.
    EXPECT_EQ(d.renderStates[D3DRS_BLENDOP], uint32_t(D3DBLENDOP_REVSUBTRACT))
        << "the device chooses blend operations";
    EXPECT_EQ(d.renderStates[D3DRS_DESTBLEND], uint32_t(D3DBLEND_ONE));
    EXPECT_EQ(d.sampler0[D3DSAMP_ADDRESSU], uint32_t(D3DTADDRESS_CLAMP));
    EXPECT_NE(d.texture0, nullptr);
    // The walk goes from colour to colour, 12 bytes into each vertex and one stride apart, and
    // keeps the highest alpha for each kind of quad. The bound keeps the four-byte read inside the
    // recorded data.
    for (size_t at = 12; at + 4 <= d.vertices.size(); at += d.stride) {
      uint32_t c = 0;
      std::memcpy(&c, d.vertices.data() + at, 4);
      uint32_t& alpha = d.indexed ? fan_alpha : shaded_alpha;
      alpha = std::max(alpha, c >> 24);
    }
  }
  EXPECT_EQ(fan_alpha, 96u) << "strength 2.0";
  EXPECT_EQ(shaded_alpha, 48u) << "strength 0.5";
  const DeviceState& after = device.State();
  for (uint32_t s = 0; s < kRenderStateCount; ++s)
    EXPECT_EQ(after.renderStates[s], before.renderStates[s]) << s;
  EXPECT_EQ(after.samplerStates[0][D3DSAMP_ADDRESSU], before.samplerStates[0][D3DSAMP_ADDRESSU]);
  EXPECT_EQ(after.fvf, before.fvf);
  EXPECT_EQ(after.textures[0], before.textures[0]);

  Collision_Release(mesh);
}

// ---- the installed maker's members ----

class GroundMembers : public InstalledMembersTest<640, 480> {};

TEST_F(GroundMembers, TheBattleBuildsTheRealOverlaysAndItsFrameRunsTheirTimers) {
  for (size_t i = 0; i < 8; ++i) {
    auto* panel = dynamic_cast<kb::grid_panel_drawer_t*>(battle->grid_panels[i].get());
    ASSERT_NE(panel, nullptr) << i;
    EXPECT_EQ(panel->colour(), kb::grid_panel_colours[i]);
    EXPECT_FALSE(panel->visible);
  }
  const int32_t ids[] = {3, 6, 3};
  for (size_t i = 0; i < 3; ++i) {
    auto* image = dynamic_cast<kb::grid_image_drawer_t*>(battle->grid_images[i].get());
    ASSERT_NE(image, nullptr) << i;
    EXPECT_EQ(image->image_id, ids[i]);
    // The hider must hold the very drawer that the battle draws. With another object its countdown
    // would run out and the image would stay on the screen.
    EXPECT_EQ(battle->grid_image_hiders[i].drawer, battle->grid_images[i]);
  }
  EXPECT_NE(dynamic_cast<kb::geo_panel_drawer_t*>(battle->geo_panel.get()), nullptr);
  auto* shadows = dynamic_cast<kb::shadows_t*>(battle->shadows.get());
  ASSERT_NE(shadows, nullptr);
  EXPECT_EQ(shadows->puppets, &battle->board.puppets) << "the puppets list themselves there";
  EXPECT_FLOAT_EQ(shadows->floor_height, 0.06f);

  // The battle's frame runs the panels' hide timers and the images' countdowns.
  auto* panel = dynamic_cast<kb::grid_panel_drawer_t*>(battle->grid_panels[2].get());
  panel->set_visible(true);
  panel->hide_timer = 0.1;
  battle->grid_images[1]->set_visible(true);
  battle->grid_image_hiders[1].countdown = 0.1;
  // One frame of 0.125 seconds is longer than both 0.1 second timers, so a single update has to
  // run them out.
  battle->update(0.125);
  EXPECT_FALSE(panel->visible);
  EXPECT_FALSE(battle->grid_images[1]->visible);

  // A stage's escape area ripples on the last panel.
  testkit::PutDataFile("btlS0009", testkit::TaggedFromText("[[251, [[1, 1, 2, 1]]]]"));
  // Stage 9 reads the file named btlS0009, so the data has to be written before this call.
  ASSERT_TRUE(battle->load_stage(9, false));
  // The cast is used without a check because the loop at the top has already shown that all eight
  // panels are of this type.
  auto* escape = dynamic_cast<kb::grid_panel_drawer_t*>(battle->grid_panels[7].get());
  EXPECT_TRUE(escape->ripple);
  EXPECT_TRUE(escape->visible);
}

}  // namespace
