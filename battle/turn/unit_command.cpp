/*
 * Carries a player unit's command from selection to the finalize that closes its turn. The
 * dispatcher snapshots the unit each time it comes on top, then opens position selection or, when
 * the unit may not move, the after-move menu. Position selection stores a route in the snapshot's
 * list_b, the walk queues that route on the unit's puppet, and the after-move menu follows once
 * the puppet is idle. These phases share the main phase's unit_state, so it must hold the right
 * unit before a new phase starts. Committing an action or ending the turn clears the root's
 * children first and pushes the next phase afterwards.
 */
#include "battle/turn/unit_command.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/Cursor.h"
#include "app/SettingQueries.h"
#include "battle/action/action_helpers.h"
#include "battle/action/puppet.h"
#include "battle/drawer/grid_check.h"
#include "battle/phase/cockpit.h"
#include "battle/phase/event_kinds.h"
#include "battle/phase/message_phases.h"
#include "battle/phase/spot_phases.h"
#include "battle/system/action_request.h"
#include "battle/system/battle_record.h"
#include "battle/system/collision.h"
#include "battle/system/formulas.h"
#include "battle/system/helpers.h"
#include "battle/system/posting.h"
#include "battle/system/queries.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/tunables.h"
#include "battle/system/unit.h"
#include "battle/system/unit_data.h"
#include "battle/turn/call_menu.h"
#include "battle/turn/move_area.h"
#include "battle/turn/moved_menu.h"
#include "battle/turn/npc_main_phase.h"
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/skill_menu.h"
#include "battle/turn/status_list.h"
#include "battle/turn/target_phases.h"
#include "engine/LogStream.h"
#include "engine/SkinField.h"

namespace kestrin::battle {

namespace {

// The group test's viewer of a side's selection: any.
constexpr int32_t any_viewer = -1;
// The grid-line stack the command's phases ask on.
constexpr int32_t command_line_stack = 0;
// The time the camera takes to let go of a unit.
constexpr float release_time = 2.0f;
// The fallbacks of the captions.
constexpr const char* decide_position_fallback = "Decide position of %s";
constexpr const char* cannot_move_fallback = "Cannot move anymore";
// The skill menu's caption when "btlText" has none.
constexpr const char* choice_skill_fallback = "Choice skill";
// The wait-action phase of "return": the camera follows, then the finalize.
constexpr int32_t return_finish_flags = 3;

// Uses shared_ptr's aliasing constructor: the result points at one counter but shares ownership of
// the whole camera controller. A vote that holds it therefore keeps the controller alive until the
// vote lets go of the pointer. Null when there is no battle or no controller.
std::shared_ptr<int32_t> control_counter(system_t* battle, int32_t camera_control_base_t::*count) {
  if (!battle || !battle->camera_controller) return nullptr;
  return {battle->camera_controller, &(battle->camera_controller.get()->*count)};
}

// Runs a one-unit list through the group test; a non-empty result means the unit passed for that
// side. A null unit is on no side.
bool on_side(const std::shared_ptr<unit_t>& unit, int32_t side) {
  return unit && !select({unit}, static_cast<uint32_t>(side), any_viewer).empty();
}

// A non-null result proves that the main phase and its unit_state both exist. Callers rely on
// this: they test just the unit and then dereference owner->unit_state.
std::shared_ptr<unit_t> selected(const std::shared_ptr<pc_main_phase_t>& main) {
  return main && main->unit_state ? main->unit_state->unit : nullptr;
}

void raise_grid_change(system_t* battle) {
  if (battle && battle->collision) battle->collision->advance_units_stamp();
}

// The cells a unit can move to: the free reachable cells of the range and its own, sorted.
std::vector<grid_2> reach_with_own(const std::vector<move_cell_t>& range, grid_2 own) {
  std::vector<grid_2> cells = free_reachable_cells(range);
  // The own cell may already be in the range, so duplicates are dropped below. std::unique removes
  // only neighbouring equals, which is why the sort has to come first.
  cells.push_back(own);
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  return cells;
}

// The text with its one name argument; the fallback pattern when the table has none or a pattern
// that asks for anything else.
std::string caption_with_name(int32_t id, const char* fallback, const std::string& name) {
  if (std::optional<std::string> text = btl_text_format(id, {name})) return cut_caption(std::move(*text));
  const std::string pattern = fallback;
  // The name is spliced in as plain text and not through a format call, so a percent sign inside a
  // name does no harm. With "Decide position of %s" and the name "Rook", at is 19 and the result
  // is "Decide position of Rook".
  const size_t at = pattern.find("%s");
  if (at == std::string::npos) return cut_caption(pattern);
  return cut_caption(pattern.substr(0, at) + name + pattern.substr(at + 2));
}

// The user value of the row of the receiving list that carries the record; 0 when it is no list's row.
uint32_t decided_item(phase_t& receiver, const virtual_t& record) {
  const auto* list = dynamic_cast<command_phase_t*>(&receiver);
  if (!list) return 0;
  // Rows are matched by address, so the record must be the very object the list holds; an equal
  // copy is not found. Positions count from 1, which keeps 0 free for "no row": the third row
  // gives 3.
  for (size_t i = 0; i < list->rows.size(); ++i)
    if (list->rows[i].get() == &record) return static_cast<uint32_t>(i + 1);
  return 0;
}

// Arms the battle's next frame as a fixed step and the pending flagged objects.
void fixed_next_frame(system_t& battle) {
  battle.first_frame = true;
  skin_services().arm_flagged_objects();
}

}  // namespace

// One table for the whole program, built on first use and returned by reference so that it can be
// filled in. A hook may be left empty, so test each one before calling it, as the code below does.
move_action_hooks_t& move_action_hooks() {
  static move_action_hooks_t hooks;
  return hooks;
}

// The limit counts bytes, not characters. Text within the limit comes back unchanged; longer text
// is cut at the last whole character that fits, so a two-byte character is never split.
std::string cut_caption(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t at = 0;
  while (at < text.size()) {
    // Without the unsigned cast a byte of 0x80 or more could be negative where char is signed, and
    // the lead-byte ranges below would never match.
    const auto lead = static_cast<unsigned char>(text[at]);
    // These are the Shift-JIS lead-byte ranges; such a byte and the one after it form one
    // character. Three two-byte characters with a limit of 5 advance at to 2 and then 4; the next
    // would end at 6, so 4 bytes remain.
    const size_t width = ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) ? 2 : 1;
    if (at + width > limit) break;
    at += width;
  }
  text.resize(at);
  return text;
}

