/*
 * Keeps the CPU-side copy of Direct3D surfaces, textures and buffers, converts their pixels to and
 * from A8R8G8B8 words, and turns vertex formats into attribute layouts. A lock hands out a pointer
 * into a resource's byte vector, and the matching unlock either sets a dirty flag for a later
 * upload or, for pixels the GPU owns, sends them to the renderer at once. Textures hold their
 * levels as surfaces in one flat array, so texture locks, level copies and mip generation all run
 * through the surface code. Resources hold the renderer weakly and lock that pointer before each
 * use, so they may outlive it. Memory of dropped surfaces goes through a mutex-guarded store that
 * new surfaces draw from.
 */
#include "platform/d3d9/Resources.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/d3d9/GLRenderer.h"

// The counter starts at 1, so 0 is never handed out, and the atomic increment gives resources made
// on different threads different numbers.
uint64_t IDirect3DResource9::NextUid() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

// ---- pixel formats ----

uint32_t FormatBytesPerPixel(D3DFORMAT format) {
  // The zero for block and unlisted formats carries through: FormatPitch makes it a zero pitch,
  // AllocateMemory then leaves the surface without bytes, and LockRect refuses such a surface. A
  // format added here therefore becomes lockable.
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_G16R16:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D32:
    case D3DFMT_D24FS8:
    case D3DFMT_D32F_LOCKABLE:
    case D3DFMT_R32F:
    case D3DFMT_G16R16F: return 4;
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_A8L8:
    case D3DFMT_L16:
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_R16F: return 2;
    case D3DFMT_A8:
    case D3DFMT_L8:
    case D3DFMT_A4L4:
    case D3DFMT_R3G3B2:
    case D3DFMT_P8: return 1;
    case D3DFMT_A16B16G16R16:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F: return 8;
    case D3DFMT_A32B32G32R32F: return 16;
    default: return 0;
  }
}

bool IsBlockFormat(D3DFORMAT format) {
  return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
         format == D3DFMT_DXT5;
}

bool IsDepthFormat(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D32:
    case D3DFMT_D24FS8:
    case D3DFMT_D32F_LOCKABLE: return true;
    default: return false;
  }
}

// Block formats round up to whole 4-pixel blocks: a DXT1 row 5 pixels wide takes (5 + 3) / 4 = 2
// blocks, or 16 bytes. Rows are packed with no padding, which DecodeBlocks relies on when it steps
// through the blocks.
uint32_t FormatPitch(D3DFORMAT format, uint32_t width) {
  if (IsBlockFormat(format)) return std::max(1u, (width + 3) / 4) * (format == D3DFMT_DXT1 ? 8 : 16);
  return width * FormatBytesPerPixel(format);
}

uint32_t FormatRows(D3DFORMAT format, uint32_t height) {
  return IsBlockFormat(format) ? std::max(1u, (height + 3) / 4) : height;
}

namespace {

// Repeats the top bits in the freed low bits so that the full range is reached: 31 becomes 248 | 7
// = 255 and 16 becomes 128 | 4 = 132. A plain shift would leave white at 248.
inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }
inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }
// The words are put together byte by byte, low byte first, so the source needs no alignment and
// the result doesn't depend on the host's byte order.
inline uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
inline void Write16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void Write32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline uint32_t Luma(uint32_t c) {
  // Rec. 601 weights, as D3DX uses when it converts to luminance.
  uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  // The weights add up to 1000 and the 500 rounds to nearest, so a grey keeps its exact value: 200
  // gives 200500 / 1000 = 200. Full green gives 150185 / 1000 = 150.
  return (r * 299 + g * 587 + b * 114 + 500) / 1000;
}

uint32_t Color565(uint16_t v) { return Argb(255, Expand5(v >> 11), Expand6((v >> 5) & 63), Expand5(v & 31)); }

// Decodes the colour half of a DXT block into 16 words; alpha set to 255 or 0 (DXT1 three-colour mode).
void DecodeColorBlock(const uint8_t* block, bool dxt1, uint32_t out[16]) {
  // The two end colours are compared below as raw 565 words, so they are kept beside their
  // expanded forms.
  uint16_t c0 = Read16(block), c1 = Read16(block + 2);
  uint32_t colors[4];
  colors[0] = Color565(c0);
  colors[1] = Color565(c1);
  // Blends each channel by itself with integer division that rounds down. Red values 255 and 0
  // with weights 2 and 1 over 3 give 170.
  auto mix = [](uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t d) {
    uint32_t r = ((((a >> 16) & 0xFF) * wa) + (((b >> 16) & 0xFF) * wb)) / d;
    uint32_t g = ((((a >> 8) & 0xFF) * wa) + (((b >> 8) & 0xFF) * wb)) / d;
    uint32_t bl = (((a & 0xFF) * wa) + ((b & 0xFF) * wb)) / d;
    return Argb(255, r, g, bl);
  };
  // In DXT1 the order of the end colours picks the mode: a larger first word means four opaque
  // colours, otherwise there are three colours and a transparent black. The other DXT formats
  // carry alpha in a block of their own, so they take the four-colour mode whatever the order.
  if (!dxt1 || c0 > c1) {
    colors[2] = mix(colors[0], colors[1], 2, 1, 3);
    colors[3] = mix(colors[0], colors[1], 1, 2, 3);
  } else {
    colors[2] = mix(colors[0], colors[1], 1, 1, 2);
    colors[3] = 0;
  }
  // Two bits per texel, the first texel in the lowest bits, running along each row and then down.
  uint32_t indices = Read32(block + 4);
  for (int i = 0; i < 16; ++i) out[i] = colors[(indices >> (2 * i)) & 3];
}

}  // namespace

