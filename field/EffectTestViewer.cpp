/*
 * Runs a map, a player sprite and a camera as one process, with input taken through a replaceable
 * service object. CGameProc passes updates, drawing and messages on to CEffTest. An update reads
 * the input, acts on it only while the viewer is the top process, steps the scene objects and then
 * places the camera through the shared field environment. CreateEffTest has to run first: the
 * functions at the end work on the process it records in g_current and do nothing without one.
 * Leaving raises the script process but keeps the viewer.
 */
#include "field/EffectTestViewer.h"

#include <algorithm>
#include <cmath>

#include "foundation/NamePath.h"
#include "app/MainSettings.h"
#include "app/MainWindow.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/DIApplication.h"
#include "effect/Effect.h"
#include "effect/SoundEffect.h"
#include "engine/SystemRoot.h"
#include "field/CameraObject.h"
#include "field/FieldMapSeam.h"
#include "field/SceneObject.h"
#include "field/Tween.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "platform/dinput/KeyCodes.h"
#include "script/ScriptVars.h"

namespace halvik {

namespace {

constexpr uint8_t kDown = 0x80;
constexpr double kWarmUpStep = 1.0 / 30;
constexpr int kWarmUpSteps = 30;
constexpr float kDegToRad = 3.14159265f / 180.0f;
constexpr float kDragYaw = 0.25f;
constexpr float kDragPitch = 0.125f;
constexpr float kDragZoom = 64.0f;
constexpr float kWheelStep = 5.0f;
constexpr float kWheelRate = 100.0f;
constexpr float kKeyPitchRate = 25.0f;
constexpr float kKeyYawRate = 90.0f;
constexpr float kKeyZoomRate = 100.0f;
constexpr const char* kTestWord = "dravunel";

// Runs parallel to kActionKeys and is indexed by the action number less one, so both tables must
// keep the same order and length. Key 0 stands last and picks action 10.
const char* const kActionPatterns[10] = {"ATTACK0_%d", "ATTACK10_%d", "CAST0_%d", "CAST1_%d", "DAMAGE_%d",
                                         "DEFENSE_%d", "JUMP0_%d",    "JUMP1_%d", "FAINT_%d", "BASIC_%d"};
const uint8_t kActionKeys[10] = {dinput::DIK_1, dinput::DIK_2, dinput::DIK_3, dinput::DIK_4, dinput::DIK_5,
                                 dinput::DIK_6, dinput::DIK_7, dinput::DIK_8, dinput::DIK_9, dinput::DIK_0};

CGameProc* g_current = nullptr;

std::shared_ptr<EffTestServices>& Installed() {
  static std::shared_ptr<EffTestServices> services = std::make_shared<EffTestServices>();
  return services;
}

bool Held(const std::array<uint8_t, 256>& keys, uint8_t key) { return (keys[key] & kDown) != 0; }
bool Pressed(const eff_input_t& in, uint8_t key) { return Held(in.keys, key) && !Held(in.keysPrevious, key); }
bool MouseHeld(const eff_input_t& in, int b) { return (in.mouse[size_t(b)] & kDown) != 0; }
bool MousePressed(const eff_input_t& in, int b) {
  return MouseHeld(in, b) && !(in.mousePrevious[size_t(b)] & kDown);
}
bool MouseReleased(const eff_input_t& in, int b) {
  return !MouseHeld(in, b) && (in.mousePrevious[size_t(b)] & kDown);
}
bool PadHeld(const eff_input_t& in, int b) { return (in.pad[size_t(b)] & kDown) != 0; }

// The yaw of the kept view matrix.
float ViewYaw() { return D3dapp ? std::atan2(D3dapp->View(2, 0), D3dapp->View(0, 0)) : 0.0f; }

// The length of v is lost: a nonzero vector on the ground plane comes back as a unit direction.
// Only the view's yaw is undone, not its tilt.
D3DXVECTOR3 TurnByViewYaw(D3DXVECTOR3 v) {
  D3DXVec3Normalize(&v, &v);
  D3DXMATRIX turn;
  D3DXMatrixRotationY(&turn, -ViewYaw());
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &v, &turn);
  out.y = 0;
  return out;
}

}  // namespace

