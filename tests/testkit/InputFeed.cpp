/*
 * Fills in SDL events and puts them in SDL's own queue, and drives virtual joysticks through SDL's
 * joystick calls. The push functions only queue, so nothing reacts until the program under test
 * reads its events. Each event starts zeroed, and a field left unset reads as 0. VirtualPad owns
 * its open joystick and takes the device away again when it is destroyed.
 */
#include "tests/testkit/InputFeed.h"

#include <SDL.h>

#include "platform/win32/Message.h"

namespace testkit {
namespace {

constexpr uint32_t kWmInput = 0x00FF;

// SDL copies the event into its queue, so callers can pass a local one.
void Push(SDL_Event& event) {
  event.common.timestamp = SDL_GetTicks();
  SDL_PushEvent(&event);
}

// SDL's window ids start at 1, so 0 stands for no window.
uint32_t SdlWindowId(win32::HWND window) {
  SDL_Window* sdl = window ? win32::GetSdlWindow(window) : nullptr;
  return sdl ? SDL_GetWindowID(sdl) : 0;
}

void StartPads() {
  // Without this hint SDL drops pad input while the program has no focused window, as with a
  // hidden one.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
}

}  // namespace

// Only the scancode is set; the key symbol stays 0, so code that reads the symbol sees no key.
void PushKey(int sdlScancode, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = static_cast<SDL_Scancode>(sdlScancode);
  Push(e);
}

void PushMouseButton(int sdlButton, bool down) { PushMouseButtonAt(nullptr, sdlButton, down, 0, 0); }

// Gives a position but no relative motion, the reverse of PushMouseMotion.
void PushPointerMove(win32::HWND window, int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SdlWindowId(window);
  e.motion.x = x;
  e.motion.y = y;
  Push(e);
}

void PushMouseButtonAt(win32::HWND window, int sdlButton, bool down, int x, int y) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = SdlWindowId(window);
  e.button.button = static_cast<uint8_t>(sdlButton);
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  // Two quick presses still arrive as two single clicks, not as a double click.
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  Push(e);
}

void PushMouseMotion(int dx, int dy) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  Push(e);
}

void PushWheel(int notches) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = notches;
  // SDL carries the wheel as a whole number and as a float; both are set so that readers of either
  // agree.
  e.wheel.preciseY = static_cast<float>(notches);
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  Push(e);
}

void PushFocus(win32::HWND window, bool gained) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  e.window.windowID = SdlWindowId(window);
  Push(e);
}

std::vector<intptr_t> TakeRawInputHandles() {
  std::vector<intptr_t> handles;
  win32::MSG msg;
  // Messages of other kinds are removed and lost as well.
  while (win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE))
    if (msg.message == kWmInput) handles.push_back(msg.lParam);
  return handles;
}

void ClearInputQueues() {
  // The event queue is flushed only once SDL's event subsystem is running.
  if (SDL_WasInit(SDL_INIT_EVENTS)) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  win32::ResetMessageQueue();
}

win32::HWND MakeInputWindow() {
  if (!win32::InitVideo()) return nullptr;
  win32::WindowOptions options;
  options.hidden = true;
  return win32::CreateGameWindow("input", 64, 48, options);
}

VirtualPad VirtualPad::GameController() {
  StartPads();
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MISC1;
  // One bit for each button from 0 up to the one before MISC1: with MISC1 at 15 this is 0x7FFF.
  // The axis mask works the same way, 0x3F for 6 axes.
  desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MISC1) - 1;
  desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
  desc.name = "Test pad";
  // A failed attach gives a negative index, which the constructor turns into an unattached pad.
  return VirtualPad(SDL_JoystickAttachVirtualEx(&desc));
}

VirtualPad VirtualPad::Joystick(int axes, int buttons, int hats) {
  StartPads();
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = static_cast<uint16_t>(axes);
  desc.nbuttons = static_cast<uint16_t>(buttons);
  desc.nhats = static_cast<uint16_t>(hats);
  desc.name = "Test stick";
  return VirtualPad(SDL_JoystickAttachVirtualEx(&desc));
}

VirtualPad::VirtualPad(int deviceIndex) {
  if (deviceIndex < 0) return;
  joystick_ = SDL_JoystickOpen(deviceIndex);
  // Device indexes shift as pads come and go, so the instance id is kept to find this pad again in
  // Detach.
  instanceId_ = joystick_ ? SDL_JoystickInstanceID(joystick_) : -1;
}

// Empties the source, so its destructor does not detach the pad that now belongs to the new
// object.
VirtualPad::VirtualPad(VirtualPad&& other) noexcept
    : joystick_(other.joystick_), instanceId_(other.instanceId_) {
  other.joystick_ = nullptr;
  other.instanceId_ = -1;
}

VirtualPad::~VirtualPad() { Detach(); }

// SDL applies the value at its next joystick update, not at once. On an unattached pad the call
// does nothing, as with SetAxis and SetHat.
void VirtualPad::SetButton(int button, bool down) {
  if (joystick_) SDL_JoystickSetVirtualButton(joystick_, button, down ? SDL_PRESSED : SDL_RELEASED);
}

void VirtualPad::SetAxis(int axis, int16_t value) {
  if (joystick_) SDL_JoystickSetVirtualAxis(joystick_, axis, value);
}

void VirtualPad::SetHat(int hat, uint8_t value) {
  if (joystick_) SDL_JoystickSetVirtualHat(joystick_, hat, value);
}

// Clears joystick_, so the destructor does nothing after an explicit call.
void VirtualPad::Detach() {
  if (!joystick_) return;
  SDL_JoystickClose(joystick_);
  joystick_ = nullptr;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == instanceId_) {
      SDL_JoystickDetachVirtual(i);
      // Removal shifts the indexes behind it, so the loop must not go on.
      break;
    }
  }
  // Lets SDL process the removal now instead of at the program's next update.
  SDL_JoystickUpdate();
  instanceId_ = -1;
}

}  // namespace testkit
