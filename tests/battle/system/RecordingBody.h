#pragma once
// Body services for tests: the program's stand-in answers, with every request recorded.

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "battle/system/unit_body.h"

namespace battle_test {

/// One request the recording services recorded.
struct body_request_t {
  // The kind tells which of the other fields were filled in; the rest keep their defaults.
  enum class kind_t {
    passive_anime,
    lightness,
    skin,
    condition_drawer,
    body,
    group_drawer,
    aura_drawer,
    detach,
    camera,
    popup,
    anime,
    preview
  };
  kind_t kind = kind_t::passive_anime;
  /// The popup's text, the animation's name or the preview's model.
  std::string text;
  kestrin::battle::passive_anime_t anime;
  // Holds the alpha for a preview request, and the lightness otherwise.
  float lightness = 0.0f;
  double duration = 0.0;
  // Filled for skin and body requests.
  kestrin::battle::skin_request_t skin;
};

/// Answers as the stand-in services do and records each request.
class recording_body_services_t : public kestrin::battle::standin_body_services_t {
  using base_t = kestrin::battle::standin_body_services_t;
  using unit_t = kestrin::battle::unit_t;
  using puppet_t = kestrin::battle::puppet_t;
  using virtual_t = kestrin::virtual_t;

 public:
  void queue_passive_anime(puppet_t& body, const kestrin::battle::passive_anime_t& names) override {
    body_request_t r;
    r.kind = body_request_t::kind_t::passive_anime;
    r.anime = names;
    // Recorded before the base call, so anything the base might request in turn would come later
    // in the list.
    record(std::move(r));
    base_t::queue_passive_anime(body, names);
  }
  void queue_lightness(puppet_t& body, float lightness, double duration) override {
    body_request_t r;
    r.kind = body_request_t::kind_t::lightness;
    r.lightness = lightness;
    r.duration = duration;
    record(std::move(r));
    base_t::queue_lightness(body, lightness, duration);
  }
  std::shared_ptr<void> rebuild_skin(puppet_t& body,
                                     const kestrin::battle::skin_request_t& request) override {
    record(with_skin(body_request_t::kind_t::skin, request));
    return base_t::rebuild_skin(body, request);
  }
  std::shared_ptr<virtual_t> make_condition_drawer(unit_t& unit) override {
    // Only the kind is kept, so the record does not tell which unit asked.
    record(kind(body_request_t::kind_t::condition_drawer));
    return base_t::make_condition_drawer(unit);
  }
  std::shared_ptr<puppet_t> make_body(unit_t& unit, const kestrin::battle::skin_request_t& request) override {
    record(with_skin(body_request_t::kind_t::body, request));
    return base_t::make_body(unit, request);
  }
  std::shared_ptr<virtual_t> make_group_drawer(unit_t& unit) override {
    record(kind(body_request_t::kind_t::group_drawer));
    return base_t::make_group_drawer(unit);
  }
  std::shared_ptr<virtual_t> make_aura_drawer(unit_t& unit) override {
    record(kind(body_request_t::kind_t::aura_drawer));
    return base_t::make_aura_drawer(unit);
  }
  void detach_drawer(virtual_t& drawer) override {
    record(kind(body_request_t::kind_t::detach));
    base_t::detach_drawer(drawer);
  }
  void follow_with_camera(unit_t& unit, float time) override {
    // The time is passed on to the base but not recorded.
    record(kind(body_request_t::kind_t::camera));
    base_t::follow_with_camera(unit, time);
  }
  void show_popup(unit_t& unit, const std::string& text) override {
    record(kind(body_request_t::kind_t::popup, text));
    base_t::show_popup(unit, text);
  }
  bool play_anime(puppet_t& body, const std::string& name) override {
    // Noted whatever the base answers, so an entry does not prove that the animation played.
    record(kind(body_request_t::kind_t::anime, name));
    return base_t::play_anime(body, name);
  }
  void queue_active_anime(puppet_t& body, const std::string& name) override {
    // Uses the same kind as an animation played directly; the two cannot be told apart in the
    // list.
    record(kind(body_request_t::kind_t::anime, name));
    base_t::queue_active_anime(body, name);
  }
  std::shared_ptr<puppet_t> make_preview(const kestrin::battle::preview_request_t& request) override {
    body_request_t r;
    r.kind = body_request_t::kind_t::preview;
    r.text = request.model;
    // The request has no alpha field of its own, so the lightness field carries it.
    r.lightness = request.alpha;
    record(std::move(r));
    return base_t::make_preview(request);
  }

  /// The requests made, the latest last (a bounded record).
  std::vector<body_request_t> requests;
  /// Requests kept before the oldest are dropped.
  static constexpr size_t kept_requests = 64;

 protected:
  void record(body_request_t request) {
    // The oldest entry goes before the new one is added, so the list never exceeds 64 through
    // here. After a 65th request, index 0 holds what was the second, so positions counted from the
    // front are reliable only up to the limit.
    if (requests.size() >= kept_requests) requests.erase(requests.begin());
    requests.push_back(std::move(request));
  }
  static body_request_t with_skin(body_request_t::kind_t k, const kestrin::battle::skin_request_t& skin) {
    body_request_t r;
    r.kind = k;
    r.skin = skin;
    return r;
  }
  // The text is optional, since the drawer, detach and camera requests have none.
  static body_request_t kind(body_request_t::kind_t k, std::string text = {}) {
    body_request_t r;
    r.kind = k;
    r.text = std::move(text);
    return r;
  }
};

/// The recording services in use: the installed ones when they record; else, while the program's
/// stand-ins are installed, a recorder put in their place; else one that nothing reaches.
inline recording_body_services_t& recording_body_services() {
  // Static, because the services keep using it by address after this function returns.
  static recording_body_services_t recorder;
  kestrin::battle::unit_body_services_t& installed = kestrin::battle::unit_body_services();
  // A fixture's own class derived from the recorder also matches, and its list is the one
  // returned.
  if (auto* recording = dynamic_cast<recording_body_services_t*>(&installed)) return *recording;
  if (typeid(installed) == typeid(kestrin::battle::standin_body_services_t))
    kestrin::battle::set_unit_body_services(&recorder);
  return recorder;
}

}  // namespace battle_test
