// Depth surfaces across a reset; effects loaded from shader files, shared by
// path, and the one active effect with its repaired begin and destruction.

#include "app/dx/D3DEffect.h"
#include "app/dx/D3DSurface.h"
#include "tests/app/dx/DxFixture.h"

namespace {

// Checks depth surfaces and effects through the shared application object: each test creates them
// with CreateDepthSurface or CreateEffect, then looks at the object, the lists, the active effect
// and the log. The effect text here is written to a file first, since CreateEffect loads from a
// path. Its CULLMODE NONE state gives the destruction test a device state it can watch change and
// return. Begin, End, release and shutdown work on one active effect, so the order of calls within
// a test matters.
const char kEffectText[] =
    "parameter float4x4 mWVP\n"
    "parameter float Bias = 0.01\n"
    "technique RenderShadowScene\n"
    "pass\n"
    "vertex vs\n"
    "fragment fs\n"
    "state CULLMODE NONE\n"
    "shader vs\n"
    "layout(location = D3D_POSITION) in vec3 aPosition;\n"
    "uniform mat4 mWVP;\n"
    "void main() { gl_Position = D3DClipToGL(mWVP * vec4(aPosition, 1.0)); }\n"
    "endshader\n"
    "shader fs\n"
    "uniform float Bias;\n"
    "out vec4 color;\n"
    "void main() { color = vec4(Bias); }\n"
    "endshader\n";

class SurfaceEffectTest : public DxTest {
 protected:
  // The log is cleared last, after the device is made, because some tests compare the whole log
  // with an exact string.
  void SetUp() override {
    DxTest::SetUp();
    ASSERT_EQ(SetDevice(), S_OK);
    testkit::ResetLog();
  }
  // Returns the full path, which is what FindEffect matches on.
  std::string WriteEffect(const std::string& name, const std::string& text) {
    auto path = testkit::ProgramFolder() / "shader" / name;
    testkit::WriteBytes(path, text);
    return path.string();
  }
};

TEST_F(SurfaceEffectTest, DepthSurfaceComesBackAfterAReset) {
  D3DSurface* surface = nullptr;
  ASSERT_EQ(CreateDepthSurface(256, 128, &surface), S_OK);
  surface->SetName("SHADOWDEPTH");
  EXPECT_EQ(surface->Desc.Format, D3DFMT_D16);
  EXPECT_EQ(surface->Desc.Width, 256u);
  EXPECT_EQ(surface->Discard, 1);
  // A surface never created takes no part in the restore walk.
  D3DSurface* empty = D3DSurfaceList().Create<D3DSurface>();
  ASSERT_EQ(D3dapp->Reset(nullptr), S_OK);
  ASSERT_NE(surface->Surface, nullptr);
  // The description is read from the surface held after the reset, so size and format must both
  // have survived: 256 by 128, D16.
  D3DSURFACE_DESC desc;
  surface->Surface->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 256u);
  EXPECT_EQ(desc.Height, 128u);
  EXPECT_EQ(desc.Format, D3DFMT_D16);
  EXPECT_EQ(empty->Surface, nullptr);
  // A restore line in the log would mean that the empty surface had been walked into or that a
  // restore had failed.
  EXPECT_EQ(testkit::LogText().find("D3DSurface::Restore"), std::string::npos);
  empty->Release();
  surface->Release();
  EXPECT_EQ(D3DSurfaceList().Count(), 0u);
}

TEST_F(SurfaceEffectTest, DepthSurfaceNeedsADevice) {
  DestroyD3DApplication();
  // Starting from a non-null value shows that the failing call itself writes null.
  D3DSurface* surface = reinterpret_cast<D3DSurface*>(1);
  EXPECT_EQ(CreateDepthSurface(16, 16, &surface), E_FAIL);
  EXPECT_EQ(surface, nullptr);
}

TEST_F(SurfaceEffectTest, EffectIsLoadedNamedAndFoundByItsFullPathInAnyCase) {
  std::string path = WriteEffect("ShadowMap.fxo", kEffectText);
  D3DEffect* effect = nullptr;
  ASSERT_EQ(CreateEffect(&effect, path.c_str()), S_OK) << testkit::LogText();
  EXPECT_EQ(effect->Name, "ShadowMap.fxo");
  EXPECT_EQ(effect->Path, path);
  ASSERT_NE(effect->Effect, nullptr);
  EXPECT_NE(effect->Effect->GetTechniqueByName("RenderShadowScene"), nullptr);
  std::string upper = path;
  // The cast matters: toupper on a negative char is undefined behaviour.
  for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(FindEffect(upper.c_str()), effect);
  // The bare file name equals the effect's Name, yet it does not match, as the lookup goes by
  // path.
  EXPECT_EQ(FindEffect("ShadowMap.fxo"), nullptr);
  EXPECT_EQ(effect->RefCount(), 1);  // finding adds no reference
  effect->Release();
  EXPECT_EQ(FindEffect(path.c_str()), nullptr);
}

