// The game end: the closing show queued by result code (the waits, the
// banner, the closing line, the field cleared after a victory), and the
// countdown that asks the battle to end once the events have played.
#include "battle/phase/game_end_phase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "battle/phase/event_kinds.h"
#include "battle/phase/message_phases.h"
#include "battle/system/battle_record.h"
#include "battle/system/spot.h"
#include "battle/system/unit.h"
#include "tests/battle/phase/InputFixture.h"
#include "tests/testkit/BattleSpots.h"
#include "tests/testkit/ScriptedSkin.h"

namespace {

using namespace phase_fixture;

// Tests put units on the board, schedule the phase with a result code and read what its start did
// at once; only the countdown test goes on to run frames.
class GameEnd : public InputFixture {
 protected:
  void SetUp() override {
    InputFixture::SetUp();
    tables.texts[kb::gameend_text_captured] = "%s was taken";
    tables.texts[kb::gameend_text_escaped_down] = "%s fell back";
    tables.texts[kb::gameend_text_escaped] = "we fled";
    tables.texts[kb::gameend_text_draw] = "a draw";
  }

  // Puts a unit straight into the board's list. The cell follows the id, so units with different
  // ids never share one; a life of 0 makes the unit count as down.
  std::shared_ptr<kb::unit_t> Add(int32_t id, int32_t group, float life, const std::string& name = "") {
    std::shared_ptr<kb::unit_t> u = NamedUnit(group, name);
    u->id = id;
    u->set_group(group);
    u->set_system(&battle->board);
    u->life = life;
    u->max_life = 100.0f;
    u->cell = {id, 0};
    battle->board.units.push_back(u);
    return u;
  }
  std::shared_ptr<kb::hot_spot_t> HotSpot(grid_2 cell, int32_t group) {
    return testkit::OneCellHotSpot(*battle, cell, group);
  }
  // Schedules the game end for the result with the delay; its start queues the show at once.
  std::shared_ptr<kb::gameend_phase_t> Schedule(int32_t result, double delay = 1.0) {
    // Must be set before set_pending: the start runs inside that call and chooses the show by this
    // code.
    battle->result_value = result;
    kb::gameend_args_t args;
    args.manager = &Manager();
    args.argument = 1;
    args.wait = delay;
    return kb::set_pending<kb::gameend_phase_t>(Manager(), args);
  }
  // The queued events, described.
  std::vector<std::string> Events() const {
    std::vector<std::string> out;
    for (const std::shared_ptr<kb::event_t>& e : battle->events) {
      if (dynamic_cast<const kb::cockpit_hide_event_t*>(e.get())) {
        out.push_back("hide");
      } else if (auto* w = dynamic_cast<const kb::time_wait_event_t*>(e.get())) {
        // to_string writes six decimals, so 1.5 becomes "1.500000" and its first four characters
        // are "1.50". That form holds for waits under ten seconds.
        out.push_back("wait " + std::to_string(w->seconds).substr(0, 4));
      } else if (auto* f = dynamic_cast<const kb::flag_event_t*>(e.get())) {
        out.push_back("banner " + std::to_string(f->banner) + (f->modeless ? " modeless" : " modal"));
      } else if (auto* m = dynamic_cast<const kb::message_phase_event_t*>(e.get())) {
        std::string text = "message";
        for (const kb::message_entry_t& line : m->messages) text += " '" + line.text + "'";
        // The closing line needs mode 0, flag_a set and flag_b clear. Other settings add a suffix,
        // so the comparison with the expected text fails.
        if (m->mode != 0 || !m->flag_a || m->flag_b) text += " (bad flags)";
        out.push_back(text);
      } else if (dynamic_cast<const kb::result_phase_event_t*>(e.get())) {
        out.push_back("result");
      } else {
        // An unlisted kind still leaves an entry, so an unexpected event breaks the comparison
        // instead of going unnoticed.
        out.push_back("other");
      }
    }
    return out;
  }
  // Frames of the given length, each box closed as the player does, until the battle asks to end.
  int PlayToTheEnd(double seconds, int most = 200) {
    int frames = 0;
    // The cap keeps a battle that never asks to end from looping for ever; the count returned is
    // then the cap itself.
    while (!battle->end_requested && frames < most) {
      bool first = true;
      const std::shared_ptr<kb::phase_t> leaf = Manager().root ? Manager().root->first_leaf(first) : nullptr;
      // Calling on_decide directly needs no press and release, which would take frames of their
      // own and blur the count.
      if (auto box = std::dynamic_pointer_cast<kb::any_input_phase_t>(leaf)) box->on_decide();
      Tick(seconds);
      ++frames;
    }
    return frames;
  }
};

TEST_F(GameEnd, TheClosingShowByResult) {
  // Escape puts a 1.50 wait before its banner and draw does not; codes 3 and 7 go straight from
  // hiding the cockpit to the result.
  struct Case {
    const char* what;
    int32_t result;
    std::vector<std::string> events;
  } cases[] = {
      {"escape with the actor standing",
       kestrin::BTLRESULT_Escape,
       {"hide", "wait 1.50", "banner -2 modeless", "message 'we fled'", "result"}},
      {"draw", kestrin::BTLRESULT_Draw, {"hide", "banner -2 modeless", "message 'a draw'", "result"}},
      {"defeat with no capture", kestrin::BTLRESULT_Lose, {"hide", "banner -1 modal", "result"}},
      {"retry", 3, {"hide", "result"}},
      {"a code outside the known ones", 7, {"hide", "result"}},
  };
  for (const Case& c : cases) {
    // Schedule adds to the same queue, so what the previous case left must go before the strings
    // are compared.
    battle->events.clear();
    battle->result.record_unit(Add(1, 0, 50.0f, "Aya"));
    ASSERT_TRUE(Schedule(c.result)) << c.what;
    EXPECT_EQ(Events(), c.events) << c.what;
    battle->board.units.clear();
  }
}

TEST_F(GameEnd, AVictoryClearsTheEnemiesLeftAndTakesTheHotSpots) {
  Add(1, 0, 50.0f, "Aya");
  auto first = Add(2, 2, 30.0f);
  auto second = Add(3, 2, 10.0f);
  auto spot = HotSpot({5, 5}, 2);
  battle->result.record_unit(battle->board.units.front());
  ASSERT_TRUE(Schedule(kestrin::BTLRESULT_Win));

  EXPECT_EQ(Events(), (std::vector<std::string>{"hide", "wait 1.50", "banner 1 modal", "result"}));
  // The local pointers keep both enemies alive after the board has dropped them, so their life and
  // id can still be read.
  for (const auto& u : {first, second}) {
    EXPECT_EQ(u->life, 0.0f) << u->id;
    EXPECT_TRUE(battle->board.defeat_records.count(u->id)) << u->id << ": defeated as a scored defeat";
  }
  EXPECT_EQ(spot->group, 0) << "the hot spot is the player's";
  EXPECT_EQ(battle->board.units.size(), 1u);
}

// A body whose skin plays a motion.
class skinned_body_t : public kb::puppet_t {
 public:
  kb::vec3_t attachment_point(int32_t) override { return position; }
  std::shared_ptr<kestrin::skin_t> body_skin() const override { return skin; }
  std::shared_ptr<testkit::ScriptedSkin> skin = std::make_shared<testkit::ScriptedSkin>();
};

TEST_F(GameEnd, AVictoryStopsTheClearedEnemiesSkinsAndKeepsTheirBodiesAMoment) {
  Add(1, 0, 50.0f, "Aya");
  auto enemy = Add(2, 2, 30.0f);
  auto body = std::make_shared<skinned_body_t>();
  body->skin->motions["stand"] = {1.0, {}};
  // The motion must be running before the game end, or there would be nothing for the victory to
  // stop and log.
  ASSERT_TRUE(body->skin->play(0.0, "@stand"));
  enemy->body = body;
  ASSERT_TRUE(Schedule(kestrin::BTLRESULT_Win));
  EXPECT_EQ(body->skin->calls, (std::vector<std::string>{"start stand loop", "end stand 1"}))
      << "stopped where it stands (mode 1)";
  ASSERT_EQ(battle->timed_bodies.size(), 1u);
  EXPECT_EQ(battle->timed_bodies[0].body, body);
  EXPECT_EQ(battle->timed_bodies[0].seconds, 0.5);
}

TEST_F(GameEnd, AnEscapeWithTheActorDownNamesItThroughTheCheckedFormatter) {
  struct Case {
    // A pattern with a single %s gets the name. One with %n or %d does not fit a lone string
    // argument, so it is shown as written and not formatted.
    const char* pattern;
    const char* line;
  } cases[] = {{"%s fell back", "Aya fell back"}, {"%s%n broken", "%s%n broken"}, {"%d fell", "%d fell"}};
  for (const Case& c : cases) {
    tables.texts[kb::gameend_text_escaped_down] = c.pattern;
    battle->events.clear();
    // Life 0 is what picks the escaped_down text; with life left the plain escape text would be
    // used.
    battle->result.record_unit(Add(1, 0, 0.0f, "Aya"));
    ASSERT_TRUE(Schedule(kestrin::BTLRESULT_Escape)) << c.pattern;
    EXPECT_EQ(Events(), (std::vector<std::string>{"hide", "wait 1.50", "banner -2 modeless",
                                                  std::string("message '") + c.line + "'", "result"}))
        << c.pattern;
    battle->board.units.clear();
  }
}

TEST_F(GameEnd, ADefeatWithACaptureNamesTheUnitUnlessBit17OrTheStageForbidsIt) {
  struct Case {
    const char* what;
    uint32_t flags;
    uint8_t rapable;
    std::vector<std::string> events;
  } cases[] = {
      {"captured",
       kb::result_flags::remains_fainted,
       1,
       {"hide", "banner -2 modeless", "message 'Mio was taken'", "result"}},
      {"bit 17 set",
       kb::result_flags::remains_fainted | kb::result_flags::bit_17,
       1,
       {"hide", "banner -1 modal", "result"}},
      {"the stage forbids it", kb::result_flags::remains_fainted, 0, {"hide", "banner -1 modal", "result"}},
  };
  for (const Case& c : cases) {
    battle->events.clear();
    // A fresh result, so that the previous case's actor and target cannot decide this one.
    battle->result = kb::battle_result_t{};
    auto actor = Add(2, 2, 50.0f);
    auto taken = Add(1, 0, 0.0f, "Mio");
    // Capture needs both the remains_fainted flag here and the stage's switch set below; either
    // bit_17 or a switch of 0 leads to the plain defeat banner.
    taken->unitinf = testkit::UnitInf(1, 0, c.flags);
    // The enemy goes first as the actor and the fallen player's unit second as the target; the
    // message names the target.
    battle->result.record_actor_and_target(actor, taken);
    battle->rapable = c.rapable;
    ASSERT_TRUE(Schedule(kestrin::BTLRESULT_Lose)) << c.what;
    EXPECT_EQ(Events(), c.events) << c.what;
    battle->board.units.clear();
  }
}

TEST_F(GameEnd, TheDelayCountsFromTheLastEventAndTheRootStays) {
  battle->result.record_unit(Add(1, 0, 50.0f, "Aya"));
  std::vector<int> frames;
  for (double delay : {0.0, 1.0}) {
    // The first pass left both flags at their ended values; PlayToTheEnd would otherwise stop at
    // once with 0 frames.
    battle->end_requested = false;
    battle->may_update_now = true;
    ASSERT_TRUE(Schedule(kestrin::BTLRESULT_Draw, delay));
    // At 0.25 a frame, a delay of 1.0 takes four updates and no delay takes one, which gives the
    // difference of three checked below. 0.25 is exact in binary, so rounding cannot shift the
    // count.
    frames.push_back(PlayToTheEnd(0.25));
    EXPECT_TRUE(battle->end_requested) << delay;
    EXPECT_FALSE(battle->may_update_now) << delay;
    EXPECT_TRUE(battle->events.empty()) << delay;
    EXPECT_TRUE(std::dynamic_pointer_cast<kb::gameend_phase_t>(Manager().root)) << "the root never ends";
  }
  // With no delay the first update after the last event ends it; a second takes three more.
  EXPECT_EQ(frames[1], frames[0] + 3);
}

}  // namespace
