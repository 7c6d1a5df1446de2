// Moves of a puppet on a scripted skin over a fixture grid, frame by frame at
// 1/60 s: the executors' positions against their formulas, the trail's
// ghosts and smoke, and the legs, ledges, climbs and warps the planner makes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "battle/action/move_executors.h"
#include "battle/action/puppet.h"
#include "battle/action/puppet_commands.h"
#include "battle/system/battle_state.h"
#include "battle/system/frame_update.h"
#include "battle/system/services.h"
#include "foundation/Random.h"
#include "tests/battle/system/GridFixture.h"
#include "tests/testkit/BattleProcess.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/ScriptedSkin.h"

namespace {

namespace kb = kestrin::battle;
using kb::grid_2;
using kb::grid_position_t;
using testkit::ScriptedSkin;

constexpr double move_frame = 1.0 / 60.0;

class recording_trail_t : public kb::trail_services_t {
 public:
  // The throw comes before anything is recorded, so a failed load leaves both lists as they were.
  std::shared_ptr<kestrin::skin_t> load_model(const kestrin::skin_description_t& d) override {
    if (fails) throw kestrin::initialize_error("model");
    loaded.push_back(d.name);
    auto ghost = std::make_shared<ScriptedSkin>();
    ghost->motions = {{"run", {1.0, {}}}, {"stand", {1.0, {}}}};
    // This list is an owner of the ghost. A test that wants to see a ghost destroyed has to clear
    // it first.
    ghosts.push_back(ghost);
    return ghost;
  }
  bool spawn_smoke(const D3DXVECTOR3& at, uint32_t color, float size) override {
    smoke.push_back({at, color, size});
    return true;
  }
  struct puff_t {
    D3DXVECTOR3 at;
    uint32_t color;
    float size;
  };
  bool fails = false;
  std::vector<std::string> loaded;
  std::vector<std::shared_ptr<ScriptedSkin>> ghosts;
  std::vector<puff_t> smoke;
};

class recording_host_t : public kb::battle_host_t {
 public:
  void queue_quake(const kb::quake_entry_t&) override {}
  // The fades are recorded and never advanced here. A test that needs a ghost to fade passes the
  // entry to a fade-out queue of its own.
  void queue_fade_out(std::shared_ptr<kb::fading_object_t> object, double duration, float start) override {
    fades.push_back({std::move(object), duration, start});
  }
  struct fade_t {
    std::shared_ptr<kb::fading_object_t> object;
    double duration;
    float start;
  };
  std::vector<fade_t> fades;
};

class recording_sound_t : public kb::battle_sound_t {
 public:
  int32_t se_volume() const override { return 100; }
  bool play(const std::string& name, int32_t, int32_t, float factor, float) override {
    played.push_back(name + "@" + std::to_string(factor).substr(0, 4));
    return true;
  }
  std::vector<std::string> played;
};

// A test builds its ground first, then makes the puppet, pushes a move and lets frames pass. The
// trail, host and sound recorders gather what the move gives off. Tests that loop over cases build
// the ground and the puppet anew in each round.
class MoveTest : public battle_test::GridTest {
 protected:
  void SetUp() override {
    kb::set_trail_services(&trail_);
    kb::set_battle_sound(&sound_);
  }
  void TearDown() override {
    // The puppet goes before the services are unset and the grid is torn down, so it is destroyed
    // while what it may refer to still stands.
    puppet_.reset();
    kb::set_trail_services(nullptr);
    kb::set_battle_sound(nullptr);
    GridTest::TearDown();
  }
  /// An 8 x 8 open grid with the ground of each cell.
  void Ground(std::vector<std::vector<float>> heights, std::vector<std::string> rows = {}) {
    // The rows and heights are read as [y][x]: h[0][1] is the ground of cell (1, 0). Blank
    // characters are open cells and 'w' is water.
    if (rows.empty()) rows.assign(8, std::string(8, ' '));
    Build(rows, std::move(heights));
    // The deleter does nothing, because the grid fixture owns the collision and the battle only
    // borrows it. An ordinary shared pointer would delete it a second time.
    battle_.collision = std::shared_ptr<kb::collision_t>(collision.get(), [](kb::collision_t*) {});
  }
  /// Flat 8 x 8 at a height.
  void Flat(float height = 0.0f) { Ground(std::vector<std::vector<float>>(8, std::vector<float>(8, height))); }

