#pragma once
// What the battle asks of the marks its drawer maker makes: the popups over
// the units (texts that fade out) and the affinity display that marks every
// unit a chosen skill could affect. The defaults here record what they are
// given and draw nothing.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "battle/system/grid.h"
#include "battle/system/unit_drawers.h"

namespace kestrin::battle {

class system_t;
class unit_t;
struct skill_record_t;

/// What a popup over a unit is made with.
struct unit_popup_args_t {
  /// 1: the styled fonts; any other value the plain ones.
  int32_t style = 0;
  std::shared_ptr<unit_t> owner;
  std::string text;
  grid_position_t position;
  /// A raise of the point on the screen (0: none).
  float screen_lift = 0.0f;
  /// The font size; NaN: 32 × the layout scale.
  float size = std::numeric_limits<float>::quiet_NaN();
};

/// A popup in the battle's drawer list; the battle adds a unit's next texts to its live popup.
class unit_popup_t : public auto_drawer_t {
 public:
  /// The unit the popup belongs to.
  virtual const unit_t* popup_owner() const = 0;
  /// Adds the lines of a text to the live popup.
  virtual void add_text(const std::string& text) = 0;
};

/// The battle's affinity display: the subject unit and skill whose kind factors are shown over
/// the units the skill could affect, while shown. The default keeps what it is given.
class affinity_marks_t {
 public:
  virtual ~affinity_marks_t() = default;
  /// The subject (may be empty) and its skill: the id (0: the unit's default action) and the
  /// record (used when its id matches, may be null).
  virtual void set_subject(const std::shared_ptr<unit_t>& unit, int32_t skill_id,
                           const skill_record_t* /*skill*/) {
    subject_unit = unit;
    subject_skill = skill_id;
  }
  /// Shows or hides the markers; a change rebuilds them.
  virtual void set_shown(bool on) { shown = on; }
  /// Drops the markers and, while shown, makes them anew.
  virtual void rebuild() {}

  bool shown = false;
  std::weak_ptr<unit_t> subject_unit;
  int32_t subject_skill = 0;
};

}  // namespace kestrin::battle
