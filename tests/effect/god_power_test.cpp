// The god power strike, numbers 200, 201 and 205, and the polar channel.

#include <cmath>
#include <set>

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/Emitters.h"
#include "effect/GodPower.h"
#include "effect/SoundEffect.h"
#include "effect/Thrust.h"
#include "effect/ThrustHit.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"
#include "tests/effect/PieceLog.h"

namespace {

using efEffect::CGodPower;
using efEffect::CHitThrust2;

constexpr double kStep = EffectRecorder::kStep;

class GodPower : public BattleEffectTest {
 protected:
  static CGodPower* Make(const D3DXVECTOR3& direction = D3DXVECTOR3(0, 1, 0), float size = 15) {
    auto* g = new CGodPower(size, D3DXVECTOR3(1, 2, 3), direction);
    SetAge(g, 0);
    return g;
  }
  /// Live cones of a life (0.3 gathering, 0.4 recoiling).
  static std::vector<CEffectModel*> Cones(double life) {
    std::vector<CEffectModel*> out;
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (auto* m = dynamic_cast<CEffectModel*>(CEffect::At(i)))
        if (m->life_ == life) out.push_back(m);
    return out;
  }
  /// The orbs made in the frame just run (younger than a step), in slot order.
  static std::vector<CBillboard*> NewOrbs() {
    std::vector<CBillboard*> out;
    if (CVertexMgr* m = CVertexMgr::Get(3))
      for (CBillboard* b : m->billboards_)
        // The thrust hit's flat rings share life and alpha but start at size 0.
        if (b && b->life_ == 0.4 && b->age_ < kStep / 2 && (b->base_.color >> 24) == 0x64 &&
            b->base_.size[0] > 0 && !dynamic_cast<CPrimitive*>(b))
          out.push_back(b);
    return out;
  }
  /// Delayed sounds waiting in the table, by name and start delay.
  static std::multiset<std::pair<std::string, double>> Waiting() {
    std::multiset<std::pair<std::string, double>> out;
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (auto* s = dynamic_cast<CSoundEffect*>(CEffect::At(i))) out.insert({s->name_, -s->age_});
    return out;
  }
  static bool Finite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(v[i])) return false;
    return true;
  }
};

TEST_F(GodPower, GathersSixConesFifteenHundredthsApartEachWithItsSounds) {
  auto* g = Make(D3DXVECTOR3(0, 0, 4));
  EXPECT_FLOAT_EQ(g->direction_.z, 1);  // normalised
  auto cones = Cones(0.3);
  ASSERT_EQ(cones.size(), 6u);
  std::multiset<double> ages;
  for (CEffectModel* m : cones) {
    ages.insert(std::round(m->age_ * 100) / 100);
    EXPECT_TRUE(m->align_);
    EXPECT_EQ(m->current_.axis, D3DXVECTOR3(0, 0, 1));
    EXPECT_FLOAT_EQ(m->base_.scale[0], 3.6f * 15);
    EXPECT_FLOAT_EQ(m->base_.scale[1], -2);
    EXPECT_EQ(efEffect::AlphaOf(m->base_.colorA), 0u);
    EXPECT_EQ(efEffect::AlphaOf(m->base_.colorB), 150u);
  }
  EXPECT_EQ(ages, (std::multiset<double>{0, -0.15, -0.3, -0.45, -0.6, -0.75}));
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef109", "ef70z"}));
  std::multiset<std::pair<std::string, double>> waiting;
  for (int i = 1; i < 6; ++i) {
    waiting.insert({"ef109", 0.15 * i});
    waiting.insert({"ef70z", 0.15 * i});
  }
  auto got = Waiting();
  ASSERT_EQ(got.size(), waiting.size());
  for (auto a = got.begin(), b = waiting.begin(); a != got.end(); ++a, ++b) {
    EXPECT_EQ(a->first, b->first);
    EXPECT_NEAR(a->second, b->second, 1e-9);
  }
}

