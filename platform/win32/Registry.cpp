/*
 * Keeps a per-user registry in memory and in one text file. The Reg calls take the lock of the
 * single Store, read the file when a lookup first needs it, and turn a handle into a path and the
 * path into a key on each call, since a handle stores no pointer. A change is made in memory and
 * then passed to Store::Changed, which writes the whole file at once or leaves it to a saver
 * thread that waits for a pause in the changes. Parse and Save are the two directions of the text
 * form, built so that stored bytes and rejected lines survive a round trip.
 */
#include "platform/win32/Registry.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/CodePage.h"
#include "platform/win32/Process.h"

namespace win32 {

namespace {

constexpr char kRootName[] = "HKEY_CURRENT_USER";
// Save writes this as the first line and Parse drops a line equal to it, so it does not pile up
// among the notes. After a change of wording, the header of an existing file would be kept as an
// ordinary comment.
constexpr char kHeader[] = "; Settings store: [key] lines, then \"name\"=value lines "
                           "(dword:hex digits, hex:bytes, hex(type):bytes, \"text\").";
// Begins with ";" so that the next reading takes the line for a comment: it is neither counted
// again nor given the prefix twice.
constexpr char kUnreadableNote[] = "; unreadable: ";

struct Value {
  std::string name;  // code page 932; "" is the default value
  uint32_t type = REG_NONE;
  // The raw bytes a query returns. Read from the file, "ab" gives three bytes with the closing
  // NUL, and a dword gives four bytes, lowest first.
  std::string data;
};

// Keys form a flat list and the tree exists only in their paths: "Software\Maker" needs no entry
// for "Software".
struct Key {
  std::string path;  // below the root, as first given
  std::vector<Value> values;
  std::vector<std::string> notes;  // comments kept from the file (UTF-8)
};

// Holds the path instead of a pointer to the key, because loading another file clears the key list
// while handles stay open.
struct OpenKey {
  std::string path;
  REGSAM access = 0;
};

// ASCII letters fold to upper case; double-byte characters compare as they are.
std::string FoldCase(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    // A trail byte can have the code of a small letter. In 0x83 0x61 the second byte must stay
    // 0x61, as 0x41 would make another character.
    if (IsDBCSLeadByte(c) && i + 1 < out.size()) {
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

// A key path without empty components ("a\\b\" is "a\b").
std::string CleanPath(std::string_view path) {
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && path[j] != '\\') {
      // A trail byte can be 0x5C, the code of the backslash. Stepping over it keeps a character
      // such as 0x95 0x5C inside its component.
      if (IsDBCSLeadByte(static_cast<unsigned char>(path[j])) && j + 1 < path.size()) ++j;
      ++j;
    }
    if (j > i) {
      if (!out.empty()) out += '\\';
      out.append(path.substr(i, j - i));
    }
    // Steps over the separator; after the last component this lies past the end, which ends the
    // loop.
    i = j + 1;
  }
  return out;
}

// Declared ahead because Store::Parse uses it before its definition.
Value* FindValue(Key* k, const char* name);

// The whole state of the registry, guarded by lock. Callers hold the lock for the methods here,
// except for StopSaver and SaveLater, which take it themselves and would deadlock under it.
class Store {
 public:
  std::mutex lock;
  std::string file;
  // When empty, Save uses WriteWithTempFile.
  RegistryWriter writer;
  bool loaded = false;
  // Batched saving: with a delay, changes wait in memory (dirty) until no
  // change has come for that long, until RegFlushKey, or until exit.
  std::chrono::milliseconds saveDelay{0};
  bool dirty = false;
  // The time of the last change plus the delay; the saver does not write before it.
  std::chrono::steady_clock::time_point saveAt;
  std::condition_variable wake;
  std::thread saver;
  // Set once and not cleared again, so no second saver is started after the first has been told to
  // stop.
  bool stopping = false;