// Formats without a case here, among them the depth, float and 10-bit ones, return false before
// anything is written to dst. The caller provides room for width words and a source row long
// enough for the format.
bool ConvertRowToArgb(D3DFORMAT format, const uint8_t* src, uint32_t width, uint32_t* dst) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
      for (uint32_t x = 0; x < width; ++x) dst[x] = Read32(src + 4 * x);
      return true;
    case D3DFMT_X8R8G8B8:
      // The X byte holds no defined alpha, so it is replaced with 255 to make the pixel opaque.
      for (uint32_t x = 0; x < width; ++x) dst[x] = Read32(src + 4 * x) | 0xFF000000u;
      return true;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = src + 4 * x;
        // In memory the bytes run red, green, blue, alpha, the reverse colour order of A8R8G8B8.
        dst[x] = Argb(format == D3DFMT_X8B8G8R8 ? 255 : p[3], p[0], p[1], p[2]);
      }
      return true;
    case D3DFMT_R8G8B8:
      for (uint32_t x = 0; x < width; ++x) dst[x] = Argb(255, src[3 * x + 2], src[3 * x + 1], src[3 * x]);
      return true;
    case D3DFMT_R5G6B5:
      for (uint32_t x = 0; x < width; ++x) dst[x] = Color565(Read16(src + 2 * x));
      return true;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      for (uint32_t x = 0; x < width; ++x) {
        uint16_t v = Read16(src + 2 * x);
        // The comparison and the bit test are joined before the choice: the X format is opaque in
        // any case, the A format only when its top bit is set.
        uint32_t a = format == D3DFMT_X1R5G5B5 || (v & 0x8000) ? 255 : 0;
        dst[x] = Argb(a, Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
      }
      return true;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
      for (uint32_t x = 0; x < width; ++x) {
        uint16_t v = Read16(src + 2 * x);
        // Multiplying by 17 repeats the four bits in both halves of the byte: 8 becomes 136 (0x88)
        // and 15 becomes 255.
        uint32_t a = format == D3DFMT_X4R4G4B4 ? 255 : ((v >> 12) & 15) * 17;
        dst[x] = Argb(a, ((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17);
      }
      return true;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8R3G3B2:
      for (uint32_t x = 0; x < width; ++x) {
        // Both formats keep the colour in the low byte; the 16-bit one adds a full alpha byte
        // above it, hence the different step through the source.
        uint32_t v = format == D3DFMT_R3G3B2 ? src[x] : Read16(src + 2 * x);
        uint32_t a = format == D3DFMT_R3G3B2 ? 255 : (v >> 8);
        uint32_t r = (v >> 5) & 7, g = (v >> 2) & 7, b = v & 3;
        // Scales three bits and two bits to the full byte: 7 gives 255, 3 gives 765 / 7 = 109, and
        // a blue of 3 gives 3 * 85 = 255.
        dst[x] = Argb(a, r * 255 / 7, g * 255 / 7, b * 85);
      }
      return true;
    case D3DFMT_A8:
      // Only alpha is stored, so the colour comes out black.
      for (uint32_t x = 0; x < width; ++x) dst[x] = uint32_t(src[x]) << 24;
      return true;
    case D3DFMT_L8:
      for (uint32_t x = 0; x < width; ++x) dst[x] = Argb(255, src[x], src[x], src[x]);
      return true;
    case D3DFMT_A8L8:
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t l = src[2 * x], a = src[2 * x + 1];
        dst[x] = Argb(a, l, l, l);
      }
      return true;
    case D3DFMT_A4L4:
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t l = (src[x] & 15) * 17, a = (src[x] >> 4) * 17;
        dst[x] = Argb(a, l, l, l);
      }
      return true;
    case D3DFMT_L16:
      for (uint32_t x = 0; x < width; ++x) {
        // Keeps the high byte only. ConvertRowFromArgb writes L16 as luma * 257, so an 8-bit grey
        // survives the round trip: 200 is stored as 51400, and 51400 >> 8 is 200.
        uint32_t l = Read16(src + 2 * x) >> 8;
        dst[x] = Argb(255, l, l, l);
      }
      return true;
    default: return false;
  }
}

