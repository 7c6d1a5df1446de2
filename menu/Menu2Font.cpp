/*
 * Hands out shared fonts from a map of weak pointers keyed by everything that distinguishes one
 * request from another. GetMenuFont fills in a key for the plain case and FindMenuFont looks it
 * up, making the font only when no holder is left. The map never keeps a font alive itself.
 */
#include "menu/Menu2Font.h"

#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include "app/dx/D3DFont.h"

namespace menu2 {

namespace {
// A float as a key that always orders: every NaN is one value, after all numbers, so the cache's
// map keeps a strict weak order whatever a caller passes.
std::pair<bool, float> OrderedFloat(float v) { return v != v ? std::pair(true, 0.0f) : std::pair(false, v); }
}  // namespace

// Every field takes part, since two keys that compare equal share one font.
bool MenuFontKey::operator<(const MenuFontKey& o) const {
  return std::make_tuple(height, face, bold, antialiased, textureSize, OrderedFloat(extra), flags) <
         std::make_tuple(o.height, o.face, o.bold, o.antialiased, o.textureSize, OrderedFloat(o.extra), o.flags);
}

std::shared_ptr<D3DFont> MakeSharedFont(D3DFont* font) {
  if (!font) return nullptr;
  return std::shared_ptr<D3DFont>(font, [](D3DFont* f) { f->Release(); });
}

namespace {
std::mutex& CacheLock() {
  static std::mutex lock;
  return lock;
}
std::map<MenuFontKey, std::weak_ptr<D3DFont>>& Cache() {
  static std::map<MenuFontKey, std::weak_ptr<D3DFont>> cache;
  return cache;
}
}  // namespace

std::shared_ptr<D3DFont> FindMenuFont(const MenuFontKey& key) {
  if (key.face < 0 || key.face >= kFontTableFaces) return nullptr;
  // Held until the new font is stored, so two threads asking for the same key cannot both create
  // it.
  std::lock_guard lock(CacheLock());
  std::weak_ptr<D3DFont>& slot = Cache()[key];
  if (auto live = slot.lock()) return live;
  // Selects the table column: bold antialiased gives 1, plain without antialiasing 2, bold without
  // it 3.
  int variant = (key.antialiased ? 0 : 2) + (key.bold ? 1 : 0);
  FontStyle style = g_fontTable[key.face][variant];
  uint32_t flags = uint32_t(key.flags);
  // The key's flags replace the table's, except for this face, which keeps its own as well.
  if (key.face == kFaceMeiryo) flags |= style.Flags;
  style.LogFont.lfHeight = key.height;
  style.OffsetFactor = key.extra;
  style.Flags = flags;
  D3DFont* font = nullptr;
  // A failure leaves the slot empty, so the next request tries again.
  if (FAILED(GetFont(&font, &style, uint32_t(key.textureSize))) || !font) return nullptr;
  auto shared = MakeSharedFont(font);
  slot = shared;
  return shared;
}

std::shared_ptr<D3DFont> GetMenuFont(int height, int face, bool bold, bool /*unused*/, int textureSize,
                                     float extra) {
  MenuFontKey key;
  key.height = height;
  key.face = face;
  key.bold = bold ? 1 : 0;
  key.antialiased = 1;
  key.textureSize = textureSize;
  key.extra = extra;
  key.flags = 0;
  return FindMenuFont(key);
}

}  // namespace menu2
