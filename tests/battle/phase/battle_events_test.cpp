// The battle's events as the event phase plays them: a message that holds
// the queue until its phase ended, the static message lists, the rewards,
// number popups, defeats that faint or fall, hot spots changing hands with
// their voices, the phases pushed on the active leaf, and an event that
// throws.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "battle/phase/event_kinds.h"
#include "battle/phase/message_phases.h"
#include "battle/system/helpers.h"
#include "battle/system/posting.h"
#include "battle/system/spot.h"
#include "battle/system/unit_body.h"
#include "effect/Effect.h"
#include "effect/MagicSquare.h"
#include "effect/Popup.h"
#include "tests/battle/phase/PhaseFixture.h"
#include "tests/battle/system/RecordingBody.h"
#include "tests/testkit/UnitRecords.h"

namespace {

using namespace phase_fixture;
using kestrin::field::grid_2;

// A body that keeps the call-backs queued on it, so what they hold lives on.
class event_body_t : public kb::puppet_t {
 public:
  kb::vec3_t attachment_point(int32_t) override { return position; }
  // The call-backs are kept but not run. A test can drop them and so see what their mere existence
  // was holding.
  void queue_callback(std::function<void()> callback) override { callbacks.push_back(std::move(callback)); }
  std::vector<std::function<void()>> callbacks;
};

// Texts, names and abilities of the tests.
class event_tables_t : public testkit::AbilityTables {
 public:
  // An id without a text gives no value, which is different from an entry that holds an empty
  // text.
  std::optional<std::string> text_entry(int32_t id) override {
    auto it = texts.find(id);
    return it == texts.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::map<int32_t, std::string> texts;
};

// Voice sets that write what they flush into one list.
std::vector<std::string>& FlushedVoices() {
  static std::vector<std::string> voices;
  return voices;
}
class recording_voices_t : public kb::voice_queue_t {
 public:
  void flush() override {
    // Written in the order the voices were queued, then emptied, so a second flush does not list
    // them again.
    for (const entry_t& e : pending)
      FlushedVoices().push_back(std::to_string(e.key.number) + ":" + std::to_string(e.kind));
    pending.clear();
  }
};
class voice_drawers_t : public kb::battle_drawers_t {
 public:
  // Each voice set made through these drawers is a recording one, so whatever it flushes ends up
  // in FlushedVoices.
  std::unique_ptr<kb::voice_queue_t> make_voice_queue() override {
    return std::make_unique<recording_voices_t>();
  }
};
// Plays the voices of the races it is given.
class voice_sound_t : public kb::battle_sound_t {
 public:
  // Only the low 16 bits of the key are written as the race. The call is recorded even when the
  // answer is false, so `played` lists the voices asked for, not just those that sounded.
  bool play_voice(uint32_t key, int32_t number, float, bool) override {
    played.push_back(std::to_string(key & 0xffff) + ":" + std::to_string(number));
    return playing;
  }
  // Set to false, it makes a unit unable to cry, which sends the hot spot event down its other
  // path.
  bool playing = true;
  std::vector<std::string> played;
};

// The reward caption's timed texts.
class caption_t : public kb::drawer_t {
 public:
  using drawer_t::drawer_t;
  // std::to_string writes six decimals, so 2 seconds appear as "@2.000000" in the expected texts.
  void show_for(double seconds, const std::string& text) override {
    shown.push_back(text + "@" + std::to_string(seconds));
  }
  std::vector<std::string> shown;
};

// Bits of the flags word that Unit passes on to the unit's record; they decide what a kill event
// does with the unit.
constexpr uint32_t kWithdraws = 1u << 6;
constexpr uint32_t kReturns = 1u << 5;

// The fixture puts one recording phase in as the manager's root, so it is the active leaf until an
// event pushes something. Tests either run frames with Tick or take events off the queue and
// execute them directly.
class BattleEvents : public PhaseFixture {
 protected:
  void SetUp() override {
    PhaseFixture::SetUp();
    kb::set_tables(&tables_);
    Manager().begin = false;
    root = std::make_shared<recording_phase_t>(kb::phase_args_t{&Manager(), 1}, "R");
    Manager().root = root;
    // The counters, the static message queue, the body requests and the flushed voices live as
    // long as the process, so whatever an earlier test left in them has to go first.
    kb::reward_counters() = {};
    kb::static_message_queue().clear();
    battle_test::recording_body_services().requests.clear();
    FlushedVoices().clear();
  }
  void TearDown() override {
    // Several tests install drawers, sounds or body services that are local variables. Those are
    // gone by now, so the pointers to them are taken back before anything else is torn down.
    kb::set_battle_drawers(nullptr);
    kb::set_battle_sound(nullptr);
    kb::set_unit_body_services(nullptr);
    kb::set_tables(nullptr);
    kb::static_message_queue().clear();
    CEffect::DeleteAll();
    PhaseFixture::TearDown();
  }
  /// A unit of the battle on a cell (with a body unless told otherwise).
  template <class U = kb::npc_unit_t>
  std::shared_ptr<U> Unit(grid_2 cell, int32_t group, uint32_t flags = 0, bool with_body = true) {
    auto u = std::make_shared<U>();
    u->id = next_id_++;
    // Race and id are the same number, so a voice such as "3:24" names the unit that called it.
    // Ids start at 1 in each test.
    u->race = u->id;
    u->unitinf = testkit::UnitInf(9, 0, flags);
    u->set_system(&battle->board);
    u->set_group(group);
    u->cell = cell;
    u->life = u->max_life = 30.0f;
    if (with_body) u->body = std::make_shared<event_body_t>();
    // The battle's list becomes an owner too, so a unit stays alive when a test drops its own
    // pointer.
    battle->board.units.push_back(u);
    return u;
  }
  /// Gives the tables an ability record of the id (a leaf).
  void Ability(int32_t id) {
    kb::ability_record_t r;
    // Word 0 holds the id and word 2 the kind. Tests add the record before they ask for a list of
    // that id.
    r.words[0] = static_cast<uint32_t>(id);
    r.words[2] = 99;
    tables_.abilities[id] = r;
  }
  /// The names of the animations the default body services were asked to play.
  static std::vector<std::string> Animes() {
    std::vector<std::string> out;
    for (const battle_test::body_request_t& r : battle_test::recording_body_services().requests)
      if (r.kind == battle_test::body_request_t::kind_t::anime) out.push_back(r.text);
    return out;
  }
  /// The popups in the effect table.
  static std::vector<efEffect::CPopup*> Popups() {
    std::vector<efEffect::CPopup*> out;
    // dynamic_cast turns both an empty slot and an effect of another type into null, so only
    // popups are listed.
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (auto* p = dynamic_cast<efEffect::CPopup*>(CEffect::At(i))) out.push_back(p);
    return out;
  }

