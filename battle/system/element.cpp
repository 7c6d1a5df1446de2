/*
 * Turns tagged data elements into plain numbers, cells and rectangles, with the caller's default
 * wherever an element cannot be read. Each scalar reader first tries the leaf as text through
 * text_number and only then asks the value's own conversion. The cell and rectangle readers build
 * on element_int, directly for objects and through element_cursor_t for arrays.
 */
#include "battle/system/element.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kestrin::battle {

namespace {

namespace ds = kestrin::deserialize;

bool is_text_leaf(const value_t* v) {
  if (!v || !v->is_leaf() || !v->tag()) return false;
  uint8_t kind = ds::tag_kind(*v->tag());
  return kind == ds::kind_string || kind == ds::kind_table_string;
}

// A text holding a number, read whole ("12", "-3.5"); anything else fails.
bool text_number(const value_t* v, double& out) {
  if (!is_text_leaf(v)) return false;
  std::string text = v->to_string();
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod sets errno but does not clear it, so an old ERANGE would reject a good number. The end
  // test refuses trailing characters, as in "12abc"; "inf" passes and the integer readers clamp
  // it.
  errno = 0;
  double d = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || errno == ERANGE || std::isnan(d)) return false;
  out = d;
  return true;
}

// Casting a double outside T's range is undefined, so both limits are tested first. A NaN would
// slip past both tests, but text_number has already refused it.
template <typename T>
T clamp_to(double d) {
  if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(d);
}

}  // namespace

int32_t element_int(const value_t* v, int32_t def) {
  if (!v) return def;
  double d = 0;
  if (text_number(v, d)) return clamp_to<int32_t>(d);
  return v->as_int(def);
}

uint32_t element_uint(const value_t* v, uint32_t def) {
  if (!v) return def;
  double d = 0;
  // Negative text goes through int32_t to keep its bit pattern: "-1" gives 4294967295 instead of
  // clamping to 0.
  if (text_number(v, d)) return d < 0 ? static_cast<uint32_t>(clamp_to<int32_t>(d)) : clamp_to<uint32_t>(d);
  return v->as_uint(def);
}

float element_float(const value_t* v, float def) {
  if (!v) return def;
  double d = 0;
  if (text_number(v, d)) return static_cast<float>(d);
  return v->as_float(def);
}

double element_double(const value_t* v, double def) {
  if (!v) return def;
  double d = 0;
  if (text_number(v, d)) return d;
  return v->as_double(def);
}

bool element_bool(const value_t* v, bool def) {
  if (!v) return def;
  double d = 0;
  if (text_number(v, d)) return d != 0;
  return v->as_bool(def);
}

bool element_is_number(const value_t* v) {
  if (!v || !v->is_leaf()) return false;
  double d = 0;
  if (text_number(v, d)) return true;
  // A leaf that converts answers the same whatever the default.
  return v->as_double(0.0) == v->as_double(1.0);
}

field::grid_2 read_cell_element(const value_t* v, field::grid_2 def) {
  if (!v) return def;
  if (const array_t* a = v->as_array_or_null()) {
    // A short array leaves the rest alone: [5] with the default (1, 2) gives (5, 2).
    element_cursor_t c(a);
    def.x = c.next_int(def.x);
    def.y = c.next_int(def.y);
  } else if (const auto* o = v->as_object_or_null()) {
    auto x = o->find("x");
    auto y = o->find("y");
    if (x != o->end()) def.x = element_int(&x->second, def.x);
    if (y != o->end()) def.y = element_int(&y->second, def.y);
  }
  return def;
}

raw_rect_t read_rect_element(const value_t* v, int32_t def) {
  raw_rect_t r{def, def, def, def};
  if (!v) return r;
  if (const array_t* a = v->as_array_or_null()) {
    element_cursor_t c(a);
    // [3, 4] gives x1 = x2 = 3 and y1 = y2 = 4.
    if (a->size() < 3) {
      r.x1 = r.x2 = c.next_int(def);
      r.y1 = r.y2 = c.next_int(def);
    } else {
      r.x1 = c.next_int(def);
      r.y1 = c.next_int(def);
      r.x2 = c.next_int(def);
      r.y2 = c.next_int(def);
    }
  } else if (const auto* o = v->as_object_or_null()) {
    auto part = [&](const char* key, int32_t& out) {
      auto it = o->find(key);
      if (it != o->end()) out = element_int(&it->second, def);
    };
    part("x1", r.x1);
    part("y1", r.y1);
    part("x2", r.x2);
    part("y2", r.y2);
  }
  return r;
}

}  // namespace kestrin::battle
