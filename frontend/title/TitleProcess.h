#pragma once
// The "Title" process: the scene in which the player picks a title item with
// the mouse, the keys or the pad. Keys and pad move the system pointer from
// item to item and post ordinary clicks, so that one mouse path serves all
// three. A completed click sets "Result" and, for an item with a label,
// calls that label of the item's script; the item menu of a gallery entry of
// several parts answers through "title" at "_mecall". Beside it: the modes
// and pages the scripts keep, and the hand-over to the scripts.

#include <array>
#include <cstdint>
#include <string>

#include "app/Process.h"
#include "frontend/title/TitleItem.h"
#include "frontend/title/TitleServices.h"

/// The process's name.
inline constexpr char kTitleProcessName[] = "Title";
/// Seconds for which keys and left presses are ignored after `ActiveMouse`.
inline constexpr double kTitleMouseLockSeconds = 0.1;
/// The speed-up factor of Ctrl, custom key 6 and pad button 2.
inline constexpr double kTitleSpeedUpFactor = 10.0;
/// The typed word that marks every gallery entry seen (in memory only).
inline constexpr char kTitleUnlockWord[] = "brimtask";
/// The window menu's pop-up request.
inline constexpr win32::UINT kTitleWindowMenuMessage = 1024;
/// The application key, taken as Escape.
inline constexpr int32_t kTitleAppsKey = 93;
/// The cursor looks: the arrow, and the hand over a clickable item.
inline constexpr int kTitleCursorArrow = 1, kTitleCursorHand = 2;
/// The item menu: at most this many entries; a disabled entry's colour.
inline constexpr int kTitleItemMenuMaxEntries = 8;
inline constexpr uint32_t kTitleItemMenuGrey = 0xFF808080u;
/// The item menu's item height over the message font's height.
inline constexpr double kTitleItemMenuRowScale = 1.2;
/// The script and labels of the hand-over.
inline constexpr char kTitleMenuCallLabel[] = "_mecall";
inline constexpr char kTitleVisualScript[] = "title_cg";
inline constexpr char kTitleVisualDefaultLabel[] = "normal";
/// The "Result" script variable.
inline constexpr char kTitleResultVar[] = "Result";
/// The pad's axes count as pressed at 9/10 of their range.
inline constexpr int32_t kTitleStickNumerator = 9, kTitleStickDenominator = 10;

/// The "Title" process.
class CTitleProcess : public CProcess {
 public:
  CTitleProcess();
  /// Closes the balloon and the item menu and drops the title screen object with its items.
  ~CTitleProcess() override;
  int Draw() override;

 protected:
  int Update(double elapsedSeconds) override;
  int OnMessage(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) override;
};

/// The title process, or null.
CTitleProcess* TitleProcess();
/// Releases the title process when one runs (its title screen object goes with it).
void ReleaseTitleProcess();

// ---- the script functions ----

/// Releases a running title process, then makes a new, empty title screen object.
void InitTitle();
/// Pushes the title process when none exists and a title screen object does; "Result" becomes 0.
bool ExecTitle();
/// The next update captures the title into "BG" and releases the process.
void ExitTitle();
/// Every index of the title screen object back to -1.
void InitMouse();
/// Refreshes the hover, wakes the process (update and draw) and locks keys and left presses briefly.
void ActiveMouse();
/// The mode and its pages.
void SetTitleMode(int32_t mode);
int32_t GetTitleMode();
void SetTitlePageMax(int32_t count);
void SetTitlePage(int32_t page);
/// Moves the current mode's page by delta, wrapping within its count; nothing for a mode without pages.
void MoveTitlePage(int32_t delta);
/// Opens the item menu of a name of several parts (a single part chooses entry 0 at once).
void OpenItemMenu(int32_t nameIndex, const std::array<std::string, kTitleItemMenuMaxEntries>& labels);
/// Calls part k of the item menu's name (a script name) at the label; whether a call was made.
bool CallItemPart(int32_t part, const std::string& label);
/// Calls "title_cg" at the name's first part (or "normal"); whether a call was made.
bool CallItemVisual(int32_t nameIndex);

// ---- the parts of the process, for the tests ----

/// The pointer moved: the hovered item (while an item is pressed: that item or none).
void UpdateHover(CTitleScreen& screen, win32::POINT point);
/// The left button went up; true when it completed a click.
bool LeftUp(CTitleScreen& screen, win32::POINT point);
/// The right button went down; true when an item took it.
bool RightDown(CTitleScreen& screen, win32::POINT point);
/// The keys and pad through `PadToKeys` once, with the frame time.
void PadToKeys(double dt);
/// One axis step of `StickRepeat`.
struct TitleStickAxis {
  double countdown = 0;
  bool firstStep = true;
};
/// The steps of both axes from one poll: -1, 0 or +1 each.
void StickRepeat(const TitlePadInput& in, double dt, TitleStickAxis& horizontal, TitleStickAxis& vertical,
                 int& stepX, int& stepY);
/// The item menu's chosen entry (-1 none) and whether it is open.
int32_t& TitleItemMenuChoice();
bool TitleItemMenuOpen();
/// Forgets the run state (tests).
void ResetTitleRunState();