// Reads the speed anew on each call. A missing entry yields the default 0, which lands in the same
// fallback as a negative, infinite or NaN value, so the result is usable for a walk in all these
// cases.
float pc_move_speed() {
  static uint32_t warned_battle = 0;
  const float speed = btl_config(player_move_speed_config, 0.0f);
  if (std::isfinite(speed) && speed > 0.0f) return speed;
  // The static remembers the battle last warned about, so a bad entry is logged once per battle
  // and not on every walk.
  if (warned_battle != battle_counter()) {
    warned_battle = battle_counter();
    log_line() << "warning: battle: the player's move speed (btlConfig " << player_move_speed_config
               << ") is missing or unusable; moving at " << move_action_speed;
  }
  return move_action_speed;
}

// ---- the dispatcher ----

pc_command_menu_phase_t::~pc_command_menu_phase_t() { grid_line_token.reset(); }

// Refuses to start without a selected unit. Clearing auto_entered matters: it tells on_top whether
// the phase is being entered or returned to.
bool pc_command_menu_phase_t::start() {
  dispatch_state = 0;
  auto_entered = false;
  const std::shared_ptr<unit_t> u = selected(main_phase());
  if (!u) return false;
  if (system) system->active_unit = u;
  return true;
}

void pc_command_menu_phase_t::on_end() {
  grid_line_token.reset();
  command_phase_t::on_end();
}

// Chooses what the next update does. State 0 is idle, 1 refuses with a sound and closes, 2 closes
// silently, 3 tries the move command and 4 opens the after-move menu. Nothing is pushed from here;
// the work waits for update.
void pc_command_menu_phase_t::on_top(bool is_top) {
  command_phase_t::on_top(is_top);
  if (!is_top) {
    dispatch_state = 0;
    return;
  }
  const std::shared_ptr<pc_main_phase_t> owner = main_phase();
  const std::shared_ptr<unit_t> u = selected(owner);
  if (!u || !system) {
    dispatch_state = 1;
    return;
  }
  // The unit's present cell and facing become the undo position.
  owner->unit_state = std::make_unique<unit_state_t>(u);
  // The snapshot is new, so a route or choice left in the previous unit_state is gone. References
  // into the old one must not be kept across this point.
  owner->unit_state->post_move_menu = false;
  grid_line_token = place_grid_line_request(*system, command_line_stack, true);
  command_flags_t flags{};
  u->notify_side_sets(flags);
  // Of these flags the dispatcher itself reads just the first, as whether the unit may move.
  std::copy(flags.begin(), flags.end(), owner->unit_state->may_do);
  // auto_entered is set once a step has been opened. Coming back on top with it set means that
  // step has closed, so the dispatcher closes too and does not open the same step again.
  dispatch_state = auto_entered ? 2 : (owner->unit_state->may_do[0] ? 3 : 4);
}

// Works the states as a cascade: 3 falls to 4 when the move step cannot open, 4 falls to 1 when
// the menu cannot open, and 1 and 2 both end the phase. A step that opens leaves early with
// auto_entered set.
bool pc_command_menu_phase_t::update(double seconds, bool consumed, bool is_top) {
  if (!is_top || dispatch_state == 0) return command_phase_t::update(seconds, consumed, is_top);
  // Held: the steps may clear the tree under this phase.
  const std::shared_ptr<phase_t> self = shared_from_this();
  const std::shared_ptr<pc_main_phase_t> owner = main_phase();
  if (dispatch_state == 3) {
    const bool may_move = owner && owner->unit_state && owner->unit_state->may_do[0];
    // A record made on the spot stands in for a menu row, so the automatic entry takes the same
    // path as a decision by the player. No menu is passed, and command 0 does not use one.
    cmd_enable_t move(0, may_move);
    if (dispatch(move, *this, nullptr)) {
      dispatch_state = 0;
      auto_entered = true;
      return true;
    }
    dispatch_state = 4;
  }
  if (dispatch_state == 4) {
    const std::shared_ptr<phase_t> up = parent();
    if (up && owner && owner->unit_state) {
      // The flag must be set before the push, so that the menu finds it, and put back if the push
      // fails. While it is set, a turn end or an action counts the unit as moved even on its
      // starting cell.
      const bool was = owner->unit_state->post_move_menu;
      owner->unit_state->post_move_menu = true;
      pc_step_args_t args;
      args.manager = manager;
      args.argument = argument;
      args.main = owner;
      args.dispatcher = std::static_pointer_cast<pc_command_menu_phase_t>(self);
      if (up->push<pc_moved_menu_phase_t>(args)) {
        if (system) system->follow(nullptr, release_time);
        dispatch_state = 0;
        auto_entered = true;
        return true;
      }
      owner->unit_state->post_move_menu = was;
    }
    dispatch_state = 1;
  }
  // State 2 arrives here as well and closes without a sound, since a step that was opened and left
  // is not a refusal.
  if (dispatch_state == 1) play_menu_sound(se_refused);
  dispatch_state = 0;
  auto_entered = false;
  end();
  return true;
}

