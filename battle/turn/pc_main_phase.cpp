/*
 * Drives the idle moments of the player's turn, from placing the cursor to opening a unit's menu
 * or ending the turn. Coming on top sets up the cockpit and, unless spot triggers or a confirmed
 * end take over, raises `ready`; updates then run the idle step, which can bring up the next unit
 * that may act or ask to end the turn. Deciding on a unit snapshots its cell and facing before a
 * child phase is pushed. The ordering functions serve both this automatic step and manual cycling.
 * A yes to the end question sets just a flag, acted on when the phase next comes on top.
 */
#include "battle/turn/pc_main_phase.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "battle/action/puppet.h"
#include "battle/phase/cockpit.h"
#include "battle/phase/message_phases.h"
#include "battle/phase/spot_phases.h"
#include "battle/system/battle_events.h"
#include "battle/system/bytes.h"
#include "battle/system/collision.h"
#include "battle/system/formulas.h"
#include "battle/system/pc_main_notice.h"
#include "battle/system/projection.h"
#include "battle/system/queries.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "battle/system/unit_puppet.h"
#include "battle/turn/skill_targets.h"
#include "battle/turn/system_menu.h"
#include "battle/turn/turn_roots.h"
#include "battle/turn/unit_command.h"

namespace kestrin::battle {

namespace {

// The group test's viewer of a side's selection: any.
constexpr int32_t any_viewer = -1;
// The grid-line stack the main phase asks whole-grid lines on.
constexpr int32_t main_line_stack = 1;
// A unit's order key: its id times this (a linked summon adds 1).
constexpr int64_t order_key_factor = 10;
// The "btlSkill" byte offset of the cost field.
constexpr size_t skill_cost_at = 28;
// The question's text when "btlText" has none.
constexpr const char* end_turn_fallback = "End turn ?";
// The yes/no question's modes: yes and no, cursor on yes.
constexpr int32_t question_mode_yes_no = 1;

// The cost figure of a unit's race at a level (a -102 cost field).
class race_cost_source_t : public cost_source_t {
 public:
  // The race is borrowed, not owned, so it has to outlive this source; null is allowed.
  explicit race_cost_source_t(const raceinf_t* race) : race_(race) {}
  int32_t cost(int32_t level) const override {
    // Without race data the cost is the unpayable figure rather than 0, so a missing race does not
    // make a skill free.
    return race_ ? scaled_level_value(*race_, level) : cost_unpayable;
  }