// ---- services ----

win32::POINT ScaleCursorToScreen(win32::POINT client, int clientWidth, int clientHeight, int screenWidth,
                                 int screenHeight) {
  if (clientWidth <= 0 || clientHeight <= 0 || screenWidth <= 0 || screenHeight <= 0) return client;
  // The product is taken in 64 bits so that it cannot overflow before the division. With a client
  // 1600 wide and a screen 800 wide, x = 401 gives 200, the fraction being cut off.
  return win32::POINT{int32_t(int64_t(client.x) * screenWidth / clientWidth),
                      int32_t(int64_t(client.y) * screenHeight / clientHeight)};
}

eff_input_t EffTestServices::ReadInput() {
  eff_input_t in;
  if (!DIapp) return in;
  in.hasKeyboard = DIapp->KeyboardDevice != nullptr;
  in.hasMouse = (DIapp->DeviceFlags & kInputMouseSetUp) != 0;
  in.hasPad = (DIapp->DeviceFlags & kInputPadSetUp) != 0;
  std::copy(DIapp->Mouse.Buttons.begin(), DIapp->Mouse.Buttons.end(), in.mouse.begin());
  std::copy(DIapp->MousePrevious.Buttons.begin(), DIapp->MousePrevious.Buttons.end(),
            in.mousePrevious.begin());
  in.wheel = DIapp->Mouse.Wheel;
  in.cursorDX = DIapp->Mouse.X;
  in.cursorDY = DIapp->Mouse.Y;
  win32::POINT p{0, 0};
  kestrin::system::cursor_position(&p);
  const MainSettings& settings = Settings();
  int clientWidth = settings.ScreenWidth, clientHeight = settings.ScreenHeight;
  if (!g_mainWindow || !win32::GetClientSize(g_mainWindow, &clientWidth, &clientHeight)) {
    clientWidth = settings.ScreenWidth;
    clientHeight = settings.ScreenHeight;
  }
  const win32::POINT screen =
      ScaleCursorToScreen(p, clientWidth, clientHeight, settings.ScreenWidth, settings.ScreenHeight);
  in.cursorX = int32_t(screen.x);
  in.cursorY = int32_t(screen.y);
  in.cursorInClient = p.x >= 0 && p.y >= 0 && p.x < clientWidth && p.y < clientHeight;
  std::copy(std::begin(DIapp->Keyboard), std::end(DIapp->Keyboard), in.keys.begin());
  std::copy(std::begin(DIapp->KeyboardPrevious), std::end(DIapp->KeyboardPrevious), in.keysPrevious.begin());
  std::copy(std::begin(DIapp->Pad.rgbButtons), std::end(DIapp->Pad.rgbButtons), in.pad.begin());
  std::copy(std::begin(DIapp->PadPrevious.rgbButtons), std::end(DIapp->PadPrevious.rgbButtons),
            in.padPrevious.begin());
  in.stickX = DIapp->Pad.CombinedX;
  in.stickY = DIapp->Pad.CombinedY;
  return in;
}

int EffTestServices::CursorState() { return kestrin::system::services().cursor_state(); }
void EffTestServices::SetCursorState(int state) { kestrin::system::services().set_cursor_state(state); }
bool EffTestServices::TypedWord(const char* word) { return MatchTypedWord(word); }
void EffTestServices::RaiseScript() { RaiseProcess("Script"); }
// The leading :: picks the global function; without it the call would find this method again and
// recurse without end.
void EffTestServices::SetScriptVar(const char* name, int32_t value) { ::SetScriptVar(name, value); }
void EffTestServices::PlaySound(const char* name, int32_t volume, double delay) {
  CSoundEffect::Play(name, volume, delay);
}
void EffTestServices::CaptureToLayer(const char* name) { kestrin::system::services().capture_to_layer(name); }

