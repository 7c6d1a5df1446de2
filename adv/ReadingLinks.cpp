// The reading comforts joined to the rest of the adventure: the seams of the
// services object that the backlog, buttons, mode icon and thumbnail answer,
// and the neighbours those modules ask about (windows, links, voices, menus).

#include <algorithm>
#include <memory>

#include "adv/AdventureServices.h"
#include "adv/AutoSkip.h"
#include "adv/Backlog.h"
#include "adv/CommandSeams.h"
#include "adv/LinkAreas.h"
#include "adv/MessageButtons.h"
#include "adv/ReadingComforts.h"
#include "adv/ReadingSeams.h"
#include "adv/SaveReplay.h"
#include "adv/SaveThumbnail.h"
#include "app/FrameServices.h"
#include "app/Process.h"
#include "engine/Sprite.h"

namespace {

// The eight button sprites the lower window's frame was copied into.
std::shared_ptr<ISprite> g_buttons[kButtonCount];
// The click-wait icon the mode animation was last given (the services remake it on a reset).
std::weak_ptr<ISprite> g_modeIconSprite;
bool g_modeIconInstalled = false;
double g_frameTime = 0;

class ReadingLinks : public ReadingSeams {
 public:
  void PlaySoundEffect(const char* name) override {
    if (AdventureServices* s = AdvServices()) s->PlaySoundEffect(name ? name : "", 0);
  }
  bool ScriptOnTop() override {
    const CProcess* top = GetProcessAt(0);
    return top && top->name == "Script";
  }
  // The button's sound tells the player whether the run ahead could start.
  bool SkipToNextChoice() override {
    if (!CmdSeams().HasScriptRunner() || !CanSkipToChoice()) return false;
    ::SkipToNextChoice();
    return true;
  }
  bool MoviePlaying() override { return AdvSeams().MoviePlaying(); }
  bool SystemMenuOpen() override { return AdvSeams().SystemMenuOpen(); }
  bool AllListMenusHidden() override { return AdvSeams().AllListMenusHidden(); }

  bool CurrentWindowShown() override {
    AdventureServices* s = AdvServices();
    return s && s->States.State[s->States.Current] == kWindowShown;
  }
  bool WindowInteractive() override {
    AdventureServices* s = AdvServices();
    return s && s->IsMessageWindowInteractive();
  }
  bool WindowShown(int window) override {
    AdventureServices* s = AdvServices();
    return s && window >= 0 && window < 2 && s->States.State[window] == kWindowShown;
  }
  // The services show and hide the current window; the buttons only ever ask for that one.
  void ShowWindow(int window) override {
    AdventureServices* s = AdvServices();
    if (s && window == s->CurrentIndex()) s->ShowMessageWindow(false);
  }
  void HideWindow(int window) override {
    AdventureServices* s = AdvServices();
    if (s && window == s->CurrentIndex()) s->HideMessageWindow(false);
  }
  bool ClickWaitIconShown() override {
    AdventureServices* s = AdvServices();
    return s && s->Icon && (s->Icon->Flags & SPRITE_VISIBLE);
  }
  void SetClickWaitIconVisible(bool shown) override {
    if (AdventureServices* s = AdvServices()) s->SetClickWaitIconVisible(shown);
  }

  bool LinkAreasExist() override { return !Links().links.empty(); }
  bool LinkWaitActive() override { return LinksActive(); }
  bool LinkHovered() override { return Links().hovered >= 0; }
  void UnhoverLink() override { HoverLinks(kNoLinkPointer, kNoLinkPointer); }

  bool VoicesPlaying() override { return AdvSeams().IsVoicePlaying(); }
  void StopVoices() override { AdvSeams().StopVoices(); }
  int VoiceVolume(const std::string& name) override {
    AdventureServices* s = AdvServices();
    if (!s || !s->Voices) return 0;
    return int(uint32_t(s->Voices->GetVoiceSetting(name.c_str(), false)) & kVoiceVolumeMask);
  }
  void PlayVoice(const std::string& name) override {
    if (AdventureServices* s = AdvServices()) s->PlayVoice(name);
  }

