/*
 * Runs the title as a process: it turns mouse, keyboard and pad input into hovered, pressed and
 * pending items and calls the script that belongs to a choice. InitTitle makes the empty screen
 * and ExecTitle starts the process on it. OnMessage records a click as a pending index and a
 * result variable, and a later Update makes the script call. The item menu works alike: its
 * callback stores the chosen entry, which Update passes on. Run state lives outside the process
 * object, because a called script may replace the title in the middle of an update.
 */
#include "frontend/title/TitleProcess.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "adv/AdventureProcess.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "foundation/NamePath.h"
#include "frontend/title/TitleData.h"
#include "menu/Balloon.h"
#include "menu/ListMenu.h"
#include "menu/MenuSettings.h"
#include "platform/win32/WindowEvents.h"
#include "script/ScriptVars.h"

namespace {

/// The list menus' frame pictures for the item menu.
constexpr char kTitleItemMenuFrame[] = "frame.png";
/// Sounds: hover, decide, cancel, refused.
constexpr char kTitleSoundHover[] = "se004";
constexpr char kTitleSoundDecide[] = "se001";
constexpr char kTitleSoundCancel[] = "se002";
constexpr char kTitleSoundRefused[] = "se003";
constexpr char kTitleBackgroundLayer[] = "BG";

// The menu state outlives the list itself: nameIndex is still needed by CallItemPart after the
// menu has closed, and chosen carries the entry to the next Update, with -1 for none.
struct TitleItemMenuState {
  std::shared_ptr<CListMenu> menu;
  int32_t nameIndex = -1;
  int32_t count = 0;
  int32_t chosen = -1;
  std::array<bool, kTitleItemMenuMaxEntries> enabled{};
};

// Shared by the process, the script functions and the menu callback. The process pointer is
// cleared before or while the object goes, so it serves as the test for a running title; mouseLock
// counts down in seconds.
struct TitleRunState {
  CTitleProcess* process = nullptr;
  double mouseLock = 0;
  bool drawn = false;
  TitleItemMenuState itemMenu;
  TitleStickAxis stickX, stickY;
};

TitleRunState& TitleRun() {
  static TitleRunState state;
  return state;
}

// Holding the pointer is not enough, since the list may have been deleted elsewhere; Exists
// settles it.
bool TitleItemMenuLive() {
  const TitleItemMenuState& m = TitleRun().itemMenu;
  return m.menu && CListMenu::Exists(m.menu.get());
}

// Safe to repeat: without a screen or a balloon nothing happens.
void CloseTitleBalloon() {
  CTitleScreen* screen = TitleScreen();
  if (!screen || !screen->balloon) return;
  CBalloon::Delete(screen->balloon.get());
  screen->balloon.reset();
}

// The pointer is moved out first, so the state already says "no menu" while Delete runs, and the
// local copy keeps the list alive until Delete has returned.
void CloseTitleItemMenu() {
  TitleItemMenuState& m = TitleRun().itemMenu;
  if (!m.menu) return;
  std::shared_ptr<CListMenu> menu = std::move(m.menu);
  m.menu.reset();
  CListMenu::Delete(menu.get());
}

// The right and bottom edges are outside: a cell from 0 to 64 contains 63 but not 64, so
// neighbouring cells do not share a point and an empty rectangle contains none.
bool TitleRectContains(const win32::RECT& r, win32::POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The topmost item containing the point (the last one in the list lies on top), or -1.
int32_t TopmostTitleItem(const CTitleScreen& screen, win32::POINT p, bool clickable, bool rightClickable) {
  for (size_t i = screen.items.size(); i-- > 0;) {
    const CTitleItem& item = *screen.items[i];
    // Items lacking the wanted code are looked through, so a picture without a code does not keep
    // a click from the item below it.
    if (clickable && item.code == -1) continue;
    if (rightClickable && item.rightCode == -1) continue;
    if (TitleRectContains(item.rect, p)) return int32_t(i);
  }
  return -1;
}

// Guards every stored index: -1 and positions beyond the current list both give null.
CTitleItem* TitleItemOf(CTitleScreen& screen, int32_t index) {
  return index >= 0 && size_t(index) < screen.items.size() ? screen.items[size_t(index)].get() : nullptr;
}

// Some item takes a left or a right click: the title offers the player a way on.
bool TitleHasChoice(const CTitleScreen& screen) {
  return std::any_of(screen.items.begin(), screen.items.end(),
                     [](const auto& item) { return item->code != -1 || item->rightCode != -1; });
}

// Means the left click alone; an item with just a right code does not count.
bool TitleItemClickable(CTitleScreen& screen, int32_t index) {
  const CTitleItem* item = TitleItemOf(screen, index);
  return item && item->code != -1;
}

// A script call of the title: names from data stay inside the script folder.
bool CallTitleScript(const std::string& script, const std::string& label) {
  // Receives the joined name, and that one is called, not the raw text from the data.
  std::string checked;
  if (!JoinNameUnderFolder("", script, checked, "Title")) return false;
  if (GetTitleServices().CallScript(checked, label)) return true;
  LogPrintf("Title: the script %s cannot be called at %s.", script.c_str(), label.c_str());
  return false;
}

// The pointer where it already is, and a move message, so that the hover is taken afresh.
void RefreshTitlePointer() {
  TitleServices& s = GetTitleServices();
  win32::POINT p;
  // Without a known pointer position nothing is posted and the hover stays as it was.
  if (!s.PointerClient(p)) return;
  s.MovePointerClient(p);
  s.Post(win32::WM_MOUSEMOVE, 0, win32::MakePointParam(p.x, p.y));
}

// Sets the drawn mark, by which Update knows that this pass has already produced a picture and
// leaves the freezing of the title to a later one.
void DrawTitleWithBalloon() {
  TitleRun().drawn = true;
  DrawTitle();
  if (CTitleScreen* screen = TitleScreen(); screen && screen->balloon) screen->balloon->Draw();
}

// Step 8.1: the due item's label, called in the item's script.
bool RunPendingItemCall(CTitleScreen& screen) {
  CTitleItem* item = TitleItemOf(screen, screen.pending);
  if (!item) {
    // The index no longer fits the list, so the request is dropped.
    screen.pending = -1;
    return false;
  }
  if (item->label.empty()) return false;  // "Result" alone answers; the item stays pending
  // Copied because the called script may replace the title and destroy the item that holds them.
  const std::string script = item->script, label = item->label;
  screen.lastCalled = screen.pending;
  // Cleared before the call: cleared afterwards, it could wipe a request made by the script or
  // touch a screen that is gone.
  screen.pending = -1;
  CallTitleScript(script, label);
  return true;
}

// Step 8.2: an entry chosen in the item menu reaches "title" at "_mecall".
bool RunItemMenuChoice() {
  // The result variable is set before the script runs, so the script can read the entry. The
  // choice is cleared and the menu closed beforehand too, as the script may open another menu.
  TitleItemMenuState& m = TitleRun().itemMenu;
  if (m.chosen < 0) return false;
  SetScriptVar(kTitleResultVar, m.chosen);
  m.chosen = -1;
  CloseTitleBalloon();
  CloseTitleItemMenu();
  CallTitleScript(kTitleDefaultScript, kTitleMenuCallLabel);
  return true;
}

// Returns 1 for a notification it has dealt with and 0 for the rest. It calls no script itself; a
// decision just leaves its entry number for Update.
int ItemMenuCallback(CListMenu*, int code, intptr_t argument, void*) {
  TitleItemMenuState& m = TitleRun().itemMenu;
  TitleServices& s = GetTitleServices();
  if (code == list_notify::kDecide) {
    if (argument < 0 || argument >= m.count) return 0;
    // A greyed entry plays the refusal sound and leaves the menu open.
    if (!m.enabled[size_t(argument)]) {
      s.PlaySound(kTitleSoundRefused);
      return 1;
    }
    CloseTitleItemMenu();
    m.chosen = int32_t(argument);
    s.PlaySound(kTitleSoundDecide);
    return 1;
  }
  if (code == list_notify::kCancel) {
    CloseTitleItemMenu();
    s.PlaySound(kTitleSoundCancel);
    // The right button that cancelled the menu may still be down; the latch keeps it from also
    // choosing a title item until it is released.
    if (CTitleScreen* screen = TitleScreen()) screen->rightLatch = true;
    return 1;
  }
  return 0;
}

// Returns null when the list cannot be made, and BuildItemMenu then leaves the title without a
// menu.
std::shared_ptr<CListMenu> CreateItemMenuList() {
  const int32_t fontHeight = GetMenuSettings().standardFontHeight;
  auto menu = CListMenu::Create(kListMenuAuto, kListMenuAuto, kListMenuAuto, kListMenuAuto,
                                int32_t(kTitleItemMenuRowScale * fontHeight), ItemMenuCallback, nullptr, 0);
  if (!menu) return nullptr;
  // The frame's pictures lie in the picture folder, as the default frame's do.
  menu->SetFrame(GetFilePath(file_kind::kBitmap, kTitleItemMenuFrame));
  // A copy, so that the new height does not change the font shared by the other list menus.
  FontStyle style = g_listMenuFont;
  style.LogFont.lfHeight = fontHeight;
  menu->SetFont(style);
  return menu;
}

// Bit i of the seen flags opens entry i. With three parts and flags of binary 101, entries 0 and 2
// can be chosen and entry 1 is grey. OpenItemMenu has checked that the parts fit the arrays.
void BuildItemMenu(size_t parts, const std::array<std::string, kTitleItemMenuMaxEntries>& labels, uint8_t seen) {
  TitleItemMenuState& m = TitleRun().itemMenu;
  CloseTitleItemMenu();
  m.menu = CreateItemMenuList();
  if (!m.menu) return;
  m.count = int32_t(parts);
  for (size_t i = 0; i < parts; ++i) {
    CListMenuItem entry;
    entry.text = labels[i];
    m.enabled[i] = (seen >> i) & 1;
    if (!m.enabled[i]) {
      entry.flags = list_item_flag::kUnselectable;
      entry.color = kTitleItemMenuGrey;
    }
    m.menu->AddItem(entry);
  }
  // Laid out after the last entry is in, and activated once the layout stands.
  m.menu->Layout();
  m.menu->Activate();
}

}  // namespace

// ---- the process ----

CTitleProcess::CTitleProcess() : CProcess(kTitleProcessName) { updateEnabled = drawEnabled = true; }

// Releases the shared title screen as well, so a screen meant for a new title must be made after
// the old process is gone, as InitTitle does.
CTitleProcess::~CTitleProcess() {
  CloseTitleBalloon();
  CloseTitleItemMenu();
  TitleRun().itemMenu.chosen = -1;
  ReleaseTitleScreen();
  TitleRunState& run = TitleRun();
  // The mouse lock keeps a click or key meant for what woke this title off its items; it ends with the
  // title, or a title started later would ignore its first keys for what is left of it.
  if (run.process == this || !run.process) run.mouseLock = 0;
  // Checked, because the pointer may already belong to a newer title.
  if (run.process == this) run.process = nullptr;
}

// Works in a fixed order: data check, input, animation, exit, script calls, and last the freeze
// under another process. The exit and script steps can end this object, so what follows them
// relies on the run state first.
int CTitleProcess::Update(double t) {
  TitleRunState& run = TitleRun();
  TitleServices& s = GetTitleServices();
  CTitleScreen* screen = TitleScreen();
  if (screen && screen->readFailed && !TitleHasChoice(*screen)) {
    // Its data failed and left nothing to choose: the player could neither go on nor leave.
    screen->readFailed = false;
    LogPrintf("error: the title cannot be shown; the game ends.");
    TellDataFault(DataFaultEnd::kGameEnds);
    return 1;
  }
  // Uses the true frame time, ahead of the speed-up below, so holding the speed-up key does not
  // shorten the lock.
  run.mouseLock = std::max(0.0, run.mouseLock - t);
  // Kept for the pad, whose repeat rate must not change with the speed-up either.
  const double frameTime = t;
  if (s.SpeedUpHeld()) t *= kTitleSpeedUpFactor;
  run.drawn = false;
  if (s.TypedWord(kTitleUnlockWord)) {
    std::vector<uint8_t>& flags = GetTitleData().flags;
    // Sets every bit, which marks all parts of every name as seen and so enables every entry of
    // the item menus.
    std::fill(flags.begin(), flags.end(), uint8_t(0xFF));
  }
  PadToKeys(frameTime);
  AdvanceTitle(t);
  if (screen && screen->exitRequest) {
    DrawTitleWithBalloon();
    s.CaptureToLayer(kTitleBackgroundLayer);
    // Cleared before Release, as no member may be touched after it; the result is returned
    // directly.
    if (run.process == this) run.process = nullptr;
    Release();  // may delete this
    return 1;
  }
  if (screen && IsTopProcess(kTitleProcessName)) {
    const bool called = RunPendingItemCall(*screen);
    // One call per update: when an item's script was called, a menu choice waits for a later one.
    const bool chose = !called && RunItemMenuChoice();
    // A script called here may have replaced the title; only a title still standing is drawn.
    if ((called || chose) && run.process == this && TitleScreen()) {
      DrawTitleWithBalloon();
      if (called) s.CaptureToLayer(kTitleBackgroundLayer);
    }
  }
  // The first test compares the pointer alone, so if a script has replaced this title the rest is
  // skipped without reading the object.
  if (run.process == this && !run.drawn && !IsTopProcess(kTitleProcessName) && !IsTopProcess("SystemMenu")) {
    // Under a scene of its own the title stays as a still picture.
    Draw();
    s.CaptureToLayer(kTitleBackgroundLayer);
    // Stops both updating and drawing, leaving the captured layer to show the title; ActiveMouse
    // turns them on again.
    updateEnabled = drawEnabled = false;
  }
  return 1;
}

int CTitleProcess::Draw() {
  DrawTitleWithBalloon();
  return 1;
}

int CTitleProcess::OnMessage(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
  TitleServices& s = GetTitleServices();
  TitleRunState& run = TitleRun();
  // While paused or with the item menu open, the title ignores every message, button releases
  // included.
  if (s.Paused() || TitleItemMenuLive()) return 1;
  CTitleScreen* screen = TitleScreen();
  if (!screen) return 1;
  win32::POINT p;
  switch (message) {
    case win32::WM_KEYDOWN: {
      // The lock holds back keys and left presses; pointer moves, releases and right presses still
      // pass.
      if (run.mouseLock > 0) return 1;
      // A point outside the screen stands in for an unknown pointer, so the key still reaches the
      // cursor.
      if (!s.PointerClient(p)) p = {-1, -1};
      int32_t key = int32_t(wParam);
      if (key == kTitleAppsKey) key = kCursorCancelKey;
      // An active list menu uses these two keys itself; passing them on would move the title's
      // cursor as well.
      if (s.ListMenuActive() && (key == win32::VK_UP || key == win32::VK_DOWN)) return 1;
      screen->cursor.KeyInput(window, p, key);
      return 1;
    }
    case win32::WM_MOUSEMOVE: {
      p = {win32::PointParamX(lParam), win32::PointParamY(lParam)};
      s.NotePointer(p);
      // Saved before UpdateHover changes it, since the sound depends on the change. Moving from
      // one clickable item to another plays it, moving within one or onto a plain picture does
      // not.
      const int32_t before = screen->hovered;
      const bool wasOver = TitleItemClickable(*screen, before);
      UpdateHover(*screen, p);
      const bool over = TitleItemClickable(*screen, screen->hovered);
      s.SetCursorLook(over ? kTitleCursorHand : kTitleCursorArrow);
      if (over && (!wasOver || screen->hovered != before)) s.PlaySound(kTitleSoundHover);
      return 0;
    }
    case win32::WM_LBUTTONDOWN:
      if (run.mouseLock > 0) return 1;
      // Posted clicks carry no position: the pointer tells where.
      if (!s.PointerClient(p)) return 0;
      // Takes the topmost item of any sort, whereas LeftUp looks for a clickable one. A click is
      // completed when both find the same item.
      screen->pressed = TopmostTitleItem(*screen, p, false, false);
      if (screen->pressed >= 0) screen->hovered = screen->pressed;
      return 0;
    case win32::WM_LBUTTONUP:
      if (s.PointerClient(p) && LeftUp(*screen, p)) s.PlaySound(kTitleSoundDecide);
      return 0;
    case win32::WM_RBUTTONDOWN:
      if (screen->rightLatch) return 0;
      if (s.PointerClient(p) && RightDown(*screen, p)) s.PlaySound(kTitleSoundCancel);
      return 0;
    case win32::WM_RBUTTONUP:
      screen->rightLatch = false;
      return 0;
    case kTitleWindowMenuMessage:
      s.ShowWindowMenu();
      return 0;
    default:
      return 1;
  }
}

CTitleProcess* TitleProcess() { return TitleRun().process; }

// The shared pointer is cleared first, so TitleProcess reports no title while the object is being
// released.
void ReleaseTitleProcess() {
  CTitleProcess* process = TitleRun().process;
  if (!process) return;
  TitleRun().process = nullptr;
  process->Release();
}

// ---- hover and clicks ----

void UpdateHover(CTitleScreen& screen, win32::POINT point) {
  int32_t hovered = -1;
  // While a button is held, the hover can be on the pressed item or on nothing; other items do not
  // light up as the pointer is dragged over them.
  if (screen.pressed < 0) {
    hovered = TopmostTitleItem(screen, point, false, false);
  } else if (const CTitleItem* pressed = TitleItemOf(screen, screen.pressed)) {
    hovered = TitleRectContains(pressed->rect, point) ? screen.pressed : -1;
  }
  // An unchanged hover leaves the clock running; resetting it on every move would hold back the
  // pulse and the balloon for as long as the pointer moves.
  if (hovered == screen.hovered) return;
  screen.hovered = hovered;
  screen.clock = 0;
  CloseTitleBalloon();
}

// Returns true only if the press began on the item where the button was released. Released off all
// clickable items, the press is dropped and the hover is taken afresh.
bool LeftUp(CTitleScreen& screen, win32::POINT point) {
  const int32_t index = TopmostTitleItem(screen, point, true, false);
  if (index < 0) {
    screen.pressed = -1;
    UpdateHover(screen, point);
    return false;
  }
  const bool completed = screen.pressed == index;
  if (completed) {
    screen.decided = screen.pending = index;
    // The variable is set at once, while the script call waits for Update. An item without a label
    // answers through this value alone.
    SetScriptVar(kTitleResultVar, screen.items[size_t(index)]->code);
  }
  screen.hovered = index;
  screen.pressed = -1;
  return completed;
}

// Acts on the press, without waiting for the release, and leaves the decided item and the hover
// alone.
bool RightDown(CTitleScreen& screen, win32::POINT point) {
  const int32_t index = TopmostTitleItem(screen, point, false, true);
  if (index < 0) return false;
  screen.pending = index;
  SetScriptVar(kTitleResultVar, screen.items[size_t(index)]->rightCode);
  return true;
}

// ---- the pad as keys ----

namespace {

// Gives -1, 0 or 1 for one axis. The first push steps at once, the second step follows after
// repeatDelay and later ones after repeatInterval.
int StickAxisStep(bool attached, int32_t deflection, int32_t threshold, const TitlePadInput& in, double dt,
                  TitleStickAxis& axis) {
  if (axis.countdown > 0) {
    // A running countdown returns 0 whatever the stick does, and so does the pass in which it
    // reaches 0; a quick release and second push inside the delay therefore give no extra step.
    axis.countdown = std::max(0.0, axis.countdown - dt);
    return 0;
  }
  // Widened before taking the absolute value, because the lowest 32-bit value cannot be negated in
  // 32 bits.
  if (!attached || std::abs(int64_t(deflection)) < threshold) {
    axis.countdown = 0;
    axis.firstStep = true;
    return 0;
  }
  axis.countdown = axis.firstStep ? in.repeatDelay : in.repeatInterval;
  axis.firstStep = false;
  return deflection > 0 ? 1 : -1;
}

}  // namespace

void StickRepeat(const TitlePadInput& in, double dt, TitleStickAxis& horizontal, TitleStickAxis& vertical,
                 int& stepX, int& stepY) {
  // At least 1, so that a stick at rest stays below the threshold even when the range is 0 or very
  // small.
  const int32_t threshold =
      std::max<int32_t>(1, int32_t(int64_t(in.axisRange) * kTitleStickNumerator / kTitleStickDenominator));
  stepX = StickAxisStep(in.padAttached, in.axisX, threshold, in, dt, horizontal);
  if (in.wheelEnabled && in.hasWheel && in.wheel != 0) {
    // Every notch is one step: the wheel never waits for a repeat.
    stepY = in.wheel > 0 ? -1 : 1;
    // Resets the vertical stick's repeat, so the next push after a wheel notch steps without a
    // delay.
    vertical.countdown = 0;
    vertical.firstStep = true;
  } else {
    stepY = StickAxisStep(in.padAttached, in.axisY, threshold, in, dt, vertical);
  }
  // One direction per pass: the axis pushed further wins and a tie goes to the horizontal. With X
  // at 600 and Y at -800 the horizontal step is dropped, though its countdown has already started.
  if (stepX != 0 && stepY != 0) {
    if (std::abs(int64_t(in.axisX)) >= std::abs(int64_t(in.axisY)))
      stepY = 0;
    else
      stepX = 0;
  }
}

// Posts key messages instead of acting directly, so pad, wheel and extra mouse buttons go through
// the same checks in OnMessage as the keyboard.
void PadToKeys(double dt) {
  TitleServices& s = GetTitleServices();
  TitleRunState& run = TitleRun();
  const TitlePadInput in = s.ReadPadInput();
  int stepX = 0, stepY = 0;
  StickRepeat(in, dt, run.stickX, run.stickY, stepX, stepY);
  if (stepX != 0) s.Post(win32::WM_KEYDOWN, stepX < 0 ? win32::VK_LEFT : win32::VK_RIGHT, 0);
  if (stepY != 0) s.Post(win32::WM_KEYDOWN, stepY < 0 ? win32::VK_UP : win32::VK_DOWN, 0);
  // True in the pass where the button goes down; a held button posts nothing more.
  auto pad = [&](size_t b) { return in.pad[b] && !in.padBefore[b]; };
  if (pad(0) || pad(3) || (in.padEnter && !in.padEnterBefore)) s.Post(win32::WM_KEYDOWN, kCursorConfirmKey, 0);
  if (pad(1) || pad(2) || (in.backspace && !in.backspaceBefore) || (in.space && !in.spaceBefore))
    s.Post(win32::WM_KEYDOWN, kCursorCancelKey, 0);
  if ((in.mouse4 && !in.mouse4Before) || pad(4) || pad(6)) s.Post(win32::WM_KEYDOWN, kCursorPageUpKey, 0);
  if ((in.mouse5 && !in.mouse5Before) || pad(5) || pad(7)) s.Post(win32::WM_KEYDOWN, kCursorPageDownKey, 0);
}

// ---- the script functions ----

void InitTitle() {
  // The old process goes first, because its destructor releases the title screen and would take a
  // new one with it.
  ReleaseTitleProcess();
  NewTitleScreen();
}

bool ExecTitle() {
  TitleRunState& run = TitleRun();
  // Needs InitTitle beforehand and refuses to start a second title over a running one.
  if (run.process || !TitleScreen()) return false;
  run.process = CreateProcess<CTitleProcess>();
  SetScriptVar(kTitleResultVar, 0);
  // The old pointer position is forgotten before the refresh posts a move, so the new title works
  // out its hover from the start.
  GetTitleServices().ForgetPointer();
  RefreshTitlePointer();
  return true;
}

// Just a request: the next Update draws a last picture, captures it and releases the process, so a
// script can call this without destroying the title under its own feet.
void ExitTitle() {
  if (CTitleScreen* screen = TitleScreen()) screen->exitRequest = true;
}

void InitMouse() {
  CTitleScreen* screen = TitleScreen();
  if (!screen) return;
  // Also drops a pending item that has no label, which would otherwise stay pending after its
  // answer was read.
  screen->hovered = screen->pressed = screen->decided = screen->pending = screen->lastCalled = -1;
}

// Wakes a title that Update froze under another process. The lock keeps the click or key that
// closed that process from choosing an item here.
void ActiveMouse() {
  RefreshTitlePointer();
  if (CTitleProcess* process = TitleRun().process) process->updateEnabled = process->drawEnabled = true;
  TitleRun().mouseLock = kTitleMouseLockSeconds;
}

void SetTitleMode(int32_t mode) { GetTitleData().mode = mode; }

int32_t GetTitleMode() { return GetTitleData().mode; }

namespace {
void StoreTitleModeValue(std::vector<int32_t>& values, int32_t value, int32_t fill) {
  const int32_t mode = GetTitleData().mode;
  if (mode < 0) return;
  // Fills the gap up to the mode: storing 7 for mode 2 in an empty list with fill -1 gives -1, -1,
  // 7. A negative mode stores nothing.
  if (values.size() <= size_t(mode)) values.resize(size_t(mode) + 1, fill);
  values[size_t(mode)] = value;
}
}  // namespace

void SetTitlePageMax(int32_t count) { StoreTitleModeValue(GetTitleData().pageCounts, count, -1); }

void SetTitlePage(int32_t page) { StoreTitleModeValue(GetTitleData().pages, page, -1); }

// Moves within 1 to the page count and wraps to the far end, not by the remainder: of 5 pages,
// page 5 plus 1 gives 1, page 1 minus 1 gives 5, and page 4 plus 3 gives 1. A mode without a page
// count does nothing.
void MoveTitlePage(int32_t delta) {
  TitleData& data = GetTitleData();
  const int32_t mode = data.mode;
  if (mode < 0 || size_t(mode) >= data.pageCounts.size()) return;
  const int32_t count = data.pageCounts[size_t(mode)];
  if (count == -1) return;
  const int64_t current = size_t(mode) < data.pages.size() ? data.pages[size_t(mode)] : -1;
  // Summed in 64 bits so that a large step cannot overflow before the range check.
  int64_t page = current + delta;
  if (page < 1)
    page = count;
  else if (page > count)
    page = 1;
  StoreTitleModeValue(data.pages, int32_t(page), -1);
}

void OpenItemMenu(int32_t nameIndex, const std::array<std::string, kTitleItemMenuMaxEntries>& labels) {
  TitleItemMenuState& m = TitleRun().itemMenu;
  // Stored before any check, since CallItemPart later looks up the name through it, even when no
  // menu was opened.
  m.nameIndex = nameIndex;
  const TitleData& data = GetTitleData();
  if (nameIndex < 0 || size_t(nameIndex) >= data.names.size()) return;
  const std::vector<std::string> parts = SplitTitleName(data.names[size_t(nameIndex)]);
  if (parts.size() <= 1) {
    m.chosen = 0;  // nothing to choose: the next update answers at once
    return;
  }
  // Protects the fixed arrays in BuildItemMenu and the flag lookup below.
  if (parts.size() > size_t(kTitleItemMenuMaxEntries) || size_t(nameIndex) >= data.flags.size()) return;
  CloseTitleBalloon();
  BuildItemMenu(parts.size(), labels, data.flags[size_t(nameIndex)]);
}

// The part number counts as the menu entries do, so the result of a menu choice can be passed in
// directly. It refers to the name of the last OpenItemMenu call.
bool CallItemPart(int32_t part, const std::string& label) {
  const TitleData& data = GetTitleData();
  const int32_t nameIndex = TitleRun().itemMenu.nameIndex;
  if (nameIndex < 0 || size_t(nameIndex) >= data.names.size()) return false;
  const std::vector<std::string> parts = SplitTitleName(data.names[size_t(nameIndex)]);
  if (part < 0 || size_t(part) >= parts.size()) return false;
  CloseTitleBalloon();
  return CallTitleScript(parts[size_t(part)], label);
}

bool CallItemVisual(int32_t nameIndex) {
  const TitleData& data = GetTitleData();
  if (nameIndex < 0 || size_t(nameIndex) >= data.names.size()) return false;
  CloseTitleBalloon();
  TitleServices& s = GetTitleServices();
  // The default label must exist even if the name has one of its own, as it is the fallback for
  // every name.
  if (!s.ScriptHasLabel(kTitleVisualScript, kTitleVisualDefaultLabel)) return false;
  const std::vector<std::string> parts = SplitTitleName(data.names[size_t(nameIndex)]);
  std::string label = kTitleVisualDefaultLabel;
  if (!parts.empty() && !parts[0].empty() && s.ScriptHasLabel(kTitleVisualScript, parts[0])) label = parts[0];
  return CallTitleScript(kTitleVisualScript, label);
}

// Hands out the stored choice itself: a value of 0 or more written here is answered by Update as
// if an entry had been chosen.
int32_t& TitleItemMenuChoice() { return TitleRun().itemMenu.chosen; }

bool TitleItemMenuOpen() { return TitleItemMenuLive(); }

void ResetTitleRunState() {
  ReleaseTitleProcess();
  // Needed even when no process was running, whose destructor would have closed the menu;
  // overwriting the state alone would drop the pointer without CListMenu::Delete.
  CloseTitleItemMenu();
  TitleRunState& run = TitleRun();
  run.mouseLock = 0;
  run.drawn = false;
  run.itemMenu = TitleItemMenuState{};
  run.stickX = run.stickY = TitleStickAxis{};
}
