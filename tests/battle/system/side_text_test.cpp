/*
 * Compares the text written for one side, and for a side filter mask, with tables of expected
 * strings.
 */
#include "battle/system/side_text.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

namespace kb = kestrin::battle;

TEST(SideTextTest, Sides) {
  // Sides from 3 on count from third0, so 15 is third12. Outside -1 to 15 the bare number is
  // written.
  struct Case {
    int32_t side;
    const char* text;
  } cases[] = {{-1, "none"}, {0, "pc"}, {1, "pc2"}, {2, "enemy"}, {3, "third0"}, {15, "third12"}, {16, "16"},
               {-2, "-2"}};
  for (const Case& c : cases) {
    std::ostringstream out;
    kb::write_side(out, c.side);
    EXPECT_EQ(out.str(), c.text) << c.side;
  }
}

TEST(SideTextTest, Filters) {
  // The low 16 bits are sides. When more are set than clear, the clear ones are listed inside
  // not(): 0x01ff has nine set and seven clear, so it names the seven. Named higher bits follow
  // the sides.
  struct Case {
    uint32_t mask;
    const char* text;
  } cases[] = {
      {0xffff & ~(1u << 5), "[not(third2)]"},
      {0, "[none]"},
      {0xffff, "[all]"},
      {0x7, "[pc pc2 enemy]"},
      {0x00ff, "[pc pc2 enemy third0 third1 third2 third3 third4]"},  // as many set as clear
      {0x01ff, "[not(third6 third7 third8 third9 third10 third11 third12)]"},
      {1u << 28, "[friend]"},
      {1u << 29, "[hostile]"},
      {(1u << 28) | (1u << 29) | 1u, "[pc friend hostile]"},
      {1u << 24, "[none nosummon]"},
      {1u << 25, "[none summon]"},
      {0xffff | (1u << 24) | (1u << 25), "[all nosummon summon]"},
      {(1u << 2) | (1u << 29) | (1u << 25), "[enemy hostile summon]"},
      {0x00010000, "[none]"},  // bits outside those named show nothing
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    kb::write_side_filter(out, c.mask);
    EXPECT_EQ(out.str(), c.text) << std::hex << c.mask;
  }
}

}  // namespace
