/*
 * Builds the failed-item mist, the stat-down streaks, the web and the vortex, and binds them to
 * composition numbers. The emitters work over time: Update turns the elapsed step into a number of
 * pieces through CountPeriods and answers false when the emitter is done. The web and vortex
 * functions instead create everything in one call and stagger it with negative ages. Either way a
 * piece gets its whole motion and fade when it is made, and nothing here steers it afterwards.
 */
#include "effect/StatDown.h"

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/FireHits.h"
#include "effect/SoundEffect.h"

namespace efEffect {

// ---- the failed item ----

CBatFailItem::CBatFailItem(float size, float heightFactor, const D3DXVECTOR3& position)
    : CBatPoison(position, size, heightFactor, 0xA0B4B4B4, 0x78B4B4B4, 3) {
  CSoundEffect::Play("ef072", 100, 0);
  CSoundEffect::Play("ef103", 100, 0);
}

bool CBatFailItem::Update(double dt) {
  // A long step is made up with several bursts, and the age test comes after them, so the step
  // that crosses kLife still emits what is due.
  for (int32_t n = CountPeriods(0.04, age_, dt); n > 0; --n) MistBurst();
  return age_ < kLife;
}

// ---- the stat-down streaks ----

CDowner::CDowner(float height, float radius, const D3DXVECTOR3& position, D3DCOLOR color)
    : CEffect(kLogicLayer), position_(position), height_(height), radius_(radius), color_(color) {
  CSoundEffect::Play("ef064", 100, 0);
  CSoundEffect::Play("ef098", 100, 0);
}

bool CDowner::Update(double dt) {
  for (int32_t n = CountPeriods(0.015, age_, dt); n > 0; --n) {
    float length = (0.4f + 0.4f * DrawRc()) * radius_;
    float t = 0.3f + 0.7f * DrawRc();
    float z = DrawR() * kTwoPi;
    float q = t * radius_;
    // With height_ 3 a streak starts 9 units up plus the draw's share and ends at least 3 below.
    // Both ends use the same angle z, but the end radius is 0.75 q, so streaks lean inward as they
    // fall.
    D3DXVECTOR3 start =
        position_ + D3DXVECTOR3(std::cos(z) * q, (3 + 0.5f * DrawRc()) * height_, std::sin(z) * q);
    auto* p = new CPrimitive(0.8, MakeBillboardDesc(start, 0.4f * length, 2 * length, 0, color_), 1);
    D3DXVECTOR3 end = position_ + D3DXVECTOR3(std::cos(z) * 0.75f * q, -(1 + 0.5f * DrawRc()) * height_,
                                              std::sin(z) * 0.75f * q);
    if (Place(p, "ball_02")) {
      MoveTo(p, end, T_LERP);
      Fade(p, 0.2f, 0.8f);
      D3DXVECTOR3 axis = end - start;
      D3DXVec3Normalize(&axis, &axis);
      p->axis_ = axis;
      p->align_ = true;
      p->faceCamera_ = true;
    }
    // Counts attempts, so a streak that could not be placed still uses up one of the sixty.
    // Returning inside the loop drops any periods left over, which keeps a long step from passing
    // the limit; at 0.015 s each the rain lasts about 0.9 s.
    if (++streaks_ > kStreaks - 1) return false;
  }
  return true;
}

// ---- the web ----

void SpawnEffect312(const D3DXVECTOR3& P, float s) {
  const float k = 1.5f * s;
  for (int i = 0; i < 5; ++i) {
    float size = (0.8f + 0.4f * DrawRc()) * k;
    float angle = DrawRc() * kTwoPi - kPi;
    if (CBillboard* b = MakeSprite(3, "s_spiderweb", P, 0, 0, angle, 0x64FFFFFF, 0.7)) {
      b->depthTest_ = 0;
      GrowTo(b, size, size, T_SQRT);
      Fade(b, 0.0f, 0.8f);
      // A negative age holds the web back: the fifth waits 0.28 s. The sounds for i = 0, 2 and 4
      // use the same delays and play even if a web was not made.
      b->age_ = -0.07 * i;
    }
    if (i % 2 == 0) CSoundEffect::Play("ef044", 100, 0.07 * i);
  }
  CSoundEffect::Play("ef048", 100, 0);
}

// ---- the vortex ----

void SpawnEffect313(const D3DXVECTOR3& P, float s) {
  const float m = 4 * s, n = s / 3;
  for (int i = 0; i < 200; ++i) {
    const float b = float(i) / 200;
    // The radius shrinks from 4 s towards 0 over one full turn while the start time grows with b.
    // At i = 50, b is 0.25, the arm is 3 s long and its puffs wait 0.375 s. Adding and subtracting
    // the arm gives two opposite spirals.
    const float dx = std::sin(kTwoPi * b) * m * (1 - b), dz = std::cos(kTwoPi * b) * m * (1 - b);
    const float u = (0.8f + 0.4f * DrawR()) * n;
    const D3DXVECTOR3 arm(dx, 0, dz);
    const D3DXVECTOR3 ends[2] = {P + arm, P - arm};
    for (const D3DXVECTOR3& at : ends)
      if (CBillboard* puff = SpawnFireSmoke(at, 0xC8000000, u, nullptr, false, 5, 1, 0.6, 0))
        puff->age_ = -1.5 * b;
    for (const D3DXVECTOR3& at : ends)
      if (CBillboard* puff = SpawnFireSmoke(at, 0x78643296, 1.2f * u, nullptr, false, 5, 3, 0.6, 0))
        puff->age_ = -1.5 * b;
  }
  auto* dark = new CBatPoison(P, s / 3, 0.6f, 0xA0000000, 0x78000000, 1);
  // Both clouds wait until the last puffs have started at the centre, and the five closing sounds
  // share that 1.5 s delay.
  dark->age_ = -1.5;
  auto* violet = new CBatPoison(P, s / 3, 0.6f, 0xA0643296, 0x78643296, 3);
  violet->age_ = -1.5;
  CSoundEffect::Play("ef077c", 100, 0);
  for (const char* name : {"ef807z", "ef063", "ef064", "ef098", "ef103"}) CSoundEffect::Play(name, 100, 1.5);
}

}  // namespace efEffect

// ---- numbers ----

namespace efEffect {

namespace {
// The colour is a template argument, so each instance is a plain function that needs no captured
// state.
template <D3DCOLOR Color>
void Downer(const CompositionCall& c) {
  new CDowner(3.0f, c.scale + 1, c.target, Color);
}
}  // namespace

void RegisterStatDownCompositions() {
  for (int32_t n : {68, 69}) RegisterComposition(n, Downer<0xC8C86432>);
  for (int32_t n : {70, 71}) RegisterComposition(n, Downer<0xC8C83232>);
  for (int32_t n : {72, 73}) RegisterComposition(n, Downer<0xC83232C8>);
  for (int32_t n : {66, 67})
    RegisterComposition(n, [](const CompositionCall& c) { new CBatFailItem(c.scale / 3, 0.6f, c.target); });
  RegisterComposition(313, [](const CompositionCall& c) { SpawnEffect313(c.target, c.scale); });
  RegisterComposition(312, [](const CompositionCall& c) { SpawnEffect312(c.target, c.scale); });
}

}  // namespace efEffect
