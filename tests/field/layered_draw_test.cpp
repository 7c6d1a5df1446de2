// The group order of one map view on the recording device, the @trans fade
// and the reflection pass.

#include <gtest/gtest.h>

#include <map>

#include "field/LayeredDraw.h"
#include "field/RenderPasses.h"
#include "field/ShadowMap.h"

#include <filesystem>
#include "field/MaterialDraw.h"
#include "tests/field/FieldMapFixture.h"
#include "tests/testkit/LogCapture.h"

namespace {

using fieldtest::MapPath;
using fieldtest::QuadMaterial;
using fieldtest::WriteProgramFile;

// One entry per material hook or layer hook call. The state fields are read before the material's
// own hook runs, so they show what the group set; deviceDraws tells a hook that drew from one that
// was called and drew nothing.
struct Drawn {
  std::string name;
  uint32_t cull = 0, stencil = 0, stencilRef = 0, stencilPass = 0, alphaFunc = 0, zwrite = 0, pass = 0;
  size_t deviceDraws = 0;
};
std::vector<Drawn> g_drawn;
// Keyed by slot address, so the slot vector must not move after SetUp; a slot not entered here
// would yield an empty hook.
std::map<const SMeshMaterialSlot*, MaterialHook> g_hooks;

int RecordAndDraw(CModel* model, D3DFrame* frame, D3DMesh* mc, SMeshMaterialSlot* slot, void* context) {
  auto& d = *D3dapp->Device;
  Drawn r;
  r.name = *mc->MaterialNames[size_t(slot->material)];
  d.GetRenderState(D3DRS_CULLMODE, &r.cull);
  d.GetRenderState(D3DRS_STENCILENABLE, &r.stencil);
  d.GetRenderState(D3DRS_STENCILREF, &r.stencilRef);
  d.GetRenderState(D3DRS_STENCILPASS, &r.stencilPass);
  d.GetRenderState(D3DRS_ALPHAFUNC, &r.alphaFunc);
  d.GetRenderState(D3DRS_ZWRITEENABLE, &r.zwrite);
  r.pass = GetFieldRenderState().passFlags;
  const size_t before = d.DrawRecords().size();
  const int result = g_hooks[slot](model, frame, mc, slot, context);
  r.deviceDraws = d.DrawRecords().size() - before;
  g_drawn.push_back(r);
  return result;
}

class LayeredDrawTest : public fieldtest::FieldDeviceTest {
 protected:
  void SetUp() override {
    fieldtest::FieldDeviceTest::SetUp();
    std::vector<QuadMaterial> quads;
    // Mesh order differs from draw order: clipm and poketm stand near the end here and draw first,
    // so the groups, not the mesh, must decide the sequence.
    const char* names[] = {"copy", "mask", "anti", "copya", "copym", "multi", "sub", "alpha", "alpha2", "add",
                           "alpha3", "clipm", "poketm", "mirror"};
    float x = -9;
    for (const char* n : names) {
      quads.push_back({n, "", x, 0, 6, 1.5f});
      x += 1.4f;
    }
    // The wall between the camera (0, 10, −20) and its target (0, 0, 0).
    quads.push_back({"wall", "", 0, 2, -5, 8, true});
    WriteProgramFile("mesh/map/order.x", fieldtest::QuadMeshText(quads));
    // copy has no block of its own and shows the default; the wall gets no @blend either, just
    // @trans, and moves between the copy and alpha groups as it fades.
    WriteProgramFile("mesh/map/order.txt",
                     "@material mask\n@blend mask\n@material anti\n@blend anti\n@material copya\n@blend copya\n"
                     "@material copym\n@blend copym\n@material multi\n@blend multi\n@material sub\n@blend sub\n"
                     "@material alpha\n@blend alpha\n@material alpha2\n@blend alpha2\n@material add\n@blend add\n"
                     "@material alpha3\n@blend alpha3\n@material clipm\n@clip\n@material poketm\n@poket\n"
                     "@material mirror\n@reflect\n@material wall\n@trans\n");
    auto text = LoadXFileExtend(MapPath("order"));
    ASSERT_TRUE(text);
    map_ = NewMap();
    ASSERT_NE(map_->Load(MapPath("order"), text.get(), nullptr, 0, 0), nullptr) << testkit::LogText();
    slots_ = map_->model->Slots(map_->model->object->RootFrame->MeshContainer.get());
    g_hooks.clear();
    for (auto& s : *slots_) {
      // The original hook has to be saved before it is replaced; the other way round RecordAndDraw
      // would find itself and recurse without end.
      g_hooks[&s] = s.draw;
      s.draw = RecordAndDraw;
    }
    GetFieldRenderState().layerHook = [](int code, uint32_t, void*) {
      g_drawn.push_back({"hook" + std::to_string(code)});
      return 1;
    };
    g_drawn.clear();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& d : g_drawn) names.push_back(d.name);
    return names;
  }
  const Drawn& First(const std::string& name) const {
    for (const auto& d : g_drawn)
      if (d.name == name) return d;
    // Handed out when no entry has the name. Its deviceDraws is 0 like that of a hook that drew
    // nothing, which is why the mirror test compares the name as well.
    static const Drawn none;
    return none;
  }
  SMeshMaterialSlot& Wall() { return slots_->back(); }