void pc_command_menu_phase_t::on_row_decided(virtual_t& data) {
  play_menu_sound(dispatch(data, *this, menu.get()) ? se_decide : se_refused);
}

// Opens the phase for one command on the receiver, which may be this phase or another that passes
// its rows here. The result says whether something opened, and on_row_decided picks its sound from
// it. The command is remembered before it is checked, so even a refused one becomes last_command.
bool pc_command_menu_phase_t::dispatch(virtual_t& record, phase_t& receiver, menu2::CMenu2* from_menu) {
  const std::shared_ptr<pc_main_phase_t> owner = main_phase();
  auto* command = dynamic_cast<cmd_enable_t*>(&record);
  if (!command || !owner) return false;
  owner->command_memory.last_command = command->command;
  // Keeps the latest command other than the move. After command 2 and then 0, last_command is 0
  // while last_other_command is still 2.
  if (command->command != 0) owner->command_memory.last_other_command = command->command;
  const auto self = std::static_pointer_cast<pc_command_menu_phase_t>(shared_from_this());
  const std::shared_ptr<unit_t> u = selected(owner);
  switch (command->command) {
    case 0: {
      pc_point_phase_t::args_t args;
      args.manager = owner->manager;
      args.argument = owner->argument;
      args.main = owner;
      args.dispatcher = self;
      // A disabled move still opens the phase. It then shows the cannot-move caption and closes
      // when the player decides on a cell.
      args.can_move = command->enabled;
      if (!receiver.push<pc_point_phase_t>(args)) return false;
      if (u && u->life > 0.0f) u->play_voice(voice_move_step, 1.0f);
      return true;
    }
    case 2:
    case 3: {
      // Done before the push, while the receiver still shows the row that was decided.
      remember_menu_cursor(owner->command_memory, decided_item(receiver, record), from_menu);
      pc_skillitem_menu_args_t args;
      args.manager = owner->manager;
      args.argument = owner->argument;
      args.main = owner;
      args.dispatcher = self;
      args.command_enabled = command->enabled;
      args.menu_caption = menu_text(text_choice_skill, choice_skill_fallback);
      // Commands 2 and 3 share one menu phase and differ only in this flag and the kind derived
      // from it. A disabled command still opens the menu and passes its state along.
      args.all_skills = command->command == 2;
      args.kind = args.all_skills ? skill_menu_kind_all : skill_menu_kind_own;
      return receiver.push<pc_skill_menu_phase_t>(args) != nullptr;
    }
    case 5: {
      // Unlike the move and skill commands, this one opens nothing when disabled. It also needs a
      // pc_unit_t, because the answer reads race, level and linked unit from it.
      if (!command->enabled) return false;
      remember_menu_cursor(owner->command_memory, decided_item(receiver, record), from_menu);
      auto* pc = dynamic_cast<pc_unit_t*>(u.get());
      if (!pc) return false;
      const std::string title = pc->unit_data() ? pc->unit_data()->name : std::string();
      const std::shared_ptr<yes_no_phase_t> question = ask_with_caption(
          receiver, *this,
          cut_caption(btl_text_format(text_return_question, {u->name()}).value_or(std::string())), title);
      if (!question) return false;
      // The question stores the actions set below, so a strong pointer to it in a capture would
      // form a cycle and keep it alive for good. The receiver and the unit may also be gone by the
      // time of the answer, hence the check after each lock.
      std::weak_ptr<phase_t> weak_receiver = receiver.weak_from_this();
      std::weak_ptr<yes_no_phase_t> weak_question = question;
      std::weak_ptr<unit_t> weak_unit = u;
      question->yes_action = [weak_receiver, weak_question, weak_unit] {
        const std::shared_ptr<phase_t> receiving = weak_receiver.lock();
        const std::shared_ptr<yes_no_phase_t> asked = weak_question.lock();
        const std::shared_ptr<unit_t> unit = weak_unit.lock();
        // An absent, unusable or out-of-range factor counts as 1.
        const int64_t factor = btl_config_int(return_spirit_config, 1);
        auto* called = dynamic_cast<pc_unit_t*>(unit.get());
        int64_t amount = 0;
        // Worked out before the unit withdraws. It stays 0 when the unit is gone, is no pc_unit_t
        // or has no race data, and then no spirit is given and no popup is shown.
        if (called && called->raceinf) amount = factor * scaled_level_value(*called->raceinf, called->level);
        if (asked) asked->end();
        // The called unit leaves the field with its effect.
        if (unit) unit->withdraw(true, false);
        // The wait phase goes on the receiver, not on the question, because the question has just
        // been ended.
        if (receiving) {
          wait_action_args_t args;
          args.manager = receiving->manager;
          args.argument = receiving->argument;
          args.unit = unit;
          args.follow = true;
          args.finish_flags = return_finish_flags;
          receiving->push<wait_action_phase_t>(args);
        }
        const std::shared_ptr<unit_t> linked = called ? called->linked_unit() : nullptr;
        if (amount >= 1 && linked) {
          // The gain is capped at the maximum, and a result under 1 is stored as 0. With an amount
          // of 12, a spirit of 95 and a maximum of 100, the linked unit ends at 100 while the
          // popup still shows 12.
          float spirit = std::min(linked->spirit + static_cast<float>(amount), linked->max_spirit);
          spirit = std::max(spirit, 0.0f);
          linked->spirit = spirit < 1.0f ? 0.0f : spirit;
          if (receiving && receiving->system)
            receiving->system->events.push_back(
                make_popup_event(linked, popup_return_spirit, static_cast<float>(amount)));
        }
        play_menu_sound(se_decide);
        // Kept as the last step: clearing the actions may destroy the closure that is running, so
        // nothing after this point may touch a capture. The locals locked above remain valid.
        if (asked) {
          asked->yes_action = nullptr;
          asked->no_action = nullptr;
        }
        return true;
      };
      question->no_action = [weak_question] {
        const std::shared_ptr<yes_no_phase_t> asked = weak_question.lock();
        if (asked) asked->end();
        play_menu_sound(se_cancel);
        if (asked) {
          asked->yes_action = nullptr;
          asked->no_action = nullptr;
        }
        return true;
      };
      return true;
    }
    // No further question is asked: pc_turn_phase_t ends the turn on its first update on top.
    case 7: {
      remember_menu_cursor(owner->command_memory, decided_item(receiver, record), from_menu);
      pc_turn_phase_t::args_t args;
      args.manager = owner->manager;
      args.argument = owner->argument;
      args.unit = u;
      args.value = 0;
      args.main = owner;
      return receiver.push<pc_turn_phase_t>(args) != nullptr;
    }
    default:
      return false;
  }
}

