// The staff roll's data file as the data folder holds it: its records read, then laid out into a roll (five
// fonts of fixed measures, no pictures) and stepped through its times.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frontend/staffroll/StaffRoll.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<SSRDataRecord> records;
  if (!ParseStaffRecords(data, size, records)) return 0;
  if (records.size() != size / kStaffRecordBytes) std::abort();
  for (const SSRDataRecord& r : records)
    if (r.text.size() > kStaffRecordTextBytes) std::abort();
  CStaffRoll roll(StaffGeometry{}, 1000);
  for (int i = 0; i < kStaffFontCount; ++i) roll.SetFontMeasures(i, 12.0 + i, 7);
  if (!roll.LoadBytes(data, size)) std::abort();
  if (std::isnan(roll.length) || std::isnan(roll.endTime)) std::abort();
  if (roll.pendingTexts.size() + roll.pendingPictures.size() > records.size()) std::abort();
  double before = 0;
  for (uint32_t music : {0u, 500u, 1000u, 4000u, 100000u, 0u, 0xFFFFFFFFu, 2000u}) {
    const double clock = roll.Advance(music, 16.0);
    if (std::isnan(clock) || (clock < before && clock < roll.endTime)) std::abort();
    before = clock;
    roll.Step(clock, music & 1);
  }
  return 0;
}
