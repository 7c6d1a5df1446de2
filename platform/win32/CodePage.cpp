#include "platform/win32/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace win32 {

uint32_t GetACP() { return CP_SHIFT_JIS; }
uint32_t GetOEMCP() { return CP_SHIFT_JIS; }

uint32_t GetCPInfoExCodePage(uint32_t codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
      return CP_SHIFT_JIS;
    case CP_OEMCP:
      return CP_SHIFT_JIS;
    case CP_MACCP:
      return 10001;  // Japanese Macintosh
    default:
      return 0;
  }
}

namespace {

// glibc's "SHIFT_JIS" maps 0x8160 wrongly and lacks the NEC rows: use CP932.
std::string IconvName(uint32_t codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP:
    case CP_SHIFT_JIS:
      return "CP932";
    case CP_MACCP:
    case 10001:
      return "SHIFT_JIS";
    case CP_UTF8:
      return "UTF-8";
    case 1200:
      return "UTF-16LE";
    case 1201:
      return "UTF-16BE";
    case 20127:
      return "ASCII";
    case 28591:
      return "ISO-8859-1";
    default: {
      char name[32];
      std::snprintf(name, sizeof name, "CP%u", codePage);
      return name;
    }
  }
}

// One converter per direction for the whole process, opened at its first use and kept: opening and closing
// one per conversion loads and unloads the code page's module again and again, on whichever thread converts,
// while the others allocate. A conversion holds its direction's lock, as a converter keeps state.
struct Direction {
  Direction(std::string to, std::string from, iconv_t cd) : to(std::move(to)), from(std::move(from)), cd(cd) {}
  const std::string to, from;
  const iconv_t cd;
  std::mutex lock;
};
struct Table {
  std::mutex lock;
  std::deque<Direction> directions;  // a deque keeps each one where it is as the table grows
  size_t opens = 0;
};
Table& TheTable() {
  // Never destroyed: a thread may still convert while the program ends.
  static Table* table = new Table;
  return *table;
}
Direction& Open(const std::string& to, const std::string& from) {
  Table& t = TheTable();
  std::lock_guard guard(t.lock);
  for (Direction& d : t.directions)
    if (d.to == to && d.from == from) return d;
  ++t.opens;
  // A direction iconv cannot make is kept as such, so it is not asked again.
  return t.directions.emplace_back(to, from, iconv_open(to.c_str(), from.c_str()));
}

// A conversion in one direction.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : d_(Open(to, from)) {}
  bool valid() const { return d_.cd != reinterpret_cast<iconv_t>(-1); }

  // Converts the whole input. With a replacement, unconvertible or invalid
  // input units of inUnit bytes are replaced and the conversion goes on;
  // without one the conversion fails.
  bool Run(const char* in, size_t inLen, std::string& out, const std::string* replacement,
           size_t inUnit) {
    out.clear();
    if (!valid()) return false;
    std::lock_guard guard(d_.lock);
    iconv_t cd = d_.cd;
    // A conversion that failed part way left its shift state behind.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> buf(inLen * 4 + 16);
    char* src = const_cast<char*>(in);
    size_t srcLeft = inLen;
    bool ok = true;
    while (srcLeft > 0) {
      char* dst = buf.data();
      size_t dstLeft = buf.size();
      size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
      out.append(buf.data(), buf.size() - dstLeft);
      if (r != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      ok = false;
      if (!replacement) return false;
      out += *replacement;
      // inUnit 0: the input is UTF-8, skip the whole character.
      size_t skip = 1;
      if (inUnit == 0) {
        while (skip < srcLeft && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80) ++skip;
      } else {
        skip = std::min(inUnit, srcLeft);
      }
      src += skip;
      srcLeft -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buf.data();
    size_t dstLeft = buf.size();
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf.data(), buf.size() - dstLeft);
    return ok;
  }

 private:
  Direction& d_;
};

}  // namespace

size_t CodePageConverterOpens() {
  Table& t = TheTable();
  std::lock_guard guard(t.lock);
  return t.opens;
}

std::u16string MultiByteToWide(uint32_t codePage, std::string_view bytes, bool* ok) {
  if (ok) *ok = true;
  if (bytes.empty()) return {};
  Converter conv("UTF-16LE", IconvName(codePage));
  std::string out;
  if (!conv.valid() || !conv.Run(bytes.data(), bytes.size(), out, nullptr, 1)) {
    if (ok) *ok = false;
    return {};
  }
  std::u16string result(out.size() / 2, u'\0');
  for (size_t i = 0; i < result.size(); ++i)
    result[i] = static_cast<char16_t>(static_cast<unsigned char>(out[2 * i]) |
                                      (static_cast<unsigned char>(out[2 * i + 1]) << 8));
  return result;
}

std::string WideToMultiByte(uint32_t codePage, std::u16string_view text, bool* ok) {
  if (ok) *ok = true;
  if (text.empty()) return {};
  std::string in(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    in[2 * i] = static_cast<char>(text[i] & 0xFF);
    in[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  Converter conv(IconvName(codePage), "UTF-16LE");
  std::string out;
  const std::string replacement = "?";
  if (!conv.valid()) {
    if (ok) *ok = false;
    return {};
  }
  conv.Run(in.data(), in.size(), out, &replacement, 2);
  return out;
}

std::string AnsiToUtf8(std::string_view cp932) {
  bool ascii = true;
  for (unsigned char c : cp932) ascii = ascii && c < 0x80;
  if (ascii) return std::string(cp932);
  Converter conv("UTF-8", "CP932");
  std::string out;
  if (!conv.valid() || !conv.Run(cp932.data(), cp932.size(), out, nullptr, 1))
    return std::string(cp932);
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  bool ascii = true;
  for (unsigned char c : utf8) ascii = ascii && c < 0x80;
  if (ascii) return std::string(utf8);
  Converter conv("CP932", "UTF-8");
  std::string out;
  const std::string replacement = "?";
  if (!conv.valid()) return std::string(utf8);
  conv.Run(utf8.data(), utf8.size(), out, &replacement, 0);
  return out;
}

}  // namespace win32
