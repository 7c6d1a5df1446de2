/*
 * Decides for each frame whether skip or the wheel's fast-forward applies, and moves the
 * click-wait icon between its mode animations. CaptureReadingInput copies keyboard, mouse, pad and
 * pointer into one shared snapshot that both queries read by default, so it has to run before
 * them. The icon part is a small state machine: showing or ending a mode plays a transition and
 * leaves a hook in ModeIcon(), and the sprite's callbacks return to OnModeIconEnd and
 * OnModeIconFrame, which choose what follows.
 */
#include "adv/AutoSkip.h"

#include <algorithm>

#include "adv/AdventureState.h"
#include "app/SettingQueries.h"
#include "app/dx/DIApplication.h"
#include "engine/Sprite.h"
#include "foundation/RegistrySettings.h"
#include "platform/win32/Pointer.h"

namespace {

std::shared_ptr<ModeIconSprite> g_icon;

constexpr int kCtrlLatchFlag = 24, kCtrlSkipDisabledFlag = 20;

bool EqualName(const std::string& a, const char* b) { return a == b; }

/// The sprite adapter: its end and per-frame callbacks run the hooks that are set.
class SpriteModeIcon : public ModeIconSprite {
 public:
  explicit SpriteModeIcon(std::weak_ptr<ISprite> sprite) : sprite_(std::move(sprite)) {}
  bool Shown() override {
    auto s = sprite_.lock();
    return s && (s->Flags & SPRITE_VISIBLE);
  }
  std::string Animation() override {
    auto s = sprite_.lock();
    return s ? s->AnimationName : std::string();
  }
  bool Playing() override {
    auto s = sprite_.lock();
    return s && (s->Flags & SPRITE_PLAYING);
  }
  // The callbacks capture nothing and reach the icon through the globals, so they do not depend on
  // this adapter's lifetime.
  void Play(const char* name, uint32_t flags) override {
    auto s = sprite_.lock();
    if (!s) return;
    s->SetAnimation(0, name, flags);
    s->EndCallback = [](ISprite&, double) {
      OnModeIconEnd();
      return true;
    };
    s->UpdateCallback = [](ISprite&, double) {
      OnModeIconFrame();
      return true;
    };
  }

 private:
  // Weak, so the adapter does not keep the sprite alive; once it is gone Shown answers false and
  // Play does nothing.
  std::weak_ptr<ISprite> sprite_;
};

const char* LoopName(bool autoMode) { return autoMode ? "AUTO" : "SKIP"; }
const char* BeginName(bool autoMode) { return autoMode ? "AUTO_BEGIN" : "SKIP_BEGIN"; }
const char* EndName(bool autoMode) { return autoMode ? "AUTO_END" : "SKIP_END"; }

}  // namespace

ReadingSettings& AdvReadingSettings() {
  static ReadingSettings settings;
  return settings;
}

void LoadReadingSettings() {
  ReadingSettings& s = AdvReadingSettings();
  // A fresh default object supplies the fallbacks, so a missing value goes back to its default
  // instead of keeping what was loaded before.
  const ReadingSettings d;
  s.msgSkipUnseen = RegReadMainDword("MsgSkipUnseen", d.msgSkipUnseen) != 0;
  s.msgAlreadyColor = RegReadMainDword("MsgAlreadyColor", d.msgAlreadyColor) != 0;
  s.msgAutoInterval = int32_t(RegReadMainDword("MsgAutoInterval", uint32_t(d.msgAutoInterval)));
  s.msgAutoUnit = int32_t(RegReadMainDword("MsgAutoUnit", uint32_t(d.msgAutoUnit)));
  s.msgAutoNoVoiceToSkip = RegReadMainDword("MsgAutoNoVoiceToSkip", d.msgAutoNoVoiceToSkip) != 0;
  s.voiceSkip = RegReadMainDword("VoiceSkip", d.voiceSkip) != 0;
  s.pauseInactive = RegReadMainDword("PauseInactive", d.pauseInactive) != 0;
  s.msgBtnAutoHide = RegReadMainDword("MsgBtnAutoHide", d.msgBtnAutoHide) != 0;
  s.cursorAutoMove = g_cursorAutoMove != 0;
}

ReadingInput& CurrentReadingInput() {
  static ReadingInput input;
  return input;
}

