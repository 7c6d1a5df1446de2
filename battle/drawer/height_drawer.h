#pragma once
// The ground height of the cell under the grid cursor, shown in the bottom
// left of the screen as a number with two decimals made of digit pictures:
// heights in steps of 2.5 world units above the lowest ground of the field.

#include <cstdint>
#include <vector>

#include "battle/drawer/image.h"
#include "battle/system/battle_drawer.h"

namespace kestrin::battle {

struct image_record_t;

/// The height display's two numbers.
struct height_value_t {
  uint32_t integer = 0;
  /// Hundredths, 0 to 99.
  uint32_t fraction = 0;
};

/// The number shown for a height over the lowest ground: round-half-even((height - lowest) / 2.5 ×
/// 100), not below 0; a value that is not finite shows 0.00.
height_value_t height_value(float height, float lowest);

/// The battle's height display.
class height_drawer_t : public drawer_t {
 public:
  /// The battle image records of the digits 0 to 9, the decimal mark and the unit mark.
  static constexpr int32_t first_digit_image = 126;
  static constexpr int32_t label_image = 136;
  static constexpr int32_t unit_image = 137;
  /// A record's width counts this much of its rectangle.
  static constexpr float width_factor = 0.8f;
  /// World units of one shown unit.
  static constexpr float height_unit = 2.5f;
  /// The baseline stands this many design pixels over the layout's bottom.
  static constexpr double baseline_lift = 8.0;
  /// Design pixels the integer digits shift right per layout scale above 1.
  static constexpr float integer_shift = 24.0f;

  /// Hidden; looks up its records once.
  height_drawer_t(const drawer_args_t& args, system_t* owner);
  /// Stores the height; a different one raises the version (the base's, 1 when built; skipping 0).
  void set_height(float value);
  bool wants_draw(int32_t pass, int32_t a, int32_t b) override;
  void draw(draw_context_t& context, int32_t pass, int32_t a, int32_t b) override;
  /// Lays the pictures out for the height (the version is taken as built).
  void rebuild();
  /// The lowest ground of the battle's grid (0 without a battle).
  float lowest_ground() const;

  system_t* owner = nullptr;
  float height = 0.0f;
  int32_t built_version = 0;
  float label_width = 0.0f;
  float digit_width = 0.0f;
  std::vector<const image_record_t*> digit_records;
  std::vector<image_t> integer_digits;
  image_t label;
  std::vector<image_t> fraction_digits;
  image_t unit_mark;

 private:
  // The battle's readout version last taken over.
  int32_t taken_readout_ = 0;
  bool label_made_ = false, unit_made_ = false;
};

}  // namespace kestrin::battle
