// Textures, surfaces and buffers in memory: LockRect in every listed format,
// DXT decoding, sub-rectangles, mip levels, buffer bounds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/d3d9/Device.h"
#include "tests/testkit/StateDevice.h"

namespace {

// Creates textures, surfaces and buffers on small test devices, writes into them through locks or
// fills, and compares what comes back with values worked out by hand. Pixel checks mostly pass
// through ReadSurfaceArgb, which hands back A8R8G8B8 whatever the stored format, so one expected
// value covers both the write and the read. Tests that need a device make their own, so no lock or
// binding carries over between them. ASSERT guards steps whose result later lines depend on, and
// EXPECT covers the rest.
TEST(D3D9Resources, EveryListedFormatLocksAndConvertsAsExpected) {
  struct Row {
    D3DFORMAT format;
    uint32_t bytesPerPixel;
    uint32_t in;        // A8R8G8B8 written
    uint32_t expected;  // A8R8G8B8 read back after the round trip
  };
  // The expected values show what each format loses. A4R4G4B4 keeps four bits a channel and
  // repeats them on reading, so alpha 0x80 becomes 8 and then 0x88. A1R5G5B5 splits alpha between
  // 0x7F (reads 0x00) and 0x80 (reads 0xFF). Formats without alpha read back opaque, and A8 reads
  // back with black colour.
  const Row rows[] = {
      {D3DFMT_A8R8G8B8, 4, 0x80112233, 0x80112233},
      {D3DFMT_X8R8G8B8, 4, 0x80112233, 0xFF112233},
      {D3DFMT_A4R4G4B4, 2, 0x80FF7711, 0x88FF7711},
      {D3DFMT_R5G6B5, 2, 0x12FF0000, 0xFFFF0000},
      {D3DFMT_A1R5G5B5, 2, 0x80FFFFFF, 0xFFFFFFFF},
      {D3DFMT_A1R5G5B5, 2, 0x7F00FF00, 0x0000FF00},
      {D3DFMT_A8L8, 2, 0x40FFFFFF, 0x40FFFFFF},
      {D3DFMT_A4L4, 1, 0xF0FFFFFF, 0xFFFFFFFF},
      {D3DFMT_L8, 1, 0x00808080, 0xFF808080},
      {D3DFMT_A8, 1, 0x7F123456, 0x7F000000},
  };
  auto device = testkit::MakeStateDevice(32, 32, false);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.format);
    std::shared_ptr<IDirect3DTexture9> texture;
    ASSERT_EQ(device->CreateTexture(4, 2, 1, 0, row.format, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
    // Rows are packed without padding: four R5G6B5 texels give a pitch of 8 bytes.
    EXPECT_EQ(locked.Pitch, int32_t(4 * row.bytesPerPixel));
    // Only the first texel is written, so pixels[0] is the only one compared below.
    EXPECT_TRUE(ConvertRowFromArgb(row.format, &row.in, 1, static_cast<uint8_t*>(locked.pBits)));
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    // The refused second lock leaves the first one in force, so this single unlock still succeeds.
    ASSERT_EQ(texture->UnlockRect(0), S_OK);
    std::shared_ptr<IDirect3DSurface9> surface;
    texture->GetSurfaceLevel(0, &surface);
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(ReadSurfaceArgb(*surface, &pixels));
    EXPECT_EQ(pixels[0], row.expected) << std::hex << pixels[0];
  }
}

TEST(D3D9Resources, DepthFormatsMakeDepthSurfacesOnly) {
  auto device = testkit::MakeStateDevice(32, 32, false);
  std::shared_ptr<IDirect3DSurface9> depth;
  for (D3DFORMAT f : {D3DFMT_D16, D3DFMT_D24S8}) {
    ASSERT_EQ(device->CreateDepthStencilSurface(16, 16, f, D3DMULTISAMPLE_NONE, 0, 1, &depth, nullptr), S_OK);
    D3DSURFACE_DESC desc;
    depth->GetDesc(&desc);
    EXPECT_EQ(desc.Format, f);
    // The creating call takes no usage argument; the surface reports depth-stencil usage by
    // itself.
    EXPECT_EQ(desc.Usage, D3DUSAGE_DEPTHSTENCIL);
    EXPECT_EQ(device->SetDepthStencilSurface(depth), S_OK);
  }
  std::shared_ptr<IDirect3DTexture9> texture;
  // The same D16 that works for a depth surface is refused for a plain managed texture.
  EXPECT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_D16, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_INVALIDCALL);
}

