#pragma once
// Small records the battle's phases and turns share: the cockpit state
// record, the finalize phase made from an action request, and
// timed entries.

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

/// The phase manager as a phase sees it.
class phase_manager_t;

/// What an action request hands to its finalize phase.
struct finalize_request_t {
  phase_manager_t* manager = nullptr;
  std::weak_ptr<unit_t> weak_unit;
  std::shared_ptr<unit_t> unit;
  uint8_t flag = 0;
  /// Entries still pending when the action ends.
  std::vector<int32_t> pending;
};

/// The phase that ends an action: a copy of what its request, or the posted arguments, hold.
class finalize_phase_t : public phase_t {
 public:
  explicit finalize_phase_t(const finalize_request_t& request)
      : phase_t(phase_args_t{request.manager, 0}),
        weak_unit(request.weak_unit),
        unit(request.unit),
        flag(request.flag),
        second_flag(0),
        pending(request.pending) {}
  explicit finalize_phase_t(const finalize_args_t& args)
      : phase_t(args),
        weak_unit(args.unit),
        unit(args.unit),
        flag(args.skip_low_life ? 1 : 0),
        second_flag(0),
        voices(args.voices),
        requests(args.requests) {}

  /// An action's finalize settles after its unit; one made with its lists empty (the upkeep's)
  /// has nothing to settle until the finalize steps are built.
  bool start() override { return unit != nullptr || !requests.empty(); }
  /// While top: lets fainted units fall, judges the battle, pushes the life blocks' commands on
  /// the parent and ends (faint.cpp); the steps of the later floor are not here yet.
  bool update(double seconds, bool consumed, bool top) override;

  std::weak_ptr<unit_t> weak_unit;
  std::shared_ptr<unit_t> unit;
  /// Set: the low-life script is skipped.
  uint8_t flag;
  uint8_t second_flag;
  std::vector<int32_t> pending;
  std::shared_ptr<voice_set_t> voices;
  std::deque<action_request_t> requests;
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
