#pragma once
// The two fixed tables of conditions shared by everything that gives a unit
// a condition (the traps at the end of a turn, the actions' abilities): the
// conditions a new one takes away, and the voice a unit gives on receiving
// one.

#include <cstdint>
#include <span>

namespace kestrin::battle {

namespace detail {
inline constexpr int32_t cancel_13_22[] = {13, 22};
inline constexpr int32_t cancel_8[] = {8};
inline constexpr int32_t cancel_9[] = {9};
inline constexpr int32_t cancel_10[] = {10};
inline constexpr int32_t cancel_11[] = {11};
inline constexpr int32_t cancel_14[] = {14};
inline constexpr int32_t cancel_15[] = {15};
inline constexpr int32_t cancel_16[] = {16};
}  // namespace detail

/// The conditions that giving the condition takes from the unit (empty for most).
constexpr std::span<const int32_t> cancelled_conditions(int32_t given) {
  switch (given) {
    case 8:
      return detail::cancel_13_22;
    case 9:
      return detail::cancel_14;
    case 10:
      return detail::cancel_15;
    case 11:
      return detail::cancel_16;
    case 13:
    case 22:
      return detail::cancel_8;
    case 14:
      return detail::cancel_9;
    case 15:
      return detail::cancel_10;
    case 16:
      return detail::cancel_11;
    default:
      return {};
  }
}

/// The voice kind of a unit that received the condition; 0 for none.
constexpr int32_t condition_voice(int32_t condition) {
  if (condition >= 2 && condition <= 11) return condition + 23;  // 2 -> 25 ... 11 -> 34
  if (condition >= 13 && condition <= 16) return 35;
  return 0;
}

/// The voice kind that a silenced unit still gives (the others need it unsilenced).
inline constexpr int32_t condition_voice_unmuted = 30;

}  // namespace kestrin::battle
