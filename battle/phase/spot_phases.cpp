/*
 * Works off what a unit set off by moving or acting. Touched spots wait in the battle's shared
 * trigger list; the spot phase takes them kind by kind, pausing between kinds for as long as the
 * handlers ask. The hot-spot change goes through the event queue instead: its start queues a wait
 * and the change, and its update judges the battle once nothing is left to flush. The spot and
 * wait-action phases finish by clearing the root's children, after which a finalize phase may take
 * over.
 */
#include "battle/phase/spot_phases.h"

#include <algorithm>
#include <utility>

#include "battle/phase/cockpit.h"
#include "battle/phase/event_kinds.h"
#include "battle/phase/event_phase.h"
#include "battle/system/judgement.h"
#include "battle/system/posting.h"
#include "battle/system/queries.h"
#include "battle/system/spot.h"
#include "battle/system/system.h"
#include "battle/system/unit.h"
#include "battle/system/unit_body.h"

namespace kestrin::battle {

namespace {

// Takes the first pending trigger of a spot of kind T; the others keep their order.
template <class T>
std::optional<spot_trigger_t> take_trigger(system_t& battle) {
  auto& pending = battle.spot_triggers;
  // A null spot fails the cast and is passed over; a spot of a class derived from T passes it.
  const auto it = std::find_if(pending.begin(), pending.end(), [](const auto& t) {
    return dynamic_cast<const T*>(t.first.get()) != nullptr;
  });
  if (it == pending.end()) return std::nullopt;
  spot_trigger_t taken{it->first, it->second};
  pending.erase(it);
  return taken;
}

}  // namespace

// ---- the spots a moving unit touched ----

bool spot_phase_t::update(double seconds, bool consumed, bool is_top) {
  if (!is_top || !system) return consumed;
  countdown -= seconds;
  if (countdown > 0.0) return consumed;
  system_t& battle = *system;
  const std::shared_ptr<phase_t> self = shared_from_this();
  const auto handled = [this](const spot_trigger_t& t) {
    std::shared_ptr<unit_t> u = t.unit.lock();
    if (u) last_unit = u;
    return u;
  };

  // Each pass searches the list afresh, so a handler may change it without upsetting the loop. The
  // longest wait wins, not the sum: answers of 0.5 and 0.3 give 0.5 seconds.
  while (std::optional<spot_trigger_t> t = take_trigger<hot_spot_t>(battle)) {
    const std::shared_ptr<unit_t> u = handled(*t);
    countdown = std::max(countdown, battle.update_hot_spot_owner(*t, u, self));
  }
  // The next kind waits for a later frame, which enters again from the top and finds the triggers
  // handled here already gone.
  if (countdown > 0.0) return consumed;
  while (std::optional<spot_trigger_t> t = take_trigger<escape_spot_t>(battle)) {
    const std::shared_ptr<unit_t> u = handled(*t);
    countdown = std::max(countdown, battle.escape_with_linked(*t, u));
  }
  if (countdown > 0.0) return consumed;
  // Traps spring at the end of the turn, not when stepped on.
  while (take_trigger<trap_spot_t>(battle)) {
  }
  // A script spot's touch is taken one a frame: its unit is the last one, nothing else follows.
  if (std::optional<spot_trigger_t> t = take_trigger<script_spot_t>(battle)) {
    handled(*t);
    return consumed;
  }
  while (std::optional<spot_trigger_t> t = take_trigger<stage_spot_t>(battle)) {
    const std::shared_ptr<unit_t> u = handled(*t);
    countdown = std::max(countdown, battle.fire_spot_commands(*t, u, self));
  }
  if (countdown > 0.0) return consumed;

  // Root and actor are fetched before the clearing, which can take this phase out of the tree;
  // `self` keeps the object alive until the return.
  const std::shared_ptr<phase_t> root = this->root();
  const std::shared_ptr<unit_t> actor = last_unit.lock();
  root->clear_root_children();
  push_finalize(*root, actor, true);
  return consumed;
}

// ---- a hot spot changing hands ----

bool start_change_hotspot(change_hotspot_phase_t& phase) {
  const std::shared_ptr<spot_t> spot = phase.spot.lock();
  if (!spot || !phase.system) return true;
  system_t& battle = *phase.system;
  apply_empty_cockpit(&battle);
  battle.events.push_back(make_time_wait_event(spot_phase_values::change_wait));
  battle.events.push_back(make_change_hotspot_event(battle, spot, phase.owner, phase.unit));
  phase.started = true;
  return true;
}

std::optional<bool> update_change_hotspot(change_hotspot_phase_t& phase, double /*seconds*/, bool consumed,
                                          bool is_top) {
  // Judging has to wait for the queued change, or it would still count the old owner. A start that
  // found no spot leaves `started` unset, and the phase ends without judging.
  if (!is_top || phase.flush_events()) return consumed;
  // Judged from the side whose turn it is, unlike the status phases.
  if (phase.started && phase.system)
    settle_judgement(*phase.system, (phase.argument & 1) != 0, phase.argument);
  phase.end();
  return consumed;
}

// ---- waiting for an acting unit ----

namespace {

std::shared_ptr<int32_t> control_counter(system_t* battle, int32_t camera_control_base_t::*count) {
  if (!battle || !battle->camera_controller) return nullptr;
  // This pointer shares ownership of the whole controller while pointing at one counter inside it,
  // so a vote can still be given back after the battle drops the controller.
  return {battle->camera_controller, &(battle->camera_controller.get()->*count)};
}

}  // namespace

wait_action_phase_t::wait_action_phase_t(const wait_action_args_t& args)
    : phase_t(args), unit(args.unit), follow(args.follow), finish_flags(args.finish_flags) {
  control_vote.counter = control_counter(system, &camera_control_base_t::active_count);
  zoom_vote.counter = control_counter(system, &camera_control_base_t::zoom_count);
}

wait_action_phase_t::~wait_action_phase_t() {
  // A phase destroyed while on top would otherwise leave its votes standing.
  zoom_vote.give_back();
  control_vote.give_back();
}

void wait_action_phase_t::on_top(bool is_top) {
  if (!is_top) {
    control_vote.give_back();
    zoom_vote.give_back();
    return;
  }
  if (follow)
    if (const std::shared_ptr<unit_t> u = unit.lock(); u && u->puppet())
      unit_body_services().follow_with_camera(*u, spot_phase_values::follow_time);
  control_vote.set(1);
  zoom_vote.set(1);
}

bool wait_action_phase_t::update(double /*seconds*/, bool /*consumed*/, bool is_top) {
  if (!is_top) return false;
  const std::shared_ptr<unit_t> u = unit.lock();
  const std::shared_ptr<puppet_t> body = u ? u->puppet() : nullptr;
  // A unit or body that is gone counts as finished, so the phase cannot wait for it forever.
  if (body && unit_body_services().is_acting(*body)) return false;
  const int32_t flags = finish_flags;
  // Zeroed before the tree is cleared, so that a further update cannot push a second finalize
  // phase.
  finish_flags = 0;
  if (system) system->follow(nullptr, spot_phase_values::follow_time);
  const std::shared_ptr<phase_t> self = shared_from_this();
  const std::shared_ptr<phase_t> root = this->root();
  root->clear_root_children();
  if (flags & spot_phase_values::finish_finalize) push_finalize(*root, u, false);
  return true;
}

}  // namespace kestrin::battle
