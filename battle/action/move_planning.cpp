// Move planning: a move command plans one straight leg towards its target
// from where the puppet stands (an L's first leg along the axis it faces);
// ground units walk to the next ledge and jump it, hovering units fly
// straight and climb over ground that rises into their way. Each leg ends
// with a new move command for the same target, until the puppet is there.
// Everything is pushed with the waiting action commands set aside, so a
// move's own steps run before what followed the move.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "battle/action/move_executors.h"
#include "battle/action/puppet.h"
#include "battle/action/puppet_commands.h"
#include "battle/system/collision.h"
#include "engine/LogStream.h"
#include "engine/SkinTable.h"

namespace kestrin::battle {

namespace {

constexpr double planning_half_pi = std::numbers::pi / 2.0;
/// An edge height difference from this on is a ledge to jump.
constexpr float planning_ledge = 0.1f;
/// A jump is planned at this times the move's speed (the jump itself then moves at 0.75 of it).
constexpr float planning_jump_speed = 1.25f;
/// Volume of the sounds of a jump from water and of a landing.
constexpr float planning_jump_volume = 0.75f;
inline constexpr const char* planning_water_jump_sound = "se179b";
inline constexpr const char* planning_water_landing_sound = "ef105";
inline constexpr const char* planning_landing_sound = "se033";
/// Where a hovering flight samples the ground along each step: just before and just after the
/// cell boundary, and at the next cell's centre.
constexpr float planning_sample_at[3] = {0.49f, 0.51f, 1.0f};
/// A hovering unit climbs this far above the highest ground in its way.
constexpr float planning_climb = 1.0f;
/// Longer legs than twice the widest grid are bad input.
constexpr int64_t planning_longest_leg = 2 * static_cast<int64_t>(field::max_battle_grid_side);

/// The empty cell: what a cell outside the grid (or a battle without a grid) reads as.
const grid_cell_t& planning_empty_cell() {
  static const grid_cell_t empty;
  return empty;
}

const grid_cell_t& planning_cell(const field_puppet_t& p, const grid_2& c) {
  if (!p.system || !p.system->collision) return planning_empty_cell();
  return p.system->collision->cell(c);
}

float planning_plane_distance(float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay;
  return std::sqrt(dx * dx + dy * dy);
}

/// A ground sample of a hovering flight.
struct planning_sample_t {
  bool before_boundary;
  float t;
  float gx;
  float gy;
  float ground;
};

}  // namespace

void field_puppet_t::start_move(const grid_2& target, float speed) {
  set_action_aside([&] {
    const grid_2 cur = cell_of(grid);
    if (target == cur) {
      // The whole move is over: the idle names go back to standing and floating.
      push_action(make_passive_action());
      return;
    }
    grid_2 end = target;
    if (target.x != cur.x && target.y != cur.y) {
      const int32_t d = direction();
      end = (d == 1 || d == 3) ? grid_2(target.x, cur.y) : grid_2(cur.x, target.y);
    }
    move_leg(end, target, speed);
  });
}

void field_puppet_t::move_leg(const grid_2& end, const grid_2& target, float speed) {
  const grid_2 cur = cell_of(grid);
  if (end == cur) {
    push_action(make_passive_action());
    return;
  }
  const int64_t dx = static_cast<int64_t>(end.x) - cur.x;
  const int64_t dy = static_cast<int64_t>(end.y) - cur.y;
  const int64_t legs = std::max(std::llabs(dx), std::llabs(dy));
  if (legs > planning_longest_leg) {
    // No grid is that wide: a puppet off every cell, or a target far outside.
    kestrin::log_line() << "warning: move from (" << cur.x << ", " << cur.y << ") to (" << end.x << ", "
                        << end.y << ")";
    push_action(make_passive_action());
    return;
  }
  const int32_t n = static_cast<int32_t>(legs);
  const grid_2 step(static_cast<int32_t>(dx / n), static_cast<int32_t>(dy / n));

  if (hover <= 0.0f) {
    const double a = std::atan2(static_cast<double>(step.y), static_cast<double>(step.x));
    const int64_t r = static_cast<int64_t>(std::floor((planning_half_pi - a) / planning_half_pi + 0.5));
    const int32_t e = static_cast<int32_t>(((r % 4) + 4) % 4);
    const int32_t back = (e + 2) % 4;
    for (int32_t k = 1; k <= n; ++k) {
      const grid_2 from(cur.x + (k - 1) * step.x, cur.y + (k - 1) * step.y);
      const grid_2 to(cur.x + k * step.x, cur.y + k * step.y);
      const grid_cell_t& ca = planning_cell(*this, from);
      const grid_cell_t& cb = planning_cell(*this, to);
      if (!(std::fabs(cb.edge[back] - ca.edge[e]) >= planning_ledge)) continue;
      if (from == cur) {
        // The ledge is right ahead: jump it, with a splash when jumping out of water.
        if (ca.kind == cell_kind::water) push_action(make_se179b(planning_jump_volume));
        push_ground_jump(*this, grid_position_t(hover + bob, to), speed * planning_jump_speed);
        const float pause = landing_pause();
        if (pause > 0.0f) {
          push_action(make_sound(cb.kind == cell_kind::water ? planning_water_landing_sound : planning_landing_sound,
                                 planning_jump_volume));
          push_action(make_action_wait(pause));
        } else {
          push_action(make_other_wait());  // the landing animation
        }
      } else {
        push_ground_move(*this, grid_position_t(hover + bob, from), speed);  // stops before the ledge
      }
      push_action(make_move(target, speed));
      return;
    }
    push_ground_move(*this, grid_position_t(hover + bob, end), speed);
    push_action(make_move(target, speed));
    return;
  }

  // Hovering: a straight flight towards the target's hover height.
  const grid_position_t full(hover + bob, target);
  const float h0 = grid.height;
  grid_position_t dest;
  if (end == target) {
    dest = full;
  } else {
    const grid_position_t centre(end);
    dest.gx = centre.gx;
    dest.gy = centre.gy;
    const float d_end = planning_plane_distance(grid.gx, grid.gy, centre.gx, centre.gy);
    const float d_full = planning_plane_distance(grid.gx, grid.gy, full.gx, full.gy);
    dest.height = (full.height - h0) * d_end / d_full + h0;
  }
  std::vector<planning_sample_t> samples;
  samples.reserve(static_cast<size_t>(n) * 3);
  for (int32_t i = 0; i < n; ++i) {
    const grid_2 c(cur.x + i * step.x, cur.y + i * step.y);
    const float cx = static_cast<float>(c.x) + 0.5f;
    const float cy = static_cast<float>(c.y) + 0.5f;
    read_ground(cx, cy);  // unused: the cell's centre is looked up first, as the ground cache expects
    for (float f : planning_sample_at) {
      const float gx = cx + static_cast<float>(step.x) * f;
      const float gy = cy + static_cast<float>(step.y) * f;
      samples.push_back({f < 1.0f, static_cast<float>(i) + f, gx, gy, read_ground(gx, gy).height});
    }
  }
  const float slope = (dest.height - h0) / planning_plane_distance(grid.gx, grid.gy, dest.gx, dest.gy);
  auto hit = std::find_if(samples.begin(), samples.end(),
                          [&](const planning_sample_t& s) { return s.ground >= s.t * slope + h0; });
  if (hit == samples.end()) {
    push_air_move(*this, dest, speed);
    push_action(make_move(target, speed));
    return;
  }
  // Over the rise: to the boundary's near and far side and on to the next centre, each one
  // above the highest ground seen so far.
  float level = hit->ground;
  auto at = [](const planning_sample_t& s, float height) {
    grid_position_t p;
    p.gx = s.gx;
    p.gy = s.gy;
    p.height = height;
    return p;
  };
  push_air_move(*this, at(*hit, level + planning_climb), speed);
  while (hit->before_boundary && hit + 1 != samples.end()) {
    ++hit;
    level = std::max(level, hit->ground);
    push_air_move(*this, at(*hit, level + planning_climb), speed);
  }
  push_action(make_move(target, speed));
}

void field_puppet_t::warp(const grid_position_t& destination, int32_t trail, bool face, bool animate, float speed) {
  set_action_aside([&] {
    push_air_move(*this, destination, speed, trail, face, animate);
    if (animate) push_action(make_passive_action());
  });
}

void field_puppet_t::burp_up(const grid_position_t& start, const grid_position_t& end, double duration) {
  set_action_aside([&] { push_burpup_execute(*this, start, end, duration); });
}

float field_puppet_t::landing_pause() const { return skin && skin->record ? skin->record->landing_pause : 0.0f; }

// ---- what the battle asks of a body ----

void field_puppet_t::push_move(const grid_2& cell, float speed) { push_action(make_move(cell, speed)); }

void field_puppet_t::push_warp(float distance, float speed) { push_action(make_warp_by_distance(distance, speed)); }

void field_puppet_t::push_warp(const grid_2& cell, float speed, int32_t trail) {
  push_action(make_warp_to_cell(cell, speed, trail));
}

void field_puppet_t::push_warp(const grid_position_t& at, float speed, int32_t trail) {
  push_action(make_warp_to_position(at, speed, trail));
}

void field_puppet_t::push_burpup(const grid_position_t& start, const grid_2& cell, double duration) {
  push_action(make_burpup(start, cell, duration));
}

}  // namespace kestrin::battle
