#pragma once
// The action phase: one use of a skill, an item or an attack by one unit.
// Right after it is pushed its builder works out everything the action does
// (the aim, the targets with the guards standing in, the cost, the abilities
// wave by wave, voices, popups, deaths and rewards); while it is top it then
// waits for the bodies, runs its after-steps one a frame and hands over to
// the finalize phase.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battle/action/action_helpers.h"
#include "battle/phase/input_phase.h"
#include "battle/system/action_request.h"
#include "battle/system/phase_tree.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"

namespace kestrin::battle {

class voice_set_t;
struct playback_t;
struct hit_inputs_t;

/// Bits of a skill's first flag word the builder reads.
namespace skill_flag_a {
inline constexpr uint32_t hostile = 0x1;
inline constexpr uint32_t farthest = 0x4;
inline constexpr uint32_t scatter = 0x8;
inline constexpr uint32_t random_aim = 0x10;
inline constexpr uint32_t no_caption = 0x20;
inline constexpr uint32_t after_effects = 0x8000000;
inline constexpr uint32_t ignore_defence = 0x10000000;
}  // namespace skill_flag_a
/// Bits of a skill's second flag word the builder reads.
namespace skill_flag_b {
inline constexpr uint32_t leap = 0x10;
inline constexpr uint32_t never_own_sides = 0x400;
inline constexpr uint32_t sort_farthest = 0x100000;
}  // namespace skill_flag_b

/// "btlText" ids of the action's caption: skills, and the item-like kinds 3 and 4.
inline constexpr int32_t action_caption_text_id = 101;
inline constexpr int32_t item_caption_text_id = 102;

/// Results of a target state.
namespace hit_result {
inline constexpr int32_t unresolved = 0;
inline constexpr int32_t unaffected = 1;
inline constexpr int32_t evaded = 2;
inline constexpr int32_t affected = 3;
inline constexpr int32_t hit = 6;
inline constexpr int32_t special_hit = 7;
}  // namespace hit_result

/// One unit hit by one wave.
struct target_state_t {
  explicit target_state_t(const std::shared_ptr<unit_t>& u);

  std::shared_ptr<unit_t> unit;
  /// The unit first aimed at when a substitute took its place.
  std::shared_ptr<unit_t> first_target;
  bool alive_at_start = false;
  float life_at_start = 0.0f;
  bool guard_at_start = false;
  bool guard_given = false;
  int32_t result = hit_result::unresolved;
  int32_t show_count = 1;
  std::optional<std::string> animation;
  std::vector<const effect_record_t*> effects;
  std::vector<std::string> effect_names;
  int32_t reaction = 1;
  int32_t hits = 0;
  bool collected = false;
  bool cover_shown = false;
  /// Set once the playback wrote the unit bursting out of the actor.
  bool burst_shown = false;
  bool played = false;
  bool dodged = false;
  int32_t extra = 0;
};

/// Orders units by their table id (the pointer only between equal ids), so a run repeats exactly.
struct unit_id_less_t {
  bool operator()(const std::shared_ptr<unit_t>& a, const std::shared_ptr<unit_t>& b) const;
};

class action_phase_t : public phase_t {
 public:
  class builder_t;
  using after_step_t = std::function<void(action_phase_t&)>;

  explicit action_phase_t(const action_phase_args_t& args);
  ~action_phase_t() override;

  void on_end() override;
  void on_top(bool top) override;
  /// While top: waits for the involved bodies, runs one after-step a frame, then hands over to the
  /// finalize phase on the root.
  bool update(double seconds, bool consumed, bool top) override;

  /// The two holds on the camera control's counts (turning, zoom) while the phase is top.
  vote_t camera_hold;
  vote_t zoom_hold;
  std::deque<action_request_t> remaining;
  std::weak_ptr<unit_t> actor;
  std::deque<after_step_t> after_steps;
  std::shared_ptr<std::vector<std::weak_ptr<unit_t>>> involved =
      std::make_shared<std::vector<std::weak_ptr<unit_t>>>();
  /// Set once the builder has finished; cleared when the end is marked.
  bool started = false;
  std::shared_ptr<voice_set_t> voices;
  notice_list_t notices;

