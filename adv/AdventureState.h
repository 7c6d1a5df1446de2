#pragma once
// The adventure state: one program-wide record shared by the "Script"
// process, the layers, the message windows and the script commands, with the
// system flags the scripts read and write, and the seams through which the
// parts of the adventure that are built elsewhere (message window, backlog,
// buttons, auto and skip, effects table, sounds) join the process.

#include <cstdint>
#include <string>

#include "adv/MenuSeam.h"
#include "platform/win32/Window.h"

class ISprite;

/// The adventure's program-wide state.
struct AdventureState {
  bool skipMode = false;
  bool autoMode = false;
  bool skippingNow = false;
  bool pageWait = false;
  uint32_t waitMilliseconds = 0;
  double waitDeadline = 0;
  int32_t waitMode = 0;  ///< 1 may be cut short, 0 may not, -1 the last wait was cut short
  double curtainTime = 0;
  bool curtainClosing = false;
  int32_t pendingAnimations = 0;
  bool inputDisabled = false;
  bool skipDisabled = false;
  bool choiceMenuOpen = false;
  bool startOverRequested = false;
  int32_t wheelAccumulator = 0;
  double inputGuard = 0;
  double wheelGuard = 0;
  uint8_t inputLatch = 0;
  uint32_t backgroundColor = 0xFF000000u;
  /// Flags kept as plain bytes (those without a field above).
  uint8_t plainFlags[25] = {};
  /// `TimerSeconds` when layers went on real time, and at the previous layer update.
  double layerTimeStart = 0;
  /// The seconds left of the message-window fade (the window draws from it).
  double windowFadeTime = 0;
};

/// The one instance.
AdventureState& Adv();

/// The settings the adventure reads, as they are stored.
struct AdventureSettings {
  bool advEffectEnable = true;
  bool movieSkip = true;
  bool msgSkipLowCancel = false;
  bool shaderEnable = true;
  bool wheelEnable = true;
  int32_t soundEffectLevel = 10000;  ///< 0-10000
};
AdventureSettings& AdvSettings();

/// The screen geometry the adventure draws into: the design picture of 1024 × 576 at `baseScale`, lying
/// at `visual` in a back buffer of `width` × `height`.
struct AdventureScreen {
  double baseScale = 1.0;
  win32::RECT visual{0, 0, 1024, 576};
  uint32_t width = 1024, height = 576;
};
AdventureScreen& AdvScreen();

/// The number of system flags.
inline constexpr int kSystemFlagCount = 25;
/// The system flag that allows posting screenshots.
inline constexpr int kPostingAllowedFlag = 13;

/// Stores a system flag (1 for any non-zero value) and answers whether it was 1 before (false for 14, 23,
/// the read-only 7, 15 and 22, and numbers outside the table).
bool SetSystemFlag(int n, int value);
/// Whether a system flag is 1 (false outside the table).
bool GetSystemFlag(int n);

/// The skip toggle and the auto toggle.
void ToggleSkipMode();
void ToggleAutoMode();

/// What the adventure process needs of the parts that are built elsewhere; each does nothing (or answers
/// the plain default) until its part installs itself.
class AdventureSeams {
 public:
  virtual ~AdventureSeams() = default;
  /// The main window is active or no window of the program is.
  virtual bool MayTakeInput() { return true; }
  /// Skip toggle, held Ctrl, skip key or skip pad button.
  virtual bool IsSkipRequested() { return Adv().skipMode; }
  /// The current page was read before, or unread pages may be skipped.
  virtual bool MaySkipCurrentPage() { return true; }
  /// Every list menu is hidden (or none exists).
  virtual bool AllListMenusHidden() { return true; }
  /// A list menu has the input (menus left on screen without it do not hold the script).
  virtual bool ListMenuCurrent() { return false; }
  /// A system menu is open; the backlog is shown; a movie plays.
  virtual bool SystemMenuOpen() { return Menus().AnyMenuOpen(); }
  virtual bool BacklogShown() { return false; }
  virtual void CloseBacklog() {}
  /// Refreshes the button enables and the mode icon after a mode change.
  virtual void ShowModes() {}
  /// The effect table's update and draw of the adventure's effects (update group bit 31).
  virtual void UpdateEffects(double) {}
  virtual void DrawEffects() {}
  /// The message window, backlog, buttons and auto steps of the update (after the scene below); answers
  /// the input-consumed flag.
  virtual bool UpdateWindowInput(double, bool consumed) { return consumed; }
  /// The text clock step and the waits that the auto mode and voices add.
  virtual void UpdateText(double) {}
  /// The page wait ends on skip or auto: windows hidden, lines cleared (true when it ended).
  virtual bool EndPageWaitBySkip() { return true; }
  /// Draws what comes after the layers: backlog, windows, faces, buttons, text, balloon, icon.
  virtual void DrawWindows() {}
  /// Clears the window records, link areas, buttons, icon and balloon (the layers are cleared by the
  /// adventure itself).
  virtual void ClearScreenExtras() {}
  /// The reset steps of the parts built elsewhere (menus, backlog, battle, sounds, variables, records).
  virtual void ResetOthers() {}
  /// Plays a sound effect by name at a volume in hundredths of a decibel.
  virtual void PlaySoundEffect(const std::string&, int32_t) {}
  /// The wheel key of a window message is posted here (key code).
  virtual void PostKeyDown(uint32_t) {}
  /// System flag 19 switched: both message-window records go back to their defaults.
  virtual void ResetWindowRecords() {}
  /// System flag 16 set: the frame step runs its update and drawing once more at once.
  virtual void RequestFrameRerun() {}

