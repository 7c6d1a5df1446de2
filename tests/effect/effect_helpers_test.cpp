// Easing curves, channel callbacks, colour packing, scoped states, light
// range and the random draws of the effect code.

#include <cmath>

#include "effect/EffectHelpers.h"
#include "tests/effect/EffectFixture.h"

namespace {

TEST(EffectCurves, ValuesAtKnownPoints) {
  // Sine-like curves are compared with a tolerance because pi has no exact floating-point value,
  // so a peak or zero may miss by a rounding error.
  EXPECT_NEAR(T_RSIN(0.5), 1.0f, 1e-6);
  EXPECT_NEAR(T_RSIN(1.0), 0.0f, 1e-6);
  EXPECT_NEAR(T_PI2(0.25), 1.0f, 1e-6);
  // The sine of 2π × 0.75 is -1, so an expected 1 means that the second half-wave is folded
  // upwards.
  EXPECT_NEAR(T_PI2(0.75), 1.0f, 1e-6);
  EXPECT_NEAR(T_PI3(1.0 / 6.0), 1.0f, 1e-6);
  EXPECT_NEAR(T_PI4(0.125), 1.0f, 1e-6);
  // The digit matches the number of square roots taken in a row: four give 0.5^(1/16), about
  // 0.9576, and two turn 0.0625 into 0.25 and then 0.5.
  EXPECT_NEAR(T_SQRT4(0.5), 0.957f, 1e-3);
  EXPECT_FLOAT_EQ(T_SQRT2(0.0625), 0.5f);
  EXPECT_FLOAT_EQ(T_SQRT(0.25), 0.5f);
  EXPECT_FLOAT_EQ(T_POW2(0.5), 0.25f);
  EXPECT_FLOAT_EQ(T_POW3(0.5), 0.125f);
  EXPECT_FLOAT_EQ(T_LERP(1.5), 1.5f);  // nothing clamps the time
}

TEST(EffectCurves, FlickerTakesOneStepAndFollowsItsLowBit) {
  GlobalRandom() = Random{1, 2, 3, 4};
  // Copying the seeded generator lets the test predict the next draw without advancing the global
  // one.
  Random copy = GlobalRandom();
  uint32_t w = copy.Next();
  EXPECT_EQ(CurveFlicker(0.75), (w & 1) ? 0.0f : 0.75f);
  EXPECT_EQ(GlobalRandom().w, copy.w);
}

TEST(EffectChannels, EnvelopeRisesHoldsAndFalls) {
  // p1 and p2 are fractions of the lifetime: the rise ends at 0.2 and the fall starts at 0.7. At
  // 0.1 the level is 0.1 / 0.2 = 0.5, and at 0.85 it is (1 - 0.85) / (1 - 0.7) = 0.5.
  float base = 1, p1 = 0.2f, p2 = 0.7f, v = 0;
  struct Case {
    double t;
    float want;
  } cases[] = {{0.1, 0.5f}, {0.2, 1.0f}, {0.5, 1.0f}, {0.85, 0.5f}, {1.0, 0.0f}};
  for (const Case& c : cases) {
    EnvelopeFloat(&v, &base, c.t * 2.0, 2.0, T_LERP, &p1, &p2);
    EXPECT_NEAR(v, c.want, 1e-5) << "t " << c.t;
  }
  float none = 0;
  EnvelopeFloat(&v, &base, 0.0, 2.0, T_LERP, &none, &p2);
  EXPECT_EQ(v, 1.0f);  // no attack: full from the start
}

TEST(EffectChannels, InterpolationVelocityAndArc) {
  float base[4] = {1, 2, 3, 4}, p1[4] = {3, 4, 5, 6}, p2[4] = {0, -2, 0, 0}, v[4];
  // One second of four is a quarter of the way from base to p1: 1 + (3 - 1) × 0.25 = 1.5.
  LerpVec3(v, base, 1.0, 4.0, T_LERP, p1, nullptr);
  EXPECT_EQ(v[0], 1.5f);
  EXPECT_EQ(v[2], 3.5f);
  // Here p1 is a velocity multiplied by elapsed time, not by the fraction of the duration: 2 + 4 ×
  // 0.5 = 4.
  AddVec3(v, base, 0.5, 4.0, T_LERP, p1, nullptr);
  EXPECT_EQ(v[1], 4.0f);
  BallisticVec3(v, base, 2.0, 4.0, T_LERP, p1, p2);
  EXPECT_EQ(v[1], 2 + 4 * 2 + 0.5f * -2 * 4);
  LerpVec4(v, base, 4.0, 4.0, T_LERP, p1, nullptr);
  EXPECT_EQ(v[3], 6.0f);
  float angle = 1, spin = 2;
  // Output and base are the same variable, so the callback has to work when they alias: 1 + 2 ×
  // 0.25 = 1.5.
  AddFloat(&angle, &angle, 0.25, 1, T_LERP, &spin, nullptr);
  EXPECT_EQ(angle, 1.5f);
}

TEST(EffectChannels, HopEndsAtTheTargetOnTheGround) {
  // The x and z of p1 are offsets from base, while its y is the hop height, so y returns to 2 at
  // the end instead of reaching 6.
  float base[3] = {1, 2, 3}, p1[3] = {10, 4, -10}, v[3];
  HopVec3(v, base, 1.0, 1.0, T_LERP, p1, nullptr);
  EXPECT_NEAR(v[0], 11.0f, 1e-5);
  EXPECT_NEAR(v[1], 2.0f, 1e-5);
  EXPECT_NEAR(v[2], -7.0f, 1e-5);
  HopVec3(v, base, 0.25, 1.0, T_LERP, p1, nullptr);  // top of the first hop
  EXPECT_NEAR(v[1], 6.0f, 1e-5);
}

TEST(EffectChannels, OrbitAndSway) {
  float base[3] = {0, 0, 0}, p1[3] = {0, 0, 2}, p2[3] = {kPi / 2, 0, 2}, v[3];
  // The end point fits a quarter turn at radius 2: x = 2 cos(π/2) = 0 and z = 2 sin(π/2) = 2.
  OrbitVec3(v, base, 1.0, 1.0, T_LERP, p1, p2);
  EXPECT_NEAR(v[0], 0.0f, 1e-5);
  EXPECT_NEAR(v[2], 2.0f, 1e-5);
  float target[3] = {0, 0, 0}, sway[3] = {0, 1, 0};
  SwayVec3(v, base, 0.0, 1.0, T_LERP, target, sway);
  EXPECT_NEAR(v[0], 1.0f, 1e-6);  // cos 0 × r along the swing angle 0
  EXPECT_NEAR(v[1], 0.0f, 1e-6);
}

TEST(EffectColors, PackingClampsAndPremultiplies) {
  struct Case {
    float r, g, b, a;
    D3DCOLOR want;
  } cases[] = {
      {1, 0, 0, 1, 0xFFFF0000},      {0.5f, 0.5f, 0.5f, 0.5f, 0x7F7F7F7F},
      {1.2f, 0, 0, 1, 0xFFFF0000},   // clamped, not wrapped to 0x32
      {-0.1f, 0, 0, 1, 0xFF000000},  // clamped, not wrapped to 0xE7
      {NAN, 0, 0, 1, 0xFF000000},
  };
  for (const Case& c : cases) {
    float rgba[4] = {c.r, c.g, c.b, c.a};
    EXPECT_EQ(ColorFromFloats(rgba), c.want) << c.r << " " << c.a;
  }
  EXPECT_EQ(PremultiplyAlpha(0x7FFFFFFF), 0x7F7F7F7Fu);
  EXPECT_EQ(PremultiplyAlpha(0x00FFFFFF), 0u);
}

TEST(EffectOrientation, TurnCarryingCarriesFromOntoTo) {
  // Same way, a quarter turn, almost opposite and exactly opposite (no cross product).
  struct Case {
    D3DXVECTOR3 from, to;
  } cases[] = {
      {{0, 1, 0}, {0, 1, 0}},  {{0, 1, 0}, {1, 0, 0}},     {{0, 1, 0}, {0.01f, -1, 0}},
      {{0, 1, 0}, {0, -1, 0}}, {{0, 2, 0}, {0, -3, 0}},    {{1, 0, 0}, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    // The vectors go in with their original lengths, so the pair of lengths 2 and 3 checks that
    // only direction matters.
    D3DXMATRIX m = TurnCarrying(c.from, c.to);
    D3DXVECTOR3 from = c.from, to = c.to, got;
    D3DXVec3Normalize(&from, &from);
    D3DXVec3Normalize(&to, &to);
    // Both sides are unit length by now, so a matrix that also scaled the vector would fail as
    // well.
    D3DXVec3TransformNormal(&got, &from, &m);
    EXPECT_NEAR(got.x, to.x, 1e-4) << c.to.x << " " << c.to.y;
    EXPECT_NEAR(got.y, to.y, 1e-4) << c.to.x << " " << c.to.y;
    EXPECT_NEAR(got.z, to.z, 1e-4) << c.to.x << " " << c.to.y;
  }
}

TEST(EffectRandom, DrawsAndTheirSteps) {
  GlobalRandom() = Random{1, 2, 3, 4};
  Random before = GlobalRandom();
  // Equal bounds return the bound itself, and a limit of 0 returns 0 instead of taking a remainder
  // by zero.
  EXPECT_EQ(RandomRange(7, 7), 7u);
  EXPECT_EQ(RandomBelow(0), 0u);
  EXPECT_EQ(GlobalRandom().w, before.w);  // neither took a step
  for (int i = 0; i < 2000; ++i) {
    // The bounds are given in reverse order and must still yield the half-open range 128 to 254.
    uint32_t v = RandomRange(255, 128);
    ASSERT_GE(v, 128u);
    ASSERT_LT(v, 255u);
  }
  Random copy = GlobalRandom();
  EXPECT_EQ(RandomBelow(10), copy.Next() % 10);
  float r = RandomReal24();
  EXPECT_GE(r, 0.0f);
  EXPECT_LT(r, 1.0f);
}

using EffectScopes = EffectTest;

TEST_F(EffectScopes, ScopesRestoreInReverseAndAFailedReadChangesNothing) {
  device_->SetRenderState(D3DRS_ZENABLE, 1);
  {
    // Scope a saves 1 and b saves 0. Destruction runs b first, then a, so the state goes 2, 0, 1;
    // the opposite order would leave 0 behind.
    CRenderStateScope a(D3DRS_ZENABLE, 0);
    CRenderStateScope b(D3DRS_ZENABLE, 2);
    uint32_t v;
    device_->GetRenderState(D3DRS_ZENABLE, &v);
    EXPECT_EQ(v, 2u);
  }
  uint32_t v;
  device_->GetRenderState(D3DRS_ZENABLE, &v);
  EXPECT_EQ(v, 1u);
  {
    // No such render state exists, so the read fails and state_ holds the marker instead of a
    // state to restore.
    CRenderStateScope bad(D3DRENDERSTATETYPE(100000), 5);
    EXPECT_EQ(bad.state_, kScopeNothingSaved);
  }
  {
    CSamplerStateScope s(D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    CTextureStageStateScope t(D3DTSS_COLOROP, D3DTOP_ADD);
  }
  device_->GetSamplerState(0, D3DSAMP_ADDRESSU, &v);
  EXPECT_EQ(v, uint32_t(D3DTADDRESS_WRAP));
}

TEST(EffectLightRange, RadiusZeroReachesNothingAndDirectionalIsLeftAlone) {
  D3DLIGHT9 light;
  light.Type = D3DLIGHT_POINT;
  // A zero radius still counts as handled: the call returns true and writes finite values.
  EXPECT_TRUE(SetLightRange(light, 0, 1));
  EXPECT_EQ(light.Range, 0.0f);
  EXPECT_EQ(light.Attenuation2, kNoReach);
  EXPECT_TRUE(SetLightRange(light, 2, 3));
  EXPECT_FLOAT_EQ(light.Range, 2 * kRangePerRadius);
  EXPECT_FLOAT_EQ(light.Attenuation1, kTwoPi / 4);
  // The third argument scales Attenuation2 but leaves Attenuation1 alone.
  EXPECT_FLOAT_EQ(light.Attenuation2, kTwoPi / 4 * 3);
  D3DLIGHT9 sun;
  sun.Type = D3DLIGHT_DIRECTIONAL;
  // The 7 is an arbitrary value that shows whether the rejected call wrote to the range.
  sun.Range = 7;
  EXPECT_FALSE(SetLightRange(sun, 2, 1));
  EXPECT_EQ(sun.Range, 7.0f);
}

}  // namespace
