#pragma once
// The damage and recovery numbers and the "miss" sign that pop up over a
// battle unit. A popup is a logic-only effect: its one update lays out a row
// of digit billboards (or the two billboards of the sign) across the screen
// and ends; the billboards then rise, shrink, bounce and fade on their own.

#include <cstdint>

#include "effect/Effect.h"

namespace efEffect {

/// The digit sheet: ten 32 × 40 cells a row, four rows, 320 × 192 pixels.
inline constexpr float kDigitSheetWidth = 320;
inline constexpr float kDigitSheetHeight = 192;
inline constexpr float kDigitCellWidth = 32;
inline constexpr float kDigitCellHeight = 40;
/// Kind of the miss sign (0-3 are number rows).
inline constexpr uint32_t kPopupMiss = 4;
/// Camera distance beyond which popups grow to keep their size on screen.
inline constexpr float kPopupNearDistance = 40;

/// (x/0.2)² below 0.2, else 1: a large digit slams down to its size.
float CurveDigitSlam(double x);
/// x/0.3 below 0.3, else 1.
float CurveMissGrow(double x);
/// The miss sign's hop (x in seconds): up to 1 at 0.15 s, a smaller hop, then 0.5 from 0.5 s on.
float CurveMissBounce(double x);

/// A battle amount as the number a popup shows: truncated, clamped to
/// ±2147483647 so that its absolute value exists, NaN giving 0.
int32_t PopupAmount(double amount);

class CPopup : public CEffect {
 public:
  /// A number of image row `kind` (0-3); its absolute value is shown, no sign.
  CPopup(const D3DXVECTOR3& position, int32_t value, uint32_t kind, bool large);
  /// The miss sign.
  explicit CPopup(const D3DXVECTOR3& position);
  /// Hands the billboards over and ends.
  bool Update(double dt) override;

  D3DXVECTOR3 position_;
  int32_t value_ = 0;
  uint32_t kind_ = kPopupMiss;
  /// Decimal digits, least significant first; -1 marks an empty entry.
  int32_t digits_[10];
  uint32_t digitCount_ = 0;
  uint32_t nextDigit_ = 0;
  int32_t row_ = 0;
  bool large_ = false;

 private:
  void LayOutNumber(float g, float rightX, float rightZ);
  void LayOutMiss(float g, float distance);
};

}  // namespace efEffect
