/*
 * Scales a style height by display DPI, dropping fractions of pixels.
 */
#include "app/WindowFont.h"

#include "platform/win32/Window.h"

void CWindowFont::Set(int height) {
  Release();
  height_ = static_cast<int>(height * win32::DisplayDpiFactor());
}
