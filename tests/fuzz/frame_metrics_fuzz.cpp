// "mainFrame.dat": the frame metrics the list menus and the menu2 widgets read.
#include "menu/ListMenu.h"
#include "menu/Menu2Appearance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ListMenuFrameMetrics metrics;
  metrics.Read(data, size);
  if (size >= menu2::kFrameMetricsBytes) menu2::ParseFrameMetrics(data);
  return 0;
}
