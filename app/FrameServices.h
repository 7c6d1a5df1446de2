#pragma once
// What the frame step and the message loop reach of the subsystems around
// them: the clock, the device, the window, input, the movie player, the
// screen disguise, dialog-box mode, the per-frame services (sprites, planes,
// list menus, menu2 widgets, balloons), the save snapshot, the frame-rate
// text, the cursor and the script runner. Each is a small interface whose
// default does nothing (or answers the neutral value); the subsystem that
// brings the real thing installs its own, and tests install fakes.

#include <cstdint>
#include <memory>

#include "platform/win32/Message.h"

/// Device result codes the frame step tells apart.
namespace frame_result {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);                ///< E_FAIL
inline constexpr int32_t kDeviceLost = static_cast<int32_t>(0x88760868u);          ///< D3DERR_DEVICELOST
inline constexpr int32_t kDeviceNotReset = static_cast<int32_t>(0x88760869u);      ///< D3DERR_DEVICENOTRESET
inline constexpr int32_t kDriverInternalError = static_cast<int32_t>(0x88760827u); ///< D3DERR_DRIVERINTERNALERROR
}  // namespace frame_result

/// The clock the frame step measures with.
class FrameClock {
 public:
  virtual ~FrameClock() = default;
  /// Seconds of the program timer.
  virtual double Now();
  /// Gives up the thread for a number of milliseconds (0: a yield).
  virtual void Sleep(uint32_t milliseconds);
};

/// The Direct3D device as the frame step drives it.
class FrameDevice {
 public:
  virtual ~FrameDevice() = default;
  /// The Direct3D object and its device exist.
  virtual bool Usable() { return true; }
  /// The device's cooperative level (negative on failure).
  virtual int32_t TestCooperativeLevel() { return frame_result::kOk; }
  /// Switches to window or full screen, which resets the device.
  virtual void SwitchDisplayMode(bool /*windowed*/) {}
  virtual void BeginScene() {}
  virtual int32_t EndScene() { return frame_result::kOk; }
  /// Clears the colour target to opaque black, depth to 1.0, stencil to 0.
  virtual void ClearBlack() {}
  /// Point filtering on stage 0, no depth, no fog, alpha blending (source alpha, inverse source alpha).
  virtual void SetOverlayStates() {}
  /// `D3DApplication::Present`.
  virtual int32_t Present() { return frame_result::kOk; }
  /// Resets the device with the current presentation parameters.
  virtual void Reset() {}
  /// The symbolic name of a result code, for log lines.
  virtual const char* ErrorName(int32_t result);
};

/// The main window.
class FrameWindow {
 public:
  virtual ~FrameWindow() = default;
  /// Neither minimised nor hidden.
  virtual bool Shown() { return true; }
  /// `g_windowed`: the window mode rather than full screen.
  virtual bool Windowed() { return true; }
  /// Posts a message to the main window.
  virtual void Post(win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam);
  /// The accelerator table: true when it turned the message into a command (already sent).
  virtual bool TranslateAccelerator(const win32::MSG& /*msg*/) { return false; }
};

/// Keyboard, mouse and pads.
class FrameInput {
 public:
  virtual ~FrameInput() = default;
  /// A pad device was chosen at start.
  virtual bool PadInUse() { return false; }
  /// Advances the input clock (auto-repeat timing).
  virtual void AdvanceClock(double /*seconds*/) {}
  /// Polls every device.
  virtual void Poll() {}
  /// The pad button of that index (0-9) went down in the last poll.
  virtual bool PadButtonWentDown(int /*index*/) { return false; }
  /// Takes the input-changed flag (a mouse button changed since the last look).
  virtual bool TakeChanged() { return false; }
};

/// Movie playback.
class FrameMovie {
 public:
  virtual ~FrameMovie() = default;
  virtual bool Playing() { return false; }
  /// Draws the movie's current picture into the begun scene.
  virtual void Draw() {}
  /// Closes the playing movie.
  virtual void Close() {}
  /// Lets the player take its pending graph events (user message 1115).
  virtual void HandleEvents() {}
  /// Repaints the window from the movie (a paint request while it plays).
  virtual void Repaint() {}
};

