#pragma once
// Writes the tagged binary value format: a root array or object with nested
// containers, 32-bit integers and strings, optionally with a key table so
// that each distinct name is stored once. Every buffer it makes parses back
// with kestrin::deserialize::parse into the same tree.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrin::serialize {

/// Kinds the writer uses (bits 0-3 of a tag byte).
inline constexpr uint8_t kind_int = 4;
inline constexpr uint8_t kind_uint = 5;
inline constexpr uint8_t kind_string = 7;
inline constexpr uint8_t kind_array = 8;
inline constexpr uint8_t kind_object = 9;
inline constexpr uint8_t kind_table_string = 11;
/// The end marker, also merged into the next tag byte.
inline constexpr uint8_t end_marker = 0x80;
/// The longest text a key-table entry can hold.
inline constexpr size_t max_key_length = 255;

/// The key table being built: each key's index and the table's bytes.
struct key_index_t {
  std::unordered_map<std::string, uint32_t> indexes;
  std::vector<uint8_t> bytes;
};

/// What every handle of one writer writes to.
struct output_t {
  std::unique_ptr<key_index_t> keys;
  std::vector<uint8_t> bytes;
  bool pending_end = false;  ///< the last byte is an end that the next tag may absorb
};

/// A handle that writes into one open array or object. Handles of one writer
/// write to the same bytes in the order they are used: finish a child handle
/// before its parent writes again.
class container_t {
 public:
  /// The moved-from handle no longer ends anything.
  container_t(container_t&& other) noexcept;
  container_t& operator=(container_t&&) = delete;
  container_t(const container_t&) = delete;
  container_t& operator=(const container_t&) = delete;
  /// Ends the container if it is still open.
  ~container_t();

  /// Begins an array (8) or object (9); ends this handle's open one first.
  void put_tag(uint8_t kind);
  /// A signed integer leaf.
  void put_int(int32_t value);
  /// An unsigned integer leaf.
  void put_uint(uint32_t value);
  /// A string leaf (a table string with a key table and 1-255 bytes).
  void put_string(const char* text, size_t length);
  /// A member: the name, then the value.
  void put_int(const char* name, int32_t value);
  void put_uint(const char* name, uint32_t value);
  /// A member holding a new array or object; the child handle is returned begun.
  container_t put_array(const char* name);
  container_t put_object(const char* name);

 protected:
  /// A handle on the output; the root also owns it.
  explicit container_t(output_t* output, std::unique_ptr<output_t> owned = nullptr);
  /// Appends an end that the next tag may absorb.
  void end_container();
  /// A tag byte (merged with a pending end) and its payload field.
  void write_tag(uint8_t kind, uint8_t width, uint64_t payload);

  std::unique_ptr<output_t> owned_;
  output_t* output_ = nullptr;
  bool open_ = false;
};

/// The root handle, which owns the output.
class writer_t : public container_t {
 public:
  /// An empty writer, with or without a key table.
  explicit writer_t(bool with_key_table = false);
  /// Ends the root if open and moves the finished bytes (key table, then
  /// body) into out; the writer keeps nothing.
  void take_buffer(std::vector<uint8_t>& out);
  /// Frees the output: its bytes and key index.
  void destroy();
};

}  // namespace kestrin::serialize
