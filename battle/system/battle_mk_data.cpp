/*
 * Answers the story script's reads and writes of game data while a battle runs. The services
 * object finds the running battle on each call and passes it to the two entry points, which sort
 * the request by id. An empty optional means the request is not answered; 0 means it was answered
 * but did nothing. Camera requests read the camera's target, so that successive requests build on
 * where the camera will end. Unit requests look a unit up by id, and adding one passes all its
 * checks before anything is created.
 */
#include "battle/system/battle_mk_data.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "battle/system/battle_mk_requests.h"
#include "battle/system/battle_record.h"
#include "battle/system/collision.h"
#include "battle/system/effect_placement.h"
#include "battle/system/element.h"
#include "battle/system/script_entry.h"
#include "battle/system/system.h"
#include "battle/system/unit.h"
#include "battle/system/unit_data.h"
#include "field/CameraTarget.h"

namespace kestrin::battle {

namespace {

/// How long a unit's body fades in or out when the story moves it.
constexpr double mk_data_body_fade = 0.5;


// Returns a reference into the camera passed in, so one helper serves both reading and writing;
// the camera must outlive the reference. Whatever is neither axis nor angle lands on z, the
// distance.
float& mk_data_orbit_component(graphic::raw_camera_t& camera, camera_component_t component) {
  switch (component) {
    case camera_component_t::axis:
      return camera.orbit.x;
    case camera_component_t::angle:
      return camera.orbit.y;
    default:
      return camera.orbit.z;
  }
}

// An empty result marks an id that is none of the three orbit values, by which both entry points
// recognise a request they do not answer.
std::optional<camera_component_t> mk_data_component_of(int32_t id) {
  switch (id) {
    case MKD_CameraAxis:
      return camera_component_t::axis;
    case MKD_CameraAngle:
      return camera_component_t::angle;
    case MKD_CameraDis:
      return camera_component_t::distance;
    default:
      return std::nullopt;
  }
}

/// The cell under the camera's look-at point: where it is headed, so that moving x and then y in two
/// requests lands on the cell asked for.
grid_2 mk_data_look_at_cell(const field::camera_target_t& camera) {
  return cell_of(grid_position_t(camera.target().target));
}

// Searches `battle.units` only, so a unit that is merely in the board's away list is not found and
// its request answers 0.
std::shared_ptr<unit_t> mk_data_unit_of_id(system_t& battle, int32_t id) {
  for (const std::shared_ptr<unit_t>& unit : battle.units)
    if (unit && unit->id == id) return unit;
  return nullptr;
}

// The away list counts too: a party member who has left the units would otherwise look free and
// could be added a second time.
bool mk_data_unit_data_on_field(system_t& battle, int32_t id) {
  if (mk_data_unit_of_id(battle, id)) return true;
  for (const std::shared_ptr<unit_t>& unit : battle.board.away)
    if (unit && unit->id == id) return true;
  return false;
}

/// The first unit data of the party with the race that is not already in the battle; 0 for none.
int32_t mk_data_free_party_unit(system_t& battle, int32_t race) {
  // No record means no party to choose from; 0 serves as "none", so the caller must test for it
  // before creating a unit.
  battle_record_t* record = battle_record();
  if (!record) return 0;
  for (const auto& [id, data] : record->units)
    if (data && data->race == race && !mk_data_unit_data_on_field(battle, static_cast<int32_t>(data->id)))
      return static_cast<int32_t>(data->id);
  return 0;
}

/// The new unit fades in with its appearing effect.
void mk_data_show_added(const std::shared_ptr<unit_t>& unit) {
  // Alpha drops to 0 at once, so the fade starts from invisible instead of from the body's present
  // alpha. The effect below is requested even without a body.
  if (std::shared_ptr<puppet_t> body = unit->puppet()) {
    body->set_alpha_now(0.0f);
    body->push_alpha(1.0f, mk_data_body_fade);
  }
  play_effect_on_unit(mk_appear_effect(unit->group), 0.0, unit);
}

// Returns the new unit's id, or 0 when anything refuses it. For example a = 5, b = 3, d1 = 4.0, d2
// = 5.0 asks for a party unit of race 5 on cell (3, 4) with facing 5 % 4 = 1.
int32_t mk_data_add_unit(system_t& battle, int32_t a, int32_t b, double d1, double d2) {
  const mk_add_unit_request_t request = mk_add_unit_request(a, b, d1, d2);
  if (request.kind == mk_added_unit_t::none || !battle.collision) return 0;
  const grid_2 cell(request.x, request.y);
  // A unit is only ever placed on the grid: a cell outside it has no ground and no links.
  if (!cell.in_grid()) return 0;
  // The stage commands are constructed from an element cursor; there is no stage script here, so a
  // null one is given and the fields are filled in by hand.
  element_cursor_t no_elements(nullptr);
  std::shared_ptr<unit_t> added;
  if (request.kind == mk_added_unit_t::player) {
    // Two units on one cell, or the same party member twice, would corrupt the grid and the record.
    if (battle.collision->unit_at(cell) || battle.collision->cell_kind(cell) == cell_kind::closed) return 0;
    // The request carries a race, while the battle needs one particular unit data: the first of
    // that race not yet on the field or away.
    const int32_t data_id = mk_data_free_party_unit(battle, request.number);
    if (data_id == 0) return 0;
    stage_t::player_t command(no_elements);
    command.race = request.number;
    command.extra_a = 0;
    command.flags = 0;
    command.cell = cell;
    command.extra_b = request.facing;
    added = battle.create_pc_unit(command, data_id, nullptr);
  } else {
    // A computer unit takes no unit data from the record, so the search for a free party member
    // has no counterpart here.
    stage_t::unit_t command(no_elements);
    command.race = request.number;
    command.extra_a = 0;
    command.flags = 0;
    command.cell = cell;
    command.extra_b = request.facing;
    command.level = 0;
    command.extra_c = mk_add_unit_request_t::computer_side;
    added = battle.create_npc_unit(command, cell, request.facing, 0, 0, false, nullptr);
  }
  // Creation can still fail after the checks; then there is no unit to fade in and no id to
  // report.
  if (!added) return 0;
  mk_data_show_added(added);
  return added->id;
}

// The unit must not be null. The effect starts while the unit is still in place, and a unit
// without a body leaves all the same, just without effect or fade.
int32_t mk_data_escape(const std::shared_ptr<unit_t>& unit) {
  const std::shared_ptr<puppet_t> body = unit->puppet();
  if (body) play_effect_on_unit(mk_escape_effect, 0.0, unit);
  if (dynamic_cast<pc_unit_t*>(unit.get())) {
    // The effect above is the leaving effect: the withdrawal does not play it again.
    unit->withdraw(false, false);
  } else {
    if (body) body->push_alpha(0.0f, mk_data_body_fade);
    unit->defeat(mk_escape_defeat_code, nullptr, nullptr);
  }
  return 1;
}

// Never returns an empty optional: an unknown unit or an unknown b is answered with 0. The meaning
// of d1 depends on b: seconds for the camera, a flag for coming out of hiding, unused for an
// escape.
std::optional<int32_t> mk_data_unit_info(system_t& battle, int32_t a, int32_t b, double d1) {
  const std::shared_ptr<unit_t> unit = mk_data_unit_of_id(battle, a);
  if (!unit) return 0;
  switch (b) {
    case UINF_Camera:
      battle.look_at_unit(*unit, mk_move_seconds(d1));
      return 1;
    case UINF_Escape:
      return mk_data_escape(unit);
    case UINF_OutOfHiding:
      return battle.bring_out_of_hiding(unit, mk_effect_flag(d1)) ? 1 : 0;
    default:
      return 0;
  }
}

}  // namespace

void battle_drawers_t::tween_camera(field::camera_target_t& camera, camera_component_t component, float value,
                                    float /*seconds*/) {
  // Without the drawers' tweens the camera goes there at once.
  mk_data_orbit_component(camera.target_for_write(), component) = value;
  // The current camera gets the same value as the target, so no difference is left between them to
  // move through.
  mk_data_orbit_component(camera.current_for_write(), component) = value;
}


void system_t::move_camera_to_cell(grid_2 cell, float seconds) { look_at(grid_position_t(cell), seconds); }

// The unit leaves the hidden list before its fade and effect start, so a repeated request for it
// finds nothing and returns false.
bool system_t::bring_out_of_hiding(const std::shared_ptr<unit_t>& unit, bool flag) {
  auto it = std::find(hidden_units.begin(), hidden_units.end(), unit);
  if (!unit || it == hidden_units.end()) return false;
  hidden_units.erase(it);
  if (std::shared_ptr<puppet_t> body = unit->puppet()) body->push_alpha(1.0f, mk_data_body_fade);
  play_effect_on_unit(mk_appear_effect(unit->group), flag ? 1.0 : 0.0, unit);
  return true;
}

std::optional<mk_value_t> battle_get_mk_data(system_t* battle, int32_t id, int32_t a, int32_t /*b*/,
                                             double /*d*/) {
  if (!battle || !battle->camera_) return std::nullopt;
  const field::camera_target_t& camera = *battle->camera_;
  if (id == MKD_CameraAt) {
    if (a != 0 && a != 1) return std::nullopt;
    const grid_2 cell = mk_data_look_at_cell(camera);
    // The look-at point may lie on no cell; the request then goes unanswered rather than handing
    // the script a marker as a coordinate.
    if (cell.x == field::no_cell_x) return std::nullopt;
    return mk_value_t::of_int(a == 0 ? cell.x : cell.y);
  }
  const std::optional<camera_component_t> component = mk_data_component_of(id);
  if (!component) return std::nullopt;
  // A copy, because the helper needs a writable camera and this one is const. It is taken from the
  // target, so during a move the script reads the value the camera is heading for.
  graphic::raw_camera_t aim = camera.target();
  return mk_value_t::of_double(mk_data_orbit_component(aim, *component));
}

std::optional<int32_t> battle_set_mk_data(system_t* battle, int32_t id, const mk_value_t& value, int32_t a,
                                          int32_t b, double d1, double d2) {
  if (!battle) return std::nullopt;
  switch (id) {
    case MKD_UnitInfo:
      return mk_data_unit_info(*battle, a, b, d1);
    case MKD_AddBtlUnit:
      return mk_data_add_unit(*battle, a, b, d1, d2);
    case MKD_CameraAt: {
      if ((a != 0 && a != 1) || !battle->camera_) return std::nullopt;
      // Only one coordinate changes per request, the other is kept from the target. With the
      // target on (3, 4), x = 7 heads for (7, 4), and y = 2 sent right after heads for (7, 2),
      // even if the camera is still on its way.
      grid_2 cell = mk_data_look_at_cell(*battle->camera_);
      if (a == 0)
        cell.x = value.to_int();
      else
        cell.y = value.to_int();
      battle->move_camera_to_cell(cell, mk_move_seconds(d1));
      return 1;
    }
    default: {
      const std::optional<camera_component_t> component = mk_data_component_of(id);
      if (!component || !battle->camera_) return std::nullopt;
      // A camera at a NaN or infinite angle or distance draws nothing: such a value moves nothing.
      const float to = static_cast<float>(value.to_double());
      // Tested after the narrowing to float, so that a double too large for a float is refused
      // along with NaN and infinity.
      if (!std::isfinite(to)) return 0;
      battle_drawers().tween_camera(*battle->camera_, *component, to, mk_move_seconds(d1));
      return 1;
    }
  }
}

// The battle is looked up on every call and no pointer is kept, so these services may outlive any
// number of battles; between battles the request goes unanswered.
std::optional<mk_value_t> running_battle_data_t::get_battle_mk_data(int32_t id, int32_t a, int32_t b, double d) {
  return battle_get_mk_data(find_battle_process(), id, a, b, d);
}

std::optional<int32_t> running_battle_data_t::set_battle_mk_data(int32_t id, const mk_value_t& value, int32_t a,
                                                                 int32_t b, double d1, double d2) {
  return battle_set_mk_data(find_battle_process(), id, value, a, b, d1, d2);
}

void install_battle_mk_data() {
  // Static because its address is handed on and must stay valid after this function returns.
  static running_battle_data_t services;
  set_battle_data_services(&services);
}

}  // namespace kestrin::battle
