// Headless frames of the ground overlays on a stepped ground (three heights,
// a box in front, a fixed camera): two rippling grid panels at a fixed ring
// phase with two unit shadows, and a grid image half hidden by the box,
// and the grid lines of the whole grid with an area outlined over them,
// compared with kept pictures.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/MainSettings.h"
#include "app/dx/D3DApplication.h"
#include "battle/action/puppet.h"
#include "battle/drawer/grid_images.h"
#include "battle/drawer/grid_lines.h"
#include "battle/drawer/grid_panels.h"
#include "battle/drawer/unit_shadows.h"
#include "battle/system/ground.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "engine/FileTexture.h"
#include "field/CollisionMesh.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/ReferencePicture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/WalkMeshWriter.h"

namespace {

namespace kb = kestrin::battle;
using kb::grid_2;

// The window, the projection's aspect ratio and the size handed to the picture comparison all come
// from these two numbers, so a change here also needs new kept pictures.
constexpr uint32_t kWidth = 320, kHeight = 240;
// Six columns and four rows of 5-unit cells; the columns rise in three steps.
constexpr int32_t kColumns = 6, kRows = 4;
// With this cell size the grid covers 30 by 20 units, and each height band is two columns, or 10
// units, wide.
constexpr float kCell = 5.0f;
constexpr float kStepHeights[3] = {0.0f, 1.5f, 3.0f};

// Divides x by the 10-unit band width and rounds down: x = 12.5 gives band 1, a height of 1.5. The
// clamp matters at the right edge, where x = 30 would give band 3, one past the end of the table.
float StepHeight(float x) {
  const int band = std::clamp(static_cast<int>(std::floor(x / (2 * kCell))), 0, 2);
  return kStepHeights[band];
}

/// The stepped ground: the height of the band a point falls in; none off the grid.
class stepped_ground_t : public kb::ground_source_t {
 public:
  kb::ground_point_t ground_point(const D3DXVECTOR3& p) override {
    // Both edges of the grid count as inside, so x = 30 and z = 20 still get a height. A point
    // outside comes back unchanged with false.
    if (p.x < 0 || p.x > kColumns * kCell || p.z < 0 || p.z > kRows * kCell) return {p, false};
    return {{p.x, StepHeight(p.x), p.z}, true};
  }
};

class picture_tables_t : public kb::tables_t {
 public:
  // The pointer leads into the map itself. It stays good while other ids are added, because
  // std::map does not move its entries, but it must not be used after the tables are gone.
  const kb::image_record_t* image_record(int32_t id) override {
    auto it = records.find(id);
    return it == records.end() ? nullptr : &it->second;
  }
  void add(int32_t id, const std::string& texture) {
    kb::image_record_t record;
    record.id = id;
    // NAN stands for "not given": neither an anchor nor a right and bottom edge is fixed here, so
    // the record need not know the size of its picture.
    record.anchor[0] = record.anchor[1] = NAN;
    record.rectangle[2] = record.rectangle[3] = NAN;
    record.texture = texture;
    records[id] = record;
  }
  std::map<int32_t, kb::image_record_t> records;
};

// The member order and the 16-byte size must match D3DFVF_XYZ | D3DFVF_DIFFUSE, since DrawField
// hands these vertices to the device as raw memory.
struct plain_vertex_t {
  float x, y, z;
  uint32_t colour;
};

// Sets up one open scene per test: SetUp installs the grid, ground and tables, then draws the
// ground and the box. The test body adds its overlays and compares the frame, and TearDown closes
// the scene and puts the shared state back.
class GroundOverlayPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::StartDrawingApplication(screen, kWidth, kHeight));
    device = D3dapp->Device.get();
    // The battle grid is shared by the whole process, so the earlier one is kept here for TearDown
    // to restore.
    saved_grid = kestrin::field::battle_grid();
    kestrin::field::battle_grid() = kestrin::field::battle_grid_t{kColumns, kRows, kCell, kCell, {0, 0, 0}};
    kb::set_ground_source(std::make_shared<stepped_ground_t>());
    // Needs the device to write the pictures, and fills the image table before the table is
    // installed and a drawer can ask it for a record.
    WritePictures();
    kb::set_tables(&tables);

    D3DXMATRIX world, view, projection;
    D3DXMatrixIdentity(&world);
    // The camera stands 24 units up and 14 in front of the grid's near edge, and looks at (15, 0,
    // 10), the middle of the 30 by 20 ground.
    const D3DXVECTOR3 eye(15.0f, 24.0f, -14.0f), at(15.0f, 0.0f, 10.0f), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, float(kWidth) / float(kHeight), 1.0f, 200.0f);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    // The field's vertices carry no normals, so lighting is off and their own colours reach the
    // frame.
    device->SetRenderState(D3DRS_LIGHTING, 0);
    // The program's stage 0 takes the vertex alpha with the texture's, as its device set-up leaves it.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // DrawField has to leave its depths behind, because the overlays are drawn later and the box
    // must be able to hide them.
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    // The scene stays open until TearDown, so the test body draws into it and reads the frame back
    // without a BeginScene of its own.
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff203040u, 1.0f, 0);
    DrawField();
  }
  // The order matters: the scene ends while the device exists, the tables and ground are taken out
  // before the fixture's members die, and the cached textures are dropped before the application
  // is destroyed. The walk mesh exists only in a test that called WalkMesh.
  void TearDown() override {
    device->EndScene();
    if (walk) Collision_Release(walk);
    kb::set_tables(nullptr);
    kb::set_ground_source(nullptr);
    kestrin::field::battle_grid() = saved_grid;
    kestrin::graphic::texture_cache().collect();
    DestroyD3DApplication();
  }

  void WritePictures() {
    IDirect3DDevice9& d = *D3dapp->Device;
    const auto bmp = testkit::ProgramFolder() / "bmp";
    testkit::WritePicture(bmp / "ring.png", d, 64, 64,
                          testkit::PixelFunction([](uint32_t x, uint32_t y) -> uint32_t {
                            // r is the distance from the picture's middle, with 1 at the edge.
                            // Alpha peaks at r = 0.8 and falls to 0 within 0.12 on both sides:
                            // pixel (57, 31) has r = 0.797, so a = 0.975 and an alpha of 249.
                            const float r = std::hypot(float(x) - 31.5f, float(y) - 31.5f) / 32.0f;
                            const float a = std::max(0.0f, 1.0f - std::fabs(r - 0.8f) / 0.12f);
                            return uint32_t(a * 255.0f + 0.5f) << 24 | 0xffffffu;
                          }));
    testkit::WritePicture(bmp / "shadow.png", d, 64, 64,
                          testkit::PixelFunction([](uint32_t x, uint32_t y) -> uint32_t {
                            const float r = std::hypot(float(x) - 31.5f, float(y) - 31.5f) / 32.0f;
                            // Alpha falls evenly from the middle to the edge. In the corners r
                            // reaches about 1.39, and without the max a negative float would be
                            // converted to unsigned, which has no defined result.
                            return uint32_t(std::max(0.0f, 1.0f - r) * 255.0f + 0.5f) << 24 | 0xffffffu;
                          }));
    testkit::WritePicture(bmp / "mark.png", d, 32, 32,
                          testkit::PixelFunction([](uint32_t x, uint32_t y) -> uint32_t {
                            // An opaque frame four pixels wide (0 to 3 and 28 to 31) around a
                            // fully transparent inside.
                            const bool edge = x < 4 || y < 4 || x > 27 || y > 27;
                            return edge ? 0xffffe040u : 0x00000000u;
                          }));
    tables.add(kb::ring_image_id, "ring");
    tables.add(kb::shadow_image_id, "shadow");
    // The same id 3 is given to the grid image drawer in its test; the two must agree.
    tables.add(3, "mark");
  }

  // The stepped ground with its risers, and a box standing in front of the middle step.
  void DrawField() {
    std::vector<plain_vertex_t> v;
    const auto quad = [&v](D3DXVECTOR3 a, D3DXVECTOR3 b, D3DXVECTOR3 c, D3DXVECTOR3 d, uint32_t colour) {
      // Two triangles that share the diagonal from a to c. Culling is off, so the corners may run
      // either way round.
      for (const D3DXVECTOR3& p : {a, b, c, a, c, d}) v.push_back({p.x, p.y, p.z, colour});
    };
    const float depth = kRows * kCell;
    const uint32_t tops[3] = {0xff507050u, 0xff607860u, 0xff708870u};
    for (int band = 0; band < 3; ++band) {
      const float x0 = band * 2 * kCell, x1 = x0 + 2 * kCell, h = kStepHeights[band];
      quad({x0, h, 0}, {x0, h, depth}, {x1, h, depth}, {x1, h, 0}, tops[band]);
      // The riser closes the gap up from the step before it. Band 0 has no step on its left and so
      // gets none.
      if (band > 0)
        quad({x0, kStepHeights[band - 1], 0}, {x0, h, 0}, {x0, h, depth}, {x0, kStepHeights[band - 1], depth},
             0xff405040u);
    }
    // The box lies wholly at negative z, between the camera and the grid, so it covers part of the
    // cells without standing on one. Its front, top and left side are drawn.
    const float bx0 = 9.0f, bx1 = 17.0f, bz0 = -5.0f, bz1 = -2.0f, bh = 9.0f;
    quad({bx0, 0, bz0}, {bx0, bh, bz0}, {bx1, bh, bz0}, {bx1, 0, bz0}, 0xff806040u);
    quad({bx0, bh, bz0}, {bx0, bh, bz1}, {bx1, bh, bz1}, {bx1, bh, bz0}, 0xffa08060u);
    quad({bx0, 0, bz0}, {bx0, 0, bz1}, {bx0, bh, bz1}, {bx0, bh, bz0}, 0xff705030u);
    device->SetTexture(0, nullptr);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // Three tops, two risers and three box sides make 8 quads, so 48 vertices and 16 triangles.
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, uint32_t(v.size() / 3), v.data(), sizeof(plain_vertex_t));
  }

  /// The walk mesh of the three steps, for the shadows.
  Collision* WalkMesh() {
    testkit::WalkMeshShape shape;
    for (int band = 0; band < 3; ++band) {
      const float x0 = band * 2 * kCell, x1 = x0 + 2 * kCell, h = kStepHeights[band];
      // The same corners as DrawField's tops, so shadows laid on the mesh match the drawn ground.
      // The risers are not part of the mesh.
      const uint32_t a = shape.AddVertex(x0, h, 0), b = shape.AddVertex(x0, h, kRows * kCell),
                     c = shape.AddVertex(x1, h, kRows * kCell), d = shape.AddVertex(x1, h, 0);
      shape.AddQuad(a, b, c, d);
    }
    const std::string text = testkit::WalkMeshText(shape);
    // An EXPECT, because an ASSERT cannot be used in a function that returns a value. The mesh is
    // kept in the fixture, and TearDown releases it.
    EXPECT_EQ(
        Collision_LoadFromMemory(&walk, reinterpret_cast<const uint8_t*>(text.data()), text.size(), "steps"),
        S_OK);
    return walk;
  }

  ::testing::AssertionResult Matches(const std::string& name) {
    // Reads what the device holds at this moment, so a test calls this after its last draw.
    const std::vector<uint32_t> frame = testkit::ReadFrame(*device);
    return testkit::MatchesReference(*device, frame, kWidth, kHeight, name, 24, 160);
  }

  testkit::ScreenWindow screen;
  IDirect3DDevice9* device = nullptr;
  picture_tables_t tables;
  kestrin::field::battle_grid_t saved_grid;
  Collision* walk = nullptr;
};

