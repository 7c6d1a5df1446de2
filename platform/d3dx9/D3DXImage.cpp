/*
 * Decodes image files into 32-bit ARGB pixels, turns them into textures or surface contents, and
 * encodes surfaces back into files. DDS is read here; other kinds pass the checks in
 * D3DXGetImageInfoFromFileInMemory before stb_image may allocate for them, with a shortcut for
 * plain 24-bit bitmaps. A D3DXDecodedImage then goes through FillLevel for new textures, or
 * through Crop and PasteInto for part of an existing surface. ARGB is the common form between all
 * formats, except for block-compressed data, which can also travel unchanged. Mip levels are
 * generated from the top one, not read from the file.
 */
#include "platform/d3dx9/D3DXImage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/win32/Files.h"

#define STBI_NO_STDIO
#include <stb/stb_image.h>
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

// A block-compressed image counts twice, once as decoded pixels and once as the raw blocks kept
// beside them.
size_t D3DXDecodedImage::ByteSize() const {
  size_t bytes = 0;
  for (const auto& f : faces) bytes += f.size() * sizeof(uint32_t);
  for (const auto& b : blocks) bytes += b.size();
  return bytes;
}

namespace {

// Largest side we decode (the largest texture); larger images are refused rather than risked.
constexpr uint32_t kMaxImageSide = 8192;
// Most mip levels a file may claim (a 8192 side has 14).
constexpr uint32_t kMaxMipLevels = 16;

// Little-endian. The top byte is widened before its shift so that it can't run into the sign bit
// of an int.
uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// 300 gives 512, 256 stays 256 and 0 gives 1. The second condition stops at 2^31, since one more
// shift would give 0 and never end the loop.
uint32_t NextPowerOfTwo(uint32_t v) {
  uint32_t p = 1;
  while (p < v && p < (1u << 31)) p <<= 1;
  return p;
}

// Counts halvings of the longer side down to 1: 256 x 64 has 9 levels, and so has 300 x 20,
// because 300, 150, 75, 37, 18, 9, 4, 2, 1 rounds down.
uint32_t FullChain(uint32_t w, uint32_t h) {
  uint32_t levels = 1;
  for (uint32_t s = std::max(w, h); s > 1; s /= 2) ++levels;
  return levels;
}

// ---- DDS ----

constexpr uint32_t kDdsMagic = 0x20534444;  // "DDS "
// Bits of the pixel format's flags, which say which of its other fields are meaningful.
constexpr uint32_t kDdpfAlphaPixels = 0x1, kDdpfAlpha = 0x2, kDdpfFourCC = 0x4, kDdpfRgb = 0x40,
                   kDdpfLuminance = 0x20000;
constexpr uint32_t kDdsCaps2Cubemap = 0x200;

// The fields of a DDS header that matter here, plus the format derived from them. It is complete
// only after ReadDdsHeader has returned true.
struct DdsHeader {
  uint32_t height = 0, width = 0, mipCount = 1;
  uint32_t pfFlags = 0, fourCC = 0, bitCount = 0, rMask = 0, gMask = 0, bMask = 0, aMask = 0;
  uint32_t caps2 = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
};

bool ReadDdsHeader(const uint8_t* data, size_t size, DdsHeader* h) {
  // 128 bytes are the 4 of the magic and the 124 of the header, whose first field states that
  // size. All offsets below count from the magic.
  if (size < 128 || Read32(data) != kDdsMagic || Read32(data + 4) != 124) return false;
  h->height = Read32(data + 12);
  h->width = Read32(data + 16);
  // A count of 0, written by files without mips, becomes 1. The cap keeps the shifts by level in
  // DecodeDds below 32.
  h->mipCount = std::clamp(Read32(data + 28), 1u, kMaxMipLevels);
  const uint8_t* pf = data + 76;
  h->pfFlags = Read32(pf + 4);
  h->fourCC = Read32(pf + 8);
  h->bitCount = Read32(pf + 12);
  h->rMask = Read32(pf + 16);
  h->gMask = Read32(pf + 20);
  h->bMask = Read32(pf + 24);
  h->aMask = Read32(pf + 28);
  h->caps2 = Read32(data + 112);
  // The sides are bounded before anything computes a size from them.
  if (h->width == 0 || h->height == 0 || h->width > kMaxImageSide || h->height > kMaxImageSide) return false;
  if (h->pfFlags & kDdpfFourCC) {
    switch (h->fourCC) {
      case D3DFMT_DXT1:
      case D3DFMT_DXT2:
      case D3DFMT_DXT3:
      case D3DFMT_DXT4:
      case D3DFMT_DXT5: h->format = D3DFORMAT(h->fourCC); break;
      default:
        // Some writers put a format number in the four-character code.
        if (FormatBytesPerPixel(D3DFORMAT(h->fourCC))) h->format = D3DFORMAT(h->fourCC);
        break;
    }
  } else if (h->pfFlags & kDdpfRgb) {
    // Alpha needs both the flag and a mask. With either missing, the same colour layout is taken
    // as its X variant.
    bool alpha = (h->pfFlags & kDdpfAlphaPixels) && h->aMask;
    // Colour formats are recognised by bit count and masks: 32 bits with red 0xFF0000 is A8R8G8B8
    // or X8R8G8B8, while red 0xFF and blue 0xFF0000 is the swapped order. The 24- and 16-bit cases
    // are told apart by the red mask alone.
    if (h->bitCount == 32 && h->rMask == 0xFF0000 && h->gMask == 0xFF00 && h->bMask == 0xFF)
      h->format = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    else if (h->bitCount == 32 && h->rMask == 0xFF && h->gMask == 0xFF00 && h->bMask == 0xFF0000)
      h->format = alpha ? D3DFMT_A8B8G8R8 : D3DFMT_X8B8G8R8;
    else if (h->bitCount == 24 && h->rMask == 0xFF0000)
      h->format = D3DFMT_R8G8B8;
    else if (h->bitCount == 16 && h->rMask == 0xF800)
      h->format = D3DFMT_R5G6B5;
    else if (h->bitCount == 16 && h->rMask == 0x7C00)
      h->format = alpha ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
    else if (h->bitCount == 16 && h->rMask == 0xF00)
      h->format = alpha ? D3DFMT_A4R4G4B4 : D3DFMT_X4R4G4B4;
  } else if (h->pfFlags & kDdpfLuminance) {
    if (h->bitCount == 8) h->format = (h->pfFlags & kDdpfAlphaPixels) ? D3DFMT_A4L4 : D3DFMT_L8;
    if (h->bitCount == 16) h->format = (h->pfFlags & kDdpfAlphaPixels) ? D3DFMT_A8L8 : D3DFMT_L16;
  } else if (h->pfFlags & kDdpfAlpha) {
    if (h->bitCount == 8) h->format = D3DFMT_A8;
  }
  // A layout that matched nothing is refused here, so callers never size or convert data of an
  // unknown format.
  return h->format != D3DFMT_UNKNOWN;
}

// Widened to size_t before the multiplication. FormatPitch and FormatRows are asked together so
// that block formats and plain ones are sized by the same rule.
size_t LevelBytes(D3DFORMAT format, uint32_t w, uint32_t h) { return size_t(FormatPitch(format, w)) * FormatRows(format, h); }

// Decodes only the top level of each face and steps over the smaller ones. The faces follow one
// another in the file, each with its whole mip chain, so a wrong step would spoil every later
// face.
HRESULT DecodeDds(const uint8_t* data, size_t size, D3DXDecodedImage* image) {
  DdsHeader h;
  if (!ReadDdsHeader(data, size, &h)) return D3DXERR_INVALIDDATA;
  bool cube = (h.caps2 & kDdsCaps2Cubemap) != 0;
  uint32_t faces = cube ? 6 : 1;
  image->info = D3DXIMAGE_INFO{h.width, h.height, 1, h.mipCount, h.format,
                               cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE, D3DXIFF_DDS};
  size_t offset = 128;
  for (uint32_t f = 0; f < faces; ++f) {
    size_t top = LevelBytes(h.format, h.width, h.height);
    // Comes before the pixel buffer is allocated, so the header alone can't cause a large
    // allocation. It also catches an offset that the previous face's mip chain has carried past
    // the end.
    if (offset + top > size) return D3DXERR_INVALIDDATA;
    const uint8_t* level = data + offset;
    std::vector<uint32_t> pixels(size_t(h.width) * h.height);
    if (IsBlockFormat(h.format)) {
      if (!DecodeBlocks(h.format, level, top, h.width, h.height, pixels.data())) return D3DXERR_INVALIDDATA;
      // The raw blocks are kept besides the decoded pixels because FillLevel copies them unchanged
      // into a block-compressed surface, while other users need ARGB.
      image->blocks.emplace_back(level, level + top);
    } else {
      uint32_t pitch = FormatPitch(h.format, h.width);
      for (uint32_t y = 0; y < h.height; ++y)
        if (!ConvertRowToArgb(h.format, level + size_t(y) * pitch, h.width, pixels.data() + size_t(y) * h.width))
          return D3DXERR_INVALIDDATA;
    }
    image->faces.push_back(std::move(pixels));
    // Skip this face's mip chain.
    for (uint32_t l = 0; l < h.mipCount; ++l)
      offset += LevelBytes(h.format, std::max(1u, h.width >> l), std::max(1u, h.height >> l));
  }
  return S_OK;
}

// Goes by the leading bytes, never by a file name. TGA has no signature at its start, so it is the
// answer for everything unrecognised, and the decoder has to refuse what isn't an image.
D3DXIMAGE_FILEFORMAT KindOf(const uint8_t* d, size_t size) {
  if (size >= 2 && d[0] == 'B' && d[1] == 'M') return D3DXIFF_BMP;
  if (size >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return D3DXIFF_JPG;
  if (size >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return D3DXIFF_PNG;
  if (size >= 4 && Read32(d) == kDdsMagic) return D3DXIFF_DDS;
  if (size >= 2 && d[0] == 'P' && (d[1] == '3' || d[1] == '5' || d[1] == '6')) return D3DXIFF_PPM;
  if (size >= 2 && d[0] == '#' && d[1] == '?') return D3DXIFF_HDR;
  return D3DXIFF_TGA;
}

uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// PNG stores its chunk lengths with the high byte first, unlike the other formats read here.
uint32_t ReadBe32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// True when every chunk of a PNG file lies inside it: the decoder allocates
// what a chunk states before it reads it, so one lying length could ask for
// gigabytes.
bool PngChunksFit(const uint8_t* d, size_t size) {
  size_t at = 8;
  // A chunk is 4 bytes of length, 4 of type, the data and 4 of checksum. The first starts after
  // the 8-byte signature; with 13 bytes of data, the next begins at 8 + 12 + 13 = 33. The loop
  // condition also keeps size - at - 12 from wrapping.
  while (at + 12 <= size) {
    const uint32_t length = ReadBe32(d + at);
    if (length > size - at - 12) return false;
    if (std::memcmp(d + at + 4, "IEND", 4) == 0) return true;
    at += 12 + size_t(length);
  }
  // Running out of file without an IEND chunk counts as not fitting.
  return false;
}

// True when the three numbers of a binary PNM header (width, height, largest
// sample) have at most five digits each: the decoder's own number reading
// overflows on longer ones.
bool PnmHeaderSane(const uint8_t* d, size_t size) {
  size_t at = 2;
  for (int number = 0; number < 3; ++number) {
    // Spaces and comments may alternate before a number, so both are skipped in turn until neither
    // follows.
    for (;;) {
      while (at < size && std::strchr(" \t\n\v\f\r", d[at]) && d[at]) ++at;
      if (at >= size || d[at] != '#') break;
      while (at < size && d[at] != '\n' && d[at] != '\r') ++at;
    }
    size_t digits = 0;
    while (at < size && d[at] >= '0' && d[at] <= '9') {
      ++at;
      // 65535 passes; a sixth digit is refused.
      if (++digits > 5) return false;
    }
    if (digits == 0) return false;
  }
  return true;
}

// False when the file is too short for the pixels it states. The decoder
// fills what is missing with zeros, so a few bytes could otherwise ask for
// a quarter of a gigabyte. Raw layouts need every byte; compressed ones at
// least what their best case needs (deflate about 1:1032 of rows of 1-bit
// pixels, a JPEG one bit per 8 x 8 block, runs at most 128 pixels a packet).
bool FileCanHold(D3DXIMAGE_FILEFORMAT kind, const uint8_t* d, size_t size, uint32_t w, uint32_t h) {
  // 64 bits, so that the products below can't overflow for sides up to kMaxImageSide.
  const uint64_t pixels = uint64_t(w) * h;
  switch (kind) {
    case D3DXIFF_TGA: {
      if (size < 18) return false;
      const uint32_t type = d[2];
      // The palette's size in whole bytes: 256 entries of 24 bits take 768. It lies between the
      // header with its ID field and the pixels, so it belongs to the start.
      const uint64_t colorMap = d[1] ? (uint64_t(Read16(d + 5)) * d[7] + 7) / 8 : 0;
      const uint64_t start = 18 + uint64_t(d[0]) + colorMap;
      const uint64_t bytesPerPixel = std::max<uint64_t>(1, (d[16] + 7) / 8);
      // For 100 x 100 pixels of 24 bits, raw data needs 30,000 bytes. Run-length data needs at
      // least 79 packets of one count byte and one pixel, 316 bytes.
      const uint64_t need = type >= 8 ? (pixels + 127) / 128 * (1 + bytesPerPixel) : pixels * bytesPerPixel;
      return start + need <= size;
    }
    case D3DXIFF_BMP: {
      // Far enough for the compression field, which ends at byte 34.
      if (size < 34) return false;
      const uint32_t compression = Read32(d + 30);
      if (compression != 0 && compression != 3) break;  // run-length: the general bound
      // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4
      // gives 16 bytes.
      const uint64_t row = (uint64_t(w) * Read16(d + 28) + 31) / 32 * 4;
      return uint64_t(Read32(d + 10)) + row * h <= size;
    }
    case D3DXIFF_PPM: {
      // Samples above 255 take two bytes each (the decoder reads past a
      // short file of them).
      const uint64_t sample = stbi_is_16_bit_from_memory(d, int(size)) ? 2 : 1;
      // Counts only the samples, not the header, so it is a lower bound: an 8-bit P6 of 640 x 480
      // must have at least 921,600 bytes.
      return pixels * (d[1] == '3' ? 5 : d[1] == '6' ? 3 * sample : sample) <= size;
    }
    case D3DXIFF_JPG: return pixels <= uint64_t(size) * 8 * 64;
    default: break;
  }
  // The loosest bound, also reached by run-length bitmaps: a 100-byte file may claim up to 825,600
  // pixels.
  return pixels <= uint64_t(size) * 8 * 1032;
}

// The decoder's 1-4 channels (grey, grey and alpha, RGB, RGBA) as ARGB, one
// loop per channel count.
void WidenToArgb(const uint8_t* p, int comp, std::vector<uint32_t>& out) {
  const size_t n = out.size();
  switch (comp) {
    case 1:
      // Multiplying by 0x010101 copies the grey value into red, green and blue: 0x80 becomes
      // 0x808080.
      for (size_t i = 0; i < n; ++i) out[i] = 0xFF000000u | uint32_t(p[i]) * 0x010101u;
      break;
    case 2:
      for (size_t i = 0; i < n; ++i) out[i] = uint32_t(p[2 * i + 1]) << 24 | uint32_t(p[2 * i]) * 0x010101u;
      break;
    case 3:
      for (size_t i = 0; i < n; ++i)
        out[i] = 0xFF000000u | uint32_t(p[3 * i]) << 16 | uint32_t(p[3 * i + 1]) << 8 | p[3 * i + 2];
      break;
    default:
      for (size_t i = 0; i < n; ++i)
        out[i] = uint32_t(p[4 * i + 3]) << 24 | uint32_t(p[4 * i]) << 16 | uint32_t(p[4 * i + 1]) << 8 | p[4 * i + 2];
      break;
  }
}

// A plain 24-bit bitmap (the kind the game writes its snapshots and shots in:
// a 40-byte info header, no compression, bottom-up rows right after the headers),
// read straight into ARGB rows; false for any other bitmap, which the general
// decoder takes. The result is the general decoder's, without its byte-wise
// reading and its RGB copy.
bool DecodePlainBitmap24(const uint8_t* d, size_t size, uint32_t w, uint32_t h, std::vector<uint32_t>* out) {
  constexpr uint32_t kHeadersBytes = 14 + 40;
  if (size < kHeadersBytes || Read32(d + 14) != 40 || Read16(d + 26) != 1 || Read16(d + 28) != 24 ||
      Read32(d + 30) != 0 || Read32(d + 10) != kHeadersBytes)
    return false;
  // Bottom-up rows only, as the game writes them.
  const int32_t width = int32_t(Read32(d + 18)), height = int32_t(Read32(d + 22));
  // A negative height means top-down rows and is left to the general decoder. The sides must also
  // agree with those the caller got from the info pass, as the caller relies on them for the
  // buffer's size.
  if (width <= 0 || height <= 0 || uint32_t(width) != w || uint32_t(height) != h) return false;
  // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and so a stride of 16.
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  // Tested before out is resized, so a refused bitmap leaves the buffer alone for the caller's
  // fallback.
  if (stride * h > size - kHeadersBytes) return false;
  out->resize(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    // The file's last row is the image's top one, so y = 0 reads row h - 1. Each pixel is stored
    // as blue, green, red.
    const uint8_t* row = d + kHeadersBytes + stride * (h - 1 - y);
    uint32_t* to = out->data() + size_t(y) * w;
    for (uint32_t x = 0; x < w; ++x)
      to[x] = 0xFF000000u | uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
  }
  return true;
}

}  // namespace

// Reads the image's properties without decoding its pixels. It is also the gate that
// D3DXDecodeImage sends every kind but DDS through, so a check removed here is gone for decoding
// too.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, uint32_t size, D3DXIMAGE_INFO* info) {
  if (!data || !size || !info) return D3DERR_INVALIDCALL;
  const auto* bytes = static_cast<const uint8_t*>(data);
  D3DXIMAGE_FILEFORMAT kind = KindOf(bytes, size);
  if (kind == D3DXIFF_DDS) {
    DdsHeader h;
    if (!ReadDdsHeader(bytes, size, &h)) return D3DXERR_INVALIDDATA;
    *info = D3DXIMAGE_INFO{h.width, h.height, 1, h.mipCount, h.format,
                           (h.caps2 & kDdsCaps2Cubemap) ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE, D3DXIFF_DDS};
    return S_OK;
  }
  // The decoder takes the size as an int, and a larger one would turn negative.
  if (size > 0x7FFFFFFF) return D3DXERR_INVALIDDATA;
  // These two checks must precede the decoder's first look at the file, because reading the header
  // already exposes it to the numbers and lengths they test.
  if (kind == D3DXIFF_PPM && !PnmHeaderSane(bytes, size)) return D3DXERR_INVALIDDATA;
  if (kind == D3DXIFF_PNG && !PngChunksFit(bytes, size)) return D3DXERR_INVALIDDATA;
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(bytes, int(size), &w, &h, &comp) || w <= 0 || h <= 0 ||
      uint32_t(w) > kMaxImageSide || uint32_t(h) > kMaxImageSide ||
      !FileCanHold(kind, bytes, size, uint32_t(w), uint32_t(h)))
    return D3DXERR_INVALIDDATA;
  D3DFORMAT format = D3DFMT_A8R8G8B8;
  // The channel count stands in for the format. It is also what a texture gets when its creator
  // asks for the file's own format, see ChooseFormat.
  switch (comp) {
    case 1: format = D3DFMT_L8; break;
    case 2: format = D3DFMT_A8L8; break;
    case 3: format = kind == D3DXIFF_BMP ? D3DFMT_R8G8B8 : D3DFMT_X8R8G8B8; break;
    default: format = D3DFMT_A8R8G8B8; break;
  }
  *info = D3DXIMAGE_INFO{uint32_t(w), uint32_t(h), 1, 1, format, D3DRTYPE_TEXTURE, kind};
  return S_OK;
}

