#pragma once
// A unit's body on the field until the battle's own puppets come: the
// skin of the unit's look standing in the battle field's draw list at the
// cell's ground point, facing as the unit faces. It takes the commands a
// unit queues (alpha, idle animation, lightness, waits, callbacks) at once.
// The body services here are the ones start-up installs.

#include <cstdint>
#include <memory>
#include <string>

#include "battle/system/battle_drawer.h"
#include "battle/system/unit.h"
#include "battle/system/unit_body.h"

namespace kestrin {
class skin_t;
}

namespace kestrin::battle {

/// What a body is made from.
struct puppet_record_t {
  /// "unit\chNNN"
  std::string path;
  int32_t skin_value = 0;
  int32_t model_value = 0;
  battle_state_t* battle = nullptr;
  field::grid_2 cell{0, 0};
  int32_t facing = 0;
  float body_scale = 1.0f;
  float height_scale = 1.0f;
};

/// The record of a unit's body: the look asked for, on the unit's cell and facing.
puppet_record_t puppet_record_of(const unit_t& unit, const skin_request_t& request);

/// The yaw of a facing 0-3: pi/2 - d * pi/2.
float facing_yaw(int32_t facing);

/// The height of a body drawn with a skin at a size factor: the skin's scales, its table height
/// and the factor.
float skin_body_height(const skin_t& skin, float size_factor);

/// A body that is a skin on the field.
class skin_puppet_t : public puppet_t {
 public:
  explicit skin_puppet_t(std::shared_ptr<skin_t> skin_in, field::grid_2 cell, int32_t facing,
                         float height_scale);
  ~skin_puppet_t() override;
  skin_puppet_t(const skin_puppet_t&) = delete;
  skin_puppet_t& operator=(const skin_puppet_t&) = delete;

  vec3_t attachment_point(int32_t number) override;
  float effect_height() const override;
  /// Its size is in its skin's scale.
  float body_height() const override { return skin ? skin_body_height(*skin, 1.0f) : FLT_MIN; }
  void push_alpha(float value, double duration) override;
  void set_elevation(float height) override;
  vec3_t ground_position() const override { return position; }
  std::shared_ptr<skin_t> body_skin() const override { return skin; }
  /// Stands on the cell at once.
  void push_move(const grid_2& to, float /*speed*/) override {
    cell = to;
    place();
  }

  /// Starts the idle animation; false when the skin cannot play it.
  bool play_stand(const std::string& name);
  /// Sets the skin's lightness (0-1).
  void set_lightness(float value);
  /// Puts a new skin in place of the old one, keeping where and how it stands; the old one.
  std::shared_ptr<skin_t> replace_skin(std::shared_ptr<skin_t> next);
  /// Puts the skin at the cell's ground point raised by the elevation, facing as set.
  void place();

  std::shared_ptr<skin_t> skin;
  field::grid_2 cell;
  float yaw = 0.0f;
  float height_scale = 1.0f;
  std::string stand_name;
};

/// Makes a stand-in body (a skin that takes its commands at once): the skin of the record's look at its cell and facing, in the battle's field.
/// Throws `initialize_error` (the skin kind's name) when the look cannot be loaded.
std::shared_ptr<skin_puppet_t> make_skin_body(const puppet_record_t& record);

/// Body services with skins on the field: stand-in bodies through `make_skin_body`, their commands at once, and
/// the drawer classes of the unit overlays.
class skin_body_services_t : public unit_body_services_t {
 public:
  void queue_passive_anime(puppet_t& body, const passive_anime_t& names) override;
  void queue_lightness(puppet_t& body, float lightness, double duration) override;
  std::shared_ptr<void> rebuild_skin(puppet_t& body, const skin_request_t& request) override;
  std::shared_ptr<virtual_t> make_condition_drawer(unit_t& unit) override;
  std::shared_ptr<puppet_t> make_body(unit_t& unit, const skin_request_t& request) override;
  std::shared_ptr<virtual_t> make_group_drawer(unit_t& unit) override;
  std::shared_ptr<virtual_t> make_aura_drawer(unit_t& unit) override;
  void detach_drawer(virtual_t& drawer) override;
  /// A popup over the unit through the battle that keeps it (none for a unit on no battle).
  void show_popup(unit_t& unit, const std::string& text) override;
  /// A stand-in body is not followed: the camera stays.
  void follow_with_camera(unit_t& /*unit*/, float /*time*/) override {}
  /// Stands the body on the cell's centre.
  void place_body(puppet_t& body, const grid_2& cell, int32_t facing) override;
  /// A stand-in skin plays its idle names only: no named animation, nothing queued or to end.
  bool play_anime(puppet_t& /*body*/, const std::string& /*name*/) override { return false; }
  void queue_active_anime(puppet_t& /*body*/, const std::string& /*name*/) override {}
  void queue_anime_break(puppet_t& /*body*/) override {}
  /// Whether the body is busy.
  bool is_acting(const puppet_t& body) const override;
  /// A stand-in skin shows no preview.
  std::shared_ptr<puppet_t> make_preview(const preview_request_t& /*request*/) override { return nullptr; }
};

/// The drawer maker's mark of the unit, else a keeper of a watcher that draws nothing.
std::shared_ptr<virtual_t> make_unit_mark_of(unit_mark_kind_t kind, unit_t& unit);

/// Installs the skin body services for the program's life.
void install_skin_body_services();

}  // namespace kestrin::battle
