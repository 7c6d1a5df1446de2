/*
 * Turns script calls into changes of the shared adventure state and requests to the command seams.
 * Message texts are queued first and printed only when a page or a selection flushes them, so the
 * speaker name has to be set before that flush. A choice menu grows by one item per ParamCommand,
 * is activated by SelectCommand, and answers through ChoiceCallback, which writes the script
 * variables Result and Code and records the pick. During a replay, music requests are only noted,
 * timed waits shrink to zero and selections are answered from the recorded choices.
 */
#include "adv/ScriptCommands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "adv/AdventureState.h"
#include "adv/AutoSkip.h"
#include "adv/Backlog.h"
#include "adv/CommandSeams.h"
#include "adv/Layer.h"
#include "adv/MessageTextLayout.h"
#include "adv/SaveReplay.h"
#include "adv/VariableWatch.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/Log.h"
#include "foundation/NamePath.h"
#include "foundation/StringCast.h"
#include "menu/ListMenu.h"
#include "platform/win32/Files.h"
#include "script/LayerCommand.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"

namespace {

// Text colour ParamCommand gives to items marked '*' or '@'; other items stay 0xFFFFFFFF.
constexpr uint32_t kUnavailableColor = 0xFF0090FF;
/// With "LimitDifferenceCG" on, difference pictures at or beyond this offset are left out.
constexpr int32_t kDifferenceLimit = 512;
constexpr uint32_t kAskNegative = 0x7F01, kAskPositive = 0x7F00;

// Shared by the choice commands and the menu callback. x and y serve one menu: TakeChoiceMenu
// moves them to menuX and menuY and sets them back to 0.5. The colour stays for later menus until
// it is set again, a menu cannot be created, or the commands are reset.
struct ChoiceState {
  std::shared_ptr<CListMenu> building;
  float x = 0.5f, y = 0.5f;          ///< for the next menu
  float menuX = 0.5f, menuY = 0.5f;  ///< of the menu being built
  uint32_t color = 0xFFFFFFFF;
  int32_t number = 0;
  bool cancelAllowed = false;
};
ChoiceState& Choice() {
  static ChoiceState state;
  return state;
}

// Fallback queues, used when the seams offer no window record; the index is the window, 0 or 1.
std::array<std::vector<std::string>, 2>& Pending() {
  static std::array<std::vector<std::string>, 2> texts;
  return texts;
}
std::array<std::string, 2>& Names() {
  static std::array<std::string, 2> names;
  return names;
}
// While true, PlayMusicCommand starts a number even if "MusicNo" already holds it. The next start
// outside a replay clears it, so one mark forces one start.
bool& MusicStartMark() {
  static bool mark = false;
  return mark;
}

// A std::string must not be built from a null pointer, so a missing script argument becomes an
// empty string here.
std::string Text(const char* text) { return text ? text : ""; }

// Scales the percentage by the level, then shifts the result down by 10000. With a level of 10000,
// 100 percent gives 0 and 50 percent gives -5000. The product is taken in 64 bits so that it
// cannot overflow before the division.
int32_t SoundEffectVolume(int32_t percent) {
  return int32_t(int64_t(percent) * AdvSettings().soundEffectLevel / 100) - 10000;
}

void SwitchModesOffUnlessLowCancel() {
  if (AdvSettings().msgSkipLowCancel) return;
  Adv().skipMode = Adv().skippingNow = Adv().autoMode = false;
}

void ChoiceDone(CListMenu* menu, int32_t result, int32_t code, const std::string& backlogText, const char* sound) {
  SetScriptVar("Result", result);
  SetScriptVar("Code", code);
  RecordChoice(result, code);
  CmdSeams().AddBacklogEntry(backlogText, sjis("選択"));
  CmdSeams().PlaySoundEffect(sound);
  CListMenu::Delete(menu);
}

int ChoiceCallback(CListMenu* menu, int code, intptr_t argument, void*) {
  CommandSeams& seams = CmdSeams();
  switch (code) {
    case list_notify::kDecide: {
      // An index outside the item list is reported as not handled and leaves the menu and the
      // script variables untouched.
      if (argument < 0 || size_t(argument) >= menu->items.size()) return 0;
      const CListMenuItem& item = menu->items[size_t(argument)];
      seams.RecordChosenOption(seams.TopScriptPath(), Choice().number, item.value);
      const std::string text = item.text;
      const int32_t value = item.value;
      // Result is the item's position and Code its value: with codes 10, 20 and 30, picking the
      // second item gives Result 1 and Code 20. The same pair is recorded, so a replay can answer
      // this choice without a menu.
      SetScriptVar("Result", int32_t(argument));
      SetScriptVar("Code", value);
      RecordChoice(int32_t(argument), value);
      if (!text.empty()) seams.AddBacklogEntry(text, sjis("選択"));
      seams.PlaySoundEffect("se001");
      CListMenu::Delete(menu);
      return 1;
    }
    case list_notify::kCancel:
      // Counts as handled, but nothing is written and the menu is not deleted, so the choice still
      // has to be made.
      if (!Choice().cancelAllowed) return 1;
      ChoiceDone(menu, -1, -1, sjis("キャンセル"), "se002");
      Adv().wheelAccumulator = 0;
      seams.ResetMouseButtons();
      return 1;
    case list_notify::kDestroyed:
      Adv().choiceMenuOpen = false;
      // A count of -1 means the page has no lines yet, so AppendMessageText starts the automatic
      // wait afresh for the next text.
      seams.SetLinesOnPage(CurrentMessageWindow(), -1);
      // The comparison matters because a newer menu may already be under construction when an
      // older one is destroyed; that newer one must be kept.
      if (Choice().building.get() == menu) Choice().building.reset();
      Adv().wheelAccumulator = 0;
      seams.ResetMouseButtons();
      SpeakerName(CurrentMessageWindow()).clear();
      return 1;
    default:
      return 0;
  }
}

/// The menu being built, made when there is none.
CListMenu* TakeChoiceMenu() {
  ChoiceState& c = Choice();
  // The shared pointer can outlast the menu's place in CListMenu, so Exists is asked before the
  // menu is reused.
  if (c.building && CListMenu::Exists(c.building.get())) return c.building.get();
  // A line is 1.2 times the font size: size 20 gives 24. LayOutChoiceMenu uses the same formula,
  // and the two must agree for the height to fit whole lines.
  const int32_t line = int32_t(CmdSeams().MessageFontSize() * 1.2);
  c.building = CListMenu::Create(kListMenuAuto, kListMenuAuto, kListMenuAuto, kListMenuAuto, line, ChoiceCallback,
                                 nullptr, 0);
  // Colour and placement go back to their defaults, so settings meant for the failed menu do not
  // reach the next one.
  if (!c.building) {
    c.color = 0xFFFFFFFF;
    c.x = c.y = 0.5f;
    return nullptr;
  }
  c.building->frameColor = c.color;
  c.building->xSetting = c.building->ySetting = kListMenuAuto;
  // The placement is the menu's own; the next menu is centred again unless the script says otherwise.
  c.menuX = c.x, c.menuY = c.y;
  c.x = c.y = 0.5f;
  CmdSeams().SetClickWaitIconVisible(false);
  return c.building.get();
}

/// Places the menu by the placement fractions (kept for the menu) within the visible lines.
void LayOutChoiceMenu(CListMenu& menu) {
  const AdventureScreen& screen = AdvScreen();
  const int32_t line = int32_t(CmdSeams().MessageFontSize() * 1.2);
  // A negative limit means none is set; the bottom of the visual area then bounds the menu.
  const int32_t limit = CmdSeams().ChoiceMenuLimit() >= 0 ? CmdSeams().ChoiceMenuLimit() : screen.visual.bottom;
  const int lines = ChoiceMenuVisibleLines(int(menu.items.size()), limit, screen.visual.top, line);
  menu.heightSetting = line * lines;
  // The first layout is needed to learn the width, which the placement below depends on; the
  // second applies the placement.
  menu.Layout();
  const int32_t width = menu.outer.right - menu.outer.left;
  const int32_t visible = line * lines;
  // Centres the menu, then shifts it by the distance of the fraction from 0.5. On a screen and
  // visual area 1024 wide, a menu 400 wide is centred at 312, and menuX 0.75 adds 256, giving 568.
  menu.xSetting = int32_t(uint32_t(int32_t(screen.width) - width) >> 1) +
                  int32_t((screen.visual.right - screen.visual.left) * (Choice().menuX - 0.5));
  menu.ySetting = int32_t(uint32_t(int32_t(screen.height) - visible) >> 1) +
                  int32_t((screen.visual.bottom - screen.visual.top) * (Choice().menuY - 0.5));
  menu.Layout();
}

}  // namespace

