/*
 * Runs the steps of a puppet's two queues and holds the factories that build them. A factory only
 * stores its values; `execute` reads the puppet's facing, height or queues when the command's turn
 * comes, so the outcome depends on what ran before it. Idle-name commands change names and raise
 * the animation queue's `refresh`, while waits set a time on the queue of their own family.
 * Effects and quakes reach past the puppet to the current battle, and do nothing to its camera or
 * quakes when there is none.
 */
#include "battle/action/puppet_commands.h"

#include <cfloat>
#include <cmath>
#include <numbers>

#include "battle/system/services.h"
#include "battle/system/system.h"
#include "engine/Skin.h"

namespace kestrin::battle {

namespace {

/// Farther than this from the camera's point an effect turns the camera to it.
constexpr float commands_effect_look_distance = 2.5f;
/// How long the camera takes to turn to an effect.
constexpr float commands_effect_look_time = 10.0f;
/// How long the camera takes to stop following an object.
constexpr float commands_unfollow_time = 2.0f;

}  // namespace

// ---- action family ----

void turn_action_t::execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>&) {
  puppet.set_facing(static_cast<int64_t>(facing));
}

void warp_action_t::execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>&) {
  grid_position_t destination;
  // NaN marks a warp without a distance. A distance wins over a cell and a cell over a position;
  // with none of them the command does nothing.
  if (!std::isnan(distance)) {
    // Turns the facing into an angle, with gy falling as the sine grows: facing 0 gives pi/2 and
    // moves by -distance in gy, 1 gives 0 and moves +gx, 2 moves +gy, 3 moves -gx.
    const double g = std::numbers::pi / 2.0 - static_cast<double>(puppet.direction()) * std::numbers::pi / 2.0;
    const float e = puppet.grid.elevation();
    destination.gx = puppet.grid.gx + static_cast<float>(std::cos(g)) * distance;
    destination.gy = puppet.grid.gy - static_cast<float>(std::sin(g)) * distance;
    destination.set_elevation(e);
  } else if (has_cell) {
    // An airborne puppet arrives at its present floating height, so hover 1.5 with bob 0.1 gives
    // 1.6; a grounded one arrives at 0.
    destination = grid_position_t(puppet.airborne ? puppet.hover + puppet.bob : 0.0f, cell);
  } else if (has_position) {
    destination = position;
  } else {
    return;
  }
  puppet.warp(destination, trail, face, animate, speed);
}

void burpup_action_t::execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>&) {
  puppet.burp_up(start, grid_position_t(cell), duration);
}

void effect_command_t<action_command_t>::execute(field_puppet_t&, std::unique_ptr<puppet_command_t>&) {
  if (!record) return;
  // NaN in x means no centre yet; if it is still there after the effects are started,
  // `look_at_effect` leaves the camera alone.
  vec3_t centre{std::nanf(""), 0.0f, 0.0f};
  play_action_effects(flag, *record, entries, follow_camera ? &centre : nullptr, true, time);
  if (!follow_camera) return;
  if (auto* battle = dynamic_cast<system_t*>(current_battle()))
    look_at_effect(*battle, D3DXVECTOR3(centre.x, centre.y, centre.z));
}

void effect_color_command_t<action_command_t>::execute(field_puppet_t&, std::unique_ptr<puppet_command_t>&) {
  effect_color_variant = static_cast<int32_t>(color);
}

void quake_command_t<action_command_t>::execute(field_puppet_t&, std::unique_ptr<puppet_command_t>&) {
  start_quake(*this);
}

void sound_command_t<action_command_t>::execute(field_puppet_t&, std::unique_ptr<puppet_command_t>&) {
  // A volume that is zero, negative or NaN plays nothing.
  if (volume > 0.0f) play_se(name, volume, 1.0f);
}

// Waits overlap instead of adding up: 0.5 set while 2.0 remain leaves 2.0, and a negative time
// changes nothing.
template <class Family>
void time_wait_command_t<Family>::execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>&) {
  if (std::isnan(seconds)) return;
  field_puppet_t::command_queue_t& queue =
      std::is_same_v<Family, action_command_t> ? puppet.action_queue : puppet.anime_queue;
  queue.wait = std::max(queue.wait, seconds);
}

void anime_break_command_t<action_command_t>::execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>&) {
  skin_t* skin = puppet.skin.get();
  if (!skin || !skin->playing || !skin->interruptible) return;
  if (!skin->stop(skin_t::stop_state::stopped)) return;
  // Must come before `play_stand`, whose `run` returns at once on a halted queue and would leave
  // the commands behind the stopped animation waiting.
  puppet.anime_queue.halted = false;
  puppet.play_stand();
}

