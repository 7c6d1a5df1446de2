// D3DX images: saving in each file kind and reading back, image facts,
// texture creation options, surface loads, broken files.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d9/Device.h"
#include "platform/d3dx9/D3DXImage.h"
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#include "tests/testkit/StateDevice.h"
#include "tests/testkit/Sandbox.h"

namespace {

// A texture from an image file in memory.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t size,
                                            uint32_t width, uint32_t height, uint32_t mipLevels,
                                            uint32_t usage, D3DFORMAT format, D3DPOOL pool, uint32_t filter,
                                            uint32_t mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* sourceInfo,
                                            void*, std::shared_ptr<IDirect3DTexture9>* texture) {
  // Decoding comes first and its failure is returned at once, so on a broken file neither
  // `sourceInfo` nor `texture` is written by this helper.
  D3DXDecodedImage image;
  HRESULT hr = D3DXDecodeImage(data, size, &image);
  if (FAILED(hr)) return hr;
  // The facts are copied from the decoded file, not from the texture, so a caller sees the file's
  // own size even when the texture is rounded up or scaled.
  if (sourceInfo) *sourceInfo = image.info;
  return D3DXCreateTextureFromImage(device, image, width, height, mipLevels, usage, format, pool, filter,
                                    mipFilter, colorKey, texture);
}

// A cube texture from an image file in memory (a 2D image fills every face).
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t size,
                                                uint32_t edge, uint32_t mipLevels, uint32_t usage,
                                                D3DFORMAT format, D3DPOOL pool, uint32_t filter,
                                                uint32_t mipFilter, D3DCOLOR colorKey,
                                                D3DXIMAGE_INFO* sourceInfo, void*,
                                                std::shared_ptr<IDirect3DCubeTexture9>* texture) {
  // The same decode, report, create order as the 2D helper; `edge` replaces width and height
  // because the faces of a cube are square.
  D3DXDecodedImage image;
  HRESULT hr = D3DXDecodeImage(data, size, &image);
  if (FAILED(hr)) return hr;
  if (sourceInfo) *sourceInfo = image.info;
  return D3DXCreateCubeTextureFromImage(device, image, edge, mipLevels, usage, format, pool, filter,
                                        mipFilter, colorKey, texture);
}

// An opaque colour computed from the position, so a shifted or swapped pixel shows up. Pattern(1,
// 2) is 0xFF28781E: red 40, green 120, blue 30. Products over 255 spill upwards: red's overflow is
// absorbed by the full alpha, while green's is ORed into red, so Pattern(9, 5) is 0xFF692C8C.
// Tests compare against this same function, so the spill does no harm, but neighbouring values are
// not guaranteed to be distinct on large images.
uint32_t Pattern(uint32_t x, uint32_t y) {
  return 0xFF000000u | (x * 40) << 16 | (y * 60) << 8 | ((x + y) * 10);
}

// An image file of w × h pattern pixels (alpha varying when asked).
std::vector<uint8_t> MakeImageFile(IDirect3DDevice9& device, D3DXIMAGE_FILEFORMAT kind, uint32_t w,
                                   uint32_t h, bool alpha = false) {
  std::shared_ptr<IDirect3DSurface9> surface;
  // The surface format carries the alpha choice to the saver: the tests expect a PNG or DDS saved
  // from the X8 format to be reported without alpha.
  device.CreateOffscreenPlainSurface(w, h, alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &surface,
                                     nullptr);
  std::vector<uint32_t> pixels(w * h);
  // With alpha, the pattern's full alpha byte is masked off and replaced by x * 50. Column 0 is
  // therefore fully transparent but still has colour, and from column 6 on the value wraps: 300 is
  // stored as 44. Tests that check alpha images repeat this expression and must change with it.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) pixels[y * w + x] = alpha ? (Pattern(x, y) & 0x00FFFFFF) | (x * 50) << 24 : Pattern(x, y);
  WriteSurfaceArgb(*surface, pixels.data());
  std::vector<uint8_t> file;
  // A non-fatal check, because GoogleTest's ASSERT macros return without a value and cannot be
  // used in a function that returns one. After a failure the caller still gets whatever is in
  // `file`.
  EXPECT_EQ(D3DXSaveSurfaceToFileInMemory(&file, kind, surface.get(), nullptr, nullptr), S_OK);
  return file;
}