// Fills image with info and one ARGB buffer per face. The image is reset first, so nothing of an
// earlier decode survives a failure.
HRESULT D3DXDecodeImage(const void* data, uint32_t size, D3DXDecodedImage* image) {
  if (!data || !size || !image) return D3DERR_INVALIDCALL;
  *image = D3DXDecodedImage{};
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (KindOf(bytes, size) == D3DXIFF_DDS) return DecodeDds(bytes, size, image);
  // Runs before the real decode, so size limits and length checks have passed by the time memory
  // is taken for pixels.
  HRESULT hr = D3DXGetImageInfoFromFileInMemory(data, size, &image->info);
  if (FAILED(hr)) return hr;
  if (image->info.ImageFileFormat == D3DXIFF_BMP) {
    std::vector<uint32_t> pixels;
    // A false here isn't an error; the bitmap just goes on to the general decoder.
    if (DecodePlainBitmap24(bytes, size, image->info.Width, image->info.Height, &pixels)) {
      image->faces.push_back(std::move(pixels));
      return S_OK;
    }
  }
  int w = 0, h = 0, comp = 0;
  // Decoded in the file's own channels and widened here: the decoder's own
  // widening of 16-bit PNM samples writes past its buffer.
  stbi_uc* decoded = stbi_load_from_memory(bytes, int(size), &w, &h, &comp, 0);
  if (!decoded) return D3DXERR_INVALIDDATA;
  // WidenToArgb reads 4 bytes per pixel for any count it doesn't know, so other counts must stop
  // here, with the decoder's buffer released first.
  if (comp < 1 || comp > 4) {
    stbi_image_free(decoded);
    return D3DXERR_INVALIDDATA;
  }
  std::vector<uint32_t> pixels(size_t(w) * h);
  WidenToArgb(decoded, comp, pixels);
  stbi_image_free(decoded);
  image->faces.push_back(std::move(pixels));
  return S_OK;
}