// ---- animation family ----

template <int Kind>
void t_rawpassive_anime_t<Kind>::execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>&) {
  // Kind 0 changes the defaults. An empty name keeps the old one, and `refresh` is raised only for
  // the name that fits the present state, so a new air name does not disturb a standing puppet.
  if constexpr (Kind == 0) {
    if (!ground.empty()) {
      puppet.stand_name = ground;
      if (!puppet.airborne) puppet.anime_queue.refresh = true;
    }
    if (!air.empty()) {
      puppet.air_stand_name = air;
      if (puppet.airborne) puppet.anime_queue.refresh = true;
    }
  } else {
    // Both overrides are written even when empty, so empty names clear earlier ones.
    puppet.stand_override = ground;
    puppet.air_stand_override = air;
    puppet.anime_queue.refresh = true;
  }
}

template <int Kind>
void t_raw_passive_action_t<Kind>::execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>&) {
  // Passes from the action queue to the back of the animation queue, so the names also wait for
  // the animations already queued there.
  puppet.push_anime(std::make_unique<t_passive_anime_t<Kind>>(ground, air));
}

template <int Kind>
void t_ground_anime_t<Kind>::execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>&) {
  if (name.empty()) return;
  puppet.stand_name = name;
  if (!puppet.airborne) puppet.anime_queue.refresh = true;
}

// The template bodies are in this source file, so other files can link only to the variants listed
// here; a new family or Kind needs its own line.
template class time_wait_command_t<action_command_t>;
template class time_wait_command_t<anime_command_t>;
template class t_rawpassive_anime_t<0>;
template class t_rawpassive_anime_t<1>;
template class t_raw_passive_action_t<0>;
template class t_ground_anime_t<0>;

// ---- factories ----

command_ptr make_active_anime(const std::string& name) { return std::make_unique<active_anime_t>(name); }
command_ptr make_damage_anime() { return make_active_anime("damage"); }
command_ptr make_defense_anime() { return make_active_anime("defense"); }
command_ptr make_passive_anime() { return make_passive_anime(stand_anime_name, air_anime_name); }
command_ptr make_passive_anime(const std::string& name) { return make_passive_anime(name, name); }
command_ptr make_passive_anime(const std::string& ground, const std::string& air) {
  return std::make_unique<t_passive_anime_t<0>>(ground, air);
}
// Makes "damage" the idle name on the ground and in the air, so it stays until the names are set
// again.
command_ptr make_damage_passive_anime() { return make_passive_anime("damage"); }
command_ptr make_passive_action() {
  return std::make_unique<t_passive_action_t<0>>(stand_anime_name, air_anime_name);
}
// Walking is played as the ground idle: "run" replaces `stand_name` until another command, such as
// the plain `make_passive_anime`, puts a name back.
command_ptr make_run_anime() { return std::make_unique<t_ground_anime_t<0>>(run_anime_name); }
command_ptr make_se179b(float volume) { return make_sound("se179b", volume); }
command_ptr make_sound(const std::string& name, float volume) {
  return std::make_unique<sound_command_t<action_command_t>>(name, volume);
}
command_ptr make_action_wait(double seconds) {
  return std::make_unique<time_wait_command_t<action_command_t>>(seconds);
}
command_ptr make_action_wait(float seconds) { return make_action_wait(static_cast<double>(seconds)); }
command_ptr make_anime_wait(double seconds) {
  return std::make_unique<time_wait_command_t<anime_command_t>>(seconds);
}
command_ptr make_other_wait() { return std::make_unique<other_wait_command_t<action_command_t>>(); }
command_ptr make_anime_break() { return std::make_unique<anime_break_command_t<action_command_t>>(); }
command_ptr make_turn(uint32_t facing) { return std::make_unique<turn_action_t>(facing); }
command_ptr make_move(grid_2 cell, float speed) { return std::make_unique<move_action_t>(cell, speed); }
// The direction is not fixed here: the warp follows the facing the puppet has when the command
// runs.
command_ptr make_warp_by_distance(float distance, float speed) {
  auto w = std::make_unique<warp_action_t>();
  w->distance = distance;
  w->speed = speed;
  return w;
}
// Leaves `distance` at its default, since a number there would win over the cell.
command_ptr make_warp_to_cell(grid_2 cell, float speed, int32_t trail) {
  auto w = std::make_unique<warp_action_t>();
  w->has_cell = true;
  w->cell = cell;
  w->speed = speed;
  w->trail = trail;
  return w;
}
command_ptr make_warp_to_position(const grid_position_t& position, float speed, int32_t trail) {
  auto w = std::make_unique<warp_action_t>();
  w->has_position = true;
  w->position = position;
  w->speed = speed;
  w->trail = trail;
  return w;
}
command_ptr make_burpup(const grid_position_t& start, grid_2 cell, double duration) {
  return std::make_unique<burpup_action_t>(start, cell, duration);
}
command_ptr make_alpha(float alpha, double seconds) {
  return std::make_unique<alpha_command_t<action_command_t>>(alpha, seconds);
}
// Lightness runs on the animation queue but opacity on the action queue, so waiting actions do not
// hold it back.
command_ptr make_lightness(float factor, double seconds) {
  return std::make_unique<lightness_command_t<anime_command_t>>(factor, seconds);
}
command_ptr make_effect_color(uint32_t color) {
  return std::make_unique<effect_color_command_t<action_command_t>>(color);
}
command_ptr make_quake(double duration, float amplitude, float period, float dir_x, float dir_z) {
  return std::make_unique<quake_command_t<action_command_t>>(duration, amplitude, period, dir_x, dir_z);
}
command_ptr make_callback(std::function<void(field_puppet_t&)> function) {
  return std::make_unique<callback_command_t<action_command_t>>(std::move(function));
}
// The record is passed by pointer and read when the command runs, so it must live until then.
command_ptr make_effect(const effect_record_t* record, bool flag, std::vector<effect_pair_t> entries, double time,
                        bool follow_camera) {
  return std::make_unique<effect_command_t<action_command_t>>(record, flag, std::move(entries), time, follow_camera);
}

