// Planes: vertex buffers and their transform, textures and surfaces, the
// frame passes, the reset walk, and a plane drawn on the OpenGL path.

#include <cfloat>
#include <cstring>

#include "app/dx/D3DPlane.h"
#include "app/PlaneFrameLayer.h"
#include "platform/win32/Window.h"
#include "tests/app/dx/DxFixture.h"
#include "tests/testkit/HeadlessDevice.h"

namespace {

// The transformed vertices in the plane's vertex buffer.
std::vector<PlaneVertex> BufferVertices(D3DPlane& plane) {
  // VertexCount and Stride come from the plane, so it needs a vertex buffer before this is called.
  std::vector<PlaneVertex> out(plane.VertexCount);
  void* data = nullptr;
  EXPECT_EQ(plane.VertexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), S_OK);
  // Vertices lie Stride bytes apart, 28 or 36 depending on the format. Both formats begin with the
  // fields of PlaneVertex, so copying that much from each one works for either.
  for (uint32_t i = 0; i < plane.VertexCount; ++i)
    std::memcpy(&out[i], static_cast<uint8_t*>(data) + size_t(i) * plane.Stride, sizeof(PlaneVertex));
  plane.VertexBuffer->Unlock();
  return out;
}

// A w × h quad at the origin, with a colour.
void MakeQuadPlane(D3DPlane& plane, float w, float h, D3DCOLOR color = 0xFFFFFFFF) {
  // The strip order is top left, top right, bottom left, bottom right. Tests rely on it when they
  // take vertex 0 and vertex 3 as opposite corners.
  const PlaneVertex quad[4] = {{0, 0, 0, 1, color, 0, 0},
                               {w, 0, 0, 1, color, 1, 0},
                               {0, h, 0, 1, color, 0, 1},
                               {w, h, 0, 1, color, 1, 1}};
  // A failed ASSERT in a helper returns only from the helper, so the calling test goes on.
  ASSERT_EQ(plane.CreateVB(D3DPT_TRIANGLESTRIP, D3DPlane::kFVF1, quad, 4, 0, D3DPOOL_MANAGED), S_OK);
}

class PlaneTest : public DxTest {
 protected:
  void SetUp() override {
    DxTest::SetUp();
    ASSERT_EQ(SetDevice(), S_OK);
    // Setting the device may leave lines in the log. Clearing it lets tests compare the whole log
    // text with what they expect.
    testkit::ResetLog();
  }
  // The global list makes the plane and keeps track of it. The raw pointer stays valid until
  // Release, which also takes the plane off the list.
  D3DPlane* NewPlane() { return D3DPlaneList().Create<D3DPlane>(); }
};

TEST_F(PlaneTest, VertexBufferTakesOnlyTheTwoPlaneFormats) {
  D3DPlane* plane = NewPlane();
  const PlaneVertex quad[4] = {};
  // This format has no texture coordinates. The refusal logs its reason first and the error code
  // second, and must leave the plane without a buffer.
  EXPECT_EQ(plane->CreateVB(D3DPT_TRIANGLESTRIP, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, quad, 4, 0, D3DPOOL_MANAGED),
            E_INVALIDARG);
  EXPECT_EQ(testkit::LogText(),
            "D3DPlane::CreateVB: invalid fvf format.\r\nD3DPlane::CreateVB: E_INVALIDARG\r\n");
  EXPECT_FALSE(plane->Flags & D3DPlane::kHasVertexBuffer);
  const uint8_t* vertices = nullptr;
  EXPECT_EQ(plane->GetVertices(&vertices, nullptr), S_FALSE);
  MakeQuadPlane(*plane, 10, 20);
  uint32_t count = 0;
  EXPECT_EQ(plane->GetVertices(&vertices, &count), S_OK);
  EXPECT_EQ(vertices, plane->Vertices.data()) << "the plane's own array";
  EXPECT_EQ(count, 4u);
  // Both outputs are optional, so a caller can ask only whether there are vertices.
  EXPECT_EQ(plane->GetVertices(nullptr, nullptr), S_OK);
  // Four position floats, a 4-byte colour and two texture coordinates: 16 + 4 + 8 = 28.
  EXPECT_EQ(plane->Stride, 28u);
  EXPECT_TRUE(plane->Flags & D3DPlane::kHasVertexBuffer);
  EXPECT_EQ(plane->ReleaseVB(), S_OK);
  EXPECT_EQ(plane->VertexBuffer, nullptr);
  EXPECT_FALSE(plane->Flags & D3DPlane::kHasVertexBuffer);
  plane->Release();
}