// The counterpart of ConvertRowToArgb. GPU-owned surfaces pass through both on their way to memory
// and back, so the packing here has to undo the expansion there.
bool ConvertRowFromArgb(D3DFORMAT format, const uint32_t* src, uint32_t width, uint8_t* dst) {
  // The formats textures are made in most take a loop of their own, without a
  // choice per pixel.
  switch (format) {
    case D3DFMT_A8R8G8B8:
      for (uint32_t x = 0; x < width; ++x) Write32(dst + 4 * x, src[x]);
      return true;
    case D3DFMT_X8R8G8B8:
      for (uint32_t x = 0; x < width; ++x) Write32(dst + 4 * x, src[x] | 0xFF000000u);
      return true;
    case D3DFMT_R8G8B8:
      for (uint32_t x = 0; x < width; ++x) {
        dst[3 * x] = uint8_t(src[x]);
        dst[3 * x + 1] = uint8_t(src[x] >> 8);
        dst[3 * x + 2] = uint8_t(src[x] >> 16);
      }
      return true;
    default: break;
  }
  for (uint32_t x = 0; x < width; ++x) {
    uint32_t c = src[x];
    uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    switch (format) {
      case D3DFMT_A8R8G8B8: Write32(dst + 4 * x, c); break;
      case D3DFMT_X8R8G8B8: Write32(dst + 4 * x, c | 0xFF000000u); break;
      case D3DFMT_A8B8G8R8:
      case D3DFMT_X8B8G8R8:
        Write32(dst + 4 * x, (format == D3DFMT_X8B8G8R8 ? 0xFF000000u : (a << 24)) | (b << 16) | (g << 8) | r);
        break;
      case D3DFMT_R8G8B8:
        dst[3 * x] = uint8_t(b);
        dst[3 * x + 1] = uint8_t(g);
        dst[3 * x + 2] = uint8_t(r);
        break;
      // Drops the low bits without rounding. This exactly reverses Expand5 and Expand6, so
      // repeated reads and writes don't drift: 16 expands to 132, and 132 >> 3 is 16 again.
      // Rounding up could push a channel out of its field.
      case D3DFMT_R5G6B5: Write16(dst + 2 * x, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); break;
      case D3DFMT_X1R5G5B5:
      case D3DFMT_A1R5G5B5:
        // One bit of alpha is cut at the middle: 127 becomes transparent and 128 opaque. The X
        // format has the bit set whatever the alpha.
        Write16(dst + 2 * x, ((format == D3DFMT_X1R5G5B5 || a >= 128) ? 0x8000 : 0) | ((r >> 3) << 10) |
                                 ((g >> 3) << 5) | (b >> 3));
        break;
      case D3DFMT_A4R4G4B4:
      case D3DFMT_X4R4G4B4:
        Write16(dst + 2 * x,
                ((format == D3DFMT_X4R4G4B4 ? 15 : a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
        break;
      case D3DFMT_R3G3B2: dst[x] = uint8_t(((r >> 5) << 5) | ((g >> 5) << 2) | (b >> 6)); break;
      case D3DFMT_A8R3G3B2: Write16(dst + 2 * x, (a << 8) | ((r >> 5) << 5) | ((g >> 5) << 2) | (b >> 6)); break;
      case D3DFMT_A8: dst[x] = uint8_t(a); break;
      // Luminance formats store the weighted grey of the colour, so hue is lost on the way in; a
      // pixel that is already grey is kept exactly.
      case D3DFMT_L8: dst[x] = uint8_t(Luma(c)); break;
      case D3DFMT_A8L8:
        dst[2 * x] = uint8_t(Luma(c));
        dst[2 * x + 1] = uint8_t(a);
        break;
      case D3DFMT_A4L4: dst[x] = uint8_t(((a >> 4) << 4) | (Luma(c) >> 4)); break;
      // 257 spreads a byte over 16 bits, so 255 becomes 65535 and not 65280.
      case D3DFMT_L16: Write16(dst + 2 * x, Luma(c) * 257); break;
      default: return false;
    }
  }
  return true;
}

// Writes width * height words without row padding. The source has to be packed just as FormatPitch
// and FormatRows lay it out. Colours of DXT2 and DXT4 come out as stored, with no division by
// alpha.
bool DecodeBlocks(D3DFORMAT format, const uint8_t* src, size_t size, uint32_t width, uint32_t height,
                  uint32_t* dst) {
  if (!IsBlockFormat(format)) return false;
  uint32_t bw = std::max(1u, (width + 3) / 4), bh = std::max(1u, (height + 3) / 4);
  uint32_t blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
  // Checked once before the loop, as the block reads below have no test of their own. A 5 by 5
  // DXT5 level is 2 by 2 blocks and needs 64 bytes. The product is formed in size_t to leave room
  // for large sizes.
  if (size < size_t(bw) * bh * blockBytes) return false;
  for (uint32_t by = 0; by < bh; ++by) {
    for (uint32_t bx = 0; bx < bw; ++bx) {
      const uint8_t* block = src + (size_t(by) * bw + bx) * blockBytes;
      uint32_t texels[16];
      if (format == D3DFMT_DXT1) {
        DecodeColorBlock(block, true, texels);
      } else {
        // In the 16-byte formats the first eight bytes hold alpha and the last eight the colours.
        DecodeColorBlock(block + 8, false, texels);
        if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
          for (int i = 0; i < 16; ++i) {
            // Four bits of alpha per texel, two texels to a byte with the even one in the low
            // half; times 17 stretches 0..15 to 0..255.
            uint32_t a = (block[i / 2] >> ((i & 1) * 4)) & 15;
            texels[i] = (texels[i] & 0xFFFFFF) | ((a * 17) << 24);
          }
        } else {
          // The order of the two end values picks the table. With 70 and 0 the first is larger,
          // and six steps follow: 60, 50, 40, 30, 20, 10. With 0 and 50 only four steps follow,
          // 10, 20, 30, 40, and the last two entries are the fixed 0 and 255.
          uint32_t a0 = block[0], a1 = block[1];
          uint32_t alphas[8] = {a0, a1};
          if (a0 > a1) {
            for (int i = 1; i < 7; ++i) alphas[i + 1] = ((7 - i) * a0 + i * a1) / 7;
          } else {
            for (int i = 1; i < 5; ++i) alphas[i + 1] = ((5 - i) * a0 + i * a1) / 5;
            alphas[6] = 0;
            alphas[7] = 255;
          }
          // The sixteen 3-bit indices fill 48 bits and cross byte borders (the third takes bits 6
          // to 8), so the six bytes are joined into one word first.
          uint64_t bits = 0;
          for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
          for (int i = 0; i < 16; ++i) texels[i] = (texels[i] & 0xFFFFFF) | (alphas[(bits >> (3 * i)) & 7] << 24);
        }
      }
      for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
          uint32_t px = bx * 4 + x, py = by * 4 + y;
          // Levels whose size isn't a multiple of 4 still store whole blocks; texels past the
          // right or bottom edge are dropped here, which keeps the write inside dst.
          if (px < width && py < height) dst[size_t(py) * width + px] = texels[y * 4 + x];
        }
      }
    }
  }
  return true;
}

