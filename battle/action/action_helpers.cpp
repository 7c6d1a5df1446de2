/*
 * Supplies the small steps from which an action is built and played. Lookups turn ids, cells and
 * unit lists into values or filtered copies. The push functions make a command and pass it through
 * one of two shared gates, which queue it on a field puppet or drop it, and two more functions
 * start follow-up phases in the parent's context. Unit state changes in few places: unit_hold_t
 * raises and lowers the hold count in matched pairs, spend_evasion removes conditions, and
 * pay_action_cost takes spirit once per request.
 */
#include "battle/action/action_helpers.h"

#include <algorithm>
#include <cmath>

#include "battle/system/helpers.h"
#include "battle/system/services.h"
#include "battle/system/tables.h"
#include "battle/system/voice_set.h"

namespace kestrin::battle {

namespace {

constexpr float quarter_turn = 1.5707964f;

// The ability list of the evasion a dodge spends.
constexpr int32_t evasion_ability_list = 17;

// The cast gives null both for an empty pointer and for a body of another type, so callers need
// one test. The result is borrowed and must not outlive the caller's shared pointer.
field_puppet_t* field_body(const std::shared_ptr<puppet_t>& body) {
  return dynamic_cast<field_puppet_t*>(body.get());
}

}  // namespace

std::string btl_text_or_empty(int32_t id) { return btl_text(id, ""); }

std::vector<const ability_record_t*> skill_ability_list(const skill_record_t* skill) {
  std::vector<const ability_record_t*> list;
  if (!skill || skill->ability_id == 0) return list;
  // A fresh set for each call, so one skill's expansion cannot affect the next.
  std::set<int32_t> visited;
  expand_abilities(skill->ability_id, list, visited);
  return list;
}

const ratio_record_t& zero_ratio_record() {
  static const ratio_record_t zero{};
  return zero;
}

cell_point_t make_cell_position(float x, float y, float lift) {
  cell_point_t p;
  // Both coordinates must be at the maximum to mean no cell; returning here keeps the sentinel out
  // of the ground query.
  if (x == FLT_MAX && y == FLT_MAX) return p;
  const ground_read_t ground = read_ground(x, y);
  p.x = x;
  p.y = y;
  p.x2 = x;
  p.y2 = y;
  p.ground = ground.height;
  // Only z carries the lift: ground 2.0 with lift 0.5 gives z 2.5, while the ground field stays
  // 2.0.
  p.z = ground.height + lift;
  return p;
}

int32_t facing_between_points(float to_x, float to_y, float from_x, float from_y) {
  const float a = std::atan2(to_y - from_y, to_x - from_x);
  // Half a quarter turn rounds up, so an exact diagonal takes the next facing.
  const float d = std::floor((a + quarter_turn) / quarter_turn + 0.5f);
  const int32_t facing = static_cast<int32_t>(d) % 4;
  // The remainder keeps its sign in C++. From (0, 0) to (-10, -1) the angle is about -3.04, which
  // floors to -1 and becomes 3 here.
  return facing < 0 ? facing + 4 : facing;
}

int32_t facing_between(grid_2 to, grid_2 from) {
  return facing_between_points(static_cast<float>(to.x), static_cast<float>(to.y), static_cast<float>(from.x),
                               static_cast<float>(from.y));
}

std::vector<grid_2>::const_iterator find_cell(const std::vector<grid_2>& cells, grid_2 cell) {
  return std::find(cells.begin(), cells.end(), cell);
}

unit_hold_t::unit_hold_t(const std::shared_ptr<unit_t>& unit) : unit_(unit) { take(); }

// A copy counts for itself, because its destructor will lower the count once too.
unit_hold_t::unit_hold_t(const unit_hold_t& other) : unit_(other.unit_) { take(); }

unit_hold_t& unit_hold_t::operator=(const unit_hold_t& other) {
  if (this != &other) {
    // The old unit must be released before unit_ is overwritten, or its count would stay raised
    // for good.
    give_back();
    unit_ = other.unit_;
    take();
  }
  return *this;
}

unit_hold_t::~unit_hold_t() { give_back(); }

void unit_hold_t::take() {
  if (std::shared_ptr<unit_t> u = unit_.lock()) ++u->hold_count;
}

// The reference is weak, so a hold does not keep the unit alive; once the unit is gone there is no
// count left to lower.
void unit_hold_t::give_back() {
  if (std::shared_ptr<unit_t> u = unit_.lock()) --u->hold_count;
}

bool unit_set_contains(const std::set<int32_t>& ids, const std::shared_ptr<unit_t>& unit) {
  return unit && ids.count(unit->id) != 0;
}

unit_list_t units_without_flags(const unit_list_t& units) {
  unit_list_t out;
  for (const std::shared_ptr<unit_t>& u : units)
    if (u && !u->is_stage_flag_17() && !u->extra()) out.push_back(u);
  return out;
}

// Life is truncated before the test, so a unit with 0.9 life counts as down and one with 1.0 is
// kept.
unit_list_t select_units(const unit_list_t& units, uint32_t mask, int32_t group) {
  unit_list_t out;
  for (const std::shared_ptr<unit_t>& u : units)
    if (u && static_cast<int32_t>(u->life) >= 1 && group_mask_matches(u->group, u->group_flag, mask, group))
      out.push_back(u);
  return out;
}

unit_list_t select_others(const unit_list_t& units, uint32_t mask, int32_t group, int32_t excluded_id) {
  unit_list_t out;
  // select_units has already dropped empty pointers, so u is used here without a null test.
  for (const std::shared_ptr<unit_t>& u : select_units(units, mask, group))
    if (!u->is_stage_flag_16() && u->id != excluded_id) out.push_back(u);
  return out;
}

// Compares addresses, not ids. The iterator points into the caller's list, so the list must
// outlive it and must not be a temporary.
unit_list_t::const_iterator find_unit(const unit_list_t& units, const unit_t* unit) {
  return std::find_if(units.begin(), units.end(),
                      [unit](const std::shared_ptr<unit_t>& u) { return u.get() == unit; });
}

std::shared_ptr<npc_unit_t> npc_unit_of(const std::shared_ptr<unit_t>& unit) {
  return std::dynamic_pointer_cast<npc_unit_t>(unit);
}

std::shared_ptr<stage_t::minion_t> make_minion_copy(const stage_t::minion_t& minion) {
  return std::make_shared<stage_t::minion_t>(minion);
}

action_request_t make_action_request(const std::shared_ptr<unit_t>& actor, const skill_record_t* skill,
                                     const std::shared_ptr<unit_t>& called_unit,
                                     const std::weak_ptr<unit_t>& called_companion,
                                     const std::shared_ptr<stage_t::minion_t>& called_appearance,
                                     grid_2 target, std::vector<grid_2> cells,
                                     std::optional<grid_2> optional_cell) {
  action_request_t r;
  r.actor = actor;
  r.skill = skill;
  r.called_unit = called_unit;
  r.called_companion = called_companion;
  r.called_appearance = called_appearance;
  // Names the same object as called_appearance and owns nothing, so the two fields must be changed
  // together.
  r.called_appearance_raw = called_appearance.get();
  r.target_cell = target;
  r.cells = std::move(cells);
  r.optional_cell = optional_cell;
  return r;
}

bool spend_evasion(condition_map_t& conditions) {
  std::vector<int32_t> ids;
  for (const ability_record_t& r : get_id_list(evasion_ability_list)) ids.push_back(r.id());
  // One instance of each: an evasion from equipment or a trait is spent as well, and a second
  // stacked evasion stays for the next blow.
  return conditions.erase_entries(ids);
}

void pay_action_cost(action_request_t& request) {
  if (std::shared_ptr<unit_t> payer = request.cost_unit.lock()) {
    const float left = payer->spirit - request.cost;
    // A remainder under one point is lost: spirit 10 less cost 3 leaves 7, but 3.5 less 3 leaves
    // 0.5 and is stored as 0. A cost above the spirit also ends at 0.
    payer->spirit = left < 1.0f ? 0.0f : left;
  }
  // Clearing the payer is what makes the payment happen once; a second call finds no unit and
  // takes nothing.
  request.cost_unit.reset();
}

void push_notice(notice_list_t& list, const std::shared_ptr<unit_t>& unit, const std::string& text,
                 int32_t count) {
  list.push_back(notice_t{unit, text, count});
}

popup_t make_popup(int32_t value, bool critical, int32_t kind) { return popup_t{value, critical, kind}; }

std::shared_ptr<moved_event_t> make_moved_event(const std::shared_ptr<unit_t>& unit,
                                                const std::optional<grid_2>& cell, bool stop) {
  return std::make_shared<moved_event_t>(unit, cell, stop);
}

// False means nothing was queued, because the body is not a field puppet or the command is null.
// The command was passed by value, so it is destroyed on return and the caller cannot retry with
// it.
bool push_action_to(const std::shared_ptr<puppet_t>& body, command_ptr command) {
  field_puppet_t* puppet = field_body(body);
  if (!puppet || !command) return false;
  puppet->push_action(std::move(command));
  return true;
}

bool push_anime_to(const std::shared_ptr<puppet_t>& body, command_ptr command) {
  field_puppet_t* puppet = field_body(body);
  if (!puppet || !command) return false;
  puppet->push_anime(std::move(command));
  return true;
}

// Like the wrappers below, this builds the command before the body is checked and passes on
// whether it was queued.
bool push_turn(const std::shared_ptr<puppet_t>& body, uint32_t facing) {
  return push_action_to(body, make_turn(facing));
}

bool push_warp(const std::shared_ptr<puppet_t>& body, grid_2 cell, float speed, int32_t trail) {
  return push_action_to(body, make_warp_to_cell(cell, speed, trail));
}

bool push_burpup(const std::shared_ptr<puppet_t>& body, const grid_position_t& start, grid_2 cell,
                 double duration) {
  return push_action_to(body, make_burpup(start, cell, duration));
}

bool push_quake(const std::shared_ptr<puppet_t>& body, double duration, float amplitude, float period,
                float dir_x, float dir_z) {
  return push_action_to(body, make_quake(duration, amplitude, period, dir_x, dir_z));
}

bool push_sound(const std::shared_ptr<puppet_t>& body, const std::string& name, float volume) {
  return push_action_to(body, make_sound(name, volume));
}

bool push_callback(const std::shared_ptr<puppet_t>& body, std::function<void(field_puppet_t&)> function) {
  return push_action_to(body, make_callback(std::move(function)));
}

// Goes to the animation queue, as the active and passive animations below do, and not to the
// action queue that turns, warps and sounds use.
bool push_anime_wait(const std::shared_ptr<puppet_t>& body, double seconds) {
  return push_anime_to(body, make_anime_wait(seconds));
}

bool push_active_anime(const std::shared_ptr<puppet_t>& body, const std::string& name) {
  return push_anime_to(body, make_active_anime(name));
}

bool push_passive_anime(const std::shared_ptr<puppet_t>& body, const std::string& ground,
                        const std::string& air) {
  return push_anime_to(body, make_passive_anime(ground, air));
}

std::shared_ptr<finalize_phase_t> push_finalize_phase(phase_t& parent, const std::shared_ptr<unit_t>& actor,
                                                      const std::shared_ptr<voice_set_t>& voices,
                                                      const std::deque<action_request_t>& requests) {
  finalize_args_t args;
  // Manager and argument come from the parent, so the new phase works in the same context.
  args.manager = parent.manager;
  args.argument = parent.argument;
  args.unit = actor;
  args.voices = voices;
  args.skip_low_life = false;
  args.requests = requests;
  return parent.push<finalize_phase_t>(args);
}

std::shared_ptr<phase_t> push_action_phase_from(phase_t& parent,
                                                const std::deque<action_request_t>& requests) {
  // Just the context and the requests are set; the other arguments keep their defaults.
  action_phase_args_t args;
  args.manager = parent.manager;
  args.argument = parent.argument;
  args.requests = requests;
  return parent.push_action_phase(args);
}

}  // namespace kestrin::battle
