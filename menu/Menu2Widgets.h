#pragma once
// The core of the menu2 widget library: the process-wide widget list with its
// groups and front-to-back order, the per-frame advance list, the widget base
// class, the input events the list samples and dispatches, and the one shared
// tooltip balloon. Every list walk stamps the entries it visits and starts
// again when the list changed under it, so handlers, draws and advances may
// add, remove, raise and reorder widgets while a walk runs.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "menu/MenuSettings.h"
#include "platform/d3d9/D3D9Types.h"

namespace menu2 {

// ---- lock and shared ids ----

/// The one recursive lock of the widget list, the advance list and their walks.
std::recursive_mutex& GetLock();

/// A fresh id from the counter widgets and appearances share (counts one more live object).
uint32_t NewObjectId();
/// One live object less; at none the id counter starts again from 0.
void ReleaseObjectId();

// ---- events ----

/// Input codes of events, also the navigation codes of grid menus.
enum Input_ID : int32_t {
  kInputNone = 0,
  kInputUp = 1,
  kInputDown = 2,
  kInputLeft = 3,
  kInputRight = 4,
  kInputPageUp = 5,
  kInputPageDown = 6,
  kInputPageLeft = 7,
  kInputPageRight = 8,
  kInputFirstRow = 9,
  kInputLastRow = 10,
  kInputFirstColumn = 11,
  kInputLastColumn = 12,
  kInputPrevMenu = 13,
  kInputNextMenu = 14,
  kInputDecide = 15,
  kInputCancel = 16,
  kInputLeftClick = 17,
  kInputRightClick = 18,
  kInputWheelUp = 19,
  kInputWheelDown = 20,
  kInputPointer = 21,
};
/// The number of input codes (1-21).
inline constexpr int kInputCodeCount = 21;

/// Event modifier bits.
namespace modifier {
inline constexpr uint16_t kShift = 0x1, kCtrl = 0x2, kAlt = 0x4, kLeftButton = 0x8, kRightButton = 0x10,
                          kMiddleButton = 0x20;
}
/// Event kinds.
namespace event_kind {
inline constexpr uint16_t kRelease = 0, kPress = 1, kRepeat = 3, kForcedPointer = 4;
inline constexpr uint16_t kDownBit = 1, kRepeatBit = 2, kForcedBit = 4;
}  // namespace event_kind
/// The pointer position reported while the main window is not active.
inline constexpr int32_t kNoPointer = int32_t(0x80000000u);

/// One input event.
struct Event {
  int32_t code = -1;
  uint16_t modifiers = 0;
  uint16_t kind = 0;
  int32_t x = kNoPointer, y = kNoPointer;
};

/// Bits of the result word handlers return.
namespace EventResult {
inline constexpr uint32_t kConsumed = 0x1;
inline constexpr uint32_t kHandledByMenu = 0x2;
inline constexpr uint32_t kOfferedBefore = 0x4;
inline constexpr uint32_t kHover = 0x8;
}  // namespace EventResult

// ---- containers ----

/// The ordering of the advance list: none.
struct no_operate_t {
  template <class T>
  bool operator()(const T*, const T*) const {
    return false;
  }
};

/// The common base of the widget list and the advance list: entries with pass
/// stamps, a change counter and a lazy sort.
template <class T, class Order>
class CBaseContainer {
 public:
  struct Entry {
    T* element = nullptr;
    uint32_t stamp = 0;
  };
  virtual ~CBaseContainer() = default;
  /// Slot 1: called after an insertion.
  virtual void Inserted(T*) {}
  /// Slot 2: called after a removal.
  virtual void Refresh() {}
  /// Slot 3: called after a sort.
  virtual void AfterSort() {}