// ---- position selection ----

pc_point_phase_t::pc_point_phase_t(const args_t& args)
    : pc_cmd_sub_phase_t<grid_input_phase_t>(args), main(args.main), can_move(args.can_move) {
  dispatcher = args.dispatcher;
}

// Runs again whenever a later step closes, so the route and the moved mark of an abandoned choice
// are wiped here and the range is computed anew for the unit's present cell.
void pc_point_phase_t::on_top(bool is_top) {
  grid_input_phase_t::on_top(is_top);
  if (!is_top || !system) return;
  const std::shared_ptr<pc_main_phase_t> owner = main.lock();
  const std::shared_ptr<unit_t> u = selected(owner);
  if (!u) return;
  unit_state_t& s = *owner->unit_state;
  s.list_b.clear();
  s.post_move_menu = false;
  s.list_a = unit_move_range(u);
  const std::vector<grid_2> reach = reach_with_own(s.list_a, u->cell);
  // With the developer switch on, a unit of group 0 gets a second panel holding the range from the
  // collision map, next to the one from unit_move_range. The unit's cell is then given to that
  // panel and not to the first.
  const bool developer = u->system && u->system->developer_switch && u->group == 0;
  std::vector<grid_2> normal;
  if (developer && system->collision)
    normal = free_reachable_cells(system->collision->move_range(u->grid_view(), move_flags_for(*u)));
  const std::vector<grid_2> fringe = attack_fringe(u, reach);

  cockpit_state_t state(system->board.side_scheme);
  state.cursor_cell = u->cell;
  state.affinity_follows_cursor = true;
  state.focus_cursor = true;
  state.cursor_panel = true;
  state.grid_lines = true;
  // Mode 1 only when the unit moves farther on water than on ground: ground 3 and water 5 give 1,
  // while equal values give 0.
  state.cursor_mode = u->ground_move < u->water_move ? 1 : 0;
  state.panels[0].cells = reach;
  if (developer) {
    state.panels[1].cells = normal;
    state.panels[1].parameter = u->cell;
  } else {
    state.panels[0].parameter = u->cell;
  }
  state.panels[5].cells = fringe;
  state.caption = can_move ? caption_with_name(text_decide_position, decide_position_fallback, u->name())
                           : btl_text_entry(text_cannot_move).value_or(cannot_move_fallback);
  apply(state, *system);
  if (can_move) {
    const auto any = [](const std::shared_ptr<unit_t>&) { return true; };
    update_cursor_view(*this, u, {u->cell}, u->cell, true, any);
  } else {
    g_cursorGlideX = -1.0;
    g_cursorGlideY = -1.0;
  }
  fixed_next_frame(*system);
}

// Three outcomes for a movable unit: its own cell or a reachable one leads to the walk phase, an
// unreachable cell with a unit on it passes the selection to that unit, and an unreachable empty
// cell is refused.
bool pc_point_phase_t::on_decide(grid_2 cell) {
  const std::shared_ptr<phase_t> self = shared_from_this();
  if (!can_move) return decide_and_close(*this);
  const std::shared_ptr<pc_main_phase_t> owner = main.lock();
  const std::shared_ptr<unit_t> u = selected(owner);
  if (!u || !system) return false;
  unit_state_t& s = *owner->unit_state;
  if (cell == u->cell) {
    // Staying put is a decision too. The cells will not differ later, so this flag is what makes
    // the turn end or the action count the unit as moved.
    s.post_move_menu = true;
    s.list_b.clear();
  } else {
    s.post_move_menu = false;
    // The route is searched within list_a, the range on_top stored, so the decision matches the
    // cells shown. An empty result means that the cell cannot be reached.
    s.list_b = system->collision ? system->collision->route(u->grid_view(), cell, s.list_a, false)
                                 : std::vector<grid_2>{};
    if (s.list_b.empty()) {
      const std::shared_ptr<unit_t> there = unit_at_cell(system->board, cell);
      if (!there) {
        play_menu_sound(se_refused);
        return false;
      }
      owner->decide_record(owner->make_decide_record(there));
      play_menu_sound(se_decide);
      return true;
    }
  }
  pc_step_args_t args;
  args.manager = manager;
  args.argument = argument;
  args.main = owner;
  args.dispatcher = dispatcher;
  // Nothing about the route is passed here: the walk reads list_b from the shared unit state,
  // which must therefore be complete before this push.
  push<pc_move_phase_t>(args);
  bool voiced = false;
  if (u->life >= 1.0f) voiced = u->play_voice(voice_destination, 1.0f);
  if (!voiced) play_menu_sound(se_decide);
  return true;
}

