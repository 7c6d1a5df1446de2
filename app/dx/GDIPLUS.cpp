/*
 * Holds the process-wide GDI+ objects: the start-up token, two solid brushes, one scratch bitmap
 * that is remade when a request does not fit, and a font cache ordered by last use. Initialize has
 * to succeed before the brushes exist, and ShutdownGdiplus takes everything down again, the
 * objects first and the library last. Start, shut-down, font lookup and scratch bitmap share the
 * recursive GDI+ lock. The outline metrics are separate: they have their own lock and two slots,
 * and need no GDI+ token.
 */
#include "app/dx/GDIPLUS.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "foundation/Log.h"
#include "foundation/Timer.h"

namespace {

// A non-zero token means GDI+ is running; Initialize and ShutdownGdiplus both decide by it.
struct GdiplusState {
  uintptr_t token = 0;
  std::unique_ptr<Gdiplus::SolidBrush> white, black;
  std::unique_ptr<Gdiplus::Bitmap> scratch;
  uint32_t scratchWidth = 0, scratchHeight = 0;
};

GdiplusState& State() {
  static GdiplusState state;
  return state;
}

// The GDI+ fonts by logical font, each with its last use.
struct CachedFont {
  // Compared before the logical font itself, so a differing hash settles a mismatch without
  // comparing the fields.
  uint32_t hash = 0;
  win32::LOGFONTA logfont;
  std::shared_ptr<Gdiplus::Font> font;
  double lastUse = 0;
};

std::vector<CachedFont>& FontCache() {
  static std::vector<CachedFont> cache;
  return cache;
}

// Tested with > and before a new entry is added, so the cache can reach 33 entries.
constexpr size_t kFontCacheLimit = 32;

// A face name may fill the whole array without a terminating zero, so the length is bounded by
// LF_FACESIZE.
size_t FaceLength(const char* face) { return strnlen(face, win32::LF_FACESIZE); }

// Mixes in only some of the fields that SameLogFont compares. Equal fonts therefore hash alike,
// while fonts differing only in width or italic collide and are told apart by the full comparison.
uint32_t HashLogFont(const win32::LOGFONTA& f) {
  const auto face = uint32_t(std::hash<std::string_view>{}(std::string_view(f.lfFaceName, FaceLength(f.lfFaceName))));
  return face ^ uint32_t(f.lfHeight) ^ uint32_t(f.lfWeight) ^ f.lfQuality;
}

// The outline-metrics cache: two entries, filled alternately.
struct MetricsEntry {
  bool used = false;
  win32::LOGFONTA logfont;
  bool ok = false;
  win32::OUTLINETEXTMETRICA metrics;
};
std::mutex g_metricsLock;
MetricsEntry g_metrics[2];
// The slot the next miss overwrites, 0 or 1.
int g_metricsNext = 0;

}  // namespace

const char* GdiplusStatusName(int status) {
  static const char* const names[] = {"Ok",
                                      "Generic Error",
                                      "Invalid Parameter",
                                      "Out Of Memory",
                                      "Object Busy",
                                      "Insufficient Buffer",
                                      "Not Implemented",
                                      "Win32 Error",
                                      "Wrong State",
                                      "Aborted",
                                      "File Not Found",
                                      "Value Overflow",
                                      "Access Denied",
                                      "Unknown Image Format",
                                      "Font Family Not Found",
                                      "Font Style Not Found",
                                      "Not True Type Font",
                                      "Unsupported Gdiplus Version",
                                      "Gdiplus Not Initialized",
                                      "Property Not Found",
                                      "Property Not Supported",
                                      "Profile Not Found"};
  // The status value is the index into the table, so the order of the names must follow the
  // Gdiplus::Status values.
  if (status < 0 || status >= int(std::size(names))) return "Unknown Status";
  return names[status];
}

std::recursive_mutex& GdiplusLock() {
  static std::recursive_mutex lock;
  return lock;
}

bool GDIPLUS::Initialize() {
  std::lock_guard lock(GdiplusLock());
  GdiplusState& s = State();
  // A second start leaves the running instance and its brushes untouched.
  if (s.token) return false;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::Status status = Gdiplus::GdiplusStartup(&s.token, &input, nullptr);
  if (status != Gdiplus::Ok) {
    // The token doubles as the running flag, so a failed start must leave it at 0 for a later try.
    s.token = 0;
    LogPrintf("%s: %s", "GDIPLUS::Initialize", GdiplusStatusName(status));
    return false;
  }
  s.white = std::make_unique<Gdiplus::SolidBrush>(Gdiplus::Color(0xFFFFFFFF));
  s.black = std::make_unique<Gdiplus::SolidBrush>(Gdiplus::Color(0xFF000000));
  return true;
}

