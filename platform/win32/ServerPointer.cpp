#include "platform/win32/ServerPointer.h"

// Xlib stays in this file: its macros (None, Bool, Status, Window...) would clash with the layer's names.
#include <X11/Xlib.h>

namespace win32 {

bool QueryServerPointer(void* display, int* x, int* y) {
  Display* server = static_cast<Display*>(display);
  if (!server) return false;
  ::Window root = 0, child = 0;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned int buttons = 0;
  if (!XQueryPointer(server, DefaultRootWindow(server), &root, &child, &rootX, &rootY, &windowX, &windowY, &buttons))
    return false;
  *x = rootX;
  *y = rootY;
  return true;
}

}  // namespace win32
