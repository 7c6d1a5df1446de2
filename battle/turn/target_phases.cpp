/*
 * Runs the last step of a chosen action: either a cell is picked on the grid, or a yes/no question
 * confirms use where the unit stands. Both phases read the choice from the main phase's unit_state
 * when they come on top, compute the range, fill a cockpit_state_t and apply it to the system. The
 * target phase also installs an updater that rewrites the caption and returns the covered cells as
 * the cursor moves. Deciding checks the cell against the panel already drawn and then calls
 * execute_command, so the display has to be applied before a decision can succeed.
 */
#include "battle/turn/target_phases.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "app/SettingQueries.h"
#include "battle/drawer/grid_images.h"
#include "battle/phase/cockpit.h"
#include "battle/phase/utility.h"
#include "battle/system/bytes.h"
#include "battle/system/formulas.h"
#include "battle/system/services.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/skill_targets.h"
#include "engine/Skin.h"

namespace kestrin::battle {

namespace {

// The "btlRace" field of the ground move; the water move follows it.
constexpr size_t spirit_moves_at = 16;
// The step that keeps a negative turn count positive without changing it modulo 4.
constexpr float direction_wrap = 262144.0f;

// Null when the main phase is gone or has no unit state. A non-null result therefore also proves
// that both exist, and callers dereference owner->unit_state on the strength of that test alone.
std::shared_ptr<unit_t> selected_unit(const std::shared_ptr<pc_main_phase_t>& main) {
  return main && main->unit_state ? main->unit_state->unit : nullptr;
}

// The fallback serves only when no text comes back at all; a text that is present but empty is
// returned as it is.
std::string text_or_fallback(int32_t id, const char* fallback) {
  return btl_text_format(id, {}).value_or(fallback);
}

// The caption of an action the unit cannot carry out now.
std::string cannot_act_caption(const skill_record_t& action) {
  const bool item = action.kind == item_kind_first || action.kind == item_kind_second;
  return text_or_fallback(item ? text_cannot_use_item : text_cannot_act, cannot_act_fallback);
}

void fixed_next_frame(system_t& battle) {
  battle.first_frame = true;
  skin_services().arm_flagged_objects();
}

// A spirit's record and moves for the range check, when the selection's target is one.
std::optional<placed_unit_t> placed_spirit(const call_target_t* spirit) {
  // A target that is no spirit, or a spirit without a unit record, gives no placed unit, and the
  // range is then computed with a null one. A missing race record is tolerated: the moves keep
  // their defaults.
  if (!spirit || !spirit->record) return std::nullopt;
  unit_moves_t moves;
  if (spirit->race) {
    moves.ground = le_u16(spirit->race->bytes.data() + spirit_moves_at);
    moves.water = le_u16(spirit->race->bytes.data() + spirit_moves_at + 2);
  }
  return placed_unit_t{spirit->record, moves};
}

cockpit_state_t::preview_t spirit_preview(const unitinf_t& record, grid_2 cell, int32_t direction) {
  cockpit_state_t::preview_t preview;
  const unit_model_t model = unit_model_of(record);
  preview.model = chara_image_name(model.image);
  // A record without a usable scale shows the model at its own size.
  preview.scales[0] = std::isfinite(model.scale) && model.scale > 0.0f ? model.scale : 1.0f;
  const grid_position_t at(cell);
  preview.gx = at.gx;
  preview.gy = at.gy;
  preview.direction = direction;
  return preview;
}

}  // namespace

// The y difference is negated because y grows downwards while atan2 counts its angle upwards; the
// angle is then measured from smaller y in quarter turns. From (5,5) to (6,5) the angle is 0 and v
// is 1; to (5,6) the angle is minus a quarter turn and v is 2. Equal cells also give angle 0, so
// they yield 1 and not the fallback.
int32_t direction_towards(grid_2 from, grid_2 to, int32_t fallback) {
  const float dx = static_cast<float>(to.x - from.x);
  const float dy = static_cast<float>(to.y - from.y);
  const float quarter = std::numbers::pi_v<float> / 2.0f;
  float v = (quarter - std::atan2(-dy, dx)) / quarter;
  // The remainder of a negative number would be negative in C++, so v is shifted by a multiple of
  // 4 first. For dx -2 and dy -1, v is about -0.70, becomes about 262143.30, rounds to 262143 and
  // leaves 3.
  if (v < 0.0f) v += direction_wrap;
  const float rounded = std::trunc(v + 0.5f);
  // Written as a negated range test so that NaN, which fails each comparison, also takes the
  // fallback before the cast to an integer.
  if (!(rounded >= 0.0f && rounded < direction_wrap * 2.0f)) return fallback;
  const int32_t d = static_cast<int32_t>(rounded) % 4;
  return d >= 0 && d <= 3 ? d : fallback;
}

std::string action_display_name(const skill_record_t& action) {
  const std::optional<name_entry_t> entry = btl_name_entry(action.id);
  if (!entry) return {};
  return btl_name_format(action.id, entry->texts[0]);
}

// ---- target selection ----

pc_target_phase_t::updater_t::updater_t(system_t& battle, std::weak_ptr<unit_t> user,
                                        const skill_record_t* skill, std::string caption,
                                        std::weak_ptr<grid_reasons_t> refused)
    : default_cursor_controller_updater_t(battle),
      unit(std::move(user)),
      action(skill),
      base_caption(std::move(caption)),
      reasons(std::move(refused)) {}

// The text starts from base_caption on each call, so a refusal reason disappears once the cursor
// leaves the refused cell. The reasons are watched weakly: after the phase has gone, the base
// caption is shown.
std::vector<grid_2> pc_target_phase_t::updater_t::operator()(grid_2 cell, bool selectable) const {
  std::string text = base_caption;
  if (const std::shared_ptr<grid_reasons_t> refused = reasons.lock()) {
    const auto found = refused->find(cell);
    if (found != refused->end()) {
      std::string reason = grid_error_text(static_cast<int32_t>(found->second));
      // A reason code without a text leaves the base caption in place instead of blanking it.
      if (!reason.empty()) text = std::move(reason);
    }
  }
  if (battle && battle->captions[0]) battle->captions[0]->set_text(text);
  if (!action) return {cell};
  // The single-cell flag matters only on a cell that cannot be selected; a selectable cell shows
  // the full area either way. The direction is passed by address and belongs to the updater, so a
  // value written there lasts until the next call.
  if (selectable || (action->flags_b & skill_flag2_single_cell) == 0)
    return area_cells(unit.lock(), action, cell, &direction);
  return {cell};
}

pc_target_phase_t::pc_target_phase_t(const args_t& args)
    : pc_cmd_sub_phase_t<grid_input_phase_t>(args), main(args.main), can_act(args.can_act) {
  dispatcher = args.dispatcher;
}

void pc_target_phase_t::on_top(bool is_top) {
  grid_input_phase_t::on_top(is_top);
  if (!is_top || !system) return;
  const std::shared_ptr<pc_main_phase_t> owner = main.lock();
  const std::shared_ptr<unit_t> u = selected_unit(owner);
  if (!u || !owner->unit_state->action) return;
  unit_state_t& s = *owner->unit_state;
  const skill_record_t& action = *s.action;

  // This copy of the shared pointer keeps the target alive for the rest of the method, since
  // spirit below is a raw pointer into it.
  const std::shared_ptr<virtual_t> candidate = s.target;
  const auto* spirit = dynamic_cast<const call_target_t*>(candidate.get());
  // Only x marks an unset cell, so both a target and a real x are needed before the stored cell is
  // used.
  const bool placed = candidate && s.target_cell.x != field::no_cell_x;
  // Created once and reused each time the phase returns to the top.
  if (!reasons) reasons = std::make_shared<grid_reasons_t>();
  const std::optional<placed_unit_t> as_placed = placed_spirit(spirit);
  const range_result_t range =
      range_cells_at(u, &action, as_placed ? &*as_placed : nullptr, false, reasons.get());
  // Has to be set before target_panel() is called below, because the panel index is derived from
  // it.
  friendly = (action.flags_b & skill_flag2_friendly) != 0;

  std::string caption;
  if (placed) {
    const std::string name = spirit && spirit->record ? spirit->record->name() : std::string();
    caption = cut_caption(btl_text_format(text_call_target, {name}).value_or(std::string()));
  } else if (can_act) {
    caption = s.caption;
  } else {
    caption = cannot_act_caption(action);
  }
  const grid_2 h = placed ? s.target_cell : u->cell;

  cockpit_state_t state(system->board.side_scheme);
  state.cursor_cell = h;
  state.focus_cursor = true;
  state.cursor_panel = true;
  state.grid_lines = true;
  state.cursor_mode = u->ground_move < u->water_move ? 1 : 0;
  // Targets go to this panel and refused cells to the one after it: 0 and 1 for a friendly action,
  // 3 and 4 for a hostile one.
  const size_t shown = target_panel();
  state.panels[shown].cells = range.targets;
  state.panels[shown].parameter = h;
  state.panels[shown + 1].cells = range.rejected;
  auto updater = std::make_shared<updater_t>(*system, u, &action, caption, reasons);
  // The lambda owns the updater, which therefore lives as long as the cockpit holds the callback,
  // while the unit and the reasons inside it are only watched.
  state.cursor_updater = [updater](grid_2 cell) { updater->on_cursor_cell(cell); };
  state.affinity_unit = u;
  state.affinity_skill = action.id;
  state.caption = caption;
  if (placed && spirit && spirit->record)
    state.preview = spirit_preview(*spirit->record, h, direction_towards(u->cell, h, u->facing));
  apply(state, *system);

  const uint32_t f = action.flags_a;
  // With both flags set (0x80010000) and no placed target, the search for a target is left out.
  // Adding the empty-standable bit (0x80010040) or a placed target brings it back, but pick_units
  // is then false because the no-aim bit is still set.
  const bool skip =
      (f & skill_flag_no_aim) && (f & skill_flag_pick_units) && !(f & skill_flag_empty_standable) && !placed;
  bool aimed = false;
  if (!skip) {
    const uint32_t mask = npc_skill::effective_target_mask(action, system->mode_value);
    const int32_t viewer = u->group;
    const auto alive_in_group = [mask, viewer](const std::shared_ptr<unit_t>& other) {
      return other && other->life >= 1.0f &&
             group_mask_matches(other->group, other->group_flag, mask, viewer);
    };
    const bool pick_units = (f & skill_flag_pick_units) && !(f & skill_flag_no_aim);
    aimed = update_cursor_view(*this, u, range.targets, h, pick_units, alive_in_group);
  }
  // Reached when the search was left out or found nothing: the view is then set on h alone, with a
  // filter that accepts any unit.
  if (!aimed) {
    const auto any = [](const std::shared_ptr<unit_t>&) { return true; };
    update_cursor_view(*this, u, {h}, h, true, any);
  }
  fixed_next_frame(*system);
}

bool pc_target_phase_t::on_decide(grid_2 cell) {
  // Keeps the phase alive until the method returns, even if closing it or executing the command
  // releases its other owners.
  const std::shared_ptr<phase_t> self = shared_from_this();
  if (!can_act) return decide_and_close(*this);
  const std::shared_ptr<pc_main_phase_t> owner = main.lock();
  const drawer_t* overlay = system ? system->grid_panels[target_panel()].get() : nullptr;
  // The cell is looked up in the cells of the visible panel, not in a newly computed range, so
  // what the player sees is what can be chosen. The lookup relies on those cells being sorted.
  if (!owner || !overlay || !overlay->visible || !find_sorted_cell(cell, overlay->cells).second) {
    play_menu_sound(se_refused);
    return false;
  }
  // The result is false whether or not the command ran; only the sound differs.
  play_menu_sound(execute_command(*owner, self, cell) ? se_decide : se_refused);
  return false;
}

bool pc_target_phase_t::on_cancel() {
  const std::shared_ptr<phase_t> self = shared_from_this();
  // Resetting x makes the next on_top treat the target as not placed. The action and the target
  // itself stay in the unit state, unlike the confirmation's no, which clears the whole choice.
  if (const std::shared_ptr<pc_main_phase_t> owner = main.lock(); owner && owner->unit_state)
    owner->unit_state->target_cell = grid_2{field::no_cell_x, 0};
  return cancel_and_close(*this);
}

// Steps the cursor through the units standing on target cells. A false result hands back the unit
// it was given, which happens without a main phase, a system or a unit to pick.
cycle_result_t pc_target_phase_t::next_unit(const std::shared_ptr<unit_t>& unit, bool backwards) {
  const std::shared_ptr<pc_main_phase_t> owner = main.lock();
  if (!owner || !system) return {false, unit};
  const std::shared_ptr<phase_t> self = shared_from_this();
  // The candidates stand on the panel that shows this action's targets.
  std::vector<std::shared_ptr<unit_t>> candidates;
  if (const drawer_t* overlay = system->grid_panels[target_panel()].get()) {
    for (const std::shared_ptr<unit_t>& other : system->units)
      if (other && find_sorted_cell(other->cell, overlay->cells).second) candidates.push_back(other);
  }
  const std::shared_ptr<unit_t> u = pick_unit(*system, unit, std::move(candidates), backwards, true);
  if (!u) return {false, unit};
  grid_target_matches(*this, u, u->cell, false);
  if (system->cursor_controller) system->cursor_controller->repick = IsCursorAutoMove() != 0;
  const int32_t id = u->id;
  // Compares by id, captured by value, so the view accepts just the unit picked above.
  const auto same_id = [id](const std::shared_ptr<unit_t>& other) { return other && other->id == id; };
  update_cursor_view(*this, selected_unit(owner), {u->cell}, u->cell, true, same_id);
  play_menu_sound(se_decide);
  return {true, u};
}

// ---- the confirmation ----

pc_action_yes_no_phase_t::pc_action_yes_no_phase_t(const pc_action_yes_no_args_t& args)
    : yes_no_phase_t(args), main(args.main) {
  caption = args.caption;
  title = args.title;
  choice_mode = args.mode;
  centered = args.centered;
  yes_text = args.yes_text;
  no_text = args.no_text;
}

void pc_action_yes_no_phase_t::on_top(bool is_top) {
  yes_no_phase_t::on_top(is_top);
  if (!is_top || !system) return;
  const std::shared_ptr<pc_main_phase_t> owner = main.lock();
  const std::shared_ptr<unit_t> u = selected_unit(owner);
  if (!u || !owner->unit_state->action) return;
  unit_state_t& s = *owner->unit_state;
  const skill_record_t& action = *s.action;
  const bool can_act = choice_mode != 0;

  const auto* spirit = dynamic_cast<const call_target_t*>(s.target.get());
  const std::optional<placed_unit_t> as_placed = placed_spirit(spirit);
  // No reasons are collected here, as there is no cursor updater in this phase to show them.
  const range_result_t range = range_cells_at(u, &action, as_placed ? &*as_placed : nullptr, false, nullptr);
  const std::string text = can_act ? action_display_name(action) : cannot_act_caption(action);

  cockpit_state_t state(system->board.side_scheme);
  state.cursor_cell = u->cell;
  state.focus_cursor = true;
  state.cursor_panel = true;
  state.grid_lines = true;
  state.cursor_mode = u->ground_move < u->water_move ? 1 : 0;
  // The same pairing as in the target phase: the chosen panel for targets, the next one for
  // refused cells.
  const size_t shown = (action.flags_b & skill_flag2_friendly) ? friendly_target_panel : hostile_target_panel;
  state.panels[shown].cells = range.targets;
  state.panels[shown].parameter = u->cell;
  state.panels[shown + 1].cells = range.rejected;
  state.affinity_unit = u;
  state.affinity_skill = action.id;
  state.caption = text;
  apply(state, *system);

  if (drawer_t* area = system->grid_images[0].get()) {
    area->set_cells(u->cell, area_cells(u, &action, u->cell, nullptr));
    const int32_t image = can_act ? confirm_area_image : refused_area_image;
    // A grid image drawer takes its image through set_image; for another kind of drawer the number
    // is written straight into its arguments.
    if (auto* picture = dynamic_cast<grid_image_drawer_t*>(area))
      picture->set_image(image);
    else
      area->args.image = image;
    area->set_visible(true);
  }
}

bool pc_action_yes_no_phase_t::on_yes() {
  const std::shared_ptr<phase_t> self = shared_from_this();
  const std::shared_ptr<pc_main_phase_t> owner = main.lock();
  const std::shared_ptr<unit_t> u = selected_unit(owner);
  // The test of u comes first and also guards the dereference of owner, since a unit is found only
  // through a live main phase.
  const bool done = u && execute_command(*owner, self, u->cell);
  play_menu_sound(done ? se_decide : se_refused);
  return false;
}

bool pc_action_yes_no_phase_t::on_no() {
  const std::shared_ptr<phase_t> self = shared_from_this();
  // The choice is dropped before the phase ends, so the unit state no longer holds the action by
  // the time end() runs.
  if (const std::shared_ptr<pc_main_phase_t> owner = main.lock(); owner && owner->unit_state)
    owner->unit_state->clear_choice();
  end();
  // In mode 0 the question is only a notice that the action cannot be used, so closing it sounds
  // like a confirmation instead of a cancel.
  play_menu_sound(choice_mode != 0 ? se_cancel : se_decide);
  return true;
}

}  // namespace kestrin::battle
