// The skill lists through the real phase tree: which skills each list holds
// and which of them can be used, the heading and the "empty" row, the row
// cap and scrolling of a long list, the choice remembered per list, the
// field preview's panels, and what deciding a row opens next.
#include "battle/turn/skill_menu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/MainSettings.h"
#include "app/Startup.h"
#include "battle/drawer/comment_drawer.h"
#include "battle/phase/message_phases.h"
#include "battle/system/bytes.h"
#include "battle/system/difficulty.h"
#include "battle/system/formulas.h"
#include "battle/system/grid.h"
#include "battle/system/unit.h"
#include "battle/turn/call_menu.h"
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/target_phases.h"
#include "battle/turn/turn_roots.h"
#include "menu/Menu2.h"
#include "tests/battle/phase/InputFixture.h"

namespace {

using namespace phase_fixture;
namespace flag_a = kb::skill_menu_flag_a;
namespace flag_b = kb::skill_menu_flag_b;

// A drawer that keeps the text it is given (the cockpit's caption).
class text_drawer_t : public kb::drawer_t {
 public:
  text_drawer_t() : kb::drawer_t(kb::drawer_args_t{}) {}
  void set_text(const std::string& value) override { text = value; }
  std::string text;
};

class SkillMenu : public InputFixture {
 protected:
  void SetUp() override {
    InputFixture::SetUp();
    end_player_turns = false;
    saved_grid_ = kestrin::field::battle_grid();
    kestrin::field::battle_grid().width = 16;
    kestrin::field::battle_grid().height = 16;
    saved_difficulty_ = Settings().BattleDifficulty;
    kb::install_turn_roots();
    for (auto& panel : battle->grid_panels) panel = std::make_shared<kb::drawer_t>(kb::drawer_args_t{});
    for (auto& image : battle->grid_images) image = std::make_shared<kb::drawer_t>(kb::drawer_args_t{});
    caption = std::make_shared<text_drawer_t>();
    battle->captions[0] = caption;
    tables.texts[kb::text_command_disabled] = "Cannot act anymore";
    tables.texts[kb::text_empty_row] = "empty";
  }
  void TearDown() override {
    Settings().BattleDifficulty = saved_difficulty_;
    kestrin::field::battle_grid() = saved_grid_;
    InputFixture::TearDown();
  }

  /// A skill record of the id and kind with its two flag words, a cost, a range and an area.
  const kb::skill_record_t* Skill(int32_t id, int32_t kind, uint32_t flags_a = 0, uint32_t flags_b = 0,
                                  float cost = 0.0f, int32_t range = 1, int32_t area = 1) {
    kb::skill_record_t s;
    s.id = id;
    s.kind = kind;
    s.flags_a = flags_a;
    s.flags_b = flags_b;
    s.target_mask = 0xffff;
    uint32_t word;
    std::memcpy(&word, &cost, sizeof word);
    testkit::PutRecordWord(s.bytes.data(), static_cast<uint32_t>(id));
    testkit::PutRecordWord(s.bytes.data() + 20, static_cast<uint32_t>(range));
    testkit::PutRecordWord(s.bytes.data() + 24, static_cast<uint32_t>(area));
    testkit::PutRecordWord(s.bytes.data() + 28, word);
    testkit::PutRecordWord(s.bytes.data() + 128, flags_a);
    testkit::PutRecordWord(s.bytes.data() + 132, flags_b);
    tables.skills[id] = s;
    tables.names[id] = "skill" + std::to_string(id);
    return &tables.skills[id];
  }

  /// The commanded unit (usable entries are those its level reaches) with its spirit.
  std::shared_ptr<kb::unit_t> Unit(float spirit = 10.0f) {
    return PlaceUnit<kb::npc_unit_t>(1, 0, {4, 4}, spirit);
  }
  static void Give(const std::shared_ptr<kb::unit_t>& u, const kb::skill_record_t* skill) {
    u->actions.push_back({skill, 0, 0});
  }

