// Effect models: grid indices, band and sphere shapes, colour and alpha
// gradients, buffer resizing, life with and without an end callback, the
// face-camera turn, drawing states and shattering.

#include <cmath>

#include "effect/EffectModel.h"
#include "tests/effect/EffectFixture.h"
#include "tests/testkit/LogCapture.h"

namespace {

using EffectModels = EffectTest;

// A 3 × 2 grid has 4 vertices in each of 3 rows, 12 in all, and 6 cells of 6 indices make 36.
// Vertices are numbered along the rows, so the first cell has corners 0, 1, 4 and 5.
TEST_F(EffectModels, AGridHasItsVerticesAndTwoTrianglesPerCell) {
  C3DModel m;
  ASSERT_TRUE(m.CreateGrid(3, 2));
  EXPECT_EQ(m.VertexCount(), 12u);
  EXPECT_EQ(m.IndexCount(), 36u);
  std::vector<uint16_t> idx;
  ASSERT_TRUE(m.ReadIndices(&idx));
  EXPECT_EQ(std::vector<uint16_t>(idx.begin(), idx.begin() + 6), (std::vector<uint16_t>{0, 1, 4, 1, 5, 4}));
  EXPECT_EQ(idx.back(), 10u);  // last cell (2, 1): (6, 7, 10), (7, 11, 10)
}

// A grid may have at most 65,536 vertices, counted as (columns + 1) × (rows + 1). In the last two
// cases a 32-bit product would come to 0 and 65,536, both within the limit, so a check on it would
// let them through.
TEST_F(EffectModels, GridsBeyondSixteenBitIndicesAreRefused) {
  struct Case {
    uint32_t columns, rows;
    bool made;
  } cases[] = {
      {255, 255, true},          // 65,536 vertices: the last index is 65,535
      {256, 255, false},         // 65,792
      {65535, 0, true},          // one row of 65,536
      {65536, 0, false},
      {0xFFFFFFFFu, 1, false},   // (columns + 1) wraps to 0 in 32 bits
      {0x10000u, 0xFFFFu, false},  // 65,537 x 65,536 wraps to 65,536 in 32 bits
  };
  for (const Case& c : cases) {
    // Emptied for each case, so a refusal found below was not logged by an earlier one.
    testkit::ResetLog();
    C3DModel m;
    EXPECT_EQ(m.CreateGrid(c.columns, c.rows), c.made) << c.columns << " x " << c.rows;
    if (!c.made) {
      EXPECT_EQ(m.VertexCount(), 0u);
      EXPECT_NE(testkit::LogText().find("effect model grid refused"), std::string::npos);
    }
  }
}

// Sixteen segments take 17 vertices per row, so two rows give 34. The first row is the top at y =
// 1, drawn to a point by the zero radius; the second is the base circle at y = 0.
TEST_F(EffectModels, ABandFromRadiusZeroIsACone) {
  C3DModel m;
  ASSERT_TRUE(m.CreateBand(0, 16, 1));
  std::vector<ModelVertex> v;
  ASSERT_TRUE(m.ReadVertices(&v));
  ASSERT_EQ(v.size(), 34u);
  for (int j = 0; j <= 16; ++j) {
    EXPECT_NEAR(v[size_t(j)].x, 0, 1e-6);
    EXPECT_EQ(v[size_t(j)].y, 1.0f);
    const ModelVertex& b = v[size_t(17 + j)];
    EXPECT_NEAR(std::hypot(b.x, b.z), 1.0, 1e-5);
    EXPECT_EQ(b.y, 0.0f);
  }
  EXPECT_NEAR(v[17].z, -1.0f, 1e-6);  // θ starts at −π/2
}

TEST_F(EffectModels, ASphereSpansItsLatitudes) {
  C3DModel m;
  ASSERT_TRUE(m.CreateSphere(8, 4, kPi / 2, -kPi / 2));
  std::vector<ModelVertex> v;
  ASSERT_TRUE(m.ReadVertices(&v));
  for (const ModelVertex& p : v) EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z, 1.0f, 1e-5);
  EXPECT_NEAR(v.front().y, 0.0f, 1e-6);  // row 0 at latitude start + π/2 = 0
  EXPECT_NEAR(v[2 * 9].y, 1.0f, 1e-6);   // the middle row over the top
}