cycle_result_t pc_point_phase_t::next_unit(const std::shared_ptr<unit_t>& /*unit*/, bool backwards) {
  const std::shared_ptr<pc_main_phase_t> owner = main.lock();
  if (!owner || !system) return {false, {}};
  // Held because deciding on another unit may clear the tree that owns this phase, and members are
  // still used afterwards.
  const std::shared_ptr<phase_t> self = shared_from_this();
  const std::shared_ptr<unit_t> u =
      battle::next_unit(*system, owner->argument, selected(owner), backwards, true);
  if (!u || !owner->decide_record({u, nullptr})) return {false, {}};
  if (system->cursor_controller) system->cursor_controller->repick = IsCursorAutoMove() != 0;
  play_menu_sound(se_decide);
  return {true, u};
}

// ---- the move area ----

pc_movearea_phase_t::pc_movearea_phase_t(const pc_movearea_args_t& args)
    : grid_input_phase_t(args), main(args.main), unit(args.unit), list_position(args.list_position) {}

pc_movearea_phase_t::~pc_movearea_phase_t() {
  grid_line_request.reset();
  list_position.reset();
}

// The main phase's selection takes precedence over the unit given to the constructor, which stays
// in place only when nothing is selected.
bool pc_movearea_phase_t::start() {
  if (const std::shared_ptr<unit_t> u = selected(main.lock())) {
    unit = u;
    if (system) system->active_unit = u;
  }
  return true;
}

void pc_movearea_phase_t::on_top(bool is_top) {
  grid_input_phase_t::on_top(is_top);
  if (!is_top || !system) return;
  const std::shared_ptr<unit_t> u = selected(main.lock());
  if (!u) return;
  const std::vector<grid_2> reach = move_cells(u);
  cockpit_state_t state(system->board.side_scheme);
  state.cursor_cell = u->cell;
  state.focus_cursor = true;
  state.cursor_panel = true;
  state.grid_lines = true;
  state.affinity_follows_cursor = true;
  state.cursor_mode = u->ground_move < u->water_move ? 1 : 0;
  // Panel 0 gets an empty list because no destination is chosen in this view. The reachable cells
  // go to panel 2, whereas position selection puts them in panel 0.
  state.panels[0].cells = std::vector<grid_2>{};
  state.panels[0].parameter = u->cell;
  state.panels[2].cells = reach;
  state.panels[2].parameter = u->cell;
  state.panels[5].cells = attack_fringe(u, reach);
  state.caption = u->name();
  apply(state, *system);
  grid_line_request = place_grid_line_request(*system, command_line_stack, true);
  // Shown whatever the side scheme says.
  cursor_vote.set(1);
  guide_vote.set(1);
  zoom_vote.set(1);
  fixed_next_frame(*system);
}

// A cell without a unit is refused. The unit already shown closes the view, or leaves it open when
// it came from the status list. Another unit is either taken for command or has its own move area
// opened.
bool pc_movearea_phase_t::on_decide(grid_2 cell) {
  const std::shared_ptr<phase_t> self = shared_from_this();
  const std::shared_ptr<pc_main_phase_t> owner = main.lock();
  const std::shared_ptr<unit_t> there = system ? unit_at_cell(system->board, cell) : nullptr;
  if (!there || !owner) {
    play_menu_sound(se_refused);
    return false;
  }
  if (there == selected(owner)) {
    play_menu_sound(se_decide);
    if (!list_position) end();
    return true;
  }
  // To be commanded, a unit must be on the player's side, not be listed as moved, have at least 1
  // life and not be viewed from the status list. Failing one of these, it is merely shown.
  const bool commandable = on_side(there, argument) && !system->board.moved.count(there->id) &&
                           there->life >= 1.0f && !list_position;
  if (commandable) {
    owner->decide_unit(there, false);
  } else {
    // Replaced before the new area opens, because pc_movearea_phase_t takes its unit from the main
    // phase's state in both start and on_top. The command memory is reset so that it does not
    // carry over to another unit.
    owner->unit_state = std::make_unique<unit_state_t>(there);
    owner->command_memory = command_memory_t{};
    owner->open_move_area(there, list_position);
  }
  play_menu_sound(se_decide);
  end();
  return true;
}

bool pc_movearea_phase_t::on_cancel() {
  const std::shared_ptr<phase_t> self = shared_from_this();
  const std::shared_ptr<pc_main_phase_t> owner = main.lock();
  if (list_position && owner && selected(owner)) {
    // The id has to be read before the reset on the next line, since selected finds the unit
    // through that state.
    list_position->focused = selected(owner)->id;
    owner->unit_state.reset();
    // The status list opens again on the unit shown last, at the scroll it had.
    push_status_list(*owner, *list_position);
  }
  return cancel_and_close(*this);
}

