#pragma once
// The battle events the battle floor itself posts (a defeat, the rewards and
// the static messages, a message window) with the battle-wide records they
// read: whether condition marks are shown, the reward counters and the
// static message queue. The event phase that plays them and the other kinds
// are on the phase floor.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "battle/system/phase_tree.h"

namespace kestrin::battle {

/// The wait an event returns after it pushed a phase: it stops playing for this frame, and the
/// pushed phase, newest below the event phase, is top until it ends.
inline constexpr double event_phase_pushed_wait = 2.2250738585072014e-308;

/// A message's marks mode on the battle's cockpit flag (the units' condition marks drawn):
/// 1 sets it, 2 keeps it, any other value clears it.
void apply_marks_mode(system_t* battle, int32_t mode);

/// What the battle gathered to show as rewards.
struct reward_counters_t {
  int32_t earned_money = 0;
  /// Cleared with the money.
  int32_t earned_money_second = 0;
  int32_t earned_exp = 0;
  /// The names of the units that gained it.
  std::string earned_exp_names;
};
/// The battle-wide reward counters.
reward_counters_t& reward_counters();

/// The message lists waiting to be shown by the static message event.
std::deque<message_list_t>& static_message_queue();

/// "btlText" ids of the reward texts: the money (a number), the named experience (names, number).
inline constexpr int32_t reward_money_text_id = 127;
inline constexpr int32_t reward_exp_text_id = 128;
/// How long a reward text stays on the reward caption.
inline constexpr double reward_caption_seconds = 2.0;

/// An event that works on the battle process.
class battle_event_t : public event_t {
 public:
  explicit battle_event_t(system_t* b) : battle(b) {}
  system_t* battle;
};

/// Hands out the money gathered so far on the reward caption.
class static_exp_money_event_t : public battle_event_t {
 public:
  using battle_event_t::battle_event_t;
  double execute() override;
};
/// Hands out the named experience gathered so far on the reward caption.
class static_named_exp_event_t : public battle_event_t {
 public:
  using battle_event_t::battle_event_t;
  double execute() override;
};
/// Plays the static message queue's next non-empty list: a message event and a copy of itself go
/// to the front of the queue.
class static_message_phase_event_t : public battle_event_t {
 public:
  using battle_event_t::battle_event_t;
  double execute() override;
};

/// One line of a message and the unit it concerns (possibly none).
struct message_entry_t {
  std::string text;
  std::weak_ptr<unit_t> unit;
};

/// Shows messages in a modal message phase on the active leaf; without messages or leaf, sets
/// the condition marks by the mode.
class message_phase_event_t : public battle_event_t {
 public:
  /// A list of texts, both flags set.
  message_phase_event_t(system_t* b, const message_list_t& texts, int32_t m);
  /// One text about a unit.
  message_phase_event_t(system_t* b, const std::string& text, const std::shared_ptr<unit_t>& unit, int32_t m,
                        bool a, bool b_flag);
  double execute() override;

  std::vector<message_entry_t> messages;
  int32_t mode;
  bool flag_a = true;
  bool flag_b = true;
};

/// A unit defeated by a killer: it withdraws (a faint) or dies (a fall and its defeat).
class kill_event_t : public event_t {
 public:
  kill_event_t(const std::shared_ptr<unit_t>& u, const std::shared_ptr<unit_t>& k, int32_t m)
      : mode(m), unit(u), killer(k) {}
  double execute() override;

  int32_t mode;
  std::weak_ptr<unit_t> unit;
  std::weak_ptr<unit_t> killer;
};

/// The kill event of the action and status code: the camera turns to the unit first, and the
/// event waits at least a moment.
class kill_event_ex : public kill_event_t {
 public:
  kill_event_ex(int32_t k, const std::shared_ptr<unit_t>& u, const std::shared_ptr<unit_t>& by);
  double execute() override;

  int32_t kind;
  std::string unit_name;
  /// Empty without a killer.
  std::string killer_name;
  bool slow = false;
};

/// The shortest waits of `kill_event_ex` when the camera turned: slow (or a large unit), else.
inline constexpr double kill_event_slow_wait = 0.75;
inline constexpr double kill_event_quick_wait = 0.25;
/// How long the camera takes to turn to a defeated unit.
inline constexpr float kill_event_camera_seconds = 10.0f;
/// How long a fallen body stays on the field: a body of a unit that may return stays.
inline constexpr double kill_event_body_seconds = 0.5;

/// The kill event `kill_event_ex` of the kind (mode 1 for kind 1, else 0).
std::shared_ptr<kill_event_ex> make_kill_event_ex(int32_t kind, const std::shared_ptr<unit_t>& unit,
                                                  const std::shared_ptr<unit_t>& killer);

}  // namespace kestrin::battle
