#pragma once
// Small records the battle's phases and turns share: click states, the
// cockpit state as built empty, the finalize phase made from an action
// request, and timed entries.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battle/system/bases.h"
#include "battle/system/grid.h"
#include "battle/system/phase_tree.h"
#include "battle/system/unit.h"

namespace kestrin::battle {

/// A click as the input phases see it.
struct click_t {
  bool pressed = false;
  bool released = false;
  /// Clears the click state.
  void reset() {
    pressed = false;
    released = false;
  }
};

/// A click with the screen position it was made at.
struct screen_click_t : click_t {
  /// The position that means "none".
  static constexpr int32_t no_position = INT32_MIN;
  int32_t x = no_position;
  int32_t y = no_position;
  /// Clears the click and forgets its position.
  void reset() {
    click_t::reset();
    x = no_position;
    y = no_position;
  }
  /// Every click is accepted.
  bool accepts() const { return true; }
};

/// The record through which a phase sets the cockpit displays in one go,
/// as built empty; the phases fill and apply it.
struct cockpit_state_t {
  /// One grid panel: its cells (absent: hidden) and its anchor cell (absent: no ripple).
  struct panel_t {
    std::optional<std::vector<grid_2>> cells;
    std::optional<grid_2> anchor;
  };
  /// Panels 0 to 5 with anchors; panel 6 has cells only.
  static constexpr size_t anchored_panels = 6;

  /// Built empty: every optional disengaged, the side scheme in the
  /// status-panel mode and the cockpit switch, grid-line mode 1.
  explicit cockpit_state_t(int32_t side_scheme) : status_mode(side_scheme), cockpit_switch(side_scheme) {}

  std::optional<grid_2> cursor_cell;
  bool camera_to_cursor = false;
  bool show_area = false;
  bool water_unit = false;
  bool show_grid_lines = false;
  int32_t status_mode;
  int32_t grid_line_mode = 1;
  int32_t cockpit_switch;
  panel_t panels[anchored_panels];
  std::optional<std::vector<grid_2>> panel6_cells;
  std::optional<grid_2> marker_cell;
  std::optional<int32_t> marker_image;
  bool affinity_at_cursor = false;
  std::shared_ptr<unit_t> affinity_subject;
  /// Units the state refers to (empty when built).
  std::vector<std::shared_ptr<unit_t>> units;
  std::optional<std::string> caption;
  std::shared_ptr<unit_t> focus_unit;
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
  std::deque<std::shared_ptr<action_request_t>> requests;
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