TEST(D3DXImage, EachFileKindSavesAndReadsBack) {
  struct Row {
    D3DXIMAGE_FILEFORMAT kind;
    bool alpha;
    // The format the file itself should report, which can differ from the surface it was saved
    // from: the BMP row is saved from X8R8G8B8 and must read back as R8G8B8.
    D3DFORMAT format;
    // The largest difference allowed in one colour channel; 0 demands an exact round trip.
    int tolerance;
  };
  const Row rows[] = {{D3DXIFF_PNG, false, D3DFMT_X8R8G8B8, 0}, {D3DXIFF_PNG, true, D3DFMT_A8R8G8B8, 0},
                      {D3DXIFF_BMP, false, D3DFMT_R8G8B8, 0},   {D3DXIFF_DDS, true, D3DFMT_A8R8G8B8, 0},
                      {D3DXIFF_DDS, false, D3DFMT_X8R8G8B8, 0}, {D3DXIFF_JPG, false, D3DFMT_X8R8G8B8, 48}};  // JPEG is lossy and halves the chroma};
  auto device = testkit::MakeStateDevice(32, 32, false);
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << row.kind << " alpha " << row.alpha);
    // Five pixels by three makes the sides differ, so swapped width and height are caught, and a
    // 24-bit bitmap row of 15 bytes needs one byte of padding.
    auto file = MakeImageFile(*device, row.kind, 5, 3, row.alpha);
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), uint32_t(file.size()), &info), S_OK);
    EXPECT_EQ(info.Width, 5u);
    EXPECT_EQ(info.Height, 3u);
    EXPECT_EQ(info.ImageFileFormat, row.kind);
    EXPECT_EQ(info.Format, row.format);
    D3DXDecodedImage image;
    ASSERT_EQ(D3DXDecodeImage(file.data(), uint32_t(file.size()), &image), S_OK);
    // Fatal, because the loop below indexes `faces[0]`.
    ASSERT_EQ(image.faces.size(), 1u);
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 5; ++x) {
        uint32_t want = row.alpha ? (Pattern(x, y) & 0x00FFFFFF) | (x * 50) << 24 : Pattern(x, y);
        uint32_t got = image.faces[0][y * 5 + x];
        // The shifts 0, 8, 16 and 24 pick blue, green, red and alpha, so the tolerance applies to
        // each channel alone. Comparing whole 32-bit values would let a small error in red count
        // as a huge one.
        for (int s = 0; s < 32; s += 8)
          EXPECT_NEAR(int((got >> s) & 0xFF), int((want >> s) & 0xFF), row.tolerance) << x << "," << y;
      }
  }
  // A DIB is the bitmap without its file header.
  auto bmp = MakeImageFile(*device, D3DXIFF_BMP, 5, 3);
  auto dib = MakeImageFile(*device, D3DXIFF_DIB, 5, 3);
  EXPECT_EQ(bmp.size(), dib.size() + 14);
  EXPECT_TRUE(std::equal(dib.begin(), dib.end(), bmp.begin() + 14));
}

TEST(D3DXImage, BrokenFilesAreRefused) {
  const std::string junk = "this is not an image at all";
  D3DXIMAGE_INFO info;
  // The facts reader and the full decoder are both tried on the junk, as a caller may use either
  // one first.
  EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(junk.data(), uint32_t(junk.size()), &info), D3DXERR_INVALIDDATA);
  D3DXDecodedImage image;
  EXPECT_EQ(D3DXDecodeImage(junk.data(), uint32_t(junk.size()), &image), D3DXERR_INVALIDDATA);
  auto device = testkit::MakeStateDevice(32, 32, false);
  auto png = MakeImageFile(*device, D3DXIFF_PNG, 8, 8);
  EXPECT_EQ(D3DXDecodeImage(png.data(), uint32_t(png.size() / 2), &image), D3DXERR_INVALIDDATA);  // truncated
  auto dds = MakeImageFile(*device, D3DXIFF_DDS, 8, 8);
  // A single absent byte at the end is enough for refusal; the pixels that are there are not
  // returned as a partial success.
  EXPECT_EQ(D3DXDecodeImage(dds.data(), uint32_t(dds.size() - 1), &image), D3DXERR_INVALIDDATA);
  // A claimed mip count of four thousand million is only a number.
  auto many = dds;
  // Bytes 28 to 31 hold the mip count of a DDS file, after the 4-byte magic and six 4-byte fields.
  // Decoding must still succeed, so the count may not be used unchecked as a loop bound or an
  // allocation size.
  many[28] = many[29] = many[30] = many[31] = 0xFF;
  EXPECT_EQ(D3DXDecodeImage(many.data(), uint32_t(many.size()), &image), S_OK);
  // Sides beyond the largest texture are refused before any decoding.
  auto wide = dds;
  // The width is a little-endian field at byte 16, so 0x00, 0x40 gives 0x4000 = 16384. The two
  // upper bytes are already zero for a width of 8.
  wide[16] = 0x00;
  wide[17] = 0x40;  // width 16384
  EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(wide.data(), uint32_t(wide.size()), &info), D3DXERR_INVALIDDATA);
  std::shared_ptr<IDirect3DTexture9> texture;
  EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device.get(), junk.data(), uint32_t(junk.size()), 0, 0, 1, 0,
                                                D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0,
                                                nullptr, nullptr, &texture),
            D3DXERR_INVALIDDATA);
  // The pointer started out null and must still be null: a failed creation hands out no half-made
  // texture.
  EXPECT_EQ(texture, nullptr);
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A TGA header stating w x h pixels of the given type and depth, followed by
// `pixelBytes` bytes of pixels.
std::vector<uint8_t> TgaFile(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, size_t pixelBytes) {
  // A TGA header is 18 bytes. The bytes left at zero mean no identification text and no colour
  // map, so the pixels start right at byte 18.
  std::vector<uint8_t> f(18, 0);
  f[2] = type;
  // Sizes are stored low byte first: 8192 is 0x2000, written as 0x00, 0x20.
  f[12] = uint8_t(w);
  f[13] = uint8_t(w >> 8);
  f[14] = uint8_t(h);
  f[15] = uint8_t(h >> 8);
  f[16] = depth;
  // Only the appended bytes get 0x7F; the header stays as it was. In a run-length file that byte,
  // read as a packet header, announces 128 literal pixels, which at 32 bits need 512 bytes, far
  // more than the 100 given by the test below.
  f.resize(18 + pixelBytes, 0x7F);
  return f;
}

