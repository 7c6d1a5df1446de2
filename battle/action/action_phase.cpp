#include "battle/action/action_phase.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "battle/action/ability_kinds.h"
#include "battle/action/playback_abilities.h"
#include "battle/action/action_grid.h"
#include "battle/action/action_playback.h"
#include "battle/action/item_playback.h"
#include "battle/phase/cockpit.h"
#include "battle/system/battle_events.h"
#include "battle/system/collision.h"
#include "battle/system/helpers.h"
#include "battle/system/judgement.h"
#include "battle/system/posting.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/text_pattern.h"
#include "battle/system/voice_set.h"
#include "engine/LogStream.h"
#include "foundation/Random.h"

namespace kestrin::battle {

namespace {

// Conditions the builder reads.
constexpr int32_t guard_condition = 4;
constexpr int32_t mute_condition = 7;
constexpr int32_t guarded_condition = 24;
constexpr int32_t first_after_effect = 950;
constexpr int32_t last_after_effect = 956;

// Unit voices the builder queues.
constexpr int32_t voice_after_fall_a = 7;
constexpr int32_t voice_after_fall_b = 8;
constexpr int32_t voice_evaded = 9;
constexpr int32_t voice_hit = 10;
constexpr int32_t voice_heavy_hit = 11;
constexpr int32_t voice_low_life = 12;
constexpr int32_t voice_felled = 13;
constexpr int32_t voice_missed = 15;
constexpr int32_t voice_partner_felled = 24;

// A loss of at least this share of the maximum life is a heavy hit; below this share a unit is low.
constexpr float heavy_hit_share = 0.25f;
constexpr float low_life_share = 0.2f;

// The scatter's attempts to land on a target.
constexpr int scatter_attempts = 5;
// The wait after each pass of popups.
constexpr double popup_pass_wait = 0.4;
// The second area drawer's animated image while an action shows its area.
constexpr int32_t action_area_image = 6;
// The least opacity an action's areas show with, whatever an earlier show left them at.
constexpr float action_area_opacity = 0.5f;
// How long the field camera takes to let go of what it followed.
constexpr float release_camera_time = 2.0f;
// The offset that keeps truncation a floor for the grid's range.
constexpr float cell_floor_offset = 65535.0f;

// The race record's low-life reaction flag: bit 0 of its byte at 12.
constexpr size_t race_reaction_at = 12;

bool may_speak(const unit_t& u) { return u.is_standing() && !u.has_condition(mute_condition); }

uint32_t draw() { return GlobalRandom().Next(); }

template <class T>
void shuffle_global(std::vector<T>& list) {
  for (size_t i = 1; i < list.size(); ++i) std::swap(list[i], list[draw() % (i + 1)]);
}

float distance(grid_2 a, grid_2 b) {
  const float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y);
  return std::sqrt(dx * dx + dy * dy);
}

bool low_life_reaction(const unit_t& u) { return u.raceinf && (u.raceinf->bytes[race_reaction_at] & 1) != 0; }

int32_t floor_cell(float v) {
  return static_cast<int32_t>(static_cast<float>(v) + cell_floor_offset) -
         static_cast<int32_t>(cell_floor_offset);
}

// A request the builder can play needs both its actor and its skill.
bool playable(const action_request_t& r) { return r.actor && r.skill; }

std::string caption_text(const skill_record_t& skill) {
  const int32_t id = skill.kind == 3 || skill.kind == 4 ? item_caption_text_id : action_caption_text_id;
  const std::string name = name_text(skill.id);
  const std::optional<std::string> pattern = btl_text_entry(id);
  if (!pattern) return name;
  // The text is data: a pattern the name does not fit shows the name alone.
  if (std::optional<std::string> made = format_text_pattern(*pattern, {name})) return *made;
  return name;
}

}  // namespace

// ---- target states ----

target_state_t::target_state_t(const std::shared_ptr<unit_t>& u) : unit(u) {
  if (!u) return;
  alive_at_start = static_cast<int32_t>(u->life) > 0;
  life_at_start = u->life;
  guard_at_start = u->has_condition(guard_condition);
}

bool unit_id_less_t::operator()(const std::shared_ptr<unit_t>& a, const std::shared_ptr<unit_t>& b) const {
  const int32_t ia = a ? a->id : INT32_MIN, ib = b ? b->id : INT32_MIN;
  if (ia != ib) return ia < ib;
  return std::less<unit_t*>()(a.get(), b.get());
}