 private:
  /// Raises the action-ended flag and advances the action counter, once per built action.
  void mark_ended();
};

class action_phase_t::builder_t {
 public:
  /// An item of the playback (the class tells which).
  class custom2_t {
   public:
    virtual ~custom2_t() = default;
  };
  class custom2_swap_t;
  class custom2_warp_t;
  class custom2_update_level_t;
  class custom2_pup_child_t;
  class custom2_call_t;
  class custom2_callback_t;
  class custom2_quake_t;
  class custom2_message_t;
  class custom2_after_message_t;
  class custom2_return_t;
  using item_group_t = std::deque<std::unique_ptr<custom2_t>>;

  /// Steps B1-B10 for the request.
  builder_t(action_phase_t& phase, const action_request_t& request);
  ~builder_t();
  builder_t(const builder_t&) = delete;
  builder_t& operator=(const builder_t&) = delete;

  /// Steps A1-A8 for the phase just pushed; true when an action was built.
  static bool main(action_phase_t& phase, const action_phase_args_t& args);

  /// Step D: the waves with their abilities, voices and miss popups.
  void build();
  /// Step E: the popups in passes, the deaths and the static events.
  void resolve_deaths_and_events();
  /// Appends an item to the first group (made when the list is empty); a null item is dropped.
  void insert_item(std::unique_ptr<custom2_t> item);
  /// The unit's popup list, made (shown unless the unit is down) on first use.
  popup_list_t& popups_of(const std::shared_ptr<unit_t>& unit);
  /// Whether the skill is hostile.
  bool hostile() const;
  /// Writes what the player sees of the built action on the bodies (action_playback.cpp).
  void play();
  /// The hit application at one moment of a wave (hit_application.cpp).
  void apply_hits(playback_t& playback, const hit_inputs_t& inputs);
  /// Writes the display of one target; true when it was hit.
  bool show_target(playback_t& playback, target_state_t& state, double hold, double span);
  /// Plays and empties the item list through the installed item player (dropped without one).
  void play_items();

