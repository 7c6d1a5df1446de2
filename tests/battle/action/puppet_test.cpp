// The puppet on a scripted skin: its two queues, waits, fades, idle and
// named animations, hover and transform, driven frame by frame through the
// skin's per-frame call as the draw list drives it.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "battle/action/puppet.h"
#include "battle/action/puppet_commands.h"
#include "battle/system/battle_state.h"
#include "battle/system/ground.h"
#include "battle/system/services.h"
#include "foundation/Random.h"
#include "tests/testkit/BattleProcess.h"
#include "tests/testkit/ScriptedSkin.h"

namespace {

namespace kb = kestrin::battle;

// The idle override of both names.
kb::command_ptr make_override_anime(const std::string& name) {
  return std::make_unique<kb::t_passive_anime_t<1>>(name, name);
}
// A passive action of one name for the ground and the air.
kb::command_ptr make_passive_action(const std::string& name) {
  return std::make_unique<kb::t_passive_action_t<0>>(name, name);
}
using testkit::ScriptedSkin;

constexpr double frame = 1.0 / 60.0;

class PuppetTest : public ::testing::Test {
 protected:
  std::unique_ptr<kb::field_puppet_t> Make(kestrin::field::grid_2 cell = {1, 1}, int32_t facing = 0,
                                           float lift = 0.0f) {
    kb::puppet_record_t record;
    record.battle = &battle_;
    record.cell = cell;
    record.facing = facing;
    record.height_scale = lift;
    auto puppet = std::make_unique<kb::field_puppet_t>(record);
    skin_ = std::make_shared<ScriptedSkin>();
    skin_->motions = {{"stand", {1.0, {}}}, {"air", {1.0, {}}}, {"attack", {0.5, {0.2}}},
                      {"damage", {0.3, {}}}, {"basic", {1.0, {}}}, {"run", {1.0, {}}}};
    EXPECT_TRUE(puppet->bind_skin(record, skin_));
    return puppet;
  }
  /// Advances the skin by frames of the given length; the puppet time is that scaled by the skin's speed.
  void Frames(int n, double dt = frame) {
    for (int i = 0; i < n; ++i) skin_->advance(dt);
  }
  /// Sets the idle speed of the idle animation already playing.
  void IdleSpeed(kb::field_puppet_t& p, double speed) {
    p.idle_speed = speed;
    skin_->speed = speed;
  }
  kb::command_ptr Mark(const std::string& tag) {
    return kb::make_callback([this, tag](kb::field_puppet_t&) { trace_.push_back(tag); });
  }