// A corner lands at (corner − centre) × scale, turned, plus the position. For the scales 2 and
// 0.5, corner (0, 0) gives (0 − 5) × 2 + 100 = 90 and (0 − 10) × 0.5 + 50 = 45.
TEST_F(PlaneTest, FlipsScaleAndRotationTurnAboutTheCentre) {
  struct Case {
    float scaleX, scaleY, rotation;
    // Where the first vertex (top left of the quad) lands.
    float x0, y0;
  };
  // A 10 × 20 quad, centre (5, 10), placed at (100, 50): the centre lands on the position.
  const Case cases[] = {
      {1, 1, 0, 95, 40},             // plain
      {-1, 1, 0, 105, 40},           // mirrored about the centre
      {1, -1, 0, 95, 60},            // upside down
      {2, 0.5f, 0, 90, 45},          // scaled about the centre
      {1, 1, 3.14159265f, 105, 60},  // half a turn
  };
  for (const auto& c : cases) {
    D3DPlane* plane = NewPlane();
    MakeQuadPlane(*plane, 10, 20);
    plane->CenterX = 5;
    plane->CenterY = 10;
    plane->X = 100;
    plane->Y = 50;
    plane->Z = 0.25f;
    plane->ScaleX = c.scaleX;
    plane->ScaleY = c.scaleY;
    plane->Rotation = c.rotation;
    // The fields are written directly, so this flag must tell Transform that the positions are out
    // of date; Transform clears it when it has recomputed them.
    plane->Flags |= D3DPlane::kPositionDirty;
    ASSERT_EQ(plane->Transform(false), S_OK);
    auto v = BufferVertices(*plane);
    EXPECT_NEAR(v[0].x, c.x0, 1e-3) << c.scaleX << " " << c.scaleY;
    EXPECT_NEAR(v[0].y, c.y0, 1e-3) << c.scaleX << " " << c.scaleY;
    EXPECT_EQ(v[0].z, 0.25f);
    // The opposite corner is the mirror image through the centre.
    EXPECT_NEAR(v[3].x, 200 - c.x0, 1e-3);
    EXPECT_NEAR(v[3].y, 100 - c.y0, 1e-3);
    // The bounds must follow the transformed corners. After a flip, vertex 0 is no longer the
    // smallest, so the expected value is picked from both corners.
    EXPECT_NEAR(plane->MinX, std::min(c.x0, 200 - c.x0), 1e-3);
    EXPECT_NEAR(plane->MaxY, std::max(c.y0, 100 - c.y0), 1e-3);
    EXPECT_FALSE(plane->Flags & D3DPlane::kPositionDirty);
    plane->Release();
  }
}

