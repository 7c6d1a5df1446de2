/*
 * Records messages as they are shown and lets the player page back through them. The setters fill
 * one entry under construction, and a commit moves it into the queue. Opening creates a view whose
 * four rows are indices into that queue; input then changes its top index and selected row, and
 * every change of top rebuilds the rows and the scroll controls. Closing only marks the view
 * hidden: it lives on while it fades, until the per-frame fade call deletes it. All of this works
 * on the single state returned by `Backlog()`, and recording is ignored while the view is shown.
 */
#include "adv/Backlog.h"

#include <algorithm>
#include <cmath>

#include "adv/AdventureState.h"
#include "adv/MessageButtons.h"
#include "adv/ReadingSeams.h"
#include "foundation/Log.h"

namespace {

ReadingSeams& Seams() { return ReadingServices(); }

/// The rows end this far left of the view's right edge (the scroll controls lie there).
constexpr int kRowRightMargin = 166;

int EntryCount() { return int(Backlog().entries.size()); }
// The largest top index that still fills the page: 10 entries give 6, while 3 entries give -1,
// raised to 0. The count is a signed int so that this subtraction can't wrap.
int MaxTop() { return std::max(EntryCount() - kBacklogRows, 0); }

bool Contains(const win32::RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

/// Only "　", space, tab, CR and LF.
bool IsBlank(const std::string& line) {
  for (size_t i = 0; i < line.size();) {
    const uint8_t c = uint8_t(line[i]);
    // The full-width space is the byte pair 81 40, so both bytes must be skipped together. A lone
    // 0x81 at the end of the line counts as text.
    if (c == 0x81 && i + 1 < line.size() && uint8_t(line[i + 1]) == 0x40) {
      i += 2;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

int FirstFilledRow(const BacklogView& v) {
  for (int r = 0; r < kBacklogRows; ++r)
    if (v.rows[r] >= 0) return r;
  return -1;
}
int LastFilledRow(const BacklogView& v) {
  for (int r = kBacklogRows - 1; r >= 0; --r)
    if (v.rows[r] >= 0) return r;
  return -1;
}

void ShowModesAfterChange() {
  RefreshButtonEnables();
  if (Adv().autoMode || Adv().skippingNow)
    ShowModeIconBegin();
  else
    ShowModeIconEnd();
}

/// One single step up; false when nothing could move.
bool StepUp(int mode) {
  BacklogView& v = *Backlog().view;
  // A wheel step moves only the page, so it is stuck as soon as top is 0. A key step first walks
  // the selection up to row 0 and scrolls after that: from top 3, row 2, two steps reach row 0 and
  // the third makes top 2.
  if (mode == kScrollWheel ? v.top == 0 : (v.top == 0 && v.selected <= 0)) return false;
  if (mode == kScrollWheel) return ScrollBacklogTo(v.top - 1);
  if (v.selected > 0) {
    --v.selected;
    return true;
  }
  return ScrollBacklogTo(v.top - 1);
}

/// One single step down; closes the backlog at the end on the first step.
enum class StepResult { kMoved, kNone, kClosed };
// `first` is false for the later steps of a page move, so that a page which has already moved the
// selection stops at the end instead of closing the view.
StepResult StepDown(int mode, bool first) {
  BacklogView& v = *Backlog().view;
  const bool atEnd = v.top >= MaxTop();
  const int next = v.selected + 1;
  // Keys move the selection before the page; the wheel scrolls the page and moves the selection
  // only once the page is at its end. The bound on `next` must be tested before it indexes the
  // rows.
  if (next < kBacklogRows && v.rows[next] >= 0 && (atEnd || mode != kScrollWheel)) {
    v.selected = next;
    return StepResult::kMoved;
  }
  if (atEnd) {
    // With 6 entries at top 2 and row 3 selected, `next` is 4 and nothing is left to show, so a
    // first step closes the backlog.
    if (!first) return StepResult::kNone;
    CloseBacklog();
    return StepResult::kClosed;
  }
  return ScrollBacklogTo(v.top + 1) ? StepResult::kMoved : StepResult::kNone;
}

void DumpEntry(const BacklogEntry& e) {
  LogPrintf(" name  : %s", e.name.c_str());
  if (!e.face.empty()) LogPrintf(" face  : %s", e.face.c_str());
  for (const std::string& voice : e.voices) LogPrintf(" voice : %s", voice.c_str());
  for (size_t i = 0; i < e.lines.size(); ++i) LogPrintf(i == 0 ? " msg   : %s" : "         %s", e.lines[i].c_str());
}

}  // namespace

BacklogState& Backlog() {
  static BacklogState state;
  return state;
}

// ---- building entries ----

void BacklogSetName(const std::string& text) {
  // A view that is fading out no longer counts as shown, so recording resumes as soon as the
  // backlog is closed. Entries are only appended then, which keeps the row indices of the fading
  // view valid.
  if (!IsBacklogShown()) Backlog().building.name = text;
}
void BacklogSetFace(const std::string& text) {
  if (!IsBacklogShown()) Backlog().building.face = text;
}
void BacklogAddVoice(const std::string& text) {
  if (!IsBacklogShown()) Backlog().building.voices.push_back(text);
}
void BacklogAddLine(const std::string& text) {
  if (IsBacklogShown()) return;
  BacklogEntry& e = Backlog().building;
  if (e.lines.empty()) e.lines.reserve(3);
  e.lines.push_back(text);
}
void BacklogSetFont(const FontStyle* style) {
  if (IsBacklogShown()) return;
  Backlog().building.font = style ? *style : Seams().WindowFontStyle();
  // Passing null clears the flag as well, so the commit looks the window's font up again rather
  // than keeping the one copied here.
  Backlog().buildingFontSet = style != nullptr;
}

void BacklogCommit() {
  if (IsBacklogShown()) return;
  BacklogState& b = Backlog();
  BacklogEntry& e = b.building;
  // Without an explicit font the entry takes the window's font as it is at commit time, not as it
  // was when the entry was begun.
  if (!b.buildingFontSet) e.font = Seams().WindowFontStyle();
  // With recording off the entry is still discarded below, so its text can't leak into the next
  // message.
  if (!GetSystemFlag(kBacklogRecordingOffFlag)) {
    // An entry without lines counts as blank too, so a name or face alone is not recorded, while a
    // voice alone is.
    const bool blank = std::all_of(e.lines.begin(), e.lines.end(), IsBlank);
    if (!(e.voices.empty() && blank)) b.entries.push_back(std::move(e));
  }
  // Needed after the move as well as after a skipped entry: a moved-from entry has no dependable
  // content.
  b.building = BacklogEntry{};
  b.building.font = Seams().WindowFontStyle();
  b.buildingFontSet = false;
}

void BacklogAddEntry(const std::string& line, const std::string& name, const std::string& voice,
                     const std::string& face) {
  if (IsBacklogShown()) return;
  BacklogState& b = Backlog();
  // The entry under construction is set aside so that the one-off entry can go through
  // `BacklogCommit` and obey the same recording flag and blank rule. The commit resets the
  // building state, so the kept entry goes back only afterwards.
  BacklogEntry kept = std::move(b.building);
  const bool keptFontSet = b.buildingFontSet;
  b.building = BacklogEntry{name, face, {}, Seams().WindowFontStyle(), {line}};
  if (!voice.empty()) b.building.voices.push_back(voice);
  b.buildingFontSet = true;
  BacklogCommit();
  b.building = std::move(kept);
  b.buildingFontSet = keptFontSet;
}

void ClearBacklog() {
  BacklogState& b = Backlog();
  // The view goes first, without a fade, because its rows are indices into the entries cleared
  // next.
  b.view.reset();
  b.entries.clear();
  b.building = BacklogEntry{};
  b.buildingFontSet = false;
  b.repeat = KeyRepeat{};
}

void DumpBacklog() {
  const BacklogState& b = Backlog();
  if (b.entries.empty()) {
    LogPrintf("<none>");
    return;
  }
  // The loop uses each row as an index without testing for -1, so it runs only when the last row
  // is filled, which means that all four are. Otherwise only the newest entry is written.
  if (b.view && b.view->shown && LastFilledRow(*b.view) == kBacklogRows - 1) {
    for (int r = 0; r < kBacklogRows; ++r) {
      LogPrintf("<back %d>", r);
      DumpEntry(b.entries[size_t(b.view->rows[r])]);
    }
    LogPrintf("<new>");
  }
  DumpEntry(b.entries.back());
}

// ---- showing ----

bool ReadingGate() {
  ReadingSeams& s = Seams();
  return s.ScriptOnTop() && !s.MoviePlaying() && !s.SystemMenuOpen() && !s.TopLevelMenuOpen();
}

bool BacklogHasEntries() { return !Backlog().entries.empty(); }
bool IsBacklogShown() { return Backlog().view && Backlog().view->shown; }

bool CanOpenBacklog() {
  return ReadingGate() && !Adv().inputDisabled && !GetSystemFlag(kBacklogDisabledFlag) && BacklogHasEntries();
}

// Multiplies before dividing to keep the integer precision: with the track at 64, a length of 528
// and position 2 of 6, the top is 64 + 176 = 240. A maximum of 0 would divide by zero, hence the
// test.
int ScrollThumb::Top() const { return maximum > 0 ? trackTop + trackLength * position / maximum : trackTop; }

// Filled rows are contiguous from row 0: three entries at top 0 give 0, 1, 2, -1 and a return
// value of 2. No entries give -1, the same as no view.
int BuildBacklogRows() {
  BacklogState& b = Backlog();
  if (!b.view) return -1;
  BacklogView& v = *b.view;
  int filled = 0;
  for (int r = 0; r < kBacklogRows; ++r) {
    const int index = v.top + r;
    v.rows[r] = index < EntryCount() ? index : -1;
    if (v.rows[r] >= 0) ++filled;
  }
  // Makes `RenderPage` draw the rows into the page texture again; without it the old rows would
  // stay on screen.
  v.pageRendered = false;
  return filled - 1;
}

void UpdateBacklogScrollControls() {
  BacklogState& b = Backlog();
  if (!b.view) return;
  BacklogView& v = *b.view;
  const win32::RECT& view = AdvScreen().visual;
  const int maximum = MaxTop();
  int fw = 0, fh = 0;
  const bool picture = Seams().Frame4Size(fw, fh) && fw > 0 && fh > 0;
  // Without the "frame4" picture there are no buttons and no thumb, but keys and wheel still
  // scroll.
  const bool scrolls = picture && EntryCount() > kBacklogRows;
  v.upButton.exists = v.downButton.exists = scrolls;
  v.upButton.up = true;
  v.downButton.up = false;
  v.upButton.rect = {view.right - fw / 2, view.top, view.right, view.top + fh / 2};
  v.downButton.rect = {view.right - fw / 2, view.bottom - fh / 2, view.right, view.bottom};
  v.upButton.shown = scrolls && v.top > 0;
  v.downButton.shown = scrolls && v.top < maximum;

  ScrollThumb& t = v.thumb;
  // Rebuilding wipes the drag fields, and a drag comes back here through `ScrollBacklogTo`, so the
  // thumb is made anew only when the maximum changes. A new view starts at -1, which forces the
  // first build.
  if (maximum != v.thumbMaximum) {
    v.thumbMaximum = maximum;
    t = ScrollThumb{};
    t.bodyHeight = fh / 2;
    t.capHeight = fh / 4;
    t.trackTop = int(view.top) + t.bodyHeight;
    // Three body heights go to the two buttons and the thumb's own body. For a view from 0 to 720
    // and a picture 128 high, the body is 64 and the length 528, so the body's top runs from 64 to
    // 592 and its bottom stops at 656, where the lower button begins.
    t.trackLength = int(view.bottom - view.top) - 3 * t.bodyHeight;
    t.track = {view.right - fw / 2, view.top + fh / 4, view.right, view.bottom - fh / 4};
    // A thumb needs something to scroll and room to move: the position divides by both.
    t.present = picture && maximum > 0 && t.trackLength > 0;
  }
  t.maximum = maximum;
  t.position = std::clamp(v.top, 0, maximum);
  const int top = t.Top();
  t.thumb = {view.right - fw / 2, top - t.capHeight, view.right, top + t.bodyHeight + t.capHeight};
}

void OpenBacklog(bool atOldest) {
  BacklogState& b = Backlog();
  AdventureState& s = Adv();
  ReadingSeams& seams = Seams();
  // A view still fading out is replaced by a fresh one; one already shown is left as it is.
  if (b.view) {
    if (b.view->shown) return;
    b.view.reset();
  }
  // Auto mode always ends here, but skip mode survives when `msgSkipLowCancel` is set, so the mode
  // icon may stay up.
  if (s.autoMode || s.skipMode) {
    s.waitMilliseconds = 0;
    s.waitDeadline = 0;
    s.autoMode = false;
    if (!AdvSettings().msgSkipLowCancel) s.skippingNow = s.skipMode = false;
    ShowModesAfterChange();
  }
  if (seams.LinkWaitActive() && seams.LinkHovered()) seams.UnhoverLink();
  // A new view is shown with no fade time left, so it appears at full visibility at once.
  b.view.emplace();
  BacklogView& v = *b.view;
  v.top = atOldest ? 0 : MaxTop();
  BuildBacklogRows();
  // Reads the rows, so it must come after they are built.
  v.selected = atOldest ? FirstFilledRow(v) : LastFilledRow(v);
  s.inputGuard = kBacklogInputGuard;
  seams.HideListMenusForBacklog();
  UpdateBacklogScrollControls();
  // Remembers which windows were up, so that closing brings back only those.
  for (int w = 0; w < 2; ++w) {
    v.savedWindowShown[w] = seams.WindowShown(w);
    if (v.savedWindowShown[w]) seams.HideWindow(w);
  }
  v.savedIconShown = seams.ClickWaitIconShown();
  seams.SetClickWaitIconVisible(false);
  if (AdvReadingSettings().voiceSkip && seams.VoicesPlaying()) seams.StopVoices();
}

void CloseBacklog() {
  BacklogState& b = Backlog();
  if (!IsBacklogShown()) return;
  ReadingSeams& seams = Seams();
  BacklogView& v = *b.view;
  // The view must outlive this call: its fade still draws from it, and `AdvanceBacklogFade`
  // deletes it later. With effects off the fade time is 0 and the next such call removes it.
  v.shown = false;
  for (int w = 0; w < 2; ++w)
    if (v.savedWindowShown[w]) seams.ShowWindow(w);
  seams.SetClickWaitIconVisible(v.savedIconShown);
  seams.RestoreListMenusAfterBacklog();
  v.fadeLeft = AdvSettings().advEffectEnable ? kBacklogFadeSeconds : 0;
  v.thumb.dragStart = kBacklogNone;
  if (seams.LinkWaitActive() && !seams.LinkHovered() && seams.PointerMoveState() != 0) seams.PostMouseMove();
  seams.ResetMouseButtons();
  Adv().inputGuard = kBacklogInputGuard;
}

bool ScrollBacklogTo(int index) {
  BacklogState& b = Backlog();
  if (!b.view) return false;
  index = std::clamp(index, 0, MaxTop());
  // The result tells whether the page moved after clamping. From top 1 a move by -3 lands on 0 and
  // counts as moved; the callers take false as the cue to move the selection instead. The selected
  // row number is left alone.
  if (index == b.view->top) return false;
  b.view->top = index;
  UpdateBacklogScrollControls();
  BuildBacklogRows();
  return true;
}

bool ScrollBacklogUp(int mode) {
  BacklogState& b = Backlog();
  if (b.entries.empty()) return false;
  if (!IsBacklogShown()) {
    ReadingSeams& seams = Seams();
    // Scrolling up while hidden opens the backlog, at the oldest entry for `kScrollToEnd` and at
    // the newest otherwise. It still returns false, so a caller detects the opening by comparing
    // `IsBacklogShown` before and after.
    if (Adv().pageWait && seams.CurrentWindowShown() && CanOpenBacklog()) OpenBacklog(mode == kScrollToEnd);
    return false;
  }
  BacklogView& v = *b.view;
  if (mode == kScrollToEnd) {
    v.top = 0;
    UpdateBacklogScrollControls();
    BuildBacklogRows();
    v.selected = FirstFilledRow(v);
  } else if (mode == kScrollPage) {
    // Moving three of the four rows keeps one old row in sight. When the page is already at the
    // top, the selection climbs up to three rows instead.
    if (!ScrollBacklogTo(v.top - 3)) {
      bool moved = false;
      for (int i = 0; i < 3 && StepUp(kScrollKey); ++i) moved = true;
      if (!moved) return false;
    }
  } else if (!StepUp(mode)) {
    return false;
  }
  Seams().PlaySoundEffect("se004");
  return true;
}

bool ScrollBacklogDown(int mode) {
  BacklogState& b = Backlog();
  if (!IsBacklogShown()) return false;
  BacklogView& v = *b.view;
  if (mode == kScrollToEnd) {
    const int oldTop = v.top, oldSelected = v.selected;
    if (v.top != MaxTop()) {
      v.top = MaxTop();
      UpdateBacklogScrollControls();
    }
    BuildBacklogRows();
    v.selected = LastFilledRow(v);
    // Already at the very end, so the request becomes a page step; that can't move either, and its
    // first single step closes the backlog.
    if (v.top == oldTop && v.selected == oldSelected) mode = kScrollPage;
  }
  if (mode == kScrollPage) {
    if (!ScrollBacklogTo(v.top + 3)) {
      bool moved = false;
      for (int i = 0; i < 3; ++i) {
        // At the end with row 2 selected, the first step moves to row 3 and the second stops
        // there; only a further page request closes the view.
        const StepResult r = StepDown(kScrollKey, i == 0);
        if (r == StepResult::kClosed) return false;
        if (r == StepResult::kNone) break;
        moved = true;
      }
      if (!moved) return false;
    }
  } else if (mode != kScrollToEnd) {
    if (StepDown(mode, true) != StepResult::kMoved) return false;
  }
  Seams().PlaySoundEffect("se004");
  return true;
}

double AdvanceBacklogFade() {
  BacklogState& b = Backlog();
  if (!b.view) {
    b.visibility = 0;
    return 0;
  }
  const BacklogView& v = *b.view;
  // The share of the fade still to run. While closing, 0.05 s left of 0.2 gives a visibility of
  // 0.25, stored as the byte 63. The time itself is counted down in `HandleBacklogInput`.
  const double f = v.fadeLeft / kBacklogFadeSeconds;
  const double a = v.shown ? 1 - f : f;
  if (a <= 0 && !v.shown) {
    b.view.reset();
    b.visibility = 0;
    return 0;
  }
  b.visibility = uint8_t(std::clamp(int(a * 255), 0, 255));
  return a;
}

int RowAt(int x, int y) {
  const BacklogState& b = Backlog();
  if (!IsBacklogShown() || Seams().SystemMenuOpen()) return -1;
  const win32::RECT& view = AdvScreen().visual;
  if (x < view.left || x >= view.right - kRowRightMargin || y < view.top || y >= view.bottom) return -1;
  const int rowHeight = int(view.bottom - view.top) / kBacklogRows;
  if (rowHeight <= 0) return -1;
  const int row = (y - int(view.top)) / rowHeight;
  // The integer row height can leave spare pixels at the bottom: in a view 722 high a row is 180,
  // so y 721 gives row 4, which must be rejected before it indexes the rows.
  return row < kBacklogRows && b.view->rows[row] >= 0 ? row : -1;
}

bool RowHasPlayableVoice(int row) {
  const BacklogState& b = Backlog();
  ReadingSeams& seams = Seams();
  if (!IsBacklogShown() || seams.SystemMenuOpen() || seams.VoiceLevel() <= 0) return false;
  // The row may be -1 when nothing is selected, so the range is tested before the lookup.
  if (row < 0 || row >= kBacklogRows || b.view->rows[row] < 0) return false;
  const BacklogEntry& e = b.entries[size_t(b.view->rows[row])];
  return std::any_of(e.voices.begin(), e.voices.end(),
                     [&](const std::string& v) { return !v.empty() && seams.VoiceVolume(v) > 0; });
}

bool ReplayRowVoices(int row) {
  if (!RowHasPlayableVoice(row)) return false;
  const BacklogEntry& e = Backlog().entries[size_t(Backlog().view->rows[row])];
  bool played = false;
  // One audible voice is enough to pass the check above; then every voice with a name is played,
  // whatever its own volume.
  for (const std::string& voice : e.voices) {
    if (voice.empty()) continue;
    Seams().PlayVoice(voice);
    played = true;
  }
  if (played) Seams().StopVoicesBeforeNextVoice();
  return played;
}

void HandleBacklogInput(double elapsed, bool& consumed, const ReadingInput& in) {
  using namespace reading_key;
  BacklogState& b = Backlog();
  AdventureState& s = Adv();
  ReadingSeams& seams = Seams();
  // Runs before any test of `consumed` or the menus, so that a closing view keeps fading even when
  // its input is ignored.
  if (b.view) b.view->fadeLeft = std::max(0.0, b.view->fadeLeft - elapsed);
  // Compared with the state after the scroll calls to tell whether this frame opened or closed the
  // backlog.
  const bool wasShown = IsBacklogShown();
  const int px = in.pointerX, py = in.pointerY;
  // While hidden, scroll input counts only at a page wait with the current window shown, entries
  // recorded and no link areas present.
  const bool onlyRows =
      consumed || seams.SystemMenuOpen() ||
      (!wasShown && (!s.pageWait || !seams.CurrentWindowShown() || b.entries.empty() || seams.LinkAreasExist()));

  if (!onlyRows) {
    bool dragging = false;
    if (wasShown && b.view->thumb.present) {
      ScrollThumb& t = b.view->thumb;
      if (t.dragStart != kBacklogNone) {
        // Stays true on the frame of the release too, so that no key or button scrolls in the same
        // frame.
        dragging = true;
        if (!in.leftDown) {
          t.dragStart = kBacklogNone;
        } else {
          const int centre = int(t.thumb.left + t.thumb.right) / 2;
          // The offset is clamped so that the body's top stays on the track: a drag begun at 196
          // on a track from 64 to 592 allows -132 to 396. Straying too far sideways makes it 0,
          // which returns to where the drag began.
          t.dragOffset = std::abs(px - centre) <= kThumbDragReach
                             ? std::clamp(py - t.grabY, t.trackTop - t.dragStart,
                                          t.trackTop + t.trackLength - t.dragStart)
                             : 0;
          // The inverse of `Top()`: on a track of 528 with maximum 6, being 88 pixels below its
          // top gives position 1.
          const double position =
              double(t.dragOffset + t.dragStart - t.trackTop) * t.maximum / double(t.trackLength);
          ScrollBacklogTo(int(std::lround(position)));
        }
      } else if (in.LeftWentDown() && Contains(t.thumb, px, py)) {
        dragging = true;
        t.dragStart = t.Top();
        t.grabY = py;
        t.dragOffset = 0;
      }
    }
    if (!dragging) {
      int code = 0;
      bool wheelMode = false, fromWheel = false, click = false;
      // Each call overwrites the code and both flags, so the later a source is tested below, the
      // higher its priority.
      auto set = [&](int c, bool wheel = false, bool turned = false) {
        code = c;
        wheelMode = wheel;
        fromWheel = turned;
      };
      if (wasShown && in.leftDown) {
        const BacklogView& v = *b.view;
        const ScrollThumb& t = v.thumb;
        // Holding a scroll button acts like the wheel and moves the page, not the selection. The
        // track above or below the thumb pages towards the pointer.
        if (v.upButton.shown && Contains(v.upButton.rect, px, py))
          set(backlog_code::kUp, true);
        else if (v.downButton.shown && Contains(v.downButton.rect, px, py))
          set(backlog_code::kDown, true);
        else if (t.present && Contains(t.track, px, py) && py < t.thumb.top)
          set(backlog_code::kPageUp);
        else if (t.present && Contains(t.track, px, py) && py >= t.thumb.bottom)
          set(backlog_code::kPageDown);
        click = code != 0 && in.LeftWentDown();
      }
      if (wasShown && in.wheel < -in.wheelThreshold) set(backlog_code::kDown, true, true);
      // Unlike the downward turn this also works while hidden, since scrolling up is what opens
      // the backlog.
      if (in.wheel > in.wheelThreshold) set(backlog_code::kUp, true, true);
      if (in.Held(kUp) || in.Held(kPad8)) set(backlog_code::kUp);
      if (in.Held(kDown) || in.Held(kPad2)) set(backlog_code::kDown);
      if (in.Held(kEnd)) set(backlog_code::kEnd);
      if (in.Held(kHome)) set(backlog_code::kHome);
      if (in.Held(kPageDown)) set(backlog_code::kPageDown);
      if (in.Held(kPageUp)) set(backlog_code::kPageUp);
      if (wasShown && (in.WentDown(kEscape) || in.WentDown(kBackSpace) || in.bindingWentDown[kBindingCancel]))
        set(backlog_code::kClose);
      const int m = in.DeadZone();
      if (in.axisY >= m) set(backlog_code::kDown);
      if (in.axisY <= -m) set(backlog_code::kUp);
      if (in.PadHeld(4) || in.PadHeld(6)) set(backlog_code::kPageUp);
      if (in.PadHeld(5) || in.PadHeld(7)) set(backlog_code::kPageDown);
      if (wasShown && in.PadWentDown(AdvReadingSettings().padBacklogCloseButton)) set(backlog_code::kClose);
      // Drops whatever was chosen above, closing included, but the repeat below still runs with
      // code 0.
      if (s.inputDisabled) set(0);

      int fired = 0;
      // Each wheel turn fires at once and clears the key repeat; held keys and mouse buttons go
      // through the repeat timing instead.
      if (fromWheel) {
        b.repeat = KeyRepeat{};
        fired = code;
      } else {
        fired = b.repeat.Update(elapsed, code, in.firstRepeat, in.repeatInterval);
      }
      bool moved = false;
      switch (fired) {
        case backlog_code::kClose: CloseBacklog(); break;
        case backlog_code::kHome: moved = ScrollBacklogUp(kScrollToEnd); break;
        case backlog_code::kUp: moved = ScrollBacklogUp(wheelMode ? kScrollWheel : kScrollKey); break;
        case backlog_code::kPageUp: moved = ScrollBacklogUp(kScrollPage); break;
        case backlog_code::kEnd: moved = ScrollBacklogDown(kScrollToEnd); break;
        case backlog_code::kDown: moved = ScrollBacklogDown(wheelMode ? kScrollWheel : kScrollKey); break;
        case backlog_code::kPageDown: moved = ScrollBacklogDown(kScrollPage); break;
        default: break;
      }
      // The scroll calls return false both when they close or open the view and when nothing
      // moved, so the sound is chosen from the change of state.
      if (wasShown && !IsBacklogShown()) {
        seams.PlaySoundEffect("se002");
        consumed = true;
        // Set whichever input closed the backlog, not only the wheel.
        s.wheelGuard = kBacklogWheelGuard;
      } else if ((!wasShown && IsBacklogShown()) || (click && fired && !moved)) {
        seams.PlaySoundEffect("se001");
      }
    }
  }

  // Row selection and replay.
  if (IsBacklogShown() && !seams.SystemMenuOpen() && !consumed) {
    BacklogView& v = *b.view;
    const int row = RowAt(px, py);
    const bool pointerMoved = px != v.lastPointerX || py != v.lastPointerY;
    // A resting pointer must not take the highlight back from the keys, so it has to move or
    // click. The stored position starts at `kBacklogNone`, so the first frame of a view counts as
    // moved.
    if (row >= 0 && (pointerMoved || in.LeftWentDown()) && row != v.selected) {
      v.selected = row;
      seams.PlaySoundEffect("se004");
    }
    v.lastPointerX = px;
    v.lastPointerY = py;
    // A click replays only when it lands on a row, which the step above has just selected; keys
    // and pad buttons replay the selected row wherever the pointer is.
    const bool replay = (in.LeftWentDown() && row >= 0) || in.WentDown(kReturn) || in.WentDown(kPadEnter) ||
                        in.bindingWentDown[kBindingDecide] || in.PadWentDown(0) || in.PadWentDown(3);
    if (replay) {
      ReplayRowVoices(v.selected);
      // The input is used up even when the row has no voice to play.
      consumed = true;
    }
  }
}
