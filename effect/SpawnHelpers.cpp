/*
 * Builds the small billboards, quads and discs that larger effects are composed of. Most functions
 * follow one path: draw the random values, create the piece with Make, set its channels, then pass
 * it to Hand, which loads the texture and gives it to the vertex manager. After that the code uses
 * only the pointer Hand returned, since null means the piece was refused. The discs are models and
 * skip the manager. Creation can fail, so callers must expect null or false, and pieces made
 * before a failure stay alive.
 */
#include "effect/SpawnHelpers.h"

#include <cmath>
#include <new>

#include "effect/BattlePieces.h"
#include "effect/EffectAssets.h"
#include "effect/EffectHelpers.h"
#include "foundation/Random.h"

float CurveRiseHold(double x) { return x < 0.15 ? float(std::sqrt(x / 0.15)) : 1.0f; }
// The factor is 10 pi, so the value swings from 0 to 1 and back ten times as x goes from 0 to 1,
// with the first peak at 0.05.
float CurveBlink(double x) { return float(std::fabs(std::sin(31.415928 * x))); }

namespace efEffect {

namespace {

/// 2π/3, the step between the puffs of a trio.
constexpr float kThirdTurn = 2.0943952f;

// The draw forms the recipes name r, rc and r53.
float R() { return RandomReal24(); }
float Rc() { return RandomReal24Closed(); }
double R53() { return GlobalRandom().NextDouble53(); }

/// Loads the texture and hands the piece over; null when the manager refused it.
template <typename Piece>
Piece* Hand(Piece* piece, const char* texture) {
  // Letting null through means a failed allocation and a refused piece look the same to the
  // caller.
  if (!piece) return nullptr;
  LoadEffectTexture(piece->texture_, texture);
  return static_cast<Piece*>(CVertexMgr::Add(piece));
}

template <typename Piece>
Piece* Make(double life, const D3DXVECTOR3& position, float w, float h, float angle, D3DCOLOR color, int32_t blend,
            const float* rect = nullptr) {
  // A failed allocation gives null instead of throwing. The new piece belongs to the caller until
  // it goes through Hand.
  return new (std::nothrow) Piece(life, MakeBillboardDesc(position, w, h, angle, color, rect), blend);
}

CPrimitive* GrowingQuad(const std::string& texture, const D3DXVECTOR3& position, float size, D3DCOLOR color,
                        int32_t blend, double life, EffectCurve curve, const D3DXVECTOR3* axis) {
  CPrimitive* p = Make<CPrimitive>(life, position, 0, 0, 0, color, blend);
  if (!p) return nullptr;
  p->axis_ = axis ? *axis : D3DXVECTOR3(0, 1, 0);
  // Without an axis the quad lies flat with its normal up and is not aligned; with one it is
  // aligned to that direction. In neither case does it turn to the camera.
  p->align_ = axis != nullptr;
  p->faceCamera_ = false;
  GrowTo(p, size, size, curve);
  // An attack of 0 shows the quad at full alpha from the start, and it fades during the last 30%
  // of its life.
  Fade(p, 0, 0.7f);
  return Hand(p, texture.c_str());
}

CBillboard* GrowingBillboard(const std::string& texture, const D3DXVECTOR3& position, float size, D3DCOLOR color,
                             int32_t blend, double life, EffectCurve curve) {
  CBillboard* b = Make<CBillboard>(life, position, 0, 0, 0, color, blend);
  if (!b) return nullptr;
  GrowTo(b, size, size, curve);
  Fade(b, 0, 0.7f);
  // With the depth test off, the billboard is drawn over scenery in front of it.
  b->depthTest_ = 0;
  return Hand(b, texture.c_str());
}

CEffectModel* Disc(const D3DXVECTOR3& position, D3DCOLOR inner, float size, D3DCOLOR outer, float textureRepeat,
                   double life, bool facing) {
  EffectModelDesc d;
  d.position[0] = position.x;
  d.position[1] = position.y;
  d.position[2] = position.z;
  // The disc starts at scale 0 and its height stays 0 in the scale channel below, which presses
  // the band into a flat ring.
  d.scale[0] = d.scale[1] = d.scale[2] = 0;
  d.angle = 0;
  d.colorA = inner;
  d.colorB = outer;
  d.rect[0] = 0;
  d.rect[1] = 0;
  d.rect[2] = 8;
  d.rect[3] = textureRepeat;
  auto* m = new (std::nothrow) CEffectModel(d, 3, life);
  if (!m) return nullptr;
  m->mesh_.color_ = inner;
  if (!m->mesh_.CreateBand(0.5f, 32, 1.0f)) {
    // The model is deleted here because nobody else will use it, and the caller gets null instead
    // of a disc that draws nothing.
    delete m;
    return nullptr;
  }
  float from[4], to[4];
  ColorToFloats(inner, from);
  ColorToFloats(outer, to);
  // The gradient runs across the band from the inner to the outer colour, so the colour set on the
  // mesh above is just its starting value.
  m->mesh_.SetColorGradient(T_LERP, from, to);
  LoadEffectTexture(m->texture_, "effect06");
  float scale[4] = {size, 0, size};
  m->SetChannel(kMcScale, LerpVec3, T_SQRT, scale);
  const float attack[4] = {0, 0, 0, 0}, release[4] = {0.7f, 0, 0, 0};
  m->SetChannel(kMcAlpha, EnvelopeFloat, T_LERP, attack, release);
  // A facing disc turns to the camera and ignores depth. A flat one keeps the model's defaults for
  // both.
  if (facing) {
    m->faceCamera_ = true;
    m->depthTest_ = false;
  }
  return m;
}

}  // namespace

CBillboard* SpawnGrowingBillboard(const std::string& texture, const D3DXVECTOR3& position, float size,
                                  D3DCOLOR color, int32_t blend, double life) {
  // Differs from SpawnBurstBillboard in its growth curve and in letting the caller choose the
  // blend.
  return GrowingBillboard(texture, position, size, color, blend, life, T_SQRT2);
}

CBillboard* SpawnBurstBillboard(const std::string& texture, const D3DXVECTOR3& position, float size, D3DCOLOR color,
                                double life) {
  return GrowingBillboard(texture, position, size, color, 3, life, T_SQRT);
}

CPrimitive* SpawnFlatQuad(const std::string& texture, const D3DXVECTOR3& position, float size, D3DCOLOR color,
                          int32_t blend, double life) {
  // The null axis keeps the quad on the ground. SpawnAxisQuad takes an axis but fixes the blend at
  // 3.
  return GrowingQuad(texture, position, size, color, blend, life, T_SQRT2, nullptr);
}

CPrimitive* SpawnAxisQuad(const std::string& texture, const D3DXVECTOR3& position, float size, D3DCOLOR color,
                          const D3DXVECTOR3* axis, double life) {
  return GrowingQuad(texture, position, size, color, 3, life, T_SQRT, axis);
}

CEffectModel* SpawnFacingDisc(const D3DXVECTOR3& position, D3DCOLOR inner, float size, D3DCOLOR outer,
                              float textureRepeat, double life) {
  return Disc(position, inner, size, outer, textureRepeat, life, true);
}

CEffectModel* SpawnFlatDisc(const D3DXVECTOR3& position, D3DCOLOR inner, float size, D3DCOLOR outer,
                            float textureRepeat, double life) {
  return Disc(position, inner, size, outer, textureRepeat, life, false);
}

bool SpawnGroundCircle(const D3DXVECTOR3& position, float startSize, float endSize, D3DCOLOR color, int32_t blend,
                       double life) {
  CPrimitive* p = Make<CPrimitive>(life, position, startSize, startSize, 0, color, blend);
  if (!p) return false;
  p->axis_ = D3DXVECTOR3(0, 1, 0);
  p->align_ = false;
  p->faceCamera_ = false;
  GrowTo(p, endSize, endSize, T_LERP);
  Fade(p, 0, 0.7f);
  // Without the depth test the circle cannot flicker against the ground it lies on.
  p->depthTest_ = 0;
  return Hand(p, "circle_18") != nullptr;
}

CBillboard* SpawnSparkBall(const D3DXVECTOR3& position, D3DCOLOR color, float height, float width, float angle,
                           float pivotY, double life) {
  // Shows just the left quarter of the texture's width, at full height.
  const float firstQuarter[4] = {0, 0, 0.25f, 1};
  CBillboard* b = Make<CBillboard>(life, position, 0.7f * width, 0.7f * height, angle, color, 3, firstQuarter);
  if (!b) return nullptr;
  GrowTo(b, width, height, T_SQRT);
  // The pivot slides to pivotY along the same curve as the growth from 0.7 to full size, so the
  // two stay in step.
  float pivot[4] = {0, pivotY};
  b->SetChannel(kChPivot, LerpVec2, T_SQRT, pivot);
  Fade(b, 0.1f, 0.8f);
  b->depthTest_ = 0;
  return Hand(b, "spark_ball");
}

bool SpawnSmokeTrio(const D3DXVECTOR3& position, D3DCOLOR color, float size, const D3DXVECTOR3* drift,
                    double startAge, double lifeDivisor) {
  // One random start angle is shared by the three puffs, which then leave a third of a turn apart
  // and spread evenly whatever the draw.
  const float a0 = kTwoPi * R();
  for (int i = 0; i < 3; ++i) {
    // Every draw of a puff is taken before it is handed over, so a refused
    // puff leaves the draws of the next ones where they were.
    const float side = (0.4f + 0.2f * Rc()) * size;
    const float angle = kTwoPi * Rc();
    // A larger divisor shortens the life: 2 gives 0.4 to 0.6 s. It must not be zero.
    const double life = (0.8 + 0.4 * R53()) / lifeDivisor;
    const float a = a0 + float(i) * kThirdTurn;
    const float k = 1.5f + Rc();
    float velocity[4] = {std::cos(a) * k * size, 0, std::sin(a) * k * size, 0};
    // The drift is added as it is, not scaled by size, so a small trio is carried as fast as a
    // large one.
    if (drift) {
      velocity[0] += drift->x;
      velocity[1] += drift->y;
      velocity[2] += drift->z;
    }
    float acceleration[4] = {0, 3 * Rc() * size, 0, 0};
    // The puff turns by at most an eighth of a turn either way, because the draw maps 0 to 1 onto
    // -pi/4 to pi/4.
    const float endAngle[4] = {angle + (Rc() * kPi / 2 - kPi / 4), 0, 0, 0};

    CBillboard* b = Make<CBillboard>(life, position, side, side, angle, color, 1);
    if (!b) continue;
    b->SetChannel(kChPosition, BallisticVec3, T_LERP, velocity, acceleration);
    GrowTo(b, 2.4f * side, 2.4f * side, T_LERP);
    b->SetChannel(kChAngle, LerpFloat, T_LERP, endAngle);
    Fade(b, 0.2f, 0.7f);
    b->current_.color = WithAlpha(b->current_.color, 0);  // unseen until its first update
    b->age_ = startAge;
    b->depthTest_ = 0;
    Hand(b, "smoke_00");
  }
  return true;
}

CBillboard* SpawnSmoke(const D3DXVECTOR3& position, D3DCOLOR color, float size) {
  // The draws come before the allocation, so a failure does not shift the random sequence.
  const float side = (0.4f + 0.2f * R()) * size;
  const double life = 0.7 + 0.2 * R53();
  CBillboard* b = Make<CBillboard>(life, position, side, side, 0, color, 1);
  if (!b) return nullptr;
  GrowTo(b, 2 * side, 2 * side, T_LERP);
  Fade(b, 0.15f, 0.7f);
  return Hand(b, "smoke");
}

CBillboard* SpawnDriftSmoke(const D3DXVECTOR3& position, D3DCOLOR color, float size, const D3DXVECTOR3* drift,
                            double life) {
  (void)R();  // one draw the recipe takes and never uses
  const float side = (0.4f + 0.2f * R()) * size;
  const float d = 5 * R();
  const float a = kTwoPi * R();
  D3DXVECTOR3 v(std::cos(a) * d * size, 0, std::sin(a) * d * size);
  // The braking is 1.3 to 1.6 times the outward speed and points against it. With 1.5 and no
  // drift, the puff stops moving outwards after 1 / 1.5, or two thirds, of its life and then
  // slides back a little.
  const float q = -(1.3f + 0.3f * R());
  const D3DXVECTOR3 brake = v * q;
  const float up = (1.5f + 0.5f * R()) * size + brake.y;
  if (drift) v += *drift;  // the drift moves the puff, not its braking
  // Dividing speed by the life and acceleration by its square makes the distance covered
  // independent of the life, which must not be zero. A speed of 4 braked by -6 over 2 s becomes 2
  // and -1.5.
  const float t = float(life), t2 = t * t;
  float velocity[4] = {v.x / t, v.y / t, v.z / t, 0};
  float acceleration[4] = {brake.x / t2, up / t2, brake.z / t2, 0};

  CBillboard* b = Make<CBillboard>(life, position, side, side, 0, color, 3);
  if (!b) return nullptr;
  b->SetChannel(kChPosition, BallisticVec3, T_LERP, velocity, acceleration);
  GrowTo(b, 2.4f * side, 2.4f * side, T_LERP);
  Fade(b, 0.2f, 0.6f);
  return Hand(b, "smoke");
}

CBillboard* SpawnShine(const D3DXVECTOR3& position, D3DCOLOR color, float size, D3DCOLOR endColor, double life,
                       double delay) {
  struct Layer {
    const char* texture;
    float size;
    float angle;
    uint32_t alpha;
  };
  static constexpr Layer kLayers[3] = {
      {"shine_00", 0.6f, 0.0f, 200}, {"shine_00", 1.4f, 0.1f, 100}, {"ball_03", 0.4f, 0.0f, 240}};
  float end[4];
  ColorToFloats(endColor, end);
  CBillboard* last = nullptr;
  for (const Layer& layer : kLayers) {
    const float side = layer.size * size;
    // The layer's alpha replaces the one in color, so callers may pass a colour without alpha. The
    // end colour keeps its own, and an alpha of 0 there makes the shine fade out.
    last = Make<CBillboard>(life, position, side, side, layer.angle, WithAlpha(color, layer.alpha), 3);
    if (!last) return nullptr;
    last->SetChannel(kChColor, LerpVec4, T_LERP, end);
    last->age_ = -delay;
    last->depthTest_ = 0;
    last = Hand(last, layer.texture);
    // Null means that some layer failed, but the layers before it have been handed over and still
    // play. On success the caller gets only the last layer.
    if (!last) return nullptr;
  }
  return last;
}

void SpawnFireSparks(const D3DXVECTOR3& position, float size) {
  for (int i = 0; i < 16; ++i) {
    const double life = 0.35 + 0.15 * R53();
    const float side = 0.2f + 0.3f * Rc();
    const float v = (0.6f + 0.6f * Rc()) * size * 2.5f;
    const float e = kTwoPi * R();
    const float h = kTwoPi * R();
    // The upward push grows with size while the gravity of -30 does not, so larger bursts throw
    // higher. A size of 6 gives a push of 15 plus 9 to 18 in a random direction.
    float velocity[4] = {std::cos(h) * std::cos(e) * v, 2.5f * size + std::sin(e) * v, std::sin(h) * std::cos(e) * v,
                         0};
    float gravity[4] = {0, -30, 0, 0};
    CBillboard* b = Make<CBillboard>(life, position, side, side, 0, 0xC8C86432u, 3);
    if (!b) continue;
    b->SetChannel(kChPosition, BallisticVec3, T_SQRT, velocity, gravity);
    Fade(b, 0.2f, 0.8f);
    b->depthTest_ = 0;
    Hand(b, "ball_03");
  }
  // The sparks come with a shine at the same point, so callers need not add one.
  SpawnShine(position, 0xC86432u, size, 0x00C83232u, 0.2, 0);
}

void SpawnHitStreaks(const D3DXVECTOR3& position, D3DCOLOR color, float size, int32_t count, float widthFactor,
                     double life, double delay) {
  for (int32_t i = 0; i < count; ++i) {
    const float theta = kTwoPi * Rc();
    const float length = (0.8f + 0.4f * Rc()) * size;
    const float s = std::sin(theta), c = std::cos(theta);
    // The negative factor sends the streak to the side opposite its axis, 1.2 to 1.8 sizes away.
    const float m = -(1.2f + 0.6f * Rc()) * size;
    // The random lateness is at most 5% of life, which keeps the streaks from starting as one. For
    // a life of 1.2 that is 0.06 s, and a streak lasts 0.35 * 1.2 = 0.42 s.
    const double age = -(0.05 * life * R53()) - delay;
    CPrimitive* p = Make<CPrimitive>(0.35 * life, position, 0.21f * length * widthFactor, 0, theta, color, 3);
    if (!p) continue;
    // The streak gets three times thinner while its length grows from 0.
    GrowTo(p, 0.07f * length * widthFactor, length, T_LERP);
    // z does not change, so the streaks fan out in the world's x-y plane and not round the
    // camera's view.
    float to[4] = {position.x + s * m, position.y + c * m, position.z};
    p->SetChannel(kChPosition, LerpVec3, T_LERP, to);
    Fade(p, 0, 0.7f);
    p->depthTest_ = 0;
    p->age_ = age;
    // The axis must match theta and the movement above, or the streak would not point along its
    // path.
    p->axis_ = D3DXVECTOR3(s, c, 0);
    p->align_ = true;
    p->faceCamera_ = true;
    Hand(p, "hit2");
  }
}

CPrimitive* SpawnWindRing(const D3DXVECTOR3& position, D3DCOLOR color, float startSize, float endSize,
                          int32_t blend, double life) {
  const float angle = kTwoPi * R();
  float rate[4] = {0.5f + 0.5f * R(), 0, 0, 0};
  // One random bit picks the direction of the turn; its rate is 0.5 to 1 either way.
  if (!(GlobalRandom().Next() & 1)) rate[0] = -rate[0];
  CPrimitive* p = Make<CPrimitive>(life, position, startSize, startSize, angle, color, blend);
  if (!p) return nullptr;
  p->axis_ = D3DXVECTOR3(0, 1, 0);
  p->align_ = true;
  GrowTo(p, endSize, endSize, T_SQRT);
  p->SetChannel(kChAngle, AddFloat, T_LERP, rate);
  Fade(p, 0.2f, 0.6f);
  return Hand(p, "wind_00");
}

CBBAfter* SpawnCrossSpark(const D3DXVECTOR3& position, float size, const D3DXVECTOR3& target, D3DCOLOR color,
                          double life) {
  const float alpha[4] = {float(color >> 24) / 255.0f, 0, 0, 0};
  auto* b = new (std::nothrow)
      CBBAfter(life, MakeBillboardDesc(position, size, size, 0, WithAlpha(color, 0)), 3, 0.1, life);
  if (!b) return nullptr;
  float to[4] = {target.x, target.y, target.z};
  b->SetChannel(kChPosition, LerpVec3, T_SQRT, to);
  b->SetChannel(kChAlpha, LerpFloat, CurveBlink, alpha);
  b->depthTest_ = 0;
  return Hand(b, "cross_00");
}

CBillboard* SpawnTwinkle(const D3DXVECTOR3& position, D3DCOLOR color, float size, float angle, double life) {
  CBillboard* star = Make<CBillboard>(life, position, 0, 0, angle, color, 3);
  if (!star) return nullptr;
  GrowTo(star, size, size, T_RSIN);
  Fade(star, 0.1f, 0.6f);
  star->depthTest_ = 0;
  // If the star is refused there is no halo either. If the halo fails, the star stays although the
  // result is null.
  if (!Hand(star, "cross_01")) return nullptr;

  // The halo has a third of the star's alpha, so 255 gives 85, and it grows only from 0.3 to 0.4
  // of the size. It is the piece returned on success.
  CBillboard* halo = Make<CBillboard>(life, position, 0.3f * size, 0.3f * size, 0, WithAlpha(color, (color >> 24) / 3), 3);
  if (!halo) return nullptr;
  GrowTo(halo, 0.4f * size, 0.4f * size, T_RSIN);
  Fade(halo, 0.1f, 0.6f);
  halo->depthTest_ = 0;
  return Hand(halo, "circle_01");
}

}  // namespace efEffect
