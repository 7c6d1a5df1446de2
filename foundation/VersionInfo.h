#pragma once
// The program's version record, kept here in place of a version resource.

#include <cstdint>

namespace velmo {
/// The product version: major, minor and revision (the revision is shown as a letter, 1 = "a").
inline constexpr uint16_t kVersionMajor = 1;
inline constexpr uint16_t kVersionMinor = 0;
inline constexpr uint16_t kVersionRevision = 0;
/// The fourth, unshown part of the product version.
inline constexpr uint16_t kVersionBuild = 0;
/// The file description: the product caption of the log and the window title.
inline constexpr const char kFileDescription[] = "Velmo";
/// The legal copyright of the about text.
inline constexpr const char kLegalCopyright[] = "(C) Feldspire";
}  // namespace velmo
