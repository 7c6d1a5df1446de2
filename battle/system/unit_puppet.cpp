/*
 * Gives a unit a body made of one skin and carries out what the unit asks of it without delay. A
 * unit and its look request become a record, the record a skin description, and the created skin
 * goes into a puppet that holds cell, elevation and yaw and writes them to the skin through
 * place(). The services for idle animation, lightness and rebuilding reach that puppet by a
 * dynamic cast and pass over a body of another kind. Unit marks come from the drawer maker, with a
 * silent watcher as the fallback.
 */
#include "battle/system/unit_puppet.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "battle/system/battle_drawer.h"
#include "battle/system/system.h"
#include "battle/system/unit_drawers.h"
#include "engine/Skin.h"
#include "engine/SkinField.h"

namespace kestrin::battle {

namespace {

/// Where the effects aim on a body: half its height.
constexpr float puppet_anchor_fraction = 0.5f;

void puppet_set_skin_alpha(skin_t& skin, float value) {
  const float clamped = std::clamp(std::isnan(value) ? 0.0f : value, 0.0f, 1.0f);
  skin.alpha_factor = clamped;
  skin.alpha = static_cast<int32_t>(std::lround(clamped * 255.0f));
}

skin_description_t puppet_description(const std::string& path, int32_t skin_value, float scale,
                                      std::shared_ptr<field::skin_field_t> field) {
  skin_description_t d;
  d.scale = scale;
  // Nothing else drives the skin's time until the battle's puppets do.
  d.advanced_by_list = true;
  d.name = path;
  d.variant = skin_value;
  d.field = std::move(field);
  return d;
}

}  // namespace

// Facing 0 gives pi/2, 1 gives 0, 2 gives -pi/2 and 3 gives -pi; the result is not wrapped into a
// range.
float facing_yaw(int32_t facing) {
  constexpr float half_pi = std::numbers::pi_v<float> / 2.0f;
  return half_pi - static_cast<float>(facing) * half_pi;
}

skin_puppet_t::skin_puppet_t(std::shared_ptr<skin_t> skin_in, field::grid_2 at, int32_t facing, float height)
    : skin(std::move(skin_in)), cell(at), yaw(facing_yaw(facing)), height_scale(height) {
  place();
}

skin_puppet_t::~skin_puppet_t() {
  // The skin may outlive the body in a cache; it must not keep drawing it.
  if (skin) {
    skin->owner_hook = nullptr;
    skin->advance_hook = nullptr;
  }
}

// The position is derived from cell and elevation, so a change to either, or to the yaw, reaches
// the skin only through another call. It is worked out before the null test because
// ground_position() and attachment_point() use it for a body without a skin too.
void skin_puppet_t::place() {
  const D3DXVECTOR3 ground = cell.to_world();
  position = {ground.x, ground.y + elevation, ground.z};
  if (!skin) return;
  skin->position = D3DXVECTOR3(position.x, position.y, position.z);
  skin->facing = yaw;
}

// The number is ignored: effects on any attachment meet at the same point of the body.
vec3_t skin_puppet_t::attachment_point(int32_t) {
  if (!skin) return position;
  const D3DXVECTOR3 p = skin->point_at(puppet_anchor_fraction, true);
  return {p.x, p.y, p.z};
}

float skin_body_height(const skin_t& skin, float size_factor) {
  return skin.scale * skin.extra_scale * skin.table_height() * size_factor;
}

// Leaves out the table height that body_height() includes, and is 0 without a skin.
float skin_puppet_t::effect_height() const { return skin ? skin->scale * height_scale : 0.0f; }

void skin_puppet_t::push_alpha(float value, double) {
  alpha = value;
  if (skin) puppet_set_skin_alpha(*skin, value);
}

void skin_puppet_t::set_elevation(float height) {
  elevation = height;
  place();
}

// The name is remembered even when the skin cannot play it, so that replace_skin() can try it on
// the next skin.
bool skin_puppet_t::play_stand(const std::string& name) {
  stand_name = name;
  return skin && !name.empty() && skin->play(0.0, name);
}

// NaN counts as full lightness here, whereas for alpha it counts as 0.
void skin_puppet_t::set_lightness(float value) {
  if (skin) skin->brightness = std::clamp(std::isnan(value) ? 1.0f : value, 0.0f, 1.0f);
}

std::shared_ptr<skin_t> skin_puppet_t::replace_skin(std::shared_ptr<skin_t> next) {
  std::shared_ptr<skin_t> old = std::move(skin);
  skin = std::move(next);
  if (!skin) return old;
  if (old) {
    // The new skin takes over the look of the moment, so a body swapped while half faded or hidden
    // stays that way.
    skin->alpha_factor = old->alpha_factor;
    skin->alpha = old->alpha;
    skin->brightness = old->brightness;
    skin->shown = old->shown;
    // The caller receives the old skin and may keep it alive, so its hooks must be cleared here.
    old->owner_hook = nullptr;
    old->advance_hook = nullptr;
  }
  place();
  if (!stand_name.empty()) skin->play(0.0, stand_name);
  return old;
}

std::shared_ptr<skin_puppet_t> make_skin_body(const puppet_record_t& record) {
  std::shared_ptr<skin_t> skin = create_skin(puppet_description(
      record.path, record.skin_value, record.body_scale, record.battle ? record.battle->field : nullptr));
  auto body =
      std::make_shared<skin_puppet_t>(std::move(skin), record.cell, record.facing, record.height_scale);
  // The result is not checked: a skin that cannot play the default idle still makes a body.
  body->play_stand(passive_anime_t::default_name);
  return body;
}

// ---- the services start-up installs ----

void skin_body_services_t::queue_passive_anime(puppet_t& body, const passive_anime_t& names) {
  if (auto* p = dynamic_cast<skin_puppet_t*>(&body)) {
    // The alternative is tried only when the first name fails, and the name tried last is the one
    // remembered for a later skin.
    if (!p->play_stand(names.stand)) p->play_stand(names.alternative);
  }
}

void skin_body_services_t::queue_lightness(puppet_t& body, float lightness, double) {
  if (auto* p = dynamic_cast<skin_puppet_t*>(&body)) p->set_lightness(lightness);
}

std::shared_ptr<void> skin_body_services_t::rebuild_skin(puppet_t& body, const skin_request_t& request) {
  auto* p = dynamic_cast<skin_puppet_t*>(&body);
  if (!p) return nullptr;
  // The new skin stands in the field of the old one.
  std::shared_ptr<field::skin_field_t> field = p->skin ? p->skin->field.lock() : nullptr;
  // The skin is created before the body is touched, so a look that fails to load with an exception
  // leaves the old skin and scales as they were.
  std::shared_ptr<skin_t> next =
      create_skin(puppet_description(request.path, request.skin_value, request.body_scale, std::move(field)));
  p->height_scale = request.height_scale;
  p->inverse_scale = request.inverse_scale;
  return p->replace_skin(std::move(next));
}

std::shared_ptr<virtual_t> make_unit_mark_of(unit_mark_kind_t kind, unit_t& unit) {
  // Null when no shared pointer owns the unit.
  std::shared_ptr<unit_t> self = unit.weak_from_this().lock();
  if (unit.system && unit.system->process)
    if (std::shared_ptr<virtual_t> mark = battle_drawers().make_unit_mark(kind, *unit.system->process, self))
      return mark;
  // Without the maker's mark the unit keeps a watcher that draws nothing.
  return make_unit_keeper(std::make_shared<unit_watcher_drawer_t>(unit.system, self));
}

std::shared_ptr<virtual_t> skin_body_services_t::make_condition_drawer(unit_t& unit) {
  return make_unit_mark_of(unit_mark_kind_t::condition, unit);
}

// Cell and facing are copied as they are now; a later move of the unit does not reach the record.
// The battle pointer does not own the battle.
puppet_record_t puppet_record_of(const unit_t& unit, const skin_request_t& request) {
  puppet_record_t record;
  record.path = request.path;
  record.skin_value = request.skin_value;
  record.model_value = request.model_value;
  record.battle = unit.system;
  record.cell = unit.cell;
  record.facing = unit.facing;
  record.body_scale = request.body_scale;
  record.height_scale = request.height_scale;
  return record;
}

std::shared_ptr<puppet_t> skin_body_services_t::make_body(unit_t& unit, const skin_request_t& request) {
  return make_skin_body(puppet_record_of(unit, request));
}

std::shared_ptr<virtual_t> skin_body_services_t::make_group_drawer(unit_t& unit) {
  return make_unit_mark_of(unit_mark_kind_t::group, unit);
}

std::shared_ptr<virtual_t> skin_body_services_t::make_aura_drawer(unit_t& unit) {
  return make_unit_mark_of(unit_mark_kind_t::aura, unit);
}

void skin_body_services_t::show_popup(unit_t& unit, const std::string& text) {
  if (unit.system && unit.system->process) unit.system->process->add_unit_popup(text, unit.weak_from_this().lock());
}

void skin_body_services_t::detach_drawer(virtual_t& drawer) { detach_unit_drawer(drawer); }

void skin_body_services_t::place_body(puppet_t& body, const grid_2& cell, int32_t /*facing*/) {
  body.position = to_vec3(cell.to_world());
}

bool skin_body_services_t::is_acting(const puppet_t& body) const { return body.is_busy(); }

void install_skin_body_services() {
  // Static because its address is handed out and must stay valid after this function returns.
  static skin_body_services_t services;
  set_unit_body_services(&services);
}

}  // namespace kestrin::battle
