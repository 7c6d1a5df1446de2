// The settings dialog's "その他", "動作環境" and "ボイス" pages drawn by the real host on the headless
// OpenGL path, compared with kept pictures.

#include "tests/settings/SettingsFixture.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "app/Cursor.h"
#include "app/MainWindow.h"
#include "app/dx/D3DApplication.h"
#include "platform/win32/ImGuiDialog.h"
#include "settings/ConfigDialogView.h"
#include "settings/OtherPage.h"
#include "settings/SystemInfoPage.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/DialogShot.h"
#include "tests/testkit/ReferencePicture.h"

using namespace settings_test;

namespace {

constexpr uint32_t kPagesShotWidth = 640, kPagesShotHeight = 400;
constexpr int kPagesShotFrame = 6;

/// Fixed answers, so the picture does not depend on the machine.
class FixedOtherServices : public other_page_services_t {
 public:
  filter_caps_t MinFilterCaps() override { return {true, true, true, 16}; }
  filter_caps_t MagFilterCaps() override { return {true, true, false, 0}; }
  uint64_t PhysicalMemory() override { return 4ull << 30; }
  void RunFrameNow() override {}
  bool LoggedIn() override { return false; }
  std::vector<combo_item_t> BattleDifficulties() override { return {{"Normal", 0}, {"Hard", 1}}; }
  void ClearTextureFileCache() override {}
};

/// A fixed machine, so the picture does not depend on the one the test runs on.
class FixedMachine : public system_info_services_t {
 public:
  system_info_t Gather() override {
    system_info_t info;
    info.cpu = "Test CPU 3000";
    info.clock = FormatCpuClock(300000);
    info.memory = "8.00 GB";
    // Names as long as real ones: they wrap inside the dialog.
    info.os = "Debian GNU/Linux 12 (bookworm) (x86_64) 6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC";
    info.drive = "C:";
    info.driveFree = "10.0 GB";
    info.driveSize = "100 GB";
    info.video = "llvmpipe (LLVM 15.0.6, 256 bits)";
    info.sound = "Built-in Audio Analog Stereo";
    info.videoVersion = FormatDriverVersion(0x00160003, 0x00070000);
    info.soundVersion = FormatDriverVersion(0, 0);
    return info;
  }
  bool ReadLog(std::string* text) override {
    *text = "[Information]\r\nCPU: Test CPU 3000\r\n";
    return true;
  }
};

class OtherPagesRenderTest : public SettingsTest {
 protected:
  void TearDown() override {
    SetOtherPageServices(nullptr);
    SetSystemInfoServices(nullptr);
    g_cursorRecords.clear();
    if (D3dapp) DestroyD3DApplication();
    SettingsTest::TearDown();
  }
  std::vector<uint32_t> Shoot(int command) {
    // Every page's texts go into the font: none may come from the machine the test runs on.
    SetOtherPageServices(std::make_shared<FixedOtherServices>());
    SetSystemInfoServices(std::make_shared<FixedMachine>());
    config_dialog_t dialog(command);
    config_dialog_view_t view(dialog);
    testkit::DialogShot counted(view, kPagesShotWidth, kPagesShotHeight, kPagesShotFrame);
    std::vector<uint32_t> shot;
    EXPECT_TRUE(win32::RunImGuiDialog(screen_.window, "settings", counted, [&] {
      D3dapp->Present();
      if (shot.empty()) shot = counted.TakeIfSettled();
    }));
    return shot;
  }
  testkit::ScreenWindow screen_;
};

TEST_F(OtherPagesRenderTest, TheOtherPage) {
  ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kPagesShotWidth, kPagesShotHeight));
  IDirect3DDevice9& device = *D3dapp->Device;
  device.BeginScene();
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF305080u, 1.0f, 0);
  device.EndScene();
  g_windowed = 1;
  CursorRecord record;
  record.name = "Arrow";
  g_cursorRecords = {record, record, record};
  Settings().CursorImage = 2;
  std::vector<uint32_t> shot = Shoot(config_command::kOther);
  EXPECT_TRUE(testkit::MatchesReference(device, shot, kPagesShotWidth, kPagesShotHeight, "settings_other_page", 8, 200));
}

TEST_F(OtherPagesRenderTest, TheSystemInformationPage) {
  ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kPagesShotWidth, kPagesShotHeight));
  IDirect3DDevice9& device = *D3dapp->Device;
  device.BeginScene();
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF305080u, 1.0f, 0);
  device.EndScene();
  std::vector<uint32_t> shot = Shoot(config_command::kSystemInfo);
  EXPECT_TRUE(
      testkit::MatchesReference(device, shot, kPagesShotWidth, kPagesShotHeight, "settings_system_info_page", 8, 200));
}

TEST_F(OtherPagesRenderTest, TheVoicePage) {
  ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kPagesShotWidth, kPagesShotHeight));
  IDirect3DDevice9& device = *D3dapp->Device;
  device.BeginScene();
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF305080u, 1.0f, 0);
  device.EndScene();
  // Nothing stored: every row at full volume, the characters not yet heard hidden.
  for (const char* name : {"male", "female", "MIKIYA", "MIKIYA_H", "MENS", "KEIKA", "HATSUKA", "YOUKO", "VELMO",
                           "NINETAIL", "LADIES"})
    RegDeleteSetting(win32::HKEY_CURRENT_USER, "voice", name);
  std::vector<uint32_t> shot = Shoot(config_command::kVoice);
  EXPECT_TRUE(testkit::MatchesReference(device, shot, kPagesShotWidth, kPagesShotHeight, "settings_voice_page", 8, 200));
}

}  // namespace
