/*
 * Runs the message window's eight-button bar and builds the message box. Each frame
 * HandleButtonBarInput turns keys, pad and mouse into hover, press and release, then hands the
 * chosen button to PerformButtonAction. ButtonBar() holds the shared state: button states,
 * measured rectangles, the bar's side, hot area and visibility. The geometry is derived in a
 * chain, from button rectangles to bar, side and hot area, and cached until SetButtonSprites
 * resets it. The message box splits text into list rows, logs it in the backlog, and lets its list
 * callback close it or open the backlog.
 */
#include "adv/MessageButtons.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adv/AdventureState.h"
#include "adv/Backlog.h"
#include "adv/ReadingSeams.h"
#include "engine/Sprite.h"
#include "menu/ListMenu.h"

// The order is the button index used by the switches in IsButtonAvailable and PerformButtonAction,
// and the names are the prefixes of the animation names, so neither can change alone.
const char* const kButtonNames[kButtonCount] = {"SKIP", "AUTO", "LOG", "MENU", "SAVE", "QSAVE", "LOAD", "QLOAD"};

namespace {

ReadingSeams& Seams() { return ReadingServices(); }

constexpr int kLoadAllowedFlag = 0, kSaveAllowedFlag = 1, kSkipToChoiceBlockedFlag = 12;
constexpr int kSkipButton = 0, kAutoButton = 1, kLogButton = 2;
/// Key codes of the bar's navigation.
constexpr int kCodeEscape = 1, kCodeReturn = 28, kCodeLeft = 203, kCodeRight = 205;

// The state must be 0 to 3, as nothing is checked here; the setters reject values out of range
// before they store them. States 2 and 3 share the DOWN picture.
const char* StateName(int state) {
  static const char* const names[] = {"ENABLE", "OVER", "DOWN", "DOWN"};
  return names[state];
}

void ApplyAnimation(int index) {
  ButtonBarState& bar = ButtonBar();
  if (!bar.sprites || !bar.sprites->Exists(index)) return;
  const MessageButton& b = bar.buttons[index];
  // An enabled button 0 in state 1 shows "SKIP_OVER"; once disabled it shows "SKIP_DISABLE"
  // whatever its state.
  bar.sprites->SetAnimation(index,
                            std::string(kButtonNames[index]) + "_" + (b.enabled ? StateName(b.state) : "DISABLE"));
}

// Right and bottom edges are outside: a rectangle from 10 to 20 holds 10 but not 20, so two
// buttons that touch never both match.
bool Contains(const win32::RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
int CentreX(const win32::RECT& r) { return int(r.left + r.right) / 2; }
int CentreY(const win32::RECT& r) { return int(r.top + r.bottom) / 2; }

double Scale() { return AdvScreen().baseScale; }
int ScreenW() { return int(AdvScreen().width); }
int ScreenH() { return int(AdvScreen().height); }

/// The point beside the bar for a button's rectangle.
win32::POINT BesideBar(const win32::RECT& r, int x, int y) {
  // The gap grows with the screen scale: 24 pixels at scale 1, 36 at 1.5.
  const int a = int(24 * Scale());
  switch (ButtonBarSide()) {
    case kSideTop: return {x, int(r.bottom) + a};
    case kSideBottom: return {x, int(r.top) - a};
    case kSideLeft: return {int(r.right) + a, y};
    case kSideRight: return {int(r.left) - a, y};
    default:
      // With no known side the point goes below the button unless that is too near the screen's
      // edge: at height 720 and scale 1, a button whose bottom is past 688 gets the point above
      // it.
      return r.bottom > ScreenH() - int(32 * Scale()) ? win32::POINT{x, int(r.top) - a}
                                                        : win32::POINT{x, int(r.bottom) + a};
  }
}

/// The button whose rectangle holds the point, availability ignored (8 for none).
int ButtonUnder(int x, int y) {
  // The loop does not stop at the first match, so where rectangles overlap the highest index wins,
  // as in UpdateButtonHover.
  int found = kNoButton;
  win32::RECT r;
  for (int i = 0; i < kButtonCount; ++i)
    if (ButtonRect(i, r) && Contains(r, x, y)) found = i;
  return found;
}

/// Moves the pointer to the point beside the bar (or above the view's bottom when there is none).
void PointerBesideBar(int hovered, int x, int y, bool* inside) {
  win32::RECT r;
  win32::POINT p{x, int(AdvScreen().visual.bottom) - int(24 * Scale())};
  if (hovered != kNoButton && ButtonRect(hovered, r)) p = BesideBar(r, x, y);
  const bool glide = AdvReadingSettings().cursorAutoMove;
  const bool in = Seams().MovePointer(p.x, p.y, glide);
  Seams().SetPointerMoveState(glide ? 2 : 1);
  if (inside) *inside = in;
}

MessageBoxSeam& DefaultMessageBoxSeam() {
  static MessageBoxSeam seam;
  return seam;
}
MessageBoxSeam* g_messageBoxSeam = nullptr;

class SpriteButtons : public ButtonSprites {
 public:
  // Copies the shared pointers, so the sprites live at least as long as this object. Empty entries
  // are allowed, and the methods below check for them.
  explicit SpriteButtons(const std::shared_ptr<ISprite> (&sprites)[kButtonCount]) {
    for (int i = 0; i < kButtonCount; ++i) sprites_[i] = sprites[i];
  }
  bool Exists(int index) override { return bool(sprites_[index]); }
  void SetAnimation(int index, const std::string& name) override {
    if (sprites_[index]) sprites_[index]->SetAnimation(0, name.c_str(), 8);
  }
  bool Bounds(int index, win32::RECT& out) override {
    ISprite* s = sprites_[index].get();
    if (!s) return false;
    if (Empty(s->Bounds)) {
      // Measured by a draw that shows nothing.
      const uint32_t colour = s->Color;
      // Clears only the top byte, the alpha: 0xFF336699 becomes 0x00336699. The old colour must go
      // back right after the draw or the button would stay invisible.
      s->Color = colour & 0x00FFFFFFu;
      s->Draw(true);
      s->Color = colour;
    }
    // Still empty after the draw means there is nothing to measure; out is left untouched.
    if (Empty(s->Bounds)) return false;
    out = s->Bounds;
    return true;
  }
  void Place(int index, float x, float y) override {
    if (!sprites_[index]) return;
    sprites_[index]->Position.x = x;
    sprites_[index]->Position.y = y;
  }

 private:
  static bool Empty(const win32::RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
  std::shared_ptr<ISprite> sprites_[kButtonCount];
};

}  // namespace

ButtonBarState& ButtonBar() {
  static ButtonBarState state;
  return state;
}

std::shared_ptr<ButtonSprites> MakeButtonSprites(const std::shared_ptr<ISprite> (&sprites)[kButtonCount]) {
  return std::make_shared<SpriteButtons>(sprites);
}

void SetButtonSprites(std::shared_ptr<ButtonSprites> sprites) {
  ButtonBarState& bar = ButtonBar();
  bar.sprites = std::move(sprites);
  // These three caches derive from the button rectangles, so they have to be dropped together with
  // them when the sprites change.
  bar.barRectSet = bar.sideSet = bar.hotSet = false;
  for (int i = 0; i < kButtonCount; ++i) {
    bar.buttons[i].rectState = 0;
    // SetButtonState would return early because the state is unchanged, leaving the new sprites
    // without their animation.
    InitButtonState(i, bar.buttons[i].enabled, bar.buttons[i].state);
  }
}

// ---- states and availability ----

void SetButtonState(int index, int state) {
  if (index < 0 || index >= kButtonCount || state < 0 || state > kButtonHeldOn) return;
  MessageButton& b = ButtonBar().buttons[index];
  // UpdateButtonHover calls this for the buttons again and again; without this test the animation
  // would be set anew and the hover sound would repeat while the pointer rests.
  if (b.state == state) return;
  b.state = state;
  ApplyAnimation(index);
  const AdventureState& s = Adv();
  // While auto mode is on, UpdateButtonHover moves a hovered AUTO button from held-on to over and
  // back on each call, which would sound every time. Skipping silences the hover sound for the
  // whole bar.
  if (state == kButtonOver && b.enabled && !s.skippingNow && !(index == kAutoButton && s.autoMode))
    Seams().PlaySoundEffect("se004");
}

// Unlike SetButtonState, this applies the animation even when nothing changed, and it plays no
// sound.
void InitButtonState(int index, bool enabled, int state) {
  if (index < 0 || index >= kButtonCount || state < 0 || state > kButtonHeldOn) return;
  MessageButton& b = ButtonBar().buttons[index];
  b.enabled = enabled;
  b.state = state;
  ApplyAnimation(index);
}

// Answers from the current game state, while the enabled field is only the last answer
// RefreshButtonEnables stored for the picture.
bool IsButtonAvailable(int index) {
  const AdventureState& s = Adv();
  ReadingSeams& seams = Seams();
  const bool g = ReadingGate();
  switch (index) {
    case 0:
      // A skip mode that is already on keeps the button available without the other tests, so it
      // can be switched off again; AUTO works the same way.
      return s.skipMode || (g && !s.inputDisabled && !s.skipDisabled && !IsBacklogShown() && seams.AllListMenusHidden());
    case 1: return s.autoMode || (g && !s.inputDisabled && !IsBacklogShown() && seams.AllListMenusHidden());
    case 2: return g && !s.inputDisabled && !GetSystemFlag(kBacklogDisabledFlag) && BacklogHasEntries();
    case 3: return g && seams.CanOpenSystemMenu();
    case 4: return g && seams.CanOpenSystemMenu() && GetSystemFlag(kSaveAllowedFlag);
    // Needs no CanOpenSystemMenu test, unlike SAVE above, because the quick save goes out as a
    // command and not through a slot screen.
    case 5: return g && GetSystemFlag(kSaveAllowedFlag);
    case 6: return g && seams.CanOpenSystemMenu() && GetSystemFlag(kLoadAllowedFlag);
    case 7: return g && GetSystemFlag(kLoadAllowedFlag) && seams.QuickLoadSlotHoldsSave();
    case kSkipToChoiceAction:
      return g && !s.inputDisabled && !GetSystemFlag(kSkipToChoiceBlockedFlag) && !IsBacklogShown() &&
             seams.AllListMenusHidden() && !s.choiceMenuOpen && !seams.LinkWaitActive();
    default: return false;
  }
}

void RefreshButtonEnables() {
  for (int i = 0; i < kButtonCount; ++i) {
    MessageButton& b = ButtonBar().buttons[i];
    const bool enabled = IsButtonAvailable(i);
    // Only a change touches the animation, so calling this often does not restart the pictures.
    if (enabled == b.enabled) continue;
    b.enabled = enabled;
    ApplyAnimation(i);
  }
}

// Returns the hovered button or kNoButton and updates all states on the way. force lets the hover
// count even when the pointer move state is 0; ignoreAvailability lets the keyboard reach disabled
// buttons too.
int UpdateButtonHover(int x, int y, bool force, bool ignoreAvailability) {
  ButtonBarState& bar = ButtonBar();
  int hovered = kNoButton;
  if (Seams().WindowInteractive() && bar.visibility >= kBarReadyVisibility &&
      (force || Seams().PointerMoveState() != 0)) {
    win32::RECT r;
    for (int i = 0; i < kButtonCount; ++i)
      if ((ignoreAvailability || IsButtonAvailable(i)) && ButtonRect(i, r) && Contains(r, x, y)) hovered = i;
  }
  // A pressed button keeps its state here; the mouse part of HandleButtonBarInput is what releases
  // it.
  for (int i = 0; i < kButtonCount; ++i)
    if (bar.buttons[i].state != kButtonDown) SetButtonState(i, i == hovered ? kButtonOver : kButtonNormal);
  // Must follow the loop, which has just set these buttons to normal or over; the running modes
  // then override that with the held-on look.
  if (Adv().skippingNow) SetButtonState(kSkipButton, kButtonHeldOn);
  if (Adv().autoMode) SetButtonState(kAutoButton, kButtonHeldOn);
  return hovered;
}

// press is true to open and false to close, and matters only for LOG and MENU. The result tells
// whether the action counted as done. Availability is left to the caller.
bool PerformButtonAction(int index, bool press) {
  ReadingSeams& seams = Seams();
  const ReadingInput& in = CurrentReadingInput();
  switch (index) {
    case 0:
    case 1:
      if (index == 0)
        ToggleSkipMode();
      else
        ToggleAutoMode();
      // The mode just changed, so the held-on looks are renewed at once instead of at the next
      // frame's hover.
      UpdateButtonHover(in.pointerX, in.pointerY, false, false);
      seams.PlaySoundEffect("se001");
      return true;
    case 2:
      if (press) {
        // Pressing LOG while the backlog is already shown does not close it but falls through to
        // the refusal sound; closing takes press set to false.
        if (!IsBacklogShown() && CanOpenBacklog()) {
          OpenBacklog(false);
          seams.PlaySoundEffect("se001");
          return true;
        }
      } else if (IsBacklogShown()) {
        CloseBacklog();
        seams.PlaySoundEffect("se002");
        return true;
      }
      seams.PlaySoundEffect("se003");
      return false;
    case 3:
      if (press) {
        if (seams.ToggleSystemMenu()) {
          seams.PlaySoundEffect("se001");
          // A pointer move state of 2 is taken back to 0 once the menu has toggled, so hovering
          // the bar stops until the state is set again.
          if (seams.PointerMoveState() == 2) seams.SetPointerMoveState(0);
          return true;
        }
        seams.PlaySoundEffect("se003");
        return false;
      }
      seams.PlaySoundEffect("se002");
      if (seams.CloseSystemMenu()) return true;
      seams.PlaySoundEffect("se003");
      return false;
    case 4:
      seams.PlaySoundEffect("se001");
      seams.OpenSaveMenu();
      return true;
    // No sound is played here and true is returned whatever the command achieves, since it gives
    // no result back.
    case 5: seams.SaveOrLoadByCommand(kSaveCommand, -1, -1); return true;
    case 6:
      seams.PlaySoundEffect("se001");
      seams.OpenLoadMenu();
      return true;
    case 7: seams.SaveOrLoadByCommand(kLoadCommand, 1, -1); return true;
    case kSkipToChoiceAction: {
      // One answer, one sound: the refusal sound only when the skip could not run.
      const bool ran = seams.SkipToNextChoice();
      seams.PlaySoundEffect(ran ? "se001" : "se003");
      return ran;
    }
    default: seams.PlaySoundEffect("se003"); return false;
  }
}

// Repeats the AUTO condition of IsButtonAvailable, so a change to one belongs in the other as
// well; CanToggleSkip does the same for SKIP.
bool CanToggleAuto() {
  const AdventureState& s = Adv();
  return s.autoMode || (ReadingGate() && !s.inputDisabled && !IsBacklogShown() && Seams().AllListMenusHidden());
}

bool CanToggleSkip() {
  const AdventureState& s = Adv();
  return s.skipMode ||
         (ReadingGate() && !s.inputDisabled && !s.skipDisabled && !IsBacklogShown() && Seams().AllListMenusHidden());
}

// Opens the backlog when hidden and closes it when shown. CanOpenBacklog has to hold in both
// cases, and a refusal at this point is silent.
bool ToggleBacklogFromMenu() {
  if (!CanOpenBacklog()) return false;
  return PerformButtonAction(kLogButton, !IsBacklogShown());
}

// ---- geometry ----

bool ButtonRect(int index, win32::RECT& out) {
  ButtonBarState& bar = ButtonBar();
  if (index < 0 || index >= kButtonCount) return false;
  MessageButton& b = bar.buttons[index];
  if (b.rectState == 0) {
    b.rectState = bar.sprites && bar.sprites->Bounds(index, b.rect) ? 2 : 1;
    if (b.rectState == 1) return false;  // not cached: the sprite may not exist yet
  }
  if (b.rectState != 2) return false;
  // A measured rectangle is kept while the bar slides, so hit tests go on using the place where it
  // was first measured.
  out = b.rect;
  return true;
}

// The union of the available buttons: (10,10,50,30) and (60,12,100,34) give (10,10,100,34).
win32::RECT ButtonBarRect() {
  ButtonBarState& bar = ButtonBar();
  if (bar.barRectSet) return bar.barRect;
  win32::RECT u{0, 0, 0, 0}, r;
  bool any = false;
  for (int i = 0; i < kButtonCount; ++i) {
    if (!IsButtonAvailable(i) || !ButtonRect(i, r)) continue;
    if (!any) {
      u = r;
      any = true;
    } else {
      u = {std::min(u.left, r.left), std::min(u.top, r.top), std::max(u.right, r.right), std::max(u.bottom, r.bottom)};
    }
  }
  // An empty result is not cached, so the next call tries again once some button is available and
  // measured.
  if (any) {
    bar.barRect = u;
    bar.barRectSet = true;
  }
  return u;
}

int ButtonBarSide() {
  ButtonBarState& bar = ButtonBar();
  if (bar.sideSet) return bar.side;
  const win32::RECT r = ButtonBarRect();
  const int w = int(r.right - r.left), h = int(r.bottom - r.top);
  int side = kSideUnknown;
  if (w >= 1 || h >= 1) {
    // Taller than wide means a vertical bar, and a square counts as horizontal. A bar 40 by 300
    // centred at x 1200 on a 1280 wide screen is on the right, since 1200 is at least 640.
    if (w < h)
      side = CentreX(r) >= ScreenW() / 2 ? kSideRight : kSideLeft;
    else
      side = CentreY(r) < Seams().LowerWindowTextBottom() ? kSideTop : kSideBottom;
    bar.side = side;
    bar.sideSet = true;
  }
  return side;
}

win32::RECT ButtonBarHotRect() {
  ButtonBarState& bar = ButtonBar();
  if (bar.hotSet) return bar.hot;
  const win32::RECT r = ButtonBarRect();
  const int b = int(16 * Scale()), d = int(32 * Scale());
  const int W = ScreenW(), H = ScreenH();
  win32::RECT hot{0, 0, 0, 0};
  switch (ButtonBarSide()) {
    // The area spans the whole width plus a margin. At scale 1, a bar starting at y 100 gives a
    // hot area from 84, but one starting at 10 is nearer than 32 to the edge, so the area reaches
    // out to -16 and leaves no dead strip. The other sides mirror this.
    case kSideTop: hot = {-b, r.top < d ? -b : r.top - b, W + b, r.bottom + b}; break;
    case kSideBottom: hot = {-b, r.top - b, W + b, b + (H - r.bottom < d ? H : r.bottom)}; break;
    case kSideLeft: hot = {r.left < d ? -b : r.left - b, -b, r.right + b, H + b}; break;
    case kSideRight: hot = {r.left - b, -b, b + (W - r.right < d ? W : r.right), H + b}; break;
    // An unknown side yields an empty rectangle, which contains no point, and it is not cached so
    // that a later call can do better.
    default: return hot;
  }
  bar.hot = hot;
  bar.hotSet = true;
  return hot;
}

void PlaceButtonBar() {
  ButtonBarState& bar = ButtonBar();
  if (!bar.sprites) return;
  const win32::RECT& view = AdvScreen().visual;
  // The resting position is the lower left corner of the view, and a partly hidden bar is shifted
  // from there towards its own side.
  float x = float(view.left), y = float(view.bottom);
  if (bar.visibility < 1) {
    const win32::RECT r = ButtonBarRect();
    // The hidden share of the bar's thickness: a bar 40 high at visibility 0.25 moves out by 0.75
    // * 40 = 30 pixels.
    const float out = float(1 - bar.visibility);
    switch (ButtonBarSide()) {
      case kSideTop: y -= out * float(r.bottom - r.top); break;
      case kSideBottom: y += out * float(r.bottom - r.top); break;
      case kSideLeft: x -= out * float(r.right - r.left); break;
      case kSideRight: x += out * float(r.right - r.left); break;
      default: break;
    }
  }
  // All sprites get the same position, so the bar moves as one piece.
  for (int i = 0; i < kButtonCount; ++i) bar.sprites->Place(i, x, y);
}

void UpdateButtonBarAutoHide(int x, int y, double elapsed) {
  ButtonBarState& bar = ButtonBar();
  if (!Seams().WindowInteractive()) return;
  // With auto-hide switched off, a half-hidden bar jumps to full visibility at once instead of
  // sliding.
  if (!AdvReadingSettings().msgBtnAutoHide) {
    if (bar.visibility < 1) {
      bar.visibility = 1;
      PlaceButtonBar();
    }
    return;
  }
  const win32::RECT hot = ButtonBarHotRect();
  if (!Contains(hot, x, y)) {
    if (bar.visibility == 0) return;
    // Clamping lands exactly on 0, which the equality test above relies on to stop the work once
    // the bar is hidden; the 1 below does the same. A frame lasting half of kBarSlideSeconds
    // changes the visibility by 0.5.
    bar.visibility = std::max(0.0, bar.visibility - elapsed / kBarSlideSeconds);
  } else {
    if (bar.visibility == 1) return;
    bar.visibility = std::min(1.0, bar.visibility + elapsed / kBarSlideSeconds);
  }
  PlaceButtonBar();
}

bool MoveCursorOffButtonBar(int x, int y, bool* inside) {
  ReadingSeams& seams = Seams();
  if (seams.SystemMenuOpen() || !seams.WindowInteractive() || seams.LinkAreasExist()) return false;
  // Availability is ignored, so the pointer is also moved away from a disabled button.
  const int on = ButtonUnder(x, y);
  if (on == kNoButton) return false;
  win32::RECT r;
  ButtonRect(on, r);
  const win32::POINT p = BesideBar(r, x, y);
  const bool glide = AdvReadingSettings().cursorAutoMove;
  const bool in = seams.MovePointer(p.x, p.y, glide);
  seams.SetPointerMoveState(glide ? 2 : 1);
  if (inside) *inside = in;
  return true;
}

// ---- the frame's input ----

int HandleButtonBarInput(double elapsed, bool& consumed, bool* inside, const ReadingInput& in) {
  using namespace reading_key;
  // Order matters: keys may move the pointer or consume the input first, then the hover is
  // renewed, and the mouse is looked at only if nothing was consumed. Returns the button found by
  // that normal hover.
  ButtonBarState& bar = ButtonBar();
  ReadingSeams& seams = Seams();
  const AdventureState& s = Adv();
  const int px = in.pointerX, py = in.pointerY;

  // 1-3. Keyboard and pad.
  if (!consumed && !seams.SystemMenuOpen() && s.pageWait && !s.autoMode && !s.skippingNow &&
      seams.WindowInteractive() && !seams.LinkAreasExist()) {
    // Later tests overwrite earlier ones, so with several inputs at once Right beats Left, cancel
    // beats decide, and the pad's buttons beat its axis.
    int k = 0;
    if (in.Held(kLeft) || in.Held(kPad4)) k = kCodeLeft;
    if (in.Held(kRight) || in.Held(kPad6)) k = kCodeRight;
    if (in.WentDown(kReturn) || in.WentDown(kPadEnter) || in.bindingWentDown[kBindingDecide]) k = kCodeReturn;
    if (in.WentDown(kEscape) || in.WentDown(kBackSpace) || in.bindingWentDown[kBindingCancel]) k = kCodeEscape;
    const int m = in.DeadZone();
    if (in.axisX >= m) k = kCodeRight;
    if (in.axisX <= -m) k = kCodeLeft;
    if (in.PadWentDown(0) || in.PadWentDown(3)) k = kCodeReturn;
    if (in.PadWentDown(1) || in.PadWentDown(2)) k = kCodeEscape;
    // Decide and cancel are dropped while the bar is not ready, but Left and Right still pass and
    // can bring the pointer onto it.
    if (bar.visibility < kBarReadyVisibility && (k == kCodeReturn || k == kCodeEscape)) k = 0;

    const int fired = bar.repeat.Update(elapsed, k, in.firstRepeat, in.repeatInterval);
    if (fired) {
      // Forced and without the availability test, so navigation can rest on a disabled button;
      // Return then answers with the refusal sound.
      const int hovered = UpdateButtonHover(px, py, true, true);
      const bool glide = AdvReadingSettings().cursorAutoMove;
      auto moveTo = [&](int target, bool wrapped) {
        win32::RECT r;
        if (!ButtonRect(target, r)) return;
        // A wrapped move jumps even when gliding is set, so the pointer does not travel back
        // across the whole bar.
        const bool place = wrapped || !glide;
        const bool inClient = seams.MovePointer(CentreX(r), CentreY(r), !place);
        seams.SetPointerMoveState(place ? 1 : 2);
        if (inside) *inside = inClient;
        consumed = true;
      };
      if (hovered == kNoButton) {
        if (fired == kCodeLeft || fired == kCodeRight) {
          int target = fired == kCodeLeft ? 0 : kButtonCount - 1;
          // From outside the bar either arrow goes to the nearest centre. With the pointer at
          // (100,100), a centre at (130,140) is 50 away and wins over (160,180) at 100.
          double best = std::numeric_limits<double>::max();
          win32::RECT r;
          for (int i = 0; i < kButtonCount; ++i) {
            if (!ButtonRect(i, r)) continue;
            const double d = std::hypot(double(CentreX(r) - px), double(CentreY(r) - py));
            if (d < best) {
              best = d;
              target = i;
            }
          }
          moveTo(target, false);
        }
      } else if (fired == kCodeEscape) {
        PointerBesideBar(hovered, px, py, inside);
        seams.PlaySoundEffect("se002");
      } else if (fired == kCodeReturn) {
        // Return acts on a button only if the pointer move state is not 0; otherwise the key is
        // left unconsumed.
        if (seams.PointerMoveState() != 0) {
          if (IsButtonAvailable(hovered)) {
            if (PerformButtonAction(hovered, true)) consumed = true;
            PointerBesideBar(hovered, px, py, inside);
          } else {
            seams.PlaySoundEffect("se003");
            consumed = true;
          }
        }
      } else {
        // Left and Right: the nearest centre that way along the bar, wrapping round once.
        const bool vertical = ButtonBarSide() < 0;
        auto key = [&](const win32::RECT& r) { return vertical ? CentreY(r) : CentreX(r); };
        win32::RECT here;
        ButtonRect(hovered, here);
        const int from = key(here);
        const bool left = fired == kCodeLeft;
        // Finds the nearest centre strictly beyond origin on the chosen side, or kNoButton. With
        // centres 100, 200 and 300, going left from 300 gives 200, as 200 is the largest value
        // below it.
        auto search = [&](int origin) {
          int target = kNoButton, bestKey = 0;
          win32::RECT r;
          for (int i = 0; i < kButtonCount; ++i) {
            if (i == hovered || !ButtonRect(i, r)) continue;
            const int c = key(r);
            if (left ? c < origin && (target == kNoButton || c > bestKey)
                     : c > origin && (target == kNoButton || c < bestKey)) {
              target = i;
              bestKey = c;
            }
          }
          return target;
        };
        int target = search(from);
        bool wrapped = false;
        if (target == kNoButton) {
          // Nothing further that way: searching from the extreme value picks the button at the
          // opposite end. Left from 100 finds none, and from the largest int it finds 300. The
          // current button stays excluded, so a lone button goes nowhere.
          target = search(left ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min());
          wrapped = true;
        }
        if (target != kNoButton) moveTo(target, wrapped);
      }
    }
  } else {
    // Feeds the repeat timer "no key" while navigation is off, so a key held before does not count
    // as still held.
    bar.repeat.Update(elapsed, 0, in.firstRepeat, in.repeatInterval);
  }

  // 4. The normal hover.
  const int hm = UpdateButtonHover(px, py, false, false);

  // 5. Consumed elsewhere: let go of the pressed button.
  if (consumed) {
    if (bar.pressed != kNoButton && bar.buttons[bar.pressed].state == kButtonDown)
      SetButtonState(bar.pressed, kButtonNormal);
    bar.pressed = kNoButton;
    return hm;
  }

  // 6. Mouse: a click is a press and a release on the same button.
  if (hm != kNoButton && in.LeftWentDown()) {
    if (bar.pressed != kNoButton) SetButtonState(bar.pressed, kButtonNormal);
    SetButtonState(hm, kButtonDown);
    bar.pressed = hm;
    if (seams.PointerMoveState() != 0) seams.SetPointerMoveState(2);
    return hm;
  }
  if (bar.pressed != kNoButton && !in.leftDown) {
    const int pressed = bar.pressed;
    // Has to come before the action: UpdateButtonHover leaves a pressed button alone, so the
    // action's own hover update could not change its look.
    SetButtonState(pressed, kButtonNormal);
    seams.SetPointerMoveState(seams.PointerMoveState() != 0 ? 1 : 0);
    // Releasing over another button or beside the bar only drops the press; the release is
    // consumed either way.
    if (hm == pressed) PerformButtonAction(hm, true);
    bar.pressed = kNoButton;
    consumed = true;
    return hm;
  }
  // Leaving the bar with the mouse held sets the button back to normal but keeps it in pressed, so
  // coming back shows it down again.
  if (bar.pressed != kNoButton && hm != kNoButton) {
    SetButtonState(bar.pressed, kButtonDown);  // held: stays pressed
    return hm;
  }
  if (hm == kNoButton && bar.pressed == kNoButton) {
    // hm leaves out unavailable buttons, while ButtonUnder finds them. The click is refused and
    // consumed so that it does not act on what lies behind the bar.
    if (in.LeftWentDown() && ButtonUnder(px, py) != kNoButton) {
      seams.PlaySoundEffect("se003");
      consumed = true;
    }
    return hm;
  }
  if (hm == kNoButton && bar.pressed != kNoButton) {
    // The press is remembered while the mouse stays down, and the input is consumed so that
    // dragging off the bar triggers nothing else.
    SetButtonState(bar.pressed, kButtonNormal);
    if (in.leftDown)
      consumed = true;
    else
      bar.pressed = kNoButton;
  }
  return hm;
}

// ---- message box ----

MessageBoxSeam& MessageBoxServices() { return g_messageBoxSeam ? *g_messageBoxSeam : DefaultMessageBoxSeam(); }
// Only the pointer is stored, so the caller keeps ownership and must keep the seam alive while it
// is set. Null brings the default back.
void SetMessageBoxSeam(MessageBoxSeam* seam) { g_messageBoxSeam = seam; }

std::vector<MessageBoxItem> SplitMessageBoxItems(const std::string& text) {
  std::vector<MessageBoxItem> items;
  size_t start = 0;
  // Runs one step past the end so that the last part is stored without a closing separator. "a/b"
  // gives two items, an empty text gives one empty item, and "\r\n" leaves an empty item between
  // the two characters.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size()) {
      const char c = text[i];
      // A double-byte character's second byte may be "/" or "\\": it is not a separator.
      const uint8_t u = uint8_t(c);
      // These are the lead byte ranges of Shift-JIS; the extra step jumps over the second byte.
      if ((u >= 0x81 && u <= 0x9F) || (u >= 0xE0 && u <= 0xFC)) {
        ++i;
        continue;
      }
      if (c != '\r' && c != '\n' && c != '/') continue;
    }
    std::string part = text.substr(start, std::min(i, text.size()) - start);
    start = i + 1;
    MessageBoxItem item;
    // Only the first character is a mark and only one is removed: "*+x" becomes a marked item with
    // the text "+x".
    if (!part.empty() && part[0] == '*') {
      item.flags = 10;
      item.colour = kMarkedItemColour;
      part.erase(0, 1);
    } else if (!part.empty() && part[0] == '+') {
      item.flags = 6;
      part.erase(0, 1);
    }
    item.text = std::move(part);
    items.push_back(std::move(item));
  }
  return items;
}

