/*
 * Checks a binary writer for tagged values by reading its output back with the matching parser.
 * The main test builds random trees, reduces them to shapes the writing helper can handle, writes
 * them, parses the bytes and compares the result node by node with the tree. Two smaller tests pin
 * exact bytes: how an overlong member name is written, and what the writer does once its buffer
 * has been taken.
 */
#include "foundation/serialize.h"

#include <gtest/gtest.h>

#include <random>

#include "foundation/deserialize.h"

namespace {

namespace ser = kestrin::serialize;
using kestrin::deserialize::value_t;

// What the writer can store: integers, strings, arrays and objects.
struct Tree {
  // RandomTree casts numbers to this type, so the order matters: 0 to 2 are leaves, 3 and 4 are
  // containers.
  enum Kind { Int, Uint, String, Array, Object } kind = Int;
  int32_t i = 0;
  uint32_t u = 0;
  std::string s;
  // A pair of a name and a tree would need the tree complete here.
  struct Child;
  std::vector<Child> children;
};
// Child holds a Tree by value and so can be defined only after Tree is complete. The vector in
// Tree may name it earlier, as long as its members are used only after this point.
struct Tree::Child {
  std::string first;
  Tree second;
};

// With container set, the result is an array or an object, which the root has to be. Otherwise,
// from depth 5 on only leaves are drawn, which ends the recursion.
Tree RandomTree(std::mt19937& rng, int depth, bool container) {
  Tree t;
  t.kind = container ? static_cast<Tree::Kind>(3 + rng() % 2)
                     : static_cast<Tree::Kind>(rng() % (depth > 4 ? 3 : 5));
  switch (t.kind) {
    case Tree::Int:
      // Shifting by 0 to 31 bits spreads the numbers over all magnitudes, so short and long
      // encodings both occur. Without it nearly all would be large.
      t.i = static_cast<int32_t>(rng()) >> (rng() % 32);
      break;
    case Tree::Uint:
      t.u = static_cast<uint32_t>(rng()) >> (rng() % 32);
      break;
    case Tree::String:
      // About one string in 40 has 256 to 70255 characters, more than one length byte can count
      // and sometimes more than two can. The rest have 0 to 7, the empty string included.
      t.s =
          std::string(rng() % 40 == 0 ? 256 + rng() % 70000 : rng() % 8, static_cast<char>('a' + rng() % 26));
      break;
    default: {
      int n = static_cast<int>(rng() % 6);
      // The index at the end keeps sibling names distinct, for example "m1_4" for child 4.
      // Duplicates would merge in the parsed object and break the size comparison. The rare names
      // of over 300 characters exceed a one-byte length.
      for (int c = 0; c < n; ++c)
        t.children.push_back({rng() % 50 == 0 ? std::string(300, 'n') + std::to_string(c)
                                              : "m" + std::to_string(c % 3) + "_" + std::to_string(c),
                              RandomTree(rng, depth + 1, false)});
    }
  }
  return t;
}

void Write(const Tree& t, ser::container_t& into) {
  for (auto& [name, c] : t.children) {
    bool member = t.kind == Tree::Object;
    switch (c.kind) {
      case Tree::Int:
        if (member)
          into.put_int(name.c_str(), c.i);
        else
          into.put_int(c.i);
        break;
      case Tree::Uint:
        if (member)
          into.put_uint(name.c_str(), c.u);
        else
          into.put_uint(c.u);
        break;
      case Tree::String:
        // A string member is written as two strings in a row, the name and then the value. In an
        // array only the value is written.
        if (member) into.put_string(name.data(), name.size());
        into.put_string(c.s.data(), c.s.size());
        break;
      case Tree::Array:
      case Tree::Object: {
        if (member) {
          // The child container lives only inside this block, so it is gone before the next
          // sibling is written into the parent.
          ser::container_t child =
              c.kind == Tree::Array ? into.put_array(name.c_str()) : into.put_object(name.c_str());
          Write(c, child);
        } else {
          ADD_FAILURE() << "arrays hold only leaves in these trees";
        }
        break;
      }
    }
  }
}

void ExpectSame(const Tree& t, const value_t& v) {
  switch (t.kind) {
    case Tree::Int:
      // The fallback is the complement of the expected number, so it can never equal it: for 5 it
      // is -6. A value of the wrong type therefore cannot pass by falling back.
      EXPECT_EQ(v.as_int(~t.i), t.i);
      break;
    case Tree::Uint:
      EXPECT_EQ(v.as_uint(~t.u), t.u);
      break;
    case Tree::String:
      EXPECT_EQ(v.as_string("<default>"), t.s);
      break;
    case Tree::Array: {
      const auto* a = v.as_array_or_null();
      ASSERT_NE(a, nullptr);
      ASSERT_EQ(a->size(), t.children.size());
      for (size_t i = 0; i < a->size(); ++i) ExpectSame(t.children[i].second, (*a)[i]);
      break;
    }
    case Tree::Object: {
      const auto* o = v.as_object_or_null();
      ASSERT_NE(o, nullptr);
      // Members are looked up by name, so their order is not compared. Equal sizes together with
      // every name found rule out extra members.
      ASSERT_EQ(o->size(), t.children.size());
      for (auto& [name, c] : t.children) {
        auto it = o->find(name);
        ASSERT_NE(it, o->end()) << name;
        ExpectSame(c, it->second);
      }
      break;
    }
  }
}

// Arrays of the writer's trees hold leaves; nested containers sit in objects.
Tree Flatten(Tree t) {
  if (t.kind == Tree::Array) {
    // Containers directly inside an array become the integer 1, because Write reports a failure
    // for them. This comes before the recursion, so replaced subtrees are not visited.
    for (auto& [name, c] : t.children)
      if (c.kind == Tree::Array || c.kind == Tree::Object) c = Tree{Tree::Int, 1, 0, {}, {}};
  }
  for (auto& [name, c] : t.children) c = Flatten(std::move(c));
  return t;
}

TEST(TaggedValueWriter, RandomTreesReadBackUnchanged) {
  std::mt19937 rng(77);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    Tree t = Flatten(RandomTree(rng, 0, true));
    // Odd rounds pass true, the setting with which the long-name test gets a table of names in
    // front of the data. Both forms must read back alike.
    ser::writer_t w(round % 2 == 1);
    // The root's tag is written by hand, 8 for an array and 9 for an object, and must agree with
    // the kind that Write goes by.
    w.put_tag(t.kind == Tree::Array ? 8 : 9);
    Write(t, w);
    std::vector<uint8_t> bytes;
    w.take_buffer(bytes);
    const uint8_t* cursor = bytes.data();
    // parse moves the cursor, and leaves it on the byte that ends the root, not behind it.
    value_t v = kestrin::deserialize::parse(cursor, bytes.data() + bytes.size(), false);
    ExpectSame(t, v);
    EXPECT_EQ(cursor, bytes.data() + bytes.size() - 1) << "the root's end is the last byte";
  }
}

