/*
 * Tests the reader and the writer of a compact tagged binary format, first with hand-written bytes
 * and then with generated trees. In a tag byte the low four bits are the kind, the next three the
 * width of what follows, and the top bit closes the innermost open container before the tag itself
 * applies. Parsed leaves point into the source bytes, so the helpers keep the buffer and the tree
 * together. Damaged input must produce defaults and partial trees, never a read past the buffer.
 * The random trees are written by a separate test encoder, so an error shared by the reader and
 * the writer would still show.
 */
#include "foundation/deserialize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>

#include "foundation/serialize.h"
#include "tests/testkit/TaggedValueWriter.h"

namespace {

using kestrin::deserialize::value_t;
namespace ser = kestrin::serialize;

// Bytes must be separated by spaces: digits run together would be read as one number and cut to
// its low byte. An empty string gives an empty buffer.
std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> out;
  std::istringstream in(hex);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

std::string ToHex(const std::vector<uint8_t>& bytes) {
  std::string out;
  // Room for a space, two digits and the terminating zero.
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%s%02X", out.empty() ? "" : " ", v);
    out += b;
  }
  return out;
}

std::string Dump(const value_t& v) {
  std::ostringstream out;
  v.dump(out);
  return out.str();
}

// One parse of a whole buffer; also reports where the cursor stopped.
struct Parsed {
  // Leaves of root point into this buffer, so it must live as long as the tree and must not be
  // resized after parsing.
  std::vector<uint8_t> bytes;
  value_t root;
  size_t stop = 0;
};
std::unique_ptr<Parsed> Parse(std::vector<uint8_t> bytes, bool lower = false) {
  auto p = std::make_unique<Parsed>();
  // The bytes reach their final owner before any pointer is taken, because the tree keeps such
  // pointers.
  p->bytes = std::move(bytes);
  const uint8_t* cursor = p->bytes.data();
  const uint8_t* end = cursor + p->bytes.size();
  // The cursor is passed by reference and moves forward, which is how the stop position below is
  // obtained.
  p->root = kestrin::deserialize::parse(cursor, end, lower);
  p->stop = static_cast<size_t>(cursor - p->bytes.data());
  return p;
}

// The value must be an array: the null returned for other kinds is not checked.
const value_t& Element(const value_t& v, size_t i) { return v.as_array_or_null()->at(i); }

