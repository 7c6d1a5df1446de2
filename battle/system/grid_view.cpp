/*
 * Presents the battle's units to the grid through one view object per unit. A view copies no unit
 * data, so its answers follow the unit as it changes, while for_each decides which views exist and
 * hands them out.
 */
#include "battle/system/grid_view.h"

#include <utility>

#include "battle/system/unit.h"

namespace kestrin::battle {

// The unit must not be null, because the accessors dereference it unchecked.
battle_grid_unit_t::battle_grid_unit_t(std::shared_ptr<unit_t> unit) : unit_(std::move(unit)) {}

grid_2 battle_grid_unit_t::cell() const { return unit_->cell; }
int32_t battle_grid_unit_t::group() const { return unit_->group; }
uint16_t battle_grid_unit_t::ground_move() const { return unit_->ground_move; }
uint16_t battle_grid_unit_t::water_move() const { return unit_->water_move; }
uint16_t battle_grid_unit_t::jump() const { return unit_->jump; }
uint32_t battle_grid_unit_t::record_flags() const { return unit_->unit_flags(); }
float battle_grid_unit_t::life() const { return unit_->life; }
bool battle_grid_unit_t::stays_when_fainted() const { return unit_->record_flag_5(); }
bool battle_grid_unit_t::is_fainted() const { return unit_->is_fainted(); }

void battle_grid_units_t::for_each(const std::function<void(const std::shared_ptr<grid_unit_t>&)>& visit) const {
  if (!battle_) {
    views_.clear();
    return;
  }
  // Views still in use move into a new map, which drops those of departed units. A unit listed
  // twice shares one view but is visited twice.
  std::map<const unit_t*, std::shared_ptr<battle_grid_unit_t>> kept;
  for (const std::shared_ptr<unit_t>& u : battle_->units) {
    if (!u) continue;
    std::shared_ptr<battle_grid_unit_t>& view = kept[u.get()];
    if (!view) {
      auto old = views_.find(u.get());
      view = old != views_.end() && old->second->unit() == u ? old->second : std::make_shared<battle_grid_unit_t>(u);
    }
  }
  views_ = std::move(kept);
  // Walks the unit list again because the map is ordered by address, not by table position.
  for (const std::shared_ptr<unit_t>& u : battle_->units)
    if (u) visit(views_[u.get()]);
}

}  // namespace kestrin::battle
