/*
 * Implements a dynamic value whose kind tag says which storage counts: one 32-bit union for small
 * scalars, or one of four owning pointers for strings, arrays, maps and number holders. Copies
 * recurse through the payloads, while moves hand over the pointers and reset the source. The
 * conversions return new values and leave the original alone. They test a holder's exact type
 * before reading it, because the holder readers throw on a mismatch.
 */
#include "foundation/variant.h"

#include <cmath>
#include <cstdlib>
#include <typeinfo>

namespace any {

namespace {

// Gives null both for an empty holder and for a holder of another type, so callers need no
// separate null check.
template <class T>
const detail::any_body_t<T>* holder_as(const std::unique_ptr<detail::any_body_t<void>>& holder) {
  return dynamic_cast<const detail::any_body_t<T>*>(holder.get());
}

}  // namespace

variant_t::variant_t(const char* text)
    : kind_(kind_string), string_(std::make_unique<std::string>(text ? text : "")) {}
variant_t::variant_t(const std::string& text)
    : kind_(kind_string), string_(std::make_unique<std::string>(text)) {}
variant_t::variant_t(bool value) : kind_(kind_bool) {
  // Clears all 32 bits first, since the bool need not fill the union and copies and moves transfer
  // it whole through uint_.
  uint_ = 0;
  bool_ = value;
}
variant_t::variant_t(int32_t value) : kind_(kind_int) { int_ = value; }
variant_t::variant_t(uint32_t value) : kind_(kind_uint) { uint_ = value; }
variant_t::variant_t(float value) : kind_(kind_float) { float_ = value; }
variant_t::variant_t(array_t values)
    : kind_(kind_array), array_(std::make_unique<array_t>(std::move(values))) {}
variant_t::variant_t(map_t values) : kind_(kind_map), map_(std::make_unique<map_t>(std::move(values))) {}
variant_t::variant_t(std::unique_ptr<detail::any_body_t<void>> holder)
    : kind_(kind_holder), holder_(std::move(holder)) {}

variant_t::variant_t(const variant_t& other) : kind_(other.kind_) {
  uint_ = other.uint_;
  if (other.string_) string_ = std::make_unique<std::string>(*other.string_);
  // Each element is copied through this same constructor, so nested arrays and maps share nothing
  // with the source.
  if (other.array_) array_ = std::make_unique<array_t>(*other.array_);
  if (other.map_) map_ = std::make_unique<map_t>(*other.map_);
  if (other.holder_) holder_ = other.holder_->clone();
}

variant_t::variant_t(variant_t&& other) noexcept
    : kind_(other.kind_),
      string_(std::move(other.string_)),
      array_(std::move(other.array_)),
      map_(std::move(other.map_)),
      holder_(std::move(other.holder_)) {
  uint_ = other.uint_;
  // The pointers are already null here; this resets the kind and scalar, so the source does not
  // keep a kind whose payload is gone.
  other.clear();
}

variant_t& variant_t::operator=(const variant_t& other) {
  if (this != &other) {
    // Copying before touching this value keeps it intact if an allocation throws, and lets the
    // source be an element of this value's own array or map.
    variant_t copy(other);
    *this = std::move(copy);
  }
  return *this;
}

variant_t& variant_t::operator=(variant_t&& other) noexcept {
  // Without this test a self-move would end in clear() and lose the value.
  if (this != &other) {
    kind_ = other.kind_;
    uint_ = other.uint_;
    string_ = std::move(other.string_);
    array_ = std::move(other.array_);
    map_ = std::move(other.map_);
    holder_ = std::move(other.holder_);
    other.clear();
  }
  return *this;
}

variant_t::~variant_t() = default;

void variant_t::clear() {
  kind_ = kind_nothing;
  uint_ = 0;
  string_.reset();
  array_.reset();
  map_.reset();
  holder_.reset();
}

bool variant_t::holds_int64() const { return kind_ == kind_holder && holder_as<int64_t>(holder_); }
bool variant_t::holds_uint64() const { return kind_ == kind_holder && holder_as<uint64_t>(holder_); }
bool variant_t::holds_double() const { return kind_ == kind_holder && holder_as<double>(holder_); }
bool variant_t::holds_long_double() const { return kind_ == kind_holder && holder_as<long double>(holder_); }

int64_t variant_t::holder_int64() const {
  if (auto* h = holder_as<int64_t>(holder_)) return h->value;
  // An unsigned holder is accepted too, with its bits reinterpreted: 18446744073709551615 comes
  // back as -1.
  if (auto* h = holder_as<uint64_t>(holder_)) return static_cast<int64_t>(h->value);
  throw std::bad_cast();
}

double variant_t::holder_double() const {
  if (auto* h = holder_as<double>(holder_)) return h->value;
  throw std::bad_cast();
}

long double variant_t::holder_long_double() const {
  if (auto* h = holder_as<long double>(holder_)) return h->value;
  throw std::bad_cast();
}

variant_t variant_t::to_bool() const {
  switch (kind_) {
    case kind_int:
    case kind_uint:
      return variant_t(uint_ != 0);
    case kind_float:
      // Fractions count from one half up: 0.5 is true, 0.4 and -3.0 are false, although the
      // integer -3 is true.
      return variant_t(float_ >= 0.5f);
    case kind_string:
      // Text without a leading number parses as 0, so "true" gives false and "1" gives true.
      return variant_t(std::atof(string_ ? string_->c_str() : "") >= 0.5);
    case kind_holder:
      if (holds_int64() || holds_uint64()) return variant_t(holder_int64() != 0);
      if (holds_double()) return variant_t(holder_double() >= 0.5);
      if (holds_long_double()) return variant_t(holder_long_double() >= 0.5L);
      return *this;
    default:
      return *this;
  }
}

variant_t variant_t::to_float() const {
  switch (kind_) {
    case kind_bool:
      return variant_t(bool_ ? 1.0f : 0.0f);
    case kind_int:
      // Integers beyond 24 bits may round: 16777217 becomes 16777216.0f.
      return variant_t(static_cast<float>(int_));
    case kind_uint:
      return variant_t(static_cast<float>(uint_));
    case kind_string:
      return variant_t(static_cast<float>(std::atof(string_ ? string_->c_str() : "")));
    case kind_holder:
      if (holds_int64()) return variant_t(static_cast<float>(holder_int64()));
      // Casting back to unsigned undoes the signed return of holder_int64(), so values from 2^63
      // up stay positive.
      if (holds_uint64()) return variant_t(static_cast<float>(static_cast<uint64_t>(holder_int64())));
      if (holds_double()) return variant_t(static_cast<float>(holder_double()));
      if (holds_long_double()) return variant_t(static_cast<float>(holder_long_double()));
      return *this;
    default:
      return *this;
  }
}

}  // namespace any
