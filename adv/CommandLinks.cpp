// The script commands, replay and link areas joined to the real message
// window, backlog, read record, voices, sounds and menus of the adventure.

#include <algorithm>

#include "adv/AdventureServices.h"
#include "adv/Backlog.h"
#include "adv/CommandSeams.h"
#include "adv/LinkAreas.h"
#include "adv/ReadRecord.h"
#include "adv/ReadingComforts.h"
#include "adv/SaveThumbnail.h"
#include "adv/VariableWatch.h"
#include "app/Cursor.h"
#include "app/MainSettings.h"
#include "app/Process.h"
#include "app/SettingQueries.h"
#include "foundation/NamePath.h"
#include "app/MovieServices.h"
#include "app/MusicWindow.h"
#include "app/dx/DIApplication.h"
#include "app/dx/DSSound.h"
#include "app/dx/D3DTexture.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/DirectSound.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "foundation/RegistrySettings.h"
#include "platform/win32/Message.h"
#include "platform/win32/ToolWindow.h"

namespace {

// Holds no state of its own. Methods that need the adventure fetch AdvServices() on each call and
// give a neutral answer or do nothing while it is null, so commands may arrive before it exists.
class CommandLinks : public CommandSeams {
 public:
  // ---- message window ----
  int32_t LinesOnPage(int window) override {
    // Masking with 1 folds any window number onto the two records, so 2 means 0 and 3 means 1.
    AdventureServices* s = AdvServices();
    return s ? s->Windows[window & 1].linesOnPage : -1;
  }
  void SetLinesOnPage(int window, int32_t lines) override {
    if (AdventureServices* s = AdvServices()) s->Windows[window & 1].linesOnPage = lines;
  }
  uint32_t PageAutoWait() override {
    AdventureServices* s = AdvServices();
    return s ? s->Text.AutoWait : 0;
  }
  void SetPageAutoWait(uint32_t ms) override {
    if (AdventureServices* s = AdvServices()) s->Text.AutoWait = ms;
  }
  // The window argument is ignored, because the lines go to whichever window is current.
  bool PrintMessageLines(int, const std::string& name, const std::string& text) override {
    AdventureServices* s = AdvServices();
    return s && s->PrintMessageLines(name, text);
  }
  // Scans the whole queue for the latest time, so the result does not depend on queue order. An
  // empty queue gives 0.
  double LastGlyphDueTime() override {
    AdventureServices* s = AdvServices();
    double due = 0;
    if (s)
      for (const QueuedGlyph& g : s->Text.Queue) due = std::max(due, g.Due);
    return due;
  }
  void StartPageWait() override {
    if (AdventureServices* s = AdvServices()) s->StartPageWait();
  }
  void ShowMessageWindowNow() override {
    if (AdventureServices* s = AdvServices()) s->ShowMessageWindowNow();
  }
  void HideMessageWindowsNow() override {
    if (AdventureServices* s = AdvServices()) s->HideMessageWindow(true);
  }
  void SetClickWaitIconVisible(bool shown) override {
    if (AdventureServices* s = AdvServices()) s->SetClickWaitIconVisible(shown);
  }
  bool CurrentWindowShown() override {
    AdventureServices* s = AdvServices();
    return s && s->States.State[s->States.Current] == kWindowShown;
  }
  int32_t MessageFontSize() override {
    AdventureServices* s = AdvServices();
    return s ? s->MessageStyle.Size : 20;
  }
  double TextDrawTimeOverride() override {
    AdventureServices* s = AdvServices();
    return s ? s->Text.PerCharOverride : -1;
  }
  // The menu stays above the lower window: its text top mirrored about the window's base line.
  int32_t ChoiceMenuLimit() override {
    AdventureServices* s = AdvServices();
    if (!s || !s->IsMessageWindowInteractive()) return -1;
    // The geometry read below belongs to the window, so the window is brought up first.
    s->EnsureMessageWindow();
    const MessageGeometry& g = s->Windows[kLowerWindow].geometry;
    // Puts the limit as far above the higher of the two points as the base line lies below it.
    // With points at 460 and 470 and a base line at 480, the limit is 2 * 460 - 480 = 440.
    return 2 * std::min(g.Points[1].Y, g.Points[2].Y) - g.BaseLine;
  }
  void ReleaseFace() override {
    if (AdventureServices* s = AdvServices()) s->ClearPageAndFace();
  }
  // Hands out a pointer into the live window record, so changes by the caller take effect
  // directly. Null when there are no services.
  std::vector<std::string>* WindowPendingTexts(int window) override {
    AdventureServices* s = AdvServices();
    return s ? &s->Windows[window & 1].pendingTexts : nullptr;
  }
  std::string* WindowSpeakerName(int window) override {
    AdventureServices* s = AdvServices();
    return s ? &s->Windows[window & 1].speakerName : nullptr;
  }

