/*
 * Answers the battle's table look-ups from memory, reading each table's data on demand. Config
 * floats, texts and names have their own readers here, while the fixed-record tables go through
 * lazy_table_t members whose sort order comes from the descriptor list. Compile-time checks tie
 * that list to the record types. Names pass through two stages: add_element collects them, and
 * finish must run before find can see them. install_data_tables puts one shared instance behind
 * tables().
 */
#include "battle/system/data_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "battle/system/area_pattern.h"
#include "battle/system/bytes.h"
#include "battle/system/stage.h"
#include "engine/LogStream.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"

namespace kestrin::battle {

namespace {

// The descriptor of a table by name (none past the list); every lazy table
// below reads with its descriptor's record size and order.
constexpr const data_table_descriptor_t* data_table(std::string_view name) {
  // A plain scan that can run at compile time, which the checks below depend on.
  for (const data_table_descriptor_t& d : data_table_descriptors)
    if (name == d.name) return &d;
  // A misspelt name in a static_assert ends here: dereferencing null is no constant expression, so
  // the build stops.
  return nullptr;
}

// A record type and its descriptor must change size together, or every record after the first
// would be read from the wrong offset.
static_assert(data_table("btlAbility")->record_size == ability_record_t::size);
static_assert(data_table("btlEffect")->record_size == effect_record_t::size);
static_assert(data_table("btlSkill")->record_size == skill_record_t::size);
static_assert(data_table("btlMapExp")->record_size == map_exp_record_t::size);
static_assert(data_table("btlItem")->record_size == item_record_t::size);
static_assert(data_table("btlDifficulty")->record_size == difficulty_record_t::size);
// This table must also keep the order of its file, so the check fails if the descriptor drops that
// flag.
static_assert(data_table("btlExp")->record_size == exp_record_t::size && data_table("btlExp")->file_order);
static_assert(data_table("btlImage")->record_size == image_record_t::size);
static_assert(data_table("btlRace")->record_size == raceinf_t::size);
static_assert(data_table("btlUnit")->record_size == unitinf_t::size);
static_assert(data_table("btlBound")->record_size == btl_bound_record_t::size);

constexpr const char* config_name = "btlConfig";
constexpr const char* text_name = "btlText";
constexpr const char* name_table_name = "BtlName";

// A name without a descriptor gets by_key, the same as one whose file_order is off.
table_order data_table_order(const char* name) {
  const data_table_descriptor_t* d = data_table(name);
  return d && d->file_order ? table_order::file : table_order::by_key;
}

}  // namespace

// ---- btlConfig ----

std::vector<float> read_config_values(const uint8_t* bytes, size_t size) {
  std::vector<float> values;
  // Null bytes count as no values, and one to three bytes left at the end are dropped: 502 bytes
  // give 125 floats.
  const size_t count = bytes ? size / 4 : 0;
  values.reserve(count);
  for (size_t i = 0; i < count; ++i) values.push_back(lef(bytes + 4 * i));
  // A wrong count is only logged. The values read are still returned, so look-ups must test the
  // real size and not config_count.
  if (count != config_count)
    kestrin::log_line() << "warning: btlConfig: count error. (" << count << " / " << config_count << ")";
  // A separator past the end holds nothing to check.
  for (int32_t index : config_separators)
    if (static_cast<size_t>(index) < count && !std::isnan(values[index]))
      kestrin::log_line() << "warning: btlConfig: there is a surplus somewhere far. (" << index + 1 << ")";
  return values;
}

// ---- btlText ----

std::vector<std::string> read_text_records(const uint8_t* bytes, size_t size) {
  std::vector<std::string> texts;
  // A partial record at the end is dropped: 170 bytes give two texts.
  const size_t count = bytes ? size / text_record_size : 0;
  texts.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const char* text = reinterpret_cast<const char*>(bytes + i * text_record_size);
    texts.emplace_back(text, strnlen(text, text_record_size));
  }
  if (count != text_count)
    kestrin::log_line() << "warning: btlText: count error. (" << count << " / " << text_count << ")";
  return texts;
}

// ---- BtlName ----

uint32_t name_table_t::pool_text(std::string text) {
  // The candidate id is the pool's size before the push, which is the index a new text then gets.
  // Adding "a", "b", "a" gives the ids 0, 1, 0 and a pool of two texts.
  auto [it, added] = pool_index_.try_emplace(std::move(text), static_cast<uint32_t>(pool_.size()));
  if (added) pool_.push_back(it->first);
  return it->second;
}

void name_table_t::add_element(const value_t& element) {
  const array_t* a = element.as_array_or_null();
  if (!a || a->empty()) return;
  element_cursor_t c(a);
  const int32_t number = c.next_int(0);
  // Zero is also the default passed to next_int, so it cannot serve as an entry's number.
  if (number == 0) return;
  std::array<std::string, 4> texts;
  for (std::string& t : texts) {
    const value_t* v = c.next();
    // A missing text becomes an empty one, so an entry has four ids whatever the element's length.
    t = v ? v->as_string("") : "";
  }
  // The first entry of a number wins. Testing before pool_text keeps the texts of a rejected
  // duplicate out of the pool.
  if (reading_.count(number)) {
    kestrin::log_line() << "error: BtlName overlap " << number << "\t" << texts[0] << "\t" << texts[1] << "\t"
                        << texts[2] << "\t" << texts[3];
    return;
  }
  std::array<uint32_t, 4> ids;
  for (size_t i = 0; i < 4; ++i) ids[i] = pool_text(std::move(texts[i]));
  reading_.emplace(number, ids);
}