  event_tables_t tables_;
  std::shared_ptr<recording_phase_t> root;

 private:
  int32_t next_id_ = 1;
};

// ---- the queue ----

TEST_F(BattleEvents, AMessageHoldsTheQueueUntilItsPhaseEnded) {
  auto unit = Unit({1, 1}, 0);
  battle->events.push_back(kb::make_message_phase_event(*battle, unit, "hello"));
  battle->events.push_back(kb::make_callback_event([] {
    Calls().push_back("after");
    return 0.0;
  }));
  // flush_events puts the waiting events into an event phase, which becomes the root's child; the
  // frames that follow run that phase.
  ASSERT_TRUE(root->flush_events());
  auto player = std::dynamic_pointer_cast<kb::event_phase_t>(root->children.front());
  ASSERT_TRUE(player);

  // Cleared so that the counts of "after" cover only the frames from here on.
  Calls().clear();
  Tick();
  ASSERT_EQ(player->children.size(), 1u) << "the message phase is the event phase's newest child";
  auto message = std::dynamic_pointer_cast<kb::modal_message_phase_t>(player->children.front());
  ASSERT_TRUE(message);
  EXPECT_EQ(message->messages, kb::message_list_t{"hello"});
  // The wait that the message event answered is stored in the event phase and is what keeps the
  // second event from running in this frame.
  EXPECT_EQ(player->wait, kb::event_phase_pushed_wait);
  EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "after"), 0);

  Tick();  // the message phase, top, waits for the player
  EXPECT_EQ(player->children.size(), 1u);
  EXPECT_TRUE(message->on_decide()) << "the player closes it";
  // Closing the message takes it out of the tree at once, but the queue moves only with the next
  // frame, so "after" still has not run.
  EXPECT_TRUE(player->children.empty());
  EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "after"), 0);

  Tick();  // top again: the queue goes on
  EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "after"), 1);
  EXPECT_TRUE(root->children.empty()) << "the event phase ended with the queue";
}

TEST_F(BattleEvents, AThrowingEventIsLoggedAndTheNextOneRunsInTheSameFrame) {
  // The return type is spelled out because the body only throws; without it the lambda would
  // return void and not fit a call-back that gives a wait.
  battle->events.push_back(kb::make_callback_event([]() -> double { throw std::runtime_error("boom"); }));
  battle->events.push_back(kb::make_callback_event([] {
    Calls().push_back("next");
    return 0.0;
  }));
  ASSERT_TRUE(root->flush_events());
  Calls().clear();
  Tick();
  EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "next"), 1);
  EXPECT_TRUE(root->children.empty());
  EXPECT_NE(testkit::LogText().find("error: boom"), std::string::npos) << testkit::LogText();
}