  // ---- backlog, read record, save caption, voices ----
  void BacklogEntryText(const std::string& name, const std::string& text) override {
    // An empty name leaves the backlog's current name untouched. The text also becomes the caption
    // for the next snapshot.
    if (!name.empty()) BacklogSetName(name);
    BacklogAddLine(text);
    SetSnapshotCaption(text);
  }
  void AddBacklogEntry(const std::string& line, const std::string& name) override {
    BacklogAddEntry(line, name, "", "");
  }
  // A page passed over silently is dropped with recording switched off around the entry.
  void EnterPageInBacklog(bool entered) override {
    if (entered) {
      BacklogCommit();
      return;
    }
    // The earlier flag is kept and put back, so recording that was already off stays off after a
    // silent page.
    const bool off = GetSystemFlag(kBacklogRecordingOffFlag);
    SetSystemFlag(kBacklogRecordingOffFlag, 1);
    BacklogCommit();
    SetSystemFlag(kBacklogRecordingOffFlag, off ? 1 : 0);
  }
  // The leading colons reach the free function, since the plain name would find this member first.
  void MarkPageRead(const std::string& path, int32_t page, int32_t) override { ::MarkPageRead(path, page); }
  void RecordChosenOption(const std::string& path, int32_t choice, int32_t key) override {
    RecordChoice(path, choice, key);
  }
  void SaveThumbnailRequestRule() override { RequestSnapshotForSave(false); }
  // The next voice, on the next page, stops the voices still sounding from this one.
  void MarkVoicesNewPage() override {
    AdventureServices* s = AdvServices();
    // Only a flag is set. PlayVoice acts on it after the next voice has opened, so a voice runs on
    // across pages that have none.
    if (s && s->Voices) s->Voices->StopBeforeNextVoice = true;
  }
  void EvictManagedResources() override {
    if (D3dapp && D3dapp->Device) D3dapp->Device->EvictManagedResources();
  }
  bool TextureLoaded(const std::string& name) override {
    return !name.empty() && FindTexture(name.c_str(), 0, D3DFMT_UNKNOWN, 1) != nullptr;
  }
  bool VoicePlaying() override { return AdvSeams().IsVoicePlaying(); }
  void SetVoiceWait(double seconds) override {
    if (AdventureServices* s = AdvServices()) s->VoiceWait = seconds;
  }
  void StopVoices() override { AdvSeams().StopVoices(); }
  void MarkSeen(const std::string& name) override { MarkSeenForGallery(name); }

  // ---- sounds, music, movie ----
  void PlaySoundEffect(const std::string& name) override { AdvSeams().PlaySoundEffect(name, 0); }
  void StopMusic() override { AdvSeams().StopMusic(); }
  void StopAdventureSounds() override {
    AdventureServices* s = AdvServices();
    if (s) s->StopAdventureSounds();
  }
  bool MoviePlaying() override { return AdvSeams().MoviePlaying(); }

  // The script counts pieces from 1. The player gets the number less one, while the file is looked
  // up by the script's own number.
  void PlayMusic(int32_t number, uint32_t mode, int32_t volume) override {
    ::PlayMusic(number - 1, GetFilePath(file_kind::kMusic, int(number)), int(mode));
    // With no music window there is nothing to take the volume message, and the unpausing below is
    // skipped as well.
    if (!g_musicWindow) return;
    // The piece waits paused until its volume is set.
    win32::SendMessage(g_musicWindow, kMusicVolume, win32::WPARAM(uint32_t(std::clamp(volume, 0, kMusicVolumeFull))),
                       0);
    PauseMusic(false);
  }
  // The free function takes the time first and the level second, the reverse of this method.
  void FadeMusic(int32_t level, uint32_t ms) override { ::FadeMusic(ms, std::clamp(level, 0, kMusicVolumeFull)); }