// Every byte example of the format's description: buffers read by the
// reader, and calls of the writer with the bytes they must give. Written
// buffers are parsed back too.
TEST(TaggedValueExamples, EveryByteExample) {
  using Make = std::function<std::vector<uint8_t>()>;
  using Check = std::function<void(const value_t&)>;
  // Returns a function rather than the bytes, so the writer runs inside the loop, where the trace
  // names the failing example.
  auto object_r7 = [](bool keys) {
    return [keys] {
      ser::writer_t w(keys);
      w.put_tag(9);
      w.put_int("r", 7);
      std::vector<uint8_t> out;
      // The object is still open here. Taking the buffer closes whatever is open, which is where
      // the final 80 comes from.
      w.take_buffer(out);
      return out;
    };
  };
  auto one_int = [](int32_t v) {
    return [v] {
      // No container is opened, so the result is the bare leaf: its tag and the smallest payload
      // that holds the value. 127 fits one byte, 128 needs two.
      ser::writer_t w;
      w.put_int(v);
      std::vector<uint8_t> out;
      w.take_buffer(out);
      return out;
    };
  };
  auto one_uint = [](uint32_t v) {
    return [v] {
      ser::writer_t w;
      w.put_uint(v);
      std::vector<uint8_t> out;
      w.take_buffer(out);
      return out;
    };
  };
  struct Example {
    const char* what;
    Make make;          // null: bytes is the input
    std::string bytes;  // hex
    const char* dump;   // null: the buffer is not parsed whole (a lone leaf)
    // Runs on the parsed tree, also when dump is null. An example with neither is not parsed at
    // all.
    Check check;
    bool lower = false;
  };
  // Reading "00 01 72 00 09 0B 14 07 80": 00 opens the key table, 01 72 is the one-letter entry
  // "r", 00 closes the table, 09 opens an object, 0B names entry 0 without an index byte, 14 07 is
  // the integer 7 and 80 closes. In "08 08 14 01 94 02 80", 94 is 80 plus 14: it closes the inner
  // array and then adds the integer 2 to the outer one.
  std::vector<Example> examples = {
      // ---- reader ----
      {"empty buffer", nullptr, "", "(empty)", nullptr},
      {"a lone leaf", nullptr, "14 05", "(empty)", nullptr},
      {"object with a key table", nullptr, "00 01 72 00 09 0B 14 07 80", "{\"r\":7}",
       [](const value_t& v) { EXPECT_EQ(v.as_object_or_null()->get_int("r", 0), 7); }},
      {"upper-case key lower-cased", nullptr, "00 01 52 00 09 0B 14 07 80", "{\"r\":7}", nullptr, true},
      {"upper-case key kept", nullptr, "00 01 52 00 09 0B 14 07 80", "{\"R\":7}", nullptr, false},
      {"merged end", nullptr, "08 08 14 01 94 02 80", "[[1],2]", nullptr},
      {"trailing byte not read", nullptr, "08 80 00", "[]", nullptr},
      {"missing end keeps elements", nullptr, "08 14 01 14 02", "[1,2]", nullptr},
      {"same name: a later leaf is dropped", nullptr, "09 17 01 61 14 01 17 01 61 14 02 80", "{\"a\":1}",
       nullptr},
      {"same name: a later container replaces", nullptr, "09 17 01 61 14 01 17 01 61 08 14 02 80 80",
       "{\"a\":[2]}", nullptr},
      {"16-bit -1", nullptr, "08 24 FF FF 80", "[-1]",
       [](const value_t& v) {
         EXPECT_EQ(Element(v, 0).as_int(0), -1);
         // The 16-bit value is sign-extended first and then converted, so -1 becomes the largest
         // 32-bit number.
         EXPECT_EQ(Element(v, 0).as_uint(0), 4294967295u);
       }},
      {"8-bit -128", nullptr, "08 14 80 80", "[-128]",
       [](const value_t& v) { EXPECT_EQ(Element(v, 0).as_int(0), -128); }},
      {"32-bit float", nullptr, "08 36 00 00 C0 3F 80", "[1.5]",
       [](const value_t& v) {
         EXPECT_EQ(Element(v, 0).as_float(0), 1.5f);
         // Conversion to an integer cuts the fraction off.
         EXPECT_EQ(Element(v, 0).as_int(0), 1);
       }},
      {"empty string", nullptr, "08 07 80", "[\"\"]",
       [](const value_t& v) {
         // An empty string is present, so it wins over the default, while as a bool any text keeps
         // the default.
         EXPECT_EQ(Element(v, 0).as_string("default"), "");
         EXPECT_EQ(Element(v, 0).as_bool(true), true);
         EXPECT_EQ(Element(v, 0).as_bool(false), false);
       }},
      {"table index past the table", nullptr, "00 01 61 01 62 00 08 1B 05 80", "[\"\"]",
       [](const value_t& v) { EXPECT_EQ(Element(v, 0).as_string("default"), "default"); }},
      {"64-bit integer cut short", nullptr, "08 44 01 02", "[0]",
       [](const value_t& v) {
         // The leaf stays in the tree and dumps as 0, but each accessor must see that its payload
         // is incomplete and return the default.
         const value_t& e = Element(v, 0);
         EXPECT_EQ(e.as_int(-7), -7);
         EXPECT_EQ(e.as_uint(7), 7u);
         EXPECT_EQ(e.as_bool(true), true);
         EXPECT_EQ(e.as_double(2.5), 2.5);
         EXPECT_EQ(e.as_string("d"), "d");
       }},
      {"dump of int, string, null", nullptr, "08 14 01 17 01 72 01 80", "[1,\"r\",null]", nullptr},
      {"kind 12 leaf", nullptr, "08 0C 80", "[(error)]",
       [](const value_t& v) {
         const value_t& e = Element(v, 0);
         // An unknown kind is kept as a leaf instead of ending the parse, so the elements after it
         // can still be read.
         EXPECT_TRUE(e.is_leaf());
         EXPECT_EQ(e.as_int(5), 5);
         EXPECT_EQ(e.as_string("d"), "d");
         EXPECT_EQ(e.to_string(), "unknown");
       }},
      // ---- writer ----
      {"writer, key table", object_r7(true), "00 01 72 00 09 0B 14 07 80", "{\"r\":7}", nullptr},
      {"writer, no key table", object_r7(false), "09 17 01 72 14 07 80", "{\"r\":7}", nullptr},
      {"put_int 0", one_int(0), "04", nullptr, nullptr},
      {"put_int 1", one_int(1), "14 01", nullptr, nullptr},
      {"put_int -1", one_int(-1), "14 FF", nullptr, nullptr},
      {"put_int 127", one_int(127), "14 7F", nullptr, nullptr},
      {"put_int 128", one_int(128), "24 80 00", nullptr, nullptr},
      {"put_int -129", one_int(-129), "24 7F FF", nullptr, nullptr},
      {"put_int 32767", one_int(32767), "24 FF 7F", nullptr, nullptr},
      {"put_int 32768", one_int(32768), "34 00 80 00 00", nullptr, nullptr},
      {"put_int min", one_int(INT32_MIN), "34 00 00 00 80", nullptr, nullptr},
      {"put_uint 0", one_uint(0), "05", nullptr, nullptr},
      {"put_uint 255", one_uint(255), "15 FF", nullptr, nullptr},
      {"put_uint 256", one_uint(256), "25 00 01", nullptr, nullptr},
      {"put_uint 65535", one_uint(65535), "25 FF FF", nullptr, nullptr},
      {"put_uint 65536", one_uint(65536), "35 00 00 01 00", nullptr, nullptr},
      {"the next tag absorbs an end",
       [] {
         ser::writer_t w;
         w.put_tag(9);
         { ser::container_t r = w.put_array("r"); }
         // Leaving the scope closed the array, but the end is held back until the next tag. It is
         // merged into the name here, 17 becoming 97, which saves a byte.
         w.put_int("w", 2);
         std::vector<uint8_t> out;
         w.take_buffer(out);
         return out;
       },
       "09 17 01 72 08 97 01 77 14 02 80", nullptr,
       [](const value_t& v) {
         EXPECT_EQ(v.as_object_or_null()->size(), 2u);
         const auto& o = *v.as_object_or_null();
         ASSERT_NE(o.find_array("r"), nullptr);
         // The lookup must return the very array stored in the member, not a copy.
         EXPECT_EQ(o.find_array("r"), o.at("r").as_array_or_null());
         EXPECT_EQ(o.find_array("r")->size(), 0u);
         EXPECT_EQ(o.find_array("w"), nullptr) << "an int member is no array";
         EXPECT_EQ(o.find_array("x"), nullptr) << "no such member";
         EXPECT_EQ(v.as_object_or_null()->get_int("w", 0), 2);
       }},
      {"put_tag on an open object",
       [] {
         // The second tag closes the first object and opens another one: 89 is 80 plus 09. The
         // reader stops at that end, so it sees a single empty object.
         ser::writer_t w;
         w.put_tag(9);
         w.put_tag(9);
         std::vector<uint8_t> out;
         w.take_buffer(out);
         return out;
       },
       "09 89 80", "{}", nullptr},
      {"three objects close together",
       [] {
         ser::writer_t w;
         w.put_tag(9);
         {
           // The inner container closes before the outer one by scope. No tag follows that could
           // absorb an end, so the two and the root each write a full 80.
           ser::container_t a = w.put_object("a");
           { ser::container_t b = a.put_object("b"); }
         }
         std::vector<uint8_t> out;
         w.take_buffer(out);
         return out;
       },
       "09 17 01 61 09 17 01 62 09 80 80 80", "{\"a\":{\"b\":{}}}", nullptr},
      {"a repeated name is one table entry",
       [] {
         ser::writer_t w(true);
         w.put_tag(8);
         {
           // Inside an array the name is written as an element of its own, so the array ends up
           // with four elements, not three.
           ser::container_t o = w.put_object("x");
           (void)o;
         }
         // "name" becomes entry 1 and needs an index byte. The first use is 9B 01, which also
         // closes the object "x"; the second is 1B 01 and adds nothing to the table.
         w.put_string("name", 4);
         w.put_string("name", 4);
         std::vector<uint8_t> out;
         w.take_buffer(out);
         return out;
       },
       "00 01 78 04 6E 61 6D 65 00 08 0B 09 9B 01 1B 01 80", "[\"x\",{},\"name\",\"name\"]", nullptr},
      {"a key table never used",
       [] {
         // Key tables are switched on, but an integer needs no entry, so the output starts with
         // the root tag and no empty table.
         ser::writer_t w(true);
         w.put_tag(8);
         w.put_int(5);
         std::vector<uint8_t> out;
         w.take_buffer(out);
         return out;
       },
       "08 14 05 80", "[5]", nullptr},
      {"the empty string with a key table",
       [] {
         ser::writer_t w(true);
         w.put_tag(8);
         // The empty string has its own one-byte form, 07, so it neither uses nor creates a table
         // entry.
         w.put_string("", 0);
         std::vector<uint8_t> out;
         w.take_buffer(out);
         return out;
       },
       "08 07 80", "[\"\"]", nullptr},
      {"the empty string without one",
       [] {
         ser::writer_t w;
         w.put_tag(8);
         w.put_string("", 0);
         std::vector<uint8_t> out;
         w.take_buffer(out);
         return out;
       },
       "08 07 80", "[\"\"]", nullptr},
      {"an empty root array",
       [] {
         ser::writer_t w;
         w.put_tag(8);
         std::vector<uint8_t> out;
         w.take_buffer(out);
         return out;
       },
       "08 80", "[]", nullptr},
      {"an empty root object with a key table",
       [] {
         ser::writer_t w(true);
         w.put_tag(9);
         std::vector<uint8_t> out;
         w.take_buffer(out);
         return out;
       },
       "09 80", "{}", nullptr},
      {"a member holding an empty object",
       [] {
         ser::writer_t w;
         w.put_tag(9);
         { ser::container_t o = w.put_object("o"); }
         std::vector<uint8_t> out;
         w.take_buffer(out);
         return out;
       },
       "09 17 01 6F 09 80 80", "{\"o\":{}}", nullptr},
  };
  for (const Example& e : examples) {
    SCOPED_TRACE(e.what);
    std::vector<uint8_t> bytes = Hex(e.bytes);
    // For a writer example the hex is the expected output. The parse below reads that hex and not
    // the produced bytes, so a writer failure does not hide a reader failure.
    if (e.make) {
      std::vector<uint8_t> made = e.make();
      EXPECT_EQ(ToHex(made), ToHex(bytes));
    }
    if (!e.dump && !e.check) continue;
    auto parsed = Parse(bytes, e.lower);
    if (e.dump) {
      EXPECT_EQ(Dump(parsed->root), e.dump);
    }
    if (e.check) e.check(parsed->root);
  }
}

