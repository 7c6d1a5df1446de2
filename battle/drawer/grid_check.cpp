/*
 * Works out which grid cells a unit's skill or move may aim at and why others are refused.
 * range_check collects candidates by range kind, then runs them through filters that shift failing
 * cells from the targets to the rejected list; the first refusing test decides the reason, and
 * both lists end up sorted and without common cells. A table of units by cell is taken once per
 * call, so units must not move while it is in use. The other range functions fill in a query for
 * range_check, while the area, direction and blocker functions also work alone.
 */
#include "battle/drawer/grid_check.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

#include "battle/system/battle_state.h"
#include "battle/system/bytes.h"
#include "battle/system/collision.h"
#include "battle/system/conditions.h"
#include "battle/system/effect_placement.h"
#include "battle/system/grid_view.h"
#include "battle/system/ground.h"
#include "battle/system/helpers.h"
#include "battle/system/services.h"
#include "battle/system/unit.h"
#include "battle/system/unit_data.h"
#include "engine/FieldMath.h"

namespace kestrin::battle {

// ---- record fields ----

namespace skill_fields {
// The two bytes are read as signed, so 0xFFFF means -1. The sign matters: check_lower_height_value
// and upper_height_value use it to choose between the skill's height and the unit's.
int16_t lower_height(const skill_record_t& s) {
  return static_cast<int16_t>(le_u16(s.bytes.data() + lower_height_at));
}
int16_t upper_height(const skill_record_t& s) {
  return static_cast<int16_t>(le_u16(s.bytes.data() + upper_height_at));
}
int32_t range_kind(const skill_record_t& s) { return le_i32(s.bytes.data() + range_kind_at); }
int32_t area_pattern(const skill_record_t& s) { return le_i32(s.bytes.data() + area_pattern_at); }
int32_t effect(const skill_record_t& s) { return le_i32(s.bytes.data() + effect_at); }
}  // namespace skill_fields

namespace unit_check_fields {
int16_t lower_height(const unitinf_t& r) {
  return static_cast<int16_t>(le_u16(r.bytes.data() + lower_height_at));
}
int16_t upper_height(const unitinf_t& r) {
  return static_cast<int16_t>(le_u16(r.bytes.data() + upper_height_at));
}
int32_t effect(const unitinf_t& r) { return le_i32(r.bytes.data() + effect_at); }
bool specter(const unitinf_t& r) { return (unit_fields::flags(r) & specter_flag) != 0; }
}  // namespace unit_check_fields

namespace {

// Conditions the check reads: the range growth and the guard.
constexpr int32_t check_growth_condition = 20;
constexpr int32_t check_guard_condition = 4;
// What a swap asks for: never the anchor, group 0 must be specters, and the
// viewer's own summoned units.
constexpr uint32_t check_swap_flags = range_flag::never_anchor | range_flag::specters_only;
constexpr uint32_t check_swap_mask = mask_viewer_group | mask_flag_set;
// The move flags of the two move kinds.
constexpr int32_t check_whole_grid_move_flags = 27;
constexpr int32_t check_move_flags = 0;
// The mask of group 0 for the specter test.
constexpr uint32_t check_group0_mask = 1;
// The search of a step leaves a cell when its sign is 0.
int32_t check_sign(int64_t v) { return (v > 0) - (v < 0); }
// A test's answer for a cell that stays.
constexpr int32_t check_pass = INT32_MIN;
// A closed cell counts this much higher under the arc.
constexpr float check_closed_rise = 25.0f;
// The arc test never samples a line more often than this.
constexpr int32_t check_max_arc_samples = 4096;

// Alive and down are not opposites: a unit with a life of 0.5 counts as both, so it passes
// check_lives and check_down alike.
bool check_lives(const unit_t& u) { return u.life > 0.0f; }
bool check_down(const unit_t& u) { return u.life < 1.0f; }

// The battle as one check reads it: the grid, and the units standing on its
// cells (taken once per call from the unit table, the last one of a cell winning).
class check_battle_t {
 public:
  check_battle_t(battle_state_t* battle, collision_t* grid) : battle_(battle), grid_(grid) {
    const field::battle_grid_t& g = field::battle_grid();
    width_ = g.width;
    height_ = g.height;
    if (!battle_) return;
    for (const std::shared_ptr<unit_t>& u : battle_->units)
      if (u && u->cell.in_grid()) at_.push_back({cell_index(u->cell.x, u->cell.y), u.get()});
    // The computer checks many cells between two moves: the units stand as they stood at the
    // last check far more often than not, and then the last sorted table serves again.
    static thread_local std::vector<std::pair<int32_t, unit_t*>> last_seen, last_sorted;
    // The comparison covers cell indexes and unit pointers in table order, so a moved, added or
    // removed unit makes it fail. The tables are per thread and need no lock.
    if (at_ == last_seen) {
      at_ = last_sorted;
      return;
    }
    // Kept before sorting, because the next call compares its own list while that is still in the
    // unit table's order.
    last_seen = at_;
    // The sort must be stable: units sharing a cell keep their table order, and unit_at relies on
    // the last of them standing last.
    std::stable_sort(at_.begin(), at_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    last_sorted = at_;
  }

  collision_t& grid() const { return *grid_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  unit_t* unit_at(const grid_2& c) const {
    if (!c.in_grid() || at_.empty()) return nullptr;
    const int32_t i = cell_index(c.x, c.y);
    // Finds the first entry past the cell and steps back one. With entries 3:A, 7:B, 7:C, cell 7
    // gives C, while cell 5 steps back to 3:A, whose index differs, and gives null.
    auto it = std::upper_bound(at_.begin(), at_.end(), i, [](int32_t k, const auto& e) { return k < e.first; });
    if (it == at_.begin() || std::prev(it)->first != i) return nullptr;
    return std::prev(it)->second;
  }
  // Asks about the unit's own moves and flags on that cell; callers look up who occupies it
  // separately with unit_at.
  bool can_stand(const unit_t& u, const grid_2& c) const {
    return grid_->can_enter_with(u.ground_move, u.water_move, u.unit_flags(), c);
  }
  int32_t kind(const grid_2& c) const { return grid_->cell_kind(c); }

 private:
  battle_state_t* battle_;
  collision_t* grid_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<std::pair<int32_t, unit_t*>> at_;
};

// Moves every cell that fails a test from `targets` to the end of `rejected`
// (the others keep their order), noting its code when it has one.
template <class Test>
void check_filter(std::vector<grid_2>& targets, std::vector<grid_2>& rejected, grid_reasons_t* reasons, Test test) {
  // The kept cells are packed to the front of the same list; keep never passes i, so no unread
  // cell is overwritten. Because a refused cell leaves the targets, later filters do not see it
  // and its first reason stands. A code of 0 refuses without noting a reason.
  size_t keep = 0;
  for (size_t i = 0; i < targets.size(); ++i) {
    const grid_2 c = targets[i];
    const int32_t code = test(c);
    if (code == check_pass) {
      targets[keep++] = c;
      continue;
    }
    rejected.push_back(c);
    if (reasons && code != 0) (*reasons)[c] = static_cast<grid_error_t>(code);
  }
  targets.resize(keep);
}

void check_sort_unique(std::vector<grid_2>& cells) {
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
}

float check_lower_height_value(const skill_record_t& skill, const unitinf_t* record) {
  const int16_t own = skill_fields::lower_height(skill);
  // A skill value of 0 or below is used as it is, and a positive one hands over to the unit's
  // record, or to 0 without a record. A skill value of -2 gives -(2 - 0.245) * 2.5 = -4.3875.
  return height_step(own <= 0 ? own : record ? unit_check_fields::lower_height(*record) : int16_t{0});
}

// The way codes of the way test (per grid cell, and the anchor's own).
class check_way_codes_t {
 public:
  check_way_codes_t(const check_battle_t& b, const grid_2& anchor)
      : anchor_(anchor), width_(b.width()), codes_(static_cast<size_t>(b.width()) * b.height(), 0) {
    set(anchor, 1);
  }
  int32_t get(const grid_2& c) const {
    if (c.in_grid()) return codes_[static_cast<size_t>(c.x + c.y * width_)];
    // An anchor off the grid has no slot in codes_, so its code 1 is answered here; other cells
    // off the grid count as unvisited, 0.
    return c == anchor_ ? 1 : 0;
  }
  void set(const grid_2& c, int32_t code) {
    if (c.in_grid()) codes_[static_cast<size_t>(c.x + c.y * width_)] = static_cast<int8_t>(code);
  }

 private:
  grid_2 anchor_;
  int32_t width_;
  std::vector<int8_t> codes_;
};

// Gives each cell a code derived from the cell one step nearer the anchor: 1 free, 2 a matching
// unit, 4 another unit, 5 and 6 blocked further back, 7 too steep, 8 no standing on the way. Only
// cells with code 2 stay targets.
void check_way(const check_battle_t& b, const unit_t& user, const grid_2& a, uint32_t mask, int32_t viewer,
               std::vector<grid_2>& targets, std::vector<grid_2>& rejected, grid_reasons_t* reasons) {
  // The climb a step may have, 2.5 per point of jump and 0.1 of slack: a jump of 2 allows 5.1.
  const float climb = static_cast<float>(user.jump) * 2.5f + 0.1f;
  // Cells already refused still lie on the way to others, so both lists are walked, though only
  // targets are filtered at the end.
  std::vector<grid_2> all;
  all.reserve(targets.size() + rejected.size());
  all.insert(all.end(), targets.begin(), targets.end());
  all.insert(all.end(), rejected.begin(), rejected.end());
  check_sort_unique(all);
  // The cells ring by ring, each ring in the cells' order.
  auto distance = [&](const grid_2& c) {
    return std::llabs(int64_t(c.x) - a.x) + std::llabs(int64_t(c.y) - a.y);
  };
  std::vector<uint32_t> order(all.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t i, uint32_t j) { return distance(all[i]) < distance(all[j]); });

  check_way_codes_t codes(b, a);
  auto open_code = [&](const grid_2& c) {
    const unit_t* u = b.unit_at(c);
    if (!u) return 1;
    return group_mask_matches(u->group, u->group_flag, mask, viewer) ? 2 : 4;
  };
  // Steps over the anchor itself, which keeps the code 1 it was built with.
  size_t next = 0;
  while (next < order.size() && distance(all[order[next]]) == 0) ++next;
  // Rings must be worked from the inside out, as each code reads one nearer the anchor. The walk
  // ends at the first empty ring: with cells at distances 1 and 3 but none at 2, those at 3 keep
  // code 0 and are refused as no_way.
  for (int64_t d = 1; next < order.size() && distance(all[order[next]]) == d; ++d) {
    for (; next < order.size() && distance(all[order[next]]) == d; ++next) {
      const grid_2 c = all[order[next]];
      // The step back goes one cell along each axis that still differs, so from anchor + (3, 1) it
      // leads to anchor + (2, 0).
      const int32_t sx = check_sign(int64_t(c.x) - a.x), sy = check_sign(int64_t(c.y) - a.y);
      const grid_2 p{c.x - sx, c.y - sy};
      // Direct neighbours take their code from their occupant alone, with no test of standing or
      // climb.
      if (d == 1) {
        codes.set(c, open_code(c));
        continue;
      }
      const int32_t behind = codes.get(p);
      if (behind >= 2) {
        // Only the first cell behind a unit gets 6: with a matching unit at distance 1, the cell
        // at 2 gets 6 and the one at 3 gets 5, because it has a blocked cell behind it rather than
        // a unit.
        codes.set(c, behind == 2 || behind == 4 ? 6 : 5);
        continue;
      }
      if (!b.can_stand(user, p)) {
        codes.set(c, 8);
        continue;
      }
      // The climb compared is the one onto p, not onto c. With the anchor at x = 5 and c at x = 7
      // in the same row, p is 6 and q is 5, and the height of cell 7 plays no part.
      const grid_2 q{p.x - sx, p.y - sy};
      if (p.in_grid() && q.in_grid() && std::fabs(b.grid().cell(p).height - b.grid().cell(q).height) <= climb)
        codes.set(c, open_code(c));
      else
        codes.set(c, 7);
    }
  }
  // A free cell (1), one with a unit outside the mask (4) and one behind too steep a step (7) all
  // end as no_way, as does the anchor.
  check_filter(targets, rejected, reasons, [&](const grid_2& c) {
    switch (codes.get(c)) {
      case 2: return check_pass;
      case 5: return static_cast<int32_t>(grid_error_t::through_blocked);
      case 6: return static_cast<int32_t>(grid_error_t::through_unit);
      case 8: return static_cast<int32_t>(grid_error_t::interjacent_blockade);
      default: return static_cast<int32_t>(grid_error_t::no_way);
    }
  });
}

void check_height_window(const unit_t& user, const skill_record_t& skill, const grid_2& a,
                         std::vector<grid_2>& targets, std::vector<grid_2>& rejected, grid_reasons_t* reasons) {
  const float base = a.to_world().y;
  // Without a finite height at the anchor there is nothing to measure from, so the test is left
  // out and the targets stay.
  if (!std::isfinite(base)) return;
  const unitinf_t* record = user.unitinf ? &*user.unitinf : nullptr;
  // The lower bound belongs to the window and the upper one does not. Own values of -2 and 3 allow
  // heights from base - 4.3875 up to, but not including, base + 6.8875.
  const float lower = base + check_lower_height_value(skill, record);
  const float upper = base + upper_height_value(skill, record);
  check_filter(targets, rejected, reasons, [&](const grid_2& c) {
    const float h = c.to_world().y;
    if (h < lower) return static_cast<int32_t>(grid_error_t::too_low);
    if (h >= upper) return static_cast<int32_t>(grid_error_t::too_high);
    return check_pass;
  });
}

void check_arc(const check_battle_t& b, const unit_t& user, const skill_record_t& skill, const grid_2& a,
               std::vector<grid_2>& targets, std::vector<grid_2>& rejected, grid_reasons_t* reasons) {
  int32_t effect = skill_fields::effect(skill);
  // -1 in the skill means the effect of the unit's own record, or 0 when the unit has none.
  if (effect == -1) effect = user.unitinf ? unit_check_fields::effect(*user.unitinf) : 0;
  const effect_record_t* record = find_effect_record(effect, skill.id);
  if (!record) return;
  // The record's arc: the extent its projectiles fly in an arc of.
  const float arc = record->extent_min * 1.1f;
  // Written as a negation so that a value that is not a number also ends the test, leaving the
  // targets as they are.
  if (!(arc > 0.0f) || !std::isfinite(arc)) return;
  float h = 0.0f;
  // Half the body's height is added to the room under the arc; a unit without a puppet gets no
  // such addition.
  if (std::shared_ptr<puppet_t> body = user.puppet()) h = body->body_height() * 0.5f;
  const D3DXVECTOR3 s = a.to_world();
  const field::battle_grid_t& g = field::battle_grid();
  check_filter(targets, rejected, reasons, [&](const grid_2& c) {
    const int64_t dx = std::llabs(int64_t(c.x) - a.x), dy = std::llabs(int64_t(c.y) - a.y);
    if (dx + dy <= 1) return check_pass;
    const D3DXVECTOR3 t = c.to_world();
    const D3DXVECTOR3 v{t.x - s.x, t.y - s.y, t.z - s.z};
    const int32_t n = arc_sample_count(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    if (n <= 1) return check_pass;
    // Only points between the two ends are sampled: n = 4 looks at 0.25, 0.5 and 0.75 of the line.
    // That is why n of 1 or less passes above.
    for (int32_t i = 1; i < n; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(n);
      const D3DXVECTOR3 x{s.x + f * v.x, s.y + f * v.y, s.z + f * v.z};
      const ground_point_t hit = ground_source().ground_point(x);
      if (!hit.hit || !std::isfinite(hit.point.y)) continue;
      float ground = hit.point.y;
      // Rows run against the world's z, so the row is counted down from the grid's height: in a
      // grid 10 high with cells 20 deep, z 30 past the origin gives 10 - 1.5 = 8.5, row 8.
      const grid_2 under{static_cast<int32_t>(std::floor((x.x - g.origin[0]) / g.cell_width)),
                         static_cast<int32_t>(std::floor(static_cast<float>(g.height) - (x.z - g.origin[2]) / g.cell_depth))};
      if (b.kind(under) == cell_kind::closed) ground += check_closed_rise;
      // w runs from -1 to 1 along the line, so 1 - w * w is a parabola with its top in the middle.
      // With an arc of 10, the ground may stand 7.5 above the straight line at a quarter of the
      // way and 10 at half, plus h each time.
      const float w = 2.0f * f - 1.0f;
      if (ground - x.y > arc * (1.0f - w * w) + h) return static_cast<int32_t>(grid_error_t::too_high);
    }
    return check_pass;
  });
}

// The area test of one cell: a unit of the area that matches and is down (or alive) passes it.
int32_t check_area_units(const check_battle_t& b, const std::shared_ptr<unit_t>& user, const skill_record_t& skill,
                         const grid_2& c, uint32_t mask, int32_t viewer, bool needs_down) {
  // Stays 0 when the area holds no matching unit, which refuses the cell without a reason. One
  // fitting unit is enough to pass, whatever the others are.
  int32_t code = 0;
  for (const grid_2& cell : area_cells(user, &skill, c, nullptr)) {
    const unit_t* u = b.unit_at(cell);
    if (!u || !group_mask_matches(u->group, u->group_flag, mask, viewer)) continue;
    if (needs_down ? check_down(*u) : check_lives(*u)) return check_pass;
    code = static_cast<int32_t>(needs_down ? grid_error_t::alive : grid_error_t::faint);
  }
  return code;
}

}  // namespace

// ---- the check ----

range_result_t range_check(const std::shared_ptr<unit_t>& user, const range_query_t& q) {
  // Cleared before the early return below, so a caller never reads reasons left from an earlier
  // check.
  if (q.reasons) q.reasons->clear();
  range_result_t out;
  if (!user || !q.skill || !user->system || !user->system->collision) return out;
  battle_state_t& battle = *user->system;
  const check_battle_t b(&battle, battle.collision.get());
  const skill_record_t& skill = *q.skill;
  const grid_2 a = q.anchor ? *q.anchor : user->cell;
  const int32_t viewer = user->group;
  const uint32_t flags2 = skill.flags_b;

  int32_t kind = 0;
  uint32_t flags = 0, mask = 0;
  // A swap replaces the skill's range kind, first flags and mask. The second flags still come from
  // the skill, so a way test, for example, applies to swaps too.
  if (q.swap) {
    kind = range_kind::swap;
    flags = check_swap_flags;
    mask = check_swap_mask;
  } else {
    kind = q.range_kind == range_kind::of_skill ? skill_fields::range_kind(skill) : q.range_kind;
    flags = skill.flags_a;
    mask = skill.target_mask;
    // Takes the two lowest group bits out of the mask, so 7 becomes 4.
    if (battle.mode_value != 0 && (flags2 & range_flag2::drop_player_groups)) mask &= ~3u;
  }

  // ---- candidates ----
  std::vector<grid_2>& targets = out.targets;
  std::vector<grid_2>& rejected = out.rejected;
  const int32_t w = b.width(), h = b.height();
  switch (kind) {
    case range_kind::every_cell:
    case range_kind::standable_cell:
      targets.reserve(static_cast<size_t>(w) * h);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          const grid_2 c{x, y};
          // A cell refused here, for its terrain or its occupant, goes to the rejected list
          // without a reason.
          if (kind == range_kind::standable_cell && (!b.can_stand(*user, c) || b.unit_at(c)))
            rejected.push_back(c);
          else
            targets.push_back(c);
        }
      break;
    case range_kind::whole_grid_move:
    case range_kind::move: {
      const int32_t move_flags = kind == range_kind::move ? check_move_flags : check_whole_grid_move_flags;
      targets = free_reachable_cells(b.grid().move_range(std::make_shared<battle_grid_unit_t>(user), move_flags));
      break;
    }
    case range_kind::living_units:
    case range_kind::swap:
      // These candidates come from the unit table, not from a pattern, so distance from the anchor
      // does not limit them.
      for (const std::shared_ptr<unit_t>& u : battle.units)
        if (u && check_lives(*u) && u->cell.in_grid() && group_mask_matches(u->group, u->group_flag, mask, viewer))
          targets.push_back(u->cell);
      break;
    default: {
      area_pattern_hold_t hold;
      const area_pattern_t* pattern = &area_pattern(kind);
      // The growth condition widens either the range, here, or the area, in area_cells; the flag
      // decides which, so it is not counted twice. Kind 1 is not grown.
      if (!(flags & range_flag::growth_widens_area) && kind != 1)
        for (int32_t i = range_growth_steps(*user, w + h); i > 0; --i) grow_pattern(pattern, grow_range);
      targets = pattern_cells(*pattern, a, all_directions);
      break;
    }
  }
  // Units sharing a cell can add it twice. The filters keep this order, and set_difference in
  // finish needs it.
  check_sort_unique(targets);