// The static message lists, played straight from the queue with the root as the active leaf.
TEST_F(BattleEvents, StaticListsPlayInOrderAndEmptyOnesAreSkipped) {
  // Each case gives the lists put into the static queue and the ones a player would see. For
  // "two", the first event shows {a, b} and queues a copy of itself, and that copy shows {c}.
  const struct {
    const char* what;
    std::deque<kb::message_list_t> lists;
    std::vector<kb::message_list_t> shown;
  } cases[] = {
      {"none", {}, {}},
      {"only empty", {{}, {}}, {}},
      {"one after an empty one", {{}, {"a"}}, {{"a"}}},
      {"two", {{"a", "b"}, {"c"}}, {{"a", "b"}, {"c"}}},
  };
  for (const auto& c : cases) {
    kb::static_message_queue() = c.lists;
    battle->events.push_back(kb::make_static_message_phase_event(*battle));
    std::vector<kb::message_list_t> shown;
    int played = 0;
    // The limit of 20 stops the loop if an event keeps queueing copies of itself; the comparison
    // after it then tells what went wrong.
    while (!battle->events.empty() && played++ < 20) {
      const std::shared_ptr<kb::event_t> e = battle->events.front();
      // Taken off before it is executed, because execute adds the copy to this same queue and the
      // check below looks for it at the front.
      battle->events.pop_front();
      const double wait = e->execute();
      if (auto m = root->children.empty()
                       ? nullptr
                       : std::dynamic_pointer_cast<kb::modal_message_phase_t>(root->children.front())) {
        EXPECT_EQ(wait, kb::event_phase_pushed_wait) << c.what;
        EXPECT_EQ(m->mode, 2) << c.what;
        shown.push_back(m->messages);
        // Removing the message makes the root the active leaf again, so the next one is pushed
        // where the loop looks for it.
        root->remove_child(m.get(), false);
        // The copy of the static event follows each message.
        ASSERT_FALSE(battle->events.empty()) << c.what;
        EXPECT_TRUE(std::dynamic_pointer_cast<kb::static_message_phase_event_t>(battle->events.front()))
            << c.what;
      } else {
        // An event that found no message to show must not hold up the queue.
        EXPECT_EQ(wait, 0.0) << c.what;
      }
    }
    EXPECT_EQ(shown, c.shown) << c.what;
    EXPECT_TRUE(kb::static_message_queue().empty()) << c.what;
  }
}

TEST_F(BattleEvents, AMessageWithoutLeafOrLinesSetsTheConditionMarksByItsMode) {
  // Without a root there is no leaf to push a message on, so execute only sets the flag and
  // answers 0.0.
  Manager().root.reset();
  // Mode 1 switches the marks on, mode 2 leaves them as they were (hence its two rows), and the
  // other modes tried, 0 and 5, switch them off.
  const struct {
    int32_t mode;
    bool before;
    bool after;
  } cases[] = {{1, false, true}, {2, true, true}, {2, false, false}, {0, true, false}, {5, true, false}};
  for (const auto& c : cases) {
    battle->board.cockpit_shown = c.before;
    kb::message_phase_event_t e(battle, kb::message_list_t{"line"}, c.mode);
    EXPECT_EQ(e.execute(), 0.0);
    EXPECT_EQ(battle->board.cockpit_shown, c.after) << c.mode;
  }
}

// ---- rewards ----

