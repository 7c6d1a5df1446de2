// The preview model of the unit selection with a fake sprite loader: the
// load on its worker, the sprite taken only once the worker has ended, its
// scale, drawing mode and place (bobbing when flying), a cocoon or a model
// that fails to load, a unit that leaves the list, a slow or stuck load cut
// off by closing the window (joined, nothing written after the close, the
// late sprite released), and a frame that is never held up by a load.

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/Sprite.h"
#include "tests/gamemenu/StudioFixture.h"

namespace {

using namespace gamemenu;
using gamemenutest::StudioTest;

class FakePreviewLoader : public UnitPreviewLoader {
 public:
  std::atomic<int> calls{0};
  std::atomic<int> delayMs{0};
  std::atomic<bool> fail{false};
  std::atomic<bool> returned{false};
  std::atomic<bool> stuck{false};  ///< the load does not end until the test lets it
  std::weak_ptr<ISprite> made;
  std::shared_ptr<ISprite> CreateSprite(const std::string&) override {
    ++calls;
    if (delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(int(delayMs)));
    while (stuck) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::shared_ptr<ISprite> sprite = fail ? nullptr : std::make_shared<ISprite>();
    made = sprite;
    returned = true;
    return sprite;
  }
};

class UnitPreviewTest : public StudioTest {
 protected:
  void SetUp() override {
    StudioTest::SetUp();
    loader = std::make_shared<FakePreviewLoader>();
    SetUnitPreviewLoader(loader);
    studio->models[1] = {"mon_a", 3.0f};
    studio->models[2] = {"mon_b", 6.0f};
    studio->models[3] = {"mon_c", 3.0f};
    ASSERT_NE(OpenUnitSelectMenu(nullptr, unit_select_mode::kRename), nullptr);
  }
  /// One drawing pass of the list's preview, then the worker waited for and a second pass.
  void DrawAndLoad() {
    Send(kUnitSelectWindow, 0, list_notify::kAfterAllDrawn, 0);
    WaitForUnitPreview();
    Send(kUnitSelectWindow, 0, list_notify::kAfterAllDrawn, 0);
  }
  std::shared_ptr<FakePreviewLoader> loader;
};

TEST_F(UnitPreviewTest, TheSpriteIsTakenOnceTheWorkerEndedAndDrawnInTheCorner) {
  Send(kUnitSelectWindow, 0, list_notify::kAfterAllDrawn, 0);
  WaitForUnitPreview();
  EXPECT_EQ(CurrentUnitPreview().sprite, nullptr) << "taken on the next pass, not by the worker";
  Send(kUnitSelectWindow, 0, list_notify::kAfterAllDrawn, 0);
  UnitPreviewView view = CurrentUnitPreview();
  ASSERT_NE(view.sprite, nullptr);
  EXPECT_EQ(view.name, "mon_a");
  EXPECT_FLOAT_EQ(view.sprite->ScaleX, 1.0f);
  EXPECT_FLOAT_EQ(view.sprite->ScaleY, 1.0f);
  EXPECT_FLOAT_EQ(view.sprite->DepthPull, 1.0f);
  EXPECT_EQ(view.sprite->Filter, 1u) << "drawn at its own size: point filtering";
  EXPECT_NE(view.sprite->Managed, 0u) << "the window drives it, not the frame's sprite pass";
  // The third pass draws the loaded one where it stands.
  Send(kUnitSelectWindow, 0, list_notify::kAfterAllDrawn, 0);
  EXPECT_FLOAT_EQ(view.sprite->Position.x, 1024 - 100);
  EXPECT_FLOAT_EQ(view.sprite->Position.y, 576 - 40);
  EXPECT_EQ(loader->calls, 1);
}

TEST_F(UnitPreviewTest, AFlyingUnitBobsAndTheScaleFollowsTheUiScale) {
  services->view.scale = 2.0;
  studio->infos[2].flags = unit_info_flag::kFlying;
  Send(kUnitSelectWindow, 0, list_notify::kCursorMoved, 2);  // "　整列する", アルファ, ベータ
  ASSERT_EQ(CurrentListedUnit(), 2);
  DrawAndLoad();
  std::shared_ptr<ISprite> sprite = CurrentUnitPreview().sprite;
  ASSERT_NE(sprite, nullptr);
  EXPECT_FLOAT_EQ(sprite->ScaleX, 4.0f);  // size 6 / 3 × scale 2
  EXPECT_EQ(sprite->Filter, 2u);
  CListMenu* list = Window(kUnitSelectWindow)->ItemList(0);
  list->frameTime = 1.0;
  Send(kUnitSelectWindow, 0, list_notify::kFrame, 0);
  EXPECT_DOUBLE_EQ(CurrentUnitPreview().time, 1.0);
  Send(kUnitSelectWindow, 0, list_notify::kAfterAllDrawn, 0);
  EXPECT_FLOAT_EQ(sprite->Position.x, float(1024 - 200));
  EXPECT_FLOAT_EQ(sprite->Position.y, float(576 - 80 + (std::sin(1.0) * 10 - 10) * 2));
}

TEST_F(UnitPreviewTest, ACocoonOrAFailedLoadShowsNothingAndTheLoadIsTriedAgain) {
  DrawAndLoad();
  std::weak_ptr<ISprite> first = CurrentUnitPreview().sprite;
  ASSERT_FALSE(first.expired());
  studio->details[1].cocoon = 2;
  Send(kUnitSelectWindow, 0, list_notify::kAfterAllDrawn, 0);
  EXPECT_TRUE(first.expired()) << "a unit in a cocoon has its sprite released";
  EXPECT_EQ(loader->calls, 1);

  studio->details[1].cocoon = -1;
  loader->fail = true;
  DrawAndLoad();
  WaitForUnitPreview();
  EXPECT_EQ(CurrentUnitPreview().sprite, nullptr);
  EXPECT_EQ(loader->calls, 3) << "the failed load is tried again on the next pass";
  loader->fail = false;
  DrawAndLoad();
  EXPECT_NE(CurrentUnitPreview().sprite, nullptr);

  // A unit without a model starts no load at all.
  studio->models.erase(1);
  const int before = loader->calls;
  DrawAndLoad();
  EXPECT_EQ(loader->calls, before);
  EXPECT_EQ(CurrentUnitPreview().sprite, nullptr);
}

TEST_F(UnitPreviewTest, AUnitThatLeavesTheListIsReplacedByTheNextOnesModel) {
  DrawAndLoad();
  ASSERT_EQ(CurrentUnitPreview().name, "mon_a");
  studio->listed = {3};
  RefillUnitSelect(false);
  DrawAndLoad();
  EXPECT_EQ(CurrentUnitPreview().name, "mon_c");
}

TEST_F(UnitPreviewTest, ClosingDuringASlowLoadJoinsTheWorkerAndReleasesTheLateSprite) {
  loader->delayMs = 200;
  Send(kUnitSelectWindow, 0, list_notify::kAfterAllDrawn, 0);
  EXPECT_TRUE(CurrentUnitPreview().loading);
  for (int i = 0; i < 200 && loader->calls == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(loader->calls, 1) << "the worker is making the sprite";
  Send(kUnitSelectWindow, 0, list_notify::kAfterAllDrawn, 0);  // still loading: nothing this frame
  EXPECT_EQ(loader->calls, 1);
  const auto started = std::chrono::steady_clock::now();
  CloseGameMenu(Window(kUnitSelectWindow));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50)) << "the close waited";
  EXPECT_TRUE(loader->returned) << "the worker had ended when the close returned";
  EXPECT_FALSE(WaitForUnitPreview()) << "nothing left to join";
  EXPECT_TRUE(loader->made.expired()) << "the sprite made after the close is released";
  UnitPreviewView view = CurrentUnitPreview();
  EXPECT_FALSE(view.loading);
  EXPECT_EQ(view.sprite, nullptr);
  EXPECT_TRUE(view.name.empty());
}

