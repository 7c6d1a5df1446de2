#pragma once
// The words that name the program in paths, the registry and the log.

namespace velmo {
/// The maker word: the folder above the product's write folder and registry key.
inline constexpr const char kMakerWord[] = "Feldspire";
/// The product word: window class, log file name, write folder.
inline constexpr const char kProductWord[] = "Velmo";
}  // namespace velmo
