/*
 * Keeps the program's settings in a registry that the win32 layer holds in one store file. A
 * helper call first makes sure a store file is set, turns its root and sub-key into a full path,
 * opens the key in a scope that closes it, and then queries, sets or deletes the value. Writes
 * meet in RegWriteValue, which leaves them to the delayed save except for a few names that it
 * flushes at once. The window colour, pad button codes and font values are built on these helpers.
 * State shared between calls is the store itself, the read watch and the cached "KeyCustom" table,
 * which stays as loaded until ResetKeyCustom.
 */
#include "foundation/RegistrySettings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/CharLower.h"
#include "foundation/FileLoad.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "foundation/ProductInfo.h"
#include "foundation/StringCast.h"

namespace {

// The word that replaces the product word in the shared key.
constexpr char kCommonWord[] = "Common";
// The store file inside the configuration folder's maker\product folder.
constexpr char kStoreFileName[] = "registry.txt";

// Two flags, because OpenRegistrySettings can also be called directly and more than once: the
// first guards the helpers' check for a store file, the second keeps the exit handler from being
// registered again.
std::once_flag g_openOnce;
std::once_flag g_flushAtExitOnce;

// Values whose loss a crash would hide: each reaches the disk as it is
// written, with whatever else was waiting.
constexpr const char* kSavedAtOnce[] = {"SafetyQuit", "SafetyPause", "PauseInactive"};

// Registry value names ignore case, so the comparison does too: "safetyquit" is flushed like
// "SafetyQuit". A null name, which stands for a key's unnamed value, is not in the list.
bool SavedAtOnce(const char* name) {
  if (!name) return false;
  for (const char* n : kSavedAtOnce)
    if (EqualIgnoringAsciiCase(n, name)) return true;
  return false;
}

// A store file set before the first helper call is kept; only an empty path leads to the default
// one. The check runs once per process. Nothing called from OpenRegistrySettings may come back
// here on the same thread, since call_once would then wait for itself.
void EnsureOpen() {
  std::call_once(g_openOnce, [] {
    if (win32::RegGetStoreFile().empty()) OpenRegistrySettings();
  });
}

// A key handle closed when it goes out of scope.
class KeyScope {
 public:
  // The handle stays 0 until an open call fills it through out(), so a scope whose open failed
  // closes nothing.
  ~KeyScope() {
    if (key_) win32::RegCloseKey(key_);
  }
  // For one open call per scope: a second would overwrite the first handle, which would then stay
  // open.
  win32::HKEY* out() { return &key_; }
  win32::HKEY get() const { return key_; }