TEST_F(GodPower, StrikesAtNineTenthsWithTheFirstOrbAndConeAndEndsNear136) {
  auto* g = Make(D3DXVECTOR3(1, 0, 0));
  EffectHandle h = g->Handle();
  int frame = 0;
  std::vector<D3DCOLOR> colors;
  double strikeAge = -1;
  while (Listed(h) && frame < 200) {
    const size_t before = Sounds().size();
    Frame(kStep);
    ++frame;
    const double age = frame * kStep;
    for (CBillboard* b : NewOrbs()) colors.push_back(b->base_.color);
    if (strikeAge < 0 && CountEffects<CHitThrust2>() > 0) {
      strikeAge = age;
      // The strike, its first orb and first recoil cone come in one frame.
      EXPECT_EQ(colors.size(), 1u);
      EXPECT_EQ(Cones(0.4).size(), 1u);
      EXPECT_EQ(Sounds().size() - before, 6u);
    }
    if (age < 0.9) {
      ASSERT_EQ(CountEffects<CHitThrust2>(), 0u) << age;
      ASSERT_TRUE(colors.empty()) << age;
    }
  }
  EXPECT_GE(strikeAge, 0.9);
  EXPECT_LT(strikeAge, 0.9 + kStep);
  const double endAge = frame * kStep;
  EXPECT_GE(endAge, 1.36);
  EXPECT_LT(endAge, 1.36 + kStep);
  // Twenty-four orbs cycling through the twelve colours twice.
  const D3DCOLOR table[12] = {0x64FFFFFF, 0x6464FA14, 0x6432C832, 0x646464C8, 0x643232C8, 0x64643296,
                              0x64969632, 0x64C86432, 0x64C85032, 0x64C83232, 0x64C86496, 0x64FFFFFF};
  ASSERT_EQ(colors.size(), 24u);
  for (size_t i = 0; i < colors.size(); ++i) EXPECT_EQ(colors[i], table[i % 12]) << i;
  // Fired once.
  for (const char* name : {"ef044", "ef048", "ef082", "ef703", "ef931", "ef933"})
    EXPECT_EQ(Played(name), 1u) << name;
}

TEST_F(GodPower, OrbsFlyFiveSizesAlongTheDirectionWithoutDepthTest) {
  auto* g = Make(D3DXVECTOR3(0, 0, 1), 2);
  SetAge(g, 0.9 - kStep / 2);
  Frame(kStep);
  auto orbs = NewOrbs();
  ASSERT_EQ(orbs.size(), 1u);
  CBillboard* b = orbs[0];
  EXPECT_EQ(b->depthTest_, 0);
  EXPECT_FLOAT_EQ(b->base_.size[0], 2);
  for (int i = 0; i < 6; ++i) Frame(0.03);
  // From the origin's z of 3 towards 3 + 5 × 2, evenly over its 0.4 s.
  EXPECT_GT(b->age_, 0.1);
  EXPECT_NEAR(b->current_.position[2], 3 + 10 * b->age_ / 0.4, 1e-4);
  EXPECT_FLOAT_EQ(b->current_.position[0], 1);
}

TEST_F(GodPower, ALongFrameFiresOnceAndMakesEveryCrossedPeriodUpToTheCaps) {
  auto* g = Make();
  SetAge(g, 0.875);
  Frame(0.1875);  // to 1.0625: orb boundaries 0.88 … 1.06, cone boundaries 0.9 and 1.0
  EXPECT_EQ(CountEffects<CHitThrust2>(), 1u);
  EXPECT_EQ(g->orbs_, 10u);
  EXPECT_EQ(g->cones_, 2);
  EXPECT_EQ(Cones(0.4).size(), 2u);
  EffectHandle h = g->Handle();
  Frame(0.25);  // more periods than the room left
  EXPECT_EQ(g->orbs_, 22u);
  EXPECT_EQ(g->cones_, 3);
  Frame(5);
  EXPECT_FALSE(Listed(h));
  EXPECT_EQ(Played("ef082"), 1u);

  // One frame from the start past the end does it all at once.
  CEffect::DeleteAll();
  g = Make();
  h = g->Handle();
  Frame(3);
  EXPECT_FALSE(Listed(h));
  EXPECT_EQ(CountEffects<CHitThrust2>(), 1u);
  EXPECT_EQ(Cones(0.4).size(), 3u);
}