TEST(TaggedValueReader, NullCursorAndStopPosition) {
  const uint8_t* cursor = nullptr;
  value_t v = kestrin::deserialize::parse(cursor, nullptr, false);
  EXPECT_TRUE(v.is_empty());
  auto p = Parse(Hex("08 80 00"));
  // The end is recognised but not consumed, so a caller that continues from the cursor finds the
  // 80 itself.
  EXPECT_EQ(p->stop, 1u) << "the cursor stops on the end marker of the root";
  auto merged = Parse(Hex("08 08 14 01 94 02 80 14 09"));
  // Offset 6 is the last 80. The 94 at offset 4 closes the inner array alone, and the bytes after
  // the root's end are not looked at.
  EXPECT_EQ(merged->stop, 6u);
}

// A text leaf is never a number: every numeric accessor keeps its default,
// whatever the string's length field says.
TEST(TaggedValueReader, TextLeavesAreNeverNumbers) {
  // The last string carries the end of the array before it (0x97).
  auto p = Parse(Hex("00 02 31 32 00 08 17 03 61 62 63 27 02 00 34 35 07 0B 1B 00 08 14 01 97 01 41 80"));
  // The seven elements are "abc", "45" with a 16-bit length, the empty string, table entry 0
  // ("12") through an index of width 0 and again through one of width 1, an inner array, and "A".
  const auto& a = *p->root.as_array_or_null();
  ASSERT_EQ(a.size(), 7u);
  for (size_t i = 0; i < a.size(); ++i) {
    const value_t& e = a[i];
    // The inner array's own element really is a number; it is checked separately below.
    if (i == 5) continue;  // the inner array
    SCOPED_TRACE(i);
    EXPECT_EQ(e.as_int(-9), -9);
    EXPECT_EQ(e.as_uint(9), 9u);
    EXPECT_EQ(e.as_float(9.5f), 9.5f);
    EXPECT_EQ(e.as_double(9.5), 9.5);
    EXPECT_EQ(e.as_bool(true), true);
  }
  EXPECT_EQ(a[0].as_string(""), "abc");
  EXPECT_EQ(a[1].as_string(""), "45");
  EXPECT_EQ(a[2].as_string("d"), "");
  EXPECT_EQ(a[3].as_string(""), "12");
  EXPECT_EQ(a[3].to_int64(), 12) << "to_* still give the text's own conversion";
  EXPECT_EQ(a[1].to_double(), 45.0);
  EXPECT_EQ(a[6].as_string(""), "A");
  EXPECT_EQ(Element(a[5], 0).as_int(0), 1);
  // Starts as true so that the check proves the call cleared it.
  bool ok = true;
  EXPECT_EQ(kestrin::deserialize::read_uint(a[0].tag(), p->bytes.data() + p->bytes.size(), ok), 0u);
  EXPECT_FALSE(ok);
}

