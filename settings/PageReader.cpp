/*
 * Turns the raw bytes of a page into UTF-8 text and refuses pages whose size or element tree goes
 * past the limits. ReadPage is the way in: it checks the byte count, has PageTextAsUtf8 convert
 * the bytes by the encoding DetectPageEncoding reports, then lets MeasurePage parse the result and
 * checks its shape. UTF-16 is rebuilt unit by unit, while code page 932 and UTF-8 text both end in
 * SanitizeUtf8. No state is kept between calls.
 */
#include "settings/PageReader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>
#include <vector>

#include <gumbo.h>

#include "foundation/Log.h"
#include "platform/win32/CodePage.h"

namespace info_page {

namespace {

// How far into the page a "charset" is looked for: the head comes first.
constexpr size_t kCharsetSearchBytes = 2048;
constexpr char kReplacement[] = "\xEF\xBF\xBD";

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  // tolower is undefined for negative values, so bytes from 0x80 up must pass through unsigned
  // char first.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Zero, surrogates and values past U+10FFFF become U+FFFD, in line with SanitizeUtf8. U+3042 takes
// the three-byte branch: 0xE0 | 3, 0x80 | 1, 0x80 | 2, giving E3 81 82.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    out += kReplacement;
  } else if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string Utf16AsUtf8(std::string_view bytes, bool littleEndian) {
  std::string out;
  // A two-byte unit grows to three bytes at most, and a surrogate pair stays at four.
  out.reserve(bytes.size() * 3 / 2);
  const auto unit = [&](size_t i) -> uint32_t {
    const uint8_t a = static_cast<uint8_t>(bytes[i]), b = static_cast<uint8_t>(bytes[i + 1]);
    return littleEndian ? uint32_t(a | (b << 8)) : uint32_t((a << 8) | b);
  };
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    uint32_t code = unit(i);
    // The bound i + 3 makes sure the second unit is whole before it is read.
    if (code >= 0xD800 && code <= 0xDBFF && i + 3 < bytes.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 then skips
        // the low half; without it that half would be read again as a lone surrogate.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(out, code);  // a lone surrogate becomes U+FFFD
  }
  if (i < bytes.size()) out += kReplacement;  // an odd last byte
  return out;
}

}  // namespace

page_encoding_t DetectPageEncoding(std::string_view bytes) {
  // A byte-order mark wins over a charset named in the text. On shorter input substr just returns
  // less, so the comparison fails without reading past the end.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return page_encoding_t::kUtf8;
  if (bytes.substr(0, 2) == "\xFF\xFE") return page_encoding_t::kUtf16LittleEndian;
  if (bytes.substr(0, 2) == "\xFE\xFF") return page_encoding_t::kUtf16BigEndian;
  const std::string head = LowerAscii(bytes.substr(0, kCharsetSearchBytes));
  size_t at = head.find("charset");
  if (at != std::string::npos) {
    at += 7;
    while (at < head.size() && (head[at] == ' ' || head[at] == '=' || head[at] == '"' || head[at] == '\'')) ++at;
    // Twelve characters hold the longest name compared, "windows-31j". Names match by their
    // beginning, so a closing quote or a suffix does no harm; an unknown name falls through to the
    // test below.
    const std::string_view name = std::string_view(head).substr(at, 12);
    for (const char* cp932 : {"shift_jis", "shift-jis", "sjis", "x-sjis", "cp932", "windows-31j", "ms932"})
      if (name.substr(0, std::char_traits<char>::length(cp932)) == cp932) return page_encoding_t::kCp932;
    if (name.substr(0, 5) == "utf-8" || name.substr(0, 4) == "utf8") return page_encoding_t::kUtf8;
  }
  // Unnamed: UTF-8 when every sequence reads as UTF-8, else the site's own code page.
  // (A NUL is no sign of either and is left out of the question.)
  std::string withoutNul(bytes);
  std::replace(withoutNul.begin(), withoutNul.end(), '\0', ' ');
  // SanitizeUtf8 returns valid text unchanged, so equality means that nothing had to be replaced.
  // Plain ASCII and an empty page therefore count as UTF-8.
  return SanitizeUtf8(withoutNul) == withoutNul ? page_encoding_t::kUtf8 : page_encoding_t::kCp932;
}