  // Resolves the name to a file, makes a buffer, labels it, sets its volume and then starts it.
  // Only a looping sound is entered in the adventure's Sounds; a single play is left to
  // PlayAndDelete.
  bool PlayAdventureSound(const std::string& file, const std::string& channel, int32_t volume,
                          bool looping) override {
    AdventureServices* s = AdvServices();
    if (!s || !Dsound) return false;
    std::string checked;
    // A name that JoinNameUnderFolder refuses ends the command before any file is looked up.
    if (!JoinNameUnderFolder("", file, checked, "_playsound")) return false;
    const char* path = GetFilePath(file_kind::kSound, checked.c_str());
    std::shared_ptr<DSSound> sound;
    // DirectSound allows volume changes only on buffers created with DSBCAPS_CTRLVOLUME, which
    // SetVolume and later fades depend on.
    if (!path || FAILED(Dsound->CreateWaveBuffer(path, &sound, DSBCAPS_CTRLVOLUME, 0, 1.0)) || !sound) return false;
    if (!channel.empty()) sound->SetName(channel.c_str());
    // Marked with its share of the sound-effect level, so that a change of the level reaches it as it plays.
    sound->Kind = kSoundKindEffect;
    // Turns the volume back into a percentage of the level: -6000 at level 8000 gives 4000 * 100 /
    // 8000 = 50. The test avoids dividing by zero, and at level 0 OwnPercent keeps the value it
    // had.
    if (AdvSettings().soundEffectLevel > 0)
      sound->OwnPercent = std::max<int32_t>(0, int32_t((int64_t(volume) + 10000) * 100 / AdvSettings().soundEffectLevel));
    sound->SetVolume(volume);
    if (!looping) return SUCCEEDED(sound->PlayAndDelete());
    if (!sound->Buffer || FAILED(sound->Buffer->Play(0, 0, DSBPLAY_LOOPING))) {
      // A loop that failed to start is not yet in Sounds, so it has to be destroyed here.
      sound->Destroy();
      return false;
    }
    // Keyed by the sound's index, which StopSoundChannel uses to take the entry out again.
    s->Sounds[sound->Index] = sound;
    return true;
  }
  bool SoundChannelExists(const std::string& channel) override {
    return Dsound && !channel.empty() && Dsound->FindBuffer(channel.c_str()) != nullptr;
  }
  void StopSoundChannel(const std::string& channel) override {
    if (!Dsound || channel.empty()) return;
    AdventureServices* s = AdvServices();
    // Every buffer of that name goes, the looping one and any playing once.
    while (std::shared_ptr<DSSound> sound = Dsound->FindBuffer(channel.c_str())) {
      // The entry goes before the sound is destroyed, while its index is still there to read. The
      // loop ends only when the name is no longer found, so it relies on Destroy taking the sound
      // out of the lookup.
      if (s) s->Sounds.erase(sound->Index);
      sound->Destroy();
    }
  }
  void FadeSoundChannel(const std::string& channel, int32_t percent, int32_t volume, uint32_t ms) override {
    if (!Dsound || channel.empty()) return;
    // Fades just the one buffer the lookup returns, whereas StopSoundChannel works through all of
    // that name.
    std::shared_ptr<DSSound> sound = Dsound->FindBuffer(channel.c_str());
    if (!sound) return;
    // Its new share of the level, so a later change of the sound level keeps it faded.
    sound->OwnPercent = std::max<int32_t>(0, percent);
    sound->FadeVolume(volume, ms);
  }
  int32_t VolumeLimit() override { return Dsound ? Dsound->VolumeLimit : 0; }
  void SetVolumeLimit(int32_t limit) override {
    if (Dsound) Dsound->SetVolumeLimit(limit);
  }
  bool OpenMovie(const std::string& path) override {
    // The command names the movie under its folder; the movie kind adds that folder itself.
    static constexpr std::string_view kFolder = "movie\\";
    // "movie\op.mpg" becomes "op.mpg", and a path without exactly that lower-case prefix passes
    // unchanged.
    const std::string name = path.compare(0, kFolder.size(), kFolder) == 0 ? path.substr(kFolder.size()) : path;
    const char* file = GetFilePath(file_kind::kMovie, name.c_str());
    // The music level is clamped and scaled to a fraction first, so 5000 reaches LinearToVolume as
    // 0.5.
    return file && SUCCEEDED(StartMovie(file, LinearToVolume(std::clamp(CmdSettings().musicLevel, 0, 10000) / 10000.0)));
  }
  // Without the leading colons this would call itself without end.
  void CloseMovie() override { ::CloseMovie(); }

  // ---- pointer and windows ----
  void SetPointer(int32_t x, int32_t y) override {
    win32::POINT at;
    at.x = x;
    at.y = y;
    GetCursorPointer().MoveTo(at);
  }
  void GetPointer(int32_t& x, int32_t& y) override {
    const win32::POINT at = GetCursorPointer().Position();
    x = int32_t(at.x);
    y = int32_t(at.y);
  }
  bool SystemMenuOpen() override { return AdvSeams().SystemMenuOpen(); }
  // Judged by the name of the process at index 0. No process there counts as not a script.
  bool TopProcessIsScript() override {
    const CProcess* top = GetProcessAt(0);
    return top && top->name == "Script";
  }
  bool BacklogShown() override { return IsBacklogShown(); }
  void CloseBacklog() override { ::CloseBacklog(); }
  void ResetMouseButtons() override {
    if (DIapp) DIapp->ResetMouseButtons();
  }
  // The message is posted, not sent, so the window handles it later from its message loop and not
  // inside the running command.
  void PostWindowCommand(uint32_t parameter) override {
    if (g_mainWindow) win32::PostMessage(g_mainWindow, 0x0111, parameter, 0);  // WM_COMMAND
  }
};

// The one instance, at file scope so that the pointer given out by InstallCommandLinks stays valid
// while the program runs.
CommandLinks g_commands;

}  // namespace

