// A unit's body, its leaving and returning to the field, and its defeat.
#include <cmath>

#include "battle/system/bytes.h"
#include "battle/system/collision.h"
#include "battle/system/effect_placement.h"
#include "battle/system/formulas.h"
#include "battle/system/helpers.h"
#include "battle/system/phase_tree.h"
#include "battle/system/queries.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/tunables.h"
#include "battle/system/unit.h"
#include "battle/system/unit_body.h"
#include "engine/LogStream.h"
#include "foundation/Random.h"

namespace kestrin::battle {

namespace {

// "btlUnit" fields the body reads.
constexpr size_t life_hover_at = 40;
constexpr uint32_t life_flag_flying = 1u << 3;
constexpr uint32_t life_flag_sage = 1u << 4;
constexpr uint32_t life_flag_aura = 1u << 14;
/// A flying unit that comes back hovers just off the ground.
constexpr float life_return_elevation = 0.01f;
// The camera's follow time when a leaving unit takes it.
constexpr float withdraw_follow_time = 2.0f;
/// The leaving fade.
constexpr double life_fade_seconds = 0.5;
/// The ability that heals a leaving unit, and the trait it uses up.
constexpr int32_t life_heal_on_leave = 984;
constexpr int32_t life_heal_trait = 981;
/// btlConfig index of the turns a unit waits before it comes back.
constexpr int32_t life_return_wait_index = 25;
/// The battle text that names a unit without a record.
constexpr int32_t life_unknown_name_text = 2;
constexpr int64_t life_cell_offset = 65535;
/// Voices: felled and captured play whatever the unit's state; 30 plays even under the ability
/// that mutes a unit.
constexpr int32_t life_voice_felled = 13;
constexpr int32_t life_voice_captured = 14;
constexpr int32_t life_voice_unmuted = 30;
constexpr int32_t life_mute_ability = 7;
/// The defeat that removes a unit without a record.
constexpr int32_t life_defeat_silent = 4;

}  // namespace

unit_t::~unit_t() = default;

std::string unit_t::name() const {
  if (unitinf) return unitinf->name();
  return btl_text(life_unknown_name_text, "???");
}

field::grid_2 body_cell(const unit_t* unit) {
  const field::grid_2 absent{field::no_cell_x, field::no_cell_x};
  if (!unit) return absent;
  std::shared_ptr<puppet_t> b = unit->puppet();
  if (!b) return absent;
  const field::battle_grid_t& g = field::battle_grid();
  const vec3_t at = b->ground_position();
  // The offset keeps truncation a floor for cells left of or above the grid.
  const double x = (static_cast<double>(at.x) - g.origin[0]) / g.cell_width + life_cell_offset;
  const double y = g.height - (static_cast<double>(at.z) - g.origin[2]) / g.cell_depth + life_cell_offset;
  return {static_cast<int32_t>(to_int_saturating(x) - life_cell_offset),
          static_cast<int32_t>(to_int_saturating(y) - life_cell_offset)};
}

std::shared_ptr<unit_t> unit_at_cell(const battle_state_t& battle, field::grid_2 cell) {
  if (battle.collision)
    if (std::shared_ptr<unit_t> linked = unit_of(battle.collision->unit_at(cell).get()))
      if (linked->puppet() && body_cell(linked.get()) == cell) return linked;
  for (const std::shared_ptr<unit_t>& u : battle.units)
    if (u && u->puppet() && body_cell(u.get()) == cell) return u;
  return nullptr;
}

bool unit_t::play_voice(int32_t number, float /*rate*/) {
  const bool always = number == life_voice_felled || number == life_voice_captured;
  if (!always && !(life >= 1.0f && (number == life_voice_unmuted || !has_condition(life_mute_ability))))
    return false;
  return battle_sound().play_voice(unit_voice_key(race, form), number, 1.0f, true);
}

// ---- the body ----

bool unit_t::build_body(bool returning) {
  if (!unitinf) return false;
  const uint8_t* u = unitinf->bytes.data();
  skin_request_t request = skin_request_of(*this);
  const float scale = unit_model_of(*unitinf).scale;
  if (scale == 0.0f || !std::isfinite(scale)) {
    // The skin would be scaled to nothing or to infinity: leave it as drawn.
    log_line() << "warning: unit body scale is not usable. race:" << race << " form:" << form;
  } else {
    request.inverse_scale = 1.0f / scale;
  }
  std::shared_ptr<puppet_t> made = unit_body_services().make_body(*this, request);
  if (!made) return false;
  made->inverse_scale = request.inverse_scale;
  const float hover = lef(u + life_hover_at);
  const bool flying = (unit_flags() & life_flag_flying) != 0;
  // A NaN height fails the test and leaves the body on the ground.
  if (flying || hover > 0.0f) {
    const float height = hover > 0.0f ? hover : 0.0f;
    made->set_elevation(returning && flying ? life_return_elevation : height);
    // The body bobs round that height from here on (one coming back rises to it).
    made->set_hover(height);
  }
  body = std::move(made);
  return true;
}

void unit_t::attach_drawers() {
  unit_body_services_t& services = unit_body_services();
  auto keep = [this](std::weak_ptr<virtual_t>& slot, std::shared_ptr<virtual_t> drawer) {
    if (!drawer) return;
    slot = drawer;
    if (system) system->runners.push_back(std::move(drawer));
  };
  if (group_drawer.expired()) keep(group_drawer, services.make_group_drawer(*this));
  if ((unit_flags() & life_flag_aura) && aura_drawer.expired()) keep(aura_drawer, services.make_aura_drawer(*this));
}

void unit_t::detach_drawers() {
  for (std::weak_ptr<virtual_t>* slot : {&condition_drawer, &group_drawer, &aura_drawer}) {
    if (std::shared_ptr<virtual_t> drawer = slot->lock()) unit_body_services().detach_drawer(*drawer);
    slot->reset();
  }
}

bool unit_t::load_model() {
  life = max_life;
  spirit = max_spirit;
  if (!build_body(false)) return false;
  attach_drawers();
  if (id == 0) {
    id = command_id;
    on_id_assigned();
  }
  return true;
}

// ---- leaving and returning ----

void unit_t::set_away(bool away_now) {
  if (away_now == away) return;
  conditions.erase_source(source_action);
  if (body) {
    if (system) system->retired_bodies.push_back(body);
    body.reset();
  }
  away = away_now;
  const uint32_t turn = system ? static_cast<uint32_t>(system->side_turn(group)) : 0;
  if (away_now) {
    enter_away_set();
    if (system) system->remove_unit(this);
    leave_turn = turn;
    detach_drawers();
    return;
  }
  if (system) {
    if (std::shared_ptr<unit_t> self = weak_from_this().lock()) insert_unit(*system, self);
  }
  leave_away_set();
  if (life < 1.0f) life = 1.0f;
  appear_turn = turn;
  conditions.shift_turns(static_cast<int64_t>(appear_turn) - static_cast<int64_t>(leave_turn));
  build_body(true);
  attach_drawers();
  condition_drawer.reset();
  recalc_stats(conditions.active_entries());
}

void unit_t::withdraw(bool with_effect, bool focus_camera) {
  if (!body) {
    set_away(true);
    return;
  }
  std::shared_ptr<puppet_t> leaving = body;
  std::weak_ptr<unit_t> self = weak_from_this();
  if (focus_camera) {
    leaving->queue_callback([self] {
      if (std::shared_ptr<unit_t> unit = self.lock()) unit_body_services().follow_with_camera(*unit, withdraw_follow_time);
    });
  }
  if (with_effect) {
    if (const effect_record_t* effect = tables().effect_record(leave_effect(), 0)) {
      std::shared_ptr<unit_t> me = self.lock();
      const std::vector<effect_pair_t> pairs = pair_entries_at_target(*effect, me, me);
      const effect_timeline_t timeline = build_timeline(*effect, 0.0, pairs);
      leaving->queue_callback([effect, pairs] { play_action_effects(false, *effect, pairs, nullptr, true, 0.0); });
      if (!timeline.hits.empty()) leaving->queue_wait(timeline.hits.front().time);
    }
  }
  if (has_condition(life_heal_on_leave)) {
    const int64_t whole_max = to_int_saturating(max_life);
    const int64_t whole_life = to_int_saturating(life);
    const int64_t gain = whole_life < whole_max ? std::max<int64_t>(1, whole_max - whole_life) : 0;
    life = max_life >= 0.0f && max_life < 1.0f ? 0.0f : max_life;
    if (gain >= 1) {
      mark_used_if_pending(life_heal_trait);
      leaving->queue_callback([self] {
        if (std::shared_ptr<unit_t> unit = self.lock())
          unit_body_services().show_popup(*unit, btl_name_format(life_heal_trait, unit->name()));
      });
    }
  }
  leaving->push_alpha(0.0f, life_fade_seconds);
  leaving->queue_wait(life_fade_seconds);
  leaving->queue_callback([self] {
    if (std::shared_ptr<unit_t> unit = self.lock()) unit->set_away(true);
  });
}

// ---- player units ----

pc_unit_t::~pc_unit_t() {
  // Only the unit data goes back to the form it had: the battle around a
  // unit released late may already be gone.
  if (data && data->form != initial_form) data->change_form(initial_form);
}

bool pc_unit_t::record_flag_5() const { return (unit_flags() >> 5) & 1u; }
bool pc_unit_t::record_flag_6() const { return (unit_flags() >> 6) & 1u; }
bool pc_unit_t::record_flag_7() const { return (unit_flags() >> 7) & 1u; }
bool pc_unit_t::record_flag_9() const { return (unit_flags() >> 9) & 1u; }

int32_t pc_unit_t::turns_until_return() const {
  if (earliest_turn.first == 0) return 0;
  const int64_t wait = btl_config_int(life_return_wait_index, 1);
  const int64_t now = system ? system->side_turn(group) : 0;
  return static_cast<int32_t>(wait + earliest_turn.first - now);
}

bool pc_unit_t::return_due() const {
  const int32_t q = earliest_turn.second != 0 ? 2 : 0;
  // The side playing now, read as the unit's fall marked it; without a root the unit's own side.
  const int32_t now = system && system->process ? root_side_marker(current_root(system->process->phases).get()) : -1;
  const int32_t p = now < 0 ? q : now;
  const uint32_t t = system ? static_cast<uint32_t>(system->side_turn(group)) : 0;
  const uint32_t r = static_cast<uint32_t>(earliest_turn.first);
  return p == q ? t > r : t + 1u > r;
}

void pc_unit_t::defeat(int32_t, unit_t*, std::deque<std::vector<std::string>>*) {
  life = 0.0f;
  set_away(true);
}

void pc_unit_t::enter_away_set() {
  if (!system) return;
  if (std::shared_ptr<unit_t> self = weak_from_this().lock()) system->away.push_back(std::move(self));
}

void pc_unit_t::leave_away_set() {
  if (!system) return;
  for (auto it = system->away.begin(); it != system->away.end(); ++it)
    if (it->get() == this) {
      system->away.erase(it);
      return;
    }
}

// ---- computer units ----

npc_unit_t::~npc_unit_t() {
  // The silent defeat of a dying unit: no table can still hold it, and the
  // battle may be gone, so nothing outside the unit is touched.
  life = 0.0f;
  standing = false;
}

bool npc_unit_t::needs_sage() const {
  return (unit_flags() & life_flag_sage) && !(system && system->sage_set.count(race));
}

void npc_unit_t::defeat(int32_t kind, unit_t*, std::deque<std::vector<std::string>>*) {
  const float before = life;
  const float before_max = max_life;
  life = 0.0f;
  if (!standing) return;
  standing = false;
  detach_drawers();
  if (kind == life_defeat_silent) {
    if (system) system->remove_unit(this);
    return;
  }
  defeat_scored = true;
  if (!system) return;
  defeat_record_t record;
  record.race = race;
  record.form = form;
  record.level = level;
  for (auto it = actions.rbegin(); it != actions.rend(); ++it)
    if (it->value > 1) {
      record.skill = it->skill ? it->skill->id : 0;
      record.skill_value = it->value;
      break;
    }
  if (!traits.empty()) record.trait = traits[GlobalRandom().Next() % traits.size()].record.id();
  record.individual = individual_values;
  record.bias = bias_values;
  record.life = before;
  record.max_life = before < 0.0f ? 0.0f : before_max;
  record.spirit = spirit;
  record.max_spirit = spirit < 0.0f ? 0.0f : max_spirit;
  system->defeat_records[id] = record;
  if (std::shared_ptr<unit_t> self = weak_from_this().lock()) system->defeated.push_back(std::move(self));
  system->remove_unit(this);
}

}  // namespace kestrin::battle