TEST(D3DXImage, FilesTooShortForTheirStatedSizeAreRefused) {
  D3DXIMAGE_INFO info;
  D3DXDecodedImage image;
  // Pairs of whole and short files fix the exact limit. A 4 x 4 TGA at 24 bits needs 48 bytes and
  // fails with 47. A PPM whose maximum exceeds 255 uses two bytes per sample, so 3 x 3 pixels need
  // 54 bytes and 27 are too few, while 2 x 2 pixels are whole with 24. The ten-digit side does not
  // fit in 32 bits and must be refused, not wrapped to a smaller number.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    // One result serves both calls in the loop: the facts reader must refuse a short file just as
    // the decoder does, though it hands out no pixels.
    HRESULT expected;
  } cases[] = {
      {"30-byte TGA stating 8192 x 8192", TgaFile(2, 8192, 8192, 32, 12), D3DXERR_INVALIDDATA},
      {"TGA one pixel short", TgaFile(2, 4, 4, 24, 4 * 4 * 3 - 1), D3DXERR_INVALIDDATA},
      {"TGA whole", TgaFile(2, 4, 4, 24, 4 * 4 * 3), S_OK},
      {"run-length TGA with too few packets", TgaFile(10, 4096, 4096, 32, 100), D3DXERR_INVALIDDATA},
      // Found by fuzzing: 16-bit samples, bytes for 8-bit ones only.
      {"16-bit PPM cut short", Bytes("P6\n3 3\n55255\n" + std::string(27, '\x10')), D3DXERR_INVALIDDATA},
      {"16-bit PPM whole", Bytes("P6\n2 2\n55255\n" + std::string(24, '\x10')), S_OK},
      {"8-bit PPM whole", Bytes("P6\n2 2\n255\n" + std::string(12, '\x10')), S_OK},
      {"PPM with a comment", Bytes("P6 # made by hand\n2 2\n255\n" + std::string(12, '\x10')), S_OK},
      {"PPM side of ten digits", Bytes("P6\n7777777777 2\n255\n" + std::string(12, '\x10')), D3DXERR_INVALIDDATA},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(c.file.data(), uint32_t(c.file.size()), &info), c.expected) << c.what;
    EXPECT_EQ(D3DXDecodeImage(c.file.data(), uint32_t(c.file.size()), &image), c.expected) << c.what;
  }
  // Every kind the tests write still reads back whole; a cut BMP does not.
  auto device = testkit::MakeStateDevice(32, 32, false);
  // These files guard against the length checks being too strict: compressed kinds are much
  // smaller than width times height times depth and must not be refused for that.
  for (D3DXIMAGE_FILEFORMAT kind : {D3DXIFF_BMP, D3DXIFF_PNG, D3DXIFF_JPG}) {
    auto file = MakeImageFile(*device, kind, 64, 32);
    EXPECT_EQ(D3DXDecodeImage(file.data(), uint32_t(file.size()), &image), S_OK) << kind;
  }
  // A PNG chunk stating two gigabytes in a small file (found by fuzzing).
  auto png = MakeImageFile(*device, D3DXIFF_PNG, 8, 8);
  auto lying = png;
  // The 8-byte PNG signature and the 25-byte header chunk end at byte 33, where the next chunk's
  // big-endian length begins. Setting its top byte to 0x7F states at least 0x7F000000 bytes, about
  // 2.1 thousand million.
  lying[33] = 0x7F;  // the length of the chunk after the header
  EXPECT_EQ(D3DXDecodeImage(lying.data(), uint32_t(lying.size()), &image), D3DXERR_INVALIDDATA);
  auto bmp = MakeImageFile(*device, D3DXIFF_BMP, 64, 32);
  // A row here is 64 * 3 = 192 bytes with no padding, so cutting 64 bytes removes a third of one
  // row.
  EXPECT_EQ(D3DXDecodeImage(bmp.data(), uint32_t(bmp.size() - 64), &image), D3DXERR_INVALIDDATA);
}

