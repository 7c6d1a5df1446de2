/*
 * Turns a stage file into a stage's blocks and commands. The file is picked by number, parsed into
 * a list, and its elements are handed one by one, in file order, to a handler. A block element
 * (codes 1 to 4) selects the list that later commands are appended to, so a command's place in the
 * file decides when or where it applies. Each constructor takes its fields from a shared cursor by
 * position, which makes the order of the reads the file format: swapping two of them shifts the
 * meaning of the data. Life and spot blocks are put in a canonical order while read, because their
 * contents serve as hash keys.
 */
#include "battle/system/stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "battle/system/tunables.h"
#include "engine/LogStream.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"

namespace kestrin::battle {

namespace ds = kestrin::deserialize;

// ---- element forms ----

uint64_t stage_t::rect_t::area() const {
  // Widened before subtracting, because a width from INT32_MIN to INT32_MAX does not fit 32 bits.
  // Reversed or equal edges count as 0 instead of wrapping to a huge side.
  uint64_t w = x2 > x1 ? static_cast<uint64_t>(static_cast<int64_t>(x2) - x1) : 0;
  uint64_t h = y2 > y1 ? static_cast<uint64_t>(static_cast<int64_t>(y2) - y1) : 0;
  // Each side is below 2^32, so the product fits.
  return w * h;
}

// Converts two inclusive corners, given in any order, to a rectangle whose right and bottom edges
// lie outside. Corners (5, 2) and (3, 4) become {3, 2, 6, 5}: columns 3 to 5 and rows 2 to 4.
stage_t::rect_t stage_t::normalise(const raw_rect_t& r) {
  // max + 1 saturates instead of wrapping when a corner is INT32_MAX.
  auto after = [](int32_t v) { return v == INT32_MAX ? INT32_MAX : v + 1; };
  return {std::min(r.x1, r.x2), std::min(r.y1, r.y2), after(std::max(r.x1, r.x2)),
          after(std::max(r.y1, r.y2))};
}

namespace {

// A null or non-list value gives an empty list. File order and repeats are kept; callers that need
// a set sort it themselves.
std::vector<int32_t> read_ints_without(const value_t* v, int32_t skip) {
  std::vector<int32_t> out;
  const array_t* a = v ? v->as_array_or_null() : nullptr;
  if (!a) return out;
  for (const value_t& e : *a) {
    if (!element_is_number(&e)) continue;
    int32_t n = element_int(&e, 0);
    if (n != skip) out.push_back(n);
  }
  return out;
}

// Sorting comes first because std::unique drops only neighbouring repeats: {7, 3, 7} becomes {3,
// 7}.
void sort_unique(std::vector<int32_t>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace

// Zeros are dropped, so a list holding nothing but zeros reads as empty.
std::vector<int32_t> stage_t::read_int_list(const value_t* v) { return read_ints_without(v, 0); }

std::vector<int32_t> stage_t::read_id_list(const value_t* v) { return read_ints_without(v, id_list_skip); }

stage_t::target_filter_t stage_t::read_target_filter(element_cursor_t& c) {
  target_filter_t f;
  f.filter_mode = c.next_int(0);
  // Taken from the cursor even when a mode of 1 or more ignores the ids; otherwise the next field,
  // such as a spot block's area, would be read from the ids' place.
  const value_t* ids = c.next();
  if (f.filter_mode < 1) f.ids = read_int_list(ids);
  return f;
}

std::vector<stage_t::rect_t> stage_t::read_area(const value_t* v) {
  std::vector<rect_t> out;
  const array_t* a = v ? v->as_array_or_null() : nullptr;
  if (!a) return out;
  for (const value_t& e : *a) {
    raw_rect_t r = read_rect_element(&e, rect_unset);
    // Skipped only when all four coordinates are unset. A partly given rectangle is kept, with the
    // unset value standing in its missing coordinates.
    if (r.x1 == rect_unset && r.y1 == rect_unset && r.x2 == rect_unset && r.y2 == rect_unset) continue;
    out.push_back(normalise(r));
  }
  return out;
}

const std::vector<int32_t>& stage_t::default_conditions_a() {
  static const std::vector<int32_t> list{static_cast<int32_t>(0x80000001u), 0x40000200};
  return list;
}
const std::vector<int32_t>& stage_t::default_conditions_b() {
  static const std::vector<int32_t> list{2, 0x10, 0x40};
  return list;
}

// ---- commands ----

stage_t::turn_block_t::turn_block_t(element_cursor_t& c) : base_block_t(1) {
  // A block without these fields opens the list of turn 1, side 1.
  turn = c.next_int(1);
  side = c.next_int(1);
}

stage_t::script_block_t::script_block_t(element_cursor_t& c) : base_block_t(2) {
  key = c.next_int(0x7fffffff);
}

stage_t::life_block_t::life_block_t(element_cursor_t& c) : base_block_t(3) {
  threshold = c.next_float(0.0f);
  target = read_target_filter(c);
  // The ids are part of the block's key, so two blocks naming the same ids in a different order
  // must end up with equal lists.
  sort_unique(target.ids);
}

stage_t::spot_block_t::spot_block_t(element_cursor_t& c) : base_block_t(4) {
  target = read_target_filter(c);
  sort_unique(target.ids);
  area = read_area(c.next());
  // Larger area first; equal areas by y2, x2, y1, x1 ascending.
  std::sort(area.begin(), area.end(), [](const rect_t& a, const rect_t& b) {
    if (a.area() != b.area()) return a.area() > b.area();
    if (a.y2 != b.y2) return a.y2 < b.y2;
    if (a.x2 != b.x2) return a.x2 < b.x2;
    if (a.y1 != b.y1) return a.y1 < b.y1;
    return a.x1 < b.x1;
  });
  // The sort above breaks ties on all four coordinates, so identical rectangles are neighbours
  // here and every repeat goes.
  area.erase(std::unique(area.begin(), area.end()), area.end());
}

stage_t::field_t::field_t(element_cursor_t& c) : command_t(100) {
  map = c.next_int(0);
  level = c.next_uint(1);
  // NaN marks a camera value the file left out, since 0 is a valid one. Test it with isnan: NaN
  // compares unequal even to itself.
  for (float& f : camera) f = c.next_float(std::nanf(""));
}

stage_t::at_end_t::at_end_t(element_cursor_t& c) : command_t(101) {
  conditions_a = read_int_list(c.next());
  // Tested after zeros are dropped, so a missing list, an empty one and {0} all get the defaults.
  if (conditions_a.empty()) conditions_a = default_conditions_a();
  conditions_b = read_int_list(c.next());
  if (conditions_b.empty()) conditions_b = default_conditions_b();
  turns = c.next_int(0);
}

stage_t::drop_t::drop_t(element_cursor_t& c) : command_t(102) {
  value = c.next_int(0);
  for (int32_t& s : slots) s = c.next_int(0);
}

stage_t::once_bounty_t::once_bounty_t(element_cursor_t& c) : command_t(104) { ids = read_id_list(c.next()); }

stage_t::base_unit_t::base_unit_t(int32_t code, element_cursor_t& c) : command_t(code) {
  race = c.next_int(0);
  extra_a = c.next_int(0);
  flags = c.next_int(0);
  // A missing cell reads as {-1, -1}, outside any grid.
  cell = read_cell_element(c.next(), field::grid_2{-1, -1});
  extra_b = c.next_int(0);
}

// The base constructor runs first and advances the same cursor, so these two fields follow the
// five shared ones.
stage_t::base_npc_t::base_npc_t(int32_t code, element_cursor_t& c) : base_unit_t(code, c) {
  level = c.next_int(1);
  extra_c = c.next_int(2);
}

// With the command code counted as the first element, the key is the ninth.
stage_t::minion_t::minion_t(element_cursor_t& c) : base_npc_t(203, c) { key = c.next_int(0); }

stage_t::flaccidity_t::flaccidity_t(element_cursor_t& c) : command_t(220) { ids = read_id_list(c.next()); }

stage_t::pop_add_lv_t::pop_add_lv_t(element_cursor_t& c) : command_t(221) {
  add_level = c.next_int(0);
  factor = c.next_float(1.0f);
}

stage_t::price_unit_t::price_unit_t(element_cursor_t& c) : command_t(222) { ids = read_id_list(c.next()); }

stage_t::pop_ratio_t::pop_ratio_t(element_cursor_t& c) : command_t(223) {
  // The battle config supplies the defaults and the file overrides them one by one. The file holds
  // min and max before the two ratios.
  ratio_a = btl_config(70, 0.0f);
  ratio_b = btl_config(71, 0.0f);
  min = btl_config_int(72, 1);
  max = btl_config_int(73, 1);
  min = c.next_int(min);
  max = c.next_int(max);
  ratio_a = c.next_float(ratio_a);
  ratio_b = c.next_float(ratio_b);
  extra = c.next_int(0);
  // Needed even for a well-ordered file, as one bound may come from the config: a file min of 5
  // with a config max of 3 gives the range 3 to 5.
  if (max < min) std::swap(min, max);
}

stage_t::pup_info_t::pup_info_t(element_cursor_t& c) : command_t(224) {
  id = c.next_int(0);
  scale_a = c.next_float(1.0f);
  scale_b = c.next_float(1.0f);
}

stage_t::sage_t::sage_t(element_cursor_t& c) : command_t(225) { ids = read_id_list(c.next()); }

stage_t::hotspot_t::hotspot_t(element_cursor_t& c) : command_t(250) {
  group = c.next_int(-1);
  value = c.next_uint(0);
  area = read_area(c.next());
}

stage_t::triggerspot_t::triggerspot_t(int32_t code, element_cursor_t& c) : command_t(code) {
  area = read_area(c.next());
}

stage_t::conditionspot_t::conditionspot_t(element_cursor_t& c) : triggerspot_t(253, c) {
  condition = c.next_int(0);
}

stage_t::base_ai_t::base_ai_t(int32_t code, element_cursor_t& c) : command_t(code) {
  // The ids stay in file order here, unlike those of life and spot blocks, which are sorted to
  // serve as keys.
  target = read_target_filter(c);
}

stage_t::enable_ai_t::enable_ai_t(element_cursor_t& c) : base_ai_t(302, c) { enable = c.next_bool(true); }

stage_t::set_option_t::set_option_t(element_cursor_t& c) : base_ai_t(303, c) {
  option = c.next_int(0);
  value = c.next_bool(true);
}

stage_t::low_life_callback_t::low_life_callback_t(element_cursor_t& c) : command_t(400) {
  key = c.next_int(0);
  // The lowest finite float: without a threshold in the file, no finite value lies below it.
  threshold = c.next_float(-std::numeric_limits<float>::max());
}

// ---- block keys ----

namespace {

// The result depends on the order of the calls, so lists must be in canonical order before they
// are hashed.
size_t mix(size_t h, uint64_t v) {
  return h ^ (std::hash<uint64_t>()(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}

size_t filter_hash(const stage_t::target_filter_t& f) {
  size_t h = std::hash<int32_t>()(f.filter_mode);
  for (int32_t id : f.ids) h = mix(h, static_cast<uint32_t>(id));
  return h;
}

}  // namespace

size_t stage_t::life_key_hash::operator()(const std::shared_ptr<life_block_t>& b) const {
  // +0.0 and -0.0 compare equal, so they must hash alike.
  float t = b->threshold == 0.0f ? 0.0f : b->threshold;
  return mix(filter_hash(b->target), std::hash<float>()(t));
}

// The threshold is compared exactly. A tolerance here would let blocks with different hashes count
// as equal, which a hash table cannot handle.
bool stage_t::life_key_eq::operator()(const std::shared_ptr<life_block_t>& a,
                                      const std::shared_ptr<life_block_t>& b) const {
  return a->threshold == b->threshold && a->target == b->target;
}

size_t stage_t::spot_key_hash::operator()(const std::shared_ptr<spot_block_t>& b) const {
  size_t h = filter_hash(b->target);
  for (const rect_t& r : b->area) {
    // Packs two coordinates into one 64-bit word. The inner cast stops a negative y1 from
    // sign-extending over the upper half: x1 = 1, y1 = -1 gives 0x00000001FFFFFFFF.
    h = mix(h, (static_cast<uint64_t>(static_cast<uint32_t>(r.x1)) << 32) | static_cast<uint32_t>(r.y1));
    h = mix(h, (static_cast<uint64_t>(static_cast<uint32_t>(r.x2)) << 32) | static_cast<uint32_t>(r.y2));
  }
  return h;
}

bool stage_t::spot_key_eq::operator()(const std::shared_ptr<spot_block_t>& a,
                                      const std::shared_ptr<spot_block_t>& b) const {
  // Areas are compared element by element, so the same rectangles match only because the block's
  // constructor sorted them and removed repeats.
  return a->target == b->target && a->area == b->area;
}

stage_t::command_list_t stage_t::take_turn_commands(int32_t turn, int32_t side) {
  command_list_t out;
  auto t = turn_blocks.find(turn);
  if (t == turn_blocks.end()) return out;
  auto s = t->second.find(side);
  if (s == t->second.end()) return out;
  // The swap empties the stored list but leaves its entry, so a second call for the same turn and
  // side returns nothing. Using find above avoids adding entries for turns the stage does not
  // have.
  out.swap(s->second);
  return out;
}

// ---- reading ----

namespace {

// Gives every command type the same function signature, so the factory can return a plain function
// pointer.
template <typename T>
stage_t::command_ptr make(element_cursor_t& c) {
  return std::make_shared<T>(c);
}

using factory_t = stage_t::command_ptr (*)(element_cursor_t&);

// Codes 1 to 4 and 100 are absent because the element handler deals with them before asking here.
// Null means an unknown code.
factory_t command_factory(int32_t code) {
  switch (code) {
    case 101:
      return make<stage_t::at_end_t>;
    case 102:
      return make<stage_t::drop_t>;
    case 103:
      return make<stage_t::retire_t>;
    case 104:
      return make<stage_t::once_bounty_t>;
    case 105:
      return make<stage_t::unrapable_t>;
    case 200:
      return make<stage_t::player_t>;
    case 201:
      return make<stage_t::unit_t>;
    case 202:
      return make<stage_t::popup_t>;
    case 203:
      return make<stage_t::minion_t>;
    case 220:
      return make<stage_t::flaccidity_t>;
    case 221:
      return make<stage_t::pop_add_lv_t>;
    case 222:
      return make<stage_t::price_unit_t>;
    case 223:
      return make<stage_t::pop_ratio_t>;
    case 224:
      return make<stage_t::pup_info_t>;
    case 225:
      return make<stage_t::sage_t>;
    case 250:
      return make<stage_t::hotspot_t>;
    case 251:
      return make<stage_t::escapespot_t>;
    case 252:
      return make<stage_t::damagespot_t>;
    case 253:
      return make<stage_t::conditionspot_t>;
    case 254:
      return make<stage_t::toughspot_t>;
    case 302:
      return make<stage_t::enable_ai_t>;
    case 303:
      return make<stage_t::set_option_t>;
    case 400:
      return make<stage_t::low_life_callback_t>;
    default:
      return nullptr;
  }
}

}  // namespace

void stage_t::add_element::operator()(const value_t& element) {
  const array_t* a = element.as_array_or_null();
  if (!a || a->empty()) return;
  element_cursor_t c(a);
  int32_t code = c.next_int(0);
  switch (code) {
    case 1: {
      turn_block_t b(c);
      // A repeated turn and side selects the same list again, so its commands are added to the
      // earlier ones. The handler keeps the list's address, so the containers must not move their
      // lists as more blocks are filed.
      current_ = &stage_.turn_blocks[b.turn][b.side];
      return;
    }
    case 2: {
      script_block_t b(c);
      current_ = &stage_.script_blocks[b.key];
      return;
    }
    case 3: {
      auto b = std::make_shared<life_block_t>(c);
      current_ = &stage_.life_blocks.file(std::move(b));
      return;
    }
    case 4: {
      auto b = std::make_shared<spot_block_t>(c);
      current_ = &stage_.spot_blocks.file(std::move(b));
      return;
    }
    case 100:
      // Goes to the root list and leaves the current list alone: commands after a field element
      // still join the block opened before it.
      stage_.root.push_back(std::make_shared<field_t>(c));
      return;
    default:
      break;
  }
  if (factory_t f = command_factory(code)) {
    current_->push_back(f(c));
    return;
  }
  // An unknown command is logged and skipped; the rest of the file is still read.
  kestrin::log_line() << "error: unknown stage command. stage:" << number_ << " command:" << code;
}

bool stage_t::load_bytes(const uint8_t* bytes, size_t size, const std::function<void(const value_t&)>& callback,
                         const char* name) {
  const char* file = name ? name : "";
  try {
    const uint8_t* cursor = bytes;
    const uint8_t* end = bytes + size;
    value_t root = ds::parse(cursor, end, false);
    const array_t* a = root.as_array_or_null();
    if (!a) {
      kestrin::log_line() << "stage_t::load: unknown type. " << file;
      return false;
    }
    // The parse keeps what it read before damage; a list never closed is a cut-short file.
    if (cursor >= end) throw std::runtime_error("the root list is cut short");
    // An exception from the callback also ends in the handlers below and returns false, but
    // elements already handed over keep their effect, so a failed load may leave a partly filled
    // stage.
    for (const value_t& e : *a) callback(e);
    return true;
  } catch (const std::exception& e) {
    kestrin::log_line() << "stage_t::load: " << e.what() << ". " << file;
  } catch (...) {
    kestrin::log_line() << "stage_t::load: error. " << file;
  }
  return false;
}

bool stage_t::load(const char* name, const std::function<void(const value_t&)>& callback) {
  uint32_t size = 0;
  FileBuffer buffer = LoadFile(GetFilePath(file_kind::kData, name), &size);
  if (!buffer) {
    kestrin::log_line() << "stage_t::load: load error. " << name;
    return false;
  }
  return load_bytes(buffer.data(), size, callback, name);
}

bool stage_t::read_stage_file(stage_t& stage, int32_t stage_number, bool variant, int32_t* out_flag) {
  // Stage 7 is "btlS0007" and its variant "btlS1007". The 64-bit number keeps the added 1000 from
  // overflowing.
  auto name = [](int64_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "btlS%04lld", static_cast<long long>(n));
    return std::string(text);
  };
  auto exists = [](const std::string& n) { return FindFile(GetFilePath(file_kind::kData, n.c_str())) != 0; };
  // The second name is the stage itself, used even when it is missing too.
  std::string file = name(variant ? static_cast<int64_t>(stage_number) + 1000 : stage_number);
  if (out_flag) *out_flag = 0;
  if (!exists(file)) {
    file = name(stage_number);
    // Set whenever the first name was missing, also for a plain stage, where the second name is
    // the same.
    if (out_flag) *out_flag = 1;
  }
  // One handler serves the whole file, because the current list must carry over from a block
  // element to the commands after it.
  add_element handler(stage, stage_number);
  return load(file.c_str(), [&](const value_t& e) { handler(e); });
}

}  // namespace kestrin::battle
