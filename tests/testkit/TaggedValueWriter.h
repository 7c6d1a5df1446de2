#pragma once
// Encodes tagged binary values for tests, independently of the program's own
// writer, with every kind the format has: floats, 64-bit integers, binary
// blocks, key tables, chosen widths and merged or plain ends.

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

class TaggedValueWriter {
 public:
  /// With a key table, Key() and TableString() store texts there.
  explicit TaggedValueWriter(bool keyTable = false, bool mergeEnds = true);

  /// Opens an array or an object.
  TaggedValueWriter& BeginArray();
  TaggedValueWriter& BeginObject();
  /// Ends the innermost container (merged into the next tag when allowed).
  TaggedValueWriter& End();
  /// Leaves without payload.
  TaggedValueWriter& Null();
  TaggedValueWriter& Bool(bool value);
  /// A signed integer in the narrowest width (or the width code given, 0-4).
  TaggedValueWriter& Int(int64_t value, int width = -1);
  TaggedValueWriter& Uint(uint64_t value, int width = -1);
  /// A 32-bit or 64-bit float leaf.
  TaggedValueWriter& Float(float value);
  TaggedValueWriter& Double(double value);
  /// A kind-7 string.
  TaggedValueWriter& String(const std::string& text);
  /// A kind-10 binary block.
  TaggedValueWriter& Binary(const std::string& bytes);
  /// A member name: a table string with a key table, else a string.
  TaggedValueWriter& Key(const std::string& name);
  /// A kind-11 table string (the text is added to the table when new).
  TaggedValueWriter& TableString(const std::string& text);
  /// Raw bytes, for damaged buffers.
  TaggedValueWriter& Raw(const std::string& bytes);

  /// The key table (when used) followed by the body; open containers are
  /// left open.
  std::string Build() const;

 private:
  /// A tag byte, merged with a pending end when allowed.
  void Tag(uint8_t kind, uint8_t width);
  /// The little-endian payload field of a width code.
  void Field(uint64_t value, uint8_t width);
  /// The text's index in the key table, added when new.
  uint32_t KeyIndex(const std::string& text);

  bool keyTable_;
  bool mergeEnds_;
  bool pendingEnd_ = false;
  std::string body_;
  std::vector<std::string> keys_;
};

}  // namespace testkit
