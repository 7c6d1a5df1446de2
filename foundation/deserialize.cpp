/*
 * Turns a tagged byte buffer into a tree of value_t nodes and converts the leaves to C++ types on
 * request. parse() takes an optional key table off the front, then walks the bytes with an
 * explicit stack of open containers. A leaf is stored undecoded, as pointers to its tag and to the
 * buffer's end, and goes through a read_ function when an accessor asks for it. The as_ accessors
 * return the caller's default when the reader clears ok; the to_ accessors return the reader's
 * value regardless. Nodes share the key table because a table string in the buffer holds just an
 * index.
 */
#include "foundation/deserialize.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include "foundation/CharLower.h"

namespace kestrin::deserialize {

namespace {

// A tag has three width bits, so codes 5 to 7 can occur in a buffer and have to be refused before
// field_size() is used to read a field.
constexpr uint8_t kMaxFieldWidth = 4;

// Bytes of the payload field of a width code (1-4).
size_t field_size(uint8_t width) { return size_t{1} << (width - 1); }

// The helpers below dereference the tag and subtract it from end without checking, so each public
// reader has to pass this test first.
bool tag_readable(const uint8_t* tag, const uint8_t* end) { return tag && end && tag < end; }

// The raw little-endian field of a width code 1-4, when it lies in the buffer.
bool read_field(const uint8_t* tag, const uint8_t* end, uint8_t width, uint64_t& bits) {
  // Cleared before the checks, so a caller that ignores the result sees 0.
  bits = 0;
  if (width == 0 || width > kMaxFieldWidth) return false;
  size_t n = field_size(width);
  // The distance counts the tag byte too, hence 1 + n: a 4-byte field needs 5 bytes from the tag
  // on.
  if (static_cast<size_t>(end - tag) < 1 + n) return false;
  // Assembled byte by byte, so the result depends neither on host byte order nor on alignment: 34
  // 12 with width 2 gives 0x1234.
  for (size_t i = 0; i < n; ++i) bits |= uint64_t{tag[1 + i]} << (8 * i);
  return true;
}

// The narrowing cast picks the sign bit of the stored width: 0xFF is -1 at width 1, but 255 at
// width 2.
int64_t sign_extend(uint64_t bits, uint8_t width) {
  switch (width) {
    case 1:
      return static_cast<int8_t>(bits);
    case 2:
      return static_cast<int16_t>(bits);
    case 3:
      return static_cast<int32_t>(bits);
    default:
      return static_cast<int64_t>(bits);
  }
}

// Float to integer toward zero; out of range and NaN give the smallest
// value, as the processor's own conversion does.
int64_t trunc_int64(double v) {
  // The test is negated so that NaN, which fails every comparison, takes the early return too. The
  // upper bound is exclusive because 2^63 is exact as a double but one too large for the result.
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}
int32_t trunc_int32(double v) {
  // Both bounds are exclusive and apply before truncation: -2147483648.5 passes and becomes
  // -2147483648, which still fits.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}
uint64_t trunc_uint64(double v) {
  // Negative values take the signed route and wrap, so -1.0 becomes 2^64 - 1; NaN and values from
  // 2^64 up end as 2^63.
  if (v >= 0.0 && v < 18446744073709551616.0) return static_cast<uint64_t>(v);
  return static_cast<uint64_t>(trunc_int64(v));
}

// The float of kind 6 (width 0, 3 or 4).
bool read_float_field(const uint8_t* tag, const uint8_t* end, double& value) {
  uint8_t width = tag_width(*tag);
  value = 0.0;
  if (width == 0) return true;
  uint64_t bits = 0;
  if (width == 3) {
    if (!read_field(tag, end, width, bits)) return false;
    uint32_t b32 = static_cast<uint32_t>(bits);
    float f;
    // Copies the bit pattern; a cast from b32 would convert the number instead.
    std::memcpy(&f, &b32, sizeof f);
    value = f;
    return true;
  }
  if (width == 4) {
    if (!read_field(tag, end, width, bits)) return false;
    std::memcpy(&value, &bits, sizeof value);
    return true;
  }
  return false;
}

// The length field of a string or binary leaf; 0 for width 0. False when
// the field does not fit or the width is invalid.
bool read_length(const uint8_t* tag, const uint8_t* end, uint64_t& length) {
  length = 0;
  uint8_t width = tag_width(*tag);
  if (width == 0) return true;
  return read_field(tag, end, width, length);
}

// A string leaf's bytes, when they lie wholly in the buffer.
bool string_bytes(const uint8_t* tag, const uint8_t* end, std::string_view& text) {
  uint64_t length = 0;
  if (!read_length(tag, end, length)) return false;
  uint8_t width = tag_width(*tag);
  size_t header = width == 0 ? 1 : 1 + field_size(width);
  // Cannot wrap below zero: read_length() succeeded, so the tag and its length field are known to
  // fit. Comparing the length with the remaining room also avoids adding an untested 64-bit length
  // to a pointer.
  size_t room = static_cast<size_t>(end - tag) - header;
  if (length > room) return false;
  text = std::string_view(reinterpret_cast<const char*>(tag + header), static_cast<size_t>(length));
  return true;
}

bool is_text_kind(uint8_t kind) { return kind == kind_string || kind == kind_table_string; }

// A text leaf is never a number: numeric readers give the text's standard
// conversion and report failure, so every accessor keeps its default.
std::string text_of(const uint8_t* tag, const uint8_t* end, const key_table_t* keys) {
  // This flag is local and dropped on purpose: the numeric reader's own ok stays false even when
  // the text itself was read.
  bool ok = false;
  return read_text(tag, end, keys, ok);
}

// Signed and unsigned integers (kinds 4 and 5) as 64-bit patterns.
bool read_integer(const uint8_t* tag, const uint8_t* end, int64_t& value) {
  uint8_t kind = tag_kind(*tag);
  uint8_t width = tag_width(*tag);
  value = 0;
  if (width > kMaxFieldWidth) return false;
  if (width == 0) return true;
  uint64_t bits = 0;
  if (!read_field(tag, end, width, bits)) return false;
  // An unsigned value of 2^63 or more comes out negative here; callers that need its magnitude
  // cast it back to uint64_t.
  value = kind == kind_int ? sign_extend(bits, width) : static_cast<int64_t>(bits);
  return true;
}

// Default stream formatting keeps six significant digits, so 3.14159265 gives "3.14159".
std::string format_double(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

}  // namespace

// ---- leaf readers ----

bool read_bool(const uint8_t* tag, const uint8_t* end, bool& ok) {
  ok = false;
  if (!tag_readable(tag, end)) return false;
  switch (tag_kind(*tag)) {
    case kind_false:
      ok = true;
      return false;
    case kind_true:
      ok = true;
      return true;
    case kind_int:
    case kind_uint: {
      int64_t v = 0;
      ok = read_integer(tag, end, v);
      return ok && v != 0;
    }
    case kind_float: {
      double v = 0;
      ok = read_float_field(tag, end, v);
      // NaN compares unequal to zero and so reads as true.
      return ok && v != 0.0;
    }
    // Null, text, containers and binary have no boolean value; ok stays false and as_bool()
    // returns its default.
    default:
      return false;
  }
}

int64_t read_int64(const uint8_t* tag, const uint8_t* end, bool& ok, const key_table_t* keys) {
  ok = false;
  if (!tag_readable(tag, end)) return 0;
  uint8_t kind = tag_kind(*tag);
  if (kind == kind_int || kind == kind_uint) {
    int64_t v = 0;
    ok = read_integer(tag, end, v);
    return ok ? v : 0;
  }
  if (kind == kind_float) {
    double v = 0;
    ok = read_float_field(tag, end, v);
    return ok ? trunc_int64(v) : 0;
  }
  // ok is still false here although a value is returned. For the text "12", to_int64() gives 12,
  // while an accessor that tests ok gives its default.
  if (is_text_kind(kind)) return std::strtoll(text_of(tag, end, keys).c_str(), nullptr, 10);
  return 0;
}

uint64_t read_uint64(const uint8_t* tag, const uint8_t* end, bool& ok, const key_table_t* keys) {
  ok = false;
  if (!tag_readable(tag, end)) return 0;
  uint8_t kind = tag_kind(*tag);
  // Floats are handled before delegating because read_int64() would turn everything from 2^63 up
  // into the smallest signed value. The other kinds pass through as bit patterns, so an integer -1
  // becomes 2^64 - 1.
  if (kind == kind_float) {
    double v = 0;
    ok = read_float_field(tag, end, v);
    return ok ? trunc_uint64(v) : 0;
  }
  return static_cast<uint64_t>(read_int64(tag, end, ok, keys));
}

int32_t read_int(const uint8_t* tag, const uint8_t* end, bool& ok, const key_table_t* keys) {
  ok = false;
  if (!tag_readable(tag, end)) return 0;
  uint8_t kind = tag_kind(*tag);
  // Floats are checked against the 32-bit range, so 3000000000.0 gives the smallest int32_t.
  // Integers instead keep their low 32 bits further down: 3000000000 gives -1294967296. Both count
  // as converted.
  if (kind == kind_float) {
    double v = 0;
    ok = read_float_field(tag, end, v);
    return ok ? trunc_int32(v) : 0;
  }
  if (is_text_kind(kind)) return std::atoi(text_of(tag, end, keys).c_str());
  return static_cast<int32_t>(static_cast<uint32_t>(read_int64(tag, end, ok, keys)));
}

uint32_t read_uint(const uint8_t* tag, const uint8_t* end, bool& ok, bool admit_binary,
                   const key_table_t* keys) {
  ok = false;
  if (!tag_readable(tag, end)) return 0;
  uint8_t kind = tag_kind(*tag);
  if (kind == kind_float) {
    double v = 0;
    ok = read_float_field(tag, end, v);
    // Truncates to 64 bits and then keeps the low 32, so -1.0 gives 4294967295 and 4294967297.0
    // gives 1.
    return ok ? static_cast<uint32_t>(static_cast<uint64_t>(trunc_int64(v))) : 0;
  }
  // Just the length field has to fit; the binary payload behind it is not checked against the end
  // of the buffer.
  if (kind == kind_binary && admit_binary) {
    uint64_t length = 0;
    ok = tag_width(*tag) <= kMaxFieldWidth && read_length(tag, end, length);
    return ok ? static_cast<uint32_t>(length) : 0;
  }
  if (is_text_kind(kind)) return static_cast<uint32_t>(std::atoi(text_of(tag, end, keys).c_str()));
  return static_cast<uint32_t>(read_int64(tag, end, ok, keys));
}

double read_double(const uint8_t* tag, const uint8_t* end, bool& ok, const key_table_t* keys) {
  ok = false;
  if (!tag_readable(tag, end)) return 0;
  uint8_t kind = tag_kind(*tag);
  if (kind == kind_int || kind == kind_uint) {
    int64_t v = 0;
    ok = read_integer(tag, end, v);
    if (!ok) return 0;
    // read_integer() returned a bit pattern, so a large unsigned value must be cast back or it
    // would convert as a negative number.
    return kind == kind_uint ? static_cast<double>(static_cast<uint64_t>(v)) : static_cast<double>(v);
  }
  if (kind == kind_float) {
    double v = 0;
    ok = read_float_field(tag, end, v);
    return ok ? v : 0;
  }
  if (is_text_kind(kind)) return std::atof(text_of(tag, end, keys).c_str());
  return 0;
}

float read_float(const uint8_t* tag, const uint8_t* end, bool& ok, const key_table_t* keys) {
  ok = false;
  if (!tag_readable(tag, end)) return 0;
  uint8_t kind = tag_kind(*tag);
  // Integers are converted straight to float; the detour through read_double() would round large
  // values twice. Other kinds can take that route.
  if (kind == kind_int || kind == kind_uint) {
    int64_t v = 0;
    ok = read_integer(tag, end, v);
    if (!ok) return 0;
    return kind == kind_uint ? static_cast<float>(static_cast<uint64_t>(v)) : static_cast<float>(v);
  }
  return static_cast<float>(read_double(tag, end, ok, keys));
}

// Text and success are separate results: containers, binary and unknown kinds return a descriptive
// text with ok false, so as_string() gives its default where to_string() shows the description.
std::string read_text(const uint8_t* tag, const uint8_t* end, const key_table_t* keys, bool& ok) {
  ok = false;
  if (!tag_readable(tag, end)) return {};
  uint8_t kind = tag_kind(*tag);
  uint8_t width = tag_width(*tag);
  // The longest 64-bit number takes 20 characters including a sign, so 32 bytes leave room for the
  // terminator.
  char number[32];
  switch (kind) {
    case kind_null:
      ok = true;
      return "null";
    case kind_false:
      ok = true;
      return "false";
    case kind_true:
      ok = true;
      return "true";
    case kind_int:
    case kind_uint: {
      if (width == 0) {
        ok = true;
        return "0";
      }
      int64_t v = 0;
      if (!read_integer(tag, end, v)) return {};
      if (kind == kind_int)
        std::snprintf(number, sizeof number, "%lld", static_cast<long long>(v));
      else
        std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(v));
      ok = true;
      return number;
    }
    case kind_float: {
      double v = 0;
      if (!read_float_field(tag, end, v)) return {};
      ok = true;
      return width == 0 ? "0" : format_double(v);
    }
    case kind_string: {
      std::string_view text;
      if (width > kMaxFieldWidth || !string_bytes(tag, end, text)) return {};
      ok = true;
      return std::string(text);
    }
    case kind_array:
      return "(array)";
    case kind_object:
      return "(object)";
    case kind_binary: {
      uint64_t length = 0;
      // The result is ignored because a length field that cannot be read leaves length at 0, which
      // then prints as size 0.
      read_length(tag, end, length);
      std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(length));
      return std::string("binary(size:") + number + ")";
    }
    case kind_table_string: {
      uint64_t index = 0;
      // Indexes are read from fields of up to 4 bytes. Wider codes yield the first table entry, or
      // an empty string without one, and ok stays false.
      if (width >= kMaxFieldWidth) {
        return keys && !keys->empty() ? (*keys)[0] : std::string();
      }
      if (width > 0) read_field(tag, end, width, index);  // a field that does not fit reads as 0
      // An index outside the table, or a buffer without a table, gives empty text and a failed
      // conversion.
      if (!keys || index >= keys->size()) return {};
      ok = true;
      return (*keys)[static_cast<size_t>(index)];
    }
    default:
      return "unknown";
  }
}

// ---- buffer walking ----

key_table_ptr read_key_table(const uint8_t*& cursor, const uint8_t* end) {
  if (!cursor || !end || cursor >= end || *cursor != key_table_marker) return nullptr;
  auto table = std::make_shared<key_table_t>();
  ++cursor;
  while (cursor < end) {
    size_t length = *cursor++;
    if (length == 0) break;
    if (static_cast<size_t>(end - cursor) < length) {
      cursor = end;  // an entry cut by the end of the buffer is dropped
      break;
    }
    table->emplace_back(reinterpret_cast<const char*>(cursor), length);
    cursor += length;
  }
  return table;
}

// Strings and binaries span tag, length field and payload; other kinds end after their field. The
// bytes 17 02 'h' 'i' are a string with own = 2 and advance = 2, so the cursor moves by 4. A step
// that would reach or pass the end stops at end.
void skip_leaf(const uint8_t*& cursor, const uint8_t* end) {
  if (!cursor || !end || cursor >= end) return;
  uint8_t kind = tag_kind(*cursor);
  uint8_t width = tag_width(*cursor);
  uint64_t advance = 0;
  if (kind == kind_string || kind == kind_binary) {
    // An unreadable length counts as no payload, so the skip covers just the tag and its nominal
    // field.
    if (!read_length(cursor, end, advance)) advance = 0;
  }
  // Width codes 5 to 7 have a nominal size here as well (17, 33 and 65 bytes), so the cursor moves
  // forward even over a tag that no reader accepts.
  uint64_t own = width == 0 ? 1 : 1 + (uint64_t{1} << (width - 1));
  uint64_t room = static_cast<uint64_t>(end - cursor);
  // Compared before adding, so no length can wrap the address.
  if (advance >= room || own >= room - advance)
    cursor = end;
  else
    cursor += advance + own;
}

value_t parse(const uint8_t*& cursor, const uint8_t* end, bool lower_names) {
  value_t root;
  key_table_ptr keys = read_key_table(cursor, end);
  // Tested after the table is read, since a buffer may hold a table and nothing else.
  if (!cursor || !end || cursor >= end) return root;

  // One pointer is set and the other is null. They point at the heap containers owned by the
  // nodes, not at the nodes, so they stay valid when a growing parent array moves its elements.
  struct open_t {
    array_t* array;
    object_t* object;
  };
  std::vector<open_t> stack;
  std::string name;
  const key_table_t* table = keys.get();

  while (cursor < end) {
    uint8_t b = *cursor;
    // The end bit closes exactly one container. If the byte also has a kind, it is at the same
    // time the tag of the next value in the parent: 0x94 closes a container and starts a one-byte
    // signed integer. tag_kind() and tag_width() mask the bit off, so the byte needs no cleaning.
    if (b & end_bit) {
      if (stack.empty()) break;
      stack.pop_back();
      // Breaks without advancing, which leaves the cursor on the byte that closed the root.
      if (stack.empty()) break;
      name.clear();
      if (tag_kind(b) == kind_none) {
        ++cursor;
        continue;
      }
    }
    // Looked up again in each round because push_back() below can move the stack's entries.
    open_t* current = stack.empty() ? nullptr : &stack.back();
    // Object members are a name leaf followed by a value. The name goes through read_text(), so a
    // non-text name becomes its text form, an integer 7 giving "7". Lowering touches names, not
    // string values.
    if (current && current->object) {
      bool ok = false;
      name = read_text(cursor, end, table, ok);
      if (lower_names) LowerMultiByteInPlace(name);
      skip_leaf(cursor, end);
      // A name with no value behind it is dropped.
      if (cursor >= end) break;
      b = *cursor;
    }
    uint8_t kind = tag_kind(b);
    if (kind == kind_array || kind == kind_object) {
      value_t made = kind == kind_array ? value_t::make_array(keys) : value_t::make_object(keys);
      // Taken before made is moved away; the move hands over ownership but leaves the container at
      // the same address.
      open_t opened{made.as_array_or_null(), made.as_object_or_null()};
      bool placed = true;
      if (!current) {
        if (root.is_empty())
          root = std::move(made);
        else
          placed = false;
      } else if (current->array) {
        // A repeated member name behaves differently by kind: a container replaces the earlier
        // member, while a leaf, placed by try_emplace, leaves the earlier one in place.
        current->array->push_back(std::move(made));
      } else {
        (*current->object)[name] = std::move(made);
      }
      if (placed) stack.push_back(opened);
      name.clear();
      // Only the tag byte is stepped over, because the contents follow directly and the loop reads
      // them next.
      ++cursor;
      continue;
    }
    // With no container open the leaf is skipped, so a root has to be an array or an object; a
    // buffer of leaves alone gives an empty root.
    if (current) {
      value_t leaf = value_t::make_leaf(cursor, end, keys);
      if (current->array)
        current->array->push_back(std::move(leaf));
      else
        current->object->try_emplace(name, std::move(leaf));
    }
    skip_leaf(cursor, end);
  }
  return root;
}

// ---- value_t ----

value_t::value_t(value_t&& other) noexcept
    : array_(std::move(other.array_)),
      object_(std::move(other.object_)),
      tag_(other.tag_),
      end_(other.end_),
      kind_(other.kind_),
      keys_(std::move(other.keys_)) {
  // The smart pointers empty themselves when moved from, but the raw pointers and the kind do not;
  // without this the source would still claim to be a container or leaf.
  other.tag_ = nullptr;
  other.end_ = nullptr;
  other.kind_ = kind_t::empty;
}

value_t& value_t::operator=(value_t&& other) noexcept {
  // Without this test, self-assignment would free the contents before moving them. For the same
  // reason other must not be a node below this one, as release() frees that tree first.
  if (this != &other) {
    release();
    array_ = std::move(other.array_);
    object_ = std::move(other.object_);
    tag_ = other.tag_;
    end_ = other.end_;
    kind_ = other.kind_;
    keys_ = std::move(other.keys_);
    other.tag_ = nullptr;
    other.end_ = nullptr;
    other.kind_ = kind_t::empty;
  }
  return *this;
}

value_t::~value_t() { release(); }

// Frees a tree without recursion, so no nesting depth can exhaust the stack.
void value_t::release() {
  // If no direct child holds a container, the plain resets at the end go just one level deep and
  // the work lists are not needed.
  auto holds_container = [](const value_t& v) { return v.array_ || v.object_; };
  bool nested = false;
  if (array_)
    for (const value_t& v : *array_) nested = nested || holds_container(v);
  if (object_)
    for (const auto& member : *object_) nested = nested || holds_container(member.second);
  if (nested) {
    std::vector<std::unique_ptr<array_t>> arrays;
    std::vector<std::unique_ptr<object_t>> objects;
    if (array_) arrays.push_back(std::move(array_));
    if (object_) objects.push_back(std::move(object_));
    // Detaches the containers of a child before its parent is destroyed. When a popped container
    // goes out of scope, its elements hold nothing nested, so their destructors return at once.
    // For [[[1]]] the three arrays are freed one after another, outermost first.
    auto take_children = [&](value_t& v) {
      if (v.array_) arrays.push_back(std::move(v.array_));
      if (v.object_) objects.push_back(std::move(v.object_));
    };
    while (!arrays.empty() || !objects.empty()) {
      if (!arrays.empty()) {
        std::unique_ptr<array_t> a = std::move(arrays.back());
        arrays.pop_back();
        for (value_t& v : *a) take_children(v);
      } else {
        std::unique_ptr<object_t> o = std::move(objects.back());
        objects.pop_back();
        for (auto& [key, v] : *o) take_children(v);
      }
    }
  }
  // Also leaves the node in the empty state, which move assignment relies on before it fills in
  // the new contents.
  array_.reset();
  object_.reset();
  tag_ = nullptr;
  end_ = nullptr;
  kind_ = kind_t::empty;
  keys_.reset();
}

value_t value_t::make_array(key_table_ptr keys) {
  value_t v;
  v.array_ = std::make_unique<array_t>();
  v.kind_ = kind_t::array;
  v.keys_ = std::move(keys);
  return v;
}

value_t value_t::make_object(key_table_ptr keys) {
  value_t v;
  v.object_ = std::make_unique<object_t>();
  v.kind_ = kind_t::object;
  v.keys_ = std::move(keys);
  return v;
}

// Nothing is read or checked here. end is the end of the whole buffer, not of the leaf, and the
// readers test against it later.
value_t value_t::make_leaf(const uint8_t* tag, const uint8_t* end, key_table_ptr keys) {
  value_t v;
  v.tag_ = tag;
  v.end_ = end;
  v.kind_ = kind_t::leaf;
  v.keys_ = std::move(keys);
  return v;
}

namespace {
// A leaf's value when its reader converts it, else the default.
template <class T, class Read>
T converted_or(bool leaf, T def, Read read) {
  if (!leaf) return def;
  bool ok = false;
  T v = read(ok);
  return ok ? v : def;
}
}  // namespace

bool value_t::as_bool(bool def) const {
  return converted_or(is_leaf(), def, [&](bool& ok) { return read_bool(tag_, end_, ok); });
}

int32_t value_t::as_int(int32_t def) const {
  return converted_or(is_leaf(), def, [&](bool& ok) { return read_int(tag_, end_, ok, keys_.get()); });
}

uint32_t value_t::as_uint(uint32_t def) const {
  // Passes false for admit_binary, so a binary leaf gives the default and not its length.
  return converted_or(is_leaf(), def,
                      [&](bool& ok) { return read_uint(tag_, end_, ok, false, keys_.get()); });
}

float value_t::as_float(float def) const {
  return converted_or(is_leaf(), def, [&](bool& ok) { return read_float(tag_, end_, ok, keys_.get()); });
}

double value_t::as_double(double def) const {
  return converted_or(is_leaf(), def, [&](bool& ok) { return read_double(tag_, end_, ok, keys_.get()); });
}

std::string value_t::as_string(const std::string& def) const {
  return converted_or(is_leaf(), def, [&](bool& ok) { return read_text(tag_, end_, keys_.get(), ok); });
}

// ok is discarded here and in the other to_ accessors, which is what lets numeric text through.
int64_t value_t::to_int64() const {
  bool ok = false;
  return is_leaf() ? read_int64(tag_, end_, ok, keys_.get()) : 0;
}

uint64_t value_t::to_uint64() const {
  bool ok = false;
  return is_leaf() ? read_uint64(tag_, end_, ok, keys_.get()) : 0;
}

double value_t::to_double() const {
  bool ok = false;
  return is_leaf() ? read_double(tag_, end_, ok, keys_.get()) : 0.0;
}

std::string value_t::to_string() const {
  bool ok = false;
  return is_leaf() ? read_text(tag_, end_, keys_.get(), ok) : std::string();
}

void value_t::dump(std::ostream& out) const {
  // An explicit stack of things still to write, last first.
  struct item_t {
    const value_t* value;
    const char* literal;
    const std::string* name;
  };
  std::vector<item_t> todo{{this, nullptr, nullptr}};
  while (!todo.empty()) {
    item_t item = todo.back();
    todo.pop_back();
    if (item.literal) {
      out << item.literal;
      continue;
    }
    if (item.name) {
      out << '"' << *item.name << "\":";
      continue;
    }
    const value_t& v = *item.value;
    switch (v.kind_) {
      case kind_t::empty:
        out << "(empty)";
        break;
      case kind_t::array: {
        if (!v.array_) {
          out << "[array]";
          break;
        }
        out << '[';
        todo.push_back({nullptr, "]", nullptr});
        // Pushed back to front so that element 0 is popped first. Each comma goes on after its
        // element and so comes out before it: for [1,2] the pushes are "]", 2, ",", 1.
        for (size_t i = v.array_->size(); i-- > 0;) {
          todo.push_back({&(*v.array_)[i], nullptr, nullptr});
          if (i > 0) todo.push_back({nullptr, ",", nullptr});
        }
        break;
      }
      case kind_t::object: {
        if (!v.object_) {
          out << "{object}";
          break;
        }
        out << '{';
        // The map's iterators only run forward, so the members are collected first to be pushed in
        // reverse. The output follows the map's iteration order, not the order in the buffer.
        std::vector<const std::pair<const std::string, value_t>*> members;
        for (const auto& member : *v.object_) members.push_back(&member);
        todo.push_back({nullptr, "}", nullptr});
        for (size_t i = members.size(); i-- > 0;) {
          todo.push_back({&members[i]->second, nullptr, nullptr});
          todo.push_back({nullptr, nullptr, &members[i]->first});
          if (i > 0) todo.push_back({nullptr, ",", nullptr});
        }
        break;
      }
      case kind_t::leaf: {
        // A leaf without a readable tag is treated as kind_none and prints "(unknown)"; kind
        // values without a name, 12 to 15, print "(error)".
        uint8_t kind = tag_readable(v.tag_, v.end_) ? tag_kind(*v.tag_) : uint8_t{kind_none};
        switch (kind) {
          case kind_none:
            out << "(unknown)";
            break;
          case kind_null:
            out << "null";
            break;
          case kind_false:
            out << "false";
            break;
          case kind_true:
            out << "true";
            break;
          case kind_int:
            out << v.to_int64();
            break;
          case kind_uint:
            out << v.to_uint64();
            break;
          case kind_float:
            // Written with the target stream's own formatting, so precision set by the caller
            // applies here, unlike in read_text().
            out << v.to_double();
            break;
          case kind_string:
          case kind_table_string:
            out << '"' << v.to_string() << '"';
            break;
          case kind_array:
            out << "(array)";
            break;
          case kind_object:
            out << "(object)";
            break;
          case kind_binary:
            out << "(binary)";
            break;
          default:
            out << "(error)";
            break;
        }
        break;
      }
    }
  }
}

// ---- object_t ----

const array_t* object_t::find_array(const std::string& name) const {
  auto it = find(name);
  return it == end() ? nullptr : it->second.as_array_or_null();
}

// def covers an absent name, a member that is no leaf and a leaf that does not convert.
int32_t object_t::get_int(const std::string& name, int32_t def) const {
  auto it = find(name);
  return it == end() ? def : it->second.as_int(def);
}

}  // namespace kestrin::deserialize
