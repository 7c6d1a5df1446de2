#pragma once
// A recording device with a camera looking down +z at the origin, a clean
// effect table, a seeded generator and a fake sound output; images written
// into the program folder's "bmp\effect" folder.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "effect/Billboard.h"
#include "effect/Effect.h"
#include "effect/EffectAssets.h"
#include "effect/EffectServices.h"
#include "foundation/Random.h"
#include "platform/d3dx9/D3DXImage.h"
#include "tests/effect/EffectRecorder.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/Sandbox.h"

/// An effect whose update and draw are given as functions.
class ProbeEffect : public CEffect {
 public:
  explicit ProbeEffect(int32_t layer = kLogicLayer, std::function<bool(ProbeEffect&, double)> update = nullptr)
      : CEffect(layer), update_(std::move(update)) {}
  bool Update(double dt) override {
    steps.push_back(dt);
    return update_ ? update_(*this, dt) : keep;
  }
  bool Draw() override {
    ++draws;
    if (onDraw) onDraw();
    return true;
  }
  std::function<bool(ProbeEffect&, double)> update_;
  std::function<void()> onDraw;
  std::vector<double> steps;
  int draws = 0;
  bool keep = true;
};

class EffectTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(nullptr, 640, 480); }
  void Start(win32::HWND window, uint32_t width, uint32_t height) {
    CEffect::DeleteAll();
    ASSERT_TRUE(testkit::CreateApplication(width, height, window));
    TextureReduction = 1;
    TextureMipLevels = 1;
    ASSERT_EQ(D3DApp::SetDevice(0, D3DDEVTYPE_HAL), S_OK);
    device_ = D3dapp->Device.get();
    device_->SetRecordDraws(true);
    device_->BeginScene();
    D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3D_SetView(&eye, &at, &up);
    D3D_SetProjection(D3DX_PI / 4, float(width) / float(height), 1.0f, 100.0f);
    CEffectContext::Reset();
    CEffect::PauseMask() = 0xFFFFFFFFu;
    CEffect::CreationGroupFlag() = false;
    GlobalRandom() = Random{1, 2, 3, 4};
    GetEffectSettings() = EffectSettings{};
    SetEffectAudio(&recorder_.audio);
    ResetMissingAssetLog();
    testkit::ResetLog();
  }
  /// Starts on a hidden window that draws, cleared to `background`, blending by source alpha.
  void StartDrawing(testkit::ScreenWindow& screen, uint32_t width, uint32_t height, D3DCOLOR background) {
    ASSERT_TRUE(testkit::CreateApplication(width, height));
    ASSERT_TRUE(screen.Open(width, height));
    Start(screen.window, width, height);
    ASSERT_TRUE(device_->HasRenderer());
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }
  void TearDown() override {
    CEffect::DeleteAll();
    SetEffectAudio(nullptr);
    DestroyD3DApplication();
    ClearTextureFileCache();
  }

  /// Writes a w × h image of one colour as "bmp\effect\<name>.png".
  void WriteEffectImage(const std::string& name, uint32_t w, uint32_t h, uint32_t color) {
    std::vector<uint32_t> pixels(size_t(w) * h, color);
    WriteEffectImage(name, w, h, pixels);
  }
  void WriteEffectImage(const std::string& name, uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels) {
    testkit::WritePicture(testkit::ProgramFolder() / "bmp" / "effect" / (name + ".png"), *device_, w, h, pixels);
  }
  /// One frame as a scene runs it.
  void Frame(double dt, std::initializer_list<int32_t> layers = {}) {
    CEffectContext::Capture();
    CEffect::UpdateAll(dt);
    for (int32_t layer : layers) CEffect::DrawLayer(layer, 0xFFFFFFFFu);
  }
  std::vector<DrawRecord>& Draws() { return device_->DrawRecords(); }

  IDirect3DDevice9* device_ = nullptr;
  EffectRecorder recorder_;
};
