#pragma once
// Small pieces the battle's drawers share: marked-up text wrapped to a box
// by the Japanese line-break rules, colour tags, rows of digit pictures,
// measured texts, and the camera target calls.

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "battle/drawer/image.h"
#include "platform/d3dx9/D3DXMath.h"
#include "platform/gdiplus/GdiText.h"
#include "platform/win32/Window.h"

class D3DFont;

namespace kestrin::field {
class camera_target_t;
}

namespace kestrin::battle {

class system_t;
class unit_t;
struct image_record_t;

// ---- texts ----

/// The default colour of wrapped text (opaque black).
inline constexpr uint32_t wrap_default_colour = 0xff000000u;

/// "[rrggbb]" of the low 24 bits of an ARGB colour (alpha is not written).
std::string colour_tag(uint32_t argb);

/// The characters that may not begin a line, and those that may not end one (CP932).
const std::string& no_begin_chars();
const std::string& no_end_chars();

/// Whether the character [begin, end) is one of the set's characters; the whole set is searched,
/// character by character.
bool in_char_set(const std::string& set, const char* begin, const char* end);

/// The bytes of the character at `at` of a CP932 text: 2 for a lead byte with its trail byte, else
/// 1 (a lone lead byte at the end counts as one).
size_t char_bytes(const std::string& text, size_t at);

/// One line of wrapped text: its text (with the colour tag it starts in, when not black) and its
/// top.
struct wrapped_line_t {
  std::string text;
  int32_t y = 0;
};
/// The size a range of text takes with a font.
using text_measure_t = std::function<win32::SIZE(const char* begin, const char* end)>;

/// The lines of a marked-up text wrapped to a width: "\n", "\r\n" and the two characters "\" "n"
/// end lines, "[rrggbb]" and "[]" set the colour (carried to the next line), "{...}" is a control
/// code; a line too wide ends before the character that overflows, unless that one may not begin
/// a line, and before the character before it when that one may not end a line.
std::vector<wrapped_line_t> wrap_text_lines(const std::string& text, int32_t width, int32_t top,
                                            int32_t font_height, const text_measure_t& measure);

/// Draws a text inside an area (left, top, right, bottom), wrapped to its width.
void draw_wrapped_text(D3DFont* font, const win32::RECT& area, const std::string& text);

/// Draws a text with a font in a colour, once at each offset pair given (none: at (x, y)); the
/// font's own colour is left as it was.
void draw_text_in_colour(D3DFont& font, uint32_t colour, float x, float y, const float* offsets,
                         uint32_t count, const std::string& text);

/// A text with its font and measured size.
struct measured_text_t {
  measured_text_t() = default;
  measured_text_t(std::string text, std::shared_ptr<D3DFont> font);

  std::string text;
  std::shared_ptr<D3DFont> font;
  int32_t width = 0, height = 0;
  int32_t values[2] = {0, 0};
};

/// A caption's text record.
struct text_record_t {
  /// Empty text, zeros, the last double NaN.
  void clear();

  std::string text;
  int32_t value = 0;
  int32_t zeros[4] = {0, 0, 0, 0};
  int32_t second = 0;
  double time = 0.0;
  double until = std::numeric_limits<double>::quiet_NaN();
};

/// The unit's display name: its "btlUnit" record's name, or battle text 2 ("???") without one.
std::string unit_display_name(const unit_t& unit);

// ---- digit runs ----

/// Appends the decimal digits of the value, least significant first (0 gives one 0).
void decimal_digits(std::vector<int32_t>& out, uint32_t value);
/// One picture source per digit, most significant first from the left: a positive advance starts
/// at the position, an advance of 0 or less ends the run there; each digit is drawn from its
/// record at the negated scale (corners unrounded). A digit without a record shows nothing.
void digit_sources(std::vector<image_source_t>& out, const std::vector<int32_t>& digits, float scale, float x,
                   float y, float advance, const std::vector<const image_record_t*>& records);
/// The digit run of a value.
std::vector<image_source_t> number_sources(uint32_t value, float scale, float x, float y, float advance,
                                           const std::vector<const image_record_t*>& records);

// ---- angles ----

/// Whether two angles (radians) are equal within 0.01 degree.
bool angles_equal(float a, float b);

// ---- small accessors ----

/// The first pair, or (-1, 0) when the queue is empty.
std::pair<int32_t, uint8_t> front_or_none(const std::deque<std::pair<int32_t, uint8_t>>& queue);
/// A copy of the first element, empty when the queue is empty.
template <class T>
std::shared_ptr<T> front_or_empty(const std::deque<std::shared_ptr<T>>& queue) {
  return queue.empty() ? nullptr : queue.front();
}
/// The flag word with bit 3 set when the bool is true.
uint32_t with_flag_bit3(uint32_t flags, bool on);
/// Stores 0.
void clear_int(int32_t& value);

// ---- camera targets ----

/// Aims a component of the camera at a value over a move time (at least FLT_MIN); FLT_MAX or more
/// also sets the current value at once. Nothing without a camera.
void set_camera_yaw(field::camera_target_t* camera, float value, float time);
void set_camera_pitch(field::camera_target_t* camera, float value, float time);
void set_camera_distance(field::camera_target_t* camera, float value, float time);

}  // namespace kestrin::battle