EffTestServices& GetEffTestServices() { return *Installed(); }
// The old object ends here if nobody else holds it, so a reference from GetEffTestServices must
// not be kept across this call.
void SetEffTestServices(std::shared_ptr<EffTestServices> services) {
  Installed() = services ? std::move(services) : std::make_shared<EffTestServices>();
}

bool& EffTestMode() {
  static bool on = false;
  return on;
}

bool IsPadButtonTriggered(const eff_input_t& in, int button) {
  if (button < 0 || size_t(button) >= in.pad.size()) return false;
  return (in.pad[size_t(button)] & kDown) && !(in.padPrevious[size_t(button)] & kDown);
}

bool IsPadButtonTriggered(const DIApplication& input, int button) {
  if (button < 0 || size_t(button) >= std::size(input.Pad.rgbButtons)) return false;
  return (input.Pad.rgbButtons[button] & kDown) && !(input.PadPrevious.rgbButtons[button] & kDown);
}

// ---- the viewer ----

CEffTest::CEffTest() : CGameMain(kEffTestProcessName) {}

// The scene objects, lists and effects live outside the viewer, which holds only weak pointers to
// its three objects, so they are emptied here.
CEffTest::~CEffTest() {
  ClearSceneObjects();
  CScdList::Clear();
  CEffect::DeleteAll();
}

bool CEffTest::Setup(const char* mapName, const char* spriteName) {
  auto fieldObject = std::make_shared<CEffFieldObj>();
  const std::string path = GetFilePath(file_kind::kMesh, mapName ? mapName : "");
  LoadFieldEnv(path.c_str());
  if (fieldObject->Load(path.c_str())) AddSceneObject(fieldObject);
  fieldObject->tag = TAG_Map;
  const bool haveField = FindOwner(fieldObject.get()) != nullptr;
  field = fieldObject;

  auto sprite = CreateSpriteObj(spriteName ? spriteName : "");
  player = sprite;
  if (sprite) {
    sprite->tag = TAG_Player;
    sprite->look.directionMode = 4;
    sprite->look.shadowRadius = 2.0f;
    // The camera aims a third of this height, about 2.67, above the player's position, and gallery
    // effects aim at half of it, 4.
    sprite->look.height = 8.0f;
    sprite->SetPos(0, 0, 0);
    sprite->SetDirID(4);
    sprite->SetAnime("STAND_%d", true, 0);
  }

  auto cam = CreateCameraObj();
  cam->tag = TAG_Camera;
  cam->SetLock(TAG_Player);
  camera = cam;

  // Thirty steps of 1/30 run the scene for one second at normal speed. They run even when the map
  // or player is missing, so Update has to cope with both.
  for (int i = 0; i < kWarmUpSteps; ++i) Update(kWarmUpStep);

  if (!sprite || !haveField) {
    LogPrintf("error: is not 3d-data. %d %d", haveField ? 1 : 0, sprite ? 1 : 0);
    return false;
  }
  return true;
}

