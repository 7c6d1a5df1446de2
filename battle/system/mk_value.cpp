/*
 * Holds a value as a tagged number or a text and converts it on demand to int32, uint32, double or
 * text. A held text is looked at first in each conversion; otherwise the type tag picks the number
 * field that the factory filled. Text on its way to an integer is scanned past its leading white
 * space, then takes either the double route with its clamps or the integer route with saturation.
 */
#include "battle/system/mk_value.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace kestrin {

namespace {

/// The significant digits of a double written as text.
constexpr int mk_text_digits = 20;
/// The ideographic space of Shift-JIS.
constexpr unsigned mk_wide_space = 0x8140;

// Takes unsigned char because a plain char may be signed, and 0x81 would then compare as a
// negative number.
bool mk_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

/// The length of the character at i: 2 for a lead byte with its trail, else 1.
size_t mk_char_length(const std::string& text, size_t i) {
  // A lead byte that ends the text counts as one byte, so stepping by this length never passes the
  // end.
  return mk_lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

/// Where the text starts after its leading white space, one character at a time.
size_t mk_skip_space(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t n = mk_char_length(text, i);
    // The lead byte goes high: 0x81 followed by 0x40 gives 0x8140, the ideographic space.
    const unsigned c =
        n == 2 ? (static_cast<unsigned char>(text[i]) << 8) | static_cast<unsigned char>(text[i + 1])
               : static_cast<unsigned char>(text[i]);
    const bool space = c == ' ' || (c >= '\t' && c <= '\r') || c == mk_wide_space;
    if (!space) break;
    i += n;
  }
  return i;
}

/// Whether the text from i holds a '.', 'e' or 'E' character (trail bytes are not characters).
bool mk_reads_as_double(const std::string& text, size_t i) {
  // Stepping by characters matters because a trail byte may equal 'E' (0x45) or 'e' (0x65): the
  // pair 0x83 0x65 is one character and no exponent.
  while (i < text.size()) {
    const char c = text[i];
    if (c == '.' || c == 'e' || c == 'E') return true;
    i += mk_char_length(text, i);
  }
  return false;
}

/// The decimal prefix from i saturated to [low, high] (strtoll saturates what it cannot hold).
long long mk_read_integer(const std::string& text, size_t i, long long low, long long high) {
  // When i equals the text's size the pointer rests on the terminator and the result is 0.
  const long long v = std::strtoll(text.c_str() + i, nullptr, 10);
  return v < low ? low : v > high ? high : v;
}

}  // namespace

// ---- conversions ----

namespace mk_convert {

int32_t double_to_int(double value) {
  // NaN fails both range tests below, and casting it to an integer is undefined.
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

uint32_t double_to_uint(double value) {
  if (std::isnan(value) || value <= 0.0) return 0;
  if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

double text_to_double(const std::string& text) {
  if (text.empty()) return 0.0;
  // Compared before strtod, which would stop at '#' and read "1.#INF" as 1.
  if (text == "1.#INF") return std::numeric_limits<double>::infinity();
  if (text == "-1.#INF") return -std::numeric_limits<double>::infinity();
  if (text == "1.#QNAN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "-1.#IND") return -std::numeric_limits<double>::quiet_NaN();
  return std::strtod(text.c_str(), nullptr);
}

int32_t text_to_int(const std::string& text) {
  const size_t start = mk_skip_space(text);
  size_t digits = start;
  if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
  // The sign was stepped over for the scan only; parsing begins at start and keeps it, so "-2.7"
  // becomes -2.7 and then -2.
  if (mk_reads_as_double(text, digits)) return double_to_int(text_to_double(text.substr(start)));
  return static_cast<int32_t>(
      mk_read_integer(text, start, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

uint32_t text_to_uint(const std::string& text) {
  const size_t start = mk_skip_space(text);
  size_t digits = start;
  if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
  if (mk_reads_as_double(text, digits)) return double_to_uint(text_to_double(text.substr(start)));
  // "-3" gives 0 and "5000000000" gives 4294967295; long long holds both before the clamp.
  return static_cast<uint32_t>(mk_read_integer(text, start, 0, std::numeric_limits<uint32_t>::max()));
}

}  // namespace mk_convert

// ---- the value ----

mk_value_t mk_value_t::of_int(int32_t value) {
  mk_value_t v;
  v.type_ = number_type::signed_int;
  v.int_ = value;
  return v;
}

mk_value_t mk_value_t::of_uint(uint32_t value) {
  mk_value_t v;
  v.type_ = number_type::unsigned_int;
  v.uint_ = value;
  return v;
}

mk_value_t mk_value_t::of_double(double value) {
  mk_value_t v;
  v.type_ = number_type::real;
  v.real_ = value;
  return v;
}

mk_value_t mk_value_t::of_text(std::string text) {
  mk_value_t v;
  // type_ stays signed_int for a text, so is_number must be asked first. Copies of the value share
  // the one const string.
  v.text_ = std::make_shared<const std::string>(std::move(text));
  return v;
}

int32_t mk_value_t::to_int() const {
  if (text_) return mk_convert::text_to_int(*text_);
  switch (type_) {
    case number_type::signed_int:
      return int_;
    case number_type::unsigned_int:
      return static_cast<int32_t>(uint_);
    case number_type::real:
      return mk_convert::double_to_int(real_);
  }
  return 0;
}

uint32_t mk_value_t::to_uint() const {
  if (text_) return mk_convert::text_to_uint(*text_);
  switch (type_) {
    case number_type::signed_int:
      // Keeps the bits: -1 becomes 4294967295, whereas the text "-1" gives 0.
      return static_cast<uint32_t>(int_);
    case number_type::unsigned_int:
      return uint_;
    case number_type::real:
      return mk_convert::double_to_uint(real_);
  }
  return 0;
}

double mk_value_t::to_double() const {
  if (text_) return mk_convert::text_to_double(*text_);
  switch (type_) {
    case number_type::signed_int:
      return int_;
    case number_type::unsigned_int:
      return uint_;
    case number_type::real:
      return real_;
  }
  return 0.0;
}

std::string mk_value_t::to_text() const {
  if (text_) return *text_;
  switch (type_) {
    case number_type::signed_int:
      return std::to_string(int_);
    case number_type::unsigned_int:
      return std::to_string(uint_);
    case number_type::real: {
      std::ostringstream out;
      // Without a fixed format the precision counts significant digits: 0.1 becomes
      // 0.10000000000000000555, while 0.5 stays 0.5.
      out.precision(mk_text_digits);
      out << real_;
      return out ? out.str() : std::string();
    }
  }
  return std::string();
}

}  // namespace kestrin
