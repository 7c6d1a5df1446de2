#pragma once
// Playing the builder's items at the first hit of an action: call-backs,
// units called onto the field, exchanges and pushes, the actor's warp with
// the hot-spot visits following it, level changes, quakes and the child a
// hurt unit drops (its flight runs on the battle's timed runners); and the
// placing of an appearance the call ability summons.

#include <cstdint>
#include <memory>
#include <string>

#include "battle/action/ability_kinds.h"
#include "battle/action/action_phase.h"
#include "battle/system/unit.h"

namespace kestrin::battle {

/// Name-table ids the items show.
inline constexpr int32_t arrival_ready_trait = 957;
inline constexpr int32_t arrival_heal_trait = 981;
inline constexpr int32_t making_way_trait = 982;
inline constexpr int32_t level_up_text_id = 125;
inline constexpr int32_t level_down_text_id = 124;
/// The effect a summoned unit shows when it was placed away from the asked cell (the skill's variant).
inline constexpr int32_t summon_effect_number = 100;

/// A called unit fades in over this; the unit making way leaves this long after it arrives.
inline constexpr double arrival_fade_seconds = 0.5;
inline constexpr double making_way_delay = 0.4;
/// The warp ring is this many times the skin record's first size.
inline constexpr float warp_ring_scale = 3.0f;
/// The camera's time values: on a unit that stays, and after a warp.
inline constexpr float stay_camera_time = 10.0f;
inline constexpr float warp_camera_time = 20.0f;
/// The waits closing a warp: after it, and after its report.
inline constexpr double warp_settle_seconds = 0.5;
inline constexpr double warp_report_seconds = 0.01;

/// The drop: the child's stage command flags (the variant-10 form) and its flight.
inline constexpr int32_t dropped_child_flags = 0x80000;
inline constexpr double drop_flight_seconds = 0.7;
/// The flight covers this share of the way in half its time; then a small hop.
inline constexpr double drop_first_share = 0.75;
inline constexpr float drop_arc_extra = 5.0f;
inline constexpr float drop_hop_height = 1.25f;
inline constexpr const char* drop_sound = "sb006";
inline constexpr float touchdown_volume = 0.6f;
inline constexpr float landing_volume = 0.4f;
inline constexpr uint32_t drop_smoke_colour = 0xa0f0f0f0;
inline constexpr float drop_smoke_size = 5.0f;
/// The child's animation queue rests this long after landing.
inline constexpr double landing_rest_seconds = 0.25;

/// The effects the items start; tests put a fake in.
class item_effects_t {
 public:
  virtual ~item_effects_t() = default;
  /// The warp ring (effect 101, with its sound) at a world point.
  virtual void spawn_warp_ring(const vec3_t& at, float size);
  /// A smoke puff starting at once.
  virtual void spawn_smoke(const vec3_t& at, uint32_t colour, float size);
};
/// The effects in use (the effect manager's by default).
item_effects_t& item_effects();
/// Puts other effects in place (null restores the program's); the caller keeps them alive.
void set_item_effects(item_effects_t* effects);

/// The flight of a dropped child from its parent's cell to its own, run by the battle's timed
/// runners: true while it flies.
class pup_t {
 public:
  pup_t(const std::shared_ptr<unit_t>& child, const vec3_t& start, const vec3_t& end);
  bool operator()(double seconds);

  std::weak_ptr<unit_t> child;
  vec3_t start;
  vec3_t end;
  /// The height difference of the two points.
  float rise = 0.0f;
  double elapsed = 0.0;
  bool touched_down = false;

 private:
  void touchdown(puppet_t& body);
  void land(const std::shared_ptr<unit_t>& unit, puppet_t& body);
};

/// Where the flight is at a share of its time p (0 to 1): the share of the way d and the raise over
/// the straight line.
struct drop_arc_t {
  double way = 0.0;
  float raise = 0.0f;
};
drop_arc_t drop_arc(double p, float rise);

/// What follows the placing of a called unit: its life and spirit clamped (unless kept), its fade-in
/// and report, the 957 and 981 texts, and the companion's 982 caption and withdrawal.
void welcome_called_unit(const std::shared_ptr<unit_t>& unit, float life, float spirit,
                         const std::shared_ptr<unit_t>& companion);

/// Plays the builder's items, last group first and within a group the last item first.
void play_items(action_phase_t::builder_t& builder);
/// Places the appearance the call ability summons (the call-back of its item).
void place_summoned_unit(const summon_call_t& call);

/// Fills the item player and the summon placing of the action's parts.
void install_item_playback();

}  // namespace kestrin::battle
