/*
 * Forwards the adventure's start-up, frame, reset and seam calls to the reading modules, which
 * hold all the state. The skip query and the update step each capture input before reading it
 * through CurrentReadingInput.
 */
#include "adv/ReadingComforts.h"

#include "adv/AutoSkip.h"
#include "adv/Backlog.h"
#include "adv/MessageButtons.h"
#include "adv/ReadRecord.h"
#include "adv/SaveReplay.h"
#include "adv/SaveThumbnail.h"

void StartReadingComforts() {
  LoadReadingSettings();
  ResetSnapshot();
}

bool UpdateReadingComforts(double dt, bool consumed, bool latchClear) {
  CaptureReadingInput();
  const ReadingInput& in = CurrentReadingInput();
  // The slide runs before the latch test, so a latched frame (latchClear false) still moves the
  // bar while backlog and buttons get no input.
  UpdateButtonBarAutoHide(in.pointerX, in.pointerY, dt);
  if (latchClear) {
    HandleBacklogInput(dt, consumed, in);
    HandleButtonBarInput(dt, consumed, nullptr, in);
  }
  return consumed;
}

void ShowReadingModes() {
  RefreshButtonEnables();
  if (Adv().autoMode || Adv().skippingNow)
    ShowModeIconBegin();
  else
    ShowModeIconEnd();
}

void ResetReadingComforts() {
  ClearBacklog();
  ClearSnapshot();
  ResetPageReadState();
  ButtonBar().pressed = kNoButton;
}

bool ReadingAdventureSeams::IsSkipRequested() {
  // Asked before the button-bar step each frame: the input is taken here first.
  CaptureReadingInput();
  return ::IsSkipRequested(CurrentReadingInput());
}
bool ReadingAdventureSeams::MaySkipCurrentPage() { return AdvReadingSettings().msgSkipUnseen || IsCurrentPageRead(); }
bool ReadingAdventureSeams::BacklogShown() { return IsBacklogShown(); }
// Without the leading :: this member would call itself endlessly.
void ReadingAdventureSeams::CloseBacklog() { ::CloseBacklog(); }
void ReadingAdventureSeams::ShowModes() { ShowReadingModes(); }

// The result is dropped: after a failed write the dirty flag stays set, so a later step can retry.
void ReadingAdventureSeams::BeforeScriptStep() { SaveReadRecordIfChanged(); }

bool ReadingAdventureSeams::ReplayRunning() { return Replay().replaying; }