  const skill_record_t* skill = nullptr;
  std::vector<const ability_record_t*> abilities;
  std::shared_ptr<unit_t> called_unit;
  std::weak_ptr<unit_t> called_companion;
  std::shared_ptr<stage_t::minion_t> called_appearance;
  const stage_t::minion_t* called_appearance_raw = nullptr;
  std::vector<grid_2> cells;
  std::vector<std::shared_ptr<unit_t>> targets;
  std::shared_ptr<unit_t> actor;
  unit_t* actor_raw = nullptr;
  /// The actor's cell and facing at the start (its cell may move with a leap).
  grid_2 actor_cell{0, 0};
  int32_t actor_facing = 0;
  grid_2* actor_cell_ref = nullptr;
  float actor_life = 0.0f;
  float actor_spirit = 0.0f;
  grid_2 aim{0, 0};
  int32_t facing = 0;
  std::optional<grid_2> optional_cell;
  /// The action's cost in spirit points (what a hand-over gives).
  float cost = 0.0f;
  system_t* battle = nullptr;
  std::shared_ptr<voice_set_t> own_voices;
  voice_set_t* phase_voices = nullptr;
  notice_list_t* notices = nullptr;
  /// The phase's requests still to play (a counter action joins them).
  std::deque<action_request_t>* remaining = nullptr;
  bool playback_flag = false;
  target_state_t actor_state;
  bool actor_hit = false;
  bool actor_reflected = false;
  std::vector<std::vector<target_state_t>> waves;
  std::map<std::shared_ptr<unit_t>, popup_list_t, unit_id_less_t> popup_lists;
  std::deque<item_group_t> items;
  std::deque<after_step_t> after_steps;
  std::vector<std::weak_ptr<unit_t>> involved;
  std::shared_ptr<std::vector<std::weak_ptr<unit_t>>> phase_involved;
  /// Units that lost their guard to a take-conditions ability with a group mask (made when first
  /// needed).
  std::unique_ptr<std::vector<std::shared_ptr<unit_t>>> released_guards;
  /// The target mask after step B5.
  uint32_t target_mask = 0;
  /// The playback being written, while `play` runs.
  playback_t* playback = nullptr;
};

// ---- the items ----

class action_phase_t::builder_t::custom2_swap_t : public custom2_t {
 public:
  custom2_swap_t(const std::shared_ptr<unit_t>& u, grid_2 to, bool ring_in, bool trail_in, bool report_in)
      : unit(u), destination(to), ring(ring_in), trail(trail_in), report(report_in) {}
  std::weak_ptr<unit_t> unit;
  grid_2 destination;
  bool ring;
  bool trail;
  bool report;
};

class action_phase_t::builder_t::custom2_warp_t : public custom2_t {
 public:
  custom2_warp_t(const std::shared_ptr<unit_t>& u, grid_2 to, bool report_in, bool ring_in,
                 const std::shared_ptr<unit_t>& carried_unit, grid_2 from)
      : unit(u), destination(to), report(report_in), ring(ring_in), carried(carried_unit), start(from) {}
  std::weak_ptr<unit_t> unit;
  grid_2 destination;
  bool report;
  bool ring;
  std::weak_ptr<unit_t> carried;
  grid_2 start;
};

class action_phase_t::builder_t::custom2_update_level_t : public custom2_t {
 public:
  custom2_update_level_t(const std::shared_ptr<unit_t>& u, int32_t bonus) : unit(u), level_bonus(bonus) {}
  std::weak_ptr<unit_t> unit;
  int32_t level_bonus;
};

class action_phase_t::builder_t::custom2_pup_child_t : public custom2_t {
 public:
  explicit custom2_pup_child_t(const std::shared_ptr<unit_t>& u) : unit(u) {}
  std::weak_ptr<unit_t> unit;
};

class action_phase_t::builder_t::custom2_call_t : public custom2_t {
 public:
  /// Life and spirit at this value keep the called unit's own.
  static constexpr float keep_own = 3.4028235e38f;
  custom2_call_t(const std::shared_ptr<unit_t>& caller, const std::shared_ptr<unit_t>& called_unit,
                 const std::shared_ptr<unit_t>& companion_unit, grid_2 cell_in, int32_t facing_in)
      : unit(caller), called(called_unit), companion(companion_unit), cell(cell_in), facing(facing_in) {}
  std::weak_ptr<unit_t> unit;
  std::shared_ptr<unit_t> called;
  std::weak_ptr<unit_t> companion;
  grid_2 cell;
  int32_t facing;
  float life = keep_own;
  float spirit = keep_own;
};

class action_phase_t::builder_t::custom2_callback_t : public custom2_t {
 public:
  explicit custom2_callback_t(std::function<void()> f) : function(std::move(f)) {}
  std::function<void()> function;
};

class action_phase_t::builder_t::custom2_quake_t : public custom2_t {
 public:
  explicit custom2_quake_t(double seconds) : duration(seconds) {}
  double duration;
  float amplitude = 1.0f;
  float period = 1.0f;
  float direction_x = 1.0f;
  float direction_z = 1.0f;
};

class action_phase_t::builder_t::custom2_message_t : public custom2_t {};
class action_phase_t::builder_t::custom2_after_message_t : public custom2_t {};
class action_phase_t::builder_t::custom2_return_t : public custom2_t {};

// ---- what the later parts of an action install ----

/// Applies one ability to a wave.
using ability_kind_t =
    std::function<void(action_phase_t::builder_t&, const ability_record_t&, std::vector<target_state_t>&)>;
/// Applies an after-effect condition of the actor (950-956) to a wave.
using after_effect_t =
    std::function<void(action_phase_t::builder_t&, const condition_entry_t&, std::vector<target_state_t>&)>;
/// Builds the playback on the finished builder (after step E).
using playback_builder_t = std::function<void(action_phase_t&, action_phase_t::builder_t&)>;
struct summon_call_t;
/// Places a called appearance when the call ability's item is played.
using summon_placer_t = std::function<void(const summon_call_t&)>;
/// Plays the builder's item groups on the playback's timeline (the builder empties the list after).
using item_player_t = std::function<void(action_phase_t::builder_t&)>;

/// The kinds with code of their own: hits (63, 64), conditions and the other kinds (65-72, 79), and
/// the playback kinds (73-75, 77, 78). Every other kind (76 among them) does nothing.
bool is_dispatched_ability_kind(int32_t kind);

struct action_parts_t {
  /// By ability kind; a dispatched kind without an entry leaves the wave unresolved.
  std::map<int32_t, ability_kind_t> kinds;
  after_effect_t after_effect;
  playback_builder_t playback;
  summon_placer_t summon;
  item_player_t play_items;
};
/// The installed parts (all empty until their code installs them).
action_parts_t& action_parts();

/// Makes an action phase under the parent and runs its builder; empty (the phase taken out again)
/// when nothing was built.
std::shared_ptr<phase_t> make_action_phase(phase_t& parent, const action_phase_args_t& args);
/// Installs `make_action_phase` as the battle's action phase maker.
void install_action_phase();

}  // namespace kestrin::battle
