// The title's data files as the data folder and the save folder hold them: the first byte chooses the
// reader (name or balloon records, page counts, item records, animation records with the looks they
// give, the seen-flag file under a key from the next four bytes, marked into names of the same input).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/title/TitleData.h"
#include "frontend/title/TitleItem.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* bytes = data + 1;
  const size_t n = size - 1;
  switch (data[0] % 5) {
    case 0:
      for (const std::string& text : ParseTitleTextRecords(bytes, n))
        if (text.size() > kTitleTextRecordBytes) std::abort();
      // The check of what holds no text reads only whole records.
      LogUnreadableTitleTexts("names.dat", bytes, n);
      break;
    case 1: {
      if (ParseTitlePageCounts(bytes, n).size() != n / 4) std::abort();
      // Read as the page file: every count it keeps is one the gallery can page through.
      const std::string path = fuzz::WriteInput(bytes, n, "pages.dat");
      if (LoadTitlePages(path.c_str()))
        for (int32_t count : GetTitleData().pageCounts)
          if (count < -1 || count > kTitlePageLimit) std::abort();
      break;
    }
    case 2:
      if (ParseTitleItemRecords(bytes, n).size() != n / kTitleItemRecordBytes) std::abort();
      break;
    case 3: {
      CTitleItem item;
      item.animations = ParseTitleAnimRecords(bytes, n);
      for (const TitleAnimRecord& a : item.animations)
        if (a.curve < 0 || a.curve > 22 || !(a.duration >= 0)) std::abort();
      for (int look = 0; look < kTitleLookCount; ++look) {
        const TitleItemLook f = ComputeTitleItemLook(item, look);
        (void)f;
      }
      break;
    }
    case 4: {
      if (n < 4) return 0;
      const uint32_t key =
          uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
      std::vector<std::string> parts;
      if (!ParseTitleFlagFile(bytes + 4, n - 4, key, parts)) return 0;
      // The parts become the names too, so that every one of them is marked.
      ResetTitleData();
      TitleData& title = GetTitleData();
      title.names = parts;
      title.flags.assign(parts.size(), 0);
      title.key = key;
      for (const std::string& part : parts) {
        SetMeFlag(part, false);
        FindFlag(part);
      }
      if (title.seenList.size() > n) std::abort();
      std::vector<uint8_t> payload(bytes + 4, bytes + n);
      std::vector<uint8_t> twice = payload;
      if (ScrambleTitleFlags(2, key, twice.data(), twice.size(), key) &&
          (!ScrambleTitleFlags(2, key, twice.data(), twice.size(), key) || twice != payload))
        std::abort();
      ResetTitleData();
      break;
    }
  }
  return 0;
}
