/*
 * Forwards the adventure's snapshot calls to the front end's functions through one static object,
 * which stays valid until exit. The leading `::` reaches the global function; without it, each
 * same-named method would call itself.
 */
#include "frontend/SnapshotLink.h"

#include "adv/SaveReplay.h"
#include "adv/SaveThumbnail.h"
#include "frontend/SaveSnapshot.h"

namespace {

class FrontendSnapshotLink : public SnapshotSeams {
 public:
  void SaveSlotSnapshot(int slot, const std::shared_ptr<D3DTexture>& snapshot, const std::string& caption) override {
    ::SaveSlotSnapshot(slot, snapshot.get(), caption);
  }
  bool DeleteSlotSnapshot(int slot) override { return ::DeleteSlotSnapshot(slot); }
  bool SetSlotSnapshotAside(int slot, SnapshotAside step) override { return ::SetSlotSnapshotAside(slot, step); }
  bool ReplayRunning() override { return Replay().replaying; }
};

}  // namespace

void InstallSnapshotLink() {
  static FrontendSnapshotLink link;
  SetSnapshotSeams(&link);
}
