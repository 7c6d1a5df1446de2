/*
 * Turns a file kind and printf-style arguments into a full path, and looks paths up on disk and
 * then in the packs. SetupFilePaths has to run first, because every resolution searches the table
 * it makes active. FormatFilePath and GetFilePath hold the path lock around ResolveLocked, which
 * builds a path from a row and moves on to the row's fallback kind when FindFile finds nothing. A
 * kind that does not resolve leaves an empty string and a logged warning.
 */
#include "foundation/FileKind.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "foundation/PackArchive.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Files.h"
#include "platform/win32/Folders.h"

namespace {

using namespace file_kind;

// The kEnd key of the last row stops the search, so it has to stay last. A fallback names another
// row to try: kSound with "door" gives sound\door.ogg if that is found, otherwise sound\door.wav.
// The fallback chains must not form a circle, or ResolveLocked could loop for ever.
constexpr FileKindRow kFileKindTable[] = {
    {kRoot, FileBase::Program, "%s", nullptr, kEnd},
    {kPack, FileBase::Program, "game%02d", ".pak", kEnd},
    {kMusic, FileBase::Program, "music\\bgm%02da", ".wav", kEnd},
    {kMovie, FileBase::Program, "movie\\%s", ".avi", kEnd},
    {kDoc, FileBase::Program, "doc\\%s", nullptr, kEnd},
    {kWrite, FileBase::Write, "%s", nullptr, kEnd},
    {kSave, FileBase::Write, "save\\save%03d", ".dat", kEnd},
    {kDocumentsSave, FileBase::Documents, "save\\save%03d", ".dat", kEnd},
    {kTemporary, FileBase::Temporary, "%s\\%s", ".tmp", kEnd},
    {kEdit, FileBase::Write, "edit\\%s", nullptr, kEnd},
    {kData, FileBase::Program, "data\\%s", ".dat", kEnd},
    {kSprite, FileBase::Program, "sprite\\%s", ".spr", kEnd},
    {kScript, FileBase::Program, "script\\%s", ".scb", kEnd},
    {kLuaScript, FileBase::Program, "script\\%s", ".lua", kEnd},
    {kSound, FileBase::Program, "sound\\%s", ".ogg", kSoundWav},
    {kSoundWav, FileBase::Program, "sound\\%s", ".wav", kEnd},
    {kVoice, FileBase::Program, "voice\\%s", ".ogg", kVoiceWav},
    {kVoiceWav, FileBase::Program, "voice\\%s", ".wav", kEnd},
    {kShader, FileBase::Program, "shader\\%s", ".fxo", kShaderSource},
    {kShaderSource, FileBase::Program, "shader\\%s", ".fx", kEnd},
    {kArticulated, FileBase::Program, "articulated\\%s", ".sspj", kArticulatedBpj},
    {kArticulatedBpj, FileBase::Program, "articulated\\%s", ".bpj", kEnd},
    {kBitmap, FileBase::Program, "bmp\\%s", ".png", kBitmapJpg},
    {kBitmapJpg, FileBase::Program, "bmp\\%s", ".jpg", kEnd},
    {kEffectBitmap, FileBase::Program, "bmp\\effect\\%s", ".png", kEnd},
    {kMesh, FileBase::Program, "mesh\\%s", ".x", kEnd},
    {kMapMesh, FileBase::Program, "mesh\\map\\%s", ".x", kEnd},
    {kMapWayMesh, FileBase::Program, "mesh\\map\\%sway", ".x", kEnd},
    {kMapPlaneMesh, FileBase::Program, "mesh\\map\\%splane", ".x", kEnd},
    {kObjectMesh, FileBase::Program, "mesh\\obj\\%s", ".x", kEnd},
    {kEnemyMesh, FileBase::Program, "mesh\\enemy\\%s", ".x", kEnd},
    {kEffectMesh, FileBase::Program, "mesh\\effect\\%s", ".x", kEnd},
    {kBmdMesh, FileBase::Program, "mesh\\bmd\\%s", ".bmd", kEnd},
    {kEnd, FileBase::Program, nullptr, nullptr, kEnd},
};

// Guards the table pointer and the write sub-folder. It is not recursive, so code running under it
// must not call SetupFilePaths, FormatFilePath or GetFilePath again.
std::mutex g_pathLock;
const FileKindRow* g_activeTable = nullptr;
std::string g_writeSubFolder;  // "\Feldspire\Velmo\"

constexpr int kRingSize = 4;
struct PathRing {
  std::array<std::array<char, kMaxPathBytes>, kRingSize> buffers{};
  int counter = 0;
};
// One ring per thread, so threads never overwrite each other's results. A pointer from GetFilePath
// holds its text until the same thread's fourth call after it, which reuses the buffer; keep a
// path longer by copying it.
thread_local PathRing t_ring;

// The position right after the last separator of a path.
size_t LastComponentStart(std::string_view path) {
  size_t sep = win32::FindLastSeparator(path);
  return sep == std::string_view::npos ? 0 : sep + 1;
}

// PathFindExtension's rule: the last "." of the last component, forgotten
// again at a space.
bool HasExtension(std::string_view path) {
  bool dot = false;
  for (size_t i = LastComponentStart(path); i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    // Steps over both bytes together, so that a trail byte is not taken for the lead byte of
    // another character.
    if (win32::IsDBCSLeadByte(c) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (c == '.')
      dot = true;
    else if (c == ' ')
      dot = false;
  }
  return dot;
}

// The warning of a failed resolution. Logged only once the path lock is
// released: the log may resolve its own path, so it takes the path lock
// after its own.
void WarnNotResolved(const char* buffer) {
  LogPrintf("Warning: File not found. \"%s\"", LoggedPath(buffer, "(NULL)"));
}

// One resolution, under the path lock when the caller holds it; args is
// consumed by the pattern, so a fallback resolution gets a fresh copy.
// False when the kind does not resolve: the buffer then holds "".
bool ResolveLocked(char* buffer, FileKind kind, va_list args) {
  // Each pass tries one kind; only a path that is not found, in a row with a fallback, leads to
  // another pass.
  for (;;) {
    const FileKindRow* row = FindFileKindRow(kind);
    if (!row || !buffer) {
      if (buffer) buffer[0] = '\0';
      return false;
    }
    std::string path;
    switch (row->base) {
      case FileBase::Program: {
        std::string exe = win32::GetModuleFileName();
        // The cut keeps the trailing separator, so the formatted text can be appended directly.
        path = exe.substr(0, LastComponentStart(exe));
        break;
      }
      case FileBase::Write:
        path = win32::GetDocumentsFolder() + g_writeSubFolder;
        break;
      case FileBase::Temporary:
        path = win32::GetTempPath();
        break;
      case FileBase::Documents:
        path = win32::GetDocumentsFolder() + "\\";
        break;
    }
    char formatted[kMaxPathBytes];
    va_list copy;
    // The arguments are read through a copy because a second pass needs them again from the start.
    va_copy(copy, args);
    int n = std::vsnprintf(formatted, sizeof formatted, row->pattern, copy);
    va_end(copy);
    if (n < 0) n = 0;
    // vsnprintf returns the length the full text would have had, which can exceed the buffer; the
    // cap of 519 keeps the append inside it. A text cut there reaches 520 with any non-empty base
    // folder and is refused below.
    path.append(formatted, std::min<size_t>(static_cast<size_t>(n), sizeof formatted - 1));
    // A name that brings its own extension keeps it: "door.wav" under kSound stays as it is, while
    // "door" becomes "door.ogg".
    if (row->defaultExtension && !HasExtension(path)) path += row->defaultExtension;
    if (path.size() >= kMaxPathBytes) {  // too long to be a path: refuse it
      buffer[0] = '\0';
      return false;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    // Without a fallback the path is accepted without looking for the file, so true does not mean
    // that it exists. Kinds such as kSave can therefore name files still to be written.
    if (row->fallback == file_kind::kEnd || FindFile(buffer)) return true;
    kind = row->fallback;
  }
}

}  // namespace

const FileKindRow* FindFileKindRow(FileKind kind) {
  // Before SetupFilePaths no kind is known, and every resolution fails.
  if (!g_activeTable) return nullptr;
  for (const FileKindRow* row = g_activeTable; row->key != file_kind::kEnd; ++row)
    if (row->key == kind) return row;
  return nullptr;
}

void SetupFilePaths(const char* text) {
  std::lock_guard<std::mutex> lock(g_pathLock);
  g_activeTable = kFileKindTable;
  g_writeSubFolder = std::string("\\") + (text ? text : "") + "\\";
}

// Takes no lock itself, unlike the two functions below. The caller starts and ends `args`.
char* ResolveFilePath(char* buffer, FileKind kind, va_list args) {
  if (!ResolveLocked(buffer, kind, args)) WarnNotResolved(buffer);
  return buffer;
}

char* FormatFilePath(char* buffer, FileKind kind, ...) {
  bool resolved;
  {
    std::lock_guard<std::mutex> lock(g_pathLock);
    va_list args;
    va_start(args, kind);
    resolved = ResolveLocked(buffer, kind, args);
    va_end(args);
  }
  if (!resolved) WarnNotResolved(buffer);
  return buffer;
}

const char* GetFilePath(FileKind kind, ...) {
  char* buffer;
  bool resolved;
  {
    std::lock_guard<std::mutex> lock(g_pathLock);
    t_ring.counter = (t_ring.counter + 1) % kRingSize;
    buffer = t_ring.buffers[t_ring.counter].data();
    va_list args;
    va_start(args, kind);
    resolved = ResolveLocked(buffer, kind, args);
    va_end(args);
  }
  if (!resolved) WarnNotResolved(buffer);
  return buffer;
}

int FindFile(const char* path, FileInfo* info, uint32_t* inPack) {
  if (!path) path = "";
  std::string disk = path;
  // A relative path is looked up beside the executable, whatever the current folder is.
  if (!win32::IsAbsolutePath(disk)) {
    std::string exe = win32::GetModuleFileName();
    disk = exe.substr(0, LastComponentStart(exe)) + disk;
  }
  win32::FindData data;
  // An empty path skips the disk, where it would otherwise stand for the program's folder itself.
  if (path[0] != '\0' && win32::FindFirstFile(disk, data)) {
    if (info) {
      info->name = disk;
      info->size = data.size;
      info->attributes = data.attributes;
      info->creationTime = data.creationTime;
      info->lastAccessTime = data.lastAccessTime;
      info->lastWriteTime = data.lastWriteTime;
    }
    if (inPack) *inPack = 0;
    return 1;
  }
  FileInfo packInfo;
  int found = FindInPacks(&packInfo, path);
  // On a miss the caller's record is reset, so no details of an earlier file remain. `inPack` is
  // set to 1 even then, so it means something only when the result is non-zero.
  if (info) *info = found ? packInfo : FileInfo{};
  if (inPack) *inPack = 1;
  return found;
}

int MatchWildcard(const char* pattern, const char* name) {
  return win32::MatchWildcard(pattern ? pattern : "", name ? name : "") ? 1 : 0;
}
