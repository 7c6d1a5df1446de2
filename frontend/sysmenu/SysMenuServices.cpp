#include "frontend/sysmenu/SysMenuServices.h"

#include <algorithm>
#include <vector>

#include "adv/AdventureState.h"
#include "adv/ReadingSeams.h"
#include "app/DialogBox.h"
#include "app/FrameServices.h"
#include "app/SettingQueries.h"
#include "app/dx/DIApplication.h"
#include "foundation/StringCast.h"
#include "frontend/sysmenu/MessageBox.h"
#include "platform/win32/Pointer.h"
#include "platform/win32/Shell.h"

namespace sysmenu {

void SysMenuServices::PlaySound(const char* name) { ReadingServices().PlaySoundEffect(name); }

bool SysMenuServices::KeyDown(uint8_t code) { return DIapp && (DIapp->Keyboard[code] & 0x80) != 0; }

void SysMenuServices::ResetMouseButtons() {
  if (DIapp) DIapp->ResetMouseButtons();
}

bool SysMenuServices::MoviePlaying() { return GetFrameServices().movie->Playing(); }

bool SysMenuServices::SystemFlag(int n) { return GetSystemFlag(n); }

win32::HWND SysMenuServices::MainWindow() { return g_mainWindow; }

namespace {

// The platform's message box knows OK and Yes/No alone; the other sets show their own buttons, the
// default one first, and closing the box answers Cancel, else No, else the first button.
int SysMenuButtonBox(const std::string& text, const std::string& caption, unsigned type) {
  const std::vector<message_button_t> set = MessageBoxButtons(type & kMessageBoxSetMask);
  std::vector<win32::BoxButton> buttons;
  int escape = set.empty() ? IDOK : set.front().answer;
  bool cancel = false, no = false;
  for (const auto& b : set) {
    buttons.push_back({b.answer, sjis(b.utf8)});
    cancel = cancel || b.answer == IDCANCEL;
    no = no || b.answer == IDNO;
  }
  escape = cancel ? IDCANCEL : no ? IDNO : escape;
  const size_t preferred = (type & kMessageBoxDefaultMask) >> 8;
  if (preferred > 0 && preferred < buttons.size())
    std::rotate(buttons.begin(), buttons.begin() + long(preferred), buttons.end());
  return win32::ButtonBox(g_mainWindow, text.c_str(), caption.c_str(), buttons, escape);
}

}  // namespace

int SysMenuServices::ShowMessageBox(const std::string& text, const std::string& caption, unsigned type) {
  EnableDialogBox(true);
  const unsigned set = type & kMessageBoxSetMask;
  const int answer = (set == 0 || set == 4 || set > 6)
                         ? GetDialogHost().MessageBox(g_mainWindow, text, caption, type)
                         : SysMenuButtonBox(text, caption, type);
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