std::string MessageBoxBacklogLine(const std::vector<MessageBoxItem>& items) {
  std::string joined;
  // Joined before the groups are removed, so a group may span items: "a{b" and "c}d" become "ad"
  // and a line break.
  for (const MessageBoxItem& item : items) joined += item.text + "\n";
  std::string out;
  for (size_t i = 0; i < joined.size(); ++i) {
    if (joined[i] == '{') {
      const size_t close = joined.find('}', i);
      if (close == std::string::npos) break;  // an unclosed group drops the rest
      i = close;
      continue;
    }
    out.push_back(joined[i]);
  }
  return out;
}

namespace {

// user is the list that was active before the box. An answer of 1 to one of the four codes below
// deletes the box and gives control back to that list.
int MessageBoxCallback(CListMenu* menu, int code, intptr_t argument, void* user) {
  const bool first = menu && menu->cursor == 0;
  // With three items the last row is cursor 2, as 2 + 1 reaches the count.
  const bool last = menu && menu->cursor + 1 >= int(menu->items.size());
  const int answer = MessageBoxNotify(code, first, last, int(argument));
  if (answer == 1 && (code == list_notify::kDecide || code == list_notify::kCancel || code == list_notify::kDown ||
                      code == list_notify::kWheel)) {
    CListMenu::Delete(menu);
    CListMenu::Reactivate(static_cast<CListMenu*>(user));
  }
  return answer;
}

}  // namespace

