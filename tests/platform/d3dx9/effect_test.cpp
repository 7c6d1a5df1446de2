// D3DX effects on our effect files: the container, parameters by name and
// handle, passes with their states and the state put back by End, and real
// drawing with a user program on the headless OpenGL path.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/d3d9/Device.h"
#include "platform/d3dx9/D3DXEffect.h"
#include "tests/testkit/HeadlessDevice.h"
#include "tests/testkit/StateDevice.h"

namespace {

// A screen-space quad tinted by a parameter and textured from stage of "Tex".
const char kTintEffect[] =
    "# a tinted, textured screen quad\n"
    "parameter float4 Tint = 1 1 1 1\n"
    "parameter float4x4 mWVP\n"
    "parameter float Scale[3] = 0.5, 1, 2\n"
    "parameter bool Enable = 1\n"
    "parameter texture Other\n"
    "parameter texture Tex\n"
    "technique Plain\n"
    "  pass P0\n"
    "    vertex screen_vs\n"
    "    fragment tint_fs\n"
    "    state ALPHABLENDENABLE FALSE\n"
    "    state CULLMODE NONE\n"
    "    sampler Tex MINFILTER POINT\n"
    "    sampler Tex MAGFILTER POINT\n"
    "technique Twice\n"
    "  pass\n"
    "    vertex screen_vs\n"
    "    fragment tint_fs\n"
    "  pass\n"
    "    vertex screen_vs\n"
    "    fragment tint_fs\n"
    "    state ZENABLE FALSE\n"
    "shader screen_vs\n"
    "layout(location = D3D_POSITION) in vec4 aPosition;\n"
    "layout(location = D3D_TEXCOORD0) in vec2 aTex;\n"
    "out vec2 vTex;\n"
    "void main() { gl_Position = D3DScreenToGL(aPosition); vTex = aTex; }\n"
    "endshader\n"
    "shader tint_fs\n"
    "in vec2 vTex;\n"
    "uniform vec4 Tint;\n"
    "uniform bool Enable;\n"
    "uniform sampler2D Tex;\n"
    "out vec4 color;\n"
    "void main() { color = Enable ? texture(Tex, vTex) * Tint : vec4(0.0); }\n"
    "endshader\n";

// Shared shorthand for creating an effect from a string. The length is passed explicitly, macros
// and include handler stay null, and errors may be null when the caller has no use for the message
// text.
HRESULT Create(const std::shared_ptr<IDirect3DDevice9>& device, const std::string& text,
               std::shared_ptr<ID3DXEffect>* effect, std::string* errors) {
  return D3DXCreateEffect(device, text.data(), uint32_t(text.size()), nullptr, nullptr, 0x802, nullptr,
                          effect, errors);
}

// Parameters() keeps the order of the text, so the indices below are Tint 0, mWVP 1, Scale 2,
// Enable 3, Other 4 and Tex 5. Adding or moving a parameter line in kTintEffect shifts these
// indices and may shift the texture stages too.
TEST(EffectTest, ContainerGivesParametersTechniquesAndPasses) {
  auto device = testkit::MakeStateDevice(32, 32, false);
  std::shared_ptr<ID3DXEffect> e;
  std::string errors;
  ASSERT_EQ(Create(device, kTintEffect, &e, &errors), S_OK) << errors;
  ASSERT_EQ(e->Parameters().size(), 6u);
  // Commas between initial values are accepted as well as the spaces used for Tint, and an array
  // of three floats holds exactly three entries.
  EXPECT_EQ(e->Parameters()[2].floats, (std::vector<float>{0.5f, 1, 2}));
  // mWVP has no initial value in the text, yet its full storage of 4 x 4 floats is already there.
  EXPECT_EQ(e->Parameters()[1].floats.size(), 16u);
  // Textures take stages in declaration order.
  EXPECT_EQ(e->Parameters()[4].stage, 0u);
  // Other comes first and uses up stage 0 although no pass or shader mentions it, so Tex lands on
  // stage 1. The tests below that look at sampler or texture stage 1 depend on this.
  EXPECT_EQ(e->Parameters()[5].stage, 1u);
  ASSERT_EQ(e->Techniques().size(), 2u);
  EXPECT_EQ(e->Techniques()[1].passes.size(), 2u);
  const auto& states = e->Techniques()[0].passes[0].states;
  // The two "state" lines and the two "sampler" lines go into one list in the order of the text:
  // entry 1 is CULLMODE, entry 2 is the MINFILTER of Tex. Entries with the sampler flag also carry
  // the stage of the named texture.
  ASSERT_EQ(states.size(), 4u);
  EXPECT_EQ(states[1].state, uint32_t(D3DRS_CULLMODE));
  EXPECT_EQ(states[1].value, uint32_t(D3DCULL_NONE));
  EXPECT_TRUE(states[2].sampler);
  EXPECT_EQ(states[2].stage, 1u);
  EXPECT_EQ(states[2].value, uint32_t(D3DTEXF_POINT));
  // Passes with the same shaders share one program.
  EXPECT_EQ(e->Techniques()[1].passes[0].program, e->Techniques()[0].passes[0].program);
  // Nobody has called SetTechnique yet, so the first technique in the text is the current one.
  EXPECT_STREQ(e->GetCurrentTechnique(), "Plain");
}

TEST(EffectTest, BrokenContainersAreRefusedWithTheLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each text contains one mistake. The message is looked for as a substring, so a case may give
  // only the part it cares about. Where a number is given it counts lines from 1: in "technique
  // T\npass\nstate FOO 1\n" the unknown state is on the third line, hence effect(3).
  const Case cases[] = {
      {"parameter float3x3 M\ntechnique T\n", "effect(1): unknown parameter type"},
      {"parameter float A\nparameter float A\n", "effect(2): parameter \"A\" given twice"},
      {"parameter float A[0]\n", "effect(1): bad element count"},
      {"parameter float2 A = 1 2 3\n", "effect(1): too many values"},
      {"pass\n", "effect(1): \"pass\" outside a technique"},
      {"technique T\n  state ZENABLE TRUE\n", "effect(2): \"state\" outside a pass"},
      {"technique T\npass\nstate FOO 1\n", "effect(3): unknown render state \"FOO\""},
      {"technique T\npass\nstate CULLMODE SIDEWAYS\n", "effect(3): bad value \"SIDEWAYS\""},
      {"parameter float A\ntechnique T\npass\nsampler A MINFILTER LINEAR\n",
       "\"A\" is not a texture parameter"},
      {"technique T\npass\nvertex v\nfragment f\n", "no shader \"v\""},
      {"technique T\n", "technique \"T\" has no pass"},
      {"", "no technique"},
      {"shader v\nvoid main() {}\n", "shader \"v\" has no \"endshader\""},
      {"bogus words\n", "effect(1): unknown word \"bogus\""},
  };
  auto device = testkit::MakeStateDevice(32, 32, false);
  for (const auto& c : cases) {
    std::shared_ptr<ID3DXEffect> e;
    std::string errors;
    std::string text = c.text;
    // The empty case becomes a lone comment line, so that the parser has bytes to read and the
    // refusal comes from finding no technique, not from being handed no data.
    if (text.empty()) text = "# only a comment\n";
    // A mistake in the text gives E_FAIL, while bad arguments give D3DERR_INVALIDCALL, as the
    // creation test below expects. Callers can tell the two apart by the code alone.
    EXPECT_EQ(Create(device, text, &e, &errors), E_FAIL) << c.text;
    EXPECT_EQ(e, nullptr);
    EXPECT_NE(errors.find(c.message), std::string::npos) << c.text << " gave " << errors;
  }
}

TEST(EffectTest, CreationNeedsADeviceAndBytesAndNoMacros) {
  auto device = testkit::MakeStateDevice(32, 32, false);
  std::shared_ptr<ID3DXEffect> e;
  const std::string text = kTintEffect;
  // The text is one that creates successfully elsewhere, so the null device is the only reason for
  // this refusal. The null error string must be tolerated on this path as well.
  EXPECT_EQ(D3DXCreateEffect(nullptr, text.data(), uint32_t(text.size()), nullptr, nullptr, 0, nullptr, &e,
                             nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXCreateEffect(device, nullptr, 0, nullptr, nullptr, 0, nullptr, &e, nullptr),
            D3DERR_INVALIDCALL);
  // The variable only supplies a non-null address for the macro argument; its value plays no part
  // in the call.
  int macros = 0;
  EXPECT_EQ(
      D3DXCreateEffect(device, text.data(), uint32_t(text.size()), &macros, nullptr, 0, nullptr, &e, nullptr),
      D3DERR_INVALIDCALL);
}

TEST(EffectTest, ParametersByNameAndByHandle) {
  auto device = testkit::MakeStateDevice(32, 32, false);
  std::shared_ptr<ID3DXEffect> e;
  ASSERT_EQ(Create(device, kTintEffect, &e, nullptr), S_OK);
  // A handle from GetParameterByName and a plain name are both accepted where a D3DXHANDLE is
  // expected. The test writes Tint through its handle and reads it back by name to show that both
  // reach the same storage.
  D3DXHANDLE tint = e->GetParameterByName(nullptr, "Tint");
  ASSERT_NE(tint, nullptr);
  EXPECT_EQ(e->GetParameterByName(nullptr, "Missing"), nullptr);
  EXPECT_EQ(e->GetParameterByName(tint, "Tint"), nullptr);  // no members here
  D3DXVECTOR4 v{0.25f, 0.5f, 0.75f, 1};
  EXPECT_EQ(e->SetVector(tint, &v), S_OK);
  float f = 0;
  // Reading a float4 as a single float yields its first component, here 0.25 of (0.25, 0.5, 0.75,
  // 1).
  EXPECT_EQ(e->GetFloat("Tint", &f), S_OK);
  EXPECT_EQ(f, 0.25f);
  D3DXMATRIX m;
  // Every element gets its own value, row by row, so m[1][2] is 6 and m[2][1] is 9. A transposed
  // or shifted copy would therefore fail the byte comparison below.
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = float(i);
  EXPECT_EQ(e->SetMatrix("mWVP", &m), S_OK);
  D3DXMATRIX back;
  EXPECT_EQ(e->GetMatrix("mWVP", &back), S_OK);
  EXPECT_EQ(std::memcmp(&back, &m, sizeof m), 0);
  // A float array takes at most its size; a bool keeps 0 or 1.
  const float values[5] = {9, 8, 7, 6, 5};
  // Offering five values to a three-element array succeeds and the surplus is dropped: 9, 8, 7 are
  // stored, 6 and 5 are ignored.
  EXPECT_EQ(e->SetFloatArray("Scale", values, 5), S_OK);
  EXPECT_EQ(e->Parameters()[2].floats, (std::vector<float>{9, 8, 7}));
  // Any non-zero integer counts as true and is normalised when stored, so 7 is read back as 1.
  int32_t yes = 7;
  EXPECT_EQ(e->SetValue("Enable", &yes, 4), S_OK);
  int32_t read = 0;
  EXPECT_EQ(e->GetValue("Enable", &read, 4), S_OK);
  EXPECT_EQ(read, 1);
  // Wrong kinds and unknown names are refused.
  EXPECT_EQ(e->SetMatrix("Tint", &m), D3DERR_INVALIDCALL);
  EXPECT_EQ(e->SetFloat("Tex", 1.0f), D3DERR_INVALIDCALL);
  EXPECT_EQ(e->SetTexture("Tint", nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(e->SetFloat("Nothing", 1.0f), D3DERR_INVALIDCALL);
  // Techniques by name, index and handle.
  EXPECT_EQ(e->GetTechniqueByName("Missing"), nullptr);
  // There are two techniques, so the valid indices are 0 and 1, and 2 is the first one out of
  // range. The result is a null handle, not the last technique.
  EXPECT_EQ(e->GetTechnique(2), nullptr);
  EXPECT_EQ(e->SetTechnique(e->GetTechnique(1)), S_OK);
  EXPECT_STREQ(e->GetCurrentTechnique(), "Twice");
  EXPECT_EQ(e->SetTechnique("Plain"), S_OK);
  EXPECT_EQ(e->SetTechnique("Missing"), D3DERR_INVALIDCALL);
}

TEST(EffectTest, PassesSetStatesProgramAndTexturesAndEndPutsThemBack) {
  auto device = testkit::MakeStateDevice(32, 32, false);
  std::shared_ptr<ID3DXEffect> e;
  ASSERT_EQ(Create(device, kTintEffect, &e, nullptr), S_OK);
  std::shared_ptr<IDirect3DTexture9> texture;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
  ASSERT_EQ(e->SetTexture("Tex", texture), S_OK);
  // The three starting values all differ from what pass P0 sets (FALSE, NONE, POINT). This makes
  // both changes visible: the pass taking effect and End putting the old value back.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  device->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);

  EXPECT_EQ(e->BeginPass(0), D3DERR_INVALIDCALL);  // not begun
  uint32_t passes = 0;
  // Begin reports the pass count of the current technique, one for "Plain". It cannot be nested: a
  // second Begin before End is refused, and so is a second BeginPass before EndPass.
  ASSERT_EQ(e->Begin(&passes, 0), S_OK);
  EXPECT_EQ(passes, 1u);
  EXPECT_EQ(e->Begin(&passes, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(e->BeginPass(0), S_OK);
  EXPECT_EQ(e->BeginPass(0), D3DERR_INVALIDCALL);  // a pass is running
  uint32_t value = 0;
  device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
  EXPECT_EQ(value, 0u);
  device->GetRenderState(D3DRS_CULLMODE, &value);
  EXPECT_EQ(value, uint32_t(D3DCULL_NONE));
  // Stage 1 is the stage of Tex. The "sampler Tex" lines name the parameter, and the effect turns
  // that into the stage number on the device.
  device->GetSamplerState(1, D3DSAMP_MINFILTER, &value);
  EXPECT_EQ(value, uint32_t(D3DTEXF_POINT));
  std::shared_ptr<IDirect3DShaderProgram9> program;
  device->GetShaderProgram(&program);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program, e->Techniques()[0].passes[0].program);
  std::shared_ptr<IDirect3DBaseTexture9> bound;
  device->GetTexture(1, &bound);
  EXPECT_EQ(bound, texture);

  // Parameters reach the program's uniforms on BeginPass and CommitChanges.
  auto uniform = [&](const char* name) -> const IDirect3DShaderProgram9::Uniform* {
    // Looks the uniform up afresh on each call and returns a pointer into the program's own list,
    // or null when the name is absent. The lambda captures program by reference, so it must not be
    // called once GetShaderProgram has overwritten that variable with null near the end of the
    // test.
    for (const auto& u : program->Uniforms())
      if (u.name == name) return &u;
    return nullptr;
  };
  ASSERT_NE(uniform("Tex"), nullptr);
  EXPECT_EQ(uniform("Tex")->kind, IDirect3DShaderProgram9::Uniform::kSampler);
  // A sampler uniform holds the texture stage as its integer value, so the shader's Tex reads from
  // the stage where BeginPass bound the texture.
  EXPECT_EQ(uniform("Tex")->ints, std::vector<int32_t>{1});
  // Neither shader in kTintEffect declares Scale or mWVP, but both are expected among the
  // uniforms, with the element count and kind of the effect parameter.
  EXPECT_EQ(uniform("Scale")->count, 3u);
  EXPECT_EQ(uniform("mWVP")->kind, IDirect3DShaderProgram9::Uniform::kMatrix);
  EXPECT_EQ(uniform("Enable")->kind, IDirect3DShaderProgram9::Uniform::kInt);
  // Setting a parameter inside a running pass changes only the effect's copy. The uniform keeps
  // the 1.0 uploaded by BeginPass until CommitChanges sends the new 0.5, so a caller must commit
  // before drawing with the changed value.
  e->SetFloat("Tint", 0.5f);
  EXPECT_EQ(uniform("Tint")->floats[0], 1.0f);
  EXPECT_EQ(e->CommitChanges(), S_OK);
  EXPECT_EQ(uniform("Tint")->floats[0], 0.5f);

  // A draw inside the pass is made with the program.
  device->BeginScene();
  // Recording has to be on before the draw, since DrawRecords().back() below needs at least one
  // entry.
  device->SetRecordDraws(true);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  // Each vertex is x, y, z, rhw, u, v, which matches D3DFVF_XYZRHW | D3DFVF_TEX1. Six floats make
  // the stride of 24 bytes passed to the draw call.
  const float quad[4][6] = {{0, 0, 0, 1, 0, 0}, {4, 0, 0, 1, 1, 0}, {0, 4, 0, 1, 0, 1}, {4, 4, 0, 1, 1, 1}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 24), S_OK);
  EXPECT_EQ(device->DrawRecords().back().program, program);

  EXPECT_EQ(e->EndPass(), S_OK);
  EXPECT_EQ(e->End(), S_OK);
  // End without a matching Begin is refused, so the run is closed exactly once.
  EXPECT_EQ(e->End(), D3DERR_INVALIDCALL);
  device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
  EXPECT_EQ(value, 1u);
  device->GetRenderState(D3DRS_CULLMODE, &value);
  EXPECT_EQ(value, uint32_t(D3DCULL_CW));
  device->GetSamplerState(1, D3DSAMP_MINFILTER, &value);
  EXPECT_EQ(value, uint32_t(D3DTEXF_LINEAR));
  // No program or texture was set on the device before Begin, so the state to return to is null
  // for both.
  device->GetShaderProgram(&program);
  EXPECT_EQ(program, nullptr);
  device->GetTexture(1, &bound);
  EXPECT_EQ(bound, nullptr);
  // The fixed-function emulation draws again.
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 24), S_OK);
  EXPECT_EQ(device->DrawRecords().back().program, nullptr);
  device->EndScene();
}

TEST(EffectTest, WithoutSavingStateEndLeavesThePassStates) {
  auto device = testkit::MakeStateDevice(32, 32, false);
  std::shared_ptr<ID3DXEffect> e;
  ASSERT_EQ(Create(device, kTintEffect, &e, nullptr), S_OK);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  // The pass count pointer may be null when the caller does not need the number. The flag tells
  // Begin not to save device state, so End has nothing to put back.
  ASSERT_EQ(e->Begin(nullptr, D3DXFX_DONOTSAVESTATE), S_OK);
  ASSERT_EQ(e->BeginPass(0), S_OK);
  e->EndPass();
  e->End();
  uint32_t value = 0;
  device->GetRenderState(D3DRS_CULLMODE, &value);
  // CW was set before Begin. Reading NONE here means the value written by the pass outlived End.
  EXPECT_EQ(value, uint32_t(D3DCULL_NONE));
}

TEST(EffectTest, ChangingTheTechniqueMidRunKeepsThePassesOfTheBegunOne) {
  auto device = testkit::MakeStateDevice(32, 32, false);
  std::shared_ptr<ID3DXEffect> e;
  ASSERT_EQ(Create(device, kTintEffect, &e, nullptr), S_OK);
  ASSERT_EQ(e->SetTechnique("Twice"), S_OK);
  uint32_t passes = 0;
  ASSERT_EQ(e->Begin(&passes, 0), S_OK);
  EXPECT_EQ(passes, 2u);
  // Index 1 exists only in "Twice", which makes it a usable marker for whose passes are in use
  // after the switch below.
  ASSERT_EQ(e->BeginPass(1), S_OK);
  // "Plain" has one pass only: the running pass 1 is still Twice's.
  ASSERT_EQ(e->SetTechnique("Plain"), S_OK);
  // CommitChanges has to find the running pass in the technique that Begin took. Looking up index
  // 1 in the current technique would run past the single pass of "Plain".
  EXPECT_EQ(e->CommitChanges(), S_OK);
  std::shared_ptr<IDirect3DShaderProgram9> program;
  device->GetShaderProgram(&program);
  EXPECT_EQ(program, e->Techniques()[1].passes[1].program);
  EXPECT_EQ(e->EndPass(), S_OK);
  // Succeeds although "Plain" is already current, because the run stays tied to "Twice" until End.
  // After the next Begin the same call is refused.
  EXPECT_EQ(e->BeginPass(1), S_OK);
  e->EndPass();
  EXPECT_EQ(e->End(), S_OK);
  // The next run takes the technique now current.
  ASSERT_EQ(e->Begin(&passes, 0), S_OK);
  EXPECT_EQ(passes, 1u);
  EXPECT_EQ(e->BeginPass(1), D3DERR_INVALIDCALL);
  e->End();
}

// ---- on the OpenGL path ----

TEST(EffectRenderTest, ATintedTexturedQuadIsDrawnByTheEffectsProgram) {
  // The device belongs to h, and the reference below points into it, so h has to live as long as
  // the device is used. When no headless context can be had, h tests false and h.error gives the
  // reason.
  testkit::HeadlessDevice h(8, 8, false);
  ASSERT_TRUE(h) << h.error;
  auto& device = h.device;
  std::shared_ptr<ID3DXEffect> e;
  std::string errors;
  ASSERT_EQ(Create(device, kTintEffect, &e, &errors), S_OK) << errors;
  std::shared_ptr<IDirect3DTexture9> texture;
  ASSERT_EQ(device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
  // Texels are in A8R8G8B8 order: opaque red, then opaque green. The texture is a single row, so
  // one copy of 8 bytes fills it without regard to the row pitch.
  const uint32_t texels[2] = {0xFFFF0000, 0xFF00FF00};
  std::memcpy(locked.pBits, texels, 8);
  texture->UnlockRect(0);
  e->SetTexture("Tex", texture);
  // Halving green only makes the tint show in one half of the picture: red stays 0xFFFF0000, while
  // green drops from 0xFF to about 0x80.
  D3DXVECTOR4 tint{1, 0.5f, 1, 1};
  e->SetVector("Tint", &tint);

  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->BeginScene();
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  // The left half of the target reads the red texel, the right half the green one.
  const float quad[4][6] = {{0, 0, 0, 1, 0, 0}, {8, 0, 0, 1, 1, 0}, {0, 4, 0, 1, 0, 1}, {8, 4, 0, 1, 1, 1}};
  e->Begin(nullptr, 0);
  e->BeginPass(0);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 24), S_OK);
  e->EndPass();
  e->End();
  device->EndScene();
  // Pixels are indexed as y * 8 + x. Row 1 is inside the quad, which covers rows 0 to 3; x = 1
  // falls on the red texel and x = 6 on the green one. The pass sets POINT filtering, so the two
  // texels do not blend. Row 6 must keep the clear colour.
  auto p = h.Pixels();
  EXPECT_TRUE(testkit::ColorNear(p[1 * 8 + 1], 0xFFFF0000)) << std::hex << p[1 * 8 + 1];
  EXPECT_TRUE(testkit::ColorNear(p[1 * 8 + 6], 0xFF008000)) << std::hex << p[1 * 8 + 6];
  EXPECT_EQ(p[6 * 8 + 1], 0xFF000000u);  // below the quad
}

// Two overlapping triangles in 3D with depth test and culling: the effect's
// D3DClipToGL gives the same pixels as the fixed-function emulation.
TEST(EffectRenderTest, ClipSpaceConversionMatchesTheFixedFunctionPipeline) {
  testkit::HeadlessDevice h(24, 16, true);
  ASSERT_TRUE(h) << h.error;
  auto& device = h.device;
  const std::string text =
      "parameter float4x4 mWVP\n"
      "technique T\npass\nvertex v\nfragment f\n"
      "shader v\n"
      "layout(location = D3D_POSITION) in vec3 aPosition;\n"
      "layout(location = D3D_COLOR0) in vec4 aColor;\n"
      "uniform mat4 mWVP;\n"
      "out vec4 vColor;\n"
      "void main() { gl_Position = D3DClipToGL(mWVP * vec4(aPosition, 1.0)); vColor = aColor; }\n"
      "endshader\n"
      "shader f\nin vec4 vColor;\nout vec4 color;\nvoid main() { color = vColor; }\nendshader\n";
  std::shared_ptr<ID3DXEffect> e;
  std::string errors;
  ASSERT_EQ(Create(device, text, &e, &errors), S_OK) << errors;
  // The layout must follow D3DFVF_XYZ | D3DFVF_DIFFUSE: three floats, then the packed colour, 16
  // bytes in all. sizeof(Vertex) is the stride of the draw call.
  struct Vertex {
    float x, y, z;
    D3DCOLOR color;
  };
  // A near red triangle crossing a far green one; a clockwise (front) and a counter-clockwise (culled) blue
  // one.
  const Vertex triangles[12] = {
      {-1.0f, -0.8f, 2.0f, 0xFFFF0000}, {-0.2f, 0.9f, 2.0f, 0xFFFF0000},  {0.6f, -0.8f, 2.0f, 0xFFFF0000},
      {-0.6f, 0.7f, 3.0f, 0xFF00FF00},  {0.9f, 0.7f, 1.5f, 0xFF00FF00},   {0.2f, -0.9f, 2.5f, 0xFF00FF00},
      {0.7f, -0.2f, 2.0f, 0xFF0000FF},  {0.95f, 0.3f, 2.0f, 0xFF0000FF},  {1.1f, -0.3f, 2.0f, 0xFF0000FF},
      {-1.2f, 0.2f, 1.2f, 0xFF0000FF},  {-1.0f, -0.3f, 1.2f, 0xFF0000FF}, {-0.8f, 0.2f, 1.2f, 0xFF0000FF},
  };
  D3DXMATRIX world, view, projection;
  D3DXMatrixRotationY(&world, 0.3f);
  D3DXVECTOR3 eye{0.2f, 0.3f, -0.5f}, at{0, 0, 2}, up{0, 1, 0};
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // The aspect ratio 1.5 is that of the 24 x 16 target. World, view and projection are built once
  // and used by both draws, so any difference in the pixels comes from the path taken.
  D3DXMatrixPerspectiveFovLH(&projection, 1.2f, 1.5f, 0.5f, 10.0f);
  // Draws the same scene by either path and returns its pixels. It clears colour and depth each
  // time, because otherwise the second image would be depth-tested against the first, and it sets
  // every transform again so that neither run relies on the other.
  auto draw = [&](bool withEffect) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    // Lighting is off so that the vertex colours reach the target unchanged, which the exact
    // colour counts below need.
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    if (withEffect) {
      // Direct3D multiplies row vectors, so world stands first. The shader writes mWVP * vec4
      // instead, which gives the same result when the sixteen floats are read as columns.
      D3DXMATRIX wvp = world * view * projection;
      e->SetMatrix("mWVP", &wvp);
      e->Begin(nullptr, 0);
      e->BeginPass(0);
    }
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, triangles, sizeof(Vertex)), S_OK);
    if (withEffect) {
      e->EndPass();
      e->End();
    }
    device->EndScene();
    return h.Pixels();
  };
  auto fixed = draw(false);
  auto effect = draw(true);
  // The colours are counted in the fixed-function image to make sure that there is something to
  // compare: two blank pictures would also have no differing pixels. Only differ looks at both
  // images, with the tolerance of ColorNear.
  int red = 0, green = 0, blue = 0, differ = 0;
  for (size_t i = 0; i < fixed.size(); ++i) {
    red += fixed[i] == 0xFFFF0000;
    green += fixed[i] == 0xFF00FF00;
    blue += fixed[i] == 0xFF0000FF;
    differ += !testkit::ColorNear(fixed[i], effect[i]);
  }
  // Red lies flat at z = 2 while green runs from 3.0 to 1.5, so green is partly behind and partly
  // in front before the transforms. A wrong depth conversion in the effect would move the border
  // between them and show up in differ.
  EXPECT_GT(red, 10);
  EXPECT_GT(green, 10);
  EXPECT_GT(blue, 0);
  EXPECT_EQ(differ, 0);
}

