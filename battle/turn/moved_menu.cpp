/*
 * Runs the command list of a unit that has moved and keeps the field below it clickable while the
 * unit's default action is highlighted. On opening, add_extra_rows fills `extra`, then
 * append_extra_rows moves those rows into the box and wraps its cursor callback. Cursor moves end
 * in on_highlight, which switches the field display and the grid cursor holds and leaves
 * `highlighted` for on_pick to work with. Command rows are recognised by the address of their
 * shared record, so a row must carry the member record itself and not a copy.
 */
#include "battle/turn/moved_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "app/dx/D3DFont.h"
#include "battle/drawer/comment_drawer.h"
#include "battle/drawer/grid_check.h"
#include "battle/drawer/grid_cursor.h"
#include "battle/drawer/grid_images.h"
#include "battle/phase/cockpit.h"
#include "battle/system/formulas.h"
#include "battle/system/frame_update.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "battle/turn/pc_main_phase.h"

namespace kestrin::battle {

namespace {

// The command numbers of the rows: every skill, return, the unlisted one, finish.
constexpr int32_t command_all = 2, command_return = 5, command_six = 6, command_finish = 7;
// The entries of the selection's command flags that enable them.
constexpr size_t may_do_default = 1, may_do_all_a = 2, may_do_all_b = 3, may_do_all_c = 4;
constexpr size_t may_do_finish = 5, may_do_return = 6;
// The developer switch that lists every command.
constexpr size_t every_command_switch = 1;
// The fallbacks of the command rows.
constexpr const char* all_fallback = "all";
constexpr const char* return_fallback = "return";
constexpr const char* finish_fallback = "finish";

// Stands for "something was highlighted" so that the next highlight always rebuilds the field.
const pc_skillitem_menu_phase_t::data_t& rebuild_mark() {
  // Its address is what counts: no menu entry lives there, so the comparison in on_highlight finds
  // a change even when the new row is null.
  static const pc_skillitem_menu_phase_t::data_t mark;
  return mark;
}

// A missing or hidden panel holds no cell, so cells left in a panel that was switched off do not
// count as targets.
bool holds(const drawer_t* drawer, grid_2 cell) {
  return drawer && drawer->visible &&
         std::find(drawer->cells.begin(), drawer->cells.end(), cell) != drawer->cells.end();
}

// A grid image drawer takes the image through its setter; any other drawer gets the number written
// straight into its draw arguments.
void show_marker_image(drawer_t& drawer, int32_t image) {
  if (auto* picture = dynamic_cast<grid_image_drawer_t*>(&drawer))
    picture->set_image(image);
  else
    drawer.args.image = image;
}

comment_drawer_t* comment_of(system_t* battle) {
  return battle ? dynamic_cast<comment_drawer_t*>(battle->comment.get()) : nullptr;
}

// The cell under the pointer (the grid cursor's while it is active), when it lies on the grid.
std::optional<grid_2> pointed_cell(system_t& battle) {
  const auto [position, valid] = battle.cursor_position();
  if (!valid || !std::isfinite(position.gx) || !std::isfinite(position.gy)) return std::nullopt;
  // Rounding must go down, not towards zero: a position of -0.4 becomes cell -1 and is rejected,
  // where a plain cast would turn it into cell 0 on the grid's edge.
  const grid_2 cell{static_cast<int32_t>(std::floor(position.gx)),
                    static_cast<int32_t>(std::floor(position.gy))};
  if (!cell.in_grid()) return std::nullopt;
  return cell;
}

// Assigns the step's arguments to the base part of the menu record and leaves the menu's own
// fields to be set after it. The caption stays at its default when the main phase is gone or has
// no unit selected.
pc_skillitem_menu_args_t moved_menu_args(const pc_step_args_t& step) {
  pc_skillitem_menu_args_t args;
  static_cast<pc_step_args_t&>(args) = step;
  args.command_enabled = true;
  const std::shared_ptr<pc_main_phase_t> owner = step.main.lock();
  if (owner && owner->unit_state && owner->unit_state->unit)
    args.menu_caption = owner->unit_state->unit->name();
  args.kind = skill_menu_kind_own;
  args.all_skills = false;
  return args;
}

}  // namespace

// The vote shares ownership of the counter, so the count it has to be given back to still exists
// when the request is destroyed.
cursor_request_t::cursor_request_t(std::shared_ptr<int32_t> counter) {
  vote.counter = std::move(counter);
  vote.set(1);
}

// ---- the cursor's updaters ----

pc_moved_menu_phase_t::updater_t::updater_t(system_t& battle, std::weak_ptr<phase_t> menu,
                                            std::string caption)
    : default_cursor_controller_updater_t(battle),
      phase(std::move(menu)),
      default_caption(std::move(caption)) {}

// The fixed image applies to selectable cells; for the rest the default updater decides, and it is
// told outright that the cell is not selectable.
int32_t pc_moved_menu_phase_t::updater_t::appearance(grid_2 cell, bool selectable, bool alternate) const {
  if (selectable) return moved_cursor_on_target;
  return default_cursor_controller_updater_t::appearance(cell, false, alternate);
}

// Starts from the default caption and replaces it only if the menu is still alive, has range
// errors, lists this cell among them and the error has a text. An error without text therefore
// leaves the default caption standing.
void pc_moved_menu_phase_t::updater_t::on_cell_changed(grid_2 cell) {
  std::string text = default_caption;
  const std::shared_ptr<phase_t> held = phase.lock();
  if (const auto* menu = dynamic_cast<const pc_moved_menu_phase_t*>(held.get()); menu && menu->range_errors) {
    const auto found = menu->range_errors->find(cell);
    if (found != menu->range_errors->end()) {
      std::string reason = grid_error_text(static_cast<int32_t>(found->second));
      if (!reason.empty()) text = std::move(reason);
    }
  }
  if (battle && battle->captions[0]) battle->captions[0]->set_text(text);
  on_cursor_cell(cell);
}

int32_t pc_moved_menu_phase_t::cursor_controller_updater_t::appearance(grid_2 /*cell*/, bool selectable,
                                                                       bool /*alternate*/) const {
  return selectable ? moved_cursor_on_target : moved_cursor_off_target;
}

// ---- the menu ----

pc_moved_menu_phase_t::pc_moved_menu_phase_t(const pc_skillitem_menu_args_t& args)
    : pc_skill_menu_phase_t(args),
      all_record(std::make_shared<cmd_enable_t>(command_all, false)),
      return_record(std::make_shared<cmd_enable_t>(command_return, false)),
      command6_record(std::make_shared<cmd_enable_t>(command_six, false)),
      finish_record(std::make_shared<cmd_enable_t>(command_finish, false)) {}

pc_moved_menu_phase_t::pc_moved_menu_phase_t(const pc_step_args_t& args)
    : pc_moved_menu_phase_t(moved_menu_args(args)) {}

pc_moved_menu_phase_t::~pc_moved_menu_phase_t() { release_cursor(); }

// Destroying the requests gives their votes back, so clearing the vector is the whole release.
// Calling it again with nothing held does nothing, which lets the destructor, on_top and
// on_highlight all use it freely.
void pc_moved_menu_phase_t::release_cursor() {
  stick_hold.reset();
  cursor_requests.clear();
}

// On losing the top the holds go first and `highlighted` is emptied before the base class reacts.
// On regaining it the base class runs first, then the view and grid cursor move to the unit, and
// the field display is rebuilt last so that it starts from the cursor's new cell.
void pc_moved_menu_phase_t::on_top(bool is_top) {
  if (!is_top) {
    release_cursor();
    highlighted = nullptr;
  }
  pc_skill_menu_phase_t::on_top(is_top);
  if (!is_top) return;
  if (const std::shared_ptr<unit_t> unit = commanded(); unit && system) {
    system->look_at_unit_if_free(unit);
    if (system->cursor_controller) {
      system->cursor_controller->set_cell(unit->cell, true);
      system->cursor_controller->repick = false;
    }
  }
  if (menu) {
    // Without the mark a command row, which gives a null row, would equal the null left by losing
    // the top, and on_highlight would return without resetting the field.
    highlighted = &rebuild_mark();
    on_highlight(menu->cursor_, row_of(menu->GetCurrentItem()));
  }
}

// Prepares the marker on the unit's own cell and installs the callback for cursor moves. The
// cockpit's caption is taken over as the updater's default text; a state without one gives an
// empty default.
void pc_moved_menu_phase_t::adjust_cockpit(cockpit_state_t& state) {
  state.focus_cursor = false;
  const std::shared_ptr<unit_t> unit = commanded();
  if (!system) return;
  if (unit && system->grid_images[own_cell_marker]) {
    drawer_t& marker = *system->grid_images[own_cell_marker];
    marker.set_single_cell(unit->cell);
    cursor_controller_updater_t marker_image(*system);
    show_marker_image(marker, marker_image.appearance(unit->cell, true, false));
  }
  std::string caption = state.caption.value_or(std::string());
  // The callback owns the updater, while the updater knows the menu only weakly. A stored callback
  // thus does not keep a closed menu alive.
  auto updater = std::make_shared<updater_t>(*system, weak_from_this(), std::move(caption));
  state.cursor_updater = [updater](grid_2 cell) { updater->on_cell_changed(cell); };
}

// Builds the command rows into `extra` without touching the box and returns how many there are.
// "return" needs a group flag other than 0, "all" needs the developer switch, and "finish" is
// added in every case. Rows and records are pushed in pairs, because append_extra_rows matches
// them by index.
int32_t pc_moved_menu_phase_t::add_extra_rows(std::vector<int32_t>& column_starts, int32_t /*count*/,
                                              D3DFont* font, std::deque<menu2::CMenu2Item>& /*rows*/) {
  extra = std::make_shared<param_t>();
  const std::shared_ptr<pc_main_phase_t> owner = main_phase();
  const std::shared_ptr<unit_t> unit = commanded();
  const bool* may_do = owner && owner->unit_state ? owner->unit_state->may_do : nullptr;
  const auto allowed = [may_do](size_t entry) { return may_do && may_do[entry]; };
  const auto add = [this](int32_t text, const char* fallback, const std::shared_ptr<cmd_enable_t>& record,
                          uint32_t flags) {
    const uint32_t colour = record->enabled ? data_t::colour_enabled : data_t::colour_disabled;
    extra->rows.push_back(
        menu2::CMenu2Item::CMenu2Item_color(flags, menu_text(text, fallback).c_str(), colour));
    extra->records.push_back(record);
  };
  if (unit && unit->group_flag != 0) {
    return_record->enabled = allowed(may_do_return);
    add(text_return_row, return_fallback, return_record, 0);
  }
  if (developer_switches()[every_command_switch] != 0) {
    all_record->enabled = allowed(may_do_all_a) || allowed(may_do_all_b) || allowed(may_do_all_c);
    add(text_all_row, all_fallback, all_record, 0);
  }
  finish_record->enabled = allowed(may_do_finish);
  // A forbidden "finish" is greyed and also flagged as disabled, whereas the two rows above show a
  // missing permission by colour alone.
  add(text_finish_row, finish_fallback, finish_record, finish_record->enabled ? 0u : menu_row_disabled);

  if (column_starts.size() >= 2 && font) {
    // A font's height may be stored as a negative number, hence the absolute value. The second
    // column is then pushed right for long command names: with height 16, a text 100 wide asks for
    // a start of at least 100 - 32 = 68.
    const int32_t height = std::abs(static_cast<int32_t>(font->LogFont.lfHeight));
    for (const menu2::CMenu2Item& row : extra->rows) {
      win32::SIZE size{0, 0};
      if (!row.text.empty()) font->MeasureText(&size, row.text.c_str());
      column_starts[1] = std::max(column_starts[1], static_cast<int32_t>(size.cx) - 2 * height);
    }
  }
  return static_cast<int32_t>(extra->rows.size());
}

// Moves the prepared rows into the box, so the texts in `extra` are used up afterwards while the
// records stay shared. `highlighted` is emptied first, since it may point at an entry of an
// earlier opening.
void pc_moved_menu_phase_t::append_extra_rows(menu2::CMenu2& box, std::deque<menu2::CMenu2Item>& /*rows*/) {
  highlighted = nullptr;
  if (extra) {
    for (size_t i = 0; i < extra->rows.size(); ++i) {
      menu2::CMenu2Item row = std::move(extra->rows[i]);
      // The row carries its record by its place in the data objects, as the built rows do.
      rows.push_back(extra->records[i]);
      // The number is one-based because it is read after the push: with four records already
      // present, the first command row carries 5.
      row.user = static_cast<uint32_t>(rows.size());
      box.AddItem(std::move(row));
    }
  }
  std::weak_ptr<phase_t> weak = weak_from_this();
  // The box's existing callback is moved into the new one before the assignment replaces it. Rows
  // with skill data still go to that preview, and other rows go to command_row_help; once the menu
  // is gone the callback does nothing.
  box.OnCursorMoved = [weak, skill_preview = std::move(box.OnCursorMoved)](menu2::CMenu2& menu,
                                                                           const menu2::Cell& cell) {
    const std::shared_ptr<phase_t> held = weak.lock();
    if (!held) return;
    auto& self = static_cast<pc_moved_menu_phase_t&>(*held);
    if (self.row_of(menu.item_at(cell))) {
      if (skill_preview) skill_preview(menu, cell);
    } else {
      self.command_row_help(menu, cell);
    }
  };
}

// Finds the texts by comparing record addresses. A row with no known record keeps both ids at 0,
// so its name stays empty and the comment box is not written here.
void pc_moved_menu_phase_t::command_row_help(menu2::CMenu2& box, const menu2::Cell& cursor) {
  const std::shared_ptr<virtual_t> record = row_data(box.item_at(cursor));
  int32_t name_id = 0, help_id = 0;
  if (record && record == all_record) {
    name_id = text_all_row;
    help_id = text_all_help;
  } else if (record && record == return_record) {
    name_id = text_return_row;
    help_id = text_return_help;
  } else if (record && record == finish_record) {
    name_id = text_finish_row;
    help_id = text_finish_help;
  }
  const std::string name = name_id ? menu_text(name_id, "") : std::string();
  const std::string help = help_id ? menu_text(help_id, "") : std::string();
  // The null row takes down the default action's field display and gives back its cursor holds.
  on_highlight(cursor, nullptr);
  if (!name.empty()) {
    if (comment_drawer_t* comment = comment_of(system)) {
      comment->comment_text = help.empty() ? name : name + "\n" + help;
      comment->comment_lines.clear();
      comment->comment_images.clear();
    }
  }
  clear_preview(!name.empty(), false, false, false, false);
}

// Reduces the highlight to two states, the default action or nothing, and acts only when that
// state changes. Moving between two ordinary skills therefore leaves the field untouched, since
// both count as null.
void pc_moved_menu_phase_t::on_highlight(const menu2::Cell& /*cursor*/, const data_t* row) {
  const std::shared_ptr<unit_t> unit = commanded();
  if (row && (!unit || !row->action || row->action != unit->default_action_skill())) row = nullptr;
  if (row == highlighted) return;
  highlighted = row;
  if (!unit || !system) return;
  system_t& battle = *system;
  drawer_t* own_panel = battle.grid_panels[own_cell_panel].get();
  drawer_t* marker = battle.grid_images[own_cell_marker].get();
  drawer_t* cursor_image = battle.grid_images[0].get();
  if (!row) {
    if (own_panel) own_panel->set_visible(false);
    if (marker) marker->set_visible(false);
    if (cursor_image) cursor_image->set_single_cell(unit->cell);
    battle.grid_cursor.image = moved_cursor_off_target;
    release_cursor();
    if (battle.captions[0]) battle.captions[0]->set_text(unit->name());
    if (battle.small_status) {
      battle.small_status->set_status_unit(unit);
      battle.small_status->set_visible(true);
    }
    return;
  }
  if (battle.cursor_controller) {
    // This pointer addresses the count inside the controller but shares ownership of the
    // controller itself, so a request still held keeps the controller alive. The loop takes as
    // many holds as are needed to reach 1: two from a count of -1, none if it is already active.
    const std::shared_ptr<int32_t> counter(battle.cursor_controller, &battle.cursor_controller->active_count);
    while (battle.cursor_controller->active_count < 1)
      cursor_requests.push_back(std::make_unique<cursor_request_t>(counter));
  }
  if (own_panel) {
    own_panel->set_single_cell(unit->cell);
    own_panel->set_visible(true);
  }
  if (marker) {
    marker->set_single_cell(unit->cell);
    show_marker_image(*marker, moved_cursor_off_target);
    marker->set_visible(true);
  }
  // The grid cursor's own cell is the fallback when the pointer is off the grid; in that case the
  // cursor image is not moved either.
  grid_2 at = battle.grid_cursor.cell;
  if (const std::optional<grid_2> pointed = pointed_cell(battle)) {
    at = *pointed;
    if (cursor_image) cursor_image->set_single_cell(at);
  }
  const bool on_target = at == unit->cell || holds(battle.grid_panels[moved_target_panel].get(), at);
  battle.grid_cursor.image = on_target ? moved_cursor_on_target
                                       : system_t::default_cursor_controller_updater_t(battle).appearance(
                                             at, false, unit->ground_move < unit->water_move);
  if (auto* cursor = dynamic_cast<grid_cursor_t*>(battle.cursor_controller.get()))
    stick_hold = cursor->stick_lock();
}

// Settles a click on the field. Target cells are tested before the unit's own cell, so where the
// two overlap the action wins over "finish". The result says whether the click hit one of these
// cells: a refused action on a target still returns true, while a click elsewhere returns false.
bool pc_moved_menu_phase_t::on_pick() {
  // Executing the command can change the phases, so this reference keeps the menu alive until the
  // method has returned.
  const std::shared_ptr<phase_t> self = shared_from_this();
  const std::shared_ptr<pc_main_phase_t> owner = main_phase();
  const std::shared_ptr<unit_t> unit = commanded();
  const std::optional<grid_2> cell = highlighted && system ? pointed_cell(*system) : std::nullopt;
  if (!cell || !owner || !unit || !owner->unit_state) {
    play_menu_sound(se_refused);
    return false;
  }
  if (holds(system->grid_panels[moved_target_panel].get(), *cell)) {
    // `highlighted` is a bare pointer; looking it up among the entries gives an owning one and
    // catches a pointer that no longer belongs to the list.
    std::shared_ptr<data_t> row;
    for (const std::shared_ptr<data_t>& entry : entries)
      if (entry.get() == highlighted) row = entry;
    const skill_record_t* skill = row ? row->action : nullptr;
    if (!skill) {
      play_menu_sound(se_refused);
      return true;
    }
    unit_state_t& state = *owner->unit_state;
    if (row->item) state.choice[2] = row->item->first;
    if (skill->flags_a & skill_menu_flag_a::call) {
      // The call menu opens as from the row's decision.
      pc_skillitem_menu_phase_t::on_row_decided(*row);
      return true;
    }
    command_flags_t flags{};
    // The permission is asked for again at the click instead of relying on how the row was drawn.
    unit->notify_side_sets(flags);
    if (!flags[may_do_default]) {
      play_menu_sound(se_refused);
      return true;
    }
    // The selection has to be filled in before execute_command runs, as the command receives just
    // the main phase, the menu and the cell.
    prepare_selection(state, unit, *row, state.choice[2]);
    play_menu_sound(execute_command(*owner, self, *cell) ? se_decide : se_refused);
    return true;
  }
  if (holds(system->grid_panels[own_cell_panel].get(), *cell)) {
    on_row_decided(*finish_record);
    return true;
  }
  play_menu_sound(se_refused);
  return false;
}

// Offers the row to the opener's dispatcher first and falls back to the skill menu if the opener
// is gone or declines. on_pick also comes through here for "finish", so the check for the greyed
// row covers clicks on the unit's own cell too.
void pc_moved_menu_phase_t::on_row_decided(virtual_t& value) {
  const std::shared_ptr<phase_t> self = shared_from_this();
  // A greyed "finish" is no choice, whichever way it is decided.
  if (&value == finish_record.get() && !finish_record->enabled) {
    play_menu_sound(se_refused);
    return;
  }
  if (const std::shared_ptr<pc_command_menu_phase_t> opener = dispatcher.lock();
      opener && opener->dispatch(value, *this, menu.get())) {
    play_menu_sound(se_decide);
    return;
  }
  pc_skill_menu_phase_t::on_row_decided(value);
}

// The unit's state is restored before the base class cancels, while the main phase can still be
// reached from this menu.
bool pc_moved_menu_phase_t::on_cancel() {
  const std::shared_ptr<phase_t> self = shared_from_this();
  if (const std::shared_ptr<pc_main_phase_t> owner = main_phase())
    if (owner->unit_state && owner->unit_state->unit) owner->unit_state->restore();
  return pc_skill_menu_phase_t::on_cancel();
}

}  // namespace kestrin::battle
