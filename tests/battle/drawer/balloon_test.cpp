// Hover balloons on a fake clock and pointer: the delay of "BalloonTime"
// (held to 0..60 000 ms), moving between rectangles, a new text on an open
// balloon, "BalloonEnable" and the owner's activity closing them, and a
// balloon that cannot be made trying again.

#include "battle/drawer/balloon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "app/MainSettings.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/GDIPLUS.h"
#include "engine/FileTexture.h"
#include "menu/Balloon.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace kb = kestrin::battle;

/// What the fake services read.
struct hover_world_t {
  // Seconds, while `delay` below is in milliseconds: entering an area at 100.0 with a delay of 500
  // schedules its balloon for 100.5.
  double clock = 100.0;
  win32::POINT pointer{0, 0};
  // What the pointer service returns; false means the position can't be had, whatever `pointer`
  // holds.
  bool known = true;
  bool enabled = true;
  int32_t delay = 500;
};

// The services hold `world` by reference, so a field changed by a test counts from the next call,
// and `world` must outlive every copy of them.
kb::hover_services_t HoverServices(hover_world_t& world) {
  kb::hover_services_t services;
  services.now = [&world] { return world.clock; };
  services.pointer = [&world](win32::POINT* p) {
    *p = world.pointer;
    return world.known;
  };
  services.enabled = [&world] { return world.enabled; };
  services.delay_ms = [&world] { return world.delay; };
  return services;
}

// Needs the device, so it can run only after the application has started.
void WriteHoverBalloonImage() {
  testkit::WritePicture(testkit::ProgramFolder() / "bmp" / "balloon.png", *D3dapp->Device, 32, 32,
                        testkit::PixelFunction([](uint32_t, uint32_t) -> uint32_t { return 0xfff0f0f0u; }));
}

class HoverBalloons : public ::testing::Test {
 protected:
  // The order matters: the picture needs the device from StartApplication, and clearing the
  // program folder after writing it would delete it again.
  void SetUp() override {
    ASSERT_TRUE(GDIPLUS::Initialize());
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    testkit::ClearProgramFolder();
    WriteHoverBalloonImage();
    list = std::make_unique<kb::balloon_list_t>(HoverServices(world));
    first = list->add({50, 40}, {0, 0, 100, 100}, "First help");
    second = list->add({150, 40}, {100, 0, 200, 100}, "Second help");
  }
  // The balloons and the list go first, so the textures they used are free to be collected while
  // the device still exists.
  void TearDown() override {
    first.reset();
    second.reset();
    list.reset();
    CBalloon::ClearList();
    kestrin::graphic::texture_cache().collect();
    DestroyD3DApplication();
    ShutdownGdiplus();
  }
  /// The pointer rests at a point for the seconds, one update at the end.
  void Rest(int32_t x, int32_t y, double seconds = 0.0, bool active = true) {
    // The pointer moves before the clock advances and the list is updated once, so a move into a
    // new area counts as entered at the end of the seconds, not at their start.
    world.pointer = {x, y};
    world.clock += seconds;
    list->update(active);
  }

  // Declared before `list`, whose services refer to it: members are destroyed in reverse order.
  hover_world_t world;
  std::unique_ptr<kb::balloon_list_t> list;
  std::shared_ptr<kb::balloon_t> first, second;
};

TEST(HoverDelay, BalloonTimeIsHeldBetweenNoDelayAndAMinute) {
  const std::pair<int32_t, double> cases[] = {
      {500, 0.5}, {0, 0.0}, {-100, 0.0}, {60000, 60.0}, {2000000000, 60.0}};
  for (const auto& [ms, seconds] : cases) EXPECT_EQ(kb::hover_delay_seconds(ms), seconds) << ms;
}

TEST_F(HoverBalloons, ABalloonOpensOnceThePointerHasRestedForTheDelay) {
  Rest(10, 10);
  EXPECT_TRUE(list->hovering);
  EXPECT_EQ(list->hovered.lock(), first);
  EXPECT_EQ(first->show_at, 100.5);
  Rest(10, 10, 0.4);
  EXPECT_EQ(first->balloon, nullptr) << "0.4 s: nothing yet";
  // Moving within the same rectangle does not restart the delay, and reaching `show_at` exactly
  // (100.5) is enough to open.
  Rest(12, 11, 0.1);
  ASSERT_NE(first->balloon, nullptr) << "0.5 s: open";
  EXPECT_EQ(first->balloon->body, "First help");
  EXPECT_EQ(first->balloon->anchorX, 50);
  EXPECT_EQ(first->balloon->font->LogFont.lfHeight, 20) << "the HUD font size";
  EXPECT_EQ(second->balloon, nullptr);
}

TEST_F(HoverBalloons, MovingIntoAnotherAreaClosesTheFirstAndStartsTheDelayAnew) {
  Rest(10, 10);
  Rest(10, 10, 0.5);
  ASSERT_NE(first->balloon, nullptr);
  // The clock reads 100.75 at this entry, so the second balloon is due at 101.25: the update at
  // 101.0 leaves it closed and the one at 101.25 opens it.
  Rest(150, 10, 0.25);
  EXPECT_EQ(first->balloon, nullptr);
  // NaN in `show_at` means nothing is scheduled; it needs isnan because NaN never compares equal.
  EXPECT_TRUE(std::isnan(first->show_at));
  EXPECT_EQ(list->hovered.lock(), second);
  Rest(150, 10, 0.25);
  EXPECT_EQ(second->balloon, nullptr) << "its own delay, from its entry";
  Rest(150, 10, 0.25);
  EXPECT_NE(second->balloon, nullptr);

  // Off every area: closed, nothing hovered; the pointer unknown is off every area too.
  Rest(500, 500);
  EXPECT_EQ(second->balloon, nullptr);
  EXPECT_FALSE(list->hovering);
  Rest(10, 10);
  // The second that follows is twice the delay, so only the failing pointer service can keep the
  // balloon closed.
  world.known = false;
  Rest(10, 10, 1.0);
  EXPECT_EQ(first->balloon, nullptr);
}

