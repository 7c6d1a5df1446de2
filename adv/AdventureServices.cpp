/*
 * Runs the reading screen for the adventure process: it turns polled input into page turns,
 * cancels and window hiding, types text into two message windows, and shows faces, standing
 * pictures, voices and the click-wait icon. The process handles input through UpdateWindowInput
 * and then reveals due glyphs through UpdateText, while its draw ends in DrawWindows. System flag
 * 17 picks the current window and flag 19 says that both are in use, so most methods work on
 * whichever record the flags select at that moment. The fade time lives in the adventure state:
 * SyncStates must copy it into States before a fade is read or changed, and StoreFade must write
 * it back afterwards. Frames, fonts, geometry and the icon are made when first needed and dropped
 * on a reset.
 */
#include "adv/AdventureServices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "adv/AdventureProcess.h"
#include "adv/AutoSkip.h"
#include "adv/Backlog.h"
#include "adv/Layer.h"
#include "adv/LinkAreas.h"
#include "adv/ScriptCommands.h"
#include "app/FrameStep.h"
#include "app/MainSettings.h"
#include "app/MusicWindow.h"
#include "app/Process.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DFont.h"
#include "app/dx/D3DTexture.h"
#include "app/dx/DIApplication.h"
#include "app/dx/DSSound.h"
#include "effect/Effect.h"
#include "effect/EffectLight.h"
#include "effect/SoundEffect.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "foundation/NamePath.h"
#include "foundation/RegistrySettings.h"
#include "foundation/Timer.h"
#include "menu/ListMenu.h"
#include "platform/dinput/KeyCodes.h"
#include "platform/win32/Message.h"
#include "platform/win32/Pointer.h"
#include "script/LayerCommand.h"
#include "script/SaveFile.h"
#include "script/ScriptProcess.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"

namespace {

using namespace dinput;

// Sole owner of the services. The seams hold only a plain pointer to the same object, so that
// pointer has to be taken out of them before this one is reset.
std::unique_ptr<AdventureServices> g_services;

// ---- input of this poll ----

// Every press the adventure acts on is taken from the input's one ledger: what a screen over it took, what a
// hand-over spent (the hidden message window shown again) and what a frame without a poll would read again
// are none of its.
bool KeyPressed(uint32_t key) { return DIapp && key < 256 && DIapp->TakePress(PressKind::kKey, int(key)); }
// Reads whether the key is held, from the high bit of its DirectInput state byte. Unlike
// KeyPressed it takes nothing from the ledger, so it can be asked repeatedly in one poll.
bool KeyDown(uint32_t key) { return DIapp && key < 256 && (DIapp->Keyboard[key] & 0x80); }
bool BindingPressed(int slot) { return KeyPressed(GetKeyCustom(slot)); }
bool MousePressed(int button) { return DIapp && DIapp->TakePress(PressKind::kMouseButton, button); }
bool PadPressed(int button) { return DIapp && DIapp->TakePress(PressKind::kPadButton, button); }
int DeadZone() {
  const int range = DIapp ? DIapp->AxisMaximum : 0;
  // Nine tenths of the axis range count as dead, so a maximum of 1000 gives 900. The floor of 1
  // matters without an input device: a stick at 0 would otherwise satisfy a ">= 0" test and look
  // pushed.
  return std::max(1, range * 9 / 10);
}

// The pointer inside the main window's client area (only while the window is active).
bool PointerInsideClient() {
  if (!g_mainWindow || !IsMainWindowActive()) return false;
  win32::POINT p{};
  if (!win32::GetCursorPos(&p) || !win32::ScreenToClient(g_mainWindow, &p)) return false;
  int width = 0, height = 0;
  if (!win32::GetClientSize(g_mainWindow, &width, &height)) return false;
  // The right and bottom edges are exclusive: a client area 800 wide accepts x from 0 to 799.
  return p.x >= 0 && p.x < width && p.y >= 0 && p.y < height;
}

bool EffectsOn() { return GetSystemFlag(9); }

// Takes the pointer by reference and nulls it, so releasing the same field twice does nothing the
// second time.
void ReleasePlane(D3DPlane*& plane) {
  if (plane) plane->Release();
  plane = nullptr;
}

std::shared_ptr<D3DMessageFont> MakeMessageFont(const FontStyle& style) {
  // GetFont wants a pointer it may write through, so it gets a copy and the caller's style stays
  // as it was. A failed or empty result comes back as null, which callers have to test.
  FontStyle copy = style;
  D3DFont* font = nullptr;
  if (FAILED(GetFont(&font, &copy, 0)) || !font) return nullptr;
  return std::make_shared<D3DMessageFont>(font);
}

// Face and standing pictures load through the texture file cache when "AdvCacheStand" asks; the switch
// is given back as it was when the load ends.
class StandCacheScope {
 public:
  StandCacheScope() : saved_(TextureFileCacheEnabled ? 1 : 0) {
    TextureFileCacheEnabled = Settings().AdvCacheStand != 0;
  }
  ~StandCacheScope() { StoreBoolFlag(&saved_); }
  // Copying is ruled out because each copy would restore the switch when it dies, possibly in the
  // middle of another load.
  StandCacheScope(const StandCacheScope&) = delete;
  StandCacheScope& operator=(const StandCacheScope&) = delete;

 private:
  uint8_t saved_;
};

// The standing pictures' rules reach the picture layers through this host.
class LayerStandHost : public StandHost {
 public:
  // The leading "::" picks the free function; without it the method would call itself without end.
  void FadeScreen(double seconds) override { ::FadeScreen(seconds); }
  bool PictureExists(const std::string& path) override {
    std::string checked;
    return JoinNameUnderFolder("", path, checked, "ShowStand") &&
           FindFile(GetFilePath(file_kind::kBitmap, checked.c_str())) != 0;
  }
  bool LoadPicture(const std::string& path, const std::string& name, int priority) override {
    // The scope lasts until the return expression has been worked out, so the whole load runs
    // under the cache setting. Success also needs the layer to be found again by its name, since
    // Stand later looks it up that way.
    StandCacheScope cache;
    return SUCCEEDED(LoadPictureLayer(path.c_str(), layer_kind::kStanding, priority, 1, 1, name.c_str())) &&
           FindPlaneLayer(name.c_str()) != nullptr;
  }
};

EffectEntry StandEntry(const StandEffect& s) {
  EffectEntry e;
  StartCurvedTween(e, s.Kind, s.Curve, s.Duration, float(s.A), float(s.B));
  return e;
}

}  // namespace

AdventureServices* AdvServices() { return g_services.get(); }

AdventureServices& InstallAdventureServices() {
  // A second call keeps the existing object and its state and merely points the seams at it again.
  if (!g_services) g_services = std::make_unique<AdventureServices>();
  SetAdventureSeams(g_services.get());
  return *g_services;
}

void ReleaseAdventureServices() {
  // Seams that someone else installed, such as a test's, stay in place. When they are these
  // services they are cleared before the object goes, or later calls through AdvSeams would reach
  // freed memory.
  if (g_services && &AdvSeams() == g_services.get()) SetAdventureSeams(nullptr);
  g_services.reset();
}

AdventureServices::AdventureServices() : Stands(std::make_shared<LayerStandHost>()) {
  FontStyle fallback = g_fontTable[kFaceMsGothic][kVariantNormal];
  fallback.LogFont.lfHeight = 24;
  // Has to come before the window records are reset below: ResetWindowRecord copies this style
  // into each window's font override and takes the height from it through Metrics.
  MessageStyle = LoadMessageFontSetting(fallback);
  WindowColour = Settings().WndColor;
  for (int i = 0; i < 2; ++i) ResetWindowRecord(i);
  Voices = std::make_shared<CharacterVoiceSettings>();
  Voices->Opener = std::make_shared<DSVoiceOpener>();
}

AdventureServices::~AdventureServices() {
  Voices->StopVoices();
  StopAdventureSounds();
  // The records hold their background and face planes as plain pointers, so they need this
  // explicit release; the destructors of the fields would not do it.
  for (int i = 0; i < 2; ++i) ResetWindowRecord(i);
  Icon.reset();
  Text.Reset();
}

