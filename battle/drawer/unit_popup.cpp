// A unit's popup and a hot spot's pips.
#include "battle/drawer/unit_popup.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "app/Startup.h"
#include "app/dx/D3DFont.h"
#include "battle/drawer/layout.h"
#include "battle/drawer/unit_marks.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/projection.h"
#include "battle/system/system.h"
#include "engine/Camera.h"

namespace kestrin::battle {

namespace {

// The styled fonts' kind and their small and large last values.
constexpr int32_t popup_styled_kind = 3;
constexpr float popup_styled_small = 0.0f;
constexpr float popup_styled_large = 1.0f;
// World units between the spot's centre and its pips per pair of pips.
constexpr float pips_pair_distance = 5.0f * 0.4f;

// The camera's orbit (yaw, pitch, distance), or nothing without a camera.
std::optional<D3DXVECTOR3> popup_camera_orbit(system_t* battle) {
  if (!battle) return std::nullopt;
  try {
    return battle->camera().current().orbit;
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

// Clamps before the cast, since converting an out-of-range double to an unsigned integer is
// undefined. The fraction is cut off: 0.5 gives 127, not 128.
uint32_t popup_alpha(double value) {
  return static_cast<uint32_t>(std::clamp(std::trunc(255.0 * value), 0.0, 255.0));
}

}  // namespace

// ---- the popup ----

centering_text_drawer_t::centering_text_drawer_t(system_t* battle, const unit_popup_args_t& args)
    : tri_position_drawer_t(drawer_args_t{drawer_kind_t::centering_text}, battle), owner(args.owner) {
  visible = false;
  sort_key = key();
  // NaN stands for no size given. At a layout scale of 2 the default is 64, which makes the fonts
  // 32 and 96 for style 1, and 38 (38.4 cut) and 64 otherwise.
  const float size = std::isnan(args.size) ? default_size * static_cast<float>(g_screenScale) : args.size;
  if (args.style == 1) {
    small_font = font_for_size(static_cast<int32_t>(0.5f * size), popup_styled_kind, popup_styled_small);
    large_font = font_for_size(static_cast<int32_t>(1.5f * size), popup_styled_kind, popup_styled_large);
  } else {
    small_font = font_for_size(static_cast<int32_t>(0.6f * size));
    large_font = font_for_size(static_cast<int32_t>(size));
  }
  const std::vector<std::string> parts = split(args.text);
  // Only the first of two parts is small, so a text in one part gets the large font. The fonts
  // must be chosen before this, as make_line measures with them.
  for (size_t i = 0; i < parts.size(); ++i) lines.push_back(make_line(parts.size() > 1 && i == 0, parts[i]));
  set_grid_position(args.position);
  set_screen_offset(0.0f, args.screen_lift);
  visible = true;
}

// Later line feeds stay in the text, so "a\nb\nc" gives "a" and "b\nc". A feed at the very start
// or end leaves one part, and a lone feed leaves none.
std::vector<std::string> centering_text_drawer_t::split(const std::string& text) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  const size_t feed = text.find('\n');
  if (feed == std::string::npos) {
    parts.push_back(text);
    return parts;
  }
  if (feed > 0) parts.push_back(text.substr(0, feed));
  if (feed + 1 < text.size()) parts.push_back(text.substr(feed + 1));
  return parts;
}

centering_text_drawer_t::line_t centering_text_drawer_t::make_line(bool small,
                                                                   const std::string& text) const {
  line_t line;
  line.small = small;
  line.font = small ? small_font : large_font;
  line.text = text;
  if (line.font) {
    win32::SIZE size{0, 0};
    line.font->MeasureText(&size, text.data(), text.data() + text.size());
    line.width = size.cx;
    line.height = size.cy;
  }
  return line;
}

void centering_text_drawer_t::add_text(const std::string& text) {
  const std::vector<std::string> parts = split(text);
  if (parts.size() == 1) {
    lines.push_back(make_line(false, parts[0]));
  } else if (parts.size() > 1) {
    // When a small line already leads, only its age goes back to 0 and its text stays; the new
    // first part is then not used. The large part is appended either way.
    if (!lines.empty() && lines.front().small)
      lines.front().age = 0.0;
    else
      lines.push_front(make_line(true, parts[0]));
    for (size_t i = 1; i < parts.size(); ++i) lines.push_back(make_line(false, parts[i]));
  }
  // New lines start at 0, 0, so the last position is forgotten to make the next wants_draw place
  // them all again.
  last_position[0] = last_position[1] = unplaced;
}

double centering_text_drawer_t::fade(double age) { return 1.0 - std::pow(age / lifetime, 5.0); }

void centering_text_drawer_t::update(double seconds) {
  for (line_t& line : lines) line.age += seconds;
  lines.remove_if([](const line_t& line) { return line.age >= lifetime; });
}

bool centering_text_drawer_t::wants_draw(int32_t pass, int32_t a, int32_t /*b*/) {
  if (!visible || a != 0 || pass != 1 || lines.empty()) return false;
  try {
    update_screen_position(moved);
  } catch (const std::runtime_error&) {
    return false;  // an offset without a camera: nowhere to stand
  }
  moved = false;
  if (pixel[0] == unplaced) return false;
  int32_t total = 0, widest = 0;
  for (const line_t& line : lines) {
    total += line.height;
    widest = std::max(widest, line.width);
  }
  const int32_t top = lines.size() == 1 ? pixel[1] - lines.front().height / 2 : pixel[1] - total / 2;
  // The popups of the battle made before this one, as they were last placed.
  std::vector<std::array<int32_t, 4>> earlier;
  // The base must be named, since this class has an owner of its own, the unit, which hides the
  // battle.
  if (tri_position_drawer_t::owner)
    for (const std::shared_ptr<virtual_t>& entry : tri_position_drawer_t::owner->board.runners) {
      const auto* other = dynamic_cast<const centering_text_drawer_t*>(entry.get());
      // Stopping at itself gives the list one direction: a later popup makes way for earlier ones
      // and not the reverse, so two cannot push each other up in turn.
      if (other == this) break;
      if (other && other->visible) earlier.push_back(other->placed_box());
    }
  const int32_t clear =
      lift_clear_of({pixel[0] - widest / 2, top, pixel[0] - widest / 2 + widest, top + total}, earlier);
  // The lift is worked out afresh from the unlifted box on each pass, so it can shrink again.
  // Lines get new places only if the point or the lift differs.
  if (pixel[0] != last_position[0] || pixel[1] != last_position[1] || clear != lift) {
    last_position[0] = pixel[0];
    last_position[1] = pixel[1];
    lift = clear;
    int32_t y = top - lift;
    for (line_t& line : lines) {
      line.x = pixel[0] - line.width / 2;
      line.y = y;
      y += line.height;
    }
  }
  return true;
}

std::array<int32_t, 4> centering_text_drawer_t::placed_box() const {
  std::array<int32_t, 4> box{0, 0, 0, 0};
  // Without this test the extreme starting values below could be returned as a box. Line positions
  // include the lift, so later popups stack on where this one really stands.
  if (last_position[0] == unplaced || lines.empty()) return box;
  box = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const line_t& line : lines) {
    box[0] = std::min(box[0], line.x);
    box[1] = std::min(box[1], line.y);
    box[2] = std::max(box[2], line.x + line.width);
    box[3] = std::max(box[3], line.y + line.height);
  }
  return box;
}

int32_t centering_text_drawer_t::lift_clear_of(std::array<int32_t, 4> box,
                                               const std::vector<std::array<int32_t, 4>>& earlier) {
  int32_t lift = 0;
  // Each pass lifts the box above the first box it still meets; a box can be met once at most, since
  // the lift only grows.
  for (size_t pass = 0; pass <= earlier.size(); ++pass) {
    // Edges that only touch do not meet, which lets boxes stack without a gap. Box {0, 100, 50,
    // 120} first meets {10, 90, 60, 110} and gets lift 120 - 90 = 30; now at 70 to 90, it meets
    // {0, 60, 40, 85} and gets lift 60, where it stands at 40 to 60 and meets neither.
    const auto met = std::find_if(earlier.begin(), earlier.end(), [&](const std::array<int32_t, 4>& e) {
      return e[0] < e[2] && box[0] < e[2] && e[0] < box[2] && box[1] - lift < e[3] && e[1] < box[3] - lift;
    });
    if (met == earlier.end()) break;
    lift = box[3] - (*met)[1];
  }
  return lift;
}

void centering_text_drawer_t::draw(draw_context_t& context, int32_t, int32_t, int32_t) {
  context.engage();
  graphic::render_state_scope_t depth(D3DRS_ZENABLE, D3DZB_FALSE);
  // Glyph cells draw only where they cover.
  graphic::render_state_scope_t alpha_test(D3DRS_ALPHATESTENABLE, 1);
  graphic::render_state_scope_t alpha_function(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  graphic::render_state_scope_t alpha_reference(D3DRS_ALPHAREF, 0);
  static const float outline[16] = {-1, -1, 0, -1, 1, -1, -1, 0, 1, 0, -1, 1, 0, 1, 1, 1};
  for (const line_t& line : lines) {
    if (!line.font) continue;
    const double f = fade(line.age);
    const float x = static_cast<float>(line.x), y = static_cast<float>(line.y);
    // The black outline goes first so that the white text lies over it. Its alpha uses the fade
    // squared, so it vanishes sooner: at 1.2 s it is 115 against 171 for the text.
    draw_text_in_colour(*line.font, popup_alpha(f * f) << 24, x, y, outline, 8, line.text);
    draw_text_in_colour(*line.font, popup_alpha(f) << 24 | 0x00ffffffu, x, y, nullptr, 0, line.text);
  }
}

// ---- the pips ----

std::optional<D3DXVECTOR3> cells_centre(const std::vector<field::grid_2>& cells) {
  if (cells.empty()) return std::nullopt;
  if (cells.size() == 1) return cells.front().to_world();
  std::vector<D3DXVECTOR3> points;
  points.reserve(cells.size());
  for (const field::grid_2& cell : cells) points.push_back(cell.to_world());
  D3DXVECTOR3 centre(0, 0, 0);
  float radius = 0.0f;
  if (FAILED(D3DXComputeBoundingSphere(points.data(), static_cast<uint32_t>(points.size()),
                                       sizeof(D3DXVECTOR3), &centre, &radius)))
    return points.front();
  return centre;
}

hotspot_count_drawer_t::hotspot_count_drawer_t(system_t* battle_system, const std::shared_ptr<hot_spot_t>& s)
    : hotspot_counter_t(battle_system ? &battle_system->board : nullptr, s),
      sortable_drawer_t(drawer_args_t{}),
      system(battle_system) {
  if (std::optional<D3DXVECTOR3> orbit = popup_camera_orbit(system); orbit && orbit->z > 0.0f)
    base_scale = std::sqrt(orbit->z);
  const std::optional<D3DXVECTOR3> c = s ? cells_centre(s->cells) : std::nullopt;
  if (c)
    spot_centre = *c;
  else
    spot.reset();  // a spot without cells shows no pips
  // Must come after the spot may have been dropped: refresh then returns early and builds no pips.
  refresh();
  raise_sort_generation();
}

std::vector<int32_t> hotspot_count_drawer_t::pip_ids(int32_t count, int32_t progress) {
  const int32_t c = std::max(0, count);
  // Worked in 64 bits because the magnitude of INT32_MIN does not fit in 32. Count 5 with progress
  // 2 gives 215 twice, then 214 three times; progress -2 gives 214 three times, then 216 twice;
  // progress 9 is held to 5.
  const int64_t magnitude = std::min<int64_t>(c, std::llabs(static_cast<int64_t>(progress)));
  const int32_t e = static_cast<int32_t>(progress < 0 ? -magnitude : magnitude);
  std::vector<int32_t> ids;
  ids.reserve(static_cast<size_t>(c));
  if (e >= 1) {
    ids.insert(ids.end(), static_cast<size_t>(e), mark_images::pip_gained);
    ids.insert(ids.end(), static_cast<size_t>(c - e), mark_images::pip_plain);
  } else {
    ids.insert(ids.end(), static_cast<size_t>(c + e), mark_images::pip_plain);
    ids.insert(ids.end(), static_cast<size_t>(-e), mark_images::pip_lost);
  }
  return ids;
}

void hotspot_count_drawer_t::refresh(int32_t, int32_t) {
  const std::shared_ptr<hot_spot_t> s = spot.lock();
  if (!s) return;
  const int32_t c = std::max(0, s->capacity);
  // The spot's capacity is the number of pips and its signed count the progress, held within it:
  // capacity 3 and count -7 give -3.
  const int32_t e = static_cast<int32_t>(s->count < 0 ? -std::min<int64_t>(c, -static_cast<int64_t>(s->count))
                                                      : std::min<int64_t>(c, s->count));
  // Compares the limited values, so a count moving from 6 to 8 at capacity 5 rebuilds nothing. The
  // shown values start at INT32_MIN, which the limited pip number cannot equal, so the first call
  // builds.
  if (c == shown_count && e == shown_progress) return;
  shown_count = c;
  shown_progress = e;
  count = c;
  change = e;
  ++rebuilds;
  pips.clear();
  for (int32_t id : pip_ids(c, e)) {
    image_source_t source;
    source.set_from_record(NAN, battle_image_record(id), 0.0f, 0.0f);
    pips.emplace_back(source);
  }
}

bool hotspot_count_drawer_t::wants_draw(int32_t pass, int32_t a, int32_t /*b*/) {
  if (!visible || a != 0 || pass != 1 || spot.expired()) return false;
  // Without a camera there is nowhere to put the pips.
  const std::optional<D3DXVECTOR3> orbit = popup_camera_orbit(system);
  if (!orbit || !(orbit->z > 0.0f)) return false;
  const float k = base_scale / std::sqrt(orbit->z);
  const float s = static_cast<float>(g_screenScale);
  const float v = spacing * k * s;
  // An odd pip counts as a full pair: 4 pips stand 2 * 2 = 4 world units off, and 5 stand 3 * 2 =
  // 6.
  const float distance = static_cast<float>((shown_count + 1) / 2) * pips_pair_distance;
  const D3DXVECTOR3 offset = graphic::orbit_point(orbit->x + std::numbers::pi_v<float>, 0.0f, distance);
  const D3DXVECTOR3 world = spot_centre + offset;
  D3DXVECTOR3 screen;
  if (!graphic::vec3_project(&screen, &world)) return false;
  const float key = key_factor * screen.z;
  if (key != last_key) {
    last_key = key;
    sort_key = key;
    raise_sort_generation();
  }
  if (!(screen.z > 0.0f && screen.z < 1.0f)) return false;
  const float n = static_cast<float>(pips.size());
  // Starts half the row to the left: three pips 24 pixels apart lie at -24, 0 and +24 from the
  // point.
  float x = screen.x - (n - 1.0f) * v / 2.0f;
  for (image_t& pip : pips) {
    pip.set_position(x, screen.y);
    pip.set_scale(k);
    x += v;
  }
  return true;
}

void hotspot_count_drawer_t::draw(draw_context_t& context, int32_t, int32_t, int32_t) {
  context.engage();
  mark_mip_filter_t mip;
  for (image_t& pip : pips) pip.draw(true);
}

// ---- made for the battle ----

std::shared_ptr<hotspot_counter_t> base_battle_drawers_t::make_hotspot_pips(
    system_t& battle, const std::shared_ptr<hot_spot_t>& spot) {
  return std::make_shared<hotspot_count_drawer_t>(&battle, spot);
}

// Callers must test for null, which comes back for an empty text and for a lone line feed.
std::shared_ptr<unit_popup_t> base_battle_drawers_t::make_unit_popup(system_t& battle,
                                                                     const unit_popup_args_t& args) {
  auto popup = std::make_shared<centering_text_drawer_t>(&battle, args);
  // A text without lines makes no popup.
  if (popup->lines.empty()) return nullptr;
  return popup;
}

}  // namespace kestrin::battle
