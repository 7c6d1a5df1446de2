#pragma once
// Help texts on screen rectangles: when the mouse pointer rests on a
// rectangle for the "BalloonTime" delay, its text pops up in a text balloon;
// moving off it (or "BalloonEnable" 0, or the owner going inactive) closes it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/Window.h"

class CBalloon;

namespace kestrin::battle {

/// What the hover balloons read of the program: the clock, the pointer and the two settings.
struct hover_services_t {
  /// Program seconds.
  std::function<double()> now;
  /// The pointer in the main window's client coordinates; false when unknown.
  std::function<bool(win32::POINT*)> pointer;
  /// "BalloonEnable".
  std::function<bool()> enabled;
  /// "BalloonTime" in milliseconds.
  std::function<int32_t()> delay_ms;
};
/// The program's: `TimerSeconds`, the pointer over the main window and the settings read at start.
hover_services_t default_hover_services();

/// The hover delay in seconds: "BalloonTime" held to 0 to 60 000 ms.
double hover_delay_seconds(int32_t milliseconds);

/// One help rectangle and its balloon.
class balloon_t {
 public:
  /// The longest "BalloonTime" counted (ms).
  static constexpr int32_t max_delay_ms = 60000;

  balloon_t(win32::POINT anchor, win32::RECT area, std::string text,
            std::shared_ptr<const hover_services_t> services);
  ~balloon_t();
  balloon_t(const balloon_t&) = delete;
  balloon_t& operator=(const balloon_t&) = delete;

  /// Replaces the text; a balloon on show is made again with it at once.
  void set_text(const std::string& text);
  /// Schedules the balloon (now: at once; else after the delay, unless already scheduled) and opens
  /// it once its time has come.
  void show(bool now);
  /// Closes the balloon and forgets its time.
  void close();

  win32::POINT anchor;
  win32::RECT area;
  std::string text;
  /// Program seconds when it is to appear; NaN when not scheduled.
  double show_at;
  std::shared_ptr<CBalloon> balloon;

 private:
  std::shared_ptr<const hover_services_t> services_;
};

/// The help rectangles of one owner.
class balloon_list_t {
 public:
  explicit balloon_list_t(hover_services_t services = default_hover_services());
  ~balloon_list_t();
  balloon_list_t(const balloon_list_t&) = delete;
  balloon_list_t& operator=(const balloon_list_t&) = delete;

  /// Appends a rectangle with its text (first added wins where rectangles overlap).
  std::shared_ptr<balloon_t> add(win32::POINT anchor, const win32::RECT& area, const std::string& text);
  /// Drops every rectangle, closing their balloons.
  void clear();
  /// The per-frame step: follows the pointer while the owner is active and the feature is on.
  void update(bool active);

  std::vector<std::shared_ptr<balloon_t>> items;
  bool hovering = false;
  std::weak_ptr<balloon_t> hovered;

 private:
  // Shared with the items, which may outlive the list.
  std::shared_ptr<const hover_services_t> services_;
};

}  // namespace kestrin::battle