// Worked out from the flag on each call and never cached, so changing flag 17 redirects every
// method that asks for the current window. DrawWindow relies on this to run EnsureMessageWindow
// for the other window.
int AdventureServices::CurrentIndex() const { return GetSystemFlag(17) ? kUpperWindow : kLowerWindow; }

MessageView AdventureServices::View() const {
  const AdventureScreen& s = AdvScreen();
  return MessageView{int(s.visual.left), int(s.visual.top), int(s.visual.right), int(s.visual.bottom),
                     int(s.width),       int(s.height),     s.baseScale};
}

MessageMetrics AdventureServices::Metrics() const {
  const double scale = AdvScreen().baseScale > 0 ? AdvScreen().baseScale : 1.0;
  // A base scale of zero or less counts as 1, and the height never drops below one pixel. A size
  // of 24 at scale 1.5 gives 36.
  return MessageMetricsFor(std::max(1, int(MessageStyle.Size * scale)));
}

void AdventureServices::SyncStates() {
  // The process counts windowFadeTime down in its own update, so the copy in States is out of date
  // by the next call. Code that reads or changes States calls this first.
  States.Current = CurrentIndex();
  States.BothWindows = GetSystemFlag(19);
  States.FadeLeft = float(Adv().windowFadeTime);
}

// Second half of the pair with SyncStates. If it were left out, a fade started by Show or Hide
// would be overwritten by the old time at the next SyncStates.
void AdventureServices::StoreFade() { Adv().windowFadeTime = States.FadeLeft; }

// ---- seams ----

bool AdventureServices::MayTakeInput() {
  // Without a main window (tests, start-up) nothing of the program is active either.
  return !g_mainWindow || IsMainWindowActive() || !win32::GetActiveWindow();
}

void AdventureServices::UpdateEffects(double dt) {
  CEffectContext::Capture();
  efEffect::CLight::SetAll();
  uint32_t& mask = CEffect::PauseMask();
  // The mask is shared by the whole program, so it is changed for this one walk only and put back,
  // and other updates of the effects find the value they had set.
  const uint32_t kept = mask;
  mask = kGroupAmbientScene;
  CEffect::UpdateAll(dt);
  mask = kept;
}

void AdventureServices::DrawEffects() {
  // The adventure's own effects of layers 3 and 2 go additively through the table's
  // own walk, which skips effects not yet updated or still waiting out their delay;
  // the layer draw sets the blend back afterwards.
  if (IDirect3DDevice9* device = D3dapp ? D3dapp->Device.get() : nullptr) {
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  }
  CEffect::DrawLayer(3, kGroupAmbientScene);
}

void AdventureServices::EnsureClickWaitIcon() {
  // CreateClickWaitIcon sets kIconNoSprite when there is no sprite to load, and testing it here
  // keeps a game without that file from trying again on every frame.
  if (!Icon && !(IconState & kIconNoSprite)) {
    // The icon's starting place is read from the window's geometry, which EnsureMessageWindow
    // works out even when no frame picture can be loaded.
    if (!Current().frame) EnsureMessageWindow();
    CreateClickWaitIcon();
  }
}

// Offers the presses of one poll to the backlog and buttons, then to cancel, advance and hide, in
// that order. The result tells the caller whether the input was used up. An advance does not set
// `consumed`, so the hide step can still run after it; a turned page is kept out of it by its line
// count of -1.
bool AdventureServices::UpdateWindowInput(double dt, bool consumed) {
  AdventureState& s = Adv();
  SyncStates();
  const bool inside = PointerInsideClient();
  const int dead = DeadZone();
  const int stickY = DIapp ? DIapp->Pad.lY : 0, stickX = DIapp ? DIapp->Pad.lX : 0;
  // 13. The input latch waits until the keys that closed the other scene are let go.
  if (s.inputLatch) {
    // Directions and the stick are tested as held, the other inputs as presses, which are taken
    // from the ledger here. Any one of them keeps the latch for this poll. When none is found the
    // latch drops before `latched` is read below, so input counts again in the same poll.
    const bool held =
        KeyDown(DIK_UP) || KeyDown(DIK_DOWN) || KeyDown(DIK_LEFT) || KeyDown(DIK_RIGHT) ||
        KeyDown(DIK_NUMPAD8) || KeyDown(DIK_NUMPAD2) || KeyDown(DIK_NUMPAD4) || KeyDown(DIK_NUMPAD6) ||
        KeyPressed(DIK_RETURN) || KeyPressed(DIK_NUMPADENTER) || BindingPressed(4) || BindingPressed(5) ||
        KeyPressed(DIK_ESCAPE) || KeyPressed(DIK_BACK) || std::abs(stickX) >= dead || std::abs(stickY) >= dead ||
        PadPressed(0) || PadPressed(1) || PadPressed(2) || PadPressed(3);
    if (!held) s.inputLatch = 0;
  }
  const bool latched = s.inputLatch != 0;
  // 14. Button bar and backlog.
  UpdateButtonBarAutoHide();
  if (!latched) consumed = BacklogAndButtonInput(dt, consumed);
  // 15. Cancel while a page waits and the process has a cancel label.
  auto* process = dynamic_cast<CScriptProcess*>(FindProcess("Script"));
  if (!latched && !s.inputDisabled && s.pageWait && process && !process->cancelLabel.empty()) {
    // The mouse press is taken before the pointer is tested, so a right click outside the client
    // area is spent here too and does not reach the hide step.
    if ((MousePressed(1) && inside) || KeyPressed(DIK_ESCAPE) || KeyPressed(DIK_BACK) || KeyPressed(DIK_SPACE) ||
        BindingPressed(5) || PadPressed(1) || PadPressed(2)) {
      process->cancelArmed = true;
      PlaySoundEffect("se002", 0);
      s.pageWait = false;
      s.wheelAccumulator = 0;
      if (DIapp) DIapp->ResetMouseButtons();
      // The cancel does not ask whether the input was already consumed, but it marks it so, which
      // makes the advance and hide steps pass over this poll.
      consumed = true;
    }
  }
  // 16. The stick pushed down once gives one advance.
  bool stickAdvance = false;
  // The latch being true means the stick has been seen above the threshold and is armed. Pushing
  // it down fires once and disarms it until it comes back up, so holding it does not turn page
  // after page. After a reset it starts disarmed, and a stick still held down then does nothing.
  if (stickY < dead) {
    StickDownLatch = true;
  } else if (StickDownLatch) {
    StickDownLatch = false;
    stickAdvance = true;
  }
  MessageWindowRecord& w = Current();
  const bool shown = States.State[States.Current] == kWindowShown;
  // 17. Advance.
  if (!latched && !s.inputDisabled && !consumed && !SystemMenuOpen() && !BacklogShown()) {
    const int step = DIapp ? DIapp->WheelNotch : 0;
    // The wheel total must lie strictly below minus one step. With a step of 120, a total of -120
    // is not yet enough but -240 is, and a positive total never advances.
    bool advance = (IsMainWindowActive() && step > 0 && s.wheelAccumulator < -step && s.wheelGuard <= 0) ||
                   stickAdvance || AdvancePending || (MousePressed(0) && inside);
    if (!advance) {
      // While the window is hidden these keys bring it back, so they count as an advance. With the
      // window shown they are left for step 19, where Escape and binding 5 hide it.
      if (!shown && (KeyPressed(DIK_ESCAPE) || KeyPressed(DIK_BACK) || BindingPressed(5))) advance = true;
      if (KeyPressed(DIK_RETURN) || KeyPressed(DIK_NUMPADENTER) || BindingPressed(4) || KeyPressed(DIK_DOWN) ||
          KeyPressed(DIK_NUMPAD2) || BindingPressed(1) || PadPressed(0) || PadPressed(3))
        advance = true;
    }
    if (advance) {
      MoveCursorOffButtonBar();
      AdvancePending = false;
      // An advance on a waiting page has three outcomes: a hidden window only comes back, a page
      // that is fully typed is turned, and a page still being typed is completed but stays. With
      // no page waiting, only the modes and a timed wait below are affected.
      if (s.pageWait) {
        if (!shown) {
          BringWindowBack();
        } else if (Text.AreAllGlyphsDrawn()) {
          s.pageWait = false;
          s.waitMilliseconds = 0;
          s.waitDeadline = 0;
          if (s.waitMode) s.waitMode = -1;
          w.linesOnPage = -1;
          HideMessageWindow(true);
          RestartBalloonTimers();
          if (Settings().VoiceSkip && IsVoicePlaying()) StopVoices();
          ClearCursorClickMode();
        } else {
          // Glyphs with a due time of zero or more become due at once, and the clock is raised to
          // at least zero, so the UpdateText that follows in this frame draws them. Negative due
          // times are left alone.
          for (QueuedGlyph& g : Text.Queue)
            if (g.Due >= 0) g.Due = 0;
          Text.ElapsedTyping = std::max(Text.ElapsedTyping, 0.0);
          if (IsWheelFastForward()) {
            // While the wheel runs text forward, one turn should finish the page and also leave
            // it. The flag counts as an advance in a later poll without a new press, and it stays
            // set until an advance is carried out.
            AdvancePending = true;
          } else if (VoiceWait > 0) {
            // Turns the voice's wait from seconds into the milliseconds that the process counts
            // down, so 1.5 becomes 1500. In auto mode with MsgAutoNoVoiceToSkip on there is no
            // such wait. VoiceWait is zeroed so that a second press cannot start it again.
            s.waitMilliseconds = (s.autoMode && Settings().MsgAutoNoVoiceToSkip) ? 0 : uint32_t(VoiceWait * 1000);
            VoiceWait = 0;
          }
        }
      }
      // An advance normally ends skip and auto mode. With msgSkipLowCancel on, both survive a
      // press made while a choice menu is open or a movie plays.
      if (!(AdvSettings().msgSkipLowCancel && (s.choiceMenuOpen || MoviePlaying()))) {
        s.skipMode = false;
        s.autoMode = false;
      }
      s.wheelAccumulator = 0;
      // Cuts a timed wait short whether or not a page is waiting. A mode of -1 records that the
      // wait was broken off; one that runs its full time is set to 0 by the process.
      if (s.waitDeadline != 0 && (s.waitMode == 1 || s.waitMode == -1)) {
        s.waitDeadline = 0;
        s.waitMode = -1;
      }
    }
  }
  // 19. Hide the window, close the backlog.
  if (!latched && !s.inputDisabled && !consumed && !SystemMenuOpen() && !MoviePlaying() &&
      (w.linesOnPage > 0 || BacklogShown())) {
    if ((MousePressed(1) && inside) || KeyPressed(DIK_SPACE) || KeyPressed(DIK_ESCAPE) || BindingPressed(5) ||
        PadPressed(AdvReadingSettings().padHideButton)) {
      // An open backlog is closed first and the window is left alone. Otherwise the same inputs
      // toggle the window, but only while a page waits and no balloon is shown. Skip and auto mode
      // end in each of these cases.
      if (BacklogShown()) {
        CloseBacklog();
        PlaySoundEffect("se002", 0);
      } else if (!BalloonShown() && s.pageWait) {
        if (States.State[States.Current] != kWindowShown) {
          BringWindowBack();
        } else {
          HideMessageWindow(false);
          SetClickWaitIconVisible(false);
        }
        if (Settings().VoiceSkip) StopVoices();
      }
      s.skipMode = false;
      s.autoMode = false;
    }
  }
  StoreFade();
  return consumed;
}

