/*
 * Converts Lua's doubles to 32-bit integers and single floats, and checks and prints the stock
 * record. Range tests stand before the casts, because casting a value the target cannot hold is
 * undefined. ToScriptId builds on ToScriptUnsigned, and __tostring on format_item_stock.
 */
#include "script_api/ScriptApiTypes.h"

#include <cfloat>
#include <cmath>
#include <limits>

double g_scriptNaN = std::numeric_limits<double>::quiet_NaN();

int32_t ToScriptInt(double value) {
  // NaN fails both comparisons below, so without this test it would fall through to the cast.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

uint32_t ToScriptUnsigned(double value) {
  if (std::isnan(value)) return 0;
  int64_t whole;
  // 2^63 is the first double above the signed 64-bit range.
  if (value >= 9223372036854775808.0) {
    whole = INT64_MAX;
  } else if (value <= -9223372036854775808.0) {
    whole = INT64_MIN;
  } else {
    whole = static_cast<int64_t>(value);
  }
  // Keeps the low 32 bits: 4294967298 gives 2, and a value saturated to INT64_MAX gives
  // 4294967295.
  return static_cast<uint32_t>(static_cast<uint64_t>(whole));
}

int32_t ToScriptId(double value) { return static_cast<int32_t>(ToScriptUnsigned(value)); }

float ToScriptFloat(double value) {
  if (std::isnan(value)) return static_cast<float>(value);
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(value);
}

bool ITEMSTOCK::check_item_count() const {
  return static_cast<uint32_t>(int32_t(stock)) + static_cast<uint32_t>(int32_t(rental)) ==
         static_cast<uint32_t>(int32_t(total));
}

const char* ITEMSTOCK::__tostring() const {
  // The static buffer keeps the returned pointer valid after the call.
  thread_local std::string text;
  text = kestrin::format_item_stock(*this);
  return text.c_str();
}

std::string kestrin::format_item_stock(const ITEMSTOCK& item) {
  return std::to_string(int32_t(item.total)) + "=" + std::to_string(int32_t(item.stock)) + "+" +
         std::to_string(int32_t(item.rental));
}
