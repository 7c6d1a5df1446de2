// The frame step on the application's real device, headless.

#include "app/D3DFrameDevice.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/FrameServices.h"
#include "app/FrameStep.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DEffect.h"
#include "platform/win32/Window.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

// Runs FrameStep against a real renderer on a hidden 8 x 8 window and judges each frame by what it
// leaves behind: a back buffer pixel, render states, the cooperative level and the log. The
// fixture starts the application, installs the device as a frame service and then empties the log.
// Tests paint the back buffer red or green before a frame, which tells a frame that cleared to
// black from one that was skipped. Loss, recovery and a refused reset are simulated on the device
// between frames.
class D3DFrameDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFrameServices();
    win32::WindowOptions options;
    options.hidden = true;
    window_ = win32::CreateGameWindow("frame", 8, 8, options);
    ASSERT_NE(window_, nullptr) << win32::LastVideoError();
    ASSERT_TRUE(testkit::StartApplication(8, 8, window_));
    ASSERT_TRUE(D3dapp->Device->HasRenderer());
    GetFrameServices().device = std::make_shared<D3DFrameDevice>();
    // Whatever start-up logged is dropped, so that a test can compare the whole log with an empty
    // string.
    testkit::ResetLog();
  }
  // Runs even when an assertion in SetUp failed, hence the check on window_. The service's device
  // goes before the application it draws through, and the window goes last because the device was
  // started on it.
  void TearDown() override {
    ResetFrameServices();
    DestroyD3DApplication();
    if (window_) win32::DestroyWindow(window_);
  }
  // Reads column 3 of row 3, index 3 * 8 + 3 = 27 in the 8-wide buffer. An empty read gives 0,
  // which matches none of the expected colours since they all have alpha FF.
  uint32_t Pixel() {
    std::vector<uint32_t> pixels;
    D3dapp->Device->ReadBackBuffer(&pixels);
    return pixels.empty() ? 0 : pixels[3 * 8 + 3];
  }
  uint32_t RenderState(D3DRENDERSTATETYPE state) {
    uint32_t value = 0;
    D3dapp->Device->GetRenderState(state, &value);
    return value;
  }

  win32::HWND window_ = nullptr;
};

TEST_F(D3DFrameDeviceTest, AFrameWithoutScriptsIsClearedBlackAndPresented) {
  D3dapp->Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
  ASSERT_EQ(Pixel(), 0xFFFF0000u);
  // Depth and fog are switched on first, so the zeros read after the frame prove that the frame
  // turned them off.
  D3dapp->Device->SetRenderState(D3DRS_ZENABLE, 1);
  D3dapp->Device->SetRenderState(D3DRS_FOGENABLE, 1);
  FrameStep(1);
  EXPECT_EQ(Pixel(), 0xFF000000u);
  // The overlay states stay set after the frame.
  EXPECT_EQ(RenderState(D3DRS_ZENABLE), 0u);
  EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), 0u);
  EXPECT_EQ(RenderState(D3DRS_FOGENABLE), 0u);
  EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), 1u);
  EXPECT_EQ(RenderState(D3DRS_SRCBLEND), uint32_t(D3DBLEND_SRCALPHA));
  EXPECT_EQ(RenderState(D3DRS_DESTBLEND), uint32_t(D3DBLEND_INVSRCALPHA));
  uint32_t filter = 0;
  D3dapp->Device->GetSamplerState(0, D3DSAMP_MAGFILTER, &filter);
  EXPECT_EQ(filter, uint32_t(D3DTEXF_POINT));
  EXPECT_EQ(testkit::LogText(), "");  // scene ended and presented without failures
}

TEST_F(D3DFrameDeviceTest, ALostDeviceSkipsTheFrameAndPresentLogsItsFailure) {
  D3dapp->Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
  D3dapp->Device->SimulateDeviceLost();
  // The frame runs while the device is lost. Green must survive and the log must stay empty: a
  // lost device is a reason to wait, not a failure to report.
  FrameStep(1);
  D3dapp->Device->SimulateDeviceRegained();
  EXPECT_EQ(Pixel(), 0xFF00FF00u);  // nothing drawn
  EXPECT_EQ(testkit::LogText(), "");
  D3dapp->Device->SimulateDeviceLost();
  // A direct present on the lost device does log a line, so the empty log above shows that the
  // skipped frame never made this call.
  EXPECT_EQ(D3dapp->Present(), D3DERR_DEVICELOST);
  EXPECT_EQ(testkit::LogText(), "D3DApplication::Present: D3DERR_DEVICELOST\r\n");
}