// Lists the cells row by row with both corners included: Block(0, 0, 2, 3) gives 3 x 4 = 12 cells.
std::vector<grid_2> Block(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  std::vector<grid_2> cells;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) cells.emplace_back(x, y);
  return cells;
}

TEST_F(GroundOverlayPicture, TwoRipplingPanelsAndTwoShadowsOnTheSteps) {
  kb::grid_panel_drawer_t friendly({kb::drawer_kind_t::grid_panel, 0.08f, 0, kb::grid_panel_colours[0]},
                                   nullptr);
  kb::grid_panel_drawer_t hostile({kb::drawer_kind_t::grid_panel, 0.08f, 0, kb::grid_panel_colours[3]},
                                  nullptr);
  // The two areas share no cell, and each crosses a step: columns 0 to 2 lie on the first and
  // second heights, columns 3 to 5 on the second and third.
  std::vector<grid_2> left = Block(0, 0, 2, 3), right = Block(3, 0, 5, 2);
  friendly.set_cells(grid_2{1, 2}, left);
  hostile.set_cells(grid_2{4, 1}, right);
  std::vector<kb::puppet_t*> casting;
  kb::puppet_record_t record;
  kb::field_puppet_t a(record), b(record);
  {
    kb::draw_context_t context;
    for (kb::grid_panel_drawer_t* panel : {&friendly, &hostile}) {
      panel->set_visible(true);
      panel->set_ripple(true);
      ASSERT_TRUE(panel->wants_draw(1, 0, 0));
      panel->update(1.5);  // a fixed ring phase: 1.5 s into the ripple
      panel->draw(context, 1, 0, 0);
    }
    kb::shadows_t shadows({kb::drawer_kind_t::shadows, 0.06f}, nullptr);
    shadows.mesh = WalkMesh();
    // The drawer gets the address of the list, not its contents, so the puppets added below are
    // seen when it draws. The list must outlive the drawer.
    shadows.puppets = &casting;
    // The middles of cells (0, 3) and (5, 0). Their heights, 0 and 3, are those of the steps they
    // stand on.
    const D3DXVECTOR3 feet[2] = {{2.5f, 0.0f, 17.5f}, {27.5f, 3.0f, 2.5f}};
    kb::field_puppet_t* bodies[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
      bodies[i]->contact.position = feet[i];
      bodies[i]->contact.face = -1;
      bodies[i]->contact.radius = 3.0f;
      bodies[i]->since_moved = 1.0;
      casting.push_back(bodies[i]);
    }
    ASSERT_TRUE(shadows.wants_draw(1, 0, 0));
    shadows.draw(context, 1, 0, 0);
  }
  EXPECT_TRUE(Matches("battle_panels"));
}