int MessageBoxNotify(int code, bool onFirst, bool onLast, int wheelDirection) {
  switch (code) {
    case list_notify::kDecide:
    // An answer of 1 means close. The box stays while the backlog covers it or the input guard is
    // still above 0.
    case list_notify::kCancel: return IsBacklogShown() || Adv().inputGuard > 0 ? 0 : 1;
    case list_notify::kPageUp:
    case list_notify::kUp:
      // Moving up from the first row opens the backlog. The shown test is needed because the
      // toggle would otherwise close an open one.
      if (onFirst && !IsBacklogShown()) ToggleBacklogFromMenu();
      return 0;
    // Moving down past the last row counts as cancel and so obeys the same guards.
    case list_notify::kDown: return onLast ? MessageBoxNotify(list_notify::kCancel, onFirst, onLast, 0) : 0;
    case list_notify::kWheel:
      if (IsBacklogShown()) return 0;
      if (wheelDirection > 0) {
        ToggleBacklogFromMenu();
        return 0;
      }
      // Wheel down asks to close from whatever row the cursor is on, unlike the down key.
      return wheelDirection < 0 ? MessageBoxNotify(list_notify::kCancel, onFirst, onLast, 0) : 0;
    case list_notify::kDestroyed: Seams().ResetMouseButtons(); return 0;
    default: return 0;
  }
}

