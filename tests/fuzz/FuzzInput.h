#pragma once
// Helpers of the fuzz targets: readers that take a path get the input as a
// file of their own, in a folder made once per process.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

/// The per-process folder the inputs are written into.
inline const std::string& Folder() {
  static const std::string folder = [] {
    // Kept in a plain array: the removal at exit runs after the string is gone.
    static char name[] = "/tmp/velmo-fuzz-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(name, ignored);
    });
    return std::string(name);
  }();
  return folder;
}

/// Writes the input as the file `name` in the folder; returns its path.
inline std::string WriteInput(const uint8_t* data, size_t size, const std::string& name) {
  std::string path = Folder() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

}  // namespace fuzz
