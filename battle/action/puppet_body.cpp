/*
 * Carries out what is asked of a body by casting the `puppet_t` to a `field_puppet_t`, then
 * queueing a command on it or acting at once. A body of another type is passed over, except that
 * `is_acting` falls back to its own `is_busy`. Idle names, lightness and queued animations go to
 * the animation queue; what must keep its turn among the actions goes to the action queue. New
 * bodies come from `make_puppet`, and the camera follows a body through an anchor that the battle
 * keeps.
 */
#include "battle/action/puppet_body.h"

#include "battle/action/puppet.h"
#include "battle/action/puppet_commands.h"
#include "battle/system/system.h"
#include "engine/Skin.h"
#include "field/SceneObject.h"

namespace kestrin::battle {

void puppet_body_services_t::queue_passive_anime(puppet_t& body, const passive_anime_t& names) {
  // The unit's own idle choice overrides the stage's default names.
  if (auto* p = dynamic_cast<field_puppet_t*>(&body))
    p->push_anime(std::make_unique<t_passive_anime_t<1>>(names.stand, names.alternative));
}

// Kind 0 writes the default names and skips an empty one; overrides set by `queue_passive_anime`
// stay.
void puppet_body_services_t::queue_stand_names(puppet_t& body, const passive_anime_t& names) {
  if (auto* p = dynamic_cast<field_puppet_t*>(&body)) p->push_anime(make_passive_anime(names.stand, names.alternative));
}

// The names change only after the actions queued earlier have run.
void puppet_body_services_t::queue_passive_action(puppet_t& body, const passive_anime_t& names) {
  if (auto* p = dynamic_cast<field_puppet_t*>(&body))
    p->push_action(std::make_unique<t_passive_action_t<0>>(names.stand, names.alternative));
}

void puppet_body_services_t::queue_lightness(puppet_t& body, float lightness, double duration) {
  if (auto* p = dynamic_cast<field_puppet_t*>(&body)) p->push_anime(make_lightness(lightness, duration));
}

// Hands back the replaced skin, so the caller decides how long it lives. Null covers a foreign
// body, a failed `create` and a body that had no skin before.
std::shared_ptr<void> puppet_body_services_t::rebuild_skin(puppet_t& body, const skin_request_t& request) {
  auto* p = dynamic_cast<field_puppet_t*>(&body);
  if (!p) return nullptr;
  std::shared_ptr<skin_t> old = p->skin;
  if (!p->create(request.path, request.body_scale, request.skin_value)) return nullptr;
  p->lift = request.height_scale;
  p->inverse_scale = request.inverse_scale;
  return old;
}

std::shared_ptr<puppet_t> puppet_body_services_t::make_body(unit_t& unit, const skin_request_t& request) {
  std::unique_ptr<field_puppet_t> made = make_puppet(puppet_record_of(unit, request));
  return std::shared_ptr<field_puppet_t>(std::move(made));
}

void puppet_body_services_t::place_body(puppet_t& body, const grid_2& cell, int32_t facing) {
  auto* p = dynamic_cast<field_puppet_t*>(&body);
  if (!p) return;
  const grid_position_t centre(cell);
  p->set_position(centre.gx, centre.gy);
  p->set_facing(facing);
}

bool puppet_body_services_t::play_anime(puppet_t& body, const std::string& name) {
  auto* p = dynamic_cast<field_puppet_t*>(&body);
  return p && p->play_named(name);
}

void puppet_body_services_t::queue_active_anime(puppet_t& body, const std::string& name) {
  if (auto* p = dynamic_cast<field_puppet_t*>(&body)) p->push_anime(make_active_anime(name));
}

// Queued as an action although it stops an animation, so it takes effect after the actions before
// it.
void puppet_body_services_t::queue_anime_break(puppet_t& body) {
  if (auto* p = dynamic_cast<field_puppet_t*>(&body)) p->push_action(make_anime_break());
}

// Looks at the action queue alone: a body that is only halted or waiting in its animation queue is
// busy but not acting.
bool puppet_body_services_t::is_acting(const puppet_t& body) const {
  const auto* p = dynamic_cast<const field_puppet_t*>(&body);
  return p ? p->action_queue.active() : body.is_busy();
}

std::shared_ptr<puppet_t> puppet_body_services_t::make_preview(const preview_request_t& request) {
  puppet_record_t record;
  record.path = request.model;
  record.battle = request.battle;
  grid_position_t at;
  at.gx = request.gx;
  at.gy = request.gy;
  record.cell = field::grid_2(at);
  record.facing = request.direction;
  record.body_scale = request.scale;
  std::unique_ptr<field_puppet_t> made = make_puppet(record);
  // The record holds only a whole cell, so the exact position is set once the body exists.
  made->set_position(request.gx, request.gy);
  if (request.elevation != 0.0f) made->set_elevation(request.elevation);
  made->set_alpha(request.alpha, 0.0);
  return std::shared_ptr<field_puppet_t>(std::move(made));
}

namespace {

// The scene object the field camera follows for a body: the body's ground point while it lives.
class body_camera_anchor_t : public halvik::CObject {
 public:
  explicit body_camera_anchor_t(std::weak_ptr<puppet_t> b) : body(std::move(b)) {}
  D3DXVECTOR3 GetPos() const override {
    if (const std::shared_ptr<puppet_t> p = body.lock()) {
      const vec3_t at = p->ground_position();
      return D3DXVECTOR3(at.x, at.y, at.z);
    }
    return pos;
  }
  // Weak, so that the anchor kept by the battle does not keep a removed body alive.
  std::weak_ptr<puppet_t> body;
};

}  // namespace

void puppet_body_services_t::follow_with_camera(unit_t& unit, float time) {
  system_t* battle = unit.system ? unit.system->process : nullptr;
  const std::shared_ptr<puppet_t> body = unit.puppet();
  if (!battle || !body) return;
  auto anchor = std::make_shared<body_camera_anchor_t>(body);
  // Follow the new anchor first: the assignment below releases the previous one, which the field
  // may be following until this call.
  battle->follow(anchor, time);
  // The field follows a scene object it does not own; the battle keeps it, so it goes with the
  // battle and never outlives the device whose shadow texture it shares.
  battle->camera_anchor = std::move(anchor);
}

// The static object is built on the first call and lasts until the program exits, so the installed
// pointer stays valid; a second call installs the same object.
void install_puppet_body_services() {
  static puppet_body_services_t services;
  set_unit_body_services(&services);
}

}  // namespace kestrin::battle