/// The screen disguise of the front end.
class FrameDisguise {
 public:
  virtual ~FrameDisguise() = default;
  virtual bool Active() { return false; }
  /// Asked only while active: may this frame be presented?
  virtual bool MayPresent() { return true; }
  /// Offered every window message while active; 0 consumes it.
  virtual int OfferMessage(win32::HWND /*window*/, win32::UINT /*message*/, win32::WPARAM /*wParam*/,
                           win32::LPARAM /*lParam*/) {
    return 1;
  }
  /// Asked on a close request while active: 1 ignore, 2 as without disguise, other: close now.
  virtual int OnClose() { return 2; }
};

/// Dialog-box mode.
class FrameDialogBox {
 public:
  virtual ~FrameDialogBox() = default;
  /// Enters and leaves dialog-box mode once, as `EnableDialogBox` does with no dialog open.
  virtual void Pulse(bool disguiseActive);
};

/// Sprite animations, planes and the list menus: advanced, then drawn.
class FrameLayer {
 public:
  virtual ~FrameLayer() = default;
  virtual void Update(double /*seconds*/) {}
  virtual void Draw() {}
  /// Offered every window message (the list menus look at them; they never consume one).
  virtual void OnWindowMessage(win32::HWND /*window*/, win32::UINT /*message*/, win32::WPARAM /*wParam*/,
                               win32::LPARAM /*lParam*/) {}
  /// The layer is the top screen now: it takes the keys and clicks (the list menus while one is active).
  virtual bool TakesInput() { return false; }
};

/// The `menu2` widget list.
class FrameWidgets {
 public:
  virtual ~FrameWidgets() = default;
  virtual void Advance(double /*seconds*/) {}
  virtual void Draw() {}
  /// Copies the frame stamp to the previous one and increases it, skipping 0.
  virtual void AdvanceStamp() {}
};

/// The live balloons.
class FrameBalloons {
 public:
  virtual ~FrameBalloons() = default;
  /// Clears bit 0 (hidden this frame) of every live balloon.
  virtual void ClearHideMarks() {}
  virtual void DrawAll() {}
};

/// The adventure layer's save snapshot.
class FrameSnapshot {
 public:
  virtual ~FrameSnapshot() = default;
  /// `g_snapshotPending`.
  virtual bool Pending() { return false; }
  /// `CaptureSaveSnapshot`.
  virtual void Capture() {}
};

/// The frame-rate text.
class FrameRateText {
 public:
  virtual ~FrameRateText() = default;
  virtual void Draw() {}
};

/// The cursor.
class FrameCursor {
 public:
  virtual ~FrameCursor() = default;
  /// `SetCursorState`.
  virtual void SetState(int /*state*/) {}
  /// Advances the cursor picture.
  virtual void Update(double /*seconds*/) {}
  /// Runs the cursor's automatic movement.
  virtual void AutoMove(double /*seconds*/) {}
  /// Draws the software cursor at the mouse, when it exists (called outside dialog-box mode).
  virtual void DrawSoftware() {}
};

/// The script runner as the frame step sees it.
class FrameScripts {
 public:
  virtual ~FrameScripts() = default;
  /// The runner exists and holds at least one script frame.
  virtual bool HasScriptFrame() { return false; }
};

/// Every seam of the frame step; each member is never null.
struct FrameServices {
  std::shared_ptr<FrameClock> clock;
  std::shared_ptr<FrameDevice> device;
  std::shared_ptr<FrameWindow> window;
  std::shared_ptr<FrameInput> input;
  std::shared_ptr<FrameMovie> movie;
  std::shared_ptr<FrameDisguise> disguise;
  std::shared_ptr<FrameDialogBox> dialogBox;
  std::shared_ptr<FrameLayer> sprites;
  std::shared_ptr<FrameLayer> planes;
  std::shared_ptr<FrameLayer> listMenus;
  std::shared_ptr<FrameWidgets> widgets;
  std::shared_ptr<FrameBalloons> balloons;
  std::shared_ptr<FrameSnapshot> snapshot;
  std::shared_ptr<FrameRateText> frameRate;
  std::shared_ptr<FrameCursor> cursor;
  std::shared_ptr<FrameScripts> scripts;
};

/// The seams in use.
FrameServices& GetFrameServices();
/// Puts every seam back to its do-nothing default.
void ResetFrameServices();
