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
  int32_t variant = 0;
  int32_t sourceMode = 0;
  int32_t sourceArg = 0;
  int32_t targetMode = 0;
  int32_t targetArg = 0;
  float scale = 1.0f;  ///< also the alternative scale
  float time = 0.0f;
  float delay = 0.0f;
  std::array<float, 8> hits;  ///< NaN marks unused slots (all NaN by default)
  EffectRecordFields();
};
/// A "btlEffect" record: its fields in the first 84 bytes, zero bytes up to size.
std::string EffectRecord(const EffectRecordFields& f, size_t size = 84);

/// A "btlConfig" file: the floats, no header.
std::string ConfigFile(const std::vector<float>& values);
/// A "btlConfig" file of 125 floats: 0 everywhere, NaN at the twelve separators.
std::vector<float> ConfigValues();
/// A "btlText" file: count records of 80 bytes, the texts cut to 80 bytes
/// (a text of 80 bytes has no NUL), the rest empty.
std::string TextFile(const std::vector<std::string>& texts, size_t count = 214);
/// A "BtlName" file: an array of [number, text 1, ..., text 4] (texts left
/// out from the first empty one on).
struct NameEntry {
  int32_t number = 0;
  std::string texts[4];
};
std::string NameFile(const std::vector<NameEntry>& entries);
/// A "btlImage" record (92 bytes): id, anchor, rectangle (left, top, right, bottom) and the
/// picture's name at 28 (cut to 63 bytes; the whole 64 bytes with `fill_name`, no NUL).
std::string ImageRecord(int32_t id, float ax, float ay, float left, float top, float right, float bottom,
                        const std::string& name, bool fill_name = false);
/// A "btlMapExp" record (16 bytes).
std::string MapExpRecord(int32_t number, int32_t a, int32_t b);
/// A "btlDifficulty" record (72 bytes): value, flags byte, the two ratio
/// adjustments at 24 and 28, the name at 40 (cut to 32 bytes).
std::string DifficultyRecord(int32_t value, uint8_t flags, float a, float b, const std::string& name);
/// A "btlItem" record (20 bytes): number, a word at 4, then a tag word.
std::string ItemRecord(int32_t number, uint32_t atFour = 0, uint32_t tag = 0);
/// A "btlExp" record (12 bytes).
std::string ExpRecord(int32_t first, int32_t end, float factor);
/// A "btlSkill" record's fields read by the battle.
struct SkillRecordFields {
  int32_t id = 0;
  int32_t kind = 0;
  int32_t attribute = 0;
  uint32_t targetMask = 0;
  int32_t abilityId = 0;
  uint32_t usage = 0;
  uint32_t flagsA = 0;
  uint32_t flagsB = 0;
};
/// A "btlSkill" record (136 bytes); every byte not named is its offset's low byte.
std::string SkillRecord(const SkillRecordFields& f);

/// Writes data\<name>.dat into the sandbox's program folder.
void PutDataFile(const std::string& name, const std::string& bytes);

}  // namespace testkit