// Counts in 64 bits because a list can pass the 32-bit range: 2,000,000,000 triangles take
// 6,000,000,000 vertices. Strips and fans add their constant even for zero primitives, so a strip
// of none still gives 2.
uint64_t PrimitiveVertexCount(D3DPRIMITIVETYPE type, uint32_t primitives) {
  const uint64_t n = primitives;
  switch (type) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return n * 2;
    case D3DPT_LINESTRIP: return n + 1;
    case D3DPT_TRIANGLELIST: return n * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n + 2;
    default: return 0;
  }
}

// ---- surfaces ----

namespace {

// The memory of dropped surfaces, kept for the next surface of the same size.
// Screens make and drop levels of the same few sizes each time they open, and
// memory new to the process costs a page fault on each first touch of a page,
// which on a virtual machine outweighs writing the pixels.
class SurfaceMemoryKeep {
 public:
  // Smaller blocks are served from the heap without faults; the keep is bounded.
  static constexpr size_t kSmallestKept = 64 * 1024;
  // Limits both a single block and the total of all kept blocks.
  static constexpr size_t kMostKept = 16 * 1024 * 1024;

  // Goes by capacity, not by length, since the capacity is the room Take later matches on. A block
  // outside the limits is not moved from, so the caller still owns it and frees it as usual.
  void Keep(std::vector<uint8_t>&& bytes) {
    const size_t size = bytes.capacity();
    if (size < kSmallestKept || size > kMostKept) return;
    std::lock_guard lock(mutex_);
    // Drops the oldest blocks until the new one fits. As a single block can't be larger than the
    // limit, an empty store has room for it. The byte count is lowered before the erase, while the
    // capacity can still be read.
    while (!kept_.empty() && keptBytes_ + size > kMostKept) {
      keptBytes_ -= kept_.front().capacity();
      kept_.erase(kept_.begin());
    }
    keptBytes_ += size;
    kept_.push_back(std::move(bytes));
  }

  // A kept block of exactly `size` bytes' room (the newest), or an empty one.
  std::vector<uint8_t> Take(size_t size) {
    // Keep turns blocks this small away, so the search and the lock can be skipped.
    if (size < kSmallestKept) return {};
    std::lock_guard lock(mutex_);
    // Runs from the back; testing before the decrement lets the unsigned index stop at zero
    // without wrapping.
    for (size_t i = kept_.size(); i-- > 0;) {
      // Only an exact match will do: a smaller block would have to grow, and a larger one would
      // tie up memory that another size could use.
      if (kept_[i].capacity() != size) continue;
      std::vector<uint8_t> found = std::move(kept_[i]);
      kept_.erase(kept_.begin() + ptrdiff_t(i));
      keptBytes_ -= size;
      return found;
    }
    return {};
  }

