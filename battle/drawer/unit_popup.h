#pragma once
// The two drawers that float over the field and go by themselves: a unit's
// popup, text lines centred over a point that each fade out over 1.5 s, and
// a hot spot's pips, its capture count as a row beside the spot with the
// pips won or lost by its progress marked.

#include <algorithm>
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battle/drawer/drawer_bases.h"
#include "battle/drawer/image.h"
#include "battle/system/mark_seams.h"
#include "battle/system/spot.h"

class D3DFont;

namespace kestrin::battle {

/// A unit's popup: its lines fade out over their lifetime, and the popup leaves the drawer list once
/// it has none.
class centering_text_drawer_t : public tri_position_drawer_t, public unit_popup_t {
 public:
  static constexpr double lifetime = 1.5;
  /// The size when none is given: this × the layout scale.
  static constexpr float default_size = 32.0f;

  struct line_t {
    std::shared_ptr<D3DFont> font;
    std::string text;
    int32_t width = 0, height = 0;
    int32_t x = 0, y = 0;
    double age = 0.0;
    bool small = false;
  };

  centering_text_drawer_t(system_t* battle, const unit_popup_args_t& args);
  /// Appends the text's lines; a two-part text restarts (or puts in front) the small first line.
  void add_text(const std::string& text) override;
  /// After every mark and affinity marker: depth - 2 within [-2, -1].
  float key() const override { return std::clamp(depth - 2.0f, -2.0f, -1.0f); }
  const unit_t* popup_owner() const override { return owner.get(); }
  void tick(double seconds) override { update(seconds); }
  bool expired() const override { return lines.empty(); }
  drawer_t* hud_drawer() const override { return const_cast<centering_text_drawer_t*>(this); }
  /// Ages the lines and drops those whose time is up.
  void update(double seconds) override;
  bool wants_draw(int32_t pass, int32_t a, int32_t b) override;
  void draw(draw_context_t& context, int32_t pass, int32_t a, int32_t b) override;

  /// The fade of a line of the age: 1 - (t / 1.5)^5.
  static double fade(double age);
  /// The parts of a text cut at its first line feed, empty parts left out.
  static std::vector<std::string> split(const std::string& text);

  std::shared_ptr<unit_t> owner;
  std::shared_ptr<D3DFont> small_font;
  std::shared_ptr<D3DFont> large_font;
  bool moved = true;
  std::list<line_t> lines;
  int32_t last_position[2] = {unplaced, unplaced};
  /// Pixels the lines stand above their point, clear of the popups made before this one.
  int32_t lift = 0;

  /// The box the placed lines cover {left, top, right, bottom}, empty (right <= left) before they are
  /// placed.
  std::array<int32_t, 4> placed_box() const;
  /// The lift that keeps a box (placed at lift 0) clear of the placed boxes given, each drawn above the
  /// last one it met: popups over neighbouring units at the same moment stack instead of covering each
  /// other.
  static int32_t lift_clear_of(std::array<int32_t, 4> box,
                               const std::vector<std::array<int32_t, 4>>& earlier);

 private:
  line_t make_line(bool small, const std::string& text) const;
};

/// A hot spot's pips: its capture count, the pips gained (215) or lost (216) by its progress marked
/// among the plain ones (214).
class hotspot_count_drawer_t : public hotspot_counter_t, public sortable_drawer_t {
 public:
  /// Pixels between pips at scale 1.
  static constexpr float spacing = 24.0f;
  /// The sort key is this × the depth.
  static constexpr float key_factor = 0.9f;

  hotspot_count_drawer_t(system_t* battle, const std::shared_ptr<hot_spot_t>& spot);
  /// Rebuilds the pips when the spot's count or progress differs from those shown (the arguments are
  /// read from the spot itself).
  void refresh(int32_t count = 0, int32_t change = 0) override;
  drawer_t* hud_drawer() const override { return const_cast<hotspot_count_drawer_t*>(this); }
  bool wants_draw(int32_t pass, int32_t a, int32_t b) override;
  void draw(draw_context_t& context, int32_t pass, int32_t a, int32_t b) override;

  /// The pip images of a count and a progress (limited to the count), left to right.
  static std::vector<int32_t> pip_ids(int32_t count, int32_t progress);

  system_t* system = nullptr;
  D3DXVECTOR3 spot_centre{0, 0, 0};
  std::vector<image_t> pips;
  int32_t shown_count = INT32_MIN;
  int32_t shown_progress = INT32_MIN;
  float base_scale = 1.0f;
  float last_key = 0.0f;
};

/// The centre of the bounding sphere of the cells' ground points; the one cell's point; none
/// without cells.
std::optional<D3DXVECTOR3> cells_centre(const std::vector<field::grid_2>& cells);

}  // namespace kestrin::battle