TEST_F(UnitPreviewTest, ClosingWaitsForAStuckLoaderAndLeavesNoThreadBehind) {
  loader->stuck = true;
  Send(kUnitSelectWindow, 0, list_notify::kAfterAllDrawn, 0);
  for (int i = 0; i < 2000 && loader->calls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(loader->calls, 1);
  // Order, not time: the loader is let go once the close has begun, and the close must not return before
  // the loader has. A close that does not wait returns within the yields below, while the loader is held.
  std::atomic<bool> closing{false};
  std::atomic<bool> closeReturned{false};
  std::atomic<bool> workerEnded{false};
  std::thread closer([&] {
    closing = true;
    CloseGameMenu(Window(kUnitSelectWindow));
    workerEnded = loader->returned.load();
    closeReturned = true;
  });
  while (!closing) std::this_thread::yield();
  for (int i = 0; i < 10000 && !closeReturned; ++i) std::this_thread::yield();
  loader->stuck = false;
  closer.join();
  EXPECT_TRUE(workerEnded) << "the close returned while the loader was still running";
  EXPECT_FALSE(WaitForUnitPreview()) << "nothing left to join";
  EXPECT_TRUE(loader->made.expired()) << "the sprite loaded after the close is released";
  EXPECT_FALSE(CurrentUnitPreview().loading);
}

TEST_F(UnitPreviewTest, TheFrameTakesTheSpriteLockWhileALoadIsUnderWay) {
  loader->stuck = true;
  Send(kUnitSelectWindow, 0, list_notify::kAfterAllDrawn, 0);
  for (int i = 0; i < 2000 && loader->calls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(loader->calls, 1);
  {
    std::unique_lock lock(SpriteLock(), std::try_to_lock);
    EXPECT_TRUE(lock.owns_lock()) << "the worker holds the sprite lock while it loads";
  }
  loader->stuck = false;
  WaitForUnitPreview();
  std::shared_ptr<ISprite> made = loader->made.lock();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Managed, 0u) << "the worker leaves the setting up to the window thread";
  Send(kUnitSelectWindow, 0, list_notify::kAfterAllDrawn, 0);
  EXPECT_EQ(CurrentUnitPreview().sprite, made);
  EXPECT_NE(made->Managed, 0u);
}

}  // namespace
