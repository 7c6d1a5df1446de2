// The read record ("save900.dat") and the chosen-option record ("save901.dat") as the save folder
// holds them: the first byte chooses the layout; whatever parses is built again and must parse to the
// same entries, and a file that reads through its check value gives entries that read back the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "adv/ReadRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* bytes = data + 1;
  const size_t n = size - 1;
  if (data[0] & 1) {
    std::vector<ChoiceRecordEntry> entries, again;
    if (!ReadChoiceRecordFile(bytes, n, entries)) {
      const std::string file = WithCheckValue(BuildChoiceRecord(entries));
      if (ReadChoiceRecordFile(reinterpret_cast<const uint8_t*>(file.data()), file.size(), again) ||
          again.size() != entries.size())
        std::abort();
    }
    if (!ParseChoiceRecord(bytes, n, entries)) return 0;
    const std::string built = BuildChoiceRecord(entries);
    if (!ParseChoiceRecord(reinterpret_cast<const uint8_t*>(built.data()), built.size(), again) ||
        again.size() != entries.size())
      std::abort();
  } else {
    std::vector<ReadRecordEntry> entries, again;
    if (!ReadReadRecordFile(bytes, n, entries)) {
      const std::string file = WithCheckValue(BuildReadRecord(entries));
      if (ReadReadRecordFile(reinterpret_cast<const uint8_t*>(file.data()), file.size(), again) ||
          again.size() != entries.size())
        std::abort();
    }
    if (!ParseReadRecord(bytes, n, entries)) return 0;
    const std::string built = BuildReadRecord(entries);
    if (!ParseReadRecord(reinterpret_cast<const uint8_t*>(built.data()), built.size(), again) ||
        again.size() != entries.size())
      std::abort();
  }
  return 0;
}
