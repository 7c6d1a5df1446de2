/*
 * Picks the action a computer unit will use and aims it. choose_skill takes the permitted and
 * affordable actions from skill_candidates, then tries one per round against find_targets until
 * one lands or the list is empty. Two pieces of state outlive a call: the turn marks in the unit's
 * skill_uses, written when an action is picked and read by later filtering, and the summon
 * decision in npc_ai_memory. Random draws happen at set points along the way, so adding, skipping
 * or moving one changes the results that follow.
 */
#include "battle/turn/skill_choice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "battle/system/bytes.h"
#include "battle/system/formulas.h"
#include "battle/system/services.h"
#include "battle/system/spot.h"
#include "battle/system/system.h"
#include "battle/system/unit.h"
#include "battle/turn/crt_rand.h"
#include "battle/turn/skill_targets.h"
#include "foundation/Random.h"

namespace kestrin::battle {

namespace {

// The ratio below which a drain entry makes a self-restoring skill wanted.
constexpr float choice_restore_ratio = 0.9f;
// Option-word bits of a drain entry: it drains, and it drains spirit.
constexpr int32_t choice_drain_bit = 0x10;
constexpr int32_t choice_spirit_bit = 0x40;
// The distance to the nearest other unit when there is none.
constexpr int64_t choice_no_distance = 2147483647;

// Empty until installed, so it is tested before each call.
npc_summon_gate_observer_t g_gate_observer;

// The cost figure of a unit's race at a level (the -102 cost field).
class choice_race_cost_source_t : public cost_source_t {
 public:
  explicit choice_race_cost_source_t(const raceinf_t* race) : race_(race) {}
  int32_t cost(int32_t level) const override { return race_ ? scaled_level_value(*race_, level) : cost_unpayable; }

 private:
  // Borrowed from the unit, which must outlive this object. Null makes every level cost
  // cost_unpayable.
  const raceinf_t* race_;
};

int32_t choice_side_turn(const unit_t& unit) { return unit.system ? unit.system->side_turn(unit.group) : 0; }

// A key never written reads 0, and so does a unit that is not a computer unit.
int32_t choice_turn_key(const npc_unit_t* npc, int32_t key) {
  if (!npc) return 0;
  auto it = npc->skill_uses.find(key);
  return it == npc->skill_uses.end() ? 0 : it->second;
}

bool choice_is_special_race(int32_t race) {
  return race == npc_special::race_a || race == npc_special::race_b || race == npc_special::race_c;
}

// The unit stands on a hot spot whose owner is not its side (an unowned one counts).
bool choice_on_hostile_hot_spot(const npc_battle_t& battle, const unit_t& unit) {
  if (!battle.spots) return false;
  for (const auto& [id, spot] : *battle.spots) {
    (void)id;
    if (!spot || !spot->contains(unit.cell)) continue;
    if (dynamic_cast<const hot_spot_t*>(spot.get()) && spot->group != unit.group) return true;
  }
  return false;
}

// (w >> 8) x 2^-24 of the next output of the program-wide generator.
float choice_draw() { return static_cast<float>(GlobalRandom().Next() >> 8) * (1.0f / 16777216.0f); }

}  // namespace

// The result points into the battle, and its minion lookup captures the battle by reference, so it
// must not be used after the battle is gone.
npc_battle_t npc_battle_of(system_t& battle) {
  npc_battle_t out;
  out.spots = &battle.spots;
  out.minions = [&battle](int32_t race) -> const std::vector<stage_t::minion_t>* {
    auto it = battle.minions.find(race);
    return it == battle.minions.end() ? nullptr : &it->second.list;
  };
  return out;
}

// With weights 1 and 3 and x = 0.5, u starts at 2. The first entry does not exceed it and leaves u
// = 1; the second does, so index 1 is returned. An empty list would make the final size() - 1 wrap
// around.
size_t npc_roulette(const std::vector<npc_skill_choice_t>& list, float x) {
  float sum = 0.0f;
  for (const npc_skill_choice_t& c : list) sum += c.weight;
  float u = x * sum;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].weight > u && list[i].weight > 0.0f) return i;
    u -= list[i].weight;
  }
  return list.size() - 1;
}

