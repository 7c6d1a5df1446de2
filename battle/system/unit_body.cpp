#include "battle/system/unit_body.h"

#include <utility>

namespace kestrin::battle {

namespace {

unit_body_services_t g_unit_body_default;
unit_body_services_t* g_unit_body = &g_unit_body_default;

}  // namespace

void unit_body_services_t::record(body_request_t request) {
  if (requests.size() >= kept_requests) requests.erase(requests.begin());
  requests.push_back(std::move(request));
}

void unit_body_services_t::queue_passive_anime(puppet_t&, const passive_anime_t& names) {
  body_request_t r;
  r.kind = body_request_t::kind_t::passive_anime;
  r.anime = names;
  record(std::move(r));
}

void unit_body_services_t::queue_lightness(puppet_t&, float lightness, double duration) {
  body_request_t r;
  r.kind = body_request_t::kind_t::lightness;
  r.lightness = lightness;
  r.duration = duration;
  record(std::move(r));
}

std::shared_ptr<void> unit_body_services_t::rebuild_skin(puppet_t&, const skin_request_t& request) {
  body_request_t r;
  r.kind = body_request_t::kind_t::skin;
  r.skin = request;
  record(std::move(r));
  return nullptr;
}

std::shared_ptr<virtual_t> unit_body_services_t::make_condition_drawer(unit_t&) {
  body_request_t r;
  r.kind = body_request_t::kind_t::condition_drawer;
  record(std::move(r));
  return nullptr;
}

unit_body_services_t& unit_body_services() { return *g_unit_body; }

void set_unit_body_services(unit_body_services_t* services) {
  g_unit_body = services ? services : &g_unit_body_default;
}

}  // namespace kestrin::battle
