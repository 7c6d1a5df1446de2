// The save thumbnail: calm frames, captions and the pictures of auto slots.

#include "adv/SaveThumbnail.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "tests/adv/ReadingFakes.h"

namespace {

class FakeSnapshotSeams : public SnapshotSeams {
 public:
  void SaveSlotSnapshot(int slot, const std::shared_ptr<D3DTexture>&, const std::string& caption) override {
    events.push_back("save " + std::to_string(slot) + " " + caption);
  }
  bool DeleteSlotSnapshot(int slot) override {
    events.push_back("delete " + std::to_string(slot));
    return true;
  }
  bool ReplayRunning() override { return replaying; }
  bool CopyViewInto(D3DTexture&) override { return true; }
  std::vector<std::string> events;
  bool replaying = false;
};

class SnapshotTest : public ReadingTest {
 protected:
  void SetUp() override {
    ReadingTest::SetUp();
    Snapshot() = SnapshotState{};
    g_snapshotPending = 0;
    g_adventureHoldCount = 0;
    SetSnapshotSeams(&snapshotSeams);
  }
  void TearDown() override {
    SetSnapshotSeams(nullptr);
    Snapshot() = SnapshotState{};
    g_snapshotPending = 0;
    ReadingTest::TearDown();
  }
  /// A picture layer with one effect entry of the given time.
  static void AddLayerWithEffect(double seconds) {
    LayerEntry entry;
    entry.name = "bg";
    entry.plane = std::make_shared<CLayer>();
    EffectEntry e;
    e.flags = EffectEntry::kActive;
    e.duration = seconds;
    entry.plane->effects.push_back(e);
    Layers().push_back(std::move(entry));
  }
  FakeSnapshotSeams snapshotSeams;
};

TEST_F(SnapshotTest, NoCaptureWhileALayerEffectRunsForUpToThreeSeconds) {
  struct Case {
    double seconds;
    bool calm;
  };
  for (const Case& c : {Case{0.5, false}, Case{3.0, false}, Case{0.0, true}, Case{3.5, true}}) {
    RemoveLayers(nullptr);
    g_snapshotPending = 0;
    AddLayerWithEffect(c.seconds);
    CheckSnapshotCalm();
    EXPECT_EQ(g_snapshotPending != 0, c.calm) << c.seconds;
  }
  RemoveLayers(nullptr);
  CheckSnapshotCalm();  // the first calm frame after the effect
  EXPECT_EQ(g_snapshotPending, 1);
}

TEST_F(SnapshotTest, WaitsHoldsAndTheSystemMenuAreNotCalm) {
  Snapshot().waitMarker = 1;
  CheckSnapshotCalm();
  EXPECT_EQ(g_snapshotPending, 0);
  EXPECT_TRUE(Snapshot().busy);
  CheckSnapshotCalm();  // the marker was cleared by the check
  EXPECT_EQ(g_snapshotPending, 1);
  g_snapshotPending = 0;
  g_adventureHoldCount = 1;
  CheckSnapshotCalm();
  EXPECT_EQ(g_snapshotPending, 0);
  g_adventureHoldCount = 0;
  seams.systemMenuOpen = true;
  CheckSnapshotCalm();
  EXPECT_EQ(g_snapshotPending, 0);
}

TEST_F(SnapshotTest, AnAutoSlotGetsItsPictureAtTheNextCalmCapture) {
  AddLayerWithEffect(1.0);  // a transition runs
  SetSnapshotCaption("before");
  QueueAutoSlotSnapshot(105);
  EXPECT_EQ(snapshotSeams.events, std::vector<std::string>{"delete 105"});
  CheckSnapshotCalm();
  CaptureSnapshot();  // a capture while busy writes nothing
  EXPECT_EQ(snapshotSeams.events.size(), 1u);
  RemoveLayers(nullptr);
  SetSnapshotCaption("after");
  CheckSnapshotCalm();
  ASSERT_EQ(g_snapshotPending, 1);
  CaptureSnapshot();
  EXPECT_EQ(snapshotSeams.events,
            (std::vector<std::string>{"delete 105", "delete 105", "save 105 after"}));
  EXPECT_TRUE(Snapshot().pendingSlots.empty());
  QueueAutoSlotSnapshot(42);  // not an auto slot
  EXPECT_TRUE(Snapshot().pendingSlots.empty());
}

TEST_F(SnapshotTest, TwoTextsWithoutACaptureJoinTheirCaption) {
  SetSnapshotCaption("one");
  SetSnapshotCaption("two");
  CaptureSnapshot();
  EXPECT_EQ(Snapshot().caption, "onetwo");
  SetSnapshotCaption("three");  // a capture came between
  CaptureSnapshot();
  EXPECT_EQ(Snapshot().caption, "three");
  SaveSnapshotNow(3);
  EXPECT_EQ(snapshotSeams.events.back(), "save 3 three");
}

TEST_F(SnapshotTest, RequestsFollowSystemFlagEleven) {
  SetSystemFlag(11, 1);
  RequestSnapshotForSave(false);  // capture always is still set
  EXPECT_EQ(g_snapshotPending, 1);
  EXPECT_FALSE(Snapshot().captureAlways);
  g_snapshotPending = 0;
  RequestSnapshotForSave(false);
  EXPECT_EQ(g_snapshotPending, 0);
  RequestSnapshotForSave(true);
  EXPECT_EQ(g_snapshotPending, 1);
  EXPECT_TRUE(Snapshot().captureAlways);
}

TEST_F(SnapshotTest, AForcedSnapshotSetsTheFlagAndHoldsAsideAndRestoresThem) {
  SetSystemFlag(11, 1);
  g_adventureHoldCount = 2;
  SetSnapshotCaption("forced");
  SnapshotForSave(true);
  EXPECT_EQ(Snapshot().caption, "forced");
  EXPECT_EQ(g_snapshotPending, 0);
  EXPECT_TRUE(GetSystemFlag(11));
  EXPECT_EQ(g_adventureHoldCount, 2);
  g_adventureHoldCount = 0;
}

// The capture texture is the device's: a reset lets go of it, so nothing releases it after the device.
TEST_F(SnapshotTest, AResetReleasesTheCaptureTexture) {
  StartDevice(320, 240);
  CheckSnapshotCalm();
  CaptureSnapshot();
  ASSERT_NE(Snapshot().texture, nullptr);
  const std::weak_ptr<D3DTexture> texture = Snapshot().texture;
  const size_t before = D3DTextureList().Count();
  ResetSnapshot();
  EXPECT_TRUE(texture.expired());
  EXPECT_EQ(Snapshot().snapshot, nullptr);
  EXPECT_EQ(D3DTextureList().Count(), before - 1);
}

// The capture texture outlives its device in the static: the device's end leaves it empty, no save is handed
// the old device's picture, and the next device's capture makes a texture of its own.
TEST_F(SnapshotTest, TheNextDeviceCapturesIntoATextureOfItsOwn) {
  StartDevice(320, 240);
  CheckSnapshotCalm();
  CaptureSnapshot();
  ASSERT_NE(Snapshot().snapshot, nullptr);
  const std::weak_ptr<D3DTexture> first = Snapshot().texture;
  DestroyD3DApplication();
  EXPECT_EQ(Snapshot().snapshot, nullptr);
  EXPECT_EQ(Snapshot().texture, nullptr);
  EXPECT_TRUE(first.expired());  // let go of, not kept for a later reset to free
  StartDevice(320, 240);
  CheckSnapshotCalm();
  CaptureSnapshot();
  ASSERT_NE(Snapshot().snapshot, nullptr);
  EXPECT_NE(Snapshot().snapshot->texture_, nullptr);
  EXPECT_FALSE(Snapshot().snapshot->Ended());
}

}  // namespace
