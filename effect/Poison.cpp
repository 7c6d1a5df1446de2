/*
 * Builds the poison effects from short-lived billboards, smoke and sounds. The emitter class only
 * decides when and where: its update turns elapsed time into periods and spawns one mist burst or
 * one bubble for each, and those pieces then run on their own channels. The SpawnEffect functions
 * either start that emitter with a size and tint or place a fixed set of particles at once, adding
 * rings and sounds. The registration function at the end ties them to their numbers, passing on a
 * call's target and scale.
 */
#include "effect/Poison.h"

#include <cmath>

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/Emitters.h"
#include "effect/FireHits.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"

namespace efEffect {

namespace {

/// The bubble sheet: four frames in two columns, held on the last.
SpriteSheet BubbleSheet() {
  SpriteSheet sheet;
  sheet.mode = 2;
  // The duration equals the 1.0 s life that both bubble makers give their sprites; change the two
  // together.
  sheet.duration = 1;
  // Cells are fractions of the texture: 0.5 by 0.5 in two columns makes a 2 by 2 grid, which the
  // four frames fill.
  sheet.cellWidth = sheet.cellHeight = 0.5f;
  sheet.columns = 2;
  sheet.frameCount = 4;
  sheet.firstFrame = 0;
  sheet.curve = T_LERP;
  return sheet;
}

/// A bubble rising by `rise` from a point.
CBillboard* RisingBubble(const D3DXVECTOR3& at, float side, D3DCOLOR color, int32_t blend, float rise) {
  auto* b = Place(new CBBSprite(1.0, MakeBillboardDesc(at, side, side, 0, color), blend, BubbleSheet()),
                  "bubble_00");
  // Place can give back null, so the test must come before any channel is set; the null goes on to
  // the caller, which has to test as well.
  if (!b) return nullptr;
  MoveTo(b, at + D3DXVECTOR3(0, rise, 0), T_LERP);
  Fade(b, 0.1f, 0.7f);
  b->depthTest_ = 0;
  return b;
}

/// A smoke ring started 0.4 s into its timeline.
void LateSmoke(const D3DXVECTOR3& centre, float endRadius, D3DCOLOR color) {
  auto* smoke = new CSmoke(centre, endRadius, color, 0.015, 1.0f, 0);
  smoke->age_ = 0.4;
}

}  // namespace

// ---- the poison emitter ----

CBatPoison::CBatPoison(const D3DXVECTOR3& position, float size, float heightFactor, D3DCOLOR mistColor,
                       D3DCOLOR bubbleColor, int32_t bubbleBlend)
    : CEffect(kLogicLayer),
      position_(position),
      size_(size),
      heightFactor_(heightFactor),
      mistColor_(mistColor),
      bubbleColor_(bubbleColor),
      bubbleBlend_(bubbleBlend) {
  // Held for the emitter's whole life and given back by Release in the destructor.
  resources_.AddTexture("smoke_00");
}

// Picks a point on a shell round a centre 5 sizes up, with radius k and its height squeezed by the
// factor. With DrawRc at 0.5, k is 2 sizes. Each draw stands in its own declaration, which fixes
// the order; two draws among the arguments of one call would have none.
void CBatPoison::MistBurst() {
  const float A = size_, B = heightFactor_;
  float k = 3 - 2 * DrawRc();
  float e = kTwoPi * DrawR(), z = kTwoPi * DrawR();
  float o = A * k * std::cos(z) * std::cos(e);
  float q = A * k * std::sin(z) * std::cos(e);
  D3DXVECTOR3 at = position_ + D3DXVECTOR3(o, A * (k * std::sin(e) + 5) * B, q);
  float size = (1 + DrawRc()) * A;
  // Sideways the drift is half the offset turned back towards the axis; its downward part follows
  // the height factor but not the size.
  D3DXVECTOR3 drift(-0.5f * o, (-3 - 2 * DrawRc()) * B, -0.5f * q);
  SpawnSmokeTrio(at, mistColor_, size, &drift, 0, 1);
}

// Same shell as the mist, but wider and lower: a draw of 0.5 gives a radius of 4 sizes round a
// centre 2.5 sizes up, before the height factor. Unlike the mist's fall, the bubble's climb scales
// with the size too.
void CBatPoison::Bubble() {
  const float A = size_, B = heightFactor_;
  float v = 6 - 4 * DrawRc();
  float e = kTwoPi * DrawR(), z = kTwoPi * DrawR();
  D3DXVECTOR3 offset(std::cos(z) * std::cos(e) * v * A, A * (std::sin(e) * v + 2.5f) * B,
                     std::sin(z) * std::cos(e) * v * A);
  float side = (0.3f + 0.2f * DrawRc()) * A;
  auto* b = Place(new CBBSprite(1.0, MakeBillboardDesc(position_ + offset, side, side, 0, bubbleColor_),
                                bubbleBlend_, BubbleSheet()),
                  "bubble_00");
  if (!b) return;
  MoveTo(b, position_ + offset + D3DXVECTOR3(0, (1.5f + DrawRc()) * A * B, 0), T_LERP);
  Fade(b, 0.1f, 0.7f);
  b->depthTest_ = 0;
}

// A long frame can hold several periods, so the number of pieces follows time and not frame rate.
// The age stays the same within the loop, so one frame's pieces are all mist or all bubbles.
bool CBatPoison::Update(double dt) {
  for (int32_t n = CountPeriods(0.04, age_, dt); n > 0; --n) {
    if (age_ < kMistEnd)
      MistBurst();
    else
      Bubble();
  }
  // The last frame still spawns its share before the emitter ends; the pieces outlive it.
  return age_ < kLife;
}

// The quad is made at the centre and its position channel carries it round at the given radius. It
// turns about itself once a second meanwhile.
void SpawnPoisonSwirl(float radius, float angle, double life, const D3DXVECTOR3& centre, float w0, float w1) {
  float spin = kTwoPi * DrawRc();
  bool mirrorX = GlobalRandom().Next() & 1;
  bool mirrorY = GlobalRandom().Next() & 1;
  // Swapping the left and right or top and bottom texture edges mirrors the image, giving four
  // variants of one texture.
  float rect[4] = {mirrorX ? 1.0f : 0.0f, mirrorY ? 1.0f : 0.0f, mirrorX ? 0.0f : 1.0f,
                   mirrorY ? 0.0f : 1.0f};
  auto* p = new CPrimitive(life, MakeBillboardDesc(centre, w0, w0, spin, 0x50C86432, rect), 3);
  p->axis_ = D3DXVECTOR3(0, 1, 0);
  // Clears the alpha byte of the current colour only, so the swirl starts out transparent.
  p->current_.color &= 0x00FFFFFFu;
  // The channels are set after a successful Place; a refused swirl must not be touched again.
  if (!Place(p, "wind_00")) return;
  // 25.132742 is 8π, four turns for each second of life: a life of 1.5 s ends 6 turns past the
  // start angle.
  float p1[4] = {angle, 0, radius, 0}, p2[4] = {angle + 25.132742f * float(life), 0, radius, 0};
  p->SetChannel(kChPosition, OrbitVec3, T_LERP, p1, p2);
  GrowTo(p, w1, w1, T_POW2);
  TurnTo(p, spin + kTwoPi * float(life), T_LERP);
  Fade(p, 0.2f, 0.8f);
}

// ---- compositions ----

void SpawnEffect50(const D3DXVECTOR3& P, float s) {
  // With size s / 3 and height factor 0.6 the mist centre lies 5 · s/3 · 0.6 = s above P, and the
  // bubbles' centre at half that.
  new CBatPoison(P, s / 3, 0.6f, 0xA032C832, 0x7832C832, 3);
  CSoundEffect::Play("ef072", 100, 0);
  CSoundEffect::Play("ef807z", 100, 0);
}

void SpawnEffect52(const D3DXVECTOR3& P, float s) {
  SpawnEffect50(P, s);
  SpawnRingBurst(P, 0x7832C832, 0.6f * s, 0);
}

void SpawnEffect54(const D3DXVECTOR3& P, float s) {
  for (int i = 0; i < 60; ++i) {
    // The square root spreads the bubbles evenly over a disc of radius 4s/3: bubble 15 has f =
    // 0.25 and lies at half that radius.
    float f = float(i) / 60;
    float z = kTwoPi * DrawR();
    float up = 2.5f * DrawRc();
    D3DXVECTOR3 offset =
        D3DXVECTOR3(4 * std::sqrt(f) * std::cos(z), up, 4 * std::sqrt(f) * std::sin(z)) * (s / 3);
    float side = (0.15f + 0.1f * DrawRc()) * s / 3;
    float rise = (1.5f + DrawRc()) * s / 6;
    // A negative age holds a bubble back, so the disc fills from the middle outwards: bubble 0
    // starts at once, bubble 59 after 1.18 s.
    if (CBillboard* b = RisingBubble(P + offset, side, 0xA032C832, 3, rise)) b->age_ = -0.02 * i;
  }
  const D3DXVECTOR3 at = P + D3DXVECTOR3(0, 0.25f * s, 0);
  SpawnSmoke(at, 0xA032C832, s);
  float z = kTwoPi * DrawR();
  float d = (0.7f - 0.2f * DrawRc()) * s;
  float size = (0.5f + 0.2f * DrawRc()) * s;
  SpawnSmoke(P + D3DXVECTOR3(std::cos(z), 0, std::sin(z)) * d, 0xA032C832, size);
  LateSmoke(P + D3DXVECTOR3(0, 0.15f * s, 0), 0.6f * s, 0xA032C832);
  // Three rings at one spot overlap into a denser cloud.
  for (int i = 0; i < 3; ++i) LateSmoke(P + D3DXVECTOR3(0, 0.2f * s, 0), 0.8f * s, 0xA032C832);
  CSoundEffect::Play("ef072", 100, 0);
  CSoundEffect::Play("ef807z", 100, 0);
  CSoundEffect::Play("ef098", 100, 0);
}

void SpawnEffect56(const D3DXVECTOR3& P, float s) {
  // Damps the scale: 5 stays 5, while 10 becomes 8 and 1 becomes 2.6. Everything below must use b,
  // not s.
  const float b = 0.6f * s + 2;
  SpawnEffect50(P, b);
  SpawnRingBurst(P, 0x7832C832, 0.6f * b, 0);
  LateSmoke(P + D3DXVECTOR3(0, 0.25f * b, 0), b, 0xA032C832);
  CSoundEffect::Play("ef098", 100, 0);
}

void SpawnEffect60(const D3DXVECTOR3& P, float s) {
  new CBatPoison(P, s / 3, 0.6f, 0xA0C86496, 0x78C86496, 3);
  CSoundEffect::Play("ef072", 100, 0);
  CSoundEffect::Play("ef098", 100, 0);
}

// Two columns of swirls wind through each other, the second being the first turned upside down.
// The sine closes both at the ends and the angle makes two turns over the height. For s = 5, H is
// 8.8 and k is 1; at i = 30 both swirls sit at height 4.4 with radius 1.
void SpawnEffect62(const D3DXVECTOR3& P, float s) {
  const float H = 1.1f * s + 3.3f, k = s / 5;
  for (int i = 0; i < 60; ++i) {
    float f = float(i) / 60;
    // The width grows with f, so the first column widens upwards and the second downwards; at i =
    // 0 it is 0.
    float w = (1.1f + 0.3f * DrawRc()) * s * f;
    float radius = std::sin(kPi * f) * k;
    float angle = kFourPi * f;
    double life = 1.2 + 0.3 * DrawRc();
    SpawnPoisonSwirl(radius, angle, life, P + D3DXVECTOR3(0, f * H, 0), w, w);
    SpawnPoisonSwirl(radius, angle, life, P + D3DXVECTOR3(0, (1 - f) * H, 0), w, w);
  }
  CSoundEffect::Play("ef073", 100, 0);
  CSoundEffect::Play("ef810", 100, 0);
}

// Neighbouring numbers share one composition; a call's origin, extent and times play no part here.
void RegisterPoisonCompositions() {
  for (int32_t n : {50, 51})
    RegisterComposition(n, [](const CompositionCall& c) { SpawnEffect50(c.target, c.scale); });
  for (int32_t n : {52, 53})
    RegisterComposition(n, [](const CompositionCall& c) { SpawnEffect52(c.target, c.scale); });
  for (int32_t n : {54, 55})
    RegisterComposition(n, [](const CompositionCall& c) { SpawnEffect54(c.target, c.scale); });
  for (int32_t n : {56, 57, 58, 59})
    RegisterComposition(n, [](const CompositionCall& c) { SpawnEffect56(c.target, c.scale); });
  for (int32_t n : {60, 61})
    RegisterComposition(n, [](const CompositionCall& c) { SpawnEffect60(c.target, c.scale); });
  for (int32_t n : {62, 63})
    RegisterComposition(n, [](const CompositionCall& c) { SpawnEffect62(c.target, c.scale); });
}

}  // namespace efEffect
