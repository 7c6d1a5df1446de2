// The player's memo file as the disguise's editor reads it: any bytes decode to a UTF-8 text with CR LF
// line ends or to nothing, and what decodes survives being written back and read again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frontend/disguise/Memo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text;
  if (!disguise::DecodeMemo(std::string_view(reinterpret_cast<const char*>(data), size), &text)) {
    if (!text.empty()) std::abort();
    return 0;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) std::abort();
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) std::abort();
  }
  std::string again;
  if (!disguise::DecodeMemo(disguise::EncodeMemo(text), &again) || again != text) std::abort();
  return 0;
}
