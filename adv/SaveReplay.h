#pragma once
// The save-point replay: a save holds the script's last save point, the
// pages turned since it and the choices taken; a load restarts the script
// there and replays it silently, feeding it the recorded choices, until the
// saved page is reached. The same machinery skips ahead to the next choice.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/// Script steps a replay may run without a page advancing before it gives up.
inline constexpr int kReplayStepsWithoutPage = 10000;

struct ReplayState {
  int32_t pageCount = 0;  ///< pages turned since the last save point
  bool counting = false;  ///< `_save` without a label
  std::vector<std::pair<int32_t, int32_t>> choices;  ///< (index, code)
  uint32_t readPosition = 0;
  bool replaying = false, runToChoice = false, stop = false;
  int32_t target = 0;
  bool musicRequested = false;
  int32_t musicNumber = 0;
  uint32_t musicMode = 0;
  int32_t musicVolume = 0;
};
ReplayState& Replay();

/// A sound that plays looping, as the replay restores it.
struct LoopingSound {
  std::string channel, file;
  int32_t volume = 0;
};
std::vector<LoopingSound>& LoopingSounds();

/// Empties the replay state and the choice record; the page count becomes 0.
void ResetReplayState();

/// Appends the block (u32 1, u32 pages, u32 n, n pairs of i32); returns its size.
size_t SaveReplayBlock(std::vector<uint8_t>& out);
/// Takes the page count and the choice record from a block; returns the bytes read, 0 (nothing taken,
/// one log line) when the block is shorter than its header or its count passes its bytes.
size_t LoadReplayBlock(const uint8_t* block, size_t size);

/// Appends a decision to the choice record unless the replay runs.
void RecordChoice(int32_t index, int32_t code);
/// The next recorded pair for the replay; false when the record is used up.
bool TakeRecordedChoice(std::pair<int32_t, int32_t>& out);

/// `_save`: marks a save point.
void MarkSavePoint(const char* caption, const char* label, bool flag);
/// `_abort_save_point`: while the replay runs the page count rises to the target.
void AbortSavePoint();
/// `_page` counts here.
void CountPage();

/// One silent step of the script.
void ReplayStep();
/// Replays the loaded page count; false when no script runner exists.
bool ReplayToSavedPage();
/// The message-window button that runs ahead to the next choice.
bool CanSkipToChoice();
void SkipToNextChoice();
/// While the replay or the run to the next choice runs: the stop flag is set by a choice point.
bool StopAtChoicePoint();