TEST(D3D9Resources, LockedRectanglesAndMipLevels) {
  auto device = testkit::MakeStateDevice(32, 32, false);
  std::shared_ptr<IDirect3DTexture9> texture;
  // A level count of 0 asks for the whole chain down to 1x1.
  ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
  EXPECT_EQ(texture->GetLevelCount(), 4u);  // 8x4, 4x2, 2x1, 1x1
  D3DSURFACE_DESC desc;
  texture->GetLevelDesc(2, &desc);
  EXPECT_EQ(desc.Width, 2u);
  EXPECT_EQ(desc.Height, 1u);
  // Right and bottom are exclusive, so this covers columns 2 and 3 of rows 1 and 2.
  RECT r{2, 1, 4, 3};
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, &r, 0), S_OK);
  // pBits points at the rectangle's own corner, not at the start of the level, so row[0] is texel
  // (2, 1), index 10 in the full 8-wide image.
  auto* row = static_cast<uint32_t*>(locked.pBits);
  row[0] = 0xFFABCDEF;
  texture->UnlockRect(0);
  std::shared_ptr<IDirect3DSurface9> surface;
  texture->GetSurfaceLevel(0, &surface);
  std::vector<uint32_t> pixels;
  ReadSurfaceArgb(*surface, &pixels);
  EXPECT_EQ(pixels[1 * 8 + 2], 0xFFABCDEFu);
  std::shared_ptr<IDirect3DTexture9> huge;
  // At 4 bytes a texel this needs 2^34 bytes, which is 0 when cut to 32 bits, so the size has to
  // be checked before such a product is used.
  EXPECT_EQ(device->CreateTexture(65536, 65536, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &huge, nullptr),
            D3DERR_INVALIDCALL);
  // Right edge 9 passes the width of 8. The texture is unlocked by now, so the refusal comes from
  // the rectangle and not from a lock still held.
  RECT outside{6, 0, 9, 1};
  EXPECT_EQ(texture->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
  // The lower levels average the upper ones.
  std::vector<uint32_t> white(32, 0xFFFFFFFF);
  WriteSurfaceArgb(*surface, white.data());
  // Level 0 was just filled with 8 x 4 = 32 white pixels. Level 3 is the single 1x1 texel at the
  // end of the chain, so it turns white only if the levels between were filled too.
  texture->GenerateMipSubLevels();
  texture->GetSurfaceLevel(3, &surface);
  ReadSurfaceArgb(*surface, &pixels);
  EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
}

TEST(D3D9Resources, DxtBlocksDecode) {
  // DXT1: colour 0 pure red, colour 1 pure blue, indices 0,1,2,3 on the first row.
  const uint8_t dxt1[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00};
  uint32_t out[16];
  // The colours are little-endian R5G6B5, 0xF800 and 0x001F. Because the first is larger, the
  // block has four colours and no transparent one. Index byte 0xE4 is 11 10 01 00 in bits, and the
  // lowest pair belongs to the leftmost texel.
  ASSERT_TRUE(DecodeBlocks(D3DFMT_DXT1, dxt1, sizeof dxt1, 4, 4, out));
  EXPECT_EQ(out[0], 0xFFFF0000u);
  EXPECT_EQ(out[1], 0xFF0000FFu);
  // Index 2 mixes two parts of colour 0 with one of colour 1: red 2 x 255 / 3 = 170 (0xAA), blue
  // 255 / 3 = 85 (0x55).
  EXPECT_EQ(out[2], 0xFFAA0055u);  // two thirds red
  // Texel 4 starts the second row, whose index byte is 0, so it takes colour 0.
  EXPECT_EQ(out[4], 0xFFFF0000u);
  // DXT5: alpha 255 and 0 with index 1 (alpha 0) for every texel, colour white.
  uint8_t dxt5[16] = {255, 0, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  ASSERT_TRUE(DecodeBlocks(D3DFMT_DXT5, dxt5, sizeof dxt5, 4, 4, out));
  // Alpha 0 leaves the colour white: the decoder does not multiply colour by alpha.
  EXPECT_EQ(out[0], 0x00FFFFFFu);
  // One 4x4 DXT5 block takes 16 bytes, and only 8 are offered.
  EXPECT_FALSE(DecodeBlocks(D3DFMT_DXT5, dxt5, 8, 4, 4, out));  // too short
  auto device = testkit::MakeStateDevice(32, 32, false);
  std::shared_ptr<IDirect3DTexture9> texture;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
  EXPECT_EQ(locked.Pitch, 16);  // two blocks of 8 bytes
  texture->UnlockRect(0);
}

TEST(D3D9Resources, BuffersLockWithinTheirBytes) {
  auto device = testkit::MakeStateDevice(32, 32, false);
  std::shared_ptr<IDirect3DVertexBuffer9> vb;
  ASSERT_EQ(device->CreateVertexBuffer(32, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr), S_OK);
  void* data = nullptr;
  // 16 + 32 = 48 bytes would pass the end of the 32-byte buffer.
  EXPECT_EQ(vb->Lock(16, 32, &data, 0), D3DERR_INVALIDCALL);
  // Size 0 locks from the offset to the end, here the 16 bytes that the memset fills.
  ASSERT_EQ(vb->Lock(16, 0, &data, 0), S_OK);
  std::memset(data, 1, 16);
  EXPECT_EQ(vb->Unlock(), S_OK);
  EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
  std::shared_ptr<IDirect3DIndexBuffer9> ib;
  // An index buffer takes index formats only; a colour format is refused.
  EXPECT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &ib, nullptr), D3DERR_INVALIDCALL);
  ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), S_OK);
  D3DINDEXBUFFER_DESC desc;
  ib->GetDesc(&desc);
  EXPECT_EQ(desc.Size, 12u);
  // Drawing past the end of a bound buffer is refused.
  device->SetFVF(D3DFVF_XYZ);
  device->SetStreamSource(0, vb, 0, 12);
  // Draws outside a scene fail with the same code, so the scene must be open for the refusals
  // below to say anything about bounds.
  device->BeginScene();
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // 36 bytes > 32
  device->SetIndices(ib);
  // The buffer holds six 16-bit indices; start 4 plus 3 for one triangle makes 7.
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 2, 4, 1), D3DERR_INVALIDCALL);
  // Three triangles need 9 indices, again more than six.
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 2, 0, 3), D3DERR_INVALIDCALL);
  // Three indices fit, and the two declared vertices take 24 of the 32 bytes.
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 2, 0, 1), S_OK);
  device->EndScene();
}

