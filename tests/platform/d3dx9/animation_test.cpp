// The animation controller: sampling, track weights keyed over time, callback
// keys fired once per pass (also across loops), cloning.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/d3dx9/D3DXAnimation.h"
#include "tests/testkit/Sandbox.h"

namespace {

// One frame "bone" moving along x from 0 to 10 over 30 ticks at 30 ticks per second.
XAnimationSetData MoveSet(const char* name, float to = 10) {
  XAnimationSetData data;
  data.name = name;
  data.ticksPerSecond = 30;
  XAnimationTrack track;
  track.frameName = "bone";
  track.translations = {{0, {0, 0, 0}}, {30, {to, 0, 0}}};
  data.tracks.push_back(track);
  return data;
}

struct Recorder : ID3DXAnimationCallbackHandler {
  std::vector<std::pair<uint32_t, void*>> calls;
  HRESULT HandleCallback(uint32_t track, void* data) override {
    calls.push_back({track, data});
    return S_OK;
  }
};

TEST(D3DXAnimation, OneTrackSamplesAndLoops) {
  auto set = D3DXAnimationSet::FromKeyframes(MoveSet("walk"));
  EXPECT_DOUBLE_EQ(set->GetPeriod(), 1.0);
  D3DXAnimationController c(1, 2, 2, 8);
  D3DXMATRIX bone = kIdentityMatrix;
  ASSERT_EQ(c.RegisterAnimationOutput("bone", &bone), S_OK);
  ASSERT_EQ(c.RegisterAnimationSet(set), S_OK);
  EXPECT_EQ(c.RegisterAnimationSet(set), D3DERR_INVALIDCALL);
  c.SetTrackAnimationSet(0, set);
  c.SetTrackEnable(0, true);
  c.SetTrackSpeed(0, 1);
  c.SetTrackWeight(0, 1);
  c.AdvanceTime(0.5, nullptr);
  EXPECT_NEAR(bone._41, 5.0f, 1e-4f);
  c.AdvanceTime(0.75, nullptr);  // 1.25 s: a quarter into the second lap
  EXPECT_NEAR(bone._41, 2.5f, 1e-4f);
  EXPECT_DOUBLE_EQ(c.GetTime(), 1.25);
}

TEST(D3DXAnimation, KeyedWeightsCrossFadeTwoTracks) {
  auto a = D3DXAnimationSet::FromKeyframes(MoveSet("a", 0));
  auto b = D3DXAnimationSet::FromKeyframes(MoveSet("b", 0));
  // b holds x = 8 throughout.
  XAnimationSetData held = MoveSet("b");
  held.tracks[0].translations = {{0, {8, 0, 0}}, {30, {8, 0, 0}}};
  b = D3DXAnimationSet::FromKeyframes(held);
  D3DXAnimationController c(1, 2, 2, 8);
  D3DXMATRIX bone = kIdentityMatrix;
  c.RegisterAnimationOutput("bone", &bone);
  c.RegisterAnimationSet(a);
  c.RegisterAnimationSet(b);
  c.SetTrackAnimationSet(0, a);
  c.SetTrackAnimationSet(1, b);
  c.SetTrackEnable(0, true);
  c.SetTrackWeight(0, 1);
  c.SetTrackEnable(1, true);
  c.SetTrackWeight(1, 0);
  EXPECT_NE(c.KeyTrackWeight(0, 0, 0, 1, D3DXTRANSITION_LINEAR), 0u);
  EXPECT_NE(c.KeyTrackWeight(1, 1, 0, 1, D3DXTRANSITION_LINEAR), 0u);
  EXPECT_NE(c.KeyTrackEnable(0, false, 1), 0u);
  c.AdvanceTime(0.25, nullptr);
  EXPECT_NEAR(bone._41, 2.0f, 1e-4f);  // a quarter of the way to b
  D3DXTRACK_DESC d;
  c.GetTrackDesc(0, &d);
  EXPECT_NEAR(d.Weight, 0.75f, 1e-6f);
  c.AdvanceTime(1.0, nullptr);
  c.GetTrackDesc(0, &d);
  EXPECT_FALSE(d.Enable);
  EXPECT_EQ(d.Weight, 0.0f);
  EXPECT_NEAR(bone._41, 8.0f, 1e-4f);
  // Unkeyed events never happen; a full event table gives no handle.
  D3DXAnimationController small(1, 1, 2, 1);
  EXPECT_NE(small.KeyTrackEnable(0, true, 5), 0u);
  EXPECT_EQ(small.KeyTrackEnable(1, true, 5), 0u);
  small.UnkeyAllTrackEvents(0);
  small.AdvanceTime(10, nullptr);
  small.GetTrackDesc(0, &d);
  EXPECT_FALSE(d.Enable);
  EXPECT_EQ(small.KeyTrackEnable(5, true, 0), 0u);  // no such track
}

TEST(D3DXAnimation, CallbackKeysFireOncePerPass) {
  int keyA = 0, keyB = 0;
  auto source = D3DXAnimationSet::FromKeyframes(MoveSet("walk"));
  auto set = D3DXCreateCompressedAnimationSet("walk", 30, D3DXPLAY_LOOP, source->Compress(D3DXCOMPRESS_DEFAULT, 0),
                                              {{15, &keyB}, {0, &keyA}, {29, nullptr}});
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->IsCompressed());
  EXPECT_EQ(set->GetCallbacks()[0].pCallbackData, &keyA);  // sorted by time
  D3DXAnimationController c(1, 1, 2, 4);
  c.RegisterAnimationSet(set);
  c.SetTrackAnimationSet(1, set);
  c.SetTrackEnable(1, true);
  c.SetTrackSpeed(1, 1);
  c.SetTrackWeight(1, 1);
  Recorder r;
  c.AdvanceTime(0.25, &r);  // the key at the start fires on the first move
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0], std::make_pair(1u, static_cast<void*>(&keyA)));
  c.AdvanceTime(0.25, &r);  // reaches 0.5 exactly: key B
  ASSERT_EQ(r.calls.size(), 2u);
  EXPECT_EQ(r.calls[1].second, &keyB);
  c.AdvanceTime(0.25, &r);
  EXPECT_EQ(r.calls.size(), 2u);
  c.AdvanceTime(1.0, &r);  // 0.75 -> 1.75: end key, then A and B of the next lap
  ASSERT_EQ(r.calls.size(), 5u);
  EXPECT_EQ(r.calls[2].second, nullptr);
  EXPECT_EQ(r.calls[3].second, &keyA);
  EXPECT_EQ(r.calls[4].second, &keyB);
  c.SetTrackEnable(1, false);  // disabled tracks report nothing
  c.AdvanceTime(1.0, &r);
  EXPECT_EQ(r.calls.size(), 5u);
}

