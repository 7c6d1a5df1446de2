#include "foundation/CharLower.h"

#include <cstdint>

#include "platform/win32/CodePage.h"

namespace {

// The double-byte capitals of code page 932 that have a small letter:
// full-width Latin, Greek and Cyrillic, as runs of codes with one distance
// to their small letters (Cyrillic skips 0x847F, which is no character).
struct CapitalRun {
  uint16_t first, last, distance;
};
constexpr CapitalRun kCapitalRuns[] = {
    {0x8260, 0x8279, 0x21},  // Ａ-Ｚ
    {0x839F, 0x83B6, 0x20},  // Α-Ω
    {0x8440, 0x844E, 0x30},  // А-Н
    {0x844F, 0x8460, 0x31},  // О-Я
};

}  // namespace

void LowerMultiByteInPlace(std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (win32::IsDBCSLeadByte(c) && i + 1 < text.size()) {
      // Kept whole: the trail byte may look like a letter but is not one.
      uint16_t code = static_cast<uint16_t>(c << 8 | static_cast<unsigned char>(text[i + 1]));
      for (const CapitalRun& run : kCapitalRuns) {
        if (code >= run.first && code <= run.last) {
          code = static_cast<uint16_t>(code + run.distance);
          text[i] = static_cast<char>(code >> 8);
          text[i + 1] = static_cast<char>(code & 0xFF);
          break;
        }
      }
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      text[i] = static_cast<char>(c - 'A' + 'a');
    }
  }
}

std::string LowerMultiByte(std::string_view text) {
  std::string lower(text);
  LowerMultiByteInPlace(lower);
  return lower;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
