#pragma once
// The description box of the battle menus: a balloon-framed box beside a
// menu holding a wrapped text, single lines aligned to its edges and
// pictures at its top left. The box and the font are made when the drawer
// first draws and let go when it stops drawing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "battle/drawer/image.h"
#include "battle/system/battle_drawer.h"
#include "platform/win32/Window.h"

class CBalloon;
class D3DFont;

namespace kestrin::battle {

/// One aligned line of the comment box.
struct comment_line_t {
  std::string text;
  /// ARGB.
  uint32_t colour = 0xffffffffu;
  int32_t x_offset = 0, y_offset = 0;
  /// Below 0 from the left edge, 0 centred, 1 up to the right edge, 2 or more ending at the left edge.
  int32_t horizontal = -1;
  /// Below 0 at the top, 0 in the middle, 1 or more at the bottom.
  int32_t vertical = -1;
};

/// Where a line of a measured size goes in a rectangle by its alignments (offsets not added).
win32::POINT comment_line_position(const win32::RECT& area, const comment_line_t& line, int32_t width,
                                   int32_t height);

/// The battle menus' description box.
class comment_drawer_t : public drawer_t {
 public:
  /// The box's draw flags while it is kept out of the program's balloon pass.
  static constexpr uint32_t box_draw_flags = 4;
  /// The box stands this far (pixels) above its anchor rectangle.
  static constexpr int32_t box_lift = 49;
  /// The padding (pixels) of the text inside the box.
  static constexpr int32_t box_padding = 16;
  /// The font's design height.
  static constexpr double font_design = 20.0;
  /// The font kind of the system profile's alternative style.
  static constexpr int32_t alt_font_kind = 4;
  static constexpr float alt_font_last = 0.3f;

  /// Hidden, centred horizontally, kept vertically, everything else empty.
  comment_drawer_t(const drawer_args_t& args, system_t* owner);
  ~comment_drawer_t() override;

  /// The anchor rectangle (left, top, right, bottom), the margins added to the text rectangle and
  /// the two flags; the same ten values keep the box, others drop it for the next draw.
  void set_layout(const win32::RECT& anchor, const int32_t (&margins)[4], int32_t centre_horizontally,
                  int32_t keep_vertical);
  bool wants_draw(int32_t pass, int32_t a, int32_t b) override;
  void draw(draw_context_t& context, int32_t pass, int32_t a, int32_t b) override;
  /// Makes the box when there is none (the texture size divisor kept as it was).
  void build_box();
  /// Lets the box and the font go.
  void release();

  system_t* owner = nullptr;
  bool engaged = false;
  int32_t font_size = 20;
  std::shared_ptr<D3DFont> font;
  win32::RECT text_rect{0, 0, 0, 0};
  bool placed = false;
  int32_t centre_horizontally = 1;
  int32_t keep_vertical = 1;
  std::string comment_text;
  std::vector<comment_line_t> comment_lines;
  std::shared_ptr<CBalloon> box;
  win32::RECT anchor{0, 0, 0, 0};
  int32_t margins[4] = {0, 0, 0, 0};
  std::vector<image_t> comment_images;
};

}  // namespace kestrin::battle