  // Replaces the puppet and the skin of an earlier call, so references to the old puppet are dead
  // afterwards. Facing 1 looks along +x.
  kb::field_puppet_t& Make(grid_2 cell, int32_t facing = 1, float hover = 0.0f) {
    kb::puppet_record_t record;
    record.battle = &battle_;
    record.cell = cell;
    record.facing = facing;
    record.height_scale = 0.0f;
    puppet_ = std::make_unique<kb::field_puppet_t>(record);
    skin_ = std::make_shared<ScriptedSkin>();
    skin_->motions = {{"stand", {1.0, {}}}, {"air", {1.0, {}}},    {"run", {1.0, {}}},
                      {"jump", {0.2, {}}},  {"landing", {0.2, {}}}};
    EXPECT_TRUE(puppet_->bind_skin(record, skin_));
    // Both speeds are set to 1 so that a frame of 1/60 s is also 1/60 s of puppet time. The
    // durations expected in the tests rest on that.
    puppet_->idle_speed = 1.0;
    skin_->speed = 1.0;
    if (hover > 0.0f) {
      puppet_->hover = hover;
      // Setting the same position again works out the height anew, now with the hover: over flat
      // ground at 0 a hover of 1 gives a height of 1.
      puppet_->set_position(puppet_->grid.gx, puppet_->grid.gy);
    }
    return *puppet_;
  }
  void Frames(int n) {
    // The puppet is not updated directly. Advancing the skin is what carries the time to the
    // puppet and its executor.
    for (int i = 0; i < n; ++i) skin_->advance(move_frame);
  }
  /// Frames until the executor is gone (at most a limit); how many ran.
  int UntilStill(int limit = 600) {
    int n = 0;
    // The limit keeps a move that does not end from hanging the test: 600 frames are 10 s of play.
    // A caller that needs the end must still check for it.
    while (puppet_->executor && n < limit) {
      Frames(1);
      ++n;
    }
    return n;
  }
  int Count(const std::string& call) const {
    int n = 0;
    // Counts exact matches of the whole call text, so "start jump" does not match a longer or
    // shorter entry.
    for (const std::string& c : skin_->calls) n += c == call;
    return n;
  }
  /// Whether the running executor is another than the one last seen (a new one may take the freed
  /// one's place in memory, so its start is told by its elapsed time starting again).
  bool NewExecutor(const kb::field_puppet_t::action_execute_t*& seen, double& seen_elapsed) {
    const auto* m = dynamic_cast<const kb::field_puppet_t::base_move_execute_t*>(puppet_->executor.get());
    // Without a running move, as during a wait, nothing is reported, and the last one seen is kept
    // for the comparison later.
    if (!m) return false;
    // For example, after a walk last seen at 0.5 s, an executor at the same address with 0.02 s
    // elapsed must be a new one.
    const bool fresh = m != seen || m->elapsed < seen_elapsed;
    seen = m;
    seen_elapsed = m->elapsed;
    return fresh;
  }
  /// The targets of the executors the puppet runs, one each, until the move is over; the kinds with them.
  std::vector<grid_position_t> ExecutorTargets(std::vector<std::string>* kinds = nullptr, int limit = 1200) {
    std::vector<grid_position_t> out;
    const kb::field_puppet_t::action_execute_t* seen = nullptr;
    double seen_elapsed = 0.0;
    // Both conditions are needed to bridge the gaps: between two executors the puppet may merely
    // be waiting. The check comes before the frame, so an executor that is already running when
    // the function is called is recorded too.
    for (int n = 0; n < limit && (puppet_->is_busy() || puppet_->executor); ++n) {
      if (NewExecutor(seen, seen_elapsed)) {
        out.push_back(dynamic_cast<const kb::field_puppet_t::base_move_execute_t*>(seen)->target);
        // Only ground jumps are told apart. Anything else that moves the puppet is listed as
        // "walk", a flight included.
        if (kinds)
          kinds->push_back(dynamic_cast<const kb::field_puppet_t::ground_jump_execute_t*>(seen) ? "jump" : "walk");
      }
      Frames(1);
    }
    return out;
  }