void AdventureServices::UpdateText(double dt) {
  // 18. The text clock reveals the glyphs that are due.
  Text.ElapsedTyping += dt;
  if (!Text.AreAllGlyphsDrawn()) {
    // If the canvas cannot be opened the glyphs stay queued. The clock has moved on regardless, so
    // they are overdue and come out on the next frame that gets a canvas.
    if (BeginMessageRender()) {
      Text.RunDueGlyphs();
      EndMessageRender();
    }
    // Reached only while text was still being typed, so the icon appears with the last glyph.
    // Setting it on every frame would undo the hiding when the player puts the window away.
    SetClickWaitIconVisible(Text.AreAllGlyphsDrawn());
  }
  for (MessageWindowRecord& w : Windows)
    if (w.frame) w.frame->Update(dt);
  if (Icon) Icon->Update(dt);
}

// Gives up on a page wait while skipping. False means a balloon is shown and the wait stands; on
// true the caller itself clears pageWait and runs the next script step.
bool AdventureServices::EndPageWaitBySkip() {
  if (BalloonShown()) return false;
  SyncStates();
  Current().linesOnPage = -1;
  HideMessageWindow(true);
  if (Settings().VoiceSkip) StopVoices();
  ClearCursorClickMode();
  StoreFade();
  return true;
}

void AdventureServices::EndPageWaitByTime() {
  Adv().pageWait = false;
  // With both windows in use, it is the one that is not current whose page is closed; otherwise it
  // is the current one.
  const int window = GetSystemFlag(19) ? 1 - CurrentIndex() : CurrentIndex();
  Windows[window].linesOnPage = -1;
}

void AdventureServices::EndPageWaitByAuto() {
  Adv().pageWait = false;
  // Auto mode swaps the page wait for a timed one. The process counts it down on the following
  // frames while no voice plays, then calls EndPageWaitByTime. An interval of 2000 with frames of
  // 16 ms ends on the 125th frame. A negative setting counts as 0.
  Adv().waitMilliseconds = uint32_t(std::max(0, Settings().MsgAutoInterval));
  ShowModeIcon(true);
}

void AdventureServices::ClearScreenExtras() { ResetMessageWindow(); }

void AdventureServices::StopMusic() { ::StopMusic(); }

void AdventureServices::SetMusicStartMark() { ForceMusicStart(); }

bool AdventureServices::AllListMenusHidden() { return CListMenu::AllHidden(); }

bool AdventureServices::ListMenuCurrent() { return CListMenu::Active() != nullptr; }

// Clears what the services hold for a start-over. The script variables come last because
// InitScriptVars calls into the script, which must find menus, effects, music and text already
// gone.
void AdventureServices::ResetOthers() {
  CListMenu::DestroyAll();
  ResetRecords();
  Text.Reset();
  IconEnabled = true;
  IconFollowsText = IconGlyph = false;
  CEffect::DeleteAll();
  StopMusic();
  StopVoices();
  StopAdventureSounds();
  AdvancePending = false;
  VoiceWait = 0;
  StickDownLatch = false;
  // The window messages collect partial wheel turns here; a leftover of, say, 100 would otherwise
  // make the first small turn after the reset count as a full one.
  WheelRemainder() = 0;
  InitScriptVars(false);
}

void AdventureServices::PlaySoundEffect(const std::string& name, int32_t volume) {
  std::string checked;
  if (!JoinNameUnderFolder("", name, checked, "PlaySoundEffect")) return;
  // Maps a volume of -10000 to 0 on a percent scale: 0 becomes 100, -5000 becomes 50 and -10000
  // becomes 0. Values beyond either end are clamped, so 500 still gives 100.
  const int32_t percent = std::clamp((volume + 10000) / 100, 0, 100);
  CSoundEffect::Play(checked, percent, 0);
}

// Puts a key-down message in the window's queue, so it is handled later, when messages are next
// dispatched. PadToKeys sends its messages instead, and those have been handled by the time the
// call returns.
void AdventureServices::PostKeyDown(uint32_t key) {
  if (g_mainWindow) win32::PostMessage(g_mainWindow, 0x0100, key, 0);
}

void AdventureServices::PadToKeys(double dt) {
  // Pad input is turned into keys just for link areas. Without this test the same button would act
  // twice, once as a key message and once as a pad press in UpdateWindowInput.
  if (Links().links.empty()) return;
  constexpr uint32_t kReturn = 13, kSpace = 32, kLeft = 37, kUp = 38, kRight = 39, kDown = 40;
  constexpr win32::LPARAM kFirstPress = 0x4001, kRepeatPress = 1;
  PadRepeatTime = std::max(0.0, PadRepeatTime - dt);
  const ReadingInput& in = CurrentReadingInput();
  const int32_t dead = in.DeadZone();
  uint32_t key = 0;
  // One key at most comes out of a poll. Buttons go before the stick, and up or down before left
  // or right, so a diagonal push moves vertically.
  if (in.PadWentDown(0) || in.PadWentDown(3))
    key = kReturn;
  else if (in.PadWentDown(AdvReadingSettings().padHideButton))
    key = kSpace;
  else if (in.axisY <= -dead)
    key = kUp;
  else if (in.axisY >= dead)
    key = kDown;
  else if (in.axisX <= -dead)
    key = kLeft;
  else if (in.axisX >= dead)
    key = kRight;
  // A changed key is sent at once and then waits firstRepeat before repeating at repeatInterval.
  // Letting go also comes through here with key 0, which sends nothing but makes the next push in
  // the same direction count as a new press.
  if (key != PadRepeatKey) {
    PadRepeatKey = key;
    PadRepeatTime = in.firstRepeat;
    if (key && g_mainWindow) win32::SendMessage(g_mainWindow, 0x0100, key, kFirstPress);
    return;
  }
  if (key && PadRepeatTime <= 0) {
    PadRepeatTime = in.repeatInterval;
    if (g_mainWindow) win32::SendMessage(g_mainWindow, 0x0100, key, kRepeatPress);
  }
}