  /// The player's main phase commanding the unit, with every command flag on.
  std::shared_ptr<kb::pc_main_phase_t> Main(const std::shared_ptr<kb::unit_t>& unit) {
    kb::pc_main_args_t args;
    args.manager = &Manager();
    args.argument = kb::side_player;
    args.unit = unit;
    root.reset();
    Manager().root.reset();
    EXPECT_TRUE(Manager().set_root<kb::pc_main_phase_t>(args));
    auto main = std::dynamic_pointer_cast<kb::pc_main_phase_t>(Manager().root);
    Command(*main, unit);
    return main;
  }
  /// The main phase commands the unit (its idle step forgets the unit between two menus).
  static void Command(kb::pc_main_phase_t& main, const std::shared_ptr<kb::unit_t>& unit) {
    main.unit_state = std::make_unique<kb::unit_state_t>(unit);
    std::fill(std::begin(main.unit_state->may_do), std::end(main.unit_state->may_do), true);
  }

  /// The skill menu pushed on the main phase and brought on top.
  std::shared_ptr<kb::pc_skill_menu_phase_t> Open(const std::shared_ptr<kb::pc_main_phase_t>& main, bool all,
                                                  bool enabled = true) {
    kb::pc_skillitem_menu_args_t args;
    args.manager = &Manager();
    args.argument = kb::side_player;
    args.main = main;
    args.command_enabled = enabled;
    args.menu_caption = "Choice skill";
    args.all_skills = all;
    args.kind = all ? kb::skill_menu_kind_all : kb::skill_menu_kind_own;
    if (!main->unit_state) Command(*main, battle->board.units.front());
    auto menu = main->push<kb::pc_skill_menu_phase_t>(args);
    Tick();
    Tick();
    return menu;
  }

  /// The skill ids of the rows after the heading, with 0 for a row without a skill.
  static std::vector<int32_t> Ids(const kb::pc_skillitem_menu_phase_t& menu) {
    std::vector<int32_t> ids;
    for (const auto& row : menu.entries)
      if (!row->is_heading) ids.push_back(row->action ? row->action->id : 0);
    return ids;
  }
  static const kb::pc_skillitem_menu_phase_t::data_t* Row(const kb::pc_skillitem_menu_phase_t& menu,
                                                          int32_t id) {
    for (const auto& row : menu.entries)
      if (row->action && row->action->id == id) return row.get();
    return nullptr;
  }

