/*
 * Carries a puppet between two points over time, and queues the commands that do so. Starting a
 * move works out its duration once; each update then adds the elapsed seconds, places the puppet
 * by the share of time used, and returns true until the end point is set. Walks and jumps share
 * one update and differ in how they prepare and place, while the flight replaces that update to
 * steer its own height and leave a trail. The knock-up has a fixed start and duration instead of a
 * speed. An update before the start finds no puppet and ends at once.
 */
#include "battle/action/move_executors.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <utility>

#include "battle/action/puppet_commands.h"
#include "battle/system/frame_update.h"
#include "battle/system/services.h"
#include "effect/SpawnHelpers.h"
#include "engine/FieldMath.h"
#include "engine/LogStream.h"
#include "foundation/Random.h"

namespace kestrin::battle {

namespace {

constexpr double executors_half_pi = std::numbers::pi / 2.0;
/// World distance per trail point, before the count is rounded.
constexpr float executors_trail_step = 5.0f;
/// A trail has at least this many stretches.
constexpr float executors_trail_min_count = 2.0f;
/// Smoke size per unit of progress, and its rise per unit of size.
constexpr float executors_smoke_scale = 10.0f;
constexpr float executors_smoke_rise = 0.25f;

float executors_distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

/// A grid point with its ground not read yet.
grid_position_t executors_point(float gx, float gy, float height) {
  grid_position_t p;
  p.gx = gx;
  p.gy = gy;
  p.height = height;
  return p;
}

/// A ghost of a trail: a stopped copy of the body whose alpha follows the fade-out queue's entry.
class trail_ghost_t : public fading_object_t {
 public:
  // The hook captures this object's address, so the ghost can't be copied, and the destructor
  // clears the hook because the shared skin may outlive it.
  explicit trail_ghost_t(std::shared_ptr<skin_t> s) : skin(std::move(s)) {
    skin->owner_hook = [this](skin_t& k, double) {
      k.alpha_factor = clamped_alpha;
      k.alpha = colour_alpha;
    };
  }
  ~trail_ghost_t() override { skin->owner_hook = nullptr; }
  trail_ghost_t(const trail_ghost_t&) = delete;
  trail_ghost_t& operator=(const trail_ghost_t&) = delete;