bool AdventureServices::SkipPadButtonPressed() { return PadPressed(AdvReadingSettings().padSkipToggleButton); }

void AdventureServices::ResetWindowRecords() {
  for (int i = 0; i < 2; ++i) ResetWindowRecord(i);
}

void AdventureServices::RequestFrameRerun() { g_runAgain = 1; }

bool AdventureServices::IsVoicePlaying() {
  // A voice whose remaining time is negative, infinite or not a number does not count as playing,
  // so it cannot hold auto mode back for good.
  for (const auto& b : Voices->Playing)
    if (b && std::isfinite(b->Remaining()) && b->Remaining() >= 0) return true;
  return false;
}

int AdventureServices::StopVoices() {
  // Read before the stop, so the result is the length of the list as it stood when the voices were
  // still playing.
  const int count = int(Voices->Playing.size());
  Voices->StopVoices();
  return count;
}

// ---- message window ----

void AdventureServices::ComputeGeometry(MessageWindowRecord& w, int window) {
  // The anchors of the frame's current animation can steer the layout. Without a frame the list
  // stays empty and the geometry follows from the window, view and metrics alone. The result is
  // kept until geometrySet is cleared.
  std::vector<MessagePoint> points;
  if (w.frame)
    if (const std::vector<SpritePoint>* anchors = w.frame->CurrentAnchors())
      for (const SpritePoint& p : *anchors) points.push_back({p.x, p.y});
  w.geometry = ComputeMessageGeometry(window, View(), Metrics(), points);
  w.geometrySet = true;
}

// Loads the current window's frame if it has none. True means a frame is there; false means the
// window goes without one, but its geometry is worked out all the same so that text can be placed.
bool AdventureServices::EnsureMessageWindow() {
  const int index = CurrentIndex();
  MessageWindowRecord& w = Windows[index];
  bool made = true;
  if (!w.frame) {
    made = false;
    std::string name = w.frameName.empty() ? "message" : w.frameName;
    // A frame name of "*" asks for no frame at all, and an empty one stands for "message" if that
    // sprite exists. Any other name goes straight to the loader.
    if (w.frameName == "*") {
      name.clear();
    } else if (w.frameName.empty()) {
      // Minus one means not looked up yet. The answer is kept for the life of the services, so the
      // file search is not repeated on each frame drawn without a frame picture.
      if (MessageFrameExists < 0) MessageFrameExists = FindFile(GetFilePath(file_kind::kSprite, "message")) ? 1 : 0;
      if (!MessageFrameExists) name.clear();
    }
    std::string checked;
    if (!name.empty() && JoinNameUnderFolder("", name, checked, "EnsureMessageWindow")) {
      if (std::shared_ptr<ISprite> sprite = CreateSprite(checked.c_str(), 1)) {
        const double S = AdvScreen().baseScale;
        sprite->SetAnimation(0, "FRAME", 8);
        sprite->ScaleX = sprite->ScaleY = float(S);
        sprite->Filter = S == 1.0 ? 1 : 2;
        sprite->Managed = 1;
        sprite->Flags |= SPRITE_VISIBLE;
        w.frame = std::move(sprite);
        // The new frame may bring anchors of its own, so a geometry worked out without it no
        // longer holds and is made again below.
        w.geometrySet = false;
        if (index == kLowerWindow) MakeButtons(*w.frame);
        made = true;
      }
    }
  }
  if (!w.geometrySet) ComputeGeometry(w, index);
  if (w.frame) {
    w.frame->Position.x = float(w.geometry.Frame.X);
    w.frame->Position.y = float(w.geometry.Frame.Y);
  }
  return made;
}

void AdventureServices::ShowMessageWindow(bool instant) {
  SyncStates();
  States.Show(instant, EffectsOn());
  StoreFade();
  // An instant change has no fade frames to carry it to the planes, so they are updated here.
  if (instant) UpdateMessagePlanes();
}

void AdventureServices::HideMessageWindow(bool instant) {
  SyncStates();
  States.Hide(instant, EffectsOn());
  StoreFade();
  if (instant) UpdateMessagePlanes();
}

void AdventureServices::BringWindowBack() {
  ShowMessageWindow(false);
  SetClickWaitIconVisible(true);
  // The window held the page's input: the presses of this poll came before it gave it back.
  if (DIapp) DIapp->TakePoll();
}

void AdventureServices::ShowMessageWindowNow() {
  SyncStates();
  States.Show(true, false);
  StoreFade();
  UpdateMessagePlanes();
}

void AdventureServices::UpdateMessageWindowFade() {
  SyncStates();
  for (int i = 0; i < 2; ++i)
    if (Windows[i].background) {
      Windows[i].background->Color = FadeColours(WindowColour, States.FadeFraction(i)).Background;
      Windows[i].background->Flags |= D3DPlane::kColorDirty;
      Windows[i].background->Transform(false);
    }
}

void AdventureServices::UpdateMessagePlanes() {
  for (MessageWindowRecord& w : Windows)
    for (D3DPlane* plane : {w.background, w.canvas.Shadow, w.canvas.Mask, w.canvas.Word})
      if (plane && plane->UpdateFn && plane->UpdateFn(plane, 0, plane->UserValue) < 0)
        LogPrintf("%s: %s \"%s\"", "D3DPlane::Update", "E_FAIL", plane->Name.empty() ? "no name" : plane->Name.c_str());
}

bool AdventureServices::IsMessageWindowInteractive() {
  SyncStates();
  // The window takes input when it is shown with a canvas and at least one line, no fade is
  // running, and neither a movie nor the backlog covers it.
  const MessageWindowRecord& w = Current();
  return States.State[States.Current] == kWindowShown && w.canvas.Texture() && w.linesOnPage > 0 &&
         States.FadeLeft <= 0 && !MoviePlaying() && !BacklogShown();
}

void AdventureServices::CreateClickWaitIcon() {
  // Set before the early returns, so each of them leaves the state "no sprite, draw the glyph
  // instead", which DrawClickWaitIcon acts on. It is cleared below once the sprite file is known
  // to exist.
  IconState = kIconNoSprite | kIconGlyphShown;
  if (!IconEnabled || IconGlyph) return;
  if (PlovExists < 0) PlovExists = FindFile(GetFilePath(file_kind::kSprite, "plov")) ? 1 : 0;
  if (!PlovExists) return;
  IconState = 0;
  if (std::shared_ptr<ISprite> sprite = CreateSprite("plov", 1)) {
    const double S = AdvScreen().baseScale;
    const MessageWindowRecord& w = Current();
    sprite->Position.x = float(w.geometry.Points[0].X);
    sprite->Position.y = float(w.geometry.Points[0].Y);
    sprite->ScaleX = sprite->ScaleY = float(S);
    sprite->Filter = S == 1.0 ? 1 : 2;
    sprite->Managed = 1;
    Icon = std::move(sprite);
  }
}

void AdventureServices::SetClickWaitIconVisible(bool visible) {
  if (Icon) {
    if (visible)
      Icon->Flags |= SPRITE_VISIBLE;
    else
      Icon->Flags &= ~SPRITE_VISIBLE;
  }
  // Kept in step with the sprite's own flag, because DrawClickWaitIcon looks at the flag when
  // there is a sprite and at this bit when the glyph stands in for it.
  if (visible)
    IconState |= kIconGlyphShown;
  else
    IconState &= ~kIconGlyphShown;
}

