// The fixed-function emulation on the headless path: texture stages and the
// texture factor, texture transforms, the clip plane, point and spot lights,
// specular, material colour sources and the fog variants.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/platform/d3d9/RenderFixture.h"

namespace {

using namespace render_test;
using testkit::ColorNear;

// Clamps first, so light sums above 1 saturate at white; for example 0.5 gives 127.5, rounds to
// 128 and becomes 0xFF808080.
uint32_t Gray(float v) {
  uint32_t c = uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
  return 0xFF000000u | c << 16 | c << 8 | c;
}

// Each row of the table draws one pixel in its own column of the top line, so a single frame read
// checks them all.
TEST_F(D3D9Render, TextureStagesAndTheTextureFactor) {
  auto texture = MakeTexture(*d_, 1, 1, {0x80402010});
  struct Stage {
    uint32_t colorOp, colorArg1, colorArg2;
  };
  struct Row {
    const char* name;
    Stage s0, s1;
    uint32_t expected;
  };
  const uint32_t diffuse = 0xFF808080, factor = 0xFF102030;
  // In "modulate then add", red is 0x40 * 0x80 / 255 = 0x20 after stage 0, and stage 1 adds the
  // factor's 0x10 to give 0x30. In "blend by texture alpha", the texel's alpha 0x80 weighs texture
  // against diffuse about half and half, so red is midway between 0x40 and 0x80, which is 0x60.
  const Row rows[] = {
      {"factor", {D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE}, {D3DTOP_DISABLE, 0, 0}, 0xFF102030},
      {"complement", {D3DTOP_SELECTARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT, 0}, {D3DTOP_DISABLE, 0, 0}, 0xFFEFDFCF},
      {"modulate then add", {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TFACTOR},
       0xFF303038},
      {"modulate2x", {D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {D3DTOP_DISABLE, 0, 0}, 0xFF402010},
      {"blend by texture alpha", {D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {D3DTOP_DISABLE, 0, 0},
       0xFF605048},
      {"alpha replicate", {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, 0}, {D3DTOP_DISABLE, 0, 0},
       0xFF808080},
      {"subtract", {D3DTOP_SUBTRACT, D3DTA_DIFFUSE, D3DTA_TEXTURE}, {D3DTOP_DISABLE, 0, 0}, 0xFF406070},
  };
  d_->SetTexture(0, texture);
  // The same texture is bound to stage 1, though the one row that enables that stage reads CURRENT
  // and TFACTOR there.
  d_->SetTexture(1, texture);
  d_->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
  int x = 0;
  for (const auto& row : rows) {
    // All six colour states are written for each row, so nothing carries over from the row before,
    // such as the enabled stage 1 of "modulate then add".
    d_->SetTextureStageState(0, D3DTSS_COLOROP, row.s0.colorOp);
    d_->SetTextureStageState(0, D3DTSS_COLORARG1, row.s0.colorArg1);
    d_->SetTextureStageState(0, D3DTSS_COLORARG2, row.s0.colorArg2);
    d_->SetTextureStageState(1, D3DTSS_COLOROP, row.s1.colorOp);
    d_->SetTextureStageState(1, D3DTSS_COLORARG1, row.s1.colorArg1);
    d_->SetTextureStageState(1, D3DTSS_COLORARG2, row.s1.colorArg2);
    DrawQuad(*d_, float(x), 0, float(x + 1), 1, diffuse);
    ++x;
  }
  auto p = Frame();
  // The tolerance of 2 per channel leaves room for rounding in the multiplications and blends.
  for (size_t i = 0; i < std::size(rows); ++i)
    EXPECT_TRUE(ColorNear(At(p, int(i), 0), rows[i].expected, 2))
        << rows[i].name << std::hex << " got " << At(p, int(i), 0) << " want " << rows[i].expected;
}

TEST_F(D3D9Render, AlphaOperationsFeedTheBlend) {
  auto texture = MakeTexture(*d_, 1, 1, {0xFFFFFFFF});
  d_->SetTexture(0, texture);
  d_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // The factor's colour is black but its alpha is 0x80, so a mix-up of colour and alpha would
  // darken the pixel instead of blending it.
  d_->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80000000);
  // SELECTARG1 takes the alpha from the factor alone; with the fixture's MODULATE, the vertex's
  // alpha would take part as well.
  d_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  DrawQuad(*d_, 0, 0, 1, 1, 0xFFFFFFFF);
  auto p = Frame();
  // Half of white over the background.
  uint32_t want = 0xFF000000u | uint32_t(std::lround(0x20 + (255 - 0x20) * 128 / 255.0)) << 16 |
                  uint32_t(std::lround(0x40 + (255 - 0x40) * 128 / 255.0)) << 8 |
                  uint32_t(std::lround(0x80 + (255 - 0x80) * 128 / 255.0));
  // The expected colour works out to 0xFF90A0C0; for red, 32 + 223 * 128 / 255 is about 144, or
  // 0x90.
  EXPECT_TRUE(ColorNear(At(p, 0, 0), want, 2)) << std::hex << At(p, 0, 0);
}

// Rewrites a bound texture between two draws of the same scene. The first pixel must keep the old
// texel and the second must show the new one, without the texture being bound again.
TEST_F(D3D9Render, LockedTexturePixelsReachTheNextDraw) {
  auto texture = MakeTexture(*d_, 1, 1, {0xFFFF0000});
  d_->SetTexture(0, texture);
  DrawQuad(*d_, 0, 0, 1, 1, 0xFFFFFFFF);
  D3DLOCKED_RECT locked;
  texture->LockRect(0, &locked, nullptr, 0);
  *static_cast<uint32_t*>(locked.pBits) = 0xFF00FF00;
  texture->UnlockRect(0);
  DrawQuad(*d_, 1, 0, 2, 1, 0xFFFFFFFF);
  auto p = Frame();
  // Exact comparison is possible because the channels are 0 or 255 and are multiplied by white.
  EXPECT_EQ(At(p, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(At(p, 1, 0), 0xFF00FF00u);
}

struct XyzTex {
  float x, y, z;
  uint32_t color;
  float u, v;
};

// A quad over the whole screen at depth z, through identity transforms.
void DrawScreenQuad(IDirect3DDevice9& d, float z, uint32_t color = 0xFFFFFFFF) {
  // Clip space has y pointing up, so v = 0 goes with y = 1 to put the texture's first row at the
  // top of the screen.
  XyzTex q[4] = {{-1, 1, z, color, 0, 0}, {1, 1, z, color, 1, 0}, {-1, -1, z, color, 0, 1}, {1, -1, z, color, 1, 1}};
  d.SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  ASSERT_EQ(d.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(XyzTex)), S_OK);
}

// Draws the same two-texel texture before and after the transform, so the swap of the two halves
// is what proves the shift.
TEST_F(D3D9Render, TextureTransformShiftsCoordinates) {
  auto texture = MakeTexture(*d_, 2, 1, {0xFFFF0000, 0xFF00FF00});
  d_->SetTexture(0, texture);
  DrawScreenQuad(*d_, 0.5f);
  auto p = Frame();
  EXPECT_EQ(At(p, 2, 8), 0xFFFF0000u);
  EXPECT_EQ(At(p, 13, 8), 0xFF00FF00u);
  // A 2D coordinate's translation sits in the third row.
  D3DMATRIX shift = kIdentityMatrix;
  shift._31 = 0.5f;
  d_->SetTransform(D3DTS_TEXTURE0, &shift);
  // The matrix takes effect once this flag enables it; COUNT2 passes two transformed coordinates
  // on.
  d_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  DrawScreenQuad(*d_, 0.5f);
  p = Frame();
  // Column 2 has u below 0.2, which the shift moves to below 0.7, in the green texel. Column 13
  // has u just above 0.8, which moves past 1.3 and wraps into the red texel.
  EXPECT_EQ(At(p, 2, 8), 0xFF00FF00u);
  EXPECT_EQ(At(p, 13, 8), 0xFFFF0000u);  // wrapped
}

TEST_F(D3D9Render, UserClipPlaneCutsInWorldSpace) {
  // A point is kept where the plane's dot product with (x, y, z, 1) is not negative. Column 3 lies
  // near x = -0.6 and gives about 0.6, so it stays; column 12 lies near x = 0.5 and gives about
  // -0.5, so it is cut.
  const float plane[4] = {-1, 0, 0, 0};  // keeps x <= 0
  d_->SetClipPlane(0, plane);
  d_->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
  d_->SetTexture(0, nullptr);
  DrawScreenQuad(*d_, 0.5f, 0xFFFFFFFF);
  auto p = Frame();
  EXPECT_EQ(At(p, 3, 8), 0xFFFFFFFFu);
  EXPECT_EQ(At(p, 12, 8), kBackground);
  d_->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}

// The field order must follow the vertex format set in DrawRing: position, normal, diffuse colour.
struct LitVertex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t color;
};

// A triangle of three points at equal distance r from the view axis at depth
// z, facing the camera, magnified so that it covers the middle of the screen.
void DrawRing(IDirect3DDevice9& d, float r, float z, uint32_t color = 0xFFFFFFFF) {
  D3DMATRIX zoom = kIdentityMatrix;
  // Scaling by 1 / r puts the corners on the unit circle, so the inscribed circle reaches half way
  // to the screen's edge and covers the centre pixel. The zoom sits in the projection because
  // lighting is computed before it, so distances and angles to the light still use the small r.
  zoom._11 = zoom._22 = 1.0f / r;
  d.SetTransform(D3DTS_PROJECTION, &zoom);
  LitVertex t[3];
  for (int i = 0; i < 3; ++i) {
    // The corners stand at 90, 210 and 330 degrees. A light on the axis is equally far from each,
    // so all three get the same colour and the centre pixel shows that value after interpolation.
    float a = float(M_PI) / 2 + i * 2 * float(M_PI) / 3;
    t[i] = {r * std::cos(a), r * std::sin(a), z, 0, 0, -1, color};
  }
  d.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d.SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
  ASSERT_EQ(d.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, t, sizeof(LitVertex)), S_OK);
}

// Adds lighting to the fixture, with a white material and no texture, so a pixel shows the light
// sum itself. Tests draw a ring and compare its centre pixel.
class D3D9Lighting : public D3D9Render {
 protected:
  void SetUp() override {
    // Must come first, because it sets d_ and also turns lighting off, which is reversed below.
    D3D9Render::SetUp();
    d_->SetTexture(0, nullptr);
    d_->SetRenderState(D3DRS_LIGHTING, 1);
    D3DMATERIAL9 material;
    material.Diffuse = {1, 1, 1, 1};
    material.Specular = {1, 1, 1, 1};
    material.Power = 1;
    d_->SetMaterial(&material);
    // Keeps the vertex colour out of the diffuse term; the default source would be COLOR1.
    d_->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
  }
  // Reads a whole frame on each call, which ends and reopens the scene but leaves the pixels as
  // they are.
  uint32_t Centre() { return At(Frame(), 8, 8); }
};

TEST_F(D3D9Lighting, PointLightAttenuationAndRange) {
  // The light is 1 in front of the ring's plane, so d is the distance to each corner, about 1.044,
  // and 1 / d is the cosine between the normal and the direction to the light.
  const float r = 0.3f, d = std::sqrt(1 + r * r);
  struct Row {
    const char* name;
    float range, a0, a1, a2;
    float expected;
  };
  // The quadratic row gives 0.958 / 4.36, about 0.22 or grey 0x38; the linear row gives 0.958 /
  // 1.544, about 0.62 or grey 0x9E. In the last two rows the range is shorter than d, so the light
  // adds nothing.
  const Row rows[] = {{"quadratic", 10, 0, 0, 4, (1 / d) / (4 * d * d)},
                      {"linear", 10, 0.5f, 1, 0, (1 / d) / (0.5f + d)},
                      {"out of range", 0.5f, 1, 0, 0, 0},
                      {"range left at zero", 0, 1, 0, 0, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    D3DLIGHT9 light;
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 1, 1, 1};
    light.Position = {0, 0, -0.5f};
    light.Range = row.range;
    light.Attenuation0 = row.a0;
    light.Attenuation1 = row.a1;
    light.Attenuation2 = row.a2;
    d_->SetLight(0, &light);
    d_->LightEnable(0, 1);
    // Frame does not clear, so each row starts from black and cannot pass on the pixels of the row
    // before.
    d_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    DrawRing(*d_, r, 0.5f);
    uint32_t got = Centre();
    EXPECT_TRUE(ColorNear(got, Gray(row.expected), 2)) << std::hex << got << " want " << Gray(row.expected);
  }
}

TEST_F(D3D9Lighting, SpotLightCones) {
  const float r = 0.3f;
  const float angle = std::atan(r);  // of each vertex off the spot's axis
  struct Row {
    const char* name;
    float theta, phi;
    float expected;
  };
  // Theta and Phi are full cone angles, so half of each is compared with the corner's angle. In
  // the first row half of theta is 2 * angle, well inside; in the second half of phi is 0.75 *
  // angle, so the corners lie outside.
  const Row rows[] = {{"inside the inner cone", 4 * angle, 6 * angle, 1},
                      {"outside the outer cone", angle, 1.5f * angle, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    D3DLIGHT9 light;
    light.Type = D3DLIGHT_SPOT;
    light.Diffuse = {1, 1, 1, 1};
    light.Position = {0, 0, -0.5f};
    light.Direction = {0, 0, 1};
    light.Range = 100;
    light.Attenuation0 = 1;
    light.Theta = row.theta;
    light.Phi = row.phi;
    // Falloff shapes the light between the two cones, where neither row puts a corner.
    light.Falloff = 1;
    d_->SetLight(0, &light);
    d_->LightEnable(0, 1);
    d_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    DrawRing(*d_, r, 0.5f);
    // With constant attenuation 1, what remains inside the cone is this cosine, about 0.958, which
    // gives grey 0xF4.
    float nl = 1 / std::sqrt(1 + r * r);
    uint32_t want = Gray(row.expected * nl);
    EXPECT_TRUE(ColorNear(Centre(), want, 2)) << std::hex << Centre() << " want " << want;
  }
}

TEST_F(D3D9Lighting, SpecularAndMaterialColourSources) {
  D3DLIGHT9 light;
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Direction = {0, 0, 1};
  light.Specular = {0.5f, 0.5f, 0.5f, 1};
  d_->SetLight(0, &light);
  d_->LightEnable(0, 1);
  // Without a local viewer the view direction is the same for each corner. It lines up with the
  // light and the normal, so the highlight is at full strength and the result is the light's
  // specular 0.5.
  d_->SetRenderState(D3DRS_LOCALVIEWER, 0);
  // Drawn over the fixture's blue background without a clear, so a black centre also shows that
  // the ring was drawn.
  DrawRing(*d_, 0.3f, 0.5f);
  EXPECT_EQ(Centre(), 0xFF000000u);  // no diffuse light, specular off
  d_->SetRenderState(D3DRS_SPECULARENABLE, 1);
  d_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
  DrawRing(*d_, 0.3f, 0.5f);
  EXPECT_TRUE(ColorNear(Centre(), Gray(0.5f), 2)) << std::hex << Centre();
  // Diffuse from the vertex colour (COLOR1) or from the material.
  d_->SetRenderState(D3DRS_SPECULARENABLE, 0);
  light.Diffuse = {1, 1, 1, 1};
  // Replaces the properties of light 0, which stays enabled from above.
  d_->SetLight(0, &light);
  d_->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  d_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
  DrawRing(*d_, 0.3f, 0.5f, 0xFFFF0000);
  float nl = 1.0f;  // directional: the normal faces the light
  EXPECT_TRUE(ColorNear(Centre(), 0xFF000000u | uint32_t(std::lround(nl * 255)) << 16, 2)) << std::hex << Centre();
  d_->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
  d_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
  // The same red vertices as before must now come out white, since the material's white diffuse
  // replaces their colour.
  DrawRing(*d_, 0.3f, 0.5f, 0xFFFF0000);
  EXPECT_TRUE(ColorNear(Centre(), 0xFFFFFFFFu, 2)) << std::hex << Centre();
}

TEST_F(D3D9Render, RangeFogAndPretransformedFog) {
  d_->SetTexture(0, nullptr);
  d_->SetRenderState(D3DRS_FOGENABLE, 1);
  d_->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
  // Render states are 32-bit integers, so a float is passed as its bit pattern.
  d_->SetRenderState(D3DRS_FOGSTART, FloatBits(0.0f));
  d_->SetRenderState(D3DRS_FOGEND, FloatBits(2.0f));
  d_->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  // Three points at distance 1 from the eye, at depth 0.8.
  struct ColorVertex {
    float x, y, z;
    uint32_t color;
  } t[3];
  // Each corner is sqrt(0.36 + 0.64) = 1 from the eye, while the centre of the triangle is 0.8
  // away. Fog computed per vertex therefore gives the centre the corners' value.
  for (int i = 0; i < 3; ++i) {
    float a = float(M_PI) / 2 + i * 2 * float(M_PI) / 3;
    t[i] = {0.6f * std::cos(a), 0.6f * std::sin(a), 0.8f, 0xFFFFFFFF};
  }
  d_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  for (bool range : {false, true}) {
    SCOPED_TRACE(range);
    d_->SetRenderState(D3DRS_RANGEFOGENABLE, range);
    d_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, t, sizeof(ColorVertex));
    // Linear fog is (end - distance) / (end - start): depth 0.8 gives 1.2 / 2 = 0.6 and range 1
    // gives 1 / 2 = 0.5. The factor is the share of white that remains, so red stays full while
    // green and blue fall to 0x99 or 0x80.
    float f = range ? 0.5f : 0.6f;
    uint32_t gb = uint32_t(std::lround(f * 255));
    uint32_t want = 0xFFFF0000u | gb << 8 | gb;
    uint32_t got = At(Frame(), 8, 8);
    EXPECT_TRUE(ColorNear(got, want, 2)) << std::hex << got << " want " << want;
  }
  // Pre-transformed vertices carry their fog factor in the specular alpha.
  struct TLSpec {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
  };
  // The quad fills the top left corner, clear of the triangle drawn above. Its specular alpha 0x40
  // is used directly as the factor, so green and blue become 0x40.
  TLSpec q[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0x40000000}, {4, 0, 0, 1, 0xFFFFFFFF, 0x40000000},
                 {0, 4, 0, 1, 0xFFFFFFFF, 0x40000000}, {4, 4, 0, 1, 0xFFFFFFFF, 0x40000000}};
  d_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
  d_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLSpec));
  float f = 0x40 / 255.0f;
  uint32_t gb = uint32_t(std::lround(f * 255));
  EXPECT_TRUE(ColorNear(At(Frame(), 1, 1), 0xFFFF0000u | gb << 8 | gb, 2)) << std::hex << At(Frame(), 1, 1);
}

