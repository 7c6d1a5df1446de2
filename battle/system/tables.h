#pragma once
// The battle data tables that other parts of the battle own ("btlConfig",
// "btlText", "BtlName", "btlAbility", "btlEffect"), reached through one
// small seam so that these services work and test without them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrin::battle {

/// A "BtlName" entry: four texts.
struct name_entry_t {
  std::array<std::string, 4> texts;
};

/// A "btlAbility" record (56 bytes) as fourteen little-endian words.
struct ability_record_t {
  /// Bytes of one record.
  static constexpr size_t size = 56;
  std::array<uint32_t, 14> words{};

  int32_t id() const { return static_cast<int32_t>(words[0]); }
  /// 0 for a group record, else a leaf.
  int32_t kind() const { return static_cast<int32_t>(words[2]); }
  /// The member ids of a group record (fourth to seventh words).
  int32_t member(int i) const { return static_cast<int32_t>(words[3 + i]); }
  /// The id expanded after this one (fourteenth word, 0 ends).
  int32_t next() const { return static_cast<int32_t>(words[13]); }
  /// Reads one record from its bytes (null when too short).
  static std::optional<ability_record_t> read(const uint8_t* bytes, size_t size);
};

/// A "btlEffect" record: the fields the battle reads, and its bytes for
/// the effect catalogue.
struct effect_record_t {
  /// Bytes up to and including the placement flags.
  static constexpr size_t min_size = 84;
  int32_t number = 0;
  int32_t source_mode = 0;
  int32_t source_arg = 0;
  int32_t target_mode = 0;
  int32_t target_arg = 0;
  float scale = 1.0f;
  float alt_scale = 1.0f;
  float extent_min = 0.0f;
  float extent_max = 0.0f;
  float time = 0.0f;
  float delay = 0.0f;
  std::array<float, 8> hits{};
  uint32_t place_flags = 0;
  std::vector<uint8_t> bytes;

  /// Reads one record field by field (none when shorter than min_size).
  static std::optional<effect_record_t> read(const uint8_t* bytes, size_t size);
};

/// The table providers. The default has no data: every entry is absent.
class tables_t {
 public:
  virtual ~tables_t() = default;
  /// "btlConfig" entry i (125 floats).
  virtual std::optional<float> config_entry(int32_t) { return std::nullopt; }
  /// "btlText" text of an id.
  virtual std::optional<std::string> text_entry(int32_t) { return std::nullopt; }
  /// "BtlName" entry of an id.
  virtual std::optional<name_entry_t> name_entry(int32_t) { return std::nullopt; }
  /// "btlAbility" record whose first word is the id.
  virtual const ability_record_t* ability_record(int32_t) { return nullptr; }
  /// "btlEffect" record of exactly (effect, variant).
  virtual const effect_record_t* effect_record(int32_t, int32_t) { return nullptr; }
};

/// The providers in use (the do-nothing default until one is set).
tables_t& tables();
/// Installs providers (null restores the default); the caller keeps them alive.
void set_tables(tables_t* providers);
/// Raised by every set_tables, so that values kept from the tables know when to read again.
uint32_t tables_generation();

/// "btlConfig" entry i as (value, present).
std::optional<float> btl_config_entry(int32_t index);
/// "btlText" entry of the id as (text, present).
std::optional<std::string> btl_text_entry(int32_t id);
/// "BtlName" entry of the id, none when absent.
std::optional<name_entry_t> btl_name_entry(int32_t id);

}  // namespace kestrin::battle
