// The information server's answers: stored into the answer buffer (or, with
// the first byte odd, written over the whole buffer without its NUL) and
// parsed; every text must lie inside the buffer, and no key or value may run
// over a line.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "settings/online/InfoAnswer.h"

namespace {

void CheckInside(const char* text, const char* buffer) {
  if (text < buffer || text >= buffer + online::kInfoAnswerSize) std::abort();
  size_t length = strnlen(text, buffer + online::kInfoAnswerSize - text);
  if (text + length >= buffer + online::kInfoAnswerSize) std::abort();  // no NUL inside the buffer
  if (std::memchr(text, '\r', length) || std::memchr(text, '\n', length)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  char buffer[online::kInfoAnswerSize];
  if (data[0] & 1) {
    std::memset(buffer, 'v', sizeof buffer);
    std::memcpy(buffer, bytes.data(), std::min(bytes.size(), sizeof buffer));
  } else {
    online::StoreInfoAnswer(bytes, buffer);
  }
  const char* text = nullptr;
  online::InfoAnswerPairs pairs;
  int count = -1;
  int status = online::ParseInfoAnswer(buffer, &text, &pairs, &count);
  if (status < online::kInfoStatusNone || count < 0 || count > online::kInfoAnswerPairs) std::abort();
  CheckInside(text, buffer);
  for (int i = 0; i < count; ++i) {
    CheckInside(pairs[i].key, buffer);
    CheckInside(pairs[i].value, buffer);
    if (std::strchr(pairs[i].key, '=')) std::abort();
  }
  return 0;
}