// ---- scaling and loading ----

std::vector<uint32_t> D3DXScalePixels(const std::vector<uint32_t>& source, uint32_t width, uint32_t height,
                                      uint32_t newWidth, uint32_t newHeight, uint32_t filter) {
  // Equal sizes return a plain copy whatever the filter. Otherwise both source sides must be at
  // least 1, since the clamps below use side - 1.
  if (width == newWidth && height == newHeight) return source;
  std::vector<uint32_t> out(size_t(newWidth) * newHeight);
  // Only an exact POINT picks single pixels: going from 4 to 2, columns 0 and 1 read source
  // columns 0 and 2. Every other filter value takes the bilinear path.
  if (filter == D3DX_FILTER_POINT) {
    for (uint32_t y = 0; y < newHeight; ++y)
      for (uint32_t x = 0; x < newWidth; ++x)
        out[size_t(y) * newWidth + x] = source[size_t(y * height / newHeight) * width + x * width / newWidth];
    return out;
  }
  // Bilinear between texel centres, edges clamped.
  for (uint32_t y = 0; y < newHeight; ++y) {
    // The half steps line up pixel centres. From 4 rows to 2, row 0 gives 0.5 * 4 / 2 - 0.5 = 0.5,
    // halfway between source rows 0 and 1. From 2 to 4, row 0 gives -0.25 and is clamped to 0.
    float sy = std::clamp((y + 0.5f) * height / newHeight - 0.5f, 0.0f, float(height - 1));
    uint32_t y0 = uint32_t(sy), y1 = std::min(height - 1, y0 + 1);
    float fy = sy - y0;
    for (uint32_t x = 0; x < newWidth; ++x) {
      float sx = std::clamp((x + 0.5f) * width / newWidth - 0.5f, 0.0f, float(width - 1));
      uint32_t x0 = uint32_t(sx), x1 = std::min(width - 1, x0 + 1);
      float fx = sx - x0;
      uint32_t c00 = source[size_t(y0) * width + x0], c10 = source[size_t(y0) * width + x1],
               c01 = source[size_t(y1) * width + x0], c11 = source[size_t(y1) * width + x1];
      uint32_t result = 0;
      // The four channels, alpha included, are blended one by one: across both rows first, then
      // between them. The added 0.5 rounds to nearest, so halfway between 10 and 13 gives 12, not
      // 11.
      for (int shift = 0; shift < 32; shift += 8) {
        float top = ((c00 >> shift) & 0xFF) * (1 - fx) + ((c10 >> shift) & 0xFF) * fx;
        float bottom = ((c01 >> shift) & 0xFF) * (1 - fx) + ((c11 >> shift) & 0xFF) * fx;
        result |= uint32_t(top * (1 - fy) + bottom * fy + 0.5f) << shift;
      }
      out[size_t(y) * newWidth + x] = result;
    }
  }
  return out;
}

