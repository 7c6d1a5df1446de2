// Pack archives: the index, the look-up and the entry reads.
#include <algorithm>
#include <vector>

#include "foundation/FileKind.h"
#include "foundation/PackArchive.h"
#include "tests/fuzz/FuzzInput.h"

// Opens the input as a pack, finds an entry for each wildcard pattern, asks for its size and then
// reads it. The open packs outlive a call, so they are cleared before and after.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzz::WriteInput(data, size, "fuzz.pak");
  ClearPacks();
  if (!OpenPack(path.c_str())) return 0;
  std::vector<uint8_t> buffer;
  for (const char* name : {"*", "*.*", "?*", "data\\*", "a\\b\\*", "*a*b*c*d*e*f*"}) {
    FileInfo info;
    if (!FindInPacks(&info, name)) continue;
    uint32_t count = 0;
    if (!ReadPackEntry(info.name.c_str(), nullptr, 0, &count)) continue;
    // The reported count is capped at 1 MiB; the spare byte keeps the buffer non-empty when it is
    // 0.
    buffer.resize(std::min<uint32_t>(count, 1u << 20) + 1);
    ReadPackEntry(info.name.c_str(), buffer.data(), static_cast<uint32_t>(buffer.size() - 1), &count);
  }
  ClearPacks();
  return 0;
}
