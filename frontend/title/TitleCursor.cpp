/*
 * Turns a key into a pointer move or posted mouse button messages. Rebuild lays out the nodes and
 * links each one to a neighbour per direction; KeyInput follows those links from the node under
 * the pointer, or searches by distance when the pointer is on none. The links are indices into
 * nodes, so they hold only while that list stays as Rebuild left it.
 */
#include "frontend/title/TitleCursor.h"

#include <cstdint>

#include "frontend/title/TitleServices.h"
#include "platform/win32/WindowEvents.h"

namespace {

// Left squared because the callers only compare distances. The 64-bit parameters keep the
// difference of two 32-bit coordinates from overflowing.
int64_t CursorDistance2(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
  return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

// Whether b's centre lies strictly in the direction from a point.
bool CursorLiesToward(int direction, int32_t fromX, int32_t fromY, const CCursor::Node& b) {
  switch (direction) {
    case cursor_direction::kLeft:
      return b.x < fromX;
    case cursor_direction::kUp:
      return b.y < fromY;
    case cursor_direction::kRight:
      return b.x > fromX;
    default:
      return b.y > fromY;
  }
}

// Spans across the direction overlap; touching edges count.
bool CursorOverlapsAcross(int direction, const win32::RECT& a, const win32::RECT& b) {
  if (direction == cursor_direction::kLeft || direction == cursor_direction::kRight)
    return a.top <= b.bottom && b.top <= a.bottom;
  return a.left <= b.right && b.left <= a.right;
}

bool CursorContains(const win32::RECT& r, win32::POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

bool CCursor::Click(win32::HWND) {
  TitleServices& s = GetTitleServices();
  s.Post(win32::WM_LBUTTONDOWN, 0, 0);
  s.Post(win32::WM_LBUTTONUP, 0, 0);
  return true;
}

bool CCursor::RightClick(win32::HWND) {
  TitleServices& s = GetTitleServices();
  s.Post(win32::WM_RBUTTONDOWN, 0, 0);
  s.Post(win32::WM_RBUTTONUP, 0, 0);
  return true;
}

bool CCursor::MoveTo(win32::HWND, const win32::RECT& rect) {
  TitleServices& s = GetTitleServices();
  // Since bottom is exclusive in CursorContains, bottom - 1 is the last row inside: left 100,
  // right 300, bottom 50 gives (200, 49).
  const win32::POINT p{int32_t((int64_t(rect.left) + rect.right) / 2), rect.bottom - 1};
  s.MovePointerClient(p);
  s.Post(win32::WM_MOUSEMOVE, 0, win32::MakePointParam(p.x, p.y));
  return true;
}

void CCursor::Rebuild(const std::vector<CursorTarget>& targets) {
  nodes.clear();
  for (const CursorTarget& t : targets) {
    if (t.code == -1) continue;
    Node n;
    n.rect = t.rect;
    n.x = int32_t((int64_t(t.rect.left) + t.rect.right) / 2);
    n.y = int32_t((int64_t(t.rect.top) + t.rect.bottom) / 2);
    n.key = t.code == kCursorPageUpCode ? kCursorPageUpKey : t.code == kCursorPageDownCode ? kCursorPageDownKey : 0;
    nodes.push_back(n);
  }
  const int32_t count = int32_t(nodes.size());
  // Linking needs the complete list, hence a second loop after all nodes are in place.
  for (int32_t i = 0; i < count; ++i) {
    Node& self = nodes[size_t(i)];
    for (int d = 0; d < cursor_direction::kCount; ++d) {
      int32_t best = -1;
      int64_t bestDistance = 0;
      // First the nodes overlapping across the direction, then any in that direction, then itself.
      for (int pass = 0; pass < 2 && best < 0; ++pass) {
        for (int32_t j = 0; j < count; ++j) {
          if (j == i) continue;
          const Node& other = nodes[size_t(j)];
          if (!CursorLiesToward(d, self.x, self.y, other)) continue;
          if (pass == 0 && !CursorOverlapsAcross(d, self.rect, other.rect)) continue;
          const int64_t distance = CursorDistance2(self.x, self.y, other.x, other.y);
          // The strict comparison lets the earlier node win a tie.
          if (best < 0 || distance < bestDistance) best = j, bestDistance = distance;
        }
      }
      // A node with nothing in that direction links to itself, so the key leaves the pointer on
      // the same item.
      self.next[d] = best < 0 ? i : best;
    }
  }
}

bool CCursor::KeyInput(win32::HWND window, win32::POINT pointer, int32_t key) {
  if (nodes.empty()) return false;
  // Ordinary nodes carry key 0, so a key of 0 must not reach this comparison.
  if (key != 0) {
    for (const Node& n : nodes) {
      if (n.key != key) continue;
      MoveTo(window, n.rect);
      Click(window);
      return true;
    }
  }
  if (key == kCursorConfirmKey) return Click(window);
  if (key == kCursorCancelKey) return RightClick(window);
  int direction = -1;
  for (int d = 0; d < cursor_direction::kCount; ++d)
    if (kCursorKeys[d] == key) direction = d;
  if (direction < 0) return false;
  // Where rectangles overlap, the first node in list order counts as the current one.
  for (const Node& n : nodes) {
    if (!CursorContains(n.rect, pointer)) continue;
    return MoveTo(window, nodes[size_t(n.next[direction])].rect);
  }
  const Node* target = nullptr;
  int64_t bestDistance = 0;
  // Pass 0 takes the nearest node in the key's direction; pass 1 takes the nearest of all. As
  // nodes is not empty here, target is set by the end.
  for (int pass = 0; pass < 2 && !target; ++pass) {
    for (const Node& n : nodes) {
      if (pass == 0 && (!CursorLiesToward(direction, pointer.x, pointer.y, n) || CursorContains(n.rect, pointer)))
        continue;
      const int64_t distance = CursorDistance2(pointer.x, pointer.y, n.x, n.y);
      if (!target || distance < bestDistance) target = &n, bestDistance = distance;
    }
  }
  return MoveTo(window, target->rect);
}
