#pragma once
// Code-page conversion at the platform edge. The program's texts are byte
// strings in code page 932; wide texts are UTF-16.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace win32 {

/// Windows code-page numbers the program names.
constexpr uint32_t CP_ACP = 0;
constexpr uint32_t CP_OEMCP = 1;
constexpr uint32_t CP_MACCP = 2;
constexpr uint32_t CP_THREAD_ACP = 3;
constexpr uint32_t CP_SYMBOL = 42;
constexpr uint32_t CP_SHIFT_JIS = 932;
constexpr uint32_t CP_UTF8 = 65001;

/// The active "ANSI" code page of this system: always 932.
uint32_t GetACP();
/// The OEM code page: also 932.
uint32_t GetOEMCP();
/// The code page GetCPInfoEx reports for a symbolic value, or 0 when none.
uint32_t GetCPInfoExCodePage(uint32_t codePage);

/// True for a byte that starts a double-byte character in code page 932.
inline bool IsDBCSLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

/// Bytes in a code page to UTF-16; an empty result when the bytes are not
/// valid in that code page (like MultiByteToWideChar failing).
/// Sets ok (when given) to whether the conversion succeeded.
std::u16string MultiByteToWide(uint32_t codePage, std::string_view bytes, bool* ok = nullptr);
/// UTF-16 to bytes in a code page; a character the code page cannot hold
/// becomes its default character ("?").
std::string WideToMultiByte(uint32_t codePage, std::u16string_view text, bool* ok = nullptr);

/// Code page 932 bytes to UTF-8 for the system (file names, terminal);
/// bytes that are not valid CP932 are kept as they are.
std::string AnsiToUtf8(std::string_view cp932);
/// UTF-8 from the system to code page 932; characters it cannot hold become "?".
std::string Utf8ToAnsi(std::string_view utf8);

/// How many converters the conversions above have opened: one per direction in the process's life, each kept
/// for every later conversion on any thread.
size_t CodePageConverterOpens();

}  // namespace win32