TEST_F(SurfaceEffectTest, BrokenEffectLogsItsReasonsAndGivesNothing) {
  // The unknown state stands on the third line of this text, hence "effect(3)" in the log.
  std::string path = WriteEffect("Broken.fx", "technique T\npass\nstate NOSUCH 1\n");
  D3DEffect* effect = reinterpret_cast<D3DEffect*>(1);
  EXPECT_EQ(CreateEffect(&effect, path.c_str()), E_FAIL);
  EXPECT_EQ(effect, nullptr);
  std::string log = testkit::LogText();
  EXPECT_NE(log.find("effect(3): unknown render state \"NOSUCH\""), std::string::npos) << log;
  EXPECT_NE(log.find("D3DEffect::Load: E_FAIL \"" + path + "\""), std::string::npos) << log;
  EXPECT_EQ(D3DEffectList().Count(), 0u);
  // A missing file: no line of the effect's own.
  testkit::ResetLog();
  // A missing file gives E_OUTOFMEMORY and a broken one E_FAIL, so a caller can tell them apart.
  EXPECT_EQ(CreateEffect(&effect, "shader\\Missing.fxo"), E_OUTOFMEMORY);
  EXPECT_EQ(testkit::LogText().find("D3DEffect::Load"), std::string::npos);
}

TEST_F(SurfaceEffectTest, ASecondBeginEndsTheForgottenOneWithALine) {
  std::string path = WriteEffect("NormalMap.fx", kEffectText);
  D3DEffect* a = nullptr;
  D3DEffect* b = nullptr;
  ASSERT_EQ(CreateEffect(&a, path.c_str()), S_OK);
  // Two creations from one path give two objects here: b can be renamed and begun while a keeps
  // its own name and state.
  ASSERT_EQ(CreateEffect(&b, path.c_str()), S_OK);
  b->SetName("second");
  ASSERT_EQ(a->Begin(), S_OK);
  EXPECT_EQ(GetActiveEffect(), a);
  EXPECT_TRUE(a->Effect->InBegin());
  ASSERT_EQ(a->Begin(), S_OK);  // the same effect twice: ended once, begun again
  EXPECT_EQ(testkit::LogText(), "D3DEffect::Begin: NormalMap.fx\r\n");
  EXPECT_TRUE(a->Effect->InBegin());
  EXPECT_EQ(GetActiveEffect(), a);
  testkit::ResetLog();
  ASSERT_EQ(b->Begin(), S_OK);
  // The line names the effect that was left open, a, and not b, which is beginning.
  EXPECT_EQ(testkit::LogText(), "D3DEffect::Begin: NormalMap.fx\r\n");
  EXPECT_FALSE(a->Effect->InBegin());
  EXPECT_EQ(GetActiveEffect(), b);
  // An end of another effect leaves the active one.
  EXPECT_EQ(a->End(), D3DERR_INVALIDCALL);
  EXPECT_EQ(GetActiveEffect(), b);
  // A reset reaches every effect; the active one stays active.
  ASSERT_EQ(D3dapp->Reset(nullptr), S_OK);
  EXPECT_EQ(GetActiveEffect(), b);
  // End succeeds after the reset, so b was still inside its Begin.
  EXPECT_EQ(b->End(), S_OK);
  EXPECT_EQ(GetActiveEffect(), nullptr);
  a->Release();
  b->Release();
}

TEST_F(SurfaceEffectTest, DestroyingTheActiveEffectEndsItWithALine) {
  std::string path = WriteEffect("transition.fx", kEffectText);
  D3DEffect* effect = nullptr;
  ASSERT_EQ(CreateEffect(&effect, path.c_str()), S_OK);
  effect->SetName("");
  ASSERT_EQ(effect->Begin(), S_OK);
  // Beginning the pass applies its states to the device, which then reports no culling.
  ASSERT_EQ(effect->Effect->BeginPass(0), S_OK);
  uint32_t cull = 0;
  D3dapp->Device->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, uint32_t(D3DCULL_NONE));
  // This drops the sole reference with the pass still open, so the destructor has to end the
  // effect itself.
  effect->Release();
  EXPECT_EQ(testkit::LogText(), "D3DEffect::destructor: (no name)\r\n");
  EXPECT_EQ(GetActiveEffect(), nullptr);
  // Its End put the device state back.
  D3dapp->Device->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, uint32_t(D3DCULL_CCW));
}

TEST_F(SurfaceEffectTest, ApplicationShutDownDropsEffectsAndSurfaces) {
  std::string path = WriteEffect("a.fx", kEffectText);
  D3DEffect* effect = nullptr;
  ASSERT_EQ(CreateEffect(&effect, path.c_str()), S_OK);
  // With two references held, the effect can go away here just because shutdown destroys it
  // regardless of the count. The pointers dangle afterwards, so neither object is released below.
  effect->AddRef();
  D3DSurface* surface = nullptr;
  ASSERT_EQ(CreateDepthSurface(8, 8, &surface), S_OK);
  ASSERT_EQ(effect->Begin(), S_OK);
  DestroyD3DApplication();
  EXPECT_EQ(D3DEffectList().Count(), 0u);
  EXPECT_EQ(D3DSurfaceList().Count(), 0u);
  EXPECT_EQ(GetActiveEffect(), nullptr);
}

}  // namespace
