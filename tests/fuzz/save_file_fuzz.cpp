// Save files as the loader reads them: a "ZF" block checked by the trailer behind it (when it has one),
// unpacked and split into header, block and replay block. A file that reads is written again and must
// read back as the same record.
#include <cstdlib>
#include <memory>

#include "foundation/ZStream.h"
#include "script/SaveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SaveRecord record;
  if (ReadSaveBytes(data, size, record)) {
    const std::vector<uint8_t> body = BuildSaveBody(record);
    uint32_t fileSize = 0;
    auto file = CompressZFChecked(-1, body.data(), static_cast<uint32_t>(body.size()), &fileSize);
    SaveRecord again;
    if (!file || !ReadSaveBytes(file.get(), fileSize, again) || again.block != record.block ||
        again.replay != record.replay || std::string(again.header.caption) != record.header.caption)
      std::abort();
  }
  // The same bytes taken as an already unpacked body.
  SplitSaveBody(data, size, record);
  ReplayBlockFits(data, size);
  return 0;
}
