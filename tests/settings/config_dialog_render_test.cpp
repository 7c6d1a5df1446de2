// The settings dialog drawn by its real host over the game's last frame on
// the headless OpenGL path, compared with a kept picture.

#include "tests/settings/SettingsFixture.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "adv/MessageFontStyle.h"
#include "app/SettingQueries.h"
#include "app/Startup.h"
#include "app/dx/FontStyle.h"
#include "app/dx/D3DApplication.h"
#include "platform/win32/ImGuiDialog.h"
#include "settings/ConfigDialogView.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/DialogShot.h"
#include "tests/testkit/ReferencePicture.h"

using namespace settings_test;

namespace {

constexpr uint32_t kShotWidth = 640, kShotHeight = 400;
// The frame whose picture is kept: the dialog has settled by then.
constexpr int kShotFrame = 3;

class ConfigDialogRenderTest : public SettingsTest {
 protected:
  void TearDown() override {
    if (D3dapp) DestroyD3DApplication();
    SettingsTest::TearDown();
  }
  testkit::ScreenWindow screen_;
};

TEST_F(ConfigDialogRenderTest, TheSoundPageOverTheGamesLastFrame) {
  ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kShotWidth, kShotHeight));
  IDirect3DDevice9& device = *D3dapp->Device;
  // The game's last frame: two flat bands, so the dialog's edges show against both.
  device.BeginScene();
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF305080u, 1.0f, 0);
  D3DRECT band{0, 0, int32_t(kShotWidth), int32_t(kShotHeight / 2)};
  device.Clear(1, &band, D3DCLEAR_TARGET, 0xFFC09040u, 1.0f, 0);
  device.EndScene();

  Settings().MusicVolume = 60;
  Settings().SoundMute = 1;
  config_dialog_t dialog(config_command::kSound);
  config_dialog_view_t view(dialog);
  testkit::DialogShot counted(view, kShotWidth, kShotHeight, kShotFrame);
  std::vector<uint32_t> shot;
  ASSERT_TRUE(win32::RunImGuiDialog(screen_.window, "settings", counted, [&] {
    D3dapp->Present();
    if (shot.empty()) shot = counted.TakeIfSettled();
  }));
  ASSERT_EQ(shot.size(), size_t(kShotWidth) * kShotHeight);
  // The game's picture is still there beside the dialog.
  EXPECT_EQ(shot[2 * kShotWidth + 2] & 0xFFFFFFu, 0xC09040u);
  EXPECT_EQ(shot[(kShotHeight - 3) * kShotWidth + 2] & 0xFFFFFFu, 0x305080u);
  // The dialog's face is opaque: its empty right side reads the same over both bands of the game's picture.
  auto at = [&](uint32_t x, uint32_t y) { return shot[y * kShotWidth + x] & 0xFFFFFFu; };
  for (uint32_t x : {560u, 600u})
    EXPECT_EQ(at(x, 150), at(x, 300)) << "the game shows through the dialog at x " << x;
  EXPECT_TRUE(testkit::MatchesReference(device, shot, kShotWidth, kShotHeight, "settings_sound_page", 8, 200));
}

TEST_F(ConfigDialogRenderTest, TheMessagePage) {
  ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kShotWidth, kShotHeight));
  IDirect3DDevice9& device = *D3dapp->Device;
  device.BeginScene();
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF305080u, 1.0f, 0);
  device.EndScene();

  // The fastest speed shows the whole sample in every frame, so the picture does not depend on timing.
  Settings().TextSpeed = 12;
  Settings().MsgAutoUnit = 35;
  Settings().MsgSkipUnseen = 1;
  g_wndColorHSV.alpha = 150;
  config_dialog_t dialog(config_command::kMessage);
  config_dialog_view_t view(dialog);
  testkit::DialogShot counted(view, kShotWidth, kShotHeight, kShotFrame);
  std::vector<uint32_t> shot;
  ASSERT_TRUE(win32::RunImGuiDialog(screen_.window, "settings", counted, [&] {
    D3dapp->Present();
    if (shot.empty()) shot = counted.TakeIfSettled();
  }));
  EXPECT_TRUE(testkit::MatchesReference(device, shot, kShotWidth, kShotHeight, "settings_message_page", 8, 200));
}

TEST_F(ConfigDialogRenderTest, ThePositionPreviewShowsBothFontsBetweenTheRedLines) {
  ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kShotWidth, kShotHeight));
  // A message font of another face, its sample moved down by a third of the line.
  uint8_t bytes[kMessageFontBytes];
  win32::LOGFONTA font = g_fontTable[kFaceArial][kVariantNormal].LogFont;
  font.lfWeight = 400;
  WriteLogFont(font, bytes);
  RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, kMessageFontValue, win32::REG_BINARY, bytes, sizeof bytes);
  LoadMessageFont();
  constexpr int kWidth = message_position::kPreviewWidth, kHeight = 66;
  const std::vector<uint32_t> picture = DrawFontSample(33, kWidth, kHeight);
  ASSERT_EQ(picture.size(), size_t(kWidth) * kHeight);
  const int line = int(1.1 * g_baseFontHeight);
  const int top = (kHeight - line) / 2;
  auto at = [&](int x, int y) { return picture[size_t(y) * kWidth + size_t(x)] & 0xFFFFFFu; };
  EXPECT_EQ(at(0, 0), 0xFFFFFFu);
  EXPECT_EQ(at(2, top), 0xFF0000u);
  EXPECT_EQ(at(2, top + line), 0xFF0000u);
  // Black ink in both halves.
  auto inked = [&](int from, int to) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = from; x < to; ++x)
        if (at(x, y) == 0) return true;
    return false;
  };
  EXPECT_TRUE(inked(0, kWidth / 2));
  EXPECT_TRUE(inked(kWidth / 2, kWidth));
  EXPECT_TRUE(testkit::MatchesReference(*D3dapp->Device, picture, kWidth, kHeight, "settings_position_preview", 8, 20));
  RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, kMessageFontValue);
  LoadMessageFont();
}

}  // namespace
