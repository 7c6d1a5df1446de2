#pragma once
// Link areas: sprite layers registered as choices with a code. While the
// links are active the player hovers them with the pointer or moves between
// them with the arrow keys and decides with a click or Return; links of one
// code hover and decide together. The decision goes to "Code" and to the
// choice record of the save-point replay.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CSprite;

struct LinkRecord {
  std::string name;
  int32_t code = 0;
  /// 0 normal (looping), 1 hover (looping), 2 decided (once), 3 hover-in (once, then 1), 4 hover-out (once, then 0).
  std::map<int, std::string> animations;
};

struct LinkState {
  std::vector<LinkRecord> links;
  bool active = false;
  bool cancelAllowed = false;
  int hovered = -1;
};
LinkState& Links();
bool LinksActive();

/// Arrow keys of `MoveBetweenLinks`.
inline constexpr int kLinkKeyLeft = 0x25, kLinkKeyUp = 0x26, kLinkKeyRight = 0x27, kLinkKeyDown = 0x28;
/// The point that stands for "no pointer" (the main window is not active).
inline constexpr int32_t kNoLinkPointer = INT32_MIN;

/// `_setlink`: registers a link on an existing sprite layer.
void AddLink(const char* name, int32_t code, const std::array<std::string, 5>& animations);
/// `_startlink`: the script waits for a decision (during the replay the recorded one is taken).
void StartLinks(bool cancelAllowed, const char* firstLink);
/// The pointer moved (client coordinates).
void HoverLinks(int32_t x, int32_t y);
/// An arrow key: the pointer goes to the nearest link on that side; true when one was found.
bool MoveBetweenLinks(int key);
/// Decides a link by index; a negative index cancels (when allowed).
void DecideLink(int index);
/// The hover follows a link's sprite while a move effect carries it.
void OnLinkSpriteMoved(const CSprite& sprite);
/// Empties the list and makes the links inactive.
void ClearLinks();