 private:
  // Guards the list and its byte count together, as surfaces may be made and dropped on different
  // threads.
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> kept_;  // oldest first
  // Has to equal the sum of the capacities in kept_; Keep and Take adjust it with each change to
  // the list.
  size_t keptBytes_ = 0;
};

// Never destroyed: surfaces may still be dropped while the program ends.
SurfaceMemoryKeep& SurfaceMemory() {
  static SurfaceMemoryKeep* keep = new SurfaceMemoryKeep;
  return *keep;
}

}  // namespace

// The GL objects are deleted only while the renderer is still alive. The pixel memory is offered
// to the store either way, and what the store declines is freed with the member.
IDirect3DSurface9::~IDirect3DSurface9() {
  if (auto renderer = renderer_.lock()) {
    if (glTexture_) renderer->DeleteTexture(glTexture_);
    if (glRenderbuffer_) renderer->DeleteRenderbuffer(glRenderbuffer_);
  }
  SurfaceMemory().Keep(std::move(bytes_));
}

// A block from the store still holds the pixels of its last surface, so assign clears it as well
// as setting the length. The capacity equals the size asked for, so this needs no new allocation.
// A 256 by 256 A8R8G8B8 surface takes 1024 * 256 = 262144 bytes, enough to qualify for the store.
void IDirect3DSurface9::AllocateMemory() {
  pitch_ = FormatPitch(desc_.Format, desc_.Width);
  const size_t size = size_t(pitch_) * FormatRows(desc_.Format, desc_.Height);
  bytes_ = SurfaceMemory().Take(size);
  bytes_.assign(size, 0);
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) const {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return S_OK;
}

// True means the caller may go on, not that a read took place: memory that is current, a depth
// format and a renderer that is gone all return true at once.
bool IDirect3DSurface9::SyncToMemory() {
  if (!gpuOwned_ || !memoryStale_) return true;
  auto renderer = renderer_.lock();
  if (!renderer || IsDepthFormat(desc_.Format)) return true;
  std::vector<uint32_t> argb(size_t(desc_.Width) * desc_.Height);
  // When the read fails the stale mark stays set, so the next call tries again.
  if (!renderer->ReadSurface(*this, argb.data())) return false;
  for (uint32_t y = 0; y < desc_.Height; ++y)
    ConvertRowFromArgb(desc_.Format, argb.data() + size_t(y) * desc_.Width, desc_.Width, bytes_.data() + size_t(y) * pitch_);
  memoryStale_ = false;
  return true;
}

// The route depends on who holds the pixels: a GPU-owned surface is uploaded here and now, while
// the others only get a mark for a later upload.
void IDirect3DSurface9::MarkMemoryWritten() {
  if (gpuOwned_) {
    if (auto renderer = renderer_.lock()) {
      if (!IsDepthFormat(desc_.Format)) {
        // The whole surface is converted and sent, not just the locked rectangle, so the rest of
        // the memory copy has to be current as well; LockRect sees to that.
        std::vector<uint32_t> argb(size_t(desc_.Width) * desc_.Height);
        for (uint32_t y = 0; y < desc_.Height; ++y)
          ConvertRowToArgb(desc_.Format, bytes_.data() + size_t(y) * pitch_, desc_.Width, argb.data() + size_t(y) * desc_.Width);
        renderer->WriteSurface(*this, argb.data());
      }
    }
    return;
  }
  // A texture level marks its texture, which carries one flag for all its levels. A surface
  // without a texture, or one that has outlived it, marks itself.
  if (auto container = container_.lock())
    container->dirty_ = true;
  else
    dirty_ = true;
}

// One lock at a time for each surface. On success the caller gets a pointer into bytes_ at the
// rectangle's top left corner, with the pitch of the full surface.
HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) {
  if (!locked || locked_ || bytes_.empty()) return D3DERR_INVALIDCALL;
  uint32_t x = 0, y = 0;
  if (rect) {
    // Right and bottom are exclusive, so they may equal the size of the surface; empty and
    // reversed rectangles are refused.
    if (rect->left < 0 || rect->top < 0 || rect->right > int32_t(desc_.Width) || rect->bottom > int32_t(desc_.Height) ||
        rect->left >= rect->right || rect->top >= rect->bottom)
      return D3DERR_INVALIDCALL;
    x = uint32_t(rect->left);
    y = uint32_t(rect->top);
  }
  // Done for writing locks too: the unlock sends the whole surface, and stale pixels outside the
  // written part would replace newer ones on the GPU.
  if (!SyncToMemory()) return D3DERR_INVALIDCALL;
  if (IsBlockFormat(desc_.Format)) {
    // Rounds down to the block holding the corner: x = 6 falls in block 1, which starts 8 bytes
    // into the row for DXT1 and 16 bytes in for the rest.
    x /= 4;
    y /= 4;
    locked->pBits = bytes_.data() + size_t(y) * pitch_ + size_t(x) * (desc_.Format == D3DFMT_DXT1 ? 8 : 16);
  } else {
    locked->pBits = bytes_.data() + size_t(y) * pitch_ + size_t(x) * FormatBytesPerPixel(desc_.Format);
  }
  locked->Pitch = int32_t(pitch_);
  locked_ = true;
  // Remembered for UnlockRect, which skips the upload or dirty mark after a read-only lock.
  lockReadOnly_ = (flags & D3DLOCK_READONLY) != 0;
  return S_OK;
}