// ---- message texts and pages ----

// The window records hold them when the message windows exist, so `_text` and the page share one list.
std::vector<std::string>& PendingTexts(int window) {
  // Any window number other than 0 counts as 1, which keeps the index inside the two-element
  // fallback.
  if (std::vector<std::string>* texts = CmdSeams().WindowPendingTexts(window ? 1 : 0)) return *texts;
  return Pending()[window ? 1 : 0];
}
std::string& SpeakerName(int window) {
  if (std::string* name = CmdSeams().WindowSpeakerName(window ? 1 : 0)) return *name;
  return Names()[window ? 1 : 0];
}
int CurrentMessageWindow() { return GetSystemFlag(17) ? 1 : 0; }

bool TextCommand(const char* text) {
  PendingTexts(CurrentMessageWindow()).push_back(Text(text));
  return true;
}

bool AppendMessageText(int window, const std::string& text) {
  CommandSeams& seams = CmdSeams();
  const int32_t interval = CmdSettings().msgAutoInterval;
  const std::string expanded = ExpandGlobalWords(text);
  std::string& name = SpeakerName(window);
  // A name of "*" was already shown on this page, so the backlog gets an empty name instead of a
  // repeated one.
  seams.BacklogEntryText(name == "*" ? std::string() : name, expanded);
  // Read before printing, because printing can change both the line count and the wait. The first
  // text of a page starts from the automatic interval, with a negative one taken as 0; later texts
  // build on the wait gathered so far.
  const uint32_t base = seams.LinesOnPage(window) <= 0 ? uint32_t(std::max(interval, 0)) : seams.PageAutoWait();
  const uint32_t before = seams.PageAutoWait();
  const std::string nameLine = !name.empty() && name != "*" ? name : std::string();
  const bool ok = seams.PrintMessageLines(window, nameLine, expanded);
  // g++ 12 at -O2 sees the short literal's copy overlap the string (-Wrestrict), a known false positive.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  // Marks the name as shown, so further texts on the page print without a name line.
  if (!nameLine.empty()) name = "*";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  const uint32_t after = seams.PageAutoWait();
  // Only the growth this text caused is adjusted. If printing takes the wait of a page that
  // already has lines from 1500 to 1800, the new wait is 1500 plus RaiseAutoWaitGrowth(300).
  if (after > before) seams.SetPageAutoWait(base + RaiseAutoWaitGrowth(after - before));
  if (!ok) {
    LogPrintf("%s", "");
    LogPrintf("%s:%s: warning. %s", "script", "_text", text.c_str());
    // What was shown before the bad text, to find where it came from.
    DumpBacklog();
  }
  return ok;
}

