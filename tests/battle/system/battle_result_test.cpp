// The battle's result record: who acted and who fell, the lead unit chosen
// once at the end (with a draw only when it is needed), and the records'
// answers about units that are gone.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "battle/system/battle_result.h"
#include "battle/system/unit.h"
#include "battle/system/unitinf.h"
#include "foundation/Random.h"
#include "tests/testkit/UnitRecords.h"

namespace {

namespace kb = kestrin::battle;
namespace rf = kb::result_flags;

// The flags go into the unit's own record, apart from the shared unit table. The caller must keep
// the returned pointer for as long as the flags should count, because a fallen unit's flags stop
// steering the lead's choice once the unit is destroyed.
std::shared_ptr<kb::unit_t> MakeUnit(int32_t race, uint32_t flags, int32_t group = 2) {
  auto unit = std::make_shared<kb::npc_unit_t>();
  unit->race = race;
  unit->form = 0;
  unit->group = group;
  unit->unitinf = testkit::UnitInf(static_cast<uint32_t>(race), 0, flags);
  return unit;
}

class BattleResult : public ::testing::Test {
 protected:
  // A fixed state makes draws repeatable. RandomUnmoved compares against the same four words, so
  // the two must change together.
  void SetUp() override { GlobalRandom() = Random{1, 2, 3, 4}; }
  // GoneUnitsAnswerFromTheirRecords replaces the shared unit table, and the next test must not see
  // its rows.
  void TearDown() override { kb::unit_table().reset("btlUnit"); }
  /// The generator's next output, without advancing it.
  static uint32_t PeekRandom() {
    // Next runs on a copy, so the global generator still yields this same value to the code under
    // test.
    Random copy = GlobalRandom();
    return copy.Next();
  }
  static bool RandomUnmoved() {
    const Random& r = GlobalRandom();
    return r.x == 1 && r.y == 2 && r.z == 3 && r.w == 4;
  }
  kb::battle_result_t result;
};

// The target of record_actor_and_target also joins the fallen list, so after c the list holds 4
// and 5. record_unit starts over: it sets the actor, blanks the target to number 0 and empties the
// list.
TEST_F(BattleResult, RecordingFollowsWhoActedAndWhoFell) {
  auto a = MakeUnit(3, 0), b = MakeUnit(4, 0), c = MakeUnit(5, 0);
  result.record_actor_and_target(a, b);
  EXPECT_EQ(result.last_actor.number, 3);
  EXPECT_EQ(result.last_target.number, 4);
  ASSERT_EQ(result.defeated.size(), 1u);
  EXPECT_EQ(result.defeated[0].number, 4);
  result.record_defeat(c);
  result.record_defeat(nullptr);
  EXPECT_EQ(result.defeated.size(), 2u) << "a missing unit is not recorded";
  result.record_unit(c);
  EXPECT_EQ(result.last_actor.number, 5);
  EXPECT_EQ(result.last_target.number, 0);
  EXPECT_TRUE(result.defeated.empty());
  result.record_unit(nullptr);
  EXPECT_EQ(result.last_actor.number, 0) << "a missing unit gives number 0, variant 0";
  EXPECT_EQ(result.last_actor.variant, 0);
}

// Choosing the lead ends the result, and the three recorders then leave it alone. One unit had
// fallen, so the list keeps its single entry.
TEST_F(BattleResult, RecordingAfterTheEndChangesNothing) {
  auto a = MakeUnit(3, 0), b = MakeUnit(4, 0);
  result.record_actor_and_target(a, b);
  result.choose_lead_unit_once();
  result.record_unit(b);
  result.record_actor_and_target(b, a);
  result.record_defeat(a);
  EXPECT_EQ(result.last_actor.number, 3);
  EXPECT_EQ(result.last_target.number, 4);
  EXPECT_EQ(result.defeated.size(), 1u);
}

// With nothing to choose between, the generator must stay untouched, or later draws in the battle
// would shift.
TEST_F(BattleResult, NoneOrOneFallenNeedsNoDraw) {
  result.choose_lead_unit_once();
  EXPECT_TRUE(result.ended);
  EXPECT_TRUE(result.defeated.empty());
  EXPECT_TRUE(RandomUnmoved());

  kb::battle_result_t one;
  auto a = MakeUnit(3, 0);
  one.record_defeat(a);
  one.choose_lead_unit_once();
  ASSERT_EQ(one.defeated.size(), 1u) << "the list is left as it is";
  EXPECT_TRUE(RandomUnmoved());
}

// The chosen lead is put at the front as an added entry, so three fallen units give a list of
// four. Unit 4 alone carries remains_fainted, which settles the choice without the generator.
TEST_F(BattleResult, OneFlaggedCandidateLeadsWithoutADraw) {
  auto a = MakeUnit(3, 0), b = MakeUnit(4, rf::remains_fainted), c = MakeUnit(5, 0);
  for (auto& u : {a, b, c}) result.record_defeat(u);
  result.choose_lead_unit_once();
  ASSERT_EQ(result.defeated.size(), 4u);
  EXPECT_EQ(result.defeated[0].number, 4);
  EXPECT_TRUE(RandomUnmoved());
}

TEST_F(BattleResult, SeveralCandidatesTakeOneDraw) {
  auto a = MakeUnit(3, 0), b = MakeUnit(4, 0), c = MakeUnit(5, 0);
  for (auto& u : {a, b, c}) result.record_defeat(u);
  // Peeked before the choice, since the choice itself advances the generator.
  const uint32_t w = PeekRandom();
  result.choose_lead_unit_once();
  ASSERT_EQ(result.defeated.size(), 4u);
  // The races run 3, 4, 5 in list order, so index w % 3 maps to race 3 + w % 3; a remainder of 2
  // gives unit 5.
  EXPECT_EQ(result.defeated[0].number, 3 + static_cast<int32_t>(w % 3));
  // Steps once from the SetUp state to get the state that one draw must leave behind.
  Random after{1, 2, 3, 4};
  after.Next();
  EXPECT_EQ(GlobalRandom().w, after.w) << "exactly one draw";
  result.choose_lead_unit_once();
  EXPECT_EQ(result.defeated.size(), 4u) << "only the first call does anything";
  EXPECT_EQ(GlobalRandom().w, after.w);
}

// Units 3 and 5 carry the flag and 4 does not, so the draw is taken modulo 2 over the flagged
// pair: an even w picks 3, an odd one 5.
TEST_F(BattleResult, FlaggedCandidatesAmongSeveralAreDrawnFrom) {
  auto a = MakeUnit(3, rf::remains_fainted), b = MakeUnit(4, 0), c = MakeUnit(5, rf::remains_fainted);
  for (auto& u : {a, b, c}) result.record_defeat(u);
  const uint32_t w = PeekRandom();
  result.choose_lead_unit_once();
  EXPECT_EQ(result.defeated[0].number, w % 2 == 0 ? 3 : 5);
}

// The inner block destroys the units before the choice. Unit 3 was flagged and would have led
// without a draw while alive, but now the draw covers the three entries.
TEST_F(BattleResult, GoneUnitsAreDrawnFromTheWholeList) {
  {
    auto a = MakeUnit(3, rf::remains_fainted), b = MakeUnit(4, 0), c = MakeUnit(5, 0);
    for (auto& u : {a, b, c}) result.record_defeat(u);
  }
  const uint32_t w = PeekRandom();
  result.choose_lead_unit_once();
  EXPECT_EQ(result.defeated[0].number, 3 + static_cast<int32_t>(w % 3))
      << "no unit exists: the flags of gone units do not narrow the draw";
}

// Later steps add a stronger candidate while the weaker ones stay listed, so a changed answer
// shows precedence and not order of recording. The shared pointers live to the end of the test,
// which keeps the flags readable.
TEST_F(BattleResult, TheLeadFollowsItsPrecedence) {
  auto plain = MakeUnit(3, 0), marked = MakeUnit(4, rf::marked), flagged = MakeUnit(5, rf::remains_fainted),
       active = MakeUnit(6, rf::remains_fainted | rf::bit_17);
  EXPECT_EQ(result.lead_record().number, 0) << "none";
  result.record_defeat(plain);
  EXPECT_EQ(result.lead_record().number, 3) << "the first fallen";
  result.record_defeat(marked);
  EXPECT_EQ(result.lead_record().number, 4) << "first_marked";
  result.record_defeat(flagged);
  EXPECT_EQ(result.lead_record().number, 5) << "first_flagged";
  // This unit is not in the fallen list; it leads through last_target alone.
  result.last_target = kb::unit_record_t::of(active);
  // Starts false, so a true afterwards shows that first_active wrote it.
  bool bit17 = false;
  ASSERT_TRUE(result.first_active(&bit17));
  EXPECT_TRUE(bit17);
  EXPECT_EQ(result.lead_record().number, 6) << "first_active";
}

TEST_F(BattleResult, GoneUnitsAnswerFromTheirRecords) {
  // Number 10 is left out on purpose, to cover a number the table does not know.
  kb::unit_table().replace({testkit::UnitInf(7, 0, rf::player_side | rf::remains_fainted),
                            testkit::UnitInf(8, 0, rf::remains_fainted), testkit::UnitInf(9, 0, 0)});
  struct Case {
    int32_t number;
    std::optional<uint32_t> flags;
    bool player_side;
  };
  // With no unit behind the record, the table answers. Number 9 has no flags and still counts as
  // the player's side, 8 with remains_fainted alone does not, and 10 has no flags to give and is
  // not the player's.
  for (const Case& c : {Case{7, rf::player_side | rf::remains_fainted, true}, Case{8, rf::remains_fainted, false},
                        Case{9, 0u, true}, Case{10, std::nullopt, false}}) {
    kb::unit_record_t r;
    r.number = c.number;
    EXPECT_EQ(r.flags(), c.flags) << c.number;
    EXPECT_EQ(r.is_player_side(), c.player_side) << c.number;
  }
  // The table gives unit 8 remains_fainted, so reading bit_17 here shows that the live unit's own
  // record was used.
  auto live = MakeUnit(8, rf::bit_17, 0);
  EXPECT_EQ(kb::unit_record_t::of(live).flags(), rf::bit_17) << "a live unit by its own record";
  // The same flags gave false for the gone unit 8; group 0 turns the answer to true.
  auto remains = MakeUnit(8, rf::remains_fainted, 0);
  EXPECT_TRUE(kb::unit_record_t::of(remains).is_player_side()) << "a live unit by its group";
  // The temporary unit lives until the end of the full expression, so it still counts as live
  // here. Its group 2 outweighs the table's row 9, which answered true above.
  EXPECT_FALSE(kb::unit_record_t::of(MakeUnit(9, 0, 2)).is_player_side()) << "whatever its record says";
  kb::unit_record_t none;
  none.number = 10;
  EXPECT_EQ(none.name(), "");
}

}  // namespace