TEST_F(BattleEvents, RewardsGoThroughTheCheckedFormatterOntoTheRewardCaption) {
  auto caption = std::make_shared<caption_t>(kb::drawer_args_t{kb::drawer_kind_t::caption});
  // The reward events write to the caption in slot 2, so the recording caption has to stand there
  // before they run.
  battle->captions[2] = caption;
  tables_.texts[127] = "money %d";
  tables_.texts[128] = "%s gained %d";
  // 40 and 12 turn up in the two texts. The 7 appears in neither, but it has to be cleared along
  // with the others.
  kb::reward_counters() = {40, 7, 12, "Ayla"};
  EXPECT_EQ(kb::make_static_exp_money_event(*battle)->execute(), 0.0);
  EXPECT_EQ(kb::make_static_named_exp_event(*battle)->execute(), 0.0);
  EXPECT_EQ(caption->shown, (std::vector<std::string>{"money 40@2.000000", "Ayla gained 12@2.000000"}));
  EXPECT_EQ(kb::reward_counters().earned_money, 0);
  EXPECT_EQ(kb::reward_counters().earned_money_second, 0);
  EXPECT_EQ(kb::reward_counters().earned_exp, 0);
  EXPECT_TRUE(kb::reward_counters().earned_exp_names.empty());

  // A text that asks for more than it gets is data, not a pattern: nothing is shown.
  caption->shown.clear();
  tables_.texts[127] = "%s%s%s%n";
  kb::reward_counters().earned_money = 5;
  kb::make_static_exp_money_event(*battle)->execute();
  EXPECT_TRUE(caption->shown.empty());
  // The amount is cleared even though its text was refused, so it cannot be added to the next
  // reward.
  EXPECT_EQ(kb::reward_counters().earned_money, 0);
  // Nothing earned: nothing shown.
  kb::make_static_named_exp_event(*battle)->execute();
  EXPECT_TRUE(caption->shown.empty());
}

// ---- popups ----

TEST_F(BattleEvents, PopupKindsShowTheirNumbersOrNothing) {
  auto unit = Unit({1, 1}, 0);
  unit->body->position = {2.0f, 0.0f, 3.0f};
  // Kinds 408 to 411 pick rows 0 to 3, 407 is the miss without digits, and 101 and 555 show
  // nothing. The sign is dropped (-35 gives 5, 3), fractions are cut (7.9 gives 7), NaN shows 0,
  // and 1e20 stops at 2147483647, whose digits stand here in reverse.
  const struct {
    int32_t kind;
    float value;
    bool shown;
    uint32_t row;
    std::vector<int32_t> digits;  // least significant first
  } cases[] = {
      {101, 5.0f, false, 0, {}},
      {555, 5.0f, false, 0, {}},
      {407, 0.0f, true, efEffect::kPopupMiss, {}},
      {408, 12.0f, true, 0, {2, 1}},
      {409, -35.0f, true, 1, {5, 3}},
      {410, 7.9f, true, 2, {7}},
      {411, std::nanf(""), true, 3, {0}},
      {409, 1e20f, true, 1, {7, 4, 6, 3, 8, 4, 7, 4, 1, 2}},
  };
  for (const auto& c : cases) {
    // Effects stay in a table shared by the whole process, so it is emptied for each case and the
    // count covers this event alone.
    CEffect::DeleteAll();
    EXPECT_EQ(kb::make_popup_event(unit, c.kind, c.value)->execute(), 0.0);
    const std::vector<efEffect::CPopup*> popups = Popups();
    ASSERT_EQ(popups.size(), c.shown ? 1u : 0u) << c.kind;
    if (!c.shown) continue;
    EXPECT_EQ(popups[0]->kind_, c.row) << c.kind;
    // Only the first digitCount_ entries of the array are in use, so only these are compared.
    EXPECT_EQ(std::vector<int32_t>(popups[0]->digits_, popups[0]->digits_ + popups[0]->digitCount_), c.digits)
        << c.kind;
    EXPECT_EQ(popups[0]->position_.x, 2.0f);
    EXPECT_EQ(popups[0]->position_.z, 3.0f);
  }
}

TEST_F(BattleEvents, EffectKindsSpawnTheirEffectsAtTheBodysGroundPosition) {
  auto unit = Unit({1, 1}, 0);
  unit->body->position = {2.0f, 1.0f, 3.0f};
  // Raised: a point up the body would not be the ground position.
  unit->body->elevation = 4.0f;
  const D3DXVECTOR3 ground(2.0f, 1.0f, 3.0f);
  // Combos are centred 0.3 above the ground point, here at a height of 1.3, while magic squares
  // lie on the ground point itself.
  const D3DXVECTOR3 combo_centre = ground + D3DXVECTOR3(0, 0.3f, 0);
  // Kinds 100 and 103 each make two combos, and kind 102 makes the two circles of a magic square.
  const struct {
    int32_t kind;
    size_t combos;
    size_t squares;
  } cases[] = {
      {100, 2, 0},
      {102, 0, 2},
      {103, 2, 0},
  };
  for (const auto& c : cases) {
    CEffect::DeleteAll();
    EXPECT_EQ(kb::make_popup_event(unit, c.kind, 1.5f)->execute(), 0.0) << c.kind;
    std::vector<efEffect::CCombo*> combos;
    std::vector<efEffect::CMagicSquare*> squares;
    for (size_t i = 0; i < CEffect::TableCount(); ++i) {
      if (auto* e = dynamic_cast<efEffect::CCombo*>(CEffect::At(i))) combos.push_back(e);
      if (auto* e = dynamic_cast<efEffect::CMagicSquare*>(CEffect::At(i))) squares.push_back(e);
    }
    EXPECT_TRUE(Popups().empty()) << c.kind << ": an effect, not a number";
    ASSERT_EQ(combos.size(), c.combos) << c.kind;
    ASSERT_EQ(squares.size(), c.squares) << c.kind;
    for (const efEffect::CCombo* e : combos) {
      EXPECT_EQ(e->centre_, combo_centre) << c.kind;
      EXPECT_EQ(e->size_, 1.5f) << c.kind;
    }
    // The effect's inner circle has the value as its size, the outer one 1.3 times it.
    for (const efEffect::CMagicSquare* e : squares) EXPECT_EQ(e->position_, ground) << c.kind;
    if (c.squares == 2) {
      // Smallest and largest are compared, so the test does not depend on which circle comes first
      // in the table. With a value of 1.5 the outer one is 1.5 * 1.3 = 1.95.
      EXPECT_FLOAT_EQ(std::min(squares[0]->size_, squares[1]->size_), 1.5f);
      EXPECT_FLOAT_EQ(std::max(squares[0]->size_, squares[1]->size_), 1.95f);
    }
  }
}

