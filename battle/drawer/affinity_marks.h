#pragma once
// The affinity markers: while the player looks at a unit or picks a skill,
// every unit the skill could affect shows over its head by how many percent
// the kinds of attacker, skill and target and the terrain raise or lower the
// effect, as a sign, digits and a percent picture.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/drawer/drawer_bases.h"
#include "battle/drawer/image.h"
#include "battle/system/mark_seams.h"

namespace kestrin::battle {

/// One marker: a signed percentage centred over a unit.
class affinity_drawer_t : public tri_position_drawer_t {
 public:
  /// The digit records, plus, minus and percent of a font.
  struct font_t {
    int32_t first_digit = 0;
    int32_t plus = 0, minus = 0, percent = 0;
    std::vector<const image_record_t*> digits;
    /// 0.8 × the source width of the digit zero.
    float advance = 0.0f;
  };
  /// Font 0 (negative factors) and font 1.
  static constexpr int32_t font_ids[2][4] = {{113, 123, 124, 125}, {100, 110, 111, 112}};
  /// The group's scale per layout scale.
  static constexpr float group_scale = 0.875f;

  explicit affinity_drawer_t(system_t* battle);
  /// After every plain mark: depth - 1 within [-1, -0].
  float key() const override { return std::clamp(depth - 1.0f, -1.0f, -0.0f); }
  /// Sets the factor and the font (1 for a factor ≥ 0); a change advances the version.
  void set_factor(float value);
  bool wants_draw(int32_t pass, int32_t a, int32_t b) override;
  void draw(draw_context_t& context, int32_t pass, int32_t a, int32_t b) override;
  void on_moved(const int32_t (&old_pixel)[2], const D3DXVECTOR3& point, float dx, float dy) override;
  /// The digits shown: rhe(|factor| × 100).
  uint32_t shown_number() const;

  float factor = 0.0f;
  int32_t font = 1;
  int32_t marker_version = 1;
  int32_t laid_out_version = 0;
  font_t fonts[2];
  image_t sign;
  std::vector<image_t> digits;
  image_t percent;

 private:
  void lay_out();
  void advance_version();
};

/// The battle's affinity display: one marker per unit the subject's skill could affect, in the
/// battle's drawer list while shown.
class affinity_display_t : public affinity_marks_t {
 public:
  /// Targets every side but the subject's; the subject's side only.
  static constexpr uint32_t other_sides = 0x20000000u;
  static constexpr uint32_t own_side = 0x10000000u;
  /// The skill's second option word: groups 0 and 1 dropped in a battle with a mode value.
  static constexpr uint32_t mode_drops_groups = 0x400u;

  explicit affinity_display_t(system_t* battle) : system(battle) {}
  void set_subject(const std::shared_ptr<unit_t>& unit, int32_t skill_id,
                   const skill_record_t* skill) override;
  void set_shown(bool on) override;
  void rebuild() override;

  /// The factor a target shows for the stored subject: rhe(100 v) / 100.
  float target_factor(const unit_t& target) const;

  system_t* system = nullptr;
  int32_t subject = 0;
  int32_t attack_kind = 0;
  bool flags[2] = {false, false};
  int32_t side = -1;
  uint32_t target_flags = other_sides;
  float factor_ground = 0.0f, factor_flying = 0.0f;
  std::vector<std::weak_ptr<affinity_drawer_t>> markers;
};

}  // namespace kestrin::battle
