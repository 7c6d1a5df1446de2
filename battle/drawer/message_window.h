#pragma once
// The battle's short messages: a box of the menu library that shows one
// message at a time without stopping play. A message stays its minimum time
// (or until a new key or button press after a short guard), gives way to the
// next waiting one once its minimum is over, and closes by itself at its
// maximum; the next waiting message opens in the same update.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "battle/system/battle_drawer.h"

namespace menu2 {
class CMenu2;
}

namespace kestrin::battle {

/// The key and button states when a message opened; a byte is down while its bit 7 is set.
struct input_snapshot_t {
  uint8_t mouse[2] = {0, 0};
  uint8_t keys[256] = {};
  uint8_t pad[128] = {};
  /// The XInput pad's button word (0 without one).
  uint16_t pad_word = 0;
};

/// The battle's message window (the battle's message panel).
class message_window_t : public drawer_t {
 public:
  /// A press this soon after opening does not close the message (seconds).
  static constexpr double press_guard = 0.2;
  /// The menu item flags of a plain and an emphasised line.
  static constexpr uint32_t line_flags = 0x1a;
  static constexpr uint32_t emphasis_flags = 0x1001a;
  /// The lines' colour.
  static constexpr uint32_t line_colour = 0xffffffffu;
  /// Where the box stands: centred, this many design pixels below the layout's top.
  static constexpr float box_top = 96.0f;

  /// A waiting message.
  struct message_t {
    std::vector<message_line_t> lines;
    int32_t style = 0;
    bool emphasis = false;
    double minimum = 0.0;
    double maximum = 0.0;
  };
  /// Makes the box of a message: its position and size; empty when it cannot be made.
  using box_maker_t =
      std::function<std::shared_ptr<menu2::CMenu2>(const float (&position)[2], const float (&size)[2])>;

  message_window_t(const drawer_args_t& args, system_t* owner);
  ~message_window_t() override;

  /// Queues a message.
  void push(std::vector<message_line_t> lines, int32_t style, bool emphasis, double minimum, double maximum);
  void push_message(std::vector<message_line_t> lines, int32_t style, bool emphasis, double minimum,
                    double maximum) override {
    push(std::move(lines), style, emphasis, minimum, maximum);
  }
  /// Times the message on show, closes it and opens the next one.
  void update(double seconds) override;
  /// Takes the keys and buttons down now (all up without the input object).
  void snapshot();
  /// Whether a key or button is down now that was not down in the snapshot; the snapshot then
  /// holds every key and button down now, so a press is seen once.
  bool new_press();

  system_t* owner = nullptr;
  std::deque<message_t> queue;
  std::vector<message_line_t> message_lines;
  std::shared_ptr<menu2::CMenu2> window;
  double elapsed = 0.0;
  double minimum = 0.0;
  double maximum = 0.0;
  input_snapshot_t input;
  /// Program seconds when the last message closed.
  double closed_at;
  /// Makes the boxes (the menu library's, in the battle's look).
  box_maker_t make_box;

 private:
  bool open(message_t message);
  void close();
};

/// The battle's message box: a grid menu at the position with the size, in the battle's look.
std::shared_ptr<menu2::CMenu2> make_message_box(const float (&position)[2], const float (&size)[2]);

}  // namespace kestrin::battle
