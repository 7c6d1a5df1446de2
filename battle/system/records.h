#pragma once
// Small records the battle's phases and turns share: the cockpit state
// record, the finalize phase made from its arguments, and timed entries.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battle/system/action_request.h"
#include "battle/system/bases.h"
#include "battle/system/grid.h"
#include "battle/system/phase_tree.h"
#include "battle/system/unit.h"

namespace kestrin::battle {

/// The record through which a phase sets the cockpit in one go: built empty, filled with what the
/// phase wants shown, then applied (the phase floor's `apply`); applying the empty record resets it.
struct cockpit_state_t {
  /// The panels of the grid, in the battle's panel order.
  static constexpr size_t panel_count = 7;
  /// One panel: its cells (absent: hidden) and its parameter, the cell its ripple runs from
  /// (absent: none; the last panel's is never used).
  struct panel_t {
    std::optional<std::vector<grid_2>> cells;
    std::optional<grid_2> parameter;
  };
  /// The half-transparent model of a unit: its look ("unit\" and the model name), its scale
  /// factors, its flags (8: raised by the height), where it stands and its facing.
  struct preview_t {
    /// The flag that raises the model by its height.
    static constexpr uint32_t raised_flag = 8;
    std::string model;
    float scales[3] = {1.0f, 1.0f, 1.0f};
    uint32_t flags = 0;
    float height = 0.0f;
    float gx = 0.0f;
    float gy = 0.0f;
    int32_t direction = 0;
  };

  /// Built empty: every optional disengaged, both schemes the battle's side scheme, grid-line mode 1.
  explicit cockpit_state_t(int32_t battle_side_scheme)
      : side_scheme(battle_side_scheme), marks_scheme(battle_side_scheme) {}

  /// The updater handed to the grid cursor (empty: the battle's default one).
  std::function<void(grid_2)> cursor_updater;
  std::optional<grid_2> cursor_cell;
  bool focus_cursor = false;
  bool cursor_panel = false;
  uint8_t cursor_mode = 0;
  bool grid_lines = false;
  int32_t side_scheme;
  int32_t grid_line_mode = 1;
  std::optional<grid_2> range_cell;
  std::optional<int32_t> range_param;
  panel_t panels[panel_count];
  std::shared_ptr<unit_t> camera_unit;
  bool affinity_follows_cursor = false;
  std::shared_ptr<unit_t> affinity_unit;
  int32_t affinity_skill = 0;
  /// The cursor-reason caption's text.
  std::optional<std::string> caption;
  int32_t marks_scheme;
  std::optional<preview_t> preview;
  std::string text;
};

/// The phase that settles the battle after an action or an upkeep: waits for the next actor, plays
/// the events, fires the low-life scripts, lets the fallen fall, judges, plays the voices, starts the
/// next queued action, shows level changes, runs the life blocks and hands back to the player. Its
/// frame is the phase services' (without them it ends at its first update as top).
class finalize_phase_t : public phase_t {
 public:
  explicit finalize_phase_t(const finalize_args_t& args)
      : phase_t(args),
        acting_unit(args.unit),
        voices(args.voices),
        skip_low_life(args.skip_low_life),
        queued_requests(args.requests) {}
  bool update(double seconds, bool consumed, bool top) override;

  /// The unit whose action is settled (may be empty).
  std::weak_ptr<unit_t> acting_unit;
  /// The voices gathered during the action (may be empty).
  std::shared_ptr<voice_set_t> voices;
  /// Set: the low-life scripts are not looked at.
  bool skip_low_life;
  /// Set once the low-life table was looked at without an entry firing.
  bool low_life_done = false;
  /// The requests of the same action call still to be played.
  std::deque<action_request_t> queued_requests;
};

/// An entry of a timed queue: the object, a time that starts at 0, a value
/// and the object's order word.
template <class T>
struct timed_entry_t {
  std::shared_ptr<T> object;
  double time = 0.0;
  int32_t value = 0;
  int32_t order = 0;
};

/// Appends {object, 0, value, object's order word}; nothing for an empty object.
template <class T>
void add_timed_entry(std::vector<timed_entry_t<T>>& queue, int32_t value, std::shared_ptr<T> object) {
  if (!object) return;
  const int32_t order = object->order;
  queue.push_back({std::move(object), 0.0, value, order});
}

}  // namespace kestrin::battle
