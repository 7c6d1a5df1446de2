/*
 * Keeps the pages turned and choices taken since the last save point, packs them into a block, and
 * gets back to a saved page by running the script again. MarkSavePoint starts a fresh record,
 * which CountPage and RecordChoice extend. After LoadReplayBlock has refilled it,
 * ReplayToSavedPage makes the count its target and steps the script until that is reached;
 * SkipToNextChoice uses the same loop until StopAtChoicePoint raises the stop flag. Both runs
 * share the state behind Replay() and finish in EndReplay, which brings back volume, music and
 * looping sounds.
 */
#include "adv/SaveReplay.h"

#include <cstring>

#include "adv/AdventureState.h"
#include "adv/CommandSeams.h"
#include "adv/LinkAreas.h"
#include "adv/ScriptCommands.h"
#include "foundation/Log.h"
#include "platform/win32/CodePage.h"
#include "script/LayerCommand.h"

namespace {

constexpr uint32_t kBlockVersion = 1;
constexpr size_t kBlockHeaderBytes = 12;
constexpr size_t kEntryBytes = 8;
constexpr int32_t kSilentVolume = -10000;
constexpr size_t kCaptionBytes = 63;

uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

int CurrentWindow() { return GetSystemFlag(17) ? 1 : 0; }

/// The flags of a run, the choice record kept.
void ClearRunFlags() {
  ReplayState& r = Replay();
  r.replaying = r.runToChoice = r.stop = false;
  r.target = 0;
  r.musicRequested = false;
  r.musicNumber = 0;
  r.musicMode = 0;
  r.musicVolume = 0;
}

// Takes the limit the caller read before silencing the run, and is reached on an early end of the
// loop too, so the volume comes back either way. The stop flag stays as it is; ClearRunFlags
// lowers it before the next run.
void EndReplay(int32_t volumeLimit) {
  ReplayState& r = Replay();
  CommandSeams& seams = CmdSeams();
  r.replaying = false;
  r.runToChoice = false;
  r.target = 0;
  const bool requested = r.musicRequested;
  const int32_t number = r.musicNumber;
  const uint32_t mode = r.musicMode;
  const int32_t volume = r.musicVolume;
  r.musicRequested = false;
  // Without a request during the run, or with number 0, the music is stopped and its number
  // cleared.
  if (requested && number != 0) {
    ForceMusicStart();
    PlayMusicCommand(number, mode, volume);
  } else {
    seams.StopMusic();
    SetMusicNumber(0);
  }
  seams.SetVolumeLimit(volumeLimit);
  // Only the sounds that were looping at the saved page are heard again.
  const std::vector<LoopingSound> looping = LoopingSounds();
  // The loop below walks a copy, because the shared list is emptied before the sounds start again.
  seams.StopAdventureSounds();
  LoopingSounds().clear();
  for (const LoopingSound& s : looping) PlaySoundCommand(s.file.c_str(), s.channel.c_str(), s.volume, 1);
}

/// Runs steps until done() says so; a run whose script has ended, or that turns no page for many steps,
/// ends there instead of spinning.
template <class Done, class AfterStep>
void RunReplayLoop(const char* what, Done done, AfterStep afterStep) {
  ReplayState& r = Replay();
  CommandSeams& seams = CmdSeams();
  int stepsWithoutPage = 0;
  while (!done()) {
    if (seams.ScriptFrameCount() == 0) {
      LogPrintf("%s: the script ended before the replay was done (page %d).", what, r.pageCount);
      return;
    }
    const int32_t pagesBefore = r.pageCount;
    ReplayStep();
    // Leaves before afterStep, so the step that met the choice point enters no page in the
    // backlog.
    if (r.stop) return;
    afterStep();
    // A jump of the count by AbortSavePoint is progress as well, hence the test for any change.
    if (r.pageCount != pagesBefore) {
      stepsWithoutPage = 0;
    } else if (++stepsWithoutPage >= kReplayStepsWithoutPage) {
      LogPrintf("%s: no page advanced in %d script steps, the replay ends here (page %d).", what,
                kReplayStepsWithoutPage, r.pageCount);
      return;
    }
  }
}

}  // namespace