TEST_F(D3D9Render, TableFogReadsDepthUnderAnAffineProjectionAndEyeDepthUnderAPerspectiveOne) {
  d_->SetTexture(0, nullptr);
  d_->SetRenderState(D3DRS_FOGENABLE, 1);
  d_->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
  d_->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  d_->SetRenderState(D3DRS_FOGSTART, FloatBits(0.0f));
  d_->SetRenderState(D3DRS_FOGEND, FloatBits(4.0f));
  struct TLColor {
    float x, y, z, rhw;
    uint32_t color;
  };
  // Screen-space quads at depth z = 0.5 whose w (1 / rhw) is 2.
  auto draw = [&] {
    TLColor q[4] = {{0, 0, 0.5f, 0.5f, 0xFFFFFFFF}, {16, 0, 0.5f, 0.5f, 0xFFFFFFFF},
                    {0, 16, 0.5f, 0.5f, 0xFFFFFFFF}, {16, 16, 0.5f, 0.5f, 0xFFFFFFFF}};
    d_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ASSERT_EQ(d_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLColor)), S_OK);
  };
  // Turns a fog factor into white mixed with red fog. With start 0 and end 4 the factor is 1 -
  // distance / 4, so distance 0.5 gives 0xFFFFDFDF and distance 2 gives 0xFFFF8080.
  auto want = [](float factor) {
    uint32_t gb = uint32_t(std::lround(factor * 255));
    return 0xFFFF0000u | gb << 8 | gb;
  };
  // The identity projection is affine: the fog distance is the depth 0.5.
  draw();
  uint32_t got = At(Frame(), 8, 8);
  EXPECT_TRUE(ColorNear(got, want(1 - 0.5f / 4), 2)) << std::hex << got << " want " << want(1 - 0.5f / 4);
  // A perspective projection makes it the eye depth w = 2.
  D3DMATRIX perspective = kIdentityMatrix;
  // These two entries make the projected w equal to z, which marks the matrix as perspective. The
  // quad is already in screen space, so the matrix changes its fog and not its position.
  perspective._34 = 1;
  perspective._44 = 0;
  d_->SetTransform(D3DTS_PROJECTION, &perspective);
  draw();
  got = At(Frame(), 8, 8);
  EXPECT_TRUE(ColorNear(got, want(1 - 2.0f / 4), 2)) << std::hex << got << " want " << want(1 - 2.0f / 4);
  // And back again without any other state change.
  d_->SetTransform(D3DTS_PROJECTION, &kIdentityMatrix);
  // A fog choice held over from the perspective draw would still give 0xFFFF8080 here.
  draw();
  got = At(Frame(), 8, 8);
  EXPECT_TRUE(ColorNear(got, want(1 - 0.5f / 4), 2)) << std::hex << got << " want " << want(1 - 0.5f / 4);
}

