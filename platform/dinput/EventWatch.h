#pragma once
// The layer's one watch on SDL's event queue. Every event SDL queues (from
// the system or pushed by a test) passes it as it is queued, whoever takes
// it from the queue later: key and mouse-button events update the states
// the devices read, focus events say which window is in the foreground, and
// mouse events become raw-input records while raw input is registered.

#include <cstdint>

#include "platform/dinput/DInputTypes.h"

union SDL_Event;

namespace dinput::detail {

/// Starts SDL's event and game-controller subsystems and the watch, once; false when events cannot start.
bool StartInput();
/// The key states as the events left them (bit 7 = down).
KeyboardState KeysDown();
/// The frame's read of the keyboard: each key's state after at most one of its changes since the last such
/// read, so every press and release is read in turn however short (a tap shorter than a frame).
KeyboardState TakeKeysDown();
/// For a fresh acquisition: drops the changes gathered for the next reads, so the next read reports the
/// keys as they were when the keyboard came back to the game from another holder (the window came to the
/// foreground, the menu bar let go of the keys) since the last acquisition, or, when it has not, as they
/// are now. The changes queued after that return are the player's, and are read in turn.
void ForgetKeyPresses();
/// The mouse buttons held, as SDL numbers them (bit n-1 for button n).
uint32_t MouseButtonsDown();
/// The SDL id of the window with the keyboard focus (0: none).
uint32_t FocusWindowId();
/// Handles one queued event (the watch calls this; exposed for the layer's own use).
void WatchEvent(const SDL_Event& event);

}  // namespace dinput::detail