void AdventureServices::DrawClickWaitIcon() {
  if (!IconEnabled || IconGlyph) Icon.reset();
  if (!Icon && IconEnabled && !IconGlyph) {
    // CreateClickWaitIcon overwrites IconState and would switch the glyph on. The earlier bit is
    // put back when no sprite comes of it, so an icon hidden by the player stays hidden.
    const uint32_t visible = IconState & kIconGlyphShown;
    CreateClickWaitIcon();
    if (!Icon) IconState = (IconState & ~kIconGlyphShown) | visible;
  }
  if (!IconEnabled) return;
  const int index = CurrentIndex();
  MessageWindowRecord& w = Windows[index];
  if (!w.geometrySet) ComputeGeometry(w, index);
  const MessageMetrics m = Metrics();
  const double S = AdvScreen().baseScale;
  const AdventureScreen& screen = AdvScreen();
  const int planeX = w.canvas.Word ? int(w.canvas.Word->X) : int(screen.visual.left);
  const int planeY = w.canvas.Word ? int(w.canvas.Word->Y) : int(screen.visual.top);
  const auto anchor = Text.GetClickWaitIconPosition(S, screen.visual.left, screen.visual.top, planeX, planeY, m.h);
  // The position from the text is relative to the word plane, so the plane's corner is added to
  // get a screen position.
  const MessagePoint end{anchor.first + planeX, anchor.second + planeY};
  const ClickWaitPlacement place =
      PlaceClickWaitIcon(w.geometry, m, S, IconFollowsText, Adv().skippingNow, end, Icon != nullptr,
                         w.faceOnRight && w.face, uint32_t(TimerSeconds() * 1000));
  if (Icon) {
    Icon->Position.x = float(place.At.X);
    Icon->Position.y = float(place.At.Y);
    Icon->Color = 0xFFFFFFFF;
    if (Icon->Flags & SPRITE_VISIBLE) Icon->Draw(true);
  } else if ((IconState & kIconGlyphShown) && w.linesOnPage > 0) {
    if (std::shared_ptr<D3DMessageFont> font = EnsureMessageFont())
      DrawMessageText(place.At.X, place.At.Y, font.get(), 0xFFFFFFFF, "\x81\xA5");  // "▼"
  }
}

// Opens a page wait and drops any wait left from the text before it, both the countdown and the
// voice's, so that they cannot end the new one early.
void AdventureServices::StartPageWait() {
  AdventureState& s = Adv();
  s.waitMilliseconds = 0;
  VoiceWait = 0;
  s.pageWait = true;
  ShowModes();
  ShowModeIcon(s.autoMode || s.skippingNow);
  SetClickWaitIconVisible(true);
}

// Brings one record back to its starting state and hides the window. The mask keeps the index at 0
// or 1. It needs MessageStyle to be loaded, as the font override and its height are taken from it.
void AdventureServices::ResetWindowRecord(int window) {
  MessageWindowRecord& w = Windows[window & 1];
  w.frame.reset();
  ReleasePlane(w.background);
  ReleasePlane(w.face);
  w.canvas.Release();
  w.font.reset();
  w.rubyFont.reset();
  w.frameName.clear();
  w.frameAlternate.clear();
  w.speakerName.clear();
  w.pendingTexts.clear();
  w.geometry = MessageGeometry{};
  w.geometrySet = false;
  w.point3 = {-1, -1};
  w.faceOnRight = false;
  w.fontOverride = MessageStyle.Style;
  w.fontOverride.LogFont.lfHeight = Metrics().h;
  w.overrideFollowsBase = true;
  w.fontSize = 0;
  w.textColour = 0xFFFFFFFF;
  w.linesOnPage = -1;
  States.State[window & 1] = kWindowHidden;
}

void AdventureServices::ResetMessageWindow() {
  ClearLinkAreas();
  // Both flags go to 0 before the records are reset, so from here on the lower window is the
  // current one.
  SetSystemFlag(19, 0);
  SetSystemFlag(17, 0);
  for (int i = 0; i < 2; ++i) ResetWindowRecord(i);
  ReleaseButtons();
  Icon.reset();
  IconState &= ~kIconGlyphShown;
  DeleteBalloon();
  ClearTextureFileCache();
}

void AdventureServices::InitScriptVars(bool newGame) {
  CreateScriptHost();
  // The order matters: variables are emptied, the system flags are loaded back, and only then is
  // the script's "initialized" function called with newGame as its argument, so it already sees
  // the flags. Garbage is collected before and after the call.
  ScriptVars().clear();
  // What the player has reached in any run is carried into the new one.
  LoadSystemFlags();
  ScriptHost* host = CurrentScriptHost();
  if (host && host->state) lua_gc(host->state, LUA_GCCOLLECT, 0);
  std::vector<LuaArg> args{LuaArg::Boolean(newGame)};
  CallScriptFunction("initialized", nullptr, 0, &args);
  if (host && host->state) lua_gc(host->state, LUA_GCCOLLECT, 0);
}

// ---- canvas and fonts ----

bool AdventureServices::BeginMessageRender() {
  const int index = CurrentIndex();
  MessageWindowRecord& w = Windows[index];
  if (!w.geometrySet) ComputeGeometry(w, index);
  // The canvas starts at the higher of the name's and the text's anchor, so that both lines fit on
  // it. EndMessageRender belongs only after a call that returned true.
  const int top = std::min(w.geometry.Points[1].Y, w.geometry.Points[2].Y);
  return w.canvas.Begin(index, View(), top);
}

void AdventureServices::EndMessageRender() { Current().canvas.End(); }

std::shared_ptr<D3DMessageFont> AdventureServices::EnsureMessageFont() {
  MessageWindowRecord& w = Current();
  // Made once per window at the scaled message height. If that fails, the field stays null and the
  // next call tries again.
  if (!w.font) {
    FontStyle style = MessageStyle.Style;
    style.LogFont.lfHeight = Metrics().h;
    w.font = MakeMessageFont(style);
  }
  return w.font;
}

void AdventureServices::RefreshMessageFont(const MessageFontStyle& style) {
  MessageStyle = style;
  const int h = Metrics().h;
  for (MessageWindowRecord& w : Windows) {
    FontStyle made = style.Style;
    made.LogFont.lfHeight = h;
    // A window keeps its old font when the new one cannot be made, so text can still be drawn. The
    // ruby font is simply dropped and made again by RubyFont at the new size.
    if (std::shared_ptr<D3DMessageFont> font = MakeMessageFont(made)) w.font = std::move(font);
    w.rubyFont.reset();
    // A window for which SetMessageFont chose a face of its own keeps it; the others take over the
    // new style.
    if (w.overrideFollowsBase) {
      w.fontOverride = style.Style;
      if (w.fontOverride.LogFont.lfHeight == 0) w.fontOverride.LogFont.lfHeight = h;
    }
  }
}

std::shared_ptr<D3DMessageFont> AdventureServices::RubyFont() {
  MessageWindowRecord& w = Current();
  if (!w.rubyFont) {
    const int p = RubySize(Metrics().h);
    // Ruby text below 10 pixels uses the aliased variant of the face, larger text the normal one.
    FontStyle style = g_fontTable[kFaceMsGothic][p < 10 ? kVariantNormalAliased : kVariantNormal];
    style.LogFont.lfHeight = p;
    w.rubyFont = MakeMessageFont(style);
  }
  return w.rubyFont;
}

// ---- text ----

const FontStyle& AlternativeMessageStyle() { return g_fontTable[kFaceMsPGothic][kVariantNormal]; }

void AdventureServices::ClearPageAndFace() {
  MessageWindowRecord& w = Current();
  w.canvas.Clear();
  ReleasePlane(w.face);
}

void AdventureServices::SetMessageFrame(const std::string& frame, const std::string& back, bool force) {
  MessageWindowRecord& current = Current();
  if (!(force && current.frameName == frame && current.frameAlternate == back)) {
    current.frameName = frame;
    current.frameAlternate = back;
  }
  // Only the current window gets the new names, but both lose their frame, background and geometry
  // and load them again when next needed. The buttons go as well, since they were made from the
  // lower window's frame.
  for (MessageWindowRecord& w : Windows) {
    w.frame.reset();
    ReleasePlane(w.background);
    w.geometry = MessageGeometry{};
    w.geometrySet = false;
    w.point3 = {-1, -1};
  }
  ReleaseButtons();
}