 private:
  win32::HKEY key_ = 0;
};


// The watch is told before the store is opened, so a look-up that fails is reported too. The root
// is a copy, so the marker root that MakeRegistryPath replaces stays unchanged for the caller.
bool OpenForRead(win32::HKEY root, const char* subKey, const char* name, KeyScope& key) {
  if (g_settingReadWatch) g_settingReadWatch(subKey ? subKey : "", name ? name : "");
  EnsureOpen();
  std::string path = MakeRegistryPath(&root, subKey);
  return win32::RegOpenKeyEx(root, path, 0, win32::KEY_READ, key.out()) == win32::ERROR_SUCCESS;
}

// Creates the key when it is missing, so the first write to a new sub-key needs no preparation.
// The disposition (created or opened) is not used.
bool OpenForWrite(win32::HKEY root, const char* subKey, KeyScope& key) {
  EnsureOpen();
  std::string path = MakeRegistryPath(&root, subKey);
  uint32_t disposition = 0;
  return win32::RegCreateKeyEx(root, path, win32::REG_OPTION_NON_VOLATILE, win32::KEY_WRITE, key.out(),
                               &disposition) == win32::ERROR_SUCCESS;
}

// Reads a value of at most 4 bytes into a 32-bit number.
bool ReadDword(win32::HKEY root, const char* subKey, const char* name, uint32_t* value) {
  KeyScope key;
  if (!OpenForRead(root, subKey, name, key)) return false;
  // The query without a buffer only finds out whether the value exists; the second one offers 4
  // bytes, and a longer value fails there. The array starts as zeros, so a stored single byte 05
  // reads as 5. The low byte comes first: 10 27 00 00 gives 0x2710, which is 10000.
  uint32_t size = 0;
  if (win32::RegQueryValueEx(key.get(), name, nullptr, nullptr, &size) != win32::ERROR_SUCCESS) return false;
  uint8_t bytes[4] = {0, 0, 0, 0};
  size = sizeof bytes;
  if (win32::RegQueryValueEx(key.get(), name, nullptr, bytes, &size) != win32::ERROR_SUCCESS) return false;
  *value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

// The pad button codes as last read. While loaded is false, GetKeyCustom goes to the registry
// again on its next call.
struct KeyCustomTable {
  bool loaded = false;
  uint32_t codes[kKeyCustomCount] = {};
};
KeyCustomTable g_keyCustom;

// Face names are UTF-8 here and must pass through sjis before they are compared with a caller's
// face.
struct FontDefault {
  const char* faceUtf8;
  float value;
};
constexpr FontDefault kFontDefaults[] = {
    {"源ノ角ゴシック ExtraLight", 0.25f}, {"源ノ角ゴシック Light", 0.2f},  {"源ノ角ゴシック Normal", 0.2f},
    {"源ノ角ゴシック Regular", 0.2f},     {"源ノ角ゴシック Medium", 0.25f}, {"源ノ角ゴシック Bold", 0.3f},
    {"源ノ角ゴシック Heavy", 0.34f},
};

float FontDefaultOf(const char* face) {
  // Converted once, on the first call, and kept for the life of the process. The match is exact,
  // byte for byte, so a face spelled in any other way gets 0.
  static const auto faces = [] {
    std::vector<std::pair<std::string, float>> list;
    for (const auto& d : kFontDefaults) list.emplace_back(sjis(d.faceUtf8), d.value);
    return list;
  }();
  if (!face) return 0.0f;
  for (const auto& [name, value] : faces)
    if (name == face) return value;
  return 0.0f;
}

}  // namespace

void OpenRegistrySettings() {
  std::string path = win32::GetConfigFolder() + "/" + velmo::kMakerWord + "/" + velmo::kProductWord + "/" +
                     kStoreFileName;
  win32::RegSetStoreFile(path, [](const std::string& file, std::string_view bytes) {
    bool ok = WriteFileSafely(file.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size())) == 1;
    // Saves happen later than the writes that caused them: say so here.
    if (!ok)
      LogPrintf("Registry: \"%s\" cannot be written; the changed settings are not saved", LoggedPath(file));
    return ok;
  });
  // Writes are gathered and saved together, not one file rewrite each.
  win32::RegSetSaveDelay(kSettingsSaveDelayMilliseconds);
  // Without this, writes still waiting for the save delay would be lost when the program ends. It
  // covers a normal exit only, since a crash runs no atexit handlers.
  std::call_once(g_flushAtExitOnce, [] { std::atexit([] { FlushRegistrySettings(); }); });
}

// Does not open the store itself: with no store file set there is nothing to report. An unreadable
// file takes precedence over the count of bad lines, so at most one line is logged.
void LogRegistryProblems() {
  const std::string path = win32::RegGetStoreFile();
  if (path.empty()) return;
  win32::RegistryProblems problems = win32::RegStoreProblems();
  if (problems.unreadableFile)
    LogPrintf("Registry: \"%s\" cannot be read; the settings keep their defaults", LoggedPath(path));
  else if (problems.unreadableLines > 0)
    LogPrintf(
        "Registry: \"%s\": %d unreadable line(s) ignored, the first at line %d; their settings keep "
        "their defaults",
        LoggedPath(path), problems.unreadableLines, problems.firstLine);
}

