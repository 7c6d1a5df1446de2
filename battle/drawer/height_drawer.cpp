// The height display.
#include "battle/drawer/height_drawer.h"

#include <algorithm>
#include <cmath>

#include "app/Startup.h"
#include "battle/drawer/layout.h"
#include "battle/system/collision.h"
#include "battle/system/formulas.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "engine/RenderStateScope.h"

namespace kestrin::battle {

namespace {

// The display's pictures are looked up quietly: a table without them shows nothing, as the
// battles of data that has no height display do.

// The most hundredths shown: far past any field, well inside 32 bits.
constexpr double height_display_limit = 999999999.0;

float height_record_width(const image_record_t* record) {
  if (!record) return 0.0f;
  const float width = (record->rectangle[2] - record->rectangle[0]) * height_drawer_t::width_factor;
  return std::isfinite(width) ? width : 0.0f;
}

// A picture of a record moved to a point (made the first time), or an empty one without the record.
void height_place(image_t& image, bool& made, int32_t id, float scale, float x, float y) {
  if (!made) {
    made = true;
    image_source_t source;
    source.set_from_record(scale, find_image_record(id), 0.0f, 0.0f);
    image = image_t(source);
  }
  image.set_position(x, y);
}

}  // namespace

height_value_t height_value(float height, float lowest) {
  const double above = (static_cast<double>(height) - static_cast<double>(lowest)) /
                       static_cast<double>(height_drawer_t::height_unit) * 100.0;
  if (!std::isfinite(above)) return {};
  const double v = std::clamp(std::nearbyint(above), 0.0, height_display_limit);
  const uint32_t hundredths = static_cast<uint32_t>(v);
  return {hundredths / 100, hundredths % 100};
}

height_drawer_t::height_drawer_t(const drawer_args_t& args, system_t* owner_)
    : drawer_t(args), owner(owner_) {
  visible = false;
  version = 1;
  for (int32_t digit = 0; digit < 10; ++digit)
    digit_records.push_back(find_image_record(first_digit_image + digit));
  label_width = height_record_width(find_image_record(label_image));
  digit_width = height_record_width(digit_records[0]);
}

void height_drawer_t::set_height(float value) {
  if (value == height) return;
  height = value;
  if (++version == 0) version = 1;
}

float height_drawer_t::lowest_ground() const {
  if (!owner || !owner->collision) return 0.0f;
  return std::min(owner->collision->height_bounds[0], owner->collision->height_bounds[1]);
}

bool height_drawer_t::wants_draw(int32_t pass, int32_t a, int32_t /*b*/) {
  if (!(visible && a == 0 && pass == 1)) return false;
  // The battle's cursor keeps the height of its cell; a new one is taken over here.
  if (owner && owner->height_readout.version != taken_readout_) {
    taken_readout_ = owner->height_readout.version;
    set_height(owner->height_readout.height);
  }
  if (built_version != version) rebuild();
  return true;
}

void height_drawer_t::rebuild() {
  built_version = version;
  const float s = static_cast<float>(g_screenScale);
  const float y0 =
      static_cast<float>(std::nearbyint(static_cast<double>(g_screenRect.bottom) - baseline_lift * s));
  const float x0 = static_cast<float>(
      std::nearbyint(static_cast<double>((2.0f * digit_width + label_width) * s) + g_screenRect.left));
  height_place(label, label_made_, label_image, s, x0, y0);
  height_place(unit_mark, unit_made_, unit_image, s, (2.0f * digit_width + 0.5f * label_width) * s + x0, y0);

  const height_value_t value = height_value(height, lowest_ground());
  std::vector<int32_t> fraction;
  decimal_digits(fraction, value.fraction);
  if (fraction.size() < 2) fraction.push_back(0);  // least significant first: the leading 0
  std::vector<image_source_t> sources;
  digit_sources(sources, fraction, s, (0.5f * label_width + digit_width) * s + x0, y0, digit_width,
                digit_records);
  fraction_digits.clear();
  for (const image_source_t& source : sources) fraction_digits.emplace_back(source);

  sources.clear();
  std::vector<int32_t> integer;
  decimal_digits(integer, value.integer);
  digit_sources(sources, integer, s, x0 - 0.5f * label_width * s + (s - 1.0f) * integer_shift, y0,
                -digit_width, digit_records);
  integer_digits.clear();
  for (const image_source_t& source : sources) integer_digits.emplace_back(source);
}

void height_drawer_t::draw(draw_context_t& context, int32_t /*pass*/, int32_t /*a*/, int32_t /*b*/) {
  context.engage();
  graphic::render_state_scope_t no_depth(D3DRS_ZENABLE, 0);
  label.draw(true);
  unit_mark.draw(true);
  for (image_t& digit : fraction_digits) digit.draw(true);
  for (image_t& digit : integer_digits) digit.draw(true);
}

}  // namespace kestrin::battle
