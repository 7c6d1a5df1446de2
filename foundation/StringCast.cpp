/*
 * Converts text between code pages, with UTF-16 as the middle form. Symbolic code pages are
 * resolved to real numbers first; narrow-to-narrow conversion then chains the two other
 * conversions.
 */
#include "foundation/StringCast.h"

#include <limits>
#include <stdexcept>

#include "platform/win32/CodePage.h"

uint32_t ResolveCodePage(uint32_t codePage) {
  switch (codePage) {
    case win32::CP_ACP:
      return win32::GetACP();
    case win32::CP_OEMCP:
      return win32::GetOEMCP();
    case win32::CP_MACCP:
    case win32::CP_THREAD_ACP:
    case win32::CP_SYMBOL: {
      // These pages have no direct getter here, so the system is asked which page it would use; a
      // report of 0 keeps the symbolic number.
      uint32_t reported = win32::GetCPInfoExCodePage(codePage);
      return reported ? reported : codePage;
    }
    default:
      return codePage;
  }
}

std::u16string string_cast_t<char16_t, char>::convert(std::string_view bytes, uint32_t codePage) {
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    throw std::length_error(
        "string_cast_t<wchar_t,char>::work_t<R> length limit is std::numeric_limits<int>::max().");
  if (bytes.empty()) return {};
  return win32::MultiByteToWide(ResolveCodePage(codePage), bytes);
}

std::string string_cast_t<char, char16_t>::convert(std::u16string_view text, uint32_t codePage) {
  if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    throw std::length_error(
        "string_cast_t<char,wchar_t>::work_t<R> length limit is std::numeric_limits<int>::max().");
  if (text.empty()) return {};
  return win32::WideToMultiByte(ResolveCodePage(codePage), text);
}

std::string string_cast_t<char, char>::convert(std::string_view bytes, uint32_t fromCodePage,
                                               uint32_t toCodePage) {
  uint32_t from = ResolveCodePage(fromCodePage);
  uint32_t to = ResolveCodePage(toCodePage);
  // Compared after resolving, so 0 and 932 count as equal when the ANSI page is 932. The bytes are
  // then copied as they are, and even malformed sequences survive.
  if (from == to) return std::string(bytes);
  return string_cast_t<char, char16_t>::convert(string_cast_t<char16_t, char>::convert(bytes, from), to);
}

std::string string_cast_t<char, char>::convert(const char* text, uint32_t fromCodePage,
                                               uint32_t toCodePage) {
  // Null text is treated as empty and gives an empty string.
  return convert(text ? std::string_view(text) : std::string_view(), fromCodePage, toCodePage);
}

std::string_view member_name_view(const char* text) {
  return text ? std::string_view(text) : std::string_view();
}

std::string sjis(std::string_view utf8) { return win32::Utf8ToAnsi(utf8); }