TEST_F(BattleEvents, EventsOfAGoneUnitDoNothing) {
  auto unit = Unit({1, 1}, 0);
  // The events are made while the unit lives and executed after its last owner is gone, so they
  // may neither keep it alive nor count on finding it.
  auto popup = kb::make_popup_event(unit, 408, 3.0f);
  auto kill = kb::make_kill_event(unit, nullptr);
  auto ex = kb::make_kill_event_ex(0, unit, nullptr);
  auto camera = kb::make_camera_at_event(unit, 1.0f);
  // Both owners have to let go: the battle's list here and the test's own pointer on the next
  // line.
  battle->board.units.clear();
  unit.reset();
  EXPECT_EQ(kill->execute(), 0.0);
  EXPECT_EQ(ex->execute(), 0.0);
  EXPECT_EQ(camera->execute(), 0.0);
  // The popup shows where the body stood when it was made.
  EXPECT_EQ(popup->execute(), 0.0);
  EXPECT_EQ(Popups().size(), 1u);
  // A unit without a body never had a place: nothing is shown.
  CEffect::DeleteAll();
  auto bodiless = Unit({2, 2}, 0, 0, false);
  EXPECT_EQ(kb::make_popup_event(bodiless, 408, 3.0f)->execute(), 0.0);
  EXPECT_TRUE(Popups().empty());
  EXPECT_TRUE(Animes().empty());
}

// ---- defeats ----

TEST_F(BattleEvents, ADyingUnitFallsAndIsDefeated) {
  Ability(1);
  // `kept` is the time the body stays after the defeat: half a second for a monster, and DBL_MAX,
  // in effect without end, for a player unit that may come back. A life of 0.4 and one of -3 both
  // end at exactly 0.
  const struct {
    const char* what;
    bool player;
    uint32_t flags;
    float life;
    double kept;
  } cases[] = {
      {"a monster", false, 0, 0.4f, 0.5},
      {"a monster below 0", false, 0, -3.0f, 0.5},
      {"a player unit that may return", true, kReturns, 0.4f, DBL_MAX},
  };
  for (const auto& c : cases) {
    // Emptied for each case so that one body is expected every time. The list of defeated units is
    // not emptied, so the two monsters add up for the check after the loop.
    battle->timed_bodies.clear();
    battle_test::recording_body_services().requests.clear();
    std::shared_ptr<kb::unit_t> u;
    if (c.player)
      u = Unit<kb::pc_unit_t>({1, 1}, 0, c.flags);
    else
      u = Unit<kb::npc_unit_t>({1, 1}, 2, c.flags);
    u->life = c.life;
    // The first 1 is the source of the condition, the second the id of the ability.
    u->conditions.add(1, kb::get_id_list(1));
    // Taken before the event, so the entry in the timed list can be compared with this body
    // whatever the unit holds afterwards.
    const std::shared_ptr<kb::puppet_t> body = u->puppet();
    EXPECT_EQ(kb::make_kill_event(u, nullptr)->execute(), 0.0) << c.what;
    EXPECT_EQ(u->life, 0.0f) << c.what;
    EXPECT_FALSE(u->has_condition(1)) << c.what << ": the action's conditions go";
    EXPECT_EQ(Animes(), (std::vector<std::string>{"faint", "damage"})) << c.what << ": no faint, so damage";
    ASSERT_EQ(battle->timed_bodies.size(), 1u) << c.what;
    EXPECT_EQ(battle->timed_bodies[0].body, body) << c.what;
    EXPECT_EQ(battle->timed_bodies[0].seconds, c.kept) << c.what;
  }
  // The defeated monsters are on the battle's list.
  EXPECT_EQ(battle->board.defeated.size(), 2u);
}