// Each of the 5 vertex rows has 2 vertices, so row × 2 is the first of its row. Alpha is rounded
// to nearest: 191.25 gives 191 and 63.75 gives 64.
TEST_F(EffectModels, GradientsRunOverTheRows) {
  C3DModel m;
  ASSERT_TRUE(m.CreateGrid(1, 4));
  float white[4] = {1, 1, 1, 1}, clear[4] = {1, 1, 1, 0};
  m.SetColorGradient(T_LERP, white, clear);
  std::vector<ModelVertex> v;
  m.ReadVertices(&v);
  std::vector<uint32_t> alphas;
  for (uint32_t row = 0; row <= 4; ++row) alphas.push_back(v[row * 2].color >> 24);
  EXPECT_EQ(alphas, (std::vector<uint32_t>{255, 191, 128, 64, 0}));
  EXPECT_EQ(m.color_, 0xFFFFFFFFu);
  // The clamp comes after the interpolation: row 1 of 4 gets 400 / 4 = 100, where an end value cut
  // to 255 first would give 64.
  m.SetAlphaGradient(0, 400, T_LERP);
  m.ReadVertices(&v);
  EXPECT_EQ(v[2].color >> 24, 100u);
  EXPECT_EQ(v[8].color >> 24, 255u);  // clamped
  m.SetAlpha(-5);
  m.ReadVertices(&v);
  EXPECT_EQ(v[0].color >> 24, 0u);
  m.SetColor(0x80112233);
  m.ReadVertices(&v);
  EXPECT_EQ(v[9].color, 0x80112233u);
}

// Growing from 4 to 8 vertices must carry the old bytes over, which the marker at byte 5 shows. A
// size of 0 is allowed and leaves no buffer at all.
TEST_F(EffectModels, BuffersResizeKeepingWhatFits) {
  CBasicVertexBuffer b(kModelFvf, kModelStride);
  ASSERT_TRUE(b.Resize(4));
  void* data = nullptr;
  ASSERT_EQ(b.buffer_->Lock(0, 0, &data, 0), S_OK);
  static_cast<uint8_t*>(data)[5] = 0x5A;
  b.buffer_->Unlock();
  ASSERT_TRUE(b.Resize(8));
  ASSERT_EQ(b.buffer_->Lock(0, 0, &data, 0), S_OK);
  EXPECT_EQ(static_cast<uint8_t*>(data)[5], 0x5A);
  b.buffer_->Unlock();
  ASSERT_TRUE(b.Resize(0));
  EXPECT_EQ(b.buffer_, nullptr);
  EXPECT_EQ(b.count_, 0u);
}

// The first frame steps by 0, so the age reaches 0.25 on the third. The plain model ends there;
// the other is asked on frames 3, 4 and 5, and the third answer, false, lets it end.
TEST_F(EffectModels, LifeEndsTheModelUnlessTheEndCallbackKeepsIt) {
  EffectModelDesc d;
  auto* plain = new CEffectModel(d, 2, 0.25);
  auto* kept = new CEffectModel(d, 2, 0.25);
  int asked = 0;
  kept->endCallback_ = [&](CEffectModel&) { return ++asked < 3; };
  // Handles instead of pointers, because the table deletes the models during the frames.
  EffectHandle p = plain->Handle(), k = kept->Handle();
  for (int i = 0; i < 4; ++i) Frame(0.125);
  EXPECT_EQ(CEffect::Resolve(p), nullptr);
  EXPECT_NE(CEffect::Resolve(k), nullptr);
  Frame(0.125);
  EXPECT_EQ(CEffect::Resolve(k), nullptr);
  EXPECT_EQ(asked, 3);
}

// Slot 0 is free and slot 1 taken, yet the model goes to slot 2 instead of filling the gap.
TEST_F(EffectModels, LayerOneModelsRegisterAtTheEnd) {
  auto* a = new ProbeEffect;
  new ProbeEffect;
  delete a;
  auto* m = new CEffectModel(EffectModelDesc{}, 1, 1);
  EXPECT_EQ(m->slot_, 2);
}

