#pragma once
// The dynamic value: a bool, an integer, a float, a string, an array or map
// of further values, or a typed number holder. Copies are deep.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace any {

namespace detail {

template <class T>
class any_body_t;

/// The polymorphic base of the number holders.
template <>
class any_body_t<void> {
 public:
  virtual ~any_body_t() = default;
  /// A copy of the holder with its value.
  virtual std::unique_ptr<any_body_t<void>> clone() const = 0;
};

/// A holder of one value of type T (int64_t, uint64_t, double, long double).
template <class T>
class any_body_t : public any_body_t<void> {
 public:
  explicit any_body_t(T v) : value(v) {}
  std::unique_ptr<any_body_t<void>> clone() const override { return std::make_unique<any_body_t<T>>(value); }
  T value;
};

}  // namespace detail

class variant_t;
/// The payload of kind 6.
using array_t = std::vector<variant_t>;
/// The payload of kind 7.
using map_t = std::unordered_map<std::string, variant_t>;

class variant_t {
 public:
  /// The kinds, as stored.
  enum kind_t : int32_t {
    kind_nothing = 0,
    kind_bool = 1,
    kind_int = 2,
    kind_uint = 3,
    kind_float = 4,
    kind_string = 5,
    kind_array = 6,
    kind_map = 7,
    kind_holder = 8,
  };

  /// Nothing.
  variant_t() = default;
  /// A string holding a copy of the text ("" for a null text).
  variant_t(const char* text);
  /// A string holding a copy of the text.
  variant_t(const std::string& text);
  /// Values of kinds 1-4, 6 and 7.
  variant_t(bool value);
  variant_t(int32_t value);
  variant_t(uint32_t value);
  variant_t(float value);
  variant_t(array_t values);
  variant_t(map_t values);
  /// A number holder (kind 8).
  explicit variant_t(std::unique_ptr<detail::any_body_t<void>> holder);
  /// Deep copies; a move leaves nothing behind.
  variant_t(const variant_t& other);
  variant_t(variant_t&& other) noexcept;
  variant_t& operator=(const variant_t& other);
  variant_t& operator=(variant_t&& other) noexcept;
  ~variant_t();

  /// The kind, as stored.
  kind_t kind() const { return kind_; }
  /// The 32-bit value of kinds 1-4, read as the kind says.
  bool as_bool() const { return bool_; }
  int32_t as_int() const { return int_; }
  uint32_t as_uint() const { return uint_; }
  float as_float() const { return float_; }
  /// The string, array and map payloads (null for another kind or none).
  const std::string* string() const { return kind_ == kind_string ? string_.get() : nullptr; }
  const array_t* array() const { return kind_ == kind_array ? array_.get() : nullptr; }
  array_t* array() { return kind_ == kind_array ? array_.get() : nullptr; }
  const map_t* map() const { return kind_ == kind_map ? map_.get() : nullptr; }
  map_t* map() { return kind_ == kind_map ? map_.get() : nullptr; }

  /// True only for a holder of exactly that type.
  bool holds_int64() const;
  bool holds_uint64() const;
  bool holds_double() const;
  bool holds_long_double() const;
  /// The holder's value; std::bad_cast for a holder of another type.
  int64_t holder_int64() const;
  double holder_double() const;
  long double holder_long_double() const;

  /// A bool (kind 1) when the value converts, else an unchanged copy.
  variant_t to_bool() const;
  /// A float (kind 4) when the value converts, else an unchanged copy.
  variant_t to_float() const;

 private:
  /// Back to nothing, payload freed.
  void clear();

  kind_t kind_ = kind_nothing;
  union {
    bool bool_;
    int32_t int_;
    uint32_t uint_ = 0;
    float float_;
  };
  std::unique_ptr<std::string> string_;
  std::unique_ptr<array_t> array_;
  std::unique_ptr<map_t> map_;
  std::unique_ptr<detail::any_body_t<void>> holder_;
};

}  // namespace any