void AdventureServices::SetMessageFont(float scale, int32_t weight, bool italic, bool underline, bool strikeout,
                                       const std::string& face, int32_t red, int32_t green, int32_t blue) {
  MessageWindowRecord& w = Current();
  FontStyle style;
  // With a face name the style starts from the alternative one and the window stops following the
  // message font. Without a name it starts from the message style and follows it again.
  if (!face.empty()) {
    style = AlternativeMessageStyle();
    std::memset(style.LogFont.lfFaceName, 0, sizeof style.LogFont.lfFaceName);
    // A face name longer than the field is cut on a character boundary, never left unterminated.
    const size_t room = sizeof style.LogFont.lfFaceName - 1;
    size_t length = 0;
    // Goes by whole characters, so a two-byte character is never split. With a 32-byte field there
    // is room for 31: after 30 bytes a two-byte character would make 32, so the copy stops at 30.
    // The zeroed rest ends the string.
    while (length < face.size() && length < room) {
      const size_t bytes = CharBytes(face, length);
      if (length + bytes > room) break;
      length += bytes;
    }
    std::memcpy(style.LogFont.lfFaceName, face.data(), length);
    w.overrideFollowsBase = false;
  } else {
    style = MessageStyle.Style;
    w.overrideFollowsBase = true;
  }
  if (weight >= 0) style.LogFont.lfWeight = weight;
  // A scale that is not a number or makes no usable size gives the default height h.
  const double height = std::trunc(double(Metrics().h) * double(scale));
  // Checked while still a double, so a huge value never reaches the cast to int. With h at 24, a
  // scale of 1.5 gives 36, while 0.03 truncates to 0 and falls back to 24.
  if (std::isfinite(height) && height >= 1 && height <= kLargestFontOverride)
    style.LogFont.lfHeight = int32_t(height);
  else
    style.LogFont.lfHeight = Metrics().h;
  w.fontSize = style.LogFont.lfHeight;
  style.LogFont.lfItalic = italic ? 1 : 0;
  style.LogFont.lfUnderline = underline ? 1 : 0;
  style.LogFont.lfStrikeOut = strikeout ? 1 : 0;
  style.OffsetFactor = ReadCommonFontSetting(style.LogFont.lfFaceName, true);
  style.Flags = style.LogFont.lfWeight == AlternativeMessageStyle().LogFont.lfWeight ? font_flag::kDecideFromFont
                                                                                     : kFixedCachedFontFlags;
  w.fontOverride = style;
  // Alpha is always full, and each colour part keeps only its low eight bits, so 300 becomes 44.
  w.textColour = 0xFF000000u | (uint32_t(red) & 0xFF) << 16 | (uint32_t(green) & 0xFF) << 8 | (uint32_t(blue) & 0xFF);
}

// Lays out one line in the current window. For text, `position` and `colour` carry the reading on
// from line to line; the name branch leaves both untouched. The geometry is used as it stands, so
// BeginMessageRender or EnsureMessageWindow must have run before.
bool AdventureServices::PrintMessageLine(const std::string& source, size_t* position, uint32_t* colour, bool isName,
                                        bool firstLine) {
  const int index = CurrentIndex();
  MessageWindowRecord& w = Windows[index];
  const MessageMetrics m = Metrics();
  const double S = AdvScreen().baseScale;
  std::shared_ptr<D3DMessageFont> font = EnsureMessageFont();
  if (!font) return false;
  const int wordOffset = w.canvas.WordOffset();
  // The offset is captured by value because typed glyphs are queued and drawn from later
  // UpdateText calls, when this function's locals are gone.
  MessageDrawFn draw = [wordOffset](int x, int y, const MessageFont* f, uint32_t c, std::string_view t) {
    DrawMessageGlyph(x, y, f, c, t, wordOffset);
  };
  const MessageGeometry& g = w.geometry;
  LineRequest rq;
  rq.Source = source;
  rq.Font = font;
  rq.Draw = draw;
  rq.H = m.h;
  rq.UseRuby = Settings().MsgUseRuby != 0;
  if (isName) {
    const NameRecord& record = FindNameRecord(MainNameRecords(), source);
    const std::string line = FormatNameLine(record.Format, source);
    rq.Source = line;
    rq.Escapes = false;
    rq.BaseColour = record.Colour;
    // Two bytes more than the line holds, so a name of 10 bytes gets a limit of 12 and is not
    // broken.
    rq.ByteLimit = int(line.size()) + 2;
    const LinePlacement at =
        PlaceNameLine(g.Points[1].X, g.Points[1].Y, g.Points[2].Y, m.h, record.Offset, line.size(), g.NameCentred);
    LayoutMessageLine(rq, at.X, at.Y, Text);
    return true;
  }
  // The position must not lie past the end of the source: the proportional branch below takes a
  // substring from it, which throws beyond the end. A finished text is left at size plus one, so
  // the caller has to stop there.
  rq.Position = *position;
  rq.Prefix = LinePrefix(source, *position, firstLine);
  rq.RubyFont = RubyFont();
  rq.BaseColour = (Settings().MsgAlreadyColor && MaySkipCurrentPage()) ? kAlreadyReadColour : w.textColour;
  rq.Colour = *colour;
  // While skipping or running forward by wheel, the line is laid out without the typing delay.
  rq.Typing = !Adv().skippingNow && !IsWheelFastForward();
  rq.PerChar = SecondsPerCharacter(Settings().TextSpeed, Text.PerCharOverride);
  // A closed page counts as -1 and is raised to 0 first, so the next line is number 1; after two
  // lines it is number 3.
  const int lineNumber = std::max(w.linesOnPage, 0) + 1;
  rq.LineNumber = lineNumber;
  const int columns = Text.GetTextColumns();
  // A proportional font needs the coming text itself to find how much fits, while a fixed one gets
  // by with the cell height.
  const int c = font->Proportional()
                    ? ProportionalColumnLimit(columns, m.h, *font, rq.Prefix,
                                              std::string_view(source).substr(*position), GlobalWordSource{})
                    : FixedColumnLimit(columns, m.h, font->CellHeight());
  rq.ByteLimit = LineByteLimit(c, lineNumber);
  LinePlacement at;
  if (Text.HasOriginOverride()) {
    // Places the text by its own origin. At scale 1 with h at 24 the base is 1 and the integer
    // division gives 10, so the first line starts at y 11 plus its line offset.
    const int base = int(1.25 * S);
    at = {base, base + (4 * m.h) / 9 + Text.LineOffset(size_t(lineNumber - 1))};
  } else {
    at = PlaceTextLine(g.Points[2].X, g.Points[2].Y, g.Points[1].Y, m.h, w.faceOnRight && w.face, Text,
                       size_t(lineNumber - 1));
  }
  rq.RubyY = at.Y + int(1.25 * S) - RubySize(m.h);
  const LineResult result = LayoutMessageLine(rq, at.X, at.Y, Text);
  // A font taller than the standard height pushes the following lines down by the difference: 30
  // against 24 adds 6 to the ruby space.
  Text.AddLineAdvance(font->Height() - m.h + m.r);
  w.linesOnPage = lineNumber;
  GrowAutoWait(Text, result.Line.size(), uint32_t(std::max(0, Settings().MsgAutoUnit)),
               Voices->VoiceStartedOnPage || !Settings().MsgAutoNoVoiceToSkip);
  // A line that consumed nothing would never end the text.
  if (rq.Position <= *position) rq.Position = source.size() + 1;
  *position = rq.Position;
  *colour = rq.Colour;
  return result.Allowed;
}

// ---- standing pictures ----

