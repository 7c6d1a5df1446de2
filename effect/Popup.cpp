/*
 * Turns a battle amount or a miss into billboards that animate themselves. The constructors
 * prepare the digits or mark the sign; the single update works out the screen's horizontal
 * direction and a scale for the camera distance, then lays out the pieces and ends the popup. Each
 * piece goes through one helper, which sets its channels and texture before handing it to the
 * vertex manager. The curves at the top shape those channels.
 */
#include "effect/Popup.h"

#include <climits>
#include <functional>
#include <cmath>
#include <new>

#include "effect/BattlePieces.h"
#include "effect/Billboard.h"
#include "effect/EffectAssets.h"
#include "effect/EffectHelpers.h"

namespace efEffect {

namespace {

/// Popups draw on blend index 6, over everything.
constexpr int32_t kPopupBlend = 6;
constexpr double kNumberLife = 0.7;
constexpr double kMissLife = 1.2;
constexpr double kAfterglowLife = 0.5;
// Starts the afterglow while the sign is in its second, smaller hop (0.3 to 0.5 s).
constexpr double kAfterglowDelay = 0.36;

/// Makes and hands over one popup billboard; a refused one is skipped.
CBillboard* Piece(const char* texture, const D3DXVECTOR3& at, float w, float h, D3DCOLOR color, double life,
                  const float* rect, const std::function<void(CBillboard*)>& setUp) {
  auto* b = new (std::nothrow) CBillboard(life, MakeBillboardDesc(at, w, h, 0, color, rect), kPopupBlend);
  if (!b) return nullptr;
  b->depthTest_ = 0;  // in front of the field and the units
  // Runs within this call and before the hand-over, so the callers' lambdas may capture their
  // locals by reference.
  setUp(b);
  LoadEffectTexture(b->texture_, texture);
  return CVertexMgr::Add(b);
}

}  // namespace

// Eases in: at 0.1 the digit has covered only a quarter of the way to its size.
float CurveDigitSlam(double x) { return x < 0.2 ? float((x / 0.2) * (x / 0.2)) : 1.0f; }
float CurveMissGrow(double x) { return x < 0.3 ? float(x / 0.3) : 1.0f; }

float CurveMissBounce(double x) {
  const double pi = double(kPi);
  if (x < 0.3) {
    const double u = x / 0.3;
    const double s = std::fabs(std::sin(pi * u));
    // Past the peak the half sine is squeezed into 0.5 to 1, so the fall stops at 0.5, where the
    // next hop begins.
    return float(u < 0.5 ? s : s * 0.5 + 0.5);
  }
  // The second hop tops out at 0.75 at x = 0.4 and returns to 0.5, joining the resting value
  // without a jump.
  if (x < 0.5) return float(std::fabs(std::sin(pi * (x - 0.3) / 0.2)) * 0.25 + 0.5);
  return 0.5f;
}

int32_t PopupAmount(double amount) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for values an
  // int32_t cannot hold. Otherwise -7.9 gives -7 and 3e9 gives 2147483647.
  if (std::isnan(amount)) return 0;
  if (amount >= double(INT_MAX)) return INT_MAX;
  if (amount <= -double(INT_MAX)) return -INT_MAX;
  return int32_t(amount);
}

CPopup::CPopup(const D3DXVECTOR3& position, int32_t value, uint32_t kind, bool large)
    : CEffect(kLogicLayer), position_(position), kind_(kind), row_(int32_t(kind)), large_(large) {
  // INT_MIN has no absolute value in 32 bits: it shows as 2147483647.
  if (value == INT_MIN) value = -INT_MAX;
  value_ = value < 0 ? -value : value;
  for (int32_t& d : digits_) d = -1;
  if (value_ == 0) {
    digits_[0] = 0;
    digitCount_ = 1;
    return;
  }
  // Splits the value from its low end: 305 is stored as 5, 0, 3. This uses up value_, which ends
  // at 0. Ten entries hold even 2147483647.
  while (digitCount_ < 10) {
    digits_[digitCount_++] = value_ % 10;
    value_ /= 10;
    if (value_ == 0) break;
  }
}

CPopup::CPopup(const D3DXVECTOR3& position) : CEffect(kLogicLayer), position_(position), kind_(kPopupMiss) {
  for (int32_t& d : digits_) d = -1;
}

