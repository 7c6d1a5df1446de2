#pragma once
// The tagged binary value format: a tree of arrays, objects keyed by text
// and leaves, each value starting with a tag byte (kind in bits 0-3, width
// code in bits 4-6, bit 7 closing the innermost open container). Leaves are
// not decoded while parsing; they point into the caller's buffer, which the
// caller keeps alive while values are read.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrin::deserialize {

/// Kinds in bits 0-3 of a tag byte.
enum tag_kind_t : uint8_t {
  kind_none = 0,
  kind_null = 1,
  kind_false = 2,
  kind_true = 3,
  kind_int = 4,
  kind_uint = 5,
  kind_float = 6,
  kind_string = 7,
  kind_array = 8,
  kind_object = 9,
  kind_binary = 10,
  kind_table_string = 11,
};

/// Bit 7 of a tag byte; the byte 0x80 alone is a plain end marker.
inline constexpr uint8_t end_bit = 0x80;
/// The first byte of a buffer that starts with a key table, and its terminator.
inline constexpr uint8_t key_table_marker = 0x00;

/// The kind bits of a tag byte.
inline uint8_t tag_kind(uint8_t tag) { return tag & 0x0F; }
/// The width code of a tag byte (0 no payload, 1-4 a field of 1, 2, 4, 8 bytes).
inline uint8_t tag_width(uint8_t tag) { return (tag >> 4) & 0x07; }

/// The key table of one buffer, shared by every node parsed from it.
using key_table_t = std::vector<std::string>;
using key_table_ptr = std::shared_ptr<const key_table_t>;

class value_t;
class object_t;
/// The elements of an array, in buffer order.
using array_t = std::vector<value_t>;

/// One node of a parsed tree: empty, array, object or leaf. Moved, never copied.
class value_t {
 public:
  enum class kind_t : uint32_t { empty = 0, array = 1, object = 2, leaf = 3 };

  value_t() = default;
  /// Moving leaves the source empty.
  value_t(value_t&& other) noexcept;
  value_t& operator=(value_t&& other) noexcept;
  value_t(const value_t&) = delete;
  value_t& operator=(const value_t&) = delete;
  ~value_t();

  /// A new empty array sharing the key table.
  static value_t make_array(key_table_ptr keys);
  /// A new empty object sharing the key table.
  static value_t make_object(key_table_ptr keys);
  /// A leaf at tag in a buffer that ends at end.
  static value_t make_leaf(const uint8_t* tag, const uint8_t* end, key_table_ptr keys);

  /// Empty, array, object or leaf.
  kind_t kind() const { return kind_; }
  /// True for a value that holds nothing.
  bool is_empty() const { return kind_ == kind_t::empty; }
  /// True for a leaf.
  bool is_leaf() const { return kind_ == kind_t::leaf; }
  /// A leaf's tag position (null for other kinds).
  const uint8_t* tag() const { return tag_; }
  /// The buffer's key table, or null.
  const key_table_ptr& keys() const { return keys_; }

  /// The converted leaf, or the default when not a leaf or not convertible.
  bool as_bool(bool def) const;
  int32_t as_int(int32_t def) const;
  uint32_t as_uint(uint32_t def) const;
  float as_float(float def) const;
  double as_double(double def) const;
  std::string as_string(const std::string& def) const;

  /// The reader's value whether it converted or not (0 for a non-leaf).
  int64_t to_int64() const;
  uint64_t to_uint64() const;
  double to_double() const;
  /// The leaf text whether it converted or not ("" for a non-leaf).
  std::string to_string() const;

  /// The elements of an array, else null.
  array_t* as_array_or_null() { return kind_ == kind_t::array ? array_.get() : nullptr; }
  const array_t* as_array_or_null() const { return kind_ == kind_t::array ? array_.get() : nullptr; }
  /// The members of an object, else null.
  object_t* as_object_or_null() { return kind_ == kind_t::object ? object_.get() : nullptr; }
  const object_t* as_object_or_null() const { return kind_ == kind_t::object ? object_.get() : nullptr; }

  /// Appends the text dump ("[1,\"r\",null]" and so on).
  void dump(std::ostream& out) const;

 private:
  /// Frees the tree below without recursion.
  void release();

  std::unique_ptr<array_t> array_;
  std::unique_ptr<object_t> object_;
  const uint8_t* tag_ = nullptr;
  const uint8_t* end_ = nullptr;
  kind_t kind_ = kind_t::empty;
  key_table_ptr keys_;
};

/// The members of an object by name (compared byte for byte).
class object_t : public std::unordered_map<std::string, value_t> {
 public:
  /// The elements of the member when it is an array, else null.
  const array_t* find_array(const std::string& name) const;
  /// The member's as_int; the default also when the name is absent.
  int32_t get_int(const std::string& name, int32_t def) const;
};

/// Parses one root value. The cursor is left on the end marker that closed
/// the root, or at the end. A buffer it cannot use gives an empty root; a
/// damaged one keeps what was read before the damage.
value_t parse(const uint8_t*& cursor, const uint8_t* end, bool lower_names);
/// Reads the key table at the cursor, if there is one, and moves past it.
key_table_ptr read_key_table(const uint8_t*& cursor, const uint8_t* end);
/// Moves the cursor past one tag byte and its payload (never past end).
void skip_leaf(const uint8_t*& cursor, const uint8_t* end);

/// Leaf readers: the value and whether the leaf converted. A text leaf
/// never converts to a number; its value is then the text's standard
/// conversion (table strings need the key table for that).
bool read_bool(const uint8_t* tag, const uint8_t* end, bool& ok);
int32_t read_int(const uint8_t* tag, const uint8_t* end, bool& ok, const key_table_t* keys = nullptr);
/// With admit_binary a binary leaf reads its length (like an unsigned integer).
uint32_t read_uint(const uint8_t* tag, const uint8_t* end, bool& ok, bool admit_binary = false,
                   const key_table_t* keys = nullptr);
float read_float(const uint8_t* tag, const uint8_t* end, bool& ok, const key_table_t* keys = nullptr);
double read_double(const uint8_t* tag, const uint8_t* end, bool& ok, const key_table_t* keys = nullptr);
int64_t read_int64(const uint8_t* tag, const uint8_t* end, bool& ok, const key_table_t* keys = nullptr);
uint64_t read_uint64(const uint8_t* tag, const uint8_t* end, bool& ok, const key_table_t* keys = nullptr);
/// The leaf's text form.
std::string read_text(const uint8_t* tag, const uint8_t* end, const key_table_t* keys, bool& ok);

}  // namespace kestrin::deserialize