TEST(D3DXImage, TexturesFromFilesStayWithinTheDevicesLimits) {
  // The Direct3D object is kept, so that the device can tell its caps.
  auto d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp;
  pp.BackBufferWidth = pp.BackBufferHeight = 32;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.Windowed = 1;
  std::shared_ptr<IDirect3DDevice9> device;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), S_OK);
  // A wide, one-row picture would make a cube of 8192-pixel faces with all
  // their levels: over 2 GB. It is refused before anything is allocated.
  auto wide = MakeImageFile(*device, D3DXIFF_PNG, 5000, 1);
  std::shared_ptr<IDirect3DCubeTexture9> cube;
  EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(device.get(), wide.data(), uint32_t(wide.size()), D3DX_DEFAULT,
                                                    D3DX_DEFAULT, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                    D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr, nullptr, &cube),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(cube, nullptr);
  // A 2D texture of it fits; a size asked beyond the caps is held to them.
  std::shared_ptr<IDirect3DTexture9> texture;
  // The width of 20000 lies beyond the device's limit, yet the call must succeed: an oversized
  // request is reduced, unlike the cube above, which is refused for its total memory.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device.get(), wide.data(), uint32_t(wide.size()), 20000, 1, 1, 0,
                                                D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_DEFAULT, 0,
                                                nullptr, nullptr, &texture),
            S_OK);
  D3DCAPS9 caps;
  ASSERT_EQ(device->GetDeviceCaps(&caps), S_OK);
  D3DSURFACE_DESC desc;
  texture->GetLevelDesc(0, &desc);
  // Compared with the caps the device reports, not with a fixed number, so the test still holds if
  // the limit changes.
  EXPECT_EQ(desc.Width, caps.MaxTextureWidth);
}

// One level as 32-bit ARGB whatever its stored format, DXT1 included. Rows follow each other
// without padding, so pixel (x, y) is at y * level width + x. The level must exist, as the results
// of the calls are not checked here.
std::vector<uint32_t> LevelPixels(IDirect3DTexture9& t, uint32_t level = 0) {
  std::shared_ptr<IDirect3DSurface9> s;
  t.GetSurfaceLevel(level, &s);
  std::vector<uint32_t> pixels;
  ReadSurfaceArgb(*s, &pixels);
  return pixels;
}