namespace {

// The default must be tested before the mask, which would otherwise turn it into a filter number.
// The mask drops the flag bits above the low byte.
uint32_t FilterType(uint32_t filter) { return filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : (filter & 0xFF); }

// Places an image into a w × h level: copied into the top-left corner
// (clipped, the rest transparent black) without a filter, scaled with one.
std::vector<uint32_t> FitImage(const std::vector<uint32_t>& pixels, uint32_t iw, uint32_t ih, uint32_t w, uint32_t h,
                               uint32_t filter, D3DCOLOR colorKey) {
  std::vector<uint32_t> keyed;
  // Points at the caller's pixels unless a key forces a changed copy, so the common case copies
  // nothing.
  const std::vector<uint32_t>* source = &pixels;
  // A key of 0 means none. The match covers all 32 bits, alpha included, and happens before
  // scaling, because blended pixels would no longer equal the key.
  if (colorKey) {
    keyed = pixels;
    for (auto& c : keyed)
      if (c == colorKey) c = 0;
    source = &keyed;
  }
  if (FilterType(filter) == D3DX_FILTER_NONE) {
    std::vector<uint32_t> out(size_t(w) * h, 0);
    // Both limits are the smaller of image and level: a 100 x 50 image in a 64 x 64 level copies
    // 64 columns of 50 rows, and the last 14 rows stay zero.
    for (uint32_t y = 0; y < std::min(h, ih); ++y)
      std::copy_n(source->begin() + size_t(y) * iw, std::min(w, iw), out.begin() + size_t(y) * w);
    return out;
  }
  return D3DXScalePixels(*source, iw, ih, w, h, FilterType(filter));
}

// FitImage without a filter, written straight into the level's memory row by
// row: no level-sized copy is made (most of a thumbnail's level is padding,
// and a fresh buffer of that size costs more than the pixels themselves).
HRESULT PlaceUnscaled(IDirect3DSurface9& surface, const std::vector<uint32_t>& pixels, uint32_t iw, uint32_t ih,
                      D3DCOLOR colorKey) {
  const auto& d = surface.desc_;
  const size_t pitch = surface.pitch_;
  // The loops below write through raw pointers without further checks, so the surface must have
  // memory for all its rows and the image all the pixels it states.
  if (surface.bytes_.empty() || surface.bytes_.size() < pitch * d.Height || pixels.size() < size_t(iw) * ih)
    return D3DERR_INVALIDCALL;
  const uint32_t copyW = std::min(d.Width, iw), copyH = std::min(d.Height, ih);
  // One row of the level in ARGB: the image's part (keyed), then transparent black.
  std::vector<uint32_t> row(d.Width, 0);
  // An unkeyed image at least as wide as the level can be converted straight from its own pixels.
  // Otherwise the row buffer is needed, since the conversion reads d.Width pixels and would run
  // past a narrower image's row.
  const bool throughRow = colorKey || copyW < d.Width;
  for (uint32_t y = 0; y < copyH; ++y) {
    const uint32_t* source = pixels.data() + size_t(y) * iw;
    if (throughRow) {
      // Overwrites only the first copyW entries, so the zero padding behind them lasts from row to
      // row.
      std::copy_n(source, copyW, row.begin());
      if (colorKey) std::replace(row.begin(), row.begin() + copyW, uint32_t(colorKey), 0u);
      source = row.data();
    }
    if (!ConvertRowFromArgb(d.Format, source, d.Width, surface.bytes_.data() + y * pitch)) return D3DERR_INVALIDCALL;
  }
  if (copyH < d.Height) {
    // The padding rows are all alike, so one is converted and the rest are byte copies of it. The
    // buffer is cleared first because it may still hold the last image row.
    std::fill(row.begin(), row.end(), 0u);
    uint8_t* first = surface.bytes_.data() + copyH * pitch;
    if (!ConvertRowFromArgb(d.Format, row.data(), d.Width, first)) return D3DERR_INVALIDCALL;
    for (uint32_t y = copyH + 1; y < d.Height; ++y) std::memcpy(surface.bytes_.data() + y * pitch, first, pitch);
  }
  // Every row of the level has been overwritten by now, so nothing of its former content is needed
  // any more.
  surface.memoryStale_ = false;
  surface.MarkMemoryWritten();
  return S_OK;
}

// Fills one surface from one face of a decoded image. Block formats are copied, unfiltered images
// are placed row by row, and the rest is scaled as ARGB and converted. For the last two, the
// caller must pass a face that exists.
HRESULT FillLevel(IDirect3DSurface9& surface, const D3DXDecodedImage& image, size_t face, uint32_t filter,
                  D3DCOLOR colorKey) {
  const auto& d = surface.desc_;
  if (IsBlockFormat(d.Format)) {
    // Blocks load only as they are: same format, same size, no key.
    if (face >= image.blocks.size() || image.info.Format != d.Format || image.info.Width != d.Width ||
        image.info.Height != d.Height || colorKey)
      return D3DERR_INVALIDCALL;
    // The surface's buffer is replaced whole, so its size must stay as it was.
    if (image.blocks[face].size() != surface.bytes_.size()) return D3DERR_INVALIDCALL;
    surface.bytes_ = image.blocks[face];
    surface.MarkMemoryWritten();
    return S_OK;
  }
  if (FilterType(filter) == D3DX_FILTER_NONE)
    return PlaceUnscaled(surface, image.faces[face], image.info.Width, image.info.Height, colorKey);
  auto pixels = FitImage(image.faces[face], image.info.Width, image.info.Height, d.Width, d.Height, filter, colorKey);
  return WriteSurfaceArgb(surface, pixels.data()) ? S_OK : D3DERR_INVALIDCALL;
}

// Three request values all mean "as in the file". The substitution below applies to the result, so
// it also holds for a format the caller named outright.
D3DFORMAT ChooseFormat(D3DFORMAT requested, D3DFORMAT fileFormat) {
  D3DFORMAT format = (requested == D3DFMT_UNKNOWN || requested == D3DFMT_FROM_FILE || uint32_t(requested) == D3DX_DEFAULT)
                         ? fileFormat
                         : requested;
  // Formats no device takes as textures become their nearest 32-bit kin.
  if (format == D3DFMT_R8G8B8 || format == D3DFMT_P8 || format == D3DFMT_A8P8) format = D3DFMT_X8R8G8B8;
  return format;
}

// For an image side of 300, a request of 0 or D3DX_DEFAULT gives 512, D3DX_DEFAULT_NONPOW2 gives
// 300, and any other number is taken as it is.
uint32_t ChooseSide(uint32_t requested, uint32_t imageSide) {
  if (requested == 0 || requested == D3DX_DEFAULT) return NextPowerOfTwo(imageSide);
  if (requested == D3DX_DEFAULT_NONPOW2) return imageSide;
  return requested;
}

// Holds a texture made from a file to what the device can take, before
// anything is allocated: sides to the caps' largest (as D3DX does), and all
// faces and levels together to the device's texture memory.
HRESULT FitToDevice(IDirect3DDevice9& device, D3DFORMAT format, uint32_t faces, uint32_t* w, uint32_t* h,
                    uint32_t* levels) {
  D3DCAPS9 caps;
  if (SUCCEEDED(device.GetDeviceCaps(&caps))) {
    // A limit of 0 counts as none, and if the caps can't be read the sides stay as asked. Each
    // side is cut on its own, so the proportions may change.
    if (caps.MaxTextureWidth && *w > caps.MaxTextureWidth) *w = caps.MaxTextureWidth;
    if (caps.MaxTextureHeight && *h > caps.MaxTextureHeight) *h = caps.MaxTextureHeight;
  }
  *levels = std::min(*levels, FullChain(*w, *h));
  // Adds up one face's chain: 256 x 256 at 4 bytes a pixel is 262,144 bytes for the top level and
  // 349,524 for all 9. Sides are held at 1 so that narrow textures still count their smallest
  // levels.
  uint64_t bytes = 0;
  for (uint32_t l = 0; l < *levels; ++l)
    bytes += uint64_t(FormatPitch(format, std::max(1u, *w >> l))) * FormatRows(format, std::max(1u, *h >> l));
  if (bytes * faces > device.GetAvailableTextureMem()) return D3DERR_OUTOFVIDEOMEMORY;
  return S_OK;
}

}  // namespace

