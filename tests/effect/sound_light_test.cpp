// Effect sounds with their guard, effect lights on the device's light
// slots, the auto light's fade, and the composition toolkit.

#include "effect/EffectLight.h"
#include "tests/effect/EffectToolkit.h"
#include "effect/SoundEffect.h"
#include "tests/effect/EffectFixture.h"

namespace {

using EffectSounds = EffectTest;

TEST_F(EffectSounds, TheGuardPlaysARepeatOncePerFiftyMilliseconds) {
  auto& plays = recorder_.audio.plays;
  // The return value tells the outcomes apart: 0 when the sound was played now, 1 when nothing was
  // played but nothing failed (guarded, delayed or muted), negative when the sound could not be
  // found.
  EXPECT_EQ(CSoundEffect::Play("se904", 100, 0), 0);
  EXPECT_EQ(CSoundEffect::Play("se904", 100, 0), 1);
  EXPECT_EQ(plays.size(), 1u);
  Frame(0.025);
  EXPECT_EQ(CSoundEffect::Play("se904", 100, 0), 1);
  EXPECT_EQ(plays.size(), 1u);
  Frame(0.025);  // 0.05 s of frame time have passed
  CSoundEffect::Play("se904", 100, 0);
  EXPECT_EQ(plays.size(), 2u);
  EXPECT_NE(plays[0].path.find("sound"), std::string::npos);
}

TEST_F(EffectSounds, ADelayedSoundPlaysLaterAndIsDeleted) {
  // A delayed sound lives as an effect until its wait is over, which is why the live count is 1
  // here and returns to 0 once it has played.
  EXPECT_EQ(CSoundEffect::Play("ef064", 100, 0.3), 1);
  EXPECT_EQ(CEffect::LiveCount(), 1u);
  for (int i = 0; i < 4; ++i) Frame(0.0625);  // 0.25 s
  EXPECT_TRUE(recorder_.audio.plays.empty());
  Frame(0.0625);  // 0.3125 s: the wait is over
  EXPECT_EQ(recorder_.audio.plays.size(), 1u);
  EXPECT_EQ(CEffect::LiveCount(), 0u);
}

TEST_F(EffectSounds, VolumeIsClampedBeforeTheDecibelShift) {
  // Volume is clamped to 0..100, taken as a percentage of the setting, then shifted down by 10000.
  // So 10000 and 50 give 5000 - 10000 = -5000, 150 counts as 100 and gives 0, and -20 counts as 0
  // and gives -10000.
  struct Case {
    int32_t setting, volume, want;
  } cases[] = {{10000, 50, -5000}, {10000, 150, 0}, {8000, 100, -2000}, {10000, -20, -10000}};
  int n = 0;
  for (const Case& c : cases) {
    GetEffectSettings().soundVolume = c.setting;
    // No frame passes between the cases, so a repeated name would be held back by the guard; each
    // case gets a name of its own.
    std::string name = "s" + std::to_string(n++);
    CSoundEffect::Play(name, c.volume, 0);
    ASSERT_FALSE(recorder_.audio.plays.empty());
    EXPECT_EQ(recorder_.audio.plays.back().volume, c.want) << c.setting << " " << c.volume;
  }
}

TEST_F(EffectSounds, MutedSoundsAreDroppedAndDelayedOnesToo) {
  GetEffectSettings().soundVolume = 0;
  EXPECT_EQ(CSoundEffect::Play("a", 100, 0), 1);
  CSoundEffect::Play("b", 100, 0.1);
  // The frames add up to 0.25 s, well past the 0.1 s delay, so a delayed sound that had kept its
  // request would have played by now.
  for (int i = 0; i < 4; ++i) Frame(0.0625);
  EXPECT_TRUE(recorder_.audio.plays.empty());
  EXPECT_EQ(CEffect::LiveCount(), 0u);
}

TEST_F(EffectSounds, AMissingSoundFailsQuietlyLoggedOnceAndKeepsItsGuard) {
  // The recorder matches full paths, so the name goes through GetFilePath just as a real lookup
  // would.
  recorder_.audio.missing.insert(GetFilePath(file_kind::kSound, "gone"));
  EXPECT_LT(CSoundEffect::Play("gone", 100, 0), 0);
  EXPECT_TRUE(CSoundEffect::Guarded("gone"));
  // 0.1 s outlasts the 50 ms guard, so the next call is a real second attempt that fails again,
  // not a guarded repeat.
  Frame(0.1);
  EXPECT_LT(CSoundEffect::Play("gone", 100, 0), 0);
  std::string log = testkit::LogText();
  EXPECT_NE(log.find("effect sound not found: gone"), std::string::npos);
  // First and last occurrence coincide, so the name stands in the log exactly once although two
  // attempts failed.
  EXPECT_EQ(log.find("gone"), log.rfind("gone"));
}

// Without this reset, a sound started right after a full clear could be swallowed by a guard left
// from before it.
TEST_F(EffectSounds, DeleteAllEmptiesTheGuard) {
  CSoundEffect::Play("x", 100, 0);
  CEffect::DeleteAll();
  EXPECT_FALSE(CSoundEffect::Guarded("x"));
}

class EffectLights : public EffectTest {
 protected:
  // The tests do not delete these lights themselves, except where freeing a slot is the point; the
  // effect system holds them. Fade-in is in seconds.
  efEffect::CLight* Light(float intensity = 2, double fadeIn = 1) {
    float p[3] = {0, 0, 0}, c[4] = {1, 1, 1, 1};
    return new efEffect::CLight(p, c, T_LERP, fadeIn, intensity);
  }
  int32_t Enabled(uint32_t index) {
    // Starting from 0 makes a failed query read as "off".
    int32_t on = 0;
    device_->GetLightEnable(index, &on);
    return on;
  }
  uint32_t MaxLights() {
    D3DCAPS9 caps;
    device_->GetDeviceCaps(&caps);
    return caps.MaxActiveLights;
  }
};

TEST_F(EffectLights, TwoLightsTakeSlotsOneAndTwo) {
  auto* a = Light();
  auto* b = Light();
  // Slots are handed out by SetAll, so index_ is meaningful for these checks only after it has
  // run.
  efEffect::CLight::SetAll();
  EXPECT_EQ(a->index_, 1);
  EXPECT_EQ(b->index_, 2);
  EXPECT_EQ(Enabled(1), 1);
  EXPECT_EQ(Enabled(0), 0);  // the scene's own light is never touched
}

TEST_F(EffectLights, ASurplusLightWaitsForAFreedSlot) {
  std::vector<efEffect::CLight*> lights;
  // Slot 0 is left out, so MaxLights() - 1 lights fill the rest. On a device with 8 slots, seven
  // lights take 1 to 7 and the extra one keeps -1.
  for (uint32_t i = 1; i < MaxLights(); ++i) lights.push_back(Light());
  auto* extra = Light();
  efEffect::CLight::SetAll();
  EXPECT_EQ(extra->index_, -1);
  // The index is saved first because the light's memory is gone after the delete.
  int32_t freed = lights[0]->index_;
  delete lights[0];  // switches its device light off
  EXPECT_EQ(Enabled(uint32_t(freed)), 0);
  efEffect::CLight::SetAll();
  EXPECT_EQ(extra->index_, freed);
}

TEST_F(EffectLights, FadeInRaisesTheRange) {
  auto* l = Light(2, 1);
  Frame(0);
  Frame(0.5);
  EXPECT_FLOAT_EQ(l->level_, 0.5f);
  // Half way through the one-second fade the level is 0.5, and 0.5 times the intensity 2 gives the
  // 1.0 that kRangePerRadius multiplies.
  EXPECT_FLOAT_EQ(l->light_.Range, 1.0f * kRangePerRadius);
  auto* dark = Light(2, 0);
  Frame(0.5);
  EXPECT_EQ(dark->light_.Range, 0.0f);
  // A light with no range also gets kNoReach as its constant attenuation.
  EXPECT_EQ(dark->light_.Attenuation0, kNoReach);
}

TEST_F(EffectLights, AnAutoLightFadesInHoldsFadesOutAndIsGone) {
  float p[3] = {0, 1, 0}, c[4] = {1, 0.5f, 0, 1};
  // The last three numbers are fade-in, hold and fade-out, so the fade-out begins at 0.25 + 0.25 =
  // 0.5 s and lasts 0.5 s.
  efEffect::CAutoLight* a = efEffect::SpawnAutoLight(p, c, 4, 0.25, 0.25, 0.5);
  ASSERT_NE(a, nullptr);
  efEffect::CLight* light = a->Light();
  ASSERT_NE(light, nullptr);
  EffectHandle lh = light->Handle();
  EffectHandle ah = a->Handle();  // the companion is gone by the time it is asked for
  Frame(0);
  for (int i = 0; i < 4; ++i) Frame(0.125);  // age 0.5: the fade-out starts
  EXPECT_EQ(CEffect::Resolve(ah), nullptr);
  ASSERT_NE(CEffect::Resolve(lh), nullptr);
  EXPECT_TRUE(light->dieAfterFadeOut_);
  // The light's slot comes after its companion's, so it already aged 0.125
  // into the fade in that frame.
  EXPECT_FLOAT_EQ(light->level_, 0.75f);
  // The fade has now run 0.125 + 0.25 = 0.375 s of 0.5 s, which leaves a quarter of the level.
  // Another 0.125 s would finish it, and the three frames below give more than that.
  Frame(0.25);
  EXPECT_FLOAT_EQ(light->level_, 0.25f);
  for (int i = 0; i < 3; ++i) Frame(0.125);
  EXPECT_EQ(CEffect::Resolve(lh), nullptr);
  EXPECT_TRUE(efEffect::CLight::All().empty());
}

TEST_F(EffectLights, DeleteAllLeavesNoDanglingLight) {
  float p[3] = {0, 0, 0}, c[4] = {1, 1, 1, 1};
  efEffect::SpawnAutoLight(p, c, 1, 0.1, 0.1, 0.1);
  efEffect::CLight::SetAll();
  CEffect::DeleteAll();
  EXPECT_TRUE(efEffect::CLight::All().empty());
  EXPECT_EQ(Enabled(1), 0);
  // This call walks the light list again after the clear; a deleted light still listed there would
  // be touched here.
  efEffect::CLight::SetAll();
}

// ---- toolkit ----

struct BurstCounts {
  // Kept outside the effect because Burst is deleted when its timeline ends, while the test reads
  // the counts afterwards.
  int starts = 0, halfway = 0;
};

class Burst : public CEffectTimeline {
 public:
  explicit Burst(BurstCounts& counts) : CEffectTimeline(1.0), counts_(counts) {}
  bool Step(double) override {
    if (Crosses(0)) ++counts_.starts;
    if (Crosses(0.5)) {
      ++counts_.halfway;
      CSoundEffect::Play("ef001", 100, 0);
    }
    // The one-second timeline has room for about eight ticks of 0.125 s, but the cap stops at five
    // in all. The running total lives in made, so it must persist between steps.
    int32_t n = CappedTicks(0.125, made, 5);
    PieceBuilder pieces(2, "");
    for (int32_t i = 0; i < n; ++i) pieces.Billboard(D3DXVECTOR3(0, 0, 0), 1, 0xFFFFFFFF, 0.25);
    return true;
  }
  BurstCounts& counts_;
  int32_t made = 0;
};

using EffectToolkit = EffectTest;

TEST_F(EffectToolkit, ATimelineFiresEventsOnceAndCapsItsCounters) {
  BurstCounts counts;
  new Burst(counts);
  // Eighty frames outlast the one-second timeline, as the zero effect count in the last frame
  // confirms.
  auto frames = recorder_.Run(80, {2});
  EXPECT_EQ(counts.starts, 1);
  EXPECT_EQ(counts.halfway, 1);
  EXPECT_EQ(frames.back().effects, 0u);
  EXPECT_EQ(frames.back().sounds, 1u);
  size_t most = 0;
  for (auto& f : frames) most = std::max(most, f.TotalBillboards());
  EXPECT_GT(most, 0u);
  EXPECT_LE(most, 5u);
}

TEST_F(EffectToolkit, PiecesComeOutTheSameForTheSameSeed) {
  auto run = [&] {
    // Clearing comes first so that pieces of the earlier run are not still in manager 3 when the
    // lives are collected; reseeding then gives both runs the same draws.
    CEffect::DeleteAll();
    GlobalRandom() = Random{5, 6, 7, 8};
    C3DModel m;
    m.CreateGrid(3, 2);
    m.Shatter("", 3, nullptr, nullptr, 1.0, 1.0f);
    std::vector<double> lives;
    for (CBillboard* b : CVertexMgr::Get(3)->billboards_) lives.push_back(b->life_);
    return lives;
  };
  EXPECT_EQ(run(), run());
}

TEST_F(EffectToolkit, TheBuilderMakesModels) {
  PieceBuilder pieces(2, "");
  CEffectModel* band = pieces.Band(D3DXVECTOR3(0, 0, 0), 0, 2, 16, 0xFFFFFFFF, 1, 1);
  CEffectModel* dome = pieces.Sphere(D3DXVECTOR3(0, 0, 0), 3, 8, 4, 0x80FFFFFF, 2, 1);
  // Sixteen segments need seventeen columns, since the seam column is doubled, and two rings of 17
  // make 34 vertices.
  EXPECT_EQ(band->mesh_.VertexCount(), 34u);
  // Each of the 8 * 4 cells is two triangles, hence six indices.
  EXPECT_EQ(dome->mesh_.IndexCount(), 8u * 4u * 6u);
  EXPECT_EQ(recorder_.Census().models, 2u);
}

}  // namespace