// The bits are reinterpreted, not converted: a value word of 0x3F800000 is the weight 1.0.
float action_weight(const action_entry_t& entry) { return std::bit_cast<float>(entry.value); }

// One low drain entry is enough, whatever the others say. With life at 95 of 100 and spirit at 50
// of 100, a life entry sets the result to false, but a spirit entry after it still returns true.
bool needs_self_restore(const skill_record_t& skill, const unit_t& unit) {
  bool result = true;
  for (const skill_effect_entry_t& e : skill_effects(skill)) {
    if (!(e.parameter & choice_drain_bit)) continue;
    if (e.type != effect_life_hit && e.type != effect_spirit_hit) continue;
    // The spirit bit of the option word, not the entry's type, selects which ratio is compared.
    const float ratio = (e.parameter & choice_spirit_bit) ? unit.spirit / unit.max_spirit : unit.life / unit.max_life;
    if (ratio < choice_restore_ratio) return true;
    result = false;
  }
  return result;
}

bool summon_allowed(const unit_t& unit) {
  const npc_config_t& config = npc_config();
  if (!unit.system) return false;
  const uint32_t mask = make_group_mask(unit.group, unit.system->side_scheme);
  const std::vector<std::shared_ptr<unit_t>> own = alive_in_groups(*unit.system, mask, -1);
  // The limit itself already refuses: with a limit of 5, a side of five standing units may not
  // summon.
  if (static_cast<int64_t>(own.size()) >= config.summon_side_limit) return false;
  int64_t d = choice_no_distance;
  for (const std::shared_ptr<unit_t>& u : unit.system->units) {
    // Units below 1 life and units matching the own group mask do not count towards the nearest
    // distance, which is measured in steps along x and y.
    if (!u || !(u->life >= 1.0f) || group_mask_matches(u->group, u->group_flag, mask, -1)) continue;
    const int64_t dx = int64_t{u->cell.x} - unit.cell.x, dy = int64_t{u->cell.y} - unit.cell.y;
    d = std::min(d, std::abs(dx) + std::abs(dy));
  }
  const int64_t near = config.summon_near, far = config.summon_far;
  float w = 0.0f;
  if (d <= near) {
    w = 1.0f;
  } else if (d < far) {
    // Falls from 1 at near to 0 at far. With near 2, far 6 and distance 4 the base is 0.5. The
    // branch conditions guarantee far > near, so the divisor is not zero.
    const float base = static_cast<float>(far - d) / static_cast<float>(far - near);
    w = std::pow(base, config.summon_power);
    // A power that is not a number, or that makes w infinite, allows nothing beyond `near`.
    if (!std::isfinite(w)) w = 0.0f;
  }
  if (!(w > 0.0f)) return false;
  // The square root raises the chance: a weight of 0.25 grants one time in two. The random draw
  // below is made only when the chance lies strictly between 0 and 1.
  const float p = std::sqrt(w);
  if (p >= 1.0f) return true;
  return RandomReal24() < p;
}

