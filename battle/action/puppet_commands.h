#pragma once
// The commands a puppet plays: moves, warps and burp-ups (planned into move
// executors), turns, fades, animations, sounds, effects, quakes, waits,
// breaks and call-backs, with the factories that fix their usual arguments.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "battle/action/puppet.h"
#include "battle/system/effect_placement.h"

namespace kestrin::battle {

class system_t;

// ---- action family ----

/// Turns the skin to a facing.
class turn_action_t : public action_command_t {
 public:
  explicit turn_action_t(uint32_t f) : facing(f) {}
  void execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>& owner) override;
  uint32_t facing;
};

/// A move to a cell at a speed in cells a second: plans its next leg when it runs.
class move_action_t : public action_command_t {
 public:
  move_action_t(grid_2 c, float s) : cell(c), speed(s) {}
  void execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>&) override {
    puppet.start_move(cell, speed);
  }
  grid_2 cell;
  float speed;
};

/// A straight flight by a distance ahead (NaN: not used), to a cell or to a position.
class warp_action_t : public action_command_t {
 public:
  void execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>& owner) override;
  float distance = std::numeric_limits<float>::quiet_NaN();
  bool has_cell = false;
  grid_2 cell;
  bool has_position = false;
  grid_position_t position;
  float speed = 0.0f;
  bool face = false;
  bool animate = false;
  int32_t trail = 0;
};

/// A knock up from a position to a cell's ground over a time.
class burpup_action_t : public action_command_t {
 public:
  burpup_action_t(const grid_position_t& s, grid_2 c, double d) : start(s), cell(c), duration(d) {}
  void execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>& owner) override;
  grid_position_t start;
  grid_2 cell;
  double duration;
};

template <class Family>
class alpha_command_t;
template <>
class alpha_command_t<action_command_t> : public action_command_t {
 public:
  alpha_command_t(float a, double s) : alpha(a), seconds(s) {}
  void execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>&) override {
    puppet.set_alpha(alpha, seconds);
  }
  float alpha;
  double seconds;
};

/// Plays an action's effects; with follow_camera the camera turns to them.
template <class Family>
class effect_command_t;
template <>
class effect_command_t<action_command_t> : public action_command_t {
 public:
  effect_command_t(const effect_record_t* r, bool f, std::vector<effect_pair_t> e, double t = 0.0,
                   bool follow = false)
      : record(r), flag(f), entries(std::move(e)), time(t), follow_camera(follow) {}
  void execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>& owner) override;
  const effect_record_t* record;
  bool flag;
  std::vector<effect_pair_t> entries;
  double time;
  bool follow_camera;
};

/// Colours the effects of the next effect command.
template <class Family>
class effect_color_command_t;
template <>
class effect_color_command_t<action_command_t> : public action_command_t {
 public:
  explicit effect_color_command_t(uint32_t c) : color(c) {}
  void execute(field_puppet_t&, std::unique_ptr<puppet_command_t>&) override;
  uint32_t color;
};

/// The parameters of a screen quake.
template <class Family>
class quake_command_t;
template <>
class quake_command_t<void> {
 public:
  double duration = 0.0;
  float amplitude = 0.0f;
  float period = 0.0f;
  float dir_x = 0.0f;
  float dir_z = 0.0f;
};
template <>
class quake_command_t<action_command_t> : public action_command_t, public quake_command_t<void> {
 public:
  quake_command_t(double d, float a, float p, float x, float z) {
    duration = d;
    amplitude = a;
    period = p;
    dir_x = x;
    dir_z = z;
  }
  void execute(field_puppet_t&, std::unique_ptr<puppet_command_t>&) override;
};

template <class Family>
class sound_command_t;
template <>
class sound_command_t<action_command_t> : public action_command_t {
 public:
  explicit sound_command_t(std::string n = "sb030", float v = 1.0f) : name(std::move(n)), volume(v) {}
  void execute(field_puppet_t&, std::unique_ptr<puppet_command_t>&) override;
  std::string name;
  float volume;
};

/// Makes its queue wait a time (NaN: no wait).
template <class Family>
class time_wait_command_t : public Family {
 public:
  explicit time_wait_command_t(double s) : seconds(s) {}
  void execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>&) override;
  double seconds;
};

/// Cuts an interruptible animation short and returns to the idle one.
template <class Family>
class anime_break_command_t;
template <>
class anime_break_command_t<action_command_t> : public action_command_t {
 public:
  void execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>&) override;
};

/// Makes the action queue wait until the animation queue is idle.
template <class Family>
class other_wait_command_t;
template <>
class other_wait_command_t<action_command_t> : public action_command_t {
 public:
  void execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>&) override {
    puppet.action_queue.waiting_on = &puppet.anime_queue;
  }
};