  /// Inserts at the front; false for null or an element already present.
  bool Add(T* element) {
    std::lock_guard lock(GetLock());
    if (!element || IndexOf(element) >= 0) return false;
    entries_.push_front(Entry{element, 0});
    BumpChange();
    sortMark_ = true;
    Inserted(element);
    return true;
  }
  /// Erases the element's entry; false when absent.
  bool Remove(T* element) {
    std::lock_guard lock(GetLock());
    int i = IndexOf(element);
    if (i < 0) return false;
    entries_.erase(entries_.begin() + i);
    BumpChange();
    Refresh();
    return true;
  }
  /// Whether the element is listed (sorting first when marked).
  bool Find(const T* element) {
    std::lock_guard lock(GetLock());
    if (sortMark_) Resort();
    return IndexOf(element) >= 0;
  }
  /// The element of the last entry, or null.
  T* BackKey() {
    std::lock_guard lock(GetLock());
    return entries_.empty() ? nullptr : entries_.back().element;
  }
  /// Stable sort by the ordering, then bump the change counter, clear the mark and run slot 3.
  void Resort() {
    std::lock_guard lock(GetLock());
    Order order;
    std::stable_sort(entries_.begin(), entries_.end(),
                     [&](const Entry& a, const Entry& b) { return order(a.element, b.element); });
    BumpChange();
    sortMark_ = false;
    AfterSort();
  }
  /// Adds 1 to the change counter, skipping 0.
  void BumpChange() {
    if (++changeCounter_ == 0) changeCounter_ = 1;
  }
  /// Visits every entry once (front to back, or back to front), starting over
  /// (without visiting twice) when the list changed during a visit. A visit
  /// returning false ends the walk.
  template <class Visit>
  void Walk(Visit&& visit, bool backToFront = false) {
    std::lock_guard lock(GetLock());
    if (++passStamp_ == 0) passStamp_ = 1;
    const uint32_t pass = passStamp_;
  restart:
    if (sortMark_) Resort();
    uint32_t remembered = changeCounter_;
    for (size_t n = 0; n < entries_.size(); ++n) {
      size_t i = backToFront ? entries_.size() - 1 - n : n;
      Entry& entry = entries_[i];
      if (!entry.element || entry.stamp == pass) continue;
      entry.stamp = pass;
      bool go = visit(entry.element);
      if (!go) return;
      if (sortMark_) Resort();
      if (changeCounter_ != remembered) goto restart;
    }
  }
  bool Empty() const { return entries_.empty(); }
  size_t Size() const { return entries_.size(); }

  std::deque<Entry> entries_;
  uint32_t passStamp_ = 0;
  uint32_t changeCounter_ = 1;
  bool sortMark_ = false;

 protected:
  int IndexOf(const T* element) const {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].element == element) return int(i);
    return -1;
  }
};

// ---- advancables ----

/// Anything advanced once per frame.
class CAdvancable {
 public:
  virtual ~CAdvancable();
  /// Slot 0: advances by the frame's seconds.
  virtual void Advance(double seconds) = 0;
};

/// The one advance list.
class CAdvancables : public CBaseContainer<CAdvancable, no_operate_t> {
 public:
  static CAdvancables& Instance();
  static bool Add(CAdvancable* a);
  static bool Remove(CAdvancable* a);
  /// Advances every advancable once, also those added during the pass.
  static void AdvanceAll(double seconds);
};

// ---- the shared balloon ----

/// What the widget list shows as the shared tooltip balloon.
class Balloon {
 public:
  virtual ~Balloon() = default;
  /// Adds balloon flags (4: drawn by the widget list, not the general balloon drawing).
  virtual void AddFlags(uint32_t flags) = 0;
  virtual void Draw() = 0;
};
/// Balloon flag: the widget list draws this balloon itself.
inline constexpr uint32_t kBalloonOwnedByWidgets = 0x4;
/// Builds a balloon anchored at a point; may answer null.
using BalloonFactory = std::function<std::unique_ptr<Balloon>(long x, long y)>;
/// The factory of a text balloon of the balloon list holding a copy of the text (style 1: tail always on
/// top, 2: always at the bottom); it answers null when the balloon's frame image is missing.
BalloonFactory MakeTextBalloon(const char* text, int style);

/// A pending balloon.
struct BalloonRequest {
  uint32_t id = 0;
  BalloonFactory factory;
  float x = 0, y = 0;
  double delay = 0;
};

/// A widget's handle on the shared balloon it asked for.
struct widget_ref_t {
  int32_t column = -1;
  int32_t row = 0;
  uint32_t id = 0;
  /// Closes the balloon asked for and forgets its id.
  void release();
  /// The same, and forgets the hovered cell.
  void reset();
};

