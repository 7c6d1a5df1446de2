#pragma once
// What the battle process's frame drives beside its members: the developer
// switches and words, the table of keys polled once a frame, the countdowns
// that hide the grid images, and the queue of objects fading out.

#include <cstdint>
#include <deque>
#include <memory>

#include "battle/system/bases.h"

namespace kestrin::battle {

class drawer_t;

/// The two developer switches: 0 the unhindered moves (and panel 1), 1 every command available.
/// Off at program start; no battle resets them.
uint8_t* developer_switches();

/// The Apps key's virtual key, which must be down for the developer words.
inline constexpr int developer_word_key = 93;

/// The developer words, in the order the frame tests them.
namespace developer_words {
inline constexpr const char* switch_moves = "pravoth";
inline constexpr const char* switch_commands = "jurb";
inline constexpr const char* retire = "qob";
inline constexpr const char* win = "yeq";
inline constexpr const char* turn_back = "mulgavi";
inline constexpr const char* defeat = "fezo";
inline constexpr const char* lose = "brav";
}  // namespace developer_words

/// The sounds of the developer words: done, refused or off, and a retire refused.
inline constexpr const char* developer_se_on = "se001";
inline constexpr const char* developer_se_off = "se002";
inline constexpr const char* developer_se_refused = "se003";

/// One row of the polled key table: the key, held (-1 before the first poll) and its edge
/// (-1 went down, 1 went up, 0 no change).
struct polled_key_t {
  int32_t key = 0;
  int32_t held = -1;
  int32_t edge = 0;
};
/// The keys polled, in row order: Shift, Alt, left button, Escape, Q, W, E, A.
inline constexpr int32_t polled_key_codes[8] = {0x10, 0x12, 0x01, 0x1B, 0x51, 0x57, 0x45, 0x41};
/// The polled key table; empty until the first poll fills it.
std::deque<polled_key_t>& polled_keys();

/// Hides a grid image once its countdown runs out.
struct timered_drawer_hider_t {
  std::shared_ptr<drawer_t> drawer;
  double countdown = 0.0;
};

/// Something that fades out: its raw alpha, its alpha clamped to 0..1 and its colour's alpha byte.
class fading_object_t : public virtual_t {
 public:
  float alpha = 1.0f;
  float clamped_alpha = 1.0f;
  uint8_t colour_alpha = 255;
};

/// Objects fading out over a time; an entry whose time is up ends at alpha 0 and leaves.
class fade_out_queue_t {
 public:
  struct entry_t {
    std::shared_ptr<fading_object_t> object;
    double elapsed = 0.0;
    double duration = 0.0;
    float start_alpha = 1.0f;
  };
  /// Advances every entry by the seconds.
  void advance(double seconds);
  bool empty() const { return entries.empty(); }

  std::deque<entry_t> entries;
};

}  // namespace kestrin::battle
