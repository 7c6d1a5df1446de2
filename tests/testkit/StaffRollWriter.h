#pragma once
// Writer of the staff roll's data file: fixed records of 265 bytes (type,
// value, align character, a 256-byte text), written field by field apart
// from the program's reader; a text may fill its field without a NUL.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

/// One record of the roll.
struct StaffRecordSpec {
  StaffRecordSpec(int32_t t, int32_t v = 0, char a = 0, std::string s = {})
      : type(t), value(v), align(a), text(std::move(s)) {}
  int32_t type = 0;
  int32_t value = 0;
  char align = 0;
  std::string text;  ///< cut at 256 bytes; exactly 256 leaves no NUL
};

/// The records as the file's bytes.
inline std::string StaffRollBytes(const std::vector<StaffRecordSpec>& records) {
  std::string out;
  for (const StaffRecordSpec& r : records) {
    for (int32_t v : {r.type, r.value})
      for (int shift = 0; shift < 32; shift += 8) out.push_back(char((uint32_t(v) >> shift) & 0xFF));
    out.push_back(r.align);
    std::string text = r.text.substr(0, 256);
    text.resize(256, '\0');
    out += text;
  }
  return out;
}

}  // namespace testkit
