/*
 * Emits the status cure and builds the one-call hit bursts used by other compositions.
 * CCureBadStatus spawns pairs of rising, spinning pieces on each Update until its life runs out,
 * and its spread decides both the shape of the volume and the density. The burst functions keep no
 * state: they draw random values, create short-lived pieces, set their motion and fade, and use
 * negative ages for delays. Since the draws come from a shared generator, reordering them changes
 * the look of a seeded run.
 */
#include "effect/StatusCure.h"

#include <algorithm>

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"

namespace efEffect {

// ---- the status cure ----

CCureBadStatus::CCureBadStatus(float size, const D3DXVECTOR3& position, float spread)
    : CEffect(kLogicLayer), position_(position), size_(size), spread_(spread) {
  // The emitter holds both textures through resources_ for its lifetime, and the destructor
  // releases them. Update places its pieces under these same two names.
  resources_.AddTexture("ball_03");
  resources_.AddTexture("cross_00");
  CSoundEffect::Play("ef109", 100, 0);
}

bool CCureBadStatus::Update(double dt) {
  const bool wide = spread_ > 1;
  // 0.4 / 17 is about 0.0235 s, so a life of 7/17 s gives some 17 periods. A wide cure triples
  // that to fill its larger area.
  int32_t n = CountPeriods(0.4 / 17, age_, dt) * (wide ? 3 : 1);
  const float A = size_;
  for (; n > 0; --n) {
    double life = (0.4 + 0.2 * DrawR52()) / 1.7;
    float side = (0.5f + 0.2f * DrawRc()) * A;
    for (int j = 0; j < 2; ++j) {
      const float H = 4 * A;
      D3DXVECTOR3 start;
      if (wide) {
        // The square root spreads points evenly over the disc; a plain draw would crowd them at
        // the centre.
        float radius = std::sqrt(DrawR()) * spread_;
        float z = kTwoPi * DrawR();
        // Drawn in its own statement because C++ leaves the order of two calls within one product
        // open, and the draw order must stay fixed.
        float c = DrawRc();
        float height = c * std::sqrt(DrawR()) * H;
        start = position_ + D3DXVECTOR3(std::cos(z) * radius, height, std::sin(z) * radius);
      } else {
        float d = std::sqrt(DrawR()) * H;
        float z = kTwoPi * DrawR();
        float e = kTwoPi * DrawR();
        // The narrow form scatters starts in all directions up to 4 A from the centre. Here
        // spread_ only selects the branch and does not scale anything.
        start = position_ + Direction(z, e) * d;
      }
      start.y += 0.7f * H;
      // The cross is four times as wide as the glow made with it. They share life and side, but
      // each has its own start point.
      float b = j == 0 ? 2 * side : 0.5f * side;
      auto* p = new CBBAfter(life, MakeBillboardDesc(start, b, b, 0, color_), 3, 1.0 / 17, life);
      if (!Place(p, j == 0 ? "cross_00" : "ball_03")) continue;
      p->depthTest_ = 0;
      MoveTo(p, start + D3DXVECTOR3(0, (4 + 2 * DrawRc()) * A, 0), T_POW2);
      // The angle is 6π, three full turns, on the same curve as the climb.
      TurnTo(p, 18.849556f, T_POW2);
      Fade(p, 0.2f, 0.7f);
    }
  }
  return age_ < kLife;
}

// A spread of exactly 1 fails the test for wide, so this number gets the narrow form.
void SpawnEffect117(const D3DXVECTOR3& P, float s) { new CCureBadStatus(s / 3, P, 1); }

void SpawnEffect118(const D3DXVECTOR3& P, float s) {
  for (int i = 0; i < 60; ++i) {
    float w = std::sqrt(DrawRc()) * s;
    float z = kTwoPi * DrawR();
    D3DXVECTOR3 g = P + D3DXVECTOR3(std::cos(z) * w, 0, std::sin(z) * w);
    float height = (1.2f + 0.3f * DrawRc()) * s;
    float width = (0.02f + 0.02f * DrawRc()) * s;
    // Each streak starts above its ground point g and drops onto it, widening three times and
    // lengthening six times on the way.
    CBillboard* b = MakeStreak(3, "ball_02", g + D3DXVECTOR3(0, height, 0), width, 2 * width, 0x786464C8, 0.7,
                               D3DXVECTOR3(0, 1, 0));
    if (!b) continue;
    MoveTo(b, g, T_POW2);
    GrowTo(b, 3 * width, 12 * width, T_LERP);
    TintTo(b, 0xC86464C8, T_LERP);
    Fade(b, 0.1f, 0.7f);
    // Streaks start 0.01 s apart, the last at 0.59 s, so the cure below, held back 0.6 s, begins
    // once all have started.
    b->age_ = -0.01 * i;
  }
  // The piece size stays at 1 until s passes 12; s = 24 gives 2. The full s goes in as the spread,
  // so s of 1 or less falls back to the narrow form.
  auto* cure = new CCureBadStatus(std::max(1.0f, s / 12), P, s);
  cure->age_ = -0.6;
}

// ---- the shared bursts ----

void SpawnHitSparks(const D3DXVECTOR3& P, float s) {
  // The clamp limits only the size of the sparks. Their speed below uses s itself, so large hits
  // throw farther without giant sparks.
  const float k = std::clamp(s, 1.5f, 4.5f);
  for (int i = 0; i < 16; ++i) {
    double life = 0.25 + 0.1 * DrawR52();
    float side = (0.05f + 0.07f * DrawRc()) * k;
    CBillboard* b = MakeSprite(3, "ball_03", P, side, side, 0, 0xC8C86432, life);
    if (!b) continue;
    b->depthTest_ = 0;
    float v = (0.6f + 0.6f * DrawRc()) * s * 3;
    float e = kTwoPi * DrawR(), z = kTwoPi * DrawR();
    D3DXVECTOR3 u = Direction(z, e);
    // The downward part weakens for small hits: s = 2 gives 33 - 20 = 13, and from s = 4 on it
    // stays at 33.
    Throw(b, D3DXVECTOR3(u.x * v, 3 * s + u.y * v, u.z * v),
          D3DXVECTOR3(0, -(33 - std::max(0.0f, (4 - s) * 10)), 0), T_SQRT);
    Fade(b, 0.2f, 0.8f);
  }
}

namespace {
/// One family: twelve "hit2" needles, or `count` "ball_03" orbs.
void FlyingNeedles(bool orbs, int32_t count, const D3DXVECTOR3& P, D3DCOLOR color, float s, float w,
                   double life, double delay) {
  for (int32_t i = 0; i < count; ++i) {
    float angle = kTwoPi * DrawRc();
    float L = (1.4f + 0.7f * DrawRc()) * w * (orbs ? 0.5f : 1.0f);
    float Wd = (0.4f + 0.2f * DrawRc()) * s * (orbs ? 1.7f : 1.0f);
    auto* p = new CPrimitive(0.35 * life, MakeBillboardDesc(P, L, 0, angle, color), 3);
    p->axis_ = D3DXVECTOR3(0, 1, 0);
    if (!Place(p, orbs ? "ball_03" : "hit2")) continue;
    p->depthTest_ = 0;
    // Pieces start with no length and stretch to Wd while thinning to a third. Orbs start half as
    // wide as needles and end 1.7 times as long. Width follows w and length follows s, so callers
    // can set them apart.
    GrowTo(p, L / 3, Wd, T_LERP);
    float q = -(1.2f + 0.6f * DrawRc()) * s;
    float e = kTwoPi * DrawR(), z = kTwoPi * DrawR();
    D3DXVECTOR3 D = Direction(z, e);
    MoveTo(p, P + D * q, T_LERP);
    Fade(p, 0.0f, 0.8f);
    // The flight runs along -D because q is negative. The axis only has to lie on the same line
    // for the piece to stretch along its path.
    p->axis_ = D;
    p->align_ = true;
    p->faceCamera_ = true;
    // Starts are scattered after delay by at most a small share of life, so the burst does not
    // appear as one rigid shape.
    p->age_ = -(0.05 * life * DrawR52() + delay);
  }
}
}  // namespace

void SpawnNeedleBurst(const D3DXVECTOR3& P, D3DCOLOR color, float s, float w, double life, double delay) {
  FlyingNeedles(false, 12, P, color, s, w, life, delay);
}

void SpawnOrbBurst(int32_t count, const D3DXVECTOR3& P, D3DCOLOR color, float s, float w, double life,
                   double delay) {
  FlyingNeedles(true, count, P, color, s, w, life, delay);
}

void SpawnImpactRings(const D3DXVECTOR3& P, D3DCOLOR color, float s, int32_t count, float k) {
  SpawnShine(P, 0x00C86432, 1.5f * s * k, 0x00C83232, 0.2, 0);
  SpawnShine(P, 0x00C86432, 2 * s * k, 0x00C83232, 0.2, 0);
  // Rings use half the caller's alpha, for example 0xC8 becomes 0x64. The factor k enlarges only
  // the two shines, and a count of 0 leaves just those.
  const D3DCOLOR c = WithAlpha(color, AlphaOf(color) >> 1);
  for (int32_t i = 0; i < count; ++i)
    if (CBillboard* b = SpawnBurstBillboard("circle_11", P, 1.5f * s, c, 0.3)) b->age_ = -0.05 * i;
  for (int32_t i = 0; i < count; ++i)
    if (CBillboard* b = SpawnBurstBillboard("circle_30", P, 2.8f * s, c, 0.3)) b->age_ = -0.05 * i;
}

void SpawnStreakHit(const D3DXVECTOR3& P, float s) {
  SpawnNeedleBurst(P, 0xC8C86432, s, 0.1f, 1.0, 0);
  SpawnShine(P, 0x00C86432, 1.5f * s, 0x00C83232, 0.2, 0);
  SpawnShine(P, 0x00C86432, 2 * s, 0x00C83232, 0.2, 0);
  SpawnHitStreaks(P, 0xF0C83232, 1.2f * s, 12, 1.0f, 0.8, 0);
}

void SpawnFlashHit(const D3DXVECTOR3& P, D3DCOLOR colorA, float s, float angle, D3DCOLOR colorB, float k,
                   double delay) {
  // Above 1, width grows at only 30% of the rate of height. With s = 1 and k = 2, g is 1.3 and the
  // last glow ends 1.56 wide and 2.4 high.
  const float g = k > 1 ? 1 + 0.3f * (k - 1) : 1.0f;
  auto flash = [&](const char* texture, D3DCOLOR color, float w, float h) -> CBillboard* {
    CBillboard* b = MakeSprite(3, texture, P, w, h, angle, color, 0.2);
    if (!b) return nullptr;
    b->depthTest_ = 0;
    b->age_ = -delay;
    return b;
  };
  // Width shrinks to nothing as height grows from nothing, so a flat streak passes through a
  // cross-over and ends as a thin upright one, relative to angle.
  if (CBillboard* b = flash("ball_03", colorA, 0.3f * s * k, 0)) {
    GrowTo(b, 0, 5 * s, T_LERP);
    Fade(b, 0.1f, 0.7f);
  }
  const struct {
    const char* texture;
    float factor;
  } glows[3] = {{"ball_02", 0.4f}, {"ball_02", 0.9f}, {"hit1", 1.2f}};
  for (auto& glow : glows) {
    if (CBillboard* b = flash(glow.texture, colorB, 0, 0)) {
      GrowTo(b, glow.factor * s * g, glow.factor * s * k, T_SQRT);
      Fade(b, 0.0f, 0.7f);
    }
  }
  const D3DCOLOR half = WithAlpha(colorB, AlphaOf(colorB) >> 1);
  const float h = 0.3f * s * k;
  for (int i = 0; i < 2; ++i) {
    if (CBillboard* b = flash("hit2", half, h, 0)) {
      // The pivot moves each streak off its anchor, the second farther than the first. It is
      // written to base_ and current_ alike so that the two agree from the start.
      b->base_.pivot[1] = b->current_.pivot[1] = 2.5f + 0.5f * i;
      GrowTo(b, h / 3, 1.5f * s, T_LERP);
      Fade(b, 0.0f, 0.7f);
      // Replaces the age set by the lambda, so the second streak follows 0.05 s after the first.
      b->age_ = -(delay + 0.05 * i);
    }
  }
}

}  // namespace efEffect

// ---- numbers ----

namespace efEffect {

void RegisterStatusCureCompositions() {
  RegisterComposition(117, [](const CompositionCall& c) { SpawnEffect117(c.target, c.scale); });
  RegisterComposition(118, [](const CompositionCall& c) { SpawnEffect118(c.target, c.scale); });
}

}  // namespace efEffect
