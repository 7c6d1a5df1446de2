#pragma once
// Texts of the data tables used as printf-style patterns. The pattern is
// data, never handed to the C library's formatter as it stands: each
// conversion is checked against the argument the caller gives for it.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrin::battle {

/// One argument of a text pattern: an integer, a real number or a text.
class text_arg_t {
 public:
  enum class kind_t { integer, real, text };
  text_arg_t(int32_t v) : kind_(kind_t::integer), integer_(v) {}
  text_arg_t(uint32_t v) : kind_(kind_t::integer), integer_(v) {}
  text_arg_t(int64_t v) : kind_(kind_t::integer), integer_(v) {}
  text_arg_t(double v) : kind_(kind_t::real), real_(v) {}
  text_arg_t(const char* v) : kind_(kind_t::text), text_(v ? v : "") {}
  text_arg_t(std::string v) : kind_(kind_t::text), text_(std::move(v)) {}

  kind_t kind() const { return kind_; }
  int64_t integer() const { return integer_; }
  double real() const { return real_; }
  const std::string& text() const { return text_; }

 private:
  kind_t kind_;
  int64_t integer_ = 0;
  double real_ = 0.0;
  std::string text_;
};

/// Widths and precisions past this are broken data, not a layout.
inline constexpr size_t text_pattern_max_width = 256;

/// The pattern with the arguments put in, in order. "%%" gives "%". A
/// conversion is taken when the next argument is of its kind: d, i, u, x,
/// X, o and c for integers, f, F, e, E, g and G for reals, s for texts
/// (flags, a width and, for numbers, a precision allowed). None when the
/// pattern asks for more arguments than given, for another kind, or for
/// anything else (%n, %p, "*" widths, a lone "%" at the end).
std::optional<std::string> format_text_pattern(std::string_view pattern, std::initializer_list<text_arg_t> args);

}  // namespace kestrin::battle
