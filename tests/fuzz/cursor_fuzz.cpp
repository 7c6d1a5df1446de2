// "mainCursor.dat" records.
#include "app/Cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const CursorRecord& record : ParseCursorRecords(data, size)) {
    // What drawing computes from a record must not overflow.
    for (const win32::POINT& hot : record.hotSpots) {
      volatile int32_t x = 0x7FFF - hot.x + record.cellWidth;
      volatile int32_t y = 0x7FFF - hot.y + record.cellHeight;
      (void)x;
      (void)y;
    }
  }
  return 0;
}