bool PrintPendingTexts() {
  const int window = CurrentMessageWindow();
  std::vector<std::string> texts;
  // The queue is emptied before printing starts, so a failed text is not printed again by the next
  // flush.
  texts.swap(PendingTexts(window));
  bool ok = true;
  // The call stands to the left of &&, so a failure does not keep the remaining texts from being
  // printed.
  for (const std::string& text : texts) ok = AppendMessageText(window, text) && ok;
  return ok;
}

void PageCommand(int32_t page, double waitSeconds, bool markRead) {
  CommandSeams& seams = CmdSeams();
  AdventureState& adv = Adv();
  const CommandSettings& settings = CmdSettings();
  const int window = CurrentMessageWindow();
  CountPage();
  if (markRead) seams.MarkPageRead(seams.TopScriptPath(), page, int32_t(seams.ScriptFrameCount()));
  // Has to come before the name is cleared, which the printing uses, and before the last glyph's
  // due time is read for the wait below.
  PrintPendingTexts();
  seams.SaveThumbnailRequestRule();
  seams.MarkVoicesNewPage();
  SpeakerName(window).clear();
  seams.StartPageWait();
  // A negative override means none, and the text speed setting decides.
  const double override = seams.TextDrawTimeOverride();
  const double c = override >= 0 ? override : SecondsPerCharacter(settings.textSpeed);
  // The due time less one character's time, never below 0: a last glyph due at 2.5 s with 0.5 s
  // per character leaves 2.0 s.
  const double rest = std::max(0.0, seams.LastGlyphDueTime() - c);
  // A wait given by the script wins over automatic mode and is added to the drawing time: 2.0 s of
  // drawing and waitSeconds 1.5 give 3500 ms. With neither a wait nor automatic mode,
  // waitMilliseconds keeps its value.
  if (waitSeconds > 0) {
    seams.SetVoiceWait(waitSeconds);
    adv.waitMilliseconds = uint32_t(int64_t(rest * 1000) + int64_t(waitSeconds * 1000));
  } else if (adv.autoMode) {
    if (seams.VoicePlaying()) {
      adv.waitMilliseconds = uint32_t(std::max(settings.msgAutoInterval, 0));
    } else {
      // Without a voice the longer of two waits counts. Drawing for 2.0 s with an interval of 1000
      // gives 3000, which beats a page wait of 2500; with msgAutoNoVoiceToSkip on, the interval
      // drops out and 2500 wins.
      const int64_t own = int64_t(rest * 1000) + (settings.msgAutoNoVoiceToSkip ? 0 : settings.msgAutoInterval);
      adv.waitMilliseconds = uint32_t(std::max<int64_t>(own, seams.PageAutoWait()));
    }
  }
  seams.ShowMessageWindowNow();
  seams.SetClickWaitIconVisible(!adv.inputDisabled && seams.LinesOnPage(window) > 0);
}

