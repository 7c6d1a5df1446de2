#pragma once
// The picture of a battle image record drawn inside a menu line: the record's
// rectangle of its texture, scaled to fit the line's square and drawn at its
// top-left corner.

#include <memory>

#include "battle/drawer/image.h"
#include "battle/system/battle_drawer.h"
#include "battle/system/tables.h"

namespace kestrin::battle {

/// A record's picture for a menu line; a record without a picture draws nothing.
class record_line_image_t : public line_image_t {
 public:
  explicit record_line_image_t(const image_record_t* record);
  void draw(float left, float top, float width, float height) override;

  /// The picture's size in texture pixels (0 without one).
  float picture_width = 0.0f;
  float picture_height = 0.0f;
  image_t image;
};

}  // namespace kestrin::battle
