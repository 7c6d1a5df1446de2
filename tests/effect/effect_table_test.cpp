// The effect table: slot reuse, start delays, pause mask, update groups, the
// survive-ending bit, layer drawing with its states, wholesale deletion and
// the handles that go stale with it; the effect context's camera and fog.

#include <cmath>
#include <cstring>

#include "tests/effect/EffectFixture.h"

namespace {

using EffectTable = EffectTest;

// Free slots work as a stack: b is deleted last, so its slot 1 goes out first. The table stays at
// 2 entries because both new effects fit into the gaps.
TEST_F(EffectTable, FreedSlotsAreReusedLastFreedFirst) {
  auto* a = new ProbeEffect;
  auto* b = new ProbeEffect;
  EXPECT_EQ(a->slot_, 0);
  EXPECT_EQ(b->slot_, 1);
  delete a;
  delete b;
  auto* c = new ProbeEffect;
  auto* d = new ProbeEffect;
  EXPECT_EQ(c->slot_, 1);  // B's slot, freed last
  EXPECT_EQ(d->slot_, 0);
  EXPECT_EQ(CEffect::TableCount(), 2u);
  EXPECT_EQ(CEffect::LiveCount(), 2u);
}

TEST_F(EffectTable, RegisterAtEndAppendsEvenWithFreeSlots) {
  auto* a = new ProbeEffect;
  new ProbeEffect;
  delete a;
  EXPECT_EQ(CEffect::RegisterAtEnd(nullptr), 2);
  // The null entry is taken out again, so the table is left as it was before the call.
  CEffect::Unregister(2);
}

// A negative age is the delay. Four frames of 0.125 bring −0.5 to 0, and that frame is the first
// update, with a step of 0; the fifth passes on 0.125. These are binary fractions, so the sums are
// exact and can be compared for equality.
TEST_F(EffectTable, ADelayedEffectWaitsThenStartsWithAStepOfZero) {
  auto* e = new ProbeEffect(2);
  e->age_ = -0.5;
  for (int i = 0; i < 3; ++i) Frame(0.125, {2});  // 0.375 s: still waiting
  EXPECT_TRUE(e->steps.empty());
  EXPECT_EQ(e->draws, 0);
  Frame(0.125, {2});  // the age reaches 0: first update, step 0, then drawn
  ASSERT_EQ(e->steps.size(), 1u);
  EXPECT_EQ(e->steps[0], 0.0);
  EXPECT_EQ(e->draws, 1);
  Frame(0.125, {2});
  EXPECT_EQ(e->steps.back(), 0.125);
  EXPECT_EQ(e->age_, 0.125);
}

TEST_F(EffectTable, AnEffectEndingOnItsFirstUpdateIsNeverDrawn) {
  auto* e = new ProbeEffect(2);
  // Counted outside the effect, which the table has deleted by the time the count is read.
  int draws = 0;
  e->onDraw = [&] { ++draws; };
  e->keep = false;
  Frame(0.1, {2});
  EXPECT_EQ(draws, 0);
  EXPECT_EQ(CEffect::LiveCount(), 0u);
}

// The first frame steps by 0 for both. The two paused frames add 0.25 each to the ambient effect,
// while the ordinary one is still updated and drawn, with a step of 0 and its age unchanged.
TEST_F(EffectTable, ThePauseMaskFreezesAgeButStillDraws) {
  auto* ordinary = new ProbeEffect(2);
  auto* ambient = new ProbeEffect(2);
  ambient->updateGroup_ = kGroupAmbientScene;
  Frame(0.25, {2});
  CEffect::PauseMask() = kGroupAmbientScene;
  Frame(0.25, {2});
  Frame(0.25, {2});
  // The mask is shared by the whole table, so it is opened again once the paused frames are done.
  CEffect::PauseMask() = 0xFFFFFFFFu;
  EXPECT_EQ(ordinary->age_, 0.0);
  EXPECT_EQ(ambient->age_, 0.5);
  EXPECT_EQ(ordinary->draws, 3);
  EXPECT_EQ(ordinary->steps, (std::vector<double>{0, 0, 0}));
}

// An effect made while a kGroupCreation effect updates takes over that group. The flag must be
// down again after the loop, or the last effect here, made outside any update, would join the
// group too.
TEST_F(EffectTable, EffectsMadeByAGroupTwoEffectJoinGroupTwo) {
  ProbeEffect* child = nullptr;
  auto* parent = new ProbeEffect(kLogicLayer, [&](ProbeEffect&, double) {
    if (!child) child = new ProbeEffect;
    return true;
  });
  parent->updateGroup_ = kGroupCreation;
  auto* outside = new ProbeEffect;
  Frame(0.1);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->updateGroup_, kGroupCreation);
  EXPECT_EQ(outside->updateGroup_, kGroupOrdinary);
  EXPECT_FALSE(CEffect::CreationGroupFlag());
  EXPECT_EQ((new ProbeEffect)->updateGroup_, kGroupOrdinary);
}