// ---- widgets ----

class CWidgets;

/// The base of every widget; owned by shared pointers, observed by the list.
class CWidget : public std::enable_shared_from_this<CWidget> {
 public:
  explicit CWidget(const float position[2]);
  virtual ~CWidget();
  CWidget(const CWidget&) = delete;
  CWidget& operator=(const CWidget&) = delete;

  /// Slot 0: moves the mouse pointer onto the widget's cursor; false in the base.
  virtual bool MoveMouseToCursor(bool /*forced*/, bool /*argument*/) { return false; }
  /// Slot 1: draws the widget.
  virtual void Draw() = 0;
  /// Slot 2: handles an event; returns the result word pointer.
  virtual uint32_t* HandleEvent(uint32_t* result, const Event& event) = 0;
  /// Slot 3: the widget joined (true) or left the front group.
  virtual void OnFrontGroupChanged(bool /*inFront*/) {}
  /// Slot 4: the widget became (true) or stopped being the front-most widget.
  virtual void OnFocusChanged(bool /*focused*/) {}

  /// Stores the shown flag; becoming shown raises the first shown widget.
  void SetShown(bool shown);
  /// False when not shown; else brings the widget to the front of its group.
  bool BringToFront();
  /// Asks to move the mouse pointer onto the widget's cursor within two drawn frames.
  void RequestMouseMove(bool argument);
  /// Whether the widget is the front-most of its group.
  bool IsTop() const;
  /// Gives the widget's whole group a new, front-most group number.
  void RaiseGroup();
  /// Moves the widget into another widget's group; false for null.
  bool JoinGroupOf(const CWidget* other);
  /// Sets the draw stamp to the list's and draws (slot 1).
  void DrawStamped();
  /// Drops a widget's mouse-move request.
  static void CancelMouseMove(CWidget* widget);

  uint32_t id = 0;
  uint32_t dirty = 0xFFFFFFFFu;
  bool drawn = true;
  bool shown = true;
  int32_t mouseMoveRequest = 1;  ///< 0 none, 1 requested, 2 forced
  bool mouseMoveArgument = false;
  /// The list's count of the player's pointer moves when the widget was made.
  uint32_t pointerMovesAtMaking = 0;
  float x = 0, y = 0;
  uint32_t group = 0;
  bool inFrontGroup = false;
  uint32_t drawStamp = 0;
};

/// Orders widgets by group, highest first.
struct GroupSortFunc {
  bool operator()(const CWidget* a, const CWidget* b) const { return a->group > b->group; }
};

/// One frame's reading of the input object, as the sampling uses it.
struct InputSnapshot {
  uint8_t keys[256] = {};        ///< by DirectInput key code, non-zero = down
  uint8_t mouseButtons[5] = {};  ///< left, right, middle, fourth, fifth; non-zero = down
  int32_t wheel = 0;             ///< this frame's wheel movement
  int32_t wheelStep = 0;         ///< half a notch
  int32_t wheelRest = 0;
  uint8_t padButtons[8] = {};  ///< non-zero = down
  int32_t padX = 0, padY = 0;  ///< stick axes
  int32_t axisMinimum = 0, axisMaximum = 0;
  double repeatDelay = 0.5, repeatInterval = 0.05;
};

/// The input object, the clock and the pointer as the widget list reads
/// them; tests put in their own.
class InputPort {
 public:
  virtual ~InputPort() = default;
  /// Reads the input object; false when there is none.
  virtual bool Read(InputSnapshot* snapshot);
  /// Program seconds.
  virtual double Now();
  /// Whether the main window is the active window.
  virtual bool MainWindowActive();
  /// The pointer in client coordinates of the main window.
  virtual bool PointerClient(int32_t* x, int32_t* y);
  /// Places the pointer at a client point at once.
  virtual void PlacePointer(int32_t x, int32_t y);
  /// Lets the pointer glide to a client point.
  virtual void GlidePointer(int32_t x, int32_t y);
  /// Whether the pointer stands where the program put it, with no move of the player's since.
  virtual bool MovedByProgram();
  virtual void SetCursorState(int state);
  virtual int CursorState();
  /// "CursorAutoMove".
  virtual bool CursorAutoMove();
};
/// The port in use (never null).
InputPort& GetInputPort();
/// Replaces the port (null: the default one over the input object).
void SetInputPort(std::shared_ptr<InputPort> port);