  kb::battle_state_t battle_;
  recording_trail_t trail_;
  testkit::BattleProcess<recording_host_t> host_;
  recording_sound_t sound_;
  std::unique_ptr<kb::field_puppet_t> puppet_;
  std::shared_ptr<ScriptedSkin> skin_;
};

// ---- executors ----

TEST_F(MoveTest, GroundMoveOfThreeCellsAtSpeedThreeTakesOneSecondAndEndsOnTheGround) {
  Flat(2.0f);
  auto& p = Make({0, 0}, 0);
  // Three cells at three cells a second take 1 s, or 60 frames. The first 59 are checked one by
  // one; the last of them should stand at 0.5 + 3 x 59/60 = 3.45.
  kb::push_ground_move(p, grid_position_t(0.0f, grid_2{3, 0}), 3.0f);
  EXPECT_EQ(p.direction(), 1) << "turned towards +x";
  EXPECT_EQ(p.stand_name, "run");
  ASSERT_TRUE(p.executor);
  double t = 0.0;
  for (int frame = 1; frame <= 59; ++frame) {
    Frames(1);
    t += move_frame;
    ASSERT_TRUE(p.executor) << frame;
    EXPECT_NEAR(p.grid.gx, 0.5 + 3.0 * t, 1e-4) << frame;
    EXPECT_FLOAT_EQ(p.grid.gy, 0.5f);
    EXPECT_FLOAT_EQ(p.grid.height, 2.0f) << "follows the ground at its elevation";
  }
  // Sixty additions of 1/60 need not reach exactly 1.0, so the end may come one frame later than
  // counted.
  EXPECT_LE(UntilStill(), 2) << "done at 1.0 s of puppet time";
  EXPECT_FLOAT_EQ(p.grid.gx, 3.5f);
  EXPECT_FLOAT_EQ(p.grid.gy, 0.5f);
  EXPECT_FLOAT_EQ(p.grid.height, 2.0f);
  EXPECT_FALSE(p.action_queue.halted);
}

TEST_F(MoveTest, JumpArcsOverItsLineAndPlaysJumpAndLandingOnce) {
  const struct {
    float to_height;
    float mid;  // height over the start at x = 0.5
  } cases[] = {{1.0f, 1.5f}, {-1.0f, 0.5f}};
  // At the middle the arc's own part is 1 in both cases, since d is 0 and w is 1. Up one unit
  // gives 0.5 + 1 = 1.5, and down one unit gives -0.5 + 1 = 0.5.
  for (const auto& c : cases) {
    std::vector<std::vector<float>> h(8, std::vector<float>(8, 0.0f));
    h[0][1] = c.to_height;
    Ground(h);
    auto& p = Make({0, 0}, 1);
    kb::push_ground_jump(p, grid_position_t(0.0f, grid_2{1, 0}), 4.0f);
    auto* jump = dynamic_cast<kb::field_puppet_t::ground_jump_execute_t*>(p.executor.get());
    ASSERT_NE(jump, nullptr);
    EXPECT_DOUBLE_EQ(jump->speed, 3.0) << "a jump at speed 4 covers 3 cells a second";
    // One cell at 3 cells a second takes 20 frames, so frame 10 falls on x = 0.5. That is what
    // lets saw_mid become true.
    EXPECT_NEAR(jump->duration, 1.0 / 3.0, 1e-9);
    double elapsed = 0.0;
    bool saw_mid = false;
    while (p.executor) {
      Frames(1);
      elapsed += move_frame;
      // The frame that ends the jump frees the executor that the jump pointer refers to, so the
      // loop has to be left before reading it again.
      if (!p.executor) break;
      const float x = static_cast<float>(elapsed / jump->duration);
      // Maps the way from 0..1 to -1..1, so that 1 - d * d is zero at both ends and 1 in the
      // middle.
      const float d = (x - 0.5f) * 2.0f;
      const float dh = c.to_height;
      // The weight shifts the bulge of the arc. Going up it falls from 1.25 to 0.75 and favours
      // the start; going down it rises from 0.75 to 1.25 and favours the end.
      const float w = dh >= 0 ? 1.25f - 0.5f * x : 0.75f + 0.5f * x;
      EXPECT_NEAR(p.grid.gx, 0.5f + x, 1e-5);
      EXPECT_NEAR(p.grid.height, dh * x + (std::fabs(dh) * 0.5f + 0.5f) * (1 - d * d) * w, 1e-5);
      if (std::fabs(x - 0.5f) < 1e-5) {
        saw_mid = true;
        EXPECT_NEAR(p.grid.height, c.mid, 1e-4);
      }
    }
    EXPECT_TRUE(saw_mid);
    EXPECT_FLOAT_EQ(p.grid.height, c.to_height) << "lands on the target's ground";
    // Half a second more gives the landing motion of 0.2 s time to start and finish, so that a
    // second start would be counted.
    Frames(30);
    EXPECT_EQ(Count("start jump"), 1);
    EXPECT_EQ(Count("start landing"), 1);
  }
}

TEST_F(MoveTest, TrailSpacingAndGhostsFadingFromTheirProgress) {
  // The way is a whole number of spacings in both cases: 12 / 4 = 3 ghosts and 3 / 1.5 = 2. The
  // last ghost therefore stands at the end of the flight, with a progress of 1.
  const struct {
    float cells;  // 5 world units each
    float spacing;
    int ghosts;
  } cases[] = {{12.0f / 5.0f, 4.0f, 3}, {3.0f / 5.0f, 1.5f, 2}};
  for (const auto& c : cases) {
    Flat();
    host_.fades.clear();
    trail_.ghosts.clear();
    auto& p = Make({0, 0}, 1);
    grid_position_t to = p.grid;
    to.gx += c.cells;
    kb::push_air_move(p, to, 1.0f, 1, false, false);
    auto* air = dynamic_cast<kb::field_puppet_t::air_move_execute_t*>(p.executor.get());
    ASSERT_NE(air, nullptr);
    EXPECT_NEAR(air->total, c.cells * 5.0f, 1e-4);
    EXPECT_NEAR(air->spacing, c.spacing, 1e-4);
    const D3DXVECTOR3 start = p.grid.to_world();
    UntilStill();
    ASSERT_EQ(static_cast<int>(host_.fades.size()), c.ghosts);
    ASSERT_EQ(trail_.ghosts.size(), host_.fades.size());
    for (int i = 0; i < c.ghosts; ++i) {
      const float progress = static_cast<float>(i + 1) / static_cast<float>(c.ghosts);
      // A ghost's progress sets both how strongly it starts and how long it fades, so those
      // dropped later are denser and last longer. With three ghosts the alphas are 85, 170 and
      // 255.
      EXPECT_NEAR(host_.fades[i].duration, progress, 1e-5) << i;
      EXPECT_NEAR(host_.fades[i].start, progress, 1e-5) << i;
      EXPECT_NEAR(trail_.ghosts[i]->position.x - start.x, c.spacing * static_cast<float>(i + 1), 1e-3) << i;
      EXPECT_EQ(trail_.ghosts[i]->alpha, static_cast<int32_t>(std::floor(progress * 255.0f + 0.5f)));
    }
    // A ghost takes the body's yaw and its current motion, stopped at once.
    EXPECT_FLOAT_EQ(trail_.ghosts[0]->facing, skin_->facing);
    EXPECT_EQ(trail_.ghosts[0]->calls, (std::vector<std::string>{"start stand", "end stand 1"}));
    // The count of flights and the lift flag have to be given back at the end, or the puppet would
    // still count as flying.
    EXPECT_EQ(p.flights, 0);
    EXPECT_EQ(p.contact.flags & 1u, 0u);
  }
}

TEST_F(MoveTest, GhostFadesWithTheBattlesFadeOutQueue) {
  Flat();
  auto& p = Make({0, 0}, 1);
  grid_position_t to = p.grid;
  to.gx += 12.0f / 5.0f;
  kb::push_air_move(p, to, 100.0f, 1, false, false);
  UntilStill();
  ASSERT_FALSE(host_.fades.empty());
  kb::fade_out_queue_t queue;
  // Builds the entry by hand from what the host recorded, with no time elapsed yet. The first
  // ghost has a progress of 1/3 for both its duration and its start.
  queue.entries.push_back({host_.fades[0].object, 0.0, host_.fades[0].duration, host_.fades[0].start});
  std::weak_ptr<ScriptedSkin> ghost = trail_.ghosts[0];
  // With the test's own holds gone the queue is the ghost's last owner, so the weak pointer can
  // show whether the queue lets go of it.
  host_.fades.clear();
  trail_.ghosts.clear();
  // A sixth of a second is half of this ghost's fade of 1/3 s, hence the factor of 0.5 in the
  // expected alpha.
  queue.advance(1.0 / 6.0);
  ghost.lock()->advance(move_frame);
  EXPECT_EQ(ghost.lock()->alpha, 42) << "1/3 x (1 - 0.5) of 255, rounded";
  queue.advance(1.0);
  EXPECT_TRUE(queue.empty());
  EXPECT_TRUE(ghost.expired()) << "a faded ghost is let go";
}

TEST_F(MoveTest, TrailTwoThrowsTwoPuffsFromTheGenerator) {
  Flat();
  auto& p = Make({0, 0}, 1);
  grid_position_t to = p.grid;
  to.gx += 12.0f / 5.0f;
  // The generator is shared by the whole process, so its state is kept and put back at the end.
  // The copy of the seeded one foretells the numbers the puffs will draw.
  Random saved = GlobalRandom();
  GlobalRandom() = Random{1234};
  Random copy = GlobalRandom();
  kb::push_air_move(p, to, 2.4f, 2, false, false);
  // 2.4 cells at speed 2.4 take 1 s, so 30 frames cover half the way. The first ghost's mark at
  // 1/3 is passed and the second at 2/3 is not.
  Frames(30);  // half way: the first ghost only
  ASSERT_EQ(trail_.smoke.size(), 2u);
  const D3DXVECTOR3 w = trail_.ghosts.at(0)->position;
  const float s = 10.0f / 3.0f;
  EXPECT_NEAR(trail_.smoke[0].at.x, w.x, 1e-4);
  EXPECT_NEAR(trail_.smoke[0].at.y, w.y + 0.25f * s, 1e-4);
  EXPECT_NEAR(trail_.smoke[0].size, s, 1e-4);
  EXPECT_EQ(trail_.smoke[0].color, 0xa0f0f0f0u);
  // The draws have to be taken in this order: distance, angle, size. The second puff lies 0.5 to
  // 0.7 of the first one's size away from the ghost, in a direction set by the angle, and is
  // itself 0.5 to 0.7 of that size.
  const float u1 = static_cast<float>(copy.Next() >> 8) / 16777215.0f;
  const float u2 = static_cast<float>(copy.Next() >> 8) / 16777216.0f;
  const float u3 = static_cast<float>(copy.Next() >> 8) / 16777215.0f;
  const float theta = 2.0f * std::numbers::pi_v<float> * u2;
  const float k = 0.7f - 0.2f * u1;
  EXPECT_NEAR(trail_.smoke[1].at.x, w.x + s * k * std::cos(theta), 1e-3);
  EXPECT_NEAR(trail_.smoke[1].at.z, w.z + s * k * std::sin(theta), 1e-3);
  EXPECT_NEAR(trail_.smoke[1].size, s * (0.5f + 0.2f * u3), 1e-4);
  GlobalRandom() = saved;
}

TEST_F(MoveTest, AFailedGhostLoadLeavesNoGhostAndTheFlightGoesOn) {
  Flat();
  // The load throws from within the flight's update. The flight has to catch it, leave out the
  // ghost and still carry the puppet to its target.
  trail_.fails = true;
  auto& p = Make({0, 0}, 1);
  grid_position_t to = p.grid;
  to.gx += 2.0f;
  kb::push_air_move(p, to, 10.0f, 1, false, false);
  UntilStill();
  EXPECT_TRUE(host_.fades.empty());
  EXPECT_FLOAT_EQ(p.grid.gx, to.gx);
}

TEST_F(MoveTest, AirMoveOfNoLengthEndsAtItsHeightInTheFirstUpdate) {
  Flat();
  auto& p = Make({2, 2}, 1);
  grid_position_t up = p.grid;
  up.height += 2.0f;
  // The target differs in height alone, so there is no way along the ground to divide by the
  // speed. The first update has to finish the move and still set the height.
  kb::push_air_move(p, up, 3.0f, 1, true, true);
  EXPECT_EQ(p.flights, 1);
  EXPECT_EQ(p.contact.flags & 1u, 1u) << "lifted while it flies";
  Frames(1);
  EXPECT_FALSE(p.executor);
  EXPECT_FLOAT_EQ(p.grid.height, 2.0f) << "not put back on the ground";
  EXPECT_EQ(p.flights, 0);

  // A trail of no length at all has nothing to space its points by: it leaves none.
  host_.fades.clear();
  // Here the target is the puppet's own position, so even the total length is zero and dividing it
  // into spacings would have no meaning.
  kb::push_air_move(p, p.grid, 3.0f, 2, false, false);
  Frames(1);
  EXPECT_FALSE(p.executor);
  EXPECT_TRUE(host_.fades.empty());
  EXPECT_TRUE(trail_.smoke.empty());
}

TEST_F(MoveTest, BurpUpPeaksThreeAboveItsLineAndNeverGoesBelowTheGround) {
  Flat();
  auto& p = Make({0, 0}, 1);
  grid_position_t from = p.grid;
  // The last argument is the duration, so 30 frames are the middle: gx = 0.5 + 2 x 0.5 = 1.5. Both
  // ends lie on the ground at 0, and the height there is the arc's alone.
  kb::push_burpup_execute(p, from, grid_position_t(grid_2{2, 0}), 1.0);
  Frames(30);
  EXPECT_NEAR(p.grid.height, 3.0f, 1e-3) << "the peak at h = 0.5";
  EXPECT_NEAR(p.grid.gx, 1.5f, 1e-3);
  UntilStill();
  EXPECT_FLOAT_EQ(p.grid.gx, 2.5f);
  EXPECT_FLOAT_EQ(p.grid.height, 0.0f);

  from = p.grid;
  // After one frame the line has risen by only about a third of a unit from -20, and an arc of at
  // most 3 cannot bring it above the ground. The height has to be held at 0.
  from.height = -20.0f;  // starting deep below the ground
  kb::push_burpup_execute(p, from, grid_position_t(grid_2{2, 0}), 1.0);
  Frames(1);
  EXPECT_FLOAT_EQ(p.grid.height, 0.0f) << "held at the ground";
}

TEST_F(MoveTest, SpeedsThatNeverEndAMoveEndItAtOnce) {
  // Zero and negative speeds are reported in the log. Not-a-number and FLT_MAX end the move just
  // as quickly but without a warning, so FLT_MAX can be used for an instant move.
  const struct {
    float speed;
    bool logged;
  } cases[] = {{0.0f, true}, {-2.0f, true}, {std::numeric_limits<float>::quiet_NaN(), false}, {FLT_MAX, false}};
  for (const auto& c : cases) {
    Flat();
    // The log is emptied for each case; otherwise the warning from the first would be found again
    // in the cases that must not log.
    testkit::ResetLog();
    auto& p = Make({0, 0}, 1);
    kb::push_ground_move(p, grid_position_t(0.0f, grid_2{3, 0}), c.speed);
    ASSERT_TRUE(p.executor);
    Frames(1);
    EXPECT_FALSE(p.executor) << c.speed;
    EXPECT_FLOAT_EQ(p.grid.gx, 3.5f) << c.speed;
    EXPECT_EQ(testkit::LogText().find("warning: move speed") != std::string::npos, c.logged) << c.speed;
  }
}

TEST_F(MoveTest, AnExecutorWithoutAPuppetEndsAtOnce) {
  Flat();
  auto& p = Make({0, 0}, 1);
  // These are built on their own and not pushed onto the puppet, so they have not been tied to
  // one. Each update must return false and leave the position it was given alone.
  kb::field_puppet_t::ground_move_execute_t walk(grid_position_t(grid_2{3, 0}), 1.0f);
  kb::field_puppet_t::air_move_execute_t fly(grid_position_t(grid_2{3, 0}), 1.0f);
  kb::field_puppet_t::burpup_execute_t knock(p.grid, grid_position_t(grid_2{3, 0}), 1.0);
  EXPECT_FALSE(walk.update(p, 0.1));
  EXPECT_FALSE(fly.update(p, 0.1));
  EXPECT_FALSE(knock.update(p, 0.1));
  EXPECT_FLOAT_EQ(p.grid.gx, 0.5f) << "nothing moved";
}

// ---- planning ----

TEST_F(MoveTest, AMoveToTheOwnCellOnlyRestoresTheIdleNames) {
  Flat();
  auto& p = Make({2, 2});
  // Changes the idle names first, so that finding "@stand" and "@air" afterwards proves the move
  // put them back.
  p.push_anime(kb::make_passive_anime("basic"));
  p.push_move({2, 2}, 3.0f);
  EXPECT_FALSE(p.executor);
  EXPECT_EQ(p.stand_name, "@stand");
  EXPECT_EQ(p.air_stand_name, "@air");
}

TEST_F(MoveTest, ADiagonalTargetGoesFirstAlongTheAxisThePuppetFaces) {
  // Facings 1 and 3 lie along x and turn the corner at (2, 0); facings 0 and 2 lie along y and
  // turn it at (0, 3). Both ways end on (2, 3).
  const struct {
    int32_t facing;
    grid_2 corner;
  } cases[] = {{1, {2, 0}}, {3, {2, 0}}, {0, {0, 3}}, {2, {0, 3}}};
  for (const auto& c : cases) {
    Flat();
    auto& p = Make({0, 0}, c.facing);
    p.push_move({2, 3}, 4.0f);
    const std::vector<grid_position_t> legs = ExecutorTargets();
    ASSERT_EQ(legs.size(), 2u) << c.facing;
    EXPECT_EQ(kb::cell_of(legs[0]), c.corner) << c.facing;
    EXPECT_EQ(kb::cell_of(legs[1]), (grid_2{2, 3})) << c.facing;
    EXPECT_EQ(kb::cell_of(p.grid), (grid_2{2, 3}));
    EXPECT_EQ(p.stand_name, "@stand") << "the idle names restored at the end";
  }
}

TEST_F(MoveTest, AFlatWalkIsOneMoveThenTheIdleNames) {
  Flat();
  auto& p = Make({0, 0}, 1);
  p.push_move({4, 0}, 4.0f);
  EXPECT_EQ(p.stand_name, "run");
  ASSERT_EQ(p.action_queue.commands.size(), 1u);
  EXPECT_NE(dynamic_cast<kb::move_action_t*>(p.action_queue.commands.front().get()), nullptr);
  const std::vector<grid_position_t> legs = ExecutorTargets();
  ASSERT_EQ(legs.size(), 1u);
  // A leg aims at the middle of its cell, so cell 4 becomes 4.5.
  EXPECT_FLOAT_EQ(legs[0].gx, 4.5f);
  EXPECT_EQ(p.stand_name, "@stand");
  EXPECT_FALSE(p.is_busy());
}

TEST_F(MoveTest, ALedgeOfOneTenthIsJumpedAndLessIsWalked) {
  // The limit belongs to the jump and holds for steps down as well as up. A jumped ledge splits
  // the way into three executors, while a lower one leaves a single walk across it.
  const struct {
    float step;
    size_t executors;
  } cases[] = {{0.1f, 3}, {0.09f, 1}, {-0.1f, 3}};
  for (const auto& c : cases) {
    std::vector<std::vector<float>> h(8, std::vector<float>(8, 0.0f));
    // The ground changes from cell 3 onwards, so the ledge lies between cells 2 and 3: walk to 2,
    // jump to 3, walk on to 5.
    for (int x = 3; x < 8; ++x) h[0][x] = c.step;
    Ground(h);
    auto& p = Make({0, 0}, 1);
    p.push_move({5, 0}, 4.0f);
    std::vector<std::string> kinds;
    const std::vector<grid_position_t> targets = ExecutorTargets(&kinds);
    ASSERT_EQ(kinds.size(), c.executors) << c.step;
    if (c.executors == 3) {
      EXPECT_EQ(kinds, (std::vector<std::string>{"walk", "jump", "walk"})) << c.step;
      EXPECT_EQ(kb::cell_of(targets[0]), (grid_2{2, 0})) << "the walk stops before the ledge";
      EXPECT_EQ(kb::cell_of(targets[1]), (grid_2{3, 0}));
      EXPECT_FLOAT_EQ(targets[1].height, c.step) << "lands on the far side's ground";
    }
    EXPECT_EQ(kb::cell_of(p.grid), (grid_2{5, 0}));
  }
}

TEST_F(MoveTest, AJumpFromWaterSplashesAndTheLandingPausesOrWaitsForItsAnimation) {
  for (float pause : {0.25f, 0.0f}) {
    std::vector<std::vector<float>> h(8, std::vector<float>(8, 0.0f));
    h[0][1] = 1.0f;
    std::vector<std::string> rows(8, std::string(8, ' '));
    rows[0][0] = 'w';
    Ground(h, rows);
    sound_.played.clear();
    auto& p = Make({0, 0}, 1);
    // The skin keeps only a pointer to this local record. It is set back to null before the
    // record's scope ends, because the skin lives on in the fixture.
    kestrin::btl_skin_record_t record;
    record.landing_pause = pause;
    skin_->record = &record;
    p.push_move({1, 0}, 4.0f);
    // The splash comes from the start cell being water. It is already there right after the push,
    // with no frame run.
    EXPECT_EQ(sound_.played, (std::vector<std::string>{"se179b@0.75"})) << "before the jump starts";
    ASSERT_NE(dynamic_cast<kb::field_puppet_t::ground_jump_execute_t*>(p.executor.get()), nullptr);
    UntilStill();
    if (pause > 0.0f) {
      // A landing pause above zero brings a landing sound and a timed wait. Without one there is
      // no second sound, and the action queue waits for the animation queue instead.
      EXPECT_EQ(sound_.played, (std::vector<std::string>{"se179b@0.75", "se033@0.75"}));
      // The wait starts in the update the jump ends in, and that update already counts it down.
      EXPECT_NEAR(p.action_queue.wait, pause - move_frame, 1e-6);
    } else {
      EXPECT_EQ(sound_.played.size(), 1u);
      EXPECT_EQ(p.action_queue.waiting_on, &p.anime_queue) << "waits for the landing animation";
    }
    for (int n = 0; n < 120 && p.is_busy(); ++n) Frames(1);
    EXPECT_FALSE(p.is_busy());
    EXPECT_EQ(p.stand_name, "@stand");
    skin_->record = nullptr;
  }
}

TEST_F(MoveTest, LandingInWaterSoundsOfWater) {
  std::vector<std::vector<float>> h(8, std::vector<float>(8, 0.0f));
  h[0][1] = -1.0f;
  std::vector<std::string> rows(8, std::string(8, ' '));
  // This time the target cell is the water and the start is dry. One sound is expected in all: the
  // landing has its own sound for water, and no splash is heard at the start.
  rows[0][1] = 'w';
  Ground(h, rows);
  auto& p = Make({0, 0}, 1);
  kestrin::btl_skin_record_t record;
  record.landing_pause = 0.1f;
  skin_->record = &record;
  p.push_move({1, 0}, 4.0f);
  UntilStill();
  EXPECT_EQ(sound_.played, (std::vector<std::string>{"ef105@0.75"}));
  skin_->record = nullptr;
}

TEST_F(MoveTest, AHoveringFlightClimbsOverARidgeInItsWay) {
  Flat();
  // A thin ridge 1.2 high on the boundary between cells 0 and 1 of row 0: 0.2 over a flight at 1.0.
  ground->ground = [](float x, float) -> std::optional<float> { return x >= 4.5f && x <= 5.5f ? 1.2f : 0.0f; };
  // A cell is 5 world units wide, so the boundary between cells 0 and 1 is at x = 5 and the ridge
  // reaches half a unit to either side. The hover of 1.0 puts the flight below its top.
  auto& p = Make({0, 0}, 1, 1.0f);
  ASSERT_FLOAT_EQ(p.grid.height, 1.0f);
  p.push_move({3, 0}, 2.0f);
  auto* first = dynamic_cast<kb::field_puppet_t::air_move_execute_t*>(p.executor.get());
  ASSERT_NE(first, nullptr);
  // The first flight is already running as the executor and the others still wait in the queue, so
  // the list is put together from both, in flying order.
  std::vector<grid_position_t> flights{first->target};
  for (const auto& c : p.action_queue.commands)
    if (auto* a = dynamic_cast<kb::field_puppet_t::air_move_execute_t*>(c.get())) flights.push_back(a->target);
  ASSERT_EQ(flights.size(), 3u);
  // The boundary lies at gx = 1. The puppet rises just before it, at 0.99, crosses to 1.01 and
  // goes on to the middle of cell 1. The height is the ridge plus the hover, 1.2 + 1.0 = 2.2. The
  // rest of the way to cell 3 is not planned yet.
  const float at[3] = {0.99f, 1.01f, 1.5f};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(flights[i].gx, at[i], 1e-5) << i;
    EXPECT_FLOAT_EQ(flights[i].gy, 0.5f) << i;
    EXPECT_FLOAT_EQ(flights[i].height, 2.2f) << i;
  }
  for (int n = 0; n < 1200 && p.is_busy(); ++n) Frames(1);
  EXPECT_EQ(kb::cell_of(p.grid), (grid_2{3, 0}));
  // Several flights were started, and the count returns to zero only if each one gave back what it
  // took.
  EXPECT_EQ(p.flights, 0);
}

