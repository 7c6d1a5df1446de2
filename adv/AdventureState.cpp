#include "adv/AdventureState.h"

#include "adv/Layer.h"
#include "adv/LinkAreas.h"
#include "adv/SaveReplay.h"
#include "adv/ScriptCommands.h"
#include "app/MainWindow.h"
#include "app/Process.h"
#include "app/dx/DSMovie9.h"
#include "foundation/Timer.h"
#include "script/LayerCommand.h"
#include "script/ScriptRunner.h"

namespace {

AdventureSeams& DefaultSeams() {
  static AdventureSeams seams;
  return seams;
}
AdventureSeams* g_seams = nullptr;
AdventureResetSeams* g_resetSeams = nullptr;

// Defaults after a reset: loading, saving and the title allowed; the settings' flags follow the settings.
void ResetFlags(AdventureState& s) {
  for (uint8_t& f : s.plainFlags) f = 0;
  s.plainFlags[0] = s.plainFlags[1] = s.plainFlags[2] = 1;
  s.plainFlags[9] = AdvSettings().advEffectEnable ? 1 : 0;
  s.plainFlags[10] = AdvSettings().movieSkip ? 1 : 0;
}

}  // namespace

AdventureState& Adv() {
  static AdventureState state = [] {
    AdventureState s;
    ResetFlags(s);
    // The layers' timed commands end at once while the adventure skips.
    SetTweenSkipMode([] { return Adv().skippingNow; });
    return s;
  }();
  return state;
}

AdventureSettings& AdvSettings() {
  static AdventureSettings settings;
  return settings;
}

AdventureScreen& AdvScreen() {
  static AdventureScreen screen;
  return screen;
}

AdventureSeams& AdvSeams() { return g_seams ? *g_seams : DefaultSeams(); }
void SetAdventureSeams(AdventureSeams* seams) { g_seams = seams; }

AdventureResetSeams& AdvResetSeams() {
  static AdventureResetSeams defaults;
  return g_resetSeams ? *g_resetSeams : defaults;
}
void SetAdventureResetSeams(AdventureResetSeams* seams) { g_resetSeams = seams; }
bool HasAdventureSeams() { return g_seams != nullptr; }

bool GetSystemFlag(int n) {
  AdventureState& s = Adv();
  switch (n) {
    case 3: return s.autoMode;
    case 4: return s.skipDisabled;
    // The window's own closing state: its procedure and the program's end set it.
    case 7: return g_closing != 0;
    case 8: return s.inputDisabled;
    case 14: return s.skippingNow;
    case 15: return AdvSettings().msgSkipLowCancel;
    case 22: return s.waitMode == -1;
    case 23: return s.skipMode;
    default: return n >= 0 && n < kSystemFlagCount && s.plainFlags[n] != 0;
  }
}

bool SetSystemFlag(int n, int value) {
  if (n < 0 || n >= kSystemFlagCount || n == 7 || n == 15 || n == 22) return false;
  AdventureState& s = Adv();
  const bool on = value != 0;
  const bool before = GetSystemFlag(n);
  switch (n) {
    case 3: s.autoMode = on; break;
    case 4:
      s.skipDisabled = on;
      s.skipMode = false;
      break;
    case 8:
      s.inputDisabled = on;
      s.skipMode = false;
      s.autoMode = false;
      break;
    case 14:
    case 23:
      if (on != before) ToggleSkipMode();
      return false;
    case 16:
      s.plainFlags[n] = on;
      if (on) AdvSeams().RequestFrameRerun();
      break;
    case 19:
      s.plainFlags[n] = on;
      if (on != before) AdvSeams().ResetWindowRecords();
      break;
    case 21:
      if (on) s.layerTimeStart = TimerSeconds();
      s.plainFlags[n] = on;
      break;
    default: s.plainFlags[n] = on; break;
  }
  return before;
}

void ToggleSkipMode() {
  AdventureState& s = Adv();
  AdventureSeams& seams = AdvSeams();
  const bool may = seams.MaySkipCurrentPage() && seams.AllListMenusHidden();
  s.skipMode = may ? !s.skipMode : false;
  s.autoMode = false;
  s.skippingNow = (s.inputDisabled || s.skipDisabled) ? false : s.skipMode;
  seams.ShowModes();
}

void ToggleAutoMode() {
  AdventureState& s = Adv();
  AdventureSeams& seams = AdvSeams();
  s.autoMode = seams.AllListMenusHidden() ? !s.autoMode : false;
  s.skipMode = false;
  if (s.autoMode && seams.BacklogShown()) seams.CloseBacklog();
  seams.ShowModes();
}

void ResetAdventureState() {
  // No menu and no "SystemMenu" process outlives a reset, a load or the end of the program.
  Menus().CloseMenusForReset();
  AdventureState& s = Adv();
  s.startOverRequested = false;
  ReleaseScriptRunner();
  AdvSeams().ClearScreenExtras();
  RemoveLayers(nullptr);
  // Nothing the old story started runs on under the next one: its battles, scenes, title, staff roll,
  // gallery and script processes go, and the game-menu windows before the lists they stand on.
  AdventureResetSeams& higher = AdvResetSeams();
  higher.TerminateBattles();
  ReleaseProcessesForReset();
  higher.CloseMenuWindows();
  AdvSeams().ResetOthers();
  higher.FreeBattleRecord();
  CloseMovie();
  // The commands' page and choice state, the replay and the links start over with the story.
  ResetScriptCommands();
  ResetReplayState();
  ClearLinks();
  const double layerStart = s.layerTimeStart;
  s = AdventureState{};
  s.layerTimeStart = layerStart;
  ResetFlags(s);
  ClearPendingEffects();
}
