#include "battle/system/text_pattern.h"

#include <cstdio>
#include <string>

namespace kestrin::battle {

namespace {

// One conversion of a pattern, as parsed.
struct conversion_t {
  std::string flags;
  size_t width = 0;
  bool has_width = false;
  std::optional<size_t> precision;
  char conversion = 0;
};

bool pattern_is_integer(char c) {
  return c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'o' || c == 'c';
}
bool pattern_is_real(char c) { return c == 'f' || c == 'F' || c == 'e' || c == 'E' || c == 'g' || c == 'G'; }

// A number field of the pattern; false past the width limit.
bool pattern_number(std::string_view p, size_t& at, size_t& out) {
  out = 0;
  while (at < p.size() && p[at] >= '0' && p[at] <= '9') {
    out = out * 10 + static_cast<size_t>(p[at] - '0');
    if (out > text_pattern_max_width) return false;
    ++at;
  }
  return true;
}

// Parses the conversion after a '%' at at; false when it is not one we take.
bool pattern_parse(std::string_view p, size_t& at, conversion_t& conv) {
  while (at < p.size() && std::string_view("-+ #0").find(p[at]) != std::string_view::npos) conv.flags += p[at++];
  if (at < p.size() && p[at] >= '1' && p[at] <= '9') {
    conv.has_width = true;
    if (!pattern_number(p, at, conv.width)) return false;
  }
  if (at < p.size() && p[at] == '.') {
    ++at;
    size_t precision = 0;
    if (!pattern_number(p, at, precision)) return false;
    conv.precision = precision;
  }
  // A long length (32-bit longs where the data was made) changes nothing here.
  if (at < p.size() && p[at] == 'l') ++at;
  if (at >= p.size()) return false;
  conv.conversion = p[at++];
  const char c = conv.conversion;
  if (c == 's') {
    // Texts take only a width, left or right: a precision could cut a character in two.
    return conv.flags.find_first_not_of('-') == std::string::npos && !conv.precision;
  }
  if (c == 'c') return conv.flags.find_first_not_of('-') == std::string::npos && !conv.precision;
  if (pattern_is_integer(c)) return conv.flags.find('#') == std::string::npos || c == 'x' || c == 'X' || c == 'o';
  return pattern_is_real(c);
}

// One checked conversion through the C library, with a pattern built here.
template <typename T>
std::string pattern_print(const conversion_t& conv, const char* length, T value) {
  std::string f = "%" + conv.flags;
  if (conv.has_width) f += std::to_string(conv.width);
  if (conv.precision) f += "." + std::to_string(*conv.precision);
  f += length;
  f += conv.conversion;
  const int n = std::snprintf(nullptr, 0, f.c_str(), value);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), f.c_str(), value);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string pattern_convert(const conversion_t& conv, const text_arg_t& arg) {
  const char c = conv.conversion;
  if (c == 's' || c == 'c') {
    std::string body = c == 's' ? arg.text() : std::string(1, static_cast<char>(arg.integer()));
    const size_t pad = conv.width > body.size() ? conv.width - body.size() : 0;
    return conv.flags.empty() ? std::string(pad, ' ') + body : body + std::string(pad, ' ');
  }
  if (c == 'd' || c == 'i') return pattern_print(conv, "ll", static_cast<long long>(arg.integer()));
  if (pattern_is_integer(c)) {
    // An unsigned conversion of a 32-bit argument shows its 32 bits.
    const int64_t v = arg.integer();
    const uint64_t bits = v >= INT32_MIN && v <= UINT32_MAX ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
    return pattern_print(conv, "ll", static_cast<unsigned long long>(bits));
  }
  return pattern_print(conv, "", arg.real());
}

bool pattern_kind_fits(char conversion, text_arg_t::kind_t kind) {
  if (conversion == 's') return kind == text_arg_t::kind_t::text;
  if (pattern_is_integer(conversion)) return kind == text_arg_t::kind_t::integer;
  return kind == text_arg_t::kind_t::real;
}

}  // namespace

std::optional<std::string> format_text_pattern(std::string_view pattern, std::initializer_list<text_arg_t> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size();) {
    if (pattern[i] != '%') {
      out += pattern[i++];
      continue;
    }
    ++i;
    if (i < pattern.size() && pattern[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    conversion_t conv;
    if (!pattern_parse(pattern, i, conv)) return std::nullopt;
    if (next == args.end() || !pattern_kind_fits(conv.conversion, next->kind())) return std::nullopt;
    out += pattern_convert(conv, *next++);
  }
  return out;
}

}  // namespace kestrin::battle