// ---- the parts installed later ----

bool is_dispatched_ability_kind(int32_t kind) {
  return (kind >= 63 && kind <= 75) || kind == 77 || kind == 78 || kind == 79;
}

action_parts_t& action_parts() {
  static action_parts_t parts;
  return parts;
}

// ---- the phase ----

action_phase_t::action_phase_t(const action_phase_args_t& args) : phase_t(args) {
  if (system && system->camera_controller) {
    camera_hold.counter = {system->camera_controller, &system->camera_controller->active_count};
    zoom_hold.counter = {system->camera_controller, &system->camera_controller->zoom_count};
  }
}

action_phase_t::~action_phase_t() {
  mark_ended();
  camera_hold.give_back();
  zoom_hold.give_back();
}

void action_phase_t::mark_ended() {
  if (!started) return;
  started = false;
  if (!system) return;
  battle_state_t& board = system->board;
  board.action_ended = true;
  if (++board.action_counter == 0) board.action_counter = 1;
}

void action_phase_t::on_end() { mark_ended(); }

void action_phase_t::on_top(bool is_top) {
  camera_hold.set(is_top ? 1 : 0);
  zoom_hold.set(is_top ? 1 : 0);
}

bool action_phase_t::update(double /*seconds*/, bool /*consumed*/, bool is_top) {
  if (!is_top) return false;
  // 1. Wait while a body still plays or something still holds a unit.
  for (auto it = involved->begin(); it != involved->end();) {
    const std::shared_ptr<unit_t> u = it->lock();
    if (!u) {
      it = involved->erase(it);
      continue;
    }
    const std::shared_ptr<puppet_t> body = u->puppet();
    if (u->hold_count > 0 || (body && body->is_busy())) return false;
    ++it;
  }
  // 2. The bodies are where the units are now.
  if (!involved->empty()) {
    for (const std::weak_ptr<unit_t>& ref : *involved) {
      const std::shared_ptr<unit_t> u = ref.lock();
      const std::shared_ptr<puppet_t> body = u ? u->puppet() : nullptr;
      if (!body) continue;
      const vec3_t at = body->ground_position();
      const grid_position_t g(D3DXVECTOR3(at.x, at.y, at.z));
      u->cell = grid_2(floor_cell(g.gx), floor_cell(g.gy));
      u->facing = body->direction();
    }
    if (system) {
      if (system->board.collision) system->board.collision->advance_units_stamp();
      system->follow(nullptr, release_camera_time);
    }
    involved->clear();
  }
  // 3. One after-step a frame.
  if (!after_steps.empty()) {
    after_step_t step = std::move(after_steps.front());
    after_steps.pop_front();
    if (step) step(*this);
    return false;
  }
  // 4. Over: the finalize phase takes the rest of the requests.
  const std::shared_ptr<phase_t> keep = shared_from_this();
  const std::shared_ptr<phase_t> root_phase = root();
  if (!root_phase || root_phase.get() == this) return true;
  root_phase->clear_root_children();
  push_finalize_phase(*root_phase, actor.lock(), voices, remaining);
  return true;
}

// ---- the builder ----

