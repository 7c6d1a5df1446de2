#pragma once
// The information page's reader: the bytes a server or the document folder
// gave, bounded, turned into the UTF-8 text the HTML engine takes. The page
// names its own encoding (a byte-order mark or a "charset" in its head);
// without one it is UTF-8 when it reads as UTF-8, else code page 932, the
// site's own. Bytes that are not text in the encoding become U+FFFD, so the
// engine never sees a broken sequence.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace info_page {

/// Most bytes of a page; a longer one is refused.
inline constexpr size_t kPageMostBytes = 256 * 1024;
/// Most elements of a page's tree and most levels of it: the engine walks
/// the tree by recursion, and a few tags can make many elements (formatting
/// tags left open are opened again in every later block), so a page past
/// either is refused rather than risk the stack or the memory.
inline constexpr size_t kPageMostElements = 20000;
inline constexpr size_t kPageMostDepth = 256;
/// Most tables inside one another: the engine lays out a table's cells
/// several times to size them, so its time grows by a factor with each
/// table inside a table (eight under a deep page take seconds).
inline constexpr size_t kPageMostTableDepth = 4;

/// The encodings a page may come in.
enum class page_encoding_t { kUtf8, kCp932, kUtf16LittleEndian, kUtf16BigEndian };

/// The encoding the page's bytes name or show.
page_encoding_t DetectPageEncoding(std::string_view bytes);
/// The bytes as UTF-8 (a byte-order mark dropped), every broken sequence U+FFFD.
std::string PageTextAsUtf8(std::string_view bytes);
/// Every sequence that is not UTF-8 (over-long forms, surrogates, values past
/// U+10FFFF, cut sequences) made U+FFFD; a NUL made U+FFFD too.
std::string SanitizeUtf8(std::string_view bytes);
/// The size of a page's element tree as the HTML parser builds it.
struct page_shape_t {
  size_t elements = 0;
  size_t depth = 0;
  size_t tableDepth = 0;
};
/// Parses the UTF-8 text and measures its tree (walked without recursion).
page_shape_t MeasurePage(const std::string& utf8);

/// The page's UTF-8 text ready for the engine, or nothing when it is too
/// long or has too many tags (a log line says which).
std::optional<std::string> ReadPage(std::string_view bytes);

}  // namespace info_page