TEST_F(D3DFrameDeviceTest, AnEffectHoldingADefaultPoolTextureNoLongerBlocksTheReset) {
  auto path = testkit::ProgramFolder() / "shader" / "blur.fx";
  testkit::WriteBytes(path,
                      "parameter texture Source\n"
                      "technique Blur\npass\nvertex vs\nfragment fs\n"
                      "shader vs\nlayout(location = D3D_POSITION) in vec3 aPosition;\n"
                      "void main() { gl_Position = vec4(aPosition, 1.0); }\nendshader\n"
                      "shader fs\nuniform sampler2D Source;\nout vec4 color;\n"
                      "void main() { color = texture(Source, vec2(0.5)); }\nendshader\n");
  D3DEffect* effect = nullptr;
  ASSERT_EQ(CreateEffect(&effect, path.string().c_str()), S_OK);
  {
    std::shared_ptr<IDirect3DTexture9> target;
    ASSERT_EQ(D3dapp->Device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                            nullptr),
              S_OK);
    // The local pointer ends with this block, so the test keeps no reference of its own and the
    // texture depends on the effect's parameter during the reset.
    ASSERT_EQ(effect->Effect->SetTexture("Source", target), S_OK);
  }
  // The device needs a reset; the frame step asks for it.
  D3dapp->Device->SimulateDeviceLost();
  D3dapp->Device->SimulateDeviceRegained();
  D3dapp->Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
  FrameStep(1);
  EXPECT_EQ(D3dapp->Device->TestCooperativeLevel(), S_OK);
  // Only the reset's failure line is ruled out here, because a successful reset may write its
  // device lines to the log.
  EXPECT_EQ(testkit::LogText().find("D3DApplication::Reset"), std::string::npos) << testkit::LogText();
  testkit::ResetLog();
  // The pixel is judged after a second frame, when the device is known to be usable again.
  FrameStep(1);
  EXPECT_EQ(Pixel(), 0xFF000000u);
  EXPECT_EQ(testkit::LogText(), "");
  effect->Release();
}

TEST_F(D3DFrameDeviceTest, AFailedResetIsTriedAgainByTheNextFrame) {
  D3dapp->Device->SimulateDeviceLost();
  D3dapp->Device->SimulateDeviceRegained();
  // The refusal applies to one reset: the first frame leaves the device at D3DERR_DEVICENOTRESET,
  // and the second frame's reset succeeds without another call here.
  D3dapp->Device->SimulateResetFailure(E_OUTOFMEMORY);
  FrameStep(1);
  EXPECT_EQ(D3dapp->Device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_NE(testkit::LogText().find("D3DApplication::Reset: E_OUTOFMEMORY"), std::string::npos) << testkit::LogText();
  testkit::ResetLog();
  D3dapp->Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
  FrameStep(1);
  EXPECT_EQ(D3dapp->Device->TestCooperativeLevel(), S_OK);
  EXPECT_EQ(testkit::LogText().find("D3DApplication::Reset"), std::string::npos) << testkit::LogText();
  FrameStep(1);
  EXPECT_EQ(Pixel(), 0xFF000000u);
}

// Uses no fixture, because it needs the states before a device exists: first no application
// object, then an object without a device. Both give E_FAIL and no log line, unlike a lost device,
// whose failed present is logged.
TEST(D3DApplicationPresent, FailsQuietlyWithoutADevice) {
  DestroyD3DApplication();
  testkit::ResetLog();
  D3DFrameDevice device;
  EXPECT_FALSE(device.Usable());
  EXPECT_EQ(device.Present(), E_FAIL);
  ASSERT_TRUE(CreateD3DApplication());
  EXPECT_EQ(D3dapp->Present(), E_FAIL);  // the object exists, its device does not
  EXPECT_EQ(testkit::LogText(), "");
  DestroyD3DApplication();
}

}  // namespace