// With the bit set, an effect that ends leaves its slot, its layer and the live count but is not
// deleted, so the test has to delete it.
TEST_F(EffectTable, TheSurviveEndingBitLeavesTheObjectToItsOwner) {
  auto* e = new ProbeEffect(2);
  e->flags_ |= kEffectSurviveEnding;
  e->keep = false;
  int32_t slot = e->slot_;
  Frame(0.1, {2});
  EXPECT_EQ(CEffect::At(size_t(slot)), nullptr);
  EXPECT_EQ(CEffect::LiveCount(), 0u);
  EXPECT_EQ(CEffect::LayerCount(2), 0);
  EXPECT_FALSE(e->flags_ & kEffectRegistered);
  EXPECT_TRUE(e->flags_ & kEffectUpdated);
  auto* other = new ProbeEffect;  // takes the freed slot
  delete e;                       // the owner's delete leaves the table alone
  // Were the destructor to clear its old slot regardless, it would throw out the effect that now
  // lives there.
  EXPECT_EQ(CEffect::At(size_t(slot)), other);
}

TEST_F(EffectTable, DrawLayerSetsEachLayersStatesAndRestoresThem) {
  struct Seen {
    // All fields are uint32_t, so the struct has no padding and memcmp can compare two readings.
    uint32_t alphaRef, alphaFunc, alphaTest, blend, src, dst, colorOp, lighting, fog, specular;
  };
  auto read = [&] {
    Seen s{};
    device_->GetRenderState(D3DRS_ALPHAREF, &s.alphaRef);
    device_->GetRenderState(D3DRS_ALPHAFUNC, &s.alphaFunc);
    device_->GetRenderState(D3DRS_ALPHATESTENABLE, &s.alphaTest);
    device_->GetRenderState(D3DRS_ALPHABLENDENABLE, &s.blend);
    device_->GetRenderState(D3DRS_SRCBLEND, &s.src);
    device_->GetRenderState(D3DRS_DESTBLEND, &s.dst);
    device_->GetTextureStageState(0, D3DTSS_COLOROP, &s.colorOp);
    device_->GetRenderState(D3DRS_LIGHTING, &s.lighting);
    device_->GetRenderState(D3DRS_FOGENABLE, &s.fog);
    device_->GetRenderState(D3DRS_SPECULARENABLE, &s.specular);
    return s;
  };
  // Switched on so that the zeros seen in layer 5 come from DrawLayer, and so that a missing
  // restore would show afterwards.
  device_->SetRenderState(D3DRS_LIGHTING, 1);
  device_->SetRenderState(D3DRS_FOGENABLE, 1);
  device_->SetRenderState(D3DRS_SPECULARENABLE, 1);
  Seen before = read();
  std::vector<std::pair<int32_t, Seen>> seen;
  std::vector<ProbeEffect*> effects;
  for (int32_t layer : {0, 2, 3, 5}) {
    auto* e = new ProbeEffect(layer);
    // The layer's states hold only while it is being drawn, so they are read inside the draw
    // callback. The layer number is copied because the loop variable is gone by then.
    e->onDraw = [&, layer] { seen.push_back({layer, read()}); };
    effects.push_back(e);
  }
  Frame(0.1);
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 1, 2, 3);
  // An offset that is easy to recognise, to see that the world matrix is unchanged once the layers
  // are drawn.
  device_->SetTransform(D3DTS_WORLD, &world);

  CEffect::DrawLayer(0, 0xFFFFFFFFu);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second.alphaRef, 8u);
  EXPECT_EQ(seen[0].second.alphaFunc, uint32_t(D3DCMP_GREATEREQUAL));
  EXPECT_EQ(seen[0].second.alphaTest, 1u);
  EXPECT_EQ(seen[0].second.blend, 1u);
  EXPECT_EQ(seen[0].second.src, uint32_t(D3DBLEND_SRCALPHA));
  EXPECT_EQ(seen[0].second.dst, uint32_t(D3DBLEND_INVSRCALPHA));

  seen.clear();
  CEffect::DrawLayer(3, 0xFFFFFFFFu);  // layer 3 with MODULATE2X, then layer 2 without
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, 3);
  EXPECT_EQ(seen[0].second.colorOp, uint32_t(D3DTOP_MODULATE2X));
  EXPECT_EQ(seen[1].first, 2);
  EXPECT_EQ(seen[1].second.colorOp, before.colorOp);
  // The current layer stays at the one asked for, though layer 2 was drawn last.
  EXPECT_EQ(CEffect::CurrentLayer(), 3);

  seen.clear();
  CEffect::DrawLayer(5, 0xFFFFFFFFu);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second.lighting, 0u);
  EXPECT_EQ(seen[0].second.fog, 0u);
  EXPECT_EQ(seen[0].second.specular, 0u);

  Seen after = read();
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  D3DMATRIX back;
  device_->GetTransform(D3DTS_WORLD, &back);
  EXPECT_EQ(back.m[3][0], 1.0f);
  EXPECT_EQ(back.m[3][2], 3.0f);
  EXPECT_FALSE(CEffectContext::Get().captured);
}

