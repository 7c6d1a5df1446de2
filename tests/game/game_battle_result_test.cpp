// The result pages of the sample's first stage, played to its end as the story plays it: what a player
// reads there about the experience each member gained, its new level and the skills it learned.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "game/GameSeams.h"
#include "menu/Menu2.h"
#include "platform/win32/CodePage.h"
#include "script/ScriptVars.h"
#include "tests/game/SampleStageFixture.h"
#include "tests/testkit/LogCapture.h"

namespace {

namespace kb = kestrin::battle;

using SampleStageTest = sample_stage::SampleStageFixture;
using sample_stage::FrontLeaf;
using sample_stage::PlayerFrame;
using sample_stage::ReadyPlayerMain;

/// The lines of every result page, as each page shows them, until the battle is gone.
std::vector<std::string> ResultLinesToTheEnd(kb::system_t& battle) {
  std::vector<std::string> lines;
  std::shared_ptr<kb::result_phase_t> seen;
  for (int frame = 0; frame < 12000 && kb::find_battle_process() == &battle; ++frame) {
    const std::shared_ptr<kb::phase_t> leaf = FrontLeaf(battle);
    if (auto page = std::dynamic_pointer_cast<kb::result_phase_t>(leaf); page && page->menu) {
      for (auto it = page->menu->ItemsBegin(); it != page->menu->ItemsEnd(); ++it) lines.push_back(it->text);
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

}  // namespace
