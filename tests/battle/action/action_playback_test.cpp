// The playback of a built action and its hit application on scripted skins:
// the actor's action queue and animation queue are held, so every command
// the playback writes stays queued; the traces list them with their moments
// (the sum of the waits before them) and run the call-backs, whose pushes on
// the targets' held queues are traced the same way.

#include "battle/action/action_playback.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Process.h"
#include "battle/action/hit_application.h"
#include "battle/system/battle_events.h"
#include "battle/system/helpers.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "foundation/deserialize.h"
#include "tests/battle/action/ActionFixture.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/BattleDataWriter.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/ScriptedSkin.h"

namespace {

namespace kb = kestrin::battle;
namespace ds = kestrin::deserialize;
using kestrin::field::grid_2;
using builder_t = kb::action_phase_t::builder_t;
using testkit::ScriptedSkin;

// Drives builder_t::play on hand-made waves and compares what it leaves in the puppets' queues
// with lists of text lines. A test writes the skill's bytes, chooses hit times with Timing, makes
// units, calls Builder, fills the waves and plays. The actor has to be traced before its targets,
// because the call-backs that fill the targets' queues run while the actor's queue is being
// listed. Trace and the voice log share one vector, which is how a voice lands between the
// commands.
constexpr int32_t kSkillId = 7;
constexpr int32_t kMainEffect = 200;
constexpr int32_t kHitEffect = 210;
constexpr int32_t kListedEffect = 220;

using action_fixture::fixture_tables_t;

// Voices the units play, written into the trace as they run.
class voice_log_t : public kb::battle_sound_t {
 public:
  explicit voice_log_t(std::vector<std::string>& l) : log(l) {}
  // A voice line has no moment in front, since the log does not know Trace's running time. It is
  // placed by its position, right after the "call" entry whose function played it.
  bool play_voice(uint32_t, int32_t number, float, bool) override {
    log.push_back("voice " + std::to_string(number));
    return true;
  }
  std::vector<std::string>& log;
};

// Four significant digits fix the form of every expected moment: a twelfth of a second reads
// 0.08333, and the tiny moments of an action without hit times stay apart as 2.225e-308 and
// 2.22e-16.
std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

kb::effect_record_t Effect(int32_t number, int32_t variant, std::vector<float> hits = {}) {
  kb::effect_record_t e;
  e.number = number;
  e.variant = variant;
  e.time = 0.6f;
  // Slots without a given time hold NaN, because 0 would itself be a possible time. Hits beyond
  // the record's array are dropped by the loop below.
  e.hits.fill(NAN);
  for (size_t i = 0; i < hits.size() && i < e.hits.size(); ++i) e.hits[i] = hits[i];
  return e;
}

class ActionPlaybackTest : public action_fixture::ActionFixture {
 public:
  void SetUp() override {
    ActionFixture::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so without this check the
    // battle would be started on a half-made fixture.
    if (HasFatalFailure()) return;
    kb::set_tables(&tables_);
    kb::set_battle_sound(&voices_);
    // The parts are global and may still hold what another test installed, such as an item player
    // that refers to that test's locals.
    kb::action_parts() = {};
    StartBattle();
    // Guard (4) is one condition record.
    kb::ability_record_t guard;
    guard.words[0] = 4;
    guard.words[2] = 24;
    tables_.abilities[4] = guard;
    skill.id = kSkillId;
    skill.kind = 2;
    skill.target_mask = 1u << 29;
    skill.flags_a = kb::skill_flag_a::hostile;
    // Zero in both effect words is the fixture's "no effect". Tests that want one overwrite the
    // word and add a record to tables_ under the pair of number and variant.
    SetWord(kb::skill_field::effect_at, 0);
    SetWord(kb::skill_field::hit_effect_at, 0);
    SetText(kb::skill_field::action_name_at, "attack");
  }
  void TearDown() override {
    // The units are let go before the base fixture takes down the battle, as each holds a pointer
    // to the battle's board. The sound object is a member of this test, so the global pointer to
    // it must not outlive the test.
    units_.clear();
    ActionFixture::TearDown();
    kb::set_battle_sound(nullptr);
  }

