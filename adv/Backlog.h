#pragma once
// The backlog: every message shown so far with its speaker, face, voices and
// font, paged back four entries at a time over a darkened screen, with scroll
// buttons, a thumb, a selected row and replay of a row's voices.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "adv/AutoSkip.h"
#include "app/dx/FontStyle.h"
#include "platform/win32/Window.h"

/// Rows shown at once.
inline constexpr int kBacklogRows = 4;
/// Seconds of the input guard set when the backlog opens or closes, of its fade, and of the wheel guard
/// set when the wheel closes it.
inline constexpr double kBacklogInputGuard = 0.2, kBacklogFadeSeconds = 0.2, kBacklogWheelGuard = 0.5;
/// The pointer may stray this far from the thumb horizontally while dragging it.
inline constexpr int kThumbDragReach = 341;
/// No pointer position / no drag.
inline constexpr int32_t kBacklogNone = 0x7FFFFFFF;
/// System flags: while 6 is set the backlog records nothing; while 5 is set the player can't open it.
inline constexpr int kBacklogRecordingOffFlag = 6, kBacklogDisabledFlag = 5;

/// Backlog key codes (DirectInput numbering), 1 closes.
namespace backlog_code {
inline constexpr int kClose = 1, kHome = 199, kUp = 200, kPageUp = 201, kEnd = 207, kDown = 208, kPageDown = 209;
}

/// Scroll modes: a key step, a wheel step, a page of three rows, to the end.
enum BacklogScrollMode : int { kScrollKey = 0, kScrollWheel = 1, kScrollPage = 2, kScrollToEnd = 3 };

struct BacklogEntry {
  std::string name;
  std::string face;
  std::vector<std::string> voices;
  FontStyle font{};
  std::vector<std::string> lines;
};

struct ScrollButton {
  bool exists = false;
  bool shown = false;
  bool up = true;
  win32::RECT rect{0, 0, 0, 0};
};

struct ScrollThumb {
  bool present = false;
  win32::RECT thumb{0, 0, 0, 0};  ///< the body with its caps
  win32::RECT track{0, 0, 0, 0};  ///< the track's hit rectangle
  int position = 0, maximum = 0;
  int trackTop = 0, trackLength = 0;
  int capHeight = 0, bodyHeight = 0;
  int dragStart = kBacklogNone, grabY = 0, dragOffset = 0;
  /// The thumb body's top y for the position.
  int Top() const;
};

struct BacklogView {
  int top = 0;
  int rows[kBacklogRows] = {-1, -1, -1, -1};  ///< entry indices, -1 none
  ScrollButton upButton, downButton;
  ScrollThumb thumb;
  bool shown = true;
  int selected = -1;
  int32_t lastPointerX = kBacklogNone, lastPointerY = kBacklogNone;
  double fadeLeft = 0;
  bool savedWindowShown[2] = {false, false};
  bool savedIconShown = false;
  bool pageRendered = false;
  int thumbMaximum = -1;  ///< the maximum the thumb was made for
};

struct BacklogState {
  std::optional<BacklogView> view;
  std::deque<BacklogEntry> entries;
  BacklogEntry building;
  bool buildingFontSet = false;
  KeyRepeat repeat;
  uint8_t visibility = 0;  ///< 0-255, for the backlog glyph draw
};
BacklogState& Backlog();

// ---- building entries (ignored while the view is shown) ----
void BacklogSetName(const std::string& text);
void BacklogSetFace(const std::string& text);
void BacklogAddVoice(const std::string& text);
void BacklogAddLine(const std::string& text);
/// The entry's font style; none takes the current window's.
void BacklogSetFont(const FontStyle* style);
/// Appends the entry under construction unless recording is off or it is blank without voice.
void BacklogCommit();
/// Records a one-off entry, leaving the entry under construction untouched.
void BacklogAddEntry(const std::string& line, const std::string& name, const std::string& voice,
                     const std::string& face);
/// Empties the queue and the entry under construction (the adventure reset).
void ClearBacklog();
/// Writes the backlog to the log.
void DumpBacklog();

// ---- showing ----
bool BacklogHasEntries();
void OpenBacklog(bool atOldest);
void CloseBacklog();
bool IsBacklogShown();
bool ScrollBacklogUp(int mode);
bool ScrollBacklogDown(int mode);
bool ScrollBacklogTo(int index);
/// The frame's backlog input; `consumed` in and out.
void HandleBacklogInput(double elapsed, bool& consumed, const ReadingInput& in = CurrentReadingInput());
/// The view's visibility a (0-1) this frame; deletes a view whose fade has run out.
double AdvanceBacklogFade();
int RowAt(int x, int y);
bool RowHasPlayableVoice(int row);
bool ReplayRowVoices(int row);
/// Rebuilds the four rows from the top index; the number of filled rows minus 1.
int BuildBacklogRows();
/// The scroll buttons and thumb for the view's top index and the count.
void UpdateBacklogScrollControls();

/// `CanOpenBacklog`: the common gate, input not locked, the backlog not disabled and not empty.
bool CanOpenBacklog();

/// Draws the backlog view (darkened screen, rows, highlight, scroll controls, voice marks); deletes a view
/// whose fade has run out.
void DrawBacklog();