void CaptureReadingInput() {
  ReadingInput& in = CurrentReadingInput();
  // Cleared ahead of the early return below, so a binding pressed in an earlier frame cannot fire
  // again when there is no input object.
  in.bindingWentDown.fill(false);
  // GetActiveWindow answers null when this thread has no active window; without the null test, a
  // main window not yet made would then count as active.
  const bool active = g_mainWindow && win32::GetActiveWindow() == g_mainWindow;
  in.mainForeground = active;
  in.mainActive = active;
  if (!DIapp) return;
  const DIApplication& d = *DIapp;
  // What went down is the input object's answer: a press a reader took (a screen above, the story in the
  // frame before a repaint) or of a poll that read no keys reads as down before, so no comfort acts on it.
  auto before = [&](PressKind kind, int code, uint8_t now, uint8_t previous) -> uint8_t {
    // A held key whose press is gone yields 0x80, so Held is true and WentDown false; with the
    // press still there it yields 0 and both are true.
    return (now & 0x80) ? (d.PeekPress(kind, code) ? 0 : 0x80) : previous;
  };
  in.keys = d.Keyboard;
  for (size_t k = 0; k < in.keys.size(); ++k)
    in.keysBefore[k] = before(PressKind::kKey, int(k), d.Keyboard[k], d.KeyboardPrevious[k]);
  in.leftDown = d.Mouse.Buttons[0] & 0x80;
  in.leftBefore = before(PressKind::kMouseButton, 0, d.Mouse.Buttons[0], d.MousePrevious.Buttons[0]) != 0;
  in.wheel = d.Mouse.Wheel;
  in.wheelThreshold = std::max(1, d.WheelHalfNotch);
  std::copy(std::begin(d.Pad.rgbButtons), std::end(d.Pad.rgbButtons), in.pad.begin());
  for (size_t b = 0; b < in.padBefore.size(); ++b)
    in.padBefore[b] = before(PressKind::kPadButton, int(b), d.Pad.rgbButtons[b], d.PadPrevious.rgbButtons[b]);
  in.axisX = d.Pad.lX;
  in.axisY = d.Pad.lY;
  in.axisRange = std::max(1, d.AxisMaximum);
  in.firstRepeat = d.RepeatDelay;
  in.repeatInterval = d.RepeatInterval;
  in.ctrlHeld = in.Held(reading_key::kLeftCtrl) || in.Held(reading_key::kRightCtrl);
  // Uses WentDown, so keys and keysBefore must be filled by now. Code 0 and codes from 256 up
  // never fire.
  for (size_t i = 0; i < in.bindingWentDown.size(); ++i) {
    const uint32_t code = GetKeyCustom(int(i));
    in.bindingWentDown[i] = code != 0 && code < 256 && in.WentDown(int(code));
  }
  win32::POINT p{};
  in.pointerInside = false;
  if (active && win32::GetCursorPos(&p) && win32::ScreenToClient(g_mainWindow, &p)) {
    in.pointerX = p.x;
    in.pointerY = p.y;
    in.pointerInside = true;
  } else {
    // The lowest 32-bit value lies far outside any window, so hit tests on the coordinates fail
    // too.
    in.pointerX = in.pointerY = int32_t(0x80000000u);
  }
}

bool IsSkipRequested(const ReadingInput& in) {
  const AdventureState& s = Adv();
  const ReadingSettings& settings = AdvReadingSettings();
  bool ctrl = in.ctrlHeld;
  // While the latch is set, a held Ctrl does not count; it must be released and pressed again.
  // This stands before the early return so that a release also clears the latch while input is
  // disabled or the window is in the background.
  if (GetSystemFlag(kCtrlLatchFlag)) {
    if (!ctrl) SetSystemFlag(kCtrlLatchFlag, 0);
    ctrl = false;
  }
  if ((!in.mainForeground && settings.pauseInactive) || s.inputDisabled || s.skipDisabled) return false;
  if (s.skipMode) return true;
  if (ctrl && !GetSystemFlag(kCtrlSkipDisabledFlag) && in.mainActive) return true;
  // The key binding counts only in the frame it goes down, the pad button for as long as it is
  // held.
  if (in.bindingWentDown[kBindingSkip]) return true;
  return in.PadHeld(settings.padSkipButton);
}