TEST_F(PlaneTest, ColourAndAlphaReplacement) {
  D3DPlane* plane = NewPlane();
  MakeQuadPlane(*plane, 10, 10, 0xFF112233);
  // Alpha only: red, green and blue stay those of the vertex array; positions are not recomputed.
  plane->X = 40;
  plane->Color = 0x80FFFFFF;
  // X has changed too, but without the position flag the vertices and bounds stay at 0 to 10. The
  // new X shows up only in the full transform at the end.
  plane->Flags |= D3DPlane::kAlphaDirty;
  ASSERT_EQ(plane->Transform(false), S_OK);
  auto v = BufferVertices(*plane);
  for (const auto& vertex : v) EXPECT_EQ(vertex.color, 0x80112233u);
  EXPECT_EQ(v[0].x, 0.0f);
  EXPECT_EQ(plane->MinX, 0.0f);
  EXPECT_EQ(plane->MaxX, 10.0f);
  // The whole colour.
  plane->Color = 0x40ABCDEF;
  plane->Flags |= D3DPlane::kColorDirty;
  ASSERT_EQ(plane->Transform(false), S_OK);
  for (const auto& vertex : BufferVertices(*plane)) EXPECT_EQ(vertex.color, 0x40ABCDEFu);
  // Both: the colour first, then the alpha from the plane over the array's colour.
  plane->Color = 0x20FFFFFF;
  // With both flags the alpha step has the last word: 0x20 comes from the plane and 112233 from
  // the vertex array, so the plane's FFFFFF is lost.
  plane->Flags |= D3DPlane::kColorDirty | D3DPlane::kAlphaDirty;
  ASSERT_EQ(plane->Transform(false), S_OK);
  for (const auto& vertex : BufferVertices(*plane)) EXPECT_EQ(vertex.color, 0x20112233u);
  // A full transform copies the array's colours back.
  ASSERT_EQ(plane->Transform(true), S_OK);
  v = BufferVertices(*plane);
  EXPECT_EQ(v[0].color, 0xFF112233u);
  EXPECT_EQ(v[0].x, 40.0f);
  plane->Release();
}

TEST_F(PlaneTest, LoadedTextureGivesItsUsedSizeAndMirrors) {
  std::string path = WriteImage("face.png", 100, 60);
  for (bool mirrored : {false, true}) {
    D3DPlane* plane = nullptr;
    ASSERT_EQ(CreatePlaneFromFile(path.c_str(), &plane, true, mirrored ? D3DPlane::kMirrored : 0,
                                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED),
              S_OK);
    EXPECT_EQ(plane->Width, 100);
    EXPECT_EQ(plane->Height, 60);
    // The name is the file name without its folder.
    EXPECT_EQ(plane->Name, "face.png");
    EXPECT_EQ(bool(plane->Flags & D3DPlane::kMirrored), mirrored);
    // The flag is for textures handed in from outside, as in the rectangle test below; this plane
    // loaded its own.
    EXPECT_FALSE(plane->Flags & D3DPlane::kTextureAttached);
    ASSERT_TRUE(plane->Texture);
    auto v = BufferVertices(*plane);
    // Direct3D 9 has its pixel centres on whole coordinates, so shifting the quad by half a pixel
    // puts texels exactly on pixels. A width of 100 then runs from −0.5 to 99.5.
    EXPECT_EQ(v[0].x, -0.5f);
    EXPECT_EQ(v[0].y, -0.5f);
    EXPECT_EQ(v[3].x, 99.5f);
    EXPECT_EQ(v[3].y, 59.5f);
    // The 100 × 60 image sits in a 128 × 128 texture, so the coordinates must stop at 60/128 and
    // 100/128 to leave the unused part out.
    EXPECT_FLOAT_EQ(v[3].v, 60.0f / 128);
    // Mirroring swaps the left and right u values and leaves the positions as they are.
    EXPECT_FLOAT_EQ(v[0].u, mirrored ? 100.0f / 128 : 0.0f);
    EXPECT_FLOAT_EQ(v[1].u, mirrored ? 0.0f : 100.0f / 128);
    EXPECT_FLOAT_EQ(v[2].u, v[0].u);
    plane->Release();
  }
}

TEST_F(PlaneTest, MissingImageIsLoggedAndThePlaneIsStillHandedOut) {
  D3DPlane* plane = nullptr;
  EXPECT_EQ(CreatePlaneFromFile("image\\none.png", &plane, true, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED), E_FAIL);
  // Even when loading fails, the caller gets a plane and has to release it.
  ASSERT_NE(plane, nullptr);
  EXPECT_FALSE(plane->Texture);
  EXPECT_NE(testkit::LogText().find("D3DPlane::LoadTexture: E_FAIL \"image\\none.png\""), std::string::npos);
  EXPECT_EQ(plane->Draw(true), S_FALSE);  // nothing to draw, no failure line
  plane->Release();
  // The release must take the plane off the list, or the frame passes would still reach it.
  EXPECT_EQ(D3DPlaneList().Count(), 0u);
}