  // Writes the value low byte first at a byte offset into the record. The cast to unsigned comes
  // before the shift so that a negative value is split by its bit pattern: -1, used for "no first
  // voice", becomes four 0xFF bytes.
  void SetWord(size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
      skill.bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  }
  // Fills the whole 32-byte field, zeroing what follows the text. Without that, writing "hit" over
  // "+hit" would leave "hitt". A text of 32 characters or more is cut and has no closing zero.
  void SetText(size_t at, const std::string& text) {
    for (size_t i = 0; i < 32; ++i) skill.bytes[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
  }
  /// The actor's skin gives these hit times (none: no entry) and length (NaN: no entry) for "attack".
  void Timing(const std::string& times, const std::string& length) {
    // An empty argument gives an empty table, anything else becomes the value of "attack": "[0.5,
    // 0.9]" is stored as {"attack": [0.5, 0.9]}. The texts are only parsed in Builder, so Timing
    // has to be called before it.
    timing_text_ = testkit::TaggedFromText(times.empty() ? "{}" : R"({"attack": )" + times + "}");
    length_text_ = testkit::TaggedFromText(length.empty() ? "{}" : R"({"attack": )" + length + "}");
  }

  std::shared_ptr<kb::unit_t> Unit(int32_t id, int32_t group, grid_2 cell, float life = 10.0f) {
    std::shared_ptr<kb::unit_t> u = action_fixture::NewUnit(id, group, cell, life);
    // Points into the battle that SetUp started, so units can be made only after StartBattle and
    // must not be used once the battle is gone.
    u->system = &battle->board;
    auto skin = std::make_shared<ScriptedSkin>();
    skin->motions = {{"stand", {1.0, {}}}, {"air", {1.0, {}}}, {"attack", {1.0, {}}}};
    skins_.push_back(skin);
    // The body is given a ScriptedSkin because Builder casts the actor's skin to that type without
    // a check.
    u->body = action_fixture::HeldBody(*battle, cell, skin);
    battle->units.push_back(u);
    units_.push_back(u);
    return u;
  }
  // The cast is unchecked and the body is dereferenced, so the unit must still have the body that
  // Unit gave it. The test that resets a target's body therefore traces the actor alone
  // afterwards.
  static kb::field_puppet_t& Body(const std::shared_ptr<kb::unit_t>& u) {
    return static_cast<kb::field_puppet_t&>(*u->body);
  }

  /// Builds the action of the actor at the aim over the cells, with one wave of the states given.
  std::unique_ptr<builder_t> Builder(const std::shared_ptr<kb::unit_t>& actor, grid_2 aim,
                                     std::vector<grid_2> cells = {}) {
    kb::action_phase_args_t args;
    args.manager = &battle->phases;
    args.argument = 1;
    // The builder is made over a reference to this phase, so the fixture keeps it. The next
    // Builder call replaces it, and a builder from an earlier call should not be played after
    // that.
    phase_ = std::make_shared<kb::action_phase_t>(args);
    kb::action_request_t r;
    r.actor = actor;
    r.skill = &skill;
    r.target_cell = aim;
    r.cells = std::move(cells);
    // The waves and targets are left empty here; the test fills them before play.
    auto b = std::make_unique<builder_t>(*phase_, r);
    // The skin's tables as the actor's look gives them.
    auto& skin = static_cast<ScriptedSkin&>(*Body(actor).skin);
    const uint8_t* c = reinterpret_cast<const uint8_t*>(timing_text_.data());
    // The skin is handed plain pointers into timing_ and length_, which is why the parsed values
    // are fixture members and not locals. They are set after the builder's constructor has run, so
    // it is play that finds them. A second call parses into the same members and thereby changes
    // the tables of an earlier actor too.
    timing_ = ds::parse(c, c + timing_text_.size(), false);
    c = reinterpret_cast<const uint8_t*>(length_text_.data());
    length_ = ds::parse(c, c + length_text_.size(), false);
    skin.timing_table = timing_.as_object_or_null();
    skin.length_table = length_.as_object_or_null();
    return b;
  }
  // The results used by these tests show as follows in the traces: 1 shows nothing, 2 dodges, 5
  // turns to the actor and guards, 6 takes the damage pose.
  static kb::target_state_t State(const std::shared_ptr<kb::unit_t>& u, int32_t result) {
    kb::target_state_t s(u);
    s.result = result;
    return s;
  }

  /// The queue's commands with their moments; call-backs run (on the actor's body) as they are listed.
  std::vector<std::string> Trace(const std::shared_ptr<kb::unit_t>& u, bool anime = false,
                                 kb::field_puppet_t* runner = nullptr) {
    kb::field_puppet_t& body = Body(u);
    std::vector<std::string>& out = trace_;
    // The vector is emptied first, so a voice played before the trace is lost and a later Trace
    // replaces the lines. The function returns a copy, which keeps an earlier result valid.
    out.clear();
    double t = 0.0;
    auto& queue = anime ? body.anime_queue : body.action_queue;
    // The list is moved out before the walk because a call-back may push onto this same queue,
    // which would otherwise change the container being iterated. It also empties the queue: a
    // second trace of the same body starts again at moment 0 with only what was pushed since.
    auto commands = std::move(queue.commands);
    queue.commands.clear();
    for (auto& c : commands) {
      kb::puppet_command_t* p = c.get();
      const std::string at = Num(t) + " ";
      // A wait in the action queue adds to the moment and is not listed, while one in the
      // animation queue is listed as well. Moments count from the start of the traced queue, so a
      // target's 0 is the moment its call-back ran and not the start of the action.
      if (auto* w = dynamic_cast<kb::time_wait_command_t<kb::action_command_t>*>(p)) {
        t += w->seconds;
      } else if (auto* aw = dynamic_cast<kb::time_wait_command_t<kb::anime_command_t>*>(p)) {
        out.push_back(at + "wait " + Num(aw->seconds));
        t += aw->seconds;
      } else if (auto* turn = dynamic_cast<kb::turn_action_t*>(p)) {
        out.push_back(at + "turn " + std::to_string(turn->facing));
      } else if (auto* warp = dynamic_cast<kb::warp_action_t*>(p)) {
        std::string s = at + "warp ";
        // A warp names its goal in one of three ways, and the unused distance is NaN, not 0. A
        // speed of FLT_MAX stands for an instant jump.
        if (!std::isnan(warp->distance)) s += "by " + Num(warp->distance);
        if (warp->has_cell)
          s += "to (" + std::to_string(warp->cell.x) + "," + std::to_string(warp->cell.y) + ")";
        if (warp->has_position) s += "at (" + Num(warp->position.gx) + "," + Num(warp->position.gy) + ")";
        s += warp->speed == FLT_MAX ? " instantly" : " speed " + Num(warp->speed);
        out.push_back(s + " trail " + std::to_string(warp->trail));
      } else if (auto* alpha = dynamic_cast<kb::alpha_command_t<kb::action_command_t>*>(p)) {
        out.push_back(at + "alpha " + Num(alpha->alpha));
      } else if (auto* e = dynamic_cast<kb::effect_command_t<kb::action_command_t>*>(p)) {
        out.push_back(at + "effect " + std::to_string(e->record ? e->record->number : 0) +
                      (e->flag ? " strong" : "") + (e->time != 0.0 ? " +" + Num(e->time) : "") +
                      (e->follow_camera ? " followed" : ""));
      } else if (auto* colour = dynamic_cast<kb::effect_color_command_t<kb::action_command_t>*>(p)) {
        out.push_back(at + "colour " + std::to_string(colour->color));
      } else if (dynamic_cast<kb::quake_command_t<kb::action_command_t>*>(p)) {
        out.push_back(at + "quake");
      } else if (auto* sound = dynamic_cast<kb::sound_command_t<kb::action_command_t>*>(p)) {
        out.push_back(at + "sound " + sound->name);
      } else if (dynamic_cast<kb::anime_break_command_t<kb::action_command_t>*>(p)) {
        out.push_back(at + "break");
      } else if (dynamic_cast<kb::burpup_action_t*>(p)) {
        out.push_back(at + "burp-up");
      } else if (auto* call = dynamic_cast<kb::callback_command_t<kb::action_command_t>*>(p)) {
        // The entry is written before the function runs, so voices played inside it follow their
        // "call" line.
        out.push_back(at + "call");
        call->function(runner ? *runner : body);
      } else if (auto* active = dynamic_cast<kb::active_anime_t*>(p)) {
        out.push_back(at + "anime " + active->name);
      } else if (auto* passive = dynamic_cast<kb::t_rawpassive_anime_t<0>*>(p)) {
        out.push_back(at + "idle " + passive->ground + "/" + passive->air);
      } else {
        // A command type that the chain does not know still leaves an entry, so an unexpected
        // command breaks the comparison instead of vanishing from it.
        out.push_back(at + "?");
      }
    }
    return out;
  }
  /// How often an entry appears in a trace.
  static int Count(const std::vector<std::string>& trace, const std::string& what) {
    int n = 0;
    // Counts entries that contain the text, not equal ones, so the moment in front need not be
    // known. An entry with the text twice still counts once.
    for (const std::string& s : trace) n += s.find(what) != std::string::npos;
    return n;
  }

  kb::skill_record_t skill;
  fixture_tables_t tables_;
  // Must stay declared before voices_, which binds a reference to it while the members are
  // constructed in order.
  std::vector<std::string> trace_;
  voice_log_t voices_{trace_};

 private:
  std::shared_ptr<kb::action_phase_t> phase_;
  std::vector<std::shared_ptr<ScriptedSkin>> skins_;
  std::vector<std::shared_ptr<kb::unit_t>> units_;
  std::string timing_text_ = testkit::TaggedFromText("{}");
  std::string length_text_ = testkit::TaggedFromText("{}");
  ds::value_t timing_;
  ds::value_t length_;
};

// ---- the timeline writer ----

TEST_F(ActionPlaybackTest, TheWriterRunsParkedStepsBetweenWaitsAndKeepsThoseAtTheMomentItReaches) {
  auto actor = Unit(1, 0, {1, 1});
  kb::timeline_writer_t w(Body(actor));
  // The steps are parked out of order on purpose. They come out sorted by moment, and the two at
  // 0.5 keep the order they were parked in, b before c. Advancing to 0.5 passes only the step at
  // 0.2, and drain then writes the two that stayed.
  w.park(0.5, [](kb::field_puppet_t& p) { p.push_action(kb::make_sound("b")); });
  w.park(0.2, [](kb::field_puppet_t& p) { p.push_action(kb::make_sound("a")); });
  w.park(0.5, [](kb::field_puppet_t& p) { p.push_action(kb::make_sound("c")); });
  w.advance_to(0.5);
  EXPECT_EQ(w.written, 0.5);
  EXPECT_EQ(w.schedule.size(), 2u) << "steps at exactly the moment stay parked";
  w.drain();
  w.write(kb::make_anime_break());
  EXPECT_EQ(Trace(actor),
            (std::vector<std::string>{"0.2 sound a", "0.5 sound b", "0.5 sound c", "0.5 break"}));
}

// ---- the per-action timeline ----

TEST_F(ActionPlaybackTest, WithoutHitTimesTheHitLandsJustAfterTheWaveStarts) {
  auto actor = Unit(1, 0, {1, 1});
  auto target = Unit(2, 1, {3, 1});
  auto b = Builder(actor, {3, 1});
  b->waves = {{State(target, 6)}};
  b->play();
  EXPECT_EQ(Trace(actor, true), (std::vector<std::string>{"0 anime attack"}));
  // With no times the hit is put at the smallest normal positive double and the end at the
  // double's epsilon, so the order of turn, hit and break holds without a visible delay. The first
  // call is the target's reaction, the second closes the wave.
  EXPECT_EQ(Trace(actor),
            (std::vector<std::string>{"0 turn 1", "2.225e-308 call", "2.225e-308 call", "2.22e-16 break"}));
  EXPECT_EQ(Trace(target), (std::vector<std::string>{"0.5 break"}))
      << "the reaction's shortest hold, and its break";
  EXPECT_EQ(Trace(target, true), (std::vector<std::string>{"0 anime damage"}));
  EXPECT_EQ(b->involved.size(), 1u);
}

TEST_F(ActionPlaybackTest, OneHitTimeWithAnEffectWithoutHitsPutsTheHitAtTheSkinsTime) {
  tables_.effects[{kMainEffect, kSkillId}] = Effect(kMainEffect, kSkillId);
  SetWord(kb::skill_field::effect_at, kMainEffect);
  // The effect record has only NaN hit slots, so the skin's single time decides: the effect and
  // the hit share 0.8, and the break waits for the length of 1.5.
  Timing("0.8", "1.5");
  auto actor = Unit(1, 0, {1, 1});
  auto target = Unit(2, 1, {3, 1});
  auto b = Builder(actor, {3, 1});
  b->targets = {target};
  b->waves = {{State(target, 6)}};
  b->play();
  EXPECT_EQ(Trace(actor), (std::vector<std::string>{"0 turn 1", "0.8 effect 200 followed", "0.8 call",
                                                    "0.8 call", "1.5 break"}));
}

TEST_F(ActionPlaybackTest, TwoHitTimesWithoutAnEffectGiveTwoAllTargetEntries) {
  Timing("[0.5, 0.9]", "0.6");
  // A "+" sound sounds at each entry that hit: the second finds no target left, so the sound stays
  // at the first, and the action ends at the last entry, past the animation's length.
  SetText(kb::skill_field::sound_at, "+hit");
  auto actor = Unit(1, 0, {1, 1});
  auto target = Unit(2, 1, {3, 1});
  auto b = Builder(actor, {3, 1});
  b->waves = {{State(target, 6)}};
  b->play();
  // Both calls stand at 0.5, as the single target is used up by the first entry. The entry at 0.9
  // adds nothing but still delays the break.
  EXPECT_EQ(Trace(actor),
            (std::vector<std::string>{"0 turn 1", "0.5 call", "0.5 call", "0.5 sound hit", "0.9 break"}));
}

TEST_F(ActionPlaybackTest, AnApproachToTheNextCellStepsAndWalksBack) {
  skill.flags_b = kb::playback_flag_b::approach;
  Timing("0.5", "1.0");
  auto actor = Unit(1, 0, {1, 1});
  // The aim is one cell away, which selects the short step: forward by a distance of 0.45 at speed
  // 10, and back to the actor's own cell when the length of 1.0 is over.
  auto target = Unit(2, 1, {2, 1});
  auto b = Builder(actor, {2, 1});
  b->waves = {{State(target, 6)}};
  b->play();
  EXPECT_EQ(Trace(actor),
            (std::vector<std::string>{"0 turn 1", "0 warp by 0.45 speed 10 trail 0", "0.5 call", "0.5 call",
                                      "1 warp to (1,1) speed 10 trail 0", "1 break"}));
}

TEST_F(ActionPlaybackTest, AnApproachFromFurtherStopsShortOfTheAimAndReturnsInstantly) {
  skill.flags_b = kb::playback_flag_b::approach;
  Timing("0.5", "1.0");
  auto actor = Unit(1, 0, {1, 1});
  // Two cells away the actor jumps to a position instead. The aim's centre is (3.5,1.5), and
  // stopping 0.45 short of it on the actor's side gives 3.05.
  auto target = Unit(2, 1, {3, 1});
  auto b = Builder(actor, {3, 1});
  b->waves = {{State(target, 6)}};
  b->play();
  EXPECT_EQ(Trace(actor), (std::vector<std::string>{
                              "0 turn 1", "0 turn 1", "0 warp at (3.05,1.5) instantly trail 1", "0.5 call",
                              "0.5 call", "1 warp to (1,1) instantly trail 1", "1 break"}));
}

TEST_F(ActionPlaybackTest, AFirstVoiceMovesTheHitVoiceToTheHit) {
  Timing("0.8", "1.0");
  auto actor = Unit(1, 0, {1, 1});
  auto target = Unit(2, 1, {3, 1});
  SetWord(kb::skill_field::hit_voice_at, 6);
  // -1 means no first voice. The hit voice then comes at half of the hit time: 0.8 / 2 = 0.4.
  SetWord(kb::skill_field::first_voice_at, -1);
  auto b = Builder(actor, {3, 1});
  b->waves = {{State(target, 6)}};
  b->play();
  EXPECT_EQ(Trace(actor),
            (std::vector<std::string>{"0 turn 1", "0.4 call", "voice 6", "0.8 call", "0.8 call", "1 break"}))
      << "without a first voice the hit voice comes halfway to the hit";

  SetWord(kb::skill_field::first_voice_at, 5);
  // The same actor is played again; its queue was emptied by the trace above, so the moments start
  // from 0 once more.
  b = Builder(actor, {3, 1});
  b->waves = {{State(target, 6)}};
  b->play();
  EXPECT_EQ(Trace(actor), (std::vector<std::string>{"0 turn 1", "0 call", "voice 5", "0.8 call", "voice 6",
                                                    "0.8 call", "0.8 call", "1 break"}));
}

TEST_F(ActionPlaybackTest, ASpreadOverThreeCellsWritesSixEffectsATwelfthOfASecondApart) {
  tables_.effects[{kMainEffect, kSkillId}] = Effect(kMainEffect, kSkillId);
  SetWord(kb::skill_field::effect_at, kMainEffect);
  skill.flags_b = kb::playback_flag_b::spread;
  Timing("0.5", "1.0");
  auto actor = Unit(1, 0, {1, 1});
  auto b = Builder(actor, {3, 1}, {{3, 1}, {3, 2}, {3, 3}});
  b->play();
  // The six effects are all queued at 0.5 and carry their delay in themselves, in steps of 1/12 up
  // to 5/12 = 0.4167, so the queue is not held up by waits. With no target in the wave the closing
  // call is still written.
  EXPECT_EQ(Trace(actor), (std::vector<std::string>{"0 turn 1", "0.5 effect 200", "0.5 effect 200 +0.08333",
                                                    "0.5 effect 200 +0.1667", "0.5 effect 200 +0.25",
                                                    "0.5 effect 200 +0.3333", "0.5 effect 200 +0.4167",
                                                    "0.5 call", "1 break"}));
}

TEST_F(ActionPlaybackTest, ASubstituteIsCoveredOnceBeforeTheFirstHit) {
  Timing("0.5", "1.0");
  auto actor = Unit(1, 0, {1, 1});
  auto ward = Unit(2, 1, {3, 1});
  auto guard = Unit(3, 1, {4, 1});
  auto b = Builder(actor, {3, 1});
  kb::target_state_t covered = State(guard, 6);
  // The state belongs to the guard, who takes the blow; first_target names the ward it was meant
  // for.
  covered.first_target = ward;
  b->waves = {{covered}};
  b->play();
  // The guard's display and the ward's step aside, a tenth before the hit; no hit takes the guard again
  // (the last call flushes the wave's voices).
  EXPECT_EQ(Trace(actor),
            (std::vector<std::string>{"0 turn 1", "0.4 call", "0.4 call", "0.4 call", "1 break"}));
  EXPECT_TRUE(b->waves[0][0].cover_shown);
  EXPECT_EQ(b->waves[0][0].hits, 0);
  // The guard jumps to the ward's centre, faces the actor (3 is towards lower x), holds, and at
  // 0.6 goes back to its own cell and facing. Moments are relative to the call at 0.4, so 0.1 here
  // is the hit at 0.5.
  EXPECT_EQ(Trace(guard), (std::vector<std::string>{
                              "0 sound sb030", "0 turn 3", "0 warp at (3.5,1.5) instantly trail 1",
                              "0.1 call", "0.6 break", "0.6 warp to (4,1) instantly trail 1", "0.6 turn 0"}));
  EXPECT_EQ(Trace(guard, true), (std::vector<std::string>{"0 anime defense"}));
  // The ward moves 0.475 away from the actor, from 3.5 to 3.975, and returns at the moment the
  // guard leaves.
  EXPECT_EQ(Trace(ward), (std::vector<std::string>{"0 warp at (3.975,1.5) speed 20 trail 0",
                                                   "0.6 warp at (3.5,1.5) speed 20 trail 0"}));
}

TEST_F(ActionPlaybackTest, AGuardThatLostLifeIsReleasedWithItsMessageUnlessGivenInTheSameAction) {
  tables_.texts[kb::guard_released_text_id] = "%s drops the guard";
  auto actor = Unit(1, 0, {1, 1});
  auto hurt = Unit(2, 1, {3, 1});
  auto fresh = Unit(3, 1, {4, 1});
  for (const auto& u : {hurt, fresh}) u->conditions.add(1, kb::get_id_list(4));
  auto b = Builder(actor, {3, 1});
  kb::target_state_t hurt_state = State(hurt, 6), fresh_state = State(fresh, 6);
  fresh_state.guard_given = true;
  // The states were made while both units had 10 life, and the drop to 7 comes after, which makes
  // it a loss within the action.
  hurt->life = 7.0f;
  fresh->life = 7.0f;
  b->waves = {{hurt_state, fresh_state}};
  // Emptied so that the count of one below covers only what play adds. The release happens in play
  // itself, so nothing needs to be traced first.
  battle->events.clear();
  b->play();
  EXPECT_FALSE(hurt->has_condition(4));
  EXPECT_TRUE(fresh->has_condition(4));
  ASSERT_EQ(battle->events.size(), 1u);
  auto* message = dynamic_cast<kb::message_phase_event_t*>(battle->events.back().get());
  ASSERT_NE(message, nullptr);
  ASSERT_EQ(message->messages.size(), 1u);
  EXPECT_EQ(message->messages[0].text, hurt->name() + " drops the guard");
}

// ---- the hit application ----

TEST_F(ActionPlaybackTest, APlusSoundPlaysAtEveryHitAndAPlainOneOnce) {
  for (const std::string& name : {std::string("+hit"), std::string("hit")}) {
    SetText(kb::skill_field::sound_at, name);
    Timing("0.5", "1.0");
    auto actor = Unit(1, 0, {1, 1});
    auto target = Unit(2, 1, {3, 1});
    auto b = Builder(actor, {3, 1});
    // Two waves strike the same target. The plus sign asks for the sound at both hits and is not
    // part of the name that is played.
    b->waves = {{State(target, 6)}, {State(target, 6)}};
    b->play();
    EXPECT_EQ(Count(Trace(actor), "sound hit"), name[0] == '+' ? 2 : 1) << name;
  }
}

TEST_F(ActionPlaybackTest, EvadedTargetsPlayNoSoundAndDodgeAwayFromTheActor) {
  SetText(kb::skill_field::sound_at, "hit");
  Timing("0.5", "1.0");
  auto actor = Unit(1, 0, {1, 1});
  auto a = Unit(2, 1, {3, 1});
  auto c = Unit(3, 1, {1, 3});
  auto b = Builder(actor, {3, 1});
  b->waves = {{State(a, 2), State(c, 2)}};
  b->play();
  // Two calls are the dodges and the third closes the wave. No "sound hit" entry appears although
  // the skill names that sound.
  EXPECT_EQ(Trace(actor),
            (std::vector<std::string>{"0 turn 1", "0.5 call", "0.5 call", "0.5 call", "1 break"}));
  // Held from where the writer stood (the wave's start) to the action's end and a quarter second
  // (1.25), less a quarter: 1.0.
  EXPECT_EQ(Trace(a), (std::vector<std::string>{"0 warp at (3.975,1.5) speed 20 trail 0",
                                                "1 warp at (3.5,1.5) speed 20 trail 0"}));
  EXPECT_EQ(Trace(c), (std::vector<std::string>{"0 warp at (1.5,3.975) speed 20 trail 0",
                                                "1 warp at (1.5,3.5) speed 20 trail 0"}));
}

TEST_F(ActionPlaybackTest, ReactionsGuardOrTakeTheBlowAndAFelledUnitKeepsTheDamagePose) {
  Timing("0.5", "1.0");
  auto actor = Unit(1, 0, {1, 1});
  auto felled = Unit(2, 1, {3, 1}, 0.0f);
  auto guarding = Unit(3, 1, {1, 3});
  auto blocked = Unit(4, 1, {2, 2});
  auto b = Builder(actor, {3, 1});
  kb::target_state_t felled_state(felled);
  // Set by hand, because the unit already has no life when its state is made and would otherwise
  // count as down from the start.
  felled_state.alive_at_start = true;
  felled_state.result = 6;
  b->waves = {{felled_state, State(guarding, 5), State(blocked, 1)}};
  b->play();
  EXPECT_EQ(Trace(actor),
            (std::vector<std::string>{"0 turn 1", "0.5 call", "0.5 call", "0.5 call", "1 break"}))
      << "the blocked target shows nothing";
  // The fall pose's quarter second, then the hold of 1.25.
  EXPECT_EQ(Trace(felled), (std::vector<std::string>{"1.5 break"}));
  EXPECT_EQ(Trace(felled, true), (std::vector<std::string>{"0 anime damage", "0 idle damage/damage"}));
  // Result 5 turns to the actor (straight up the rows) before it guards.
  EXPECT_EQ(Trace(guarding), (std::vector<std::string>{"0 turn 0", "1.25 break"}));
  EXPECT_EQ(Trace(guarding, true), (std::vector<std::string>{"0 anime defense"}));
  EXPECT_TRUE(Trace(blocked).empty());
}

TEST_F(ActionPlaybackTest, TheSpecialEffectPlaysOnceAWave) {
  tables_.effects[{kb::special_effect_number, 0}] = Effect(kb::special_effect_number, 0);
  tables_.effects[{kHitEffect, kSkillId}] = Effect(kHitEffect, kSkillId);
  tables_.effects[{kListedEffect, 0}] = Effect(kListedEffect, 0);
  SetWord(kb::skill_field::hit_effect_at, kHitEffect);
  skill.flags_b = kb::playback_flag_b::special_hit_effect;
  Timing("0.5", "1.0");
  auto actor = Unit(1, 0, {1, 1});
  auto a = Unit(2, 1, {3, 1});
  auto c = Unit(3, 1, {3, 2});
  auto b = Builder(actor, {3, 1});
  kb::target_state_t listed = State(c, 7);
  // The address of a map element stays valid when other records are added, so the state may keep
  // this pointer.
  listed.effects.push_back(&tables_.effects[{kListedEffect, 0}]);
  listed.effect_names.push_back("se_listed");
  b->waves = {{State(a, 6), listed}};
  b->play();
  // The first target gets the colour, the special effect 14 and the plain hit effect. The second
  // gets the hit effect marked strong and its own listed sound and effect, but no second colour or
  // 14, which is the once-a-wave rule.
  EXPECT_EQ(Trace(actor),
            (std::vector<std::string>{"0 turn 1", "0.5 colour 0", "0.5 effect 14 strong", "0.5 effect 210",
                                      "0.5 call", "0.5 effect 210 strong", "0.5 sound se_listed",
                                      "0.5 effect 220", "0.5 call", "0.5 call", "1 break"}));
}

TEST_F(ActionPlaybackTest, ItemsPlayAtTheFirstHitThroughTheInstalledPlayerAndAreDroppedWithoutOne) {
  Timing("0.5", "1.0");
  auto actor = Unit(1, 0, {1, 1});
  auto target = Unit(2, 1, {3, 1});
  std::vector<double> played_at;
  // The stand-alone player reads the writer's moment while play is running, the time at which the
  // playback is set on the builder. It captures a local by reference, so it has to be removed
  // before the test ends.
  kb::action_parts().play_items = [&played_at](builder_t& b) {
    ASSERT_NE(b.playback, nullptr);
    played_at.push_back(b.playback->writer.written);
    b.playback->writer.write(kb::make_sound("item"));
  };
  auto b = Builder(actor, {3, 1});
  b->waves = {{State(target, 6)}};
  b->insert_item(std::make_unique<builder_t::custom2_message_t>());
  b->play();
  EXPECT_EQ(played_at, (std::vector<double>{0.5}));
  EXPECT_TRUE(b->items.empty());
  // Index 1 is the entry right after the turn, so the item comes before the target's call at the
  // same moment.
  EXPECT_EQ(Trace(actor)[1], "0.5 sound item");

  // The default player leaves the items unplayed, and the list empty.
  kb::action_parts().play_items = nullptr;
  b = Builder(actor, {3, 1});
  b->waves = {{State(target, 6)}};
  b->insert_item(std::make_unique<builder_t::custom2_message_t>());
  b->play();
  EXPECT_TRUE(b->items.empty());
  EXPECT_EQ(Count(Trace(actor), "sound"), 0);
}

TEST_F(ActionPlaybackTest, AMissingEffectRecordWritesNoEffectAndCallBacksOfAGoneBodyDoNothing) {
  SetWord(kb::skill_field::effect_at, kMainEffect);  // no such record
  Timing("0.5", "1.0");
  auto actor = Unit(1, 0, {1, 1});
  auto target = Unit(2, 1, {3, 1});
  auto b = Builder(actor, {3, 1});
  b->waves = {{State(target, 2)}};
  b->play();
  std::weak_ptr<kb::puppet_t> gone = target->body;
  target->body.reset();
  // Confirms that the unit held the last reference, so the call-back run by the trace below really
  // meets a missing body.
  ASSERT_TRUE(gone.expired());
  EXPECT_EQ(Trace(actor), (std::vector<std::string>{"0 turn 1", "0.5 call", "0.5 call", "1 break"}))
      << "the dodge's call-back runs and finds no body";
}

TEST_F(ActionPlaybackTest, StartUpInstallsThePlaybackThatTheBuilderCallsAfterItsEvents) {
  kb::install_action_phase();
  EXPECT_TRUE(kb::action_parts().playback);
  Timing("0.5", "1.0");
  auto actor = Unit(1, 0, {1, 1});
  auto target = Unit(2, 1, {3, 1});
  auto b = Builder(actor, {3, 1});
  b->waves = {{State(target, 6)}};
  kb::action_phase_args_t args;
  kb::action_phase_t phase(args);
  kb::action_parts().playback(phase, *b);
  EXPECT_EQ(Trace(actor).back(), "1 break");
  // Both the parts and the phase maker are global, so the test takes back what the installation
  // put there.
  kb::action_parts() = {};
  kb::set_action_phase_maker(nullptr);
}

}  // namespace
