/*
 * Answers the title's questions about pointer, keys, pad, scripts and menus from the program's
 * globals, and carries its requests back to the main window and the script runner. Pointer reads
 * prefer a noted client position, which warps and move messages write, and turn to the system only
 * when no note is held. Device state is copied out of the input object poll by poll, so callers
 * work on a snapshot. The installed service object sits in one shared slot that can be swapped,
 * while the pointer note is kept outside it and survives a swap.
 */
#include "frontend/title/TitleServices.h"

#include <algorithm>

#include "adv/AdventureProcess.h"
#include "adv/Layer.h"
#include "app/Cursor.h"
#include "app/DialogBox.h"
#include "app/FrameStep.h"
#include "app/MainWindow.h"
#include "app/SettingQueries.h"
#include "app/dx/DIApplication.h"
#include "engine/InputSystem.h"
#include "foundation/FileKind.h"
#include "foundation/RegistrySettings.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "menu/ListMenu.h"
#include "platform/dinput/KeyCodes.h"
#include "platform/win32/MenuBar.h"
#include "platform/win32/Pointer.h"
#include "platform/win32/WindowEvents.h"
#include "script/ScriptRunner.h"

namespace {

/// The custom key slot that speeds the title up, and the pad button that does the same.
constexpr int kTitleSpeedUpKeySlot = 6;
constexpr int kTitleSpeedUpPadButton = 2;
/// Custom key codes from this on name pad buttons.
constexpr uint32_t kTitlePadKeyBase = 0x100;

// Code 0 means no key is bound and never counts as down. Codes below 0x100 index the keyboard
// state; the rest are pad buttons counted from there, so 0x105 tests button 5. The bound of 128
// keeps a larger code from reading past the button array.
bool TitleKeyDown(const DIApplication& d, uint32_t code) {
  if (code == 0) return false;
  if (code < kTitlePadKeyBase) return (d.Keyboard[code] & 0x80) != 0;
  const uint32_t button = code - kTitlePadKeyBase;
  return button < 128 && (d.Pad.rgbButtons[button] & 0x80) != 0;
}

bool TitleKeyByte(const dinput::KeyboardState& keys, int code) { return (keys[size_t(code)] & 0x80) != 0; }

// The system's pointer query may lag behind a warp (and behind a move made by another program), while
// the posted clicks of the cursor are read at once: the window's own move messages are the record.
struct TitlePointerNote {
  // While this is false, the position beside it has no meaning and must not be read.
  bool known = false;
  win32::POINT at;
};
TitlePointerNote g_titlePointerNote;

}  // namespace

win32::HWND TitleServices::Window() { return g_mainWindow; }

void TitleServices::Post(win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
  win32::PostMessage(g_mainWindow, message, wParam, lParam);
}

bool TitleServices::PointerClient(win32::POINT& point) {
  if (g_titlePointerNote.known) {
    point = g_titlePointerNote.at;
    return true;
  }
  // With no note the system answers in screen coordinates, which are converted in place. Without a
  // main window there is nothing to convert against, and the screen point is returned as it is.
  if (!win32::GetCursorPos(&point)) return false;
  return !g_mainWindow || win32::ScreenToClient(g_mainWindow, &point);
}

void TitleServices::MovePointerClient(win32::POINT point) {
  // The note must be taken before the conversion below, which overwrites the point with screen
  // coordinates. A click posted right after the warp then already finds the new place.
  g_titlePointerNote = {true, point};
  if (g_mainWindow) win32::ClientToScreen(g_mainWindow, &point);
  win32::SetCursorPos(point.x, point.y);
}

void TitleServices::NotePointer(win32::POINT point) { g_titlePointerNote = {true, point}; }

void TitleServices::ForgetPointer() { g_titlePointerNote.known = false; }

void TitleServices::PlaySound(const char* name) { sysmenu::Services().PlaySound(name); }

void TitleServices::SetCursorLook(int state) { SetCursorState(state); }

bool TitleServices::Paused() { return g_pause != 0; }

bool TitleServices::SpeedUpHeld() {
  // The high bit means the key is down now; the low bit is only the toggle state. Ctrl is tested
  // first because it works without the input object.
  if (win32::GetKeyState(win32::VK_CONTROL) & 0x8000) return true;
  if (!DIapp) return false;
  return TitleKeyDown(*DIapp, GetKeyCustom(kTitleSpeedUpKeySlot)) ||
         (DIapp->Pad.rgbButtons[kTitleSpeedUpPadButton] & 0x80) != 0;
}

bool TitleServices::TypedWord(const char* word) { return MatchTypedWord(word); }