TEST(D3DXAnimation, CloneCopiesSetsTracksAndClockButNotOutputs) {
  auto set = D3DXAnimationSet::FromKeyframes(MoveSet("walk"));
  D3DXAnimationController c(1, 1, 2, 4);
  D3DXMATRIX bone = kIdentityMatrix;
  c.RegisterAnimationOutput("bone", &bone);
  c.RegisterAnimationSet(set);
  c.SetTrackAnimationSet(0, set);
  c.SetTrackEnable(0, true);
  c.SetTrackSpeed(0, 1);
  c.SetTrackWeight(0, 1);
  c.AdvanceTime(0.5, nullptr);
  auto copy = c.CloneAnimationController(1, 1, 2, 4);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetNumAnimationSets(), 1u);
  EXPECT_DOUBLE_EQ(copy->GetTime(), 0.5);
  D3DXMATRIX other = kIdentityMatrix;
  copy->RegisterAnimationOutput("bone", &other);
  copy->AdvanceTime(0.25, nullptr);
  EXPECT_NEAR(other._41, 7.5f, 1e-4f);
  EXPECT_NEAR(bone._41, 5.0f, 1e-4f);  // the first controller's output is untouched
  EXPECT_EQ(c.UnregisterAnimationSet(set), S_OK);
  std::shared_ptr<D3DXAnimationSet> onTrack;
  c.GetTrackAnimationSet(0, &onTrack);
  EXPECT_FALSE(onTrack);
}

TEST(D3DXAnimation, RotationKeysOfAnExportedModelGiveItsRestPose) {
  // This exporter's first keys hold the pose its frames were written in, and the
  // skin's bone offsets undo that pose: the keys must reproduce both.
  std::ifstream in(testkit::ExternalTestData() / "x" / "anim_test.x", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  XHierarchy h;
  std::string why;
  ASSERT_EQ(D3DXLoadHierarchyFromXInMemory(bytes.data(), bytes.size(), &h, &why), S_OK) << why;
  ASSERT_EQ(h.animationSets.size(), 1u);
  auto set = D3DXAnimationSet::FromKeyframes(h.animationSets[0]);
  const XFrameData* joint1 = nullptr;
  for (const auto& f : h.root->children)
    if (f->name == "joint1") joint1 = f.get();
  ASSERT_TRUE(joint1);
  ASSERT_EQ(joint1->children.size(), 1u);
  const XFrameData* joint2 = joint1->children[0].get();
  const XBone& bone1 = h.root->children[0]->meshes.at(0).skin->bones.at(0);
  ASSERT_EQ(bone1.name, "joint1");

  D3DXMATRIX pose1, pose2;
  ASSERT_TRUE(set->GetTransform(1.0 / 24, "joint1", &pose1));  // the first key, tick 1 at 24 ticks a second
  ASSERT_TRUE(set->GetTransform(1.0 / 24, "joint2", &pose2));
  for (int k = 0; k < 16; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(pose1.m[k / 4][k % 4], joint1->transform.m[k / 4][k % 4], 2e-3f);
    EXPECT_NEAR(pose2.m[k / 4][k % 4], joint2->transform.m[k / 4][k % 4], 2e-3f);
  }
  D3DXMATRIX skinned = bone1.offset * pose1;  // joint1 hangs from the identity root
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(skinned.m[k / 4][k % 4], kIdentityMatrix.m[k / 4][k % 4], 5e-3f) << k;
  // Frames 1-10 bend the upper bone about the world x axis: joint2's tip leaves the y axis in z only.
  D3DXMATRIX bent;
  ASSERT_TRUE(set->GetTransform(10.0 / 24, "joint2", &bent));
  D3DXVECTOR3 tip(6, 0, 0), world;
  D3DXMATRIX chain = bent * pose1;
  D3DXVec3TransformCoord(&world, &tip, &chain);
  EXPECT_NEAR(world.x, 0.0f, 1e-3f);
  EXPECT_GT(std::fabs(world.z), 2.0f);
}

}  // namespace