std::vector<npc_skill_choice_t> skill_candidates(const npc_battle_t& battle, const std::shared_ptr<unit_t>& unit,
                                                 const npc_candidate_t& candidate,
                                                 const std::set<const skill_record_t*>& used) {
  using namespace npc_skill;
  std::vector<npc_skill_choice_t> out;
  if (!unit) return out;
  auto* npc = dynamic_cast<npc_unit_t*>(unit.get());
  const npc_config_t& config = npc_config();
  const int32_t turn = choice_side_turn(*unit);
  const float life_ratio = unit->life / unit->max_life;
  const choice_race_cost_source_t cost_source(unit->raceinf ? &*unit->raceinf : nullptr);
  for (const action_entry_t& entry : unit->usable_actions()) {
    const skill_record_t* skill = entry.skill;
    const float weight = action_weight(entry);
    if (!skill || !(weight > 0.0f) || kind(*skill) == 0) continue;
    const int32_t id = skill->id;
    if (unit->race == npc_special::race_a) {
      if (id == npc_special::skill_a_low) {
        // The mark is the turn of the pick plus one and is compared for equality: a pick on turn 4
        // blocks turn 5, while turn 4 itself and turn 6 pass this test.
        if (npc && choice_turn_key(npc, npc_special::key_blocked_until) == turn) continue;
        if (life_ratio > config.special_life) continue;
      } else if (id == npc_special::skill_a_other) {
        if (npc && choice_turn_key(npc, npc_special::key_other_blocked_until) == turn) continue;
      }
    }
    if ((unit->race == npc_special::race_b || unit->race == npc_special::race_c) &&
        (id == npc_special::skill_b || id == npc_special::skill_c)) {
      // Here the mark blocks every turn up to and including its value, unlike the equality test
      // for race_a.
      if (npc && choice_turn_key(npc, npc_special::key_blocked_until) >= turn) continue;
      if (life_ratio > config.special_life) continue;
    }
    const bool basic = skill->kind == basic_use_type;
    // Basic actions depend on flags[1] alone and ignore the used set; the others need flags[2] and
    // must not have been used.
    if (basic ? !candidate.flags[1] : (!candidate.flags[2] || used.count(skill))) continue;
    const int32_t cost = resolve_cost(lef(skill->bytes.data() + cost_at), unit->spirit, unit->max_spirit,
                                      &cost_source, unit->level);
    // Spirit counts in whole points: 9.8 pays a cost of 9 but not 10. The negated comparison also
    // drops a unit whose spirit is not a number.
    if (!(std::trunc(unit->spirit) >= static_cast<float>(cost))) continue;
    if (!basic) {
      const uint32_t flags = skill->usage;
      if (flags & (off_hostile_hot_spot | on_hostile_hot_spot)) {
        const bool hostile = choice_on_hostile_hot_spot(battle, *unit);
        // Each flag drops the skill in one situation, so a skill carrying both is dropped wherever
        // the unit stands.
        if (hostile ? (flags & off_hostile_hot_spot) : (flags & on_hostile_hot_spot)) continue;
      }
      if ((flags & needs_stock) && !(npc && npc->stock_count >= 1)) continue;
      const int32_t k = kind(*skill);
      if (k == kind_self_restore && !needs_self_restore(*skill, *unit)) continue;
      if (k == kind_summon) {
        // A reference into shared memory: the gate is drawn once and its answer holds for later
        // summon skills and later calls while it stays decided. Drawing per skill would give a
        // unit with several summon skills more chances.
        int32_t& decision = npc_ai_memory().summon;
        if (decision == summon_decision::refused) continue;
        if (decision == summon_decision::undecided) {
          decision = summon_allowed(*unit) ? summon_decision::granted : summon_decision::refused;
          if (g_gate_observer) g_gate_observer(*unit, decision == summon_decision::granted);
          if (decision == summon_decision::refused) continue;
        }
      }
    }
    npc_skill_choice_t record;
    record.skill = skill;
    record.weight = weight;
    record.user.user = unit;
    record.user.cost = static_cast<float>(cost);
    out.push_back(std::move(record));
  }
  return out;
}

void set_npc_summon_gate_observer(npc_summon_gate_observer_t observer) {
  g_gate_observer = std::move(observer);
}

