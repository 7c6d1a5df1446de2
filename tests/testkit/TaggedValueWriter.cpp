/*
 * Builds a tagged byte stream by appending to one body string. A value call writes a tag byte,
 * with the kind in the low four bits and the width code above it, and then any little-endian
 * payload; table strings write an index into a shared key list instead of their text. Ending a
 * container sets a flag that the next tag consumes, so calls must come in stream order. Nesting is
 * not checked, and Build only puts the key list in front of the body.
 */
#include "tests/testkit/TaggedValueWriter.h"

#include <cstring>

namespace testkit {

namespace {
uint8_t UnsignedWidth(uint64_t v) {
  if (v == 0) return 0;
  if (v <= 0xFF) return 1;
  if (v <= 0xFFFF) return 2;
  if (v <= 0xFFFFFFFFULL) return 3;
  return 4;
}
uint8_t SignedWidth(int64_t v) {
  if (v == 0) return 0;
  if (v >= -128 && v <= 127) return 1;
  if (v >= -32768 && v <= 32767) return 2;
  if (v >= INT32_MIN && v <= INT32_MAX) return 3;
  return 4;
}
}  // namespace

TaggedValueWriter::TaggedValueWriter(bool keyTable, bool mergeEnds)
    : keyTable_(keyTable), mergeEnds_(mergeEnds) {}

void TaggedValueWriter::Tag(uint8_t kind, uint8_t width) {
  uint8_t tag = static_cast<uint8_t>(kind | width << 4);
  // An end is 0x80, a bit that kinds and width codes 0-4 leave free, so both fit in one byte: End
  // then Null gives 0x81. Of two ends in a row, only the second can merge.
  if (pendingEnd_ && mergeEnds_ && !body_.empty())
    body_.back() = static_cast<char>(0x80 | tag);
  else
    body_ += static_cast<char>(tag);
  pendingEnd_ = false;
}

void TaggedValueWriter::Field(uint64_t value, uint8_t width) {
  if (width == 0) return;
  // Codes 1 to 4 mean 1, 2, 4 and 8 bytes: Int(300) takes code 2 and writes 24 2C 01.
  size_t n = size_t{1} << (width - 1);
  for (size_t i = 0; i < n; ++i) body_ += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t TaggedValueWriter::KeyIndex(const std::string& text) {
  for (size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == text) return static_cast<uint32_t>(i);
  keys_.push_back(text);
  return static_cast<uint32_t>(keys_.size() - 1);
}

TaggedValueWriter& TaggedValueWriter::BeginArray() {
  Tag(8, 0);
  return *this;
}
TaggedValueWriter& TaggedValueWriter::BeginObject() {
  Tag(9, 0);
  return *this;
}
TaggedValueWriter& TaggedValueWriter::End() {
  body_ += static_cast<char>(0x80);
  pendingEnd_ = true;
  return *this;
}
TaggedValueWriter& TaggedValueWriter::Null() {
  Tag(1, 0);
  return *this;
}
TaggedValueWriter& TaggedValueWriter::Bool(bool value) {
  Tag(value ? 3 : 2, 0);
  return *this;
}
TaggedValueWriter& TaggedValueWriter::Int(int64_t value, int width) {
  uint8_t w = width < 0 ? SignedWidth(value) : static_cast<uint8_t>(width);
  Tag(4, w);
  Field(static_cast<uint64_t>(value), w);
  return *this;
}
TaggedValueWriter& TaggedValueWriter::Uint(uint64_t value, int width) {
  uint8_t w = width < 0 ? UnsignedWidth(value) : static_cast<uint8_t>(width);
  Tag(5, w);
  Field(value, w);
  return *this;
}
TaggedValueWriter& TaggedValueWriter::Float(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  Tag(6, 3);
  Field(bits, 3);
  return *this;
}
TaggedValueWriter& TaggedValueWriter::Double(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  Tag(6, 4);
  Field(bits, 4);
  return *this;
}
TaggedValueWriter& TaggedValueWriter::String(const std::string& text) {
  uint8_t w = UnsignedWidth(text.size());
  Tag(7, w);
  Field(text.size(), w);
  body_ += text;
  return *this;
}
TaggedValueWriter& TaggedValueWriter::Binary(const std::string& bytes) {
  uint8_t w = UnsignedWidth(bytes.size());
  Tag(10, w);
  Field(bytes.size(), w);
  body_ += bytes;
  return *this;
}
TaggedValueWriter& TaggedValueWriter::Key(const std::string& name) {
  // The table stores a length in one byte and ends at a zero length, so empty names and those over
  // 255 bytes are written inline.
  if (keyTable_ && !name.empty() && name.size() <= 255) return TableString(name);
  return String(name);
}
TaggedValueWriter& TaggedValueWriter::TableString(const std::string& text) {
  uint32_t index = KeyIndex(text);
  // Index 0 has width 0, so the first key is a tag without payload.
  uint8_t w = UnsignedWidth(index);
  Tag(11, w);
  Field(index, w);
  return *this;
}
TaggedValueWriter& TaggedValueWriter::Raw(const std::string& bytes) {
  body_ += bytes;
  // Otherwise the next tag could overwrite the last raw byte.
  pendingEnd_ = false;
  return *this;
}

std::string TaggedValueWriter::Build() const {
  // With no stored keys the table is left out, even if it was asked for.
  if (keys_.empty()) return body_;
  std::string out(1, '\0');
  for (const std::string& k : keys_) {
    out += static_cast<char>(k.size());
    out += k;
  }
  out += '\0';
  return out + body_;
}

}  // namespace testkit
