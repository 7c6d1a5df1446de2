#include "battle/system/effect_link.h"

#include "battle/system/effect_placement.h"
#include "battle/system/services.h"

namespace kestrin::battle {

namespace {

/// The placement's pairs go to the catalogue.
class catalogue_link_t : public effect_catalogue_t {
 public:
  bool create_by_number(const effect_record_t& entry, bool alt_scale, const vec3_t& source, const vec3_t& target,
                        float height, vec3_t* out, bool sound, double delay) override {
    D3DXVECTOR3 point;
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
    return request_quake({r.duration, r.strength, r.falloff, r.dirX, r.dirY});
  }
};

}  // namespace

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

void install_effect_link() {
  static catalogue_link_t catalogue;
  static battle_link_t battle;
  set_effect_catalogue(&catalogue);
  efEffect::SetCatalogueBattle(&battle);
}

}  // namespace kestrin::battle
