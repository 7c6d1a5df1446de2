#pragma once
// The battle data tables ("btlConfig", "btlText", "BtlName", "btlAbility",
// "btlEffect", "btlSkill", "btlMapExp", "btlDifficulty", "btlItem",
// "btlExp", "btlImage"), reached through one small seam so that the battle's services
// work and test without them; start-up installs the ones read from the data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "battle/system/difficulty.h"
#include "battle/system/experience.h"
#include "battle/system/text_pattern.h"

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
  int32_t key() const { return id(); }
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
  /// Bytes of one record of the table.
  static constexpr size_t size = 116;
  int32_t number = 0;
  /// The second key: the skill the record is made for (0 for every skill).
  int32_t variant = 0;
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

  int32_t key() const { return number; }
  /// Reads one record field by field (none when shorter than min_size).
  static std::optional<effect_record_t> read(const uint8_t* bytes, size_t size);
};

/// A "btlSkill" record: the fields the battle reads, and all its bytes.
struct skill_record_t {
  /// Bytes of one record.
  static constexpr size_t size = 136;
  int32_t id = 0;
  /// 3 and 4 are the item-like kinds.
  int32_t kind = 0;
  /// -1: the actor's own attribute.
  int32_t attribute = 0;
  /// The groups the skill may aim at (a group mask).
  uint32_t target_mask = 0;
  /// The "btlAbility" id of the skill's abilities.
  int32_t ability_id = 0;
  /// Its low byte is the kind the computer's choice reads.
  uint32_t usage = 0;
  uint32_t flags_a = 0;
  uint32_t flags_b = 0;
  std::array<uint8_t, size> bytes{};

  int32_t key() const { return id; }
  /// Reads one record field by field (none when shorter than a record).
  static std::optional<skill_record_t> read(const uint8_t* bytes, size_t size);
};

/// A "btlMapExp" record: the two values a battle keeps for its map.
struct map_exp_record_t {
  /// Bytes of one record.
  static constexpr size_t size = 16;
  int32_t number = 0;
  int32_t value_a = 0;
  int32_t value_b = 0;

  int32_t key() const { return number; }
  static std::optional<map_exp_record_t> read(const uint8_t* bytes, size_t size);
};

/// A "btlItem" record: its number, its position in the file and all its bytes.
struct item_record_t {
  /// Bytes of one record.
  static constexpr size_t size = 20;
  /// Where the file position is kept in the record's bytes.
  static constexpr size_t file_position_at = 4;
  int32_t number = 0;
  uint32_t file_position = 0;
  std::array<uint8_t, size> bytes{};

  int32_t key() const { return number; }
  /// The record's position in the file, also written into its word at 4.
  void set_file_position(uint32_t position);
  static std::optional<item_record_t> read(const uint8_t* bytes, size_t size);
};

// ---- battle image records ("btlImage") ----

/// A "btlImage" record (92 bytes): its id, the anchor of its picture (scaled
/// by the magnitude of the image scale where it is used), the source
/// rectangle in texture pixels and the texture's name (file kind 22).
struct image_record_t {
  /// Bytes of one record.
  static constexpr size_t size = 92;
  /// Where the texture name starts and how many bytes it may take (NUL included).
  static constexpr size_t name_at = 28;
  static constexpr size_t name_bytes = size - name_at;
  int32_t id = 0;
  float anchor[2] = {0, 0};
  /// Left, top, right, bottom.
  float rectangle[4] = {0, 0, 0, 0};
  /// Empty when the record names no usable picture.
  std::string texture;

  int32_t key() const { return id; }
  /// Reads one record field by field; a texture name that climbs out of the picture folder
  /// ("..", a root or a drive) is dropped with a log line, so the record shows nothing.
  static std::optional<image_record_t> read(const uint8_t* bytes, size_t size);
};

// ---- end of battle image records ----

/// One fixed-record table: its file name, record bytes and order.
struct data_table_descriptor_t {
  const char* name;
  /// 0: declared only, never loaded.
  size_t record_size;
  bool file_order;
};

/// The battle's fixed-record tables. "btlRace", "btlUnit" and "btlBound"
/// have readers of their own; "btlMode", "btlRatio" and
/// "btlEquip" get theirs with the parts that read their fields.
inline constexpr std::array<data_table_descriptor_t, 17> data_table_descriptors{{
    {"btlImage", 92, false},     {"btlMode", 44, false},       {"btlMapExp", map_exp_record_t::size, false},
    {"btlRace", 88, false},      {"btlUnit", 236, false},      {"btlDrop", 0, false},
    {"btlSpirits", 0, false},    {"btlCombine", 0, false},     {"btlAbility", 56, false},
    {"btlDifficulty", difficulty_record_t::size, false},       {"btlRatio", 48, false},
    {"btlSkill", skill_record_t::size, false},                 {"btlItem", item_record_t::size, false},
    {"btlEquip", 8, false},      {"btlEffect", effect_record_t::size, false},
    {"btlExp", exp_record_t::size, true},                      {"btlBound", 64, false},
}};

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
  /// "btlSkill" record whose id is the id.
  virtual const skill_record_t* skill_record(int32_t) { return nullptr; }
  /// Every "btlSkill" record in table order (ascending id).
  virtual std::vector<const skill_record_t*> skill_records() { return {}; }
  /// "btlMapExp" record whose number is the number.
  virtual const map_exp_record_t* map_exp_record(int32_t) { return nullptr; }
  /// "btlItem" record whose number is the number.
  virtual const item_record_t* item_record(int32_t) { return nullptr; }
  /// "btlDifficulty" records sorted by value.
  virtual const std::vector<difficulty_record_t>& difficulty_records();
  /// "btlExp" records in file order.
  virtual const std::vector<exp_record_t>& exp_records();
  /// "btlImage" record whose id is the id.
  virtual const image_record_t* image_record(int32_t) { return nullptr; }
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

/// "btlText" text of the id with the arguments put in, or none when the id
/// has no text. The text is data: a pattern that asks for more arguments
/// than given, or for another kind, answers none as a missing text does.
std::optional<std::string> btl_text_format(int32_t id, std::initializer_list<text_arg_t> args);

/// The text whose characters stand for the digits 0 to 9.
inline constexpr int32_t digit_text_id = 3;
/// The value's decimal digits written with the characters of "btlText" 3
/// (character n for digit n), a digit past its end in plain figures; the
/// plain figures and false when there is no such text.
std::pair<std::string, bool> btl_text_digits(uint32_t value);

/// "btlSkill" record of the id, null when absent.
const skill_record_t* find_skill_record(int32_t id);
/// "btlImage" record of the id, null when absent.
const image_record_t* find_image_record(int32_t id);
/// "btlItem" record of the number, null when absent.
const item_record_t* find_item_record(int32_t number);
/// "btlMapExp" record of the number taken as 16 bits, else of the next
/// lower number down to 1; null when none of them has one.
const map_exp_record_t* find_map_exp_record(int32_t number);

}  // namespace kestrin::battle