// Fills in the defaults, 256 for a side that isn't given, and leaves the rest to the device. A
// level count of 0 asks Direct3D for the full chain.
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, uint32_t width, uint32_t height, uint32_t mipLevels,
                          uint32_t usage, D3DFORMAT format, D3DPOOL pool, std::shared_ptr<IDirect3DTexture9>* texture) {
  if (!device || !texture) return D3DERR_INVALIDCALL;
  if (width == 0 || width == D3DX_DEFAULT) width = 256;
  if (height == 0 || height == D3DX_DEFAULT) height = 256;
  if (mipLevels == D3DX_DEFAULT) mipLevels = 0;
  return device->CreateTexture(width, height, mipLevels, usage, format, pool, texture, nullptr);
}

HRESULT D3DXCreateTextureFromImage(IDirect3DDevice9* device, const D3DXDecodedImage& image, uint32_t width,
                                   uint32_t height, uint32_t mipLevels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                   uint32_t filter, uint32_t, D3DCOLOR colorKey,
                                   std::shared_ptr<IDirect3DTexture9>* texture) {
  if (!device || !texture || image.faces.empty()) return D3DERR_INVALIDCALL;
  // The choices depend on each other: sides and format come first, then the level count from the
  // sides, and FitToDevice last, since it may lower sides and levels alike.
  uint32_t w = ChooseSide(width, image.info.Width), h = ChooseSide(height, image.info.Height);
  D3DFORMAT f = ChooseFormat(format, image.info.Format);
  uint32_t levels = (mipLevels == 0 || mipLevels == D3DX_DEFAULT) ? FullChain(w, h) : mipLevels;
  // Smaller levels are generated, not loaded, and FillLevel brings blocks only for the top one.
  if (IsBlockFormat(f)) levels = 1;
  if (HRESULT fit = FitToDevice(*device, f, 1, &w, &h, &levels); FAILED(fit)) return fit;
  // Kept local until filled, so a failure on the way frees the texture and leaves the caller's
  // pointer untouched.
  std::shared_ptr<IDirect3DTexture9> made;
  HRESULT hr = device->CreateTexture(w, h, levels, usage, f, pool, &made, nullptr);
  if (FAILED(hr)) return hr;
  hr = FillLevel(*made->surfaces_[0], image, 0, filter, colorKey);
  if (FAILED(hr)) return hr;
  // Must follow FillLevel, because the smaller levels are made from the top one.
  if (made->GetLevelCount() > 1) made->GenerateMipSubLevels();
  *texture = made;
  return S_OK;
}

