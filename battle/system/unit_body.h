#pragma once
// What a unit asks of its body and of the battle's drawers: the idle
// animations and lightness it queues, the skin rebuilt for a new form and
// the condition drawer. The puppets and drawers live above this floor;
// until they are installed the default records each request and answers
// that nothing was made.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "battle/system/bases.h"
#include "battle/system/grid.h"

namespace kestrin::battle {

class puppet_t;
class unit_t;
class battle_state_t;

/// The idle animation names of a body: {stand, alternative}.
struct passive_anime_t {
  /// The names a body falls back to.
  static constexpr const char* default_name = "basic";
  std::string stand;
  std::string alternative;
  friend bool operator==(const passive_anime_t&, const passive_anime_t&) = default;
};

/// A skin rebuilt for a body.
struct skin_request_t {
  std::string path;  ///< "unit\chNNN"
  int32_t skin_value = 0;
  int32_t model_value = 0;
  float body_scale = 1.0f;
  float height_scale = 1.0f;
  /// Set on the new skin when it was built.
  float inverse_scale = 1.0f;
  friend bool operator==(const skin_request_t&, const skin_request_t&) = default;
};

/// The skin a unit's record asks for (unit.cpp); the inverse scale stays 1 for the caller to set,
/// as it alone knows what an unusable scale means there.
skin_request_t skin_request_of(const unit_t& unit);

/// The half-transparent model of a unit that the cockpit previews.
struct preview_request_t {
  /// The battle whose field it stands on.
  battle_state_t* battle = nullptr;
  /// "unit\" and the skin's model name.
  std::string model;
  /// The product of the skin record's three scale factors.
  float scale = 1.0f;
  /// Where it stands (grid position) and its facing 0-3.
  float gx = 0.0f;
  float gy = 0.0f;
  int32_t direction = 0;
  /// Raised off the ground by this height.
  float elevation = 0.0f;
  /// Its alpha, any fade cancelled.
  float alpha = 0.5f;
};

/// What a unit asks of its body and of the drawers. Every method but the two that hand the idle names on
/// is the installed services' own, so a service that compiles answers every request itself.
class unit_body_services_t {
 public:
  virtual ~unit_body_services_t() = default;
  /// Queues a passive animation command on the body.
  virtual void queue_passive_anime(puppet_t& body, const passive_anime_t& names) = 0;
  /// Queues the idle names on the body's animation queue (a body without separate queues takes them as
  /// a passive animation).
  virtual void queue_stand_names(puppet_t& body, const passive_anime_t& names) { queue_passive_anime(body, names); }
  /// Queues, on the body's action queue, a command that sets the idle names when it runs (as above).
  virtual void queue_passive_action(puppet_t& body, const passive_anime_t& names) {
    queue_passive_anime(body, names);
  }
  /// Queues a lightness command on the body (0 duration: at once).
  virtual void queue_lightness(puppet_t& body, float lightness, double duration) = 0;
  /// Rebuilds the body's skin; the previous skin when it was built, else empty.
  virtual std::shared_ptr<void> rebuild_skin(puppet_t& body, const skin_request_t& request) = 0;
  /// A condition drawer for the unit with its keeper (the runner to keep), or empty.
  virtual std::shared_ptr<virtual_t> make_condition_drawer(unit_t& unit) = 0;
  /// A body on the field for the unit at its cell and facing; throws
  /// `initialize_error` when its look cannot be loaded.
  virtual std::shared_ptr<puppet_t> make_body(unit_t& unit, const skin_request_t& request) = 0;
  /// The group drawer and the aura drawer of a unit (runners to keep), or empty.
  virtual std::shared_ptr<virtual_t> make_group_drawer(unit_t& unit) = 0;
  virtual std::shared_ptr<virtual_t> make_aura_drawer(unit_t& unit) = 0;
  /// Takes a drawer off its unit.
  virtual void detach_drawer(virtual_t& drawer) = 0;
  /// Makes the field camera follow the unit's body with the field's follow time.
  virtual void follow_with_camera(unit_t& unit, float time) = 0;
  /// Shows a text as a popup over the unit.
  virtual void show_popup(unit_t& unit, const std::string& text) = 0;
  /// Stands the body at once on the cell's centre, turned to the facing 0-3.
  virtual void place_body(puppet_t& body, const grid_2& cell, int32_t facing) = 0;
  /// Plays a named animation on the body at once; false when the body has no such animation.
  virtual bool play_anime(puppet_t& body, const std::string& name) = 0;
  /// Queues a named animation played once on the body's animation queue.
  virtual void queue_active_anime(puppet_t& body, const std::string& name) = 0;
  /// Queues, on the body's action queue, the end of the animation playing.
  virtual void queue_anime_break(puppet_t& body) = 0;
  /// Whether the body's action queue still has work: halted, waiting on the other queue or a time
  /// (the animation queue not looked at).
  virtual bool is_acting(const puppet_t& body) const = 0;
  /// A preview model standing at its place; throws `initialize_error` when its look cannot be loaded.
  virtual std::shared_ptr<puppet_t> make_preview(const preview_request_t& request) = 0;
};

/// The services in use until the puppets and drawers are installed: each request is answered as if
/// nothing was made (a stand-in body that takes its commands at once, drawers that watch their unit and
/// draw nothing, no preview). A type of its own, so whether the program has installed its services is
/// one type check.
class standin_body_services_t : public unit_body_services_t {
 public:
  void queue_passive_anime(puppet_t& /*body*/, const passive_anime_t& /*names*/) override {}
  void queue_lightness(puppet_t& /*body*/, float /*lightness*/, double /*duration*/) override {}
  std::shared_ptr<void> rebuild_skin(puppet_t& /*body*/, const skin_request_t& /*request*/) override {
    return nullptr;
  }
  std::shared_ptr<virtual_t> make_condition_drawer(unit_t& unit) override;
  /// A stand-in body at the unit's cell.
  std::shared_ptr<puppet_t> make_body(unit_t& unit, const skin_request_t& request) override;
  std::shared_ptr<virtual_t> make_group_drawer(unit_t& unit) override;
  std::shared_ptr<virtual_t> make_aura_drawer(unit_t& unit) override;
  void detach_drawer(virtual_t& drawer) override;
  void follow_with_camera(unit_t& /*unit*/, float /*time*/) override {}
  void show_popup(unit_t& /*unit*/, const std::string& /*text*/) override {}
  /// Stands the body on the cell's centre.
  void place_body(puppet_t& body, const grid_2& cell, int32_t facing) override;
  /// Plays none.
  bool play_anime(puppet_t& /*body*/, const std::string& /*name*/) override { return false; }
  void queue_active_anime(puppet_t& /*body*/, const std::string& /*name*/) override {}
  /// Nothing to end.
  void queue_anime_break(puppet_t& /*body*/) override {}
  /// Whether the body is busy.
  bool is_acting(const puppet_t& body) const override;
  /// Makes none.
  std::shared_ptr<puppet_t> make_preview(const preview_request_t& /*request*/) override { return nullptr; }
};

/// The services in use (the stand-in services until one is set).
unit_body_services_t& unit_body_services();
/// Installs services (null restores the stand-in ones); the caller keeps them alive.
void set_unit_body_services(unit_body_services_t* services);

}  // namespace kestrin::battle