TEST_F(GodPower, RecoilConesStartAtTheOriginOnlyWhenStraightUp) {
  struct Case {
    D3DXVECTOR3 direction;
    D3DXVECTOR3 start;
  };
  // The origin is (1, 2, 3), the size 15: 0.8 s is 12.
  const Case cases[] = {{D3DXVECTOR3(0, 2, 0), D3DXVECTOR3(1, 2, 3)},
                        {D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 2, 15)},
                        {D3DXVECTOR3(0, -1, 0), D3DXVECTOR3(1, -10, 3)}};
  for (const Case& c : cases) {
    CEffect::DeleteAll();
    auto* g = Make(c.direction);
    SetAge(g, 0.9 - kStep / 2);
    Frame(kStep);
    auto cones = Cones(0.4);
    ASSERT_EQ(cones.size(), 1u);
    CEffectModel* m = cones[0];
    EXPECT_NEAR(m->base_.position[0], c.start.x, 1e-4f);
    EXPECT_NEAR(m->base_.position[1], c.start.y, 1e-4f);
    EXPECT_NEAR(m->base_.position[2], c.start.z, 1e-4f);
    EXPECT_FLOAT_EQ(m->base_.scale[0], 0.8f * 15);
    EXPECT_FLOAT_EQ(m->base_.scale[1], -8);
    // It closes in on the origin and widens; nothing drawn is undefined.
    for (int f = 0; f < 30; ++f) {
      Frame(kStep);
      for (CEffectModel* n : Cones(0.4)) {
        ASSERT_TRUE(Finite(n->current_.position, 3));
        ASSERT_TRUE(Finite(n->current_.scale, 3));
      }
    }
  }
}

TEST_F(GodPower, ConesWithoutAMeshAreSkippedAndTheTimelineGoesOn) {
  auto device = std::move(D3dapp->Device);  // no device: no mesh can be built
  auto* g = Make();
  EffectHandle h = g->Handle();
  EXPECT_EQ(Cones(0.3).size(), 0u);
  const int frames = RunUntilGone(h);
  D3dapp->Device = std::move(device);
  EXPECT_NEAR(frames * kStep, 1.36, kStep);
  EXPECT_EQ(Played("ef082"), 1u);
}

TEST_F(GodPower, PolarChannelTurnsAndGrowsAlongItsCurve) {
  struct Case {
    float base[2], p1[2];
    double age, life;
    float x, y;
  };
  const float r = std::sqrt(2.0f);
  const Case cases[] = {
      {{0, 0}, {3, 3}, 0.5, 1, 0, -3},         // a fixed point below the centre
      {{0, kPi / 2}, {1, 3}, 0.5, 1, r, -r},   // halfway: a quarter turn's half, radius 2
      {{0, kPi}, {2, 2}, 1, 1, 0, 2},          // the end: half a turn
      {{kPi / 2, kPi}, {1, 5}, 0.3, 0, 1, 0},  // no life: held at the start, like the other channels
  };
  for (const Case& c : cases) {
    float v[2] = {-99, -99};
    EXPECT_TRUE(PolarVec2(v, c.base, c.age, c.life, T_LERP, c.p1, nullptr));
    EXPECT_NEAR(v[0], c.x, 1e-5f) << c.age << " " << c.life;
    EXPECT_NEAR(v[1], c.y, 1e-5f) << c.age << " " << c.life;
  }
}

// ---- compositions ----

class GodPowerCompositions : public GodPower {
 protected:
  static efEffect::CompositionCall Call(const D3DXVECTOR3& target, const D3DXVECTOR3& origin = {0, 0, 0}) {
    efEffect::CompositionCall c;
    c.target = target;
    c.origin = origin;
    c.scale = 3;  // the compositions take their own sizes
    return c;
  }
};