HRESULT IDirect3DSurface9::UnlockRect() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  if (!lockReadOnly_) MarkMemoryWritten();
  return S_OK;
}

// Gives tightly packed rows whatever the pitch of the surface. On failure the vector may already
// have been resized and partly filled, so its contents count only when the result is true.
bool ReadSurfaceArgb(IDirect3DSurface9& surface, std::vector<uint32_t>* pixels) {
  const auto& d = surface.desc_;
  if (!surface.SyncToMemory() || surface.bytes_.empty()) return false;
  pixels->assign(size_t(d.Width) * d.Height, 0);
  if (IsBlockFormat(d.Format))
    return DecodeBlocks(d.Format, surface.bytes_.data(), surface.bytes_.size(), d.Width, d.Height, pixels->data());
  for (uint32_t y = 0; y < d.Height; ++y)
    if (!ConvertRowToArgb(d.Format, surface.bytes_.data() + size_t(y) * surface.pitch_, d.Width,
                          pixels->data() + size_t(y) * d.Width))
      return false;
  return true;
}

// Expects width * height words without padding. Block formats are refused, as the row converter
// has no way to write them.
bool WriteSurfaceArgb(IDirect3DSurface9& surface, const uint32_t* pixels) {
  const auto& d = surface.desc_;
  if (surface.bytes_.empty() || IsBlockFormat(d.Format)) return false;
  for (uint32_t y = 0; y < d.Height; ++y)
    if (!ConvertRowFromArgb(d.Format, pixels + size_t(y) * d.Width, d.Width, surface.bytes_.data() + size_t(y) * surface.pitch_))
      return false;
  // Every pixel in memory has just been replaced, so an older stale mark no longer holds; leaving
  // it set would make the next lock read the GPU again.
  surface.memoryStale_ = false;
  surface.MarkMemoryWritten();
  return true;
}

// ---- textures ----

IDirect3DBaseTexture9::~IDirect3DBaseTexture9() {
  if (auto renderer = renderer_.lock())
    if (glTexture_) renderer->DeleteTexture(glTexture_);
}

// For a cube texture the plain level index lands on the first face.
HRESULT IDirect3DBaseTexture9::GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) const {
  if (level >= levels_ || !desc) return D3DERR_INVALIDCALL;
  return surfaces_[level]->GetDesc(desc);
}

// Builds each level from the one above it, so the levels have to run from large to small. The face
// count follows from the array: 6 surfaces with 1 level each are 6 faces.
void IDirect3DBaseTexture9::GenerateMipSubLevels() {
  uint32_t faces = uint32_t(surfaces_.size() / levels_);
  for (uint32_t f = 0; f < faces; ++f) {
    for (uint32_t l = 1; l < levels_; ++l) {
      auto& upper = *surfaces_[f * levels_ + l - 1];
      auto& lower = *surfaces_[f * levels_ + l];
      std::vector<uint32_t> src;
      if (!ReadSurfaceArgb(upper, &src)) return;
      uint32_t uw = upper.desc_.Width, uh = upper.desc_.Height, w = lower.desc_.Width, h = lower.desc_.Height;
      std::vector<uint32_t> dst(size_t(w) * h);
      for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
          uint32_t sum[4] = {};
          for (uint32_t dy = 0; dy < 2; ++dy)
            for (uint32_t dx = 0; dx < 2; ++dx) {
              // The clamp matters once a side has shrunk to one pixel: going from 4 by 1 to 2 by
              // 1, the second row would be row 1 and is read as row 0 again, which keeps the
              // average right.
              uint32_t c = src[size_t(std::min(uh - 1, y * 2 + dy)) * uw + std::min(uw - 1, x * 2 + dx)];
              for (int k = 0; k < 4; ++k) sum[k] += (c >> (8 * k)) & 0xFF;
            }
          uint32_t c = 0;
          // Adding 2 rounds to nearest: 255, 255, 0 and 0 sum to 510, and 512 / 4 is 128. Channels
          // are summed apart so that none carries into its neighbour.
          for (int k = 0; k < 4; ++k) c |= ((sum[k] + 2) / 4) << (8 * k);
          dst[size_t(y) * w + x] = c;
        }
      }
      WriteSurfaceArgb(lower, dst.data());
    }
  }
}

// The caller shares ownership, so the surface can outlive the texture; its container pointer then
// reads as null.
HRESULT IDirect3DTexture9::GetSurfaceLevel(uint32_t level, std::shared_ptr<IDirect3DSurface9>* surface) const {
  if (level >= levels_ || !surface) return D3DERR_INVALIDCALL;
  *surface = surfaces_[level];
  return S_OK;
}

HRESULT IDirect3DTexture9::LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) {
  if (level >= levels_) return D3DERR_INVALIDCALL;
  return surfaces_[level]->LockRect(locked, rect, flags);
}

