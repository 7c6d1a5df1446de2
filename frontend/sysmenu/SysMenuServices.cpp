#include "frontend/sysmenu/SysMenuServices.h"

#include "adv/AdventureState.h"
#include "adv/ReadingSeams.h"
#include "app/DialogBox.h"
#include "app/FrameServices.h"
#include "app/SettingQueries.h"
#include "app/dx/DIApplication.h"
#include "platform/win32/Pointer.h"

namespace sysmenu {

void SysMenuServices::PlaySound(const char* name) { ReadingServices().PlaySoundEffect(name); }

bool SysMenuServices::KeyDown(uint8_t code) { return DIapp && (DIapp->Keyboard[code] & 0x80) != 0; }

void SysMenuServices::ResetMouseButtons() {
  if (DIapp) DIapp->ResetMouseButtons();
}

bool SysMenuServices::MoviePlaying() { return GetFrameServices().movie->Playing(); }

bool SysMenuServices::SystemFlag(int n) { return GetSystemFlag(n); }

win32::HWND SysMenuServices::MainWindow() { return g_mainWindow; }

int SysMenuServices::ShowMessageBox(const std::string& text, const std::string& caption, unsigned type) {
  EnableDialogBox(true);
  const int answer = GetDialogHost().MessageBox(g_mainWindow, text, caption, type);
  // Leaving the mode logs its own failure; the answer stands either way.
  EnableDialogBox(false);
  return answer;
}

bool SysMenuServices::FullScreen() { return !GetFrameServices().window->Windowed(); }

void SysMenuServices::CursorClient(int32_t& x, int32_t& y) {
  win32::POINT p{};
  win32::GetCursorPos(&p);
  if (g_mainWindow) win32::ScreenToClient(g_mainWindow, &p);
  x = p.x;
  y = p.y;
}

namespace {
std::shared_ptr<SysMenuServices>& SysMenuServicesSlot() {
  static std::shared_ptr<SysMenuServices> slot = std::make_shared<SysMenuServices>();
  return slot;
}
}  // namespace

SysMenuServices& Services() { return *SysMenuServicesSlot(); }

void SetSysMenuServices(std::shared_ptr<SysMenuServices> services) {
  SysMenuServicesSlot() = services ? std::move(services) : std::make_shared<SysMenuServices>();
}

}  // namespace sysmenu
