/*
 * Plays three kinds of hit at a target, reached through composition numbers. Each Spawn function
 * creates its one-shot pieces immediately and staggers them with negative start ages. The slash
 * and the spinning strike also start a logic effect whose Update emits further pieces, the first
 * ending after a fixed number of streaks and the second after a set duration. The emitted pieces
 * have lives of their own and may outlast the effect that made them.
 */
#include "effect/SkillHit.h"

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"

namespace efEffect {

// ---- the slash ----

CIbukiSkill1::CIbukiSkill1(const D3DXVECTOR3& position, float width, float angle)
    : CEffect(kLogicLayer), position_(position), width_(width), angle_(angle) {}

bool CIbukiSkill1::Update(double dt) {
  for (int32_t n = CountPeriods(0.04, age_, dt); n > 0; --n) {
    if (CBillboard* b = MakeSprite(3, "ball_03", position_, 0, 3, angle_, color_, 0.2)) {
      GrowTo(b, width_, 0, T_LERP);
      Fade(b, 0.1f, 0.7f);
      b->depthTest_ = 0;
    }
    // The counter also moves on when a sprite is refused, so the effect is sure to end. Returning
    // from inside the loop caps the total at three even when one long frame owes five periods.
    if (++streaks_ >= kStreaks) return false;
  }
  return true;
}

void SpawnIbukiSkill1(const D3DXVECTOR3& P) {
  for (int i = 0; i < 2; ++i) {
    if (CBillboard* b = MakeSprite(3, "hit1", P, 0, 0, 0, 0xA06464C8, 0.2)) {
      GrowTo(b, 12, 12, T_SQRT);
      Fade(b, 0.0f, 0.7f);
      b->depthTest_ = 0;
      b->age_ = -0.05 * i;
    }
  }
  SpawnFireSparks(P, 6);
  new CIbukiSkill1(P, 70, -0.1f);
}

// ---- the spinning strike ----

bool SpawnRotateHitFlash(const D3DXVECTOR3& Q, float s, float w, double life, double startAge) {
  BillboardDesc line = MakeBillboardDesc(Q, 2 * s, 0, 0, 0x64C86432);
  // The pivot sits at one end of the line, so it stretches away from Q as its height grows to w
  // instead of spreading both ways from the middle.
  line.pivot[1] = 1;
  if (CBillboard* b = Place(new CBillboard(life, line, 3), "ball_05")) {
    GrowTo(b, 0, w, T_SQRT2);
    Fade(b, 0.0f, 0.7f);
    b->depthTest_ = 0;
    b->age_ = startAge;
  }
  if (CBillboard* b = SpawnFlatQuad("circle_02", Q, 1.7f * s, 0xFFC89664, 3, 1.2 * life)) {
    b->depthTest_ = 0;
    b->age_ = startAge;
  }
  for (int i = 0; i < 8; ++i) {
    float side = (0.1f + 0.4f * DrawRc()) * s;
    uint32_t alpha = RandomRange(140, 255);
    double sparkLife = 0.8 + 0.4 * DrawR53();
    CBillboard* b = MakeSprite(3, "ball_02", Q, side, side, 0, WithAlpha(0xC86432, alpha), sparkLife);
    if (!b) continue;
    float a = kTwoPi * DrawR(), e = kTwoPi * DrawR();
    float q = 5 - 4 * DrawRc();
    float m = (1 + DrawRc()) * w / 18;
    // For w = 6 the lift is 6.7 to 13.3, more than the largest downward part of 5, so the sparks
    // set out upwards before the pull of -10 slows them. The sideways speed is at most 5 * 2 / 3 =
    // 3.3.
    float lift = (20 + 20 * DrawRc()) * w / 18;
    D3DXVECTOR3 v(std::cos(a) * std::cos(e) * q * m, std::sin(e) * q + lift,
                  std::sin(a) * std::cos(e) * q * m);
    Throw(b, v, D3DXVECTOR3(0, -10, 0), T_LERP);
    Fade(b, 0.0f, 0.7f);
    b->depthTest_ = 0;
    b->age_ = startAge;
  }
  if (CBillboard* b = SpawnFlatQuad("circle_04", Q, 1.2f * s, 0x64C89664, 3, 1.1 * life)) {
    b->depthTest_ = 0;
    b->age_ = startAge;
  }
  return true;
}

void SpawnRotateHit(const D3DXVECTOR3& P) {
  static const D3DXVECTOR3 offsets[8] = {{5, 0, 0},  {5, 0, -5}, {0, 0, -5}, {-5, 0, -5},
                                         {-5, 0, 0}, {-5, 0, 5}, {0, 0, 5},  {5, 0, 5}};
  // i % 8 runs round the square twice. Flash 8 is back at the first corner after 0.16 s and the
  // last one starts after 0.3 s.
  for (int i = 0; i < 16; ++i) SpawnRotateHitFlash(P + offsets[i % 8], 3, 6, 0.3, -0.02 * i);
  for (const char* name : {"ef060", "ef061", "ef073", "ef810"}) CSoundEffect::Play(name, 100, 0);
  new CRotateHit(P, 0xC86464C8, 0.3, 12);
}

// The bands are made here and not in Update. They live 0.6 s, so with the 0.3 s duration used
// above they outlast the swirls.
CRotateHit::CRotateHit(const D3DXVECTOR3& position, D3DCOLOR color, double duration, float size)
    : CEffect(kLogicLayer), position_(position), size_(size), color_(color), duration_(duration) {
  const float s = size;
  for (int i = 0; i < 2; ++i) {
    EffectModelDesc desc = ModelDesc(position, 0, 0.15f * s, 0, 0, color, color, 0, 0.01f, 6, 1);
    CEffectModel* m = MakeBand(desc, 3, 0.6, 1.2f, 32, 0.65f, "effect01");
    if (!m) continue;
    SetBandAlphas(m, 255, 50);
    // Only the width and depth grow, from 0 to 1.4 * s; the height stays at 0.15 * s. A size of 12
    // gives a ring scaled to 16.8 across and 1.8 high.
    float scale[4] = {1.4f * s, 0.15f * s, 1.4f * s, 0};
    m->SetChannel(kMcScale, LerpVec3, T_LERP, scale);
    float p1[4] = {0, 0, 0, 0}, p2[4] = {0.35f, 0, 0, 0};
    m->SetChannel(kMcAlpha, EnvelopeFloat, T_LERP, p1, p2);
    // Opposite signs make the two bands turn against each other.
    float rate[4] = {i == 0 ? 0.9424779f : -0.9424779f, 0, 0, 0};
    m->SetChannel(kMcAngle, AddFloat, T_LERP, rate);
  }
}

bool CRotateHit::Update(double dt) {
  const D3DXVECTOR3 up(0, 1, 0);
  for (int32_t n = CountPeriods(0.025, age_, dt); n > 0; --n) {
    uint32_t alpha = RandomRange(100, 150);
    double life = 0.35 + 0.15 * DrawR53();
    float k = (0.8f + 0.9f * DrawRc()) * size_;
    float angle = kTwoPi * DrawRc();
    // Passing the address of a local is fine because SpawnWindSwirl copies the axis before it
    // returns. A size of 12 gives swirls that grow to between 9.6 and 20.4.
    SpawnWindSwirl(position_ + up, 1, k, angle, WithAlpha(0xFFFFFF, alpha), &up, life);
  }
  return duration_ > age_;
}

bool SpawnWindSwirl(const D3DXVECTOR3& position, float a, float b, float angle, D3DCOLOR color,
                    const D3DXVECTOR3* axis, double life) {
  auto* p = new CPrimitive(life, MakeBillboardDesc(position, a, a, angle, color), 3);
  p->axis_ = axis ? *axis : D3DXVECTOR3(0, 1, 0);
  // The swirl is aligned only to an axis the caller gave; without one it keeps the upward default
  // and lies flat.
  p->align_ = axis != nullptr;
  p->faceCamera_ = false;
  if (!Place(p, "wind_00")) return false;
  GrowTo(p, b, b, T_POW2);
  Fade(p, 0.3f, 0.7f);
  return true;
}

// ---- the blood splash ----

void SpawnBloodSplash(const D3DXVECTOR3& P, float s) {
  SpriteSheet sheet;
  sheet.mode = 2;
  sheet.duration = 0.7;
  // Four cells a quarter wide fill one row of the texture, and the sheet runs for 0.7 s, the same
  // as the sprite's life. Change both together.
  sheet.cellWidth = sheet.cellHeight = 0.25f;
  sheet.columns = 4;
  sheet.frameCount = 4;
  sheet.firstFrame = 0;
  sheet.curve = T_LERP;
  auto drop = [&](const D3DXVECTOR3& at, float side, double age) {
    auto* b =
        Place(new CBBSprite(0.7, MakeBillboardDesc(at, side, side, 0, 0xFFFFFFFF), 1, sheet), "blood_00");
    if (!b) return;
    GrowTo(b, 2 * side, 2 * side, T_LERP);
    Fade(b, 0.1f, 0.8f);
    b->depthTest_ = 0;
    b->age_ = age;
  };
  for (int i = 0; i < 24; ++i) {
    float a = kTwoPi * DrawR(), e = kTwoPi * DrawR();
    float d = std::sqrt(DrawRc()) * 3.8f * s;
    float side = (0.5f + 0.5f * DrawRc()) * s;
    // The spray follows the central drop made below, which has no delay: its drops start from 0.28
    // s to 0.74 s.
    drop(P + Direction(a, e) * d, side, -(0.28 + 0.02 * i));
  }
  drop(P, 2.8f * s, 0);
  CSoundEffect::Play("ef098", 100, 0);
  CSoundEffect::Play("sb022", 100, 0);
  CSoundEffect::Play("sb023", 100, 0);
}

}  // namespace efEffect

// ---- numbers ----

namespace efEffect {

void RegisterSkillHitCompositions() {
  RegisterComposition(400, [](const CompositionCall& c) { SpawnIbukiSkill1(c.target); });
  RegisterComposition(401, [](const CompositionCall& c) { SpawnRotateHit(c.target); });
  // A call scale of 3 gives s = 1, a central drop growing from 2.8 to 5.6 and a spray reaching 3.8
  // from the target.
  RegisterComposition(116, [](const CompositionCall& c) { SpawnBloodSplash(c.target, c.scale / 3); });
}

}  // namespace efEffect
