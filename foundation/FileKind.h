#pragma once
// File kinds: every data file is named by a kind and printf-style arguments;
// the kind fixes the base folder, the sub-path, a default extension and a
// fallback kind tried when the file is not found.

#include <cstdarg>
#include <cstdint>
#include <string>

/// One of the 33 file kinds (0..32); -1 ends the table.
using FileKind = int32_t;

/// Where a kind's path starts.
enum class FileBase : int32_t {
  Program = 0,    ///< the folder of the program's executable
  Write = 1,      ///< documents folder + "\Feldspire\Velmo\"
  Temporary = 2,  ///< the system's temporary folder
  Documents = 3,  ///< the documents folder itself
};

namespace file_kind {
inline constexpr FileKind kRoot = 0;
inline constexpr FileKind kPack = 1;
inline constexpr FileKind kMusic = 2;
inline constexpr FileKind kMovie = 3;
inline constexpr FileKind kDoc = 4;
inline constexpr FileKind kWrite = 5;
inline constexpr FileKind kSave = 6;
inline constexpr FileKind kDocumentsSave = 7;
inline constexpr FileKind kTemporary = 8;
inline constexpr FileKind kEdit = 9;
inline constexpr FileKind kData = 10;
inline constexpr FileKind kSprite = 11;
inline constexpr FileKind kScript = 12;
inline constexpr FileKind kLuaScript = 13;
inline constexpr FileKind kSound = 14;
inline constexpr FileKind kSoundWav = 15;
inline constexpr FileKind kVoice = 16;
inline constexpr FileKind kVoiceWav = 17;
inline constexpr FileKind kShader = 18;
inline constexpr FileKind kShaderSource = 19;
inline constexpr FileKind kArticulated = 20;
inline constexpr FileKind kArticulatedBpj = 21;
inline constexpr FileKind kBitmap = 22;
inline constexpr FileKind kBitmapJpg = 23;
inline constexpr FileKind kEffectBitmap = 24;
inline constexpr FileKind kMesh = 25;
inline constexpr FileKind kMapMesh = 26;
inline constexpr FileKind kMapWayMesh = 27;
inline constexpr FileKind kMapPlaneMesh = 28;
inline constexpr FileKind kObjectMesh = 29;
inline constexpr FileKind kEnemyMesh = 30;
inline constexpr FileKind kEffectMesh = 31;
inline constexpr FileKind kBmdMesh = 32;
inline constexpr FileKind kEnd = -1;
}  // namespace file_kind

/// One row of the file-kind table.
struct FileKindRow {
  FileKind key;
  FileBase base;
  const char* pattern;
  const char* defaultExtension;  ///< with its dot, or nullptr
  FileKind fallback;             ///< -1 for none
};

/// Size of every path buffer, terminating zero included.
inline constexpr size_t kMaxPathBytes = 520;

/// What `FindFile` learns of a file.
struct FileInfo {
  std::string name;
  uint64_t size = 0;
  uint32_t attributes = 0;
  uint64_t creationTime = 0;
  uint64_t lastAccessTime = 0;
  uint64_t lastWriteTime = 0;
};

/// Makes the kind table active; text is "Feldspire\Velmo" (maker\product).
void SetupFilePaths(const char* text);
/// Resolves a kind with its arguments into a caller's buffer of kMaxPathBytes.
char* FormatFilePath(char* buffer, FileKind kind, ...);
/// Resolves into the calling thread's ring of four buffers.
const char* GetFilePath(FileKind kind, ...);
/// The common step of both.
char* ResolveFilePath(char* buffer, FileKind kind, va_list args);
/// 1 when the path exists on disk or, failing that, in a pack; inPack tells which.
int FindFile(const char* path, FileInfo* info = nullptr, uint32_t* inPack = nullptr);
/// 1 when the name matches the pattern ("*", "?", ASCII letters in any case).
int MatchWildcard(const char* pattern, const char* name);
/// The row of a kind in the active table, or nullptr.
const FileKindRow* FindFileKindRow(FileKind kind);