// A level made after another of the same size was dropped starts blank: the
// dropped level's memory may be used again, never its pixels.
TEST(D3D9Resources, NewLevelsStartBlankAfterDroppedOnes) {
  auto device = testkit::MakeStateDevice(32, 32, false);
  for (const D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5}) {
    SCOPED_TRACE(format);
    // The texture is released at the end of each round, so from the second round on a level of the
    // same size can land in memory just dropped.
    for (int round = 0; round < 3; ++round) {
      std::shared_ptr<IDirect3DTexture9> texture;
      ASSERT_EQ(device->CreateTexture(256, 256, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
      D3DLOCKED_RECT locked;
      ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
      const auto* bytes = static_cast<const uint8_t*>(locked.pBits);
      const size_t size = size_t(locked.Pitch) * 256;
      EXPECT_EQ(std::count(bytes, bytes + size, uint8_t(0)), ptrdiff_t(size)) << "round " << round;
      // Leaves a non-zero pattern behind, so memory reused without blanking would fail the zero
      // count in the next round.
      std::memset(locked.pBits, 0xA5, size);
      ASSERT_EQ(texture->UnlockRect(0), S_OK);
    }
  }
}

// The row converters of the common formats over rows longer than a pixel.
TEST(D3D9Resources, RowsConvertEachPixelInPlace) {
  const uint32_t row[5] = {0x80112233, 0x00FFFFFF, 0xFF000000, 0x12345678, 0};
  struct Expected {
    D3DFORMAT format;
    uint32_t bytesPerPixel;
    std::vector<uint8_t> bytes;
  };
  // Bytes are in memory order, lowest first: 0x80112233 is stored as 33 22 11 80. X8R8G8B8 writes
  // 0xFF in place of the source alpha, and R8G8B8 drops that byte, so its five pixels take 15
  // bytes.
  const Expected cases[] = {
      {D3DFMT_A8R8G8B8, 4, {0x33, 0x22, 0x11, 0x80, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF,
                            0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00}},
      {D3DFMT_X8R8G8B8, 4, {0x33, 0x22, 0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF,
                            0x78, 0x56, 0x34, 0xFF, 0x00, 0x00, 0x00, 0xFF}},
      {D3DFMT_R8G8B8, 3, {0x33, 0x22, 0x11, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x78, 0x56, 0x34, 0x00, 0x00, 0x00}},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.format);
    // One extra 0xEE byte follows the row, to catch a converter that writes too far.
    std::vector<uint8_t> out(5 * c.bytesPerPixel + 1, 0xEE);
    ASSERT_TRUE(ConvertRowFromArgb(c.format, row, 5, out.data()));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.bytes);
    EXPECT_EQ(out.back(), 0xEE);  // nothing past the row
  }
  uint8_t none = 0;
  // A format with no converter is reported by the return value.
  EXPECT_FALSE(ConvertRowFromArgb(D3DFMT_UNKNOWN, row, 1, &none));
}

TEST(D3D9Resources, MemoryCopiesBetweenSurfaces) {
  auto device = testkit::MakeStateDevice(32, 32, false);
  std::shared_ptr<IDirect3DSurface9> sys, target;
  device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr);
  device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &target, nullptr);
  // Covers columns 1 and 2 of rows 1 and 2 in the 4x4 target.
  RECT r{1, 1, 3, 3};
  ASSERT_EQ(device->ColorFill(target.get(), &r, 0xFF00FF00), S_OK);
  // The fill is checked in the system-memory copy, so this step has to work as well. Both surfaces
  // share size and format.
  ASSERT_EQ(device->GetRenderTargetData(target.get(), sys.get()), S_OK);
  std::vector<uint32_t> pixels;
  ReadSurfaceArgb(*sys, &pixels);
  // Index 5 is row 1, column 1, the first filled pixel. Index 0 lies outside the rectangle and
  // keeps the blank start value.
  EXPECT_EQ(pixels[5], 0xFF00FF00u);
  EXPECT_EQ(pixels[0], 0u);
  EXPECT_EQ(device->ColorFill(sys.get(), nullptr, 0), D3DERR_INVALIDCALL);  // not the default pool
}

}  // namespace