TEST(TaggedValueReader, LeafConversions) {
  struct Case {
    const char* hex;
    const char* text;
    bool textOk;
    // A 64-bit value is reduced to its low 32 bits: 4294967297 is 2^32 + 1 and reads as 1. A
    // double loses its fraction first, so -2.5 gives -2, or 4294967294 when unsigned.
    int32_t asInt;    // with default 99
    uint32_t asUint;  // with default 99
    double asDouble;  // with default 99
    int asBool;       // -1: default kept
  } cases[] = {
      {"01", "null", true, 99, 99, 99, -1},
      {"02", "false", true, 99, 99, 99, 0},
      {"03", "true", true, 99, 99, 99, 1},
      {"04", "0", true, 0, 0, 0, 0},
      {"14 FE", "-2", true, -2, 4294967294u, -2, 1},
      {"34 FF FF FF 7F", "2147483647", true, 2147483647, 2147483647u, 2147483647.0, 1},
      {"44 01 00 00 00 01 00 00 00", "4294967297", true, 1, 1, 4294967297.0, 1},
      {"35 FF FF FF FF", "4294967295", true, -1, 4294967295u, 4294967295.0, 1},
      {"45 FF FF FF FF FF FF FF FF", "18446744073709551615", true, -1, 4294967295u, 18446744073709551615.0,
       1},
      {"06", "0", true, 0, 0, 0, 0},
      {"46 00 00 00 00 00 00 04 C0", "-2.5", true, -2, 4294967294u, -2.5, 1},
      {"36 00 00 00 00", "0", true, 0, 0, 0, 0},
      {"16 01", "", false, 99, 99, 99, -1},     // a float must be 32 or 64 bits
      {"54 01 02", "", false, 99, 99, 99, -1},  // width code 5 is invalid
      {"1A 03 61 62 63", "binary(size:3)", false, 99, 99, 99, -1},
      {"08", "(array)", false, 99, 99, 99, -1},
      {"09", "(object)", false, 99, 99, 99, -1},
      {"00", "unknown", false, 99, 99, 99, -1},
      {"0F", "unknown", false, 99, 99, 99, -1},
      {"17 09 61", "", false, 99, 99, 99, -1},  // the text runs past the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    std::vector<uint8_t> b = Hex(c.hex);
    const uint8_t* end = b.data() + b.size();
    // Built straight on the tag with no key table, so the accessors are tested without the parser,
    // also on tags the parser would not turn into leaves.
    value_t v = value_t::make_leaf(b.data(), end, nullptr);
    // Set to the opposite of the expected result, so a call that forgets to write the flag fails.
    bool ok = !c.textOk;
    EXPECT_EQ(kestrin::deserialize::read_text(b.data(), end, nullptr, ok), c.text);
    EXPECT_EQ(ok, c.textOk);
    EXPECT_EQ(v.as_int(99), c.asInt);
    EXPECT_EQ(v.as_uint(99), c.asUint);
    EXPECT_EQ(v.as_double(99), c.asDouble);
    if (c.asBool < 0) {
      EXPECT_EQ(v.as_bool(true), true);
      EXPECT_EQ(v.as_bool(false), false);
    } else {
      // The default is the opposite of the expected value, so getting the default back cannot
      // pass.
      EXPECT_EQ(v.as_bool(!c.asBool), c.asBool == 1);
    }
  }
  std::vector<uint8_t> bin = Hex("1A 03 61 62 63");
  bool ok = false;
  // The last argument allows the length of a binary leaf to be read as a number; without it such
  // leaves are refused, as the table above shows.
  EXPECT_EQ(kestrin::deserialize::read_uint(bin.data(), bin.data() + bin.size(), ok, true), 3u);
  EXPECT_TRUE(ok) << "lengths of binary leaves read when asked for";
  // This is 2^63, which does not fit a signed 64-bit integer; a signed conversion would turn it
  // negative.
  std::vector<uint8_t> big = Hex("45 00 00 00 00 00 00 00 80");
  EXPECT_EQ(kestrin::deserialize::read_float(big.data(), big.data() + big.size(), ok),
            9223372036854775808.0f);
  EXPECT_EQ(kestrin::deserialize::read_uint64(big.data(), big.data() + big.size(), ok),
            9223372036854775808ull);
}

