/*
 * Carries out the battle's queued events: popups and effects, camera moves, spot triggers and
 * captures, result pages, and computer units arriving, leaving or returning. An event is built
 * when something happens and executed later, so it holds its unit weakly and locks it again in
 * `execute`; some also store a position, text or anchor for a unit that has gone by then.
 * `execute` returns the time the queue should wait, 0 for none. Name popups share one path, which
 * finds the anchor and then extends the unit's live popup or makes a new one. The makers at the
 * end wrap the constructors.
 */
#include "battle/phase/event_kinds.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "battle/phase/cockpit.h"
#include "battle/phase/event_phase.h"
#include "battle/system/formulas.h"
#include "battle/system/voice_set.h"
#include "battle/system/helpers.h"
#include "battle/system/mark_seams.h"
#include "battle/system/posting.h"
#include "battle/system/queries.h"
#include "battle/system/services.h"
#include "battle/system/spot.h"
#include "battle/system/system.h"
#include "battle/system/unit_body.h"
#include "battle/system/unit_drawers.h"
#include "effect/FireHits.h"
#include "engine/LogStream.h"
#include "effect/HitCompositions.h"
#include "effect/Popup.h"

namespace kestrin::battle {

namespace {

// The height factors of a body's anchor point: a popup over its head, the camera at its middle.
constexpr float event_popup_height = 1.0f;
constexpr float event_camera_height = 0.5f;
// A popup text stands this share of the body's visual height above it.
constexpr float event_anchor_raise = 0.05f;
// The extra value of a group mask made for a group.
constexpr int32_t event_mask_extra = -1;
// The conditions a returning unit announces: the sign it shows, the full heal.
constexpr int32_t reentry_sign_condition = 957;
constexpr int32_t reentry_heal_condition = 981;
// The name-table id a unit going home shows with the name of the unit that greets it.
constexpr int32_t repatriation_name_id = 982;
// The facings a unit can have.
constexpr int32_t event_facings = 4;

// Null when the unit is not attached to a system, so callers test the result before using it.
system_t* event_battle_of(const unit_t& unit) { return unit.system ? unit.system->process : nullptr; }

uint32_t event_group_mask(system_t* battle, int32_t group) {
  return make_group_mask(group, battle ? battle->board.side_scheme : 0);
}

bool event_silent(const unit_t& u) { return u.has_condition(silent_condition); }

// Pushes a phase on the active leaf with `push`; the wait of a pushed phase, else 0.
template <class Push>
double event_push_on_leaf(system_t* battle, Push push) {
  // The phase goes onto the leaf that is active when the event executes, not the one active when
  // it was queued. With no battle or no leaf nothing is pushed and no wait is asked for.
  const std::shared_ptr<phase_t> leaf = battle ? battle->phases.active_leaf() : nullptr;
  if (!leaf) return 0.0;
  push(*leaf);
  return event_phase_pushed_wait;
}

}  // namespace

// ---- unit popups ----

bool unit_popup_anchor(const std::shared_ptr<unit_t>& unit, popup_anchor_t& anchor,
                       std::shared_ptr<virtual_t>& anchor_object) {
  // False leaves both outputs untouched; otherwise both are overwritten.
  if (!unit) return false;
  anchor = popup_anchor_t{};
  // With a body the anchor follows where the body stands, which can differ from the unit's cell.
  // The text is raised by 5% of the visual height: ground at 1.0 and a height of 2.0 give 1.1.
  if (const std::shared_ptr<puppet_t> body = unit->puppet()) {
    const vec3_t p = body->ground_position();
    const grid_position_t at(D3DXVECTOR3(p.x, p.y, p.z));
    anchor.x = at.gx;
    anchor.y = at.gy;
    anchor.height = p.y + event_anchor_raise * body->visual_height();
    anchor_object.reset();
    return true;
  }
  // Without a body the anchor is the unit's cell at height 0, tied to the condition drawer if that
  // still exists.
  const grid_position_t centre(unit->cell);
  anchor.x = centre.gx;
  anchor.y = centre.gy;
  anchor.height = 0.0f;
  anchor_object = unit->condition_drawer.lock();
  return true;
}

void add_unit_popup(system_t& battle, const std::string& text, popup_anchor_t anchor,
                    std::shared_ptr<virtual_t> anchor_object, const std::shared_ptr<unit_t>& unit) {
  // The unit's live popup takes the text as its next lines.
  for (const std::shared_ptr<virtual_t>& entry : battle.board.runners)
    if (auto* popup = dynamic_cast<unit_popup_t*>(entry.get()); popup && popup->popup_owner() == unit.get()) {
      // Returning here keeps a unit to one live popup, so texts that come close together do not
      // cover each other.
      popup->add_text(text);
      return;
    }
  // A unit that still exists gets a fresh anchor, because it may have moved since the caller
  // computed one. The anchor passed in counts only when the unit is gone.
  if (unit) unit_popup_anchor(unit, anchor, anchor_object);
  unit_popup_args_t args;
  args.owner = unit;
  args.text = text;
  args.position.gx = anchor.x;
  args.position.gy = anchor.y;
  args.position.height = anchor.height;
  // The maker may give no popup; then nothing joins the runners and the text is dropped.
  if (std::shared_ptr<unit_popup_t> popup = battle_drawers().make_unit_popup(battle, args))
    battle.board.runners.push_back(std::move(popup));
}

std::string text_126() { return btl_text(text_126_id, ""); }

// ---- popups and effects ----

popup_event_t::popup_event_t(const std::shared_ptr<unit_t>& u, int32_t k, float v, bool f)
    : unit(u), kind(k), value(v), flag(f) {
  place();
}

// Runs at construction and again at execution. When the unit or its body is gone the earlier
// position stays, so the popup still appears where the body was last seen.
void popup_event_t::place() {
  const std::shared_ptr<unit_t> u = unit.lock();
  const std::shared_ptr<puppet_t> body = u ? u->puppet() : nullptr;
  if (!body) return;
  // The three effects start on the ground under the body; numbers and the miss sign start over its
  // head.
  const bool effect =
      kind == popup_kinds::effect_100 || kind == popup_kinds::effect_102 || kind == popup_kinds::effect_103;
  const vec3_t p = effect ? body->ground_position() : body->point_at_height(event_popup_height);
  position = D3DXVECTOR3(p.x, p.y, p.z);
}

double popup_event_t::execute() {
  place();
  // Never placed by a body: there is nowhere to show it.
  if (position.y == FLT_MAX) return 0.0;
  switch (kind) {
    case popup_kinds::effect_100:
      efEffect::SpawnEffect100(position, value, true);
      break;
    case popup_kinds::effect_102:
      efEffect::SpawnEffect102(position, value);
      break;
    case popup_kinds::effect_103:
      efEffect::SpawnEffect103(position, value);
      break;
    case popup_kinds::miss:
      new efEffect::CPopup(position);
      break;
    // The effect receives the kind's distance from `life_gained`, so life gained is 0. Renumbering
    // these kinds would change what it shows.
    case popup_kinds::life_gained:
    case popup_kinds::life_lost:
    case popup_kinds::spirit_gained:
    case popup_kinds::spirit_lost:
      // The effect keeps itself in the effect table; NaN and values beyond int are clamped there.
      new efEffect::CPopup(position, efEffect::PopupAmount(value),
                           static_cast<uint32_t>(kind - popup_kinds::life_gained), flag);
      break;
    default:
      break;
  }
  return 0.0;
}

// Text and anchor are taken now, while the unit surely exists, so that the popup can still be
// shown if the unit is gone by the time the event runs.
pop_special_event_t::pop_special_event_t(const std::shared_ptr<unit_t>& u, int32_t name_id)
    : system(u ? event_battle_of(*u) : nullptr), text(unit_name_text(u.get(), name_id)), unit(u) {
  unit_popup_anchor(u, anchor, anchor_object);
}

double pop_special_event_t::execute() {
  if (system) add_unit_popup(*system, text, anchor, anchor_object, unit.lock());
  return 0.0;
}

// ---- the camera and moves ----

camera_at_event_t::camera_at_event_t(const std::shared_ptr<unit_t>& u, float s)
    : system(u ? event_battle_of(*u) : nullptr), unit(u), seconds(s) {
  // Without a unit `system` is null too, and `execute` does nothing.
  if (!u) return;
  if (const std::shared_ptr<puppet_t> body = u->puppet()) {
    // The point remembered is the middle of the body, or the unit's cell when it has no body. It
    // serves only if the unit no longer exists at execution.
    const vec3_t p = body->point_at_height(event_camera_height);
    position = D3DXVECTOR3(p.x, p.y, p.z);
  } else {
    position = grid_position_t(u->cell).to_world();
  }
}

double camera_at_event_t::execute() {
  if (!system) return 0.0;
  // A living reference is looked at where the unit is now, which may be far from the stored point.
  if (const std::shared_ptr<unit_t> u = unit.lock())
    system->look_at_unit(*u, seconds);
  else
    system->look_at_point(position, seconds);
  return 0.0;
}

moved_event_t::moved_event_t(const std::shared_ptr<unit_t>& u, const std::optional<grid_2>& at, bool stop)
    : has_cell(at.has_value()), cell(at.value_or(grid_2{0, 0})), unit(u), stop_early(stop) {}

double moved_event_t::execute() {
  const std::shared_ptr<unit_t> u = unit.lock();
  system_t* battle = u ? event_battle_of(*u) : nullptr;
  if (!battle) return 0.0;
  // A passed cell equal to the unit's own needs no separate search; the last line covers it.
  if (has_cell && cell != u->cell) {
    // The spots of the passed cell are searched with the unit standing there for the search only.
    const grid_2 kept = u->cell;
    u->cell = cell;
    bool queued = false;
    try {
      queued = battle->queue_spot_triggers(u);
    } catch (...) {
      // The real cell is restored on failure too, before the exception goes on; otherwise the unit
      // would stay on a cell it had only passed.
      u->cell = kept;
      throw;
    }
    u->cell = kept;
    // With `stop_early` the passed cell is the whole job. Otherwise the search goes on to the cell
    // where the unit really stands.
    if (stop_early) return queued ? event_phase_pushed_wait : 0.0;
  }
  return battle->queue_spot_triggers(u) ? event_phase_pushed_wait : 0.0;
}

// ---- hot spots ----

change_hotspot_event_t::change_hotspot_event_t(system_t* b, const std::shared_ptr<spot_t>& s, int32_t g,
                                               const std::shared_ptr<unit_t>& u)
    : battle_event_t(b), spot(s), group(g), unit(u) {}

double change_hotspot_event_t::execute() {
  const std::shared_ptr<spot_t> s = spot.lock();
  if (!s || !battle) return 0.0;
  // A spot that already belongs to the group changes nothing, so there is no voice and no wait.
  if (s->group == group) return 0.0;
  // Read before `set_group` overwrites it; the choice of losers below needs it.
  const int32_t old_group = s->group;
  s->set_group(group);

  const uint32_t mask = event_group_mask(battle, group);
  bool played = false;
  const std::shared_ptr<unit_t> causer = unit.lock();
  // The unit that caused the change speaks first, provided it belongs to the new group, has at
  // least 1 life and is not silent. If its voice plays, nobody else is asked.
  if (causer && group_mask_matches(causer->group, causer->group_flag, mask, event_mask_extra) &&
      causer->life >= 1.0f && !event_silent(*causer))
    played = causer->play_voice(hotspot_voice_taken, 1.0f);
  if (played) return hotspot_change_wait;

  const std::unique_ptr<voice_queue_t> voices = battle_drawers().make_voice_queue();
  const unit_list_t& units = battle->units;
  // Next come units of the new group standing on the spot's cells, queued with the voice for a
  // spot taken.
  for (const grid_2& c : s->cells)
    for (const std::shared_ptr<unit_t>& u : units)
      if (u && u->cell == c && u->life >= 1.0f && u->group == group && !event_silent(*u))
        voices->push(voice_key_of(*u), hotspot_voice_taken, false);
  // A spot that becomes neutral (-1) is mourned by its former group; one that goes to a group is
  // mourned by the living units outside that group. From 0 to -1 group 0 is asked, from 0 to 1
  // those outside group 1.
  const unit_list_t losers = group == -1
                                 ? select_living(units, event_group_mask(battle, old_group), event_mask_extra)
                                 : select_living_outside(units, mask, event_mask_extra);
  for (const std::shared_ptr<unit_t>& u : losers)
    if (u && !event_silent(*u)) voices->push(voice_key_of(*u), hotspot_voice_lost, false);
  // Winners and losers share one queue, so at most one voice is heard, picked by the queue's
  // ranks. The wait is the same whether or not one played.
  voices->flush();
  return hotspot_change_wait;
}

// ---- result banners, the result page, the cockpit ----

double flag_event_t::execute() {
  // The lambda runs before `execute` returns, so capturing `this` is fine even if the queue drops
  // the event afterwards.
  return event_push_on_leaf(battle, [this](phase_t& leaf) {
    if (modeless)
      push_modeless_result(leaf, banner, turn);
    else
      push_modal_result(leaf, banner, turn);
  });
}

double result_phase_event_t::execute() {
  return event_push_on_leaf(battle, [](phase_t& leaf) { push_result(leaf); });
}

double cockpit_hide_event_t::execute() {
  if (!battle) return 0.0;
  // Open modeless pages are closed before the cockpit is reset with a record built from the side
  // scheme alone.
  if (battle->modeless) battle->modeless->close_all();
  apply(cockpit_state_t(battle->board.side_scheme), *battle);
  return 0.0;
}

// ---- the computer side's comings and goings ----

double popup_npc_event_t::execute() {
  if (!battle) return 0.0;
  // A unit that cannot be made is left out and said so (its sign is gone already); the queue goes on.
  try {
    // `near.lock()` gives null when the neighbouring unit has gone in the meantime; the unit is
    // then requested without one.
    battle->create_npc_unit(command, cell, direction, value_a, value_b, flag, near.lock());
  } catch (const std::exception& e) {
    log_line() << "error: popup npc: " << e.what() << " stage:" << battle->stage_number
               << " unit:" << command.race;
  } catch (...) {
    log_line() << "error: popup npc: unknown failure stage:" << battle->stage_number
               << " unit:" << command.race;
  }
  return 0.0;
}

double repatriation_npc_event_t::execute() {
  const std::shared_ptr<unit_t> u = unit.lock();
  system_t* battle = u ? event_battle_of(*u) : nullptr;
  if (!battle) return 0.0;
  // The greeter is a living unit on the target cell that matches the leaving unit's group mask.
  // Finding none only skips the popup; the unit goes home either way.
  const std::shared_ptr<unit_t> found =
      find_living_at(battle->units, event_group_mask(battle, u->group), event_mask_extra, cell);
  if (found) {
    if (auto* pc = dynamic_cast<pc_unit_t*>(found.get())) pc->mark_used_if_pending(repatriation_name_id);
    popup_anchor_t anchor;
    std::shared_ptr<virtual_t> object;
    unit_popup_anchor(u, anchor, object);
    // The text names the greeter, but the popup belongs to the leaving unit and stands over it.
    add_unit_popup(*battle, unit_name_text(found.get(), repatriation_name_id), anchor, object, u);
  }
  // Withdrawn last, because the popup's anchor is read from the unit while it is still in place.
  u->withdraw(true, true);
  return 0.0;
}

double reentry_npc_event_t::execute() {
  const std::shared_ptr<unit_t> u = unit.lock();
  if (!u) return 0.0;
  system_t* battle = event_battle_of(*u);
  // The unit is brought back, given its cell and facing, and its body placed before any sign is
  // shown, since the popup anchor is read from the body or the cell.
  u->set_away(false);
  u->cell = cell;
  // A direction outside 0 to 3, such as -1, becomes 0.
  u->facing = (direction >= 0 && direction < event_facings) ? direction : 0;
  if (const std::shared_ptr<puppet_t> body = u->puppet())
    unit_body_services().place_body(*body, cell, u->facing);
  // The used mark is set even without a battle; only the popup needs one.
  auto show = [&](int32_t id) {
    if (auto* pc = dynamic_cast<pc_unit_t*>(u.get())) pc->mark_used_if_pending(id);
    if (!battle) return;
    popup_anchor_t anchor;
    std::shared_ptr<virtual_t> object;
    unit_popup_anchor(u, anchor, object);
    add_unit_popup(*battle, unit_name_text(u.get(), id), anchor, object, u);
  };
  if (flag && u->has_condition(reentry_sign_condition)) show(reentry_sign_condition);
  if (u->has_condition(reentry_heal_condition)) {
    // The gain is worked out before life is overwritten: 30 of 100 gives 70 and shows the sign,
    // 100 of 100 gives 0 and shows none.
    const int64_t life = to_int_saturating(u->life);
    const int64_t most = to_int_saturating(u->max_life);
    const int64_t gain = life < most ? std::max<int64_t>(1, most - life) : 0;
    // A maximum from 0 up to but not including 1 sets life to 0 rather than to a fraction: 0.5
    // becomes 0. This agrees with the tests elsewhere that take 1 life as the least a living unit
    // has.
    u->life = u->max_life < 1.0f && u->max_life >= 0.0f ? 0.0f : u->max_life;
    if (gain > 0) show(reentry_heal_condition);
  }
  return 0.0;
}

// ---- makers ----

std::shared_ptr<message_phase_event_t> make_message_phase_event(system_t& battle,
                                                                const std::shared_ptr<unit_t>& unit,
                                                                const std::string& text) {
  // The side scheme is copied from the board now, so a change of side before the event runs does
  // not alter the event's value.
  return std::make_shared<message_phase_event_t>(&battle, text, unit, battle.board.side_scheme, true, true);
}

std::shared_ptr<popup_event_t> make_popup_event(const std::shared_ptr<unit_t>& unit, int32_t kind,
                                                float value) {
  // Popups made here have the flag off; a caller that needs it on must construct the event
  // directly.
  return std::make_shared<popup_event_t>(unit, kind, value, false);
}

std::shared_ptr<pop_special_event_t> make_pop_special_event(const std::shared_ptr<unit_t>& unit,
                                                            int32_t name_id) {
  return std::make_shared<pop_special_event_t>(unit, name_id);
}

std::shared_ptr<camera_at_event_t> make_camera_at_event(const std::shared_ptr<unit_t>& unit, float seconds) {
  return std::make_shared<camera_at_event_t>(unit, seconds);
}

std::shared_ptr<change_hotspot_event_t> make_change_hotspot_event(system_t& battle,
                                                                  const std::shared_ptr<spot_t>& spot,
                                                                  int32_t group,
                                                                  const std::shared_ptr<unit_t>& unit) {
  // The battle is passed by address and the spot and unit are held weakly, so the battle must
  // outlive the event while the other two need not.
  return std::make_shared<change_hotspot_event_t>(&battle, spot, group, unit);
}

}  // namespace kestrin::battle
