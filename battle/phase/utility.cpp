/*
 * Gathers stateless helpers for numbers, unit and spot lists, and dialog placement, plus one small
 * cache. The cache holds the bonus ratios of the last difficulty setting asked for, and
 * reset_difficulty_bonus_ratios empties it. The filters build new lists that share ownership of
 * their entries and leave the source as it was. Only remove_unit_from_sets changes the battle, and
 * it touches the board's sets, the computer side's counters and the unit's look together.
 */
#include "battle/phase/utility.h"

#include <bit>
#include <cmath>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <limits>

#include "battle/system/battle_record.h"
#include "battle/system/difficulty.h"
#include "battle/system/formulas.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/unit.h"

namespace kestrin::battle {

namespace {

// The kept difficulty ratios belong to a setting no battle has.
constexpr int32_t utility_no_setting = 0x7fffffff;
// The words of a "btlDifficulty" record that hold the life and spirit ratios (bytes 32 and 36).
constexpr size_t utility_life_ratio_word = 8;
constexpr size_t utility_spirit_ratio_word = 9;

struct utility_kept_ratios_t {
  int32_t setting = utility_no_setting;
  std::pair<float, float> ratios{0.0f, 0.0f};
};

utility_kept_ratios_t& utility_kept_ratios() {
  static utility_kept_ratios_t kept;
  return kept;
}

// Life is cut to a whole number first, so a unit with 0.9 life left does not count as living.
bool utility_alive(const unit_t& u) { return to_int_saturating(u.life) >= 1; }

}  // namespace

float wrap_to_period(float period, float x) {
  if (std::isnan(x) || std::isnan(period) || std::isinf(period))
    return std::numeric_limits<float>::quiet_NaN();
  if (period <= 0.0f) return 0.0f;
  if (std::isinf(x)) return x < 0.0f ? 0.0f : period;
  // Lifts a negative x by enough whole periods to reach 0 or more: with period 360, -30 becomes
  // 330. An exact multiple such as -360 lands on 360, which the fmod below turns into 0.
  if (x < 0.0f) x += period * (std::floor(-x / period) + 1.0f);
  return std::fmod(x, period);
}

std::string chara_image_name(int32_t number) {
  // The longest result, "ch-2147483648", takes 14 bytes with its NUL. The width of 3 is a minimum:
  // 7 gives "ch007", 1234 gives "ch1234".
  char name[16];
  std::snprintf(name, sizeof name, "ch%03d", number);
  return name;
}

std::pair<float, float> difficulty_bonus_ratios(bool outside_player_group) {
  if (outside_player_group) return {0.0f, 0.0f};
  const int32_t setting = battle_difficulty();
  utility_kept_ratios_t& kept = utility_kept_ratios();
  if (setting == kept.setting) return kept.ratios;
  const difficulty_record_t* record = find_difficulty_record(setting);
  // The setting is kept even when no record was found, so the zero ratios are reused without
  // another search until the setting changes or the cache is reset.
  kept.setting = setting;
  kept.ratios = record
                    ? std::pair<float, float>{std::bit_cast<float>(record->words[utility_life_ratio_word]),
                                              std::bit_cast<float>(record->words[utility_spirit_ratio_word])}
                    : std::pair<float, float>{0.0f, 0.0f};
  return kept.ratios;
}

void reset_difficulty_bonus_ratios() { utility_kept_ratios() = {}; }

bool normalize_gains(float& a, float& b) {
  // A gain of 0.2 rounds to 0 and is raised to 1, and 2.5 becomes 2; zero and negative gains stay
  // as they are.
  for (float* v : {&a, &b})
    if (*v > 0.0f) *v = static_cast<float>(std::max(1, round_half_even_saturating(*v)));
  return a >= 1.0f || b >= 1.0f;
}

std::vector<std::shared_ptr<hot_spot_t>> collect_hot_spots(int32_t group, const system_t& battle) {
  std::vector<std::shared_ptr<hot_spot_t>> out;
  const uint32_t mask = make_group_mask(group, battle.board.side_scheme);
  for (const auto& [id, spot] : battle.spots) {
    // The cast is empty for a missing entry as well as for another kind of spot, so one check
    // drops both.
    std::shared_ptr<hot_spot_t> hot = hot_spot_cast(spot);
    if (hot && group_mask_matches(hot->group, 0, mask, -1)) out.push_back(std::move(hot));
  }
  return out;
}

std::shared_ptr<hot_spot_t> hot_spot_cast(const std::shared_ptr<spot_t>& spot) {
  return std::dynamic_pointer_cast<hot_spot_t>(spot);
}

std::vector<std::shared_ptr<spot_t>> hot_spots_in(const spots_t& spots,
                                                  const std::function<bool(const spot_t&)>& test) {
  std::vector<std::shared_ptr<spot_t>> out;
  // Without a test every entry that is not null passes; the kind of spot is not checked here.
  for (const auto& [id, spot] : spots)
    if (spot && (!test || test(*spot))) out.push_back(spot);
  return out;
}

unit_list_t alive_in_groups(const unit_list_t& units, uint32_t mask, int32_t viewer) {
  unit_list_t out;
  for (const std::shared_ptr<unit_t>& u : units)
    if (u && utility_alive(*u) && group_mask_matches(u->group, u->group_flag, mask, viewer)) out.push_back(u);
  return out;
}

void remove_unit_from_sets(system_t& battle, const std::shared_ptr<unit_t>& unit) {
  if (!unit) return;
  // The erase counts tell whether the unit was in each set, so a second call for the same unit
  // lowers no counter again.
  const bool moved = battle.board.moved.erase(unit->id) > 0;
  const bool acted = battle.board.acted.erase(unit->id) > 0;
  if (dynamic_cast<npc_unit_t*>(unit.get())) {
    npc_unit_counters_t& c = npc_ai_memory().counters[unit->id];
    if (moved && c.moves > 0) --c.moves;
    if (acted && c.actions > 0) --c.actions;
  }
  // The commands of taking the dimmed look away.
  if (unit->puppet()) unit->set_dimmed(false);
}

area_pattern_lock_t lock_area_pattern(int32_t id) {
  // The hold is taken before the look-up, so the pattern stays while the caller uses it.
  return area_pattern_lock_t{{}, area_pattern(id)};
}

// ---- dialogs and tables ----

std::pair<int32_t, int32_t> dialog_position(const dialog_screen_t& screen, double width, double height) {
  // The smallest left edge, in menu units.
  constexpr double least_left = 38.0;
  const double half = screen.client_width / 2.0;
  // With a client width of 800, visual_left 0 and scale 1, a dialog 200 wide goes to 100; one 400
  // wide would go to 0 and is held at 38.
  const double x = std::max((screen.visual_left - half) / 2.0 + half - width / 2.0, least_left * screen.menu_scale);
  const double y = screen.client_height / 2.0 - 0.6 * height;
  // Sizes beyond int (or NaN) are bad data: the dialog goes to the origin.
  const auto to_int = [](double v) -> int32_t {
    const double r = std::nearbyint(v);
    // Written as a negated range test because comparisons with NaN are false, so NaN also takes
    // the return of 0 and never reaches the cast.
    if (!(r >= static_cast<double>(INT32_MIN) && r <= static_cast<double>(INT32_MAX))) return 0;
    return static_cast<int32_t>(r);
  };
  return {to_int(x), to_int(y)};
}

}  // namespace kestrin::battle