void CEffTest::Update(double dt) {
  const bool active = IsTopProcess(kEffTestProcessName);
  input = GetEffTestServices().ReadInput();
  const eff_input_t& in = input;
  if (Held(in.keys, dinput::DIK_LCONTROL) || Held(in.keys, dinput::DIK_RCONTROL) ||
      PadHeld(in, kPadFastButton))
    dt *= kFastFactor;
  // Capped after the speed-up, so fast mode gains less on slow frames: 1/60 becomes 0.067, but
  // 1/30 would become 0.133 and is cut to 0.1.
  dt = std::min(dt, kMaxViewerStep);
  if (active) HandleInput(dt);

  // Index loop: an update may append to the list.
  auto& objects = SceneObjects();
  for (size_t i = 0; i < objects.size(); ++i) {
    // The copied pointer keeps the object alive through its own update and stays valid if an
    // append moves the list's storage. The camera is left for later because it follows positions
    // that this loop changes.
    std::shared_ptr<CObject> object = objects[i];
    if (object && object->look.kind != kLookKindCamera) object->Update(dt);
  }

  auto cam = camera.lock();
  auto me = player.lock();
  std::shared_ptr<CObject> followed;
  if (cam) {
    if (cam->GetLock() != 0) followed = LookupObject(cam->GetLock());
  } else {
    followed = me;
  }
  const float h = followed ? followed->look.height / 3.0f : 0.0f;

  bool hasList = false;
  if (cam)
    for (const auto& list : CScdList::Lists())
      if (list->object.lock() == cam) hasList = true;
  SFieldEnvironment& env = SharedFieldEnvironment();
  // A CScdList entry for the camera takes control through the camera's own Update. Otherwise the
  // environment's target becomes the player's position raised by h, and the camera syncs from
  // that. A camera locked to another object, with no such entry, is not touched here.
  if (cam && hasList) {
    cam->SetAtOffset(0, h, 0);
    cam->Update(dt);
  } else if (!cam || followed == me) {
    D3DXVECTOR3 target = me ? me->GetPos() : (cam ? cam->GetAt() : D3DXVECTOR3(0, 0, 0));
    if (me) target.y += h;
    env.cameraTarget[0] = target.x;
    env.cameraTarget[1] = target.y;
    env.cameraTarget[2] = target.z;
    if (cam) cam->SyncFromField();
    if (!EffTestMode()) GetFieldMapSeam().ClampFieldCamera();
  }

  actionLock = std::max(0.0, actionLock - dt);
  if (active && me) gallery.Step(*me, dt);
  // The viewer was on top when this update began and no longer is, for instance because a leaving
  // press raised the script process. That button may still be down when the viewer returns, so
  // input is ignored until everything is released.
  if (active && !IsTopProcess(kEffTestProcessName)) waitForRelease = true;
  RemoveFlaggedObjects();
}

void CEffTest::Draw() {
  if (D3dapp && D3dapp->Device) {
    D3D_SetRenderTarget(nullptr);
    D3dapp->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  }
  if (auto f = field.lock()) f->DrawField(nullptr);
}

int CEffTest::OnMessage(win32::HWND, win32::UINT message, win32::WPARAM, win32::LPARAM) {
  if (message == win32::WM_MOUSEMOVE && IsTopProcess(kEffTestProcessName)) {
    EffTestServices& s = GetEffTestServices();
    if (s.CursorState() == 0) s.SetCursorState(1);
  }
  return 1;
}

bool CEffTest::IsMouseIdle(const eff_input_t& in) {
  if (!in.hasMouse) return true;
  if (in.wheel != 0) return false;
  for (uint8_t b : in.mouse)
    if (b & kDown) return false;
  return true;
}

bool CEffTest::IsKeyboardIdle(const eff_input_t& in) {
  if (!in.hasKeyboard) return true;
  using namespace dinput;
  // Only these keys hold up waitForRelease; the action digits, Ctrl, Z and the page keys are not
  // among them.
  static constexpr uint8_t kKeys[] = {
      DIK_LSHIFT,  DIK_RSHIFT,  DIK_LMENU,   DIK_RMENU,   DIK_UP,      DIK_DOWN,    DIK_LEFT,
      DIK_RIGHT,   DIK_RETURN,  DIK_ESCAPE,  DIK_SPACE,   DIK_NUMPAD1, DIK_NUMPAD2, DIK_NUMPAD3,
      DIK_NUMPAD4, DIK_NUMPAD5, DIK_NUMPAD6, DIK_NUMPAD7, DIK_NUMPAD8, DIK_NUMPAD9, DIK_NUMPADENTER};
  for (uint8_t k : kKeys)
    if (Held(in.keys, k)) return false;
  return true;
}