void NameCommand(const char* name) { SetSpeakerName(Text(name)); }

void SetSpeakerName(const std::string& text) {
  CommandSeams& seams = CmdSeams();
  const int window = CurrentMessageWindow();
  std::string& speaker = SpeakerName(window);
  // Only a whole "#" and digits is a word reference: a name that merely starts so is shown as written,
  // rather than losing its tail to a number.
  if (text.size() > 1 && text[0] == '#' &&
      std::all_of(text.begin() + 1, text.end(), [](char ch) { return std::isdigit(uint8_t(ch)); })) {
    // Leading zeros do not matter: "#012" asks for word 12. The cap is applied after each digit,
    // so the next multiplication by ten stays far inside the range of long long.
    long long n = 0;
    // A long run of digits stays a (large, unknown) word number instead of overflowing.
    for (size_t i = 1; i < text.size(); ++i) n = std::min<long long>(n * 10 + (text[i] - '0'), 1LL << 40);
    speaker = GetGlobalWord(n);
  }
  else if (text == "*")
    speaker.clear();
  else
    speaker = text;
  seams.SetLinesOnPage(window, -1);
  seams.ReleaseFace();
}

// ---- choices and branches ----

int ChoiceMenuVisibleLines(int items, int32_t limit, int32_t top, int32_t lineHeight) {
  // Guards the division below against a line height of 0.
  if (lineHeight <= 0) return 1;
  // With limit 576, top 0 and lines of 24, 24 lines fit and 20 remain after the four are taken
  // off. Six items then show 6 lines and thirty show 20.
  const int fit = int((limit - top) / lineHeight) - 4;
  // Fewer than five lines above the limit would leave no line at all: one stays visible.
  return std::max(1, std::min(items, fit));
}

