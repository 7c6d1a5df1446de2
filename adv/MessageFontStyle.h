#pragma once
// The message font setting: the style record kept as the 60-byte value
// "MessageFont" under "main", and the font size F the windows derive from it.

#include <cstddef>
#include <cstdint>

#include <functional>
#include <memory>
#include <vector>

#include "app/dx/FontStyle.h"

/// Bytes of the stored logical font.
inline constexpr size_t kMessageFontBytes = 60;
/// The value under "main" that holds it.
inline constexpr const char* kMessageFontValue = "MessageFont";

/// The message style record and its size F in pixels.
struct MessageFontStyle {
  FontStyle Style;
  int Size = 24;
};

/// Reads a stored logical font field by field; false (and `out` untouched) unless all 60 bytes are there.
bool ReadLogFont(const uint8_t* bytes, size_t size, win32::LOGFONTA* out);
/// Writes a logical font as the 60 stored bytes, field by field.
void WriteLogFont(const win32::LOGFONTA& font, uint8_t (&out)[kMessageFontBytes]);
/// The message font "MessageFont" of "main" stands for: the stored logical font with its face's vertical
/// offset and style code; else (absent, another size, a face not installed: logged) the default font with
/// its own. The stored height is kept.
FontStyle ReadMessageFontRecord(const FontStyle& defaultFont);
/// `LoadMessageFontSetting`: the message style from "MessageFont" of "main" (the fallback when absent).
MessageFontStyle LoadMessageFontSetting(const FontStyle& fallback);

/// Whether two styles make the same message font: face value, size, italic, underline,
/// strike-out and face name.
bool SameMessageStyle(const FontStyle& a, const FontStyle& b);

/// Fonts made for styles other than the window's (the backlog's entries), most recent use kept.
template <typename FontT>
class StyleFontCache {
 public:
  /// Most fonts kept after trimming.
  static constexpr size_t kMostFonts = 4;
  using Make = std::function<std::shared_ptr<FontT>(const FontStyle&)>;

  /// `FindCachedFont`: a cached font of the style (its use stamped), else the window's font
  /// when the style is the window's, else none.
  std::shared_ptr<FontT> Find(const FontStyle& style, double now, const FontStyle& windowStyle,
                             const std::shared_ptr<FontT>& windowFont) {
    for (Entry& e : entries_)
      if (SameMessageStyle(e.Style, style)) {
        e.LastUse = now;
        return e.Made;
      }
    return SameMessageStyle(style, windowStyle) ? windowFont : nullptr;
  }
  /// A cached font, or a new one made and cached; the window's font for the window's style.
  std::shared_ptr<FontT> Get(const FontStyle& style, double now, const FontStyle& windowStyle,
                            const std::shared_ptr<FontT>& windowFont, const Make& make) {
    if (std::shared_ptr<FontT> found = Find(style, now, windowStyle, windowFont)) return found;
    std::shared_ptr<FontT> made = make ? make(style) : nullptr;
    if (made) entries_.push_back({style, made, now});
    return made;
  }
  /// `TrimFontCache`: drops the least recently used while more than four are kept.
  void Trim() {
    while (entries_.size() > kMostFonts) {
      auto oldest = entries_.begin();
      for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->LastUse < oldest->LastUse) oldest = it;
      entries_.erase(oldest);
    }
  }
  /// `ClearFontCache`.
  void Clear() { entries_.clear(); }
  size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    FontStyle Style;
    std::shared_ptr<FontT> Made;
    double LastUse = 0;
  };
  std::vector<Entry> entries_;
};