HRESULT IDirect3DTexture9::UnlockRect(uint32_t level) {
  if (level >= levels_) return D3DERR_INVALIDCALL;
  // The surface marks this texture dirty by way of its container pointer, so nothing more is
  // needed here.
  return surfaces_[level]->UnlockRect();
}

HRESULT IDirect3DCubeTexture9::GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level,
                                                 std::shared_ptr<IDirect3DSurface9>* surface) const {
  if (face > 5 || level >= levels_ || !surface) return D3DERR_INVALIDCALL;
  *surface = surfaces_[face * levels_ + level];
  return S_OK;
}

HRESULT IDirect3DCubeTexture9::LockRect(D3DCUBEMAP_FACES face, uint32_t level, D3DLOCKED_RECT* locked,
                                        const RECT* rect, uint32_t flags) {
  if (face > 5 || level >= levels_) return D3DERR_INVALIDCALL;
  return surfaces_[face * levels_ + level]->LockRect(locked, rect, flags);
}

HRESULT IDirect3DCubeTexture9::UnlockRect(D3DCUBEMAP_FACES face, uint32_t level) {
  if (face > 5 || level >= levels_) return D3DERR_INVALIDCALL;
  return surfaces_[face * levels_ + level]->UnlockRect();
}

// ---- buffers ----

namespace {

HRESULT LockBytes(std::vector<uint8_t>& bytes, bool& locked, uint32_t offset, uint32_t size, void** data) {
  // The offset test has to come before the subtraction below, which would wrap for an offset past
  // the end.
  if (!data || locked || offset > bytes.size()) return D3DERR_INVALIDCALL;
  // Size 0 means the rest of the buffer: offset 40 in 100 bytes gives 60. An offset right at the
  // end passes and yields an empty range.
  if (size == 0) size = uint32_t(bytes.size()) - offset;
  // The sum is formed in size_t, so with 64-bit sizes two large 32-bit values can't wrap round and
  // slip past the test.
  if (size_t(offset) + size > bytes.size()) return D3DERR_INVALIDCALL;
  *data = bytes.data() + offset;
  locked = true;
  return S_OK;
}

}  // namespace

IDirect3DVertexBuffer9::~IDirect3DVertexBuffer9() {
  if (auto renderer = renderer_.lock())
    if (glBuffer_) renderer->DeleteBuffer(glBuffer_);
}

// The flags are not looked at: each lock hands out the same memory, whatever the caller asked for.
HRESULT IDirect3DVertexBuffer9::Lock(uint32_t offset, uint32_t size, void** data, uint32_t) {
  return LockBytes(bytes_, locked_, offset, size, data);
}

HRESULT IDirect3DVertexBuffer9::Unlock() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  // Marks the whole buffer, as the range of the lock isn't kept.
  dirty_ = true;
  return S_OK;
}

HRESULT IDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* desc) const {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return S_OK;
}

IDirect3DIndexBuffer9::~IDirect3DIndexBuffer9() {
  if (auto renderer = renderer_.lock())
    if (glBuffer_) renderer->DeleteBuffer(glBuffer_);
}

// Shares the range rules of the vertex buffer through LockBytes, and ignores the flags likewise.
HRESULT IDirect3DIndexBuffer9::Lock(uint32_t offset, uint32_t size, void** data, uint32_t) {
  return LockBytes(bytes_, locked_, offset, size, data);
}

HRESULT IDirect3DIndexBuffer9::Unlock() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  dirty_ = true;
  return S_OK;
}

HRESULT IDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* desc) const {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return S_OK;
}

// ---- vertex layouts ----

uint32_t VertexLayout::ComponentCount(uint8_t type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return 1;
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_FLOAT16_2: return 2;
    case D3DDECLTYPE_FLOAT3: return 3;
    case D3DDECLTYPE_FLOAT4:
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4: return 4;
    default: return 0;
  }
}

// Zero stands for an unknown or unused type; FromElements relies on it to refuse such elements.
uint32_t VertexLayout::TypeSize(uint8_t type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N:
    case D3DDECLTYPE_FLOAT16_2: return 4;
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4: return 8;
    default: return 0;
  }
}