  /// Update step 7: the click-wait icon is made when it is missing and may be.
  virtual void EnsureClickWaitIcon() {}

  // ---- voices and the page (the message window and voice services answer these) ----
  /// Any voice of the playing list still plays.
  virtual bool IsVoicePlaying() { return false; }
  /// Stops the playing voices; answers how many were in the list.
  virtual int StopVoices() { return 0; }
  /// A running wait ran out: the page wait ends and the page is cleared before the next line.
  virtual void EndPageWaitByTime() { Adv().pageWait = false; }
  /// Auto mode ends a page wait: the wait becomes the auto interval.
  virtual void EndPageWaitByAuto() { Adv().pageWait = false; }

  // ---- backlog, message buttons, auto and skip, read record (filled where those parts are built) ----
  /// `UpdateButtonBarAutoHide`.
  virtual void UpdateButtonBarAutoHide() {}
  /// The backlog's input, then `HandleButtonBarInput`; answers the consumed flag.
  virtual bool BacklogAndButtonInput(double, bool consumed) { return consumed; }
  /// `MoveCursorOffButtonBar`.
  virtual void MoveCursorOffButtonBar() {}
  /// `IsWheelFastForward`.
  virtual bool IsWheelFastForward() { return false; }
  /// The pad's skip-toggle button was newly pressed.
  virtual bool SkipPadButtonPressed() { return false; }
  /// `ShowModeIconBegin` (true) or `ShowModeIconEnd` on the click-wait icon.
  virtual void ShowModeIcon(bool) {}
  /// Draw step 2's backlog draw.
  virtual void DrawBacklog() {}
  /// The eight buttons at an alpha factor (0-1).
  virtual void DrawButtons(float) {}
  /// The shown page is entered in the backlog (a window in the shown state).
  virtual void EnterPageInBacklog(int) {}
  /// The backlog's lines of the information report.
  virtual void ReportBacklog() {}
  /// The eight button sprites are released.
  virtual void ReleaseButtons() {}
  /// `SaveReadRecordIfChanged` and the variable watch window's refresh, before a script step.
  virtual void BeforeScriptStep() {}
  /// The save-thumbnail state of update step 21.
  virtual void UpdateSaveThumbnail() {}
  /// Backlog emptied, the already-read state, the replay state and the choice record cleared.
  virtual void ResetRecords() {}

  // ---- script commands, link areas, balloon, replay (filled where those parts are built) ----
  /// Link areas exist: the pad is turned into keys (update step 9).
  virtual void PadToKeys(double) {}
  /// The link areas registered by `_setlink` are cleared.
  virtual void ClearLinkAreas() {}
  /// A balloon is shown; its timers start again after a page; its draw (true when it ended).
  virtual bool BalloonShown() { return false; }
  virtual void RestartBalloonTimers() {}
  virtual void DeleteBalloon() {}
  virtual bool DrawBalloon() { return false; }
  /// A movie plays.
  virtual bool MoviePlaying() { return false; }
  /// The cursor's click mode is cleared after a page.
  virtual void ClearCursorClickMode() {}
  /// The lower window's frame was (re)made: the eight buttons are made from it.
  virtual void MakeButtons(ISprite&) {}
  /// The save-point header of the information report: caption, size, version, product version, product
  /// name, script name and label (false when there is none).
  struct SavePointHeader {
    std::string caption, productName, fileName, label;
    uint32_t size = 0, version = 0, productVersion = 0;
  };
  virtual bool CurrentSavePointHeader(SavePointHeader*) { return false; }
  /// The save-point replay runs (effect and wait times are then 0; what it skips adds to the tween total).
  virtual bool ReplayRunning() { return false; }
  /// `_playmusic` plays even the music already playing after this.
  virtual void SetMusicStartMark() {}
  /// The music stops.
  virtual void StopMusic() {}
};
/// The installed seams (never null); null installs the defaults.
AdventureSeams& AdvSeams();
void SetAdventureSeams(AdventureSeams* seams);

/// The steps of the reset that floors above the adventure own; start-up installs the real ones.
class AdventureResetSeams {
 public:
  virtual ~AdventureResetSeams() = default;
  /// Every battle process ends.
  virtual void TerminateBattles() {}
  /// The battles end once more and the persistent battle record is freed and its list emptied.
  virtual void FreeBattleRecord() {}
  /// Every game-menu window closes (before the list menus they stand on are deleted).
  virtual void CloseMenuWindows() {}
};
/// The installed reset steps (never null); null installs the defaults.
AdventureResetSeams& AdvResetSeams();
void SetAdventureResetSeams(AdventureResetSeams* seams);

/// Clears what this layer owns (state, flags, layers, curtain), releases every process the old story made
/// (the one running the reset goes as it returns) and asks the seams for the rest.
void ResetAdventureState();

/// Whether seams other than the defaults are installed.
bool HasAdventureSeams();