TEST_F(PlaneTest, TexturePlaneAndPlaneOverARectangle) {
  D3DPlane* target = nullptr;
  ASSERT_EQ(CreateTexturePlane(100, 50, &target, D3DFMT_A8R8G8B8), S_OK);
  ASSERT_TRUE(target->Texture);
  // A texture that is drawn into must be a render target, and Direct3D 9 allows those only in the
  // default pool.
  EXPECT_EQ(target->Texture->Usage, D3DUSAGE_RENDERTARGET);
  EXPECT_EQ(target->Texture->Pool, D3DPOOL_DEFAULT);
  auto v = BufferVertices(*target);
  EXPECT_FLOAT_EQ(v[3].u, 100.0f / 128);
  EXPECT_FLOAT_EQ(v[3].v, 50.0f / 128);

  RECT r{10, 20, 42, 36};
  D3DPlane* part = nullptr;
  // The rectangle's right and bottom edges are exclusive: 42 − 10 = 32 wide and 36 − 20 = 16 high,
  // so the far corner is at 31.5 and 15.5. The texture coordinates are the rectangle's edges over
  // 128.
  ASSERT_EQ(CreatePlaneFromTexture(target->Texture.get(), &part, &r), S_OK);
  EXPECT_TRUE(part->Flags & D3DPlane::kTextureAttached);
  EXPECT_EQ(part->Texture.get(), target->Texture.get());
  // The second plane takes its own reference to the texture, so either plane can be released
  // first.
  EXPECT_EQ(target->Texture->RefCount(), 2);
  EXPECT_EQ(part->Width, 0);
  v = BufferVertices(*part);
  EXPECT_EQ(v[3].x, 31.5f);
  EXPECT_EQ(v[3].y, 15.5f);
  EXPECT_FLOAT_EQ(v[0].u, 10.0f / 128);
  EXPECT_FLOAT_EQ(v[0].v, 20.0f / 128);
  EXPECT_FLOAT_EQ(v[3].u, 42.0f / 128);
  EXPECT_FLOAT_EQ(v[3].v, 36.0f / 128);
  D3DVERTEXBUFFER_DESC desc;
  part->VertexBuffer->GetDesc(&desc);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);

  D3DPlane* none = nullptr;
  // A null texture is refused, yet here too a plane is handed out that must be released.
  EXPECT_EQ(CreatePlaneFromTexture(nullptr, &none, nullptr), E_INVALIDARG);
  ASSERT_NE(none, nullptr);
  none->Release();
  part->Release();
  target->Release();
}

TEST_F(PlaneTest, SetTextureKeepsTheSameTextureAndDropsOnNull) {
  D3DTexture* texture = nullptr;
  ASSERT_EQ(CreateTexture(&texture, 8, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), S_OK);
  D3DPlane* plane = NewPlane();
  plane->SetTexture(texture);
  EXPECT_EQ(texture->RefCount(), 2);
  // Setting the texture it already holds must not add a reference, or the texture would never be
  // freed.
  plane->SetTexture(texture);
  EXPECT_EQ(texture->RefCount(), 2);
  EXPECT_TRUE(plane->Flags & D3DPlane::kTextureAttached);
  plane->SetTexture(nullptr);
  EXPECT_EQ(texture->RefCount(), 1);
  EXPECT_FALSE(plane->Flags & D3DPlane::kTextureAttached);
  plane->SetTexture(texture);
  plane->Release();  // the plane's reference goes with it
  EXPECT_EQ(texture->RefCount(), 1);
  texture->Release();
}