  // ---- tests ----
  auto finish = [&]() {
    // A cell that is still a target is taken out of the rejected list, so no cell is reported as
    // both. The difference only works on two sorted lists.
    check_sort_unique(rejected);
    std::vector<grid_2> only;
    only.reserve(rejected.size());
    std::set_difference(rejected.begin(), rejected.end(), targets.begin(), targets.end(), std::back_inserter(only));
    rejected = std::move(only);
    return out;
  };
  grid_reasons_t* reasons = q.reasons;
  auto code = [](grid_error_t e) { return static_cast<int32_t>(e); };
  auto refused_place = [&](const grid_2& c) {
    return code(b.kind(c) == cell_kind::water ? grid_error_t::no_waterfront : grid_error_t::keep_out);
  };

  if (flags & range_flag::anchor_only) {
    // This flag settles the check alone: every cell but the anchor is refused without a reason,
    // and no later test runs.
    check_filter(targets, rejected, reasons, [&](const grid_2& c) { return c == a ? check_pass : 0; });
    return finish();
  }
  // The target must be a free cell for someone to stand on. Who that is decides the terrain test:
  // a unit on the field, else a placed record with its moves, else nobody, and then only closed
  // cells are refused. The unit, way, height and arc tests are skipped.
  if (flags & range_flag::empty_standable) {
    check_filter(targets, rejected, reasons,
                 [&](const grid_2& c) { return b.unit_at(c) ? code(grid_error_t::exist_unit) : check_pass; });
    // Both the pointer and the shared pointer behind it may be null; either way the placed record
    // is tried next.
    const unit_t* moved = q.moved_unit ? q.moved_unit->get() : nullptr;
    if (moved) {
      check_filter(targets, rejected, reasons,
                   [&](const grid_2& c) { return b.can_stand(*moved, c) ? check_pass : refused_place(c); });
    } else if (q.placed_moves && q.placed_record) {
      const uint32_t record_flags = unit_fields::flags(*q.placed_record);
      check_filter(targets, rejected, reasons, [&](const grid_2& c) {
        return b.grid().can_enter_with(q.placed_moves->ground, q.placed_moves->water, record_flags, c)
                   ? check_pass
                   : refused_place(c);
      });
    } else {
      check_filter(targets, rejected, reasons, [&](const grid_2& c) {
        return b.kind(c) == cell_kind::closed ? code(grid_error_t::keep_out) : check_pass;
      });
    }
    return finish();
  }
  if (kind == range_kind::swap) {
    check_filter(targets, rejected, reasons, [&](const grid_2& c) {
      const unit_t* v = b.unit_at(c);
      if (!v) return code(grid_error_t::no_exist_unit);
      // Both sides have to fit: the user on the other unit's cell, and that unit on the user's.
      if (!b.can_stand(*user, v->cell) || !b.can_stand(*v, user->cell)) return refused_place(c);
      return check_pass;
    });
  }
  if (flags & range_flag::never_anchor) {
    // The anchor leaves both lists, so it is neither offered nor shown as refused.
    targets.erase(std::remove(targets.begin(), targets.end(), a), targets.end());
    rejected.erase(std::remove(rejected.begin(), rejected.end(), a), rejected.end());
  }
  if (q.test_units) {
    const bool needs_down = (flags & range_flag::needs_down) != 0;
    // An empty cell passes the life test; whether a unit must be there at all is decided by the
    // mask test.
    auto life_test = [&](const grid_2& c) {
      const unit_t* u = b.unit_at(c);
      if (!u) return check_pass;
      if (needs_down) return check_lives(*u) ? code(grid_error_t::alive) : check_pass;
      return check_down(*u) ? code(grid_error_t::faint) : check_pass;
    };
    // The mask goes before the life test, so a unit of the wrong group is refused without an alive
    // or faint reason. Empty cells fall out here as well.
    if (!(flags & range_flag::area_or_no_mask)) {
      check_filter(targets, rejected, reasons, [&](const grid_2& c) {
        const unit_t* u = b.unit_at(c);
        return u && group_mask_matches(u->group, u->group_flag, mask, viewer) ? check_pass : 0;
      });
      check_filter(targets, rejected, reasons, life_test);
    } else if (flags2 & range_flag2::area_unit_test) {
      check_filter(targets, rejected, reasons,
                   [&](const grid_2& c) { return check_area_units(b, user, skill, c, mask, viewer, needs_down); });
    } else {
      // Without a mask test, cells stay whether empty or occupied, and only the life of an
      // occupant can refuse them.
      check_filter(targets, rejected, reasons, life_test);
    }
    if (flags & range_flag::specters_only)
      check_filter(targets, rejected, reasons, [&](const grid_2& c) {
        const unit_t* u = b.unit_at(c);
        const bool specter = u && u->unitinf && unit_check_fields::specter(*u->unitinf);
        // Only units matched by the mask of group 0 must be specters; units outside it and empty
        // cells pass.
        if (u && !specter && group_mask_matches(u->group, u->group_flag, check_group0_mask, viewer))
          return code(grid_error_t::no_specter);
        return check_pass;
      });
    // Applies only when the user is an npc_unit_t: occupied cells stay only if their unit matches
    // the viewer's group and has the guard condition, while empty cells pass.
    if ((flags2 & range_flag2::own_guarded_only) && dynamic_cast<const npc_unit_t*>(user.get()))
      check_filter(targets, rejected, reasons, [&](const grid_2& c) {
        const unit_t* u = b.unit_at(c);
        if (!u) return check_pass;
        const bool own = group_mask_matches(u->group, u->group_flag, mask_viewer_group, viewer);
        return own && u->has_condition(check_guard_condition) ? check_pass : 0;
      });
  }
  // These three run in this order on whatever the unit tests left, so a cell both blocked on the
  // way and too high is reported for the way.
  if (flags2 & range_flag2::way_test) check_way(b, *user, a, mask, viewer, targets, rejected, reasons);
  if (flags & range_flag::height_window) check_height_window(*user, skill, a, targets, rejected, reasons);
  if (flags & range_flag::arc) check_arc(b, *user, skill, a, targets, rejected, reasons);
  return finish();
}

range_result_t range_cells(const std::shared_ptr<unit_t>& user, const skill_record_t* skill,
                           const std::shared_ptr<unit_t>* moved_unit, const grid_2* anchor, bool test_units,
                           int32_t kind, grid_reasons_t* reasons) {
  range_query_t q;
  q.skill = skill;
  q.moved_unit = moved_unit;
  q.anchor = anchor;
  q.test_units = test_units;
  q.range_kind = kind;
  q.reasons = reasons;
  return range_check(user, q);
}

range_result_t range_cells_for_placed(const std::shared_ptr<unit_t>& user, const skill_record_t* skill,
                                      const unit_moves_t* moves, const unitinf_t* record) {
  range_query_t q;
  q.skill = skill;
  q.placed_moves = moves;
  q.placed_record = record;
  const grid_2 own = user ? user->cell : grid_2{};
  // The query points at a local copy, which is enough because range_check uses the anchor only
  // during the call. Without a user the check answers empty lists anyway.
  q.anchor = &own;
  q.test_units = true;
  return range_check(user, q);
}

range_result_t range_cells_at(const std::shared_ptr<unit_t>& user, const skill_record_t* skill,
                              const placed_unit_t* placed, bool swap, grid_reasons_t* reasons) {
  range_query_t q;
  q.skill = skill;
  // With no placed unit both fields stay null, and a skill that asks for an empty cell then
  // refuses only occupied and closed cells.
  if (placed) {
    q.placed_record = placed->first;
    q.placed_moves = &placed->second;
  }
  const grid_2 own = user ? user->cell : grid_2{};
  q.anchor = &own;
  q.test_units = true;
  q.swap = swap;
  q.reasons = reasons;
  return range_check(user, q);
}

// ---- texts ----

std::string grid_error_text(int32_t code) {
  static constexpr const char* fallbacks[] = {
      "exist unit.",          "no exist unit.",          "keep out.",       "THROUGH TRAFFIC PROHIBITED",
      "THROUGH TRAFFIC PROHIBITED", "no waterfront.", "faint.",          "alive.",
      "no specter.",          "blockade.",               "mismatch group.", "interjacent blockade.",
      "too high.",            "too low.",
  };
  // Codes start at 1 while the table starts at 0, so code 3 reads entry 2, "keep out.", and the
  // text id 2 after the first. Codes from 1 to 14 have a text; 0 and others give an empty string.
  // The table must keep the order of the codes.
  if (code < 1 || code > static_cast<int32_t>(std::size(fallbacks))) return {};
  return btl_text(grid_error_first_text_id + code - 1, fallbacks[code - 1]);
}

// ---- areas and patterns ----

std::vector<grid_2> area_cells(const std::shared_ptr<unit_t>& user, const skill_record_t* skill,
                               const grid_2& target, int32_t* direction) {
  if (!skill) return {};
  area_pattern_hold_t hold;
  const area_pattern_t* pattern = &area_pattern(skill_fields::area_pattern(*skill));
  const uint32_t flags = skill->flags_a;
  if ((flags & range_flag::growth_widens_area) && user) {
    const field::battle_grid_t& g = field::battle_grid();
    // Each step replaces the pattern by its stretched form. The number of steps is capped at the
    // grid's width plus height.
    for (int32_t i = range_growth_steps(*user, g.width + g.height); i > 0; --i) grow_pattern(pattern, grow_area);
  }
  // On the user's own cell, or without a user, no direction can be derived, so the caller's is
  // taken, or all directions when none is given. Otherwise the direction towards the target is
  // worked out and handed back through the pointer.
  int32_t dir = all_directions;
  if (!user || user->cell == target) {
    if (direction) dir = *direction;
  } else {
    dir = direction_of(static_cast<float>(std::atan2(static_cast<double>(target.y) - user->cell.y,
                                                     static_cast<double>(target.x) - user->cell.x)));
    if (direction) *direction = dir;
  }
  // The area may lie around the user while its direction still follows the target chosen.
  const grid_2 place = (flags & range_flag::area_on_user) && user ? user->cell : target;
  return pattern_cells(*pattern, place, dir);
}

std::vector<grid_2> pattern_cells(const area_pattern_t& pattern, const grid_2& cell, int32_t direction) {
  std::vector<grid_2> out;
  if (direction < 0 || direction > all_directions) return out;
  // A single-cell pattern looks the same in every direction, so no offsets are needed; off the
  // grid it gives an empty list.
  if (pattern.single) {
    if (cell.in_grid()) out.push_back(cell);
    return out;
  }
  if (pattern.empty) return out;
  const area_pattern_t* turned = &pattern;
  const bool merged = direction == all_directions;
  if (merged) {
    // The merged form counts one use more, given back below.
    turned = &all_directions_pattern(pattern);
    // The merged form keeps its cells in the first slot, so the index has to change along with the
    // pattern.
    direction = 0;
  }
  const cell_list_t* offsets = turned->cells[static_cast<size_t>(direction)].get();
  if (offsets) {
    out.reserve(offsets->size());
    for (const grid_2& o : *offsets) {
      const grid_2 c{static_cast<int32_t>(int64_t(cell.x) + o.x), static_cast<int32_t>(int64_t(cell.y) + o.y)};
      // Offsets far off a far-off cell would wrap: only cells that really lie on the grid stay.
      if (int64_t(cell.x) + o.x == c.x && int64_t(cell.y) + o.y == c.y && c.in_grid()) out.push_back(c);
    }
  }
  if (merged) --area_pattern_use_count();
  std::sort(out.begin(), out.end());
  return out;
}

// Turns an angle into a quarter turn from 0 to 3. Angle 0 (growing x) gives 1, a quarter (growing
// y) gives 0, and a half turn gives -1, which the last line wraps to 3. The diagonal between
// growing x and growing y gives 0.5, which rounds up to 1.
int32_t direction_of(float angle) {
  // In single precision, as the angle is given: exact diagonals then land on
  // their halves (or just past them) and turn clockwise.
  const float quarter = static_cast<float>(M_PI / 2);
  const float x = (quarter - angle) / quarter;
  if (!std::isfinite(x)) return 0;
  const double n = std::floor(static_cast<double>(x) + 0.5);
  const double m = std::fmod(n, 4.0);
  return static_cast<int32_t>(m < 0 ? m + 4.0 : m);
}

// Points the caller's pointer at the derived pattern and leaves the source unchanged, so calling
// it n times applies the growth n times.
void grow_pattern(const area_pattern_t*& pattern, int32_t mode) {
  if (!pattern) return;
  pattern = &derived_area_pattern(*pattern, mode == grow_area ? derived_kind_t::stretched : derived_kind_t::grown);
}

int32_t range_growth_steps(const unit_t& unit, int32_t cap) {
  const condition_entry_t* entry = unit.find_condition(check_growth_condition);
  if (!entry || cap <= 0) return 0;
  const double steps = static_cast<double>(ability_rate_a(entry->record)) * static_cast<double>(entry->instances.size());
  // Also catches a result that is not a number. The cap is applied before the cast, so a huge
  // product cannot overflow: a rate of 2 with 3 instances under a cap of 5 gives 5.
  if (!(steps > 0)) return 0;
  return steps >= cap ? cap : static_cast<int32_t>(steps);
}

// ---- cell helpers ----

std::vector<grid_2> free_reachable_cells(const std::vector<move_cell_t>& range) {
  std::vector<grid_2> out;
  const int32_t w = field::battle_grid().width;
  // The width divides below, so a grid without one gives no cells.
  if (w <= 0) return out;
  for (size_t i = 0; i < range.size(); ++i)
    if (range[i].is_free_reachable())
      out.push_back({static_cast<int32_t>(i % static_cast<size_t>(w)), static_cast<int32_t>(i / static_cast<size_t>(w))});
  return out;
}

line_blocker_t first_blocker_on_line(const std::shared_ptr<unit_t>& user, const grid_2& target) {
  // The answer whenever no blocker is found or the walk fails: the user's cell as the cell before,
  // and the target as the blocker.
  line_blocker_t fallback;
  fallback.before = user ? user->cell : grid_2{};
  fallback.blocker = target;
  if (!user || !user->system || !user->system->collision) return fallback;
  const check_battle_t b(user->system, user->system->collision.get());
  const grid_2 home = user->cell;
  if (!home.in_grid() || !target.in_grid()) return fallback;
  // Straight steps come before diagonal ones, and this order settles ties, as the first of equally
  // near cells is kept unless it is occupied and a later one is free.
  static constexpr int32_t steps[8][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  auto distance = [&](const grid_2& c) { return std::hypot(double(c.x) - home.x, double(c.y) - home.y); };
  // The walk from the target, target first; it gets nearer the user at every step.
  std::vector<grid_2> walk{target};
  // Every step brings the walk nearer; the bound only guards against a loop.
  const size_t longest = 2 * (static_cast<size_t>(b.width()) + static_cast<size_t>(b.height())) + 2;
  while (walk.back() != home && walk.size() <= longest) {
    const grid_2 at = walk.back();
    bool have = false;
    grid_2 best;
    double best_d = 0;
    for (const auto& s : steps) {
      const grid_2 n{at.x + s[0], at.y + s[1]};
      if (!n.in_grid()) continue;
      const double d = distance(n);
      // The margin of 0.01 keeps rounding in the distances from deciding between equally near
      // cells. With the user at (0, 0) and the target at (3, 1), the walk goes (2, 0), (1, 0), (0,
      // 0).
      if (!have || d < best_d - 0.01) {
        have = true;
        best = n;
        best_d = d;
      } else if (std::fabs(d - best_d) <= 0.01 && b.unit_at(best) && !b.unit_at(n)) {
        // Of two equally near cells the free one wins, so the line passes beside a unit where it
        // can.
        best = n;
        best_d = d;
      }
    }
    if (!have) return fallback;
    walk.push_back(best);
  }
  if (walk.back() != home) return fallback;
  // Back from the user's side towards the target.
  grid_2 before = home;
  // Starts one before the last entry, which is the user's own cell, and goes down to entry 0, the
  // target. The first unit met is thus the nearest to the user, and a unit on the target itself
  // counts too.
  for (size_t i = walk.size() - 1; i-- > 0;) {
    const grid_2 c = walk[i];
    if (b.unit_at(c)) {
      // The blocker only counts if the user could stand on the cell in front of it.
      if (!b.can_stand(*user, before)) return fallback;
      return {before, c, true};
    }
    before = c;
  }
  return fallback;
}

std::pair<std::vector<grid_2>::const_iterator, bool> find_sorted_cell(const grid_2& cell,
                                                                     const std::vector<grid_2>& sorted) {
  // The list must be sorted ascending. When the cell is missing, the iterator marks where it would
  // be inserted; it is only valid until the vector changes.
  auto it = std::lower_bound(sorted.begin(), sorted.end(), cell);
  return {it, it != sorted.end() && *it == cell};
}

float height_step(int16_t value) {
  // A value of 3 gives 6.8875 and -1 gives -1.8875. The outer absolute value matters for 0 alone,
  // where the difference is negative, and makes it 0.6125.
  const float s = std::fabs((std::fabs(static_cast<float>(value)) - 0.245f) * 2.5f);
  return value < 0 ? -s : s;
}

float upper_height_value(const skill_record_t& skill, const unitinf_t* record) {
  const int16_t own = skill_fields::upper_height(skill);
  // Mirrors the lower height: here 0 and above are the skill's own, and a negative value hands
  // over to the unit's record.
  return height_step(own >= 0 ? own : record ? unit_check_fields::upper_height(*record) : int16_t{0});
}

int32_t arc_sample_count(float length) {
  // A length that is not finite gives 0, which check_arc treats as nothing to sample, so the cell
  // passes.
  if (!std::isfinite(length)) return 0;
  const float n = round_half_even(length / arc_sample_length);
  // The limit is compared in float before the cast, so a very long line cannot overflow the
  // integer.
  return n >= static_cast<float>(check_max_arc_samples) ? check_max_arc_samples : static_cast<int32_t>(n);
}

}  // namespace kestrin::battle