TEST(TaggedValueReader, KeyTableEdges) {
  struct Case {
    const char* hex;
    const char* dump;
  } cases[] = {
      {"00 00 08 80", "[]"},                                           // an empty table
      {"00 01 61 00 08 0B 1B 00 2B 00 00 80", "[\"a\",\"a\",\"a\"]"},  // widths 0-2 of index 0
      {"00 05 61 62", "(empty)"},                                      // an entry cut by the end: dropped
      {"00 01 61", "(empty)"},                                         // the table is never closed
      {"00 01 61 00 08 4B 00 80", "[\"a\"]"},                          // width 4 gives entry 0, not ok
  };
  for (const Case& c : cases) {
    auto p = Parse(Hex(c.hex));
    EXPECT_EQ(Dump(p->root), c.dump) << c.hex;
  }
  // Dump shows the entry "a" although the index has an unusable width. The accessor goes by the
  // failure flag and returns the default.
  auto p = Parse(Hex("00 01 61 00 08 4B 00 80"));
  EXPECT_EQ(Element(p->root, 0).as_string("d"), "d");
}

// A leaf whose payload ends one byte before the buffer does reads as
// missing; with the last byte present it reads. (The one-byte over-read of
// a wrong bound is otherwise seen only by a sanitizer.)
TEST(TaggedValueReader, ALeafOneByteShortReadsAsMissing) {
  struct Leaf {
    const char* what;
    // Every payload stands for 5, the strings holding the character 35, so one expected value
    // serves all rows.
    const char* hex;  // tag and whole payload
  } leaves[] = {
      {"8-bit int", "14 05"},          {"16-bit int", "24 05 00"},
      {"32-bit int", "34 05 00 00 00"}, {"64-bit int", "44 05 00 00 00 00 00 00 00"},
      {"8-bit uint", "15 05"},         {"16-bit uint", "25 05 00"},
      {"32-bit uint", "35 05 00 00 00"}, {"64-bit uint", "45 05 00 00 00 00 00 00 00"},
      {"float", "36 00 00 A0 40"},     {"double", "46 00 00 00 00 00 00 14 40"},
      {"string", "17 01 35"},          {"string of 16-bit length", "27 01 00 35"},
  };
  for (const Leaf& leaf : leaves) {
    SCOPED_TRACE(leaf.what);
    std::vector<uint8_t> whole = Hex(leaf.hex);
    // The exact size, in a buffer of its own, so nothing lies beyond the end.
    for (size_t size : {whole.size(), whole.size() - 1}) {
      // A vector may have spare capacity behind its end. An array of the exact size lets a
      // sanitizer report even one byte read too far.
      std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
      std::memcpy(bytes.get(), whole.data(), size);
      const uint8_t* end = bytes.get() + size;
      bool complete = size == whole.size();
      if (std::string(leaf.what).find("string") == std::string::npos) {  // a text is no number
        // Both flags start out wrong on purpose, so each call has to set them for the whole and
        // for the shortened leaf.
        bool intOk = !complete, doubleOk = !complete;
        int64_t i = kestrin::deserialize::read_int64(bytes.get(), end, intOk);
        double d = kestrin::deserialize::read_double(bytes.get(), end, doubleOk);
        EXPECT_EQ(intOk, complete) << size;
        EXPECT_EQ(doubleOk, complete) << size;
        if (complete) {
          EXPECT_EQ(i, 5);
          EXPECT_EQ(d, 5.0);
        }
      }
      bool textOk = !complete;
      std::string text = kestrin::deserialize::read_text(bytes.get(), end, nullptr, textOk);
      EXPECT_EQ(textOk, complete) << size;
      if (complete) {
        EXPECT_EQ(text, "5");
      }
    }
  }
}