CListMenu* ChoiceMenuBeingBuilt() {
  const auto& menu = Choice().building;
  return menu && CListMenu::Exists(menu.get()) ? menu.get() : nullptr;
}

void ParamCommand(const char* text, int32_t code, const char* annotation) {
  ReplayState& replay = Replay();
  // A run to the next choice stops at its first item and still builds the menu; any other replay
  // builds none.
  if (replay.runToChoice) {
    replay.stop = true;
  } else if (replay.replaying) {
    return;
  }
  CListMenu* menu = TakeChoiceMenu();
  if (!menu) return;
  std::string item = Text(text);
  bool cursorHere = false;
  uint32_t flags = 0, color = 0xFFFFFFFF;
  size_t at = 0;
  // Marks may come in any order and end at the first other character, so "!+Yes" is a centred
  // "Yes" with the cursor on it, and a '+' later in the text stays part of it.
  for (; at < item.size(); ++at) {
    const char ch = item[at];
    if (ch == '!') {
      cursorHere = true;
    } else if (ch == '+') {
      flags |= list_item_flag::kCentred;
    } else if (ch == '*') {
      flags |= list_item_flag::kUnselectable;
      color = kUnavailableColor;
    } else if (ch == '@') {
      flags |= list_item_flag::kNoDecide;
      color = kUnavailableColor;
    } else {
      break;
    }
  }
  item.erase(0, at);
  // An empty text, or one made of marks alone, throws away the whole menu, including items added
  // by earlier calls.
  if (item.empty()) {
    CListMenu::Delete(menu);
    Choice().building.reset();
    return;
  }
  CListMenuItem entry;
  entry.flags = flags;
  // The blanks become part of the item's text, so ChoiceCallback passes them on to the backlog as
  // well.
  entry.text = " " + item + " ";
  entry.color = color;
  entry.annotation = Text(annotation);
  entry.value = code;
  const int index = menu->AddItem(entry);
  if (cursorHere && index >= 0) menu->cursor = index;
  // Repeated after each item, since a new one can change both the width and the number of visible
  // lines.
  LayOutChoiceMenu(*menu);
}

void SelectCommand(int32_t number, bool cancelAllowed, int32_t cursor, const std::vector<std::string>& texts) {
  CommandSeams& seams = CmdSeams();
  ReplayState& replay = Replay();
  seams.SaveThumbnailRequestRule();
  if (StopAtChoicePoint()) return;
  if (replay.replaying) {
    std::pair<int32_t, int32_t> choice;
    // The recorded pair stands in for the player's pick. When none is left, the error is logged
    // and Result and Code keep their old values.
    if (TakeRecordedChoice(choice)) {
      SetScriptVar("Result", choice.first);
      SetScriptVar("Code", choice.second);
    } else {
      LogPrintf("Script Loading Error. select(%d)", number);
    }
    return;
  }
  // Continues a menu that ParamCommand has begun, so its items come before the texts given here.
  CListMenu* menu = TakeChoiceMenu();
  if (menu) {
    Choice().cancelAllowed = cancelAllowed;
    Adv().choiceMenuOpen = true;
    int32_t position = 0;
    for (const std::string& text : texts) {
      // The first empty text ends the list; texts after it are ignored.
      if (text.empty()) break;
      CListMenuItem entry;
      entry.text = " " + text + " ";
      // Values count from 0 within these texts, whatever items the menu already had: three texts
      // get 0, 1 and 2.
      entry.value = position++;
      menu->AddItem(entry);
    }
    Choice().number = number;
    menu->Activate();
    LayOutChoiceMenu(*menu);
    // A cursor of 0 or less, or one past the last item, leaves the cursor where it was, for
    // example on an item ParamCommand marked with '!'.
    if (cursor > 0 && size_t(cursor) < menu->items.size()) menu->cursor = cursor;
    // Construction ends here, so the next ParamCommand starts a new menu instead of adding to this
    // one.
    Choice().building.reset();
  }
  seams.ShowMessageWindowNow();
  SwitchModesOffUnlessLowCancel();
  // Texts queued before the selection are printed without a page command, so they appear together
  // with the menu.
  PrintPendingTexts();
}

