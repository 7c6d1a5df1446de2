// The reading comforts joined to the rest of the adventure: the seams of the
// services object that the backlog, buttons, mode icon and thumbnail answer,
// and the neighbours those modules ask about (windows, links, voices, menus).

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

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
#include "app/Cursor.h"
#include "app/Process.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DFont.h"
#include "app/dx/DIApplication.h"
#include "engine/Sprite.h"
#include "engine/VoiceSetting.h"
#include "menu/ListMenu.h"
#include "menu/ListMenuModule.h"
#include "platform/win32/Message.h"
#include "platform/win32/WindowEvents.h"

namespace {

// The eight button sprites the lower window's frame was copied into.
std::shared_ptr<ISprite> g_buttons[kButtonCount];
// The click-wait icon the mode animation was last given (the services remake it on a reset).
std::weak_ptr<ISprite> g_modeIconSprite;
bool g_modeIconInstalled = false;
double g_frameTime = 0;

// How the buttons last moved the pointer: 0 none, 1 placed, 2 gliding.
int g_pointerMoveState = 0;

// The list menus the open backlog hid, in the order they were hidden.
std::vector<std::weak_ptr<CListMenu>> g_hiddenMenus;

// Fonts of backlog entries whose style is not the window's: few styles occur, and
// making a font every frame would be slow, so the last four are kept while the
// backlog is open. They are dropped when it closes, so no reference outlives the
// font list; the list itself is never destroyed, as the fonts may be gone at exit.
constexpr size_t kStyleFontLimit = 4;
struct StyleFont {
  FontStyle style;
  std::shared_ptr<const MessageFont> font;
};
std::vector<StyleFont>& StyleFonts() {  // most recent last
  static auto* fonts = new std::vector<StyleFont>;
  return *fonts;
}

bool SameStyle(const FontStyle& a, const FontStyle& b) {
  const win32::LOGFONTA &x = a.LogFont, &y = b.LogFont;
  return x.lfHeight == y.lfHeight && x.lfWidth == y.lfWidth && x.lfEscapement == y.lfEscapement &&
         x.lfOrientation == y.lfOrientation && x.lfWeight == y.lfWeight && x.lfItalic == y.lfItalic &&
         x.lfUnderline == y.lfUnderline && x.lfStrikeOut == y.lfStrikeOut && x.lfCharSet == y.lfCharSet &&
         x.lfOutPrecision == y.lfOutPrecision && x.lfClipPrecision == y.lfClipPrecision &&
         x.lfQuality == y.lfQuality && x.lfPitchAndFamily == y.lfPitchAndFamily &&
         std::strncmp(x.lfFaceName, y.lfFaceName, sizeof x.lfFaceName) == 0 &&
         a.OffsetFactor == b.OffsetFactor && a.Flags == b.Flags;
}

std::shared_ptr<const MessageFont> StyleFontFor(const FontStyle& style) {
  std::vector<StyleFont>& fonts = StyleFonts();
  for (auto it = fonts.begin(); it != fonts.end(); ++it) {
    if (!SameStyle(it->style, style)) continue;
    StyleFont hit = *it;
    fonts.erase(it);
    fonts.push_back(hit);
    return hit.font;
  }
  FontStyle copy = style;
  D3DFont* made = nullptr;
  if (FAILED(GetFont(&made, &copy, 0)) || !made) return nullptr;
  auto font = std::make_shared<D3DMessageFont>(made);
  // The closing fade draws a few frames more; those fonts are not kept.
  if (!IsBacklogShown()) return font;
  if (fonts.size() >= kStyleFontLimit) fonts.erase(fonts.begin());
  fonts.push_back({style, font});
  return font;
}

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

  FontStyle WindowFontStyle() override {
    AdventureServices* s = AdvServices();
    return s ? s->Current().fontOverride : FontStyle{};
  }
  // The bar sits above or below the lower window's text: its last line's bottom.
  int LowerWindowTextBottom() override {
    AdventureServices* s = AdvServices();
    if (!s) return ReadingSeams::LowerWindowTextBottom();
    const MessageWindowRecord& w = s->Windows[kLowerWindow];
    const MessageMetrics m = s->Metrics();
    const MessageGeometry g = w.geometrySet ? w.geometry : ComputeMessageGeometry(kLowerWindow, s->View(), m);
    return g.Points[2].Y + m.r;
  }

