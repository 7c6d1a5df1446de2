// The battle menus' description box.
#include "battle/drawer/comment_drawer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/Startup.h"
#include "app/dx/D3DFont.h"
#include "app/dx/D3DTexture.h"
#include "battle/drawer/layout.h"
#include "battle/system/overlay_hud.h"
#include "engine/RenderStateScope.h"
#include "foundation/SystemProfile.h"
#include "menu/Balloon.h"
#include "menu/MenuSettings.h"

namespace kestrin::battle {

namespace {

// The screen area the box is kept inside.
win32::RECT comment_screen_area() { return GetMenuSettings().screenArea; }

int32_t comment_clamp(int64_t value, int64_t low, int64_t high) {
  // std::clamp requires low ≤ high, so an inverted range is lifted to low: bounds 0 and -5 give 0.
  // The result fits 32 bits because the callers' bounds do.
  return static_cast<int32_t>(std::clamp(value, low, std::max(low, high)));
}

// A length of the anchor rectangle, never more than the screen's side (an inverted or enormous
// rectangle gives no size the box could not hold).
int32_t comment_span(int32_t a, int32_t b, int32_t side) {
  // Widened before subtracting, because the distance between two extreme 32-bit edges would
  // overflow. Edges 500 and 300 give 200, the same as 300 and 500.
  const int64_t span = std::llabs(static_cast<int64_t>(b) - static_cast<int64_t>(a));
  return comment_clamp(span, 0, std::max<int64_t>(side, 0));
}

// A value of the text rectangle: an edge plus a margin, kept on the screen.
int32_t comment_edge(int64_t edge, int32_t margin, int32_t low, int32_t high) {
  return comment_clamp(edge + margin, low, high);
}

// Depth writes off, alpha test on, alpha greater than 0: the lines draw only where their glyphs cover.
struct comment_text_states_t {
  graphic::render_state_scope_t z_write{D3DRS_ZWRITEENABLE, 0};
  graphic::render_state_scope_t alpha_test{D3DRS_ALPHATESTENABLE, 1};
  graphic::render_state_scope_t alpha_function{D3DRS_ALPHAFUNC, D3DCMP_GREATER};
  graphic::render_state_scope_t alpha_reference{D3DRS_ALPHAREF, 0};
};

// The box's states, read before it draws and set back after.
struct comment_box_states_t {
  comment_box_states_t() {
    for (size_t i = 0; i < std::size(kinds); ++i) states[i].save(kinds[i]);
  }
  ~comment_box_states_t() {
    // Restores in the reverse of the saving order. The test decrements as it compares, so the
    // unsigned index runs from 3 down to 0 and stops.
    for (size_t i = std::size(kinds); i-- > 0;) states[i].restore();
  }
  // A copy would set the saved states back a second time, at the end of its own life.
  comment_box_states_t(const comment_box_states_t&) = delete;
  comment_box_states_t& operator=(const comment_box_states_t&) = delete;