TEST(D3DXImage, TextureCreationSizesFiltersAndKeys) {
  auto device = testkit::MakeStateDevice(32, 32, false);
  // Neither 10 nor 6 is a power of two, so the rounding to 16 and 8 is visible on both sides.
  auto file = MakeImageFile(*device, D3DXIFF_PNG, 10, 6);
  D3DXIMAGE_INFO info;
  std::shared_ptr<IDirect3DTexture9> texture;
  // Default sizes round each side up to a power of two.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device.get(), file.data(), uint32_t(file.size()), D3DX_DEFAULT,
                                                D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                D3DX_DEFAULT, 0, &info, nullptr, &texture),
            S_OK);
  D3DSURFACE_DESC desc;
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 16u);
  EXPECT_EQ(desc.Height, 8u);
  // D3DFMT_UNKNOWN takes the format from the file, here a PNG without alpha.
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(info.Width, 10u);
  // Without a filter the image keeps its size in the top-left corner, the rest transparent black.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device.get(), file.data(), uint32_t(file.size()), 16, 16, 1, 0,
                                                D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0,
                                                nullptr, nullptr, &texture),
            S_OK);
  auto pixels = LevelPixels(*texture);
  // The image's last pixel, (9, 5), is still in place in the 16-wide level. The next two checks
  // look just past its right edge and just below its last row.
  EXPECT_EQ(pixels[5 * 16 + 9], Pattern(9, 5));
  EXPECT_EQ(pixels[5 * 16 + 10], 0u);
  EXPECT_EQ(pixels[6 * 16 + 0], 0u);
  // A filter scales the image over the whole level.
  auto flat = MakeImageFile(*device, D3DXIFF_PNG, 3, 3);
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device.get(), flat.data(), uint32_t(flat.size()), 6, 6, 1, 0,
                                                D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_DEFAULT, 0,
                                                nullptr, nullptr, &texture),
            S_OK);
  pixels = LevelPixels(*texture);
  // Doubling 3 x 3 to 6 x 6 makes a 2 x 2 group of each source pixel, so (5, 5) comes from (2, 2)
  // and (1, 1) from (0, 0).
  EXPECT_EQ(pixels[5 * 6 + 5], Pattern(2, 2));
  EXPECT_EQ(pixels[1 * 6 + 1], Pattern(0, 0));
  // The colour key turns matching pixels transparent black; mip levels follow.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device.get(), file.data(), uint32_t(file.size()), 16, 8, 0, 0,
                                                D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT,
                                                Pattern(0, 0), nullptr, nullptr, &texture),
            S_OK);
  // A mip count of 0 asks for the full chain: 16x8, 8x4, 4x2, 2x1 and 1x1.
  EXPECT_EQ(texture->GetLevelCount(), 5u);
  pixels = LevelPixels(*texture);
  // The key Pattern(0, 0) is 0xFF000000, opaque black. It is not 0, which the other calls pass for
  // no key; the match shows as the alpha byte dropping to zero.
  EXPECT_EQ(pixels[0], 0u);
  EXPECT_EQ(pixels[1], Pattern(1, 0));
  // Other formats are converted.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device.get(), file.data(), uint32_t(file.size()), 16, 8, 1, 0,
                                                D3DFMT_R5G6B5, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0,
                                                nullptr, nullptr, &texture),
            S_OK);
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
}

// A bitmap file field by field: a 40-byte info header, `gap` bytes between the
// headers and the rows, rows of `bits` per pixel padded to four bytes, filled
// with a byte pattern.
std::vector<uint8_t> BitmapBytes(uint32_t width, uint32_t rows, uint16_t bits, uint32_t gap, uint32_t compression) {
  // The row length rounded up to a multiple of four: at 24 bits, width 5 gives 15 and then 16,
  // width 2 gives 6 and then 8, and width 4 stays at 12.
  const size_t stride = (size_t(width) * bits / 8 + 3) & ~size_t(3);
  // 54 is the 14-byte file header plus the 40-byte info header. The vector has its full size from
  // the start, so the writes through `put` stay inside it.
  std::vector<uint8_t> file(54 + gap + stride * rows, 0);
  // Writes the low `n` bytes of `v` at a fixed position, lowest byte first, as bitmap headers
  // require.
  auto put = [&file](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) file[at + i] = uint8_t(v >> (8 * i));
  };
  file[0] = 'B', file[1] = 'M';
  put(2, uint32_t(file.size()), 4);
  // The offset of the pixel rows. It must include the gap, or a reader would take the gap bytes
  // for pixels.
  put(10, 54 + gap, 4);
  put(14, 40, 4);
  put(18, width, 4);
  // A positive height means that the rows are stored from the bottom up.
  put(22, rows, 4);
  put(26, 1, 2);
  put(28, bits, 2);
  put(30, compression, 4);
  put(34, uint32_t(stride * rows), 4);
  // The padding bytes are filled too, so a reader that takes padding for pixels gets wrong
  // colours. The i / 13 term keeps the pattern from simply repeating after 256 bytes.
  for (size_t i = 54 + gap; i < file.size(); ++i) file[i] = uint8_t(i * 7 + i / 13);
  return file;
}