TEST_F(PlaneTest, SecondTextureCoordinatesCopyTheFirst) {
  D3DPlane* plane = NewPlane();
  // There are no vertices to convert yet, so the call fails and logs it.
  EXPECT_EQ(plane->RemakeVB_TVertex2(), E_FAIL);
  EXPECT_EQ(testkit::LogText(), "D3DPlane::RemakeVB_TVertex2: E_FAIL\r\n");
  MakeQuadPlane(*plane, 4, 4, 0xFF102030);
  plane->X = 7;
  ASSERT_EQ(plane->RemakeVB_TVertex2(), S_OK);
  EXPECT_EQ(plane->FVF, D3DPlane::kFVF2);
  // The second pair of texture coordinates adds 8 bytes to the 28.
  EXPECT_EQ(plane->Stride, 36u);
  const uint8_t* raw = nullptr;
  plane->GetVertices(&raw, nullptr);
  PlaneVertex2 v;
  // This is the fourth vertex, whose coordinates are both 1; the other vertices have a 0 that
  // could pass for an unset field.
  std::memcpy(&v, raw + 3 * 36, 36);
  EXPECT_EQ(v.u2, v.u);
  EXPECT_EQ(v.v2, v.v);
  EXPECT_EQ(v.u, 1.0f);
  EXPECT_EQ(v.color, 0xFF102030u);
  D3DVERTEXBUFFER_DESC desc;
  plane->VertexBuffer->GetDesc(&desc);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);  // kept from the old buffer
  // X was set without a dirty flag, so the new buffer must have been filled by a full transform.
  EXPECT_EQ(BufferVertices(*plane)[0].x, 7.0f);
  // On a plane that already has the second coordinates the call still succeeds.
  EXPECT_EQ(plane->RemakeVB_TVertex2(), S_OK);
  plane->Release();
}

TEST_F(PlaneTest, UpdatePassCallsEachPlaneOnceAndSurvivesChangesToTheList) {
  std::vector<std::string> calls;
  auto record = [&](D3DPlane* p, double elapsed, void*) {
    EXPECT_EQ(elapsed, 0.5);
    calls.push_back(p->Name);
    return 1;
  };
  D3DPlane* a = NewPlane();
  D3DPlane* b = NewPlane();
  D3DPlane* c = NewPlane();
  D3DPlane* idle = NewPlane();
  a->SetName("a");
  b->SetName("b");
  c->SetName("c");
  idle->SetName("idle");
  D3DPlane* made = nullptr;
  // a destroys c (marked, later in the list) and makes a plane that waits for the next pass.
  a->UpdateFn = [&](D3DPlane* p, double e, void* u) {
    record(p, e, u);
    // The pointer is cleared after the release, so that the plane can't be released twice.
    if (c) {
      c->Release();
      c = nullptr;
    }
    made = NewPlane();
    made->SetName("made");
    made->UpdateFn = record;
    return 1;
  };
  b->UpdateFn = [&](D3DPlane* p, double e, void* user) {
    record(p, e, user);
    EXPECT_EQ(user, &calls);
    return 0;  // fails every frame and is called every frame
  };
  b->UserValue = &calls;
  c->UpdateFn = record;
  UpdatePlanes(0.5);
  // c was destroyed before its turn came, and the plane made during the pass has to wait for the
  // next one.
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(testkit::LogText(), "D3DPlane::Update: E_FAIL \"b\"\r\n");
  // Swaps in the plain recorder, as the old function would make another plane in each pass.
  a->UpdateFn = record;
  calls.clear();
  UpdatePlanes(0.5);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "made"}));
  // The log is not cleared between passes, so it holds one line for each failed call.
  EXPECT_EQ(testkit::LogText(), "D3DPlane::Update: E_FAIL \"b\"\r\nD3DPlane::Update: E_FAIL \"b\"\r\n");
  // The flag marks planes still to be called in the running pass, so none may keep it afterwards,
  // not even the one without a function.
  for (D3DPlane* p : {a, b, idle, made}) EXPECT_FALSE(p->Flags & D3DPlane::kUpdatePending);
  // A plane that destroys itself in its own call.
  made->UpdateFn = [](D3DPlane* p, double, void*) {
    p->Release();
    return 1;
  };
  UpdatePlanes(0.5);
  // a, b and idle remain; made released itself while the pass was at it.
  EXPECT_EQ(D3DPlaneList().Count(), 3u);
  // The frame step's seam runs the same pass.
  calls.clear();
  PlaneFrameLayer layer;
  layer.Update(0.5);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
}