void BranchCommand(int32_t index, const std::array<std::string, 16>& labels) {
  if (index < 0 || index >= int32_t(labels.size())) {
    LogPrintf("Branch(%d): error no. (%d)", int(labels.size()), index);
    return;
  }
  if (!labels[size_t(index)].empty()) CmdSeams().JumpScript(labels[size_t(index)]);
}

// Read only when a menu is created, so the position has to be set before that menu's first
// ParamCommand or SelectCommand.
void SetChoiceMenuPos(float x, float y) { Choice().x = x, Choice().y = y; }
void SetChoiceMenuColor(uint32_t color) { Choice().color = color; }

// ---- layers ----

void ClearCommand(const char* name) {
  CmdSeams().SaveThumbnailRequestRule();
  const std::string layer = Text(name);
  if (layer.empty()) {
    // Clearing everything also turns the background to opaque black; clearing by name leaves its
    // colour alone.
    Adv().backgroundColor = 0xFF000000u;
    RemoveLayers(nullptr);
    return;
  }
  RemoveLayers(layer.c_str());
}

void PriorityCommand(const char* name, int32_t priority) {
  LayerEntry* entry = FindLayer(Text(name).c_str());
  if (!entry) return;
  if (priority >= 0) entry->priority = priority;
  // A negative priority changes nothing on the layer but still makes the name current, and
  // PatchCommand falls back on that name when given no layer.
  CurrentLayerName() = Text(name);
}

void PatchCommand(const char* file, const char* layer, int32_t x, int32_t y) {
  const std::string name = Text(file);
  // Comes before the checks, so a picture counts as seen even if the limit or a missing layer
  // keeps it from being drawn.
  CmdSeams().MarkSeen(name);
  std::string relative;
  if (!JoinNameUnderFolder("visual\\", name, relative, "_patch")) return;
  const std::string target = Text(layer).empty() ? CurrentLayerName() : Text(layer);
  if (CmdSettings().limitDifferenceCG && (x >= kDifferenceLimit || y >= kDifferenceLimit)) return;
  CLayer* plane = FindPlaneLayer(target.c_str());
  if (!plane || !plane->Texture) return;
  const char* marker = GetFilePath(file_kind::kWrite, kDifferenceMarkerFile);
  const uint8_t one[4] = {1, 0, 0, 0};
  // Written before the copy and deleted after it, so if the program ends during the copy the
  // marker file stays behind as a trace.
  if (marker) WriteFileSafely(marker, one, sizeof one);
  CmdSeams().EvictManagedResources();
  const char* path = GetFilePath(file_kind::kBitmap, relative.c_str());
  if (path) plane->Texture->LoadAt(path, x, y);
  std::this_thread::yield();
  if (marker) win32::DeleteFile(marker);
}

bool IsExistCommand(const char* name, int32_t kind) {
  const std::string text = Text(name);
  switch (kind) {
    case 1: {
      std::string path;
      if (!JoinNameUnderFolder("", text, path, "_is_exist")) return false;
      return FindFile(GetFilePath(file_kind::kRoot, path.c_str())) != 0;
    }
    case 2: return CmdSeams().TextureLoaded(text);
    case 3: return FindPlaneLayer(text.c_str()) != nullptr;
    case 4: return FindSpriteLayer(text.c_str()) != nullptr;
    default: return false;
  }
}

// ---- waits ----

