#pragma once
// "mainFrame.dat" fixtures: sixteen little-endian signed 32-bit frame
// metrics, written whole or cut and padded to a wrong size.

#include <array>
#include <cstdint>
#include <string>

namespace testkit {

/// The sixteen values in file order: border width and height, background insets left, top, right, bottom,
/// thumb offset x, y, up-mark offset x, y, down-mark offset x, y, left-arrow and right-arrow offsets x, y.
using FrameMetricsValues = std::array<int32_t, 16>;

/// The file's bytes; a non-zero size change cuts bytes off the end (negative) or adds zero bytes (positive).
std::string FrameMetricsBytes(const FrameMetricsValues& values, int sizeChange = 0);

/// Writes "data/mainFrame.dat" into the program folder.
void WriteFrameMetrics(const FrameMetricsValues& values, int sizeChange = 0);

}  // namespace testkit
