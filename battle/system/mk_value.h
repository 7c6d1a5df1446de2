#pragma once
// The value the story's game data functions read and write: a signed,
// unsigned or double number, or a Shift-JIS text, with the conversions
// between them that the script functions apply.

#include <cstdint>
#include <memory>
#include <string>

namespace kestrin {

class mk_value_t {
 public:
  /// The number kinds.
  enum class number_type : uint8_t { signed_int = 0, unsigned_int = 1, real = 2 };

  /// The empty result: the signed 0.
  mk_value_t() = default;
  static mk_value_t of_int(int32_t value);
  static mk_value_t of_uint(uint32_t value);
  static mk_value_t of_double(double value);
  static mk_value_t of_text(std::string text);

  /// True for a number, false for a text.
  bool is_number() const { return !text_; }
  number_type type() const { return type_; }

  /// A number as its 32 bits or a double clamped and truncated (NaN 0); a text read as a number.
  int32_t to_int() const;
  /// As to_int with the unsigned bounds.
  uint32_t to_uint() const;
  /// A number exactly; a text read as a double.
  double to_double() const;
  /// "%d", "%u", a double with 20 significant digits; a text as it is.
  std::string to_text() const;

 private:
  number_type type_ = number_type::signed_int;
  int32_t int_ = 0;
  uint32_t uint_ = 0;
  double real_ = 0.0;
  std::shared_ptr<const std::string> text_;
};

namespace mk_convert {
/// NaN 0, else clamped to the int32 range and truncated toward zero.
int32_t double_to_int(double value);
/// NaN 0, else clamped to the uint32 range and truncated toward zero.
uint32_t double_to_uint(double value);
/// The empty text 0; "1.#INF", "-1.#INF", "1.#QNAN", "-1.#IND" their values; else the decimal prefix.
double text_to_double(const std::string& text);
/// Leading white space skipped (per Shift-JIS character), one sign; a text with '.', 'e' or 'E' read as a
/// double, else its decimal prefix saturated to the int32 range.
int32_t text_to_int(const std::string& text);
/// As text_to_int with the uint32 range.
uint32_t text_to_uint(const std::string& text);
}  // namespace mk_convert

}  // namespace kestrin
