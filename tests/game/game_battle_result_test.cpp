// The result pages of the sample's first stage, played to its end as the story plays it: what a player
// reads there about the experience each member gained, its new level and the skills it learned.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battle/phase/message_phases.h"
#include "battle/system/battle_record.h"
#include "battle/system/game_data.h"
#include "battle/system/script_entry.h"
#include "battle/system/tables.h"
#include "battle/system/system.h"
#include "battle/system/unit.h"
#include "battle/system/unit_data.h"
#include "battle/turn/call_menu.h"
#include "battle/turn/target_phases.h"
#include "battle/turn/unit_command.h"
#include "game/GameSeams.h"
#include "menu/Menu2.h"
#include "platform/win32/CodePage.h"
#include "script/ScriptVars.h"
#include "tests/game/CallMenuArgs.h"
#include "tests/game/SampleStageFixture.h"
#include "tests/testkit/LogCapture.h"

namespace {

namespace kb = kestrin::battle;

using SampleStageTest = sample_stage::SampleStageFixture;
using sample_stage::FrontLeaf;
using sample_stage::PlayerFrame;
using sample_stage::ReadyPlayerMain;

/// The lines of every result page, as each page shows them, until the battle is gone; `on_page` sees the
/// battle as each page shows.
std::vector<std::string> ResultLinesToTheEnd(kb::system_t& battle,
                                             const std::function<void(kb::system_t&)>& on_page = nullptr) {
  std::vector<std::string> lines;
  std::shared_ptr<kb::result_phase_t> seen;
  for (int frame = 0; frame < 12000 && kb::find_battle_process() == &battle; ++frame) {
    const std::shared_ptr<kb::phase_t> leaf = FrontLeaf(battle);
    if (auto page = std::dynamic_pointer_cast<kb::result_phase_t>(leaf); page && page->menu) {
      if (on_page) on_page(battle);
      for (auto it = page->menu->current_items().begin(); it != page->menu->current_items().end(); ++it) lines.push_back(it->text);
      page->on_decide();
    } else if (auto box = std::dynamic_pointer_cast<kb::any_input_phase_t>(leaf);
               box && std::dynamic_pointer_cast<kb::modal_result_phase_t>(box)) {
      box->on_decide();
    }
    if (kb::find_battle_process() != &battle) break;
    PlayerFrame(battle);
  }
  return lines;
}

// The apprentice came with 12 experience (given by the story's game data before the battle) and gains
// 200 in the battle: its line counts only what it gained, shows the level it rose to, and the fire it
// learned on the way follows it; the others gained nothing.
TEST_F(SampleStageTest, TheResultPagesShowWhatEachMemberGainedInTheBattleAndTheSkillsItLearned) {
  using namespace kestrin;
  system::set_services(std::make_shared<GameRootServices>());
  battle_record_t* record = battle_record();
  ASSERT_NE(record, nullptr);
  const std::shared_ptr<unit_data_t> apprentice = record->units.find(static_cast<gameid::UNIT_ID>(1));
  ASSERT_TRUE(apprentice);
  ASSERT_EQ(set_mk_data(MKD_UnitInfo, mk_value_t::of_int(12), 1, UINF_Exp, 0, 0), 1);
  ASSERT_EQ(apprentice->level, 2) << "12 lifts the apprentice past the 10 that level 2 needs";

  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  // The party as it came: each member's data, experience and level.
  struct member_t {
    std::shared_ptr<unit_data_t> data;
    int32_t experience, level;
  };
  std::vector<member_t> members;
  for (const auto& u : battle->units)
    if (u && u->group == 0 && u->unit_data()) {
      const std::shared_ptr<unit_data_t> data = record->units.find(static_cast<gameid::UNIT_ID>(u->unit_data()->id));
      ASSERT_TRUE(data);
      members.push_back({data, data->experience, data->level});
    }
  ASSERT_EQ(members.size(), 3u);
  ASSERT_TRUE(ReadyPlayerMain(*battle));
  // What it gains in the battle (no battle path adds experience yet; the story's writes go to the
  // battle's units while it runs).
  apprentice->set_experience(212);
  ASSERT_GE(apprentice->level, 5) << "the level the fire needs";

  const std::vector<std::string> lines = ResultLinesToTheEnd(*battle);
  system::set_services(nullptr);
  ASSERT_EQ(kb::find_battle_process(), nullptr) << "the battle never ended";
  EXPECT_EQ(GetScriptVar("BtlResult"), BTLRESULT_Win);

  std::vector<std::string> expected;
  for (const member_t& m : members) {
    const int32_t gained = m.data->experience - m.experience;
    EXPECT_EQ(gained, m.data == apprentice ? 200 : 0) << m.data->name;
    const std::optional<std::string> line =
        m.data->level > m.level ? kb::btl_text_format(kb::text_level_up_id, {m.data->name, gained, m.level, m.data->level})
                                : kb::btl_text_format(kb::text_experience_id, {m.data->name, gained});
    ASSERT_TRUE(line);
    expected.push_back(*line);
    if (m.data == apprentice) {
      const std::optional<std::string> learned =
          kb::btl_text_format(kb::text_skill_learned_id, {win32::Utf8ToAnsi("ほのお")});
      ASSERT_TRUE(learned);
      expected.push_back(*learned);
    }
  }
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> read = lines;
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, expected);
  // The skill learned follows its member's line.
  const auto at = std::find(lines.begin(), lines.end(), win32::Utf8ToAnsi("ほのおを覚えた！"));
  ASSERT_NE(at, lines.end());
  ASSERT_NE(at, lines.begin());
  EXPECT_EQ(at[-1].rfind(apprentice->name, 0), 0u) << at[-1];
}

