// The hover balloons.
#include "battle/drawer/balloon.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "app/Startup.h"
#include "app/dx/FontStyle.h"
#include "foundation/SystemProfile.h"
#include "foundation/Timer.h"
#include "menu/Balloon.h"
#include "platform/win32/Pointer.h"

namespace kestrin::battle {

namespace {

// NaN marks a balloon with no time set. It compares false with everything, so it has to be tested
// with isnan.
constexpr double hover_no_time = std::numeric_limits<double>::quiet_NaN();

// The balloon's text style: bold at the HUD font size, the alternative face with the system
// profile's first flag.
FontStyle hover_text_style() {
  const bool alternative = (GetSystemProfile().windowsFlags & 1u) != 0;
  FontStyle style = g_fontTable[alternative ? kFaceMeiryo : kFaceMsGothic][kVariantBold];
  // The style is a copy, so the shared font table keeps its own height. A screen scale of 1.5
  // gives 30.
  style.LogFont.lfHeight = static_cast<int32_t>(g_screenScale * 20.0);
  return style;
}

// Delete needs a live object, so our reference is dropped only afterwards. A null balloon is
// accepted, which lets close run repeatedly.
void hover_delete(std::shared_ptr<CBalloon>& balloon) {
  if (balloon) CBalloon::Delete(balloon.get());
  balloon.reset();
}

}  // namespace

hover_services_t default_hover_services() {
  hover_services_t services;
  services.now = [] { return TimerSeconds(); };
  services.pointer = [](win32::POINT* point) {
    // The cursor comes in screen coordinates and is converted to the window's. If either call
    // fails, the pointer is unknown and update treats it as over no rectangle.
    return win32::GetCursorPos(point) && win32::ScreenToClient(g_mainWindow, point);
  };
  services.enabled = [] { return Settings().BalloonEnable != 0; };
  services.delay_ms = [] { return static_cast<int32_t>(Settings().BalloonTime); };
  return services;
}

double hover_delay_seconds(int32_t milliseconds) {
  // -5 gives 0 seconds, 1500 gives 1.5 and 90000 is held to 60.
  return static_cast<double>(std::clamp(milliseconds, 0, balloon_t::max_delay_ms)) / 1000.0;
}

// ---- one rectangle ----

balloon_t::balloon_t(win32::POINT anchor_, win32::RECT area_, std::string text_,
                     std::shared_ptr<const hover_services_t> services)
    : anchor(anchor_),
      area(area_),
      text(std::move(text_)),
      show_at(hover_no_time),
      services_(std::move(services)) {}

balloon_t::~balloon_t() { hover_delete(balloon); }

void balloon_t::close() {
  show_at = hover_no_time;
  hover_delete(balloon);
}

void balloon_t::set_text(const std::string& value) {
  text = value;
  // With nothing on show, the new text simply waits and a running delay is kept.
  if (!balloon) return;
  close();
  show(true);
}

// Meant to be called every frame while hovering: the first call fixes the time and later ones keep
// it. With a 500 ms delay and a first call at 10.0, show_at becomes 10.5; a call at 10.2 returns
// and the first at 10.5 or later opens the balloon.
void balloon_t::show(bool now) {
  const double time = services_->now();
  if (now)
    show_at = time;
  else if (std::isnan(show_at))
    show_at = time + hover_delay_seconds(services_->delay_ms());
  if (time < show_at || balloon) return;
  const FontStyle style = hover_text_style();
  // A balloon that cannot be made stays scheduled: the next update tries again.
  balloon = CBalloon::NewText(anchor.x, anchor.y, text.c_str(), &style);
}

// ---- the list ----

balloon_list_t::balloon_list_t(hover_services_t services)
    : services_(std::make_shared<const hover_services_t>(std::move(services))) {}

balloon_list_t::~balloon_list_t() { clear(); }

std::shared_ptr<balloon_t> balloon_list_t::add(win32::POINT anchor, const win32::RECT& area,
                                               const std::string& text) {
  auto item = std::make_shared<balloon_t>(anchor, area, text, services_);
  items.push_back(item);
  return item;
}

void balloon_list_t::clear() {
  hovering = false;
  hovered.reset();
  // Items are closed explicitly because a caller may still hold one, and its destructor would then
  // not run here.
  for (const std::shared_ptr<balloon_t>& item : items) item->close();
  items.clear();
}

void balloon_list_t::update(bool active) {
  if (active && services_->enabled()) {
    win32::POINT pointer;
    const bool known = services_->pointer(&pointer);
    std::shared_ptr<balloon_t> found;
    if (known)
      for (const std::shared_ptr<balloon_t>& item : items)
        if (win32::PtInRect(&item->area, pointer)) {
          found = item;
          break;
        }
    if (hovering) {
      const std::shared_ptr<balloon_t> current = hovered.lock();
      // The null test matters: an item that no longer exists and a pointer over nothing would
      // otherwise compare equal.
      if (current && current == found) {
        current->show(false);
        return;
      }
      // Moving straight to another rectangle closes the old balloon and starts the new one's own
      // delay in the same update.
      if (current) current->close();
      hovering = false;
    }
    if (found) {
      hovering = true;
      hovered = found;
      found->show(false);
    }
    return;
  }
  // The flag limits this to the first update after going inactive or being switched off.
  if (hovering) {
    hovering = false;
    for (const std::shared_ptr<balloon_t>& item : items) item->close();
  }
}

}  // namespace kestrin::battle