// The root is both input and output: the marker is no real key, so it must be swapped before any
// registry call. With the marker and "v1_font" the path is "Software\<maker>\Common\v1_font". A
// null or empty sub-key gives the product key itself, with no trailing backslash.
std::string MakeRegistryPath(win32::HKEY* root, const char* subKey) {
  const char* product = velmo::kProductWord;
  if (*root == kCommonRoot) {
    *root = win32::HKEY_CURRENT_USER;
    product = kCommonWord;
  }
  std::string path = std::string("Software\\") + velmo::kMakerWord + "\\" + product;
  if (subKey && *subKey) path += std::string("\\") + subKey;
  return path;
}

SettingReadWatch g_settingReadWatch;

// Asks for the size only, so a value of any type or length counts, even an empty one. The look-up
// is reported to the read watch like any other.
int RegValueExists(const char* subKey, const char* name) {
  KeyScope key;
  if (!OpenForRead(win32::HKEY_CURRENT_USER, subKey, name, key)) return 0;
  uint32_t size = 0;
  return win32::RegQueryValueEx(key.get(), name, nullptr, nullptr, &size) == win32::ERROR_SUCCESS ? 1 : 0;
}

int RegReadBinary(win32::HKEY root, const char* subKey, const char* name, void* buffer, uint32_t limit,
                  uint32_t* sizeOut) {
  if (sizeOut) *sizeOut = 0;
  KeyScope key;
  if (!OpenForRead(root, subKey, name, key)) return 0;
  uint32_t size = 0;
  if (win32::RegQueryValueEx(key.get(), name, nullptr, nullptr, &size) != win32::ERROR_SUCCESS) return 0;
  // From here size is the buffer's capacity, and the query replaces it with the real length: limit
  // 16 and a 4-byte value end with 4 in sizeOut. With limit 0 the capacity is the value's own
  // size, so the caller must know that the buffer is large enough.
  if (limit != 0) size = limit;  // a longer value then fails with "more data"
  if (size != 0 && !buffer) return 0;
  if (win32::RegQueryValueEx(key.get(), name, nullptr, buffer, &size) != win32::ERROR_SUCCESS) return 0;
  if (sizeOut) *sizeOut = size;
  return 1;
}

uint32_t RegReadDword(const char* subKey, const char* name) {
  uint32_t value = 0;
  return ReadDword(win32::HKEY_CURRENT_USER, subKey, name, &value) ? value : 0;
}

uint32_t RegReadMainDword(const char* name, uint32_t defaultValue) {
  uint32_t value = 0;
  return ReadDword(win32::HKEY_CURRENT_USER, kMainKey, name, &value) ? value : defaultValue;
}

// A string counts its terminator: "ab" gives 3. A list of strings must end in two zero bytes, as
// the loop stops only there: the bytes a,0,b,0,0 stop it at n = 4 and give 5. REG_BINARY has no
// length of its own, so size 0 stores no bytes.
uint32_t RegValueSize(uint32_t type, const void* data, uint32_t size) {
  if (size != 0) return size;
  const char* bytes = static_cast<const char*>(data);
  switch (type) {
    case win32::REG_SZ:
      return bytes ? static_cast<uint32_t>(std::strlen(bytes)) + 1 : 0;
    case win32::REG_DWORD:
      return 4;
    case win32::REG_QWORD:
      return 8;
    case win32::REG_MULTI_SZ: {
      if (!bytes) return 0;
      uint32_t n = 1;
      while (!(bytes[n - 1] == '\0' && bytes[n] == '\0')) ++n;
      return n + 1;
    }
    default:
      return 0;
  }
}

int RegWriteValue(win32::HKEY root, const char* subKey, const char* name, uint32_t type, const void* data,
                  uint32_t size) {
  KeyScope key;
  if (!OpenForWrite(root, subKey, key)) return 0;
  uint32_t n = RegValueSize(type, data, size);
  if (win32::RegSetValueEx(key.get(), name, type, data, n) != win32::ERROR_SUCCESS) return 0;
  // For these names the result is that of the save: 0 can mean that the value is set in the store
  // but did not reach the disk.
  if (SavedAtOnce(name)) return FlushRegistrySettings();
  return 1;
}

