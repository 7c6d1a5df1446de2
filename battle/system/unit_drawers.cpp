/*
 * Ties drawers to the life of their unit and hands out the program-wide drawer generation.
 * Detaching clears the watcher's unit reference rather than removing the runner, which then
 * reports itself expired.
 */
#include "battle/system/unit_drawers.h"

#include "battle/system/battle_drawer.h"
#include "battle/system/unit.h"

namespace kestrin::battle {

bool unit_watcher_drawer_t::set_unit(const std::shared_ptr<unit_t>& next) {
  // A watcher whose unit has died locks to null, so setting null on it reports no change.
  if (unit.lock() == next) return false;
  unit = next;
  return true;
}

namespace {
uint32_t g_drawer_generation = 0;
}  // namespace

uint32_t next_drawer_generation() {
  // The second increment acts only on wrap-around: after 4294967295 comes 1, which leaves 0 to
  // mean that none was handed out.
  if (++g_drawer_generation == 0) ++g_drawer_generation;
  return g_drawer_generation;
}

uint32_t drawer_generation() { return g_drawer_generation; }

drawer_t* keeper_t::hud_drawer() const { return dynamic_cast<drawer_t*>(drawer.get()); }

drawer_t* auto_unit_watcher_drawer_t::hud_drawer() const { return dynamic_cast<drawer_t*>(drawer.get()); }

void detach_unit_drawer(virtual_t& runner) {
  // A keeper passes the request to its watcher, and a bare watcher is cleared directly. Other
  // runners, plain keepers included, are left as they are.
  if (auto* keeper = dynamic_cast<auto_unit_watcher_drawer_t*>(&runner)) {
    if (keeper->drawer) keeper->drawer->set_unit(nullptr);
  } else if (auto* watcher = dynamic_cast<unit_watcher_drawer_t*>(&runner)) {
    watcher->set_unit(nullptr);
  }
}

std::shared_ptr<auto_unit_watcher_drawer_t> make_unit_keeper(std::shared_ptr<unit_watcher_drawer_t> drawer) {
  return std::make_shared<auto_unit_watcher_drawer_t>(std::move(drawer));
}

std::shared_ptr<keeper_t> make_keeper(std::shared_ptr<virtual_t> drawer) {
  return std::make_shared<keeper_t>(std::move(drawer));
}

}  // namespace kestrin::battle
