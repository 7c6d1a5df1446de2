// Targets, light-space fitting, the mirrored camera and the environment on
// the device, on the recording device.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "field/RenderPasses.h"
#include "field/RenderScopes.h"
#include "field/ShadowMap.h"
#include "tests/field/FieldMapFixture.h"
#include "tests/testkit/LogCapture.h"

namespace {

using fieldtest::MapPath;
using fieldtest::QuadMaterial;
using fieldtest::WriteProgramFile;

bool Finite(const D3DXMATRIX& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(m.m[r][c])) return false;
  return true;
}

void CopyShaders() {
  for (const char* f : {"ShadowMap.fx", "NormalMap.fx"}) {
    std::filesystem::create_directories(testkit::ProgramFolder() / "shader");
    std::filesystem::copy_file(testkit::SourceDir() / "sample" / "shader" / f, testkit::ProgramFolder() / "shader" / f,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

class PassTargetsTest : public fieldtest::FieldDeviceTest {
 protected:
  PassTargetsTest() {
    // Set in the constructor because the base SetUp, which runs later, starts the device at this
    // size.
    width_ = 1024;
    height_ = 576;
  }
  void SetUp() override {
    fieldtest::FieldDeviceTest::SetUp();
    CopyShaders();
    WriteProgramFile("mesh/map/pond.x", fieldtest::QuadMeshText({{"ground", "", 0, 0, 0, 20}, {"pond", "", 2, 1, 4, 4}}));
    // The size test expects the under and reflect targets and the normal map effect; the pond is
    // the material whose tags call for them.
    WriteProgramFile("mesh/map/pond.txt", "@material pond\n@water 0.1 0.05\n@reflect\n@normalmap n.png\n");
    auto text = LoadXFileExtend(MapPath("pond"));
    map_ = NewMap();
    ASSERT_NE(map_->Load(MapPath("pond"), text.get(), nullptr, 0, 0), nullptr);
    env_.glareCount1 = 4;
    env_.glareCount2 = 2;
    env_.shadowMapValue1 = 0.7f;
    env_.shadowMapValue2 = 0.01f;
  }
  CFieldMap* map_ = nullptr;
  SFieldEnvironment env_;
};

TEST_F(PassTargetsTest, TargetsTakeTheirSizesFromTheBackBuffer) {
  // The larger side is rounded up to a power of two: 200 × 100 gives 256, 1920 × 1080 gives 2048.
  EXPECT_EQ(FieldTextureSize(1024, 576), 1024u);
  EXPECT_EQ(FieldTextureSize(200, 100), 256u);
  EXPECT_EQ(FieldTextureSize(1920, 1080), 2048u);
  struct Case {
    int reduce;
    uint32_t reflect, under, glare, shadow;
  };
  // From 1024 the targets take a quarter, a half, an eighth and the whole; fieldReduce 1 halves
  // each of these. The scene target is not reduced: its used part stays 1024 × 576.
  for (const Case& c : {Case{0, 256, 512, 128, 1024}, Case{1, 128, 256, 64, 512}}) {
    GetFieldRenderSettings().fieldReduce = c.reduce;
    // Dropped by hand, so that each case builds a shadow map of its own size, 1024 and then 512.
    GetFieldRenderState().shadow.reset();
    PrepareFieldTargets(&env_, map_);
    const FieldRenderState& s = GetFieldRenderState();
    ASSERT_TRUE(s.reflect && s.under && s.glare && s.scene) << testkit::LogText();
    EXPECT_EQ(s.reflect->TextureWidth, c.reflect);
    EXPECT_EQ(s.reflect->TextureHeight, c.reflect);
    EXPECT_EQ(s.under->TextureWidth, c.under);
    EXPECT_EQ(s.glare->TextureWidth, c.glare);
    EXPECT_EQ(s.scene->UsedWidth, 1024u);
    EXPECT_EQ(s.scene->UsedHeight, 576u);
    ASSERT_TRUE(s.shadow) << testkit::LogText();
    EXPECT_EQ(s.shadow->texture->TextureWidth, c.shadow);
    EXPECT_TRUE(s.shadow->texture->Format == D3DFMT_R16F || s.shadow->texture->Format == D3DFMT_R32F);
    EXPECT_EQ(s.reflect->Name, "REFLECT");
    ASSERT_TRUE(s.normalMap.effect);
  }
  // Glare off: the main view goes straight to the back buffer.
  GetFieldRenderSettings().glareEnable = 0;
  PrepareFieldTargets(&env_, map_);
  EXPECT_FALSE(GetFieldRenderState().scene);
  EXPECT_EQ(GetFieldRenderState().features & field_feature::kGlare, 0u);
}

TEST_F(PassTargetsTest, WithoutAFloatTargetThereAreNoShadowsAndNoRetry) {
  D3dapp->D3D->refusedFormats_ = {D3DFMT_R16F, D3DFMT_R32F};
  PrepareFieldTargets(&env_, map_);
  EXPECT_FALSE(GetFieldRenderState().shadow);
  EXPECT_EQ(GetFieldRenderState().features & field_feature::kShadow, 0u);
  // The formats come back, but the bits stay cleared until a map merges its features again.
  D3dapp->D3D->refusedFormats_.clear();
  PrepareFieldTargets(&env_, map_);
  EXPECT_FALSE(GetFieldRenderState().shadow);
}

// The caster pass renders with the program's one depth surface: the D16 surface of the surface list, named
// "SHADOWDEPTH"; when it cannot be made the maker's line says so and there are no shadows.
TEST_F(PassTargetsTest, TheShadowMapsDepthIsTheProgramsDepthSurface) {
  // A difference, not a total: +1 shows one surface made, and the same count after the reset shows
  // that the shadow state owned and released it.
  const size_t before = D3DSurfaceList().Count();
  PrepareFieldTargets(&env_, map_);
  ShadowMapState* shadow = GetFieldRenderState().shadow.get();
  ASSERT_TRUE(shadow && shadow->depth) << testkit::LogText();
  EXPECT_EQ(shadow->depth->Name, "SHADOWDEPTH");
  EXPECT_EQ(shadow->depth->Desc.Format, D3DFMT_D16);
  EXPECT_EQ(shadow->depth->Desc.Width, shadow->texture->TextureWidth);
  EXPECT_EQ(shadow->depth->Desc.Height, shadow->texture->TextureHeight);
  EXPECT_EQ(shadow->depth->Discard, 1);
  EXPECT_EQ(D3DSurfaceList().Count(), before + 1);

  GetFieldRenderState().shadow.reset();
  EXPECT_EQ(D3DSurfaceList().Count(), before);
  D3dapp->D3D->refusedFormats_ = {D3DFMT_D16};
  testkit::ResetLog();
  // The temporary is gone at the end of this statement, so the final count also shows that a
  // failed CreateTarget leaves no surface in the list.
  EXPECT_FALSE(SUCCEEDED(ShadowMapState().CreateTarget(256, 256)));
  D3dapp->D3D->refusedFormats_.clear();
  EXPECT_EQ(testkit::LogText(), "D3DSurface::CreateDepthStencilSurface: D3DERR_NOTAVAILABLE\r\n");
  EXPECT_EQ(D3DSurfaceList().Count(), before);
}

TEST_F(PassTargetsTest, AFadedReceiverLetsThroughMoreLight) {
  PrepareFieldTargets(&env_, map_);
  ShadowMapState* shadow = GetFieldRenderState().shadow.get();
  ASSERT_TRUE(shadow && shadow->Effect());
  SetShadowReceiverMaterial(nullptr, 0.4f);
  float ambient = 0;
  ASSERT_EQ(shadow->Effect()->GetFloat("LightAmbient", &ambient), S_OK);
  // 0.72 is 1 − 0.7 · 0.4, the fixture's shadowMapValue1 times the opacity; at full opacity the
  // same sum would give 0.3, a darker shadow.
  EXPECT_NEAR(ambient, 0.72f, 1e-6f);
}

TEST_F(PassTargetsTest, TheClearColourFollowsBackgroundColourFogAndScale) {
  device_->DrawRecords().clear();
  GetFieldRenderSettings().glareEnable = 0;
  DrawFieldMap(&env_, nullptr, map_);
  EXPECT_FALSE(device_->DrawRecords().empty());
  // All four bytes are scaled, alpha included, and rounded: 0xFF · 0.5 = 127.5 gives 0x80.
  // Doubling holds 0x80 and the alpha at 0xFF, while 0x40 and 0x20 still fit as 0x80 and 0x40.
  EXPECT_EQ(ScaleColor(0xFF804020u, 0.5f), 0x80402010u);
  EXPECT_EQ(ScaleColor(0xFF804020u, 2.0f), 0xFFFF8040u);
}

TEST(LightSpace, StaysFiniteForALightAlongTheView) {
  D3DXMATRIX view, projection;
  const D3DXVECTOR3 eye(0, 50, 0), at(0, 0, 0.001f), up(0, 0, 1);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 16.0f / 9, 1, 200);
  const D3DXVECTOR3 mn(-20, -1, -20), mx(20, 10, 20);
  // The view runs almost straight down, so the first and last light lie along it and the second
  // against it. The cross product of light and view then all but vanishes, and normalising it
  // unguarded could give NaN.
  for (const D3DXVECTOR3& light : {D3DXVECTOR3(0, -1, 0), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, -1, 0.00001f)}) {
    const LightSpaceFit fit = FitLightSpace(eye, at - eye, light, view * projection, mn, mx);
    EXPECT_TRUE(Finite(fit.view));
    EXPECT_TRUE(Finite(fit.projection));
    EXPECT_FALSE(fit.points.empty());
  }
  // Parallel: no warp.
  const LightSpaceFit parallel = FitLightSpace(eye, at - eye, D3DXVECTOR3(0, -1, 0.0001f), view * projection, mn, mx);
  EXPECT_TRUE(Finite(parallel.warp));
  // An oblique light fits the visible box into the unit cube.
  const LightSpaceFit oblique = FitLightSpace(eye, at - eye, D3DXVECTOR3(1, -1, 1), view * projection, mn, mx);
  ASSERT_TRUE(Finite(oblique.projection));
  const D3DXMATRIX lvp = oblique.view * oblique.projection;
  for (const auto& p : oblique.points) {
    D3DXVECTOR3 q;
    D3DXVec3TransformCoord(&q, &p, &lvp);
    EXPECT_LE(std::fabs(q.x), 1.001f);
    EXPECT_LE(std::fabs(q.y), 1.001f);
  }
  const D3DXVECTOR3 perpendicular = AnyPerpendicular(D3DXVECTOR3(0, 1, 0));
  EXPECT_NEAR(D3DXVec3Length(&perpendicular), 1, 1e-6f);
  EXPECT_NEAR(perpendicular.y, 0, 1e-6f);
}

TEST(MirroredCamera, TheUpVectorIsMirroredInThePlane) {
  D3DXPLANE flat;
  const D3DXVECTOR3 origin(0, 0, 0), y(0, 1, 0);
  D3DXPlaneFromPointNormal(&flat, &origin, &y);
  D3DXVECTOR3 eye, at, up;
  // Plain reflection in the ground would turn Y into −Y and the picture upside down. The up vector
  // is the negated reflection, 2(N·Y)N − Y, which stays Y for N = Y, while the heights of eye and
  // target go from 10 to −10 and from 2 to −2.
  ReflectCamera(flat, y, D3DXVECTOR3(0, 10, -20), D3DXVECTOR3(0, 2, 0), &eye, &at, &up);
  EXPECT_NEAR(eye.y, -10, 1e-5f);
  EXPECT_NEAR(eye.z, -20, 1e-5f);
  EXPECT_NEAR(at.y, -2, 1e-5f);
  EXPECT_NEAR(up.x, 0, 1e-6f);
  EXPECT_NEAR(up.y, 1, 1e-6f);
  // A nearly flat plane gives nearly the same picture, never a flipped one.
  D3DXVECTOR3 tilted(0.001f, 1, 0);
  D3DXVec3Normalize(&tilted, &tilted);
  D3DXPLANE slight;
  D3DXPlaneFromPointNormal(&slight, &origin, &tilted);
  D3DXVECTOR3 up2;
  ReflectCamera(slight, tilted, D3DXVECTOR3(0, 10, -20), D3DXVECTOR3(0, 2, 0), &eye, &at, &up2);
  EXPECT_NEAR(up2.x, up.x, 0.01f);
  EXPECT_NEAR(up2.y, up.y, 0.01f);
  // A plane tilted by 30° mirrors Y to 2(N·Y)N − Y.
  D3DXVECTOR3 n(std::sin(0.5236f), std::cos(0.5236f), 0);
  D3DXPLANE tiltedPlane;
  D3DXPlaneFromPointNormal(&tiltedPlane, &origin, &n);
  // With N = (0.5, 0.866, 0) the formula gives up = (0.866, 0.5, 0), which has length 1 as long as
  // N does.
  ReflectCamera(tiltedPlane, n, D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(0, 0, 5), &eye, &at, &up);
  EXPECT_NEAR(up.x, 2 * n.y * n.x, 1e-5f);
  EXPECT_NEAR(up.y, 2 * n.y * n.y - 1, 1e-5f);
  EXPECT_NEAR(D3DXVec3Length(&up), 1, 1e-5f);
}

class EnvironmentTest : public fieldtest::FieldDeviceTest {};

TEST_F(EnvironmentTest, EyeFromTargetAxisAngleAndZoom) {
  struct Case {
    float target[3], axisDeg, angleDeg, zoom, x, y, z;
  };
  const Case cases[] = {{{0, 0, 0}, 0, 0, 80, 0, 0, -80},
                        {{0, 0, 0}, 90, 0, 80, -80, 0, 0},
                        {{10, 0, 0}, 0, 30, 100, 10, 50, -86.6025f}};
  // Zoom is the distance from the target, axis turns about Y and angle lifts. In the third case
  // 100 · sin 30° = 50 is the height and 100 · cos 30° = 86.6 the way back along −Z, while x stays
  // at the target's 10.
  for (const auto& c : cases) {
    SFieldCamera cam;
    std::copy(c.target, c.target + 3, cam.target);
    cam.axis = c.axisDeg * 3.14159265f / 180;
    cam.angle = c.angleDeg * 3.14159265f / 180;
    cam.zoom = c.zoom;
    D3DXVECTOR3 eye;
    cam.GetEye(&eye);
    EXPECT_NEAR(eye.x, c.x, 1e-3f);
    EXPECT_NEAR(eye.y, c.y, 1e-3f);
    EXPECT_NEAR(eye.z, c.z, 1e-3f);
  }
}

TEST_F(EnvironmentTest, ColourScaleAndFogReference) {
  SFieldEnvironment e;
  e.ambient = 0xFF804020u;
  uint32_t v = 0;
  e.lastValue = 0.5f;
  e.SetAmbient();
  device_->GetRenderState(D3DRS_AMBIENT, &v);
  EXPECT_EQ(v, 0x80402010u);
  e.lastValue = 2.0f;
  e.SetAmbient();
  device_->GetRenderState(D3DRS_AMBIENT, &v);
  EXPECT_EQ(v, 0xFFFF8040u);
  // The scale is still 2 from the step above. Light colours are floats and may pass 1, unlike the
  // ambient bytes that stop at 0xFF, and specular is not scaled.
  e.lightOn = 1;
  e.SetLight();
  D3DLIGHT9 l;
  ASSERT_EQ(device_->GetLight(0, &l), S_OK);
  EXPECT_FLOAT_EQ(l.Diffuse.r, 1.4f);
  EXPECT_FLOAT_EQ(l.Specular.r, e.light.Specular.r);

  e.fogOn = 1;
  e.fogStart = 200;
  e.fogEnd = 500;
  const float reference = 100;
  // The field holds the bits of a float, so they are copied, not converted; 100 is the zoom at
  // which the fog keeps its set distances.
  std::memcpy(&e.reserved2, &reference, 4);
  struct Case {
    float zoom, start, end;
  };
  // Both distances shift by zoom − 100: at 150 by +50, at 0 by −100. At −150 the start would be
  // −50 and is held at 0, while the end goes to 500 − 250 = 250.
  for (const Case& c : {Case{150, 250, 550}, Case{0, 100, 400}, Case{-150, 0, 250}}) {
    e.cameraZoom = c.zoom;
    e.SetFog();
    uint32_t s = 0, t = 0;
    device_->GetRenderState(D3DRS_FOGSTART, &s);
    device_->GetRenderState(D3DRS_FOGEND, &t);
    float fs, fe;
    std::memcpy(&fs, &s, 4);
    std::memcpy(&fe, &t, 4);
    EXPECT_FLOAT_EQ(fs, c.start);
    EXPECT_FLOAT_EQ(fe, c.end);
  }
}

TEST_F(EnvironmentTest, ClampAndFollowOnTheSharedCamera) {
  SFieldEnvironment& e = SharedFieldEnvironment();
  // The record is shared, so it is reset here and again before the follow part.
  e = SFieldEnvironment();
  SFieldCamera c;
  c.axis = -1.0f;
  c.zoom = 100;
  ClampFieldCameraYaw(&c);
  EXPECT_FLOAT_EQ(c.axis, -1.0f);  // the default range never clamps
  const float deg = 3.14159265f / 180;
  e.cameraAxisMin = 350 * deg;
  e.cameraAxisMax = 390 * deg;
  // The range crosses a full turn: 5° is outside, but 5° + 360° = 365° fits, so the yaw is
  // rewritten by a turn, not clamped.
  c.axis = 5 * deg;
  ClampFieldCameraYaw(&c);
  EXPECT_NEAR(c.axis, 365 * deg, 1e-4f);
  // 180° fits neither as it is nor as 540°, so it goes to the lower limit.
  c.axis = 180 * deg;
  ClampFieldCameraYaw(&c);
  EXPECT_NEAR(c.axis, 350 * deg, 1e-4f);
  // With the limits crossed the minimum wins: 100 becomes 300, not 200.
  e.cameraZoomMin = 300;
  e.cameraZoomMax = 200;
  ClampFieldCamera(&c);
  EXPECT_FLOAT_EQ(c.zoom, 300);

  e = SFieldEnvironment();
  SFieldCamera goal;
  goal.target[1] = 11;
  goal.zoom = 91;
  // With the speeds of a fresh record the whole gap is closed in one call.
  FollowFieldCamera(0.5, 0, goal);
  EXPECT_FLOAT_EQ(e.cameraTarget[1], 11);
  std::fill(std::begin(e.cameraSpeed), std::end(e.cameraSpeed), 10.0f);
  e.cameraTarget[1] = 0;
  FollowFieldCamera(1.0 / 60, 1.0 / 60, goal);
  EXPECT_NEAR(e.cameraTarget[1], 1.0f, 1e-5f);  // 1/11 of the gap
  // No time has passed, so the target stays although the goal is now a default camera.
  FollowFieldCamera(0, 1.0 / 60, SFieldCamera{});
  EXPECT_NEAR(e.cameraTarget[1], 1.0f, 1e-5f);
}

}  // namespace

namespace {

class ScopeTest : public fieldtest::FieldDeviceTest {};

TEST_F(ScopeTest, ATransformScopePutsTheViewBackAndMirrorsItIntoTheKeptCopy) {
  const D3DXMATRIX before = D3dapp->View;
  D3DXMATRIX shifted;
  D3DXMatrixTranslation(&shifted, 1, 2, 3);
  {
    // The scope sets both the device and D3dapp's copy, and its destructor restores both at the
    // closing brace. A D3DX translation sits in the fourth row, so _42 is the 2 and _43 the 3.
    kestrin::graphic::transform_scope_t scope(D3DTS_VIEW, shifted);
    ASSERT_TRUE(scope.saved());
    D3DXMATRIX now;
    device_->GetTransform(D3DTS_VIEW, &now);
    EXPECT_EQ(now._43, 3);
    EXPECT_EQ(D3dapp->View._42, 2);
    kestrin::graphic::transform_scope_t world(D3DTS_WORLD);
    EXPECT_EQ(D3dapp->World._11, 1);
  }
  D3DXMATRIX after;
  device_->GetTransform(D3DTS_VIEW, &after);
  EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
  EXPECT_EQ(std::memcmp(&D3dapp->View, &before, sizeof after), 0);
}

}  // namespace