TEST_F(MoveTest, AHoveringFlightWithNothingInItsWayGoesStraight) {
  Flat();
  auto& p = Make({0, 0}, 1, 1.0f);
  p.push_move({3, 0}, 2.0f);
  // The flat ground lies below the hover height, so the first executor already aims at the middle
  // of the final cell, without a climb.
  auto* air = dynamic_cast<kb::field_puppet_t::air_move_execute_t*>(p.executor.get());
  ASSERT_NE(air, nullptr);
  EXPECT_FLOAT_EQ(air->target.gx, 3.5f);
  EXPECT_FLOAT_EQ(air->target.height, 1.0f);
}

TEST_F(MoveTest, WarpsNeitherTurnNorRunAndGoByDistanceAlongTheFacing) {
  Flat();
  auto& p = Make({2, 2}, 1);
  const float yaw = skin_->facing;
  // The first number is a distance in cells and the second the speed: from 2.5 the warp goes 2
  // cells along the facing to 4.5.
  p.push_warp(2.0f, 4.0f);
  auto* air = dynamic_cast<kb::field_puppet_t::air_move_execute_t*>(p.executor.get());
  ASSERT_NE(air, nullptr);
  EXPECT_FLOAT_EQ(air->target.gx, 4.5f) << "facing 1: along +x";
  EXPECT_FLOAT_EQ(air->target.gy, 2.5f);
  UntilStill();
  // A target behind the puppet shows the difference from a walk, which would turn it round and
  // switch it to "run".
  p.push_warp(grid_2{0, 2}, 4.0f, 0);  // behind it
  EXPECT_FLOAT_EQ(skin_->facing, yaw) << "not turned";
  EXPECT_EQ(p.stand_name, "@stand") << "not running";
  UntilStill();
  EXPECT_EQ(kb::cell_of(p.grid), (grid_2{0, 2}));
  p.push_action(kb::make_warp_to_position(grid_position_t(grid_2{5, 5}), 4.0f));
  UntilStill();
  EXPECT_EQ(kb::cell_of(p.grid), (grid_2{5, 5}));
}

