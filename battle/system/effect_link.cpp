/*
 * Adapts the battle's interfaces to the effect library and back, converting vectors, handles and
 * records at the border. Placement calls reach efEffect::CreateByNumber through one adapter, and
 * sounds and quakes return to the battle through another. Two more let spots manage their effects
 * by handle and let placement find cells and units. install_effect_link registers all four and has
 * to run before effects are played through them.
 */
#include "battle/system/effect_link.h"

#include "battle/system/collision.h"
#include "battle/system/effect_placement.h"
#include "battle/system/script_entry.h"
#include "battle/system/services.h"
#include "battle/system/spot.h"
#include "battle/system/system.h"
#include "effect/Pulse.h"
#include "effect/StatDown.h"
#include "effect/Trap.h"

namespace kestrin::battle {

namespace {

/// The placement's pairs go to the catalogue.
class catalogue_link_t : public effect_catalogue_t {
 public:
  bool create_by_number(const effect_record_t& entry, bool alt_scale, const vec3_t& source,
                        const vec3_t& target, float height, vec3_t* out, bool sound, double delay) override {
    D3DXVECTOR3 point;
    // The point is requested only when the caller wants one, and is copied back to the battle's
    // vector type below.
    efEffect::CreateByNumber(catalogue_entry(entry), alt_scale, D3DXVECTOR3(source.x, source.y, source.z),
                             D3DXVECTOR3(target.x, target.y, target.z), height, out ? &point : nullptr, sound,
                             delay);
    if (out) *out = {point.x, point.y, point.z};
    return true;
  }
};

/// The catalogue's sounds and quakes go to the running battle.
class battle_link_t : public efEffect::CatalogueBattle {
 public:
  bool PlaySe(const std::string& name, float volume_factor, float second_factor) override {
    return play_se(name, volume_factor, second_factor);
  }
  bool RequestQuake(const efEffect::QuakeRequest& r) override {
    // The braces fill the battle's request by position, so the order of these fields matters.
    return request_quake({r.duration, r.strength, r.falloff, r.dirX, r.dirY});
  }
};

}  // namespace

// Copies just the fields set here. The record's delay and hits are left out: build_timeline works
// with those on the battle's side.
efEffect::CatalogueEntry catalogue_entry(const effect_record_t& entry) {
  efEffect::CatalogueEntry e;
  e.number = entry.number;
  e.scale = entry.scale;
  e.altScale = entry.alt_scale;
  e.extentMin = entry.extent_min;
  e.extentMax = entry.extent_max;
  e.time = entry.time;
  e.placeFlags = entry.place_flags;
  return e;
}

namespace {

::EffectHandle link_handle(effect_handle_t h) { return {static_cast<int32_t>(h.slot), h.serial}; }

effect_handle_t link_handle(const ::CEffect& e) {
  const ::EffectHandle h = e.Handle();
  return {static_cast<uint32_t>(h.slot), h.serial};
}

D3DXVECTOR3 link_point(const vec3_t& v) { return {v.x, v.y, v.z}; }

/// The spots' pulses, trap markers and marks live in the effect table, which owns them from their
/// registration on; the spots hold handles.
class spot_effects_link_t : public spot_effects_t {
 public:
  effect_handle_t create_pulse(const vec3_t& centre, int32_t colour, float radius) override {
    // The raw pointer is not kept: the object is reached again only by resolving its handle.
    return link_handle(*new efEffect::CPulse(link_point(centre), colour, radius));
  }
  effect_handle_t create_trap(const vec3_t& centre, float size) override {
    return link_handle(*new efEffect::CTrap(size, link_point(centre)));
  }
  effect_handle_t create_downer(float first, float second, const vec3_t& centre, uint32_t colour) override {
    return link_handle(*new efEffect::CDowner(first, second, link_point(centre), colour));
  }
  void set_mode(effect_handle_t h, int32_t mode) override {
    // A handle may outlive its effect. Resolve then gives null and the call does nothing.
    if (::CEffect* e = ::CEffect::Resolve(link_handle(h))) e->SetMode(mode);
  }
  void set_enable(effect_handle_t h, bool on) override {
    if (::CEffect* e = ::CEffect::Resolve(link_handle(h))) e->SetEnable(on, 0);
  }
  bool is_live(effect_handle_t h) override { return ::CEffect::Resolve(link_handle(h)) != nullptr; }
  // The handle comes by value, so the caller's copy is not cleared and is_live tells whether it
  // still refers to an effect.
  void destroy(effect_handle_t h) override {
    ::EffectHandle handle = link_handle(h);
    ::CEffect::DeleteLive(handle);
  }
};

/// Effects placed on cells and on the units standing there, in the running battle.
class placement_world_link_t : public placement_world_t {
 public:
  vec3_t cell_ground_point(field::grid_2 cell) override {
    const D3DXVECTOR3 p = cell.to_world();
    return {p.x, p.y, p.z};
  }
  std::shared_ptr<unit_t> unit_at(field::grid_2 cell, const unit_t* /*acting*/) override {
    system_t* battle = find_battle_process();
    // Outside a battle, or before its collision map exists, no cell has a unit.
    if (!battle || !battle->collision) return nullptr;
    // The unit table stays in id order.
    return unit_at_cell(unit_of(battle->collision->unit_at(cell).get()), battle->units, cell);
  }
};

}  // namespace

// The adapters are static because the setters keep their addresses. Calling this again installs
// the same four objects.
void install_effect_link() {
  static catalogue_link_t catalogue;
  static battle_link_t battle;
  static spot_effects_link_t spots;
  static placement_world_link_t placement;
  set_effect_catalogue(&catalogue);
  efEffect::SetCatalogueBattle(&battle);
  set_spot_effects(&spots);
  set_placement_world(&placement);
}

}  // namespace kestrin::battle
