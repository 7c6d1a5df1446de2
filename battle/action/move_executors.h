#pragma once
// The move executors: what carries a puppet from one place to another over
// time. Each is an action command that, once run, becomes the puppet's
// executor and halts the action queue; the puppet's update advances it with
// its puppet time until it places the puppet exactly at its target.

#include <cstdint>
#include <memory>

#include "battle/action/puppet.h"
#include "battle/system/grid.h"
#include "platform/d3dx9/D3DXMath.h"

namespace kestrin::battle {

/// Names the executors play.
inline constexpr const char* jump_anime_name = "jump";
inline constexpr const char* landing_anime_name = "landing";

/// Trail ghosts' smoke colour.
inline constexpr uint32_t trail_smoke_color = 0xa0f0f0f0u;

/// Walking, jumping and flying: a target, a speed in cells a second and the time it takes.
class field_puppet_t::base_move_execute_t : public field_puppet_t::action_execute_t {
 public:
  base_move_execute_t(const grid_position_t& to, double s, bool f, bool a)
      : target(to), speed(s), face(f), animate(a) {}
  /// Times the move, turns the puppet to it and switches its idle animation to "run".
  void start(field_puppet_t& p) override;
  bool update(field_puppet_t& p, double seconds) override;
  /// Takes the start from the puppet's position.
  virtual void setup(const grid_position_t& from) = 0;
  /// Puts the puppet at x (0 to 1) of the way.
  virtual void place(float x) = 0;

  grid_position_t target;
  double speed;
  double elapsed = 0.0;
  double duration = 0.0;
  bool face;
  bool animate;
};

/// A walk that follows the ground at the puppet's elevation.
class field_puppet_t::ground_move_execute_t : public field_puppet_t::base_move_execute_t {
 public:
  ground_move_execute_t(const grid_position_t& to, float s);
  void setup(const grid_position_t& from) override;
  void place(float x) override;

  float start_x = 0, start_y = 0;
  float target_x, target_y;
  float delta_x = 0, delta_y = 0;
};

/// A jump onto or off a ledge in an arc, "jump" at its start and "landing" at its end.
class field_puppet_t::ground_jump_execute_t : public field_puppet_t::base_move_execute_t {
 public:
  /// The jump moves at 0.75 of the speed it is given.
  static constexpr double speed_factor = 0.75;
  ground_jump_execute_t(const grid_position_t& to, float s);
  void setup(const grid_position_t& from) override;
  void place(float x) override;

  float start_x = 0, start_y = 0;
  float target_x, target_y;
  float delta_x = 0, delta_y = 0;
  float start_height = 0;
  float target_height;
  float delta_height = 0;
  bool landing_pending = false;
};

/// A straight flight, its height not put on the ground, with a trail of ghosts (and smoke).
class field_puppet_t::air_move_execute_t : public field_puppet_t::base_move_execute_t {
 public:
  /// The short form: no trail, turning and animated.
  air_move_execute_t(const grid_position_t& to, float s) : air_move_execute_t(to, s, 0, true, true) {}
  air_move_execute_t(const grid_position_t& to, float s, int32_t trail_kind, bool f, bool a);
  ~air_move_execute_t() override;
  bool update(field_puppet_t& p, double seconds) override;
  void setup(const grid_position_t& from) override;
  void place(float) override {}
  /// Leaves trail points from the last one towards q, one each spacing.
  void emit_trail(const grid_position_t& q);

  struct path_t {
    grid_position_t start;
    grid_position_t end;
    float delta[3] = {0, 0, 0};
  } path;
  bool counted = false;
  int32_t trail;
  grid_position_t emitted;
  float total = 0;
  float spacing;
};

/// A knock up in an arc three high from a start to an end, never below the ground.
class field_puppet_t::burpup_execute_t : public field_puppet_t::action_execute_t {
 public:
  /// The arc's height at its middle.
  static constexpr float bump_height = 3.0f;
  burpup_execute_t(const grid_position_t& from, const grid_position_t& to, double d)
      : start_at(from), end(to), duration(d) {}
  void start(field_puppet_t& p) override;
  bool update(field_puppet_t& p, double seconds) override;

  grid_position_t start_at;
  grid_position_t end;
  double elapsed = 0.0;
  double duration;
};

/// What a trail makes: ghosts loaded from a body's model data and smoke puffs.
class trail_services_t {
 public:
  virtual ~trail_services_t() = default;
  /// A new skin from model data; throws `initialize_error` when the look cannot be loaded.
  virtual std::shared_ptr<skin_t> load_model(const skin_description_t& description);
  /// A smoke puff starting at once; false when none was made.
  virtual bool spawn_smoke(const D3DXVECTOR3& at, uint32_t color, float size);
};
/// The services in use (ghosts through the skin maker, puffs on the effect manager).
trail_services_t& trail_services();
/// Puts other services in place (null restores the program's); the caller keeps them alive.
void set_trail_services(trail_services_t* services);

// ---- the typed pushers the move planner uses ----

void push_ground_move(field_puppet_t& puppet, const grid_position_t& to, float speed);
void push_ground_jump(field_puppet_t& puppet, const grid_position_t& to, float speed);
void push_air_move(field_puppet_t& puppet, const grid_position_t& to, float speed);
void push_air_move(field_puppet_t& puppet, const grid_position_t& to, float speed, int32_t trail, bool face,
                   bool animate);
void push_burpup_execute(field_puppet_t& puppet, const grid_position_t& from, const grid_position_t& to,
                         double duration);

}  // namespace kestrin::battle