// Returns false on its first call, as everything is laid out at once. Kinds above the miss sign
// lay out nothing.
bool CPopup::Update(double) {
  const CEffectContext& ctx = CEffectContext::Get();
  const float fx = ctx.forward.x, fz = ctx.forward.z;
  const float length = std::sqrt(fx * fx + fz * fz);
  float rightX, rightZ;
  if (length > 0) {
    // The forward direction turned a quarter about the vertical: looking along +z gives right =
    // +x. Leaving out y keeps the row level when the camera tilts.
    rightX = fz / length;
    rightZ = -fx / length;
  } else {
    // Looking straight down the ground plane gives no direction: take the
    // camera's own right, or the world's x axis when that is missing too.
    const float r = std::sqrt(ctx.right.x * ctx.right.x + ctx.right.z * ctx.right.z);
    if (r > 0 && std::isfinite(r)) {
      rightX = ctx.right.x / r;
      rightZ = ctx.right.z / r;
    } else {
      rightX = 1;
      rightZ = 0;
    }
  }
  const float distance = ctx.distance;
  float g = large_ ? 1.5f : 1.0f;
  // At distance 80 the scale doubles, so a large popup has g = 3; at 40 or nearer it is not
  // changed.
  if (distance > kPopupNearDistance) g *= distance / kPopupNearDistance;
  if (kind_ < kPopupMiss)
    LayOutNumber(g, rightX, rightZ);
  else if (kind_ == kPopupMiss)
    LayOutMiss(g, distance);
  return false;
}

void CPopup::LayOutNumber(float g, float rightX, float rightZ) {
  const float w = 0.84f * g, h = 1.05f * g;
  // The counter is a member and moves on with each digit, so no digit is laid out twice.
  for (; nextDigit_ < digitCount_; ++nextDigit_) {
    const uint32_t i = nextDigit_;
    // The least significant digit lies furthest to screen right.
    const float along = 0.56f * g * float(digitCount_ - 1) - 1.12f * g * float(i);
    // For three digits and g = 1 `along` is 1.12, 0 and -1.12, which centres the row on the
    // position.
    D3DXVECTOR3 at(position_.x + rightX * along, position_.y, position_.z + rightZ * along);
    const float d = float(digits_[i]), r = float(row_);
    // Digit 7 of row 2 covers u 0.7 to 0.8 and v 80/192 to 120/192.
    const float rect[4] = {kDigitCellWidth * d / kDigitSheetWidth, kDigitCellHeight * r / kDigitSheetHeight,
                           (kDigitCellWidth * d + kDigitCellWidth) / kDigitSheetWidth,
                           (kDigitCellHeight * r + kDigitCellHeight) / kDigitSheetHeight};
    if (!large_) {
      Piece("bt_number", at, w, h, 0xFFFFFFFF, kNumberLife, rect, [&](CBillboard* b) {
        float rise[4] = {0, 1.5f * g, 0, 0};
        b->SetChannel(kChPosition, AddVec3, T_SQRT, rise);
        Fade(b, 0, 0.75f);
      });
    } else {
      // Large digits do not climb; they stand at 0.75 g, half the height the small ones rise.
      at.y += g * 1.5f * 0.5f;
      Piece("bt_number", at, 3 * w, 3 * h, 0xFFFFFFFF, kNumberLife, rect, [&](CBillboard* b) {
        // The digit is made three times too large and this channel brings it down to w by h.
        float size[4] = {w, h};
        b->SetChannel(kChSize, LerpVec2, CurveDigitSlam, size);
        Fade(b, 0.2f, 0.75f);
      });
    }
  }
}

void CPopup::LayOutMiss(float g, float distance) {
  const float s = distance <= kPopupNearDistance ? 3.5f : 2.625f * distance / kPopupNearDistance;
  Piece("bt_miss", position_, s / 2, s / 4, 0xFFFFFFFF, kMissLife, nullptr, [&](CBillboard* b) {
    // The curve rests at 0.5, so the sign settles 1.5 g up. The afterglow's position below repeats
    // that height; change both together.
    float hop[4] = {0, 3 * g, 0, 0};
    b->SetChannel(kChPosition, AddVec3, CurveMissBounce, hop);
    float size[4] = {s, s / 2};
    b->SetChannel(kChSize, LerpVec2, CurveMissGrow, size);
    Fade(b, 0, 0.8f);
  });
  // The afterglow flares where the sign comes to rest.
  const D3DXVECTOR3 rest(position_.x, position_.y + 1.5f * g, position_.z);
  Piece("bt_miss", rest, s, s / 2, 0x28FFFFFF, kAfterglowLife, nullptr, [&](CBillboard* b) {
    b->age_ = -kAfterglowDelay;
    // Spreads from the sign's full size to twice that while it fades.
    float size[4] = {2 * s, s};
    b->SetChannel(kChSize, LerpVec2, T_SQRT, size);
    Fade(b, 0, 0.5f);
  });
}

}  // namespace efEffect