bool CEffTest::IsPadIdle(const eff_input_t& in) {
  if (!in.hasPad) return true;
  if (std::abs(in.stickX) >= kStickDeadZone || std::abs(in.stickY) >= kStickDeadZone) return false;
  for (uint8_t b : in.pad)
    if (b & kDown) return false;
  return true;
}

// Adds up all sources, so opposite keys cancel and keys add to the stick: Up with Right gives
// (1000, -1000). Positive y points down the screen, and number pad 5 counts as down, like 2. Both
// outputs are written even when the answer is false.
bool CEffTest::ReadDirectionInput(const eff_input_t& in, int32_t* x, int32_t* y) {
  using namespace dinput;
  int32_t dx = 0, dy = 0;
  if (in.hasPad && !(std::abs(in.stickX) < kStickDeadZone && std::abs(in.stickY) < kStickDeadZone)) {
    dx = in.stickX;
    dy = in.stickY;
  }
  if (Held(in.keys, DIK_DOWN)) dy += kDirectionUnit;
  if (Held(in.keys, DIK_UP)) dy -= kDirectionUnit;
  if (Held(in.keys, DIK_RIGHT)) dx += kDirectionUnit;
  if (Held(in.keys, DIK_LEFT)) dx -= kDirectionUnit;
  struct Pad {
    uint8_t key;
    int sx, sy;
  };
  static constexpr Pad kNumberPad[] = {{DIK_NUMPAD8, 0, -1}, {DIK_NUMPAD2, 0, 1},  {DIK_NUMPAD5, 0, 1},
                                       {DIK_NUMPAD4, -1, 0}, {DIK_NUMPAD6, 1, 0},  {DIK_NUMPAD7, -1, -1},
                                       {DIK_NUMPAD9, 1, -1}, {DIK_NUMPAD1, -1, 1}, {DIK_NUMPAD3, 1, 1}};
  for (const Pad& p : kNumberPad) {
    if (!Held(in.keys, p.key)) continue;
    dx += p.sx * kDirectionUnit;
    dy += p.sy * kDirectionUnit;
  }
  *x = dx;
  *y = dy;
  return dx != 0 || dy != 0;
}

D3DXVECTOR3 CEffTest::CameraRelativeDirection(float x, float y) {
  const float pitch = SharedFieldEnvironment().cameraAngle;
  // Up on the screen is negative y and becomes positive z, scaled by the tangent of the pitch.
  // With a tangent of 0.5, (1000, -1000) becomes (1000, 0, 500) before it is normalised and
  // turned.
  return TurnByViewYaw(D3DXVECTOR3(x, 0, -std::trunc(std::tan(pitch) * y)));
}

D3DXVECTOR3 CEffTest::CursorDirection(const eff_input_t& in, const D3DXVECTOR3& position) {
  if (!D3dapp) return D3DXVECTOR3(0, 0, 0);
  D3DXVECTOR3 screen;
  const D3DXMATRIX world(kIdentityMatrix);
  D3DXVec3Project(&screen, &position, &D3dapp->Viewport, &D3dapp->Projection, &D3dapp->View, &world);
  // Both points are in screen units, which is why ReadInput scales the cursor. Screen y grows
  // downwards, so z takes the difference the other way round: a cursor 30 right of and 40 above
  // the point gives (30, 0, 40), which normalises to (0.6, 0, 0.8).
  const D3DXVECTOR3 v(float(in.cursorX) - screen.x, 0, screen.y - float(in.cursorY));
  if (v.x == 0 && v.z == 0) return D3DXVECTOR3(0, 0, 0);
  return TurnByViewYaw(v);
}

