/*
 * Decodes battle table records from raw little-endian bytes and answers lookups through one
 * replaceable provider. Each read refuses null or short input with none and otherwise copies
 * fields out by fixed byte offset, so a record does not point into the caller's buffer. The lookup
 * functions go through tables() on each call, so a provider given to set_tables takes effect at
 * once, while a caller that keeps values compares tables_generation to learn that they are stale.
 * The text helpers build on the same lookups, fetching a pattern or a set of digit characters
 * first and then filling it in.
 */
#include "battle/system/tables.h"

#include <cstring>

#include "battle/system/bytes.h"
#include "engine/LogStream.h"
#include "platform/win32/CodePage.h"

namespace kestrin::battle {

namespace {

tables_t g_default_tables;
// Is not null at any time, since set_tables swaps null for the default; tables() dereferences it
// without a check.
tables_t* g_tables = &g_default_tables;
uint32_t g_tables_generation = 0;

}  // namespace

std::optional<ability_record_t> ability_record_t::read(const uint8_t* bytes, size_t size) {
  // The parameter hides the static member of the same name, so the record size has to be
  // qualified; a bare size would compare the argument with itself.
  if (!bytes || size < ability_record_t::size) return std::nullopt;
  ability_record_t r;
  for (size_t i = 0; i < r.words.size(); ++i) r.words[i] = le32(bytes + 4 * i);
  return r;
}

std::optional<effect_record_t> effect_record_t::read(const uint8_t* bytes, size_t size) {
  if (!bytes || size < min_size) return std::nullopt;
  effect_record_t r;
  r.number = static_cast<int32_t>(le32(bytes + 0));
  r.variant = static_cast<int32_t>(le32(bytes + 4));
  r.source_mode = static_cast<int32_t>(le32(bytes + 8));
  r.source_arg = static_cast<int32_t>(le32(bytes + 12));
  r.target_mode = static_cast<int32_t>(le32(bytes + 16));
  r.target_arg = static_cast<int32_t>(le32(bytes + 20));
  r.scale = lef(bytes + 24);
  r.alt_scale = lef(bytes + 28);
  r.extent_min = lef(bytes + 32);
  r.extent_max = lef(bytes + 36);
  r.time = lef(bytes + 40);
  r.delay = lef(bytes + 44);
  // Eight floats fill bytes 48 to 79, so the flags word at 80 ends at 84, which is min_size.
  for (size_t i = 0; i < r.hits.size(); ++i) r.hits[i] = lef(bytes + 48 + 4 * i);
  r.place_flags = le32(bytes + 80);
  r.bytes.assign(bytes, bytes + size);
  return r;
}

std::optional<skill_record_t> skill_record_t::read(const uint8_t* bytes, size_t size) {
  if (!bytes || size < skill_record_t::size) return std::nullopt;
  skill_record_t r;
  std::memcpy(r.bytes.data(), bytes, skill_record_t::size);
  r.id = le_i32(bytes + 0);
  r.kind = le_i32(bytes + 4);
  r.attribute = le_i32(bytes + 8);
  r.target_mask = le32(bytes + 12);
  r.ability_id = le_i32(bytes + 40);
  r.usage = le32(bytes + 124);
  r.flags_a = le32(bytes + 128);
  r.flags_b = le32(bytes + 132);
  return r;
}

namespace {

// A picture name stays inside the picture folder: no "..", no root, no drive.
bool image_name_is_plain(const std::string& name) {
  if (name.empty()) return true;
  if (name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos) return false;
  size_t start = 0;
  // The bound is inclusive, so a trailing separator yields one empty last part. For "a\.." the
  // parts are "a" (0 to 1) and ".." (2 to 4), which is refused; "a..b" is a single part and
  // passes.
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::optional<image_record_t> image_record_t::read(const uint8_t* bytes, size_t size) {
  if (!bytes || size < image_record_t::size) return std::nullopt;
  image_record_t r;
  r.id = le_i32(bytes + 0);
  r.anchor[0] = lef(bytes + 4);
  r.anchor[1] = lef(bytes + 8);
  for (size_t i = 0; i < 4; ++i) r.rectangle[i] = lef(bytes + 12 + 4 * i);
  const char* name = reinterpret_cast<const char*>(bytes + name_at);
  // A name may fill its 64 bytes with no NUL, so the length is bounded by the field.
  r.texture.assign(name, strnlen(name, name_bytes));
  if (!image_name_is_plain(r.texture)) {
    kestrin::log_line() << "warning: btlImage: " << r.id << " names a picture outside its folder. \""
                        << r.texture << "\"";
    r.texture.clear();
  }
  return r;
}

std::optional<map_exp_record_t> map_exp_record_t::read(const uint8_t* bytes, size_t size) {
  if (!bytes || size < map_exp_record_t::size) return std::nullopt;
  map_exp_record_t r;
  r.number = le_i32(bytes + 0);
  r.value_a = le_i32(bytes + 4);
  r.value_b = le_i32(bytes + 8);
  return r;
}

std::optional<item_record_t> item_record_t::read(const uint8_t* bytes, size_t size) {
  if (!bytes || size < item_record_t::size) return std::nullopt;
  item_record_t r;
  std::memcpy(r.bytes.data(), bytes, item_record_t::size);
  r.number = le_i32(bytes + 0);
  r.file_position = le32(bytes + file_position_at);
  return r;
}

void item_record_t::set_file_position(uint32_t position) {
  file_position = position;
  // Low byte first, so that le32 reads back the same value: 0x01020304 is stored as 04 03 02 01.
  for (size_t b = 0; b < 4; ++b) bytes[file_position_at + b] = static_cast<uint8_t>(position >> (8 * b));
}

const std::vector<difficulty_record_t>& tables_t::difficulty_records() {
  static const std::vector<difficulty_record_t> none;
  return none;
}

const std::vector<exp_record_t>& tables_t::exp_records() {
  static const std::vector<exp_record_t> none;
  return none;
}

tables_t& tables() { return *g_tables; }

void set_tables(tables_t* providers) {
  g_tables = providers ? providers : &g_default_tables;
  // Goes up even when the same provider is installed again, so that also makes kept values stale.
  ++g_tables_generation;
}

uint32_t tables_generation() { return g_tables_generation; }

std::optional<float> btl_config_entry(int32_t index) { return tables().config_entry(index); }
std::optional<std::string> btl_text_entry(int32_t id) { return tables().text_entry(id); }
std::optional<name_entry_t> btl_name_entry(int32_t id) { return tables().name_entry(id); }

std::optional<std::string> btl_text_format(int32_t id, std::initializer_list<text_arg_t> args) {
  std::optional<std::string> pattern = btl_text_entry(id);
  if (!pattern) return std::nullopt;
  return format_text_pattern(*pattern, args);
}

namespace {

// The characters of a code-page text; a lead byte that ends the text is no character.
std::vector<std::string> tables_characters(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    const size_t n = win32::IsDBCSLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    if (i + n > text.size()) break;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

std::pair<std::string, bool> btl_text_digits(uint32_t value) {
  // The value is unsigned: its plain figures are its unsigned decimal digits.
  const std::string figures = std::to_string(value);
  std::optional<std::string> digits = btl_text_entry(digit_text_id);
  if (!digits) return {figures, false};
  // With a text of three characters A, B and C, 205 becomes CA5: 2 and 0 pick characters, 5 lies
  // past the end and stays plain.
  const std::vector<std::string> characters = tables_characters(*digits);
  std::string out;
  for (char f : figures) {
    const size_t d = static_cast<size_t>(f - '0');
    if (d < characters.size())
      out += characters[d];
    else
      out += f;
  }
  return {out, true};
}

const skill_record_t* find_skill_record(int32_t id) { return tables().skill_record(id); }

const image_record_t* find_image_record(int32_t id) { return tables().image_record(id); }

const item_record_t* find_item_record(int32_t number) { return tables().item_record(number); }

// Walks down one number at a time: with records 1 and 5, number 7 gives 5 and number 4 gives 1.
// The 16-bit cut turns 65537 into 1 and -1 into 65535, and 0 skips the loop.
const map_exp_record_t* find_map_exp_record(int32_t number) {
  // The stage's map experience number is a 16-bit value; 0 has no record.
  for (int32_t n = static_cast<uint16_t>(number); n >= 1; --n)
    if (const map_exp_record_t* r = tables().map_exp_record(n)) return r;
  return nullptr;
}

}  // namespace kestrin::battle
