// Sprites drawn as camera-facing quads in the 3D scene: placement by
// perspective, the pass filter, the upright fold, the depth clip, the
// per-part depth step and the lit normal.

#include <cmath>
#include <cstring>

#include "tests/engine/SpriteFixture.h"

namespace {

struct Vertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
struct LitVertex {
  float x, y, z, nx, ny, nz, u, v;
};

template <typename V>
std::vector<V> VerticesOf(const DrawRecord& r) {
  std::vector<V> out(r.vertexCount);
  if (r.stride == sizeof(V) && r.vertices.size() >= out.size() * sizeof(V))
    std::memcpy(out.data(), r.vertices.data(), out.size() * sizeof(V));
  return out;
}

class BillboardTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    D3DVIEWPORT9 viewport{0, 0, 1024, 576, 0, 1};
    D3D_SetViewport(&viewport);
    D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3D_SetView(&eye, &at, &up);
    D3D_SetProjection(float(M_PI / 4), 1024.0f / 576.0f, 1, 100);
    D3D_UpdateViewVectors();
    WriteImage("tex8.png", 64, 64);
  }
  /// A sprite of one frame 0 made of the parts given, over two textures with the blend modes given.
  std::shared_ptr<ISprite> Make(std::vector<testkit::SpritePartSpec> parts, uint32_t blend0 = 0,
                                uint32_t blend1 = 0) {
    testkit::SpriteFileLayout layout;
    layout.textures = {{"tex8.png", blend0}, {"tex.png", blend1}};
    layout.parts = std::move(parts);
    layout.animations = {{"a", "p0"}};
    WriteSprite("bb", layout);
    auto sprite = CreateSprite("bb", 1);
    EXPECT_NE(sprite, nullptr);
    if (sprite) sprite->SetAnimation(0, "a", SPRITE_PLAYING | SPRITE_VISIBLE);
    Draws().clear();
    return sprite;
  }
};

TEST_F(BillboardTest, AFacingPartIsSizedByPerspectiveAroundTheProjectedAnchor) {
  auto sprite = Make({{0, 0, 0, 0, 32, 16, -16, -8}});
  sprite->DrawBillboard(0);
  ASSERT_EQ(Draws().size(), 1u);
  const DrawRecord& r = Draws()[0];
  EXPECT_EQ(r.fvf, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  auto v = VerticesOf<Vertex>(r);
  ASSERT_EQ(v.size(), 4u);
  // 32 pixels at 64 per unit are half a unit, sized at the sprite's own
  // distance of 10 units.
  float width = 0.5f * D3dapp->ScreenScale / 10;
  EXPECT_NEAR(v[0].x, 512 - width / 2, 1e-3);
  EXPECT_NEAR(v[1].x, 512 + width / 2, 1e-3);
  EXPECT_NEAR(v[0].y, 288 - width / 4, 1e-3);
  EXPECT_NEAR(v[3].y, 288 + width / 4, 1e-3);
  EXPECT_FLOAT_EQ(v[1].u, 0.5f);
  EXPECT_FLOAT_EQ(v[3].v, 0.25f);
  // The depth comes from the pulled world anchor, nine units away; the top leans back.
  EXPECT_NEAR(1 / v[0].rhw, 9.0f, 0.05f);
  EXPECT_GT(v[0].z, v[2].z);
  EXPECT_TRUE(sprite->Drawn);
  uint32_t cull = 0;
  D3dapp->Device->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, uint32_t(D3DCULL_CCW));  // put back
}

struct PassCase {
  uint32_t textureMode;
  uint32_t spriteMode;
  std::vector<int> passes;  // the passes that draw the part
};

TEST_F(BillboardTest, EachPassDrawsOnlyItsOwnParts) {
  const PassCase cases[] = {{2, 5, {2, 5}}, {0, 5, {0, 5}}, {5, 5, {}},
                            {0, 4, {4, 5}}, {3, 1, {3, 5}}, {7, 5, {}}};
  for (const auto& c : cases) {
    auto sprite = Make({{0, 0, 0, 0, 32, 16, -16, -8}}, c.textureMode);
    sprite->BlendMode = c.spriteMode;
    std::vector<int> drawn;
    for (int pass = 0; pass <= 5; ++pass) {
      Draws().clear();
      sprite->DrawBillboard(pass);
      if (!Draws().empty()) drawn.push_back(pass);
    }
    EXPECT_EQ(drawn, c.passes) << c.textureMode << "/" << c.spriteMode;
  }
}

TEST_F(BillboardTest, LaterPartsOfAFrameStepTowardTheCameraEvenWhenTheirPassSkipsTheEarlier) {
  auto sprite = Make({{0, 0, 0, 0, 32, 16, -16, -8}, {1, 0, 0, 0, 32, 16, -16, -8}}, 2, 4);
  sprite->BlendMode = 4;  // texture 0's mode 2 wins, texture 1 uses the sprite's 4
  sprite->DrawBillboard(2);
  sprite->DrawBillboard(4);
  ASSERT_EQ(Draws().size(), 2u);
  float first = VerticesOf<Vertex>(Draws()[0])[0].z, second = VerticesOf<Vertex>(Draws()[1])[0].z;
  EXPECT_LT(second, first);
}

