#include "battle/phase/cockpit.h"

#include <algorithm>
#include <cfloat>
#include <exception>
#include <limits>
#include <map>
#include <vector>

#include "battle/system/battle_events.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/unit_body.h"

namespace kestrin::battle {

namespace {

// The panels that carry a parameter (the last one never does).
constexpr size_t cockpit_parameter_panels = cockpit_state_t::panel_count - 1;
// The time step that brings a rebuilt panel's animation to its first frame.
constexpr double cockpit_first_step = DBL_MIN;
// Side schemes: the small status panel always shown, never shown.
constexpr int32_t cockpit_scheme_status_shown = 1;
constexpr int32_t cockpit_scheme_status_hidden = 0;
// Grid-line modes: the flag set, the flag kept.
constexpr int32_t cockpit_line_mode_set = 1;
constexpr int32_t cockpit_line_mode_keep = 2;
// The preview model's look folder.
constexpr const char* cockpit_preview_folder = "unit\\";

void cockpit_raise(int32_t& version) {
  if (++version == 0) version = 1;
}

bool cockpit_cell_less(const grid_2& a, const grid_2& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }

// Panels that share a parameter run their animations in step.
void cockpit_bring_in_step(const std::vector<drawer_t*>& group) {
  for (drawer_t* d : group) {
    if (d->version == d->built_version) continue;
    d->rebuild();
    d->update(cockpit_first_step);
  }
  double start = 0.0;
  for (const drawer_t* d : group) start = std::max(start, d->anime_clock());
  for (drawer_t* d : group) {
    if (d->anime_start == start) continue;
    d->anime_start = start;
    cockpit_raise(d->version);
  }
}

void cockpit_show_preview(const cockpit_state_t::preview_t& preview, system_t& battle) {
  if (preview.model.empty()) return;
  preview_request_t request;
  request.battle = &battle.board;
  request.model = cockpit_preview_folder + preview.model;
  request.scale = preview.scales[0] * preview.scales[1] * preview.scales[2];
  request.gx = preview.gx;
  request.gy = preview.gy;
  request.direction = preview.direction;
  if (preview.flags & cockpit_state_t::preview_t::raised_flag) request.elevation = preview.height;
  // A look that cannot be loaded must not reach the phase that applied the record.
  try {
    battle.preview_model = unit_body_services().make_preview(request);
  } catch (const std::exception& e) {
    log_error(e);
    battle.preview_model.reset();
  }
}

}  // namespace

std::optional<grid_2> apply_panel(drawer_t& drawer, const cockpit_state_t::panel_t& entry,
                                  bool use_parameter) {
  // Every call begins the animation again.
  cockpit_raise(drawer.version);
  drawer.anime_start = std::numeric_limits<double>::quiet_NaN();
  if (!entry.cells) {
    drawer.set_visible(false);
    return std::nullopt;
  }
  const bool with = use_parameter && entry.parameter.has_value();
  if (with) {
    if (!drawer.has_parameter) {
      drawer.has_parameter = true;
      cockpit_raise(drawer.version);
    }
  } else if (drawer.has_parameter) {
    drawer.has_parameter = false;
    drawer.anime_start = std::numeric_limits<double>::quiet_NaN();
    cockpit_raise(drawer.version);
  }
  drawer.set_cells(with ? *entry.parameter : grid_2{0, 0}, *entry.cells);
  drawer.set_visible(true);
  if (with) return *entry.parameter;
  return std::nullopt;
}

void apply(const cockpit_state_t& state, system_t& battle) {
  // 1-2. The seven panels; those with one parameter are brought to one start value.
  std::map<grid_2, std::vector<drawer_t*>, decltype(&cockpit_cell_less)> groups(&cockpit_cell_less);
  for (size_t i = 0; i < cockpit_state_t::panel_count; ++i) {
    drawer_t* panel = battle.grid_panels[i].get();
    if (!panel) continue;
    if (const std::optional<grid_2> joined =
            apply_panel(*panel, state.panels[i], i < cockpit_parameter_panels))
      groups[*joined].push_back(panel);
  }
  for (const auto& [parameter, group] : groups)
    if (group.size() >= 2) cockpit_bring_in_step(group);

  // 3. The affinity panel (the affinity markers), rebuilt only when its visibility changes.
  if (affinity_marks_t* affinity = battle.affinity_marks.get()) {
    bool shown = false;
    if (state.affinity_follows_cursor) {
      affinity->set_subject(nullptr, 0, nullptr);
      shown = state.cursor_panel;
    } else if (state.affinity_unit) {
      affinity->set_subject(state.affinity_unit, state.affinity_skill, nullptr);
      shown = true;
    }
    affinity->set_shown(shown);
  }

  // 4. The range area.
  if (drawer_t* range = battle.range_drawer()) {
    if (state.range_cell) {
      range->set_single_cell(*state.range_cell);
      if (state.range_param) range->set_image(*state.range_param);
      range->set_visible(true);
    } else {
      range->set_visible(false);
    }
  }

  // 5. The second area, the cursor and cell-height panels, the cursor mode, the small status panel.
  if (drawer_t* second = battle.second_area_drawer()) second->set_visible(false);
  if (drawer_t* cursor = battle.cursor_panel()) cursor->set_visible(state.cursor_panel);
  battle.cursor_mode = state.cursor_mode;
  if (battle.height_drawer) battle.height_drawer->set_visible(state.cursor_panel);
  if (battle.small_status) {
    const bool status = state.side_scheme == cockpit_scheme_status_shown    ? true
                        : state.side_scheme == cockpit_scheme_status_hidden ? false
                                                                            : state.cursor_panel;
    battle.small_status->set_visible(status);
  }

  // 6-7. The grid cursor (clamped into the grid by the cursor) and the camera on it.
  if (grid_cursor_base_t* cursor = battle.cursor_controller.get()) {
    if (state.cursor_cell) {
      std::function<void(grid_2)> updater = state.cursor_updater;
      if (!updater) {
        updater = [defaults =
                       system_t::default_cursor_controller_updater_t(battle, state.affinity_follows_cursor)](
                      grid_2 cell) mutable { defaults.on_cursor_cell(cell); };
      }
      cursor->set_cell(*state.cursor_cell, std::move(updater));
    }
    if (state.focus_cursor) cursor->centre_camera(false);
  }

  // 8. The grid lines.
  if (battle.grid_lines) {
    battle.grid_lines->set_visible(state.grid_lines);
    battle.refresh_grid_lines();
  }

  // 9. The camera follows the unit's body, or nothing.
  const bool follows = state.camera_unit && state.camera_unit->puppet();
  if (follows)
    unit_body_services().follow_with_camera(*state.camera_unit, cockpit_follow_time);
  else
    battle.follow(nullptr, cockpit_follow_time);

  // 10. The grid lines' mode flag.
  if (battle.grid_lines) {
    if (state.grid_line_mode == cockpit_line_mode_set)
      battle.grid_lines->line_mode = true;
    else if (state.grid_line_mode != cockpit_line_mode_keep)
      battle.grid_lines->line_mode = false;
  }

  // 11. The cursor-reason caption (the caption replaces its text only when it differs).
  if (battle.captions[0]) battle.captions[0]->set_text(state.caption.value_or(std::string()));

  // 12. The condition marks.
  if (state.marks_scheme == 0 || state.marks_scheme == 1) battle.board.cockpit_shown = state.marks_scheme == 1;

  // 13. The comment box.
  if (battle.comment) battle.comment->set_visible(false);

  // 14-15. The preview model is replaced.
  battle.preview_model.reset();
  if (state.preview) cockpit_show_preview(*state.preview, battle);
}

void apply_empty_cockpit(system_t* battle) {
  if (!battle) return;
  apply(cockpit_state_t(battle->board.side_scheme), *battle);
}

}  // namespace kestrin::battle