HRESULT D3DXCreateCubeTextureFromImage(IDirect3DDevice9* device, const D3DXDecodedImage& image, uint32_t edge,
                                       uint32_t mipLevels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                       uint32_t filter, uint32_t, D3DCOLOR colorKey,
                                       std::shared_ptr<IDirect3DCubeTexture9>* texture) {
  if (!device || !texture || image.faces.empty()) return D3DERR_INVALIDCALL;
  // A cube's faces are square, so the longer side of the image sets the edge.
  uint32_t s = ChooseSide(edge, std::max(image.info.Width, image.info.Height));
  D3DFORMAT f = ChooseFormat(format, image.info.Format);
  uint32_t levels = (mipLevels == 0 || mipLevels == D3DX_DEFAULT) ? FullChain(s, s) : mipLevels;
  if (IsBlockFormat(f)) levels = 1;
  // FitToDevice limits width and height separately. The edge is passed as two variables, and the
  // smaller result is used for both.
  uint32_t side = s;
  if (HRESULT fit = FitToDevice(*device, f, 6, &s, &side, &levels); FAILED(fit)) return fit;
  s = std::min(s, side);
  std::shared_ptr<IDirect3DCubeTexture9> made;
  HRESULT hr = device->CreateCubeTexture(s, levels, usage, f, pool, &made, nullptr);
  if (FAILED(hr)) return hr;
  for (uint32_t face = 0; face < 6; ++face) {
    // A file with six faces fills them in order; any other image is repeated on all six.
    size_t from = image.faces.size() == 6 ? face : 0;
    // Surfaces are stored face by face with all levels of each: with 9 levels, the top of face 2
    // is at index 18.
    hr = FillLevel(*made->surfaces_[face * levels], image, from, filter, colorKey);
    if (FAILED(hr)) return hr;
  }
  if (levels > 1) made->GenerateMipSubLevels();
  *texture = made;
  return S_OK;
}