TEST_F(BillboardTest, AnUprightPartFoldsItsLowerShareOntoTheGround) {
  auto sprite = Make({{0, 0, 0, 0, 32, 16, -16, -8}});
  sprite->Flags |= SPRITE_UPRIGHT;
  sprite->DrawBillboard(0);
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].primitiveCount, 4u);
  auto v = VerticesOf<Vertex>(Draws()[0]);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_NEAR(v[2].y, 288, 1e-3);   // the middle row on the anchor line
  EXPECT_FLOAT_EQ(v[2].v, 0.125f);  // half way down the 16-texel source of a 64-texel texture
  EXPECT_FLOAT_EQ(v[0].rhw, v[4].rhw);
  // Top row standing behind the middle; the bottom row lies on the ground toward the camera.
  EXPECT_GT(v[0].z, v[2].z);
  EXPECT_LT(v[4].z, v[2].z);

  // A part wholly above its anchor line does not fold.
  sprite.reset();  // a file of the same name would be shared
  sprite = Make({{0, 0, 0, 0, 32, 16, -16, -16}});
  sprite->Flags |= SPRITE_UPRIGHT;
  sprite->DrawBillboard(0);
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].vertexCount, 4u);

  // Nor does one wholly below it (at the line or lower): folded, its top texels
  // would be stretched over a band between the line and the part.
  for (int16_t offsetY : {0, 4}) {
    sprite.reset();
    sprite = Make({{0, 0, 0, 0, 32, 16, -16, offsetY}});
    sprite->Flags |= SPRITE_UPRIGHT;
    sprite->DrawBillboard(0);
    ASSERT_EQ(Draws().size(), 1u) << offsetY;
    EXPECT_EQ(Draws()[0].vertexCount, 4u) << offsetY;
    auto below = VerticesOf<Vertex>(Draws()[0]);
    ASSERT_EQ(below.size(), 4u);
    EXPECT_GE(below[0].y, 288 - 1e-3) << offsetY;  // the quad starts at or below the line
    EXPECT_FLOAT_EQ(below[0].v, 0.0f);
    EXPECT_FLOAT_EQ(below[2].v, 0.25f);
  }
}

TEST_F(BillboardTest, TransparentAndOutOfDepthSpritesDrawNothing) {
  auto sprite = Make({{0, 0, 0, 0, 32, 16, -16, -8}});
  sprite->Color = 0x00FFFFFF;
  sprite->DrawBillboard(0);
  EXPECT_TRUE(Draws().empty());
  EXPECT_TRUE(sprite->Drawn);

  sprite->Color = 0xFFFFFFFF;
  sprite->Position = D3DXVECTOR3(0, 0, 200);  // beyond the far plane
  sprite->DrawBillboard(0);
  EXPECT_TRUE(Draws().empty());
  sprite->Flags |= SPRITE_NO_DEPTH_CLIP;
  sprite->DrawBillboard(0);
  EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(BillboardTest, RotatedPartsTurnAboutTheirCentre) {
  auto sprite = Make({{0, 0, 0, 0, 32, 16, -16, -8}});
  sprite->Rotation = float(M_PI / 2);
  sprite->DrawBillboard(0);
  ASSERT_EQ(Draws().size(), 1u);
  auto v = VerticesOf<Vertex>(Draws()[0]);
  float width = 0.5f * D3dapp->ScreenScale / 10;
  for (const auto& corner : v) {
    EXPECT_NEAR(std::fabs(corner.x - 512), width / 4, 1e-2);
    EXPECT_NEAR(std::fabs(corner.y - 288), width / 2, 1e-2);
  }
}

TEST_F(BillboardTest, ALitSpriteFacesHalfWayBetweenCameraAndLight) {
  auto sprite = Make({{0, 0, 0, 0, 32, 16, -16, -8}});
  sprite->Flags |= SPRITE_LIT;
  sprite->Color = 0x80FF0000;
  sprite->Brightness = 0.5f;
  auto* device = D3dapp->Device.get();
  D3DMATERIAL9 before;
  before.Power = 7;
  device->SetMaterial(&before);

  sprite->DrawBillboard(0);
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].fvf, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  auto v = VerticesOf<LitVertex>(Draws()[0]);
  EXPECT_NEAR(v[0].nz, -1, 1e-5);  // no light: toward the eye
  // The quad comes back to the world around the pulled anchor, a unit toward the camera.
  EXPECT_NEAR((v[0].z + v[3].z) / 2, -1, 0.05);
  EXPECT_NEAR((v[0].x + v[3].x) / 2, 0, 1e-3);
  D3DMATERIAL9 after;
  device->GetMaterial(&after);
  EXPECT_EQ(after.Power, 7);

  D3DLIGHT9 light;
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
  light.Direction = D3DVECTOR{0, -1, 0};
  device->SetLight(0, &light);
  device->LightEnable(0, 1);
  Draws().clear();
  sprite->DrawBillboard(0);
  ASSERT_EQ(Draws().size(), 1u);
  v = VerticesOf<LitVertex>(Draws()[0]);
  EXPECT_NEAR(v[0].nx, 0, 1e-5);
  EXPECT_NEAR(v[0].ny, std::sqrt(0.5f), 1e-5);
  EXPECT_NEAR(v[0].nz, -std::sqrt(0.5f), 1e-5);
}

}  // namespace
