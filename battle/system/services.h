#pragma once
// Small services of the battle: finding the running battle, the two ways
// effects reach its field camera (quake and camera hold), battle sounds
// under the user's volume, and group masks.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "battle/system/bases.h"
#include "engine/LogStream.h"

namespace kestrin::battle {

class fading_object_t;

/// "error: Battle doesn't do boot."" in the log: a battle operation found no battle.
void log_no_battle();

/// "error: " and the exception's text in the log: a failure the battle goes on after.
void log_error(const std::exception& e);

/// Runs a request; a throw becomes one log line ("error: " and its text, or "error: unknown
/// exception.") and the failed answer.
template <typename F>
auto guarded_request(F&& request, decltype(request()) failed) -> decltype(request()) {
  try {
    return request();
  } catch (const std::exception& e) {
    log_error(e);
  } catch (...) {
    kestrin::log_line() << "error: unknown exception.";
  }
  return failed;
}

/// An effect's request to shake the screen.
struct quake_request_t {
  double duration = 0.0;
  float strength = 0.0f;
  float falloff = 0.0f;
  float dir_x = 0.0f;
  float dir_y = 0.0f;
};

/// A quake as the field queues it.
struct quake_entry_t {
  double elapsed = 0.0;
  double duration = 0.0;
  float strength = 0.0f;
  float falloff = 0.0f;
  float weight_y = 0.0f;
  float weight_x = 0.0f;
};

/// What these services need of the running battle process and its field.
class battle_host_t {
 public:
  virtual ~battle_host_t() = default;
  /// Queues a quake on the field.
  virtual void queue_quake(const quake_entry_t& entry) = 0;
  /// Raises the field's camera hold count (nothing without a field).
  virtual void hold_camera() {}
  /// Lowers the hold count, restoring the saved camera at 0 (may throw).
  virtual void release_camera() {}
  /// The battle's side scheme value (1, 2 or another value).
  virtual int32_t side_scheme() const { return 0; }
  /// Fades an object out from a start alpha over a time on the battle's fade-out queue, which
  /// keeps it until it has faded (without such a queue it is let go at once).
  virtual void queue_fade_out(std::shared_ptr<fading_object_t> /*object*/, double /*duration*/,
                              float /*start_alpha*/) {}
};

/// The running battle: the newest root named "battle" when it is a battle
/// host (a field scene of that name is not), or null.
battle_host_t* current_battle();

/// Queues a screen quake on the battle's field; false when refused, when
/// there is no battle or when the field failed (logged).
bool request_quake(const quake_request_t& request);
/// Holds or releases the battle's field camera; false without a battle or
/// when the release failed (logged).
bool hold_effect_camera(bool hold);

/// The sound services the battle plays through.
class battle_sound_t {
 public:
  virtual ~battle_sound_t() = default;
  /// The user's sound-effect volume setting.
  virtual int32_t se_volume() const { return 0; }
  /// Plays a sound; true when it started.
  virtual bool play(const std::string&, int32_t /*channel*/, int32_t /*volume*/, float, float) {
    return false;
  }
  /// Plays a unit voice from the voice table: the unit's voice key {race, form} as two 16-bit
  /// halves, the voice number, a volume factor and the request's flag (the sound cache's keep
  /// flag); true when it played.
  virtual bool play_voice(uint32_t /*voice_key*/, int32_t /*number*/, float /*factor*/, bool /*flag*/) {
    return false;
  }
};

/// A unit's voice key: the race in the low half, the form (3 counted as 0) in the high half.
uint32_t unit_voice_key(int32_t race, int32_t form);
/// The sound services in use (a silent default).
battle_sound_t& battle_sound();
/// Installs sound services (null restores the default).
void set_battle_sound(battle_sound_t* sound);

/// Plays a sound effect on channel 0 when the factor and the volume setting
/// are above 0; true when it started.
bool play_se(const std::string& name, float volume_factor, float second_factor);

/// The mask word bits that select on the group flag byte.
inline constexpr uint32_t mask_flag_set = 0x2000000;
inline constexpr uint32_t mask_flag_clear = 0x1000000;
/// Mask words that match every group, every group but the viewer's, the viewer's.
inline constexpr uint32_t mask_any_group = 0xffff;
inline constexpr uint32_t mask_other_groups = 0x20000000;
inline constexpr uint32_t mask_viewer_group = 0x10000000;

/// The mask word of a group (-1 none) under a side scheme.
uint32_t make_group_mask(int32_t group, int32_t scheme);

/// A group mask word and an extra value.
struct group_mask_t {
  /// Under the running battle's side scheme.
  group_mask_t(int32_t group, int32_t extra);
  group_mask_t(int32_t group, int32_t extra, int32_t scheme)
      : mask(make_group_mask(group, scheme)), extra(extra) {}
  /// Whether the holder's group is in the mask seen from the viewer (`extra`): bit 29 means every
  /// group but the viewer's (the summoned bits cleared), bit 28 alone the viewer's group; a mask
  /// still asking for summoned units (bit 25) then holds none.
  bool contains(const has_group_t& holder) const;

  uint32_t mask;
  int32_t extra;
};

/// Whether a unit of a group and summoned flag matches a mask word, seen from a viewer's group:
/// bits 28 and 29 become the viewer's group bit or every other group bit, and the summoned bits
/// 24 and 25 still apply with them; group and viewer count by their low five bits.
bool group_mask_matches(int32_t group, uint8_t group_flag, uint32_t mask, int32_t viewer_group);

/// 0 becomes 1, 1 becomes 0, other values stay.
int32_t swap_zero_one(int32_t state);

}  // namespace kestrin::battle
