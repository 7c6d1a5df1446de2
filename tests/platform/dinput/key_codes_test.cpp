// SDL scancodes to DirectInput key codes.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/dinput/KeyCodes.h"

namespace {

using namespace dinput;

// Checks the translation between SDL scancodes and one-byte key codes in both directions: a table
// of fixed pairs, then inputs that stand for no key, then a sweep of the scancode range for
// collisions. The tests share no state and need no window, device or queued event, so their order
// does not matter.
TEST(KeyCodes, ScancodesMapToScanCodeNumbers) {
  struct Case {
    SDL_Scancode scancode;
    uint8_t code;
  };
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01},
      {SDL_SCANCODE_RETURN, 0x1C},
      {SDL_SCANCODE_KP_ENTER, 0x9C},
      {SDL_SCANCODE_BACKSPACE, 0x0E},
      {SDL_SCANCODE_LSHIFT, 0x2A},
      {SDL_SCANCODE_RSHIFT, 0x36},
      {SDL_SCANCODE_LCTRL, 0x1D},
      {SDL_SCANCODE_RCTRL, 0x9D},
      {SDL_SCANCODE_PAGEUP, 0xC9},
      {SDL_SCANCODE_PAGEDOWN, 0xD1},
      {SDL_SCANCODE_TAB, 0x0F},
      {SDL_SCANCODE_UP, 0xC8},
      {SDL_SCANCODE_DOWN, 0xD0},
      {SDL_SCANCODE_LEFT, 0xCB},
      {SDL_SCANCODE_RIGHT, 0xCD},
      {SDL_SCANCODE_KP_7, 0x47},
      {SDL_SCANCODE_KP_3, 0x51},
      {SDL_SCANCODE_A, 0x1E},
      {SDL_SCANCODE_Y, 0x15},
      {SDL_SCANCODE_N, 0x31},
      {SDL_SCANCODE_1, 0x02},
      {SDL_SCANCODE_0, 0x0B},
      {SDL_SCANCODE_SPACE, 0x39},
      {SDL_SCANCODE_F1, 0x3B},
      {SDL_SCANCODE_F6, 0x40},
      {SDL_SCANCODE_F12, 0x58},
      {SDL_SCANCODE_PAUSE, 0xC5},
      {SDL_SCANCODE_PRINTSCREEN, 0xB7},
      {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScancodeToKeyCode(c.scancode), c.code) << SDL_GetScancodeName(c.scancode);
    // The way back is compared by code, not by scancode: where two scancodes share a code, the
    // inverse can return only one of them.
    EXPECT_EQ(ScancodeToKeyCode(KeyCodeToScancode(c.code)), c.code);
  }
}

TEST(KeyCodes, UnknownAndOutOfRangeGiveZero) {
  EXPECT_EQ(ScancodeToKeyCode(SDL_SCANCODE_UNKNOWN), 0);
  EXPECT_EQ(ScancodeToKeyCode(-1), 0);
  // One past the last valid scancode; with -1 above, it tests both ends of the range.
  EXPECT_EQ(ScancodeToKeyCode(SDL_NUM_SCANCODES), 0);
  // Zero means "no key" on this side too, as SDL_SCANCODE_UNKNOWN is 0.
  EXPECT_EQ(KeyCodeToScancode(0), 0);
  EXPECT_EQ(KeyCodeToScancode(0xFF), 0);
}

TEST(KeyCodes, DistinctKeysGetDistinctCodes) {
  // Two SDL names for one physical key may share a code; nothing else may.
  std::set<uint8_t> seen;
  int shared = 0;
  for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
    uint8_t code = ScancodeToKeyCode(s);
    // Zero is left out because unmapped scancodes all give it and would count as collisions. Three
    // scancodes on one code would add 2.
    if (code != 0 && !seen.insert(code).second) ++shared;
  }
  EXPECT_EQ(shared, 1);  // backslash and the non-US hash key
  // A table that lost most of its entries could still show one collision; this floor of 121
  // distinct codes catches that.
  EXPECT_GT(seen.size(), 120u);
}

}  // namespace
