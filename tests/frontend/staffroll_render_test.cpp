// The staff roll drawn on the headless OpenGL path at half scale at a fixed
// music time and compared with a kept picture: dark, two texts with their grey
// shadows, a scrolling emblem and a fixed banner half faded in at the top.

#include <gtest/gtest.h>

#include <memory>

#include "adv/AdventureState.h"
#include "app/Process.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DFont.h"
#include "app/dx/GDIPLUS.h"
#include "foundation/RegistrySettings.h"
#include "frontend/staffroll/StaffProcess.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/ReferencePicture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/StaffRollWriter.h"

namespace {

constexpr uint32_t kRollWidth = 512, kRollHeight = 288;

class FixedMusic : public StaffrollServices {
 public:
  uint32_t music = 0;
  uint32_t MusicTime() override { return music; }
  bool FastForwardHeld() override { return false; }
  bool SkipHeld() override { return false; }
  void CaptureToBackground() override {}
};

class StaffRollRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    ReleaseAllProcesses();
    ASSERT_TRUE(GDIPLUS::Initialize());
    ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kRollWidth, kRollHeight));
    AdvScreen().baseScale = 0.5;
    AdvScreen().visual = win32::RECT{0, 0, int(kRollWidth), int(kRollHeight)};
    AdvScreen().width = kRollWidth, AdvScreen().height = kRollHeight;
    SetStaffrollServices(music_);
    IDirect3DDevice9& device = *D3dapp->Device;
    // A ring on transparency, and a banner with a light rim that the fixed drawing leaves out.
    testkit::WritePicture(testkit::ProgramFolder() / "bmp" / "roll" / "emblem.png", device, 64, 64,
                          [](uint32_t x, uint32_t y) {
                            const int dx = int(x) - 32, dy = int(y) - 32, r = dx * dx + dy * dy;
                            return r >= 400 && r <= 900 ? 0xFFE0B040u : 0u;
                          });
    testkit::WritePicture(testkit::ProgramFolder() / "bmp" / "roll" / "banner.png", device, 200, 40,
                          [](uint32_t x, uint32_t y) {
                            return x == 0 || y == 0 || x == 199 || y == 39 ? 0xFFFF0000u : 0xFF3050A0u;
                          });
    namespace sr = staff_record;
    testkit::WriteBytes(testkit::ProgramFolder() / "data" / "roll.dat",
                        testkit::StaffRollBytes({{sr::kDuration, 10000},
                                                 {sr::kFixedCentre, 8000, 0, "roll\\banner"},
                                                 {sr::kTextFirst, 0, 'C', "Velmo"},
                                                 {sr::kTextFirst + 2, 0, 'L', "Staff"},
                                                 {sr::kGap, 60},
                                                 {sr::kScrollRight, 0, 0, "roll\\emblem"},
                                                 {sr::kGap, 400},
                                                 {sr::kEnd, 0}}));
  }
  void TearDown() override {
    ReleaseAllProcesses();
    SetStaffrollServices(nullptr);
    RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, kStaffSkipSetting);
    ReleaseAllFonts();
    AdvScreen() = AdventureScreen{};
    DestroyD3DApplication();
    ShutdownGdiplus();
  }
  std::shared_ptr<FixedMusic> music_ = std::make_shared<FixedMusic>();
  testkit::ScreenWindow screen_;
};

TEST_F(StaffRollRenderTest, TextsAndPicturesAtAFixedMusicTime) {
  ASSERT_TRUE(BeginStaffroll("roll", true));
  CStaffProcess* process = StaffProcess();
  ASSERT_NE(process, nullptr);
  music_->music = 4000;  // the banner halfway into its fade-in, the lines a third up the screen
  IDirect3DDevice9& device = *D3dapp->Device;
  RunProcessUpdate(process, 0);  // a frame's update reads the music clock, its draw shows the roll there
  device.BeginScene();
  process->Draw();
  const std::vector<uint32_t> frame = testkit::ReadFrame(device);
  device.EndScene();
  EXPECT_TRUE(testkit::MatchesReference(device, frame, kRollWidth, kRollHeight, "staffroll_dark", 8, 40));
}

}  // namespace