ReplayState& Replay() {
  static ReplayState state;
  return state;
}

std::vector<LoopingSound>& LoopingSounds() {
  static std::vector<LoopingSound> sounds;
  return sounds;
}

void ResetReplayState() { Replay() = ReplayState{}; }

size_t SaveReplayBlock(std::vector<uint8_t>& out) {
  const ReplayState& r = Replay();
  const size_t start = out.size();
  AppendU32(out, kBlockVersion);
  // Zero pages make ReplayToSavedPage return at once, so a save point with a label, or system flag
  // 11, turns the replay off. The choices are still written.
  AppendU32(out, r.counting && !GetSystemFlag(11) ? uint32_t(r.pageCount) : 0u);
  AppendU32(out, uint32_t(r.choices.size()));
  for (const auto& [index, code] : r.choices) AppendU32(out, uint32_t(index)), AppendU32(out, uint32_t(code));
  return out.size() - start;
}

size_t LoadReplayBlock(const uint8_t* block, size_t size) {
  // The size test must come first: it guards the read at offset 8 and keeps the unsigned
  // subtraction from wrapping. Dividing instead of multiplying keeps a huge count from
  // overflowing. With 28 bytes, (28 - 12) / 8 allows 2 entries, so a count of 3 is refused.
  if (!block || size < kBlockHeaderBytes || GetU32(block + 8) > (size - kBlockHeaderBytes) / kEntryBytes) {
    LogPrintf("LoadReplayBlock: the replay block is damaged (%zu bytes); nothing is replayed.", size);
    return 0;
  }
  ReplayState& r = Replay();
  const uint32_t count = GetU32(block + 8);
  r.pageCount = int32_t(GetU32(block + 4));
  // Only a counting save point stores pages, and the replayed `_save` does nothing: the count goes on
  // after the replay, so a save made at once keeps the pages reached.
  r.counting = r.pageCount > 0;
  r.choices.clear();
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = block + kBlockHeaderBytes + i * kEntryBytes;
    r.choices.emplace_back(int32_t(GetU32(e)), int32_t(GetU32(e + 4)));
  }
  r.readPosition = 0;
  return kBlockHeaderBytes + count * kEntryBytes;
}

void RecordChoice(int32_t index, int32_t code) {
  // During a replay the choices come out of this same record; appending them would double them.
  if (!Replay().replaying) Replay().choices.emplace_back(index, code);
}

bool TakeRecordedChoice(std::pair<int32_t, int32_t>& out) {
  ReplayState& r = Replay();
  if (r.readPosition >= r.choices.size()) return false;
  out = r.choices[r.readPosition++];
  return true;
}

void MarkSavePoint(const char* caption, const char* label, bool flag) {
  ReplayState& r = Replay();
  CommandSeams& seams = CmdSeams();
  // The replay runs through `_save` again; going on would wipe the count and the choices it is
  // working from.
  if (r.replaying) return;
  const size_t frames = seams.ScriptFrameCount();
  // With two or more script frames the call is only logged, and the earlier save point stays in
  // force.
  if (frames >= 2) {
    LogPrintf("Save: warning. save nest(%d) \"%s\"", int(frames), seams.TopScriptName().c_str());
    return;
  }
  std::string text = caption ? caption : "";
  if (!text.empty() && text[0] == '*') text.erase(0, 1);
  size_t at = 0;
  while (at < text.size()) {
    // Whole characters are counted, so the cut never splits a double-byte one: at 62 bytes a
    // two-byte character would reach 64, past 63, and the caption ends at 62.
    const size_t width = win32::IsDBCSLeadByte(uint8_t(text[at])) && at + 1 < text.size() ? 2 : 1;
    if (at + width > kCaptionBytes) break;
    at += width;
  }
  text.resize(at);
  r.choices.clear();
  r.readPosition = 0;
  r.counting = !label || !*label;
  r.pageCount = 0;
  if (GetSystemFlag(1)) seams.PushGameData(text, label ? label : "", flag);
}

void AbortSavePoint() {
  ReplayState& r = Replay();
  // This meets the end condition of ReplayToSavedPage. A run to the next choice has target 0, so
  // its count is not raised.
  if (r.replaying && r.pageCount < r.target) r.pageCount = r.target;
}

