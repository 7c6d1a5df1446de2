#include "battle/system/unit_body.h"

#include <utility>

#include "battle/system/unit.h"
#include "battle/system/unit_drawers.h"

namespace kestrin::battle {

namespace {

recording_body_services_t g_unit_body_default;

/// The body a unit gets until the field's own bodies are installed.
class unit_body_standin_t : public puppet_t {
 public:
  vec3_t attachment_point(int32_t) override { return {}; }
};
unit_body_services_t* g_unit_body = &g_unit_body_default;

}  // namespace

void recording_body_services_t::record(body_request_t request) {
  if (requests.size() >= kept_requests) requests.erase(requests.begin());
  requests.push_back(std::move(request));
}

void recording_body_services_t::queue_passive_anime(puppet_t&, const passive_anime_t& names) {
  body_request_t r;
  r.kind = body_request_t::kind_t::passive_anime;
  r.anime = names;
  record(std::move(r));
}

void recording_body_services_t::queue_lightness(puppet_t&, float lightness, double duration) {
  body_request_t r;
  r.kind = body_request_t::kind_t::lightness;
  r.lightness = lightness;
  r.duration = duration;
  record(std::move(r));
}

std::shared_ptr<void> recording_body_services_t::rebuild_skin(puppet_t&, const skin_request_t& request) {
  body_request_t r;
  r.kind = body_request_t::kind_t::skin;
  r.skin = request;
  record(std::move(r));
  return nullptr;
}

std::shared_ptr<virtual_t> recording_body_services_t::make_condition_drawer(unit_t& unit) {
  body_request_t r;
  r.kind = body_request_t::kind_t::condition_drawer;
  record(std::move(r));
  return make_unit_keeper(std::make_shared<unit_watcher_drawer_t>(unit.system, unit.weak_from_this().lock()));
}

std::shared_ptr<puppet_t> recording_body_services_t::make_body(unit_t& unit, const skin_request_t& request) {
  body_request_t r;
  r.kind = body_request_t::kind_t::body;
  r.skin = request;
  record(std::move(r));
  auto body = std::make_shared<unit_body_standin_t>();
  const D3DXVECTOR3 at = unit.cell.to_world();
  body->position = {at.x, at.y, at.z};
  return body;
}

std::shared_ptr<virtual_t> recording_body_services_t::make_group_drawer(unit_t& unit) {
  body_request_t r;
  r.kind = body_request_t::kind_t::group_drawer;
  record(std::move(r));
  return make_unit_keeper(std::make_shared<unit_watcher_drawer_t>(unit.system, unit.weak_from_this().lock()));
}

std::shared_ptr<virtual_t> recording_body_services_t::make_aura_drawer(unit_t& unit) {
  body_request_t r;
  r.kind = body_request_t::kind_t::aura_drawer;
  record(std::move(r));
  return make_unit_keeper(std::make_shared<unit_watcher_drawer_t>(unit.system, unit.weak_from_this().lock()));
}

void recording_body_services_t::detach_drawer(virtual_t& drawer) {
  body_request_t r;
  r.kind = body_request_t::kind_t::detach;
  record(std::move(r));
  // The keeper expires once its drawer watches no unit.
  detach_unit_drawer(drawer);
}

void recording_body_services_t::follow_with_camera(unit_t&, float) {
  body_request_t r;
  r.kind = body_request_t::kind_t::camera;
  record(std::move(r));
}

void recording_body_services_t::show_popup(unit_t&, const std::string& text) {
  body_request_t r;
  r.kind = body_request_t::kind_t::popup;
  r.text = text;
  record(std::move(r));
}

void recording_body_services_t::place_body(puppet_t& body, const grid_2& cell, int32_t /*facing*/) {
  body.position = to_vec3(cell.to_world());
}

void recording_body_services_t::queue_active_anime(puppet_t&, const std::string& name) {
  body_request_t r;
  r.kind = body_request_t::kind_t::anime;
  r.text = name;
  record(std::move(r));
}

bool recording_body_services_t::is_acting(const puppet_t& body) const { return body.is_busy(); }

bool recording_body_services_t::play_anime(puppet_t&, const std::string& name) {
  body_request_t r;
  r.kind = body_request_t::kind_t::anime;
  r.text = name;
  record(std::move(r));
  return false;
}

std::shared_ptr<puppet_t> recording_body_services_t::make_preview(const preview_request_t& request) {
  body_request_t r;
  r.kind = body_request_t::kind_t::preview;
  r.text = request.model;
  r.lightness = request.alpha;
  record(std::move(r));
  return nullptr;
}

unit_body_services_t& unit_body_services() { return *g_unit_body; }

recording_body_services_t& recording_body_services() {
  auto* installed = dynamic_cast<recording_body_services_t*>(g_unit_body);
  return installed ? *installed : g_unit_body_default;
}

void set_unit_body_services(unit_body_services_t* services) {
  g_unit_body = services ? services : &g_unit_body_default;
}

}  // namespace kestrin::battle