  kb::battle_state_t battle_;
  std::shared_ptr<ScriptedSkin> skin_;
  std::vector<std::string> trace_;
};

TEST_F(PuppetTest, BoundPuppetStandsListedAndPlaysItsIdleAnimation) {
  auto p = Make({2, 3}, 1);
  ASSERT_EQ(battle_.puppets.size(), 1u);
  EXPECT_EQ(battle_.puppets[0], p.get());
  EXPECT_EQ(skin_->calls.back(), "start stand loop");
  EXPECT_TRUE(p->stand_ok);
  EXPECT_DOUBLE_EQ(skin_->speed, p->idle_speed);
  EXPECT_FLOAT_EQ(skin_->facing, 0.0f);
  EXPECT_EQ(p->direction(), 1);
  const D3DXVECTOR3 ground = kestrin::field::grid_2{2, 3}.to_world();
  EXPECT_FLOAT_EQ(skin_->position.x, ground.x);
  EXPECT_FLOAT_EQ(skin_->position.y, ground.y + 0.01f);
  p.reset();
  EXPECT_TRUE(battle_.puppets.empty()) << "a deleted puppet leaves the list";
  EXPECT_FALSE(skin_->owner_hook) << "nor does its skin call it any more";
  EXPECT_EQ(skin_->owner, nullptr);
  EXPECT_TRUE(skin_->advance(0.1)) << "an advance after the puppet went touches nothing of it";
}

TEST_F(PuppetTest, AQueueIsActiveWhenHaltedButWaitsOnlyOnAQueueOrATime) {
  auto p = Make();
  kb::field_puppet_t::command_queue_t other;
  const struct {
    const char* what;
    bool halted;
    bool waits_on_other;
    double wait;
    bool pending;
    bool busy;
  } cases[] = {
      {"idle", false, false, 0.0, false, false},
      {"halted", true, false, 0.0, true, false},
      {"waiting on the other queue", false, true, 0.0, true, true},
      {"waiting a time", false, false, 0.1, true, true},
      {"a wait run out below 0", false, false, -0.1, false, false},
  };
  for (const auto& c : cases) {
    p->anime_queue.halted = c.halted;
    p->anime_queue.waiting_on = c.waits_on_other ? &other : nullptr;
    p->anime_queue.wait = c.wait;
    EXPECT_EQ(p->anime_queue.active(), c.pending) << c.what;
    EXPECT_EQ(p->anime_queue.waiting(), c.busy) << c.what;
  }
}

TEST_F(PuppetTest, ActionPushRunsAtOnceOnAnIdleQueueAndWaitsBehindABusyOne) {
  auto p = Make();
  p->push_action(Mark("a"));
  EXPECT_EQ(trace_, (std::vector<std::string>{"a"})) << "idle: before the push returns";
  p->push_action(kb::make_action_wait(0.5));
  p->push_action(Mark("b"));
  EXPECT_EQ(trace_.size(), 1u) << "busy: only appended";
  EXPECT_TRUE(p->is_busy());
  p->push_action(nullptr);
  EXPECT_EQ(p->action_queue.commands.size(), 1u) << "a null command is not queued";
}

// A move-like command: its executor takes over the action queue inside the same run, and the
// commands waiting behind it stay behind what it pushed.
class test_executor_t : public kb::field_puppet_t::action_execute_t {
 public:
  explicit test_executor_t(double s, std::vector<std::string>& t) : seconds(s), trace(t) {}
  void start(kb::field_puppet_t&) override { trace.push_back("exec start"); }
  bool update(kb::field_puppet_t&, double dt) override {
    seconds -= dt;
    return seconds > 0.0;
  }
  double seconds;
  std::vector<std::string>& trace;
};

class test_move_t : public kb::action_command_t {
 public:
  explicit test_move_t(std::vector<std::string>& t) : trace(t) {}
  void execute(kb::field_puppet_t& p, std::unique_ptr<kb::puppet_command_t>&) override {
    std::vector<std::string>& out = trace;
    p.set_action_aside([&p, &out] {
      p.push_action(std::make_unique<test_executor_t>(0.2, out));
      p.push_action(kb::make_callback([&out](kb::field_puppet_t&) { out.push_back("move's own"); }));
    });
  }
  std::vector<std::string>& trace;
};

TEST_F(PuppetTest, MoveStartsItsExecutorNestedAndKeepsTheWaitingCommandsBehind) {
  auto p = Make();
  p->push_action(kb::make_action_wait(0.01));  // busy, so the move and the later command queue up
  p->push_action(std::make_unique<test_move_t>(trace_));
  p->push_action(Mark("later"));
  Frames(1, 0.02 / p->idle_speed);
  EXPECT_EQ(trace_, (std::vector<std::string>{"exec start"}));
  EXPECT_TRUE(p->action_queue.halted);
  ASSERT_TRUE(p->executor);
  Frames(20);
  EXPECT_EQ(trace_, (std::vector<std::string>{"exec start", "move's own", "later"}));
  EXPECT_FALSE(p->executor);
}

TEST_F(PuppetTest, TimeWaitRunsInPuppetTimeScaledByTheIdleSpeed) {
  auto p = Make();
  IdleSpeed(*p, 1.10);
  p->push_action(kb::make_action_wait(0.5));
  p->push_action(Mark("after"));
  double elapsed = 0.0;
  const double dt = 0.0001;
  while (trace_.empty() && elapsed < 1.0) {
    Frames(1, dt);
    elapsed += dt;
  }
  EXPECT_NEAR(elapsed, 0.5 / 1.10, 2 * dt);
}

TEST_F(PuppetTest, WaitsInARowAndWaitsThatDoNotWait) {
  auto p = Make();
  IdleSpeed(*p, 1.0);
  p->push_action(kb::make_action_wait(0.3));
  p->push_action(kb::make_action_wait(0.2));
  p->push_action(Mark("end"));
  EXPECT_DOUBLE_EQ(p->action_queue.wait, 0.3);
  Frames(1, 0.31);
  EXPECT_DOUBLE_EQ(p->action_queue.wait, 0.2) << "the second wait starts once the first ran out";
  EXPECT_TRUE(trace_.empty());
  Frames(1, 0.21);
  EXPECT_EQ(trace_.size(), 1u);

  for (double w : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    trace_.clear();
    p->push_action(kb::make_action_wait(w));
    p->push_action(Mark("next"));
    EXPECT_EQ(trace_.size(), 1u) << w;
    EXPECT_FALSE(p->is_busy()) << w;
  }
}

TEST_F(PuppetTest, ActiveAnimationHoldsTheQueueUntilItEndsWithStatusZero) {
  auto p = Make();
  p->push_anime(kb::make_active_anime("attack"));
  EXPECT_TRUE(p->anime_queue.halted);
  EXPECT_DOUBLE_EQ(skin_->speed, 1.0) << "named animations play at speed 1";
  EXPECT_FALSE(p->stand_ok);
  // An end with another status leaves it halted.
  skin_->callback(*skin_, 0.0, kestrin::skin_t::stop_state::stopped);
  EXPECT_TRUE(p->anime_queue.halted);
  Frames(31);
  EXPECT_FALSE(p->anime_queue.halted);
  EXPECT_EQ(skin_->calls.back(), "start stand loop") << "back to the idle animation";
  // An empty or refused name leaves the queue running.
  p->push_anime(kb::make_active_anime(""));
  EXPECT_FALSE(p->anime_queue.halted);
  p->push_anime(kb::make_active_anime("nothing"));
  EXPECT_FALSE(p->anime_queue.halted);
}

TEST_F(PuppetTest, AnimationBreakEndsAnInterruptibleAnimationAtOnce) {
  for (bool interruptible : {true, false}) {
    auto p = Make();
    skin_->interruptible = interruptible;
    p->push_anime(kb::make_active_anime("attack"));
    p->push_action(kb::make_anime_break());
    EXPECT_EQ(p->anime_queue.halted, !interruptible);
    if (interruptible) {
      EXPECT_EQ(skin_->calls.back(), "start stand loop") << "back to the idle animation at once";
    } else {
      Frames(40);
      EXPECT_TRUE(skin_->interruptible) << "the idle animation it returns to may always be cut short";
    }
  }
}

TEST_F(PuppetTest, OtherWaitResumesInTheUpdateTheAnimationQueueClears) {
  auto p = Make();
  p->push_anime(kb::make_active_anime("attack"));
  p->push_action(kb::make_other_wait());
  p->push_action(Mark("resumed"));
  EXPECT_TRUE(trace_.empty());
  int frames = 0;
  int cleared_at = -1;
  while (trace_.empty() && frames < 100) {
    Frames(1);
    ++frames;
    if (cleared_at < 0 && !p->anime_queue.active()) cleared_at = frames;
  }
  ASSERT_GT(cleared_at, 0);
  // The skin ends the animation after the puppet's update of that frame; the next update resumes.
  EXPECT_EQ(frames, cleared_at + 1);
  EXPECT_NEAR(cleared_at * frame, 0.5, 2 * frame);
}

TEST_F(PuppetTest, StandNameOverridesApplyOnlyToNamesBeginningWithAt) {
  const struct {
    std::string stand;
    std::string over;
    std::string played;
  } cases[] = {{"@stand", "", "stand"}, {"@stand", "basic", "basic"}, {"run", "basic", "run"}};
  for (const auto& c : cases) {
    auto p = Make();
    p->push_anime(kb::make_passive_anime(c.stand, ""));
    if (!c.over.empty()) p->push_anime(make_override_anime(c.over));
    EXPECT_EQ(skin_->calls.back(), "start " + c.played + " loop") << c.stand << " / " << c.over;
  }
  auto p = Make();
  p->push_anime(kb::make_passive_anime("missing"));
  EXPECT_FALSE(p->stand_ok);
  EXPECT_DOUBLE_EQ(skin_->speed, 1.0) << "an idle animation that fails to start plays at speed 1";
}

TEST_F(PuppetTest, FacingAndDirection) {
  auto p = Make({1, 1}, 2);
  EXPECT_FLOAT_EQ(skin_->facing, -std::numbers::pi_v<float> / 2);
  p->push_action(kb::make_turn(7));
  EXPECT_FLOAT_EQ(skin_->facing, std::numbers::pi_v<float> / 2) << "outside 0-3 is taken as 0, not NaN";
  const struct {
    float yaw;
    int32_t direction;
  } cases[] = {{-0.7f, 1}, {-1.0f, 2}, {3.0f, 3}, {0.0f, 1}, {std::numbers::pi_v<float> / 2, 0}};
  for (const auto& c : cases) {
    skin_->facing = c.yaw;
    EXPECT_EQ(p->direction(), c.direction) << c.yaw;
  }
}

TEST_F(PuppetTest, FadesRoundAlphaAndTruncateLightness) {
  auto p = Make();
  p->push_action(kb::make_alpha(0.5f, 1.0));
  Frames(1, 0.5 / p->idle_speed);
  EXPECT_NEAR(p->alpha_fade.current, 0.75f, 1e-5);
  EXPECT_EQ(skin_->alpha, 191) << "0.75 x 255 + 0.5";
  Frames(1, 0.6 / p->idle_speed);
  EXPECT_EQ(skin_->alpha, 128);
  EXPECT_FLOAT_EQ(skin_->alpha_factor, 0.5f);
  p->push_anime(kb::make_lightness(0.5f, 0.0));
  EXPECT_EQ(skin_->color, 0xFF7F7F7Fu) << "0.5 x 255 truncated";
  EXPECT_FLOAT_EQ(skin_->brightness, 0.5f);
}

TEST_F(PuppetTest, IdleSpeedsComeFromTheGeneratorInConstructionOrder) {
  Random saved = GlobalRandom();
  Random copy = saved;
  auto a = Make();
  auto b = Make();
  for (kb::field_puppet_t* p : {a.get(), b.get()}) {
    const uint32_t r = copy.Next();
    EXPECT_DOUBLE_EQ(p->idle_speed, ((static_cast<int>((r >> 1) % 5)) - 2) * 0.05 + 1.0);
  }
  GlobalRandom() = saved;
}

TEST_F(PuppetTest, HoverBobsBetweenHalfAndOneAndAHalfApproachingAtOneUnitPerSecond) {
  auto p = Make();
  IdleSpeed(*p, 1.0);
  p->hover = 1.0f;
  // From the ground it rises at one unit per second of puppet time at most.
  Frames(30);
  EXPECT_NEAR(p->grid.elevation(), 0.5f, 0.02f);
  Frames(120);
  float lo = 10.0f;
  float hi = -10.0f;
  for (int i = 0; i < 200; ++i) {  // more than pi seconds
    Frames(1);
    lo = std::min(lo, p->grid.elevation());
    hi = std::max(hi, p->grid.elevation());
  }
  EXPECT_NEAR(lo, 0.5f, 0.02f);
  EXPECT_NEAR(hi, 1.5f, 0.02f);
  EXPECT_TRUE(p->airborne);
}

// Most frames of a hovering puppet take a short way: nothing queued, the ground under it already read.
// A second puppet is made to take the long way each frame (its ground cache emptied, which reads the
// same ground again, and a lift of -0, which lifts nothing but is not a plain zero); both must stay
// alike to the bit through bobs, frames too short for the bob, frames of no time, long frames, a
// flight to the next cell, landing and hovering again, on sloping ground.
TEST_F(PuppetTest, AHoveringPuppetsShortFrameDoesWhatTheFullFrameDoes) {
  struct slope_t : kb::ground_source_t {
    kb::ground_point_t ground_point(const D3DXVECTOR3& p) override { return {{p.x, 0.75f + p.x * 0.013f, p.z}, true}; }
  };
  kb::set_ground_source(std::make_shared<slope_t>());
  auto a = Make({1, 1});
  std::shared_ptr<ScriptedSkin> skin_a = skin_;
  auto b = Make({1, 1}, 0, -0.0f);
  std::shared_ptr<ScriptedSkin> skin_b = skin_;
  for (kb::field_puppet_t* p : {a.get(), b.get()}) {
    p->idle_speed = 1.05;
    p->skin->speed = 1.05;
  }
  auto bits = [](auto v) {
    if constexpr (sizeof(v) == 8) return std::bit_cast<uint64_t>(v);
    else return static_cast<uint64_t>(std::bit_cast<uint32_t>(v));
  };
  auto same = [&](int step) {
    SCOPED_TRACE(step);
    for (auto [x, y] : {std::pair{a->grid.gx, b->grid.gx}, {a->grid.gy, b->grid.gy}, {a->grid.height, b->grid.height},
                        {a->elevation, b->elevation}, {a->bob, b->bob}, {skin_a->position.x, skin_b->position.x},
                        {skin_a->position.y, skin_b->position.y}, {skin_a->position.z, skin_b->position.z}})
      EXPECT_EQ(bits(x), bits(y));
    EXPECT_EQ(bits(a->hover_clock), bits(b->hover_clock));
    EXPECT_EQ(bits(a->since_moved), bits(b->since_moved));
    EXPECT_EQ(a->airborne, b->airborne);
    EXPECT_EQ(a->contact.flags, b->contact.flags);
    EXPECT_EQ(a->last_cell, b->last_cell);
    EXPECT_EQ(a->fallen_searches, b->fallen_searches);
    EXPECT_EQ(a->is_busy(), b->is_busy());
    EXPECT_EQ(skin_a->requested_motion, skin_b->requested_motion);
    EXPECT_EQ(skin_a->calls.size(), skin_b->calls.size());
  };
  auto run = [&](int n, double dt) {
    for (int i = 0; i < n; ++i) {
      b->grid.cached_gx = kb::grid_position_t::not_read;
      skin_a->advance(dt);
      skin_b->advance(dt);
      same(i);
    }
  };
  a->hover = b->hover = 1.0f;
  run(100, frame);
  run(20, 0.004);  // steps shorter than the bob's snap
  run(5, 0.0);
  run(10, 0.3);
  run(200, frame);
  a->start_move({2, 1}, 4.0f);
  b->start_move({2, 1}, 4.0f);
  EXPECT_TRUE(a->executor);
  run(60, frame);
  EXPECT_EQ(a->last_cell, (kb::grid_2{2, 1}));
  EXPECT_FALSE(a->is_busy());
  a->hover = b->hover = 0.0f;
  run(30, frame);
  a->hover = b->hover = 0.5f;
  run(300, frame);
  EXPECT_TRUE(a->airborne);
  EXPECT_GT(a->elevation, 0.0f);
  a->hover = b->hover = 0.508f;  // within the snap, but further than the frame's step
  run(5, 0.001);
  a->hover = b->hover = 0.2f;  // the bob dips below the ground
  bool landed = false;
  for (int i = 0; i < 400; ++i) {
    run(1, frame);
    landed = landed || !a->airborne;
  }
  EXPECT_TRUE(landed);
  kb::set_ground_source(nullptr);
}

TEST_F(PuppetTest, TransformDoesNothingWhenNothingMovedAndSearchesOnlyOnACellChange) {
  auto p = Make({1, 1});
  const int searches = p->fallen_searches;
  skin_->position = D3DXVECTOR3(99, 99, 99);
  p->update_transform();
  EXPECT_EQ(skin_->position, D3DXVECTOR3(99, 99, 99)) << "nothing moved: nothing done";
  p->move_keeping_elevation(1.7f, 1.2f);
  EXPECT_EQ(p->fallen_searches, searches) << "same cell";
  p->move_keeping_elevation(2.5f, 1.5f);
  EXPECT_EQ(p->fallen_searches, searches + 1);
  EXPECT_DOUBLE_EQ(p->since_moved, 0.0);
}

// The cell a moving puppet stands on is the grid's own rounding of its position, also where single
// precision rounds a point just below an edge onto the next cell, and for points off the grid.
TEST_F(PuppetTest, TheCellFollowsTheGridsRoundingAtEveryEdge) {
  auto p = Make({1, 1});
  std::vector<float> coordinates;
  for (float edge : {-70000.0f, -65536.0f, -65535.0f, -3.0f, -1.0f, 0.0f, 1.0f, 2.0f, 15.0f, 300.0f, 8388000.0f}) {
    // Towards the edge from inside the cell below it, through where the shifted sum already rounds
    // onto the edge, then over it a few steps of single precision at a time.
    for (float d : {0.5f, 0.01f, 0.004f, 0.0039f, 0.003f, 0.001f}) coordinates.push_back(edge - d);
    float g = edge;
    for (int i = 0; i < 3; ++i) g = std::nextafter(g, -FLT_MAX);
    for (int i = 0; i < 7; ++i, g = std::nextafter(g, FLT_MAX)) coordinates.push_back(g);
  }
  coordinates.push_back(std::numeric_limits<float>::quiet_NaN());
  int searches = p->fallen_searches;
  kb::grid_2 last = p->last_cell;
  for (int axis = 0; axis < 2; ++axis)
    for (float g : coordinates) {
      const float gx = axis == 0 ? g : 1.5f;
      const float gy = axis == 0 ? 1.5f : g;
      p->move_keeping_elevation(gx, gy);
      const kb::grid_2 expected = kb::cell_of(p->grid);
      EXPECT_EQ(p->last_cell, expected) << gx << " " << gy;
      if (expected != last) ++searches;
      EXPECT_EQ(p->fallen_searches, searches) << gx << " " << gy;
      last = expected;
    }
}

TEST_F(PuppetTest, ClearPendingAnimesKeepsOnlyKindZeroPassiveAnimations) {
  auto p = Make();
  p->push_anime(kb::make_active_anime("attack"));
  p->push_anime(kb::make_damage_anime());
  p->push_anime(kb::make_passive_anime("basic"));
  p->push_anime(kb::make_anime_wait(1.0));
  ASSERT_EQ(p->anime_queue.commands.size(), 3u);
  p->clear_pending_animes();
  ASSERT_EQ(p->anime_queue.commands.size(), 1u);
  EXPECT_NE(dynamic_cast<kb::t_passive_anime_t<0>*>(p->anime_queue.commands.front().get()), nullptr);
}

TEST_F(PuppetTest, PassiveActionPutsItsNamesOnTheAnimationQueue) {
  auto p = Make();
  p->push_action(make_passive_action("faint"));
  EXPECT_EQ(p->stand_name, "faint");
  EXPECT_EQ(p->air_stand_name, "faint");
  p->push_action(kb::make_passive_action());
  EXPECT_EQ(p->stand_name, "@stand");
}

TEST_F(PuppetTest, EmptyCallbackThrowsOutOfTheQueueRun) {
  auto p = Make();
  EXPECT_THROW(p->push_action(kb::make_callback(nullptr)), std::bad_function_call);
}

class quake_host_t : public kb::battle_host_t {
 public:
  void queue_quake(const kb::quake_entry_t& e) override { quakes.push_back(e); }
  std::vector<kb::quake_entry_t> quakes;
};

TEST_F(PuppetTest, QuakesNeedADurationAnAmplitudeAndADirection) {
  testkit::BattleProcess<quake_host_t> host;
  auto p = Make();
  p->push_action(kb::make_quake(0.0, 1.0f, 0.1f, 1.0f, 0.0f));
  p->push_action(kb::make_quake(1.0, 1.0f, 0.1f, 0.0f, 0.0f));
  p->push_action(kb::make_quake(1.0, 0.0f, 0.1f, 1.0f, 0.0f));
  p->push_action(kb::make_quake(1.0, 1.0f, -0.1f, 1.0f, 0.0f));
  EXPECT_TRUE(host.quakes.empty());
  p->push_action(kb::make_quake(1.0, 2.0f, 0.0f, 3.0f, -4.0f));
  ASSERT_EQ(host.quakes.size(), 1u);
  EXPECT_FLOAT_EQ(host.quakes[0].falloff, FLT_MIN);
  EXPECT_FLOAT_EQ(host.quakes[0].weight_y, 0.8f);
  EXPECT_FLOAT_EQ(host.quakes[0].weight_x, 0.6f);
}

TEST_F(PuppetTest, ASkinThatCannotBeLoadedMakesNoPuppet) {
  kb::puppet_record_t record;
  record.battle = &battle_;
  record.path = "unit\\no_such_look";
  EXPECT_THROW(kb::make_puppet(record), kestrin::initialize_error);
  EXPECT_TRUE(battle_.puppets.empty());
}

// The shadow lies on the puppet's contact, unless its skin follows the ground and answers with a record of
// its own: then on the face and point the skin found, at the contact's sizes.
TEST_F(PuppetTest, TheShadowRecordIsTheContactOrTheGroundTheSkinFound) {
  auto p = Make({2, 3});
  p->contact.face = 7;
  p->contact.position = D3DXVECTOR3(1, 2, 3);
  EXPECT_EQ(p->shadow_record(), &p->contact) << "a skin that answers with the record it is given";

  struct GroundSkin : ScriptedSkin {
    const kestrin::field::ground_query_t* ground_probe(const kestrin::field::ground_query_t* asked) override {
      seen = *asked;
      return &own;
    }
    kestrin::field::ground_query_t own, seen;
  };
  auto ground = std::make_shared<GroundSkin>();
  ground->own.face = 11;
  ground->own.point = D3DXVECTOR3(4, 5, 6);
  p->skin = ground;
  const ::CollisionWalker* record = p->shadow_record();
  ASSERT_NE(record, &p->contact);
  EXPECT_EQ(ground->seen.face, 7);
  EXPECT_EQ(ground->seen.point, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(record->face, 11);
  EXPECT_EQ(record->position, D3DXVECTOR3(4, 5, 6));
  EXPECT_FLOAT_EQ(record->radius, p->contact.radius);
  EXPECT_EQ(p->contact.face, 7) << "the contact itself is left as it is";
  p->skin = skin_;
}

// How tall a body stands (what the marks over it and the arc test go by) and its shadow's sizes come
// from its skin's "btlSkin" record, or the sizes a skin without one is taken to have.
TEST_F(PuppetTest, TheBodysHeightAndShadowGoByItsSkinsRecord) {
  struct BodyCase {
    const char* name;
    bool has_record;
    float skin_scale, size_factor, height, radius, shadow_height;
  };
  const BodyCase cases[] = {
      {"no record: size 2, height 4", false, 1.0f, 1.0f, 4.0f, 2.0f, 4.0f},
      {"a record of size 3, height 6", true, 1.0f, 1.0f, 6.0f, 3.0f, 6.0f},
      {"scaled skin and body", true, 0.5f, 1.5f, 4.5f, 2.25f, 3.0f},
  };
  kestrin::btl_skin_record_t record{"unit\\ch001", 0, 3.0f, 6.0f, 0.0f};
  for (const BodyCase& c : cases) {
    kb::puppet_record_t made;
    made.battle = &battle_;
    made.body_scale = c.size_factor;
    kb::field_puppet_t body(made);
    auto skin = std::make_shared<ScriptedSkin>();
    skin->motions = {{"stand", {1.0, {}}}};
    skin->scale = c.skin_scale;
    skin->record = c.has_record ? &record : nullptr;
    ASSERT_TRUE(body.bind_skin(made, skin)) << c.name;
    EXPECT_FLOAT_EQ(body.body_height(), c.height) << c.name;
    EXPECT_FLOAT_EQ(body.contact.radius, c.radius) << c.name;
    EXPECT_FLOAT_EQ(body.contact.height, c.shadow_height) << c.name;
    body.skin = nullptr;
    EXPECT_EQ(body.body_height(), FLT_MIN) << c.name << ": without a skin";
    body.skin = skin;
  }
}

}  // namespace