action_phase_t::builder_t::builder_t(action_phase_t& phase, const action_request_t& request)
    : skill(request.skill),
      abilities(skill_ability_list(request.skill)),
      called_unit(request.called_unit),
      called_companion(request.called_companion),
      called_appearance(request.called_appearance),
      called_appearance_raw(request.called_appearance_raw),
      cells(request.cells),
      actor(request.actor),
      actor_raw(request.actor.get()),
      optional_cell(request.optional_cell),
      cost(request.cost),
      battle(phase.system),
      own_voices(std::make_shared<voice_set_t>()),
      phase_voices(phase.voices.get()),
      notices(&phase.notices),
      remaining(&phase.remaining),
      actor_state(request.actor),
      phase_involved(phase.involved) {
  // B2. The actor as it stands.
  actor_cell = actor->cell;
  actor_facing = actor->facing;
  actor_cell_ref = &actor->cell;
  actor_life = actor->life;
  actor_spirit = actor->spirit;

  // B3. The aim cell and the facing toward it.
  aim = request.target_cell;
  if (skill->flags_a & skill_flag_a::random_aim) {
    std::vector<grid_2> range = action_grid().range_cells(actor, skill);
    if (!range.empty()) {
      shuffle_global(range);
      aim = range[draw() % range.size()];
    }
  }
  facing = facing_between(aim, actor_cell);

  // B4. Without cells the aim cell is the only one.
  if (cells.empty()) cells.push_back(aim);

  // B5. The target mask.
  target_mask = skill->target_mask;
  if (battle && battle->board.mode_value != 0 && (skill->flags_b & skill_flag_b::never_own_sides))
    target_mask &= ~3u;

  // B6. The farthest cell.
  if (skill->flags_a & skill_flag_a::farthest) {
    float best = 0.0f;
    for (const grid_2& c : cells) {
      const float d = distance(c, actor_cell);
      if (d > best) {
        best = d;
        aim = c;
      }
    }
  }

  const battle_state_t* board = battle ? &battle->board : actor->system;
  auto passes = [&](const std::shared_ptr<unit_t>& u) {
    return u && group_mask_matches(u->group, u->group_flag, target_mask, actor->group);
  };
  auto unit_on = [&](grid_2 c) -> std::shared_ptr<unit_t> {
    return board ? unit_at_cell(*board, c) : nullptr;
  };

  // B7. The scatter.
  if ((skill->flags_a & skill_flag_a::scatter) && !cells.empty()) {
    const std::vector<grid_2> pool = cells;
    for (int attempt = 0; attempt < scatter_attempts; ++attempt) {
      int32_t count = 0;
      for (grid_2& c : cells) {
        c = pool[draw() % pool.size()];
        if (passes(unit_on(c))) ++count;
      }
      if (count > 0) break;
    }
  }

  // B8. The targets.
  if (skill->flags_b & skill_flag_b::leap) {
    if (std::optional<leap_place_t> place = action_grid().leap_destination(actor, aim)) {
      actor->cell = place->landing;
      aim = place->aim;
      facing = facing_between(aim, place->landing);
      if (std::shared_ptr<unit_t> u = unit_on(aim); passes(u)) targets.push_back(u);
    }
  } else {
    for (const grid_2& c : cells)
      if (std::shared_ptr<unit_t> u = unit_on(c); passes(u)) targets.push_back(u);
  }

  // B9. Farthest first.
  if (skill->flags_b & skill_flag_b::sort_farthest) {
    const grid_2 from = actor_cell;
    std::stable_sort(targets.begin(), targets.end(),
                     [from](const std::shared_ptr<unit_t>& a, const std::shared_ptr<unit_t>& b) {
                       return distance(a->cell, from) > distance(b->cell, from);
                     });
  }
  // B10. The actor's state was made with the actor above.
}

action_phase_t::builder_t::~builder_t() = default;

bool action_phase_t::builder_t::hostile() const { return skill && (skill->flags_a & skill_flag_a::hostile); }

popup_list_t& action_phase_t::builder_t::popups_of(const std::shared_ptr<unit_t>& unit) {
  auto it = popup_lists.find(unit);
  if (it == popup_lists.end()) {
    popup_list_t list;
    list.show = !(unit && unit->is_fainted());
    it = popup_lists.emplace(unit, std::move(list)).first;
  }
  return it->second;
}

void action_phase_t::builder_t::insert_item(std::unique_ptr<custom2_t> item) {
  if (!item) return;
  if (items.empty()) items.emplace_back();
  items.front().push_back(std::move(item));
}