  std::shared_ptr<text_drawer_t> caption;
  kestrin::field::battle_grid_t saved_grid_;
  int saved_difficulty_ = 0;
};

TEST_F(SkillMenu, TheOwnListPutsTheDefaultActionFirstAndLeavesOutWhatTheFlagsAndFormRuleOut) {
  struct case_t {
    const char* name;
    int32_t form;
    std::vector<int32_t> expected;
  };
  // 10 is the first usable skill of kind 2 (no kind 1 entry): the default action, listed twice;
  // 11 is kept out of the own list; 12 is not usable in forms 1 and 2.
  for (const case_t& c : std::vector<case_t>{
           {"form 0", 0, {10, 10, 12, 13}}, {"form 1", 1, {10, 10, 13}}, {"form 2", 2, {10, 10, 13}}}) {
    SCOPED_TRACE(c.name);
    tables.skills.clear();
    battle->board.units.clear();
    auto u = Unit();
    u->form = c.form;
    Give(u, Skill(10, 2));
    Give(u, Skill(11, 2, 0, flag_b::not_own));
    Give(u, Skill(12, 2, flag_a::not_in_forms));
    Give(u, Skill(13, 2));
    auto main = Main(u);
    auto menu = Open(main, false);
    ASSERT_TRUE(menu && menu->menu);
    EXPECT_EQ(Ids(*menu), c.expected);
    EXPECT_EQ(menu->heading, 0);
    EXPECT_EQ(menu->menu->columns[0].items.size(), c.expected.size());
    menu->end();
  }
  // A default action that carries the own-list exclusion stays in front only.
  tables.skills.clear();
  battle->board.units.clear();
  auto u = Unit();
  Give(u, Skill(20, 2, 0, flag_b::not_own));
  Give(u, Skill(21, 2));
  auto menu = Open(Main(u), false);
  ASSERT_TRUE(menu);
  EXPECT_EQ(Ids(*menu), (std::vector<int32_t>{20, 21}));
}

TEST_F(SkillMenu, RowsAreUsableByCommandFlagsSpiritRetireAndAFiniteCost) {
  auto u = Unit(5.0f);
  Give(u, Skill(1, 1));                                                  // the default action
  Give(u, Skill(30, 2, 0, 0, 5.0f));                                     // affordable
  Give(u, Skill(31, 2, 0, 0, 6.0f));                                     // too dear
  Give(u, Skill(32, 2, 0, 0, std::numeric_limits<float>::quiet_NaN()));  // no number
  Give(u, Skill(33, 2, 0, 0, std::numeric_limits<float>::infinity()));   // no number
  Give(u, Skill(34, 2, flag_a::needs_retire));                           // retire flag off
  Give(u, Skill(35, 2, flag_a::call, 0, 99.0f));                         // call: "--", free
  Give(u, Skill(36, 2, 0, flag_b::fourth_flag));                         // command flag 4
  auto main = Main(u);
  main->unit_state->may_do[4] = false;
  auto menu = Open(main, false);
  ASSERT_TRUE(menu);
  struct case_t {
    int32_t id;
    bool enabled;
    const char* cost;
  };
  for (const case_t& c : std::vector<case_t>{{1, true, "0"},
                                             {30, true, "5"},
                                             {31, false, "6"},
                                             {32, false, "0"},
                                             {33, false, "0"},
                                             {34, false, "0"},
                                             {35, true, "--"},
                                             {36, false, "0"}}) {
    SCOPED_TRACE(c.id);
    const auto* row = Row(*menu, c.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->enabled, c.enabled);
    EXPECT_EQ(row->colour, c.enabled ? 0xffffffffu : 0xff606060u);
    ASSERT_TRUE(row->cells[2].text);
    EXPECT_EQ(row->cells[2].text->text, c.cost);
    EXPECT_TRUE(std::isfinite(row->cost));
  }
  EXPECT_EQ(caption->text, "Choice skill");
}

TEST_F(SkillMenu, ADisabledCommandGreysTheOwnRowsButNotTheListOfEverySkill) {
  auto u = Unit();
  Give(u, Skill(40, 2));
  Skill(41, 2, 0, flag_b::not_listed);  // not in the list of every skill
  Skill(42, 2, flag_a::needs_retire);
  auto main = Main(u);
  auto own = Open(main, false, false);
  ASSERT_TRUE(own);
  EXPECT_EQ(caption->text, "Cannot act anymore");
  for (const auto& row : own->entries)
    if (!row->is_heading) { EXPECT_FALSE(row->enabled); }
  own->end();
  Tick();
  auto all = Open(main, true, false);
  ASSERT_TRUE(all);
  EXPECT_EQ(Ids(*all), (std::vector<int32_t>{40, 42}));
  EXPECT_TRUE(Row(*all, 40)->enabled);
  EXPECT_FALSE(Row(*all, 42)->enabled) << "the retire flag still rules";
  // A disabled row of a targeted skill still opens target selection, as a preview.
  all->end();
  Tick();
  own = Open(main, false, false);
  own->on_row_decided(*own->entries[1]);
  ASSERT_FALSE(own->children.empty());
  auto target = std::dynamic_pointer_cast<kb::pc_target_phase_t>(own->children.front());
  ASSERT_TRUE(target);
  EXPECT_FALSE(target->can_act);
}

TEST_F(SkillMenu, AListWithOnlyItsHeadingGetsTheEmptyRowThatCancels) {
  auto u = Unit();
  auto main = Main(u);
  auto menu = Open(main, false);
  ASSERT_TRUE(menu && menu->menu);
  ASSERT_EQ(menu->entries.size(), 2u);
  EXPECT_FALSE(menu->entries[1]->enabled);
  ASSERT_TRUE(menu->entries[1]->cells[1].text);
  EXPECT_EQ(menu->entries[1]->cells[1].text->text, "empty");
  ASSERT_EQ(menu->menu->columns[0].items.size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<kb::cancel_t>(menu->row_data(&menu->menu->columns[0].items[0])));
  menu->on_menu_decided(&menu->menu->columns[0].items[0]);
  EXPECT_FALSE(menu->parent()) << "deciding the empty row cancels the menu";
}

TEST_F(SkillMenu, FiveHundredSkillsShowTwelveRowsScrollAndTheChoiceIsRememberedPerList) {
  auto u = Unit();
  for (int32_t id = 100; id < 600; ++id) Give(u, Skill(id, 2));
  auto main = Main(u);
  auto menu = Open(main, false);
  ASSERT_TRUE(menu && menu->menu);
  EXPECT_EQ(menu->menu->columns[0].items.size(), 501u);  // the default action twice
  const int32_t row = static_cast<int32_t>(kb::message_font_size() * 1.2 + 0.5);
  EXPECT_EQ(menu->menu_size(menu->menu->columns[0].items, kb::message_font_size()).second, 12.0f * row);
  // Far down the list, then cancelled: the choice and its scroll are kept for the own list only.
  ASSERT_TRUE(menu->menu->SetCursor(menu2::Cell{0, 300}, true));
  menu->menu->Settle();
  const int first_row = menu->menu->firstRow;
  EXPECT_GT(first_row, 250);
  const kb::skill_record_t* chosen = kb::find_skill_record(100 + 299);
  ASSERT_EQ(menu->row_of(menu->menu->GetCurrentItem())->action, chosen);
  menu->on_cancel();
  Tick();
  EXPECT_EQ(main->command_memory.skill_choices[1].skill, chosen);
  EXPECT_EQ(main->command_memory.skill_choices[0].skill, nullptr);

  menu = Open(main, false);
  ASSERT_TRUE(menu && menu->menu);
  EXPECT_EQ(menu->menu->cursor_.y, 300);
  menu->menu->Settle();
  EXPECT_EQ(menu->menu->firstRow, first_row);
  menu->end();
  Tick();
  // The list of every skill has a choice of its own.
  auto all = Open(main, true);
  ASSERT_TRUE(all && all->menu);
  EXPECT_EQ(all->menu->cursor_.y, 0);
}

TEST_F(SkillMenu, ThePreviewShowsTheFriendlyOrHostilePanelsAndFollowsTheDifficulty) {
  auto u = Unit();
  Give(u, Skill(50, 2, 0, flag_b::friendly, 0.0f, 1, 5));
  Give(u, Skill(51, 2, 0, 0, 0.0f, 9999, 9999));  // unknown range and area
  tables.names[50] = "heal";
  auto main = Main(u);
  auto menu = Open(main, false);
  ASSERT_TRUE(menu && menu->menu);
  // The cursor starts on the default action (50): friendly.
  EXPECT_TRUE(battle->grid_panels[0]->visible);
  EXPECT_TRUE(battle->grid_panels[1]->visible);
  EXPECT_FALSE(battle->grid_panels[3]->visible);
  EXPECT_FALSE(battle->grid_panels[4]->visible);
  ASSERT_TRUE(menu->preview_record);
  ASSERT_TRUE(menu->menu->SetCursor(menu2::Cell{0, 2}, true));
  EXPECT_FALSE(battle->grid_panels[0]->visible);
  EXPECT_TRUE(battle->grid_panels[3]->visible);
  EXPECT_TRUE(battle->grid_panels[3]->cells.empty());
  EXPECT_TRUE(battle->grid_panels[4]->cells.empty());
  EXPECT_FALSE(battle->grid_images[1]->visible) << "an unknown area shows none";
  ASSERT_TRUE(menu->range_errors);
  EXPECT_TRUE(menu->range_errors->empty());

  // A new difficulty previews the highlighted skill again.
  const int32_t before = menu->preview_difficulty;
  battle->grid_panels[3]->set_visible(false);
  Settings().BattleDifficulty = before == 1 ? 0 : 1;
  Tick();
  EXPECT_EQ(menu->preview_difficulty, Settings().BattleDifficulty);
  EXPECT_TRUE(battle->grid_panels[3]->visible);
}

// The comment box gets the highlighted skill's effect line: its effect's figures, the flat value scaled
// by the difficulty record's pair for the player's side; a skill without figures adds no line (its
// description is the box's text already).
TEST_F(SkillMenu, TheCommentGetsTheEffectLineScaledByTheDifficulty) {
  battle->comment = std::make_shared<kb::comment_drawer_t>(kb::drawer_args_t{}, battle);
  auto* comment = dynamic_cast<kb::comment_drawer_t*>(battle->comment.get());
  auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  // A raising effect of sub-kind 0: ratio 1.5, flat 4.
  kb::ability_record_t raise;
  raise.words[0] = 700;
  raise.words[2] = '?';
  raise.words[4] = 0;
  raise.words[7] = bits(1.5f);
  raise.words[8] = bits(4.0f);
  tables.abilities[700] = raise;
  tables.texts[81] = "Up";
  tables.texts[5] = "%";
  // Difficulty 0 scales flat values by 1 + 0.5 and adds 1; difficulty 1 leaves them.
  kb::difficulty_record_t normal, hard;
  normal.words[0] = 0;
  normal.words[2] = bits(0.5f);
  normal.words[3] = bits(1.0f);
  hard.words[0] = 1;
  tables.difficulty = {normal, hard};

  auto u = Unit();
  kb::skill_record_t* figures = const_cast<kb::skill_record_t*>(Skill(60, 2));
  figures->ability_id = 700;
  Give(u, figures);
  Give(u, Skill(61, 2));
  struct case_t {
    int32_t difficulty;
    const char* line;
  };
  for (const case_t c : {case_t{0, "Up 150%+7"}, case_t{1, "Up 150%+4"}}) {
    SCOPED_TRACE(c.difficulty);
    Settings().BattleDifficulty = c.difficulty;
    comment->comment_lines.clear();
    auto main = Main(u);
    auto menu = Open(main, false);
    ASSERT_TRUE(menu && menu->menu);
    ASSERT_EQ(comment->comment_lines.size(), 1u) << "the default action, skill 60, is highlighted";
    EXPECT_EQ(comment->comment_lines.back().text, c.line);
    EXPECT_EQ(comment->comment_lines.back().colour, 0xffff4020u);
    comment->comment_lines.clear();
    ASSERT_TRUE(menu->menu->SetCursor(menu2::Cell{0, 2}, true));
    EXPECT_TRUE(comment->comment_lines.empty()) << "skill 61 has no figures";
    menu->end();
  }
}

TEST_F(SkillMenu, DecidingOpensTheCallMenuTheConfirmationOrTheTargetChoice) {
  auto u = Unit();
  Give(u, Skill(60, 2));                                          // targeted
  Give(u, Skill(61, 2, flag_a::in_place));                        // used in place
  Give(u, Skill(62, 2, flag_a::in_place, flag_b::needs_target));  // in place, needs a target
  Give(u, Skill(63, 2, flag_a::call));                            // a call
  tables.texts[kb::text_no_target] = "No target";
  auto main = Main(u);
  struct case_t {
    int32_t id;
    const char* opens;
  };
  for (const case_t& c :
       std::vector<case_t>{{60, "target"}, {61, "confirm"}, {62, "message"}, {63, "call"}}) {
    SCOPED_TRACE(c.id);
    auto menu = Open(main, false);
    ASSERT_TRUE(menu);
    sounds.played.clear();
    menu->on_row_decided(*const_cast<kb::pc_skillitem_menu_phase_t::data_t*>(Row(*menu, c.id)));
    ASSERT_FALSE(menu->children.empty());
    const std::shared_ptr<kb::phase_t> next = menu->children.front();
    const std::string opens = c.opens;
    if (opens == "target") {
      EXPECT_TRUE(std::dynamic_pointer_cast<kb::pc_target_phase_t>(next));
    } else if (opens == "confirm") {
      auto question = std::dynamic_pointer_cast<kb::pc_action_yes_no_phase_t>(next);
      ASSERT_TRUE(question);
      EXPECT_EQ(question->choice_mode, 1);
      EXPECT_EQ(question->title, "skill61");
    } else if (opens == "message") {
      EXPECT_TRUE(std::dynamic_pointer_cast<kb::modal_message_phase_t>(next)) << "no target in its range";
    } else {
      EXPECT_TRUE(std::dynamic_pointer_cast<kb::pc_call_menu_phase_t>(next));
    }
    EXPECT_EQ(sounds.played, std::vector<std::string>{"se001"});
    if (opens != "call") {
      EXPECT_EQ(main->unit_state->action, kb::find_skill_record(c.id));
      EXPECT_EQ(main->unit_state->caption, kb::btl_name_format(c.id, "skill" + std::to_string(c.id)));
      EXPECT_TRUE(main->unit_state->choice_ref.lock());
    }
    EXPECT_EQ(main->command_memory.skill_choices[1].skill, kb::find_skill_record(c.id));
    menu->end();
    Tick();
  }
}

TEST_F(SkillMenu, TextPatternsThatAskForArgumentsFallBack) {
  tables.texts[kb::text_own_skills_heading] = "%s%s%n";
  tables.texts[kb::text_cost_heading] = "%d";
  tables.texts[kb::text_command_disabled] = "%s";
  auto u = Unit();
  Give(u, Skill(70, 2));
  auto menu = Open(Main(u), false, false);
  ASSERT_TRUE(menu && menu->menu);
  EXPECT_EQ(menu->entries[0]->cells[1].text->text, "");
  EXPECT_EQ(menu->entries[0]->cells[2].text->text, "");
  EXPECT_EQ(caption->text, "Cannot act anymore");
}

}  // namespace