TEST(EffectRenderTest, AShaderThatDoesNotCompileIsReportedWithItsFileLine) {
  testkit::HeadlessDevice h(8, 8, false);
  ASSERT_TRUE(h) << h.error;
  const std::string text =
      "technique T\n"
      "pass\n"
      "vertex v\n"
      "fragment f\n"
      "shader v\n"
      "void main() { gl_Position = vec4(0.0); }\n"
      "endshader\n"
      "shader f\n"
      "out vec4 color;\n"
      "void main() { color = undefined_name; }\n"
      "endshader\n";
  std::shared_ptr<ID3DXEffect> e;
  std::string errors;
  // The container itself is well formed here; it is the GLSL that fails. Creation compiles the
  // shaders, so the error already appears in this call and not at the first Begin, and no effect
  // is handed out.
  EXPECT_EQ(Create(h.device, text, &e, &errors), E_FAIL);
  EXPECT_EQ(e, nullptr);
  EXPECT_NE(errors.find("fragment shader"), std::string::npos) << errors;
  EXPECT_NE(errors.find("undefined_name"), std::string::npos) << errors;
  // The faulty statement is the second line of shader f but the tenth line of the whole text,
  // counting from "technique T" as 1. The message has to give the latter, so that the reader can
  // go straight to it in the effect file.
  EXPECT_NE(errors.find("10"), std::string::npos) << errors;  // the line in the effect file
}

}  // namespace