cycle_result_t pc_movearea_phase_t::next_unit(const std::shared_ptr<unit_t>& /*unit*/, bool backwards) {
  const std::shared_ptr<pc_main_phase_t> owner = main.lock();
  if (!owner || !system) return {false, {}};
  const std::shared_ptr<phase_t> self = shared_from_this();
  // Steps through all units of the battle and not just one side, as this view can show a unit the
  // player does not command.
  const std::shared_ptr<unit_t> u = pick_unit(*system, selected(owner), system->units, backwards, true);
  if (!u) return {false, {}};
  owner->unit_state = std::make_unique<unit_state_t>(u);
  owner->command_memory = command_memory_t{};
  if (!owner->open_move_area(u, list_position)) return {false, {}};
  play_menu_sound(se_decide);
  end();
  return {true, u};
}

// ---- the walk ----

pc_move_phase_t::pc_move_phase_t(const pc_step_args_t& args)
    : pc_cmd_sub_phase_t<any_input_phase_t>(args), main(args.main) {
  dispatcher = args.dispatcher;
}

pc_move_phase_t::~pc_move_phase_t() { grid_line_request.reset(); }

// Queues the whole route at once; the puppet then walks it by itself while update waits. Without a
// unit or a puppet the phase refuses to start.
bool pc_move_phase_t::start() {
  const std::shared_ptr<pc_main_phase_t> owner = main.lock();
  const std::shared_ptr<unit_t> u = selected(owner);
  if (!u) return false;
  const unit_state_t& s = *owner->unit_state;
  if (system) {
    cockpit_state_t state(system->board.side_scheme);
    state.camera_unit = u;
    // An empty route means the unit stays on its cell. The cursor is shown there, no move is
    // queued, and update goes on to the menu as soon as the puppet is idle.
    if (s.list_b.empty()) {
      state.cursor_cell = u->cell;
      state.focus_cursor = true;
      state.cursor_panel = true;
      state.grid_lines = true;
      state.cursor_mode = u->ground_move < u->water_move ? 1 : 0;
    }
    apply(state, *system);
    system->result.record_unit(u);
  }
  const std::shared_ptr<puppet_t> body = u->puppet();
  if (!body) return false;
  const float speed = pc_move_speed();
  for (const grid_2& c : s.list_b) body->push_move(c, speed);
  return true;
}

void pc_move_phase_t::on_top(bool is_top) {
  any_input_phase_t::on_top(is_top);
  if (!is_top || !system) return;
  // The player may turn and zoom the camera while the unit walks.
  zoom_vote.set(1);
  grid_line_request = place_grid_line_request(*system, command_line_stack, false);
}

// Waits for the puppet, then commits the walk: the unit is placed where its body stands, the
// camera lets go and the after-move menu opens. Until then the unit's own position is not updated
// from here.
bool pc_move_phase_t::update(double seconds, bool consumed, bool is_top) {
  const std::shared_ptr<unit_t> u = selected(main.lock());
  const std::shared_ptr<puppet_t> body = u ? u->puppet() : nullptr;
  if (body && body->is_busy()) return any_input_phase_t::update(seconds, consumed, is_top);
  const std::shared_ptr<phase_t> self = shared_from_this();
  if (body) {
    place_unit_from_body(*u);
    // Comes after the placement, so that whoever reacts to the new stamp finds the unit on its new
    // cell.
    raise_grid_change(system);
  }
  if (system) system->follow(nullptr, release_time);
  if (const std::shared_ptr<phase_t> up = parent()) {
    pc_step_args_t args;
    args.manager = manager;
    args.argument = argument;
    args.main = main;
    args.dispatcher = dispatcher;
    // Pushed on the parent because this phase ends right afterwards; a menu placed under the walk
    // would go with it.
    up->push<pc_moved_menu_phase_t>(args);
  }
  end();
  play_menu_sound(se_decide);
  return false;
}

// ---- the unit's turn end ----

unit_turn_phase_t::unit_turn_phase_t(const args_t& args)
    : any_input_phase_t(args), unit(args.unit.lock()), value(args.value) {}

pc_turn_phase_t::pc_turn_phase_t(const args_t& args) : unit_turn_phase_t(args), main(args.main) {}

bool unit_turn_phase_t::update(double seconds, bool consumed, bool is_top) {
  // The flag is cleared before the decision, so the automatic turn end is tried once. If it fails,
  // the phase goes on as an ordinary input phase.
  if (is_top && auto_decide) {
    auto_decide = false;
    if (on_decide()) return true;
  }
  return any_input_phase_t::update(seconds, consumed, is_top);
}

bool unit_turn_phase_t::on_decide() {
  const std::shared_ptr<phase_t> self = shared_from_this();
  if (system) system->events.push_back(make_moved_event(unit));
  play_menu_sound(se_decide);
  if (const std::shared_ptr<phase_t> r = root()) {
    // The order matters: clearing after the push would remove the finalize as well. The clearing
    // may also drop this phase, which is why self is held above.
    r->clear_root_children();
    push_finalize(*r, unit, true);
  }
  return true;
}

// Arms the automatic decision, so the turn ends on the first update on top without any input.
bool pc_turn_phase_t::start() {
  const std::shared_ptr<pc_main_phase_t> owner = main.lock();
  if (!selected(owner) || !unit) return false;
  auto_decide = true;
  return true;
}

// The snapshot is restored before the base class refreshes, so the refresh already sees the unit
// in its saved state.
void pc_turn_phase_t::refresh() {
  if (const std::shared_ptr<pc_main_phase_t> owner = main.lock())
    if (owner->unit_state && owner->unit_state->unit) owner->unit_state->restore();
  phase_t::refresh();
}