void ShutdownGdiplus() {
  std::lock_guard lock(GdiplusLock());
  GdiplusState& s = State();
  // GDI+ objects have to be destroyed while the library still runs, so brushes, cached fonts and
  // bitmap go before GdiplusShutdown.
  s.white.reset();
  s.black.reset();
  FontCache().clear();
  s.scratch.reset();
  s.scratchWidth = s.scratchHeight = 0;
  if (s.token) Gdiplus::GdiplusShutdown(s.token);
  s.token = 0;
}

Gdiplus::SolidBrush* GdiplusWhiteBrush() { return State().white.get(); }
Gdiplus::SolidBrush* GdiplusBlackBrush() { return State().black.get(); }

bool SameLogFont(const win32::LOGFONTA& a, const win32::LOGFONTA& b) {
  size_t la = FaceLength(a.lfFaceName), lb = FaceLength(b.lfFaceName);
  if (la != lb || std::memcmp(a.lfFaceName, b.lfFaceName, la) != 0) return false;
  // Quality too: an antialiased and a one-bit font of one face are different fonts.
  return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
         a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
         a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
         a.lfQuality == b.lfQuality;
}

std::shared_ptr<Gdiplus::Font> GetGdiplusFont(const win32::LOGFONTA& font) {
  std::lock_guard lock(GdiplusLock());
  auto& cache = FontCache();
  // Eviction comes before the lookup: with 33 entries even a call for a cached font drops the
  // least recently used one, and if that was the font asked for, it is made anew below.
  if (cache.size() > kFontCacheLimit) {
    auto oldest = std::min_element(cache.begin(), cache.end(), [](const CachedFont& a, const CachedFont& b) {
      return a.lastUse < b.lastUse;
    });
    cache.erase(oldest);
  }
  uint32_t hash = HashLogFont(font);
  auto found = std::find_if(cache.begin(), cache.end(), [&](const CachedFont& c) {
    return c.hash == hash && SameLogFont(c.logfont, font);
  });
  if (found == cache.end()) {
    cache.push_back(CachedFont{hash, font, nullptr, 0});
    found = std::prev(cache.end());
  }
  if (!found->font) {
    win32::LOGFONTA character = font;
    // A negative lfHeight means character height, a positive one cell height. Heights 24 and -24
    // both create a font of -24, yet keep separate entries because the key is the caller's
    // unchanged font.
    character.lfHeight = -std::abs(font.lfHeight);
    found->font = std::make_shared<Gdiplus::Font>(&character);
  }
  // Shared ownership keeps the returned font alive for its holder even after the entry is evicted.
  found->lastUse = TimerSeconds();
  return found->font;
}

Gdiplus::Bitmap* GetScratchBitmap(uint32_t width, uint32_t height) {
  std::lock_guard lock(GdiplusLock());
  GdiplusState& s = State();
  // Replacing the bitmap destroys the old one, so a pointer from an earlier call is valid only
  // until a larger request or the shut-down.
  if (!s.scratch || s.scratchWidth < width || s.scratchHeight < height) {
    // The width is rounded up to a multiple of 4, then both sides get 32 spare pixels and a
    // minimum of 256. A request of 250 x 100 gives 252 + 32 = 284 by 256.
    uint32_t w = std::max((width + 3) / 4 * 4 + 32, 256u), h = std::max(height + 32, 256u);
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(int32_t(w), int32_t(h), Gdiplus::PixelFormat16bppRGB565);
    // On failure the previous bitmap and its recorded size stay in place.
    if (bitmap->GetLastStatus() != Gdiplus::Ok) return nullptr;
    s.scratch = std::move(bitmap);
    s.scratchWidth = w;
    s.scratchHeight = h;
  }
  return s.scratch.get();
}

bool GetOutlineMetrics(const win32::LOGFONTA& font, win32::OUTLINETEXTMETRICA* metrics) {
  std::lock_guard lock(g_metricsLock);
  for (const MetricsEntry& e : g_metrics)
    if (e.used && SameLogFont(e.logfont, font)) {
      // Failures are remembered too, so a font without outline metrics is not queried again while
      // its entry lasts; the caller's structure is then left unwritten.
      if (e.ok && metrics) *metrics = e.metrics;
      return e.ok;
    }
  MetricsEntry& slot = g_metrics[g_metricsNext];
  // Flips between 0 and 1, so a miss replaces the older of the two entries.
  g_metricsNext ^= 1;
  slot.used = true;
  slot.logfont = font;
  slot.ok = win32::GetOutlineTextMetrics(&font, sizeof slot.metrics, &slot.metrics) != 0;
  if (slot.ok && metrics) *metrics = slot.metrics;
  return slot.ok;
}