TEST_F(GodPowerCompositions, Number200IsAnUpwardHitInTwoSmokeRingsStartedFifthOfASecondIn) {
  ASSERT_TRUE(RunComposition(200, Call(D3DXVECTOR3(0, 0, 0))));
  EXPECT_EQ(CountEffects<efEffect::CSkillHit10>(), 1u);
  ASSERT_EQ(CountEffects<efEffect::CSmoke>(), 2u);
  for (size_t i = 0; i < CEffect::TableCount(); ++i)
    if (auto* s = dynamic_cast<efEffect::CSmoke*>(CEffect::At(i))) {
      EXPECT_DOUBLE_EQ(s->age_, 0.2);
      EXPECT_FLOAT_EQ(s->centre_.y, 15.0f / 8);
      EXPECT_FLOAT_EQ(s->endRadius_, 15);
      EXPECT_EQ(s->color_, 0xF0F0F0u);
      EXPECT_EQ(s->alpha_, 0x50);
      EXPECT_DOUBLE_EQ(s->interval_, 0.012);
    }
  // The smoke rings end 0.4 s later, at their own 0.6 s.
  Frame(0);
  Frame(0.375);
  EXPECT_EQ(CountEffects<efEffect::CSmoke>(), 2u);
  Frame(0.03125);
  EXPECT_EQ(CountEffects<efEffect::CSmoke>(), 0u);
}

TEST_F(GodPowerCompositions, Number201AimsItsOrangeThrustHitAlongTheHeading) {
  // From the origin at (0, 0, 0) to the point at (10, 0, 0): heading along +x.
  ASSERT_TRUE(RunComposition(201, Call(D3DXVECTOR3(10, 0, 0))));
  ASSERT_EQ(CountEffects<CHitThrust2>(), 1u);
  for (size_t i = 0; i < CEffect::TableCount(); ++i)
    if (auto* hit = dynamic_cast<CHitThrust2*>(CEffect::At(i))) {
      EXPECT_NEAR(hit->direction_.x, 1, 1e-6f);
      EXPECT_NEAR(hit->direction_.z, 0, 1e-6f);
      EXPECT_FLOAT_EQ(hit->scale_, 7.5f);
      EXPECT_FALSE(hit->blue_);
    }
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef703", "ef095", "ef704", "ef933", "ef061", "ef806", "ef060",
                                                "ef073", "ef803"}));
  // 24 stones, three rings across the heading (one late) and 24 sparks.
  auto stones = CountPieces([](const CBillboard& b) { return b.base_.color == 0xC8F08C46; });
  EXPECT_EQ(stones, 24u);
  EXPECT_EQ(CountColored(3, 0x64C86432), 2u);
  EXPECT_EQ(CountColored(3, 0x64FFFFFF), 1u);
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.base_.color == 0x64C86432 && b.age_ == -0.08; }),
            1u);
}

TEST_F(GodPowerCompositions, Number201sRingStonesLieAroundTheHeadingAndFlyAlongIt) {
  efEffect::SpawnEffect201(D3DXVECTOR3(0, 0, 0), 10, kPi / 2);  // heading +x
  size_t ring = 0;
  for (CBillboard* b : PiecesOf(3)) {
    if (b->base_.color != 0xC8F08C46) continue;
    EXPECT_EQ(b->depthTest_, 0);
    EXPECT_LE(b->age_, 0);
    EXPECT_GE(b->age_, -0.2);
    const float k = b->base_.size[0];
    if (k > 0.5f) continue;  // a scattered stone ((0.07 … 0.2) S)
    ++ring;
    // A ring stone ((0.02 … 0.05) S) starts 0.6 S off the heading's line, in its cross plane.
    EXPECT_NEAR(b->base_.position[0], 0, 1e-4f);
    EXPECT_NEAR(std::hypot(b->base_.position[1], b->base_.position[2]), 6, 1e-4f);
  }
  EXPECT_EQ(ring, 12u);
}

