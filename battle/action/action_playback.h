#pragma once
// The playback of a built action: one linear script on the actor's action
// queue (turns, steps, fades, the action animation, effects, quakes, waits,
// sounds and call-backs), written in time order through a timeline writer.
// Work due later than the moment being written is parked in the writer's
// schedule; call-backs push the targets' reactions when the actor's queue
// reaches their hits.

#include <cfloat>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/action/action_phase.h"
#include "battle/action/puppet.h"
#include "battle/action/puppet_commands.h"
#include "battle/system/actioninf.h"

namespace kestrin::battle {

/// Bits of a skill's first flag word the playback reads.
namespace playback_flag_a {
inline constexpr uint32_t random_cells = 0x8;
inline constexpr uint32_t step_forward = 0x100;
inline constexpr uint32_t no_unit_effect = 0x40000;
inline constexpr uint32_t no_turn = 0x800000;
inline constexpr uint32_t guard_ends_unhurt = 0x4000000;
inline constexpr uint32_t fade_at_start = 0x20000000;
inline constexpr uint32_t fade_each_wave = 0x40000000;
}  // namespace playback_flag_a
/// Bits of a skill's second flag word the playback reads.
namespace playback_flag_b {
inline constexpr uint32_t approach = 0x1;
inline constexpr uint32_t leap = 0x10;
inline constexpr uint32_t no_reaction = 0x20;
inline constexpr uint32_t special_hit_effect = 0x8000;
inline constexpr uint32_t keep_guard = 0x40000;
inline constexpr uint32_t burst_out = 0x800000;
inline constexpr uint32_t spread = 0x8000000;
}  // namespace playback_flag_b

/// "btlSkill" fields the playback reads, by byte offset.
namespace skill_field {
inline constexpr size_t action_name_at = 44;
inline constexpr size_t action_name_bytes = 32;
inline constexpr size_t first_voice_at = 76;
inline constexpr size_t hit_voice_at = 80;
inline constexpr size_t effect_at = 84;
inline constexpr size_t hit_effect_at = 88;
inline constexpr size_t sound_at = 92;
inline constexpr size_t sound_bytes = 36;
}  // namespace skill_field
/// "btlUnit" fields the playback reads, by byte offset.
namespace unit_field {
inline constexpr size_t form_at = 4;
inline constexpr size_t action_name_at = 76;
inline constexpr size_t action_name_bytes = 32;
inline constexpr size_t effect_at = 108;
inline constexpr size_t first_hit_effect_at = 112;
inline constexpr size_t second_hit_effect_at = 116;
inline constexpr size_t sound_at = 120;
inline constexpr size_t sound_bytes = 36;
}  // namespace unit_field

/// The hit time of an animation the skin gives none for: the smallest normal double.
inline constexpr double no_hit_time = DBL_MIN;
/// What an animation without a length entry lasts past its first hit.
inline constexpr double length_past_hit = DBL_EPSILON;
/// Effects of the playback: the unit effect of a skill and the special hit effect.
inline constexpr int32_t unit_effect_number = 13;
inline constexpr int32_t special_effect_number = 14;
/// The main effect that plays as two records, and the first of them.
inline constexpr int32_t paired_effect_number = 302;
inline constexpr int32_t paired_first_effect_number = 301;
/// The trait shown over the actor at its second wave.
inline constexpr int32_t second_wave_trait = 957;
/// The guard condition released when its unit took a blow, and its message.
inline constexpr int32_t released_guard_condition = 4;
inline constexpr int32_t guard_released_text_id = 90;
/// How far steps, approaches, leaps and dodges go, in cells.
inline constexpr float step_distance = 0.45f;
inline constexpr float dodge_distance = 0.475f;
inline constexpr float step_speed = 10.0f;
inline constexpr float dodge_speed = 20.0f;
/// A distance in cells above this is beyond the next cell.
inline constexpr float adjacent_distance = 1.0000001f;
/// Fades of the actor.
inline constexpr double fade_seconds = 0.25;
/// The return starts this long before the end.
inline constexpr double return_lead = 0.2;
/// The cover display runs this long before its hit.
inline constexpr double cover_lead = 0.1;
/// The shortest hold of a reaction.
inline constexpr double shortest_hold = 0.5;
/// Spacing of effects over cells: a spread shares this over all its effects, a random order steps by 0.1.
inline constexpr double spread_span = 0.5;
inline constexpr double random_cell_step = 0.1;
/// A burst-out unit fades in and arcs to its cell over these.
inline constexpr double burst_fade_seconds = 0.25;
inline constexpr double burst_seconds = 0.5;
/// The sound a substitute makes when it steps in.
inline constexpr const char* cover_sound = "sb030";

/// Writes commands on the actor's action queue in time order, with steps parked for later moments.
class timeline_writer_t {
 public:
  using step_t = std::function<void(field_puppet_t&)>;