void action_phase_t::builder_t::build() {
  // D1. One wave, a state per target.
  waves.clear();
  waves.emplace_back();
  for (const std::shared_ptr<unit_t>& t : targets) waves.front().emplace_back(t);

  // D2. Guards stand in for the units they guard.
  if (hostile()) {
    for (target_state_t& state : waves.front()) {
      if (!state.unit || !state.unit->has_condition(guarded_condition)) continue;
      std::vector<std::weak_ptr<unit_t>> guards = state.unit->guards;
      shuffle_global(guards);
      for (const std::weak_ptr<unit_t>& ref : guards) {
        const std::shared_ptr<unit_t> g = ref.lock();
        if (!g || static_cast<int32_t>(g->life) <= 0 || g->has_condition(guard_condition)) continue;
        state.first_target = state.unit;
        state.unit = g;
        state.life_at_start = g->life;
        state.alive_at_start = true;
        break;
      }
    }
  }

  // D3. Each wave in turn (the abilities may add waves behind the current one).
  action_parts_t& parts = action_parts();
  for (size_t w = 0; w < waves.size(); ++w) {
    if (hostile())
      for (target_state_t& state : waves[w])
        if (std::shared_ptr<npc_unit_t> npc = npc_unit_of(state.unit)) npc->attacked = true;

    for (const ability_record_t* ability : abilities) {
      if (!ability || !is_dispatched_ability_kind(ability->kind())) continue;
      auto kind = parts.kinds.find(ability->kind());
      if (kind != parts.kinds.end() && kind->second) kind->second(*this, *ability, waves[w]);
    }

    for (const target_state_t& state : waves[w]) {
      const unit_t* u = state.unit.get();
      if (!u || !low_life_reaction(*u) || !state.alive_at_start) continue;
      const int32_t now = static_cast<int32_t>(u->life);
      if (now > 0 && now < static_cast<int32_t>(state.life_at_start))
        insert_item(std::make_unique<custom2_pup_child_t>(state.unit));
    }

    if ((skill->flags_a & skill_flag_a::after_effects) && parts.after_effect)
      for (int32_t id = first_after_effect; id <= last_after_effect; ++id)
        if (const condition_entry_t* entry = actor->find_condition(id))
          parts.after_effect(*this, *entry, waves[w]);

    if (!hostile()) continue;
    bool missed = false;
    for (const target_state_t& state : waves[w]) {
      if (!state.unit) continue;
      unit_t& u = *state.unit;
      if (state.result == hit_result::evaded && may_speak(u)) own_voices->push(u, voice_evaded, true);
      if (state.result < hit_result::affected || state.result == 4 || state.result == 5) missed = true;
      if (state.result >= hit_result::hit) {
        const float loss = std::max(0.0f, state.life_at_start - u.life);
        if (may_speak(u))
          own_voices->push(
              u, u.max_life > 0.0f && loss / u.max_life >= heavy_hit_share ? voice_heavy_hit : voice_hit,
              true);
        if (u.life >= 1.0f && u.life < low_life_share * u.max_life && !u.has_condition(mute_condition) &&
            phase_voices)
          phase_voices->push(u, voice_low_life, true);
      }
    }
    if (missed && may_speak(*actor)) own_voices->push(*actor, voice_missed, true);
  }

  // D4. A hostile action shows a miss on every shown unit it left without a popup.
  if (hostile())
    for (auto& [unit, list] : popup_lists)
      if (list.show && list.popups.empty()) list.popups.push_back(make_popup(0, false, popup_kind::miss));

  // D5. So does an actor that was both countered and reflected on.
  if (actor_hit && actor_reflected) {
    auto it = popup_lists.find(actor);
    if (it != popup_lists.end() && it->second.show && it->second.popups.empty())
      it->second.popups.push_back(make_popup(0, false, popup_kind::miss));
  }
}

void action_phase_t::builder_t::resolve_deaths_and_events() {
  if (!battle) return;
  std::deque<std::shared_ptr<event_t>>& events = battle->events;

  // E1. The popups, one from each unit a pass.
  for (;;) {
    bool any = false;
    for (auto& [unit, list] : popup_lists) {
      if (list.popups.empty()) continue;
      const popup_t p = list.popups.front();
      list.popups.pop_front();
      events.push_back(
          std::make_shared<popup_event_t>(unit, p.kind, static_cast<float>(p.value), p.critical));
      any = true;
    }
    if (!any) break;
    events.push_back(std::make_shared<time_wait_event_t>(popup_pass_wait));
  }

  // E2. The units the action felled.
  bool fell = false;
  if (!waves.empty()) {
    for (const target_state_t& state : waves.front()) {
      if (!state.unit || !state.alive_at_start || !(state.unit->life < 1.0f)) continue;
      fell = true;
      battle->result.record_defeat(state.unit);
      events.push_back(make_kill_event_ex(0, state.unit, actor));
      if (phase_voices) phase_voices->push(*state.unit, voice_felled, false);
      if (const auto* pc = dynamic_cast<const pc_unit_t*>(state.unit.get()))
        if (std::shared_ptr<unit_t> partner = pc->linked_unit();
            partner && may_speak(*partner) && phase_voices)
          phase_voices->push(*partner, voice_partner_felled, true);
    }
  }
  if (fell && battle->judge_result(true) == judge_undecided && may_speak(*actor) && phase_voices) {
    phase_voices->push(*actor, voice_after_fall_a, true);
    phase_voices->push(*actor, voice_after_fall_b, true);
  }

  // E3. An actor that fell by its own action.
  if (actor_state.alive_at_start && actor->life < 1.0f) {
    battle->result.record_defeat(actor);
    events.push_back(make_kill_event_ex(0, actor, actor));
  }

  // E4. The rewards and the messages gathered.
  events.push_back(make_static_exp_money_event(*battle));
  events.push_back(make_static_named_exp_event(*battle));
  events.push_back(make_static_message_phase_event(*battle));
}

