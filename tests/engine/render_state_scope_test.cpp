/*
 * Checks the blend presets, the primitive count rule and the scope objects that save device state
 * when built and write it back when destroyed. The scope tests set states by hand, open a scope,
 * compare what the device reports, and look again after the closing brace. A scope puts back only
 * what it managed to read, so a failed read leaves nothing to restore. The two scopes for whole
 * passes also set a block of states of their own and call the shared texture filter hook, unless
 * built in the save-only form.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>
#include <vector>

#include "engine/Camera.h"
#include "engine/RenderStateScope.h"
#include "tests/engine/GraphicFixture.h"

using namespace kestrin::graphic;

namespace {

// Writes straight to the device without going through a preset, so tests can also set combinations
// that no preset has.
void SetBlend(IDirect3DDevice9* device, uint32_t source, uint32_t destination, uint32_t operation) {
  device->SetRenderState(D3DRS_SRCBLEND, source);
  device->SetRenderState(D3DRS_DESTBLEND, destination);
  device->SetRenderState(D3DRS_BLENDOP, operation);
}

}  // namespace

TEST(BlendPresetTest, TableHoldsTheTenPresets) {
  // Each row is source, destination and operation in Direct3D's own numbers: 5, 6, 1 is source
  // alpha, inverse source alpha, add. Rows 0 and 1 are equal, so a lookup by values has to choose
  // between them.
  const uint32_t expected[kBlendPresetCount][3] = {{5, 6, 1},  {5, 6, 1}, {5, 2, 1},  {1, 4, 1}, {1, 10, 1},
                                                   {10, 2, 1}, {5, 2, 3}, {10, 4, 1}, {1, 3, 1}, {9, 3, 1}};
  for (int id = 0; id < kBlendPresetCount; ++id) {
    auto preset = blend_preset(id);
    ASSERT_TRUE(preset) << id;
    EXPECT_EQ(preset->id, id);
    EXPECT_EQ(preset->source, expected[id][0]) << id;
    EXPECT_EQ(preset->destination, expected[id][1]) << id;
    EXPECT_EQ(preset->operation, expected[id][2]) << id;
    // Callers may compare presets by pointer, so asking twice must give the same object.
    EXPECT_EQ(blend_preset(id), preset) << "presets are shared";
  }
  // An id just outside the table gives an empty pointer, not an exception.
  EXPECT_FALSE(blend_preset(-1));
  EXPECT_FALSE(blend_preset(kBlendPresetCount));
  auto fallback = default_blend();
  // The fallback carries id 1, not 0, although the two have the same values.
  EXPECT_EQ(std::tie(fallback->source, fallback->destination, fallback->operation, fallback->id),
            std::make_tuple(5u, 6u, 1u, 1));
  EXPECT_EQ(default_blend().get(), fallback.get());
}

TEST(PrimitiveCountTest, FollowsTheTypeRule) {
  // Type, vertex count, expected primitives. Lists drop an unfinished primitive: 7 points make 3
  // lines or 2 triangles. Strips and fans lose their first points: 6 make 4 strip triangles. Too
  // few points must give 0, since the counts are unsigned and 1 - 2 would wrap to a huge number.
  const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> cases = {
      {1, 5, 5}, {2, 7, 3}, {3, 4, 3}, {3, 1, 0}, {4, 7, 2}, {4, 12, 4}, {5, 6, 4}, {6, 5, 3},
      {3, 0, 0}, {5, 1, 0},  {6, 0, 0},  {1, 0, 0},
  };
  for (auto [type, n, count] : cases) EXPECT_EQ(compute_primitive_count(type, n), count) << type << " " << n;
  // The types next to the valid range of 1 to 6 on either side.
  for (uint32_t type : {0u, 7u}) {
    // Caught by hand rather than with EXPECT_THROW, so that the message can be compared as well.
    try {
      compute_primitive_count(type, 3);
      ADD_FAILURE() << "type " << type << " should throw";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "compute_primitive_count: unknown type.");
    }
  }
}

TEST_F(GraphicTest, CurrentBlendInternsPresetsOneToNine) {
  SetBlend(device, 5, 6, 1);
  std::shared_ptr<raw_blend_t> handle;
  EXPECT_TRUE(current_blend(handle));
  EXPECT_EQ(handle, blend_preset(1)) << "preset 1, never preset 0";

  SetBlend(device, 9, 3, 1);
  current_blend(handle);
  EXPECT_EQ(handle, blend_preset(9));

  SetBlend(device, 2, 1, 1);  // one, zero, add: no preset
  current_blend(handle);
  ASSERT_TRUE(handle);
  // Values that match no preset still give a usable handle, marked by the id -1.
  EXPECT_EQ(handle->id, -1);
  EXPECT_EQ(std::tie(handle->source, handle->destination, handle->operation), std::make_tuple(2u, 1u, 1u));

  apply_blend(blend_preset(6));
  EXPECT_EQ(RenderState(D3DRS_SRCBLEND), 5u);
  EXPECT_EQ(RenderState(D3DRS_DESTBLEND), 2u);
  EXPECT_EQ(RenderState(D3DRS_BLENDOP), 3u);
}

TEST_F(GraphicTest, BlendScopeAppliesAndRestores) {
  // Matches no preset, so the scope can only restore it by keeping the three raw values.
  SetBlend(device, 2, 1, 1);
  {
    blend_scope_t scope(blend_preset(5));
    EXPECT_TRUE(scope.saved());
    EXPECT_EQ(RenderState(D3DRS_SRCBLEND), 10u);
    EXPECT_EQ(RenderState(D3DRS_DESTBLEND), 2u);
    {
      blend_scope_t inner(blend_preset(8));
      EXPECT_EQ(RenderState(D3DRS_SRCBLEND), 1u);
    }
    // The inner scope saved what the outer one had set, so it returns to preset 5 and not to the
    // state before both.
    EXPECT_EQ(RenderState(D3DRS_SRCBLEND), 10u);
  }
  EXPECT_EQ(RenderState(D3DRS_SRCBLEND), 2u);
  EXPECT_EQ(RenderState(D3DRS_DESTBLEND), 1u);
  EXPECT_EQ(RenderState(D3DRS_BLENDOP), 1u);
}

TEST_F(GraphicTest, TextureAndSamplerScopesPutBackWhatTheyFound) {
  std::shared_ptr<IDirect3DTexture9> a, b;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a, nullptr), S_OK);
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &b, nullptr), S_OK);
  device->SetTexture(1, a);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  {
    texture_scope_t texture(1, b);
    // Given no value, this scope only saves. The change to point filtering below is made by the
    // test and must still be undone.
    sampler_state_scope_t sampler(0, D3DSAMP_MINFILTER);
    std::shared_ptr<IDirect3DBaseTexture9> bound;
    device->GetTexture(1, &bound);
    EXPECT_EQ(bound.get(), b.get());
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  }
  // The device is asked again after the scopes, as the first bound lived only inside the block.
  std::shared_ptr<IDirect3DBaseTexture9> bound;
  device->GetTexture(1, &bound);
  EXPECT_EQ(bound.get(), a.get());
  EXPECT_EQ(SamplerState(0, D3DSAMP_MINFILTER), uint32_t(D3DTEXF_LINEAR));
}

TEST_F(GraphicTest, LightScopesRestoreSavedLightsAndSkipUnsetOnes) {
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_POINT;
  light.Range = 42;
  device->SetLight(1, &light);
  device->LightEnable(1, 1);
  {
    // The light's data and its on/off switch are separate device states, so each needs a scope of
    // its own.
    light_scope_t saved(1);
    light_enable_scope_t enable(1);
    light_scope_t never(3);  // never set: its read fails
    EXPECT_TRUE(saved.saved());
    EXPECT_TRUE(enable.saved());
    EXPECT_FALSE(never.saved());
    D3DLIGHT9 other{};
    other.Type = D3DLIGHT_DIRECTIONAL;
    device->SetLight(1, &other);
    device->LightEnable(1, 0);
  }
  D3DLIGHT9 now{};
  ASSERT_EQ(device->GetLight(1, &now), S_OK);
  EXPECT_EQ(now.Type, D3DLIGHT_POINT);
  EXPECT_EQ(now.Range, 42);
  int32_t enabled = 0;
  device->GetLightEnable(1, &enabled);
  EXPECT_NE(enabled, 0);
  D3DLIGHT9 unset{};
  // Writing any light back, even an empty one, would define light 3. The read must go on failing
  // as it did before the scope.
  EXPECT_NE(device->GetLight(3, &unset), S_OK) << "nothing was set for a light that was not saved";
  // The saved lights were read into copies, so the shared template keeps its type of 0.
  EXPECT_EQ(default_light()->Type, D3DLIGHTTYPE(0)) << "the template is copied, never written";
}

TEST_F(GraphicTest, RenderStatesScopeSetsTheTwoDimensionalStatesAndRestoresThem) {
  const std::vector<std::pair<D3DRENDERSTATETYPE, uint32_t>> expected = {
      {D3DRS_CULLMODE, 3},  {D3DRS_LIGHTING, 0},        {D3DRS_SPECULARENABLE, 0},
      {D3DRS_FOGENABLE, 0}, {D3DRS_ZENABLE, 0},         {D3DRS_ZWRITEENABLE, 0},
      {D3DRS_ALPHAREF, 1},  {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_ALPHABLENDENABLE, 1}};
  // Each value differs from the one the scope sets, so neither the setting nor the restoring can
  // pass by chance.
  const std::vector<std::pair<D3DRENDERSTATETYPE, uint32_t>> before = {
      {D3DRS_CULLMODE, 1},  {D3DRS_LIGHTING, 1},        {D3DRS_SPECULARENABLE, 1},
      {D3DRS_FOGENABLE, 1}, {D3DRS_ZENABLE, 1},         {D3DRS_ZWRITEENABLE, 1},
      {D3DRS_ALPHAREF, 77}, {D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHABLENDENABLE, 0}};
  for (auto [state, value] : before) device->SetRenderState(state, value);
  SetBlend(device, 2, 1, 4);
  std::vector<uint32_t> filterCalls;
  texture_filters_hook() = [&](uint32_t last) { filterCalls.push_back(last); };
  {
    render_states_scope_t scope;
    for (auto [state, value] : expected) EXPECT_EQ(RenderState(state), value) << state;
    EXPECT_EQ(RenderState(D3DRS_SRCBLEND), 5u);
    EXPECT_EQ(RenderState(D3DRS_DESTBLEND), 6u);
    EXPECT_EQ(RenderState(D3DRS_BLENDOP), 1u);
    // One call with the argument 0 at this point; the nested scope below adds another.
    EXPECT_EQ(filterCalls, std::vector<uint32_t>{0});
    // One saved entry for each of the nine states in the lists above.
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(scope.states()[i].saved);
    {
      render_states_scope_t nested;  // nesting keeps the outer scope's saved values intact
    }
    device->SetRenderState(D3DRS_ZENABLE, 1);
  }
  for (auto [state, value] : before) EXPECT_EQ(RenderState(state), value) << state;
  EXPECT_EQ(RenderState(D3DRS_SRCBLEND), 2u);
  EXPECT_EQ(RenderState(D3DRS_DESTBLEND), 1u);
  EXPECT_EQ(RenderState(D3DRS_BLENDOP), 4u);
}

TEST_F(GraphicTest, RenderStatesScopeWithoutDeviceSetsNothingAndDoesNotCrash) {
  // Holds the device while the application has none, so it can be put back at the end of the test.
  auto keep = D3dapp->Device;
  D3dapp->Device.reset();
  int filterCalls = 0;
  texture_filters_hook() = [&](uint32_t) { ++filterCalls; };
  {
    render_states_scope_t scope;
    // Nothing could be read, so no entry is marked as saved and the destructor has nothing to
    // write.
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(scope.states()[i].saved);
    scene_states_scope_t scene;
  }
  // One call from each of the two scopes.
  EXPECT_EQ(filterCalls, 2) << "the filters are still asked for";
  D3dapp->Device = keep;
}

TEST_F(GraphicTest, SceneStatesScopeSetsThreeDimensionalStatesAndRestoresEverything) {
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_SPOT;
  light.Range = 7;
  device->SetLight(0, &light);
  device->LightEnable(0, 1);
  device->SetRenderState(D3DRS_CULLMODE, 1);
  device->SetRenderState(D3DRS_LIGHTING, 0);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetRenderState(D3DRS_FOGENABLE, 1);
  // The scope sets no ambient value of its own, yet has to bring this one back after the change
  // inside.
  device->SetRenderState(D3DRS_AMBIENT, 0x112233);
  device->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 4);
  SetBlend(device, 9, 3, 1);
  // Lets the hook change a sampler state. Getting 4 back at the end then proves that the scope
  // saved the samplers before it called the hook.
  texture_filters_hook() = [&](uint32_t) { device->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 8); };
  {
    scene_states_scope_t scope;
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), 3u);
    EXPECT_EQ(RenderState(D3DRS_LIGHTING), 1u);
    EXPECT_EQ(RenderState(D3DRS_ZENABLE), 1u);
    EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), 1u);
    EXPECT_EQ(RenderState(D3DRS_FOGENABLE), 1u) << "fog is only kept";
    EXPECT_EQ(RenderState(D3DRS_SRCBLEND), 5u);
    EXPECT_EQ(SamplerState(0, D3DSAMP_MAXANISOTROPY), 8u);
    // What the scene does inside the scope is undone at its end.
    device->SetRenderState(D3DRS_FOGENABLE, 0);
    device->SetRenderState(D3DRS_AMBIENT, 0);
    D3DLIGHT9 other{};
    other.Type = D3DLIGHT_DIRECTIONAL;
    // Type, range and the switch of light 0 are all changed here, and all three are checked after
    // the scope.
    device->SetLight(0, &other);
    device->LightEnable(0, 0);
  }
  EXPECT_EQ(RenderState(D3DRS_CULLMODE), 1u);
  EXPECT_EQ(RenderState(D3DRS_LIGHTING), 0u);
  EXPECT_EQ(RenderState(D3DRS_ZENABLE), 0u);
  EXPECT_EQ(RenderState(D3DRS_FOGENABLE), 1u);
  EXPECT_EQ(RenderState(D3DRS_AMBIENT), 0x112233u);
  EXPECT_EQ(RenderState(D3DRS_SRCBLEND), 9u);
  EXPECT_EQ(RenderState(D3DRS_DESTBLEND), 3u);
  EXPECT_EQ(SamplerState(0, D3DSAMP_MAXANISOTROPY), 4u);
  D3DLIGHT9 now{};
  device->GetLight(0, &now);
  EXPECT_EQ(now.Type, D3DLIGHT_SPOT);
  EXPECT_EQ(now.Range, 7);
  int32_t enabled = 0;
  device->GetLightEnable(0, &enabled);
  EXPECT_NE(enabled, 0);
}

TEST_F(GraphicTest, SaveOnlySceneScopeSetsNothing) {
  device->SetRenderState(D3DRS_CULLMODE, 1);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  SetBlend(device, 9, 3, 1);
  int filterCalls = 0;
  texture_filters_hook() = [&](uint32_t) { ++filterCalls; };
  {
    // The tag picks the form that only saves: the scene must find its states as they were and the
    // hook must stay silent.
    scene_states_scope_t scope{scene_states_scope_t::save_only_t{}};
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), 1u);
    EXPECT_EQ(RenderState(D3DRS_ZENABLE), 0u);
    EXPECT_EQ(RenderState(D3DRS_SRCBLEND), 9u);
    EXPECT_EQ(filterCalls, 0);
    // This scope keeps sixteen render states, against nine in the two-dimensional one.
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(scope.states()[i].saved);
    device->SetRenderState(D3DRS_CULLMODE, 2);
    SetBlend(device, 1, 1, 1);
  }
  // Save-only applies to the start alone: the destructor still writes everything back.
  EXPECT_EQ(RenderState(D3DRS_CULLMODE), 1u);
  EXPECT_EQ(RenderState(D3DRS_SRCBLEND), 9u);
}