template <class Family>
class callback_command_t;
template <>
class callback_command_t<action_command_t> : public action_command_t {
 public:
  explicit callback_command_t(std::function<void(field_puppet_t&)> f) : function(std::move(f)) {}
  /// An empty function throws `std::bad_function_call` out of the queue run.
  void execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>&) override { function(puppet); }
  std::function<void(field_puppet_t&)> function;
};

// ---- animation family ----

/// Plays a named animation once; the animation queue halts until it ends.
class active_anime_t : public anime_command_t {
 public:
  explicit active_anime_t(std::string n) : name(std::move(n)) {}
  void execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>&) override { puppet.play_named(name); }
  std::string name;
};

/// Kind 0: new idle names (empty ones kept); kind 1: the idle overrides.
template <int Kind>
class t_rawpassive_anime_t : public anime_command_t {
 public:
  t_rawpassive_anime_t(std::string g, std::string a) : ground(std::move(g)), air(std::move(a)) {}
  void execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>&) override;
  std::string ground;
  std::string air;
};
template <int Kind>
class t_passive_anime_t : public t_rawpassive_anime_t<Kind> {
 public:
  using t_rawpassive_anime_t<Kind>::t_rawpassive_anime_t;
};

/// Puts the passive animation of its names on the animation queue.
template <int Kind>
class t_raw_passive_action_t : public action_command_t {
 public:
  t_raw_passive_action_t(std::string g, std::string a) : ground(std::move(g)), air(std::move(a)) {}
  void execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>&) override;
  std::string ground;
  std::string air;
};
template <int Kind>
class t_passive_action_t : public t_raw_passive_action_t<Kind> {
 public:
  using t_raw_passive_action_t<Kind>::t_raw_passive_action_t;
};

/// A new ground idle name.
template <int Kind>
class t_ground_anime_t : public anime_command_t {
 public:
  explicit t_ground_anime_t(std::string n) : name(std::move(n)) {}
  void execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>&) override;
  std::string name;
};

template <class Family>
class lightness_command_t;
template <>
class lightness_command_t<anime_command_t> : public anime_command_t {
 public:
  lightness_command_t(float f, double s) : factor(f), seconds(s) {}
  void execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>&) override {
    puppet.set_lightness(factor, seconds);
  }
  float factor;
  double seconds;
};

extern template class time_wait_command_t<action_command_t>;
extern template class time_wait_command_t<anime_command_t>;
extern template class t_rawpassive_anime_t<0>;
extern template class t_rawpassive_anime_t<1>;
extern template class t_raw_passive_action_t<0>;
extern template class t_ground_anime_t<0>;

// ---- factories ----

using command_ptr = std::unique_ptr<puppet_command_t>;

command_ptr make_active_anime(const std::string& name);
/// "damage".
command_ptr make_damage_anime();
/// "defense".
command_ptr make_defense_anime();
/// "@stand" and "@air".
command_ptr make_passive_anime();
command_ptr make_passive_anime(const std::string& name);
command_ptr make_passive_anime(const std::string& ground, const std::string& air);
/// "damage" for both names.
command_ptr make_damage_passive_anime();
/// "@stand" and "@air".
command_ptr make_passive_action();
/// "run".
command_ptr make_run_anime();
/// "se179b" at a volume, a name at 1.0, or a name and volume.
command_ptr make_se179b(float volume);
command_ptr make_sound(const std::string& name, float volume = 1.0f);
command_ptr make_action_wait(double seconds);
command_ptr make_action_wait(float seconds);
command_ptr make_anime_wait(double seconds);
command_ptr make_other_wait();
command_ptr make_anime_break();
command_ptr make_turn(uint32_t facing);
command_ptr make_move(grid_2 cell, float speed);
/// Warps never turn the puppet nor change its idle animation.
command_ptr make_warp_by_distance(float distance, float speed);
command_ptr make_warp_to_cell(grid_2 cell, float speed, int32_t trail);
command_ptr make_warp_to_position(const grid_position_t& position, float speed, int32_t trail = 0);
command_ptr make_burpup(const grid_position_t& start, grid_2 cell, double duration);
command_ptr make_alpha(float alpha, double seconds);
command_ptr make_lightness(float factor, double seconds);
command_ptr make_effect_color(uint32_t color);
command_ptr make_quake(double duration, float amplitude, float period, float dir_x, float dir_z);
command_ptr make_callback(std::function<void(field_puppet_t&)> function);
command_ptr make_effect(const effect_record_t* record, bool flag, std::vector<effect_pair_t> entries,
                        double time = 0.0, bool follow_camera = false);

/// Turns the camera to an effect's centre when it is more than 2.5 away (a field without a camera
/// target: nothing).
void look_at_effect(system_t& battle, const D3DXVECTOR3& centre);
/// Queues a screen quake on the battle's field when its parameters make one.
bool start_quake(const quake_command_t<void>& quake);

}  // namespace kestrin::battle
