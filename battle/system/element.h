#pragma once
// Positional reading of battle data elements (tagged values): leaves with
// their defaults, cells and rectangles given as arrays or as objects.

#include <cstdint>
#include <string>

#include "battle/system/grid.h"
#include "foundation/deserialize.h"

namespace kestrin::battle {

using kestrin::deserialize::array_t;
using kestrin::deserialize::value_t;

/// A leaf as a number; text holding a whole number converts too. The
/// default for a missing, non-leaf or non-convertible element.
int32_t element_int(const value_t* v, int32_t def);
uint32_t element_uint(const value_t* v, uint32_t def);
float element_float(const value_t* v, float def);
double element_double(const value_t* v, double def);
bool element_bool(const value_t* v, bool def);
/// True when the element reads as a number (or a text holding one).
bool element_is_number(const value_t* v);

/// A rectangle as read from an element, before it is normalised.
struct raw_rect_t {
  int32_t x1 = 0;
  int32_t y1 = 0;
  int32_t x2 = 0;
  int32_t y2 = 0;
};

/// [x, y] or {"x", "y"}; a missing part keeps the default's part.
field::grid_2 read_cell_element(const value_t* v, field::grid_2 def);
/// [x1, y1, x2, y2], [x, y] (fewer than three elements: one cell) or
/// {"x1", "y1", "x2", "y2"}; each part defaults to def.
raw_rect_t read_rect_element(const value_t* v, int32_t def);

/// Walks the elements of one command array in order; past the end every
/// read gives null (the field's default).
class element_cursor_t {
 public:
  explicit element_cursor_t(const array_t* elements, size_t start = 0) : elements_(elements), at_(start) {}
  /// The next element, or null past the end.
  const value_t* next() {
    if (!elements_ || at_ >= elements_->size()) return nullptr;
    return &(*elements_)[at_++];
  }
  int32_t next_int(int32_t def) { return element_int(next(), def); }
  uint32_t next_uint(uint32_t def) { return element_uint(next(), def); }
  float next_float(float def) { return element_float(next(), def); }
  double next_double(double def) { return element_double(next(), def); }
  bool next_bool(bool def) { return element_bool(next(), def); }

 private:
  const array_t* elements_;
  size_t at_;
};

}  // namespace kestrin::battle