  static constexpr D3DRENDERSTATETYPE kinds[] = {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND,
                                                 D3DRS_ZENABLE};
  graphic::saved_render_state_t states[std::size(kinds)];
  graphic::sampler_state_scope_t min_filter{0, D3DSAMP_MINFILTER}, mag_filter{0, D3DSAMP_MAGFILTER};
  graphic::sampler_state_scope_t address_u{0, D3DSAMP_ADDRESSU}, address_v{0, D3DSAMP_ADDRESSV};
};

}  // namespace

win32::POINT comment_line_position(const win32::RECT& area, const comment_line_t& line, int32_t width,
                                   int32_t height) {
  win32::POINT at;
  if (line.horizontal < 0)
    at.x = area.left;
  else if (line.horizontal == 0)
    at.x = area.left + (area.right - area.left) / 2 - width / 2;
  else if (line.horizontal == 1)
    at.x = area.right - width;
  else
    at.x = area.left - width;
  if (line.vertical < 0)
    at.y = area.top;
  else if (line.vertical == 0)
    at.y = area.top + (area.bottom - area.top) / 2 - height / 2;
  else
    at.y = area.bottom - height;
  return at;
}

comment_drawer_t::comment_drawer_t(const drawer_args_t& args, system_t* owner_)
    : drawer_t(args), owner(owner_) {
  visible = false;
  font_size = static_cast<int32_t>(g_screenScale * font_design);
}

comment_drawer_t::~comment_drawer_t() { release(); }

void comment_drawer_t::set_layout(const win32::RECT& rect, const int32_t (&new_margins)[4], int32_t centre,
                                  int32_t keep) {
  // An unchanged layout keeps its box, so this may be called every frame without rebuilding it.
  if (rect.left == anchor.left && rect.top == anchor.top && rect.right == anchor.right &&
      rect.bottom == anchor.bottom && std::equal(std::begin(new_margins), std::end(new_margins), margins) &&
      centre == centre_horizontally && keep == keep_vertical)
    return;
  anchor = rect;
  std::copy(std::begin(new_margins), std::end(new_margins), margins);
  centre_horizontally = centre;
  keep_vertical = keep;
  // The box is built from the layout, so a change drops it and the next wants_draw() that shows it
  // builds another. The font does not depend on the layout and stays.
  if (box) CBalloon::Delete(box.get());
  box.reset();
}

void comment_drawer_t::build_box() {
  if (box) return;
  const win32::RECT area = comment_screen_area();
  const int32_t screen_w = area.right - area.left, screen_h = area.bottom - area.top;
  const int32_t w = comment_span(anchor.left, anchor.right, screen_w);
  // The height gains three layout units, truncated: at a scale of 1.5 a height of 100 becomes 104,
  // still capped by the screen.
  const int32_t h = comment_clamp(static_cast<int64_t>(comment_span(anchor.top, anchor.bottom, screen_h)) +
                                      static_cast<int64_t>(std::trunc(3.0 * g_screenScale)),
                                  0, screen_h);
  placed = false;
  // For a width of 200, k is 84. With centre_horizontally at 0 the edges move by 100 - 84 = 16,
  // which puts the balloon's anchor 100 from the left edge, half the width; otherwise it lies 84
  // from it.
  const int32_t k = (w + 32) / 2 - 32;
  int64_t left = anchor.left, right = anchor.right, top = anchor.top, bottom = anchor.bottom;
  if (centre_horizontally == 0) {
    left += w / 2 - k;
    right += w / 2 - k;
  }
  if (keep_vertical == 0) {
    // The lift added here is taken off again for anchor_y, which ends at the top plus h / 2. The
    // text rectangle keeps it.
    top += h / 2 + box_lift;
    bottom += h / 2 + box_lift;
  }
  // The anchor is kept on the screen, so the box it places is too.
  const int32_t anchor_x = comment_clamp(std::min(left, right) + k, area.left, area.right);
  const int32_t anchor_y = comment_clamp(std::min(top, bottom) - box_lift, area.top, area.bottom);
  {
    // The box's frame loads at full size; the user's divisor comes back for every later texture.
    TextureReductionScope full_size(0);
    box = CBalloon::New(anchor_x, anchor_y, w, h);
  }
  if (box) {
    box->flags = box_draw_flags;
    box->noTail = 1;
  }
  // A first estimate from the anchor; draw() replaces it once the balloon has drawn and its real
  // box is known.
  text_rect.left = comment_edge(left, margins[0], area.left, area.right);
  text_rect.top = comment_edge(top, margins[1], area.top, area.bottom);
  text_rect.right = comment_edge(right, margins[2], area.left, area.right);
  text_rect.bottom = comment_edge(bottom, margins[3], area.top, area.bottom);
}

void comment_drawer_t::release() {
  // Delete needs the pointer while box still holds it, so the reset follows. Calling this twice
  // does no harm, which the destructor relies on after a hidden box was already released.
  if (box) CBalloon::Delete(box.get());
  box.reset();
  font.reset();
}

bool comment_drawer_t::wants_draw(int32_t pass, int32_t a, int32_t /*b*/) {
  if (visible && a == 0 && pass == 1) {
    // Asking also prepares: the box, and the font once there is text, are made here, so draw()
    // finds them ready. engaged records that there is something to release.
    engaged = true;
    build_box();
    if ((!comment_text.empty() || !comment_lines.empty()) && !font) {
      font = (GetSystemProfile().windowsFlags & 1u) != 0
                 ? font_for_size(font_size, alt_font_kind, alt_font_last)
                 : font_for_size(font_size);
    }
    // Without a box nothing is drawn, not even the lines and images.
    return box != nullptr;
  }
  // Reached by every call that is not for a visible box in pass 1 with a at 0. The flag makes the
  // release happen once and not on each such call.
  if (engaged) {
    engaged = false;
    release();
  }
  return false;
}

void comment_drawer_t::draw(draw_context_t& context, int32_t /*pass*/, int32_t /*a*/, int32_t /*b*/) {
  context.engage();
  IDirect3DDevice9* device = graphic::scope_device();
  uint32_t saved_fvf = 0;
  const bool fvf_saved = device && SUCCEEDED(device->GetFVF(&saved_fvf));
  {
    graphic::texture_scope_t texture(0, nullptr);
    if (box || !comment_images.empty()) {
      comment_box_states_t states;
      if (box) {
        // The flags are zero only for the length of this Draw call.
        box->flags = 0;
        box->Draw();
        box->flags = box_draw_flags;
        // The box as drawn: moved inside the screen area as the balloon moves it.
        const win32::RECT area = comment_screen_area();
        win32::RECT inner = box->box;
        int32_t dx = 0, dy = 0;
        if (inner.left < area.left) dx = area.left - inner.left;
        // The right edge is tested with the left correction included, and it wins: in an area from
        // 0 to 800, a box from 700 to 850 moves by -50, and one too wide for the area ends flush
        // right. The vertical edges follow the same rule.
        if (inner.right + dx > area.right) dx = area.right - inner.right;
        if (inner.top < area.top) dy = area.top - inner.top;
        if (inner.bottom + dy > area.bottom) dy = area.bottom - inner.bottom;
        inner = {inner.left + dx, inner.top + dy, inner.right + dx, inner.bottom + dy};
        const int32_t new_left = inner.left + box_padding;
        // The text starts two layout units higher than the padding alone would put it: 3 pixels at
        // a scale of 1.5.
        const int32_t new_top =
            inner.top - static_cast<int32_t>(std::trunc(2.0 * g_screenScale)) + box_padding;
        text_rect.left = comment_edge(new_left, margins[0], area.left, area.right);
        text_rect.top = comment_edge(new_top, margins[1], area.top, area.bottom);
        // The max keeps a box narrower than its two paddings from giving a right edge left of
        // new_left; the margin is added after that.
        text_rect.right =
            comment_edge(std::max(inner.right - box_padding, new_left), margins[2], area.left, area.right);
        text_rect.bottom =
            comment_edge(std::max(inner.bottom - box_padding, new_top), margins[3], area.top, area.bottom);
        placed = true;
      }
      const float image_x = static_cast<float>(text_rect.left);
      // One layout unit above the text, rounded to a whole pixel. In the default rounding mode
      // halves go to the even number: 100 - 1.5 = 98.5 gives 98.
      const float image_y = static_cast<float>(
          std::nearbyint(static_cast<double>(text_rect.top) - static_cast<double>(g_screenScale)));
      for (image_t& image : comment_images) {
        image.set_position(image_x, image_y);
        image.draw(true);
      }
    }
    if (font && !comment_lines.empty()) {
      comment_text_states_t states;
      for (const comment_line_t& line : comment_lines) {
        win32::SIZE size{0, 0};
        font->MeasureText(&size, line.text.data(), line.text.data() + line.text.size());
        // Each line is aligned by its own measured size, and its offsets are added afterwards, so
        // they can take it outside the text rectangle.
        const win32::POINT at = comment_line_position(text_rect, line, size.cx, size.cy);
        draw_text_in_colour(*font, line.colour, static_cast<float>(at.x + line.x_offset),
                            static_cast<float>(at.y + line.y_offset), nullptr, 0, line.text);
      }
    }
    if (font && !comment_text.empty()) {
      comment_text_states_t states;
      // Lines and wrapped text are independent: when both are set, both are drawn into the same
      // rectangle, this one last.
      draw_wrapped_text(font.get(), text_rect, comment_text);
    }
  }
  // Runs after the block above has closed, and only if the old format was read, so a failed GetFVF
  // never writes back the initial 0.
  if (fvf_saved) device->SetFVF(saved_fvf);
}

}  // namespace kestrin::battle