TEST_F(EffectTable, LayerOneDrawsLayerTwoAndAnEmptyLayerTouchesNothing) {
  auto* two = new ProbeEffect(2);
  Frame(0.1);
  size_t serial = device_->serials_[IDirect3DDevice9::kGroupPipeline];
  CEffect::DrawLayer(4, 0xFFFFFFFFu);
  EXPECT_EQ(device_->serials_[IDirect3DDevice9::kGroupPipeline], serial);
  EXPECT_EQ(two->draws, 0);
  CEffect::DrawLayer(1, 0xFFFFFFFFu);
  EXPECT_EQ(two->draws, 1);
}

// Both effects are in layer 6, but only the one whose drawMask_ matches the mask passed in is
// drawn.
TEST_F(EffectTable, DrawMasksSelectEffects) {
  auto* ambient = new ProbeEffect(6);
  ambient->drawMask_ = kGroupAmbientScene;
  auto* ordinary = new ProbeEffect(6);
  Frame(0.1);
  CEffect::DrawLayer(6, kGroupAmbientScene);
  EXPECT_EQ(ambient->draws, 1);
  EXPECT_EQ(ordinary->draws, 0);
}

TEST_F(EffectTable, DeleteAllEmptiesTheTableAndStalesEveryHandle) {
  auto* a = new ProbeEffect;
  EffectHandle handle = a->Handle();
  EXPECT_EQ(CEffect::Resolve(handle), a);
  CEffect::DeleteAll();
  EXPECT_EQ(CEffect::TableCount(), 0u);
  auto* b = new ProbeEffect;
  EXPECT_EQ(b->slot_, 0);
  // Same slot, another effect: the old handle must not reach it.
  EXPECT_EQ(CEffect::Resolve(handle), nullptr);
  // A stale handle deletes nothing, yet DeleteLive still clears the handle itself.
  CEffect::DeleteLive(handle);
  EXPECT_EQ(CEffect::At(0), b);
  EXPECT_FALSE(handle);
}

TEST_F(EffectTable, AHandleGoesStaleWhenItsSlotIsReused) {
  auto* a = new ProbeEffect;
  EffectHandle handle = a->Handle();
  a->keep = false;
  Frame(0.1);  // the table deletes A
  auto* b = new ProbeEffect;
  EXPECT_EQ(b->slot_, handle.slot);
  EXPECT_EQ(CEffect::Resolve(handle), nullptr);
  CEffect::DeleteLive(handle);
  EXPECT_EQ(CEffect::LiveCount(), 1u);
  EffectHandle live = b->Handle();
  CEffect::DeleteLive(live);
  EXPECT_EQ(CEffect::LiveCount(), 0u);
}

// The end of the update loop is fixed before it starts. The late effect is appended behind it, so
// its first update, with a step of 0, comes a frame later.
TEST_F(EffectTable, EffectsMadeDuringTheLoopBeyondItsEndWaitForTheNextFrame) {
  ProbeEffect* late = nullptr;
  new ProbeEffect(kLogicLayer, [&](ProbeEffect&, double) {
    if (!late) late = new ProbeEffect;
    return true;
  });
  Frame(0.1);
  ASSERT_NE(late, nullptr);
  EXPECT_TRUE(late->steps.empty());
  Frame(0.1);
  EXPECT_EQ(late->steps, std::vector<double>{0.0});
}

using EffectContext = EffectTest;

