// The event phase: waits played in their frames, the flag it hands on, a
// phase pushed by an event holding the queue, and `flush_events`.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/battle/phase/PhaseFixture.h"

namespace {

using namespace phase_fixture;

// A frame time whose multiples add up exactly.
constexpr double kEventFrame = 0.125;

class EventPhase : public PhaseFixture {
 protected:
  void SetUp() override {
    PhaseFixture::SetUp();
    Manager().begin = false;
    root = std::make_shared<recording_phase_t>(kb::phase_args_t{&Manager(), 1}, "R");
    Manager().root = root;
  }
  /// A call-back event that writes its name and waits the seconds.
  std::shared_ptr<kb::callback_event_t> Logged(const std::string& name, double wait) {
    return kb::make_callback_event([name, wait] {
      Calls().push_back("event " + name);
      return wait;
    });
  }
  std::shared_ptr<recording_phase_t> root;
};

TEST_F(EventPhase, WaitsPlayInTheirFramesAndOnlyTheLastFrameTakesTheInput) {
  battle->events.push_back(kb::make_time_wait_event(0.5));
  battle->events.push_back(Logged("second", 0.0));
  battle->events.push_back(kb::make_time_wait_event(0.0));
  battle->events.push_back(Logged("third", 0.25));
  ASSERT_TRUE(root->flush_events());
  ASSERT_EQ(root->children.size(), 1u);
  auto player = std::dynamic_pointer_cast<kb::event_phase_t>(root->children.front());
  ASSERT_TRUE(player);
  EXPECT_EQ(player->argument, root->argument);

  struct frame_t {
    std::vector<std::string> events;
    bool consumed;
  };
  // Frame 1 starts the 0.5 s wait; frames 2 to 4 wait; frame 5 plays the rest and starts 0.25 s;
  // frame 7 finds the queue empty and ends.
  const std::vector<frame_t> frames{{{}, false},
                                    {{}, false},
                                    {{}, false},
                                    {{}, false},
                                    {{"event second", "event third"}, false},
                                    {{}, false},
                                    {{}, true}};
  for (size_t i = 0; i < frames.size(); ++i) {
    Calls().clear();
    Tick(kEventFrame);
    std::vector<std::string> events;
    bool seen = false;
    for (const std::string& c : Calls()) {
      if (c.rfind("event ", 0) == 0) events.push_back(c);
      if (c.rfind("R update", 0) == 0) seen = c.back() == '1';
    }
    EXPECT_EQ(events, frames[i].events) << "frame " << i + 1;
    EXPECT_EQ(seen, frames[i].consumed) << "frame " << i + 1;
  }
  EXPECT_TRUE(root->children.empty());
  EXPECT_TRUE(battle->events.empty());
}

TEST_F(EventPhase, ItWaitsWhileNotTopAndTheWaitRunsDownMeanwhile) {
  battle->events.push_back(kb::make_time_wait_event(0.25));
  battle->events.push_back(Logged("after", 0.0));
  ASSERT_TRUE(root->flush_events());
  auto player = std::dynamic_pointer_cast<kb::event_phase_t>(root->children.front());
  Tick(kEventFrame);  // starts the wait
  // A phase pushed by an event (a message) sits below the event phase and is top until it ends.
  auto message = Child(*player, "message");
  message->on_update = [](recording_phase_t&, double, bool consumed, bool) { return consumed; };
  for (int i = 0; i < 4; ++i) Tick(kEventFrame);
  EXPECT_LT(player->wait, 0.0) << "the wait ran down while it was not top";
  EXPECT_EQ(battle->events.size(), 1u);
  message->end();
  Calls().clear();
  Tick(kEventFrame);
  EXPECT_EQ(Calls().front(), "event after") << "the first frame in which it is top again";
  EXPECT_TRUE(root->children.empty());
}

TEST_F(EventPhase, AnEventThatPushesAPhaseHoldsTheQueueUntilThatPhaseEnds) {
  std::shared_ptr<recording_phase_t> shown;
  battle->events.push_back(kb::make_callback_event([&] {
    // As a message event does: on the active leaf, which is the event phase itself.
    shown = Child(*Manager().active_leaf(), "shown");
    shown->on_update = [](recording_phase_t& self, double, bool consumed, bool top) {
      if (top) self.end();
      return consumed;
    };
    return kb::event_phase_pushed_wait;
  }));
  battle->events.push_back(Logged("next", 0.0));
  ASSERT_TRUE(root->flush_events());
  Tick(kEventFrame);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->parent(), root->children.front());
  EXPECT_EQ(battle->events.size(), 1u);
  Calls().clear();
  Tick(kEventFrame);  // the shown phase is top and ends
  EXPECT_TRUE(std::find(Calls().begin(), Calls().end(), "event next") == Calls().end());
  Calls().clear();
  Tick(kEventFrame);
  EXPECT_EQ(Calls().front(), "event next");
}

TEST_F(EventPhase, EmptyEventsAndEmptyFunctionsWaitNothing) {
  battle->events.push_back(nullptr);
  battle->events.push_back(kb::make_callback_event(nullptr));
  battle->events.push_back(Logged("last", 0.0));
  ASSERT_TRUE(root->flush_events());
  Calls().clear();
  EXPECT_TRUE(Tick(kEventFrame));
  EXPECT_EQ(Calls().front(), "event last");
  EXPECT_TRUE(root->children.empty()) << "the queue was played in one frame";
}

TEST_F(EventPhase, FlushingAnEmptyQueuePushesNothing) {
  EXPECT_FALSE(root->flush_events());
  EXPECT_TRUE(root->children.empty());
  // Without the phase floor's services the queue is reported but nothing plays it.
  kb::set_phase_services(nullptr);
  battle->events.push_back(kb::make_time_wait_event(0.0));
  EXPECT_TRUE(root->flush_events());
  EXPECT_TRUE(root->children.empty());
}

}  // namespace
