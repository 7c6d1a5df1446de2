/*
 * Converts, tests and tidies texts given as a pointer and a length, returning a new string where
 * text comes out. The wide functions pass both arguments through WideView, so a null pointer gives
 * an empty result and a negative length means up to the terminator; MultiByteToWide applies the
 * same rule to bytes. The conversions end in the win32 functions, and both NormalizeLineEnds
 * overloads share one template.
 */
#include "foundation/TextEncoding.h"

#include <cstring>
#include <string_view>

#include "platform/win32/CodePage.h"

namespace {

// The view borrows the caller's text and must not outlive it; a negative length needs a terminated
// text.
std::u16string_view WideView(const char16_t* text, int length) {
  if (!text || length == 0) return {};
  if (length < 0) return std::u16string_view(text);
  return std::u16string_view(text, static_cast<size_t>(length));
}

// The white space of the regular expression class \s.
bool IsRegexSpace(char16_t c) {
  switch (c) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string WideToMultiByte(const char16_t* text, int length) {
  return win32::WideToMultiByte(win32::CP_ACP, WideView(text, length));
}

std::u16string MultiByteToWide(uint32_t codePage, const char* bytes, int length) {
  if (!bytes || length == 0) return {};
  size_t n = length < 0 ? std::strlen(bytes) : static_cast<size_t>(length);
  return win32::MultiByteToWide(codePage, std::string_view(bytes, n));
}

std::u16string ByteSwapWide(const char16_t* text, int length) {
  std::u16string out(WideView(text, length));
  // 0x1234 becomes 0x3412; the cast drops the bits that the left shift moves above the low 16.
  for (char16_t& c : out) c = static_cast<char16_t>((c >> 8) | (c << 8));
  return out;
}

int DetectTextEncoding(const void* bytes, size_t length) {
  const auto* b = static_cast<const unsigned char*>(bytes);
  if (!b) return kTextNoMark;
  if (length > 3) {
    // The UTF-32 little-endian mark begins with FF FE, the whole UTF-16 one, so it must be tested
    // first or it would be reported as UTF-16.
    if (b[0] == 0xFF && b[1] == 0xFE && b[2] == 0x00 && b[3] == 0x00) return kTextUtf32LittleEndian;
    if (b[0] == 0x00 && b[1] == 0x00 && b[2] == 0xFE && b[3] == 0xFF) return kTextUtf32BigEndian;
  }
  if (length > 2 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return kTextUtf8;
  if (length < 2) return kTextNoMark;
  if (b[0] == 0xFF && b[1] == 0xFE) return kTextUtf16LittleEndian;
  if (b[0] == 0xFE && b[1] == 0xFF) return kTextUtf16BigEndian;
  return kTextNoMark;
}

std::u16string TrimWide(const char16_t* text, int length) {
  std::u16string_view v = WideView(text, length);
  // The end stops at begin, so a text of nothing but white space gives an empty string.
  size_t begin = 0, end = v.size();
  while (begin < end && IsRegexSpace(v[begin])) ++begin;
  while (end > begin && IsRegexSpace(v[end - 1])) --end;
  return std::u16string(v.substr(begin, end - begin));
}

namespace {

// CR and LF are never part of a multibyte character, so narrow texts are walked the same way as wide ones.
template <typename Char>
std::basic_string<Char> LineEndsMadeCrLf(std::basic_string_view<Char> v) {
  const Char cr = Char('\r'), lf = Char('\n');
  std::basic_string<Char> out;
  out.reserve(v.size() + v.size() / 8);
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == cr || v[i] == lf) {
      out += cr;
      out += lf;
      // Skips the LF of a pair already written. "\r\r\n" therefore gives two line ends, and so
      // does "\n\r".
      if (v[i] == cr && i + 1 < v.size() && v[i + 1] == lf) ++i;
    } else {
      out += v[i];
    }
  }
  return out;
}

}  // namespace

std::u16string NormalizeLineEnds(const char16_t* text, int length) {
  return LineEndsMadeCrLf(WideView(text, length));
}

std::string NormalizeLineEnds(std::string_view text) { return LineEndsMadeCrLf(text); }