// Plain 24-bit bitmaps (the snapshots' kind) are read without the general
// decoder; the pixels, and which files are refused, stay the decoder's.
TEST(D3DXImage, PlainBitmapsDecodeAsTheGeneralDecoderDoes) {
  struct Case {
    const char* name;
    uint32_t width, height;
    uint16_t bits;
    uint32_t gap, compression;
  };
  const Case cases[] = {
      {"bottom-up, rows padded by one byte", 5, 4, 24, 0, 0},
      {"bottom-up, rows padded by two bytes", 2, 3, 24, 0, 0},
      {"bottom-up, rows padded by three bytes", 1, 2, 24, 0, 0},
      {"bottom-up, rows not padded", 4, 3, 24, 0, 0},
      {"one pixel", 1, 1, 24, 0, 0},
      {"a gap before the rows", 4, 4, 24, 4, 0},
      {"32 bits", 3, 3, 32, 0, 0},
      {"bit fields", 3, 3, 24, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = BitmapBytes(c.width, c.height, c.bits, c.gap, c.compression);
    int w = 0, h = 0, comp = 0;
    // stb_image is the reference: whatever it accepts or refuses is the expected answer. Asking
    // for 4 channels gives RGBA bytes even for a 24-bit file, and null means it refused.
    stbi_uc* reference = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &comp, 4);
    D3DXDecodedImage image;
    const HRESULT hr = D3DXDecodeImage(file.data(), uint32_t(file.size()), &image);
    // If the reference refuses the file, our decoder must too. There are no pixels to compare or
    // free, so the loop goes on to the next case.
    if (!reference) {
      EXPECT_TRUE(FAILED(hr));
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(image.faces.size(), 1u);
    // The counts must agree before the loop below, which indexes the reference by the size of our
    // own result.
    ASSERT_EQ(image.faces[0].size(), size_t(w) * h);
    EXPECT_EQ(image.info.Width, uint32_t(w));
    EXPECT_EQ(image.info.Height, uint32_t(h));
    for (size_t i = 0; i < image.faces[0].size(); ++i) {
      const stbi_uc* p = reference + 4 * i;
      // stb_image orders the bytes red, green, blue, alpha, while the decoded image packs them as
      // ARGB in one word, so the first and third bytes change places.
      const uint32_t want = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      ASSERT_EQ(image.faces[0][i], want) << "pixel " << i;
    }
    stbi_image_free(reference);
  }
}

// Without a filter the image is written into the level as it is, clipped to
// the level, keyed, the rest transparent black in the level's format: every
// pixel of the level is checked, for each format, growing and clipping sides.
TEST(D3DXImage, UnfilteredImagesFillTheWholeLevel) {
  struct Case {
    const char* name;
    D3DXIMAGE_FILEFORMAT kind;
    bool alpha;
    // When the level is larger than the image the rest is padding; when it is smaller the image is
    // cut. 12 x 3 into 8 x 8 does both: four columns are lost and five rows are padded.
    uint32_t imageW, imageH, levelW, levelH;
    D3DFORMAT format;
    bool keyed;
  };
  const Case cases[] = {
      {"bitmap into a taller level", D3DXIFF_BMP, false, 16, 9, 16, 16, D3DFMT_X8R8G8B8, false},
      {"bitmap into a wider and taller level", D3DXIFF_BMP, false, 10, 6, 16, 8, D3DFMT_X8R8G8B8, false},
      {"alpha into a larger level", D3DXIFF_PNG, true, 5, 3, 8, 4, D3DFMT_A8R8G8B8, false},
      {"clipped on both sides", D3DXIFF_PNG, true, 12, 10, 8, 4, D3DFMT_A8R8G8B8, false},
      {"clipped on one side, padded on the other", D3DXIFF_BMP, false, 12, 3, 8, 8, D3DFMT_A8R8G8B8, false},
      {"keyed with padding", D3DXIFF_BMP, false, 6, 5, 8, 8, D3DFMT_A8R8G8B8, true},
      {"keyed, same size", D3DXIFF_PNG, false, 8, 4, 8, 4, D3DFMT_X8R8G8B8, true},
      {"sixteen bits", D3DXIFF_BMP, false, 6, 5, 8, 8, D3DFMT_R5G6B5, false},
      {"four bits with alpha", D3DXIFF_PNG, true, 7, 3, 8, 4, D3DFMT_A4R4G4B4, true},
  };
  auto device = testkit::MakeStateDevice(32, 32, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = MakeImageFile(*device, c.kind, c.imageW, c.imageH, c.alpha);
    // Pattern(1, 1) is 0xFF283C14, and 0 means no key. The key is compared with its alpha: in the
    // four-bit case pixel (1, 1) has alpha 50, so it does not match and must keep its colour.
    const uint32_t key = c.keyed ? Pattern(1, 1) : 0;
    std::shared_ptr<IDirect3DTexture9> texture;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device.get(), file.data(), uint32_t(file.size()), c.levelW,
                                                  c.levelH, 1, 0, c.format, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                  D3DX_DEFAULT, key, nullptr, nullptr, &texture),
              S_OK);
    // The level's bytes, padding included, against each expected pixel in the level's format.
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    const uint32_t bytesPerPixel = FormatBytesPerPixel(c.format);
    for (uint32_t y = 0; y < c.levelH; ++y)
      for (uint32_t x = 0; x < c.levelW; ++x) {
        // Zero stays the expected value for a position outside the image, which is how the padding
        // gets checked.
        uint32_t want = 0;
        if (x < c.imageW && y < c.imageH)
          want = c.alpha ? (Pattern(x, y) & 0x00FFFFFF) | (x * 50) << 24 : Pattern(x, y);
        // The key is applied to the full 8-bit colour, before the conversion below. In a 16-bit
        // format several colours become one, so keying after the conversion could remove pixels
        // that did not match.
        if (c.keyed && want == key) want = 0;
        // Four bytes hold one pixel of the widest format in the table. The comparison covers only
        // `bytesPerPixel` of them, as a 16-bit format fills just two.
        uint8_t stored[4] = {};
        ASSERT_TRUE(ConvertRowFromArgb(c.format, &want, 1, stored));
        // Rows are found through the pitch, since a locked level's rows may be longer than width
        // times pixel size.
        const uint8_t* got = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch + x * bytesPerPixel;
        ASSERT_EQ(std::memcmp(got, stored, bytesPerPixel), 0) << "at " << x << "," << y << std::hex << " want "
                                                              << want;
      }
    texture->UnlockRect(0);
  }
}

