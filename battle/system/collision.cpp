/*
 * Builds the battle's grid of cells and answers questions about it. `initialize` joins two
 * sources, the walk mesh for size and heights and the table rows for terrain letters and blocked
 * steps, then copies the cells into flat arrays for the searches. The entry and height tests read
 * the result through `cell`. Links from cells to units are rebuilt lazily: `advance_units_stamp`
 * makes them stale, and the next `unit_at` runs `refresh_unit_cells` before it looks.
 */
#include "battle/system/collision.h"

#include <atomic>
#include <cmath>

#include "battle/system/ground.h"
#include "battle/system/map_table.h"
#include "engine/LogStream.h"

namespace kestrin::battle {

namespace {

// Truncates toward zero; a NaN gives 0 and far-off values are clamped, so a
// bad row cannot make the conversion undefined.
int32_t trunc_to_int(float v) {
  if (std::isnan(v)) return 0;
  // 2147483520 is the largest float below 2^31, so what passes both bounds fits the cast.
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483520.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t kind_of(char c) {
  switch (c) {
    case 'x': return cell_kind::closed;
    case 'f': return cell_kind::flying;
    case ' ': return cell_kind::ground;
    case 'w': return cell_kind::water;
    case '#': return cell_kind::mixed;
    // -1 is no cell kind; `initialize` warns about it and leaves the cell at its default, ground.
    default: return -1;
  }
}

// The shared record is of kind ground with height 0, not closed, so callers that must refuse cells
// off the grid test `in_grid` themselves.
const grid_cell_t& empty_cell() {
  static const grid_cell_t cell;
  return cell;
}

// A warning about the grid data of the stage and map, to be continued by the caller.
kestrin::log_line_t warn_prefix(const char* what, const collision_t::initialize_t& init) {
  kestrin::log_line_t line;
  line << what << " stage:" << init.stage << " map:" << init.map;
  return line;
}

}  // namespace

collision_t::initialize_t::initialize_t(std::string name, int32_t stage_number, int32_t map_number)
    : map_name(std::move(name)), stage(stage_number), map(map_number) {
  bool origin = false, extension_read = false;
  for (const btl_map_record_t& r : btl_map_rows(map_number)) {
    // The first row of each type wins; later ones are ignored.
    if (r.type == btl_map_type::origin_row && !origin) {
      origin = true;
      for (size_t i = 0; i < 3; ++i) origin_offset[i] = r.float_value(i);
    } else if (r.type == btl_map_type::extension_row && !extension_read) {
      extension_read = true;
      extension[0] = trunc_to_int(r.float_value(0));
      extension[1] = trunc_to_int(r.float_value(1));
    }
  }
}

collision_t::collision_t(std::shared_ptr<const grid_unit_table_t> units) : units_(std::move(units)) {}

bool collision_t::initialize(const initialize_t& init) {
  // What the field's own collision does first: load the walk mesh and size
  // the grid over its box widened by the extension.
  std::optional<field::walk_bounds_t> bounds = ground_source().load_walk_mesh(init.map_name);
  // Leaving here, before any member is written, keeps the previous grid usable after a failed
  // load.
  if (!bounds) return false;
  height_bounds[0] = bounds->min[1];
  height_bounds[1] = bounds->max[1];
  // The box grows on both sides: an extension of 2 moves each edge out by 10, making it 20 wider.
  const float widen[2] = {5.0f * static_cast<float>(init.extension[0]), 5.0f * static_cast<float>(init.extension[1])};
  bounds->min[0] -= widen[0];
  bounds->max[0] += widen[0];
  bounds->min[2] -= widen[1];
  bounds->max[2] += widen[1];
  // This must come before `battle_grid()` is read below, since it sets the width and height that
  // `cells_` is allocated for.
  field::size_battle_grid(*bounds, init.origin_offset);

  btl_map_rows_t rows = btl_stage_rows(init.stage);
  // The map's rows stand in only when the stage has no rows at all; the two sets are never merged.
  if (rows.empty()) rows = btl_map_rows(init.map);

  blocked_.clear();
  for (const btl_map_record_t& r : rows) {
    if (r.type != btl_map_type::blocked_step_row) continue;
    int32_t x1 = trunc_to_int(r.float_value(0)), y1 = trunc_to_int(r.float_value(1));
    int32_t x2 = trunc_to_int(r.float_value(2)), y2 = trunc_to_int(r.float_value(3));
    blocked_.insert({x1, y1, x2, y2});
    // A step is blocked one way only, unless the text starts with 'r', which adds the reverse step
    // as well.
    if (!r.text.empty() && r.text[0] == 'r') blocked_.insert({x2, y2, x1, y1});
  }

  const field::battle_grid_t& g = field::battle_grid();
  const int32_t width = g.width, height = g.height;
  cells_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), grid_cell_t{});