// The sort fits the new entries in among those of an earlier finish. Their ids stay valid because
// pool_ is kept and only the text-to-id map goes.
void name_table_t::finish() {
  entries_.insert(entries_.end(), reading_.begin(), reading_.end());
  std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  reading_.clear();
  // Swapping with an empty map releases the bucket memory too, which clear() need not do.
  std::unordered_map<std::string, uint32_t>().swap(pool_index_);
}

std::optional<name_entry_t> name_table_t::find(int32_t number) const {
  auto at = std::lower_bound(entries_.begin(), entries_.end(), number,
                             [](const auto& e, int32_t n) { return e.first < n; });
  // The search stops at the first number not below the one asked for, so it must be compared
  // again: with 10, 20 and 30, asking for 15 lands on 20 and gives none.
  if (at == entries_.end() || at->first != number) return std::nullopt;
  name_entry_t e;
  for (size_t i = 0; i < 4; ++i) e.texts[i] = pool_[at->second[i]];
  return e;
}

// ---- the tables of the data ----

data_tables_t::data_tables_t()
    : abilities_("btlAbility", data_table_order("btlAbility")),
      effects_("btlEffect", data_table_order("btlEffect")),
      skills_("btlSkill", data_table_order("btlSkill")),
      map_exp_("btlMapExp", data_table_order("btlMapExp")),
      items_("btlItem", data_table_order("btlItem")),
      difficulties_("btlDifficulty", data_table_order("btlDifficulty")),
      exp_("btlExp", data_table_order("btlExp")),
      images_("btlImage", data_table_order("btlImage")) {}

std::optional<float> data_tables_t::config_entry(int32_t index) {
  // The optional tells "not read yet" from "read but empty", so a missing file is tried once.
  if (!config_) {
    uint32_t size = 0;
    FileBuffer file = LoadFile(GetFilePath(file_kind::kData, config_name), &size);
    // A missing file leaves an empty block: the table counts as read, with no values.
    config_ = file ? read_config_values(file.data(), size) : std::vector<float>();
  }
  // The cast turns a negative index into a huge one, -1 into 4294967295, so one comparison covers
  // both ends.
  if (static_cast<uint32_t>(index) >= config_->size()) return std::nullopt;
  return (*config_)[static_cast<uint32_t>(index)];
}

std::optional<std::string> data_tables_t::text_entry(int32_t id) {
  // The file is tried again while no texts have been read.
  if (texts_.empty()) {
    uint32_t size = 0;
    FileBuffer file = LoadFile(GetFilePath(file_kind::kData, text_name), &size);
    if (file) texts_ = read_text_records(file.data(), size);
  }
  if (static_cast<uint32_t>(id) >= texts_.size()) return std::nullopt;
  return texts_[static_cast<uint32_t>(id)];
}

std::optional<name_entry_t> data_tables_t::name_entry(int32_t id) {
  // The table is created before loading because the callback writes into it. It stays set even if
  // no element arrives, so later calls do not load again.
  if (!names_) {
    names_.emplace();
    stage_t::load(name_table_name, [&](const value_t& e) { names_->add_element(e); });
    names_->finish();
  }
  return names_->find(id);
}

const ability_record_t* data_tables_t::ability_record(int32_t id) { return abilities_.find(id); }

const effect_record_t* data_tables_t::effect_record(int32_t effect, int32_t variant) {
  // Sorted by number alone (stable): the first record of the number with the variant.
  const std::vector<effect_record_t>& r = effects_.records();
  // The search finds the start of the number's run and the loop walks it. With (7,0), (7,2),
  // (8,0), asking for (7,2) matches on the second step, while (7,1) reaches 8 and gives null.
  auto it = std::lower_bound(r.begin(), r.end(), effect,
                             [](const effect_record_t& e, int32_t n) { return e.number < n; });
  for (; it != r.end() && it->number == effect; ++it)
    if (it->variant == variant) return &*it;
  return nullptr;
}

const skill_record_t* data_tables_t::skill_record(int32_t id) { return skills_.find(id); }

std::vector<const skill_record_t*> data_tables_t::skill_records() {
  std::vector<const skill_record_t*> out;
  // The pointers refer to the table's own records, so they are good only while the table keeps
  // them in place.
  for (const skill_record_t& record : skills_.records()) out.push_back(&record);
  return out;
}

const map_exp_record_t* data_tables_t::map_exp_record(int32_t number) { return map_exp_.find(number); }

const item_record_t* data_tables_t::item_record(int32_t number) { return items_.find(number); }

const std::vector<difficulty_record_t>& data_tables_t::difficulty_records() { return difficulties_.records(); }

const std::vector<exp_record_t>& data_tables_t::exp_records() { return exp_.records(); }

const image_record_t* data_tables_t::image_record(int32_t id) { return images_.find(id); }

void install_data_tables() {
  // Static, so the pointer given to set_tables stays valid after this function returns.
  static data_tables_t tables;
  set_tables(&tables);
}

}  // namespace kestrin::battle