bool CEffTest::MouseCameraControl(const eff_input_t& in, double dt) {
  SFieldEnvironment& env = SharedFieldEnvironment();
  const float yaw = env.cameraAxis, pitch = env.cameraAngle, zoom = env.cameraZoom;
  const float target[3] = {env.cameraTarget[0], env.cameraTarget[1], env.cameraTarget[2]};
  const bool left = MouseHeld(in, 0), right = MouseHeld(in, 1), middle = MouseHeld(in, 2);
  if ((MousePressed(in, 0) || MousePressed(in, 1) || MousePressed(in, 2)) && in.cursorInClient) {
    dragging_ = true;
    dragX_ = in.cursorX;
    dragY_ = in.cursorY;
  }
  // Letting go of the right button ends the drag even with another button still down, so the end
  // of a left-and-right zoom does not slip into another kind of drag; that takes a new press.
  if (MouseReleased(in, 1) || (!left && !right && !middle)) dragging_ = false;
  if (dragging_) {
    const float dx = float(in.cursorX - dragX_), dy = float(in.cursorY - dragY_);
    dragX_ = in.cursorX;
    dragY_ = in.cursorY;
    if (right && !left) {
      env.cameraAxis += dx * kDegToRad * kDragYaw;
      env.cameraAngle += dy * kDegToRad * kDragPitch;
    } else if (middle || (left && right)) {
      env.cameraZoom += dy * kDegToRad * kDragZoom;
    }
  }
  // Only the wheel's sign counts. Steps collect in pendingZoom_, where opposite ones cancel, and
  // are paid out at 100 units per second: with frames of 0.016 s, 5 units go as 1.6, 1.6, 1.6 and
  // a last 0.2.
  if (in.wheel != 0) pendingZoom_ += in.wheel < 0 ? kWheelStep : -kWheelStep;
  if (pendingZoom_ != 0) {
    const float step = kWheelRate * float(dt);
    if (step > std::fabs(pendingZoom_)) {
      env.cameraZoom += pendingZoom_;
      pendingZoom_ = 0;
    } else {
      const float signed_step = pendingZoom_ > 0 ? step : -step;
      env.cameraZoom += signed_step;
      pendingZoom_ -= signed_step;
    }
  }
  return env.cameraAxis != yaw || env.cameraAngle != pitch || env.cameraZoom != zoom ||
         env.cameraTarget[0] != target[0] || env.cameraTarget[1] != target[1] ||
         env.cameraTarget[2] != target[2];
}

// The arrows walk without Shift, so they turn the camera only with it; the page keys zoom either
// way. The answer is true while such a key is held, even if opposite keys cancel out.
bool CEffTest::KeyCameraControl(const eff_input_t& in, bool shift, double dt) {
  using namespace dinput;
  SFieldEnvironment& env = SharedFieldEnvironment();
  bool changed = false;
  const float t = float(dt);
  if (shift) {
    if (Held(in.keys, DIK_DOWN)) env.cameraAngle -= t * kKeyPitchRate * kDegToRad, changed = true;
    if (Held(in.keys, DIK_UP)) env.cameraAngle += t * kKeyPitchRate * kDegToRad, changed = true;
    if (Held(in.keys, DIK_RIGHT)) env.cameraAxis -= t * kKeyYawRate * kDegToRad, changed = true;
    if (Held(in.keys, DIK_LEFT)) env.cameraAxis += t * kKeyYawRate * kDegToRad, changed = true;
  }
  if (Held(in.keys, DIK_PRIOR)) env.cameraZoom -= t * kKeyZoomRate, changed = true;
  if (Held(in.keys, DIK_NEXT)) env.cameraZoom += t * kKeyZoomRate, changed = true;
  return changed;
}