std::string SanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t lead = static_cast<uint8_t>(bytes[i]);
    if (lead < 0x80) {
      if (lead == 0) out += kReplacement;
      else out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // Length 0 marks a stray continuation byte (0x80 to 0xBF), which cannot begin a sequence.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    uint32_t code = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : lead & 0x1F;
    size_t got = 1;
    // Stops at the first byte that is not a continuation, so that byte is read again as a start of
    // its own. E3 81 41 gives one U+FFFD, then "A".
    while (length && got < length && i + got < bytes.size() &&
           (static_cast<uint8_t>(bytes[i + got]) & 0xC0) == 0x80) {
      code = (code << 6) | (static_cast<uint8_t>(bytes[i + got]) & 0x3F);
      ++got;
    }
    const uint32_t least = length == 4 ? 0x10000 : length == 3 ? 0x800 : 0x80;
    // The least value catches over-long forms: C0 AF decodes to 0x2F, below 0x80. The lead test is
    // needed as well, since F8 90 80 80 would otherwise pass as 0x10000.
    if (length == 0 || got < length || lead > 0xF4 || code < least || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      // The lead byte and what it took so far stand for one broken sequence.
      out += kReplacement;
      i += std::max<size_t>(got, 1);
      continue;
    }
    out.append(bytes.substr(i, length));
    i += length;
  }
  return out;
}

std::string PageTextAsUtf8(std::string_view bytes) {
  switch (DetectPageEncoding(bytes)) {
    case page_encoding_t::kUtf16LittleEndian:
      return Utf16AsUtf8(bytes.substr(2), true);
    case page_encoding_t::kUtf16BigEndian:
      return Utf16AsUtf8(bytes.substr(2), false);
    case page_encoding_t::kCp932:
      // The code page's own conversion keeps bytes it cannot read; those are then replaced.
      return SanitizeUtf8(win32::AnsiToUtf8(bytes));
    case page_encoding_t::kUtf8:
    default:
      // The mark is optional here, because UTF-8 may also have been found by name or by content.
      if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
      return SanitizeUtf8(bytes);
  }
}

page_shape_t MeasurePage(const std::string& utf8) {
  page_shape_t shape;
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.data(), utf8.size());
  if (!output) return shape;
  struct open_t {
    const GumboNode* node;
    size_t depth, tables;
  };
  // An explicit stack replaces recursion, so a deeply nested page cannot exhaust the call stack.
  // The root counts as depth 1, outside any table.
  std::vector<open_t> open = {{output->root, 1, 0}};
  while (!open.empty()) {
    open_t at = open.back();
    open.pop_back();
    if (at.node->type != GUMBO_NODE_ELEMENT && at.node->type != GUMBO_NODE_TEMPLATE) continue;
    // The entry is a copy, so the higher count reaches only this table's descendants and not its
    // siblings.
    if (at.node->v.element.tag == GUMBO_TAG_TABLE) ++at.tables;
    ++shape.elements;
    shape.depth = std::max(shape.depth, at.depth);
    shape.tableDepth = std::max(shape.tableDepth, at.tables);
    const GumboVector& children = at.node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
      open.push_back({static_cast<const GumboNode*>(children.data[i]), at.depth + 1, at.tables});
  }
  // Frees the whole tree, so node pointers are dead from here on; the shape holds only numbers.
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  return shape;
}

std::optional<std::string> ReadPage(std::string_view bytes) {
  // Tested on the raw bytes, before any conversion or parsing is spent on them.
  if (bytes.size() > kPageMostBytes) {
    LogPrintf("launcher: the information page is longer than %zu bytes and is not shown.", kPageMostBytes);
    return std::nullopt;
  }
  std::string text = PageTextAsUtf8(bytes);
  const page_shape_t shape = MeasurePage(text);
  // The limits themselves are still allowed: a depth of 256 passes and 257 is refused.
  if (shape.elements > kPageMostElements || shape.depth > kPageMostDepth ||
      shape.tableDepth > kPageMostTableDepth) {
    LogPrintf("launcher: the information page has %zu elements %zu deep, tables %zu deep (at most %zu, %zu and %zu) "
              "and is not shown.",
              shape.elements, shape.depth, shape.tableDepth, kPageMostElements, kPageMostDepth, kPageMostTableDepth);
    return std::nullopt;
  }
  return text;
}

}  // namespace info_page