TEST_F(PlaneTest, DrawPassBlendsAndDrawsOnlyMarkedPlanes) {
  D3DPlane* marked = NewPlane();
  D3DPlane* other = NewPlane();
  MakeQuadPlane(*marked, 4, 4);
  MakeQuadPlane(*other, 4, 4);
  marked->Flags |= D3DPlane::kAutoDraw;
  marked->SrcBlend = D3DBLEND_ONE;
  marked->DestBlend = D3DBLEND_ZERO;
  marked->Filter = D3DTEXF_POINT;
  IDirect3DDevice9& device = *D3dapp->Device;
  device.BeginScene();
  device.DrawRecords().clear();
  DrawPlanes();
  device.EndScene();
  // Both planes have a quad to draw, but only the one with kAutoDraw may leave a record.
  ASSERT_EQ(device.DrawRecords().size(), 1u);
  EXPECT_EQ(device.DrawRecords()[0].primitiveCount, 2u);
  EXPECT_EQ(device.DrawRecords()[0].fvf, D3DPlane::kFVF1);
  uint32_t value = 0;
  device.GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
  // The pass turns blending on by itself; the test never sets this state.
  EXPECT_EQ(value, 1u);
  device.GetRenderState(D3DRS_SRCBLEND, &value);
  EXPECT_EQ(value, uint32_t(D3DBLEND_ONE));  // the plane's own factors after the pass's
  device.GetSamplerState(0, D3DSAMP_MINFILTER, &value);
  EXPECT_EQ(value, uint32_t(D3DTEXF_POINT));
  marked->Release();
  other->Release();
}

TEST_F(PlaneTest, SurfacePlaneLoadsAnImageAndSurvivesAReset) {
  std::string path = WriteImage("sheet.bmp", 6, 3, D3DXIFF_BMP, 0xFF204060);
  D3DPlane* plane = nullptr;
  // Managed is taken as the default pool with a system-memory copy.
  ASSERT_EQ(CreatePlaneFromFile(path.c_str(), &plane, false, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), S_OK);
  EXPECT_TRUE(plane->Flags & D3DPlane::kHasSurface);
  EXPECT_EQ(plane->Pool, D3DPOOL_DEFAULT);
  // The copy in system memory is what brings the picture back, since a reset destroys surfaces in
  // the default pool.
  ASSERT_NE(plane->SystemSurface, nullptr);
  EXPECT_EQ(plane->Width, 6);
  EXPECT_EQ(plane->Name, "sheet.bmp");
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(ReadSurfaceArgb(*plane->Surface, &pixels));
  // The image is 6 pixels wide, so index 7 is the second pixel of the second row, which also
  // checks the row step.
  EXPECT_EQ(pixels[7], 0xFF204060u);

  // The surface is a new one after this, so its pool, size and pixels are all read again.
  ASSERT_EQ(D3dapp->Reset(nullptr), S_OK);
  ASSERT_NE(plane->Surface, nullptr);
  D3DSURFACE_DESC desc;
  plane->Surface->GetDesc(&desc);
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(desc.Width, 6u);
  ASSERT_TRUE(ReadSurfaceArgb(*plane->Surface, &pixels));
  EXPECT_EQ(pixels[7], 0xFF204060u);

  // Attaching a texture lets the surfaces go.
  plane->SetTexture(nullptr);
  EXPECT_FALSE(plane->Flags & D3DPlane::kHasSurface);
  EXPECT_EQ(plane->Surface, nullptr);
  plane->Release();
}