void CEffTest::HandleInput(double dt) {
  using namespace dinput;
  EffTestServices& s = GetEffTestServices();
  const eff_input_t& in = input;
  int c = s.CursorState();
  // The new cursor state is built in c and written back only at the end, so the early returns
  // leave it unchanged. State 2 lasts only while the mouse is in use, and direction or camera keys
  // set 0.
  if (c != 0 && IsMouseIdle(in)) c = 1;
  const bool idle = IsMouseIdle(in) && IsKeyboardIdle(in) && IsPadIdle(in);
  if (waitForRelease) {
    if (!idle) return;
    waitForRelease = false;
  }
  const bool shift = Held(in.keys, DIK_LSHIFT) || Held(in.keys, DIK_RSHIFT);
  const bool ctrl = Held(in.keys, DIK_LCONTROL) || Held(in.keys, DIK_RCONTROL);
  auto me = player.lock();

  const bool leavePress =
      Pressed(in, DIK_SPACE) || Pressed(in, DIK_ESCAPE) || IsPadButtonTriggered(in, kPadLeaveButton);
  if (MousePressed(in, 1) || leavePress) {
    pressX_ = in.cursorX;
    pressY_ = in.cursorY;
  }
  // Space, Escape and the pad button act as press and release in one frame, so the distance is 0
  // and they leave at once. A right release leaves only within 2 pixels of its press, which tells
  // a click from a camera drag. A held left button blocks both. In every case the character stands
  // and the rest of the frame is skipped.
  if (MouseReleased(in, 1) || leavePress) {
    const bool leftHeld = MouseHeld(in, 0);
    if (!leftHeld && std::abs(in.cursorX - pressX_) <= kClickSlop &&
        std::abs(in.cursorY - pressY_) <= kClickSlop) {
      s.RaiseScript();
      s.SetScriptVar(kResultVariable, EFFRSL_MENU);
      s.PlaySound("se001", 100, dt);
    }
    if (me) me->SetAnime("STAND_%d", true, leftHeld ? 0 : dt);
    return;
  }

  if (c != 0 && c != 2) c = 1;
  D3DXVECTOR3 move(0, 0, 0), facing(0, 0, 0);
  if (!shift) {
    if (MouseHeld(in, 1)) rightDrag = true;
    // Cleared only when both buttons are up, so letting go of the right one first after a
    // left-and-right zoom does not send the character walking towards the cursor.
    if (!MouseHeld(in, 0) && !MouseHeld(in, 1)) rightDrag = false;
    int32_t dx = 0, dy = 0;
    if (MouseHeld(in, 0)) {
      if (!rightDrag && me) move = facing = CursorDirection(in, me->GetPos());
    } else if (ReadDirectionInput(in, &dx, &dy)) {
      move = facing = CameraRelativeDirection(float(dx), float(dy));
      c = 0;
    } else if (c != 0 && in.cursorDX != 0 && in.cursorDY != 0 && me) {
      facing = CursorDirection(in, me->GetPos());
    }
  }
  if (!ctrl) {
    const bool mouseChanged = MouseCameraControl(in, dt);
    const bool keysChanged = KeyCameraControl(in, shift, dt);
    // Camera movement stops the walk but leaves facing alone, so the character can still turn on
    // the spot.
    if (mouseChanged || keysChanged) move = D3DXVECTOR3(0, 0, 0);
    if (keysChanged) c = 0;
  }
  if (shift) {
    for (int i = 0; i < 10; ++i) {
      if (Pressed(in, kActionKeys[i])) {
        action = i + 1;
        // Z is read at the moment of the press: Shift with 3 plays CAST0 once, and with Z held too
        // it repeats until the character walks or another action is picked.
        actionLoop = Held(in.keys, DIK_Z);
      }
    }
  }
  const bool moving = move.x != 0 || move.z != 0;
  if (moving && action != 0 && actionLoop) action = 0;

  if (actionLock <= 0 && me) {
    if (moving) me->SetPos(me->GetPos() + move * (kWalkSpeed * float(dt)));
    if (facing.x != 0 || facing.z != 0) me->SetYaw(std::atan2(facing.x, facing.z));
    if (action != 0) {
      const char* pattern = kActionPatterns[action - 1];
      me->SetAnime(pattern, actionLoop, 0);
      // A one-shot action locks the character for the animation's time, during which it neither
      // walks, turns nor changes animation. The action is cleared at once, so standing or running
      // takes over when Update has counted the lock down.
      if (!actionLoop) {
        std::string once;
        FormatAnimePattern(pattern, 1, &once);
        actionLock = me->GetAnimeTime(once.c_str());
        action = 0;
      }
    } else {
      me->SetAnime(moving ? "RUN_%d" : "STAND_%d", true, 0);
    }
  }
  s.SetCursorState(c);

  if (s.TypedWord(kTestWord)) {
    EffTestMode() = !EffTestMode();
    s.PlaySound(EffTestMode() ? "se001" : "se002", 100, 0);
  }
}