  ~Store() {
    {
      std::lock_guard<std::mutex> guard(lock);
      stopping = true;
    }
    wake.notify_all();
    // Destroying a std::thread that is still joinable ends the program. After StopSaver the member
    // is empty and there is nothing to join.
    if (saver.joinable()) saver.join();
  }

  // Saves now, or marks the change for the delayed save; false only when
  // an immediate save failed.
  bool Changed() {
    // After the program's end has stopped the saver, changes are saved at once.
    if (saveDelay.count() == 0 || stopping) return Save();
    dirty = true;
    // Each change moves the time on, so a burst is written once: with a delay of 500 ms, changes
    // at 0, 200 and 400 ms lead to one save at about 900 ms.
    saveAt = std::chrono::steady_clock::now() + saveDelay;
    // The first delayed change starts the thread and adds the end step with it, so the step is
    // added only once.
    if (!saver.joinable()) {
      saver = std::thread([this] { SaveLater(); });
      AtProgramEnd([this] { StopSaver(); });
    }
    wake.notify_all();
    return true;
  }

  // The program's end: what waits is saved, and the saver ends before the statics go.
  void StopSaver() {
    // The thread is moved out under the lock but joined after it is released: the saver needs the
    // lock to wake from its wait and see stopping.
    std::thread ending;
    {
      std::lock_guard<std::mutex> guard(lock);
      SavePending();
      stopping = true;
      ending = std::move(saver);
    }
    wake.notify_all();
    if (ending.joinable()) ending.join();
  }

  // Saves pending changes; call under the lock. A failed save stays dirty,
  // so the next batch point tries again.
  bool SavePending() {
    if (!dirty) return true;
    bool ok = Save();
    if (ok) dirty = false;
    return ok;
  }

  // The saver thread's body. It holds the lock except while waiting, so registry calls from other
  // threads wait while it writes the file.
  void SaveLater() {
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
      // With nothing to save there is no deadline to wait for. Going round again checks both
      // flags, so a wake-up without a cause does no harm.
      if (!dirty) {
        wake.wait(guard);
        continue;
      }
      // A timeout alone is not enough: before the lock is regained, a flush may have cleared dirty
      // or a new change may have moved saveAt on.
      if (wake.wait_until(guard, saveAt) == std::cv_status::timeout && dirty &&
          std::chrono::steady_clock::now() >= saveAt) {
        SavePending();
        if (dirty) saveAt = std::chrono::steady_clock::now() + saveDelay;  // retry later
      }
    }
  }
  RegistryProblems problems;
  std::vector<std::string> fileNotes;
  std::deque<Key> keys;  // in file order; references stay valid as keys are added
  std::map<HKEY, OpenKey> open;
  // Counts up and a closed handle's number is not given out again, so a stale handle does not
  // reach another key. Zero stays free as the result of a failed open.
  HKEY nextHandle = 0x100;

  void EnsureLoaded() {
    if (loaded) return;
    // Set before the reading, so a file that fails is not tried again on each call;
    // RegSetStoreFile clears it.
    loaded = true;
    keys.clear();
    fileNotes.clear();
    problems = {};
    if (file.empty()) return;
    File f;
    if (!f.Open(file, File::Mode::Read)) {
      // A missing file or folder is the normal first start and leaves an empty store. Any other
      // failure sets the flag that keeps Save from replacing the file.
      if (f.LastError() != ERROR_FILE_NOT_FOUND && f.LastError() != ERROR_PATH_NOT_FOUND) problems.unreadableFile = true;
      return;
    }
    std::string text(static_cast<size_t>(f.Size()), '\0');
    bool ok = true;
    uint32_t got = text.empty() ? 0 : f.Read(text.data(), static_cast<uint32_t>(text.size()), &ok);
    f.Close();
    if (!ok) {
      problems.unreadableFile = true;
      return;
    }
    // Cuts off what the read did not fill, or Parse would meet NUL bytes at the end.
    text.resize(got);
    Parse(text);
  }

