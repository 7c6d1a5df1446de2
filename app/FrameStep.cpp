#include "app/FrameStep.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/FrameServices.h"
#include "app/Process.h"
#include "foundation/Log.h"

namespace {

constexpr const char* kSystemMenuName = "SystemMenu";
// Pad buttons 1-4 (A, B, X, Y) skip a movie; buttons 9 and 10 (the thumb
// presses) open the system menu.
constexpr int kMovieSkipButtons = 4;
constexpr int kSystemMenuButtonA = 8;
constexpr int kSystemMenuButtonB = 9;
constexpr int kCursorRefresh = 3;

std::string TopName() {
  CProcess* top = FindProcess(nullptr);
  return top ? top->name : std::string();
}

bool Failed(int32_t result) { return result < 0; }

std::vector<std::function<void()>>& NextFrameWork() {
  static std::vector<std::function<void()>> work;
  return work;
}

// How deep the frame's scene update runs now (a step that runs another nests).
int g_updatingScene = 0;

void EndScene(FrameDevice& device) {
  int32_t result = device.EndScene();
  if (Failed(result)) LogPrintf("D3D_EndScene %s", device.ErrorName(result));
}

// Step 3: the elapsed time, clamped; `now` is the value read before a sleep.
double MeasureFrameTime(FrameClock& clock, double& now) {
  now = clock.Now();
  if (g_lastFrameTime == 0.0 || g_windowActive == 0 || g_pause) g_lastFrameTime = now;
  double dt = now - g_lastFrameTime;
  if (dt < kMinFrameSeconds) clock.Sleep(1);
  g_lastFrameTime = now;
  if (dt > 0.0) {
    if (dt >= kMaxFrameSeconds)
      dt = kMaxFrameSeconds;
    else if (dt <= kMinFrameSeconds)
      dt = kMinFrameSeconds;
  }
  return dt;
}

void Present(FrameServices& s) {
  int32_t presented = s.device->Present();
  if (presented == frame_result::kDriverInternalError)
    s.device->Reset();
  else if (Failed(presented))
    LogPrintf("D3D_Present %s", s.device->ErrorName(presented));
}

// The movie's picture on black, presented; nothing while the device is lost.
void DrawMovie(FrameServices& s) {
  if (!s.device->Usable() || !s.window->Shown() || Failed(s.device->TestCooperativeLevel())) return;
  s.device->BeginScene();
  s.device->ClearBlack();
  s.movie->Draw();
  EndScene(*s.device);
  if (s.disguise->Active() && !s.disguise->MayPresent()) return;
  Present(s);
}

void MovieFrame(FrameServices& s, int doInput, double dt) {
  if (s.input->PadInUse() && s.window->Shown()) {
    s.input->AdvanceClock(dt);
    if (doInput) {
      s.input->Poll();
      bool skip = false;
      for (int button = 0; button < kMovieSkipButtons; ++button) skip = s.input->PadButtonWentDown(button) || skip;
      if (skip) s.window->Post(win32::WM_KEYDOWN, win32::VK_RETURN, 0);
    }
  }
  s.dialogBox->Pulse(s.disguise->Active());
  DrawMovie(s);
  s.clock->Sleep(0);
}

// Step 7: false when the frame must end here (a lost device).
bool CheckDevice(FrameServices& s) {
  int32_t level = s.device->TestCooperativeLevel();
  if (!Failed(level) && g_modeSwitchFallback == 0) return true;
  if (level == frame_result::kDeviceLost) return false;
  int fallback = g_modeSwitchFallback;
  bool windowed = fallback < 0 ? false : fallback > 0 ? true : s.window->Windowed();
  s.device->SwitchDisplayMode(windowed);
  s.cursor->SetState(kCursorRefresh);
  // Only the player's switch falls back: when this switch fails too, it starts no other one, so the
  // player is told once instead of the modes taking turns, each with its notice.
  g_modeSwitchFallback = 0;
  if (fallback != 0) s.window->Post(kDisplayModeErrorMessage, 0, fallback < 0 ? 1 : 0);
  return true;
}

// Step 12: the "SystemMenu" rule, repeated with zero time while the top changes.
void UpdateScene(double t, std::string remembered) {
  struct Updating {
    Updating() { ++g_updatingScene; }
    ~Updating() { --g_updatingScene; }
  } updating;
  // Work asked from outside since the last frame runs first.
  for (std::function<void()>& work : std::exchange(NextFrameWork(), {})) work();
  for (;;) {
    if (CProcess* systemMenu = FindProcess(kSystemMenuName)) {
      if (RunProcessUpdate(systemMenu, t) != 0) {
        CProcess* below = GetProcessAt(1);
        if (below && below != systemMenu && below->updateEnabled) RunProcessUpdate(below, t);
      }
    } else if (CProcess* top = FindProcess(nullptr); top && top->updateEnabled) {
      RunProcessUpdate(top, t);
    }
    std::string current = TopName();
    if (current == remembered) return;
    remembered = current;
    t = 0.0;
  }
}

void CountFrame(FrameServices& s, double now) {
  g_stepOnce = 0;
  if (g_fpsStart == 0.0) g_fpsStart = now;
  s.frameRate->Draw();
  if (now - g_fpsStart > 1.0) {
    g_fpsElapsed = now - g_fpsStart;
    g_fpsStart = now;
    g_fpsFrames = g_frameCount;
    g_frameCount = 1;
  } else {
    ++g_frameCount;
  }
}

}  // namespace