// A monster whose defeat says something: it adds a list to the queue it is handed.
class talking_monster_t : public kb::npc_unit_t {
 public:
  // Notes what it was called with and adds its line, then lets the base class do the real defeat.
  // The queue may be null, in which case nothing is said.
  void defeat(int32_t kind, kb::unit_t* by, std::deque<kb::message_list_t>* messages) override {
    seen_kind = kind;
    seen_by = by;
    seen_messages = messages;
    if (messages) messages->push_back({"down: " + std::to_string(id)});
    npc_unit_t::defeat(kind, by, messages);
  }
  int32_t seen_kind = -1;
  kb::unit_t* seen_by = nullptr;
  std::deque<kb::message_list_t>* seen_messages = nullptr;
};

TEST_F(BattleEvents, ADefeatAddsItsMessagesToTheStaticQueueThatThenPlaysThem) {
  Ability(1);
  auto killer = Unit({2, 2}, 0);
  auto u = Unit<talking_monster_t>({1, 1}, 2);
  // A line that is already waiting shows that the defeat appends to the queue: "earlier" has to be
  // played first.
  kb::static_message_queue().push_back({"earlier"});
  // Queued ahead of the static message event, so the monster's line is already in the queue when
  // that event looks for messages.
  battle->events.push_back(kb::make_kill_event_ex(1, u, killer));
  battle->events.push_back(kb::make_static_message_phase_event(*battle));
  std::vector<kb::message_list_t> shown;
  for (int played = 0; !battle->events.empty() && played < 20; ++played) {
    const std::shared_ptr<kb::event_t> e = battle->events.front();
    battle->events.pop_front();
    e->execute();
    if (!root->children.empty())
      if (auto m = std::dynamic_pointer_cast<kb::modal_message_phase_t>(root->children.front())) {
        shown.push_back(m->messages);
        root->remove_child(m.get(), false);
      }
  }
  EXPECT_EQ(u->seen_kind, 1);
  EXPECT_EQ(u->seen_by, killer.get());
  // Compares addresses: the event hands over the shared queue itself. Lines added to a copy would
  // not be played.
  EXPECT_EQ(u->seen_messages, &kb::static_message_queue());
  EXPECT_EQ(shown, (std::vector<kb::message_list_t>{{"earlier"}, {"down: " + std::to_string(u->id)}}));
  EXPECT_TRUE(kb::static_message_queue().empty());
}

TEST_F(BattleEvents, ABodyThatCanFaintDoesNotPlayDamage) {
  class fainting_t : public battle_test::recording_body_services_t {
   public:
    bool play_anime(kb::puppet_t&, const std::string& name) override {
      played.push_back(name);
      // Answers yes to "faint" alone. "damage" is the fallback for a body that cannot faint, so it
      // must not be asked for here.
      return name == "faint";
    }
    std::vector<std::string> played;
  } services;
  kb::set_unit_body_services(&services);
  auto u = Unit({1, 1}, 2);
  kb::make_kill_event(u, nullptr)->execute();
  EXPECT_EQ(services.played, std::vector<std::string>{"faint"});
}