  // Finds stored keys only. A key that exists just as the parent of another gives null here,
  // though KeyExists accepts it.
  Key* FindKey(std::string_view path) {
    std::string folded = FoldCase(path);
    for (auto& k : keys)
      if (FoldCase(k.path) == folded) return &k;
    return nullptr;
  }

  // A key exists when it was stored or when a stored key lies below it.
  bool KeyExists(std::string_view path) {
    if (path.empty()) return true;
    if (FindKey(path)) return true;
    // The closing backslash makes the match end at a component: "Soft" is not taken for a parent
    // of "Software\Maker".
    std::string prefix = FoldCase(path) + '\\';
    for (auto& k : keys) {
      std::string f = FoldCase(k.path);
      if (f.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }

  // A new key goes to the end of the list. The callers that undo a failed save rely on this and
  // remove it with pop_back.
  Key& MakeKey(std::string_view path) {
    if (Key* k = FindKey(path)) return *k;
    keys.push_back(Key{std::string(path), {}, {}});
    return keys.back();
  }

  bool Save();

 private:
  void Parse(std::string_view text);
  void Unreadable(int lineNumber, std::string_view line, Key* key) {
    // The count before the increment is 0 only for the first bad line, so later ones leave
    // firstLine alone.
    if (problems.unreadableLines++ == 0) problems.firstLine = lineNumber;
    std::string note = kUnreadableNote + std::string(line);
    if (key) key->notes.push_back(note);
    else fileNotes.push_back(note);
  }
};

Store& TheStore() {
  static Store store;
  return store;
}

// ---- the text form ----

std::string Hex2(unsigned v) {
  char b[4];
  std::snprintf(b, sizeof b, "%02x", v & 0xFF);
  return b;
}

// A program text in quotes: UTF-8 where it converts both ways, "\xHH" for a
// byte that does not, "\\" and "\"" for the quote characters.
std::string QuoteText(std::string_view cp932) {
  bool ok = false;
  std::u16string wide = MultiByteToWide(CP_SHIFT_JIS, cp932, &ok);
  // Text that does not come back byte for byte is written from its original bytes, with those from
  // 0x80 up as escapes, so nothing is lost in conversion.
  bool asUtf8 = ok && WideToMultiByte(CP_SHIFT_JIS, wide) == cp932;
  std::string body = asUtf8 ? AnsiToUtf8(cp932) : std::string(cp932);
  std::string out = "\"";
  for (char ch : body) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (ch == '\\' || ch == '"') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F || (!asUtf8 && c >= 0x80)) {
      out += "\\x" + Hex2(c);
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text at pos (which points at the opening quote); the result
// is code page 932. False when the quotes or escapes are broken.
bool ReadQuoted(std::string_view line, size_t& pos, std::string& out) {
  // On success pos ends just behind the closing quote, where the callers go on reading.
  if (pos >= line.size() || line[pos] != '"') return false;
  ++pos;
  std::string pending;  // UTF-8 not yet converted
  out.clear();
  // Plain characters are converted as a run, since one UTF-8 character may span several bytes.
  auto flush = [&] {
    if (!pending.empty()) out += Utf8ToAnsi(pending);
    pending.clear();
  };
  while (pos < line.size()) {
    char c = line[pos++];
    if (c == '"') {
      flush();
      return true;
    }
    if (c != '\\') {
      pending += c;
      continue;
    }
    if (pos >= line.size()) return false;
    char e = line[pos++];
    if (e == '\\' || e == '"') {
      pending += e;
    } else if (e == 'x' && pos + 1 < line.size() && HexDigit(line[pos]) >= 0 && HexDigit(line[pos + 1]) >= 0) {
      // An escaped byte is already code page 932 and skips the conversion. The run before it must
      // go out first to keep the order: in "A\x83B" the A is flushed, then 0x83 is added, then B
      // starts a new run.
      flush();
      out += static_cast<char>(HexDigit(line[pos]) * 16 + HexDigit(line[pos + 1]));
      pos += 2;
    } else {
      return false;
    }
  }
  return false;
}

// Takes pairs of digits parted by commas, with blanks allowed around each pair. Empty text is a
// valid value of no bytes; "ff," fails because no pair follows the comma.
bool ReadHexBytes(std::string_view text, std::string& out) {
  out.clear();
  size_t i = 0;
  auto skipSpace = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  skipSpace();
  if (i == text.size()) return true;
  for (;;) {
    skipSpace();
    if (i + 1 >= text.size()) return false;
    int hi = HexDigit(text[i]);
    int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
    skipSpace();
    if (i == text.size()) return true;
    if (text[i] != ',') return false;
    ++i;
  }
}

// The callers allow 8 digits, which is what 32 bits hold, so the value cannot overflow. Fewer are
// accepted: "400" is 1024.
bool ReadHexNumber(std::string_view text, uint32_t& value, size_t maxDigits) {
  if (text.empty() || text.size() > maxDigits) return false;
  value = 0;
  for (char c : text) {
    int d = HexDigit(c);
    if (d < 0) return false;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

// Also removes a carriage return at the end, so files with CR LF line ends read the same.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  return FoldCase(s.substr(0, prefix.size())) == FoldCase(prefix);
}

// One value line: name, "=", value. False when it cannot be read.
bool ParseValue(std::string_view line, Value& v) {
  size_t pos = 0;
  // A bare @ is the default value, whose name is empty; FormatValue writes it the same way.
  if (line.substr(0, 1) == "@") {
    v.name.clear();
    pos = 1;
  } else if (!ReadQuoted(line, pos, v.name)) {
    return false;
  }
  std::string_view rest = Trim(line.substr(pos));
  if (rest.empty() || rest.front() != '=') return false;
  rest = Trim(rest.substr(1));
  if (!rest.empty() && rest.front() == '"') {
    size_t p = 0;
    std::string text;
    if (!ReadQuoted(rest, p, text) || !Trim(rest.substr(p)).empty()) return false;
    v.type = REG_SZ;
    // The quoted form leaves out the closing NUL, so it is added back here.
    v.data = text + '\0';
    return true;
  }
  if (StartsWithNoCase(rest, "dword:")) {
    uint32_t n = 0;
    if (!ReadHexNumber(Trim(rest.substr(6)), n, 8)) return false;
    v.type = REG_DWORD;
    v.data.assign(4, '\0');
    // Lowest byte first: dword:00000400 becomes the bytes 00 04 00 00.
    for (int i = 0; i < 4; ++i) v.data[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return true;
  }
  if (StartsWithNoCase(rest, "hex:")) {
    v.type = REG_BINARY;
    return ReadHexBytes(rest.substr(4), v.data);
  }
  if (StartsWithNoCase(rest, "hex(")) {
    size_t close = rest.find(')');
    if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return false;
    // The type is hexadecimal too: hex(b): means type 11, REG_QWORD.
    if (!ReadHexNumber(rest.substr(4, close - 4), v.type, 8)) return false;
    return ReadHexBytes(rest.substr(close + 2), v.data);
  }
  return false;
}

std::string FormatValue(const Value& v) {
  std::string out = v.name.empty() ? std::string("@") : QuoteText(v.name);
  out += '=';
  const std::string& d = v.data;
  // A REG_DWORD of another length has no dword form and falls through to hex(4):, which keeps its
  // bytes as they are.
  if (v.type == REG_DWORD && d.size() == 4) {
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(d[i]);
    char b[16];
    std::snprintf(b, sizeof b, "dword:%08x", n);
    return out + b;
  }
  // Quotes fit only a text whose single NUL is its last byte, because ParseValue adds exactly one.
  // Text without a NUL, or with one inside, is written as hex(1): bytes.
  if (v.type == REG_SZ && !d.empty() && d.back() == '\0' && d.find('\0') == d.size() - 1)
    return out + QuoteText(std::string_view(d).substr(0, d.size() - 1));
  if (v.type == REG_BINARY) {
    out += "hex:";
  } else {
    char b[24];
    std::snprintf(b, sizeof b, "hex(%x):", v.type);
    out += b;
  }
  for (size_t i = 0; i < d.size(); ++i) {
    if (i) out += ',';
    out += Hex2(static_cast<unsigned char>(d[i]));
  }
  return out;
}

void Store::Parse(std::string_view text) {
  // A UTF-8 byte-order mark from an editor is not part of the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  Key* key = nullptr;
  // Values under a bad key line count as unreadable too, instead of landing in the key above it.
  bool keyUsable = false;  // false under a key line that could not be read
  const std::string prefix = std::string(kRootName) + '\\';
  for (size_t n = 0; n < lines.size(); ++n) {
    int lineNumber = static_cast<int>(n) + 1;
    std::string_view line = Trim(lines[n]);
    if (line.empty()) continue;
    if (line.front() == ';' || line.front() == '#') {
      // A comment belongs to the key it stands under. Save writes a key's comments ahead of its
      // values, so one between two values moves up.
      if (line != kHeader) (key ? key->notes : fileNotes).push_back(std::string(line));
      continue;
    }
    if (line.front() == '[') {
      std::string path;
      // Only keys below the root are taken. The prefix ends in a backslash and the line in "]", so
      // a matching line is long enough for the length not to go below zero; "[HKEY_CURRENT_USER\]"
      // leaves an empty path and counts as unreadable.
      if (line.back() == ']' && StartsWithNoCase(line.substr(1), prefix))
        path = CleanPath(Utf8ToAnsi(line.substr(1 + prefix.size(), line.size() - 2 - prefix.size())));
      if (path.empty()) {
        Unreadable(lineNumber, line, key);
        keyUsable = false;
        continue;
      }
      // A key named twice in the file is merged into its first entry. The pointer stays good while
      // more keys are added, as the deque only grows at its end.
      key = &MakeKey(path);
      keyUsable = true;
      continue;
    }
    Value v;
    if (!keyUsable || !ParseValue(line, v)) {
      Unreadable(lineNumber, line, keyUsable ? key : nullptr);
      continue;
    }
    if (Value* same = FindValue(key, v.name.c_str())) *same = std::move(v);  // the last one of a name wins
    else key->values.push_back(std::move(v));
  }
}

bool WriteWithTempFile(const std::string& path, std::string_view bytes) {
  if (!MakeSureDirectoryPathExists(path)) return false;
  size_t sep = FindLastSeparator(path);
  std::string folder = sep == std::string::npos ? std::string() : path.substr(0, sep);
  // Made in the target's own folder, so that the rename stays within one file system.
  std::string temp = GetTempFileName(folder, "REG");
  if (temp.empty()) return false;
  File f;
  // Each step runs only if the one before it succeeded, and the rename waits for all of them, so a
  // failed write leaves the old file in place.
  bool ok = f.Open(temp, File::Mode::CreateAlways) && f.Write(bytes.data(), bytes.size()) && f.Flush();
  f.Close();
  if (ok && MoveFileReplace(temp, path)) return true;
  DeleteFile(temp);
  return false;
}

bool Store::Save() {
  if (file.empty()) return true;  // a store without a file lives in memory only
  // A file that exists but could not be read is never replaced by what
  // little this run knows.
  if (problems.unreadableFile) return false;
  std::string text = std::string(kHeader) + "\n";
  // These must come before the first key line, or the next reading would give them to a key.
  for (auto& n : fileNotes) text += n + "\n";
  for (auto& k : keys) {
    text += "\n[" + std::string(kRootName) + "\\" + AnsiToUtf8(k.path) + "]\n";
    for (auto& n : k.notes) text += n + "\n";
    for (auto& v : k.values) text += FormatValue(v) + "\n";
  }
  return writer ? writer(file, text) : WriteWithTempFile(file, text);
}

LSTATUS ResolveKey(Store& s, HKEY key, std::string& path, REGSAM* access) {
  // The root is not in the table of open handles: it has an empty path and full access.
  if (key == HKEY_CURRENT_USER) {
    path.clear();
    if (access) *access = KEY_ALL_ACCESS;
    return ERROR_SUCCESS;
  }
  auto it = s.open.find(key);
  if (it == s.open.end()) return ERROR_INVALID_HANDLE;
  path = it->second.path;
  if (access) *access = it->second.access;
  return ERROR_SUCCESS;
}

// Only sub is cleaned, since base comes from a path already clean: "a\b" with "\c\\d\" gives
// "a\b\c\d". An empty sub gives base itself, so a key can be opened a second time through its own
// handle.
std::string JoinPath(const std::string& base, std::string_view sub) {
  std::string clean = CleanPath(sub);
  if (base.empty()) return clean;
  if (clean.empty()) return base;
  return base + '\\' + clean;
}

Value* FindValue(Key* k, const char* name) {
  // A null key simply has no values, which lets callers pass on the result of FindKey unchecked.
  if (!k) return nullptr;
  std::string folded = FoldCase(name ? name : "");
  for (auto& v : k->values)
    if (FoldCase(v.name) == folded) return &v;
  return nullptr;
}

}  // namespace

std::string GetConfigFolder() {
  // A variable that is set but empty counts as not set. Without HOME the folder is /tmp/.config.
  const char* v = std::getenv("XDG_CONFIG_HOME");
  std::string dir = v && *v ? v : "";
  if (dir.empty()) {
    const char* home = std::getenv("HOME");
    dir = std::string(home && *home ? home : "/tmp") + "/.config";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return Utf8ToAnsi(dir);
}

void RegSetStoreFile(std::string_view path, RegistryWriter writer) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.lock);
  // Must come before file and writer change, or the old keys would be written to the new place.
  s.SavePending();  // what the old file was owed
  // Cleared even if that save failed, so that the old store's change does not count as one of the
  // new store.
  s.dirty = false;
  s.file = std::string(path);
  s.writer = std::move(writer);
  s.loaded = false;
}

void RegSetSaveDelay(uint32_t milliseconds) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.lock);
  s.saveDelay = std::chrono::milliseconds(milliseconds);
  // Without a delay nothing is meant to wait, so pending changes go out now. A new delay above 0
  // leaves a save time already set as it is.
  if (milliseconds == 0) s.SavePending();
}

LSTATUS RegFlushKey(HKEY key) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.lock);
  std::string path;
  // The handle is only checked; the save covers the whole store, as all keys share one file.
  if (LSTATUS e = ResolveKey(s, key, path, nullptr)) return e;
  return s.SavePending() ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

std::string RegGetStoreFile() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.file;
}