int32_t WaitCommand(const char* name, double time, bool flag) {
  CommandSeams& seams = CmdSeams();
  AdventureState& adv = Adv();
  if (flag) seams.SaveThumbnailRequestRule();
  seams.HideMessageWindowsNow();
  seams.SetClickWaitIconVisible(false);
  // With effects off or during a replay, a timed wait becomes 0; the answer for a named layer does
  // not depend on the time.
  if (!AdvSettings().advEffectEnable || Replay().replaying) time = 0;
  const std::string layer = Text(name);
  // A picture layer is looked for before a sprite, so it wins when both match the name.
  if (!layer.empty()) {
    if (CLayer* plane = FindPlaneLayer(layer.c_str())) return plane->effects.empty() ? 1 : 2;
    if (CSprite* sprite = FindSpriteLayer(layer.c_str())) return sprite->effects.empty() ? 1 : 2;
    return 0;
  }
  // While skipping, the wait is 1 ms whatever the time; otherwise seconds become milliseconds,
  // with 0.5 giving 500.
  adv.waitMilliseconds = adv.skippingNow ? 1u : uint32_t(std::max(0.0, time * 1000));
  if (Replay().replaying) g_tweenTotal += std::max(0.0, time);
  return 0;
}

void StrictWaitCommand(double deadline, bool clickable) {
  CommandSeams& seams = CmdSeams();
  AdventureState& adv = Adv();
  seams.HideMessageWindowsNow();
  seams.SetClickWaitIconVisible(false);
  if (!AdvSettings().advEffectEnable || Replay().replaying) deadline = 0;
  // Tiny but not zero, so a clickable wait still gets mode 1 below while skipping. It has to
  // follow the line above, which may have set the deadline to 0.
  if (adv.skippingNow) deadline = 0.0001;
  if (deadline < 0) deadline = 0;
  adv.waitDeadline = Replay().replaying ? 0 : deadline;
  // A wait that cannot be clicked has mode 0. A clickable one has mode 1 with a deadline and -1
  // without: a deadline of 2.5 gives 1, and the same call with effects off gives -1 unless
  // skipping is on.
  adv.waitMode = clickable ? (deadline != 0 ? 1 : -1) : 0;
}

// ---- music, sounds, movie ----

void SetMusicNumber(int32_t number) { SetScriptVar("MusicNo", number); }
void ForceMusicStart() { MusicStartMark() = true; }

void PlayMusicCommand(int32_t number, uint32_t mode, int32_t volume) {
  CommandSeams& seams = CmdSeams();
  ReplayState& replay = Replay();
  if (number == GetScriptVar("MusicNo") && !MusicStartMark()) return;
  if (!replay.replaying) MusicStartMark() = false;
  if (replay.replaying) {
    // Each request overwrites the one before, so only the last music asked for remains. The start
    // mark is left set, because nothing has started yet.
    replay.musicRequested = true;
    replay.musicNumber = number;
    replay.musicMode = mode;
    replay.musicVolume = volume;
    return;
  }
  seams.StopMusic();
  SetMusicNumber(number);
  // Number 0 means silence: the old music has been stopped and "MusicNo" set to 0, and nothing is
  // started.
  if (number != 0) {
    seams.PlayMusic(number, mode, int32_t(int64_t(volume) * CmdSettings().musicLevel / 100));
    if (VariableWatch().IsOpen()) VariableWatch().Refresh();
  }
}

void StopMusicCommand() {
  ReplayState& replay = Replay();
  if (replay.replaying) {
    // The music asked for during the replay is forgotten; none starts at its end.
    replay.musicRequested = true;
    replay.musicNumber = 0;
    return;
  }
  CmdSeams().StopMusic();
  SetMusicNumber(0);
  if (VariableWatch().IsOpen()) VariableWatch().Refresh();
}

