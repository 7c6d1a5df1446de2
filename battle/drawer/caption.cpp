// The caption and text drawers.
#include "battle/drawer/caption.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/Startup.h"
#include "app/dx/D3DFont.h"
#include "battle/drawer/layout.h"
#include "battle/system/overlay_hud.h"
#include "engine/RenderStateScope.h"
#include "foundation/SystemProfile.h"

namespace kestrin::battle {

namespace {

// The caption's font with the alternative style of the system profile's first flag.
constexpr int32_t caption_alt_font_kind = 4;
constexpr float caption_alt_font_last = 0.3f;
// The plate is drawn this much larger than the layout scale.
constexpr float caption_plate_factor = 1.5f;
// The caption font's design height.
constexpr double caption_font_design = 20.0;

uint32_t caption_white(double alpha) {
  // The clamp keeps the shifted byte in range, and the cast truncates: 0.5 gives 127, hence
  // 0x7fffffff.
  const double a = std::clamp(alpha, 0.0, 1.0) * 255.0;
  return static_cast<uint32_t>(a) << 24 | 0xffffffu;
}

}  // namespace

// ---- text drawer ----

bool text_drawer_t::wants_draw(int32_t pass, int32_t a, int32_t /*b*/) {
  return visible && !entries.empty() && a == 0 && pass == 1;
}

uint32_t text_drawer_t::outline_colour(uint32_t colour) {
  // An unweighted sum that ignores alpha: 0x808080 adds up to 384 and gets black, 0x7f7f7f to 381
  // and gets white, and so does pure red with 255.
  const uint32_t sum = ((colour >> 16) & 0xffu) + ((colour >> 8) & 0xffu) + (colour & 0xffu);
  return sum < outline_threshold ? 0xffffffffu : 0xff000000u;
}

const float (&text_drawer_t::outline_offsets())[16] {
  // Eight x, y pairs without (0, 0), where the text itself goes. draw() passes 8, the number of
  // pairs and not of floats.
  static const float offsets[16] = {-1, -1, 0, -1, 1, -1, -1, 0, 1, 0, -1, 1, 0, 1, 1, 1};
  return offsets;
}

void text_drawer_t::draw(draw_context_t& context, int32_t /*pass*/, int32_t /*a*/, int32_t /*b*/) {
  context.engage();
  text_cell_states_t states;
  bool expired = false;
  for (const std::weak_ptr<text_entry_t>& weak : entries) {
    // The lock keeps the entry alive while it is drawn, even if its owner lets go of it meanwhile.
    const std::shared_ptr<text_entry_t> entry = weak.lock();
    if (!entry) {
      // Dead entries are only noted here, since erasing inside the loop would invalidate its
      // iterators.
      expired = true;
      continue;
    }
    if (!entry->font) continue;
    const float x = static_cast<float>(entry->x), y = static_cast<float>(entry->y);
    // The outline goes first so that the text covers its middle. Its colour has full alpha
    // whatever the alpha of the text.
    draw_text_in_colour(*entry->font, outline_colour(entry->colour), x, y, outline_offsets(), 8, entry->text);
    draw_text_in_colour(*entry->font, entry->colour, x, y, nullptr, 0, entry->text);
  }
  if (expired)
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const std::weak_ptr<text_entry_t>& e) { return e.expired(); }),
                  entries.end());
}

// ---- captions ----

void caption_state_t::step(double seconds) {
  // A full fade takes 0.25 s. Fading out starts from the alpha reached so far, so a caption
  // replaced at 0.5 is gone after 0.125 s. The phases shown and gone change nothing.
  if (phase == fading_in) {
    alpha += seconds * caption_drawer_t::fade_rate;
    if (alpha >= 1.0) {
      alpha = 1.0;
      phase = shown;
    }
  } else if (phase == fading_out) {
    alpha -= seconds * caption_drawer_t::fade_rate;
    if (alpha <= 0.0) {
      alpha = 0.0;
      phase = gone;
    }
  }
}

caption_drawer_t::caption_drawer_t(const drawer_args_t& args, system_t* owner_)
    : drawer_t(args), owner(owner_) {
  visible = true;
  const win32::RECT& layout = g_screenRect;
  // Half the width is an integer division before the left edge is added: 100 to 1124 gives 612.
  centre_x = static_cast<float>((layout.right - layout.left) / 2 + layout.left);
  centre_y = static_cast<float>(args.value * g_screenScale + layout.top);
  plate_scale = static_cast<float>(g_screenScale * caption_plate_factor);
  font_size = static_cast<int32_t>(g_screenScale * caption_font_design);
}

void caption_drawer_t::set_visible(bool /*on*/) { visible = true; }

bool caption_drawer_t::wants_draw(int32_t pass, int32_t a, int32_t /*b*/) {
  return visible && opacity > 0.0 && a == 0 && pass == 1;
}

