#pragma once
// The two tables behind unit skins: "btlSkin2.dat" (per skin name: motion
// aliases and sequences, hit times, motion lengths, a default camera pull)
// and the "btlSkin" records (per name and variant: size and height). Both
// load on first use and stay for the life of the process.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/deserialize.h"

namespace kestrin {

/// The file of motion tables, hit times and lengths.
inline constexpr const char* kSkinTableFile = "btlSkin2.dat";
/// The data table of sizes and heights.
inline constexpr const char* kBtlSkinTable = "btlSkin";
/// Bytes of one "btlSkin" record.
inline constexpr uint32_t kBtlSkinRecordSize = 48;
/// Bytes of a record's name field (the name holds at most one less).
inline constexpr size_t kBtlSkinNameField = 32;
/// Offsets of the record's fields.
inline constexpr size_t kBtlSkinVariantOffset = 32, kBtlSkinSizeOffset = 36, kBtlSkinHeightOffset = 40,
                        kBtlSkinLandingPauseOffset = 44;
/// Size and height callers use for a skin without a record.
inline constexpr float kDefaultSkinSize = 2.0f, kDefaultSkinHeight = 4.0f;

/// Sections of "btlSkin2.dat".
inline constexpr const char* kMotionSection = "1";
inline constexpr const char* kTimingSection = "4";
inline constexpr const char* kLengthSection = "5";
/// The member of a motion table that holds the default camera pull.
inline constexpr const char* kShortMember = ".short";

/// One "btlSkin" record.
struct btl_skin_record_t {
  std::string name;  ///< up to the NUL, at most 31 bytes
  int32_t variant = 0;
  float size = 0;
  float height = 0;
  /// Seconds a battle body rests after landing from a jump (0 or below: it waits for its landing motion).
  float landing_pause = 0;
};

/// The object of root member key of "btlSkin2.dat", or null (file missing, root or member not an object).
const deserialize::object_t* skin_table_section(const std::string& key);
/// The record with exactly this variant and name (the name cut to 31 bytes), or null.
const btl_skin_record_t* find_btl_skin(std::string_view name, int32_t variant);

/// The whole records of a "btlSkin" payload, field by field, in file order.
std::vector<btl_skin_record_t> read_btl_skin_records(const uint8_t* bytes, size_t size);
/// Sorts records by variant, then by name in multibyte order.
void sort_btl_skin_records(std::vector<btl_skin_record_t>& records);
/// Code page 932 comparison by whole characters, as the table's order needs (<0, 0, >0).
int compare_multibyte(std::string_view a, std::string_view b);

/// True for a leaf of the signed, unsigned or float kinds: what the tables count as a number.
bool is_number(const deserialize::value_t& value);

/// Forgets both loaded tables so that the next use loads them again (tests and tools);
/// only while no skin lives, since skins point into them.
void release_skin_tables();

}  // namespace kestrin