TitlePadInput TitleServices::ReadPadInput() {
  TitlePadInput in;
  in.wheelEnabled = g_wheelEnable != 0;
  // Without an input object the defaults stand: nothing pressed, no pad, no wheel, and the
  // standard repeat times. Only the wheel setting is already filled in.
  if (!DIapp) return in;
  const DIApplication& d = *DIapp;
  in.padAttached = (d.DeviceFlags & kInputPadSetUp) != 0 || d.XPad != nullptr;
  in.axisX = d.Pad.lX;
  in.axisY = d.Pad.lY;
  in.axisRange = d.AxisMaximum;
  // Current and previous states are copied in pairs so that the reader can tell a new press (down
  // now, up before) from a held button.
  for (size_t i = 0; i < in.pad.size(); ++i) {
    in.pad[i] = (d.Pad.rgbButtons[i] & 0x80) != 0;
    in.padBefore[i] = (d.PadPrevious.rgbButtons[i] & 0x80) != 0;
  }
  in.wheel = d.Mouse.Wheel;
  in.hasWheel = d.WheelNotch > 0;
  in.mouse4 = (d.Mouse.Buttons[3] & 0x80) != 0, in.mouse4Before = (d.MousePrevious.Buttons[3] & 0x80) != 0;
  in.mouse5 = (d.Mouse.Buttons[4] & 0x80) != 0, in.mouse5Before = (d.MousePrevious.Buttons[4] & 0x80) != 0;
  in.padEnter = TitleKeyByte(d.Keyboard, dinput::DIK_NUMPADENTER);
  in.padEnterBefore = TitleKeyByte(d.KeyboardPrevious, dinput::DIK_NUMPADENTER);
  in.backspace = TitleKeyByte(d.Keyboard, dinput::DIK_BACK);
  in.backspaceBefore = TitleKeyByte(d.KeyboardPrevious, dinput::DIK_BACK);
  in.space = TitleKeyByte(d.Keyboard, dinput::DIK_SPACE);
  in.spaceBefore = TitleKeyByte(d.KeyboardPrevious, dinput::DIK_SPACE);
  in.repeatDelay = d.RepeatDelay;
  in.repeatInterval = d.RepeatInterval;
  return in;
}

bool TitleServices::CallScript(const std::string& script, const std::string& label) {
  // The leading :: is essential: the member hides the free function, and since C strings convert
  // to std::string, an unqualified call would recurse into this method without end.
  return ::CallScript(script.c_str(), label.c_str());
}

bool TitleServices::ScriptHasLabel(const std::string& script, const std::string& label) {
  const char* path = GetFilePath(file_kind::kScript, script.c_str());
  return path && HasScriptLabel(path, label.c_str());
}

void TitleServices::CaptureToLayer(const char* name) { ::CaptureToLayer(name, nullptr, 1.0f, 0); }

bool TitleServices::ListMenuActive() { return CListMenu::Active() != nullptr; }

void TitleServices::ShowWindowMenu() {
  win32::POINT at;
  if (!g_mainWindow || !win32::HasMenu(g_mainWindow) || !PointerClient(at)) return;
  // The pop-up has its own pointer and pauses the game until it closes; the slot items are refreshed
  // by the window menu's own hook as its File pop-up opens.
  const bool cursorWanted = g_hwCursorWanted;
  // The wanted state was saved above, before this call hides the cursor, so that closing the menu
  // brings back what was there. The lambda holds its own copy and does not depend on this stack
  // frame.
  ShowDeviceCursor(false, false);
  EnableDialogBox(true);
  const auto restore = [cursorWanted] {
    EnableDialogBox(false);
    ShowDeviceCursor(cursorWanted, false);
  };
  // When the pop-up cannot be shown, the state is undone here at once; otherwise the dialog mode
  // would stay on with the cursor hidden.
  if (!win32::TrackPopupMenu(g_mainWindow, 0, at, restore)) restore();
}

namespace {
// A static inside the function is built on first use, so the slot is ready even when it is asked
// for during another file's static initialisation.
std::shared_ptr<TitleServices>& TitleServicesSlot() {
  static std::shared_ptr<TitleServices> slot = std::make_shared<TitleServices>();
  return slot;
}
}  // namespace

TitleServices& GetTitleServices() { return *TitleServicesSlot(); }

void SetTitleServices(std::shared_ptr<TitleServices> services) {
  // Null is replaced by a fresh default object, which keeps the slot filled. The old object dies
  // with its last owner, so a reference from the getter must not be kept across this call.
  TitleServicesSlot() = services ? std::move(services) : std::make_shared<TitleServices>();
}