TEST_F(GodPowerCompositions, Number201sSecondRingFollowsAndEverythingIsGoneSoonAfterSevenTenths) {
  efEffect::SpawnEffect201(D3DXVECTOR3(0, 0, 0), 15, 0);
  auto stones = [] { return CountPieces([](const CBillboard& b) { return b.base_.color == 0xC8F08C46; }); };
  EXPECT_EQ(stones(), 24u);
  auto waitingRings = [] {
    return CountPieces([](const CBillboard& b) { return b.base_.color == 0x64C86432 && b.age_ < 0; });
  };
  // Stones wait at most 0.2 s and live at most 0.5 s; the thrust hit lives 0.35 s.
  double age = 0;
  while (age < 0.7 - 1e-9) {
    Frame(kStep);
    age += kStep;
    if (age < 0.35) {
      EXPECT_EQ(CountEffects<CHitThrust2>(), 1u) << age;
    }
    // The second ring waits 0.08 s behind the first (pieces made before a
    // frame start ageing in the one after).
    if (age < 0.08) {
      EXPECT_EQ(waitingRings(), 1u) << age;
    } else if (age >= 0.08 + kStep) {
      EXPECT_EQ(waitingRings(), 0u) << age;
    }
  }
  Frame(kStep);
  Frame(kStep);
  EXPECT_EQ(stones(), 0u);
  EXPECT_EQ(CountEffects<CHitThrust2>(), 0u);
  EXPECT_EQ(CountColored(3, 0x64C86432) + CountColored(3, 0x64FFFFFF), 0u);
}

TEST_F(GodPowerCompositions, Number205sKnivesCutOnlyOnceTheirDelayHasPassed) {
  efEffect::SpawnEffect205(D3DXVECTOR3(0, 0, 0), 8);
  for (int f = 1; f <= 40; ++f) {
    Frame(kStep);
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (auto* k = dynamic_cast<efEffect::CKnifeSkill*>(CEffect::At(i))) {
        // A knife still waiting has not cut; one past its first period has.
        if (k->age_ < 0.04) {
          EXPECT_EQ(k->slashes_, 0) << f << " " << k->age_;
        }
        if (k->age_ >= 0.04 + kStep) {
          EXPECT_GE(k->slashes_, 1) << f << " " << k->age_;
        }
      }
  }
}

TEST_F(GodPowerCompositions, Number205SlashesSixteenTimesThreeHundredthsApart) {
  ASSERT_TRUE(RunComposition(205, Call(D3DXVECTOR3(0, 0, 0))));
  std::multiset<double> knives;
  for (size_t i = 0; i < CEffect::TableCount(); ++i)
    if (auto* k = dynamic_cast<efEffect::CKnifeSkill*>(CEffect::At(i))) {
      knives.insert(std::round(-k->age_ * 1000) / 1000);
      EXPECT_FLOAT_EQ(k->size_, 60);
      EXPECT_FLOAT_EQ(k->thickness_, 0.7f);
      EXPECT_FLOAT_EQ(k->position_.y, 5.6f);
      EXPECT_NEAR(std::hypot(k->position_.x, k->position_.z), 11.2f, 1e-4f);
    }
  std::multiset<double> expected;
  for (int j = 0; j < 16; ++j) expected.insert(std::round(30.0 * j) / 1000);
  EXPECT_EQ(knives, expected);
  // Two flashes per slash, the second 0.05 s after the first.
  EXPECT_EQ(CountColored(3, 0xA06464C8), 32u);
  EXPECT_EQ(CountPieces([](const CBillboard& b) {
              return b.base_.color == 0xA06464C8 && std::abs(b.age_ + 0.5) < 1e-9;
            }),
            1u);
  // One slash sound now, fifteen waiting.
  EXPECT_EQ(Played("se908"), 1u);
  EXPECT_EQ(Waiting().count({"se908", 0.03}), 1u);
  // The last slash has made its three cuts by 0.45 + 0.12 s.
  for (int f = 0; f < 40; ++f) Frame(kStep);
  EXPECT_EQ(CountEffects<efEffect::CKnifeSkill>(), 0u);
}

}  // namespace