  explicit timeline_writer_t(field_puppet_t& p) : puppet(&p) {}

  /// Runs the parked steps before t with the waits between them, then waits up to t; steps at
  /// exactly t stay parked.
  void advance_to(double t);
  /// Runs every parked step in moment order with the waits between them, without a final wait.
  void drain();
  /// Parks a step for a moment (equal moments keep their order).
  void park(double moment, step_t step) { schedule.emplace(moment, std::move(step)); }
  /// Writes a command at the current moment.
  void write(command_ptr command) { puppet->push_action(std::move(command)); }

  field_puppet_t* puppet;
  double written = 0.0;
  std::multimap<double, step_t> schedule;

 private:
  void run_first();
};

/// A wave's hits: moment to unit; an entry without a unit stands for every target of the wave.
using hit_schedule_t = std::multimap<double, std::weak_ptr<unit_t>>;
/// Whether a schedule entry stands for every target (a reference that never named a unit).
bool is_all_targets(const std::weak_ptr<unit_t>& ref);

/// What the playback takes once per action.
struct action_values_t {
  std::string action_name;
  std::vector<double> hit_times{no_hit_time};
  double first_hit = no_hit_time;
  double length = length_past_hit;
  const effect_record_t* main_effect = nullptr;
  const effect_record_t* second_effect = nullptr;
  const actioninf_t* description = nullptr;
  const effect_record_t* hit_effect = nullptr;
  std::string hit_sound;
  int32_t first_voice = 0;
  int32_t hit_voice = 0;
  /// The effect colour of the skill's attribute.
  uint32_t colour = 0;
};
/// The values of the skill for the actor (with its body's skin, when it has one).
action_values_t take_action_values(const skill_record_t& skill, const unit_t& actor, const skin_t* skin);

/// The effect colour of an attribute: 0, 2, 5, 4 for 0 to 3, else 0.
uint32_t attribute_colour(int32_t attribute);
/// The skill's attribute, or the unit's own value for -1.
int32_t skill_attribute(const skill_record_t& skill, const unit_t& unit);

/// The entry pairs of an effect with the unit as both source and target.
std::vector<effect_pair_t> effect_pairs_on(const effect_record_t& record,
                                           const std::shared_ptr<unit_t>& unit);
/// The unit effect of a skill (kinds 2 and 3) written at the writer's moment; how long it plays
/// (0.0 without one).
double show_unit_effect(timeline_writer_t& writer, const std::shared_ptr<unit_t>& unit,
                        const skill_record_t& skill);

/// The playback of one action while the builder writes it.
struct playback_t {
  playback_t(action_phase_t::builder_t& b, field_puppet_t& p);

  action_phase_t::builder_t& builder;
  timeline_writer_t writer;
  action_values_t values;
  bool moved = false;
  bool far = false;
  bool faded = false;
  bool sound_played = false;
  bool hit_voice_written = false;
  /// The latest moment any part of the action reaches.
  double end = 0.0;
  /// Whether the special effect was written in the current wave.
  bool special_written = false;
};

/// Writes the cover display of a substitute's state: the substitute steps onto its ward's cell and
/// guards, the ward steps aside.
void show_cover(playback_t& playback, target_state_t& state, double lead, double hold);
/// A call-back that plays a voice of the unit when it runs (a gone unit plays nothing).
command_ptr make_voice_callback(const std::shared_ptr<unit_t>& unit, int32_t voice);
/// The hold of a reaction written now: until the action's end and a quarter second, at least 0.5 s.
double hold_time(const playback_t& playback);

/// Writes call-backs that show the action phase's notices over their units, and clears the list.
void write_notices(playback_t& playback);

/// Installs the playback and the item seam's default in the action's parts.
void install_action_playback();

}  // namespace kestrin::battle