  CFieldMap* map_ = nullptr;
  std::vector<SMeshMaterialSlot>* slots_ = nullptr;
};

TEST_F(LayeredDrawTest, GroupsDrawInTheirOrderWithTheFadedWallLast) {
  // The wall hides the target: within half a second it is at its lowest alpha and draws last.
  CFieldMap::UpdateAll(map_, 0.25);
  EXPECT_FLOAT_EQ(Wall().extension->trans.opacity, 0.5f);
  // The fade runs at 2 per second, 0.5 per step here. The second step would reach 0 but is held at
  // the lowest opacity, 0.4, which the vertex alpha confirms as 102 of 255.
  CFieldMap::UpdateAll(map_, 0.25);
  EXPECT_FLOAT_EQ(Wall().extension->trans.opacity, Wall().extension->trans.lowestOpacity);
  EXPECT_EQ(Wall().blend, blend_code::kAlpha);
  const XMesh& mesh = *map_->model->object->RootFrame->MeshContainer->Mesh;
  EXPECT_EQ(mesh.vertices[Wall().vertices[0]].color >> 24, uint32_t(0.4f * 255));
  g_drawn.clear();
  ASSERT_EQ(DrawFieldLayers(map_), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"hook32", "clipm", "poketm", "copy", "mirror", "mask", "anti", "hook0",
                                               "copya", "copym", "multi", "hook10", "sub", "hook4", "alpha", "hook1",
                                               "anti", "alpha2", "hook6", "add", "hook3", "alpha3", "hook13", "wall"}));
  EXPECT_EQ(First("clipm").stencil, 1u);
  EXPECT_EQ(First("clipm").stencilPass, uint32_t(D3DSTENCILOP_INCR));
  EXPECT_EQ(First("poketm").stencil, 1u);
  EXPECT_EQ(First("poketm").stencilRef, 1u);
  EXPECT_EQ(First("copy").stencil, 0u);
  EXPECT_EQ(First("copy").cull, uint32_t(D3DCULL_CCW));
  // First would find the earlier run at index 6, so the second is taken by position.
  EXPECT_EQ(g_drawn[16].alphaFunc, uint32_t(D3DCMP_LESS));  // the anti group's second run
  EXPECT_EQ(First("alpha").zwrite, 0u);

  // The line clears: the wall comes back to opaque and to its own group.
  const D3DXVECTOR3 eye(0, 10, 20), at(0, 0, 0), up(0, 1, 0);
  D3D_SetView(&eye, &at, &up);
  // The eye has moved to the other side, leaving the wall at z = −5 behind the target. Half a
  // second is enough to climb from 0.4 to 1.
  CFieldMap::UpdateAll(map_, 0.5);
  EXPECT_FLOAT_EQ(Wall().extension->trans.opacity, 1.0f);
  EXPECT_EQ(Wall().blend, blend_code::kCopy);
}