CLayer* AdventureServices::Stand(const std::string& name, int slot, double time, int curve) {
  const AdventureScreen& screen = AdvScreen();
  Stands.View = {int(screen.visual.left), int(screen.visual.top), int(screen.visual.right),
                 int(screen.visual.bottom), screen.baseScale};
  // Pictures whose layers went away (a reset, `_clear`, a finished fade-out) no longer stand.
  auto& pictures = Stands.Pictures;
  pictures.erase(std::remove_if(pictures.begin(), pictures.end(),
                                [](const auto& p) {
                                  LayerEntry* e = FindLayer(p->Name.c_str());
                                  return !e || e->name != p->Name || e->kind != layer_kind::kStanding;
                                }),
                 pictures.end());
  // Copied as strings, because the call below may drop pictures from the list, and their layers
  // can then be found only by name.
  std::vector<std::string> before;
  for (const auto& p : pictures) before.push_back(p->Name);
  const bool instant = !EffectsOn() || Adv().skippingNow || ReplayRunning();
  StandPicture* shown = Stands.Stand(name, slot, time, curve, instant);
  // Whoever left the model leaves the layers.
  for (const std::string& gone : before)
    if (std::none_of(pictures.begin(), pictures.end(), [&](const auto& p) { return p->Name == gone; }))
      RemoveLayers(gone.c_str());
  for (const auto& p : pictures) {
    CLayer* layer = FindPlaneLayer(p->Name.c_str());
    if (!layer) continue;
    // A picture without effects jumps to its place at once. One whose list begins with an alpha
    // effect is also placed first, further down, so that it fades in where it stands. For other
    // kinds the position is left to the effect.
    if (p.get() == shown && p->Effects.empty()) {
      layer->X = float(p->X), layer->Y = float(p->Y);
      layer->ScaleX = layer->ScaleY = float(p->Scale);
      layer->layerScale = float(screen.baseScale);
      layer->Flags |= D3DPlane::kPositionDirty;
    }
    // Set for every standing picture, not just the one asked for, since a new arrival can change
    // the order of the rest.
    if (LayerEntry* entry = FindLayerOfPlane(layer)) entry->priority = p->Priority;
    if (!p->Effects.empty()) {
      if (p.get() == shown && p->Effects.front().Kind == stand_effect::kAlpha) {
        layer->X = float(p->X), layer->Y = float(p->Y);
        layer->ScaleX = layer->ScaleY = float(p->Scale);
        layer->layerScale = float(screen.baseScale);
        layer->Flags |= D3DPlane::kPositionDirty;
      }
      // The picture's own list goes through the pending list; the script's `_effect` entries stay.
      const std::vector<EffectEntry> scriptPending = PendingEffects();
      ClearPendingEffects();
      for (const StandEffect& e : p->Effects) PendingEffects().push_back(StandEntry(e));
      ApplyEffects(*layer, 0);
      PendingEffects() = scriptPending;
      // Emptied once the effects have been handed to the layer, or the next call would start them
      // again.
      p->Effects.clear();
    }
  }
  CurrentLayerName() = name;
  return shown ? FindPlaneLayer(shown->Name.c_str()) : nullptr;
}

