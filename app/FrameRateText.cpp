/*
 * Draws the frame-rate text over the current back buffer, reading the counters that the frame step
 * leaves in `g_fpsFrames` and `g_fpsElapsed`. `DrawFrameRateText` makes its fonts on the first
 * shown frame, formats the text, and places it at the corner that `DesignArea` computes. The fonts
 * stay cached until `ReleaseFrameRateFonts`, after which the next draw makes them anew.
 */
#include "app/FrameRateText.h"

#include <algorithm>
#include <cstdio>

#include "app/FrameStep.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DFont.h"
#include "foundation/StringCast.h"

namespace {

constexpr int kDesignWidth = 1024, kDesignHeight = 576;
constexpr double kShortestFpsWindow = 0.1;
constexpr D3DCOLOR kShadowColor = 0xFF000000, kTextColor = 0xFF00FF00;

// The two fonts, made once: one reference each.
struct FrameRateFonts {
  D3DFont* arial = nullptr;
  D3DFont* gothic = nullptr;
  bool made = false;
};

FrameRateFonts& Fonts() {
  static FrameRateFonts fonts;
  return fonts;
}

D3DFont* MakeFont(const char* face, uint8_t charSet, int32_t height) {
  win32::LOGFONTA logfont;
  MakeLogFont(&logfont, 400, charSet, win32::NONANTIALIASED_QUALITY, face);
  logfont.lfHeight = height;
  D3DFont* font = nullptr;
  if (FAILED(GetFontFromLogFont(&font, &logfont, 0, 0))) return nullptr;
  return font;
}

}  // namespace

win32::RECT DesignArea(int screenWidth, int screenHeight) {
  // The smaller ratio makes both sides fit. On 1920 x 1200 the ratios are 2.083 by height and
  // 1.875 by width, so the area is 1920 x 1080 with its top at 60.
  const double scale = std::min(double(screenHeight) / kDesignHeight, double(screenWidth) / kDesignWidth);
  const int width = int(scale * kDesignWidth), height = int(scale * kDesignHeight);
  const int left = (screenWidth - width) / 2, top = (screenHeight - height) / 2;
  return win32::RECT{left, top, left + width, top + height};
}

// The floor also avoids dividing by zero before the first window ends: 1 frame over 0 seconds
// gives 10, while 60 frames over 1.2 seconds give 50.
double FramesPerSecond(int frames, double elapsed) { return frames / std::max(elapsed, kShortestFpsWindow); }

std::string FormatFrameRateText(double fps, int width, int height, bool windowed, int refreshRate,
                                const char* displayFormat, const char* depthFormat) {
  char text[256];
  std::snprintf(text, sizeof text, "FPS=%.02f\r\n%dx%d(%s:%dHz)\r\n%s(%s)", fps, width, height,
                windowed ? "Win" : "Full", refreshRate, displayFormat, depthFormat);
  return text;
}

void DrawFrameRateText() {
  if (!g_showFrameRate || !D3dapp || !D3dapp->D3D || !D3dapp->Device) return;
  const D3DPRESENT_PARAMETERS& parameters = D3dapp->PresentParameters;
  // The back buffer is "ScreenWidth" x "ScreenHeight" as start-up set it.
  const int screenWidth = int(parameters.BackBufferWidth), screenHeight = int(parameters.BackBufferHeight);
  FrameRateFonts& fonts = Fonts();
  if (!fonts.made) {
    // Set before the attempt, so a font that can't be made is not tried again every frame.
    fonts.made = true;
    // Font heights follow the back buffer's width in whole pixels: 13 at 1024, and 24 at 1920
    // (24.375 cut down).
    fonts.arial = MakeFont("Arial", win32::ANSI_CHARSET, screenWidth * 13 / 1024);
    fonts.gothic = MakeFont(sjis("ＭＳ ゴシック").c_str(), win32::SHIFTJIS_CHARSET, screenWidth * 14 / 1024);
  }
  if (!fonts.arial) return;

  IDirect3DDevice9* device = D3dapp->Device.get();
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

  D3DDISPLAYMODE mode{};
  D3dapp->D3D->GetAdapterDisplayMode(D3dapp->Adapter, &mode);
  int bits = 0;
  const std::string text =
      FormatFrameRateText(FramesPerSecond(g_fpsFrames, g_fpsElapsed), screenWidth, screenHeight,
                          parameters.Windowed != 0, int(mode.RefreshRate), GetD3DFormatName(mode.Format, &bits),
                          GetD3DFormatName(parameters.AutoDepthStencilFormat, &bits));
  const win32::RECT area = DesignArea(screenWidth, screenHeight);
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  // The shadow goes first, two pixels right and down, so the green text lands on top of it. The
  // colour is set anew before each draw.
  fonts.arial->OneShotColor = kShadowColor;
  fonts.arial->Draw(float(area.left + 2), float(area.top + 2), nullptr, 0, begin, end);
  fonts.arial->OneShotColor = kTextColor;
  fonts.arial->Draw(float(area.left), float(area.top), nullptr, 0, begin, end);
}

void ReleaseFrameRateFonts() {
  FrameRateFonts& fonts = Fonts();
  if (fonts.arial) fonts.arial->Release();
  if (fonts.gothic) fonts.gothic->Release();
  // Clearing the pointers and `made` together prevents a second release and lets the fonts be made
  // again.
  fonts = FrameRateFonts{};
}
