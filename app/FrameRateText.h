#pragma once
// The frame-rate text: frames per second, screen size, presentation and
// formats, drawn in the top-left corner of the design area on request.

#include <string>

#include "app/FrameServices.h"
#include "platform/win32/Window.h"

/// The text is shown (command 41016 toggles it; off at start).
inline bool g_showFrameRate = false;

/// The design area (1024 x 576 scaled to fit, centred) on a back buffer of that size.
win32::RECT DesignArea(int screenWidth, int screenHeight);
/// Frames per second of the last frame-rate window (shorter windows count as 0.1 s).
double FramesPerSecond(int frames, double elapsed);
/// The text as drawn: "FPS=...\r\n<w>x<h>(<Win|Full>:<rate>Hz)\r\n<display format>(<depth format>)".
std::string FormatFrameRateText(double fps, int width, int height, bool windowed, int refreshRate,
                                const char* displayFormat, const char* depthFormat);
/// Draws the text when `g_showFrameRate` is set.
void DrawFrameRateText();
/// Lets go of the text's two fonts (before the font list is emptied).
void ReleaseFrameRateFonts();

/// The frame step's seam over `DrawFrameRateText`.
class FrameRateTextService : public FrameRateText {
 public:
  void Draw() override { DrawFrameRateText(); }
};
