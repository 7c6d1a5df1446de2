// Field maps on the recording device: model sharing, material records, the
// attach step's trims and names, and the sorted draw.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/SettingQueries.h"
#include "field/MaterialDraw.h"
#include "tests/field/FieldMapFixture.h"
#include "tests/testkit/LogCapture.h"

namespace {

using fieldtest::QuadMaterial;
using fieldtest::QuadMeshText;
using fieldtest::WriteProgramFile;
using fieldtest::MapPath;

// A number at the end of the stem is where the count starts, and its zero padding is kept: water07
// gives 07, 08, 09. It may grow a digit, as 98, 99, 100. A stem without a number gets one appended
// before the extension, from 0, so sea.png itself is not among its frames. A count of 0 gives an
// empty list.
TEST(AnimeFrameNames, CountOnFromTheTrailingNumberOrFromZero) {
  struct Case {
    const char* file;
    int n;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"water07.png", 3, {"water07.png", "water08.png", "water09.png"}},
      {"sea.png", 2, {"sea0.png", "sea1.png"}},
      {"w98.png", 3, {"w98.png", "w99.png", "w100.png"}},
      // A '%' is a plain character of the name, never a format.
      {"%s%n%d.png", 2, {"%s%n%d0.png", "%s%n%d1.png"}},
      {"noext5", 2, {"noext5", "noext6"}},
      {"sea.png", 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(AnimeFrameNames(c.file, c.n), c.names) << c.file;
}

// The arguments are frame count, clock and cycle time; the index is count × clock / cycle, cut to
// a whole number, modulo the count. Zero and negative cycles, and quotients that are not finite,
// must be caught before the conversion, since turning NaN or infinity into an integer is undefined
// in C++.
TEST(AnimeFrameIndex, ABadCycleTimeGivesTheFirstFrame) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(AnimeFrameIndex(4, 1.0, 0.0), 0u);
  EXPECT_EQ(AnimeFrameIndex(4, 1.0, -2.0), 0u);
  EXPECT_EQ(AnimeFrameIndex(4, nan, 1.0), 0u);
  EXPECT_EQ(AnimeFrameIndex(4, inf, 1.0), 0u);
  // Both inputs are finite here, but 4 × 1e300 / 1e-300 is beyond the range of a double and
  // becomes infinity, so checking the inputs alone would not be enough.
  EXPECT_EQ(AnimeFrameIndex(4, 1e300, 1e-300), 0u);
  // 4 × 0.5 / 1 = 2, halfway through the cycle.
  EXPECT_EQ(AnimeFrameIndex(4, 0.5, 1.0), 2u);
  EXPECT_EQ(AnimeFrameIndex(4, 1.25, 1.0), 1u);  // 5 mod 4
}

class FieldMapTest : public fieldtest::FieldDeviceTest {};

TEST_F(FieldMapTest, TwoModelsOfOneStaticFileShareObjectAndSlots) {
  WriteProgramFile("mesh/map/a.x", QuadMeshText({{"m", "", 0, 0, 0}}));
  // The order of creation matters: the erase of maps_.begin() further down has to hit this map and
  // leave `two` alive.
  CFieldMap* one = NewMap();
  CFieldMap* two = NewMap();
  ASSERT_NE(one->Load(MapPath("a"), nullptr, nullptr, 0, 0), nullptr) << testkit::LogText();
  // Taken after the first load, so the later comparison shows that a load which shares an existing
  // object leaves the features alone.
  const uint32_t features = GetFieldRenderState().features;
  // The same file by another spelling of its path.
  std::string other = MapPath("A");
  ASSERT_NE(two->Load(other.c_str(), nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(one->model->object, two->model->object);
  // Reached through `one` but still used after `one` is destroyed; the pointer stays good because
  // `two` holds the same object.
  D3DMesh* mc = one->model->object->RootFrame->MeshContainer.get();
  EXPECT_EQ(one->model->Slots(mc), two->model->Slots(mc));
  // Both maps now answer to this path, and the lookup gives the one loaded first.
  EXPECT_EQ(CFieldMap::FindByModelName(other.c_str()), one);
  EXPECT_EQ(GetFieldRenderState().features, features);
  // Destroying one leaves the other drawing.
  maps_.erase(maps_.begin());
  ASSERT_NE(two->model->Slots(mc), nullptr);
  EXPECT_FALSE(two->model->Slots(mc)->empty());
  device_->DrawRecords().clear();
  CModel::DrawBlend(blend_code::kCopy, kAllLayers, 0x9, nullptr);
  // One model left, with one quad of one material, makes one draw.
  EXPECT_EQ(device_->DrawRecords().size(), 1u);
}

// The two files differ in their material count, one against two, so a lookup by bare file name
// would show up as the wrong number of materials.
TEST_F(FieldMapTest, FilesOfOneNameInTwoFoldersStayApart) {
  WriteProgramFile("mesh/map/one/cube.x", QuadMeshText({{"m", "", 0, 0, 0}}));
  WriteProgramFile("mesh/map/two/cube.x", QuadMeshText({{"m", "", 5, 0, 0}, {"n", "", -5, 0, 0}}));
  WriteProgramFile("mesh/map/two/cube.txt", "@material n\n@reflect\n");
  CFieldMap* one = NewMap();
  CFieldMap* two = NewMap();
  ASSERT_NE(one->Load(MapPath("one\\cube"), nullptr, nullptr, 0, 0), nullptr);
  // Cleared after the first load, so a reflect bit found below can only come from loading the
  // second map.
  GetFieldRenderState().features = 0;
  auto text = LoadXFileExtend(MapPath("two\\cube"));
  ASSERT_TRUE(text);
  ASSERT_NE(two->Load(MapPath("two\\cube"), text.get(), nullptr, 0, 0), nullptr);
  EXPECT_NE(one->model->object, two->model->object);
  EXPECT_EQ(two->model->object->RootFrame->MeshContainer->Materials.size(), 2u);
  // The second map is no share of the first: it adds its features.
  EXPECT_NE(GetFieldRenderState().features & material_flag::kReflect, 0u);
  EXPECT_EQ(CFieldMap::FindByModelName(MapPath("two\\cube")), two);
}

TEST_F(FieldMapTest, AnAnimatedFileIsCopiedForEachModel) {
  // The `true` asks for an animated file; the check for an AnimationController below confirms it.
  // Animation state lives in the object, which is why such a file cannot be shared as a static one
  // is.
  WriteProgramFile("mesh/map/anim.x", QuadMeshText({{"m", "", 0, 0, 0}}, true));
  CModel a, b;
  ASSERT_EQ(a.Load(MapPath("anim"), nullptr, 0), S_OK) << testkit::LogText();
  ASSERT_TRUE(a.object->AnimationController);
  ASSERT_EQ(b.Load(MapPath("anim"), nullptr, 0), S_OK);
  EXPECT_NE(a.object, b.object);
  // Only `a` is advanced. Were the object shared, b.object's AnimationTime would move along with
  // it even though b.clock stayed at 0.
  CModel::Update(&a, 0.5, nullptr);
  EXPECT_DOUBLE_EQ(a.clock, 0.5);
  EXPECT_DOUBLE_EQ(b.clock, 0.0);
  EXPECT_DOUBLE_EQ(b.object->AnimationTime, 0.0);
}

// The stone quad is matched by two records, its texture's (add) and its material's (alpha2, layer
// 3), and takes the material's. The moss quad has a texture record alone and takes sub from it.
TEST_F(FieldMapTest, AMaterialRecordBeatsATextureRecord) {
  WriteProgramFile("mesh/map/rules.x",
                   QuadMeshText({{"stone", "stone.png", 0, 0, 0}, {"moss", "moss.png", 4, 0, 0}}));
  WriteProgramFile("mesh/map/stone.png", fieldtest::TinyPng());
  WriteProgramFile("mesh/map/moss.png", fieldtest::TinyPng());
  WriteProgramFile("mesh/map/rules.txt",
                   "@texture stone.png\n@blend add\n@texture moss.png\n@blend sub\n@material stone\n@blend alpha2\n"
                   "@layer 3\n");
  auto text = LoadXFileExtend(MapPath("rules"));
  ASSERT_TRUE(text);
  CFieldMap* map = NewMap();
  ASSERT_NE(map->Load(MapPath("rules"), text.get(), nullptr, 0, 0), nullptr);
  auto* slots = map->model->Slots(map->model->object->RootFrame->MeshContainer.get());
  ASSERT_EQ(slots->size(), 2u);
  EXPECT_EQ((*slots)[0].blend, blend_code::kAlpha2);
  EXPECT_EQ((*slots)[0].layer, 3);
  EXPECT_EQ((*slots)[1].blend, blend_code::kSub);
  EXPECT_EQ(CModel::HighestLayer(blend_code::kAlpha2), 3);
  // No slot ended up with add, although the text file names it, and -1 is the answer for a blend
  // that no slot uses. Layer 0 could not serve as that answer, being a layer itself.
  EXPECT_EQ(CModel::HighestLayer(blend_code::kAdd), -1);
}

TEST_F(FieldMapTest, AnimeFramesLoadBesideTheTexture) {
  WriteProgramFile("mesh/map/w.x", QuadMeshText({{"water", "water07.png", 0, 0, 0}, {"sea", "sea.png", 3, 0, 0}}));
  for (const char* f : {"water07.png", "water08.png", "water09.png", "sea.png", "sea0.png", "sea1.png"})
    WriteProgramFile(std::string("mesh/map/") + f, fieldtest::TinyPng());
  // @anime takes the frame count and the cycle time in seconds of the clock. The frame names are
  // derived from the material's own texture, so water counts on from 07 and sea starts at sea0.
  WriteProgramFile("mesh/map/w.txt", "@material water\n@anime 3 1.5\n@material sea\n@anime 2 0\n");
  auto text = LoadXFileExtend(MapPath("w"));
  CFieldMap* map = NewMap();
  ASSERT_NE(map->Load(MapPath("w"), text.get(), nullptr, 0, 0), nullptr);
  auto* slots = map->model->Slots(map->model->object->RootFrame->MeshContainer.get());
  const auto& water = (*slots)[0].extension->animationFrames;
  ASSERT_EQ(water.size(), 3u);
  for (const auto& t : water) ASSERT_TRUE(t);
  EXPECT_NE(water[0]->Path.find("water07.png"), std::string::npos);
  EXPECT_NE(water[2]->Path.find("water09.png"), std::string::npos);
  const auto& sea = (*slots)[1].extension->animationFrames;
  ASSERT_EQ(sea.size(), 2u);
  EXPECT_NE(sea[0]->Path.find("sea0.png"), std::string::npos);
  EXPECT_NE(sea[1]->Path.find("sea1.png"), std::string::npos);
  // An anime time of 0 draws frame 0, with no division by zero.
  map->model->clock = 3.0;
  // The records pile up across draws, so they are emptied to let the indexes below refer to this
  // draw alone.
  device_->DrawRecords().clear();
  CModel::DrawBlend(blend_code::kCopy, kAllLayers, 0x9, map);
  ASSERT_EQ(device_->DrawRecords().size(), 2u);
  EXPECT_EQ(device_->DrawRecords()[1].texture0, sea[0]->texture_);
  EXPECT_EQ(device_->DrawRecords()[0].texture0, water[0]->texture_);  // 3 × 3 / 1.5 = 6, mod 3 = 0
}

// Absent files must not stop a map from loading: it loads, its texture pointers stay null and the
// quad is still drawn. The % signs in the names would garble a log line, or worse, if a name were
// ever used as a format string.
TEST_F(FieldMapTest, MissingTexturesAndModelsGiveDefaultsAndLogLines) {
  WriteProgramFile("mesh/map/lost.x", QuadMeshText({{"m", "gone%d%s.png", 0, 0, 0}}));
  WriteProgramFile("mesh/map/lost.txt", "@material m\n@multi nowhere%n.png\n@anime 2 0.5\n@cubemap absent.dds\n");
  auto text = LoadXFileExtend(MapPath("lost"));
  CFieldMap* map = NewMap();
  ASSERT_NE(map->Load(MapPath("lost"), text.get(), nullptr, 0, 0), nullptr);
  auto* slots = map->model->Slots(map->model->object->RootFrame->MeshContainer.get());
  const SMeshMaterialSlot& slot = (*slots)[0];
  EXPECT_FALSE(slot.extension->cubeTexture);
  for (const auto& t : slot.extension->animationFrames) EXPECT_FALSE(t);
  // With 2 frames in 0.5 this gives 2 × 0.3 / 0.5 = 1.2, frame 1, so the draw has to cope with a
  // chosen frame that has no texture.
  map->model->clock = 0.3;
  device_->DrawRecords().clear();
  CModel::DrawBlend(blend_code::kCopy, kAllLayers, 0x9, map);
  EXPECT_EQ(device_->DrawRecords().size(), 1u);
  // A model that fails to load leaves the map without one and the features as they were.
  const uint32_t features = GetFieldRenderState().features;
  CFieldMap* bad = NewMap();
  // The load above has logged its own missing files; emptying the log makes sure that the line
  // looked for below comes from this failure.
  testkit::ResetLog();
  EXPECT_EQ(bad->Load(MapPath("nothing"), nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(bad->model, nullptr);
  EXPECT_EQ(GetFieldRenderState().features, features);
  EXPECT_NE(testkit::LogText().find("D3DObject::Load"), std::string::npos);
}

TEST_F(FieldMapTest, ModelsLoadedFirstSetTheFeaturesAndWater) {
  WriteProgramFile("mesh/map/pond.x", QuadMeshText({{"ground", "", 0, 0, 0, 20}, {"pond", "", 2, -1, 4, 4}}));
  WriteProgramFile("mesh/map/pond.txt", "@material pond\n@water 0.1 0.05\n@reflect\n@normalmap n.png\n");
  auto text = LoadXFileExtend(MapPath("pond"));
  CFieldMap* map = NewMap();
  ASSERT_NE(map->Load(MapPath("pond"), text.get(), nullptr, 0, 0), nullptr);
  const FieldRenderState& s = GetFieldRenderState();
  // Compared with the whole mask, so every bit of kLoadExtras has to be set; the checks against 0
  // below are satisfied by any one bit.
  EXPECT_EQ(s.features & field_feature::kLoadExtras, field_feature::kLoadExtras);
  EXPECT_NE(s.features & material_flag::kWater, 0u);
  EXPECT_NE(s.features & material_flag::kReflect, 0u);
  EXPECT_NE(s.features & field_feature::kUnderWater, 0u);
  // The water point is the position given to the pond quad, (2, -1, 4), not that of the ground
  // quad.
  EXPECT_FLOAT_EQ(s.waterPoint.x, 2);
  EXPECT_FLOAT_EQ(s.waterPoint.y, -1);
  EXPECT_FLOAT_EQ(s.waterPoint.z, 4);
  EXPECT_FLOAT_EQ(s.waterNormal.y, 1);
  // The plane satisfies n·p + d = 0. With the normal (0, 1, 0) and the point at y = -1, d = -(1 ×
  // -1) = 1.
  EXPECT_FLOAT_EQ(s.waterPlane.d, 1);
}

// Needs a map that has loaded, since nothing on the way to the root frame's mesh is checked for
// null. The reference is good for as long as the map keeps its model.
XMesh& MeshOf(CFieldMap* map) { return *map->model->object->RootFrame->MeshContainer->Mesh; }

TEST_F(FieldMapTest, ANormalMappedMaterialGetsATangentFrameAndDrawsWithIt) {
  // The floor quads' u grows along +x and v along +z; their normals point up.
  WriteProgramFile("mesh/map/nm.x", QuadMeshText({{"plain", "", 0, 0, 0}, {"bumpy", "", 3, 0, 0}}));
  WriteProgramFile("mesh/map/nm.txt", "@material bumpy\n@normalmap bumpy_n.png\n");
  auto text = LoadXFileExtend(MapPath("nm"));
  CFieldMap* map = NewMap();
  ASSERT_NE(map->Load(MapPath("nm"), text.get(), nullptr, 0, 0), nullptr);
  const XMesh& mesh = MeshOf(map);
  ASSERT_TRUE(mesh.hasTangents && mesh.hasBinormals && mesh.hasNormals && mesh.hasColors);
  EXPECT_FALSE(mesh.hasTexCoords1) << "no @multi, no second set";
  // Runs over the plain quad's vertices too: both materials live in one mesh, so a single
  // @normalmap widens the layout for the two of them.
  for (const XMeshVertex& v : mesh.vertices) {
    // The frame the effect reads: the binormal along the map's x (here the tangent itself, the normal being
    // straight up), the tangent slot holding tangent x normal.
    EXPECT_NEAR(v.binormal.x, 1, 1e-5f);
    EXPECT_NEAR(v.binormal.z, 0, 1e-5f);
    EXPECT_NEAR(v.tangent.z, 1, 1e-5f);
    EXPECT_NEAR(v.tangent.x, 0, 1e-5f);
    EXPECT_EQ(v.color, 0xFFFFFFFFu) << "the new colour element is white";
    EXPECT_NEAR(v.normal.y, 1, 1e-5f) << "the file's normals are kept";
  }
  // The mesh draws with a declaration that carries the frame: position, normal, colour, uv, tangent, binormal.
  device_->DrawRecords().clear();
  CModel::DrawBlend(blend_code::kCopy, kAllLayers, 0x9, map);
  ASSERT_EQ(device_->DrawRecords().size(), 2u);
  // An fvf of 0 tells that the draw went through a vertex declaration; the fixed vertex format
  // codes have no way to name a tangent and a binormal.
  EXPECT_EQ(device_->DrawRecords()[0].fvf, 0u);
  // 12 position + 12 normal + 4 colour + 8 uv + 12 tangent + 12 binormal = 60 bytes.
  EXPECT_EQ(device_->DrawRecords()[0].stride, 60u);
}

TEST_F(FieldMapTest, NormalsAreComputedForANormalMappedMeshWithoutThem) {
  std::string x = QuadMeshText({{"bumpy", "", 0, 0, 0}});
  // Cuts the normals block out of the mesh text. This relies on MeshNormals standing before
  // MeshTextureCoords; in the other order `to - from` would wrap round and the erase would take
  // the rest of the file.
  const size_t from = x.find("MeshNormals {"), to = x.find("MeshTextureCoords {");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
  x.erase(from, to - from);
  WriteProgramFile("mesh/map/bare.x", x);
  WriteProgramFile("mesh/map/bare.txt", "@material bumpy\n@normalmap bumpy_n.png\n");
  auto text = LoadXFileExtend(MapPath("bare"));
  CFieldMap* map = NewMap();
  ASSERT_NE(map->Load(MapPath("bare"), text.get(), nullptr, 0, 0), nullptr);
  const XMesh& mesh = MeshOf(map);
  ASSERT_TRUE(mesh.hasNormals);
  for (const XMeshVertex& v : mesh.vertices) {
    EXPECT_NEAR(v.normal.y, 1, 1e-5f) << "clockwise floor faces point up";
    // Unit length also rules out a NaN or a collapsed tangent, which is what a missing normal
    // would lead to.
    EXPECT_NEAR(D3DXVec3Length(&v.tangent), 1, 1e-5f);
  }
}

TEST_F(FieldMapTest, AMultiMaterialGetsItsSecondTextureSetScaled) {
  WriteProgramFile("mesh/map/mt.x", QuadMeshText({{"plain", "p.png", 0, 0, 0}, {"detail", "d.png", 3, 0, 0}}));
  for (const char* f : {"p.png", "d.png", "fine.png"}) WriteProgramFile(std::string("mesh/map/") + f, fieldtest::TinyPng());
  // The two numbers after the texture scale u and v separately: a corner at (1, 1) gets (4, 0.5)
  // in the second set.
  WriteProgramFile("mesh/map/mt.txt", "@material detail\n@multi fine.png 4 0.5\n");
  auto text = LoadXFileExtend(MapPath("mt"));
  CFieldMap* map = NewMap();
  ASSERT_NE(map->Load(MapPath("mt"), text.get(), nullptr, 0, 0), nullptr);
  const XMesh& mesh = MeshOf(map);
  ASSERT_TRUE(mesh.hasTexCoords1);
  EXPECT_FALSE(mesh.hasTangents);
  // Vertices 4-7 are the @multi quad's; 0-3 keep an unset second set.
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const XMeshVertex& v = mesh.vertices[i];
    EXPECT_FLOAT_EQ(v.u1, i >= 4 ? v.u * 4 : 0) << i;
    EXPECT_FLOAT_EQ(v.v1, i >= 4 ? v.v * 0.5f : 0) << i;
  }
  // The draw hands both sets to the device: a vertex format with two.
  device_->DrawRecords().clear();
  CModel::DrawBlend(blend_code::kCopy, kAllLayers, 0x9, map);
  ASSERT_EQ(device_->DrawRecords().size(), 2u);
  // Without a tangent frame the layout still fits a vertex format code, so the draw uses one, and
  // D3DFVF_TEX2 stands for two texture coordinate sets.
  EXPECT_EQ(device_->DrawRecords()[1].fvf, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2);
}

TEST_F(FieldMapTest, WithoutShadersTheLayoutIsAVertexFormatWithColour) {
  // A global shared with the other tests, so its value is kept for restoring.
  const int saved = g_shaderEnable;
  g_shaderEnable = 0;
  WriteProgramFile("mesh/map/ff.x", QuadMeshText({{"bumpy", "", 0, 0, 0}, {"detail", "", 3, 0, 0}}));
  WriteProgramFile("mesh/map/ff.txt", "@material bumpy\n@normalmap n.png\n@reflect\n@material detail\n@multi m.png 2 2\n");
  auto text = LoadXFileExtend(MapPath("ff"));
  CFieldMap* map = NewMap();
  const bool loaded = map->Load(MapPath("ff"), text.get(), nullptr, 0, 0) != nullptr;
  // Restored before the first ASSERT: a failing ASSERT returns from the test at once and would
  // leave shaders off for the tests that follow.
  g_shaderEnable = saved;
  ASSERT_TRUE(loaded);
  auto* slots = map->model->Slots(map->model->object->RootFrame->MeshContainer.get());
  // The two effects that need shaders are dropped from the slot's flags at load time, although the
  // text file asks for them.
  EXPECT_EQ((*slots)[0].flags & (material_flag::kNormalMap | material_flag::kReflect), 0u);
  const XMesh& mesh = MeshOf(map);
  EXPECT_TRUE(mesh.hasColors);
  EXPECT_FALSE(mesh.hasTangents || mesh.hasBinormals) << "no tangent frame without shaders";
  EXPECT_TRUE(mesh.hasTexCoords1) << "@multi's stage gets coordinates of its own";
  // Vertex 6 is the third corner of the second quad, where u is 1, so the factor 2 gives 2.
  EXPECT_FLOAT_EQ(mesh.vertices[6].u1, 2);
  for (const XMeshVertex& v : mesh.vertices) EXPECT_EQ(v.color, 0xFFFFFFFFu);
}

TEST_F(FieldMapTest, ASkinnedContainerIsWidenedAtItsSourceAndItsWorkingCopyFollows) {
  auto source = std::make_shared<XMesh>();
  // A floor quad in clockwise order seen from above. Corners 2 and 3 lie at x = 1 and get u = 1;
  // corners 1 and 2 lie at z = 1 and get v = 1. So u grows along +x, which is where the tangent
  // must point.
  const float p[4][3] = {{-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}, {1, 0, -1}};
  for (int i = 0; i < 4; ++i) {
    XMeshVertex v;
    v.position = D3DXVECTOR3(p[i][0], p[i][1], p[i][2]);
    v.normal = D3DXVECTOR3(0, 1, 0);
    v.u = i >= 2 ? 1.0f : 0.0f;
    v.v = (i == 1 || i == 2) ? 1.0f : 0.0f;
    source->vertices.push_back(v);
  }
  source->indices = {0, 1, 2, 0, 2, 3};
  // One entry per triangle: both belong to material 0.
  source->attributes = {0, 0};
  source->hasNormals = source->hasTexCoords = true;
  D3DMesh mc;
  mc.SourceMesh = source;
  mc.Mesh = source->Clone();
  // Having skin info is what makes this container a skinned one; it needs no bones for the test.
  mc.SkinInfo = std::make_shared<XSkinInfo>();
  ExtendVertexLayout(&mc, material_flag::kNormalMap | material_flag::kMulti);
  ASSERT_NE(mc.SourceMesh, source) << "the source is replaced by its widened clone";
  ASSERT_NE(mc.Mesh, mc.SourceMesh) << "the working copy is a mesh of its own";
  for (const XMesh* m : {mc.SourceMesh.get(), mc.Mesh.get()}) {
    EXPECT_TRUE(m->hasColors && m->hasTexCoords1 && m->hasTangents && m->hasBinormals);
    EXPECT_NEAR(m->vertices[0].binormal.x, 1, 1e-5f);
  }
  // Vertex 2 has u = v = 1, so its second set becomes the factors themselves, 3 and 5. Both meshes
  // have to receive them, since the working copy is written from the source again when skinning.
  SetSecondTexCoords(&mc, {2}, 3, 5);
  EXPECT_EQ(mc.SourceMesh->vertices[2].u1, 3);
  EXPECT_EQ(mc.Mesh->vertices[2].v1, 5);
  // Skinning writes the working copy from the source and keeps the frame.
  ASSERT_TRUE(mc.SkinInfo->UpdateSkinnedMesh({}, *mc.SourceMesh, mc.Mesh.get()));
  EXPECT_EQ(mc.Mesh->vertices[0].tangent, mc.SourceMesh->vertices[0].tangent);
  // A layout that already holds everything is left as it is.
  const XMesh* before = mc.SourceMesh.get();
  // Asking again for the same flags must not clone once more, so the pointer comparison below is
  // the real check.
  ExtendVertexLayout(&mc, material_flag::kNormalMap | material_flag::kMulti);
  EXPECT_EQ(mc.SourceMesh.get(), before);
}

TEST(TangentFrame, NeedsNormalTangentAndBinormal) {
  XMesh mesh;
  mesh.vertices.resize(1);
  // Two of the three elements are present; the missing binormal alone is enough for E_FAIL.
  mesh.hasNormals = mesh.hasTangents = true;
  EXPECT_EQ(FixTangentFrame(mesh), E_FAIL);
  mesh.hasBinormals = true;
  // A vertex without a normal keeps its tangent as binormal and gets no NaN.
  mesh.vertices[0].tangent = D3DXVECTOR3(1, 0, 0);
  ASSERT_EQ(FixTangentFrame(mesh), S_OK);
  EXPECT_EQ(mesh.vertices[0].binormal, D3DXVECTOR3(1, 0, 0));
  // The slot receives tangent × normal, and a cross product with a zero normal is the zero vector.
  EXPECT_EQ(mesh.vertices[0].tangent, D3DXVECTOR3(0, 0, 0));
}

class NoStencilMapTest : public fieldtest::FieldDeviceTest {
 protected:
  // D24X8 has 24 depth bits and no stencil. It is chosen in the constructor because gtest runs
  // that before SetUp.
  NoStencilMapTest() { depthFormat_ = D3DFMT_D24X8; }
};

// Without a stencil buffer both flags are taken off the slots at load, and the slots keep the
// ordinary draw function, so the quads are still drawn rather than lost.
TEST_F(NoStencilMapTest, PoketAndClipDrawAsOrdinaryMaterials) {
  WriteProgramFile("mesh/map/p.x", QuadMeshText({{"hole", "", 0, 0, 0}, {"inside", "", 3, 0, 0}}));
  WriteProgramFile("mesh/map/p.txt", "@material hole\n@clip\n@material inside\n@poket\n");
  auto text = LoadXFileExtend(MapPath("p"));
  CFieldMap* map = NewMap();
  ASSERT_NE(map->Load(MapPath("p"), text.get(), nullptr, 0, 0), nullptr);
  auto* slots = map->model->Slots(map->model->object->RootFrame->MeshContainer.get());
  for (const auto& s : *slots) {
    EXPECT_EQ(s.flags & (material_flag::kPoket | material_flag::kClip), 0u);
    EXPECT_EQ(s.draw, &DrawFieldMaterial);
  }
  EXPECT_EQ(GetFieldRenderState().features & 0x6u, 0u);
}

// Filled by RecordName, which is a plain function pointer in the slots and can carry no list of
// its own. It outlives a test, so it is cleared before a draw whose order is checked.
std::vector<std::string> g_drawn;
int RecordName(CModel*, D3DFrame*, D3DMesh* mc, SMeshMaterialSlot* slot, void*) {
  g_drawn.push_back(*mc->MaterialNames[size_t(slot->material)]);
  return 1;
}

// Seen from z = -20 the depths are 25 for mid, 40 for far and 15 for near. The file lists them as
// mid, far, near, which is neither expected order, so the test cannot pass by drawing in file
// order.
TEST_F(FieldMapTest, TheSortedDrawGoesFarFirst) {
  // Three translucent quads at different distances from the camera at z = −20.
  WriteProgramFile("mesh/map/s.x", QuadMeshText({{"mid", "", 0, 0, 5}, {"far", "", 0, 0, 20}, {"near", "", 0, 0, -5}}));
  WriteProgramFile("mesh/map/s.txt", "@material mid\n@blend alpha\n@material far\n@blend alpha\n@material near\n@blend alpha\n");
  auto text = LoadXFileExtend(MapPath("s"));
  CFieldMap* map = NewMap();
  ASSERT_NE(map->Load(MapPath("s"), text.get(), nullptr, 0, 0), nullptr);
  // The loop variable must be a reference: the draw function has to be replaced in the map's own
  // slots, not in a copy.
  for (auto& s : *map->model->Slots(map->model->object->RootFrame->MeshContainer.get())) s.draw = RecordName;
  g_drawn.clear();
  CModel::DrawBlendSorted(1, blend_code::kAlpha, kAllLayers, 0x1, map);
  EXPECT_EQ(g_drawn, (std::vector<std::string>{"far", "mid", "near"}));
  g_drawn.clear();
  // The first argument picks the direction: 1 draws far to near, 0 near to far.
  CModel::DrawBlendSorted(0, blend_code::kAlpha, kAllLayers, 0x1, map);
  EXPECT_EQ(g_drawn, (std::vector<std::string>{"near", "mid", "far"}));
  // A model not drawn, or behind the camera, draws nothing.
  map->model->flags &= ~CModel::kDrawn;
  g_drawn.clear();
  CModel::DrawBlendSorted(1, blend_code::kAlpha, kAllLayers, 0x1, map);
  EXPECT_TRUE(g_drawn.empty());
  // Set again so that in the last draw the position alone can keep the model from being drawn.
  map->model->flags |= CModel::kDrawn;
  // _43 is the translation along z. It moves the quads to z = -95, -80 and -105, behind the camera
  // at -20.
  map->model->placement._43 = -100;
  CModel::DrawBlend(blend_code::kAlpha, kAllLayers, 0x1, map);
  EXPECT_TRUE(g_drawn.empty());
}

TEST_F(FieldMapTest, AModelFollowingTheFieldClockNeverStepsBack) {
  WriteProgramFile("mesh/map/c.x", QuadMeshText({{"m", "", 0, 0, 0}}));
  CModel m;
  ASSERT_EQ(m.Load(MapPath("c"), nullptr, 0), S_OK);
  m.flags |= CModel::kFollowFieldClock;
  FieldClock() = 2.0;
  m.clock = 5.0;
  CModel::Update(&m, 0.1, nullptr);
  // The value comes from the field clock: the model's own 5.0 is replaced, and the 0.1 passed to
  // Update is not added on top.
  EXPECT_DOUBLE_EQ(m.clock, 2.0);
}

}  // namespace
