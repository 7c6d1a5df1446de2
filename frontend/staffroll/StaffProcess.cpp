/*
 * Plays the credits scene and fades it out when the rolls end or the player skips. All progress
 * sits in one static StaffRunState: BeginStaffroll fills it, Update moves the rolls' clocks and
 * the fade clock, and Draw steps the rolls and reports through allFinished whether they are done.
 * Because that flag comes from Draw, the fade starts in the following Update. Input, music time
 * and the final capture go through the installed StaffrollServices.
 */
#include "frontend/staffroll/StaffProcess.h"

#include <algorithm>

#include "adv/AdventureState.h"
#include "adv/Layer.h"
#include "app/MusicWindow.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/DIApplication.h"
#include "foundation/Log.h"
#include "foundation/RegistrySettings.h"
#include "platform/dinput/KeyCodes.h"
#include "platform/win32/WindowEvents.h"

namespace {

/// The background colours: black when dark, else white.
constexpr uint32_t kStaffDarkBackground = 0x000000u;
constexpr uint32_t kStaffLightBackground = 0xFFFFFFu;
/// The right mouse button's index in the mouse state.
constexpr size_t kStaffRightButton = 1;

std::shared_ptr<StaffrollServices>& StaffServicesSlot() {
  static std::shared_ptr<StaffrollServices> slot = std::make_shared<StaffrollServices>();
  return slot;
}

// Blends by source alpha and multiplies texture by vertex colour, so a quad's colour can fade a
// picture. At scale 1.0 texels map one to one onto pixels and point sampling keeps them sharp;
// other scales need linear filtering.
void SetStaffRenderStates(IDirect3DDevice9& device, double scale) {
  device.SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  device.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device.SetRenderState(D3DRS_FOGENABLE, 0);
  device.SetRenderState(D3DRS_LIGHTING, 0);
  device.SetRenderState(D3DRS_SPECULARENABLE, 0);
  device.SetRenderState(D3DRS_ZENABLE, 0);
  const uint32_t filter = scale == 1.0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  device.SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  device.SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  device.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

uint32_t StaffBackground(bool dark) { return dark ? kStaffDarkBackground : kStaffLightBackground; }

// "StaffSkip" as it stands (0 when absent), then 1 whenever it was absent or 0: the first showing cannot be
// skipped, every later one can.
bool ReadAndMarkStaffSkip() {
  const bool exists = RegValueExists(kMainKey, kStaffSkipSetting) != 0;
  const uint32_t value = exists ? RegReadDword(kMainKey, kStaffSkipSetting) : 0;
  if (!exists || value == 0) RegWriteDword(1, kMainKey, kStaffSkipSetting);
  return value != 0;
}

}  // namespace

// ---- services ----

uint32_t StaffrollServices::MusicTime() {
  // Zero makes CStaffRoll::Advance run on frame time instead of the music.
  if (!g_musicWindow) return 0;
  return uint32_t(win32::SendMessage(g_musicWindow, kMusicPosition, 0, 0));
}

// The high bit of GetKeyState means "down"; the low bit is the toggle state and must not count.
bool StaffrollServices::FastForwardHeld() { return (win32::GetKeyState(win32::VK_CONTROL) & 0x8000) != 0; }

bool StaffrollServices::SkipHeld() {
  if (!DIapp) return false;
  return (DIapp->Keyboard[dinput::DIK_ESCAPE] & 0x80) != 0 || (DIapp->Mouse.Buttons[kStaffRightButton] & 0x80) != 0;
}

void StaffrollServices::CaptureToBackground() { ::CaptureToLayer(nullptr, nullptr, 1.0f, 0); }

StaffrollServices& GetStaffrollServices() { return *StaffServicesSlot(); }

void SetStaffrollServices(std::shared_ptr<StaffrollServices> services) {
  StaffServicesSlot() = services ? std::move(services) : std::make_shared<StaffrollServices>();
}

// ---- the process ----

StaffRunState& StaffRun() {
  static StaffRunState state;
  return state;
}

// Each roll copies this when it is made and lays itself out by that copy, so a later scale change
// does not move loaded rolls.
StaffGeometry CurrentStaffGeometry() {
  const AdventureScreen& screen = AdvScreen();
  StaffGeometry g;
  g.visual = screen.visual;
  g.scale = screen.baseScale;
  g.screenHeight = int32_t(screen.height);
  return g;
}

CStaffProcess::CStaffProcess() : CProcess(kStaffProcessName) { updateEnabled = drawEnabled = true; }

CStaffProcess::~CStaffProcess() {
  StaffRunState& run = StaffRun();
  run.rolls.clear();
  run.allFinished = false;
  run.fadeClock = kStaffFadeNotBegun;
  // Only its own pointer is cleared, since BeginStaffroll may already have stored a newer process.
  if (run.process == this) run.process = nullptr;
}

int CStaffProcess::Update(double t) {
  StaffRunState& run = StaffRun();
  StaffrollServices& s = GetStaffrollServices();
  const bool fast = run.skipAllowed && s.FastForwardHeld();
  // With Ctrl held, a 0.016 s frame adds 160 ms. The sum stays in extraTime, so the roll keeps its
  // lead over the music after Ctrl is released.
  const double extra = fast ? t * kStaffFastForwardRate : t;
  const uint32_t now = s.MusicTime();
  for (auto& roll : run.rolls) {
    roll->extraTime += extra;
    // The second argument counts only when the music cannot drive the clock; a fast 0.016 s frame
    // then moves it 16 + 160 = 176 ms.
    roll->Advance(now, t * 1000.0 + extra);
  }
  if (run.fadeClock == kStaffFadeNotBegun) {
    if (!(run.skipAllowed && s.SkipHeld()) && !run.allFinished) return 1;
    run.fadeClock = 0;
  }
  // Fast-forward shortens the 4 s fade to 0.4 s of real time.
  run.fadeClock += fast ? t * kStaffFastFadeFactor : t;
  if (run.fadeClock < kStaffFadeSeconds) return 1;
  // The back buffer is drawn afresh so that the capture holds the last frame of the fade.
  Draw();
  s.CaptureToBackground();
  // Cleared before Release, because that call may destroy this object and no member may be touched
  // afterwards.
  if (run.process == this) run.process = nullptr;
  Release();  // may delete this
  return 1;
}

int CStaffProcess::Draw() {
  StaffRunState& run = StaffRun();
  StaffrollServices& s = GetStaffrollServices();
  IDirect3DDevice9* device = D3dapp && D3dapp->Device ? D3dapp->Device.get() : nullptr;
  const StaffGeometry geometry = CurrentStaffGeometry();
  if (device) {
    SetStaffRenderStates(*device, geometry.scale);
    D3DVIEWPORT9 previous{};
    device->GetViewport(&previous);
    const AdventureScreen& screen = AdvScreen();
    D3DVIEWPORT9 whole{0, 0, screen.width, screen.height, 0, 1};
    // Clear reaches no further than the viewport, so it is widened to the whole screen for the
    // black clear and then put back.
    D3D_SetViewport(&whole);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    D3D_SetViewport(&previous);
    D3D_ColorFill(nullptr, 0xFF000000u | StaffBackground(run.dark));
  }
  bool finished = true;
  // Step stands left of && so that every roll moves and draws even after another has reported
  // unfinished. An empty list leaves the result true, which is how a failed load still ends in the
  // fade.
  for (auto& roll : run.rolls) finished = roll->Step(roll->clock, run.dark) && finished;
  run.allFinished = finished;
  if (device && run.fadeClock != kStaffFadeNotBegun) {
    // Two seconds into the fade give 127. The last frame may overshoot, as 4.02 s gives 256, and
    // the clamp keeps that inside the alpha byte.
    const int32_t alpha =
        std::clamp(int32_t(run.fadeClock * 255.0 * kStaffFadeAlphaPerSecond), 0, 255);
    D3D_ColorFill(nullptr, uint32_t(alpha) << 24 | StaffBackground(run.dark));
  }
  if (run.skipAllowed && s.SkipHeld()) run.allFinished = true;
  return 1;
}

CStaffProcess* StaffProcess() { return StaffRun().process; }

bool BeginStaffroll(const std::string& name, bool dark) {
  StaffRunState& run = StaffRun();
  run.process = CreateProcess<CStaffProcess>();
  run.dark = dark;
  run.allFinished = false;
  run.fadeClock = kStaffFadeNotBegun;
  run.skipAllowed = ReadAndMarkStaffSkip();
  // The music time at this moment becomes the zero point of the roll's clock.
  auto roll = std::make_unique<CStaffRoll>(CurrentStaffGeometry(), GetStaffrollServices().MusicTime());
  if (!roll->Load(name)) {
    LogLine("staffroll begin error(new CStaffRoll)");
    return false;
  }
  run.rolls.push_back(std::move(roll));
  return true;
}