// Every failed round erases one entry, so the loop ends after at most as many rounds as there are
// candidates.
npc_skill_choice_t choose_skill(const npc_battle_t& battle, const std::shared_ptr<unit_t>& unit,
                                const npc_candidate_t& candidate, const std::set<const skill_record_t*>& used,
                                int32_t remembered, bool probe) {
  using namespace npc_skill;
  std::vector<npc_skill_choice_t> list = skill_candidates(battle, unit, candidate, used);
  if (list.empty()) return {};
  // The special-skill scan below takes the first match, so the shuffle decides between several
  // special skills in the list.
  shuffle_with_crt_rand(list);
  auto* npc = dynamic_cast<npc_unit_t*>(unit.get());
  const npc_config_t& config = npc_config();
  // The other sides' reach does not change while this unit decides.
  npc_reach_cache_t reach;
  while (!list.empty()) {
    std::optional<size_t> index;
    if (remembered != 0) {
      for (size_t i = 0; i < list.size() && !index; ++i)
        if (list[i].skill->id == remembered) index = i;
      // The remembered skill gets one chance only; if it is absent or finds no target, later
      // rounds draw normally.
      remembered = 0;
    }
    if (!index && choice_is_special_race(unit->race)) {
      const float r = unit->life / unit->max_life;
      if (r <= config.special_life) {
        const float low = config.special_low;
        const float* pair = unit->race == npc_special::race_a   ? config.special_900
                            : unit->race == npc_special::race_b ? config.special_920
                                                                : config.special_925;
        // At or below the low mark the first chance of the pair applies, between it and
        // special_life the second.
        const float p = r <= low ? pair[0] : pair[1];
        // Drawn even when the test below is forced to succeed, so the generator advances by the
        // same amount either way.
        const float x = choice_draw();
        // At or below the low mark, a computer unit whose used-once mark is still 0 goes for its
        // special skill regardless of the draw. If no special skill is left in the list, the index
        // stays empty and the roulette decides.
        if (p > x || (r <= low && npc && choice_turn_key(npc, npc_special::key_used_once) == 0)) {
          for (size_t i = 0; i < list.size() && !index; ++i) {
            const int32_t id = list[i].skill->id;
            if (id == npc_special::skill_a_low || id == npc_special::skill_b || id == npc_special::skill_c) index = i;
          }
        }
      }
    }
    if (!index) index = npc_roulette(list, choice_draw());

    npc_skill_choice_t& entry = list[*index];
    const int32_t id = entry.skill->id;
    if (unit->race == npc_special::race_a && npc) {
      const int32_t turn = choice_side_turn(*unit);
      if (id == npc_special::skill_a_low) {
        // The marks are written on the pick, before the target search, so a pick that finds no
        // target sets them too.
        npc->skill_uses[npc_special::key_used_once] = 1;
        npc->skill_uses[npc_special::key_blocked_until] = turn + 1;
      } else if (id == npc_special::skill_a_other) {
        npc->skill_uses[npc_special::key_other_blocked_until] = turn + 1;
      }
    }

    // The search works on a one-element copy, and the result is taken from that element; the list
    // keeps its entry until it is erased.
    std::vector<npc_skill_choice_t> one{entry};
    bool found = false;
    const int32_t k = kind(*entry.skill);
    if (k == kind_needs_option) {
      // Without the self-centred option no search is made and the action is dropped.
      if (entry.skill->flags_a & option_self_centred) found = find_targets(unit, one, nullptr, false, &reach);
    } else if (k == kind_summon) {
      const std::vector<stage_t::minion_t>* minions = battle.minions ? battle.minions(unit->race) : nullptr;
      if (minions && !minions->empty()) {
        // The emptiness test above keeps the modulo from dividing by zero. A new minion is drawn
        // for each summon skill tried.
        const stage_t::minion_t& minion = (*minions)[GlobalRandom().Next() % static_cast<uint32_t>(minions->size())];
        found = find_targets(unit, one, &minion, false, &reach);
        // The result owns a copy, so it does not depend on the stage's list staying in place.
        if (found) one.front().minion = std::make_shared<stage_t::minion_t>(minion);
      }
    } else {
      found = find_targets(unit, one, nullptr, probe, &reach);
    }
    if (found) return std::move(one.front());
    // Ends the life of the entry reference; nothing may read it past this point.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*index));
  }
  return {};
}

}  // namespace kestrin::battle