TEST(TaggedValueWriter, LongNamesAreWrittenAsPlainStrings) {
  ser::writer_t w(true);
  w.put_tag(9);
  // 256 characters is the first length that no longer fits one byte, so this name has to stay out
  // of the table.
  std::string longName(256, 'q');
  w.put_string(longName.data(), longName.size());
  w.put_int(3);
  w.put_int("s", 4);
  std::vector<uint8_t> bytes;
  w.take_buffer(bytes);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0x01) << "only the short name is in the table";
  EXPECT_EQ(bytes[2], 's');
  EXPECT_EQ(bytes[3], 0x00);
  EXPECT_EQ(bytes[4], 0x09);
  EXPECT_EQ(bytes[5], 0x27) << "a 2-byte length field";
  const uint8_t* cursor = bytes.data();
  value_t v = kestrin::deserialize::parse(cursor, bytes.data() + bytes.size(), false);
  EXPECT_EQ(v.as_object_or_null()->get_int(longName, 0), 3);
  EXPECT_EQ(v.as_object_or_null()->get_int("s", 0), 4);
}

TEST(TaggedValueWriter, NothingMergesAfterTakeBuffer) {
  ser::writer_t w;
  w.put_tag(8);
  std::vector<uint8_t> first;
  w.take_buffer(first);
  // Only the tag was put, so the closing 0x80 comes from take_buffer.
  EXPECT_EQ(first, (std::vector<uint8_t>{0x08, 0x80}));
  w.put_tag(9);  // no byte to merge into: written as it is
  std::vector<uint8_t> second;
  w.take_buffer(second);
  EXPECT_EQ(second, (std::vector<uint8_t>{0x09, 0x80}));
  w.destroy();
  w.put_int(1);  // after destroy nothing is written and nothing breaks
}

}  // namespace
