/*
 * Builds each spell by placing ready-made effects at points round a target and letting them run on
 * their own. The grid spells walk cells with ForEachCell, turn each offset into a point with
 * CellPoint and pass it to StrikeCell for thunder or CrushAt for rock, while the ice spell has its
 * own table of nine offsets. Pieces are timed against each other through their start age: a value
 * below 0 holds a piece back, and sounds take the matching lag as a positive delay. A piece that
 * cannot be allocated is left out and the rest of the spell goes on.
 */
#include "effect/ElementalSpells.h"

#include <cmath>
#include <new>

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/Crush.h"
#include "effect/FireHits.h"
#include "effect/Lightning.h"
#include "effect/MagicSquare.h"
#include "effect/SkillHit.h"
#include "effect/SoundEffect.h"
#include "effect/SpawnHelpers.h"
#include "effect/ThunderBall.h"
#include "effect/Tornado.h"

namespace efEffect {

namespace {

/// Height the bolts strike from, and their life.
constexpr float kBoltHeight = 40;
constexpr double kBoltLife = 1.0;
/// The ring under a struck cell.
constexpr D3DCOLOR kStrikeRingColor = 0x806464C8;
constexpr double kStrikeRingLife = 0.7;
/// The thunder ball of a struck cell.
constexpr double kStrikeBallDuration = 1.0;
constexpr float kStrikeBallWidth = 0.7f;
/// How late the bolts and crushes of number 307 start.
constexpr double kStormLag = 0.3;

void PlayAll(std::initializer_list<const char*> names, double delay = 0) {
  for (const char* name : names) CSoundEffect::Play(name, 100, delay);
}

/// The bolts, the ring and the thunder ball of one struck cell; `startAge`
/// below 0 holds all of them back.
void StrikeCell(const D3DXVECTOR3& at, float b, int32_t bolts, double startAge) {
  // The first bolt gets the factor 0.8b and the others 0.4b, so each cell has one main bolt. A
  // bolt that cannot be made is skipped without costing the cell its other bolts, ring or ball.
  for (int32_t i = 0; i < bolts; ++i) {
    CLightningVolt* volt = CLightningVolt::Create(at, kBoltHeight, (i == 0 ? 0.8f : 0.4f) * b, kBoltLife);
    if (!volt) continue;
    volt->pointedEnds_ = true;
    volt->age_ = startAge;
  }
  // Ring and ball grow with the square of b, unlike the bolts: the ring size is 6.5 * b * b, so
  // 6.5 at b = 1 but 26 at b = 2.
  if (CBillboard* ring =
          SpawnBurstBillboard("circle_11", at, 5 * b * 1.3f * b, kStrikeRingColor, kStrikeRingLife))
    ring->age_ = startAge;
  if (auto* ball =
          new (std::nothrow) CThunderBall(at, true, kStrikeBallDuration, 5 * b * 0.5f * b, kStrikeBallWidth))
    ball->age_ = startAge;
}

/// A crush of size s at a cell: lowered by s, scale (2s, 4s, 2s), its prop loaded.
void CrushAt(const D3DXVECTOR3& cell, float s, double startAge) {
  // Unlike StrikeCell, which sets age_ afterwards, the start age goes in through the constructor
  // here.
  auto* crush =
      new (std::nothrow) CCrush(cell - D3DXVECTOR3(0, s, 0), D3DXVECTOR3(2 * s, 4 * s, 2 * s), startAge);
  if (crush) crush->LoadProp();
}

}  // namespace

void SpawnEffect130(const D3DXVECTOR3& target) {
  PlayAll({"ef063", "ef064", "ef704"});
  // The 15 flames leave one every 0.03 s, about 0.45 s in all, which fits in the half second that
  // CFire emits. A higher count or a longer interval would cut the last ones off.
  new (std::nothrow) CFire(target, 3.5f, 3.5f, 0.5f, 10, 15, 0xA0C85032, 0xC8F0321F, false, 0.03, 1.5);
}

void SpawnThunderField(const D3DXVECTOR3& target, int32_t n, float b, bool diamond) {
  // A diamond gets three bolts a cell and a square two. The radius is n - 1, so n = 1 is the
  // target cell alone, n = 2 a diamond of 5 cells, and n = 4 as a square covers 49 cells with 98
  // bolts.
  const int32_t bolts = diamond ? 3 : 2;
  ForEachCell(n - 1, diamond,
              [&](int32_t gx, int32_t gz) { StrikeCell(CellPoint(target, gx, gz), b, bolts, 0); });
}

void SpawnEffect134(const D3DXVECTOR3& target, int32_t n, float K) {
  SpawnThunderField(target, n, K, true);
  PlayAll({"ef153", "ef931"});
}

void SpawnEffect351(const D3DXVECTOR3& target, int32_t n, float K, bool diamond) {
  SpawnThunderField(target, n, K, diamond);
  PlayAll({"ef153", "ef931", "ef930", "ef803"});
}

void SpawnEffect135(const D3DXVECTOR3& target) {
  // Fixed at n = 3 and b = 2, which gives 13 cells and 39 bolts whatever scale the caller has.
  SpawnThunderField(target, 3, 2.0f, true);
  PlayAll({"ef153", "ef931", "ef930", "ef803"});
}

void SpawnEffect136(const D3DXVECTOR3& target) {
  // Rows further along +z start later, those along −z earlier.
  ForEachCell(2, true, [&](int32_t gx, int32_t gz) {
    // gz runs from -2 to 2, so the start ages run from 0.04 down to -0.04 and the hits sweep
    // across the diamond in under a tenth of a second.
    SpawnRotateHitFlash(CellPoint(target, gx, gz), 4, 8, 0.3, -0.02 * gz);
  });
  new (std::nothrow) CRotateHit(target, 0xC8C85032, 0.3, 12);
  PlayAll({"ef060", "ef061", "ef073", "ef810"});
}

void SpawnEffect137(const D3DXVECTOR3& target) {
  ForEachCell(3, true, [&](int32_t gx, int32_t gz) {
    const int32_t c = std::abs(gx) + std::abs(gz);
    // The crushes shrink with the step count from the target: 2, 1.5, 1 and 0.5 for c = 0 to 3. A
    // radius of 4 would bring the size to 0, so the formula and the radius must change together.
    CrushAt(CellPoint(target, gx, gz), 2 - 0.5f * float(c), 0);
  });
  // Called directly because PlayAll fixes the second argument at 100 and this sound takes 90.
  CSoundEffect::Play("ef077", 90, 0);
  PlayAll({"ef073", "ef810", "ef803", "ef806"});
}

void SpawnEffect307(const D3DXVECTOR3& target) {
  new (std::nothrow) CFireStorm(2.0f, target);
  new (std::nothrow) CGlaciation(target, 1.0f);
  ForEachCell(3, true, [&](int32_t gx, int32_t gz) {
    const D3DXVECTOR3 at = CellPoint(target, gx, gz);
    // Cells one step from the centre fall to the default and stay empty. Of the 25 cells, the
    // centre and the 12 outermost get crushes, the 8 at two steps get three bolts each, and 4 get
    // nothing.
    switch (std::abs(gx) + std::abs(gz)) {
      case 0:
        CrushAt(at, 1.2f, -kStormLag);
        break;
      case 2:
        StrikeCell(at, 1, 3, -kStormLag);
        break;
      case 3:
        CrushAt(at, 0.8f, -kStormLag);
        break;
      default:
        break;
    }
  });
  // The eight winds start 0.2 s apart, the last one 1.4 s after the first.
  for (int i = 0; i < 8; ++i) {
    CBillboard* wind = SpawnWindBillboard(target, 30, 0, 1.6 + 0.4 * DrawRc());
    if (wind) wind->age_ = -0.2 * i;
  }
  // The strike and crush sounds wait the same kStormLag as the bolts and crushes, so a change to
  // the constant moves both. The two sounds after them start at once with the fire storm and the
  // ice.
  PlayAll({"ef153", "ef931", "ef930", "ef803", "ef073", "ef810", "ef806"}, kStormLag);
  PlayAll({"ef077", "ef121"});
}

// ---- ice ----

namespace {

/// The nine shard offsets: the centre, the four neighbours, the four half-diagonals.
const D3DXVECTOR3 kIceOffsets[9] = {{0, 0, 0},        {0, 0, 5},         {0, 0, -5},
                                    {5, 0, 0},        {-5, 0, 0},        {2.5f, 0, -2.5f},
                                    {-2.5f, 0, 2.5f}, {-2.5f, 0, -2.5f}, {2.5f, 0, 2.5f}};
/// Height of the floating glows.
constexpr float kIceGlowHeight = 14.4f;
constexpr D3DCOLOR kIce = 0x006464C8;
constexpr int32_t kShatterRadius = 10;

/// A spindle of ice rising out of the ground and shattering at its end.
void SpawnIceShard(const D3DXVECTOR3& P, float s, double life) {
  auto* shard = new (std::nothrow) CEffectModel(ModelDesc(P, s, 0, s, 0, kIce, kIce, 0, 0, 2, 3), 3, life);
  if (!shard) return;
  shard->mesh_.color_ = kIce;
  // Without a mesh the shard is of no use, so it is deleted here before its texture, callback or
  // channels are set up.
  if (!shard->mesh_.CreateSphere(RandomRange(3, 5), 2, kPi, 0)) {
    delete shard;
    return;
  }
  LoadEffectTexture(shard->texture_, "ice_00");
  shard->mesh_.SetAlphaGradient(255, -240, T_LERP);
  shard->endCallback_ = [](CEffectModel& m) { return ShatterCrystal(m, kShatterRadius); };
  float rect[4];
  // The first two values are drawn afresh for each shard, 0 to 0.1 and 0.1 to 0.3, so the nine do
  // not look alike; the last two are the same for all.
  rect[0] = 0.1f * DrawRc();
  rect[1] = 0.1f + 0.2f * DrawRc();
  rect[2] = 2;
  rect[3] = 3;
  shard->SetChannel(kMcRect, LerpVec4, T_LERP, rect);
  shard->current_.axis = D3DXVECTOR3(0, 1, 0);
  shard->current_.angle = 0;
  shard->align_ = true;
  // The model is made with its middle size at 0, and this channel brings all three to s, which
  // makes the shard grow upwards.
  ModelChannel(shard, kMcScale, LerpVec3, CurveRiseHold, s, s, s);
}

/// A soft glow that fades in over a tenth of its life and out over the last tenth.
void SpawnIceGlow(const D3DXVECTOR3& at, float half, D3DCOLOR color, double life) {
  CBillboard* glow = MakeSprite(3, "ball_02", at, half, half, 0, color, life);
  if (!glow) return;
  glow->depthTest_ = 0;
  Fade(glow, 0.1f, 0.9f);
}

}  // namespace

void SpawnEffect132(const D3DXVECTOR3& target) {
  for (int i = 0; i < 9; ++i) {
    const D3DXVECTOR3 P = target + kIceOffsets[i];
    // Each shard lives 0.01 s less than the one before, from 0.8 s at the centre to 0.72 s for the
    // ninth, so they shatter in quick succession. The glows take the same L and end with their
    // shard.
    const double L = 0.8 - 0.01 * i;
    float s = 2.4f * (0.9f + 0.2f * DrawRc());
    SpawnIceShard(P, s, L);
    for (int k = 0; k < 2; ++k) {
      const double life = 0.7 + 0.2 * DrawR52();
      const float z = (0.8f + 0.4f * DrawRc()) * 4.2f;
      // The two rings share one life and one draw of z, the second starting at half the first
      // one's inner value and ending at 0.7 of its outer one.
      SpawnWindRing(P, 0xC8FFFFFF, 0.4f * z, z, 1, life);
      SpawnWindRing(P, 0xC8FFFFFF, 0.2f * z, 0.7f * z, 1, life);
    }
    SpawnIceGlow(P, 1.2f * s, 0x406464C8, L);
    // Must stay below the shard and the first glow, which use the full s; only the two floating
    // glows take the reduced size.
    s *= 0.8f;
    for (D3DCOLOR color : {0xA0643296u, 0xA03232C8u})
      SpawnIceGlow(P + D3DXVECTOR3(0, kIceGlowHeight * DrawR(), 0), s, color, L);
    const double twinkleLife = 1.5 + 0.7 * DrawR52();
    const D3DXVECTOR3 high = P + D3DXVECTOR3(0, kIceGlowHeight * DrawR(), 0);
    SpawnTwinkle(high, 0xFF6464C8, (4 + 4 * DrawRc()) * 0.6f, kPi / 4, twinkleLife);
  }
  PlayAll({"ef376", "ef051"});
  // The delay equals the life of the centre shard, the longest of the nine, so these sounds fall
  // at the end of the shattering.
  PlayAll({"ef095", "ef376"}, 0.8);
}

// Numbers that share a function differ only in the arguments given here. The calls for 130, 131,
// 132, 135, 136, 137 and 307 do not pass c.scale on, so those effects keep one size.
void RegisterElementalCompositions() {
  RegisterComposition(130, [](const CompositionCall& c) { SpawnEffect130(c.target); });
  RegisterComposition(131, [](const CompositionCall& c) {
    SpawnEffect130(c.target);
    new (std::nothrow) CFireStorm(1.6f, c.target);
  });
  RegisterComposition(132, [](const CompositionCall& c) { SpawnEffect132(c.target); });
  RegisterComposition(134, [](const CompositionCall& c) { SpawnEffect134(c.target, 2, c.scale); });
  RegisterComposition(350, [](const CompositionCall& c) { SpawnEffect134(c.target, 2, c.scale); });
  RegisterComposition(359, [](const CompositionCall& c) { SpawnEffect134(c.target, 1, c.scale); });
  RegisterComposition(135, [](const CompositionCall& c) { SpawnEffect135(c.target); });
  RegisterComposition(136, [](const CompositionCall& c) { SpawnEffect136(c.target); });
  RegisterComposition(137, [](const CompositionCall& c) { SpawnEffect137(c.target); });
  RegisterComposition(307, [](const CompositionCall& c) { SpawnEffect307(c.target); });
  RegisterComposition(351, [](const CompositionCall& c) { SpawnEffect351(c.target, 2, c.scale, true); });
  RegisterComposition(360, [](const CompositionCall& c) { SpawnEffect351(c.target, 1, c.scale, true); });
  RegisterComposition(406, [](const CompositionCall& c) { SpawnEffect351(c.target, 4, c.scale, false); });
}

}  // namespace efEffect