// Offsets grow with each call of add, so the order of the calls is the memory order of the vertex
// and can't be changed. Position, diffuse and one plain texture set give offsets 0, 12 and 16 and
// a stride of 24. When false is returned, the layout may be partly filled.
bool VertexLayout::FromFVF(uint32_t fvf, VertexLayout* layout) {
  *layout = VertexLayout{};
  uint32_t offset = 0;
  auto add = [&](uint32_t slot, uint8_t type) {
    layout->elements[slot] = {true, 0, type, uint16_t(offset)};
    offset += TypeSize(type);
  };
  uint32_t position = fvf & D3DFVF_POSITION_MASK;
  switch (position) {
    case 0: break;
    case D3DFVF_XYZ: add(kAttribPosition, D3DDECLTYPE_FLOAT3); break;
    case D3DFVF_XYZRHW:
      add(kAttribPosition, D3DDECLTYPE_FLOAT4);
      layout->pretransformed = true;
      break;
    case D3DFVF_XYZW: add(kAttribPosition, D3DDECLTYPE_FLOAT4); break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5: {
      add(kAttribPosition, D3DDECLTYPE_FLOAT3);
      uint32_t betas = (position - D3DFVF_XYZRHW) / 2;  // XYZB1 carries one
      bool lastIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
      uint32_t weights = lastIndices ? betas - 1 : betas;
      // Five betas fit only when the last one holds the indices; without that flag XYZB5 would
      // need five weights, and one attribute carries four at most.
      if (weights > 4) return false;
      // Relies on the float types being numbered in a row: three weights give FLOAT3.
      if (weights > 0) add(kAttribBlendWeight, uint8_t(D3DDECLTYPE_FLOAT1 + weights - 1));
      if (lastIndices)
        add(kAttribBlendIndices, (fvf & D3DFVF_LASTBETA_D3DCOLOR) ? D3DDECLTYPE_D3DCOLOR : D3DDECLTYPE_UBYTE4);
      break;
    }
    default: return false;
  }
  if (fvf & D3DFVF_NORMAL) add(kAttribNormal, D3DDECLTYPE_FLOAT3);
  if (fvf & D3DFVF_PSIZE) add(kAttribPointSize, D3DDECLTYPE_FLOAT1);
  if (fvf & D3DFVF_DIFFUSE) add(kAttribDiffuse, D3DDECLTYPE_D3DCOLOR);
  if (fvf & D3DFVF_SPECULAR) add(kAttribSpecular, D3DDECLTYPE_D3DCOLOR);
  uint32_t texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // There are seven slots for texture coordinates, so a format with eight sets is refused rather
  // than running into the tangent's slot.
  if (texCount > kTexCoordSets) return false;
  for (uint32_t i = 0; i < texCount; ++i) {
    // Each set has a two-bit size code from bit 16 up. Code 0 means two floats, the usual case,
    // and code 3 means one, so the table isn't in order of size.
    static constexpr uint8_t kTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                                          D3DDECLTYPE_FLOAT1};
    add(kAttribTexCoord0 + i, kTypes[(fvf >> (16 + 2 * i)) & 3]);
  }
  layout->fvfStride = offset;
  return true;
}

// Reads up to the end marker, whose stream is 0xFF. The loop is bounded, so a list without the
// marker ends in false.
bool VertexLayout::FromElements(const D3DVERTEXELEMENT9* elements, VertexLayout* layout) {
  *layout = VertexLayout{};
  for (uint32_t i = 0; i < MAXD3DDECLLENGTH; ++i) {
    const auto& e = elements[i];
    if (e.Stream == 0xFF) return true;
    if (e.Stream >= 4 || TypeSize(e.Type) == 0) return false;
    // An element whose usage or index has no slot keeps -1 and is passed over without failing the
    // declaration. Its offset doesn't affect the others, since each element states its own.
    int slot = -1;
    switch (e.Usage) {
      case D3DDECLUSAGE_POSITION:
        if (e.UsageIndex == 0) slot = kAttribPosition;
        break;
      case D3DDECLUSAGE_POSITIONT:
        slot = kAttribPosition;
        layout->pretransformed = true;
        break;
      case D3DDECLUSAGE_BLENDWEIGHT: slot = kAttribBlendWeight; break;
      case D3DDECLUSAGE_BLENDINDICES: slot = kAttribBlendIndices; break;
      case D3DDECLUSAGE_NORMAL:
        if (e.UsageIndex == 0) slot = kAttribNormal;
        break;
      case D3DDECLUSAGE_PSIZE: slot = kAttribPointSize; break;
      case D3DDECLUSAGE_COLOR: slot = e.UsageIndex == 0 ? int(kAttribDiffuse) : e.UsageIndex == 1 ? int(kAttribSpecular) : -1; break;
      case D3DDECLUSAGE_TEXCOORD:
        if (e.UsageIndex < kTexCoordSets) slot = kAttribTexCoord0 + e.UsageIndex;
        break;
      case D3DDECLUSAGE_TANGENT:
        if (e.UsageIndex == 0) slot = kAttribTangent;
        break;
      case D3DDECLUSAGE_BINORMAL:
        if (e.UsageIndex == 0) slot = kAttribBinormal;
        break;
      default: break;
    }
    // If two elements map to the same slot, the later one wins.
    if (slot >= 0) layout->elements[slot] = {true, uint8_t(e.Stream), e.Type, e.Offset};
  }
  return false;
}

// Callers can pass null elements to learn the count first, then call again with an array that has
// room for all of them.
HRESULT IDirect3DVertexDeclaration9::GetDeclaration(D3DVERTEXELEMENT9* elements, uint32_t* count) const {
  if (!count) return D3DERR_INVALIDCALL;
  *count = uint32_t(elements_.size());
  if (elements) std::copy(elements_.begin(), elements_.end(), elements);
  return S_OK;
}
