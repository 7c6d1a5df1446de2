#pragma once
// The save thumbnail: whenever the adventure screen is calm, the frame step
// copies the view into a 256 × 144 texture; a save takes the latest copy with
// the latest message text as its caption. Auto-save slots, written while the
// screen may still move, get their pictures at the next calm capture.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/FrameServices.h"
#include "script/SaveFile.h"  // the auto-save slots, whose pictures wait for a calm capture

class D3DTexture;

/// The thumbnail's size.
inline constexpr uint32_t kSnapshotWidth = 256, kSnapshotHeight = 144;
/// A layer effect whose time lies in (0, this] seconds keeps the screen busy.
inline constexpr double kBusyEffectSeconds = 3.0;

/// `g_snapshotPending`: the frame step captures after drawing while it is set.
extern uint8_t g_snapshotPending;
/// `g_adventureHoldCount`: non-zero while other parts of the program hold the screen busy.
extern int32_t g_adventureHoldCount;

/// What the snapshot needs of the saves (until they exist) and of the replay.
class SnapshotSeams {
 public:
  virtual ~SnapshotSeams() = default;
  /// Writes a slot's picture file (an empty snapshot writes what the saves write for none).
  virtual void SaveSlotSnapshot(int /*slot*/, const std::shared_ptr<D3DTexture>& /*snapshot*/,
                                const std::string& /*caption*/) {}
  /// Deletes a slot's picture file; a missing file counts as deleted.
  virtual bool DeleteSlotSnapshot(int /*slot*/) { return true; }
  /// A save's old picture set aside, put back or dropped (`SaveLayerSeams::SetSnapshotAside`).
  virtual bool SetSlotSnapshotAside(int /*slot*/, SnapshotAside /*step*/) { return true; }
  /// A save-point replay runs.
  virtual bool ReplayRunning() { return false; }
  /// Copies the back buffer's view rectangle into the capture texture; the default uses the device.
  virtual bool CopyViewInto(D3DTexture& target);
};
SnapshotSeams& SnapshotServices();
void SetSnapshotSeams(SnapshotSeams* seams);

struct SnapshotState {
  uint16_t waitMarker = 0;  ///< set by `_wait`; a frame with a marker is not calm
  bool busy = false;        ///< the marker seen at the last check
  bool effectRunning = false;
  bool captureAlways = true;
  bool captionTaken = false;
  bool calm = false;
  std::vector<int> pendingSlots;
  std::string caption;
  std::string pendingCaption;
  std::shared_ptr<D3DTexture> snapshot;
  std::shared_ptr<D3DTexture> texture;
};
SnapshotState& Snapshot();

/// A picture or sprite layer has an effect entry whose time lies in (0, 3] seconds.
bool AnyLayerEffectRunning();
/// Once a frame (and from `_snapshot_for_save`): decides whether the screen is calm and asks for a capture.
void CheckSnapshotCalm();
/// `CaptureSaveSnapshot`: takes the view and writes the pictures of the pending auto slots.
void CaptureSnapshot();
inline void CaptureSaveSnapshot() { CaptureSnapshot(); }
/// Adds a message text to the pending caption.
void SetSnapshotCaption(const std::string& text);
/// Writes the current snapshot and caption for a slot at once.
bool SaveSnapshotNow(int slot);
/// An auto slot was saved: its old picture goes now, the new one at the next calm capture.
void QueueAutoSlotSnapshot(int slot);
/// `_request_snapshot_for_save` and `_snapshot_for_save`.
void RequestSnapshotForSave(bool flag);
void SnapshotForSave(bool force);
/// Empty the captions, drop the snapshot, its capture texture and the pending slots (start-up; shut-down).
void ResetSnapshot();
void ClearSnapshot();

/// The frame step's seam over the snapshot: it captures after drawing while a capture is pending.
class AdventureFrameSnapshot : public FrameSnapshot {
 public:
  bool Pending() override { return g_snapshotPending != 0; }
  void Capture() override { CaptureSaveSnapshot(); }
};