TEST_F(BattleEvents, AWithdrawingUnitFaintsAndWaitsForItsTurn) {
  Ability(1);
  battle->board.player_turn = 3;
  battle->board.computer_turn = 5;
  // The first number of `earliest` is the player's turn 3 or the computer's turn 5 from above. The
  // second follows the root: 0 for the odd argument 1, 2 for the even 0xfffc, and -1 without a
  // root.
  const struct {
    const char* what;
    int32_t root_argument;  // -1: no root
    int32_t group;
    std::pair<int32_t, int32_t> earliest;
  } cases[] = {
      {"player side's root", 1, 0, {3, 0}},
      {"even root, other side", 0xfffc, 2, {5, 2}},
      {"no root", -1, 0, {3, -1}},
  };
  for (const auto& c : cases) {
    if (c.root_argument < 0)
      Manager().root.reset();
    else
      Manager().root =
          std::make_shared<recording_phase_t>(kb::phase_args_t{&Manager(), c.root_argument}, "R2");
    auto u = Unit<kb::pc_unit_t>({1, 1}, c.group, kWithdraws);
    u->life = 0.4f;
    // This cast holds because Unit gives each unit an event_body_t unless told otherwise.
    auto& body = static_cast<event_body_t&>(*u->body);
    // Read before the event, so the checks are about the change by one and not about a fixed
    // count.
    const int32_t faints = battle->guard_counter;
    EXPECT_EQ(kb::make_kill_event(u, nullptr)->execute(), 0.0) << c.what;
    EXPECT_EQ(u->life, 0.0f) << c.what;
    EXPECT_TRUE(u->has_condition(1)) << c.what;
    EXPECT_EQ(u->earliest_turn, c.earliest) << c.what;
    EXPECT_FALSE(u->away) << c.what << ": a withdrawing unit is not defeated";
    EXPECT_TRUE(battle->timed_bodies.empty()) << c.what;
    // The faint count stays raised while the body's call-back lives.
    ASSERT_EQ(body.callbacks.size(), 1u) << c.what;
    EXPECT_EQ(battle->guard_counter, faints + 1) << c.what;
    // The call-back is destroyed without being run, and the count goes down all the same: it is
    // tied to the life of what the call-back holds.
    body.callbacks.clear();
    EXPECT_EQ(battle->guard_counter, faints) << c.what;
  }
}

TEST_F(BattleEvents, TheExtendedKillEventTurnsTheCameraAndWaitsAMoment) {
  // Either reason alone, a slow event or a large unit, lengthens the wait from 0.25 to 0.75
  // seconds.
  const struct {
    const char* what;
    bool slow;
    bool large;
    double wait;
  } cases[] = {
      {"quick", false, false, 0.25}, {"slow", true, false, 0.75}, {"a large unit", false, true, 0.75}};
  for (const auto& c : cases) {
    auto u = Unit({1, 1}, 2);
    u->stage_flag_17 = c.large;
    auto e = kb::make_kill_event_ex(2, u, nullptr);
    e->slow = c.slow;
    // Kind 2 gives mode 0, in contrast to kind 1, which is checked at the end.
    EXPECT_EQ(e->mode, 0);
    EXPECT_EQ(e->execute(), c.wait) << c.what;
    EXPECT_EQ(u->life, 0.0f) << c.what;
  }
  auto killer = Unit({2, 2}, 0);
  auto first = kb::make_kill_event_ex(1, Unit({3, 3}, 2), killer);
  EXPECT_EQ(first->mode, 1) << "kind 1 is mode 1";
  // The event only refers to its killer and does not own it, so the pointer has to be locked to
  // compare it.
  EXPECT_EQ(first->killer.lock(), killer);
}

// ---- hot spots ----

TEST_F(BattleEvents, AHotSpotChangingHandsCallsItsVoices) {
  Ability(kb::silent_condition);
  voice_drawers_t drawers;
  kb::set_battle_drawers(&drawers);
  voice_sound_t sound;
  kb::set_battle_sound(&sound);
  kb::spot_params_t params;
  params.battle = &battle->board;
  // The far edges do not belong to the rectangle, so this spot is the single cell (1, 1), where
  // the taker stands.
  params.rects = {{1, 1, 2, 2}};
  params.group = 2;
  // The test is the only owner of the spot and does not add it to the battle, so the reset at the
  // end really destroys it.
  auto spot = std::make_shared<kb::spot_t>(params);

  auto taker = Unit({1, 1}, 0);        // on the spot, of the new group
  auto friend_away = Unit({5, 5}, 0);  // of the new group, elsewhere
  auto loser = Unit({4, 4}, 2);        // of another group
  auto silent = Unit({6, 6}, 2);       // silent
  silent->conditions.add(1, kb::get_id_list(kb::silent_condition));
  auto fallen = Unit({7, 7}, 2);
  // A life of 0.5 is above zero but counts as fallen: this unit appears in none of the expected
  // voices below.
  fallen->life = 0.5f;

  // Same group: nothing, no voices.
  EXPECT_EQ(kb::make_change_hotspot_event(*battle, spot, 2, taker)->execute(), 0.0);
  EXPECT_TRUE(sound.played.empty());
  EXPECT_TRUE(FlushedVoices().empty());

  // The causing unit cries and that is all.
  EXPECT_EQ(kb::make_change_hotspot_event(*battle, spot, 0, taker)->execute(), 0.75);
  EXPECT_EQ(spot->group, 0);
  EXPECT_EQ(sound.played, std::vector<std::string>{std::to_string(taker->race) + ":23"});
  EXPECT_TRUE(FlushedVoices().empty());

  // The causing unit does not cry: the spot's new holders call 23, everyone outside their groups 24.
  sound.playing = false;
  // Gives the spot back to group 2; otherwise the next event would find the group unchanged and do
  // nothing.
  spot->set_group(2);
  EXPECT_EQ(kb::make_change_hotspot_event(*battle, spot, 0, taker)->execute(), 0.75);
  // The taker stands on the spot and calls 23. The friend is of the new group but elsewhere and
  // stays quiet, and of the others only the loser can call 24.
  EXPECT_EQ(FlushedVoices(), (std::vector<std::string>{std::to_string(taker->race) + ":23",
                                                       std::to_string(loser->race) + ":24"}));

  // To nobody: the old holders call 24.
  FlushedVoices().clear();
  EXPECT_EQ(kb::make_change_hotspot_event(*battle, spot, -1, nullptr)->execute(), 0.75);
  EXPECT_EQ(spot->group, -1);
  // Here the place does not matter: both units of group 0 call, the one on the spot and the one at
  // (5, 5). The loser held nothing and is not heard.
  EXPECT_EQ(FlushedVoices(), (std::vector<std::string>{std::to_string(taker->race) + ":24",
                                                       std::to_string(friend_away->race) + ":24"}));

  // A spot that is gone: nothing.
  auto gone = kb::make_change_hotspot_event(*battle, spot, 2, taker);
  spot.reset();
  EXPECT_EQ(gone->execute(), 0.0);
}