TEST_F(D3D9Lighting, SeveralLightsAndAmbientAddUp) {
  // Lights 0, 2 and 7 on (1 stays off), each adding a quarter; the ambient adds the rest.
  D3DLIGHT9 light;
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Direction = {0, 0, 1};
  light.Diffuse = {0.25f, 0.25f, 0.25f, 1};
  // Ambient is in red alone, so the expected red and green differ and show the two sums apart.
  light.Ambient = {0.0625f, 0, 0, 1};
  // The indices leave a gap between 2 and 7, and light 1 is set but disabled, so the sum must
  // follow the enabled flags and not the number of lights set.
  for (uint32_t i : {0u, 1u, 2u, 7u}) {
    d_->SetLight(i, &light);
    d_->LightEnable(i, i != 1);
  }
  D3DMATERIAL9 material;
  material.Diffuse = {1, 1, 1, 1};
  // This material replaces the one from SetUp; its ambient colour scales the lights' ambient.
  material.Ambient = {1, 1, 1, 1};
  d_->SetMaterial(&material);
  // A black global ambient leaves the lights as the source of the ambient term.
  d_->SetRenderState(D3DRS_AMBIENT, 0xFF000000);
  DrawRing(*d_, 0.3f, 0.5f);
  uint32_t want = 0xFF000000u | uint32_t(std::lround((0.75f + 3 * 0.0625f) * 255)) << 16 |
                  uint32_t(std::lround(0.75f * 255)) << 8 | uint32_t(std::lround(0.75f * 255));
  // Red is 0.75 + 3 * 0.0625 = 0.9375, or 0xEF, and green and blue are 0.75, or 0xBF. Had light 1
  // counted, green and blue would reach 0xFF.
  EXPECT_TRUE(ColorNear(Centre(), want, 2)) << std::hex << Centre() << " want " << want;
}

}  // namespace
