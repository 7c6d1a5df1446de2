// D3DTexture: sizes of file textures, sharing by path, the format fallback
// chain, TextureReduction, failures, the texture file cache and drawing.

#include <filesystem>
#include <thread>

#include "tests/app/dx/DxFixture.h"

namespace {

// Checks how textures are loaded, shared, cached and drawn, using small pictures that the tests
// write into the program's image folder. A test loads them through LoadTexture, CreateTexture or
// GetImageData and then reads the texture's fields, its pixels, the texture list or the log. Some
// tests change global settings such as TextureReduction and the file cache's switch and limit, so
// each one counts on starting from the defaults. Files are deleted on purpose in the cache test,
// to prove where the data came from.
class TextureTest : public DxTest {
 protected:
  void SetUp() override {
    DxTest::SetUp();
    ASSERT_EQ(SetDevice(), S_OK);
  }
};

TEST_F(TextureTest, ImageOf100x60GivesA128SquareWithItsUsedSize) {
  std::string path = WriteImage("Pic.png", 100, 60);
  D3DTexture* t = nullptr;
  ASSERT_EQ(LoadTexture(path.c_str(), &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0), S_OK);
  ASSERT_NE(t, nullptr);
  // The sides become a power of two and equal: 100 rounds up to 128, and the height of 60 follows
  // it to 128. The used size keeps the picture's own 100 by 60.
  EXPECT_EQ(t->TextureWidth, 128u);
  EXPECT_EQ(t->TextureHeight, 128u);
  EXPECT_EQ(t->UsedWidth, 100u);
  EXPECT_EQ(t->UsedHeight, 60u);
  EXPECT_EQ(t->ImageWidth, 100u);
  EXPECT_EQ(t->ImageHeight, 60u);
  EXPECT_EQ(t->Name, "Pic.png");
  EXPECT_EQ(t->Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(t->Filter, D3DX_FILTER_NONE);
  std::shared_ptr<IDirect3DSurface9> level;
  t->Texture2D()->GetSurfaceLevel(0, &level);
  std::vector<uint32_t> pixels;
  ReadSurfaceArgb(*level, &pixels);
  // Rows are 128 pixels wide, so this is column 99 of row 59, the last pixel of the picture. The
  // next check takes the first pixel of row 60, just below it, which stays zero.
  EXPECT_EQ(pixels[59 * 128 + 99], 0xFF336699u);
  EXPECT_EQ(pixels[60 * 128], 0u);
  t->Release();
}

TEST_F(TextureTest, LoadsOfOnePathInAnotherCaseShareOneTexture) {
  std::string path = WriteImage("Share.png", 8, 8);
  std::string upper = (testkit::ProgramFolder() / "IMAGE" / "SHARE.PNG").string();
  D3DTexture *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(LoadTexture(path.c_str(), &a, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0), S_OK);
  ASSERT_EQ(LoadTexture(upper.c_str(), &b, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0), S_OK);
  EXPECT_EQ(a, b);
  // Both loads returned the same object, and each owns one reference that has to be released.
  EXPECT_EQ(a->RefCount(), 2);
  ASSERT_EQ(LoadTexture(upper.c_str(), &c, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0), S_OK);
  EXPECT_NE(c, a);  // flag bit 0 asks for a copy
  // Both a and c carry this path, and the search without flags gives the shared one. It adds no
  // reference, as the two releases below are enough to remove a.
  EXPECT_EQ(FindTexture(upper.c_str(), 0, D3DFMT_UNKNOWN, D3DX_FILTER_NONE), a);
  // Filter and format belong to the match: the same path with another filter or format finds
  // nothing.
  EXPECT_EQ(FindTexture(path.c_str(), 0, D3DFMT_UNKNOWN, D3DX_FILTER_LINEAR), nullptr);
  EXPECT_EQ(FindTexture(path.c_str(), 0, D3DFMT_R5G6B5, D3DX_FILTER_NONE), nullptr);
  EXPECT_EQ(D3DTextureList().Count(), 2u);
  a->Release();
  EXPECT_EQ(D3DTextureList().Count(), 2u);
  b->Release();
  EXPECT_EQ(D3DTextureList().Count(), 1u);
  {
    // A holder drops the reference it owns.
    c->AddRef();
    // The holder takes over the reference added just before without adding its own: the count is 2
    // inside the block and 1 after it.
    D3DTextureHolder holder(c);
    EXPECT_EQ(c->RefCount(), 2);
  }
  EXPECT_EQ(c->RefCount(), 1);
  // Destroying the application drops what is left.
  c->AddRef();
  DestroyD3DApplication();
  EXPECT_EQ(D3DTextureList().Count(), 0u);
}

TEST_F(TextureTest, FormatFallbackChainOnADeviceThatRefusesA8R8G8B8) {
  std::string path = WriteImage("Fall.png", 8, 8);
  struct Row {
    std::vector<D3DFORMAT> refused;
    D3DFORMAT expected;  // UNKNOWN: creation fails
  };
  // Each row refuses one format more and so moves one step along the chain: A8R8G8B8, A4R4G4B4,
  // X8R8G8B8, R5G6B5, then failure.
  const Row rows[] = {{{D3DFMT_A8R8G8B8}, D3DFMT_A4R4G4B4},
                      {{D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, D3DFMT_X8R8G8B8},
                      {{D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_X8R8G8B8}, D3DFMT_R5G6B5},
                      {{D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}, D3DFMT_UNKNOWN}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.refused.size());
    // The whole set is replaced for each row, so refusals do not pile up from one row to the next.
    D3dapp->D3D->refusedFormats_ = std::set<uint32_t>(row.refused.begin(), row.refused.end());
    testkit::ResetLog();
    D3DTexture* t = nullptr;
    // Flag 1 asks for a copy, so no existing texture can answer the load and the format is chosen
    // afresh.
    HRESULT hr = LoadTexture(path.c_str(), &t, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0);
    if (row.expected == D3DFMT_UNKNOWN) {
      EXPECT_EQ(hr, D3DERR_NOTAVAILABLE);
      EXPECT_EQ(t, nullptr);
      EXPECT_NE(testkit::LogText().find("D3DTexture::Create(memory): D3DERR_NOTAVAILABLE\r\n"), std::string::npos)
          << testkit::LogText();
    } else {
      ASSERT_EQ(hr, S_OK);
      EXPECT_EQ(t->Format, row.expected);
      D3DSURFACE_DESC desc;
      // The Direct3D texture's own description is read too, so that the Format field cannot drift
      // from what was really created.
      t->texture_->GetLevelDesc(0, &desc);
      EXPECT_EQ(desc.Format, row.expected);
      t->Release();
    }
  }
}

TEST_F(TextureTest, TextureReductionTwoHalvesTheImageWithALinearFilter) {
  std::string path = WriteImage("Big.png", 1000, 500);
  TextureReduction = 2;
  D3DTexture* t = nullptr;
  ASSERT_EQ(LoadTexture(path.c_str(), &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0), S_OK);
  // A width of 1000 would round up to 1024; a reduction of 2 leaves 512.
  EXPECT_EQ(t->TextureWidth, 512u);
  EXPECT_EQ(t->TextureHeight, 512u);
  // The load asked for no filter, but shrinking the picture needs one.
  EXPECT_EQ(t->Filter, D3DX_FILTER_LINEAR);
  // The expected used size is the picture's size capped at the texture's: 1000 becomes 512, while
  // 500 fits and stays.
  EXPECT_EQ(t->UsedWidth, 512u);
  EXPECT_EQ(t->UsedHeight, 500u);
  EXPECT_EQ(t->ImageWidth, 1000u);
  t->Release();
}

TEST_F(TextureTest, AnUndecodableImageIsReportedAsAFailure) {
  auto bad = testkit::ProgramFolder() / "image" / "bad.png";
  // The bytes start with the PNG signature, so the file opens and looks like a picture but fails
  // in decoding. The hex escape ends at the P, which is no hex digit.
  testkit::WriteBytes(bad, "\x89PNG\r\n\x1a\nthis is not really a picture");
  testkit::ResetLog();
  D3DTexture* t = reinterpret_cast<D3DTexture*>(1);
  HRESULT hr = LoadTexture(bad.string().c_str(), &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0);
  EXPECT_EQ(hr, D3DXERR_INVALIDDATA);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(FindTexture(bad.string().c_str(), 0, D3DFMT_UNKNOWN, D3DX_FILTER_NONE), nullptr);
  EXPECT_NE(testkit::LogText().find("D3DTexture::Create(memory): D3DXERR_INVALIDDATA\r\n"), std::string::npos);
  // The object itself keeps its path and no Direct3D texture.
  D3DTexture* raw = D3DTextureList().Create();
  // LoadTexture hands back null on failure, so the object is made directly here to see what a
  // failed Create leaves in it.
  EXPECT_EQ(raw->Create(bad.string().c_str(), 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0),
            D3DXERR_INVALIDDATA);
  // HasPath is set even though loading failed, so it does not show that a texture exists.
  EXPECT_TRUE(raw->HasPath);
  EXPECT_EQ(raw->texture_, nullptr);
  raw->Release();
  // A missing file fails with E_FAIL and names the path.
  testkit::ResetLog();
  std::string missing = (testkit::ProgramFolder() / "image" / "none.png").string();
  EXPECT_EQ(LoadTexture(missing.c_str(), &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0), E_FAIL);
  EXPECT_NE(testkit::LogText().find("D3DTexture::Create(file): E_FAIL \"" + missing + "\""), std::string::npos)
      << testkit::LogText();
}

TEST_F(TextureTest, FileCacheKeepsItsByteLimitAndEvictsTheLeastRecentlyUsed) {
  TextureFileCacheEnabled = true;
  // The cache counts decoded pixels at four bytes each: 16 * 16 * 4 = 1024, which makes the limit
  // below 2048 bytes, room for two pictures.
  const uint64_t imageBytes = 16 * 16 * 4;
  TextureFileCacheLimit = 2 * imageBytes;
  std::string a = WriteImage("a.png", 16, 16), b = WriteImage("b.png", 16, 16), c = WriteImage("c.png", 16, 16);
  ASSERT_TRUE(GetImageData(a.c_str()));
  ASSERT_TRUE(GetImageData(b.c_str()));
  EXPECT_EQ(TextureFileCacheBytes(), 2 * imageBytes);
  // A second request of a, in another case and with the file gone, comes from the cache.
  std::filesystem::remove(a);
  std::string upperA = (testkit::ProgramFolder() / "IMAGE" / "A.PNG").string();
  // This hit also makes a the most recently used, which leaves b as the one to evict when c
  // arrives.
  ImageData again = GetImageData(upperA.c_str());
  ASSERT_TRUE(again);
  EXPECT_NE(again.image, nullptr);
  // c pushes out b, the least recently used.
  ASSERT_TRUE(GetImageData(c.c_str()));
  EXPECT_EQ(TextureFileCacheBytes(), 2 * imageBytes);
  // With the files gone, a request can succeed from the cache alone: a and c are still held, b is
  // not.
  std::filesystem::remove(b);
  std::filesystem::remove(c);
  EXPECT_TRUE(GetImageData(upperA.c_str()));
  EXPECT_TRUE(GetImageData(c.c_str()));
  EXPECT_FALSE(GetImageData(b.c_str()));
  // A texture made from the cache is the same as one made from the file.
  D3DTexture* t = nullptr;
  ASSERT_EQ(LoadTexture(upperA.c_str(), &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0), S_OK);
  EXPECT_EQ(t->TextureWidth, 16u);
  t->Release();
  // An image larger than the whole limit empties the cache and is kept alone.
  std::string big = WriteImage("big.png", 32, 32);
  // 32 * 32 * 4 = 4096 bytes is over the limit of 2048, yet the picture is still kept once the
  // others are out.
  ASSERT_TRUE(GetImageData(big.c_str()));
  EXPECT_EQ(TextureFileCacheBytes(), 32u * 32 * 4);
  EXPECT_FALSE(GetImageData(c.c_str()));
  ClearTextureFileCache();
  EXPECT_EQ(TextureFileCacheBytes(), 0u);
}

TEST_F(TextureTest, ACacheScopeServesOnlyItsOwnThreadAndLeavesTheSwitchAlone) {
  std::string a = WriteImage("a.png", 16, 16), b = WriteImage("b.png", 16, 16);
  ASSERT_FALSE(TextureFileCacheEnabled);
  {
    // The scope turns caching on for this thread and does not touch the global switch.
    TextureFileCacheScope scope;
    {
      // The inner scope's end must not switch caching off for the outer one, so scopes have to
      // nest.
      TextureFileCacheScope nested;
    }
    ImageData kept = GetImageData(a.c_str());
    EXPECT_NE(kept.image, nullptr);  // still inside the outer scope
    // Another thread's loads keep to the switch.
    bool otherCached = true;
    // Joining at once orders the thread's write before the read below, so no lock is needed.
    std::thread([&] { otherCached = GetImageData(b.c_str()).image != nullptr; }).join();
    EXPECT_FALSE(otherCached);
    EXPECT_FALSE(TextureFileCacheEnabled);
  }
  // 1024 bytes is one picture: a outlives the scope in the cache, and the other thread's b was not
  // added.
  EXPECT_EQ(TextureFileCacheBytes(), 16u * 16 * 4);
  EXPECT_EQ(GetImageData(a.c_str()).image, nullptr);  // the file's bytes again
}

TEST_F(TextureTest, CubeTexturesAndEmptyTextures) {
  std::string path = WriteImage("Sky.png", 8, 8);
  D3DTexture *cube = nullptr, *again = nullptr, *empty = nullptr;
  ASSERT_EQ(LoadCubeTexture(path.c_str(), &cube), S_OK);
  EXPECT_EQ(cube->Flags & D3DTexture::kCube, D3DTexture::kCube);
  EXPECT_EQ(cube->Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(cube->texture_->GetType(), D3DRTYPE_CUBETEXTURE);
  // Cube textures are shared by path as well.
  ASSERT_EQ(LoadCubeTexture(path.c_str(), &again), S_OK);
  EXPECT_EQ(again, cube);
  ASSERT_EQ(CreateTexture(&empty, 30, 20, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED), S_OK);
  EXPECT_EQ(empty->Format, D3DFMT_X8R8G8B8);  // the back buffer's
  // 30 rounds up to 32, while the used height stays at the 20 asked for.
  EXPECT_EQ(empty->TextureWidth, 32u);
  EXPECT_EQ(empty->UsedHeight, 20u);
  EXPECT_EQ(empty->Flags & D3DTexture::kCreatedEmpty, D3DTexture::kCreatedEmpty);
  EXPECT_EQ(FindTexture("", 0, D3DFMT_UNKNOWN, D3DX_FILTER_NONE), nullptr);
}

TEST_F(TextureTest, DrawBuildsAHalfPixelShiftedQuadFromTheUsedPart) {
  std::string path = WriteImage("Draw.png", 100, 60);
  D3DTexture* t = nullptr;
  ASSERT_EQ(LoadTexture(path.c_str(), &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0), S_OK);
  auto& device = *D3dapp->Device;
  device.BeginScene();
  // The target is 100 by 60, the size of the used part, so one texel falls on one pixel.
  RECT dest{10, 20, 110, 80};
  ASSERT_EQ(t->Draw(&dest, nullptr, 0xFFFFFFFF), S_OK);
  device.EndScene();
  ASSERT_EQ(device.DrawRecords().size(), 1u);
  const auto& r = device.DrawRecords()[0];
  EXPECT_EQ(r.fvf, uint32_t(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1));
  EXPECT_EQ(r.stride, 28u);
  EXPECT_EQ(r.texture0, t->texture_);
  // Mirrors the vertex layout of the flags checked above: four floats, a 32-bit colour and two
  // floats, 16 + 4 + 8 = 28 bytes.
  struct V {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
  };
  const V* v = reinterpret_cast<const V*>(r.vertices.data());
  // Direct3D 9 puts pixel centres on whole coordinates, so the corner at 10, 20 moves to 9.5, 19.5
  // to line texels up with pixels.
  EXPECT_FLOAT_EQ(v[0].x, 9.5f);
  EXPECT_FLOAT_EQ(v[0].y, 19.5f);
  EXPECT_FLOAT_EQ(v[3].x, 109.5f);
  // Texture coordinates stop at the used part, 100/128 = 0.78125 and 60/128 = 0.46875, which keeps
  // the unused margin out of the drawing.
  EXPECT_FLOAT_EQ(v[3].u, 100.0f / 128);
  EXPECT_FLOAT_EQ(v[3].v, 60.0f / 128);
  EXPECT_FLOAT_EQ(v[1].v, 0.0f);
  t->Release();
}

TEST_F(TextureTest, LoadAtPlacesAFileInAnEmptyTexture) {
  std::string path = WriteImage("Part.png", 3, 2, D3DXIFF_PNG, 0xFF00FF00);
  D3DTexture* t = nullptr;
  ASSERT_EQ(CreateTexture(&t, 8, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), S_OK);
  // Without arguments the fill is opaque black, the value expected below around the placed
  // picture.
  ASSERT_EQ(t->ColorFill(), S_OK);
  ASSERT_EQ(t->LoadAt(path.c_str(), 4, 5), S_OK);
  std::shared_ptr<IDirect3DSurface9> level;
  t->Texture2D()->GetSurfaceLevel(0, &level);
  std::vector<uint32_t> pixels;
  ReadSurfaceArgb(*level, &pixels);
  // The 3 by 2 picture covers columns 4 to 6 of rows 5 and 6. The checks take its first and last
  // pixel, then column 7, just outside it.
  EXPECT_EQ(pixels[5 * 8 + 4], 0xFF00FF00u);
  EXPECT_EQ(pixels[6 * 8 + 6], 0xFF00FF00u);
  EXPECT_EQ(pixels[6 * 8 + 7], 0xFF000000u);
  EXPECT_EQ(pixels[0], 0xFF000000u);
  // A file that does not fit is refused and logged; a missing one fails quietly.
  testkit::ResetLog();
  // Column 6 plus a width of 3 reaches 9, past the texture's 8.
  EXPECT_EQ(t->LoadAt(path.c_str(), 6, 0), D3DERR_INVALIDCALL);
  EXPECT_NE(testkit::LogText().find("D3DTexture::Load: D3DERR_INVALIDCALL"), std::string::npos);
  testkit::ResetLog();
  std::string missing = (testkit::ProgramFolder() / "image" / "gone.png").string();
  EXPECT_EQ(t->LoadAt(missing.c_str(), 0, 0), E_FAIL);
  EXPECT_EQ(testkit::LogText().find("D3DTexture"), std::string::npos);
  t->Release();
}

}  // namespace