namespace {

RECT Whole(const IDirect3DSurface9& s) { return RECT{0, 0, int32_t(s.desc_.Width), int32_t(s.desc_.Height)}; }

// Refuses empty and inverted rectangles too, so a width or height computed from an accepted one is
// at least 1. Crop and the scaler depend on that.
bool Inside(const RECT& r, uint32_t w, uint32_t h) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= int32_t(w) &&
         r.bottom <= int32_t(h);
}

// Reads the whole destination as ARGB, replaces the rectangle and writes everything back. Without
// a filter, a source smaller than the rectangle is padded by FitImage, so the rest of the
// rectangle becomes transparent black instead of keeping its old pixels.
HRESULT PasteInto(IDirect3DSurface9* dest, const RECT* destRect, const std::vector<uint32_t>& pixels, uint32_t w,
                  uint32_t h, uint32_t filter, D3DCOLOR colorKey) {
  RECT d = destRect ? *destRect : Whole(*dest);
  if (!Inside(d, dest->desc_.Width, dest->desc_.Height)) return D3DERR_INVALIDCALL;
  uint32_t dw = uint32_t(d.right - d.left), dh = uint32_t(d.bottom - d.top);
  auto fitted = FitImage(pixels, w, h, dw, dh, filter, colorKey);
  std::vector<uint32_t> target;
  if (!ReadSurfaceArgb(*dest, &target)) return D3DERR_INVALIDCALL;
  for (uint32_t y = 0; y < dh; ++y)
    std::copy_n(fitted.begin() + size_t(y) * dw, dw, target.begin() + size_t(d.top + y) * dest->desc_.Width + d.left);
  return WriteSurfaceArgb(*dest, target.data()) ? S_OK : D3DERR_INVALIDCALL;
}

// The rectangle must already have passed Inside against the image, as nothing is checked here.
// width is the full image's, used to step from row to row.
std::vector<uint32_t> Crop(const std::vector<uint32_t>& pixels, uint32_t width, const RECT& r) {
  uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
  std::vector<uint32_t> out(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    std::copy_n(pixels.begin() + size_t(r.top + y) * width + r.left, w, out.begin() + size_t(y) * w);
  return out;
}

}  // namespace

// Copies one surface's area into another, with conversion, scaling and keying as needed. The
// unnamed pointers are ignored.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const void*, const RECT* destRect,
                                   IDirect3DSurface9* source, const void*, const RECT* sourceRect, uint32_t filter,
                                   D3DCOLOR colorKey) {
  if (!dest || !source) return D3DERR_INVALIDCALL;
  RECT s = sourceRect ? *sourceRect : Whole(*source);
  if (!Inside(s, source->desc_.Width, source->desc_.Height)) return D3DERR_INVALIDCALL;
  // Same format and whole surfaces without a key: the bytes travel as they are.
  if (!sourceRect && !destRect && !colorKey && source->desc_.Format == dest->desc_.Format &&
      source->desc_.Width == dest->desc_.Width && source->desc_.Height == dest->desc_.Height &&
      IsBlockFormat(source->desc_.Format)) {
    // Spares block data a decode and a new encode. Plain formats take the ARGB route below even
    // when both surfaces match.
    dest->bytes_ = source->bytes_;
    dest->MarkMemoryWritten();
    return S_OK;
  }
  std::vector<uint32_t> pixels;
  if (!ReadSurfaceArgb(*source, &pixels)) return D3DERR_INVALIDCALL;
  // The crop is a separate buffer taken before the destination is touched, so source and
  // destination may be the same surface.
  auto cropped = Crop(pixels, source->desc_.Width, s);
  return PasteInto(dest, destRect, cropped, uint32_t(s.right - s.left), uint32_t(s.bottom - s.top), filter, colorKey);
}

HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* dest, const void*, const RECT* destRect, const void* data,
                                        uint32_t size, const RECT* sourceRect, uint32_t filter, D3DCOLOR colorKey,
                                        D3DXIMAGE_INFO* sourceInfo) {
  if (!dest) return D3DERR_INVALIDCALL;
  D3DXDecodedImage image;
  HRESULT hr = D3DXDecodeImage(data, size, &image);
  if (FAILED(hr)) return hr;
  // Filled as soon as decoding has worked, so the caller has it even if a rectangle is refused
  // afterwards.
  if (sourceInfo) *sourceInfo = image.info;
  RECT s = sourceRect ? *sourceRect : RECT{0, 0, int32_t(image.info.Width), int32_t(image.info.Height)};
  if (!Inside(s, image.info.Width, image.info.Height)) return D3DERR_INVALIDCALL;
  // Only the first face is used, also for a cube map.
  auto cropped = Crop(image.faces[0], image.info.Width, s);
  return PasteInto(dest, destRect, cropped, uint32_t(s.right - s.left), uint32_t(s.bottom - s.top), filter, colorKey);
}

// ---- saving ----