/// The first child of the phase that is a `Phase`, or null.
template <class Phase>
std::shared_ptr<Phase> ChildOf(const kb::phase_t& parent) {
  for (const auto& child : parent.children)
    if (auto found = std::dynamic_pointer_cast<Phase>(child)) return found;
  return nullptr;
}

// The party's caller on the running stage calls the spirit of the key as a player does: decided on, the
// call skill's list of spirits, the spirit's row, then the first free cell of the call's reach. The spirit
// once it stands on the field; null (with the test failed) when a step does not come.
std::shared_ptr<kb::unit_t> CallSpirit(kb::system_t& battle, const std::shared_ptr<kb::pc_main_phase_t>& main,
                                       const std::shared_ptr<kb::unit_t>& caller, int32_t key) {
  constexpr int32_t kCallSkill = 26;
  if (!main->decide_unit(caller, false)) {
    ADD_FAILURE() << "the caller was not decided";
    return nullptr;
  }
  const auto dispatcher = ChildOf<kb::pc_command_menu_phase_t>(*main);
  if (!dispatcher) {
    ADD_FAILURE() << "no command dispatcher";
    return nullptr;
  }
  const std::shared_ptr<kb::pc_call_menu_phase_t> call =
      dispatcher->push<kb::pc_call_menu_phase_t>(sample_stage::CallMenuArgs(dispatcher, main, kCallSkill));
  for (int frame = 0; frame < 5 && call && !(call->top && call->menu); ++frame) PlayerFrame(battle, false);
  if (!call || !call->menu) {
    ADD_FAILURE() << "the call menu did not open: " << testkit::LogText();
    return nullptr;
  }
  std::shared_ptr<kb::pc_call_menu_phase_t::data_t> row;
  for (const auto& entry : call->entries)
    if (entry && !entry->is_heading && entry->key == key) row = entry;
  if (!row) {
    ADD_FAILURE() << "the call menu lists no spirit " << key;
    return nullptr;
  }
  call->on_row_decided(*row);
  const auto target = ChildOf<kb::pc_target_phase_t>(*call);
  if (!target) {
    ADD_FAILURE() << "no choice of the spirit's cell";
    return nullptr;
  }
  PlayerFrame(battle, false);
  const size_t panel = target->friendly ? kb::friendly_target_panel : kb::hostile_target_panel;
  if (!battle.grid_panels[panel] || !battle.grid_panels[panel]->visible) {
    ADD_FAILURE() << "the call's reach is not shown";
    return nullptr;
  }
  for (const kb::grid_2& cell : battle.grid_panels[panel]->cells)
    if (!battle.collision->unit_at(cell)) {
      target->on_decide(cell);
      break;
    }
  std::shared_ptr<kb::unit_t> spirit;
  for (int frame = 0; frame < 600 && !spirit; ++frame) {
    PlayerFrame(battle, false);
    for (const auto& u : battle.units)
      if (u && u->group == 0 && u->group_flag && u->race == key) spirit = u;
  }
  if (!spirit) ADD_FAILURE() << "the spirit never came: " << testkit::LogText();
  return spirit;
}