// ---- the process ----

CGameProc::CGameProc(std::shared_ptr<CGameMain> game)
    : CProcess(kEffTestProcessName), main(std::move(game)) {}

CGameProc::~CGameProc() {
  // A newer viewer may already be current when this process is destroyed, so only its own entry is
  // cleared.
  if (g_current == this) g_current = nullptr;
  main.reset();
}

int CGameProc::Update(double seconds) {
  if (!main) return 1;
  main->PreCall();
  main->Update(seconds);
  return 1;
}

int CGameProc::Draw() {
  if (!main) return 1;
  main->PreCall();
  main->Draw();
  return 1;
}

int CGameProc::OnMessage(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                         win32::LPARAM lParam) {
  if (!main) return 1;
  main->PreCall();
  // The low word is 0 when the window is being deactivated, so OnActivate runs only on activation.
  // The message still goes on to OnMessage.
  if (message == win32::WM_ACTIVATE && (wParam & 0xFFFF) != 0) main->OnActivate();
  return main->OnMessage(window, message, wParam, lParam);
}

void CGameProc::OnRelease() {
  if (main) main->OnRemove();
}

CGameProc* CurrentEffTest() { return g_current; }

void ReleaseEffTest() {
  CGameProc* current = g_current;
  // Cleared before the release, so code that runs during it already finds no current viewer.
  g_current = nullptr;
  if (current) current->Release();
}

bool CreateEffTest(const char* mapName, const char* spriteName) {
  // The map name comes from a script and is joined to the mesh folder.
  std::string checked;
  // Checked before the old viewer is dropped, so a refused name leaves that one in place.
  if (!JoinNameUnderFolder("", mapName ? mapName : "", checked, "EFFTEST_Create")) return false;
  // The old viewer has to go first, since its destructor empties the scene lists that Setup is
  // about to fill.
  ReleaseEffTest();
  auto viewer = std::make_shared<CEffTest>();
  CGameProc* process = CreateProcess<CGameProc>(viewer);
  // Has to come before Setup, whose warm-up updates would act on input if the viewer were on top.
  RaiseProcess("Script");
  g_current = process;
  return viewer->Setup(checked.c_str(), spriteName);
}

void SetEffTestEnable(bool on) {
  if (!g_current) return;
  g_current->updateEnabled = on;
  g_current->drawEnabled = on;
}

bool BeginEffTest() {
  if (!g_current || !g_current->main) return false;
  g_current->main->Hook1();
  g_current->updateEnabled = true;
  g_current->drawEnabled = true;
  RaiseProcess(kEffTestProcessName);
  return true;
}

void CaptureEffTest() {
  if (!g_current) return;
  // An update of 0 seconds lets the camera and objects take up changed positions without moving
  // time on, so the captured picture is current.
  RunProcessUpdate(g_current, 0);
  if (!g_current) return;  // a reset asked from its update ended it as the update returned
  g_current->Draw();
  GetEffTestServices().CaptureToLayer(kEffTestProcessName);
}

}  // namespace halvik
