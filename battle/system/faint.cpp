/*
 * Settles the units after an action, collects the stage commands whose life conditions are met,
 * and answers a unit's step on a special spot. The faint pass sorts units into living, fainting
 * and other fallen ones, then compares the living with the sets kept from the pass before, so
 * follow-up work runs only on a change. Life blocks and spot commands are moved out of the stage
 * as they are taken, which makes them fire once. The spot handlers return a wait time, 0 meaning
 * that nothing was done; two of them push a phase when given a slot and otherwise act at once.
 */
#include "battle/system/faint.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "battle/system/helpers.h"
#include "battle/system/judgement.h"
#include "battle/system/phase_tree.h"
#include "battle/system/posting.h"
#include "battle/system/queries.h"
#include "battle/system/records.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "engine/LogStream.h"

namespace kestrin::battle {

namespace {

// The mask word of the units of the viewer's own group.
constexpr uint32_t faint_own_group_mask = mask_viewer_group;
// The side a fainted player unit returns on without a root, and for an even and an odd argument.
constexpr int32_t faint_side_none = -1;
// The life block kind that fires once any computer unit was defeated.
constexpr int32_t faint_kind_any_defeat = 4;

std::vector<int32_t> faint_list_ids() {
  std::vector<int32_t> ids;
  for (const ability_record_t& r : get_id_list(faint_condition)) ids.push_back(r.id());
  return ids;
}

// An entry whose instance list is empty does not count as holding the condition.
bool faint_holds_condition(const unit_t& u) {
  const condition_entry_t* e = u.find_condition(faint_condition);
  return e && !e->instances.empty();
}

// Both sets are sorted by the same owner order, so walking them in step is enough. Two weak
// pointers match when neither orders before the other, which still works after a unit has been
// destroyed.
bool faint_same_members(const std::set<std::weak_ptr<unit_t>, std::owner_less<>>& a,
                        const std::set<std::weak_ptr<unit_t>, std::owner_less<>>& b) {
  if (a.size() != b.size()) return false;
  std::owner_less<> less;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (less(*i, *j) || less(*j, *i)) return false;
  return true;
}

}  // namespace

// ---- the faint pass ----

bool system_t::process_fainted_units() {
  std::map<int32_t, int32_t> tally;
  std::set<std::weak_ptr<unit_t>, std::owner_less<>> form1;
  // A copy: the bodies' commands may change the table.
  const unit_list_t table = units;
  for (const std::shared_ptr<unit_t>& u : table) {
    if (!u) continue;
    const std::shared_ptr<puppet_t> body = u->puppet();
    auto* pc = dynamic_cast<pc_unit_t*>(u.get());
    if (is_alive(*u)) {
      // Only groups with a living unit get an entry, so a group that loses its last one drops out
      // of the map and the comparison below sees it: {0: 3, 1: 2} becomes {0: 3}.
      ++tally[u->group];
      if (body) push_passive_action(*body);
      if (faint_holds_condition(*u)) u->conditions.remove(faint_list_ids());
      // Turn 0 stands for "none set", which lets the next faint store its turn whatever it is.
      if (pc) pc->earliest_turn = {0, faint_side_none};
      if (u->form == 1) form1.insert(u);
    } else if (u->record_flag_6()) {
      u->conditions.erase_source(source_action);
      // Negative life becomes 0 and so does a remainder below one point: -12 and 0.4 both end as
      // 0.
      u->life = std::max(u->life, 0.0f);
      if (u->life < 1.0f) u->life = 0.0f;
      if (body) {
        push_callback(*body, *this);
        push_passive_action(*body, "faint");
      }
      // The test keeps a unit that already holds the condition from getting it again on a later
      // pass.
      if (!faint_holds_condition(*u)) u->conditions.add(source_action, get_id_list(faint_condition));
      if (pc) {
        const int32_t side = root_side_marker(phases.current_shared().get());
        const int32_t turn = board.side_turn(u->group);
        // The smaller turn (unsigned) once one is set; the side always follows.
        int32_t& kept = pc->earliest_turn.first;
        // With 3 kept, a turn of 5 leaves 3 and a turn of 2 replaces it; a turn of -1 compares as
        // the largest value and replaces only an unset one.
        if (kept == 0 || static_cast<uint32_t>(turn) < static_cast<uint32_t>(kept)) kept = turn;
        pc->earliest_turn.second = side;
      }
    } else if (body) {
      push_passive_action(*body, "faint");
    }
  }
  // A change among the living units of form 1 starts the field state afresh, filled with zeros.
  // This comes before the tally test, whose early return would otherwise skip it.
  if (!faint_same_members(form1, living_form1)) {
    living_form1 = std::move(form1);
    field_state.emplace();
    field_state->fill(0);
  }
  if (tally == living_tally) return false;
  living_tally = std::move(tally);
  // The loop runs over a copy because on_placed may change the unit table. The true returned
  // afterwards tells the caller that the living counts changed.
  for (const std::shared_ptr<unit_t>& u : unit_list_t(units))
    if (u) u->on_placed();
  return true;
}

// ---- life blocks ----

stage_t::command_list_t system_t::take_pending_commands() {
  // Walks the life blocks and gathers the commands of those that fire, in block order. A block
  // that does not fire stays for the next call.
  stage_t::command_list_t result;
  for (auto it = stage.life_blocks.begin(); it != stage.life_blocks.end();) {
    const std::shared_ptr<stage_t::life_block_t>& block = it->block;
    // A block without its condition record never fires and stays.
    if (!block) {
      ++it;
      continue;
    }
    const int32_t kind = block->target.filter_mode;
    bool fires = false;
    unit_list_t kept;
    // Kind 0 names units by id. One still in the table is judged by its life below, one found only
    // in the defeat records fires the block at once, and an id in neither place has no effect.
    if (kind == 0) {
      for (int32_t id : block->target.ids) {
        if (std::shared_ptr<unit_t> u = find_by_id(units, id)) kept.push_back(u);
        else if (board.defeat_records.count(id)) fires = true;
      }
    } else if (kind == faint_kind_any_defeat && !board.defeat_records.empty()) {
      fires = true;
    } else {
      // Other kinds are used as a group mask; the any-defeat kind also comes here while there are
      // no defeat records.
      kept = select_ex(units, group_mask_record_t{0, static_cast<uint32_t>(kind), -1});
    }
    // In float, so a zero maximum (a NaN or infinite ratio) never fires.
    if (!fires)
      fires = std::any_of(kept.begin(), kept.end(),
                          [&](const std::shared_ptr<unit_t>& u) { return block->threshold > u->life / u->max_life; });
    if (!fires) {
      ++it;
      continue;
    }
    // The commands are moved before the erase destroys their block, and erase hands back the next
    // position, so the iterator is not advanced here.
    for (stage_t::command_ptr& c : it->commands) result.push_back(std::move(c));
    it = stage.life_blocks.erase(it);
  }
  return result;
}

// ---- the spot phase's handlers ----

double system_t::update_hot_spot_owner(const spot_trigger_t& trigger, const std::shared_ptr<unit_t>& unit,
                                       const std::shared_ptr<phase_t>& slot) {
  const std::shared_ptr<hot_spot_t> spot = std::dynamic_pointer_cast<hot_spot_t>(trigger.spot);
  if (!spot || !unit) return 0.0;
  spot->visitors.erase(unit->id);
  const int32_t owner = spot->step_count(unit->group);
  // A step count of -2, or one naming the group that already holds the spot, changes nothing.
  if (owner == -2 || owner == spot->group) return 0.0;
  if (slot) {
    push_change_hotspot_phase(*slot, trigger.spot, owner, unit);
    return wait_for_child;
  }
  spot->set_group(owner);
  return spot_handled_wait;
}

double system_t::escape_with_linked(const spot_trigger_t& trigger, const std::shared_ptr<unit_t>& unit) {
  if (!dynamic_cast<const escape_spot_t*>(trigger.spot.get())) return 0.0;
  if (!dynamic_cast<pc_unit_t*>(unit.get()) || unit->group_flag) return 0.0;
  // Units of the same group linked to the leaving one withdraw first, then the unit itself. Units
  // that are not pc_unit_t are passed over.
  for (const std::shared_ptr<unit_t>& f : select_flagged(units, faint_own_group_mask, unit->group)) {
    auto* linked = dynamic_cast<pc_unit_t*>(f.get());
    if (linked && f != unit && linked->linked_unit() == unit) f->withdraw(false, false);
  }
  unit->withdraw(false, false);
  return escape_wait;
}

double system_t::fire_spot_commands(const spot_trigger_t& trigger, const std::shared_ptr<unit_t>& /*unit*/,
                                    const std::shared_ptr<phase_t>& slot) {
  auto* spot = dynamic_cast<const stage_spot_t*>(trigger.spot.get());
  if (!spot) return 0.0;
  const std::shared_ptr<stage_t::spot_block_t> block = spot->block();
  if (!block) return 0.0;
  auto entry = stage.spot_blocks.find(block);
  if (entry == stage.spot_blocks.end()) return 0.0;
  // Moved out: the commands of a spot run once.
  stage_t::command_list_t commands = std::move(entry->commands);
  // A moved-from list has no guaranteed content, so it is cleared. The entry stays in the map, and
  // a later step finds it empty and returns 0.
  entry->commands.clear();
  if (commands.empty()) return 0.0;
  if (slot) {
    push_spot_command_phase(*slot, commands);
    return wait_for_child;
  }
  for (const stage_t::command_ptr& c : commands) {
    if (!c) continue;
    // One failing command must not end the frame: it is logged and the rest still run.
    try {
      execute_stage_command(*c);
    } catch (const std::exception& e) {
      log_error(e);
    }
  }
  return spot_handled_wait;
}

}  // namespace kestrin::battle