void CountPage() { ++Replay().pageCount; }

bool StopAtChoicePoint() {
  ReplayState& r = Replay();
  // False in a replay to a saved page too, which has to pass its choice points by means of the
  // record.
  if (!r.runToChoice) return false;
  r.stop = true;
  return true;
}

void ReplayStep() {
  AdventureState& adv = Adv();
  CommandSeams& seams = CmdSeams();
  // A page wait would hold the script, as nobody clicks during a replay, so it is released here
  // and the page's line count is set to -1.
  if (adv.pageWait && seams.CurrentWindowShown()) {
    adv.pageWait = false;
    adv.waitMilliseconds = 0;
    adv.waitDeadline = 0;
    if (adv.waitMode != 0) adv.waitMode = -1;
    if (GetSystemFlag(19)) {
      seams.SetLinesOnPage(1 - CurrentWindow(), -1);
    } else {
      seams.SetLinesOnPage(CurrentWindow(), -1);
      seams.HideMessageWindowsNow();
    }
    if (CmdSettings().voiceSkip) seams.StopVoices();
  }
  adv.autoMode = false;
  adv.skipMode = false;
  adv.wheelAccumulator = 0;
  // The step's effects and waits add their times to the tween total: the layers then run that long.
  g_tweenTotal = 0;
  seams.RunScriptStep();
  // One update more than the whole tenths covers the remainder: a total of 0.25 gives n = 2 and
  // three updates, 0.3 in all. A total of 0 still gets one.
  const int n = int(g_tweenTotal / 0.1);
  for (int i = 0; i <= n; ++i) seams.UpdateLayers(0.1);
}

bool ReplayToSavedPage() {
  CommandSeams& seams = CmdSeams();
  if (!seams.HasScriptRunner()) return false;
  ReplayState& r = Replay();
  if (r.pageCount == 0) return true;
  // Read before ClearRunFlags and the reset of the count. A loaded count of 5 becomes target 5
  // while counting restarts at 0, so the run ends with the count the save had.
  const int32_t target = r.pageCount;
  const int32_t volumeLimit = seams.VolumeLimit();
  seams.SetVolumeLimit(kSilentVolume);
  ClearRunFlags();
  r.replaying = true;
  r.target = target;
  r.pageCount = 0;
  RunReplayLoop(
      "ReplayToSavedPage", [&] { return r.pageCount >= r.target; },
      [&] {
        if (seams.LinesOnPage(CurrentWindow()) <= 0) return;
        // Earlier pages only go into the backlog; the last one is also shown, as the player
        // stopped there.
        const bool reached = r.pageCount >= r.target;
        seams.EnterPageInBacklog(reached);
        if (reached) seams.ShowMessageWindowNow();
      });
  EndReplay(volumeLimit);
  return true;
}

bool CanSkipToChoice() {
  CommandSeams& seams = CmdSeams();
  return seams.TopProcessIsScript() && !seams.MoviePlaying() && !seams.SystemMenuOpen() &&
         !seams.TopLevelMenuOpen() && !Adv().inputDisabled && !GetSystemFlag(12) && !seams.BacklogShown() &&
         AdvSeams().AllListMenusHidden() && !Adv().choiceMenuOpen && !LinksActive();
}

void SkipToNextChoice() {
  CommandSeams& seams = CmdSeams();
  // The conditions are asked again here, so a call at a wrong moment does nothing.
  if (!seams.HasScriptRunner() || !CanSkipToChoice()) return;
  ReplayState& r = Replay();
  const int32_t volumeLimit = seams.VolumeLimit();
  seams.SetVolumeLimit(kSilentVolume);
  ClearRunFlags();
  // The page count is not reset: pages passed on the way add to those since the save point, and a
  // later save covers them.
  r.replaying = true;
  r.runToChoice = true;
  RunReplayLoop(
      "SkipToNextChoice", [&] { return r.stop; },
      [&] {
        if (seams.LinesOnPage(CurrentWindow()) > 0) seams.EnterPageInBacklog(true);
      });
  EndReplay(volumeLimit);
}