int FlushRegistrySettings() {
  EnsureOpen();
  if (win32::RegFlushKey(win32::HKEY_CURRENT_USER) == win32::ERROR_SUCCESS) return 1;
  LogPrintf("Registry: the settings could not be saved to \"%s\"", LoggedPath(win32::RegGetStoreFile()));
  return 0;
}

int RegWriteDword(uint32_t value, const char* subKey, const char* name) {
  uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return RegWriteValue(win32::HKEY_CURRENT_USER, subKey, name, win32::REG_DWORD, bytes, 4);
}

// Once a value is stored, the default must be written as well, or the old value would be read
// back: with default 5 and 7 stored, setting 5 writes 5. A caller has to tell -1 (nothing to do)
// from 0 (failure).
int RegWriteDwordIfChanged(const char* subKey, const char* name, uint32_t value, uint32_t defaultValue) {
  if (value == defaultValue && !RegValueExists(subKey, name)) return -1;
  return RegWriteDword(value, subKey, name);
}

uint32_t HsvColor::ToArgb() const {
  const uint32_t a = static_cast<uint32_t>(alpha) & 0xFF;
  // The multiplication copies the value byte into red, green and blue: the default colour, value
  // 255 and alpha 200, gives 0xC8FFFFFF.
  if (saturation == 0) return a << 24 | (static_cast<uint32_t>(value) & 0xFF) * 0x010101u;
  // 64-bit steps so that a stored colour out of range cannot overflow; each result keeps 8 bits.
  const int64_t h = hue, s = saturation, v = value;
  // The hue circle has six sectors of 60 degrees; f is the position inside one, and 15300 is 60 *
  // 255. Hue 120 with saturation and value 255 gives f = 0 and sector 2, so p = 0, vv = 255 and t
  // = 0: pure green. The double remainder keeps the sector within 0-5: hue 420 lands in sector 1,
  // hue -60 in sector 5.
  const int64_t f = h % 60;
  const int64_t sector = ((h / 60) % 6 + 6) % 6;
  auto byte = [](int64_t x) { return static_cast<uint32_t>(x) & 0xFF; };
  const uint32_t p = byte((255 - s) * v / 255);
  const uint32_t q = byte((15300 - s * f) * v / 15300);
  const uint32_t t = byte(v * (15300 - (60 - f) * s) / 15300);
  const uint32_t vv = byte(v);
  uint32_t r = vv, g = t, b = p;
  switch (sector) {
    case 1: r = q; g = vv; b = p; break;
    case 2: r = p; g = vv; b = t; break;
    case 3: r = p; g = q; b = vv; break;
    case 4: r = t; g = p; b = vv; break;
    case 5: r = vv; g = p; b = q; break;
    default: break;
  }
  return a << 24 | r << 16 | g << 8 | b;
}

HsvColor HsvColor::FromArgb(uint32_t argb) {
  const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  HsvColor out;
  out.alpha = static_cast<int32_t>(argb >> 24);
  out.value = mx;
  // Greys leave here because the divisions below need a difference above 0, and black would also
  // divide by a maximum of 0.
  if (mx == mn) {
    out.hue = 0;
    out.saturation = 0;
    return out;
  }
  const int d = mx - mn;
  int hue;
  // The largest channel picks the base angle (0, 120 or 240) and the other two shift it by up to
  // 60 degrees. Red 128, green 64, blue 32 give d = 96, hue 32 * 60 / 96 = 20 and saturation 96 *
  // 255 / 128 = 191; ToArgb turns these back into the same channels.
  if (mx == r)
    hue = (g - b) * 60 / d;
  else if (mx == g)
    hue = (b - r) * 60 / d + 120;
  else
    hue = (r - g) * 60 / d + 240;
  // Red as the largest channel with more blue than green falls below 0: 255, 0, 128 gives -30,
  // stored as 330.
  if (hue < 0) hue += 360;
  out.hue = hue;
  out.saturation = d * 255 / mx;
  return out;
}

