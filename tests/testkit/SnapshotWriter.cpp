/*
 * Assembles bitmap files in memory and can splice a 128-byte block between a bitmap's headers and
 * its pixels. The plain builders share BitmapHeaders, and SnapshotFile takes their output, finding
 * the pixels through the offset stored at byte 10.
 */
#include "tests/testkit/SnapshotWriter.h"

#include <algorithm>
#include <cstring>

#include "foundation/Crc32.h"

namespace testkit {

namespace {

// Overwrites bytes in place, so the string must already reach at + bytes.
void PutLe(std::string& s, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = char(v >> (8 * i));
}
uint32_t GetLe32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + i]);
  return v;
}

std::string BitmapHeaders(uint32_t width, uint32_t height, uint16_t bits, uint32_t paletteBytes, uint32_t pixelBytes) {
  std::string h(54, '\0');
  h[0] = 'B', h[1] = 'M';
  PutLe(h, 2, 54 + paletteBytes + pixelBytes, 4);
  PutLe(h, 10, 54 + paletteBytes, 4);
  PutLe(h, 14, 40, 4);
  PutLe(h, 18, width, 4);
  PutLe(h, 22, height, 4);
  PutLe(h, 26, 1, 2);
  PutLe(h, 28, bits, 2);
  PutLe(h, 34, pixelBytes, 4);
  return h;
}

}  // namespace

std::string PlainBitmap24(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels) {
  // Rows are padded to a multiple of four bytes: a width of 5 needs 15 and takes 16.
  const uint32_t stride = (width * 3 + 3) & ~3u;
  std::string rows(size_t(stride) * height, '\0');
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // The file stores the bottom row first, so file row 0 reads the last row of pixels.
      const uint32_t argb = pixels[size_t(height - 1 - y) * width + x];
      const size_t at = size_t(y) * stride + x * 3;
      rows[at] = char(argb), rows[at + 1] = char(argb >> 8), rows[at + 2] = char(argb >> 16);
    }
  return BitmapHeaders(width, height, 24, 0, uint32_t(rows.size())) + rows;
}

std::string PlainBitmap8(uint32_t width, uint32_t height, const std::vector<uint32_t>& palette,
                         const std::vector<uint8_t>& indices) {
  const uint32_t stride = (width + 3) & ~3u;
  std::string table(1024, '\0');
  for (size_t i = 0; i < std::min<size_t>(palette.size(), 256); ++i) PutLe(table, i * 4, palette[i] & 0xFFFFFF, 4);
  std::string rows(size_t(stride) * height, '\0');
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) rows[size_t(y) * stride + x] = char(indices[size_t(height - 1 - y) * width + x]);
  return BitmapHeaders(width, height, 8, 1024, uint32_t(rows.size())) + table + rows;
}

std::string SnapshotFile(const std::string& bitmap, const SnapshotBlockFields& fields) {
  std::string block(128, '\0');
  std::memcpy(&block[0], fields.magic.data(), std::min<size_t>(fields.magic.size(), 4));
  PutLe(block, 4, fields.size, 4);
  PutLe(block, 8, fields.version, 4);
  PutLe(block, 12, fields.slot, 4);
  if (fields.captionWithoutNul) {
    // Repeats the caption over all 108 bytes, up to the checksum at 124, leaving no terminator.
    for (size_t i = 0; i < 108; ++i) block[16 + i] = fields.caption.empty() ? 'x' : fields.caption[i % fields.caption.size()];
  } else {
    // Stopping at 107 bytes keeps the field's last zero as terminator.
    std::memcpy(&block[16], fields.caption.data(), std::min<size_t>(fields.caption.size(), 107));
  }
  // Must follow the writes above, since it covers the first 124 bytes; badCrc then flips one bit.
  uint32_t crc = Crc32(block.data(), 124);
  if (fields.badCrc) crc ^= 1;
  PutLe(block, 124, crc, 4);
  const uint32_t offBits = GetLe32(bitmap, 10);
  std::string file = bitmap.substr(0, offBits) + block + bitmap.substr(offBits);
  PutLe(file, 10, offBits + 128, 4);
  return file;
}

}  // namespace testkit
