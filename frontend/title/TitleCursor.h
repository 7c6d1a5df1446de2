#pragma once
// The title's keyboard and pad cursor: a node per clickable item with its
// four neighbours, and the keys that move the system pointer from item to
// item and post ordinary clicks, so that keys, pad and mouse share one path.

#include <cstdint>
#include <vector>

#include "platform/win32/Window.h"

/// Directions in the neighbour order.
namespace cursor_direction {
inline constexpr int kLeft = 0, kUp = 1, kRight = 2, kDown = 3;
inline constexpr int kCount = 4;
}  // namespace cursor_direction

/// The keys the cursor knows, in its order: the four arrows, confirm, cancel.
inline constexpr int32_t kCursorKeys[6] = {37, 38, 39, 40, 13, 27};
inline constexpr int32_t kCursorConfirmKey = 13;
inline constexpr int32_t kCursorCancelKey = 27;
/// Page Up and Page Down press the items with these left-click codes.
inline constexpr int32_t kCursorPageUpKey = 33, kCursorPageDownKey = 34;
inline constexpr int32_t kCursorPageUpCode = 1001, kCursorPageDownCode = 1002;

/// What the cursor is built from: an item's screen rectangle and left-click code (-1: not clickable).
struct CursorTarget {
  win32::RECT rect;
  int32_t code = -1;
};

/// The cursor over the clickable items.
class CCursor {
 public:
  struct Node {
    int32_t x = 0, y = 0;
    win32::RECT rect;
    /// 0, or the key that presses this node.
    int32_t key = 0;
    /// Neighbour node indices: left, up, right, down.
    int32_t next[cursor_direction::kCount] = {};
  };

  virtual ~CCursor() = default;
  /// Posts a left button press and release to the window.
  virtual bool Click(win32::HWND window);
  /// Posts a right button press and release.
  virtual bool RightClick(win32::HWND window);
  /// Puts the pointer at the rectangle's horizontal centre one pixel above its bottom and posts the move.
  virtual bool MoveTo(win32::HWND window, const win32::RECT& rect);

  /// One node per clickable target in order, then the neighbours direction by direction.
  void Rebuild(const std::vector<CursorTarget>& targets);
  /// Acts on a key with the pointer at a client point; whether it did anything.
  bool KeyInput(win32::HWND window, win32::POINT pointer, int32_t key);

  std::vector<Node> nodes;
};
