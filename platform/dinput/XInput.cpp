/*
 * Presents SDL game controllers as up to four numbered pads. Both public calls check their
 * arguments, make sure SDL's input is running, and then, under one lock, let Refresh match the
 * slots to the attached controllers before using the slot asked for. XInputGetState also converts
 * the controls and compares them with the slot's previous reading to decide whether the packet
 * number moves.
 */
#include "platform/dinput/XInput.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>

#include "platform/dinput/EventWatch.h"

namespace dinput {
namespace {

// A slot is free when controller is null; its id is then -1. The slot owns the opened controller,
// which Refresh closes when the pad goes away.
struct Slot {
  SDL_JoystickID id = -1;
  SDL_GameController* controller = nullptr;
  XINPUT_GAMEPAD last;
  uint32_t packet = 0;
};

// The lock is held through the whole reading, so another thread's Refresh cannot close a
// controller while it is being read.
struct Slots {
  std::mutex lock;
  Slot slot[XUSER_MAX_COUNT];
};

Slots& TheSlots() {
  static Slots slots;
  return slots;
}

// Drops pads that went away and gives new game controllers the free indexes.
void Refresh(Slots& s) {
  for (Slot& slot : s.slot) {
    if (slot.controller && !SDL_GameControllerGetAttached(slot.controller)) {
      SDL_GameControllerClose(slot.controller);
      // Clears the last reading and the packet number too, so the next pad in this slot starts
      // from 0.
      slot = Slot{};
    }
  }
  int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (!SDL_IsGameController(i)) continue;
    // The index i shifts as devices come and go, while the instance id stays with a device, so
    // slots remember the id.
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    // A failed lookup must not go on: -1 is also the id of a free slot and would count as known.
    if (id < 0) continue;
    bool known =
        std::any_of(std::begin(s.slot), std::end(s.slot), [&](const Slot& slot) { return slot.id == id; });
    if (known) continue;
    auto free =
        std::find_if(std::begin(s.slot), std::end(s.slot), [](const Slot& slot) { return !slot.controller; });
    // With all four slots taken, further controllers wait until a later call finds one free.
    if (free == std::end(s.slot)) return;
    SDL_GameController* controller = SDL_GameControllerOpen(i);
    if (!controller) continue;
    free->id = id;
    free->controller = controller;
  }
}

// SDL counts Y downwards, XInput upwards. Negating -32768 gives 32768, which does not fit, so it
// is held at 32767.
int16_t FlipY(int16_t y) { return static_cast<int16_t>(std::min(32767, -static_cast<int32_t>(y))); }

// Scales 0..32767 to 0..255, rounding down: 16384 gives 127 and 32767 gives 255. Negative values
// count as 0.
uint8_t Trigger(int16_t value) {
  return static_cast<uint8_t>(std::max(0, static_cast<int32_t>(value)) * 255 / 32767);
}

XINPUT_GAMEPAD Read(SDL_GameController* c) {
  static constexpr std::pair<SDL_GameControllerButton, uint16_t> kButtons[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
      {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
      {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
      {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
      {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
      {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
      {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
  };
  XINPUT_GAMEPAD pad;
  for (const auto& [button, mask] : kButtons)
    if (SDL_GameControllerGetButton(c, button)) pad.wButtons |= mask;
  pad.bLeftTrigger = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  pad.bRightTrigger = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  pad.sThumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
  pad.sThumbLY = FlipY(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
  pad.sThumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
  pad.sThumbRY = FlipY(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
  return pad;
}

bool Same(const XINPUT_GAMEPAD& a, const XINPUT_GAMEPAD& b) {
  return a.wButtons == b.wButtons && a.bLeftTrigger == b.bLeftTrigger && a.bRightTrigger == b.bRightTrigger &&
         a.sThumbLX == b.sThumbLX && a.sThumbLY == b.sThumbLY && a.sThumbRX == b.sThumbRX &&
         a.sThumbRY == b.sThumbRY;
}

}  // namespace

uint32_t XInputGetState(uint32_t userIndex, XINPUT_STATE* state) {
  if (userIndex >= XUSER_MAX_COUNT || !state) return ERROR_BAD_ARGUMENTS;
  // StartInput answers for events only, so the controller subsystem is checked separately.
  if (!detail::StartInput() || !SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return ERROR_DEVICE_NOT_CONNECTED;
  Slots& s = TheSlots();
  std::lock_guard guard(s.lock);
  // Fetches the current control states from SDL, so the reading does not depend on the program
  // pumping events first.
  SDL_GameControllerUpdate();
  Refresh(s);
  Slot& slot = s.slot[userIndex];
  if (!slot.controller) return ERROR_DEVICE_NOT_CONNECTED;
  XINPUT_GAMEPAD pad = Read(slot.controller);
  // The first reading is compared with an all-zero pad: a pad at rest stays at packet 0, one with
  // a button held goes to 1. Repeated equal readings keep the number.
  if (!Same(pad, slot.last)) ++slot.packet;
  slot.last = pad;
  state->dwPacketNumber = slot.packet;
  state->Gamepad = pad;
  return ERROR_SUCCESS;
}

uint32_t XInputGetCapabilities(uint32_t userIndex, uint32_t flags, XINPUT_CAPABILITIES* capabilities) {
  if (userIndex >= XUSER_MAX_COUNT || !capabilities || (flags & ~XINPUT_FLAG_GAMEPAD))
    return ERROR_BAD_ARGUMENTS;
  if (!detail::StartInput() || !SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return ERROR_DEVICE_NOT_CONNECTED;
  Slots& s = TheSlots();
  std::lock_guard guard(s.lock);
  Refresh(s);
  Slot& slot = s.slot[userIndex];
  if (!slot.controller) return ERROR_DEVICE_NOT_CONNECTED;
  XINPUT_CAPABILITIES caps;
  caps.Type = XINPUT_DEVTYPE_GAMEPAD;
  caps.SubType = XINPUT_DEVSUBTYPE_GAMEPAD;
  // Every control a game controller has, at full resolution.
  caps.Gamepad.wButtons = 0xF3FF;
  caps.Gamepad.bLeftTrigger = caps.Gamepad.bRightTrigger = 0xFF;
  caps.Gamepad.sThumbLX = caps.Gamepad.sThumbLY = caps.Gamepad.sThumbRX = caps.Gamepad.sThumbRY =
      static_cast<int16_t>(0xFFC0);
  // Without rumble both motor fields stay 0.
  if (SDL_GameControllerHasRumble(slot.controller))
    caps.Vibration.wLeftMotorSpeed = caps.Vibration.wRightMotorSpeed = 0xFF;
  *capabilities = caps;
  return ERROR_SUCCESS;
}

}  // namespace dinput
