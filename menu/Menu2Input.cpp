// Input sampling of the widget list: keyboard, mouse, wheel and pad state
// turned into menu2 events once a frame.

#include <cmath>
#include <cstring>
#include <numbers>

#include "app/Cursor.h"
#include "app/SettingQueries.h"
#include "app/dx/DIApplication.h"
#include "foundation/Timer.h"
#include "menu/Menu2Widgets.h"
#include "platform/dinput/KeyCodes.h"
#include "platform/win32/Pointer.h"

namespace menu2 {

// ---- the default port ----

bool InputPort::Read(InputSnapshot* s) {
  // Without the input object the snapshot is left as it was, so callers must check the result
  // before using it.
  if (!DIapp) return false;
  const DIApplication& in = *DIapp;
  // DirectInput sets the high bit of a key or button byte while it is down.
  for (int i = 0; i < 256; ++i) s->keys[i] = in.Keyboard[size_t(i)] & 0x80;
  for (int i = 0; i < 5; ++i) s->mouseButtons[i] = in.Mouse.Buttons[size_t(i)] & 0x80;
  s->wheel = in.Mouse.Wheel;
  s->wheelStep = in.WheelHalfNotch;
  s->wheelRest = in.WheelRest;
  for (int i = 0; i < 8; ++i) s->padButtons[i] = in.Pad.rgbButtons[i] & 0x80;
  s->padX = in.Pad.lX;
  s->padY = in.Pad.lY;
  s->axisMinimum = in.AxisMinimum;
  s->axisMaximum = in.AxisMaximum;
  s->repeatDelay = in.RepeatDelay;
  s->repeatInterval = in.RepeatInterval;
  return true;
}

double InputPort::Now() { return TimerSeconds(); }

bool InputPort::MainWindowActive() { return IsMainWindowActive(); }

bool InputPort::PointerClient(int32_t* x, int32_t* y) {
  win32::POINT p;
  // Windows reports screen coordinates, converted here to the main window's client area. On
  // failure x and y are not written.
  if (!win32::GetCursorPos(&p) || !win32::ScreenToClient(g_mainWindow, &p)) return false;
  *x = p.x;
  *y = p.y;
  return true;
}

void InputPort::PlacePointer(int32_t x, int32_t y) {
  GetCursorPointer().MoveTo(win32::POINT{x, y});
  // Drops any glide target still set, so it does not pull the pointer away from the new place.
  g_cursorTargetX = g_cursorTargetY = -1;
}

void InputPort::GlidePointer(int32_t x, int32_t y) {
  // Records the target and moves nothing itself.
  g_cursorTargetX = x;
  g_cursorTargetY = y;
}

bool InputPort::MovedByProgram() { return GetCursorPointer().PlacedByProgram(); }

// The leading colons reach the global function; without them the method would call itself.
void InputPort::SetCursorState(int state) { ::SetCursorState(state); }

int InputPort::CursorState() { return g_cursorState; }

bool InputPort::CursorAutoMove() { return IsCursorAutoMove() != 0; }

namespace {
std::shared_ptr<InputPort>& PortSlot() {
  // Created on first use, so it does not depend on the order in which other statics are set up.
  static std::shared_ptr<InputPort> port = std::make_shared<InputPort>();
  return port;
}
}  // namespace

InputPort& GetInputPort() { return *PortSlot(); }

void SetInputPort(std::shared_ptr<InputPort> port) {
  // Null brings back the default port, so the slot is not left empty and GetInputPort can
  // dereference it. References taken from GetInputPort earlier may dangle after a change.
  PortSlot() = port ? std::move(port) : std::make_shared<InputPort>();
}

// ---- sampling ----

namespace {
using namespace dinput;

/// The stick's direction code (1-4), or 0 below half deflection.
int StickCode(const InputSnapshot& in) {
  auto norm = [&](int32_t v) -> double {
    // Each side is divided by its own limit, as the two may differ, and a missing limit counts as
    // no deflection. With a minimum of -1000, -500 gives -0.5.
    if (v > 0) return in.axisMaximum > 0 ? double(v) / in.axisMaximum : 0.0;
    if (v < 0) return in.axisMinimum < 0 ? double(v) / -double(in.axisMinimum) : 0.0;
    return 0.0;
  };
  double x = norm(in.padX), y = norm(in.padY);
  // The dead zone is a circle: 0.4 on both axes gives about 0.57 and counts, though neither
  // reaches half.
  if (std::sqrt(x * x + y * y) < 0.5) return 0;
  double a = std::atan2(y, x);
  if (a < 0) a += 2 * std::numbers::pi;
  const double q = std::numbers::pi / 4;
  // Quarter circles centred on the axes, with y growing downwards. Fully up is x = 0, y = -1: the
  // angle -pi/2 becomes 3 pi/2, or 6 q. Right is what remains around zero.
  if (a >= 5 * q && a < 7 * q) return kInputUp;
  if (a >= q && a < 3 * q) return kInputDown;
  if (a >= 3 * q && a < 5 * q) return kInputLeft;
  return kInputRight;
}
}  // namespace

// Queues the pointer first, then releases, then presses and repeats, and the wheel last, all with
// the modifiers and position of this one sample.
void CWidgets::SampleInput(const InputSnapshot& in) {
  InputPort& port = GetInputPort();
  const double now = port.Now();
  auto key = [&](uint8_t code) { return in.keys[code] != 0; };
  const bool shift = key(DIK_LSHIFT) || key(DIK_RSHIFT);
  uint16_t mods = 0;
  if (shift) mods |= modifier::kShift;
  if (key(DIK_LCONTROL) || key(DIK_RCONTROL)) mods |= modifier::kCtrl;
  if (key(DIK_LMENU) || key(DIK_RMENU)) mods |= modifier::kAlt;
  if (in.mouseButtons[0]) mods |= modifier::kLeftButton;
  if (in.mouseButtons[1]) mods |= modifier::kRightButton;
  if (in.mouseButtons[2]) mods |= modifier::kMiddleButton;

  int32_t px = kNoPointer, py = kNoPointer;
  // An inactive window reads as no pointer. That differs from the last position, so the widgets
  // get an event without a position.
  if (port.MainWindowActive() && !port.PointerClient(&px, &py)) px = py = kNoPointer;

  auto push = [&](int32_t code, uint16_t kind) { events.push_back(Event{code, mods, kind, px, py}); };
  // A click lands on what is under the pointer now: a fresh press first tells the widgets where the pointer
  // is, as a move there would, though it rests where it was while a key changed the page or the cursor.
  const bool freshPress = (in.mouseButtons[0] && codeStates[kInputLeftClick] == 1) ||
                          (in.mouseButtons[1] && codeStates[kInputRightClick] == 1);
  if (px != lastPointerX || py != lastPointerY || (freshPress && px != kNoPointer)) {
    const MenuSettings& picture = GetMenuSettings();
    const bool overPicture = px >= 0 && py >= 0 && px < picture.logicalWidth && py < picture.logicalHeight;
    // A reading after none (input just taken up again, the window inactive) shows no move.
    if (pointerKnown && lastPointerX != kNoPointer && (px != lastPointerX || py != lastPointerY) &&
        overPicture && !port.MovedByProgram())
      ++playerPointerMoves;
    push(kInputPointer, event_kind::kRelease);
    lastPointerX = px;
    lastPointerY = py;
    hover = false;
  } else if (forcePointer) {
    push(kInputPointer, event_kind::kForcedPointer);
    hover = false;
  }
  // Cleared even if unused, because an ordinary pointer event already does its work.
  forcePointer = false;
  pointerKnown = true;

  bool pressed[kInputCodeCount + 1] = {};
  const int stick = StickCode(in);
  pressed[kInputUp] = key(DIK_UP) || key(DIK_NUMPAD8) || stick == kInputUp;
  pressed[kInputDown] = key(DIK_DOWN) || key(DIK_NUMPAD2) || stick == kInputDown;
  pressed[kInputLeft] = key(DIK_LEFT) || key(DIK_NUMPAD4) || stick == kInputLeft;
  pressed[kInputRight] = key(DIK_RIGHT) || key(DIK_NUMPAD6) || stick == kInputRight;
  pressed[kInputPageUp] = (key(DIK_PRIOR) && !shift) || in.padButtons[4] || in.mouseButtons[4];
  pressed[kInputPageDown] = (key(DIK_NEXT) && !shift) || in.padButtons[5] || in.mouseButtons[3];
  pressed[kInputPageLeft] = key(DIK_PRIOR) && shift;
  pressed[kInputPageRight] = key(DIK_NEXT) && shift;
  pressed[kInputFirstRow] = key(DIK_HOME) && !shift;
  pressed[kInputLastRow] = key(DIK_END) && !shift;
  pressed[kInputFirstColumn] = key(DIK_HOME) && shift;
  pressed[kInputLastColumn] = key(DIK_END) && shift;
  pressed[kInputPrevMenu] = (key(DIK_TAB) && shift) || in.padButtons[6];
  pressed[kInputNextMenu] = (key(DIK_TAB) && !shift) || in.padButtons[7];
  pressed[kInputDecide] = key(DIK_RETURN) || key(DIK_NUMPADENTER) || in.padButtons[0] || in.padButtons[3];
  pressed[kInputCancel] =
      key(DIK_ESCAPE) || key(DIK_BACK) || key(DIK_SPACE) || in.padButtons[1] || in.padButtons[2];
  pressed[kInputLeftClick] = in.mouseButtons[0] != 0;
  pressed[kInputRightClick] = in.mouseButtons[1] != 0;
  // Each odd code is paired with the next even one, and holding both counts as neither. A code
  // already down gets its release, then a new press once the other is let go.
  for (int c = 1; c <= 17; c += 2)
    if (pressed[c] && pressed[c + 1]) pressed[c] = pressed[c + 1] = false;

  for (int c = 1; c <= 20; ++c) {
    if (pressed[c]) continue;
    if (codeStates[c] == 2) push(c, event_kind::kRelease);
    // State 0 after a reset, 1 once seen up, 2 while held. A press needs state 1, so a key held
    // through a reset does nothing until it is let go.
    codeStates[c] = 1;
  }
  for (int c = 1; c <= 20; ++c) {
    if (!pressed[c]) continue;
    if (codeStates[c] == 1) {
      codeStates[c] = 2;
      nextRepeat[c - 1] = now + in.repeatDelay;
      push(c, event_kind::kPress);
    } else if (codeStates[c] == 2 && !(now < nextRepeat[c - 1])) {
      // Counted from this sample, so a long frame gives one repeat and not a burst. With delay 0.5
      // and interval 0.1, a press at 10.0 repeats from 10.5, then 0.1 after that sample.
      nextRepeat[c - 1] = now + in.repeatInterval;
      push(c, event_kind::kRepeat);
    }
  }

  if (GetMenuSettings().wheelEnable && in.wheelStep > 0) {
    wheelAccumulator += in.wheel;
    if (wheelAccumulator < -in.wheelStep) {
      // Set, not reduced, so one large turn gives a single down step. With step 60 and rest 50,
      // -130 queues one event and leaves 50.
      wheelAccumulator = in.wheelRest;
      PushWheelEvent(kInputWheelDown, mods, px, py);
    }
    if (wheelAccumulator > in.wheelStep) {
      wheelAccumulator = -in.wheelRest;
      PushWheelEvent(kInputWheelUp, mods, px, py);
    }
  }
}

void CWidgets::PushWheelEvent(int32_t code, uint16_t modifiers, int32_t x, int32_t y) {
  // The wheel has no held state, so both halves are queued together and no repeat can follow.
  events.push_back(Event{code, modifiers, event_kind::kPress, x, y});
  events.push_back(Event{code, modifiers, event_kind::kRelease, x, y});
}

void CWidgets::ResetInput() {
  // Repeated calls do nothing until inputActive is set again.
  if (!inputActive) return;
  std::lock_guard lock(GetLock());
  inputActive = false;
  InputPort& port = GetInputPort();
  InputSnapshot in;
  wheelAccumulator = port.Read(&in) ? in.wheelRest : 0;
  for (auto& s : codeStates) s = 0;
  events.clear();
  // The next sample reports the pointer even if it rests, and clearing pointerKnown keeps that
  // from counting as a move by the player.
  forcePointer = true;
  pointerKnown = false;
  if (hover) {
    hover = false;
    // Just the state 2 is taken back; another cursor state set in the meantime is kept.
    if (port.CursorState() == 2) port.SetCursorState(1);
  }
}

}  // namespace menu2