bool pc_turn_phase_t::on_decide() {
  const std::shared_ptr<phase_t> self = shared_from_this();
  const std::shared_ptr<pc_main_phase_t> owner = main.lock();
  const std::shared_ptr<unit_t> u = selected(owner);
  if (!u) return false;
  unit_state_t& s = *owner->unit_state;
  // Moved means a cell other than the snapshot's, or a decision to stay. From a snapshot at (4,2),
  // a unit at (6,2) counts; at (4,2) it counts only with post_move_menu set. Otherwise it is
  // recorded as acted alone.
  if (u->cell != s.cell || s.post_move_menu) {
    if (system) {
      record_moved(system->board.moved, u);
      system->events.push_back(make_moved_event(u));
    }
  }
  s.clear_choice();
  if (system) record_acted(system->board.acted, u);
  play_menu_sound(se_decide);
  if (const std::shared_ptr<phase_t> r = root()) {
    r->clear_root_children();
    push_finalize(*r, u, true);
  }
  return true;
}

// ---- the commit of an action ----

namespace {

// For a call, the spirit the selection's target names: its race, with data of its own at the
// caller's level (a spirit whose records give no level takes that one); none for other actions.
std::shared_ptr<unit_t> called_unit(const unit_state_t& s) {
  const auto* spirit = dynamic_cast<const call_target_t*>(s.target.get());
  if (!spirit) return nullptr;
  // The race is set even when the data cannot be built. The data needs a caller with data of its
  // own as well as the spirit's race and record; if one is lacking, the unit is returned without
  // data.
  auto called = std::make_shared<pc_unit_t>();
  called->race = spirit->key;
  const auto caller = std::dynamic_pointer_cast<pc_unit_t>(s.unit);
  if (caller && caller->data && spirit->race && spirit->record) {
    called->data = std::make_shared<unit_data_t>(caller->data->owner, spirit->key, spirit->key, 0,
                                                 *spirit->race, *spirit->record);
    called->data->set_level(caller->data->level);
  }
  return called;
}

}  // namespace

// Turns the stored choice into action requests and starts the action. It returns false before
// anything has changed when the caller, unit or action is lacking; past that check the command is
// committed, with the moved and acted records written and the phase tree cleared.
bool execute_command(pc_main_phase_t& main, const std::shared_ptr<phase_t>& caller, grid_2 target) {
  const std::shared_ptr<unit_t> u = main.unit_state ? main.unit_state->unit : nullptr;
  if (!caller || !u || !main.unit_state->action) return false;
  unit_state_t& s = *main.unit_state;
  const skill_record_t* skill = s.action;
  system_t* battle = main.system;
  // Filled only when the unit counts as moved, so an empty value tells the request that no move
  // came first.
  std::optional<grid_2> acted_from;
  if (s.cell != u->cell || s.post_move_menu) {
    if (battle) record_moved(battle->board.moved, u);
    acted_from = u->cell;
  }
  std::vector<grid_2> covered = area_cells(u, skill, target, nullptr);
  // A skill with the own-cell flag but not the aimed flag is centred on the unit. For a unit at
  // (3,3) and a target of (5,3) the aim is (3,3); with both flags, or neither, it is (5,3). The
  // covered cells above are worked out from the target in each case.
  const grid_2 aim = ((skill->flags_a & skill_flag_own_cell) != 0 && (skill->flags_a & skill_flag_aimed) == 0)
                         ? u->cell
                         : target;
  action_phase_args_t args;
  args.manager = caller->manager;
  args.argument = caller->argument;
  action_request(args.requests, u, skill, s.choice_ref.lock(), called_unit(s), aim, std::move(covered),
                 acted_from);
  // Must follow the building of the requests, which reads the action, the choice and the call
  // target from this state.
  s.clear_choice();
  if (battle) record_acted(battle->board.acted, u);
  // Held: clearing the children may drop the last other owner of the caller.
  const std::shared_ptr<phase_t> held = caller;
  main.clear_root_children();
  // With no hook set, or when it declines the skill, the action starts at once. Otherwise a walk
  // comes first and carries the same requests along.
  if (move_action_hooks().moves_first && move_action_hooks().moves_first(*skill)) {
    pc_move_action_args_t move;
    move.manager = main.manager;
    move.argument = main.argument;
    move.requests = args.requests;
    move.main = std::static_pointer_cast<pc_main_phase_t>(main.shared_from_this());
    if (battle && battle->collision) move.move_range = battle->collision->move_range(u->grid_view(), 3);
    main.push<pc_move_action_phase_t>(move);
  } else {
    main.push_action_phase(args);
  }
  return true;
}

// ---- the move-then-act walk ----

pc_move_action_phase_t::pc_move_action_phase_t(const pc_move_action_args_t& args)
    : phase_t(args), main(args.main), args_(args) {
  // Both votes are tied to the camera controller's counters here but not cast yet; on_top casts
  // them and takes them back.
  control_vote.counter = control_counter(system, &camera_control_base_t::active_count);
  zoom_vote.counter = control_counter(system, &camera_control_base_t::zoom_count);
}

pc_move_action_phase_t::~pc_move_action_phase_t() {
  grid_line_request.reset();
  zoom_vote.give_back();
  control_vote.give_back();
}