TEST(D3DXImage, CubeTexturesAndSurfaceLoads) {
  auto device = testkit::MakeStateDevice(32, 32, false);
  auto file = MakeImageFile(*device, D3DXIFF_PNG, 4, 4);
  std::shared_ptr<IDirect3DCubeTexture9> cube;
  ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(device.get(), file.data(), uint32_t(file.size()), D3DX_DEFAULT, 1,
                                                    0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT,
                                                    0, nullptr, nullptr, &cube),
            S_OK);
  // The faces are checked one by one at (2, 3), an off-diagonal pixel, so an image turned on its
  // side would be noticed.
  for (uint32_t f = 0; f < 6; ++f) {
    std::shared_ptr<IDirect3DSurface9> s;
    cube->GetCubeMapSurface(D3DCUBEMAP_FACES(f), 0, &s);
    std::vector<uint32_t> pixels;
    ReadSurfaceArgb(*s, &pixels);
    EXPECT_EQ(pixels[3 * 4 + 2], Pattern(2, 3)) << f;
  }
  std::shared_ptr<IDirect3DTexture9> target;
  D3DXCreateTexture(device.get(), 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &target);
  std::shared_ptr<IDirect3DSurface9> level;
  target->GetSurfaceLevel(0, &level);
  // Right and bottom are exclusive, so this is a 4 x 4 area, exactly the image's size. Image pixel
  // (0, 0) lands on (2, 2) and (3, 3) on (5, 5).
  RECT dest{2, 2, 6, 6};
  ASSERT_EQ(D3DXLoadSurfaceFromFileInMemory(level.get(), nullptr, &dest, file.data(), uint32_t(file.size()), nullptr,
                                            D3DX_FILTER_NONE, 0, nullptr),
            S_OK);
  auto pixels = LevelPixels(*target);
  EXPECT_EQ(pixels[2 * 8 + 2], Pattern(0, 0));
  EXPECT_EQ(pixels[5 * 8 + 5], Pattern(3, 3));
  // Outside the rectangle the level must still read as zero, the state the test expects of a newly
  // created texture.
  EXPECT_EQ(pixels[0], 0u);
  // Surface to surface, whole and scaled.
  std::shared_ptr<IDirect3DTexture9> copy;
  D3DXCreateTexture(device.get(), 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy);
  std::shared_ptr<IDirect3DSurface9> copyLevel;
  copy->GetSurfaceLevel(0, &copyLevel);
  // Null rectangles mean the whole of both surfaces, so 8 x 8 is reduced to 4 x 4.
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(copyLevel.get(), nullptr, nullptr, level.get(), nullptr, nullptr,
                                       D3DX_FILTER_POINT, 0),
            S_OK);
  pixels = LevelPixels(*copy);
  // The neighbour (3, 3) holds Pattern(1, 1), so this also fixes which pixel of the 2 x 2 group
  // the point filter picks: the upper left.
  EXPECT_EQ(pixels[1 * 4 + 1], Pattern(0, 0));  // (2,2) of the 8×8, halved
}

