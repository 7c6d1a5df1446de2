#pragma once
// The pointer's place as the X server has it, asked over SDL's own connection.

namespace win32 {

/// The pointer on the screen of `display` (an Xlib display); false when it cannot be asked.
bool QueryServerPointer(void* display, int* x, int* y);

}  // namespace win32