TEST_F(MoveTest, BurpUpCommandArcsToTheCellsGround) {
  Flat(1.0f);
  auto& p = Make({0, 0}, 1);
  // The target is given as a cell, so its height has to be read from the ground: it lands at 1,
  // not at 0.
  p.push_burpup(p.grid, grid_2{3, 3}, 0.5);
  ASSERT_NE(dynamic_cast<kb::field_puppet_t::burpup_execute_t*>(p.executor.get()), nullptr);
  UntilStill();
  EXPECT_FLOAT_EQ(p.grid.gx, 3.5f);
  EXPECT_FLOAT_EQ(p.grid.gy, 3.5f);
  EXPECT_FLOAT_EQ(p.grid.height, 1.0f);
}

TEST_F(MoveTest, MovesKeepTheCommandsThatWaitedBehindThemAfterTheirOwnSteps) {
  Flat();
  auto& p = Make({0, 0}, 1);
  std::vector<std::string> trace;
  // The wait keeps the queue busy, so the move is not started when it is pushed and the call-back
  // is queued behind it. When the move's turn comes, its steps must go in front of the call-back,
  // or that would see cell 0 or the name "run".
  p.push_action(kb::make_action_wait(0.01));
  p.push_move({3, 0}, 6.0f);
  p.push_action(kb::make_callback([&](kb::field_puppet_t& q) {
    trace.push_back("after at " + std::to_string(kb::cell_of(q.grid).x) + " " + q.stand_name);
  }));
  for (int n = 0; n < 600 && p.is_busy(); ++n) Frames(1);
  EXPECT_EQ(trace, (std::vector<std::string>{"after at 3 @stand"}));
}

TEST_F(MoveTest, ALegOffEveryGridIsRefusedWithALogLine) {
  Flat();
  testkit::ResetLog();
  auto& p = Make({0, 0}, 1);
  // The refusal leaves no executor behind and names both cells in the log, so the puppet simply
  // stays where it is.
  p.push_move({100000, 0}, 4.0f);
  EXPECT_FALSE(p.executor);
  EXPECT_NE(testkit::LogText().find("warning: move from (0, 0) to (100000, 0)"), std::string::npos);
}

TEST_F(MoveTest, CellsOutsideTheGridReadAsEmptyGround) {
  Flat();
  auto& p = Make({7, 0}, 1);
  // The grid is 8 cells wide, so cells 8 to 10 lie outside it. Reading them as ground at 0 makes
  // them level with the flat grid, and the walk needs no jump at the edge.
  p.push_move({10, 0}, 6.0f);
  const std::vector<grid_position_t> legs = ExecutorTargets();
  ASSERT_EQ(legs.size(), 1u) << "no ledge out there";
  EXPECT_FLOAT_EQ(legs[0].gx, 10.5f);
}

}  // namespace