RegistryProblems RegStoreProblems() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.lock);
  s.EnsureLoaded();
  return s.problems;
}

LSTATUS RegOpenKeyEx(HKEY root, std::string_view subKey, uint32_t, REGSAM access, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = 0;
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.lock);
  s.EnsureLoaded();
  std::string base;
  if (LSTATUS e = ResolveKey(s, root, base, nullptr)) return e;
  std::string path = JoinPath(base, subKey);
  if (!s.KeyExists(path)) return ERROR_FILE_NOT_FOUND;
  *result = s.nextHandle++;
  // The access asked for is only noted here; the calls that read or change values check it.
  s.open[*result] = OpenKey{path, access};
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyEx(HKEY root, std::string_view subKey, uint32_t, REGSAM access, HKEY* result,
                       uint32_t* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = 0;
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.lock);
  s.EnsureLoaded();
  std::string base;
  if (LSTATUS e = ResolveKey(s, root, base, nullptr)) return e;
  std::string path = JoinPath(base, subKey);
  // The root itself cannot be created; opening it goes through RegOpenKeyEx.
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  // A key that is only the parent of a stored one counts as existing, so it gets no entry of its
  // own and the disposition says opened.
  bool existed = s.KeyExists(path);
  if (!existed) {
    s.MakeKey(path);
    if (!s.Changed()) {
      // MakeKey has just added the key at the end, so this removes exactly that one. A delayed
      // save reports success at this point and its key stays.
      s.keys.pop_back();
      return ERROR_REGISTRY_IO_FAILED;
    }
  }
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = s.nextHandle++;
  s.open[*result] = OpenKey{path, access};
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueEx(HKEY key, const char* name, uint32_t* type, void* data, uint32_t* size) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.lock);
  s.EnsureLoaded();
  std::string path;
  REGSAM access = 0;
  if (LSTATUS e = ResolveKey(s, key, path, &access)) return e;
  if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  Value* v = FindValue(s.FindKey(path), name);
  // A key without an entry of its own and a missing value give the same result.
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->type;
  uint32_t stored = static_cast<uint32_t>(v->data.size());
  if (!data) {
    if (size) *size = stored;
    return ERROR_SUCCESS;
  }
  // No bytes are copied when the buffer is too small, but type is already set: for a value of 4
  // bytes and a size of 2, size becomes 4.
  if (*size < stored) {
    *size = stored;
    return ERROR_MORE_DATA;
  }
  if (stored) std::memcpy(data, v->data.data(), stored);
  *size = stored;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueEx(HKEY key, const char* name, uint32_t type, const void* data, uint32_t size) {
  if (size && !data) return ERROR_INVALID_PARAMETER;
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.lock);
  s.EnsureLoaded();
  std::string path;
  REGSAM access = 0;
  if (LSTATUS e = ResolveKey(s, key, path, &access)) return e;
  // The root takes no values, as the file has no section for it.
  if (!(access & KEY_SET_VALUE) || path.empty()) return ERROR_ACCESS_DENIED;
  // Has to be asked before MakeKey, which would make the answer always false; the undo below
  // depends on it.
  bool newKey = s.FindKey(path) == nullptr;
  Key& k = s.MakeKey(path);
  // Kept to restore the values if an immediate save fails, so memory does not show what the file
  // lacks.
  std::vector<Value> before = k.values;
  Value fresh{name ? name : "", type, std::string(static_cast<const char*>(data), size)};
  if (Value* v = FindValue(&k, name)) {
    fresh.name = v->name;  // the first spelling of a name stays
    *v = std::move(fresh);
  } else {
    k.values.push_back(std::move(fresh));
  }
  if (s.Changed()) return ERROR_SUCCESS;
  // A value that could not be kept is not seen either.
  if (newKey) s.keys.pop_back();
  else k.values = std::move(before);
  return ERROR_REGISTRY_IO_FAILED;
}

LSTATUS RegDeleteValue(HKEY key, const char* name) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.lock);
  s.EnsureLoaded();
  std::string path;
  REGSAM access = 0;
  if (LSTATUS e = ResolveKey(s, key, path, &access)) return e;
  if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  Key* k = s.FindKey(path);
  Value* v = FindValue(k, name);
  if (!v) return ERROR_FILE_NOT_FOUND;
  std::vector<Value> before = k->values;
  // FindValue gives a pointer into the vector; its distance from the start is the index to erase.
  // The key stays even when its last value goes.
  k->values.erase(k->values.begin() + (v - k->values.data()));
  if (s.Changed()) return ERROR_SUCCESS;
  // Restoring the whole list also puts the value back in its old place in the order.
  k->values = std::move(before);
  return ERROR_REGISTRY_IO_FAILED;
}

LSTATUS RegCloseKey(HKEY key) {
  // The root was not handed out by an open call, so closing it does nothing and succeeds. Closing
  // any other handle twice gives ERROR_INVALID_HANDLE.
  if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.open.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // namespace win32
