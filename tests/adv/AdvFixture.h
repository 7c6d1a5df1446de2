#pragma once
// The adventure layer on the application's device: a clean adventure state,
// an empty layer list and pictures written into the sandbox's program folder.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "adv/AdventureState.h"
#include "adv/Layer.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "effect/AmbientScene.h"
#include "frontend/title/TitleItem.h"
#include "platform/d3dx9/D3DXImage.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/Sandbox.h"

class AdvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    testkit::ResetLog();
    ResetAdventure();
  }
  void TearDown() override {
    ResetAdventure();
    // The ambient scene and the title items the sample's start script builds hold textures of this
    // test's device.
    CSceneMgr::Release();
    ReleaseTitleScreen();
    if (D3dapp) DestroyD3DApplication();
    ClearTextureFileCache();
  }
  static void ResetAdventure() {
    RemoveLayers(nullptr);
    ClearPendingEffects();
    SetAdventureSeams(nullptr);
    Adv() = AdventureState{};
    AdvSettings() = AdventureSettings{};
    AdvScreen() = AdventureScreen{};
    for (int n : {0, 1, 2, 9, 10}) SetSystemFlag(n, 1);
    CurrentLayerName().clear();
  }
  /// A device that keeps state (and draws when a window was opened first).
  static void StartDevice(uint32_t width, uint32_t height, win32::HWND window = nullptr) {
    ASSERT_TRUE(testkit::StartApplication(width, height, window));
    TextureReduction = 1;
    TextureMipLevels = 1;
    TextureFileCacheEnabled = false;
  }
  /// Writes a PNG into the program folder; pixel(x, y) gives each texel.
  static void WriteImage(const std::string& relative, uint32_t w, uint32_t h,
                         const std::function<uint32_t(uint32_t, uint32_t)>& pixel) {
    testkit::WritePicture(testkit::ProgramFolder() / relative, *D3dapp->Device, w, h, pixel);
  }
  /// An effect entry as `_effect` would add it, handed to a plane layer in place of its list.
  static void Give(CLayer& layer, std::initializer_list<EffectEntry> entries) {
    for (const EffectEntry& e : entries) PendingEffects().push_back(e);
    ApplyEffects(layer, 0);
  }
  static EffectEntry Entry(int32_t kind, float a, float b, double duration, int32_t curve = 0) {
    EffectEntry e;
    StartCurvedTween(e, kind, curve, duration, a, b);
    // As `_effect` takes them: a colour is a whole 32-bit value (past the int range), the others ints.
    if (kind == effect_kind::kColor)
      e.a = uint32_t(int64_t(a));
    else if (kind == effect_kind::kBlend || kind == effect_kind::kPriority)
      e.a = uint32_t(int32_t(a));
    return e;
  }
};
