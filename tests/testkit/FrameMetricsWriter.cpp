/*
 * Serialises the metrics to little-endian bytes, then shortens or lengthens the result before it
 * is stored.
 */
#include "tests/testkit/FrameMetricsWriter.h"

#include "tests/testkit/Sandbox.h"

namespace testkit {

std::string FrameMetricsBytes(const FrameMetricsValues& values, int sizeChange) {
  std::string bytes;
  for (int32_t v : values)
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(char((uint32_t(v) >> shift) & 0xFF));
  // The cut must stay within the 64 bytes written above: -4 leaves 60, while -65 would wrap the
  // unsigned size.
  if (sizeChange < 0)
    bytes.resize(bytes.size() - size_t(-sizeChange));
  else
    bytes.append(size_t(sizeChange), '\0');
  return bytes;
}

void WriteFrameMetrics(const FrameMetricsValues& values, int sizeChange) {
  WriteBytes(ProgramFolder() / "data" / "mainFrame.dat", FrameMetricsBytes(values, sizeChange));
}

}  // namespace testkit
