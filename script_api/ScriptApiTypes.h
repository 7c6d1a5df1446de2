#pragma once
// The values the script API hands between Lua and the operations: the
// defined number conversions every binding uses, the text rule for nil, the
// quiet NaN, and the two script classes with the boxed "BOOL".

#include <cstdint>
#include <string>

// ---- number conversions ----
// Lua numbers are doubles; a plain cast of NaN, an infinity or an
// out-of-range value to an integer is undefined, so every binding converts
// through these.

/// Truncates toward zero and saturates to the 32-bit signed range; NaN gives 0.
int32_t ToScriptInt(double value);
/// Truncates toward zero within the 64-bit signed range (saturating) and keeps
/// the low 32 bits, so -1 gives 4294967295; NaN gives 0.
uint32_t ToScriptUnsigned(double value);
/// The bits of ToScriptUnsigned read as a signed integer (unit and item ids).
int32_t ToScriptId(double value);
/// Rounds to single precision and saturates to +-FLT_MAX; NaN stays NaN.
float ToScriptFloat(double value);

/// A text argument where nil has no meaning: nil reaches the operation as "".
inline const char* ScriptText(const char* text) { return text ? text : ""; }

/// The script API's quiet NaN (bit pattern 0x7FF8000000000000), set before any
/// Lua state exists; read by `QuietNaN` and `NaN`.
extern double g_scriptNaN;

/// A 32-bit signed field of a script class; a script's assignment converts
/// like every other integer argument.
class ScriptIntField {
 public:
  ScriptIntField(int32_t value = 0) : value_(value) {}
  ScriptIntField& operator=(double value) {
    value_ = ToScriptInt(value);
    return *this;
  }
  operator int32_t() const { return value_; }

 private:
  int32_t value_;
};

/// The glyph sheet's numbers as `_GetUserIconInfo` hands them to a script.
struct USERICONINF {
  ScriptIntField div_x;
  ScriptIntField div_y;
  ScriptIntField size;
};

/// A script-side record of one item's stock.
struct ITEMSTOCK {
  ScriptIntField total;
  ScriptIntField stock;
  ScriptIntField rental;
  /// stock + rental == total, as a wrapping 32-bit sum.
  bool check_item_count() const;
  /// "total=stock+rental"; valid until the next call.
  const char* __tostring() const;
};

/// The object `_LoadUserIcon` answers with: 1 when a sheet is loaded, else 0.
typedef int32_t BOOL;

namespace kestrin {
/// total, "=", stock, "+", rental in decimal.
std::string format_item_stock(const ITEMSTOCK& item);
}  // namespace kestrin