TEST_F(PlaneTest, SystemMemorySurfaceAndMissingFile) {
  D3DPlane* cursor = nullptr;
  ASSERT_EQ(CreateCursorSurfacePlane(32, 32, D3DFMT_A8R8G8B8, &cursor), S_OK);
  EXPECT_NE(cursor->SystemSurface, nullptr);
  std::string path = WriteImage("cursor.png", 8, 4);
  D3DPlane* sheet = nullptr;
  ASSERT_EQ(CreatePlaneFromFile(path.c_str(), &sheet, false, 0, D3DFMT_A1R5G5B5, D3DPOOL_SYSTEMMEM), S_OK);
  // A surface that is itself in system memory survives a reset and needs no second copy.
  EXPECT_EQ(sheet->SystemSurface, nullptr);
  D3DSURFACE_DESC desc;
  sheet->Surface->GetDesc(&desc);
  EXPECT_EQ(desc.Format, D3DFMT_A1R5G5B5);
  EXPECT_EQ(sheet->RestoreSurface(), S_OK);  // nothing to restore outside the default pool
  D3DPlane* missing = nullptr;
  EXPECT_EQ(CreatePlaneFromFile("image\\none.png", &missing, false, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM),
            E_FAIL);
  EXPECT_EQ(missing->Surface, nullptr);
  // The surface is gone after a reset until the restore walk runs: without the copy it can't come back.
  missing->Release();
  sheet->Release();
  cursor->Release();
}

// ---- on the OpenGL path ----

class PlaneRenderTest : public DxTest {
 protected:
  void SetUp() override {
    DxTest::SetUp();
    // The window has to be open before the device is set, so that the device gets a renderer to
    // draw with.
    ASSERT_TRUE(screen_.Open(16, 16));
    ASSERT_EQ(SetDevice(), S_OK);
    ASSERT_TRUE(D3dapp->Device->HasRenderer());
  }
  testkit::ScreenWindow screen_;
};

TEST_F(PlaneRenderTest, AMirroredHalfTransparentPlaneLandsOnItsPixels) {
  std::string path = WriteImage("red.png", 4, 2, D3DXIFF_PNG, 0xFFFF0000);
  D3DPlane* plane = nullptr;
  ASSERT_EQ(
      CreatePlaneFromFile(path.c_str(), &plane, true, D3DPlane::kMirrored, D3DFMT_UNKNOWN, D3DPOOL_MANAGED),
      S_OK);
  plane->X = 3;
  plane->Y = 5;
  plane->Color = 0x80FFFFFF;
  // Position and alpha need their flags for the new values to reach the vertices, and kAutoDraw
  // makes DrawPlanes pick the plane.
  plane->Flags |= D3DPlane::kPositionDirty | D3DPlane::kAlphaDirty | D3DPlane::kAutoDraw;
  IDirect3DDevice9& device = *D3dapp->Device;
  device.SetRenderState(D3DRS_LIGHTING, 0);
  device.SetRenderState(D3DRS_ZENABLE, 0);
  // Multiplies the texture's alpha by the vertex alpha. Direct3D's default takes the texture's
  // alone, which is opaque here, and the plane would not be see-through.
  device.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  device.BeginScene();
  DrawPlanes();
  device.EndScene();
  std::vector<uint32_t> p;
  device.ReadBackBuffer(&p);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // The 4 × 2 image at (3, 5) covers columns 3 to 6 and rows 5 to 6. Checking all 256 pixels
      // also catches one that is shifted or spills over.
      bool inside = x >= 3 && x < 7 && y >= 5 && y < 7;
      // Alpha 0x80 is 128/255, so red comes to 128 (0x80), and the blue behind keeps 127/255,
      // which is 0x7F.
      uint32_t expected = inside ? 0xFF80007F : 0xFF0000FF;
      EXPECT_TRUE(testkit::ColorNear(p[y * 16 + x], expected))
          << x << "," << y << " " << std::hex << p[y * 16 + x];
    }
  plane->Release();
}

}  // namespace
