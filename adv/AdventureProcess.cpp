#include "adv/AdventureProcess.h"

#include <cmath>

#include "adv/AdventureServices.h"
#include "adv/AdventureState.h"
#include "adv/CommandSeams.h"
#include "adv/Layer.h"
#include "adv/LinkAreas.h"
#include "adv/ReadingComforts.h"
#include "adv/VariableWatch.h"
#include "app/Cursor.h"
#include "app/DialogBox.h"
#include "app/FrameServices.h"
#include "app/MainWindow.h"
#include "app/Process.h"
#include "app/SettingQueries.h"
#include "app/Startup.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/DIApplication.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "foundation/StringCast.h"
#include "foundation/Timer.h"
#include "platform/win32/Shell.h"
#include "script/LuaScript.h"
#include "script/SaveFile.h"
#include "script/ScriptRunner.h"

namespace {

constexpr win32::UINT kMouseWheel = 0x020A;
constexpr uint32_t kKeyUp = 38, kKeyDown = 40;

constexpr win32::UINT kMouseMove = 0x0200, kLeftButtonDown = 0x0201, kRightButtonDown = 0x0204,
                      kKeyDownMessage = 0x0100;
constexpr uint32_t kKeyReturn = 0x0D, kKeyEscape = 0x1B, kKeySpace = 0x20;

// While links wait for a decision the pointer hovers them, a press of the left button or Return decides
// the hovered one, the right button, Escape or Space cancel it when that is allowed and the arrows move
// between them; input disabled (system flag 8) blocks all of it. True when the message was theirs.
bool HandleLinkMessage(win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
  const int hovered = Links().hovered;
  const bool disabled = Adv().inputDisabled;
  switch (message) {
    case kMouseMove:
      HoverLinks(int16_t(uint16_t(uint32_t(lParam) & 0xFFFF)), int16_t(uint16_t((uint32_t(lParam) >> 16) & 0xFFFF)));
      return false;
    case kLeftButtonDown:
      if (!disabled && hovered >= 0 && !AdvSeams().BacklogShown()) DecideLink(hovered);
      return true;
    case kRightButtonDown:
      if (!disabled) DecideLink(-1);
      return true;
    case kKeyDownMessage: {
      if (disabled) return true;
      const uint32_t key = uint32_t(wParam);
      if (key == kKeyReturn) {
        if (hovered >= 0) DecideLink(hovered);
        return true;
      }
      if (key == kKeyEscape || key == kKeySpace) {
        DecideLink(-1);
        return true;
      }
      if (key >= uint32_t(kLinkKeyLeft) && key <= uint32_t(kLinkKeyDown)) {
        MoveBetweenLinks(int(key));
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

// The player stops a playing movie (Return, Escape, Space or either button). The close happens in dialog-box
// mode, as every close that takes the screen back from the movie does; the press that stopped it must not
// reach what the screen shows next.
void StopMovieForPlayer() {
  FrameServices& frame = GetFrameServices();
  if (!frame.movie->Playing()) return;
  EnableDialogBox(true);
  frame.movie->Close();
  EnableDialogBox(false);
  frame.cursor->SetState(kCursorStateRefresh);
  if (DIapp) DIapp->ResetMouseButtons();
}

bool IsMovieStopKey(win32::WPARAM key) { return key == kKeyReturn || key == kKeyEscape || key == kKeySpace; }

bool IsSceneBelow(const CProcess* p) { return p->name != "Script" && p->name != "SystemMenu"; }

class AdventureBehaviour : public ScriptProcessBehaviour {
 public:
  int Update(CScriptProcess& process, double dt) override;
  int Draw(CScriptProcess&) override {
    D3D_SetRenderTarget(nullptr);
    DrawLayers(1.0f);
    AdvSeams().DrawWindows();
    return 1;
  }
  int OnMessage(CScriptProcess&, win32::HWND, win32::UINT message, win32::WPARAM wParam,
                win32::LPARAM lParam) override {
    if ((message == kKeyDownMessage && IsMovieStopKey(wParam)) || message == kRightButtonDown)
      StopMovieForPlayer();
    const bool linksTook = LinksActive() && HandleLinkMessage(message, wParam, lParam);
    if (message == kLeftButtonDown) StopMovieForPlayer();
    if (linksTook || message == kLeftButtonDown || message == kRightButtonDown) return 0;
    if (message != kMouseWheel) return 1;
    int32_t& rest = WheelRemainder();
    rest += int16_t(uint16_t(uint32_t(wParam) >> 16));
    if (rest < -119) {
      AdvSeams().PostKeyDown(kKeyDown);
      rest = -(std::abs(rest) % 120);
    } else if (rest > 119) {
      AdvSeams().PostKeyDown(kKeyUp);
      rest %= 120;
    }
    return 0;
  }
};

AdventureBehaviour g_behaviour;

// Set from a start-over after a stopped story until a script step runs again.
bool g_restartedAfterStop = false;

const std::string& StoryStoppedText() {
  static const std::string text = sjis(
      "ゲームの続きに必要なデータを読み込めませんでした。\r\n"
      "タイトルに戻ります。");
  return text;
}

// The story's script stopped on an error (a damaged or empty script, a label it lacks): the runner takes
// no further step, and the screen would stay as it is with nothing to answer. The game starts over from its
// start script. When the start itself stops before any step has run again, the game cannot go on.
void StoryStopped() {
  const bool atStart = g_restartedAfterStop;
  LogPrintf(atStart ? "error: the start script stopped again; the game ends."
                    : "error: the story's script stopped; the game starts over.");
  TellDataFault(atStart ? DataFaultEnd::kGameEnds : DataFaultEnd::kStartOver);
}

bool StartScript(const char* scriptName, const char* label, bool push) {
  CreateScriptHost();
  Adv().wheelAccumulator = 0;
  const char* name = scriptName ? scriptName : GetCurrentScriptName();
  if (!name) return false;
  const std::string path = GetFilePath(file_kind::kScript, name);
  return push ? CallScriptFrame(path.c_str(), label) : ExecScriptFrame(path.c_str(), label);
}

int AdventureBehaviour::Update(CScriptProcess&, double dt) {
  AdventureState& s = Adv();
  AdventureSeams& seams = AdvSeams();
  bool consumed = false;
  SetReadingFrameTime(dt);
  // 1. Guards.
  if (s.inputGuard > 0) {
    s.inputGuard -= dt;
    consumed = true;
  }
  if (s.wheelGuard > 0) s.wheelGuard -= dt;
  // 2. Wheel: what this poll turned counts towards an advance unless input is blocked, which re-bases it.
  if (AdvSettings().wheelEnable && DIapp && DIapp->WheelNotch >= 1) {
    if (s.inputDisabled || consumed || seams.SystemMenuOpen())
      s.wheelAccumulator = 0;
    else
      s.wheelAccumulator += DIapp->TakeWheel();
  }
  // 3. The adventure's effects.
  seams.UpdateEffects(dt);
  // 4. Whole milliseconds of this frame.
  const uint32_t ms = dt > 0 ? std::max<uint32_t>(1, uint32_t(std::nearbyint(dt * 1000))) : 0;
  if (seams.MayTakeInput()) {
    // 6. The variable watch, opened by the developer's typed word in windowed mode.
    if (g_windowed && !VariableWatch().IsOpen() && MatchTypedWord("plimsoth")) VariableWatch().Open();
    // 7. The click-wait icon.
    seams.EnsureClickWaitIcon();
    // 8. The scene below keeps running.
    for (size_t depth = 0;; ++depth) {
      CProcess* p = GetProcessAt(depth);
      if (!p || !p->updateEnabled) break;
      if (IsSceneBelow(p)) {
        RunProcessUpdate(p, dt);
        break;
      }
    }
    // 9, 10. The pad as keys while link areas exist; the pad's skip toggle.
    seams.PadToKeys(dt);
    if (!consumed && !seams.SystemMenuOpen() && seams.SkipPadButtonPressed()) {
      ToggleSkipMode();
      consumed = true;
    }
    // 11. Skipping now.
    const bool skipping = seams.IsSkipRequested() && !s.inputDisabled && !s.skipDisabled;
    if (skipping != s.skippingNow) consumed = true;
    s.skippingNow = skipping;
    if (skipping) {
      if (s.autoMode) consumed = true;
      s.autoMode = false;
      s.windowFadeTime = 0;
    } else {
      s.windowFadeTime = std::max(0.0, s.windowFadeTime - dt);
    }
    // 12-19. Window, backlog, buttons, cancel, advance, text.
    consumed = seams.UpdateWindowInput(dt, consumed);
    seams.UpdateText(dt);
    // 20. Curtain and waits.
    s.curtainTime = s.skippingNow ? 0 : std::max(0.0, s.curtainTime - dt);
    if (s.inputDisabled || s.skipDisabled) s.skipMode = false;
    // Menus left on screen without the input (a suspended shop) let the script go on.
    bool mayRun = s.curtainTime == 0 && s.pendingAnimations == 0 &&
                  (!seams.ListMenuCurrent() || seams.AllListMenusHidden()) && !seams.SystemMenuOpen() &&
                  !seams.BacklogShown();
    // Auto mode waits for a playing voice before its countdown runs.
    if (mayRun && s.autoMode && s.waitMilliseconds) {
      if (seams.IsVoicePlaying())
        mayRun = false;
      else
        seams.StopVoices();
    }
    if (mayRun && !s.skippingNow) {
      if (ms < s.waitMilliseconds) {
        s.waitMilliseconds -= ms;
        mayRun = false;
      } else if (s.waitMilliseconds) {
        s.waitMilliseconds = 0;
        // Also after auto mode ended the page wait and counted its interval: the next line starts a new page.
        seams.EndPageWaitByTime();
      }
      if (mayRun && s.waitDeadline != 0) {
        if (TimerSeconds() < s.waitDeadline) {
          mayRun = false;
        } else {
          s.waitDeadline = 0;
          s.waitMode = 0;
        }
      }
    } else if (mayRun) {
      s.waitMilliseconds = 0;
      s.waitDeadline = 0;
      if (s.waitMode) s.waitMode = -1;
    }
    if (mayRun) {
      bool run = !s.pageWait;
      if (s.pageWait && s.autoMode) {
        seams.EndPageWaitByAuto();
      } else if (s.pageWait && s.skippingNow) {
        if (seams.BacklogShown()) {
          seams.CloseBacklog();
        } else if (seams.EndPageWaitBySkip()) {
          s.pageWait = false;
          run = true;
        }
      }
      // RunScript may release this process; only program-wide state is touched afterwards.
      if (run) seams.BeforeScriptStep();
      if (run && GetScriptRunner()) {
        if (RunScript())
          g_restartedAfterStop = false;
        else if (GetScriptRunner() && ScriptErrorCount() != 0)
          StoryStopped();
        if (VariableWatch().IsOpen()) VariableWatch().Refresh();
      }
    }
  }
  // 21. Layers.
  UpdateLayers(dt);
  D3D_SetRenderTarget(nullptr);
  seams.UpdateSaveThumbnail();
  // 22. Lost top.
  CProcess* top = GetProcessAt(0);
  if (!top || IsSceneBelow(top)) {
    RemoveLayers(nullptr);
    seams.ClearScreenExtras();
    s.inputLatch = 1;
  }
  // 23. Start over.
  if (s.startOverRequested) {
    ResetAdventureState();
    ExecScript("start", "restart");
  }
  // 24. A load a script asked for, now that no script call runs.
  RunPendingLoad();
  return 1;
}

}  // namespace

void InstallAdventureProcess() {
  SetScriptProcessBehaviour(&g_behaviour);
  // Seams installed beforehand (a test's) are kept.
  if (!HasAdventureSeams()) {
    InstallAdventureServices();
    InstallReadingLinks();
    InstallCommandLinks();
  }
}

bool ExecScript(const char* scriptName, const char* label) { return StartScript(scriptName, label, false); }
bool CallScript(const char* scriptName, const char* label) { return StartScript(scriptName, label, true); }

void TellDataFault(DataFaultEnd end, const std::string& text) {
  const bool gameEnds = end == DataFaultEnd::kGameEnds;
  const bool dialogMode = g_windowReady != 0;
  if (dialogMode) EnableDialogBox(true);
  GetDialogHost().MessageBox(g_mainWindow,
                             !text.empty() ? text : gameEnds ? StartScriptErrorText() : StoryStoppedText(),
                             sjis("エラー"), win32::MB_OK | win32::MB_ICONERROR);
  if (dialogMode) EnableDialogBox(false);
  if (end == DataFaultEnd::kGoesOn) return;
  if (gameEnds) {
    if (g_mainWindow) win32::PostMessage(g_mainWindow, user_message::kCloseNow, 0, 0);
    return;
  }
  g_restartedAfterStop = true;
  Adv().startOverRequested = true;
}

int32_t& WheelRemainder() {
  static int32_t rest = 0;
  return rest;
}
