// Prints the pointer's image as the X server of DISPLAY shows it now: "WIDTH HEIGHT HOTX HOTY LIT HASH", LIT
// the pixels not fully transparent and HASH a hash of them all; for tests that tell one cursor from another.

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdint>
#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cursor_shape: no display\n");
    return 1;
  }
  int event = 0, error = 0;
  XFixesCursorImage* image = XFixesQueryExtension(display, &event, &error) ? XFixesGetCursorImage(display) : nullptr;
  if (!image) {
    std::fprintf(stderr, "cursor_shape: the server does not tell its cursor\n");
    XCloseDisplay(display);
    return 1;
  }
  uint64_t hash = 1469598103934665603ull, lit = 0;
  for (int i = 0; i < int(image->width) * int(image->height); ++i) {
    // The pixels are 32-bit ARGB values held in longs.
    const uint32_t pixel = uint32_t(image->pixels[i]);
    hash = (hash ^ pixel) * 1099511628211ull;
    if (pixel >> 24) ++lit;
  }
  std::printf("%d %d %d %d %llu %016llx\n", int(image->width), int(image->height), int(image->xhot),
              int(image->yhot), static_cast<unsigned long long>(lit), static_cast<unsigned long long>(hash));
  XFree(image);
  XCloseDisplay(display);
  return 0;
}