void caption_drawer_t::set_text(const std::string& text) {
  // Lets callers pass the same text again and again without restarting its fade.
  if (text == base_text) return;
  base_text = text;
  // A timed text runs its full time; an untimed one gives way at the next update.
  if (!(current.showing && !std::isnan(current.duration))) current.dirty = true;
}

void caption_drawer_t::show_for(double seconds, const std::string& text) {
  // A time of DBL_MAX or more means no limit, so the text becomes the base text instead of joining
  // the queue.
  if (seconds >= DBL_MAX) {
    set_text(text);
    return;
  }
  // An empty timed text is dropped, whereas an empty text given to set_text clears the base.
  if (text.empty()) return;
  queue.emplace_back(text, seconds);
  if (!(current.showing && !std::isnan(current.duration))) current.dirty = true;
}

void caption_drawer_t::start_showing(const std::string& text, double duration, double seconds) {
  // A fresh state also clears dirty, elapsed and alpha. The old caption is lost here, so update()
  // copies it to leaving beforehand.
  current = caption_state_t();
  current.text = text;
  current.showing = true;
  current.duration = duration;
  // The new caption takes this frame's time at once, so it does not spend its first frame at alpha
  // 0.
  current.step(seconds);
  if (!font) {
    const bool alternative = (GetSystemProfile().windowsFlags & 1u) != 0;
    font = alternative ? font_for_size(font_size, caption_alt_font_kind, caption_alt_font_last)
                       : font_for_size(font_size);
  }
  if (!plate) {
    // The blank image stays when the table has no record, so the lookup is not repeated for later
    // captions.
    plate = std::make_unique<image_t>();
    if (const image_record_t* record = battle_image_record(plate_image)) {
      image_source_t source;
      source.set_from_record(plate_scale, record, centre_x, centre_y);
      plate = std::make_unique<image_t>(source);
    }
  }
  // The text is measured and placed only when the caption changes.
  if (font) {
    win32::SIZE size{0, 0};
    font->MeasureText(&size, current.text.data(), current.text.data() + current.text.size());
    current.x = static_cast<int32_t>(centre_x - static_cast<float>(size.cx / 2));
    current.y = static_cast<int32_t>(centre_y - static_cast<float>(size.cy / 2));
  }
}

void caption_drawer_t::update(double seconds) {
  // Zero, negative and NaN times change nothing, so a dirty caption waits for the next frame that
  // has time.
  if (!(seconds > 0.0)) return;
  if (current.showing) {
    current.step(seconds);
    if (!std::isnan(current.duration)) {
      current.elapsed += seconds;
      if (current.elapsed >= current.duration) current.dirty = true;
    }
  }
  if (current.dirty) {
    if (current.showing) {
      // The copy keeps its alpha and position and fades from there. It is stepped below in this
      // same update, together with the older ones.
      caption_state_t going = current;
      going.phase = caption_state_t::fading_out;
      leaving.push_back(std::move(going));
    }
    if (!queue.empty()) {
      // Taken out before the pop because start_showing receives the text by reference. Timed texts
      // come before the base text, which returns when the queue is empty.
      const std::pair<std::string, double> next = std::move(queue.front());
      queue.pop_front();
      start_showing(next.first, next.second, seconds);
    } else if (!base_text.empty()) {
      start_showing(base_text, std::numeric_limits<double>::quiet_NaN(), seconds);
    } else {
      current = caption_state_t();
    }
  }
  // While a caption shows, the plate's opacity never drops, so the plate does not dim as one text
  // fades into the next. With nothing showing it restarts from 0 and follows the strongest leaving
  // line below, so both fade together.
  opacity = current.showing ? std::max(current.alpha, opacity) : current.alpha;
  if (!leaving.empty()) {
    bool any_gone = false;
    for (caption_state_t& state : leaving) {
      state.step(seconds);
      if (state.alive())
        opacity = std::max(opacity, state.alpha);
      else
        any_gone = true;
    }
    opacity = std::min(opacity, 1.0);
    if (any_gone)
      leaving.erase(
          std::remove_if(leaving.begin(), leaving.end(), [](const caption_state_t& s) { return !s.alive(); }),
          leaving.end());
  }
  if (plate) plate->set_opacity(opacity);
}

void caption_drawer_t::draw(draw_context_t& context, int32_t /*pass*/, int32_t /*a*/, int32_t /*b*/) {
  context.engage();
  if (plate) plate->draw(true);
  if (!font) return;
  text_cell_states_t states;
  // Leaving lines are drawn newest first, and the current one goes on top of them all.
  for (auto it = leaving.rbegin(); it != leaving.rend(); ++it)
    draw_text_in_colour(*font, caption_white(it->alpha), static_cast<float>(it->x), static_cast<float>(it->y),
                        nullptr, 0, it->text);
  if (current.showing)
    draw_text_in_colour(*font, caption_white(current.alpha), static_cast<float>(current.x),
                        static_cast<float>(current.y), nullptr, 0, current.text);
}

}  // namespace kestrin::battle