bool ShowMessageBox(double position, const std::string& text, bool flag) {
  MessageBoxSeam& box = MessageBoxServices();
  // Leaves before anything is built, so a replay adds no backlog entry either.
  if (box.ReplayRunning()) return false;
  const std::string expanded = box.ExpandWords(text);
  const std::vector<MessageBoxItem> items = SplitMessageBoxItems(expanded);
  const win32::RECT& view = AdvScreen().visual;
  // The position is a share of the view's height: 0.5 in a view from 0 to 720 gives y 360.
  const int y = int(view.top) + int(double(view.bottom - view.top) * position);
  const int itemHeight = int(box.FontSize() * 1.2);
  // Read before the new list is created and activated, since it is the one to return to when the
  // box closes.
  CListMenu* previous = CListMenu::Active();
  auto menu = CListMenu::Create(kListMenuAuto, y, kListMenuAuto, kListMenuAuto, itemHeight, MessageBoxCallback,
                                previous, flag ? 128u : 2u);
  if (menu) {
    for (const MessageBoxItem& item : items) {
      CListMenuItem row;
      row.flags = item.flags;
      row.text = item.text;
      // A colour of 0 means unmarked and keeps the row's own default.
      if (item.colour) row.color = item.colour;
      menu->AddItem(row);
    }
    Seams().ResetMouseButtons();
    menu->Activate();
  }
  // Logged even when the list could not be created, so the text is still in the backlog while the
  // result is false.
  BacklogAddEntry(MessageBoxBacklogLine(items), "", "", "");
  return bool(menu);
}