  std::shared_ptr<skin_t> skin;
};

trail_services_t* g_trail_services = nullptr;

}  // namespace

// ---- trail services ----

std::shared_ptr<skin_t> trail_services_t::load_model(const skin_description_t& description) {
  return create_skin(description);
}

bool trail_services_t::spawn_smoke(const D3DXVECTOR3& at, uint32_t color, float size) {
  CBillboard* puff = efEffect::SpawnSmoke(at, color, size);
  if (!puff) return false;
  puff->age_ = 0;
  return true;
}

// The replacement pointer is read on each call, so a swap takes effect at once, even for a flight
// already under way.
trail_services_t& trail_services() {
  static trail_services_t program;
  return g_trail_services ? *g_trail_services : program;
}

void set_trail_services(trail_services_t* services) { g_trail_services = services; }

// ---- the base move ----

void field_puppet_t::base_move_execute_t::start(field_puppet_t& p) {
  // Must be set before setup runs: the jump's setup pushes an animation on it and the flight's
  // setup counts itself there.
  puppet = &p;
  // Only the distance in the grid plane sets the time; height is left out. Three cells by four at
  // speed 5 take 1 second, however high the target lies.
  const double dx = static_cast<double>(target.gx) - static_cast<double>(p.grid.gx);
  const double dy = static_cast<double>(target.gy) - static_cast<double>(p.grid.gy);
  if (speed >= FLT_MAX) {
    // The smallest positive time, so the first update with any real time passed completes the
    // move.
    duration = DBL_MIN;
  } else if (speed <= 0.0) {
    // Such a move would last about 4.5e307 s a cell and hold the battle for ever: it ends at once.
    kestrin::log_line() << "warning: move speed " << speed;
    duration = DBL_MIN;
  } else {
    // A NaN speed gives a NaN duration, which no elapsed time is below: the move ends at once.
    duration = std::max(std::sqrt(dx * dx + dy * dy) / std::max(speed, DBL_MIN), DBL_MIN);
  }
  elapsed = 0.0;
  setup(p.grid);
  if (face) {
    // Rounds the direction to the nearest quarter turn. Moving towards +x gives 1, towards +y
    // gives 2, towards -x gives 3 and towards -y gives 0.
    const double f = std::floor((executors_half_pi - std::atan2(-dy, dx)) / executors_half_pi + 0.5);
    const int64_t i = static_cast<int64_t>(f);
    // The remainder keeps its sign in C++, so 4 is added to bring a rounded -1 to 3.
    p.set_facing(((i % 4) + 4) % 4);
  }
  // Comes after setup, so a jump's "jump" animation is queued ahead of the run.
  if (animate) p.push_anime(make_run_anime());
}

bool field_puppet_t::base_move_execute_t::update(field_puppet_t&, double seconds) {
  if (!puppet) return false;
  elapsed += seconds;
  // The share is exactly 1 once time is up, and narrowing to float may round to 1 slightly
  // earlier; both end the move.
  const float x = elapsed < duration ? static_cast<float>(elapsed / duration) : 1.0f;
  // Also called with 1, which the walk ignores and the jump uses to play its landing; the exact
  // target is set just after.
  place(x);
  if (x < 1.0f) return true;
  puppet->set_position(target.gx, target.gy);
  return false;
}

// ---- ground move ----

field_puppet_t::ground_move_execute_t::ground_move_execute_t(const grid_position_t& to, float s)
    : base_move_execute_t(to, s, true, true), target_x(to.gx), target_y(to.gy) {}

void field_puppet_t::ground_move_execute_t::setup(const grid_position_t& from) {
  start_x = from.gx;
  start_y = from.gy;
  delta_x = target_x - start_x;
  delta_y = target_y - start_y;
}

void field_puppet_t::ground_move_execute_t::place(float x) {
  // Computed from the stored start each time, so rounding errors don't build up over many updates.
  if (x < 1.0f && puppet) puppet->move_keeping_elevation(start_x + x * delta_x, start_y + x * delta_y);
}

// ---- ground jump ----

field_puppet_t::ground_jump_execute_t::ground_jump_execute_t(const grid_position_t& to, float s)
    : base_move_execute_t(to, static_cast<double>(s) * speed_factor, true, true),
      target_x(to.gx),
      target_y(to.gy),
      target_height(to.height) {}

void field_puppet_t::ground_jump_execute_t::setup(const grid_position_t& from) {
  start_x = from.gx;
  start_y = from.gy;
  delta_x = target_x - start_x;
  delta_y = target_y - start_y;
  start_height = from.height;
  delta_height = target_height - start_height;
  // Armed here and cleared at the first placing at 1, so the landing animation is pushed once per
  // jump.
  landing_pending = true;
  if (animate && puppet) puppet->push_anime(make_active_anime(jump_anime_name));
}

void field_puppet_t::ground_jump_execute_t::place(float x) {
  if (!puppet) return;
  if (x < 1.0f) {
    // Runs from -1 to 1, which makes 1 - d * d zero at both ends and 1 in the middle, so the arc
    // meets the start and target heights.
    const float d = (x - 0.5f) * 2.0f;
    const float dh = delta_height;
    // The arc is 0.5 + |dh| / 2 over the straight line at mid-jump, larger in the first half of a
    // jump up and in the second half of a jump down.
    const float weight = dh >= 0.0f ? 1.25f - 0.5f * x : 0.75f + 0.5f * x;
    // For a jump up by 2 from height 0, x = 0.25 gives 0.5 + 1.5 * 0.75 * 1.125, about 1.77, and x
    // = 0.5 gives 1 + 1.5 = 2.5.
    const float height = dh * x + start_height + (std::fabs(dh) * 0.5f + 0.5f) * (1.0f - d * d) * weight;
    puppet->place_at(executors_point(start_x + x * delta_x, start_y + x * delta_y, height));
    return;
  }
  if (landing_pending) {
    landing_pending = false;
    if (animate) puppet->push_anime(make_active_anime(landing_anime_name));
  }
}

// ---- air move ----

field_puppet_t::air_move_execute_t::air_move_execute_t(const grid_position_t& to, float s, int32_t trail_kind,
                                                       bool f, bool a)
    : base_move_execute_t(to, s, f, a), trail(trail_kind), spacing(FLT_MAX) {
  path.end = to;
}

field_puppet_t::air_move_execute_t::~air_move_execute_t() {
  // A flight dropped before its end still gives its count back here. The puppet is a plain
  // pointer, so it must still be alive at this point.
  if (puppet && counted) {
    --puppet->flights;
    puppet->refresh_lifted();
  }
}

void field_puppet_t::air_move_execute_t::setup(const grid_position_t& from) {
  path.start = from;
  path.delta[0] = path.end.gx - from.gx;
  path.delta[1] = path.end.gy - from.gy;
  path.delta[2] = path.end.height - from.height;
  if (!puppet) {
    trail = 0;
    return;
  }
  // The flag pairs each increment with one decrement, even if setup runs twice.
  if (!counted) {
    counted = true;
    ++puppet->flights;
    puppet->refresh_lifted();
  }
  if (trail > 0) {
    emitted = from;
    total = executors_distance(path.start.to_world(), path.end.to_world());
    const float r = round_half_even(total / executors_trail_step);
    // Divides the path evenly so that the last point falls near the end. A length of 12 gives 2.4,
    // rounded to 2, so three stretches of 4; a length of 6 gives two of 3.
    spacing = total / std::max(executors_trail_min_count, r + 1.0f);
  }
}

bool field_puppet_t::air_move_execute_t::update(field_puppet_t&, double seconds) {
  if (!puppet) return false;
  elapsed += seconds;
  if (elapsed < duration) {
    const float x = static_cast<float>(elapsed / duration);
    if (x < 1.0f) {
      const grid_position_t q = executors_point(path.start.gx + path.delta[0] * x, path.start.gy + path.delta[1] * x,
                                                path.start.height + path.delta[2] * x);
      emit_trail(q);
      puppet->place_at(q);
      return true;
    }
  }
  emit_trail(path.end);
  // Sets the end height too, which the base update's closing call doesn't pass.
  puppet->place_at(executors_point(path.end.gx, path.end.gy, path.end.height));
  if (counted) {
    // Cleared so that the destructor doesn't lower the count a second time.
    counted = false;
    --puppet->flights;
    puppet->refresh_lifted();
  }
  return false;
}

void field_puppet_t::air_move_execute_t::emit_trail(const grid_position_t& q) {
  // A trail of no length has no spacing to step by; it leaves nothing rather than stepping for ever.
  if (trail < 1 || !puppet || !(spacing > 0.0f) || !(total > 0.0f)) return;
  const D3DXVECTOR3 to = q.to_world();
  const D3DXVECTOR3 end = path.end.to_world();
  // Each pass moves the last point one spacing on, and the remainder waits for the next update.
  // With a spacing of 4, an advance of 9 leaves two points and carries 1 over; a short update may
  // leave none.
  for (D3DXVECTOR3 at = emitted.to_world(); executors_distance(at, to) >= spacing; at = emitted.to_world()) {
    const float left = executors_distance(at, to);
    // The loop condition keeps left at or above the positive spacing, so the division is never by
    // zero.
    const D3DXVECTOR3 next(at.x + (to.x - at.x) / left * spacing, at.y + (to.y - at.y) / left * spacing,
                           at.z + (to.z - at.z) / left * spacing);
    emitted = grid_position_t(next);
    const D3DXVECTOR3 w = emitted.to_world();
    // Grows towards the end of the flight, so later ghosts are more opaque and their smoke larger.
    // A point 4 along a path of 12 gets about 0.33, an alpha of 85 and a smoke size of 3.3.
    const float progress = 1.0f - executors_distance(w, end) / total;

    if (skin_t* body = puppet->skin.get()) {
      std::shared_ptr<skin_t> ghost;
      try {
        skin_description_t d = puppet->look;
        d.field = body->field.lock();
        ghost = trail_services().load_model(d);
      } catch (const initialize_error&) {
        ghost.reset();  // a look that cannot be loaded again leaves no ghost
      }
      if (ghost) {
        ghost->facing = body->facing;
        const std::string& name = body->requested_motion;
        // A leading '@' is taken off the motion name before it is played; the stop that follows
        // holds the ghost still.
        ghost->play(0.0, !name.empty() && name[0] == '@' ? name.substr(1) : name, nullptr);
        ghost->stop(skin_t::stop_state::stopped);
        ghost->position = w;
        ghost->alpha_factor = std::clamp(progress, 0.0f, 1.0f);
        ghost->alpha = std::clamp(static_cast<int32_t>(std::floor(progress * 255.0f + 0.5f)), 0, 255);
        auto held = std::make_shared<trail_ghost_t>(std::move(ghost));
        held->alpha = progress;
        // The entry starts with the skin's own values, since the hook copies them back onto the
        // skin and would otherwise overwrite the alpha just set.
        held->clamped_alpha = held->skin->alpha_factor;
        held->colour_alpha = static_cast<uint8_t>(held->skin->alpha);
        // Without a current battle nothing queues the entry, and it is released at the end of this
        // block.
        if (battle_host_t* battle = current_battle()) battle->queue_fade_out(held, progress, progress);
      }
    }

    // Smoke doesn't depend on the ghost: it appears even when the puppet has no skin or the look
    // failed to load.
    if (trail == 2) {
      const float s = progress * executors_smoke_scale;
      trail_services().spawn_smoke(D3DXVECTOR3(w.x, w.y + executors_smoke_rise * s, w.z), trail_smoke_color, s);
      // Drawn in separate statements because C++ doesn't fix the order in which arguments are
      // evaluated, which would make the random sequence vary.
      const float u1 = RandomReal24Closed();
      const float u2 = RandomReal24();
      const float u3 = RandomReal24Closed();
      const float theta = 2.0f * std::numbers::pi_v<float> * u2;
      const float k = 0.7f - 0.2f * u1;
      // The second puff lies 0.5 to 0.7 of s away in a random direction, at 0.5 to 0.7 of the
      // first one's size.
      trail_services().spawn_smoke(
          D3DXVECTOR3(w.x + s * k * std::cos(theta), w.y + executors_smoke_rise * s, w.z + s * k * std::sin(theta)),
          trail_smoke_color, s * (0.5f + 0.2f * u3));
    }
  }
}

// ---- burp-up ----

void field_puppet_t::burpup_execute_t::start(field_puppet_t& p) {
  puppet = &p;
  elapsed = 0.0;
}

bool field_puppet_t::burpup_execute_t::update(field_puppet_t&, double seconds) {
  if (!puppet) return false;
  elapsed += seconds;
  // A duration of zero or less fails this test at the first update, and the puppet goes straight
  // to the end.
  if (elapsed < duration) {
    const float h = static_cast<float>(elapsed / duration);
    grid_position_t q = executors_point(start_at.gx + (end.gx - start_at.gx) * h,
                                        start_at.gy + (end.gy - start_at.gy) * h,
                                        start_at.height + (end.height - start_at.height) * h);
    // A parabola over the straight line: 2.25 at a quarter of the time, 3 at half, and 0 at both
    // ends.
    const float bump = (1.0f - (2.0f * h - 1.0f) * (2.0f * h - 1.0f)) * bump_height;
    // Keeps the puppet at ground level or above where the ground rises over the path.
    q.set_elevation(std::max(q.elevation() + bump, 0.0f));
    puppet->place_at(q);
    return true;
  }
  puppet->set_position(end.gx, end.gy);
  // Follows set_position, which is given no height, so that the end height is the one that stays.
  puppet->place_at(executors_point(end.gx, end.gy, end.height));
  return false;
}

// ---- pushers ----

void push_ground_move(field_puppet_t& puppet, const grid_position_t& to, float speed) {
  puppet.push_action(std::make_unique<field_puppet_t::ground_move_execute_t>(to, speed));
}

void push_ground_jump(field_puppet_t& puppet, const grid_position_t& to, float speed) {
  puppet.push_action(std::make_unique<field_puppet_t::ground_jump_execute_t>(to, speed));
}

void push_air_move(field_puppet_t& puppet, const grid_position_t& to, float speed) {
  // Uses the short form: no trail, with turning and the run animation on.
  puppet.push_action(std::make_unique<field_puppet_t::air_move_execute_t>(to, speed));
}

void push_air_move(field_puppet_t& puppet, const grid_position_t& to, float speed, int32_t trail, bool face,
                   bool animate) {
  puppet.push_action(std::make_unique<field_puppet_t::air_move_execute_t>(to, speed, trail, face, animate));
}

void push_burpup_execute(field_puppet_t& puppet, const grid_position_t& from, const grid_position_t& to,
                         double duration) {
  puppet.push_action(std::make_unique<field_puppet_t::burpup_execute_t>(from, to, duration));
}

}  // namespace kestrin::battle