  // `at` only moves forward, so the n-th grid row fills line n whatever other rows lie between.
  // Lines and columns without data stay ground until the height pass.
  size_t at = 0;
  bool missing_logged = false;
  for (int32_t y = 0; y < height; ++y) {
    while (at < rows.size() && rows[at].type != btl_map_type::grid_row) ++at;
    if (at >= rows.size()) {
      if (!missing_logged) {
        missing_logged = true;
        warn_prefix("warning: grid type data is short.", init) << " y:" << y << "/" << height;
      }
      continue;
    }
    const std::string& text = rows[at++].text;
    for (int32_t x = 0; x < width; ++x) {
      // The text ends at its NUL or at the record's end, whichever is first.
      if (static_cast<size_t>(x) >= text.size()) {
        warn_prefix("warning: grid type data is short.", init)
            << " line:\"" << text << "\" x:" << x << "/" << width;
        break;
      }
      int32_t kind = kind_of(text[static_cast<size_t>(x)]);
      if (kind < 0) {
        warn_prefix("warning: unknown grid type data.", init) << " line:\"" << text << "\"";
        continue;
      }
      cells_[static_cast<size_t>(cell_index(x, y))].kind = kind;
    }
  }

  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      grid_cell_t& c = cells_[static_cast<size_t>(cell_index(x, y))];
      // Cell 3 has its centre at 3.5, and an edge reading one direction up falls at 3.99, still
      // inside the cell.
      const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
      ground_read_t centre = read_ground(cx, cy);
      if (!centre.hit) {
        // Missing ground overrides the letter: the cell becomes closed, and its heights stay 0.
        c.kind = cell_kind::closed;
        continue;
      }
      c.height = centre.height;
      for (int k = 0; k < 4; ++k) {
        ground_read_t e = read_ground(cx + static_cast<float>(direction_x[k]) * edge_reach,
                                      cy + static_cast<float>(direction_y[k]) * edge_reach);
        if (e.hit) c.edge[k] = e.height;
      }
    }
  }
  // These copies are made once per load, so code that changes a kind or height in `cells_` later
  // must update them too. Cell 5 has its edges at 20 to 23.
  kinds_.resize(cells_.size());
  heights_.resize(cells_.size());
  edges_.resize(cells_.size() * 4);
  for (size_t i = 0; i < cells_.size(); ++i) {
    for (size_t k = 0; k < 4; ++k) edges_[i * 4 + k] = cells_[i].edge[k];
    kinds_[i] = static_cast<int8_t>(cells_[i].kind);
    heights_[i] = cells_[i].height;
  }
  // The counter is shared by all collision objects, so two grids never get the same number; the
  // first is 1, leaving 0 for an object without a grid.
  static std::atomic<uint64_t> grids_loaded{0};
  grid_serial_ = ++grids_loaded;
  return true;
}

const grid_cell_t& collision_t::cell(const grid_2& c) const {
  if (!c.in_grid()) return empty_cell();
  size_t i = static_cast<size_t>(cell_index(c.x, c.y));
  // The size test covers a cell that the field's grid accepts but this object has no record for,
  // as before the first load.
  return i < cells_.size() ? cells_[i] : empty_cell();
}

std::shared_ptr<grid_unit_t> collision_t::unit_at(const grid_2& c) {
  refresh_if_stale();
  // The link is weak, so a unit that has been destroyed gives an empty pointer.
  return cell(c).unit.lock();
}

// Judges terrain only: a unit already standing on the cell or a blocked step does not matter here.
// Closed cells fall to the default and refuse everyone.
bool collision_t::can_enter_with(uint16_t ground_move, uint16_t water_move, uint32_t record_flags,
                                 const grid_2& c) const {
  if (!c.in_grid()) return false;
  switch (cell(c).kind) {
    case cell_kind::flying: return (record_flags & unit_flag_flying) != 0;
    case cell_kind::ground:
    case cell_kind::mixed: return ground_move != 0;
    case cell_kind::water: return water_move != 0;
    default: return false;
  }
}

bool collision_t::can_enter(const grid_unit_t& unit, const grid_2& c) const {
  return can_enter_with(unit.ground_move(), unit.water_move(), unit.record_flags(), c);
}

bool collision_t::step_ok(float limit, const grid_2& a, const grid_2& b) const {
  // Without this test a cell off the grid would be compared as ground of height 0.
  if (!a.in_grid() || !b.in_grid()) return false;
  return step_ok(limit, cell(a).height, cell(b).height);
}

void collision_t::refresh_unit_cells() {
  links_stamp_ = units_stamp_;
  // Old links are cleared even without a unit table. If two units report the same cell, the one
  // visited last keeps it.
  for (grid_cell_t& c : cells_) c.unit.reset();
  if (!units_) return;
  units_->for_each([this](const std::shared_ptr<grid_unit_t>& unit) {
    if (!unit) return;
    grid_2 at = unit->cell();
    if (!at.in_grid()) return;
    size_t i = static_cast<size_t>(cell_index(at.x, at.y));
    if (i < cells_.size()) cells_[i].unit = unit;
  });
}

void collision_t::advance_units_stamp() {
  // Steps over 0 ("never") when it wraps.
  uint32_t next = static_cast<uint32_t>(units_stamp_) + 1;
  if (next == 0) next = 1;
  units_stamp_ = static_cast<int32_t>(next);
}

}  // namespace kestrin::battle
