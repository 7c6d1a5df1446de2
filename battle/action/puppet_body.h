#pragma once
// The body services start-up installs: every unit's body is a puppet made by
// `make_puppet`, and what the unit and the posting helpers queue on a body
// becomes a command on one of its two queues.

#include "battle/system/unit_puppet.h"

namespace kestrin::battle {

class puppet_body_services_t : public skin_body_services_t {
 public:
  void queue_passive_anime(puppet_t& body, const passive_anime_t& names) override;
  void queue_stand_names(puppet_t& body, const passive_anime_t& names) override;
  void queue_passive_action(puppet_t& body, const passive_anime_t& names) override;
  void queue_lightness(puppet_t& body, float lightness, double duration) override;
  std::shared_ptr<void> rebuild_skin(puppet_t& body, const skin_request_t& request) override;
  std::shared_ptr<puppet_t> make_body(unit_t& unit, const skin_request_t& request) override;
  void place_body(puppet_t& body, const grid_2& cell, int32_t facing) override;
  bool play_anime(puppet_t& body, const std::string& name) override;
  void queue_active_anime(puppet_t& body, const std::string& name) override;
  void queue_anime_break(puppet_t& body) override;
  bool is_acting(const puppet_t& body) const override;
  std::shared_ptr<puppet_t> make_preview(const preview_request_t& request) override;
  /// The battle's field camera follows the body's ground point.
  void follow_with_camera(unit_t& unit, float time) override;
};

/// Installs the puppet body services for the program's life.
void install_puppet_body_services();

}  // namespace kestrin::battle
