#pragma once
// The program's own version: the numbers, the product caption shown in the
// log and the window title, and the about text.

#include <cstdint>
#include <string>

/// The fixed version record: the product version as two double words.
struct ProgramVersion {
  uint32_t productVersionMS = 0;  ///< major << 16 | minor
  uint32_t productVersionLS = 0;  ///< revision << 16 | build

  uint32_t major() const { return productVersionMS >> 16; }
  uint32_t minor() const { return productVersionMS & 0xFFFF; }
  uint32_t revision() const { return productVersionLS >> 16; }
};

/// The program's version record, or null when it has none.
const ProgramVersion* GetProgramVersion();
/// (major, at most 255) << 8 | (minor x 10 + revision, at most 255); 0x100 without a version.
uint32_t GetPackedVersion();
/// major << 24 | minor << 16 | revision; 0 without a version.
uint32_t GetVersionWord();
/// The product caption: the file description, or the executable's name
/// without its extension when there is none. Built once.
const char* GetProductCaption();
/// "%s Ver.%d.%02d%s%sCopyright %s": description, major, minor, revision
/// letter, "\r\n" and the copyright.
const std::u16string& GetAboutText();
/// The full path of the program's executable, read once.
const std::string& GetModulePath();
/// The revision as its letter ("a" for 1), "" for revision 0.
std::string RevisionLetter(uint32_t revision);