void UpdateSceneStep(double t) { UpdateScene(t, TopName()); }

void RunInFrame(std::function<void()> work) {
  if (!work) return;
  if (g_updatingScene > 0)
    work();
  else
    NextFrameWork().push_back(std::move(work));
}

void FrameStep(int doInput) {
  FrameServices& s = GetFrameServices();
  std::string remembered = TopName();
  if (!g_pause && s.disguise->Active()) g_pause = 1;

  double now = 0.0;
  double dt = MeasureFrameTime(*s.clock, now);

  if (s.movie->Playing()) {
    MovieFrame(s, doInput, dt);
    return;
  }
  if (!s.device->Usable() || !s.window->Shown()) return;

  double t = dt;
  // An input frame never passes exactly 0.
  if (doInput && t <= 0.0) t = std::numeric_limits<double>::min();
  if (g_dialogBoxMode || g_pause || !doInput) t = 0.0;
  if (g_stepOnce) {
    g_pause = 1;
    t = kSingleStepSeconds;
  }

  if (!CheckDevice(s)) return;

  s.input->AdvanceClock(t);
  if (doInput) {
    s.input->Poll();
    bool a = s.input->PadButtonWentDown(kSystemMenuButtonA);
    bool b = s.input->PadButtonWentDown(kSystemMenuButtonB);
    if (a || b) s.window->Post(win32::WM_COMMAND, kSystemMenuCommand, 0);
  }

  s.sprites->Update(t);
  s.planes->Update(t);
  s.listMenus->Update(t);
  s.widgets->Advance(t);
  s.balloons->ClearHideMarks();

  s.device->BeginScene();
  UpdateScene(t, remembered);

  if (g_skipDraw) {
    g_skipDraw = 0;
    EndScene(*s.device);
    return;
  }

  if (s.scripts->HasScriptFrame()) {
    CProcess* top = FindProcess(nullptr);
    if (top && top->drawEnabled) top->Draw();
  } else {
    s.device->ClearBlack();
  }

  s.device->SetOverlayStates();
  s.planes->Draw();
  s.sprites->Draw();
  // The screen that takes the input is drawn over the others: the list menus while one is active (a
  // game menu over a battle's boxes), else the widgets (the system menu over dimmed list menus).
  const bool listMenusOnTop = s.listMenus->TakesInput();
  if (!listMenusOnTop) s.listMenus->Draw();
  s.widgets->Draw();
  if (listMenusOnTop) s.listMenus->Draw();
  s.widgets->AdvanceStamp();
  s.balloons->DrawAll();
  // Before the frame-rate text and the cursor, so the snapshot holds neither.
  if (s.snapshot->Pending()) s.snapshot->Capture();

  CountFrame(s, now);

  s.cursor->Update(t);
  s.cursor->AutoMove(t);
  if (!g_dialogBoxMode) s.cursor->DrawSoftware();

  bool mayPresent = s.disguise->Active() ? s.disguise->MayPresent() : true;
  EndScene(*s.device);
  if (!mayPresent) return;
  Present(s);
}

void RunFrame(int doInput) {
  FrameStep(doInput);
  if (g_runAgain) {
    g_runAgain = 0;
    FrameStep(doInput);
  }
}

void ResetFrameState() {
  NextFrameWork().clear();
  g_updatingScene = 0;
  g_pause = 0;
  g_stepOnce = 0;
  g_dialogBoxMode = 0;
  g_dialogBoxDepth = 0;
  g_runAgain = 0;
  g_skipDraw = 0;
  g_modeSwitchFallback = 0;
  g_windowActive = 1;
  g_framesStarted = 0;
  g_lastFrameTime = 0.0;
  g_fpsStart = 0.0;
  g_fpsElapsed = 0.0;
  g_fpsFrames = 1;
  g_frameCount = 1;
}