bool IsWheelFastForward(const ReadingInput& in) {
  // The comparison is strict: with a threshold of 60, a turn of -60 does nothing and -61 counts.
  return in.mainForeground && in.wheel < -in.wheelThreshold && Adv().wheelGuard <= 0;
}

// ---- mode animations of the click-wait icon ----

ModeIconState& ModeIcon() {
  static ModeIconState state;
  return state;
}

void SetModeIconSprite(std::shared_ptr<ModeIconSprite> icon) { g_icon = std::move(icon); }

std::shared_ptr<ModeIconSprite> MakeSpriteModeIcon(std::weak_ptr<ISprite> sprite) {
  return std::make_shared<SpriteModeIcon>(std::move(sprite));
}

void ShowModeIconBegin() {
  if (!g_icon || !g_icon->Shown()) return;
  const bool autoMode = Adv().autoMode;
  const std::string playing = g_icon->Animation();
  // Repeated calls in the same mode must not restart the animation.
  if (EqualName(playing, LoopName(autoMode)) || EqualName(playing, BeginName(autoMode))) return;
  ModeIconState& m = ModeIcon();
  m.frameHook = true;
  m.endHook = ModeIconState::EndHook::kLoop;
  g_icon->Play(BeginName(autoMode), kModeIconOnce);
  m.lastAuto = autoMode;
  m.showsAuto = autoMode;
}

void ShowModeIconEnd() {
  if (!g_icon || !g_icon->Shown()) return;
  ModeIconState& m = ModeIcon();
  const std::string playing = g_icon->Animation();
  // The name comes from showsAuto, the mode on display, because autoMode may already have changed.
  // If auto goes off during AUTO_BEGIN, AUTO_END plays and its end hook then brings STANDARD.
  if (EqualName(playing, EndName(m.showsAuto)) || EqualName(playing, "STANDARD")) return;
  m.frameHook = true;
  if (g_icon->Playing()) {
    m.endHook = ModeIconState::EndHook::kStandard;
    g_icon->Play(EndName(m.showsAuto), kModeIconOnce);
  } else {
    m.endHook = ModeIconState::EndHook::kNone;
    g_icon->Play("STANDARD", kModeIconOnce);
  }
  m.lastAuto = Adv().autoMode;
}

void OnModeIconEnd() {
  ModeIconState& m = ModeIcon();
  const ModeIconState::EndHook hook = m.endHook;
  if (hook == ModeIconState::EndHook::kNone || !g_icon) return;
  // The hook is used up before the next Play, so the end of the following animation does not chain
  // again. Clearing frameHook stops the mode check until the next transition.
  m.endHook = ModeIconState::EndHook::kNone;
  m.frameHook = false;
  if (hook == ModeIconState::EndHook::kLoop)
    g_icon->Play(LoopName(m.showsAuto), kModeIconLoop | 1);
  else
    g_icon->Play("STANDARD", kModeIconLoop | 1);
}

void OnModeIconFrame() {
  ModeIconState& m = ModeIcon();
  if (!m.frameHook) return;
  const bool autoMode = Adv().autoMode;
  if (autoMode == m.lastAuto) return;
  if (autoMode)
    ShowModeIconBegin();
  else
    ShowModeIconEnd();
  // Set even when the call above returned early, so each mode change is acted on once.
  m.lastAuto = autoMode;
}

uint32_t RaiseAutoWaitGrowth(uint32_t growthMilliseconds) {
  if (growthMilliseconds == 0) return 0;
  // The floor of 200 is applied before the cast, so a negative interval cannot become a huge
  // unsigned wait. With an interval of 1000, a growth of 50 becomes 1000 and 1500 stays.
  const uint32_t least = uint32_t(std::max(AdvReadingSettings().msgAutoInterval, 200));
  return std::max(growthMilliseconds, least);
}

int KeyRepeat::Update(double elapsed, int code, double firstDelay, double interval) {
  if (code == 0) {
    last = 0;
    countdown = 0;
    return 0;
  }
  if (code != last) {
    last = code;
    countdown = firstDelay;
    return code;
  }
  countdown -= elapsed;
  if (countdown > 0) return 0;
  // Set afresh, not added to, so a long frame fires once and its overshoot is dropped. With delay
  // 0.4, interval 0.1 and frames of 0.25, a press fires at once, the next frame leaves 0.15, and
  // the one after fires again.
  countdown = interval;
  return code;
}