 private:
  const raceinf_t* race_;
};

// Reuses the group selection on a list of one, so membership follows the same mask rules as
// picking from the whole battle. Null is on no side.
bool on_side(const std::shared_ptr<unit_t>& unit, int32_t side) {
  return unit && !select({unit}, static_cast<uint32_t>(side), any_viewer).empty();
}

// The units' condition marks are built again and shown through the player's turn: the turn's upkeep
// (poison, hot spots, spirit costs) hides them while its popups play, and the cockpits of the player's
// phases leave the flag as they find it, so the turn itself turns them back on.
void renew_condition_marks(system_t* battle) {
  if (!battle) return;
  battle->board.cockpit_shown = true;
  battle->board.action_ended = true;
  // The counter skips 0 when it wraps, going on to 1 instead.
  if (++battle->board.action_counter == 0) battle->board.action_counter = 1;
}

// Puts a body on a cell, facing as given (0..3).
void place_body(puppet_t& body, grid_2 cell, int32_t facing) {
  // Each kind of body keeps its position differently: a field body takes the cell and facing
  // through calls, a skin body needs its fields set first and then `place`. A body of neither kind
  // stays where it is.
  if (auto* field_body = dynamic_cast<field_puppet_t*>(&body)) {
    field_body->place_at(grid_position_t(cell));
    field_body->set_facing(facing);
  } else if (auto* skin_body = dynamic_cast<skin_puppet_t*>(&body)) {
    skin_body->cell = cell;
    skin_body->yaw = facing_yaw(facing);
    skin_body->place();
  }
}

// The move of the pointer onto a unit's cell, only while that unit stands there.
unit_test_t is_unit_id(int32_t id) {
  // Captures the id rather than the pointer, so a stored test does not keep the unit alive.
  return [id](const std::shared_ptr<unit_t>& unit) { return unit && unit->id == id; };
}

}  // namespace

// ---- unit_state_t ----

unit_state_t::unit_state_t(std::shared_ptr<unit_t> commanded) : unit(std::move(commanded)) {
  // The snapshot that `put_back` later writes into the unit. Masking with 3 keeps the facing in
  // 0..3, so a facing of 5 is kept as 1.
  if (unit) {
    cell = unit->cell;
    facing = unit->facing & 3;
  }
}

void unit_state_t::restore() { put_back(true); }

// Writes the snapshot to the unit and, if it has one, its body, so that the two agree. With
// `announce` false the units stamp stays as it was, and the caller has to account for the unit's
// changed cell.
void unit_state_t::put_back(bool announce) {
  if (!unit) return;
  unit->cell = cell;
  unit->facing = facing;
  if (const std::shared_ptr<puppet_t> body = unit->puppet()) place_body(*body, cell, facing);
  system_t* battle = unit->system ? unit->system->process : nullptr;
  if (announce && battle && battle->collision) battle->collision->advance_units_stamp();
}

// Forgets the chosen action and target but keeps the unit, cell and facing, so `restore` still
// works afterwards. The target cell gets the no-cell column, since 0, 0 could be read as a real
// cell.
void unit_state_t::clear_choice() {
  action = nullptr;
  choice_ref.reset();
  choice[0] = choice[1] = choice[2] = 0;
  target.reset();
  target_ref.reset();
  target_cell = grid_2{field::no_cell_x, 0};
  caption.clear();
}

// ---- ordering ----

int battle_auto_next() { return std::clamp(Settings().BattleAutoNext, auto_next_off, auto_next_start); }

// Puts a unit that joined through a link this turn right behind the unit it is linked to. With a
// linked id of 12 the key is 12 * 10 + 1 = 121, between unit 12 at 120 and unit 13 at 130. This
// holds while its appear turn equals its side's current turn and it has the joining condition;
// otherwise its own id decides.
int64_t unit_order_key(const system_t& battle, const unit_t& unit) {
  if (const auto* pc = dynamic_cast<const pc_unit_t*>(&unit)) {
    const std::shared_ptr<unit_t> linked = pc->linked_unit();
    if (linked && static_cast<int32_t>(pc->appear_turn) == battle.board.side_turn(pc->group) &&
        pc->has_condition(joined_after_link_condition))
      return static_cast<int64_t>(linked->id) * order_key_factor + 1;
  }
  return static_cast<int64_t>(unit.id) * order_key_factor;
}

// Tests run from plain to costly: no life left, or already moved or acted, blocks at once; a unit
// neither guarding nor holding is free. A guarding or holding unit is free if at least one usable
// action is flagged for use in that state and its cost can be paid.
bool cannot_act_now(const system_t& battle, const unit_t& unit) {
  if (to_int_saturating(unit.life) <= 0) return true;
  if (battle.board.moved.count(unit.id) || battle.board.acted.count(unit.id)) return true;
  if (!unit.has_condition(guard_condition) && !unit.has_condition(hold_condition)) return false;
  const race_cost_source_t source(unit.raceinf ? &*unit.raceinf : nullptr);
  // Fractions of spirit do not pay: with 4.9 spirit a cost of 4 passes and a cost of 5 fails. The
  // cost itself is resolved from the untruncated values.
  const float spirit = std::trunc(unit.spirit);
  for (const action_entry_t& entry : unit.usable_actions()) {
    const skill_record_t* skill = entry.skill;
    if (!skill || !(skill->flags_a & act_while_guarded_flag)) continue;
    const int32_t cost = resolve_cost(lef(skill->bytes.data() + skill_cost_at), unit.spirit, unit.max_spirit,
                                      &source, unit.level);
    if (static_cast<float>(cost) <= spirit) return false;
  }
  return true;
}

std::shared_ptr<unit_t> pick_unit(system_t& battle, const std::shared_ptr<unit_t>& current,
                                  std::vector<std::shared_ptr<unit_t>> candidates, bool reverse,
                                  bool near_mouse) {
  // The current unit joins the list even when the caller filtered it out, because cycling needs
  // its place in the order to find its neighbour.
  if (current && std::find(candidates.begin(), candidates.end(), current) == candidates.end())
    candidates.push_back(current);
  // Nulls must go before the ordering below, whose comparison dereferences every entry.
  candidates.erase(std::remove(candidates.begin(), candidates.end(), nullptr), candidates.end());
  // Sorting by pointer serves only to bring duplicates together for `unique`; the sort by key then
  // replaces this order.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  // Equal keys fall in unit-id order, so the cycling is the same in every run.
  std::stable_sort(candidates.begin(), candidates.end(), [&battle](const auto& a, const auto& b) {
    const int64_t ka = unit_order_key(battle, *a), kb = unit_order_key(battle, *b);
    return ka != kb ? ka < kb : a->id < b->id;
  });
  if (candidates.empty()) return nullptr;
  // Takes the neighbour after the current unit, wrapping at the end. For A, B, C with C current
  // the result is A; reversed, the list is C, B, A and the result is B. When the current unit is
  // the only one, the answer is null rather than the same unit again.
  if (current) {
    if (reverse) std::reverse(candidates.begin(), candidates.end());
    const auto at = std::find(candidates.begin(), candidates.end(), current);
    auto after = at == candidates.end() ? candidates.begin() : std::next(at);
    if (after == candidates.end()) after = candidates.begin();
    return *after != current ? *after : nullptr;
  }
  // The mouse matters only when there is no current unit to cycle from and more than one candidate
  // to choose between.
  if (near_mouse && candidates.size() > 1 && battle.input) {
    const float px = battle.input->cursor_x, py = battle.input->cursor_y;
    std::shared_ptr<unit_t> nearest;
    float best = std::numeric_limits<float>::max();
    for (const std::shared_ptr<unit_t>& u : candidates) {
      const D3DXVECTOR3 world = grid_position_t(u->cell).to_world();
      D3DXVECTOR3 screen;
      // One failed projection drops the whole comparison, even a nearest unit already found, and
      // the choice falls back to the key order below.
      if (!graphic::vec3_project(&screen, &world)) {
        nearest.reset();
        break;
      }
      const float dx = screen.x - px, dy = screen.y - py;
      // The squared distance is enough for comparing. The strict test below leaves a tie with the
      // unit earlier in the key order.
      const float d = dx * dx + dy * dy;
      if (d < best) {
        best = d;
        nearest = u;
      }
    }
    if (nearest) return nearest;
  }
  return reverse ? candidates.back() : candidates.front();
}

// Offers only the side's units that can act now. `pick_unit` still adds `current` as a starting
// point, so null means that no other unit can act.
std::shared_ptr<unit_t> next_unit(system_t& battle, int32_t side, const std::shared_ptr<unit_t>& current,
                                  bool reverse, bool near_mouse) {
  std::vector<std::shared_ptr<unit_t>> offered;
  for (const std::shared_ptr<unit_t>& u : select(battle.units, static_cast<uint32_t>(side), any_viewer))
    if (u && !cannot_act_now(battle, *u)) offered.push_back(u);
  return pick_unit(battle, current, std::move(offered), reverse, near_mouse);
}

// ---- the main phase ----

pc_main_phase_t::pc_main_phase_t(const pc_main_args_t& args) : grid_input_phase_t(args) {
  renew_condition_marks(system);
  // The auto-next step of the first idle moment starts from the given unit.
  return_to_unit(args.unit);
}

pc_main_phase_t::~pc_main_phase_t() = default;

void pc_main_phase_t::next() {
  // Replaces the root with the end phase of the player's turn, handing on the same side mask.
  if (manager) manager->set_root<pc_end_phase_t>(phase_args_t{manager, argument});
}

bool pc_main_phase_t::start() {
  // The developer's words act on the active unit: the unit the cursor starts from, else the side's
  // first standing unit.
  if (!system) return true;
  // The unit is held weakly, so it may be gone by now; the search below then covers for it.
  std::shared_ptr<unit_t> actor = return_unit.lock();
  if (!actor)
    for (const std::shared_ptr<unit_t>& u :
         select(system->units, static_cast<uint32_t>(argument), any_viewer))
      if (u && u->is_standing()) {
        actor = u;
        break;
      }
  // With no unit found, the previous active unit stays.
  if (actor) system->active_unit = actor;
  return true;
}

void pc_main_phase_t::on_end() {
  // Lets go of the grid-line token taken in `enter_top`, so it is not held past the phase's end.
  grid_line_token.reset();
  grid_input_phase_t::on_end();
}

void pc_main_phase_t::on_top(bool is_top) {
  // Lowered before anything else, so the idle step stays blocked until `enter_top` has run to its
  // end. When that leaves early for a spot phase or the turn's end, it stays lowered.
  ready = false;
  grid_input_phase_t::on_top(is_top);
  if (is_top) enter_top();
}

void pc_main_phase_t::enter_top() {
  if (!system) return;
  cockpit_state_t state(system->board.side_scheme);
  grid_2 focus = system->grid_cursor.cell;
  // Only the first time on top moves the focus to a unit: the living one of the side with the
  // lowest race number, the earlier in the list on a tie. Later entries keep the cursor's cell, so
  // closing a menu does not make it jump.
  if (first_entry) {
    first_entry = false;
    std::shared_ptr<unit_t> first;
    for (const std::shared_ptr<unit_t>& u :
         select_living(system->units, static_cast<uint32_t>(argument), any_viewer))
      if (!first || u->race < first->race) first = u;
    if (first) {
      focus = first->cell;
      // The cursor takes mode 1 when the unit moves further on water than on ground; equal values
      // give 0.
      state.cursor_mode = first->ground_move < first->water_move ? 1 : 0;
    } else {
      // Asking for the cursor's cell can throw, in which case the stored cell is used.
      try {
        focus = system->cursor_cell(false);
      } catch (const std::exception&) {
        focus = system->grid_cursor.cell;
      }
    }
  }
  state.cursor_cell = focus;
  state.focus_cursor = true;
  state.cursor_panel = true;
  state.grid_lines = true;
  apply(state, *system);
  grid_line_token = place_grid_line_request(*system, main_line_stack, true);
  // Spot triggers go before a confirmed end of turn. The confirmation stays set, so the turn ends
  // on a later entry that finds no triggers waiting.
  if (!system->spot_triggers.empty()) {
    push<spot_phase_t>(phase_args_t{manager, argument});
    return;
  }
  if (end_confirmed) {
    end();
    return;
  }
  // Back at idle no unit is being commanded. The snapshot is dropped here without being restored.
  unit_state.reset();
  ready = true;
}

bool pc_main_phase_t::update(double seconds, bool consumed, bool is_top) {
  // Queued events play before the phase takes input, as every turn phase lets them.
  if (is_top && !consumed && flush_events()) return consumed;
  // Keeps the phase alive through the call, since handling input or the idle step can push phases
  // and change the tree.
  const std::shared_ptr<phase_t> self = shared_from_this();
  const bool result = grid_input_phase_t::update(seconds, consumed, is_top);
  // Input that was consumed puts off the idle step to a later update.
  if (is_top && !result) idle_step();
  return result;
}

void pc_main_phase_t::idle_step() {
  // The state is 0 for idle, 1 for busy and 2 after `return_to_unit`. The rest of the step runs
  // only on a change to 0, not on every idle update.
  const int32_t busy = (!ready || !children.empty()) ? 1 : 0;
  if (busy == idle_state) return;
  idle_state = busy;
  if (busy || !system) return;
  // Units that have moved are dimmed and the others undimmed, again at each change to idle.
  for (const std::shared_ptr<unit_t>& u : system->units)
    if (u) u->set_dimmed(system->board.moved.count(u->id) != 0);
  if (!return_pending) return;
  // Cleared before the setting is read, so each request is used once, and switching auto-next on
  // later does not trigger an old one.
  return_pending = false;
  const int auto_next = battle_auto_next();
  if (auto_next == auto_next_off) return;
  const std::shared_ptr<unit_t> from = return_unit.lock();
  std::shared_ptr<unit_t> u = battle::next_unit(*system, argument, from, false, true);
  // Wrapping round from the only unit that may still act comes back to it: a party of one is offered its
  // unit at every turn's start rather than the turn's end.
  if (!u && from && !cannot_act_now(*system, *from)) {
    // The unit held from before must still be among the side's units, since it may have left the
    // battle or the side in the meantime.
    const std::vector<std::shared_ptr<unit_t>> side =
        select(system->units, static_cast<uint32_t>(argument), any_viewer);
    if (std::find(side.begin(), side.end(), from) != side.end()) u = from;
  }
  // Three outcomes: nobody left to act asks for the turn's end; the start setting opens the unit's
  // menu at once; a lower setting only brings the cursor to the unit and waits for the player.
  if (!u) {
    ask_end_turn(*this);
  } else if (auto_next >= auto_next_start) {
    decide_unit(u, false);
  } else {
    grid_target_matches(*this, u, u->cell, false);
    update_cursor_view(*this, u, {u->cell}, system->grid_cursor.cell, true, is_unit_id(u->id));
  }
}

bool pc_main_phase_t::on_cancel() {
  const std::shared_ptr<phase_t> self = shared_from_this();
  play_menu_sound(se_decide);
  // Drops the snapshot first, so the system menu opens with no unit under command.
  unit_state.reset();
  push_sys_command(*this, nullptr);
  return true;
}

bool pc_main_phase_t::on_decide(grid_2 cell) {
  const std::shared_ptr<phase_t> self = shared_from_this();
  const std::shared_ptr<unit_t> unit = system ? unit_at_cell(system->board, cell) : nullptr;
  // An empty cell and a unit whose phase could not be pushed both give the refused sound. The
  // input counts as handled either way.
  const bool ok = unit && decide_unit(unit, false);
  play_menu_sound(ok ? se_decide : se_refused);
  return true;
}

cycle_result_t pc_main_phase_t::next_unit(const std::shared_ptr<unit_t>& unit, bool backwards) {
  return select_next(unit, backwards);
}

cycle_result_t pc_main_phase_t::select_next(const std::shared_ptr<unit_t>& current, bool reverse) {
  if (!system) return {false, current};
  std::shared_ptr<unit_t> u = battle::next_unit(*system, argument, current, reverse, true);
  // When no other unit can act, cycling goes over all of the side's units, including those that
  // have finished, so the player can still look through them.
  if (!u)
    u = pick_unit(*system, current, select(system->units, static_cast<uint32_t>(argument), any_viewer),
                  reverse, true);
  // The side has no other unit to go to; the caller gets its own unit back with false.
  if (!u) return {false, current};
  grid_target_matches(*this, u, u->cell, true);
  update_cursor_view(*this, u, {u->cell}, system->grid_cursor.cell, true, is_unit_id(u->id));
  play_menu_sound(se_decide);
  return {true, u};
}

bool pc_main_phase_t::decide_unit(const std::shared_ptr<unit_t>& unit, bool view_only) {
  if (!unit || !system) return false;
  // Held: a push may clear the tree under this phase.
  const std::shared_ptr<phase_t> self = shared_from_this();
  // Stops the cursor controller from picking again now that a unit has been decided on.
  if (system->cursor_controller) system->cursor_controller->repick = false;
  // A fresh snapshot and an empty command memory replace those of the previously decided unit, so
  // none of its choices carry over.
  unit_state = std::make_unique<unit_state_t>(unit);
  command_memory = command_memory_t{};
  const auto main = std::static_pointer_cast<pc_main_phase_t>(self);
  // The command menu is for a living unit of this side that has not moved; `acted` is not tested
  // here. Anyone else, such as an enemy, gets the move area to look at, as does any unit when
  // `view_only` is set.
  if (!view_only && on_side(unit, argument) && !system->board.moved.count(unit->id) && is_alive(unit)) {
    pc_sub_args_t args;
    args.manager = manager;
    args.argument = argument;
    args.main = main;
    return push<pc_command_menu_phase_t>(args) != nullptr;
  }
  return open_move_area(unit, nullptr);
}

// Hands over this phase as `main`, so the move area can work with the state kept here. False means
// that the push gave no phase.
bool pc_main_phase_t::open_move_area(const std::shared_ptr<unit_t>& unit, std::shared_ptr<asp_src_t> list_position) {
  pc_movearea_args_t args;
  args.manager = manager;
  args.argument = argument;
  args.main = std::static_pointer_cast<pc_main_phase_t>(shared_from_this());
  args.unit = unit;
  args.list_position = std::move(list_position);
  return push<pc_movearea_phase_t>(args) != nullptr;
}

bool pc_main_phase_t::decide_record(const decide_record_t& record) {
  // A command takes precedence over a view, as a record for a commandable unit holds both. An
  // empty record does nothing and gives false.
  if (record.command) return decide_unit(record.command, false);
  if (record.view) return decide_unit(record.view, true);
  return false;
}

decide_record_t pc_main_phase_t::make_decide_record(const std::shared_ptr<unit_t>& unit) {
  decide_record_t record;
  if (!unit || !system) return record;
  const auto& units = system->units;
  // A unit no longer in the battle's list leaves the record empty, so deciding on it later is
  // refused.
  if (std::find(units.begin(), units.end(), unit) == units.end()) return record;
  record.view = unit;
  // The same conditions as in `decide_unit`; keep the two in step, or a record will promise a
  // command that opens only the move area.
  if (to_int_saturating(unit->life) > 0 && on_side(unit, argument) && !system->board.moved.count(unit->id))
    record.command = unit;
  return record;
}

void pc_main_phase_t::return_to_unit(const std::shared_ptr<unit_t>& unit) {
  // 2 is neither idle nor busy, so the next idle step sees a change and runs even if the phase was
  // already idle.
  idle_state = 2;
  return_pending = true;
  return_unit = unit;
}

std::shared_ptr<yes_no_phase_t> pc_main_phase_t::ask_end_turn(phase_t& asking) {
  // The question becomes a child of this main phase, while `asking` supplies just its manager and
  // argument.
  std::shared_ptr<yes_no_phase_t> question =
      ask_yes_no(*this, asking, btl_text_entry(text_end_turn).value_or(end_turn_fallback));
  if (!question) return nullptr;
  // Weak references, because the question stores this action: a strong one to itself would be a
  // cycle that keeps it alive.
  std::weak_ptr<phase_t> weak_main = weak_from_this();
  std::weak_ptr<yes_no_phase_t> weak_question = question;
  question->yes_action = [weak_main, weak_question] {
    const std::shared_ptr<phase_t> held_main = weak_main.lock();
    const std::shared_ptr<yes_no_phase_t> held_question = weak_question.lock();
    // Only marks the end as confirmed. Once the question has closed and this phase is on top
    // again, `enter_top` ends the turn.
    if (auto* main = dynamic_cast<pc_main_phase_t*>(held_main.get())) main->end_confirmed = true;
    if (held_question) held_question->end();
    play_menu_sound(se_decide);
    return true;
  };
  return question;
}

// ---- the acted notice ----

void notify_pc_main_acted_now(phase_manager_t& manager, const std::shared_ptr<unit_t>& unit) {
  // The main phase may still be the root or already be the ended one, so both are tried. The first
  // match is told to continue from the unit; with no match nothing happens.
  for (const std::shared_ptr<phase_t>& root : {manager.root, manager.ended})
    if (auto* main = dynamic_cast<pc_main_phase_t*>(root.get())) {
      main->return_to_unit(unit);
      return;
    }
}

void install_pc_main_acted_hook() { set_pc_main_acted_hook(notify_pc_main_acted_now); }

// ---- the yes/no builders ----

namespace {

// Shared by the three builders below, which differ in caption, title and mode. The fields are set
// after the push, so a null result has to be caught first.
std::shared_ptr<yes_no_phase_t> push_question(phase_t& parent, const phase_t& asking,
                                              const std::string& caption, const std::string& title,
                                              int32_t mode) {
  std::shared_ptr<yes_no_phase_t> question =
      parent.push<yes_no_phase_t>(phase_args_t{asking.manager, asking.argument});
  if (!question) return nullptr;
  question->caption = caption;
  question->title = title;
  question->choice_mode = mode;
  question->centered = true;
  return question;
}

}  // namespace

std::shared_ptr<yes_no_phase_t> ask_yes_no(phase_t& parent, const phase_t& asking, const std::string& title) {
  return push_question(parent, asking, std::string(), title, question_mode_yes_no);
}

std::shared_ptr<yes_no_phase_t> ask_yes_no_mode(pc_main_phase_t& main, const phase_t& asking,
                                                const std::string& title, int32_t mode) {
  return push_question(main, asking, std::string(), title, mode);
}

std::shared_ptr<yes_no_phase_t> ask_with_caption(phase_t& parent, const phase_t& asking,
                                                 const std::string& caption, const std::string& title) {
  return push_question(parent, asking, caption, title, question_mode_yes_no);
}

}  // namespace kestrin::battle