// Damaged buffers never read outside themselves: every cut of valid
// buffers, and random bytes, parse to something and read back safely.
TEST(TaggedValueReader, CutAndRandomBuffersStayInside) {
  testkit::TaggedValueWriter w(true);
  // 300 characters do not fit an 8-bit length, so the cuts also fall inside a 16-bit length field.
  w.BeginObject().Key("name").String(std::string(300, 'x')).Key("list").BeginArray();
  w.Int(-5).Uint(1u << 31).Double(2.25).Float(0.5f).Binary("bin").Null().Bool(true).End();
  w.Key("deep").BeginObject().Key("k").Int(INT64_MIN).End().End();
  std::string full = w.Build();
  // Dumping visits the whole tree, which forces each leaf's payload to be read.
  auto touchAll = [](const value_t& v) {
    std::ostringstream out;
    v.dump(out);
    return out.str().size();
  };
  // Covers the empty buffer and, because of the <=, the complete one.
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    std::vector<uint8_t> bytes(full.begin(), full.begin() + static_cast<long>(cut));
    auto p = Parse(std::move(bytes));
    touchAll(p->root);
  }
  // A fixed seed makes a failing round come back on the next run.
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes(rng() % 64);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    // Every second buffer gets an array tag in front, since random bytes seldom begin with a
    // container and would end the parse at once.
    if (round % 2) bytes.insert(bytes.begin(), 0x08);
    auto p = Parse(std::move(bytes), round % 3 == 0);
    touchAll(p->root);
    if (auto* a = p->root.as_array_or_null())
      for (const value_t& e : *a) {
        // The results do not matter, just that reading damaged leaves stays within the buffer.
        e.as_int(0);
        e.as_uint(0);
        e.as_double(0);
        e.as_string("");
        e.to_uint64();
      }
  }
}

