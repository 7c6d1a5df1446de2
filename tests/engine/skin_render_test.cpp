// Skins drawn on the headless OpenGL path through the field's draw list and
// its passes, compared with the reference pictures in tests/data/render.

#include "engine/ArticulatedSkin.h"
#include "engine/SpriteSkin.h"
#include "tests/engine/SkinFixture.h"
#include "tests/engine/SpriteFixture.h"
#include "tests/testkit/ReferencePicture.h"

namespace {

using kestrin::skin_t;
// The window, the viewport, the projection's aspect ratio and the reference pictures share this
// one size, so changing it makes new reference pictures necessary.
constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr float kPi = 3.14159265358979f;
/// The field passes, in the map renderer's order.
constexpr int kFieldPasses[] = {32, 0, 10, 4, 1, 6, 3, 13, 5};

// Each test gets a device with a fixed camera and a field whose draw list the created skins join.
// A test places and plays its skins, then DrawField runs that list and reads the frame back.
class SkinRenderTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    // Empty tables and cleared caches keep motion aliases, size records and looks of an earlier
    // test out of the pictures.
    skin_fixture::InstallTables("", "");
    kestrin::clear_skin_caches();
    ASSERT_TRUE(screen_.Open(kWidth, kHeight));
    ASSERT_EQ(D3DApp::SetDevice(0, D3DDEVTYPE_HAL), S_OK);
    ASSERT_TRUE(D3dapp->Device->HasRenderer());
    device_ = D3dapp->Device.get();
    D3DVIEWPORT9 viewport{0, 0, kWidth, kHeight, 0, 1};
    D3D_SetViewport(&viewport);
    // The eye is 6.5 units from the point it looks at, since sqrt(3²-like offsets 2.5² + 6²) =
    // 6.5, well between the near plane at 1 and the far plane at 100.
    D3DXVECTOR3 eye(0, 3, -6), at(0, 0.5f, 0), up(0, 1, 0);
    D3D_SetView(&eye, &at, &up);
    D3D_SetProjection(kPi / 4, float(kWidth) / kHeight, 1, 100);
    D3D_UpdateViewVectors();
    device_->SetRenderState(D3DRS_ZENABLE, 1);
    device_->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device_->BeginScene();
    // Pixels that no skin covers keep this colour, so it is part of the reference pictures.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF203040, 1.0f, 0);
    field_ = std::make_shared<skin_fixture::FakeField>();
  }
  void TearDown() override {
    // The test's own skins are locals and are gone by now; the field goes before the caches are
    // emptied, and both before the base class tears down.
    field_.reset();
    kestrin::clear_skin_caches();
    SpriteTest::TearDown();
  }
  /// The field's passes over its draw list.
  std::vector<uint32_t> DrawField() {
    // A time step of 0 leaves each motion where play put it, so the picture does not depend on the
    // clock. The passes follow draw() in a fixed order, because blended layers depend on what lies
    // under them.
    kestrin::field::draw_list_t& list = field_->draw_list();
    list.update(0);
    list.draw();
    for (int pass : kFieldPasses) list.draw_pass(pass);
    return testkit::ReadFrame(*device_);
  }

  testkit::ScreenWindow screen_;
  IDirect3DDevice9* device_ = nullptr;
  std::shared_ptr<skin_fixture::FakeField> field_;
};

// The picture has no left-right symmetry, so a missing or wrong mirroring changes the frame.
TEST_F(SkinRenderTest, SpriteSkinsStandInTheFieldMirroredByTheirFacing) {
  // A 16 × 16 picture cut along its diagonal: red below, green above.
  testkit::WritePicture(testkit::ProgramFolder() / "sprite" / "diag.png", *device_, 16, 16,
                        [](uint32_t x, uint32_t y) { return x < y ? 0xFFE02020u : 0xFF20C040u; });
  testkit::SpriteFileLayout layout;
  layout.textures = {{"diag.png", 0}};
  layout.parts = {{0, 0, 0, 0, 16, 16, -8, -16}, {0, 1, 0, 0, 16, 8, -8, -8}};
  layout.animations = {{"walk_0", "p0"}, {"walk_2", "p1"}, {"walk_4", "p0"}};
  WriteSprite("soldier", layout);

  // Both skins play the same motion and differ in place and facing: -π/2 selects "walk_0", while 0
  // selects "walk_2" with the horizontal flip.
  auto front = kestrin::create_skin({4, true, "soldier", 0, field_});
  front->position = D3DXVECTOR3(-1.2f, 0, 0);
  front->facing = -kPi / 2;
  auto side = kestrin::create_skin({4, true, "soldier", 0, field_});
  side->position = D3DXVECTOR3(1.2f, 0, 0);
  side->facing = 0;
  ASSERT_TRUE(front->play(0, "walk"));
  ASSERT_TRUE(side->play(0, "walk"));
  auto sprite = [](const std::shared_ptr<skin_t>& s) {
    // The cast is unchecked. It holds because "soldier" has a sprite file and neither a mesh nor
    // an articulated project, so create_skin makes the sprite kind.
    return static_cast<kestrin::sprite_skin_t&>(*s).sprite;
  };
  EXPECT_EQ(sprite(front)->AnimationName, "walk_0");
  EXPECT_EQ(sprite(side)->AnimationName, "walk_2");
  EXPECT_TRUE(sprite(side)->Flags & SPRITE_FLIP_X);
  auto frame = DrawField();
  EXPECT_TRUE(testkit::MatchesReference(*device_, frame, kWidth, kHeight, "skin_sprite", 8, 4));
}

TEST_F(SkinRenderTest, AnArticulatedSkinStandsInTheField) {
  skin_fixture::WriteArticulatedLook("dancer", {"rest"});
  auto skin = kestrin::create_skin({1, true, "dancer", 0, field_});
  // Checks the kind first, so that a wrong choice at creation fails here and not as a puzzling
  // picture difference.
  ASSERT_TRUE(std::dynamic_pointer_cast<kestrin::articulated_skin_t>(skin));
  skin->position = D3DXVECTOR3(0, 0, 0);
  ASSERT_TRUE(skin->play(0, "rest"));
  auto frame = DrawField();
  EXPECT_TRUE(testkit::MatchesReference(*device_, frame, kWidth, kHeight, "skin_articulated", 8, 4));
}

// Both skins join the draw list, yet running its passes must leave the frame as it was.
TEST_F(SkinRenderTest, NullAndModelSkinsDrawNothingThemselves) {
  auto skin = kestrin::make_null_skin({1, true, "nothing", 0, field_});
  testkit::WriteBytes(testkit::ProgramFolder() / "mesh" / "statue.x", skin_fixture::kModel);
  auto model = kestrin::create_skin({1, true, "statue", 0, field_});  // the field draws its model
  ASSERT_TRUE(model->play(0, "stand"));
  EXPECT_EQ(field_->draw_list().size(), 2u);
  // Taken after the skins exist but before the passes run; the two frames are compared exactly,
  // with no tolerance.
  auto before = testkit::ReadFrame(*device_);
  auto frame = DrawField();
  EXPECT_EQ(frame, before);
}

}  // namespace