/// The one widget list.
class CWidgets : public CBaseContainer<CWidget, GroupSortFunc> {
 public:
  CWidgets();
  ~CWidgets() override;
  static CWidgets& Instance();

  void Refresh() override;
  void AfterSort() override { RefreshFocus(); }

  /// The per-frame step: input sampling and dispatch, mouse-move requests,
  /// the balloon timer and the advance list.
  void Update(double seconds);
  /// Draws the widgets back to front and the shared balloon.
  void DrawAll();
  /// The frame step's names of `Update` and `DrawAll`.
  void Advance(double seconds) { Update(seconds); }
  void Draw() { DrawAll(); }
  /// After the frame's draw: the draw stamp becomes the last-drawn stamp and advances, skipping 0.
  void AdvanceDrawStamp();

  uint32_t TopGroup();
  bool IsTop(const CWidget* w);
  bool BringToFront(CWidget* w);
  void RaiseFirstShown();
  /// The older name of `RaiseFirstShown`.
  void Sort() { RaiseFirstShown(); }
  void Raise(CWidget* w);
  void RaiseGroup(CWidget* w);
  void JoinGroup(CWidget* w, const CWidget* other);
  CWidget* FocusNext(CWidget* from);
  CWidget* FocusPrev(CWidget* from);

  uint32_t ShowBalloon(BalloonFactory factory, const float point[2]);
  uint32_t ShowBalloonText(const char* text, const float point[2]);
  void CloseBalloon(uint32_t id);

  void DispatchEvent(uint32_t frontGroup, uint32_t* result, const Event& event);
  void RunMouseRequests();
  void ClearMouseRequests();
  void CheckStencil();
  int CountDrawGroups();
  void StencilMaskPass(int groups);
  void StencilDrawPass(int groups);
  void DrawPlain();
  void RefreshFocus();
  /// Whether the player has moved the pointer since the group's first widget was made: its widgets' own
  /// requests to move the pointer onto their cursors are dropped then.
  bool PlayerMovedSinceGroupCame(uint32_t group) const;

  // Input sampling.
  void SampleInput(const InputSnapshot& in);
  void PushWheelEvent(int32_t code, uint16_t modifiers, int32_t x, int32_t y);
  void ResetInput();

  uint32_t groupCounter = 1;
  CWidget* focused = nullptr;
  uint32_t lowestDrawnGroup = 0;
  std::deque<Event> events;
  bool inputActive = false;
  int32_t wheelAccumulator = 0;
  int32_t codeStates[kInputCodeCount + 1] = {};
  double nextRepeat[kInputCodeCount] = {};
  int32_t lastPointerX = 0, lastPointerY = 0;
  /// The player's own moves of the pointer over the picture so far (the program's moves not counted).
  uint32_t playerPointerMoves = 0;
  bool pointerKnown = false;  ///< lastPointerX/Y hold a reading taken since input was last taken up
  bool hover = false;
  bool forcePointer = false;
  int32_t mouseMoveCountdown = 0;
  int32_t stencilState = 0;
  uint32_t stencilMax = 0;
  uint32_t drawStamp = 2;
  uint32_t lastDrawnStamp = 1;
  std::unique_ptr<BalloonRequest> balloonRequest;
  std::unique_ptr<Balloon> balloon;
  uint32_t balloonOwner = 0;
  uint32_t balloonChange = 0;

 private:
  bool Drawable(const CWidget* w) const;
  void MoveEntryToFront(CWidget* w);
  void BalloonTimer(double seconds);
  CWidget* Cycle(CWidget* from, bool next);
};

/// The largest stencil value of a depth-stencil format (0: no stencil the masking can use).
uint32_t StencilMaximum(D3DFORMAT format);
/// Whether a widget takes part in focus cycling (a grid menu or a class derived from it).
bool IsGridMenu(const CWidget* w);

}  // namespace menu2
