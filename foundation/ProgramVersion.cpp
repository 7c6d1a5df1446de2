/*
 * Turns the build's version constants into packed numbers and display text. The numeric forms and
 * the about text go through the one record that GetProgramVersion builds. The record, path,
 * caption and about text are function-local statics, filled on first call, so the pointers and
 * references handed out stay valid while the program runs.
 */
#include "foundation/ProgramVersion.h"

#include <algorithm>
#include <cstdio>

#include "foundation/StringCast.h"
#include "foundation/VersionInfo.h"
#include "platform/win32/Files.h"
#include "platform/win32/Folders.h"

const ProgramVersion* GetProgramVersion() {
  static const ProgramVersion version{
      static_cast<uint32_t>(velmo::kVersionMajor) << 16 | velmo::kVersionMinor,
      static_cast<uint32_t>(velmo::kVersionRevision) << 16 | velmo::kVersionBuild};
  return &version;
}

uint32_t GetPackedVersion() {
  const ProgramVersion* v = GetProgramVersion();
  if (!v) return 0x100;
  // Version 1.2 revision 3 gives 1 << 8 | 23, or 0x117. The lower clamp stops a large minor from
  // carrying into the major byte: minor 30 gives 300, stored as 255.
  return std::min<uint32_t>(v->major(), 255) << 8 | std::min<uint32_t>(v->minor() * 10 + v->revision(), 255);
}

uint32_t GetVersionWord() {
  const ProgramVersion* v = GetProgramVersion();
  if (!v) return 0;
  return v->major() << 24 | v->minor() << 16 | v->revision();
}

const std::string& GetModulePath() {
  static const std::string path = win32::GetModuleFileName();
  return path;
}

const char* GetProductCaption() {
  static const std::string caption = [] {
    if (*velmo::kFileDescription) return std::string(velmo::kFileDescription);
    const std::string& path = GetModulePath();
    size_t sep = win32::FindLastSeparator(path);
    std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    size_t dot = name.rfind('.');
    // Only the last extension goes, so "a.b.exe" becomes "a.b"; a name whose only dot leads is
    // kept whole rather than emptied.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  }();
  return caption.c_str();
}

std::string RevisionLetter(uint32_t revision) {
  // 96 is the code before 'a', so revisions 1 to 26 give 'a' to 'z'.
  return revision == 0 ? std::string() : std::string(1, static_cast<char>(96 + revision));
}

const std::u16string& GetAboutText() {
  static const std::u16string text = [] {
    const ProgramVersion* v = GetProgramVersion();
    uint32_t major = v ? v->major() : 0, minor = v ? v->minor() : 0, revision = v ? v->revision() : 0;
    char head[64];
    std::snprintf(head, sizeof head, " Ver.%u.%02u", major, minor);
    std::string about = std::string(velmo::kFileDescription) + head + RevisionLetter(revision) + "\r\n" +
                        "Copyright " + velmo::kLegalCopyright;
    return string_cast_t<char16_t, char>::convert(about);
  }();
  return text;
}
