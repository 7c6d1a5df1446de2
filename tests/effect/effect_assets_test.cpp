// Effect props and the resource holder: props found in the object folder,
// then the enemy folder, shared by name; textures kept while the holder
// lives; the reduction settings applied to the texture size; the texture
// coordinate scale of an image smaller than its surface.

#include <cstring>

#include "app/dx/D3DObject.h"
#include "tests/effect/EffectFixture.h"

namespace {

using EffectAssetLoads = EffectTest;

TEST_F(EffectAssetLoads, PropsComeFromTheObjectThenTheEnemyFolderAndAreSharedByName) {
  std::string cube = testkit::ReadBytes(testkit::ExternalTestData() / "x" / "test_cube_text.x");
  ASSERT_FALSE(cube.empty());
  testkit::WriteBytes(testkit::ProgramFolder() / "mesh" / "enemy" / "cube.x", cube);
  std::shared_ptr<D3DObject> a, b;
  ASSERT_TRUE(LoadEffectProp(a, "cube", "box"));
  ASSERT_TRUE(LoadEffectProp(b, "other", "BOX"));  // by name: no second load
  EXPECT_EQ(a, b);
  std::shared_ptr<D3DObject> missing;
  EXPECT_FALSE(LoadEffectProp(missing, "nothing", nullptr));
  EXPECT_FALSE(LoadEffectProp(missing, "nothing", nullptr));
  std::string log = testkit::LogText();
  EXPECT_EQ(log.find("effect prop not found: nothing"), log.rfind("effect prop not found: nothing"));
  EXPECT_FALSE(LoadEffectProp(missing, "..\\..\\x", nullptr));
}

TEST_F(EffectAssetLoads, TheHolderKeepsTexturesUntilReleased) {
  WriteEffectImage("kept", 4, 4, 0xFFFFFFFF);
  CEffectResources holder;
  ASSERT_TRUE(holder.AddTexture("kept"));
  EXPECT_FALSE(holder.AddTexture("absent"));
  ASSERT_EQ(holder.textures_.size(), 1u);
  EffectTexture again;
  ASSERT_TRUE(LoadEffectTexture(again, "kept"));
  EXPECT_EQ(again.get(), holder.textures_[0].get());
  EXPECT_EQ(again.get()->RefCount(), 2);
  holder.Release();
  EXPECT_TRUE(holder.textures_.empty());
  EXPECT_EQ(again.get()->RefCount(), 1);
}

TEST_F(EffectAssetLoads, ReductionSettingsShrinkTheLoadedImage) {
  WriteEffectImage("big", 16, 16, 0xFFFFFFFF);
  GetEffectSettings().fieldReduce = 1;
  EffectTexture t;
  ASSERT_TRUE(LoadEffectTexture(t, "big"));
  EXPECT_EQ(t.get()->TextureWidth, 8u);
  EXPECT_EQ(t.UScale(), 1.0f);  // 0..1 still spans the whole reduced image
  EXPECT_EQ(TextureReduction, 1u);  // put back after the load
  WriteEffectImage("auto", 16, 16, 0xFFFFFFFF);
  GetEffectSettings().charReduce = 2;
  EffectTexture a;
  ASSERT_TRUE(LoadEffectTextureAuto(a, "auto"));
  EXPECT_EQ(a.get()->TextureWidth, 4u);
}

TEST_F(EffectAssetLoads, AnImageSmallerThanItsSurfaceScalesTheCoordinates) {
  WriteEffectImage("odd", 12, 12, 0xFFFFFFFF);
  EffectTexture t;
  ASSERT_TRUE(LoadEffectTexture(t, "odd"));
  ASSERT_EQ(t.get()->TextureWidth, 16u);
  EXPECT_EQ(t.UScale(), 0.75f);
  auto* b = CVertexMgr::Add(new CBillboard(1, MakeBillboardDesc(D3DXVECTOR3(0, 0, 0), 1, 1, 0, 0xFFFFFFFF), 2));
  b->texture_ = t;
  Frame(0.1, {2});
  ASSERT_FALSE(Draws().empty());
  float u1;
  std::memcpy(&u1, Draws().back().vertices.data() + 32 + 24, 4);
  EXPECT_EQ(u1, 0.75f);
}

}  // namespace
