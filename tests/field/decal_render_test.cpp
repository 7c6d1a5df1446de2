// Walk-mesh decals on the headless OpenGL path, seen from straight above.

#include <gtest/gtest.h>

#include <cmath>

#include "field/CollisionMesh.h"
#include "field/DeviceDecalSink.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/WalkMeshWriter.h"

namespace {

using testkit::WalkMeshShape;

// Gives each test a 32 × 32 headless device whose pixels show the decal's own colours. The camera
// looks straight down with an orthographic view 32 units wide centred on (16, 16), so one world
// unit covers one pixel: x runs to the right and z runs up the picture. Lighting, culling and
// depth are off, so neither light, winding nor height changes what is drawn over the black
// background.
class DecalRenderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::CreateApplication(32, 32));
    ASSERT_TRUE(screen_.Open(32, 32));
    ASSERT_EQ(D3DApp::SetDevice(0, D3DDEVTYPE_HAL), S_OK);
    ASSERT_TRUE(D3dapp->Device->HasRenderer());
    device_ = D3dapp->Device.get();
    D3DXMATRIX world, view, projection;
    D3DXMatrixIdentity(&world);
    // Looking straight down, a y axis as up would be parallel to the view direction and give no
    // usable view matrix, so z is up.
    const D3DXVECTOR3 eye(16, 50, 16), at(16, 0, 16), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixOrthoLH(&projection, 32, 32, 1, 100);
    device_->SetTransform(D3DTS_WORLD, &world);
    device_->SetTransform(D3DTS_VIEW, &view);
    device_->SetTransform(D3DTS_PROJECTION, &projection);
    device_->SetRenderState(D3DRS_LIGHTING, 0);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_ZENABLE, 0);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device_->BeginScene();
  }
  void TearDown() override { DestroyD3DApplication(); }

  // The caller releases the mesh. The EXPECT lets a failed load return, so tests check the pointer
  // before using it.
  Collision* Load(const WalkMeshShape& shape) {
    const std::string text = testkit::WalkMeshText(shape);
    Collision* mesh = nullptr;
    EXPECT_EQ(Collision_LoadFromMemory(&mesh, reinterpret_cast<const uint8_t*>(text.data()), text.size(), "r"), S_OK);
    return mesh;
  }
  uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[size_t(y) * 32 + size_t(x)] & 0xFFFFFF; }

  testkit::ScreenWindow screen_;
  // Borrowed from D3dapp; not valid once TearDown has destroyed the application.
  IDirect3DDevice9* device_ = nullptr;
};

TEST_F(DecalRenderTest, ShadedDecalTakesTheSlopeIntensity) {
  // A flat left half and a right half sloped by 60°, seen from above.
  WalkMeshShape shape;
  const float rise = 16 * std::tan(60 * 3.14159265f / 180);
  const uint32_t a = shape.AddVertex(0, 0, 0), b = shape.AddVertex(0, 0, 32), c = shape.AddVertex(16, 0, 32),
                 d = shape.AddVertex(16, 0, 0), e = shape.AddVertex(32, rise, 32), f = shape.AddVertex(32, rise, 0);
  shape.AddQuad(a, b, c, d);
  // Shares the edge from d to c with the flat half, which makes the two quads neighbours.
  shape.AddQuad(d, c, e, f);
  Collision* mesh = Load(shape);
  ASSERT_NE(mesh, nullptr);
  CollisionWalker w;
  w.radius = 16;
  w.height = 2;
  w.position = D3DXVECTOR3(16, 0, 16);
  w.face = 0;
  const float scale[2] = {1, 1};
  DeviceDecalSink sink(*device_);
  EXPECT_EQ(mesh->DrawShadedDecal(sink, &w, 0xFFFF0000u, scale, 0, 0), 0);
  const auto pixels = testkit::ReadFrame(*device_);
  ASSERT_EQ(pixels.size(), 32u * 32u);
  EXPECT_EQ(At(pixels, 8, 16), 0xFF0000u);
  // The normal of a 60° slope has y = cos 60° = 0.5, so red 0xFF becomes 0x80. Blending is off
  // here, so the pixel is the vertex colour itself.
  EXPECT_EQ(At(pixels, 24, 16), 0x800000u);
  Collision_Release(mesh);
}

TEST_F(DecalRenderTest, FanDecalFadesOutsideTheReach) {
  // Over black, this blend leaves colour times alpha, so the green channel read back is a direct
  // measure of the decal's alpha.
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // No texture: colour and alpha from the vertices.
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  Collision* mesh = Load(WalkMeshShape::Grid(1, 1, 32, 0, 0, 0));
  ASSERT_NE(mesh, nullptr);
  CollisionWalker w;
  w.radius = 3;
  w.height = 2;
  w.position = D3DXVECTOR3(16, 0, 16);
  // The body stands on the diagonal shared by faces 0 and 1, so face 1 contains it as well.
  w.face = 1;
  const float scale[2] = {1, 1};
  DeviceDecalSink sink(*device_);
  mesh->DrawDecal(sink, &w, 0xFF00FF00u, scale, 0, 0);
  const auto pixels = testkit::ReadFrame(*device_);
  // Full green under the body, fading towards the far corners, whose alpha is 0.
  auto green = [&](int x, int y) { return (At(pixels, x, y) >> 8) & 0xFF; };
  EXPECT_EQ(At(pixels, 16, 16), 0x00FF00u);
  EXPECT_LT(green(1, 1), 0x30u);
  EXPECT_LT(green(30, 30), 0x30u);
  EXPECT_GT(green(8, 8), green(3, 3));
  EXPECT_EQ(At(pixels, 1, 1) & 0xFF00FFu, 0u);
  Collision_Release(mesh);
}

}  // namespace
