/*
 * Keeps the editor's memo on disk, as CP932 where that loses nothing and otherwise as UTF-8 behind
 * its mark; in memory it is UTF-8. SaveMemo puts the text in a shared cache and WriteMemo writes
 * it out. After a failed write the text stays pending, and LoadMemo returns it instead of the
 * older file.
 */
#include "frontend/disguise/Memo.h"

#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/Log.h"
#include "foundation/TextEncoding.h"
#include "frontend/sysmenu/Toplevel.h"
#include "platform/win32/CodePage.h"

namespace disguise {

namespace {

void LogMemoError(const char* what) { LogPrintf("Error: TDISGUISE_NOTEPAD: %s", what); }

// UTF-16 code units from little-endian bytes; a lone last byte is dropped.
std::u16string MemoUnits(std::string_view bytes) {
  // Bytes 0x42 0x30 give 0x0042 | 0x3000 = 0x3042. Without the unsigned casts a byte from 0x80 up
  // could be sign-extended and spoil the other half.
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return units;
}

}  // namespace

memo_cache_t& MemoCache() {
  static memo_cache_t cache;
  return cache;
}

bool DecodeMemo(std::string_view bytes, std::string* utf8) {
  utf8->clear();
  std::u16string wide;
  bool ok = true;
  switch (DetectTextEncoding(bytes.data(), bytes.size())) {
    case kTextUtf16LittleEndian:
      // The 2 bytes skipped here, and the 3 for UTF-8, are the byte order mark.
      wide = MemoUnits(bytes.substr(2));
      break;
    case kTextUtf16BigEndian:
      wide = MemoUnits(bytes.substr(2));
      // MemoUnits reads little-endian, so 0x30 0x42 arrives as 0x4230 and is swapped to 0x3042.
      wide = ByteSwapWide(wide.data(), static_cast<int>(wide.size()));
      break;
    case kTextUtf8:
      wide = win32::MultiByteToWide(win32::CP_UTF8, bytes.substr(3), &ok);
      break;
    default:
      wide = win32::MultiByteToWide(win32::CP_SHIFT_JIS, bytes, &ok);
      break;
  }
  if (!ok) return false;
  *utf8 = sysmenu::NormalizeLineBreaks(win32::WideToMultiByte(win32::CP_UTF8, wide));
  return true;
}

std::string EncodeMemo(const std::string& utf8) {
  bool ok = true;
  std::u16string wide = win32::MultiByteToWide(win32::CP_UTF8, utf8, &ok);
  if (ok) {
    std::string ansi = win32::WideToMultiByte(win32::CP_SHIFT_JIS, wide);
    // A character CP932 cannot hold comes back as something else.
    if (win32::MultiByteToWide(win32::CP_SHIFT_JIS, ansi) == wide) return ansi;
  }
  return kUtf8Mark + utf8;
}

std::string LoadMemo() {
  memo_cache_t& cache = MemoCache();
  if (cache.pending) return cache.text;
  uint32_t size = 0;
  // Asks for one byte above the limit, so an oversized memo shows in size and is refused rather
  // than cut short.
  FileBuffer file = LoadFile(GetFilePath(file_kind::kWrite, kMemoFileName), &size, kMemoMostBytes + 1);
  if (!file) return {};
  if (size > kMemoMostBytes) {
    LogMemoError("The memo is too large to be read.");
    return {};
  }
  std::string text;
  if (!DecodeMemo(std::string_view(file.view()).substr(0, size), &text)) {
    LogMemoError("The memo cannot be read.");
    return {};
  }
  return text;
}

bool SaveMemo(const std::string& utf8) {
  memo_cache_t& cache = MemoCache();
  cache.text = sysmenu::NormalizeLineBreaks(utf8);
  cache.pending = true;
  return WriteMemo();
}

bool WriteMemo() {
  memo_cache_t& cache = MemoCache();
  std::string bytes = EncodeMemo(cache.text);
  if (!WriteFileSafely(GetFilePath(file_kind::kWrite, kMemoFileName), bytes.data(),
                       static_cast<uint32_t>(bytes.size()))) {
    LogMemoError("The memo cannot be written.");
    return false;
  }
  // Dropped only after a successful write; until then this may be the only copy.
  cache.text.clear();
  cache.pending = false;
  return true;
}

}  // namespace disguise