int SaveWndColorHSV(const HsvColor& color) {
  constexpr char kName[] = "WndColorHSV";
  bool isDefault = color.hue == kDefaultHsvColor.hue && color.saturation == kDefaultHsvColor.saturation &&
                   color.value == kDefaultHsvColor.value && color.alpha == kDefaultHsvColor.alpha;
  if (isDefault && !RegValueExists(kMainKey, kName)) return -1;
  // The stored layout is hue, saturation, value, alpha, each with its low byte first: hue 300
  // becomes 2C 01 00 00. Changing the order would make colours already stored read wrongly.
  uint8_t bytes[16];
  int32_t words[4] = {color.hue, color.saturation, color.value, color.alpha};
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b) bytes[w * 4 + b] = static_cast<uint8_t>(static_cast<uint32_t>(words[w]) >> (8 * b));
  return RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, kName, win32::REG_BINARY, bytes, sizeof bytes);
}

// Opens the key without creating it, so removing a setting leaves no empty key behind. A missing
// key or value counts as success.
int RegDeleteSetting(win32::HKEY root, const char* subKey, const char* name) {
  EnsureOpen();
  std::string path = MakeRegistryPath(&root, subKey);
  KeyScope key;
  win32::LSTATUS e = win32::RegOpenKeyEx(root, path, 0, win32::KEY_ALL_ACCESS, key.out());
  if (e == win32::ERROR_FILE_NOT_FOUND) return 1;
  if (e != win32::ERROR_SUCCESS) return 0;
  e = win32::RegDeleteValue(key.get(), name);
  return e == win32::ERROR_SUCCESS || e == win32::ERROR_FILE_NOT_FOUND ? 1 : 0;
}

uint32_t GetKeyCustom(int index) {
  if (!g_keyCustom.loaded) {
    // Code i sits in bytes i * 4 to i * 4 + 3. The zeroed buffer gives 0 for the codes that a
    // shorter value lacks, while a value over 48 bytes fails. The table loads before the index is
    // checked, and a failed read leaves loaded false.
    uint8_t bytes[kKeyCustomCount * 4] = {};
    uint32_t size = 0;
    if (!RegReadBinary(win32::HKEY_CURRENT_USER, kCustomKey, "KeyCustom", bytes, sizeof bytes, &size)) return 0;
    for (int i = 0; i < kKeyCustomCount; ++i)
      g_keyCustom.codes[i] = static_cast<uint32_t>(bytes[i * 4]) | static_cast<uint32_t>(bytes[i * 4 + 1]) << 8 |
                             static_cast<uint32_t>(bytes[i * 4 + 2]) << 16 |
                             static_cast<uint32_t>(bytes[i * 4 + 3]) << 24;
    g_keyCustom.loaded = true;
  }
  if (index < 0 || index >= kKeyCustomCount) return 0;
  return g_keyCustom.codes[index];
}

void ResetKeyCustom() { g_keyCustom = KeyCustomTable{}; }

float ReadCommonFontSetting(const char* face, bool useRegistry) {
  if (useRegistry) {
    uint8_t bytes[4];
    uint32_t size = 0;
    // The value's type is not checked, only its length of 4 bytes. Infinities and NaN fall through
    // to the built-in default, but a stored 0 is a valid setting and wins over it.
    if (RegReadBinary(kCommonRoot, kCommonFontKey, face, bytes, sizeof bytes, &size) && size == 4) {
      float value;
      std::memcpy(&value, bytes, 4);
      if (std::isfinite(value)) return value;
    }
  }
  return FontDefaultOf(face);
}

// The number's bit pattern is stored, not a rounded integer: 0.25 has the bits 0x3E800000, so
// reading it with RegReadDword would not give a usable number.
void WriteCommonFontSetting(const char* face, float value) {
  uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);
  RegWriteValue(kCommonRoot, kCommonFontKey, face, win32::REG_DWORD, bytes, 4);
}