TEST(TaggedValueReader, DeepNestingNeedsNoRecursion) {
  // About a million open arrays and not one end: the parser must neither use a stack frame per
  // level nor insist on the ends.
  std::vector<uint8_t> deep(1 << 20, 0x08);
  auto p = Parse(deep);
  EXPECT_EQ(p->root.kind(), value_t::kind_t::array);
  std::vector<uint8_t> objects;
  for (int i = 0; i < 200000; ++i) {
    objects.push_back(0x09);
    // An empty name, so each object holds one member whose value is the next object.
    objects.push_back(0x07);
  }
  auto q = Parse(objects);
  EXPECT_EQ(q->root.kind(), value_t::kind_t::object);
  std::ostringstream out;
  q->root.dump(out);
  // Two levels of {"": and one more brace make nine characters. The dump also has to cope with
  // 200000 levels.
  EXPECT_EQ(out.str().substr(0, 9), "{\"\":{\"\":{");
  // Both trees are released without recursion when p and q go.
}

TEST(TaggedValueReader, ValuesMoveAndShareTheKeyTable) {
  auto p = Parse(Hex("00 01 61 00 09 0B 08 0B 80 80"));
  const value_t& inner = p->root.as_object_or_null()->at("a");
  // Nested values hold the same key table object as the root, not a copy of it.
  EXPECT_EQ(inner.keys().get(), p->root.keys().get());
  EXPECT_EQ(Element(inner, 0).as_string(""), "a");
  // The moved tree still points into p's buffer, so p has to outlive it; being declared first, it
  // is destroyed last.
  value_t moved = std::move(p->root);
  EXPECT_TRUE(p->root.is_empty());
  EXPECT_EQ(p->root.keys(), nullptr);
  EXPECT_EQ(moved.kind(), value_t::kind_t::object);
  EXPECT_EQ(Dump(p->root), "(empty)");
}

// ---- random trees through the test-side encoder, with every kind ----

struct Model {
  // The order matters: RandomModel casts a number to this type and relies on 0 to 8 being leaves
  // and 9 and 10 being containers.
  enum Kind { Null, True, False, Int, Uint, Float, Double, String, Binary, Array, Object } kind = Null;
  // Each kind uses just one of these fields: i for Int, u for Uint, d for Float and Double, s for
  // String and Binary.
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  std::string s;
  // A pair of a name and a model would need the model complete here.
  struct Child;
  std::vector<Child> children;  // names unused in arrays
};
struct Model::Child {
  std::string first;
  Model second;
};

Model RandomModel(std::mt19937& rng, int depth, bool container) {
  Model m;
  // The root must be a container, because a lone leaf parses as empty. Below depth 3 the range
  // shrinks to the leaf kinds, which bounds the tree.
  int k = container ? 9 + static_cast<int>(rng() % 2) : static_cast<int>(rng() % (depth > 3 ? 9 : 11));
  m.kind = static_cast<Model::Kind>(k);
  switch (m.kind) {
    case Model::Int:
      // The product is formed before the shift, and the random shift spreads the values over all
      // payload widths, negative ones included.
      m.i = static_cast<int64_t>(rng()) * (rng() % 2 ? 1 : -1) >> (rng() % 64);
      break;
    case Model::Uint:
      m.u = (static_cast<uint64_t>(rng()) << 32 | rng()) >> (rng() % 64);
      break;
    case Model::Float:
      // A whole number up to 10000 divided by 64 is exact in a float, so the value can be compared
      // without a tolerance.
      m.d = static_cast<float>(static_cast<int>(rng() % 20001) - 10000) / 64.0f;
      break;
    case Model::Double:
      m.d = (static_cast<double>(rng()) - 2e9) / 3.0;
      break;
    case Model::String:
    case Model::Binary:
      // Now and then 70000 bytes, more than a 16-bit length can hold, so the 32-bit form is used
      // too.
      m.s = std::string(rng() % 300 == 0 ? 70000 : rng() % 12, static_cast<char>('a' + rng() % 26));
      break;
    case Model::Array:
    case Model::Object: {
      int n = static_cast<int>(rng() % 5);
      // The index keeps the names apart even after lower-casing. Equal names would be merged by
      // the reader, and the member counts would no longer match. The trailing Z's give the
      // lower-casing something to change.
      for (int c = 0; c < n; ++c)
        m.children.push_back({"k" + std::to_string(c) + std::string(rng() % 3, 'Z'),
                              RandomModel(rng, depth + 1, false)});
      break;
    }
    default:
      break;
  }
  return m;
}