namespace {

// Callback for stb_image_write, which may deliver a file in many pieces. They are appended in the
// order they come, so context must be the vector that was emptied beforehand.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Decides whether a saved file gets an alpha channel. It lists formats by name, so a format
// missing here is saved as opaque.
bool HasAlpha(D3DFORMAT f) {
  return f == D3DFMT_A8R8G8B8 || f == D3DFMT_A4R4G4B4 || f == D3DFMT_A1R5G5B5 || f == D3DFMT_A8L8 ||
         f == D3DFMT_A4L4 || f == D3DFMT_A8 || f == D3DFMT_A8B8G8R8 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 ||
         f == D3DFMT_DXT4 || f == D3DFMT_DXT5 || f == D3DFMT_DXT1;
}

// Writes an uncompressed 32-bit DDS with one level. The header must come to exactly 32 values, 128
// bytes with the magic, because ReadDdsHeader takes its fields from fixed offsets.
void WriteDds(std::vector<uint8_t>* out, const std::vector<uint32_t>& pixels, uint32_t w, uint32_t h, bool alpha) {
  Put32(*out, kDdsMagic);
  Put32(*out, 124);
  Put32(*out, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);  // caps, height, width, pitch, pixel format
  Put32(*out, h);
  Put32(*out, w);
  Put32(*out, w * 4);
  Put32(*out, 0);  // depth
  Put32(*out, 1);  // mip levels
  // Eight values, 32 bytes, stand before this. The 11 zeros bring the position to 76, where the
  // pixel format begins.
  for (int i = 0; i < 11; ++i) Put32(*out, 0);
  Put32(*out, 32);
  Put32(*out, kDdpfRgb | (alpha ? kDdpfAlphaPixels : 0));
  Put32(*out, 0);
  Put32(*out, 32);
  Put32(*out, 0xFF0000);
  Put32(*out, 0xFF00);
  Put32(*out, 0xFF);
  Put32(*out, alpha ? 0xFF000000u : 0);
  Put32(*out, 0x1000);  // texture
  // The first of these is the field that marks cube maps, and zero makes the file a plain texture.
  for (int i = 0; i < 4; ++i) Put32(*out, 0);
  // Without alpha the top byte is set to 0xFF, so a reader that looks at it anyway sees opaque
  // pixels.
  for (uint32_t c : pixels) Put32(*out, alpha ? c : (c | 0xFF000000u));
}

}  // namespace

// Takes the rectangle as ARGB and encodes it in memory. *file is emptied only after the surface
// has been read, so earlier failures leave it unchanged; an unsupported format is noticed after
// that point.
HRESULT D3DXSaveSurfaceToFileInMemory(std::vector<uint8_t>* file, D3DXIMAGE_FILEFORMAT format,
                                      IDirect3DSurface9* surface, const void*, const RECT* rect) {
  if (!file || !surface) return D3DERR_INVALIDCALL;
  RECT r = rect ? *rect : Whole(*surface);
  if (!Inside(r, surface->desc_.Width, surface->desc_.Height)) return D3DERR_INVALIDCALL;
  std::vector<uint32_t> pixels;
  if (!ReadSurfaceArgb(*surface, &pixels)) return D3DERR_INVALIDCALL;
  pixels = Crop(pixels, surface->desc_.Width, r);
  uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
  bool alpha = HasAlpha(surface->desc_.Format);
  file->clear();
  if (format == D3DXIFF_DDS) {
    WriteDds(file, pixels, w, h, alpha);
    return S_OK;
  }
  // JPEG has no alpha channel, so it gets 3 channels even from a surface that has one.
  int comp = (alpha && format != D3DXIFF_JPG) ? 4 : 3;
  std::vector<uint8_t> rgb(size_t(w) * h * comp);
  for (size_t i = 0; i < pixels.size(); ++i) {
    uint32_t c = pixels[i];
    uint8_t* p = rgb.data() + i * comp;
    // The encoders want bytes in the order red, green, blue, alpha, while the pixel is one number
    // with alpha on top: 0xFF102030 becomes 10 20 30 FF.
    p[0] = uint8_t(c >> 16);
    p[1] = uint8_t(c >> 8);
    p[2] = uint8_t(c);
    if (comp == 4) p[3] = uint8_t(c >> 24);
  }
  int ok = 0;
  switch (format) {
    case D3DXIFF_BMP:
    case D3DXIFF_DIB: ok = stbi_write_bmp_to_func(AppendBytes, file, int(w), int(h), comp, rgb.data()); break;
    case D3DXIFF_PNG: ok = stbi_write_png_to_func(AppendBytes, file, int(w), int(h), comp, rgb.data(), int(w) * comp); break;
    case D3DXIFF_JPG: ok = stbi_write_jpg_to_func(AppendBytes, file, int(w), int(h), comp, rgb.data(), 90); break;
    default: return D3DERR_INVALIDCALL;
  }
  if (!ok) return E_FAIL;
  // A DIB is the bitmap without its 14-byte file header.
  if (format == D3DXIFF_DIB) file->erase(file->begin(), file->begin() + std::min<size_t>(14, file->size()));
  return S_OK;
}

// Saves the first surface only, which is the top level, and for a cube map that of its first face.
HRESULT D3DXSaveTextureToFileInMemory(std::vector<uint8_t>* file, D3DXIMAGE_FILEFORMAT format,
                                      IDirect3DBaseTexture9* texture, const void* palette) {
  if (!texture || texture->surfaces_.empty()) return D3DERR_INVALIDCALL;
  return D3DXSaveSurfaceToFileInMemory(file, format, texture->surfaces_[0].get(), palette, nullptr);
}

HRESULT D3DXSaveSurfaceToFileA(const char* path, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const void* palette, const RECT* rect) {
  if (!path) return D3DERR_INVALIDCALL;
  std::vector<uint8_t> bytes;
  // Encoding is finished before the file is opened. CreateAlways replaces an existing file, which
  // therefore survives when the surface can't be encoded.
  HRESULT hr = D3DXSaveSurfaceToFileInMemory(&bytes, format, surface, palette, rect);
  if (FAILED(hr)) return hr;
  win32::File file;
  if (!file.Open(path, win32::File::Mode::CreateAlways)) return E_FAIL;
  if (!file.Write(bytes.data(), bytes.size())) return E_FAIL;
  return S_OK;
}
