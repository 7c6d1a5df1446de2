#pragma once
// The effect test viewer: a small scene process that stages a field map with
// one walking character and a camera following it. The player walks with the
// mouse, keys or pad, turns and zooms the camera, plays action animations and
// leaves with a right click (or Space, Escape, pad button 1); scripts drive
// the same objects through the scene-object and director functions.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/Process.h"
#include "field/EffectGallery.h"
#include "platform/d3dx9/D3DXMath.h"

class DIApplication;

namespace halvik {

class CFieldObj;
class CSpriteObj;
class CCameraObj;

/// One frame of input as the viewer reads it (states use bit 7 for "down").
struct eff_input_t {
  bool hasMouse = false, hasKeyboard = false, hasPad = false;
  std::array<uint8_t, 8> mouse{}, mousePrevious{};
  /// Wheel movement this frame (positive away from the user).
  int32_t wheel = 0;
  /// The cursor in screen-size units and its movement this frame.
  int32_t cursorX = 0, cursorY = 0, cursorDX = 0, cursorDY = 0;
  bool cursorInClient = true;
  std::array<uint8_t, 256> keys{}, keysPrevious{};
  std::array<uint8_t, 128> pad{}, padPrevious{};
  int32_t stickX = 0, stickY = 0;
};

/// What the viewer uses of the input devices, the cursor, the process stack,
/// the script variables and the sounds; the default reaches the real ones,
/// tests install a fake.
class EffTestServices {
 public:
  virtual ~EffTestServices() = default;
  virtual eff_input_t ReadInput();
  virtual int CursorState();
  virtual void SetCursorState(int state);
  /// `MatchTypedWord`.
  virtual bool TypedWord(const char* word);
  /// Raises the process "Script" to the top.
  virtual void RaiseScript();
  /// Sets a script variable.
  virtual void SetScriptVar(const char* name, int32_t value);
  /// Plays a sound effect.
  virtual void PlaySound(const char* name, int32_t volume, double delay);
  /// Captures the screen into an adventure layer.
  virtual void CaptureToLayer(const char* name);
};

/// The services in use (never null); null puts the default back.
EffTestServices& GetEffTestServices();
void SetEffTestServices(std::shared_ptr<EffTestServices> services);

/// The program's test mode: the camera may leave the map's camera limits.
bool& EffTestMode();

/// A cursor point in client pixels turned into screen-size units (the picture is stretched over the
/// client area); unchanged while either size is unknown.
win32::POINT ScaleCursorToScreen(win32::POINT client, int clientWidth, int clientHeight, int screenWidth,
                                 int screenHeight);

/// Pad button numbers and thresholds of the viewer.
inline constexpr int kPadLeaveButton = 1;
inline constexpr int kPadFastButton = 2;
inline constexpr int32_t kStickDeadZone = 500;
inline constexpr int32_t kDirectionUnit = 1000;
/// The longest frame step the viewer takes.
inline constexpr double kMaxViewerStep = 0.1;
/// How much faster everything runs while Ctrl is held.
inline constexpr double kFastFactor = 4.0;
/// The cursor may move this many pixels between press and release of a leaving click.
inline constexpr int32_t kClickSlop = 2;
/// The player's walking speed in units per second.
inline constexpr float kWalkSpeed = 20.0f;
/// The script variable and its value when the player leaves.
inline constexpr const char* kResultVariable = "Result";
inline constexpr int32_t EFFRSL_MENU = 1;

/// A game-main object run by a `CGameProc`.
class CGameMain {
 public:
  explicit CGameMain(std::string name) : name(std::move(name)) {}
  virtual ~CGameMain() = default;
  virtual void Hook1() {}
  virtual void Draw() = 0;
  virtual void PreCall() {}
  virtual void OnActivate() {}
  virtual void OnRemove() {}
  std::string name;

 protected:
  // Reached only through its process, and so through `RunProcessUpdate` and `RunProcessMessage`.
  friend class CGameProc;
  virtual void Update(double dt) = 0;
  virtual int OnMessage(win32::HWND, win32::UINT, win32::WPARAM, win32::LPARAM) { return 1; }
};

/// The viewer.
class CEffTest : public CGameMain {
 public:
  CEffTest();
  ~CEffTest() override;
  /// Makes the map, player and camera objects and warms up; false without a map or player.
  bool Setup(const char* mapName, const char* spriteName);
  void Draw() override;
  void HandleInput(double dt);

  bool rightDrag = false;
  bool waitForRelease = false;
  double actionLock = 0;
  std::weak_ptr<CFieldObj> field;
  std::weak_ptr<CSpriteObj> player;
  std::weak_ptr<CCameraObj> camera;
  /// The selected action (0 none, 1-10) and whether it loops.
  int action = 0;
  bool actionLoop = false;
  /// This frame's input, read once by the update.
  eff_input_t input;
  /// The effect gallery on the player, while the viewer is on top.
  CEffGallery gallery;

  // ---- input helpers ----
  static bool IsMouseIdle(const eff_input_t& in);
  static bool IsKeyboardIdle(const eff_input_t& in);
  static bool IsPadIdle(const eff_input_t& in);
  /// The stick, arrows and number pad as (x, y); false when there is no direction.
  static bool ReadDirectionInput(const eff_input_t& in, int32_t* x, int32_t* y);
  static D3DXVECTOR3 CameraRelativeDirection(float x, float y);
  static D3DXVECTOR3 CursorDirection(const eff_input_t& in, const D3DXVECTOR3& position);
  bool MouseCameraControl(const eff_input_t& in, double dt);
  static bool KeyCameraControl(const eff_input_t& in, bool shift, double dt);

 protected:
  void Update(double dt) override;
  int OnMessage(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) override;

 private:
  int32_t pressX_ = 0, pressY_ = 0;
  bool dragging_ = false;
  int32_t dragX_ = 0, dragY_ = 0;
  float pendingZoom_ = 0;
};

/// The process that runs a game-main object ("EffTest").
class CGameProc : public CProcess {
 public:
  explicit CGameProc(std::shared_ptr<CGameMain> main);
  ~CGameProc() override;
  int Draw() override;
  void OnRelease() override;
  std::shared_ptr<CGameMain> main;

 protected:
  int Update(double seconds) override;
  int OnMessage(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) override;
};

/// The viewer's process name.
inline constexpr const char* kEffTestProcessName = "EffTest";

/// Drops the current viewer, makes a new one below "Script" and sets it up.
bool CreateEffTest(const char* mapName, const char* spriteName);
/// The current viewer process, or null.
CGameProc* CurrentEffTest();
/// Drops the current viewer (deleted when its last reference goes).
void ReleaseEffTest();
/// Switches the viewer's update and draw.
void SetEffTestEnable(bool on);
/// Puts the viewer on top; false without one.
bool BeginEffTest();
/// One update of 0 s and one draw, then the screen into the layer "EffTest".
void CaptureEffTest();

/// Whether a pad button went down this frame.
bool IsPadButtonTriggered(const eff_input_t& in, int button);
/// The same on the input object's pad states.
bool IsPadButtonTriggered(const DIApplication& input, int button);

}  // namespace halvik
