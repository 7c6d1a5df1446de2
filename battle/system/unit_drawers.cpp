#include "battle/system/unit_drawers.h"

#include <algorithm>

#include "battle/system/battle_drawer.h"
#include "battle/system/unit.h"

namespace kestrin::battle {

bool unit_watcher_drawer_t::set_unit(const std::shared_ptr<unit_t>& next) {
  if (unit.lock() == next) return false;
  unit = next;
  return true;
}

bool group_drawer_t::set_unit(const std::shared_ptr<unit_t>& next) {
  if (unit.lock() == next) return false;
  unit = next;
  return true;
}

namespace {
uint32_t g_drawer_generation = 0;
/// The battle's HUD scale until the battle's screen sets one.
constexpr float drawers_hud_scale = 1.0f;
}  // namespace

uint32_t next_drawer_generation() {
  if (++g_drawer_generation == 0) ++g_drawer_generation;
  return g_drawer_generation;
}

uint32_t drawer_generation() { return g_drawer_generation; }

drawer_t* keeper_t::hud_drawer() const { return dynamic_cast<drawer_t*>(drawer.get()); }

void sortable_drawer_t::set_sort_key(float key) {
  if (key == sort_key) return;
  sort_key = key;
  next_drawer_generation();
}

tri_unit_watcher_drawer_t::tri_unit_watcher_drawer_t(battle_state_t* b, const std::shared_ptr<unit_t>& u)
    : unit_watcher_drawer_t(b, u),
      sort_generation(next_drawer_generation()),
      offset_scale(drawers_hud_scale / 2.0f),
      cached_position{FLT_MAX, FLT_MAX} {}

condition_drawer_t::condition_drawer_t(battle_state_t* b, const std::shared_ptr<unit_t>& u)
    : tri_unit_watcher_drawer_t(b, nullptr) {
  set_unit(u);
}

std::shared_ptr<group_drawer_t> make_group_drawer(battle_state_t* battle,
                                                  const std::shared_ptr<unit_t>& unit) {
  return std::make_shared<group_drawer_t>(battle, unit);
}

std::shared_ptr<aura_drawer_t> make_aura_drawer(battle_state_t* battle, const std::shared_ptr<unit_t>& unit) {
  return std::make_shared<aura_drawer_t>(battle, unit);
}

std::shared_ptr<condition_drawer_t> make_condition_drawer(battle_state_t* battle,
                                                          const std::shared_ptr<unit_t>& unit) {
  return std::make_shared<condition_drawer_t>(battle, unit);
}

void detach_unit_drawer(virtual_t& runner) {
  if (auto* keeper = dynamic_cast<auto_unit_watcher_drawer_t*>(&runner)) {
    if (keeper->drawer) keeper->drawer->set_unit(nullptr);
  } else if (auto* group = dynamic_cast<group_drawer_t*>(&runner)) {
    group->set_unit(nullptr);
  } else if (auto* watcher = dynamic_cast<unit_watcher_drawer_t*>(&runner)) {
    watcher->set_unit(nullptr);
  }
}

void aura_drawer_t::update(double seconds) {
  elapsed += seconds;
  if (elapsed >= interval) {
    elapsed = 0.0;
    emit();
  }
}

std::shared_ptr<auto_unit_watcher_drawer_t> make_unit_keeper(std::shared_ptr<unit_watcher_drawer_t> drawer) {
  return std::make_shared<auto_unit_watcher_drawer_t>(std::move(drawer));
}

std::shared_ptr<keeper_t> make_keeper(std::shared_ptr<virtual_t> drawer) {
  return std::make_shared<keeper_t>(std::move(drawer));
}

void tick_runners(battle_state_t& battle, double seconds) {
  // A runner's tick may append runners: walk by index over the list as it was.
  const size_t count = battle.runners.size();
  for (size_t i = 0; i < count && i < battle.runners.size(); ++i) {
    std::shared_ptr<virtual_t> runner = battle.runners[i];
    if (auto* r = dynamic_cast<auto_drawer_t*>(runner.get())) r->tick(seconds);
  }
  std::erase_if(battle.runners, [](const std::shared_ptr<virtual_t>& runner) {
    const auto* r = dynamic_cast<const auto_drawer_t*>(runner.get());
    return !runner || (r && r->expired());
  });
}

}  // namespace kestrin::battle
