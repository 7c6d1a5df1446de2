#pragma once
// Text conversion between narrow strings in a Windows code page and wide
// (UTF-16) strings, and between two code pages.

#include <cstdint>
#include <string>
#include <string_view>

/// The code page a symbolic value (0 ANSI, 1 OEM, 2 Mac, 3 thread, 42
/// symbol) stands for; any other value is itself.
uint32_t ResolveCodePage(uint32_t codePage);

template <class To, class From>
struct string_cast_t;

/// Narrow bytes in a code page to a wide string.
template <>
struct string_cast_t<char16_t, char> {
  static std::u16string convert(std::string_view bytes, uint32_t codePage = 0);
};

/// A wide string to narrow bytes in a code page.
template <>
struct string_cast_t<char, char16_t> {
  static std::string convert(std::u16string_view text, uint32_t codePage = 0);
};

/// Narrow bytes in one code page to another.
template <>
struct string_cast_t<char, char> {
  static std::string convert(std::string_view bytes, uint32_t fromCodePage, uint32_t toCodePage);
  static std::string convert(const char* text, uint32_t fromCodePage, uint32_t toCodePage);
};

/// A member name as the tagged-value writer takes it: a view of the text,
/// empty for a null text.
std::string_view member_name_view(const char* text);

/// A UTF-8 literal from our sources as program text (code page 932).
std::string sjis(std::string_view utf8);
