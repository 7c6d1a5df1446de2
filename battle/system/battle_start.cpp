// Showing and starting the battle: the camera pointed at the battle, the
// entrances faded in with their effect, the opening voices, the battle
// opened in the battle record, the phase manager started; and the settling
// of the units placed since the last call.

#include "battle/system/battle_start.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <stdexcept>

#include "battle/system/battle_record.h"
#include "battle/system/effect_placement.h"
#include "battle/system/helpers.h"
#include "battle/system/posting.h"
#include "battle/system/queries.h"
#include "battle/system/system.h"
#include "foundation/Random.h"

namespace kestrin::battle {

namespace {


/// Draw hold-off that `show` gives the root at least, so the first shown frame is whole.
constexpr double start_show_hold_off = 1.0 / 60.0;
/// The camera time of the start once the process draws; before it the camera is there at once.
constexpr float start_camera_time = 10.0f;
/// The entrance: a fade to full alpha over half a second and a "btlEffect" by side.
constexpr float start_entrance_alpha = 1.0f;
constexpr double start_entrance_fade = 0.5;
constexpr int32_t start_entrance_effect_player = 101;
constexpr int32_t start_entrance_effect_other = 100;
/// Units under this condition stay silent at the start.
constexpr int32_t start_silent_condition = 7;
/// The unit key whose units get ability 16 when the battle runs.
constexpr int32_t start_special_race = 10;
constexpr int32_t start_special_form = 1;
constexpr int32_t start_special_ability = 16;
/// The condition kind that grants another ability when its unit settles.
constexpr int32_t start_grant_kind = 56;
/// The grant's ability id and chance words of a kind-56 record.
constexpr size_t start_grant_id_word = 4;
constexpr size_t start_grant_chance_word = 7;

int32_t start_entrance_effect(const unit_t& unit) {
  return unit.group == 0 ? start_entrance_effect_player : start_entrance_effect_other;
}

/// Fades the unit in and plays its entrance effect; false when it has no body.
bool start_play_entrance(const std::shared_ptr<unit_t>& unit, double value) {
  const std::shared_ptr<puppet_t> body = unit->puppet();
  if (!body) return false;
  body->push_alpha(start_entrance_alpha, start_entrance_fade);
  // A missing "btlEffect" record skips the effect.
  play_effect_on_unit(start_entrance_effect(*unit), value, unit);
  return true;
}

float start_word_float(uint32_t word) {
  float f;
  static_assert(sizeof f == sizeof word);
  std::memcpy(&f, &word, sizeof f);
  return f;
}

}  // namespace


void system_t::show() {
  if (!field().map) throw std::runtime_error("field is not loaded.");
  aim_camera_at_start();
  blank_time = std::max(blank_time, start_show_hold_off);
  state = battle_states::shown;
}

void system_t::aim_camera_at_start() {
  const float time = drawEnabled ? start_camera_time : FLT_MAX;
  std::shared_ptr<unit_t> first, first_player;
  for (const std::shared_ptr<unit_t>& u : units) {
    if (!u) continue;
    if (!first) first = u;
    if (!first_player && dynamic_cast<const pc_unit_t*>(u.get())) first_player = u;
  }
  if (first_player) {
    look_at_unit(*first_player, time);
  } else if (first) {
    look_at_unit(*first, time);
  } else {
    const field::cursor_pick_t picked = pick_at_cursor();
    look_at_point(grid_position_t(cell_of(grid_position_t(picked.point))).to_world(), time);
  }
  set_draw_enabled(true);
  set_update_enabled(true);
}

void system_t::run() {
  aim_camera_at_start();
  if (input) input->reset(true);
  drain_pending_units();

  if (entrance_units) {
    for (const std::shared_ptr<unit_t>& u : *entrance_units)
      if (is_alive(u)) start_play_entrance(u, 0.0);
    entrance_units.reset();
  }

  const std::unique_ptr<voice_queue_t> voices = battle_drawers().make_voice_queue();
  for (const std::shared_ptr<unit_t>& u : units)
    if (u && u->life > 0.0f && !u->has_condition(start_silent_condition))
      voices->push({u->race, u->form}, voice_kind_entrance, false);

  // A hold taken by an earlier run is dropped first, so the count rises by one only.
  input_hold.reset();
  input_hold.emplace();
  RaiseProcess(name.c_str());

  if (!running) {
    running = 1;
    if (battle_record_t* record = battle_record()) {
      record->latest_r = BTLRESULT_Error;
      record->latest_wr = record->latest_ws = record->latest_lr = record->latest_ls = 0;
      ++record->battle_count;
    }
  }
  result_pending = 1;
  schedule_beginturn(phases);
  state = battle_states::playing;

  for (const std::shared_ptr<unit_t>& u : units)
    if (u && u->race == start_special_race && u->form == start_special_form)
      u->conditions.add(source_innate, get_id_list(start_special_ability));

  voices->flush();
}

bool system_t::play_entrance(const std::shared_ptr<unit_t>& unit, double value) {
  if (!entrance_units || !unit) return false;
  auto it = std::find(entrance_units->begin(), entrance_units->end(), unit);
  if (it == entrance_units->end()) return false;
  entrance_units->erase(it);
  start_play_entrance(unit, value);
  return true;
}

std::vector<level_change_t> system_t::drain_pending_units() {
  std::vector<level_change_t> changed;
  if (field_state) {
    const field_state_summary_t summary = compute_field_state(units);
    std::array<int32_t, 9> words{};
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<int32_t>(summary.words[i]);
    if (words != *field_state) {
      *field_state = words;
      // The living player units and the living units of the other sides: every living unit.
      unit_list_t living;
      for (const std::shared_ptr<unit_t>& u : units)
        if (u && u->is_standing()) living.push_back(u);
      collect_level_changes(living, census_t::take(units, board.side_scheme), changed);
    }
  }

  while (!pending_units.empty()) {
    const std::shared_ptr<unit_t> unit = pending_units.back().lock();
    pending_units.pop_back();
    if (!unit || dynamic_cast<const pc_unit_t*>(unit.get())) continue;
    int32_t grant = 0;
    for (const auto& [id, entry] : unit->conditions) {
      const ability_record_t& r = entry.record;
      if (r.kind() != start_grant_kind) continue;
      const int32_t grant_id = static_cast<int32_t>(r.words[start_grant_id_word]);
      if (grant_id == 0) continue;
      const float chance = start_word_float(r.words[start_grant_chance_word]);
      // A NaN chance fails every comparison and is never chosen.
      if (chance >= 1.0f || (chance > 0.0f && chance < 1.0f && RandomReal24() < chance)) grant = grant_id;
    }
    if (grant == 0) continue;
    unit->conditions.add(source_innate, get_id_list(grant));
    if (const int32_t name_id = unit->new_form_name_id()) add_name_popup(*unit, name_id);
  }
  return changed;
}

}  // namespace kestrin::battle
