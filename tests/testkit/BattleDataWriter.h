#pragma once
// Battle data fixtures: tagged values written from a short text form (stage
// files, "btlAction"), and the fixed records of the battle tables.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

/// Encodes a text such as [[200, 5], [250, 2, 0, [[3, 4, 1, 2]]], {"x": 1}]
/// as tagged values: integers (with "u" suffix unsigned), reals (with a
/// point or exponent; "f" suffix for 32-bit), "texts", true, false, null,
/// arrays and objects. Throws std::invalid_argument on a malformed text.
std::string TaggedFromText(const std::string& text);

/// A little-endian record of 32-bit words, padded with zero bytes to size.
std::string WordRecord(const std::vector<uint32_t>& words, size_t size);
/// The bits of a float as a word.
uint32_t FloatWord(float value);

/// A "btlRace" record (88 bytes): race, variant, level, then a tag word at 12.
std::string RaceRecord(int32_t race, int32_t variant, int32_t level, uint32_t tag = 0);
/// A "btlUnit" record (236 bytes): race, variant, then a tag word at 8.
std::string UnitRecord(int32_t race, int32_t variant, uint32_t tag = 0);

/// A "btlEffect" record's placement and timing fields.
struct EffectRecordFields {
  int32_t number = 0;
  int32_t sourceMode = 0;
  int32_t sourceArg = 0;
  int32_t targetMode = 0;
  int32_t targetArg = 0;
  float time = 0.0f;
  float delay = 0.0f;
  std::array<float, 8> hits;  ///< NaN marks unused slots (all NaN by default)
  EffectRecordFields();
};
/// An 84-byte "btlEffect" record.
std::string EffectRecord(const EffectRecordFields& f);

/// Writes data\<name>.dat into the sandbox's program folder.
void PutDataFile(const std::string& name, const std::string& bytes);

}  // namespace testkit
