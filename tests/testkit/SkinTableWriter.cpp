/*
 * Serialises skin records to fixed 48-byte blocks, which BtlSkinTable joins and hands to MakeFld1
 * for the header.
 */
#include "tests/testkit/SkinTableWriter.h"

#include <cstring>

namespace testkit {

namespace {
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Copies the float's bit pattern, so 1.0f is stored as 00 00 80 3F.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
}  // namespace

std::string BtlSkinRecord(const BtlSkinRecordSpec& record) {
  std::string out = record.name.substr(0, 32);
  out.resize(32, '\0');
  Put32(out, static_cast<uint32_t>(record.variant));
  Put32(out, Bits(record.size));
  Put32(out, Bits(record.height));
  Put32(out, Bits(record.landing_pause));
  return out;
}

std::string BtlSkinTable(const std::vector<BtlSkinRecordSpec>& records, const Fld1Fields& fields) {
  std::string payload;
  for (const BtlSkinRecordSpec& r : records) payload += BtlSkinRecord(r);
  // The 48 must match BtlSkinRecord: 32 name bytes plus four 4-byte fields.
  return MakeFld1(payload, 48, fields);
}

}  // namespace testkit