bool action_phase_t::builder_t::main(action_phase_t& phase, const action_phase_args_t& args) {
  // A1. Requests without both an actor and a skill are dropped.
  std::deque<action_request_t> requests = args.requests;
  while (!requests.empty() && !playable(requests.front())) {
    const action_request_t& r = requests.front();
    if (r.actor || r.skill)
      kestrin::log_line() << "warning: action: a request "
                          << (r.actor ? "without a skill" : "without an actor") << " is dropped.";
    requests.pop_front();
  }
  if (requests.empty()) return false;

  // A2. The front request is played; the rest travel on.
  action_request_t request = requests.front();
  requests.pop_front();
  phase.actor = request.actor;
  phase.remaining = std::move(requests);
  system_t* battle = phase.system;

  // A3. The caption.
  if (battle && !(request.skill->flags_a & skill_flag_a::no_caption)) {
    cockpit_state_t state(battle->board.side_scheme);
    state.caption = caption_text(*request.skill);
    state.camera_unit = request.actor;
    apply(state, *battle);
  }

  // A4. The area the request shows.
  if (battle && request.area) {
    if (drawer_t* first = battle->range_drawer()) {
      first->set_cells(request.actor->cell, *request.area);
      first->raise_opacity(action_area_opacity);
      first->set_visible(true);
    }
    if (drawer_t* second = battle->second_area_drawer()) {
      second->set_cells(request.target_cell, request.cells);
      second->set_image(action_area_image);
      second->raise_opacity(action_area_opacity);
      second->set_visible(true);
    }
  }

  // A5. The actor is the battle's last actor.
  if (battle) battle->result.record_unit(request.actor);

  // A6. Build.
  phase.voices = std::make_shared<voice_set_t>();
  auto builder = std::make_unique<builder_t>(phase, request);
  pay_action_cost(request);
  builder->build();
  builder->resolve_deaths_and_events();
  if (action_parts().playback) action_parts().playback(phase, *builder);

  // A7. The units whose bodies the phase waits for, each once, in id order.
  std::vector<std::shared_ptr<unit_t>> units;
  for (const auto* list : {phase.involved.get(), &builder->involved})
    for (const std::weak_ptr<unit_t>& ref : *list)
      if (std::shared_ptr<unit_t> u = ref.lock()) units.push_back(std::move(u));
  std::stable_sort(units.begin(), units.end(), unit_id_less_t());
  units.erase(std::unique(units.begin(), units.end()), units.end());
  phase.involved->assign(units.begin(), units.end());

  // A8. The after-steps go to the phase.
  for (after_step_t& step : builder->after_steps) phase.after_steps.push_back(std::move(step));
  if (battle) battle->board.action_ended = false;
  phase.started = true;
  return true;
}

// ---- the push ----

std::shared_ptr<phase_t> make_action_phase(phase_t& parent, const action_phase_args_t& args) {
  std::shared_ptr<action_phase_t> phase = parent.push<action_phase_t>(args);
  if (!phase) return nullptr;
  bool built = false;
  try {
    built = action_phase_t::builder_t::main(*phase, args);
  } catch (const std::exception& e) {
    // As a push whose making throws: logged, and the half-made phase goes.
    log_phase_error(e);
  }
  if (!built) {
    parent.remove_child(phase.get(), false);
    return nullptr;
  }
  return phase;
}

void install_action_phase() {
  install_ability_kinds();
  install_playback_abilities();
  install_action_playback();
  install_item_playback();
  set_action_phase_maker(make_action_phase);
}

}  // namespace kestrin::battle
