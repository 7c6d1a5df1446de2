#pragma once
// Fixed-purpose text helpers between code page 932 and UTF-16.

#include <cstdint>
#include <string>
#include <string_view>

/// Byte-order marks `DetectTextEncoding` recognises.
enum TextEncoding : int {
  kTextNoMark = 0,
  kTextUtf32BigEndian = 1,
  kTextUtf32LittleEndian = 2,
  kTextUtf16BigEndian = 3,
  kTextUtf16LittleEndian = 4,
  kTextUtf8 = 5,
};

/// UTF-16 (length -1: up to the terminator) to the ANSI code page (932).
std::string WideToMultiByte(const char16_t* text, int length);
/// Bytes in a code page (length -1: up to the terminator) to UTF-16.
std::u16string MultiByteToWide(uint32_t codePage, const char* bytes, int length);
/// The text with the two bytes of every character exchanged.
std::u16string ByteSwapWide(const char16_t* text, int length);
/// The byte-order mark at the start of the bytes; the mark is not removed.
int DetectTextEncoding(const void* bytes, size_t length);
/// The text without leading and trailing white space.
std::u16string TrimWide(const char16_t* text, int length);
/// Every "\r\n", lone "\r" and lone "\n" made "\r\n".
std::u16string NormalizeLineEnds(const char16_t* text, int length);
/// The same for a multibyte text.
std::string NormalizeLineEnds(std::string_view text);
