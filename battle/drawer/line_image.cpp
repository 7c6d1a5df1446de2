/*
 * Turns an image record into a picture for a menu line: the constructor measures the record's
 * rectangle and builds the image once, and every later draw just places, scales and draws it.
 */
#include "battle/drawer/line_image.h"

#include <algorithm>
#include <cmath>

#include "battle/drawer/drawer_bases.h"
#include "foundation/FileKind.h"

namespace kestrin::battle {

record_line_image_t::record_line_image_t(const image_record_t* record) {
  // Leaves both sizes at 0 and the image without a source, which draw takes as nothing to show.
  if (!record || record->texture.empty()) return;
  picture_width = std::fabs(record->rectangle[2] - record->rectangle[0]);
  picture_height = std::fabs(record->rectangle[3] - record->rectangle[1]);
  image_source_t source;
  // Anchored at its top-left corner: the line places it.
  source.set(GetFilePath(file_kind::kBitmap, record->texture.c_str()), 0.0f, 0.0f, 0.0f, 0.0f,
             record->rectangle[0], record->rectangle[1], record->rectangle[2], record->rectangle[3], 1.0f);
  image = image_t(source);
}

void record_line_image_t::draw(float left, float top, float width, float height) {
  if (!(picture_width > 0.0f) || !(picture_height > 0.0f) || !image.source) return;
  // The smaller ratio keeps the proportions: a 64 by 32 picture in a 20 by 20 square gets
  // min(0.3125, 0.625) and covers 20 by 10.
  const float scale = std::min(width / picture_width, height / picture_height);
  if (!(scale > 0.0f)) return;
  image.set_position(left, top);
  image.set_scale(scale);
  image.draw(true);
}

std::shared_ptr<line_image_t> base_battle_drawers_t::make_line_image(system_t& /*battle*/,
                                                                     const image_record_t* record) {
  return std::make_shared<record_line_image_t>(record);
}

}  // namespace kestrin::battle