  void HideListMenusForBacklog() override {
    g_hiddenMenus.clear();
    // Deactivating passes the activation on, so each round hides the next shown menu.
    while (CListMenu* active = CListMenu::Active()) {
      if (active->style & list_style::kHidden) break;
      active->style |= list_style::kHidden;
      g_hiddenMenus.push_back(KeepListMenu(active));
      active->Deactivate();
    }
  }
  void RestoreListMenusAfterBacklog() override {
    CListMenu* last = nullptr;
    for (const std::weak_ptr<CListMenu>& kept : g_hiddenMenus) {
      std::shared_ptr<CListMenu> menu = kept.lock();
      if (!menu || !CListMenu::Exists(menu.get())) continue;
      menu->style &= ~list_style::kHidden;
      last = menu.get();
    }
    g_hiddenMenus.clear();
    if (last) last->Activate();
    // The backlog's style fonts are made again when it next opens.
    StyleFonts().clear();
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
  int VoiceLevel() override { return g_voiceLevel; }
  void StopVoicesBeforeNextVoice() override {
    AdventureServices* s = AdvServices();
    if (s && s->Voices) s->Voices->StopBeforeNextVoice = true;
  }

  // Null asks for the current window's font; an entry made with the window's style shares it.
  std::shared_ptr<const MessageFont> BacklogFont(const FontStyle* style) override {
    AdventureServices* s = AdvServices();
    if (!s) return nullptr;
    if (!style || SameStyle(*style, s->Current().fontOverride)) return s->EnsureMessageFont();
    return StyleFontFor(*style);
  }
  std::shared_ptr<const MessageFont> BacklogRubyFont() override {
    AdventureServices* s = AdvServices();
    return s ? s->RubyFont() : nullptr;
  }

  // A glide leaves the pointer where it is and lets the frame step's cursor move carry it there.
  bool MovePointer(int x, int y, bool glide) override {
    if (glide) {
      g_cursorTargetX = x;
      g_cursorTargetY = y;
    } else {
      GetCursorPointer().MoveTo(win32::POINT{x, y});
      g_cursorTargetX = g_cursorTargetY = -1;
    }
    const AdventureScreen& screen = AdvScreen();
    return x >= 0 && y >= 0 && uint32_t(x) < screen.width && uint32_t(y) < screen.height;
  }
  int PointerMoveState() override { return g_pointerMoveState; }
  void SetPointerMoveState(int state) override { g_pointerMoveState = state; }
  void PostMouseMove() override {
    if (!g_mainWindow) return;
    const win32::POINT at = GetCursorPointer().Position();
    const uint32_t packed = (uint32_t(uint16_t(at.y)) << 16) | uint16_t(at.x);
    win32::PostMessage(g_mainWindow, win32::WM_MOUSEMOVE, 0, win32::LPARAM(packed));
  }
  void ResetMouseButtons() override {
    if (DIapp) DIapp->ResetMouseButtons();
  }

  int MessageFontSize() override {
    AdventureServices* s = AdvServices();
    // At the picture's scale, as the window's own font is made.
    return s ? s->Metrics().F : 24;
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
  // The message window's reset drops its font caches; the backlog's go with them.
  StyleFonts().clear();
  SetButtonSprites(nullptr);
  for (std::shared_ptr<ISprite>& b : g_buttons) b.reset();
}

void InstallReadingLinks() {
  SetReadingSeams(&g_links);
  g_hiddenMenus.clear();
  StyleFonts().clear();
  g_pointerMoveState = 0;
  g_modeIconSprite.reset();
  g_modeIconInstalled = false;
  GetFrameServices().snapshot = std::make_shared<AdventureFrameSnapshot>();
  StartReadingComforts();
}