TEST_F(HoverBalloons, OverlappingAreasGoToTheFirstAdded) {
  // Covers both earlier rectangles, so at (50, 50) two areas match and the order of adding
  // decides; at (250, 250) this one alone matches.
  auto over = list->add({0, 0}, {0, 0, 300, 300}, "Under");
  Rest(50, 50);
  EXPECT_EQ(list->hovered.lock(), first);
  Rest(250, 250);
  EXPECT_EQ(list->hovered.lock(), over);
}

TEST_F(HoverBalloons, ANewTextReplacesAnOpenBalloonAtOnceAndOnlyStoresOtherwise) {
  second->set_text("Stored");
  EXPECT_EQ(second->text, "Stored");
  EXPECT_EQ(second->balloon, nullptr);
  EXPECT_TRUE(std::isnan(second->show_at));

  Rest(10, 10);
  Rest(10, 10, 0.5);
  ASSERT_NE(first->balloon, nullptr);
  // A weak pointer, so that the test itself does not keep the old balloon alive.
  const std::weak_ptr<CBalloon> old = first->balloon;
  first->set_text("Replaced");
  ASSERT_NE(first->balloon, nullptr);
  EXPECT_TRUE(old.expired()) << "the old balloon is gone";
  EXPECT_EQ(first->balloon->body, "Replaced");
}

TEST_F(HoverBalloons, SwitchedOffOrInactiveNothingOpensAndAnOpenOneCloses) {
  Rest(10, 10);
  Rest(10, 10, 0.5);
  ASSERT_NE(first->balloon, nullptr);
  world.enabled = false;
  // No time passes here: closing waits for no delay, only for the next update.
  Rest(10, 10);
  EXPECT_EQ(first->balloon, nullptr) << "\"BalloonEnable\" 0 closes it";
  EXPECT_FALSE(list->hovering);
  Rest(10, 10, 5.0);
  EXPECT_EQ(first->balloon, nullptr) << "and none opens";

  world.enabled = true;
  // Switching back on starts a fresh hover, so the full delay has to pass again before the balloon
  // opens.
  Rest(10, 10);
  Rest(10, 10, 0.5);
  ASSERT_NE(first->balloon, nullptr);
  Rest(10, 10, 0.0, false);
  EXPECT_EQ(first->balloon, nullptr) << "the owner inactive";

  Rest(10, 10);
  Rest(10, 10, 0.5);
  ASSERT_NE(first->balloon, nullptr);
  // `first` and `second` still own their items here, so clearing must close the open balloon
  // itself and can't leave that to the items' destruction.
  list->clear();
  EXPECT_TRUE(list->items.empty());
  EXPECT_TRUE(CBalloon::List().empty()) << "clearing closes the balloons";
}

TEST_F(HoverBalloons, TheDelayIsHeldToItsRange) {
  world.delay = -100;
  // With no delay the balloon is due at the moment of entry and opens in that same update.
  Rest(10, 10);
  EXPECT_NE(first->balloon, nullptr) << "below 0 counts as 0";
  world.delay = 100000000;
  Rest(150, 10);
  EXPECT_EQ(second->show_at, world.clock + 60.0) << "above 60 000 as 60 000";
}

TEST_F(HoverBalloons, ABalloonThatCannotBeMadeStaysScheduledAndOpensLater) {
  std::filesystem::remove(testkit::ProgramFolder() / "bmp" / "balloon.png");
  // Drops unused textures from the cache, so a copy loaded earlier can't stand in for the deleted
  // file.
  kestrin::graphic::texture_cache().collect();
  Rest(10, 10);
  Rest(10, 10, 0.5);
  EXPECT_EQ(first->balloon, nullptr);
  EXPECT_FALSE(std::isnan(first->show_at)) << "still scheduled";
  WriteHoverBalloonImage();
  // The failed attempt kept its due time, so 0.1 s is enough and no new delay of 0.5 s begins.
  Rest(10, 10, 0.1);
  EXPECT_NE(first->balloon, nullptr) << "tried again";
}

TEST_F(HoverBalloons, TheProgramsServicesReadTheSettings) {
  // The settings are shared by the whole program, so they are put back at the end; the checks
  // between are EXPECTs, which don't leave the test early.
  const int enable = Settings().BalloonEnable, time = Settings().BalloonTime;
  // Made before the settings change, which shows that they are read at each call and not copied
  // here.
  const kb::hover_services_t services = kb::default_hover_services();
  Settings().BalloonEnable = 0;
  Settings().BalloonTime = 250;
  EXPECT_FALSE(services.enabled());
  EXPECT_EQ(services.delay_ms(), 250);
  Settings().BalloonEnable = 1;
  EXPECT_TRUE(services.enabled());
  const double now = services.now();
  EXPECT_GE(services.now(), now);
  Settings().BalloonEnable = enable;
  Settings().BalloonTime = time;
}

}  // namespace