TEST_F(LayeredDrawTest, AnOpaqueWallDrawsWithTheCopyGroup) {
  const D3DXVECTOR3 eye(0, 10, 20), at(0, 0, 0), up(0, 1, 0);
  D3D_SetView(&eye, &at, &up);
  CFieldMap::UpdateAll(map_, 0.1);
  ASSERT_EQ(DrawFieldLayers(map_), 1);
  const auto names = Names();
  // Inside a group the slots keep their mesh order, copy, mirror, wall, so the wall comes directly
  // after the mirror.
  EXPECT_EQ(std::find(names.begin(), names.end(), "wall") - names.begin(),
            std::find(names.begin(), names.end(), "mirror") - names.begin() + 1);
}

TEST_F(LayeredDrawTest, TheReflectionPassCullsClockwiseAndSkipsReflectingMaterials) {
  // Mirroring reverses the winding of each triangle, so this pass has to cull the opposite way to
  // still drop back faces.
  GetFieldRenderState().passFlags = 0x20;
  ASSERT_EQ(DrawFieldLayers(map_), 1);
  EXPECT_EQ(First("copy").cull, uint32_t(D3DCULL_CW));
  EXPECT_EQ(First("copy").deviceDraws, 1u);
  EXPECT_EQ(First("mirror").name, "mirror");
  // The layer still calls the mirror's hook; the hook itself issues no draw.
  EXPECT_EQ(First("mirror").deviceDraws, 0u);
  // The alpha group draws back faces, then front faces (mirrored: CCW, then CW).
  EXPECT_EQ(First("alpha").deviceDraws, 2u);
}

TEST_F(LayeredDrawTest, AHookAnsweringZeroEndsTheView) {
  GetFieldRenderState().layerHook = [](int code, uint32_t, void*) {
    g_drawn.push_back({"hook" + std::to_string(code)});
    return code == 0 ? 0 : 1;
  };
  // A 0 from the hook stops the remaining groups and becomes the result of the whole view.
  EXPECT_EQ(DrawFieldLayers(map_), 0);
  EXPECT_EQ(g_drawn.back().name, "hook0");
  for (const auto& d : g_drawn) EXPECT_NE(d.name, "alpha");
}

TEST_F(LayeredDrawTest, WithShadowsTheOpaqueGroupsRunForCasterAndReceiverToo) {
  // The shadow state needs these effect files in the program folder before the targets are
  // prepared. overwrite_existing keeps a copy left by an earlier test from making copy_file fail.
  for (const char* f : {"ShadowMap.fx", "NormalMap.fx"}) {
    std::filesystem::create_directories(testkit::ProgramFolder() / "shader");
    std::filesystem::copy_file(testkit::SourceDir() / "sample" / "shader" / f, testkit::ProgramFolder() / "shader" / f,
                               std::filesystem::copy_options::overwrite_existing);
  }
  SFieldEnvironment env;
  env.shadowMapValue1 = 0.7f;
  PrepareFieldTargets(&env, map_);
  ASSERT_TRUE(GetFieldRenderState().shadow) << testkit::LogText();
  CFieldMap::UpdateAll(map_, 0.5);  // the wall fades
  g_drawn.clear();
  ASSERT_EQ(DrawFieldLayers(map_), 1);
  auto passesOf = [&](const std::string& name) {
    std::vector<uint32_t> passes;
    for (const auto& d : g_drawn)
      if (d.name == name) passes.push_back(d.pass);
    return passes;
  };
  const uint32_t caster = field_pass::kCaster, receiver = field_pass::kReceiver;
  EXPECT_EQ(passesOf("copy"), (std::vector<uint32_t>{0, caster, receiver}));
  // The opaque part of the view runs three times, and its layer hook with it; the alpha group runs
  // once.
  EXPECT_EQ(passesOf("hook0").size(), 3u);
  // The faded wall casts in the caster pass, then draws last, and once more for its shadow.
  EXPECT_EQ(passesOf("wall"), (std::vector<uint32_t>{caster, 0, receiver}));
  EXPECT_EQ(passesOf("alpha"), (std::vector<uint32_t>{0}));
  EXPECT_EQ(g_drawn.back().name, "wall");
  // Pass flags and active effect must be back to none, or the next view would be drawn as a
  // receiver pass.
  EXPECT_EQ(GetFieldRenderState().passFlags, 0u);
  EXPECT_EQ(GetActiveEffect(), nullptr);
}

}  // namespace