// A DDS file of one DXT1 level, 8 × 4 (two blocks), written field by field.
std::vector<uint8_t> MakeDxt1Dds() {
  std::vector<uint8_t> f;
  // Appends one 32-bit field, low byte first. The calls must keep the order of the DDS header,
  // because a field's position is given only by what was written before it.
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * i)));
  };
  put(0x20534444);  // "DDS "
  put(124);
  put(0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);
  put(4);   // height
  put(8);   // width
  // Two blocks of 8 bytes each.
  put(16);  // linear size
  put(0);
  put(1);
  for (int i = 0; i < 11; ++i) put(0);
  put(32);
  put(0x4);  // four-character code
  put(D3DFMT_DXT1);
  for (int i = 0; i < 5; ++i) put(0);
  put(0x1000);
  // These fields complete the header: 32 fields of four bytes, or 128 bytes with the magic. The
  // blocks start there, and the test below relies on that offset.
  for (int i = 0; i < 4; ++i) put(0);
  // Block 1: all red; block 2: all blue.
  const uint8_t red[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
  const uint8_t blue[8] = {0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
  f.insert(f.end(), red, red + 8);
  f.insert(f.end(), blue, blue + 8);
  return f;
}

TEST(D3DXImage, DxtFilesKeepTheirBlocks) {
  auto device = testkit::MakeStateDevice(32, 32, false);
  auto dds = MakeDxt1Dds();
  D3DXIMAGE_INFO info;
  ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(dds.data(), uint32_t(dds.size()), &info), S_OK);
  EXPECT_EQ(info.Format, D3DFMT_DXT1);
  EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
  std::shared_ptr<IDirect3DTexture9> texture;
  // The NONPOW2 default takes the file's size without rounding, and the unknown format keeps DXT1,
  // so the blocks can go in unchanged.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device.get(), dds.data(), uint32_t(dds.size()), D3DX_DEFAULT_NONPOW2,
                                                D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
            S_OK);
  D3DSURFACE_DESC desc;
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_DXT1);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  // A level four pixels high is a single row of blocks, so its 16 bytes lie together and can be
  // compared in one go with the file's data after the 128-byte header.
  EXPECT_EQ(std::memcmp(locked.pBits, dds.data() + 128, 16), 0);
  texture->UnlockRect(0);
  auto pixels = LevelPixels(*texture);
  EXPECT_EQ(pixels[0], 0xFFFF0000u);
  // Pixel (7, 3) is the last one of the right-hand block, while the check before it reads the
  // first one of the left-hand block.
  EXPECT_EQ(pixels[3 * 8 + 7], 0xFF0000FFu);
  // Into another format the blocks are decoded.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device.get(), dds.data(), uint32_t(dds.size()), 8, 4, 1, 0,
                                                D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0,
                                                nullptr, nullptr, &texture),
            S_OK);
  // Column 4 is where the second block begins, so blue here shows that the blocks were decoded in
  // the right order.
  EXPECT_EQ(LevelPixels(*texture)[4], 0xFF0000FFu);
}

TEST(D3DXImage, SaveSurfaceToAFile) {
  auto device = testkit::MakeStateDevice(32, 32, false);
  std::shared_ptr<IDirect3DSurface9> surface;
  device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr);
  std::vector<uint32_t> pixels(16, 0xFF123456);
  WriteSurfaceArgb(*surface, pixels.data());
  auto path = testkit::MakeTempFolder("save") / "Shot.png";
  // The edges on the right and bottom are exclusive: 3 - 1 = 2 wide and 4 - 1 = 3 high, the size
  // the saved file must state.
  RECT part{1, 1, 3, 4};
  ASSERT_EQ(D3DXSaveSurfaceToFileA(path.string().c_str(), D3DXIFF_PNG, surface.get(), nullptr, &part), S_OK);
  std::string bytes = testkit::ReadBytes(path);
  D3DXIMAGE_INFO info;
  ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), uint32_t(bytes.size()), &info), S_OK);
  EXPECT_EQ(info.Width, 2u);
  EXPECT_EQ(info.Height, 3u);
  // The right edge, 5, lies one past the 4-pixel surface. Such a rectangle is refused, not
  // clipped.
  RECT outside{0, 0, 5, 1};
  EXPECT_EQ(D3DXSaveSurfaceToFileA(path.string().c_str(), D3DXIFF_PNG, surface.get(), nullptr, &outside),
            D3DERR_INVALIDCALL);
  // HDR is refused as a kind for saving, with the same error as a bad rectangle.
  EXPECT_EQ(D3DXSaveSurfaceToFileA(path.string().c_str(), D3DXIFF_HDR, surface.get(), nullptr, nullptr),
            D3DERR_INVALIDCALL);
  // A texture saves its top level.
  std::shared_ptr<IDirect3DTexture9> texture;
  // A mip count of 0 gives the texture smaller levels as well, the next one 4 pixels wide, so a
  // saved width of 8 can only come from the top level.
  D3DXCreateTexture(device.get(), 8, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture);
  std::vector<uint8_t> bmp;
  ASSERT_EQ(D3DXSaveTextureToFileInMemory(&bmp, D3DXIFF_BMP, texture.get(), nullptr), S_OK);
  ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bmp.data(), uint32_t(bmp.size()), &info), S_OK);
  EXPECT_EQ(info.Width, 8u);
  EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
}

}  // namespace
