/*
 * Requests to the battle look it up afresh through current_battle, log one line and answer false
 * when there is none, and otherwise work through its host interface. Sound goes through one
 * replaceable pointer that is never null, because installing null puts the silent default back.
 * Group masks are built by make_group_mask and read by two matchers, which treat the summoned bits
 * and groups outside the normal range differently, so one word can get different answers from
 * them.
 */
#include "battle/system/services.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "engine/LogStream.h"
#include "engine/SystemRoot.h"

namespace kestrin::battle {

namespace {

battle_sound_t g_silent;
battle_sound_t* g_sound = &g_silent;

}  // namespace

void log_error(const std::exception& e) { log_line() << "error: " << e.what(); }

void log_no_battle() { kestrin::log_line() << "error: Battle doesn't do boot."; }

battle_host_t* current_battle() {
  // The root named "battle" counts only when it is a battle: a field scene
  // carries the same name.
  const auto root = kestrin::system::find_system_process();
  return root == kestrin::system::roots().end() ? nullptr : dynamic_cast<battle_host_t*>(*root);
}

bool request_quake(const quake_request_t& r) {
  battle_host_t* battle = current_battle();
  if (!battle) {
    log_no_battle();
    return false;
  }
  return guarded_request([&] {
    // Negated tests also refuse NaN values.
    if (!(r.duration > 0) || !(r.strength > 0) || !(r.falloff >= 0)) return false;
    // Only the proportions of the direction count: (3, -4) has length 5 and gives weights 0.6 for
    // x and 0.8 for y, the signs being dropped. A zero or NaN length is refused before it can
    // reach the divisions.
    float length = std::sqrt(r.dir_x * r.dir_x + r.dir_y * r.dir_y);
    if (!(length > 0)) return false;
    quake_entry_t e;
    e.elapsed = 0.0;
    e.duration = r.duration;
    e.strength = r.strength;
    // A falloff of 0 passes the test above but is queued as the smallest normal float, so a queued
    // falloff is above zero.
    e.falloff = std::max(r.falloff, std::numeric_limits<float>::min());
    e.weight_y = std::fabs(r.dir_y) / length;
    e.weight_x = std::fabs(r.dir_x) / length;
    battle->queue_quake(e);
    return true;
  }, false);
}

bool hold_effect_camera(bool hold) {
  battle_host_t* battle = current_battle();
  if (!battle) {
    log_no_battle();
    return false;
  }
  if (hold) {
    battle->hold_camera();
    return true;
  }
  // Restoring the saved camera may throw, so the release runs guarded and a throw becomes false.
  return guarded_request([&] {
    battle->release_camera();
    return true;
  }, false);
}

battle_sound_t& battle_sound() { return *g_sound; }
void set_battle_sound(battle_sound_t* sound) { g_sound = sound ? sound : &g_silent; }

bool play_se(const std::string& name, float volume_factor, float second_factor) {
  if (!(volume_factor > 0)) return false;
  int32_t volume = battle_sound().se_volume();
  if (volume <= 0) return false;
  return battle_sound().play(name, 0, volume, volume_factor, second_factor);
}

// Group 2 gives 0x2000004 under scheme 1, 0x4 under scheme 2 and 0x1000004 under the others; group
// -1 leaves just the flag bits.
uint32_t make_group_mask(int32_t group, int32_t scheme) {
  // The low five bits of the group, so a group below -1 never shifts negatively.
  uint32_t bit = group == -1 ? 0u : (1u << (static_cast<uint32_t>(group) & 31u));
  if (scheme == 1) return bit | mask_flag_set;
  if (scheme == 2) return bit;
  return bit | mask_flag_clear;
}

group_mask_t::group_mask_t(int32_t group, int32_t extra_value)
    : group_mask_t(group, extra_value, current_battle() ? current_battle()->side_scheme() : 0) {}

bool group_mask_t::contains(const has_group_t& holder) const {
  uint32_t word = mask;
  if (word == mask_any_group) return true;
  if (word == 0) return false;
  constexpr uint32_t low_groups = 0xffff;
  constexpr uint32_t summoned_bits = mask_flag_set | mask_flag_clear;
  auto group_bit = [](int32_t g) -> uint32_t {
    return g >= 0 && g < 32 ? 1u << static_cast<uint32_t>(g) : 0u;
  };
  // The viewer's bits replace the low sixteen group bits: with extra 2, bit 29 gives 0xfffb and
  // bit 28 alone gives 0x4. Bit 29 is tested first, so it wins when both are set.
  if (word & mask_other_groups)
    word = (word & ~(low_groups | summoned_bits)) | (low_groups & ~group_bit(extra));
  else if (word & mask_viewer_group)
    word = (word & ~low_groups) | (group_bit(extra) & low_groups);
  word &= ~(mask_other_groups | mask_viewer_group);
  if (word & mask_flag_set) return false;
  return (word & group_bit(holder.group)) != 0;
}

// Unlike contains, this compares the summoned bits with the unit's own flag and wraps the group,
// so group -1 tests bit 31 instead of having no bit.
bool group_mask_matches(int32_t group, uint8_t group_flag, uint32_t mask, int32_t viewer_group) {
  if (mask == mask_any_group) return true;
  if (mask == 0) return false;
  constexpr uint32_t viewer_bits = mask_viewer_group | mask_other_groups;
  if (mask & viewer_bits) {
    // The viewer's bits turn into group bits; the summoned bits still apply.
    const uint32_t v = 1u << (static_cast<uint32_t>(viewer_group) & 31u);
    if (mask & mask_other_groups)
      mask = (~v & mask_any_group) | (mask & (mask_flag_set | mask_flag_clear));
    else
      mask = v | (mask & ~viewer_bits & ~mask_any_group);
  }
  if ((mask & mask_flag_set) && !group_flag) return false;
  if ((mask & mask_flag_clear) && group_flag) return false;
  return (mask & (1u << (static_cast<uint32_t>(group) & 31u))) != 0;
}

int32_t swap_zero_one(int32_t state) {
  if (state == 0) return 1;
  if (state == 1) return 0;
  return state;
}

// Race 0x12 with form 2 gives 0x00020012; masking each half keeps a negative race from spilling
// into the form.
uint32_t unit_voice_key(int32_t race, int32_t form) {
  const uint32_t f = form == 3 ? 0u : static_cast<uint32_t>(form);
  return (static_cast<uint32_t>(race) & 0xFFFFu) | ((f & 0xFFFFu) << 16);
}

}  // namespace kestrin::battle
