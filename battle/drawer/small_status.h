#pragma once
// The framed panel that shows one unit's figures: its kind icon, name and
// grade, life and spirit with gauges, attack and mental, movement and its
// special abilities (with their descriptions on hover), and for player
// units two figures at the right edge of the screen. It is laid out once
// into texts and pictures and drawn from them until the unit, the place,
// the difficulty or the frame value changes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "battle/drawer/balloon.h"
#include "battle/drawer/image.h"
#include "battle/system/battle_drawer.h"
#include "menu/Menu2Appearance.h"

class D3DFont;

namespace kestrin::battle {

struct image_record_t;

/// The grade word: "格" and the kanji numeral for grades 1 to 10, else "格" and the grade in "%s %d".
std::string status_grade_word(int32_t grade);
/// The grade text of a player unit: the word, with "+d" or "-d" for a current grade above or below it
/// (texts 64, 65 and 66).
std::string status_grade_text(int32_t grade, int32_t current);
/// The gauge's fill length (pixels) for a value of a maximum on a track of the length; 0 below 1.
double status_gauge_fill(float value, float maximum, int32_t length);
/// The row colour of a value of a maximum: orange while value / maximum < 0.2, else white.
uint32_t status_value_colour(float value, float maximum);
/// Forgets the panel's text size, which is otherwise fixed at the first layout of the run (tests).
void forget_status_text_size();

/// The small status panel.
class small_status_drawer_t : public drawer_t {
 public:
  // ---- the looks ----
  static constexpr uint32_t name_colour = 0xff00ffa0u;
  static constexpr uint32_t white = 0xffffffffu;
  static constexpr uint32_t low_colour = 0xffffa040u;
  static constexpr uint32_t zero_colour = 0xff606060u;
  static constexpr uint32_t life_gauge_colour = 0xff46f188u;
  static constexpr uint32_t spirit_gauge_colour = 0xffaa95ffu;
  static constexpr uint32_t gauge_shadow_colour = 0xff000000u;
  static constexpr uint32_t gauge_track_colour = 0xffc01800u;
  static constexpr uint32_t outline_colour = 0xff000000u;
  /// A value below this share of its maximum shows orange.
  static constexpr float low_share = 0.2f;
  /// The panel keeps this many pixels from the layout's right and bottom edges.
  static constexpr float edge_gap = 20.0f;
  /// The frame's inset from the panel's corner, each side.
  static constexpr float frame_inset = 16.0f;
  // ---- the battle pictures ----
  static constexpr int32_t kind_icon_base = 200;
  static constexpr int32_t corner_image = 221;
  static constexpr int32_t count_icon = 222;
  static constexpr int32_t spirit_icon = 223;
  static constexpr int32_t first_digit_image = 138;
  /// The digit advance counts this share of the digit picture's width.
  static constexpr float digit_width_factor = 0.8f;
  /// The condition that raises the spirit income.
  static constexpr int32_t spirit_boost_condition = 973;

  small_status_drawer_t(const drawer_args_t& args, system_t* owner);
  ~small_status_drawer_t() override;

  void set_status_unit(const std::shared_ptr<unit_t>& unit) override;
  void set_position(float x, float y) override;
  std::pair<float, float> panel_size() override;
  void set_frame_value(float value) override;
  bool wants_draw(int32_t pass, int32_t a, int32_t b) override;
  void draw(draw_context_t& context, int32_t pass, int32_t a, int32_t b) override;

  /// Lays the panel out for its unit.
  void build();

  /// One laid-out text: its place is its top-left corner in screen pixels after placement.
  struct text_item_t {
    std::string text;
    int32_t x = 0, y = 0;
    uint32_t colour = 0;
    int32_t style = 0;
  };
  struct text_style_t {
    int32_t size = 0;
    int32_t line_height = 0;
    std::shared_ptr<D3DFont> font;
  };
  /// One of the two figures at the screen's right edge: an icon and a run of digits.
  struct figure_t {
    image_t icon;
    bool icon_made = false;
    std::vector<image_t> digits;
    void clear();
  };

  system_t* owner = nullptr;
  std::weak_ptr<unit_t> unit;
  std::optional<std::pair<float, float>> fixed_position;
  float size[2] = {0.0f, 0.0f};
  bool built = false;
  bool extras = true;
  float frame_value = 1.0f;
  std::unique_ptr<menu2::CStandardFrameAppearance> frame;
  menu2::AppearanceTransform frame_placement;
  std::vector<text_style_t> styles;
  std::vector<text_item_t> texts;
  std::vector<image_t> images;
  balloon_list_t hints;
  image_t corner;
  bool corner_made = false;
  figure_t figure_222, figure_223;
  int32_t difficulty_seen = 0x7fffffff;
  float digit_advance = 0.0f;
  std::vector<const image_record_t*> digit_records;
  /// The bottom edge of each row, from the panel's top.
  std::vector<int32_t> row_bottoms;
  /// The panel's top-left corner on the screen after the last layout.
  int32_t placed[2] = {0, 0};

 private:
  /// Adds a text on a row (-2 the last, -1 a new one), left- or (align > 0) right-aligned at x.
  void add_text(const std::string& text, int32_t row, int32_t align, uint32_t colour, float x);
  void add_gauge(float value, float maximum, uint32_t colour, float offset);
  void place_figures(const unit_t& shown, float top);
  void show_figure(figure_t& figure, uint32_t number, int32_t icon_id, float x, float y, float x_shift);
};

}  // namespace kestrin::battle
