/*
 * Answers what units ask of their bodies and drawers with placeholders until other services are
 * installed. Callers reach the services through one accessor, which reads a pointer that starts at
 * the built-in default. A placeholder body holds only a position, and each drawer comes wrapped in
 * a keeper that expires with the unit it watches.
 */
#include "battle/system/unit_body.h"

#include "battle/system/unit.h"
#include "battle/system/unit_drawers.h"

namespace kestrin::battle {

namespace {

standin_body_services_t g_unit_body_default;

/// The body a unit gets until the field's own bodies are installed.
class unit_body_standin_t : public puppet_t {
 public:
  vec3_t attachment_point(int32_t) override { return {}; }
};
unit_body_services_t* g_unit_body = &g_unit_body_default;

// A unit that no shared_ptr owns yet, as during its own constructor, locks to empty here, so its
// keeper is expired from the start.
std::shared_ptr<virtual_t> watcher_of(unit_t& unit) {
  return make_unit_keeper(std::make_shared<unit_watcher_drawer_t>(unit.system, unit.weak_from_this().lock()));
}

}  // namespace

std::shared_ptr<virtual_t> standin_body_services_t::make_condition_drawer(unit_t& unit) {
  return watcher_of(unit);
}

std::shared_ptr<puppet_t> standin_body_services_t::make_body(unit_t& unit,
                                                             const skin_request_t& /*request*/) {
  auto body = std::make_shared<unit_body_standin_t>();
  const D3DXVECTOR3 at = unit.cell.to_world();
  body->position = {at.x, at.y, at.z};
  return body;
}

std::shared_ptr<virtual_t> standin_body_services_t::make_group_drawer(unit_t& unit) {
  return watcher_of(unit);
}

std::shared_ptr<virtual_t> standin_body_services_t::make_aura_drawer(unit_t& unit) {
  return watcher_of(unit);
}

void standin_body_services_t::detach_drawer(virtual_t& drawer) {
  // The keeper expires once its drawer watches no unit.
  detach_unit_drawer(drawer);
}

void standin_body_services_t::place_body(puppet_t& body, const grid_2& cell, int32_t /*facing*/) {
  body.position = to_vec3(cell.to_world());
}

bool standin_body_services_t::is_acting(const puppet_t& body) const { return body.is_busy(); }

unit_body_services_t& unit_body_services() { return *g_unit_body; }

// The pointer is not owned: pass null before destroying installed services. References taken
// earlier from the accessor keep naming the previous ones.
void set_unit_body_services(unit_body_services_t* services) {
  g_unit_body = services ? services : &g_unit_body_default;
}

}  // namespace kestrin::battle