void AdventureServices::ShowFace(const std::string& name) {
  const int index = CurrentIndex();
  MessageWindowRecord& w = Windows[index];
  // Released before anything can fail, so an empty name, "*", a refused path or a failed load
  // leaves the window without a face.
  ReleasePlane(w.face);
  if (name.empty() || name[0] == '*') return;
  std::string checked;
  if (!JoinNameUnderFolder("face\\", name, checked, "ShowFace")) return;
  const bool right = GetSystemFlag(18);
  D3DPlane* plane = nullptr;
  HRESULT loaded = E_FAIL;
  {
    StandCacheScope cache;
    loaded = CreatePlaneFromFile(GetFilePath(file_kind::kBitmap, checked.c_str()), &plane, true,
                                 right ? D3DPlane::kMirrored : 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
  }
  if (FAILED(loaded)) {
    ReleasePlane(plane);
    return;
  }
  const AdventureScreen& screen = AdvScreen();
  plane->ScaleX = plane->ScaleY = float(screen.baseScale);
  plane->Filter = screen.baseScale == 1.0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  // The centre is put on the picture's lower corner: the right one for a mirrored face on the
  // right, the left one otherwise.
  plane->CenterX = right ? float(plane->Width) : 0.0f;
  plane->CenterY = float(plane->Height);
  const StandView view{int(screen.visual.left), int(screen.visual.top), int(screen.visual.right),
                       int(screen.visual.bottom), screen.baseScale};
  const FacePlacement rest = PlaceFace(view, index, right, Metrics().h);
  plane->X = float(rest.X), plane->Y = float(rest.Y);
  plane->Transform(true);
  w.face = plane;
  w.faceOnRight = right;
}

// ---- voices and sounds ----

void AdventureServices::LoadVoiceSettings() {
  Voices->LoadVoiceSettings();
  // Has to follow the load, so that the program's own setting replaces whatever was loaded for
  // VoicePower.
  Voices->VoicePower = Settings().VoicePower != 0;
  SetVoiceSettings(Voices);
}

bool AdventureServices::PlayVoice(const std::string& name) {
  std::string checked;
  if (!JoinNameUnderFolder("", name, checked, "PlayVoice")) return false;
  Voices->Skipping = Adv().skippingNow;
  // Shifts the level to an attenuation: 10000 becomes 0 and 5000 becomes -5000. At a level of 0
  // the voice is also switched off. Both are set on each call, so a changed level counts from the
  // next voice on.
  Voices->VoiceVolume = g_voiceLevel - 10000;
  Voices->VoiceEnabled = g_voiceLevel > 0;
  const bool played = Voices->PlayVoice(checked);
  // A voice that really started clears the waits left by the one before it; a failed start leaves
  // them running.
  if (played) {
    VoiceWait = 0;
    Adv().waitMilliseconds = 0;
  }
  return played;
}

double AdventureServices::GetVoiceTime(const std::string& name) {
  std::string checked;
  // An empty name skips the path check and is passed on empty, while a refused name gives 0.
  if (!name.empty() && !JoinNameUnderFolder("", name, checked, "GetVoiceTime")) return 0;
  Voices->Skipping = Adv().skippingNow;
  return Voices->GetVoiceTime(checked);
}

void AdventureServices::StopAdventureSounds() {
  // Dropping the table's references alone would leave the device playing the looping buffers.
  for (auto& [index, sound] : Sounds)
    if (sound) sound->Destroy();
  Sounds.clear();
}

// ---- drawing ----

void AdventureServices::DrawWindow(int window, bool* drawn) {
  MessageWindowRecord& w = Windows[window];
  const AdventureScreen& screen = AdvScreen();
  const double S = screen.baseScale;
  const float f = std::clamp(States.FadeFraction(window), 0.0f, 1.0f);
  // The background plane, made once from the frame alternate's picture.
  if (w.frameAlternate == "*") {
    ReleasePlane(w.background);
  } else if (!w.background) {
    const std::string file = w.frameAlternate.empty() ? "MsgBack.png" : w.frameAlternate;
    std::string checked;
    D3DPlane* plane = nullptr;
    if (JoinNameUnderFolder("", file, checked, "DrawMessageWindow") &&
        FindFile(GetFilePath(file_kind::kBitmap, checked.c_str())) &&
        FAILED(CreatePlaneFromFile(GetFilePath(file_kind::kBitmap, checked.c_str()), &plane, true, 0,
                                   D3DFMT_UNKNOWN, D3DPOOL_MANAGED)))
      ReleasePlane(plane);
    // Without the picture the band is drawn in the window colour alone.
    if (!plane) plane = D3DPlaneList().Create<D3DPlane>();
    plane->SetName(window == kUpperWindow ? "UpperMSG BACK" : "MSG BACK");
    w.background = plane;
  }
  if (!w.geometrySet) ComputeGeometry(w, window);
  if (w.background) {
    // The band is built again on each draw, because its colours follow the fade and its shape the
    // geometry, and either may have changed since the last frame.
    const MessageFadeColours fade = FadeColours(WindowColour, f);
    std::vector<PlaneVertex> vertices;
    for (const BandVertex& v : MessageBandVertices(w.geometry, View(), fade.Background))
      vertices.push_back({v.X, v.Y, 0.0f, 1.0f, v.Colour, 0.0f, 0.0f});
    w.background->X = w.background->Y = 0;
    w.background->ScaleX = w.background->ScaleY = 1.0f;
    w.background->CreateVB(D3DPT_TRIANGLESTRIP, D3DPlane::kFVF1, vertices.data(), uint32_t(vertices.size()), 0,
                           D3DPOOL_MANAGED);
    w.background->Filter = S == 1.0 ? 1 : 2;
  }
  const bool both = States.BothWindows;
  if ((w.linesOnPage > 0 || both) && w.canvas.Texture()) {
    if (w.background) w.background->Draw(true);
    // EnsureMessageWindow works on the current window, so flag 17 is turned to this one for the
    // call and then put back. Otherwise later text would go to the wrong window.
    const int saved = GetSystemFlag(17);
    if (saved != window) SetSystemFlag(17, window);
    const bool framed = EnsureMessageWindow();
    if (saved != window) SetSystemFlag(17, saved);
    if (framed && w.frame) {
      // The fade fraction is 0 for a window fully there and 1 for one fully gone, so 0.5 gives an
      // alpha of 127. With both windows in use a frame at 0 is not drawn at all.
      const int alpha = std::clamp(int((1.0f - f) * 255), 0, 255);
      if (!(alpha == 0 && both)) {
        w.frame->Color = (uint32_t(alpha) << 24) | 0x00FFFFFF;
        w.frame->Draw(true);
      }
    }
    *drawn = true;
  }
}

void AdventureServices::DrawText(int window) {
  MessageWindowRecord& w = Windows[window];
  const float f = std::clamp(States.FadeFraction(window), 0.0f, 1.0f);
  IDirect3DDevice9* device = D3dapp ? D3dapp->Device.get() : nullptr;
  if (!device) return;
  // Text is smoothed only while a fade is running; at rest, point sampling keeps the glyphs'
  // pixels sharp.
  const uint32_t filter = States.FadeLeft > 0 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  MessageFadeColours fade = FadeColours(WindowColour, f);
  w.canvas.Draw(fade);
  // A page enters the backlog from the draw, and only from a window whose state is shown, so text
  // in a hidden window is not recorded here.
  if (States.State[window] == kWindowShown) EnterPageInBacklog(window);
}

void AdventureServices::DrawWindows() {
  AdventureState& s = Adv();
  SyncStates();
  // 2. Backlog, buttons' enables and the mode display.
  DrawBacklog();
  ShowModes();
  ShowModeIcon(s.autoMode || s.skippingNow);
  // 3. Window states, then the other window and the current one.
  if (IDirect3DDevice9* device = D3dapp ? D3dapp->Device.get() : nullptr) {
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_FOGENABLE, 0);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  }
  const int current = States.Current, other = 1 - current;
  bool drawn[2] = {false, false};
  // The other window goes first, so the current one lies on top where they overlap. Faces,
  // buttons, text, balloon and icon follow in separate passes and so cover the bands of both.
  for (int window : {other, current}) DrawWindow(window, &drawn[window]);
  auto shows = [&](int window) {
    // With both windows in use, a window counts when DrawWindow really drew it; otherwise an open
    // page is enough. Either way it needs a canvas.
    return (States.BothWindows ? drawn[window] : Windows[window].linesOnPage > 0) && Windows[window].canvas.Texture();
  };
  // 4. Faces.
  for (int window : {other, current}) {
    MessageWindowRecord& w = Windows[window];
    if (!shows(window) || !w.face) continue;
    // The face slides out of the screen edge as its window fades out, and back in.
    const AdventureScreen& screen = AdvScreen();
    const StandView view{int(screen.visual.left), int(screen.visual.top), int(screen.visual.right),
                         int(screen.visual.bottom), screen.baseScale};
    // The resting place is worked out afresh and the slide is measured from it, so the offset does
    // not add up from frame to frame.
    const FacePlacement rest = PlaceFace(view, window, w.faceOnRight, Metrics().h);
    const FacePlacement now = SlideFace(rest, view, w.faceOnRight, w.face->Width, States.FadeFraction(window));
    w.face->X = float(now.X), w.face->Y = float(now.Y);
    SetPlaneAlpha(*w.face, now.Alpha);
    w.face->Transform(true);
    if (IDirect3DDevice9* device = D3dapp ? D3dapp->Device.get() : nullptr) {
      device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
      device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    w.face->Draw(true);
  }
  // 5. Buttons.
  if (drawn[0] || drawn[1]) DrawButtons(1.0f - std::clamp(States.FadeFraction(current), 0.0f, 1.0f));
  // 6. Text.
  for (int window : {other, current})
    if (shows(window)) DrawText(window);
  // 7. The balloon.
  if (DrawBalloon() && s.pendingAnimations > 0) --s.pendingAnimations;
  // 8. The click-wait icon.
  if (IDirect3DDevice9* device = D3dapp ? D3dapp->Device.get() : nullptr) {
    // Earlier passes may have left another blend mode behind, so normal alpha blending is set
    // again for the icon.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }
  DrawClickWaitIcon();
}

// ---- loading and the report ----

const uint8_t* LoadScriptData(const uint8_t* block, size_t available) {
  // Nothing else is touched when the block is refused: sound, flags and music change only after
  // the variables have been loaded. The caller gets null in that case and the start of the next
  // block otherwise.
  if (!block || !LoadScriptVars(ScriptVars(), block, available)) {
    LogPrintf("%s:%s: error. Script::SetData", "script", "LoadScriptData");
    return nullptr;
  }
  // The block's own size field tells where the next block begins.
  const uint32_t size = uint32_t(block[8]) | uint32_t(block[9]) << 8 | uint32_t(block[10]) << 16 |
                        uint32_t(block[11]) << 24;
  AdvSeams().PlaySoundEffect("se001", 0);
  for (int n : {0, 1, 2}) SetSystemFlag(n, 1);
  AdvSeams().StopMusic();
  AdvSeams().SetMusicStartMark();
  SetSystemFlag(13, 0);
  // A size larger than what is left moves only to the end of the data: 5000 with 3000 available
  // moves 3000.
  return block + std::min<size_t>(size, available);
}

void DumpAdventureInfo() {
  const std::string dashes(44, '-');
  AdventureSeams::SavePointHeader header;
  // The header starts out with defaults, so the caption can be logged even when there is no save
  // point; the other fields are logged only if one was found.
  const bool have = AdvSeams().CurrentSavePointHeader(&header);
  LogPrintf("%s", "");
  LogPrintf("AutoSave   : %s", header.caption.c_str());
  LogPrintf("%s", dashes.c_str());
  if (have) {
    LogPrintf("size       : %u", header.size);
    LogPrintf("version    : %u", header.version);
    LogPrintf("ProductVer : %u.%u.%u", 0u, 0u, header.productVersion);
    LogPrintf("ProductName: %s", header.productName.c_str());
    LogPrintf("filename   : %s", LoggedPath(header.fileName));
    LogPrintf("label      : %s", header.label.c_str());
  }
  LogPrintf("%s", "");
  unsigned frames = 0;
  while (GetScriptFrameName(frames)) ++frames;
  LogPrintf("ProcessStack: %d", int(ProcessCount()));
  LogPrintf("ScriptStack: %d", int(frames));
  LogPrintf("%s", dashes.c_str());
  std::string indent;
  unsigned frame = 0;
  // Walks from the bottom of the stack to the top, as depth 0 is the top: with three processes it
  // visits 2, 1 and 0. The indent grows with each one, so a process is listed under the one it
  // runs on.
  for (size_t depth = ProcessCount(); depth-- > 0;) {
    CProcess* p = GetProcessAt(depth);
    if (!p) continue;
    // Script frames are paired with "Script" processes in order, frame 0 with the lowest. Only the
    // last frame gets a label, because GetCurrentScriptLabel knows just the running one.
    if (p->name == "Script" && frame < frames) {
      const char* file = GetScriptFrameName(frame);
      const char* label = frame + 1 == frames ? GetCurrentScriptLabel() : "";
      LogPrintf("%s|- %s \"%s\" [%s]", indent.c_str(), p->name.c_str(), LoggedPath(file), label ? label : "");
      ++frame;
    } else {
      LogPrintf("%s|- %s", indent.c_str(), p->name.c_str());
    }
    indent += "  ";
  }
  LogPrintf("%s", "");
  LogPrintf("ScreenInfo");
  LogPrintf("%s", dashes.c_str());
  AdvSeams().ReportBacklog();
  // The items of the shown list menu (a choice waiting for the player).
  for (const std::shared_ptr<CListMenu>& menu : CListMenu::Menus()) {
    // Hidden menus are passed over, and the loop stops after the first visible one.
    if (!menu || (menu->style & list_style::kHidden)) continue;
    LogPrintf("<select>");
    for (const CListMenuItem& item : menu->items) LogPrintf("%s", item.text.c_str());
    break;
  }
  LogPrintf("%s", "");
}