  int MessageFontSize() override {
    AdventureServices* s = AdvServices();
    return s ? s->MessageStyle.Size : 24;
  }
};

ReadingLinks g_links;

// The click-wait icon carries the auto/skip animation; the services make it lazily and remake it after a
// reset, so the mode icon follows whichever sprite is current.
void FollowClickWaitIcon() {
  AdventureServices* s = AdvServices();
  std::shared_ptr<ISprite> icon = s ? s->Icon : nullptr;
  if (g_modeIconInstalled && g_modeIconSprite.lock() == icon) return;
  g_modeIconSprite = icon;
  g_modeIconInstalled = true;
  SetModeIconSprite(icon ? MakeSpriteModeIcon(icon) : nullptr);
}

}  // namespace

bool ReadingAdventureSeams::BacklogAndButtonInput(double dt, bool consumed) {
  return UpdateReadingComforts(dt, consumed, true);
}
// The bar's slide runs inside the button step above; while the input latch holds that step is not taken,
// so the slide alone runs here.
void ReadingAdventureSeams::UpdateButtonBarAutoHide() {
  if (Adv().inputLatch) UpdateReadingComforts(g_frameTime, false, false);
}
void SetReadingFrameTime(double dt) { g_frameTime = dt; }
void ReadingAdventureSeams::DrawBacklog() { ::DrawBacklog(); }

void ReadingAdventureSeams::DrawButtons(float alpha) {
  const double v = std::clamp(ButtonBar().visibility, 0.0, 1.0);
  const int a = std::clamp(int(double(alpha) * v * 255.0), 0, 255);
  for (int i = kButtonCount - 1; i >= 0; --i) {
    ISprite* b = g_buttons[i].get();
    if (!b) continue;
    b->Color = (uint32_t(a) << 24) | (b->Color & 0x00FFFFFFu);
    b->Draw(true);
  }
}

void ReadingAdventureSeams::ShowModeIcon(bool) { FollowClickWaitIcon(); }
bool ReadingAdventureSeams::IsWheelFastForward() { return ::IsWheelFastForward(CurrentReadingInput()); }
void ReadingAdventureSeams::MoveCursorOffButtonBar() {
  const ReadingInput& in = CurrentReadingInput();
  bool inside = false;
  ::MoveCursorOffButtonBar(in.pointerX, in.pointerY, &inside);
}
// Called each frame the window is shown: the page built by the commands becomes an entry once; the empty
// entry left behind is dropped by the commit.
void ReadingAdventureSeams::EnterPageInBacklog(int) { BacklogCommit(); }
void ReadingAdventureSeams::UpdateSaveThumbnail() { CheckSnapshotCalm(); }
void ReadingAdventureSeams::ResetRecords() { ResetReadingComforts(); }

void ReadingAdventureSeams::MakeButtons(ISprite& frame) {
  for (std::shared_ptr<ISprite>& b : g_buttons) {
    b = std::make_shared<ISprite>();
    // Copies of the frame's drawing state, each keeping the fresh serial number it was made with.
    const uint64_t serial = b->Serial;
    b->CopyState(frame);
    b->Serial = serial;
    b->Managed = 1;
  }
  SetButtonSprites(MakeButtonSprites(g_buttons));
  PlaceButtonBar();
}

void ReadingAdventureSeams::ReleaseButtons() {
  SetButtonSprites(nullptr);
  for (std::shared_ptr<ISprite>& b : g_buttons) b.reset();
}

void InstallReadingLinks() {
  SetReadingSeams(&g_links);
  g_modeIconSprite.reset();
  g_modeIconInstalled = false;
  GetFrameServices().snapshot = std::make_shared<AdventureFrameSnapshot>();
  StartReadingComforts();
}