TEST_F(GroundOverlayPicture, AGridImageSolidInViewAndFaintWhereTheBoxHidesIt) {
  kb::grid_image_drawer_t image({kb::drawer_kind_t::grid_image, 0.1f, 3}, nullptr);
  // Columns 1 to 4 span x = 5 to 25, so the image lies over all three heights.
  std::vector<grid_2> cells = Block(1, 2, 4, 3);
  image.set_cells(grid_2{1, 2}, cells);
  image.set_visible(true);
  {
    kb::draw_context_t context;
    ASSERT_TRUE(image.wants_draw(1, 0, 1));
    image.draw(context, 1, 0, 1);
    // A second pass over the same cells with other arguments. Both passes go into the one frame
    // that is compared.
    ASSERT_TRUE(image.wants_draw(10, 0, 2));
    image.draw(context, 10, 0, 2);
  }
  EXPECT_TRUE(Matches("battle_grid_images"));
}

TEST_F(GroundOverlayPicture, TheWholeGridsLinesAndAnAreasOutlineOnTheSteps) {
  // The setting belongs to the whole process, so it is saved here and put back before the
  // comparison.
  const int saved_setting = Settings().BattleGridLine3;
  kb::grid_line_drawer_t whole({kb::drawer_kind_t::grid_line, 0.08f}, nullptr);
  kb::grid_line_drawer_t area({kb::drawer_kind_t::grid_line, 0.08f}, nullptr);
  area.set_colour(0xe0ffd040u);
  area.set_cells({}, Block(1, 1, 3, 2));
  // The returned pointer is held to the end of the test, so the request's flag cannot be freed
  // before the area is drawn.
  std::shared_ptr<bool> request = area.requests.push(0, true);
  {
    kb::draw_context_t context;
    Settings().BattleGridLine3 = 3;
    ASSERT_TRUE(whole.wants_draw(1, 0, 0));
    whole.draw(context, 1, 0, 0);
    // With the setting back at 0 the area must still want to draw, now that its own request is
    // queued.
    Settings().BattleGridLine3 = 0;
    ASSERT_TRUE(area.wants_draw(1, 0, 0));
    // Checked after wants_draw and before the draw, so that the outline comes from the area's
    // cells.
    ASSERT_TRUE(area.current->cells);
    area.draw(context, 1, 0, 0);
  }
  Settings().BattleGridLine3 = saved_setting;
  EXPECT_TRUE(Matches("battle_grid_lines"));
}

}  // namespace