// ---- camera and quakes ----

void look_at_effect(system_t& battle, const D3DXVECTOR3& centre) {
  if (std::isnan(centre.x)) return;
  // Without a camera target there is nothing to turn (the camera's accessor would throw).
  if (!battle.camera_) return;
  const D3DXVECTOR3 at = battle.camera_->current().target;
  const float dx = at.x - centre.x;
  const float dz = at.z - centre.z;
  // Measured on the ground plane, without height: offsets of 2 and 1.5 give exactly 2.5 and leave
  // the camera, 2 and 2 give about 2.83 and turn it.
  if (std::sqrt(dx * dx + dz * dz) <= commands_effect_look_distance) return;
  battle.follow(nullptr, commands_unfollow_time);
  battle.follow_offset.reset();
  const field::battle_grid_t& g = field::battle_grid();
  // Columns grow with x but rows run against z: with origin 0, height 10 and cells 2 deep, z 3
  // gives 10 - 1.5 = 8.5, row 8. `floor` keeps a point just outside the low x edge in column -1
  // instead of pulling it into 0.
  const grid_2 cell(static_cast<int32_t>(std::floor((centre.x - g.origin[0]) / g.cell_width)),
                    static_cast<int32_t>(std::floor(static_cast<float>(g.height) - (centre.z - g.origin[2]) / g.cell_depth)));
  std::shared_ptr<unit_t> standing;
  // The first unit on the cell, in board order, is the one looked at; an empty cell turns the
  // camera to the centre itself.
  for (const std::shared_ptr<unit_t>& u : battle.board.units)
    if (u && u->cell == cell) {
      standing = u;
      break;
    }
  if (standing)
    battle.look_at_unit(*standing, commands_effect_look_time);
  else
    battle.camera_->set_point(centre, commands_effect_look_time);
}

bool start_quake(const quake_command_t<void>& q) {
  const float length = std::sqrt(q.dir_x * q.dir_x + q.dir_z * q.dir_z);
  // The negated tests also turn away NaN. Only the period may be zero, and a zero direction is
  // refused because the weights divide by its length.
  if (!(q.duration > 0.0) || !(q.amplitude > 0.0f) || !(q.period >= 0.0f) || !(length > 0.0f)) return false;
  battle_host_t* battle = current_battle();
  if (!battle) return false;
  quake_entry_t entry;
  entry.elapsed = 0.0;
  entry.duration = q.duration;
  entry.strength = q.amplitude;
  // A zero period becomes the smallest normal float, so the falloff is above zero.
  entry.falloff = std::max(q.period, FLT_MIN);
  // The weights are shares of the direction without its sign: (3, 4) and (-3, 4) both have length
  // 5 and give 0.8 for y and 0.6 for x.
  entry.weight_y = std::fabs(q.dir_z) / length;
  entry.weight_x = std::fabs(q.dir_x) / length;
  battle->queue_quake(entry);
  return true;
}

}  // namespace kestrin::battle
