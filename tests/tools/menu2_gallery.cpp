// velmo_menu2_gallery: opens a window on the sample data folder (or the folder
// given as the first argument) and runs the frame step over the menu2
// gallery scene, so a person can try the widgets with keyboard, mouse and pad.
// The game itself reaches the same scene through the script function
// `menu2_gallery` of the start script.

#include <cstdio>
#include <string>

#include "app/Cursor.h"
#include "app/D3DFrameDevice.h"
#include "app/FrameServices.h"
#include "app/FrameStep.h"
#include "app/MessageLoop.h"
#include "app/Process.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DFont.h"
#include "app/dx/DIApplication.h"
#include "app/DIFrameInput.h"
#include "app/dx/GDIPLUS.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "foundation/Timer.h"
#include "menu/Menu2FrameService.h"
#include "tests/tools/Menu2Gallery.h"
#include "platform/win32/Folders.h"
#include "platform/win32/Message.h"

namespace {
// The scene on top always draws, as while a script runs.
class SceneAlwaysDraws : public FrameScripts {
 public:
  bool HasScriptFrame() override { return true; }
};
}  // namespace

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : VELMO_SAMPLE_DIR;
  win32::SetModuleFileNameOverride(folder + "/velmo_menu2_gallery");
  TimerSeconds();
  SetupFilePaths("Feldspire\\Velmo");
  ResetLogFile();
  win32::InitMessageQueue();
  win32::HWND window = win32::CreateGameWindow("menu2 gallery", 1024, 576);
  if (!window) {
    std::fprintf(stderr, "no window: %s\n", win32::LastVideoError().c_str());
    return 1;
  }
  g_mainWindow = window;
  if (!CreateD3DApplication()) return 1;
  g_screenPresentParameters = D3DPRESENT_PARAMETERS{};
  g_screenPresentParameters.BackBufferWidth = 1024;
  g_screenPresentParameters.BackBufferHeight = 576;
  g_screenPresentParameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  g_screenPresentParameters.Windowed = 1;
  g_screenPresentParameters.EnableAutoDepthStencil = 1;
  g_screenPresentParameters.AutoDepthStencilFormat = D3DFMT_D24S8;
  g_screenPresentParameters.hDeviceWindow = window;
  g_screenPresentParameters.PresentationInterval = 1;
  if (FAILED(D3DApp::SetDevice(0, D3DDEVTYPE_HAL))) {
    std::fprintf(stderr, "no device\n");
    return 1;
  }
  CreateDIApplication(nullptr);
  if (DIapp) {
    DIapp->SetKeyboardDevice(window);
    DIapp->SetMouseDevice(window);
    DIapp->SetPadDevice(nullptr, 4);
    DIapp->SetPadRange();
  }
  GDIPLUS::Initialize();

  FrameServices& services = GetFrameServices();
  services.device = std::make_shared<D3DFrameDevice>();
  services.input = std::make_shared<DIFrameInput>();
  services.cursor = std::make_shared<CursorFrameService>();
  services.scripts = std::make_shared<SceneAlwaysDraws>();
  menu2::InstallFrameService();
  win32::SetWindowProcedure(
      [](win32::HWND, win32::UINT message, win32::WPARAM, win32::LPARAM lParam) -> win32::LRESULT {
        if (message == dinput::WM_INPUT && DIapp) return DIapp->OnRawInput(lParam);
        if (message == win32::WM_CLOSE || message == win32::WM_DESTROY) win32::PostQuitMessage(0);
        return 0;
      });

  menu2::OpenGallery();
  g_framesStarted = 1;
  int code = RunMessageLoop();

  ReleaseAllProcesses();
  ResetFrameServices();
  ReleaseAllFonts();
  ShutdownGdiplus();
  DestroyDIApplication();
  DestroyD3DApplication();
  win32::DestroyWindow(window);
  return code;
}