void Encode(const Model& m, testkit::TaggedValueWriter& w) {
  switch (m.kind) {
    case Model::Null:
      w.Null();
      break;
    case Model::True:
      w.Bool(true);
      break;
    case Model::False:
      w.Bool(false);
      break;
    case Model::Int:
      w.Int(m.i);
      break;
    case Model::Uint:
      w.Uint(m.u);
      break;
    case Model::Float:
      w.Float(static_cast<float>(m.d));
      break;
    case Model::Double:
      w.Double(m.d);
      break;
    case Model::String:
      w.String(m.s);
      break;
    case Model::Binary:
      w.Binary(m.s);
      break;
    case Model::Array:
      w.BeginArray();
      // Array children carry a name as well, but it is not written.
      for (auto& [name, c] : m.children) Encode(c, w);
      w.End();
      break;
    case Model::Object:
      w.BeginObject();
      for (auto& [name, c] : m.children) {
        w.Key(name);
        Encode(c, w);
      }
      w.End();
      break;
  }
}

// Defaults passed to the accessors differ from the expected value wherever possible, so a leaf
// that failed to read cannot pass by accident. The ASSERTs leave the current level alone; the
// callers above go on with the next child.
void ExpectSame(const Model& m, const value_t& v, bool lower) {
  switch (m.kind) {
    case Model::Null:
      // Null has no accessor of its own and would merely return the default, so its text form is
      // compared.
      EXPECT_EQ(v.to_string(), "null");
      break;
    case Model::True:
      EXPECT_TRUE(v.as_bool(false));
      break;
    case Model::False:
      EXPECT_FALSE(v.as_bool(true));
      break;
    case Model::Int:
      EXPECT_EQ(v.to_int64(), m.i);
      break;
    case Model::Uint:
      EXPECT_EQ(v.to_uint64(), m.u);
      break;
    case Model::Float:
      EXPECT_EQ(v.as_float(-1), static_cast<float>(m.d));
      break;
    case Model::Double:
      EXPECT_EQ(v.as_double(-1), m.d);
      break;
    case Model::String:
      EXPECT_EQ(v.as_string("<default>"), m.s);
      break;
    case Model::Binary:
      EXPECT_EQ(v.to_string(), "binary(size:" + std::to_string(m.s.size()) + ")");
      break;
    case Model::Array: {
      const auto* a = v.as_array_or_null();
      ASSERT_NE(a, nullptr);
      ASSERT_EQ(a->size(), m.children.size());
      for (size_t i = 0; i < a->size(); ++i) ExpectSame(m.children[i].second, (*a)[i], lower);
      break;
    }
    case Model::Object: {
      const auto* o = v.as_object_or_null();
      ASSERT_NE(o, nullptr);
      ASSERT_EQ(o->size(), m.children.size());
      for (auto& [name, c] : m.children) {
        std::string key = name;
        // The reader lower-cases names while parsing, so the expected name has to be converted the
        // same way before the lookup.
        if (lower)
          for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        auto it = o->find(key);
        ASSERT_NE(it, o->end()) << key;
        ExpectSame(c, it->second, lower);
      }
      break;
    }
  }
}

TEST(TaggedValueReader, RandomTreesOfEveryKindReadBack) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    Model m = RandomModel(rng, 0, true);
    // The periods 2, 3 and 5 share no factor, so every combination of the three switches comes up
    // within 30 rounds.
    bool keys = round % 2, merge = round % 3 != 0, lower = round % 5 == 0;
    testkit::TaggedValueWriter w(keys, merge);
    Encode(m, w);
    std::string bytes = w.Build();
    auto p = Parse(std::vector<uint8_t>(bytes.begin(), bytes.end()), lower);
    ExpectSame(m, p->root, lower);
  }
}

}  // namespace
