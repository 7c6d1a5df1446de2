// D3DApplication: the device's log lines, the reset walk, render targets,
// format names and the camera derivation.

#include <cmath>

#include "app/dx/D3DPlane.h"
#include "tests/app/dx/DxFixture.h"

namespace {

// Checks the application object and the wrappers around its device through results that can be
// read back: log text, recorded draws, list counts and the calls a recording resource receives
// during a reset. Tests that need the device set up call SetDevice themselves, after changing any
// caps or present parameters it should see. The application pointer and the resource lists are
// global. A reset walks the lists once to let go of device objects and again to restore them,
// while destroying the application empties them.
TEST_F(DxTest, SetDeviceWritesTheDirect3DLines) {
  ASSERT_EQ(SetDevice(), S_OK);
  std::string log = testkit::LogText();
  const char* lines[] = {
      "Display Driver Name: OpenGL 3.3 core\r\n",
      "Driver File Name: libGL.so.1\r\n",
      "Driver Version: 9.18.13.2180\r\n",
      "Device Type: HAL\r\n",
      "Behavior: Hardware vp\r\n",
      "Pixel Shader: 3.0\r\n",
      "Vertex Shader: 3.0\r\n",
      "Desktop: 1024x768x32(60Hz)\r\n",
      "\r\nChanged windowed mode: 1024x576x32:60Hz\r\n",
      "Back Buffer:  1024x576(X8R8G8B8)\r\n",
      "Depth Buffer: 1024x576(D24S8)\r\n",
  };
  size_t at = 0;
  for (const char* line : lines) {
    // Each search starts at the previous match, so the lines must appear in the order of the
    // array. A missing line leaves the position alone, and the remaining lines are still checked.
    size_t found = log.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\nin:\n" << log;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(log.find("WHQL"), std::string::npos);
  D3DVIEWPORT9 vp;
  D3dapp->Device->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 1024u);
  EXPECT_EQ(D3dapp->Viewport.Height, 576u);
  EXPECT_EQ(D3dapp->Support, 3u);
}

TEST_F(DxTest, SetDeviceLinesFollowCapsAndDesktop) {
  // These changes must precede SetDevice, which reads them while writing its lines. Vertex shader
  // version 1.1 gives software vertex processing, a refresh rate of 0 drops the "(60Hz)" part, and
  // a nonzero WHQL level adds the certification line.
  D3dapp->D3D->caps_.VertexShaderVersion = D3DVS_VERSION(1, 1);
  D3dapp->D3D->desktop_.RefreshRate = 0;
  D3dapp->D3D->identifier_.WHQLLevel = 1;
  ASSERT_EQ(SetDevice(), S_OK);
  std::string log = testkit::LogText();
  EXPECT_NE(log.find("Behavior: Software vp\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Desktop: 1024x768x32\r\n"), std::string::npos);
  EXPECT_NE(log.find("WHQL Certified.\r\n"), std::string::npos);
  // Without an automatic depth buffer there is no depth line.
  g_screenPresentParameters.EnableAutoDepthStencil = 0;
  testkit::ResetLog();
  ASSERT_EQ(SetDevice(), S_OK);
  EXPECT_EQ(testkit::LogText().find("Depth Buffer"), std::string::npos);
}

// A resource of the other lists that writes down what the reset asks of it.
class Recorder : public D3DResettable {
 public:
  // The vector is borrowed, not owned. Recorders in different lists can share one, which makes the
  // order of calls across the lists visible.
  Recorder(std::vector<std::string>* calls, std::string name, HRESULT restoreResult = S_OK)
      : calls_(calls), name_(std::move(name)), restoreResult_(restoreResult) {}
  void OnLostDevice() override { calls_->push_back(name_ + ".lost"); }
  // Records nothing, so a call to it would not show up in the expected sequences.
  void DropDeviceObjects() override {}
  void OnResetDevice() override { calls_->push_back(name_ + ".reset"); }
  // Returns the result chosen at construction, which lets a test make the reset fail at this
  // particular resource.
  HRESULT Restore() override {
    calls_->push_back(name_ + ".restore");
    return restoreResult_;
  }

