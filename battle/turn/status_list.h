#pragma once
// The status list of every unit of the battle: a grid three panels wide
// under a pulsing cursor. The field's cursor image follows the highlighted
// unit; deciding opens that unit's move area, cancelling goes back to the
// system menu on "status", and the move area opened from here comes back to
// the same unit and scroll.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "battle/drawer/image.h"
#include "battle/phase/input_phase.h"
#include "battle/turn/command_menu.h"
#include "menu/Menu2.h"

namespace kestrin::battle {

class drawer_t;

/// The list's columns.
inline constexpr int32_t status_list_columns = 3;
/// The cursor's two rectangles: a shade under the standard bar, an outline over it.
inline constexpr uint32_t status_cursor_shade_colour = 0x40000000u;
inline constexpr uint32_t status_cursor_outline_colour = 0xff8080ffu;
/// Seconds the camera takes to the decided unit.
inline constexpr float status_look_time = 10.0f;

/// The list position: the unit under the cursor (0 for none) and the scroll's column and row.
struct asp_src_t {
  int32_t focused = 0;
  int32_t scroll_column = 0;
  int32_t scroll_row = 0;
  friend bool operator==(const asp_src_t&, const asp_src_t&) = default;
};

/// The construction record: the main phase and where the cursor goes.
struct pc_all_status_args_t : pc_sub_args_t {
  asp_src_t position;
};

/// The status list of all units.
class pc_all_status_phase_t : public command_phase_t {
 public:
  /// One grid cell: its unit and its own small status panel.
  struct unit_data_t {
    std::weak_ptr<unit_t> unit;
    std::shared_ptr<drawer_t> panel;
    /// Where the panel was last placed.
    float placed[2] = {-1.0f, -1.0f};
    bool placed_once = false;
  };

  /// The pulsing cursor: the standard bar between a shade and an outline, both pulsing |cos 2t|.
  class cursor_appearance_t : public menu2::CStandardCursorAppearance {
   public:
    /// A solid rectangle of the cell's size less a pixel.
    struct rectangle_t {
      uint32_t colour = 0;
      bool outline = false;
      float size[2] = {-1.0f, -1.0f};
      std::shared_ptr<image_t> image;
    };
    cursor_appearance_t();
    void DrawImpl(const menu2::AppearanceTransform& t) override;

    rectangle_t rectangles[2];

   private:
    void draw_rectangle(rectangle_t& rectangle, const menu2::AppearanceTransform& t, float opacity);
  };

  explicit pc_all_status_phase_t(const pc_all_status_args_t& args);
  ~pc_all_status_phase_t() override;
  /// Opens the grid when top; keeps the position and drops the grid otherwise.
  void on_top(bool top) override;
  /// Back to the system menu with its cursor on "status".
  bool on_cancel() override;
  /// Decisions come through the menu's own callback.
  void on_row_decided(virtual_t& /*data*/) override {}

  /// The menu's decide callback: the unit's move area, or "se003" for a unit gone.
  void on_menu_result(menu2::CMenu2& box, bool decided, const menu2::Cell* cell);
  /// The field's cursor image goes to the highlighted unit.
  void on_cursor_moved(menu2::CMenu2& box, const menu2::Cell& cell);
  /// Places and draws the cell's panel.
  void draw_cell(const menu2::CMenu2Item::SDrawParam& p);
  /// The cell's record (column -1: the root list), or null.
  std::shared_ptr<unit_data_t> cell_data(menu2::CMenu2& box, const menu2::Cell& cell) const;
  /// The position the menu stands at: the unit under the cursor and the scroll.
  asp_src_t current_position() const;

  std::vector<std::shared_ptr<unit_data_t>> cells;
  asp_src_t position;

 private:
  void open();
};

/// The list's Left/Right filter: in the first column Left goes to the last column of the row above,
/// from the first row to the last cell (not while repeating); in the last column Right goes to the
/// first column of the next row, from the last row to the first (not while repeating). Every input
/// is taken while logical input 2 is held.
class on_box_menu_reject_shift : public on_menu_reject_shift {
 public:
  using on_menu_reject_shift::on_menu_reject_shift;
  menu2::Input_ID operator()(menu2::CMenu2& menu, menu2::Input_ID code, bool repeat,
                             bool from_pointer) override;
};

/// Strict weak order of the list: group, then called units last, then the three computer flags set
/// first, then the race key (variant, then race, unsigned), equal keys by id.
bool status_order(const unit_t& a, const unit_t& b);
/// The cells' size for the layout rectangle's size and the base scale: width and height.
std::pair<float, float> status_cell_size(int32_t layout_width, int32_t layout_height, double base_scale);
/// The panels' frame value for the base scale: 0.9 + (s - 1) / 0.2 x 0.1, held to 0.9..1.0.
float status_frame_value(double base_scale);

/// Pushes the list on the main phase at the position; empty when it failed.
std::shared_ptr<pc_all_status_phase_t> push_status_list(pc_main_phase_t& main, const asp_src_t& position);

}  // namespace kestrin::battle
