// Packs a data folder into a pack archive with the testkit's writer:
//   make_sample_pack FOLDER OUT.pak
// Every file below the folder becomes an entry at its relative path with
// backslashes, but the movies: the player opens them as loose files only, so
// they stand beside the pack (the build copies the folder "movie" there).

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/testkit/PackWriter.h"
#include "tests/testkit/Sandbox.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_sample_pack FOLDER OUT.pak\n");
    return 2;
  }
  namespace fs = std::filesystem;
  fs::path folder = argv[1];
  testkit::PackWriter writer;
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string relative = fs::relative(entry.path(), folder).generic_string();
    if (relative.rfind("movie/", 0) == 0) continue;
    for (char& c : relative)
      if (c == '/') c = '\\';
    writer.AddFile(relative, testkit::ReadBytes(entry.path()));
    ++count;
  }
  writer.Write(argv[2]);
  std::printf("make_sample_pack: %d files into %s\n", count, argv[2]);
  return 0;
}
