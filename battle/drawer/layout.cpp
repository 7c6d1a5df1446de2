// The drawers' layout helpers.
#include "battle/drawer/layout.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "app/dx/D3DFont.h"
#include "battle/system/helpers.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "field/CameraTarget.h"
#include "platform/win32/CodePage.h"

namespace kestrin::battle {

namespace {

// The line height is this many font heights.
constexpr double layout_line_spacing = 1.4;
// Two angles closer than this (0.01 degree, in radians) are equal.
constexpr double layout_angle_tolerance = 0.00017453292519943296;
constexpr double layout_two_pi = 6.283185307179586;

// The colour of a tag's six hex digits; none when the bracket does not hold exactly six.
bool layout_parse_tag(const std::string& text, size_t open, size_t close, uint32_t& rgb) {
  // The arguments are the indices of the two brackets, with close after open. For "[ff8000]" they
  // are 0 and 7, which leaves six characters.
  if (close - open - 1 != 6) return false;
  uint32_t value = 0;
  for (size_t i = open + 1; i < close; ++i) {
    const char c = text[i];
    uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<uint32_t>(c - 'A' + 10);
    else
      return false;
    value = value << 4 | digit;
  }
  // Written only once all six digits are valid, so a failed parse leaves the caller's value alone.
  // The first digit ends up highest, which matches the order colour_tag writes.
  rgb = value;
  return true;
}

// Sets a camera component's target and move time; the current value too at FLT_MAX.
void layout_aim_component(field::camera_target_t* camera, int component, float value, float time) {
  // A NaN value or time leaves the camera untouched.
  if (!camera || std::isnan(value) || std::isnan(time)) return;
  auto orbit_of = [component](graphic::raw_camera_t& c) -> float& {
    return component == field::camera_target_t::kYaw     ? c.orbit.x
           : component == field::camera_target_t::kPitch ? c.orbit.y
                                                         : c.orbit.z;
  };
  orbit_of(camera->target_for_write()) = value;
  graphic::raw_camera_t current = camera->current();
  // The flag is only raised here, never lowered, and it compares with the current value from
  // before the jump below. A target equal to the current value therefore starts no movement.
  if (orbit_of(current) != value) camera->moving = true;
  // The lower bound keeps the stored time above zero even for a time of 0 or less.
  camera->speeds[component] = std::max(time, FLT_MIN);
  if (time >= FLT_MAX) orbit_of(camera->current_for_write()) = value;
}

}  // namespace

// ---- texts ----

std::string colour_tag(uint32_t argb) {
  char tag[16];
  std::snprintf(tag, sizeof tag, "[%02x%02x%02x]", (argb >> 16) & 0xffu, (argb >> 8) & 0xffu, argb & 0xffu);
  return tag;
}

const std::string& no_begin_chars() {
  // Converted on the first call and kept, so that the set is in the same encoding as the texts it
  // is compared with.
  static const std::string set = win32::Utf8ToAnsi(
      "’”′″、。々〉》」』】〕ぁぃぅぇぉっゃゅょゎ゛゜ゝゞァィゥェォッャュョヮヵヶ・ーヽヾ！％），．：；？］｝"
      "‥");
  return set;
}

const std::string& no_end_chars() {
  static const std::string set = win32::Utf8ToAnsi("　‘“〈《「『【〔（［｛");
  return set;
}

size_t char_bytes(const std::string& text, size_t at) {
  // Gives 0 at or past the end, so a loop that steps by this result has to check the end itself.
  if (at >= text.size()) return 0;
  return win32::IsDBCSLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

bool in_char_set(const std::string& set, const char* begin, const char* end) {
  if (!begin || end <= begin) return false;
  const size_t length = static_cast<size_t>(end - begin);
  // Character by character, so a trail byte never matches a single-byte character.
  for (size_t at = 0; at < set.size();) {
    // Both the length and the bytes must agree, so a range of two single-byte characters matches
    // neither of them.
    const size_t n = char_bytes(set, at);
    if (n == length && set.compare(at, n, begin, length) == 0) return true;
    at += n;
  }
  return false;
}

std::vector<wrapped_line_t> wrap_text_lines(const std::string& text, int32_t width, int32_t top,
                                            int32_t font_height, const text_measure_t& measure) {
  std::vector<wrapped_line_t> lines;
  if (text.empty()) return lines;
  // Two colours are tracked: the one in force at the current character and the one the current
  // line began with. For "[ff0000]AB" broken before B, the first line keeps its own tag from the
  // text, and the second gets "[ff0000]" put in front.
  uint32_t colour = wrap_default_colour, line_colour = wrap_default_colour;
  int32_t y = top, line_height = 0;
  size_t line_start = 0;
  // The start of the last plain character on the line (for the no-end rule); none at a line start.
  size_t previous = std::string::npos;

  // Cuts the line at end and starts the next at next_start; the two differ when a line break in
  // the text is to be dropped. The tags and control codes inside the line are copied unchanged.
  auto end_line = [&](size_t end, size_t next_start) {
    wrapped_line_t line;
    // A line that starts coloured carries its colour's tag, so a colour goes on across breaks.
    if (line_colour != wrap_default_colour) line.text = colour_tag(line_colour);
    line.text.append(text, line_start, end - line_start);
    line.y = y;
    lines.push_back(std::move(line));
    line_colour = colour;
    // The height stays 0 until a character with a measured height has been seen, so line breaks
    // ahead of the first one do not move the top.
    y += line_height;
    line_start = next_start;
    previous = std::string::npos;
  };

  size_t at = 0;
  while (at < text.size()) {
    // This index always rests on the first byte of a character. That matters in CP932, where the
    // backslash and both opening brackets tested below can also occur as trail bytes.
    const char c = text[at];
    if (c == '\r' || c == '\n') {
      // A carriage return with its line feed is one break; either of them alone is one too.
      const size_t skip = c == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
      end_line(at, at + skip);
      at += skip;
      continue;
    }
    if (c == '\\' && at + 1 < text.size() && text[at + 1] == 'n') {
      end_line(at, at + 2);
      at += 2;
      continue;
    }
    if (c == '[') {
      const size_t close = text.find(']', at + 1);
      uint32_t rgb = 0;
      // Empty brackets return to the default colour. Tags take no part in the line-break rules,
      // because they are skipped before the previous character is recorded.
      if (close != std::string::npos && close == at + 1) {
        colour = wrap_default_colour;
        at = close + 1;
        continue;
      }
      if (close != std::string::npos && layout_parse_tag(text, at, close, rgb)) {
        colour = wrap_default_colour | rgb;
        at = close + 1;
        continue;
      }
      // Not a tag: plain text.
    }
    if (c == '{') {
      const size_t close = text.find('}', at + 1);
      // A brace without its closing partner falls through and is treated as plain text.
      if (close != std::string::npos) {
        at = close + 1;
        continue;
      }
    }
    const size_t n = char_bytes(text, at);
    // Measures the whole line so far including this character, not the character alone, so the
    // width is that of the text as it will stand on the line.
    const win32::SIZE size = measure(text.data() + line_start, text.data() + at + n);
    if (size.cy != 0) line_height = static_cast<int32_t>(std::trunc(font_height * layout_line_spacing));
    const char* here = text.data() + at;
    // A break needs something before it on the line, so a box narrower than one character still
    // moves forward. A character that may not begin a line stays and sticks out over the width.
    if (size.cx > width && at > line_start && !in_char_set(no_begin_chars(), here, here + n)) {
      size_t cut = at;
      // The earlier cut is taken only if it leaves something on the line. When C overflows in
      // "AB「C", the line ends after B and the next one is "「C".
      if (previous != std::string::npos && previous > line_start) {
        const char* before = text.data() + previous;
        if (in_char_set(no_end_chars(), before, before + char_bytes(text, previous))) cut = previous;
      }
      end_line(cut, cut);
    }
    previous = at;
    at += n;
  }
  // The rest of the text becomes the last line; a text that ends in a line break gets no empty
  // line after it.
  if (line_start < text.size()) end_line(text.size(), text.size());
  return lines;
}

void draw_text_in_colour(D3DFont& font, uint32_t colour, float x, float y, const float* offsets,
                         uint32_t count, const std::string& text) {
  const uint32_t saved = font.DefaultColor;
  // This field is zeroed and not put back, unlike the default colour, which is restored below.
  font.OneShotColor = 0;
  font.DefaultColor = colour;
  static const float origin[2] = {0, 0};
  // Without offsets a single zero pair is used and the given count is ignored.
  font.Draw(x, y, offsets ? offsets : origin, offsets ? count : 1, text.data(), text.data() + text.size());
  font.DefaultColor = saved;
}

void draw_wrapped_text(D3DFont* font, const win32::RECT& area, const std::string& text) {
  if (!font || text.empty()) return;
  // A GDI font height may be negative, which asks for a character height instead of a cell height,
  // so the sign is dropped.
  const int32_t height = std::abs(static_cast<int32_t>(font->LogFont.lfHeight));
  auto measure = [font](const char* begin, const char* end) {
    win32::SIZE size{0, 0};
    font->MeasureText(&size, begin, end);
    return size;
  };
  // Only the left, top and right of the area are used; lines below its bottom are still drawn.
  for (const wrapped_line_t& line : wrap_text_lines(text, area.right - area.left, area.top, height, measure))
    draw_text_in_colour(*font, wrap_default_colour, static_cast<float>(area.left), static_cast<float>(line.y),
                        nullptr, 0, line.text);
}

measured_text_t::measured_text_t(std::string t, std::shared_ptr<D3DFont> f)
    : text(std::move(t)), font(std::move(f)) {
  // Without a font the width and height stay 0. With one, the text is measured as a whole and is
  // not wrapped.
  if (!font) return;
  win32::SIZE size{0, 0};
  font->MeasureText(&size, text.data(), text.data() + text.size());
  width = size.cx;
  height = size.cy;
}

void text_record_t::clear() { *this = text_record_t(); }

// The rule is the unit's own; the drawers ask it under this name.
std::string unit_display_name(const unit_t& unit) { return unit.name(); }

// ---- digit runs ----

void decimal_digits(std::vector<int32_t>& out, uint32_t value) {
  // The test comes after the first step so that 0 still gives a digit. 305 is appended as 5, 0, 3,
  // behind whatever the vector already holds.
  do {
    out.push_back(static_cast<int32_t>(value % 10));
    value /= 10;
  } while (value != 0);
}

void digit_sources(std::vector<image_source_t>& out, const std::vector<int32_t>& digits, float scale, float x,
                   float y, float advance, const std::vector<const image_record_t*>& records) {
  float step = scale * advance;
  // For a run that ends at the position, the start is moved left and the step made positive. Three
  // digits at x = 100 with scale 1 and advance -10 give a step of 10 and a start of 100 - (30 -
  // 10) = 80, so they stand at 80, 90 and 100.
  if (advance <= 0.0f) {
    step = -(scale * advance);
    x -= static_cast<float>(digits.size()) * step + advance;
  }
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    const int32_t digit = *it;
    // A digit out of range or without a record still adds an empty source and still takes its
    // step, so the other digits keep their places and their indices.
    const image_record_t* record = digit >= 0 && static_cast<size_t>(digit) < records.size()
                                       ? records[static_cast<size_t>(digit)]
                                       : nullptr;
    image_source_t source;
    source.set_from_record(-scale, record, x, y);
    out.push_back(std::move(source));
    x += step;
  }
}

std::vector<image_source_t> number_sources(uint32_t value, float scale, float x, float y, float advance,
                                           const std::vector<const image_record_t*>& records) {
  std::vector<int32_t> digits;
  decimal_digits(digits, value);
  std::vector<image_source_t> out;
  digit_sources(out, digits, scale, x, y, advance, records);
  return out;
}

// ---- angles ----

namespace {

// The value brought into [0, period) in double precision: NaN when either is NaN or the period
// infinite, 0 for a period of 0 or less, 0 for -infinity and the period for +infinity.
double layout_wrap_positive(double value, double period) {
  if (std::isnan(value) || std::isnan(period) || std::isinf(period)) return std::nan("");
  if (period <= 0.0) return 0.0;
  if (std::isinf(value)) return value < 0.0 ? 0.0 : period;
  // Adds enough whole periods to make the value positive: -1 with a period of 6.28 becomes 5.28.
  // An exact negative multiple comes out as one full period, which the fmod below turns into 0.
  if (value < 0.0) value += (std::floor(-value / period) + 1.0) * period;
  return std::fmod(value, period);
}

}  // namespace

bool angles_equal(float a, float b) {
  double x = layout_wrap_positive(a, layout_two_pi);
  const double y = layout_wrap_positive(b, layout_two_pi);
  // Keeps the difference from going negative. Adding pi then moves a difference near 0 or near a
  // full turn to the middle of the range, away from the wrap. For 0.00005 and two pi less 0.00005,
  // the difference is 0.0001 and the angles count as equal. With a NaN angle the comparison fails,
  // so the answer is false.
  if (y > x) x += layout_two_pi;
  return std::fabs(layout_wrap_positive(x - y + M_PI, layout_two_pi) - M_PI) < layout_angle_tolerance;
}

// ---- small accessors ----

std::pair<int32_t, uint8_t> front_or_none(const std::deque<std::pair<int32_t, uint8_t>>& queue) {
  return queue.empty() ? std::pair<int32_t, uint8_t>(-1, 0) : queue.front();
}

// False leaves the word as it is: a bit 3 that is already set is not cleared.
uint32_t with_flag_bit3(uint32_t flags, bool on) { return on ? flags | 8u : flags; }

void clear_int(int32_t& value) { value = 0; }

// ---- camera targets ----

void set_camera_yaw(field::camera_target_t* camera, float value, float time) {
  layout_aim_component(camera, field::camera_target_t::kYaw, value, time);
}

void set_camera_pitch(field::camera_target_t* camera, float value, float time) {
  layout_aim_component(camera, field::camera_target_t::kPitch, value, time);
}

void set_camera_distance(field::camera_target_t* camera, float value, float time) {
  layout_aim_component(camera, field::camera_target_t::kDistance, value, time);
}

}  // namespace kestrin::battle