// The camera stands 10 units from its target and looks along +z. The pixel scale is cot(22.5°) =
// 2.414, divided by 4/3 and times 320, about 579.
TEST_F(EffectContext, CaptureTakesTheCamera) {
  CEffectContext::Capture();
  const CEffectContext& c = CEffectContext::Get();
  EXPECT_TRUE(c.captured);
  EXPECT_FLOAT_EQ(c.distance, 10.0f);
  EXPECT_FLOAT_EQ(c.forward.z, 1.0f);
  EXPECT_FLOAT_EQ(c.yaw, 0.0f);
  EXPECT_FLOAT_EQ(c.pitch, 0.0f);
  EXPECT_FLOAT_EQ(c.halfWidth, 320.0f);
  EXPECT_FLOAT_EQ(c.xOffset, 1.0f);
  // One world unit at depth 1 covers cot(fov / 2) / aspect × half width pixels.
  EXPECT_NEAR(c.pixelScale, 1.0f / std::tan(D3DX_PI / 8) / (640.0f / 480.0f) * 320.0f, 1e-3);
}

// With eye and target in one place the view direction has no length, and dividing by it would give
// NaN, so Capture keeps the values it had.
TEST_F(EffectContext, AnEyeOnTheTargetKeepsTheLastCameraValues) {
  D3DXVECTOR3 same(0, 0, 0), up(0, 1, 0);
  D3D_SetView(&same, &same, &up);
  CEffectContext::Capture();
  const CEffectContext& c = CEffectContext::Get();
  EXPECT_EQ(c.pitch, 0.0f);
  EXPECT_EQ(c.forward, D3DXVECTOR3(0, 0, 1));
  EXPECT_FALSE(std::isnan(c.right.x));

  // Looking straight down needs an up vector other than y, which would be parallel to the view.
  D3DXVECTOR3 eye(0, 10, 0), at(0, 0, 0), side(0, 0, 1);
  D3D_SetView(&eye, &at, &side);
  CEffectContext::Capture();
  // The context is shared and c only refers to it, so the pitch is copied before the next Capture.
  float pitch = c.pitch;
  D3D_SetView(&at, &at, &side);
  CEffectContext::Capture();
  EXPECT_EQ(c.pitch, pitch);
  EXPECT_FLOAT_EQ(c.forward.y, -1.0f);
}

TEST_F(EffectContext, FogFactorByMode) {
  CEffectContext& c = CEffectContext::Get();
  // The modes are Direct3D's: 3 is linear, 1 exponential, 0 none. Linear gives (20 − 15) / (20 −
  // 10) = 0.5, and 127.5 is cut to 127 in the top byte; the colour below it stays. Depths before
  // the start and past the end clamp to 255 and 0.
  c.fogMode = 3;
  c.fogDensityOrStart = 10;
  c.fogEnd = 20;
  EXPECT_EQ(CEffectContext::FogFactor(15, 0x00123456) >> 24, 127u);
  EXPECT_EQ(CEffectContext::FogFactor(5, 0) >> 24, 255u);
  EXPECT_EQ(CEffectContext::FogFactor(25, 0x00123456), 0x00123456u);
  c.fogEnd = 10;  // end equal to start, depth at the end: 0/0
  EXPECT_EQ(CEffectContext::FogFactor(10, 0x00123456), 0xFF123456u);
  c.fogMode = 1;
  c.fogDensityOrStart = 0.5f;
  EXPECT_EQ(CEffectContext::FogFactor(2, 0) >> 24, uint32_t(std::exp(-1.0f) * 255.0f));
  c.fogMode = 0;
  EXPECT_EQ(CEffectContext::FogFactor(2, 0xAB000000), 0xAB000000u);
}

TEST_F(EffectContext, CaptureReadsTheDevicesFog) {
  // Direct3D takes fog distances as the bits of a float inside a DWORD; memcpy copies them without
  // a numeric conversion.
  auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  };
  device_->SetRenderState(D3DRS_FOGENABLE, 1);
  device_->SetRenderState(D3DRS_FOGTABLEMODE, 3);
  device_->SetRenderState(D3DRS_FOGSTART, bits(5));
  device_->SetRenderState(D3DRS_FOGEND, bits(50));
  device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF808080);
  CEffectContext::Capture();
  const CEffectContext& c = CEffectContext::Get();
  EXPECT_TRUE(c.fogEnabled);
  EXPECT_EQ(c.fogMode, 3);
  EXPECT_EQ(c.fogDensityOrStart, 5.0f);
  EXPECT_EQ(c.fogEnd, 50.0f);
  EXPECT_EQ(c.fogColor, 0xFF808080u);
}

}  // namespace
