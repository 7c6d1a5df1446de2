// The disguise on the headless OpenGL path with the real host: the editor
// drawn by the dialog host over the game's window (with and without its
// question) against kept pictures, and a frame of the black screen, which
// is black whatever the game drew.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>

#include "app/D3DFrameDevice.h"
#include "app/FrameServices.h"
#include "app/MainSettings.h"
#include "app/MainWindow.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "frontend/disguise/Disguise.h"
#include "frontend/disguise/DisguiseView.h"
#include "frontend/disguise/Memo.h"
#include "platform/win32/ImGuiDialog.h"
#include "platform/win32/Window.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/DialogShot.h"
#include "tests/testkit/ReferencePicture.h"

namespace {

using namespace disguise;

// The window and the kept pictures share this size, so a change here needs new pictures.
constexpr uint32_t kShotWidth = 480, kShotHeight = 320;
constexpr int kShotFrame = 6;

// The disguise host, the frame services and the memo cache are global, so each test starts by
// clearing them. StartGame must run before an editor or a black screen is made, since it creates
// the window and the device they use.
class DisguiseRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDisguiseHost(nullptr);
    ResetFrameServices();
    MemoCache() = {};
  }
  void TearDown() override {
    // Ending comes first, while the window is still there to get its caption back.
    EndDisguise();
    ResetFrameServices();
    g_mainWindow = nullptr;
    if (D3dapp) DestroyD3DApplication();
  }
  void StartGame() {
    ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kShotWidth, kShotHeight));
    g_mainWindow = screen_.window;
    IDirect3DDevice9& device = *D3dapp->Device;
    // The game's last frame: a colour the editor must hide entirely.
    device.BeginScene();
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFC09040u, 1.0f, 0);
    device.EndScene();
  }
  std::vector<uint32_t> ShootEditor(notepad_t& editor) {
    editor_view_t view(editor);
    testkit::DialogShot counted(view, kShotWidth, kShotHeight, kShotFrame);
    std::vector<uint32_t> shot;
    EXPECT_TRUE(win32::RunImGuiDialog(screen_.window, "editor", counted, [&] {
      D3dapp->Present();
      // Keeps the first settled picture only. If none settles, the result stays empty and the
      // checks on the shot fail.
      if (shot.empty()) shot = counted.TakeIfSettled();
    }));
    return shot;
  }
  testkit::ScreenWindow screen_;
};

TEST_F(DisguiseRenderTest, TheEditorFillsTheWindowWithItsMenuAndMemo) {
  StartGame();
  // Making the editor is enough to change the window's caption and icon; both are checked before a
  // dialog runs.
  TDISGUISE_NOTEPAD_WINDOW editor;
  EXPECT_EQ(win32::GetWindowText(screen_.window), EditorCaption());
  EXPECT_EQ(win32::GetWindowIconId(screen_.window), kIconEditor);
  editor.text() = "買い物: 牛乳\r\nmemo line two";
  std::vector<uint32_t> shot = ShootEditor(editor);
  ASSERT_EQ(shot.size(), size_t(kShotWidth) * kShotHeight);
  // Nothing of the game's picture shows anywhere.
  EXPECT_EQ(std::count_if(shot.begin(), shot.end(), [](uint32_t p) { return (p & 0xFFFFFFu) == 0xC09040u; }), 0);
  EXPECT_TRUE(testkit::MatchesReference(*D3dapp->Device, shot, kShotWidth, kShotHeight, "disguise_editor", 8, 200));
}

TEST_F(DisguiseRenderTest, TheReturnQuestionOverTheEditor) {
  StartGame();
  TDISGUISE_NOTEPAD_FULLSCREEN editor;
  editor.text() = "memo";
  // Asked before the dialog opens, so the question is there from the first frame; nobody answers
  // it, and it is still open at the end.
  editor.Command(kCommandToggle);
  std::vector<uint32_t> shot = ShootEditor(editor);
  EXPECT_TRUE(
      testkit::MatchesReference(*D3dapp->Device, shot, kShotWidth, kShotHeight, "disguise_editor_question", 8, 200));
  EXPECT_NE(editor.question(), nullptr);
}

TEST_F(DisguiseRenderTest, ABlackScreenFrameIsBlack) {
  StartGame();
  // SetUp has reset the frame services, so the test supplies the device itself.
  GetFrameServices().device = std::make_shared<D3DFrameDevice>();
  InstallDisguise();
  // Kind 0 is the black screen; g_windowed makes the window's setting the one that counts.
  Settings().WindowDisguiseType = 0;
  g_windowed = 1;
  ASSERT_TRUE(ToggleDisguise());
  EXPECT_EQ(win32::GetWindowText(screen_.window), "");
  IDirect3DDevice9& device = *D3dapp->Device;
  device.BeginScene();
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFC09040u, 1.0f, 0);
  // MayPresent does the clearing as well as giving its answer, so it has to come after the game's
  // colour and before the frame is read, inside the open scene.
  EXPECT_TRUE(GetFrameServices().disguise->MayPresent());
  std::vector<uint32_t> frame = testkit::ReadFrame(device);
  device.EndScene();
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint32_t p) { return (p & 0xFFFFFFu) == 0; }));
  // The fixture does not touch the settings, so the test moves the kind off the black screen
  // itself.
  Settings().WindowDisguiseType = 1;
  EndDisguise();
  EXPECT_EQ(win32::GetWindowText(screen_.window), "test");
}

}  // namespace