// Fills the puppet's queue in order: the voice, the wait for the starting effect, then the steps
// of the walk. update waits until the queue has run. Fails without a request, actor, skill or
// puppet.
bool pc_move_action_phase_t::start() {
  // The requests stay for the action that follows the walk; the range is only needed here.
  const std::deque<action_request_t>& requests = args_.requests;
  const std::vector<move_cell_t> range = std::exchange(args_.move_range, {});
  if (requests.empty()) return false;
  const action_request_t& first = requests.front();
  const std::shared_ptr<unit_t> u = first.actor;
  if (!u || !first.skill) return false;
  acting = u;
  skill_id = first.skill->id;
  if (system) system->result.record_unit(u);
  const std::shared_ptr<puppet_t> body = u->puppet();
  if (!body) return false;
  if (system) {
    const std::optional<name_entry_t> entry = btl_name_entry(skill_id);
    // Without a usable name entry the name is empty. Further down, the bare name also serves as
    // the caption when the table has no pattern.
    const std::string name = entry && !entry->texts.front().empty() ? entry->texts.front() : std::string();
    cockpit_state_t state(system->board.side_scheme);
    state.camera_unit = u;
    state.caption = cut_caption(btl_text_format(text_move_action, {name}).value_or(name));
    apply(state, *system);
  }
  if (move_action_hooks().fade_unit_gauge) move_action_hooks().fade_unit_gauge(u);
  const int32_t voice = move_action_hooks().voice_kind ? move_action_hooks().voice_kind(*first.skill) : 0;
  // Both 0 and -1 stand for no voice, and 0 is also the result when no hook is set.
  if (voice != 0 && voice != -1) {
    // The callback sits in the puppet's queue, so it holds the unit weakly and stays silent if the
    // unit is gone when its turn comes.
    std::weak_ptr<unit_t> weak = u;
    body->queue_callback([weak, voice] {
      if (const std::shared_ptr<unit_t> speaker = weak.lock()) speaker->play_voice(voice, 1.0f);
    });
  }
  if (move_action_hooks().start_effect)
    if (const double wait = move_action_hooks().start_effect(u, *first.skill); wait > 0.0)
      body->queue_wait(wait);
  if (system && system->collision && first.optional_cell) {
    for (const grid_2& c :
         system->collision->route(u->grid_view(), *first.optional_cell, range, true))
      body->push_move(c, move_action_speed);
  }
  moving = u;
  // Remembered so that update can tell whether the walk changed the cell; a request without a
  // destination cell leaves the unit where it was.
  walked_from = u->cell;
  // Kept without their actor: the phase holds the unit only weakly while it walks.
  for (action_request_t& r : args_.requests)
    if (r.actor == u) r.actor = nullptr;
  return true;
}

// The camera votes count only while this phase is on top. They are given back when another phase
// covers it and cast again on its return.
void pc_move_action_phase_t::on_top(bool is_top) {
  if (!is_top) {
    control_vote.give_back();
    zoom_vote.give_back();
    return;
  }
  if (system) grid_line_request = place_grid_line_request(*system, command_line_stack, false);
  control_vote.set(1);
  zoom_vote.set(1);
}

bool pc_move_action_phase_t::update(double /*seconds*/, bool /*consumed*/, bool is_top) {
  if (!is_top) return false;
  const std::shared_ptr<phase_t> self = shared_from_this();
  // A walker that no longer exists skips the wait; the check on the actor below then ends the
  // action.
  if (const std::shared_ptr<unit_t> walker = moving.lock()) {
    const std::shared_ptr<puppet_t> body = walker->puppet();
    if (body && body->is_busy()) return false;
    if (body) place_unit_from_body(*walker);
  }
  const std::shared_ptr<unit_t> actor = acting.lock();
  // A unit that is gone or has less than 1 life cannot act, so the kept requests are dropped with
  // the tree and a finalize without a unit takes their place.
  if (!actor || actor->life < 1.0f) {
    if (const std::shared_ptr<phase_t> r = root()) {
      r->clear_root_children();
      push_finalize(*r, nullptr, true);
    }
    return true;
  }
  const std::shared_ptr<pc_main_phase_t> owner = main.lock();
  // The kept requests play once, as the action the walk led to; its finalize ends the unit's turn.
  // The turn end below follows only when no action could be built from them.
  if (!args_.requests.empty()) {
    action_phase_args_t action;
    action.manager = owner ? owner->manager : manager;
    action.argument = owner ? owner->argument : argument;
    // Taking the requests out leaves the member empty, which keeps the same action from being
    // started again by a later update.
    action.requests = std::exchange(args_.requests, {});
    // Gives the unit back to the requests whose actor start cleared.
    for (action_request_t& r : action.requests)
      if (!r.actor) r.actor = actor;
    // In start the first request's optional_cell was the goal of the walk; here it becomes the
    // cell actually reached. Starting from (2,5) and stopping at (4,5), the request carries (4,5).
    // A unit that did not change cells keeps its request and is not recorded as moved.
    if (actor->cell != walked_from) {
      // The unit acts from where the walk left it, and counts as moved.
      action.requests.front().optional_cell = actor->cell;
      if (system) record_moved(system->board.moved, actor);
    }
    if (push_action_phase(action)) return false;
  }
  // The turn phase checks the main phase's selection when it starts, not just the unit passed
  // here, so it also needs a living main phase with a unit selected.
  pc_turn_phase_t::args_t args;
  args.manager = owner ? owner->manager : manager;
  args.argument = owner ? owner->argument : argument;
  args.unit = actor;
  args.value = skill_id;
  args.main = owner;
  push<pc_turn_phase_t>(args);
  return false;
}

}  // namespace kestrin::battle