// A battle whose party called a spirit and lost a member: the lancer calls its fire spirit, the apprentice
// (who gains 200 in the battle and learns the fire) falls to the monsters and leaves the field, and the
// battle is won. Every member who fought reads its line, the fallen apprentice too, with the skill it
// learned; the spirit, whose data is made for this battle only, is in the result list but reads none.
TEST_F(SampleStageTest, TheResultPagesListTheFallenMemberAndNoLineForTheCalledSpirit) {
  using namespace kestrin;
  system::set_services(std::make_shared<GameRootServices>());
  Settings().BattleAutoNext = 0;
  battle_record_t* record = battle_record();
  ASSERT_NE(record, nullptr);
  // The party's spirits, as the story gives them before the fight.
  for (int32_t race : {5, 6, 7}) ASSERT_EQ(set_mk_data(MKD_ExistSpecter, mk_value_t::of_int(1), race, 0, 0, 0), 1);
  const std::shared_ptr<unit_data_t> apprentice = record->units.find(static_cast<gameid::UNIT_ID>(1));
  ASSERT_TRUE(apprentice);
  const int32_t start_experience = apprentice->experience, start_level = apprentice->level;

  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  std::vector<std::shared_ptr<unit_data_t>> members;
  for (const auto& u : battle->units)
    if (u && u->group == 0 && u->unit_data())
      members.push_back(record->units.find(static_cast<gameid::UNIT_ID>(u->unit_data()->id)));
  ASSERT_EQ(members.size(), 3u);
  std::shared_ptr<kb::pc_main_phase_t> main = ReadyPlayerMain(*battle);
  ASSERT_TRUE(main);
  const std::shared_ptr<kb::unit_t> lancer = sample_stage::UnitOfRace(*battle, 8);
  ASSERT_TRUE(lancer);
  const std::shared_ptr<kb::unit_t> spirit = CallSpirit(*battle, main, lancer, 5);
  ASSERT_TRUE(spirit);
  ASSERT_NE(spirit->id, 5) << "the spirit's battle id is not its race";
  const std::string spirit_name = spirit->name();
  ASSERT_FALSE(spirit_name.empty());

  const std::shared_ptr<kb::unit_t> fighter = sample_stage::UnitOfRace(*battle, 1);
  ASSERT_TRUE(fighter);
  apprentice->set_experience(start_experience + 200);
  ASSERT_GE(apprentice->level, 5) << "the level the fire needs";
  // One blow fells it.
  fighter->life = 1.0f;

  ASSERT_TRUE(spirit->unit_data());
  const int32_t spirit_data_id = static_cast<int32_t>(spirit->unit_data()->id);
  bool spirit_listed = false, fighter_away = false;
  const std::vector<std::string> lines = ResultLinesToTheEnd(*battle, [&](kb::system_t& b) {
    for (const kb::result_entry_t& e : b.result_gains.entries) spirit_listed |= e.unit_id == spirit_data_id;
    fighter_away |= std::count(b.board.away.begin(), b.board.away.end(), fighter) > 0;
  });
  system::set_services(nullptr);
  ASSERT_EQ(kb::find_battle_process(), nullptr) << "the battle never ended";
  EXPECT_EQ(GetScriptVar("BtlResult"), BTLRESULT_Win);
  EXPECT_TRUE(fighter_away) << "the apprentice fell and left the field";
  EXPECT_TRUE(spirit_listed) << "the spirit fought on the party's side";

  std::vector<std::string> expected;
  for (const std::shared_ptr<unit_data_t>& m : members) {
    ASSERT_TRUE(m);
    if (m != apprentice) {
      expected.push_back(*kb::btl_text_format(kb::text_experience_id, {m->name, 0}));
      continue;
    }
    expected.push_back(*kb::btl_text_format(kb::text_level_up_id, {m->name, 200, start_level, m->level}));
    expected.push_back(*kb::btl_text_format(kb::text_skill_learned_id, {win32::Utf8ToAnsi("ほのお")}));
  }
  std::vector<std::string> read = lines;
  std::sort(read.begin(), read.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(read, expected);
  for (const std::string& line : lines) EXPECT_NE(line.rfind(spirit_name, 0), 0u) << line;
}

}  // namespace