 private:
  std::vector<std::string>* calls_;
  std::string name_;
  HRESULT restoreResult_;
};

TEST_F(DxTest, ResetWhileLostTouchesNothingAndLogsOneLine) {
  ASSERT_EQ(SetDevice(), S_OK);
  std::vector<std::string> calls;
  D3DEffectList().Create<Recorder>(&calls, "effect");
  D3DTexture* target = nullptr;
  ASSERT_EQ(CreateTexture(&target, 64, 64, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT), S_OK);
  D3dapp->Device->SimulateDeviceLost();
  testkit::ResetLog();
  // The refusal comes before any list is walked: no recorder is called, and the render target
  // keeps its texture without having made a backup.
  EXPECT_EQ(D3dapp->Reset(nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(testkit::LogText(), "D3DApplication::Reset: D3DERR_DEVICELOST\r\n");
  EXPECT_TRUE(calls.empty());
  EXPECT_NE(target->texture_, nullptr);
  EXPECT_EQ(target->backup_, nullptr);
}

TEST_F(DxTest, ResetCarriesDefaultPoolTexturesThroughTheirBackups) {
  ASSERT_EQ(SetDevice(), S_OK);
  std::vector<std::string> calls;
  D3DEffectList().Create<Recorder>(&calls, "effect");
  D3DSurfaceList().Create<Recorder>(&calls, "surface");
  D3DPlaneList().Create<Recorder>(&calls, "plane");
  D3DTexture* target = nullptr;
  ASSERT_EQ(CreateTexture(&target, 4, 4, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT), S_OK);
  std::shared_ptr<IDirect3DSurface9> level;
  target->Texture2D()->GetSurfaceLevel(0, &level);
  // Right and bottom are exclusive, so the fill covers columns and rows 1 and 2. Index 1 * 4 + 1 =
  // 5 turns green while index 0 stays 0, and both values must come back after the reset.
  RECT r{1, 1, 3, 3};
  D3dapp->Device->ColorFill(level.get(), &r, 0xFF00FF00);
  auto before = target->texture_;
  D3dapp->Device->SimulateDeviceLost();
  D3dapp->Device->SimulateDeviceRegained();
  // Direct3D refuses a reset while default pool resources are still referenced, so the test lets
  // go of its own texture and surface pointers first.
  before.reset();
  level.reset();
  testkit::ResetLog();
  ASSERT_EQ(D3dapp->Reset(nullptr), S_OK);
  // The order is fixed by list, not by creation. Effects get OnResetDevice and no Restore; planes
  // and surfaces get Restore and no OnResetDevice, planes first.
  std::vector<std::string> expected = {"effect.lost", "surface.lost", "plane.lost", "effect.reset", "plane.restore",
                                       "surface.restore"};
  EXPECT_EQ(calls, expected);
  ASSERT_NE(target->texture_, nullptr);
  // The surface is fetched anew because the reset replaced the texture it belonged to.
  target->Texture2D()->GetSurfaceLevel(0, &level);
  std::vector<uint32_t> pixels;
  ReadSurfaceArgb(*level, &pixels);
  EXPECT_EQ(pixels[1 * 4 + 1], 0xFF00FF00u);
  EXPECT_EQ(pixels[0], 0u);
  EXPECT_NE(testkit::LogText().find("Back Buffer:  1024x576(X8R8G8B8)"), std::string::npos);
  // A texture without a backup comes back opaque black.
  target->backup_.reset();
  target->ReleaseTexture();
  ASSERT_EQ(target->Restore(), S_OK);
  target->Texture2D()->GetSurfaceLevel(0, &level);
  ReadSurfaceArgb(*level, &pixels);
  EXPECT_EQ(pixels[5], 0xFF000000u);
}

// A texture and a plane held past the device's end (by a static, say) are emptied and leave their lists, but
// live on until their holders let them go: the next device neither walks them nor draws with them.
TEST_F(DxTest, WrappersHeldPastTheDevicesEndLiveOnEmptyUntilLetGo) {
  ASSERT_EQ(SetDevice(), S_OK);
  D3DTextureHolder texture;
  {
    D3DTexture* made = nullptr;
    ASSERT_EQ(CreateTexture(&made, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), S_OK);
    // The holder takes over the reference that CreateTexture handed out without adding one.
    // Together with the plane's reference that makes the count of 2 checked below.
    texture.reset(made);
  }
  D3DPlane* plane = nullptr;
  const RECT whole{0, 0, 4, 4};
  ASSERT_EQ(CreatePlaneFromTexture(texture.get(), &plane, &whole), S_OK);
  ASSERT_EQ(texture->RefCount(), 2);
  // The lists are global and may already hold ended wrappers, so later counts are compared with
  // these starting values, not with fixed numbers.
  const size_t endedTextures = D3DTextureList().EndedCount(), endedPlanes = D3DPlaneList().EndedCount();
  DestroyD3DApplication();
  ASSERT_TRUE(texture->Ended());
  ASSERT_TRUE(plane->Ended());
  EXPECT_EQ(texture->texture_, nullptr);
  EXPECT_EQ(plane->Texture.get(), nullptr);
  EXPECT_EQ(plane->VertexBuffer, nullptr);
  EXPECT_EQ(texture->RefCount(), 1);  // the plane's reference went with its device objects; the holder's stays
  EXPECT_EQ(plane->RefCount(), 1);
  EXPECT_EQ(D3DTextureList().Count(), 0u);
  EXPECT_EQ(D3DPlaneList().Count(), 0u);
  EXPECT_EQ(D3DTextureList().EndedCount(), endedTextures + 1);
  EXPECT_EQ(D3DPlaneList().EndedCount(), endedPlanes + 1);

  ASSERT_TRUE(testkit::CreateApplication(1024, 576));
  ASSERT_EQ(SetDevice(), S_OK);
  // A reset restores what is in the lists. The old texture has left its list, so it stays empty
  // even though the holder still points to it.
  ASSERT_EQ(D3dapp->Reset(nullptr), S_OK);
  EXPECT_EQ(texture->texture_, nullptr);  // no restore of what belonged to the last device
  // S_FALSE marks a draw that was skipped because there is nothing to draw with; it is not an
  // error and leaves no line in the log.
  EXPECT_EQ(plane->Draw(true), S_FALSE);
  const RECT dest{0, 0, 4, 4};
  EXPECT_EQ(texture->DrawRect(&dest, nullptr, 0xFFFFFFFF), S_FALSE);
  EXPECT_EQ(testkit::LogText().find("DrawPrimitive"), std::string::npos);

  // Letting go of the last references ends them for good.
  EXPECT_EQ(plane->Release(), 0);
  texture.reset();
  EXPECT_EQ(D3DTextureList().EndedCount(), endedTextures);
  EXPECT_EQ(D3DPlaneList().EndedCount(), endedPlanes);
}

// A flag kept for one device reads clear once that device ends and again once the next is made.
TEST_F(DxTest, ADeviceMarkHoldsForTheDeviceItWasSetUnder) {
  ASSERT_EQ(SetDevice(), S_OK);
  DeviceMark mark;
  EXPECT_FALSE(mark);
  mark.Set(true);
  EXPECT_TRUE(mark);
  DestroyD3DApplication();
  EXPECT_FALSE(mark);
  // A mark set between devices holds for now, but it does not carry over: it reads clear after the
  // next application and device are made.
  mark.Set(true);  // set with no device at all
  EXPECT_TRUE(mark);
  ASSERT_TRUE(testkit::CreateApplication(1024, 576));
  ASSERT_EQ(SetDevice(), S_OK);
  EXPECT_FALSE(mark);
  mark.Set(true);
  mark.Set(false);
  EXPECT_FALSE(mark);
}

TEST_F(DxTest, ResetFailuresStopTheRestoreWalk) {
  ASSERT_EQ(SetDevice(), S_OK);
  std::vector<std::string> calls;
  D3DPlaneList().Create<Recorder>(&calls, "plane1", E_OUTOFMEMORY);
  D3DPlaneList().Create<Recorder>(&calls, "plane2");
  D3DSurfaceList().Create<Recorder>(&calls, "surface");
  testkit::ResetLog();
  EXPECT_EQ(D3dapp->Reset(nullptr), E_OUTOFMEMORY);
  // Both planes let go before any restore begins. The restore then stops at plane1, so plane2 and
  // the surface get no restore call, and Reset returns plane1's own error.
  std::vector<std::string> expected = {"surface.lost", "plane1.lost", "plane2.lost", "plane1.restore"};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(testkit::LogText(), "D3DApplication::Reset: E_OUTOFMEMORY\r\n");
  // The device's own refusal is logged the same way.
  calls.clear();
  D3dapp->Device->SimulateResetFailure(D3DERR_DRIVERINTERNALERROR);
  testkit::ResetLog();
  EXPECT_EQ(D3dapp->Reset(nullptr), D3DERR_DRIVERINTERNALERROR);
  EXPECT_EQ(testkit::LogText(), "D3DApplication::Reset: D3DERR_DRIVERINTERNALERROR\r\n");
}

TEST_F(DxTest, SetRenderTargetNullPutsTheBackBufferBackAndTheViewportFollows) {
  ASSERT_EQ(SetDevice(), S_OK);
  D3DTexture* target = nullptr;
  ASSERT_EQ(CreateTexture(&target, 200, 100, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT), S_OK);
  // The width of 200 is rounded up to 256, the next power of two, while UsedWidth keeps the size
  // asked for. The viewport follows the full texture, hence 256 below and not 200.
  EXPECT_EQ(target->TextureWidth, 256u);
  EXPECT_EQ(target->UsedWidth, 200u);
  ASSERT_EQ(D3D_SetRenderTarget(target), S_OK);
  EXPECT_EQ(D3dapp->Viewport.Width, 256u);
  ASSERT_EQ(D3D_SetRenderTarget(nullptr), S_OK);
  EXPECT_EQ(D3dapp->Viewport.Width, 1024u);
  EXPECT_EQ(D3dapp->Viewport.Height, 576u);
  std::shared_ptr<IDirect3DSurface9> current, back;
  D3dapp->Device->GetRenderTarget(0, &current);
  D3dapp->Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  // Compares pointers: the device must hold the back buffer surface itself, not another one of the
  // same size.
  EXPECT_EQ(current, back);
  DestroyD3DApplication();
  // Without an application the call fails with a result and does not reach for a device.
  EXPECT_EQ(D3D_SetRenderTarget(nullptr), E_FAIL);
}

TEST_F(DxTest, FormatNames) {
  struct Row {
    D3DFORMAT format;
    const char* name;
    int bits;
  };
  // A bit count of 0 stands both for the compressed formats, whose names are known, and for
  // formats reported as "Unknown".
  const Row rows[] = {{D3DFMT_A8R8G8B8, "A8R8G8B8", 32}, {D3DFMT_X8R8G8B8, "X8R8G8B8", 32},
                      {D3DFMT_R8G8B8, "R8G8B8", 24},     {D3DFMT_R5G6B5, "R5G6B5", 16},
                      {D3DFMT_A32B32G32R32F, "A32B32G32R32F", 128}, {D3DFMT_G32R32F, "G32R32F", 64},
                      {D3DFMT_D24S8, "D24S8", 32},       {D3DFMT_D16, "D16", 16},
                      {D3DFMT_G8R8_G8B8, "G8R8_G8B8", 32}, {D3DFMT_A4L4, "A4L4", 8},
                      {D3DFMT_DXT1, "DXT1", 0},          {D3DFMT_DXT5, "DXT5", 0},
                      {D3DFMT_MULTI2_ARGB8, "MULTI2_ARGB8", 0}, {D3DFMT_CxV8U8, "CxV8U8", 16},
                      {D3DFMT_A1, "Unknown", 0},         {D3DFMT_UNKNOWN, "Unknown", 0}};
  for (const auto& row : rows) {
    // Starting at -1 shows that the function really writes the 0 some rows expect.
    int bits = -1;
    EXPECT_STREQ(GetD3DFormatName(row.format, &bits), row.name);
    EXPECT_EQ(bits, row.bits) << row.name;
  }
  // The bit count is optional; a null pointer just leaves it out.
  EXPECT_STREQ(GetD3DFormatName(D3DFMT_L8, nullptr), "L8");
}

TEST_F(DxTest, ViewVectorsAndScreenScale) {
  ASSERT_EQ(SetDevice(), S_OK);
  // The eye is 100 above and 100 behind the target, so the normalized direction is (0, -0.7071,
  // 0.7071).
  D3DXVECTOR3 eye(0, 100, -100), at(0, 0, 0), up(0, 1, 0);
  ASSERT_EQ(D3D_SetView(&eye, &at, &up), S_OK);
  D3D_SetProjection(D3DX_PI / 4, 1024.0f / 576, 1, 2000);
  // Derives the direction, the scale and the combined matrices from the view and projection, so it
  // has to follow both calls.
  D3D_UpdateViewVectors();
  const D3DApplication& app = *D3dapp;
  EXPECT_NEAR(app.ViewDirection.y, -std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(app.ViewDirection.z, std::sqrt(0.5f), 1e-6);
  // Half the viewport width times the projection's x scale.
  float xScale = 1.0f / std::tan(D3DX_PI / 8) / (1024.0f / 576);
  // For these numbers the x scale is 2.4142 / 1.7778 = 1.358, and 512 times that is about 695.3
  // pixels.
  EXPECT_NEAR(app.ScreenScale, 512 * xScale, 1e-3);
  // The viewport matrix scales by half the size and moves the origin to the centre. The minus sign
  // flips y: clip y = 1 gives -288 + 288 = 0, the top row.
  EXPECT_FLOAT_EQ(app.ViewportMatrix._11, 512);
  EXPECT_FLOAT_EQ(app.ViewportMatrix._22, -288);
  EXPECT_FLOAT_EQ(app.ViewportMatrix._41, 512);
  EXPECT_FLOAT_EQ(app.ViewportMatrix._42, 288);
  // The target lands in the middle of the screen.
  D3DXVECTOR3 screen;
  D3DXVec3TransformCoord(&screen, &at, &app.ViewProjectionViewport);
  EXPECT_NEAR(screen.x, 512, 1e-3);
  EXPECT_NEAR(screen.y, 288, 1e-3);
  D3DXVECTOR3 e, a;
  D3D_GetView(&e, &a, nullptr);
  EXPECT_EQ(e, eye);
  D3DMATRIX view;
  D3dapp->Device->GetTransform(D3DTS_VIEW, &view);
  // The view is kept twice, in the application and in the device, and the two must agree.
  EXPECT_EQ(D3DXMATRIX(view), app.View);
}

TEST_F(DxTest, ColorFillCoversTheBackBufferWhateverTheViewport) {
  ASSERT_EQ(SetDevice(), S_OK);
  // This viewport ends at x = 110 and y = 110, so a fill that followed it could not reach the
  // corner at 1024, 576 checked below.
  D3DVIEWPORT9 small{10, 10, 100, 100, 0, 1};
  D3D_SetViewport(&small);
  D3D_ScreenDepth = 0.25f;
  auto& device = *D3dapp->Device;
  // The device refuses draws outside a scene, and the fills are made here without a scene scope.
  device.BeginScene();
  ASSERT_EQ(D3D_ColorFill(nullptr, 0x80FF0000), S_OK);
  const float rect[4] = {2, 3, 6, 7};
  ASSERT_EQ(D3D_ColorFill(rect, 0xFF00FF00), S_OK);
  device.EndScene();
  // The depth is a global that outlives the test, so it is put back to 0.
  D3D_ScreenDepth = 0;
  ASSERT_EQ(device.DrawRecords().size(), 2u);
  // Must match the vertex format checked below: four floats for the transformed position, then the
  // diffuse colour, 20 bytes for each vertex. The recorded bytes are read through this layout.
  struct V {
    float x, y, z, rhw;
    uint32_t color;
  };
  const auto& whole = device.DrawRecords()[0];
  EXPECT_EQ(whole.fvf, uint32_t(D3DFVF_XYZRHW | D3DFVF_DIFFUSE));
  EXPECT_EQ(whole.type, D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(whole.texture0, nullptr);
  const V* v = reinterpret_cast<const V*>(whole.vertices.data());
  // In the strip, vertex 0 is the top left corner and vertex 3 the bottom right.
  EXPECT_EQ(v[3].x, 1024.0f);
  EXPECT_EQ(v[3].y, 576.0f);
  EXPECT_EQ(v[0].z, 0.25f);
  EXPECT_EQ(v[0].color, 0x80FF0000u);
  v = reinterpret_cast<const V*>(device.DrawRecords()[1].vertices.data());
  EXPECT_EQ(v[0].x, 2.0f);  // no half-pixel shift for fills
  // The rectangle is given as left, top, right, bottom, so vertex 2, on the lower edge, has y = 7.
  EXPECT_EQ(v[2].y, 7.0f);
}

TEST_F(DxTest, VideoMemoryLinesAndFullScreenModeLine) {
  // The mode line is written by SetDevice from these parameters, so they are set before it runs.
  g_screenPresentParameters.Windowed = 0;
  g_screenPresentParameters.FullScreen_RefreshRateInHz = 75;
  ASSERT_EQ(SetDevice(), S_OK);
  EXPECT_NE(testkit::LogText().find("\r\nChanged fullscreen mode: 1024x576x32:75Hz\r\n"), std::string::npos)
      << testkit::LogText();
  testkit::ResetLog();
  LogVideoMemory();
  std::string log = testkit::LogText();
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // log begins with the label.
  EXPECT_EQ(log.rfind("\r\nAvailableTextureMem     : ", 0), 0u) << log;
  for (const char* label : {"Video Memory            : ", "Local Video Memory      : ", "Non-Local Video Memory  : ",
                            "Texture Memory          : "})
    EXPECT_NE(log.find(label), std::string::npos) << label;
  EXPECT_NE(log.find("(free: "), std::string::npos);
}

}  // namespace

namespace {

/// An 8 x 8 managed texture.
D3DTextureHolder SmallTexture() {
  D3DTexture* made = nullptr;
  // An ASSERT needs a function that returns void, so a failure is only noted here; callers assert
  // on the returned holder before using it.
  EXPECT_EQ(CreateTexture(&made, 8, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), S_OK);
  return D3DTextureHolder(made);
}

// A draw the device refuses is counted, not only logged, so that a test sees it.
TEST_F(DxTest, ADrawTheDeviceRefusesIsCounted) {
  ASSERT_EQ(SetDevice(), S_OK);
  D3DTextureHolder texture = SmallTexture();
  ASSERT_TRUE(texture);
  const RECT dest{0, 0, 8, 8};
  // The count keeps running, so the test looks at the difference: the refused draw adds one and
  // the accepted draw adds nothing.
  const uint64_t refused = RefusedDrawCount();
  EXPECT_EQ(texture->DrawRect(&dest, nullptr, 0xFFFFFFFF), D3DERR_INVALIDCALL) << "no scene: the device refuses";
  EXPECT_EQ(RefusedDrawCount(), refused + 1);
  ASSERT_EQ(D3dapp->Device->BeginScene(), S_OK);
  EXPECT_EQ(texture->DrawRect(&dest, nullptr, 0xFFFFFFFF), S_OK);
  D3dapp->Device->EndScene();
  EXPECT_EQ(RefusedDrawCount(), refused + 1);
}

}  // namespace

namespace {

// A draw made outside the frame's scene opens its own; one inside the frame's leaves that scene for the
// frame to end.
TEST_F(DxTest, ASceneScopeOpensOnlyAMissingScene) {
  ASSERT_EQ(SetDevice(), S_OK);
  IDirect3DDevice9& device = *D3dapp->Device;
  D3DTextureHolder texture = SmallTexture();
  ASSERT_TRUE(texture);
  const RECT dest{0, 0, 8, 8};
  const uint64_t refused = RefusedDrawCount();
  {
    // No scene is open, so the scope begins one and ends it when the block closes.
    const D3DSceneScope scene;
    EXPECT_TRUE(scene.Opened());
    EXPECT_EQ(texture->DrawRect(&dest, nullptr, 0xFFFFFFFF), S_OK);
  }
  // EndScene fails when no scene is open, which makes this refusal the proof that the scope's
  // scene is already over.
  EXPECT_EQ(device.EndScene(), D3DERR_INVALIDCALL) << "the scope ended its scene";
  ASSERT_EQ(device.BeginScene(), S_OK);
  {
    // The scope finds the frame's scene and leaves it alone, both here and when the block closes.
    // If it ended that scene, the EndScene below would be refused.
    const D3DSceneScope scene;
    EXPECT_FALSE(scene.Opened());
    EXPECT_EQ(texture->DrawRect(&dest, nullptr, 0xFFFFFFFF), S_OK);
  }
  EXPECT_EQ(device.EndScene(), S_OK) << "the frame's scene stayed open for the frame to end";
  // Neither draw was refused, so each of them had an open scene.
  EXPECT_EQ(RefusedDrawCount(), refused);
}

}  // namespace