// Draws an optional speaker name and then the text, line by line, into the current window's
// canvas, starting a new page when the window's line count calls for one. True only if every text
// line succeeded; an empty text draws none and succeeds.
bool AdventureServices::PrintMessageLines(const std::string& name, const std::string& text) {
  MessageWindowRecord& w = Current();
  EnsureMessageFont();
  // A negative interval becomes 0, because the unsigned cast below would turn -1 into 4294967295
  // milliseconds.
  const int interval = std::max(0, Settings().MsgAutoInterval);
  bool ok = true;
  // If no window could be brought up and no geometry was ever set, it is worked out here so that
  // the text can still be laid out.
  if (!EnsureMessageWindow() && !w.geometrySet) ComputeGeometry(w, CurrentIndex());
  // Leaves before the page counts and the canvas are touched. Past this point every path reaches
  // EndMessageRender, and a new early return would break that pairing.
  if (!BeginMessageRender()) return false;
  // The window's count is the page's: -1 (a finished or cleared page) begins a new one, whatever the
  // text state counted on the page before.
  Text.LineCount = std::max(w.linesOnPage, 0);
  // A count of -1 or 0 asks for a new page. When BeginPage agrees, the canvas, the count and the
  // line advances are reset together so that none describes the old page.
  if (Text.BeginPage(w.linesOnPage <= 0, uint32_t(interval))) {
    w.canvas.Clear();
    w.linesOnPage = 0;
    Text.LineAdvances.clear();
  }
  if (!name.empty()) {
    // The name has its own position and colour, so nothing it changes carries into the text. Its
    // result does not affect the return value.
    size_t none = 0;
    uint32_t colour = 0;
    PrintMessageLine(name, &none, &colour, true, false);
  }
  size_t position = 0;
  uint32_t colour = 0;
  bool first = true;
  while (position < text.size()) {
    // The call stands before "&& ok" so that later lines are still drawn after one fails. Position
    // and colour persist between calls, and the loop ends only because PrintMessageLine moves the
    // position forward.
    ok = PrintMessageLine(text, &position, &colour, false, first) && ok;
    first = false;
  }
  EndMessageRender();
  return ok;
}

void ReadingAdventureSeams::ClearLinkAreas() { ClearLinks(); }

// Copies the settings into the two structures that the commands read. They are copies, so a later
// change in the main settings reaches the commands only when this runs again.
void LoadAdventureCommandSettings() {
  const MainSettings& m = Settings();
  CommandSettings& c = CmdSettings();
  c.msgAutoInterval = m.MsgAutoInterval;
  c.msgAutoNoVoiceToSkip = m.MsgAutoNoVoiceToSkip != 0;
  c.cursorAutoMove = m.CursorAutoMove != 0;
  c.limitDifferenceCG = m.LimitDifferenceCG != 0;
  c.voiceSkip = m.VoiceSkip != 0;
  c.textSpeed = m.TextSpeed;
  // The music, voice and sound levels come from the running globals, not from MainSettings.
  c.musicLevel = g_musicVolume;
  c.voiceLevel = g_voiceLevel;
  AdventureSettings& a = AdvSettings();
  a.advEffectEnable = m.AdvEffectEnable != 0;
  a.movieSkip = m.MovieSkip != 0;
  a.msgSkipLowCancel = m.MsgSkipLowCancel != 0;
  // These two are read straight from the registry and count as on when no value is stored.
  a.shaderEnable = RegReadMainDword("ShaderEnable", 1) != 0;
  a.wheelEnable = RegReadMainDword("WheelEnable", 1) != 0;
  a.soundEffectLevel = g_soundLevel;
}

// Joins the command layer to g_commands; script commands that go through the seams need this to
// have run first.
void InstallCommandLinks() {
  SetCommandSeams(&g_commands);
  // The watch window is a window of its own: its events are picked out of the program's stream.
  win32::WatchToolWindowEvents([](const void* event) {
    // The test is made for each event, so the watcher can stay registered while the window opens
    // and closes.
    if (VariableWatch().IsOpen()) VariableWatch().HandleEvent(event);
  });
}