// ---- phases pushed on the active leaf ----

TEST_F(BattleEvents, BannerAndResultEventsPushOnTheActiveLeafOrDoNothing) {
  // The numbers are the banner and the turn, and the last argument picks the phase: false the
  // modal one, true the modeless one.
  auto modal = std::make_shared<kb::flag_event_t>(battle, 3, 7, false);
  EXPECT_EQ(modal->execute(), kb::event_phase_pushed_wait);
  auto banner = std::dynamic_pointer_cast<kb::modal_result_phase_t>(root->children.front());
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->banner, 3);
  EXPECT_EQ(banner->turn, 7);
  // The banner is now the leaf.
  EXPECT_EQ(std::make_shared<kb::flag_event_t>(battle, 1, 2, true)->execute(), kb::event_phase_pushed_wait);
  EXPECT_TRUE(std::dynamic_pointer_cast<kb::modeless_result_phase_t>(banner->children.front()));
  EXPECT_EQ(std::make_shared<kb::result_phase_event_t>(battle)->execute(), kb::event_phase_pushed_wait);

  // The manager lets go of its root, so there is no active leaf. The events then push nothing and
  // answer 0.0, so a queue would go straight on.
  Manager().root.reset();
  EXPECT_EQ(std::make_shared<kb::flag_event_t>(battle, 3, 7, false)->execute(), 0.0);
  EXPECT_EQ(std::make_shared<kb::result_phase_event_t>(battle)->execute(), 0.0);
  EXPECT_EQ(kb::make_message_phase_event(*battle, nullptr, "x")->execute(), 0.0);
}

// ---- the computer side's comings and goings ----

TEST_F(BattleEvents, AReturningUnitTakesItsCellAndAFacingInRange) {
  // Directions 0 to 3 are the valid facings and are kept. Values outside, on either side and up to
  // INT_MAX, become 0 and are not wrapped round, though the 4 alone would not tell the two apart.
  const struct {
    int32_t direction;
    int32_t facing;
  } cases[] = {{0, 0}, {3, 3}, {4, 0}, {-1, 0}, {INT_MAX, 0}};
  for (const auto& c : cases) {
    auto u = Unit({1, 1}, 2);
    // The unit starts on (1, 1), so finding it on (4, 2) shows that the event moved it. The last
    // argument leaves out the heal, which the next test asks for.
    kb::reentry_npc_event_t e(u, {4, 2}, c.direction, false);
    EXPECT_EQ(e.execute(), 0.0);
    EXPECT_EQ(u->cell, (grid_2{4, 2}));
    EXPECT_EQ(u->facing, c.facing) << c.direction;
  }
}

TEST_F(BattleEvents, AReturningUnitWithTheHealIsFilledUp) {
  Ability(981);
  auto u = Unit({1, 1}, 2);
  // A broken value below the maximum of 30, so the check shows that the life was filled up
  // completely and not just raised.
  u->life = 10.5f;
  u->conditions.add(1, kb::get_id_list(981));
  EXPECT_EQ(kb::reentry_npc_event_t(u, {1, 1}, 0, true).execute(), 0.0);
  EXPECT_EQ(u->life, u->max_life);
}

}  // namespace
