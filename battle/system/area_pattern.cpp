/*
 * Builds, caches and queries the cell patterns that describe areas, with one sorted cell list for
 * each of four directions relative to a centre cell. A number resolves to a pattern already built,
 * a generated diamond, a pattern drawn in the table file, or an empty pattern. Equal lists are
 * pooled into one shared object, so comparing pointers is enough to tell whether directions
 * differ. Grown, stretched and all-direction variants are made on demand and cached by the address
 * of their source. References handed out stay valid until clear_area_pattern_caches empties
 * everything, which it does only while the use count is zero.
 */
#include "battle/system/area_pattern.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "battle/system/bytes.h"
#include "foundation/data_file.h"

namespace kestrin::battle {

namespace {

using field::grid_2;
using list_ref = std::shared_ptr<const cell_list_t>;

struct list_less {
  using is_transparent = void;
  // Orders by the cells and not by the pointers, which lets the pool recognise an equal list held
  // by another object.
  bool operator()(const list_ref& a, const list_ref& b) const { return *a < *b; }
};

using pattern_map = std::map<int32_t, std::unique_ptr<area_pattern_t>>;
using derived_map = std::map<const area_pattern_t*, std::unique_ptr<area_pattern_t>>;

// Everything lives on the window thread; records are held by unique_ptr so
// the references handed out stay put while the maps grow.
struct caches_t {
  pattern_map patterns;
  // Points at records owned by patterns, so it must never outlive them.
  std::map<int32_t, const area_pattern_t*> aliases;
  derived_map grown;
  derived_map stretched;
  derived_map all_directions;
  std::set<list_ref, list_less> pool;
  bool bound_read = false;
  int use_count = 0;
};

caches_t& caches() {
  static caches_t c;
  return c;
}

list_ref pooled(cell_list_t cells) {
  auto made = std::make_shared<const cell_list_t>(std::move(cells));
  // When an equal list is already pooled, insert leaves it in place and returns it, and the new
  // copy is dropped.
  return *caches().pool.insert(std::move(made)).first;
}

cell_list_t sorted_unique(cell_list_t cells) {
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  return cells;
}

// Sets the flags and the bounding box from the four lists.
std::unique_ptr<area_pattern_t> summarised(const std::array<list_ref, area_directions>& lists) {
  auto p = std::make_unique<area_pattern_t>();
  p->cells = lists;
  p->empty = p->single = p->centre_only = p->same_in_all_directions = true;
  // Compares pointers, which is valid only because each list came through pooled.
  for (int d = 1; d < area_directions; ++d)
    if (lists[d] != lists[0]) p->same_in_all_directions = false;
  int32_t min_x = INT32_MAX, min_y = INT32_MAX, max_x = INT32_MIN, max_y = INT32_MIN;
  // When all directions share one list, looking at the first is enough; otherwise the box covers
  // the cells of all four.
  const int counted = p->same_in_all_directions ? 1 : area_directions;
  for (int d = 0; d < counted; ++d) {
    const cell_list_t& cells = *lists[d];
    if (cells.size() != 1) p->single = p->centre_only = false;
    else if (cells[0] != grid_2(0, 0)) p->centre_only = false;
    if (cells.empty()) continue;
    p->empty = false;
    for (const grid_2& c : cells) {
      min_x = std::min(min_x, c.x);
      min_y = std::min(min_y, c.y);
      max_x = std::max(max_x, c.x);
      max_y = std::max(max_y, c.y);
    }
  }
  // No cell has touched the box yet, so it still holds the inverted INT32 limits; an empty pattern
  // gets a box of zeros instead.
  if (p->empty) {
    min_x = min_y = max_x = max_y = 0;
  }
  p->min_x = min_x;
  p->min_y = min_y;
  p->max_x = max_x;
  p->max_y = max_y;
  if (p->empty || p->centre_only) p->same_in_all_directions = true;
  return p;
}

std::unique_ptr<area_pattern_t> from_lists(std::array<cell_list_t, area_directions> lists) {
  std::array<list_ref, area_directions> refs;
  for (int d = 0; d < area_directions; ++d) refs[d] = pooled(sorted_unique(std::move(lists[d])));
  return summarised(refs);
}

std::unique_ptr<area_pattern_t> empty_pattern() {
  list_ref none = pooled({});
  return summarised({none, none, none, none});
}

std::unique_ptr<area_pattern_t> diamond(int32_t n) {
  cell_list_t cells;
  // This is the exact cell count: n = 2 gives 5 cells, the centre and its four neighbours, and n =
  // 3 gives 13.
  cells.reserve(static_cast<size_t>(2 * (n - 1) * n + 1));
  for (int32_t y = -(n - 1); y <= n - 1; ++y)
    for (int32_t x = -(n - 1); x <= n - 1; ++x)
      if (std::abs(x) + std::abs(y) < n) cells.emplace_back(x, y);
  list_ref one = pooled(sorted_unique(std::move(cells)));
  return summarised({one, one, one, one});
}

const area_pattern_t* find_built(int32_t n) {
  caches_t& c = caches();
  if (auto it = c.patterns.find(n); it != c.patterns.end()) return it->second.get();
  if (auto it = c.aliases.find(n); it != c.aliases.end()) return it->second;
  return nullptr;
}

// A record already handed out is never replaced: holders keep references to it.
const area_pattern_t* store(int32_t n, std::unique_ptr<area_pattern_t> p) {
  // emplace keeps an existing record and returns it, so callers must use the result and not the
  // pattern they passed in.
  return caches().patterns.emplace(n, std::move(p)).first->second.get();
}

// The drawn rows of one pattern, top row first.
struct drawn_t {
  std::vector<std::string> rows;
  size_t widest = 0;
};

std::unique_ptr<area_pattern_t> from_rows(const drawn_t& drawn) {
  std::array<cell_list_t, area_directions> lists;
  if (!drawn.rows.empty() && drawn.widest > 0) {
    // Rows and widths are bounded by the file (records of 64 bytes), so 64-bit
    // arithmetic cannot overflow before the offsets are narrowed.
    const int64_t half_rows = static_cast<int64_t>(drawn.rows.size()) / 2;
    // The centre is the middle column and row. In a drawing of 3 by 3, column 1 of the top row
    // becomes (0, 1); with an even width of 4 the columns run from -2 to 1.
    const int64_t half_width = static_cast<int64_t>(drawn.widest) / 2;
    for (size_t r = 0; r < drawn.rows.size(); ++r) {
      const std::string& row = drawn.rows[r];
      for (size_t col = 0; col < row.size(); ++col) {
        if (row[col] == ' ' || row[col] == '_') continue;
        grid_2 c(static_cast<int32_t>(static_cast<int64_t>(col) - half_width),
                 static_cast<int32_t>(half_rows - static_cast<int64_t>(r)));
        // Direction 0 takes the cell as drawn, and each later direction takes it after one more
        // quarter turn.
        for (int d = 0; d < area_directions; ++d) {
          lists[d].push_back(c);
          c = quarter_turn(c);
        }
      }
    }
  }
  return from_lists(std::move(lists));
}

void load_btl_bound() {
  // Set before loading, so a missing table is not looked for again on the next unknown number.
  caches().bound_read = true;
  data_file_t file = load_data_file(btl_bound_table_name, true, static_cast<uint32_t>(btl_bound_record_t::size));
  if (file.empty()) return;
  read_btl_bound_patterns(file.begin, file.size());
}

}  // namespace

std::optional<btl_bound_record_t> btl_bound_record_t::read(const uint8_t* bytes, size_t size) {
  if (!bytes || size < btl_bound_record_t::size) return std::nullopt;
  btl_bound_record_t r;
  r.number = le_i32(bytes);
  r.alias_of = le_i32(bytes + 4);
  // A row without its NUL ends at the field's end.
  const char* text = reinterpret_cast<const char*>(bytes + row_offset);
  r.text.assign(text, strnlen(text, row_size));
  return r;
}

std::vector<btl_bound_record_t> read_btl_bound_records(const uint8_t* payload, size_t size) {
  std::vector<btl_bound_record_t> out;
  if (!payload) return out;
  out.reserve(size / btl_bound_record_t::size);
  // Steps by whole records; a shorter remainder at the end is ignored, which also keeps the
  // dereferenced read below from being empty.
  for (size_t at = 0; at + btl_bound_record_t::size <= size; at += btl_bound_record_t::size)
    out.push_back(*btl_bound_record_t::read(payload + at, size - at));
  return out;
}

void read_btl_bound_patterns(const uint8_t* payload, size_t size) {
  caches_t& c = caches();
  c.bound_read = true;
  std::map<int32_t, drawn_t> drawn;
  std::vector<std::pair<int32_t, int32_t>> aliases;
  std::optional<int32_t> current;
  for (btl_bound_record_t& r : read_btl_bound_records(payload, size)) {
    if (r.number == btl_bound_record_t::no_cells) {
      current.reset();
    } else if (r.number == btl_bound_record_t::row) {
      // Rows before any pattern header, or under a header numbered 0, belong to no pattern and are
      // dropped.
      if (!current || *current == 0) continue;
      drawn_t& d = drawn[*current];
      d.widest = std::max(d.widest, r.text.size());
      d.rows.push_back(std::move(r.text));
    } else if (r.alias_of == 0) {
      current = r.number;
      // Makes the entry even if no row follows, so a header alone yields an empty pattern.
      if (r.number != 0) drawn[r.number];
    } else {
      // Only noted for now, because the target may be drawn further down. The current pattern
      // stays open, so rows after this record still belong to it.
      aliases.emplace_back(r.number, r.alias_of);
    }
  }
  for (const auto& [number, rows] : drawn) store(number, from_rows(rows));
  for (const auto& [name, target] : aliases) {
    // A target that the table did not draw can still be a diamond, which is built here so that the
    // alias has a record to point at.
    if (!c.patterns.count(target) && target >= 1 && target <= max_diamond_pattern) store(target, diamond(target));
    if (auto it = c.patterns.find(target); it != c.patterns.end()) c.aliases[name] = it->second.get();
  }
}

// Diamonds come before the table, so asking for one never causes the file to be read.
const area_pattern_t& area_pattern(int32_t number) {
  if (const area_pattern_t* p = find_built(number)) return *p;
  if (number >= 1 && number <= max_diamond_pattern) return *store(number, diamond(number));
  if (!caches().bound_read) {
    load_btl_bound();
    if (const area_pattern_t* p = find_built(number)) return *p;
  }
  // The empty pattern is stored under the number, which gives the caller a lasting reference and
  // makes the next look-up a plain cache hit.
  return *store(number, empty_pattern());
}

field::grid_2 direction_step(int32_t direction) {
  switch (direction) {
    case 0:
      return {0, 1};
    case 1:
      return {1, 0};
    case 2:
      return {0, -1};
    case 3:
      return {-1, 0};
    default:
      return {0, 0};
  }
}

// Stretched adds to each cell its neighbour in the list's own direction; grown adds the neighbours
// that lie farther from the centre than the cell itself. The source must stay at its address while
// the result is cached, as that address is the key.
const area_pattern_t& derived_area_pattern(const area_pattern_t& source, derived_kind_t kind) {
  caches_t& c = caches();
  derived_map& cache = kind == derived_kind_t::grown ? c.grown : c.stretched;
  if (auto it = cache.find(&source); it != cache.end()) return *it->second;
  std::array<cell_list_t, area_directions> lists;
  for (int d = 0; d < area_directions; ++d) {
    std::set<grid_2> out;
    const cell_list_t& cells = *source.cells[d];
    for (const grid_2& cell : cells) {
      out.insert(cell);
      if (kind == derived_kind_t::stretched) {
        const grid_2 step = direction_step(d);
        out.emplace(cell.x + step.x, cell.y + step.y);
        continue;
      }
      // Squared distances avoid a root, and 64 bits keep the squares from overflowing. For cell
      // (1, 0) the distance is 1: (2, 0) with 4 and (1, 1) with 2 are added, while (0, 0) is not.
      const int64_t here = int64_t{cell.x} * cell.x + int64_t{cell.y} * cell.y;
      for (int n = 0; n < area_directions; ++n) {
        const grid_2 step = direction_step(n);
        const grid_2 next(cell.x + step.x, cell.y + step.y);
        if (int64_t{next.x} * next.x + int64_t{next.y} * next.y > here) out.insert(next);
      }
    }
    // The set iterates in order and without duplicates, so neighbours reached from several cells
    // appear once.
    lists[d].assign(out.begin(), out.end());
  }
  return *cache.emplace(&source, from_lists(std::move(lists))).first->second;
}

const area_pattern_t& all_directions_pattern(const area_pattern_t& source) {
  ++area_pattern_use_count();
  // Merging would change nothing for these patterns, so the source itself is returned and no entry
  // is cached.
  if (source.empty || source.centre_only || source.same_in_all_directions) return source;
  caches_t& c = caches();
  if (auto it = c.all_directions.find(&source); it != c.all_directions.end()) return *it->second;
  cell_list_t all;
  for (const auto& list : source.cells) all.insert(all.end(), list->begin(), list->end());
  // The four lists may overlap, and pattern_contains needs sorted cells, so the union is sorted
  // and stripped of duplicates before all directions share it.
  list_ref one = pooled(sorted_unique(std::move(all)));
  return *c.all_directions.emplace(&source, summarised({one, one, one, one})).first->second;
}

bool pattern_contains(const area_pattern_t& pattern, const field::grid_2& centre, int32_t direction,
                      const field::grid_2& target) {
  if (pattern.empty) return false;
  // Comes before the direction check, so a pattern of only the centre matches whatever the
  // direction is.
  if (pattern.centre_only) return target == centre;
  // A direction outside 0-3 names no list.
  if (direction < 0 || direction >= area_directions) return false;
  // Far-apart cells would overflow a 32-bit difference.
  const int64_t dx = int64_t{target.x} - centre.x;
  const int64_t dy = int64_t{target.y} - centre.y;
  const cell_list_t& cells = *pattern.cells[direction];
  // Here each direction has exactly one cell, so the first can be read without a size check.
  if (pattern.single) return cells[0].x == dx && cells[0].y == dy;
  // The box rejects distant targets quickly and also guards the narrowing below: once inside its
  // 32-bit bounds, both differences fit the casts.
  if (dx < pattern.min_x || dx > pattern.max_x || dy < pattern.min_y || dy > pattern.max_y) return false;
  // Relies on the lists being sorted, which sorted_unique ensured when they were built.
  return std::binary_search(cells.begin(), cells.end(), grid_2(static_cast<int32_t>(dx), static_cast<int32_t>(dy)));
}

void clear_area_pattern_caches() {
  caches_t& c = caches();
  // Any use still counted keeps all caches, since clearing would leave its references dangling.
  if (c.use_count != 0) return;
  c.aliases.clear();
  // The derived maps must go together with patterns: their keys are addresses, and a new pattern
  // placed at an old address would otherwise find a stale variant.
  c.grown.clear();
  c.stretched.clear();
  c.all_directions.clear();
  c.patterns.clear();
  c.pool.clear();
  // Lets the next number that is neither built nor a diamond read the table again.
  c.bound_read = false;
}

int& area_pattern_use_count() { return caches().use_count; }

}  // namespace kestrin::battle