TEST_F(EffectModels, ColourAndAlphaChannelsReachTheMesh) {
  EffectModelDesc d;
  d.colorA = 0xFFFF0000;
  d.colorB = 0xFFFF0000;
  auto* m = new CEffectModel(d, 2, 1);
  m->mesh_.CreateGrid(1, 1);
  float blue[4] = {0, 0, 1, 1};
  m->SetChannel(kMcColorB, LerpVec4, T_LERP, blue);
  float half[4] = {0.5f, 0, 0, 0};
  m->SetChannel(kMcAlpha, LerpFloat, T_LERP, half);
  // The first update steps by 0, so the next one puts the age at exactly 63/64, just short of the
  // life of 1. Blue is then 255 × 63/64 = 251, or 0xFB.
  Frame(0);
  Frame(1.0 - 1.0 / 64);
  std::vector<ModelVertex> v;
  m->mesh_.ReadVertices(&v);
  EXPECT_EQ(v[0].color & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(v[3].color & 0xFF, 0xFBu);  // nearly blue at the last row
  EXPECT_EQ(v[0].color >> 24, 129u);    // 255 × (1 − 0.5 × 63/64), truncated
}

TEST_F(EffectModels, FaceCameraPointsTheYAxisAtTheViewer) {
  auto* m = new CEffectModel(EffectModelDesc{}, 2, 1);
  m->faceCamera_ = true;
  m->current_.axis = D3DXVECTOR3(1, 0, 0);
  // No layer is being drawn, so the camera is captured by hand before the world matrix is asked
  // for.
  CEffectContext::Capture();
  D3DXMATRIX w;
  m->GetWorldMatrix(&w);
  D3DXVECTOR3 y(0, 1, 0), out;
  D3DXVec3TransformNormal(&out, &y, &w);
  EXPECT_NEAR(out.z, -1.0f, 1e-5);  // towards the eye at −z
}

TEST_F(EffectModels, DrawingSetsAndRestoresItsStates) {
  auto* m = new CEffectModel(EffectModelDesc{}, 2, 1);
  m->mesh_.CreateBand(1, 8, 1);
  m->cull_ = true;
  m->clip_ = true;
  m->current_.rect[0] = 0.5f;
  Frame(0.1);
  Draws().clear();
  // Clockwise culling is not the Direct3D default, so finding it afterwards shows that the
  // caller's value was put back.
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  CEffect::DrawLayer(2, 0xFFFFFFFFu);
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_TRUE(Draws()[0].indexed);
  EXPECT_EQ(Draws()[0].primitiveCount, 16u);
  uint32_t cull = 0, clip = 1;
  device_->GetRenderState(D3DRS_CULLMODE, &cull);
  device_->GetRenderState(D3DRS_CLIPPLANEENABLE, &clip);
  EXPECT_EQ(cull, uint32_t(D3DCULL_CW));
  EXPECT_EQ(clip, 0u);
  // The texture matrix stays set after the draw; for 2D coordinates its third row holds the
  // offset, here rect[0].
  D3DMATRIX texture;
  device_->GetTransform(D3DTS_TEXTURE0, &texture);
  EXPECT_EQ(texture.m[2][0], 0.5f);
}

TEST_F(EffectModels, ShatteringMakesOneTrianglePerFace) {
  C3DModel m;
  ASSERT_TRUE(m.CreateGrid(2, 1));
  // A copy of the generator's state, so the test can draw the same first number that Shatter drew.
  Random before = GlobalRandom();
  ASSERT_TRUE(m.Shatter("", 2, nullptr, nullptr, 1.0, 2.0f));
  CVertexMgr* manager = CVertexMgr::Get(2);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->LiveCount(), 4u);
  auto* t = dynamic_cast<CTriangle*>(manager->billboards_[0]);
  ASSERT_NE(t, nullptr);
  Random r = before;
  // 24 random bits scaled to 0 to 1 and then to 0.7 to 1.3, the factor on the life of 1.0 given to
  // Shatter.
  float spread = float(r.Next() >> 8) / 16777215.0f * 0.6f + 0.7f;
  EXPECT_FLOAT_EQ(float(t->life_), spread);
  EXPECT_NEAR(D3DXVec3Length(&t->axis_), 1.0f, 1e-5);
  EXPECT_EQ(t->channels_[kChAlpha].fn, &EnvelopeFloat);
}

}  // namespace
