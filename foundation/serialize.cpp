/*
 * Writes values as tagged bytes into one output that a writer and its child containers share. A
 * member is a name string followed by its value, and closing a container appends an end marker
 * that the next tag merges into. With a key table, short strings are written as indexes, and
 * take_buffer() puts the table in front of the bytes. Since children append to the same output, a
 * child must be closed before its parent writes again.
 */
#include "foundation/serialize.h"

#include <cstring>

#include "foundation/StringCast.h"

namespace kestrin::serialize {

namespace {

// Width code of a signed value: 3 beyond 16 bits, 2 beyond 8, 1 non-zero, 0 zero.
uint8_t signed_width(int32_t v) {
  if (v < -32768 || v > 32767) return 3;
  if (v < -128 || v > 127) return 2;
  return v != 0 ? 1 : 0;
}

// The limits differ from the signed ones: 200 fits one byte here but needs two as a signed value.
uint8_t unsigned_width(uint32_t v) {
  if (v > 65535) return 3;
  if (v > 255) return 2;
  return v != 0 ? 1 : 0;
}

}  // namespace

container_t::container_t(output_t* output, std::unique_ptr<output_t> owned)
    : owned_(std::move(owned)), output_(output) {}

container_t::container_t(container_t&& other) noexcept
    : owned_(std::move(other.owned_)), output_(other.output_), open_(other.open_) {
  // The open container now belongs to the new object; otherwise both destructors would write an
  // end marker.
  other.open_ = false;
}

container_t::~container_t() {
  if (open_ && output_) end_container();
}

void container_t::end_container() {
  output_->bytes.push_back(end_marker);
  // Lets the next tag take over the marker byte. If none follows, the plain marker stays.
  output_->pending_end = true;
  open_ = false;
}

void container_t::write_tag(uint8_t kind, uint8_t width, uint64_t payload) {
  uint8_t tag = static_cast<uint8_t>(kind | width << 4);
  std::vector<uint8_t>& bytes = output_->bytes;
  // Two closings in a row leave two bytes, and just the last one is merged with the tag.
  if (output_->pending_end && !bytes.empty())
    bytes.back() = static_cast<uint8_t>(end_marker | tag);
  else
    bytes.push_back(tag);
  output_->pending_end = false;
  if (width > 0) {
    size_t n = size_t{1} << (width - 1);
    // Lowest byte first: 300 at width 2 becomes 2C 01.
    for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(payload >> (8 * i)));
  }
}

void container_t::put_tag(uint8_t kind) {
  if (!output_) return;
  // One object has at most one container open, so a new tag first closes the previous one.
  if (open_) end_container();
  write_tag(kind, 0, 0);
  open_ = true;
}

void container_t::put_int(int32_t value) {
  if (!output_) return;
  // Only the low bytes are written: -2 at width 1 is FE, which sign extension restores on reading.
  write_tag(kind_int, signed_width(value), static_cast<uint32_t>(value));
}

void container_t::put_uint(uint32_t value) {
  if (!output_) return;
  write_tag(kind_uint, unsigned_width(value), value);
}

void container_t::put_string(const char* text, size_t length) {
  if (!output_) return;
  if (!text) length = 0;
  key_index_t* keys = output_->keys.get();
  // Applies to string values as well as names. The length is stored in one byte, so max_key_length
  // must not exceed 255.
  if (keys && length >= 1 && length <= max_key_length) {
    std::string key(text, length);
    // The size before insertion is the new index, so indexes match the order of entries in the
    // table bytes; a repeated string reuses its index.
    auto [it, added] = keys->indexes.try_emplace(std::move(key), static_cast<uint32_t>(keys->indexes.size()));
    if (added) {
      if (keys->bytes.empty()) keys->bytes.push_back(0x00);
      keys->bytes.push_back(static_cast<uint8_t>(length));
      keys->bytes.insert(keys->bytes.end(), text, text + length);
    }
    write_tag(kind_table_string, unsigned_width(it->second), it->second);
    return;
  }
  uint8_t width = length > UINT32_MAX ? 4 : unsigned_width(static_cast<uint32_t>(length));
  write_tag(kind_string, width, length);
  if (length > 0) output_->bytes.insert(output_->bytes.end(), text, text + length);
}

void container_t::put_int(const char* name, int32_t value) {
  std::string_view n = member_name_view(name);
  put_string(n.data(), n.size());
  put_int(value);
}

void container_t::put_uint(const char* name, uint32_t value) {
  std::string_view n = member_name_view(name);
  put_string(n.data(), n.size());
  put_uint(value);
}

container_t container_t::put_array(const char* name) {
  std::string_view n = member_name_view(name);
  put_string(n.data(), n.size());
  container_t child(output_);
  child.put_tag(kind_array);
  return child;
}

container_t container_t::put_object(const char* name) {
  std::string_view n = member_name_view(name);
  put_string(n.data(), n.size());
  container_t child(output_);
  child.put_tag(kind_object);
  return child;
}

writer_t::writer_t(bool with_key_table) : container_t(nullptr, std::make_unique<output_t>()) {
  // The base class is built before the address of the owned output is at hand, so the pointer is
  // set here.
  output_ = owned_.get();
  if (with_key_table) output_->keys = std::make_unique<key_index_t>();
}

void writer_t::take_buffer(std::vector<uint8_t>& out) {
  if (!output_) {
    out.clear();
    return;
  }
  if (open_) end_container();
  std::vector<uint8_t> result;
  key_index_t* keys = output_->keys.get();
  if (keys && !keys->bytes.empty()) {
    // A zero length ends the table.
    keys->bytes.push_back(0x00);
    result = std::move(keys->bytes);
    result.insert(result.end(), output_->bytes.begin(), output_->bytes.end());
    keys->bytes.clear();
    // Cleared together with the table bytes, so the next buffer numbers its strings from 0 again.
    keys->indexes.clear();
  } else {
    result = std::move(output_->bytes);
  }
  output_->bytes.clear();
  // Nothing is left for a later tag to merge into.
  output_->pending_end = false;
  out = std::move(result);
}

void writer_t::destroy() {
  // Cleared first so that the destructor writes no end marker; the null output then turns later
  // puts into no-ops.
  open_ = false;
  owned_.reset();
  output_ = nullptr;
}

}  // namespace kestrin::serialize