void PlaySoundCommand(const char* file, const char* channel, int32_t volume, int32_t loop) {
  CommandSeams& seams = CmdSeams();
  if (AdvSettings().soundEffectLevel == 0) return;
  const std::string name = Text(channel);
  // Stopping the old sound also drops its entry from the loop table, so a named channel does not
  // get a second entry.
  if (!name.empty() && seams.SoundChannelExists(name)) StopSoundCommand(name.c_str());
  // A negative loop value lets the channel decide: a sound on a named channel loops, one without a
  // name plays once.
  const bool looping = loop < 0 ? !name.empty() : loop != 0;
  if (!seams.PlayAdventureSound(Text(file), name, SoundEffectVolume(volume), looping)) return;
  // Entered only after the sound has started, and with the script's percentage rather than the
  // scaled volume.
  if (looping) LoopingSounds().push_back({name, Text(file), volume});
}

void StopSoundCommand(const char* channel) {
  CommandSeams& seams = CmdSeams();
  const std::string name = Text(channel);
  if (name.empty()) {
    seams.StopAdventureSounds();
    LoopingSounds().clear();
    return;
  }
  seams.StopSoundChannel(name);
  // The table has to follow the stop, or it would go on listing a sound that no longer loops.
  auto& table = LoopingSounds();
  table.erase(std::remove_if(table.begin(), table.end(), [&](const LoopingSound& s) { return s.channel == name; }),
              table.end());
}

void FadeSoundCommand(const char* channel, int32_t volume, double time) {
  CommandSeams& seams = CmdSeams();
  const std::string name = Text(channel);
  if (name.empty() || !seams.SoundChannelExists(name)) return;
  seams.FadeSoundChannel(name, volume, SoundEffectVolume(volume), uint32_t(std::max(0.0, time * 1000)));
}

void MusicVolumeCommand(int32_t volume, double time) {
  const uint32_t ms = Adv().skippingNow ? 0u : uint32_t(std::max(0.0, time * 1000));
  // Uses the same scaling as PlayMusicCommand, without the shift by 10000 that sound effects get.
  CmdSeams().FadeMusic(int32_t(int64_t(volume) * CmdSettings().musicLevel / 100), ms);
}

bool MovieWaitCommand() { return !AdvSettings().movieSkip && CmdSeams().MoviePlaying(); }

bool PlayMovieCommand(const char* file) {
  CommandSeams& seams = CmdSeams();
  seams.ReleaseFace();
  // Face and layers go before the checks, so the screen is left the same whether the movie plays,
  // is skipped or cannot be opened.
  RemoveLayers(nullptr);
  if (Replay().replaying || AdvSettings().movieSkip) return false;
  std::string path;
  if (!JoinNameUnderFolder("movie\\", Text(file), path, "_playmovie")) return false;
  if (!seams.OpenMovie(path)) return false;
  SwitchModesOffUnlessLowCancel();
  seams.SetCursorMode(0);
  return true;
}

// ---- files, memory, save and load ----

void SetMemoryCommand(const char* name) {
  std::string item = Text(name);
  if (item.empty()) item = CmdSeams().TopScriptName();
  CmdSeams().MarkSeen(item);
}

uint32_t SlotCommandParameter(int32_t base, int32_t slot, int32_t mode) {
  // A slot of 110 gives command 0, though the mode still fills the high word. The base plus the
  // slot must stay below 65536, or it would run into that word: base 1000, slot 5 and mode -1 give
  // 0x7F0103ED.
  const uint32_t command = slot >= 0 && slot < 110 ? uint32_t(base + slot) : 0u;
  const uint32_t high = mode < 0 ? kAskNegative : mode > 0 ? kAskPositive : 0u;
  return high << 16 | command;
}

void ResetScriptCommands() {
  for (int w = 0; w < 2; ++w) PendingTexts(w).clear(), SpeakerName(w).clear();
  // The menu has to be deleted while Choice() still holds its pointer, since the next line
  // replaces the whole state.
  if (ChoiceMenuBeingBuilt()) CListMenu::Delete(Choice().building.get());
  Choice() = ChoiceState{};
  MusicStartMark() = false;
  LoopingSounds().clear();
}
