#pragma once
// GDI+ as the fonts use it: start and shut-down with the white and black
// brushes, the status names of log lines, the cache of GDI+ fonts by logical
// font, the scratch bitmap glyphs are rendered into, and the outline metrics.

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/gdiplus/GdiText.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/win32/Gdi.h"

namespace GDIPLUS {
/// Starts GDI+ and makes the brushes; false when it fails or already runs.
bool Initialize();
}  // namespace GDIPLUS

/// Deletes the brushes, empties the font cache, releases the scratch bitmap and ends GDI+.
void ShutdownGdiplus();
/// The name of a GDI+ status for log lines ("Unknown Status" for others).
const char* GdiplusStatusName(int status);
/// The GDI+ lock: start and shut-down.
std::recursive_mutex& GdiplusLock();
/// The white (0xFFFFFFFF) brush, or null while GDI+ is not started.
Gdiplus::SolidBrush* GdiplusWhiteBrush();
/// The black (0xFF000000) brush, or null while GDI+ is not started.
Gdiplus::SolidBrush* GdiplusBlackBrush();

/// Whether two logical fonts are the same font: face names, then height,
/// width, escapement, orientation, weight, italic, underline, strike-out,
/// character set and quality.
bool SameLogFont(const win32::LOGFONTA& a, const win32::LOGFONTA& b);
/// The GDI+ font of a logical font (character height), from the cache of at most 33.
std::shared_ptr<Gdiplus::Font> GetGdiplusFont(const win32::LOGFONTA& font);
/// The scratch bitmap, grown to at least width × height (null when it cannot be made).
Gdiplus::Bitmap* GetScratchBitmap(uint32_t width, uint32_t height);
/// The outline metrics of a logical font through a two-entry cache; false when there are none.
bool GetOutlineMetrics(const win32::LOGFONTA& font, win32::OUTLINETEXTMETRICA* metrics);
