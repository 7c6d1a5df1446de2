/*
 * Feeds short command lists through the stage loader and checks the typed commands, blocks and log
 * lines that come out. The fixture turns a text into tagged bytes, and load_bytes passes its
 * elements to an add_element handler that files them in the shared stage_. Commands, field
 * commands excepted, go to the root list until a block opener, code 1 to 4, sends the ones after
 * it to a turn, script, life or spot block. They pile up in stage_, so a test that loads several
 * stages must reset it in between.
 */
#include "battle/system/stage.h"

#include <gtest/gtest.h>

#include <cmath>

#include "battle/system/tables.h"
#include "tests/testkit/BattleDataWriter.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

using kestrin::battle::stage_t;

// The list the execution side would put in place of the end rules' first default on a retire.
const std::vector<int32_t>& retire_conditions_a() {
  static const std::vector<int32_t> list{1};
  return list;
}
using rect = stage_t::rect_t;

// Tunables 70-73 for the pop-ratio defaults.
class config_tables_t : public kestrin::battle::tables_t {
 public:
  std::optional<float> config_entry(int32_t i) override {
    switch (i) {
      case 70:
        return 0.25f;
      case 71:
        return 0.75f;
      case 72:
        // The fraction separates truncation from rounding: the integer min read from 3.9 must be
        // 3, not 4.
        return 3.9f;
      case 73:
        return 7.0f;
      default:
        return std::nullopt;
    }
  }
};

class StageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ResetLog();
    // Registers the address of a fixture member, so the pointer is good only until the fixture is
    // destroyed; TearDown has to clear it.
    kestrin::battle::set_tables(&tables_);
  }
  void TearDown() override { kestrin::battle::set_tables(nullptr); }

  // Reads a stage given in the fixture text form; true when it was a stage.
  bool Read(const std::string& text, int32_t number = 7) {
    std::string bytes = testkit::TaggedFromText(text);
    stage_t::add_element handler(stage_, number);
    return stage_t::load_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               [&](const kestrin::deserialize::value_t& e) { handler(e); });
  }
  // A wrong size is only recorded as a failure, but an empty list or another class throws, since
  // there is no object to refer to. The reference points at the list's own element, so it must not
  // outlive the list.
  template <typename T>
  const T& Only(const stage_t::command_list_t& list) {
    EXPECT_EQ(list.size(), 1u);
    const T* c = list.empty() ? nullptr : dynamic_cast<const T*>(list[0].get());
    if (!c) throw std::runtime_error("command of another class");
    return *c;
  }

  config_tables_t tables_;
  stage_t stage_;
};

TEST_F(StageTest, PlayerTakesItsDefaults) {
  ASSERT_TRUE(Read("[[200, 5]]"));
  const auto& p = Only<stage_t::player_t>(stage_.root);
  EXPECT_EQ(p.code, 200);
  EXPECT_EQ(p.race, 5);
  EXPECT_EQ(p.cell, (kestrin::field::grid_2{-1, -1}));
  EXPECT_EQ(p.flags, 0);
  EXPECT_EQ(p.level, 0);
}

TEST_F(StageTest, UnitCommandsReadEveryField) {
  // Fields go by position: race, extra_a, flags, cell, extra_b, level, extra_c, and for 203 also
  // key. The 201 command stops at level, so its extra_c of 2 is a default.
  ASSERT_TRUE(Read(R"([[201, 3, 4, 0x20000, {"x": 6}, 8, 12], [203, 1, 0, 0, [2, 9], 0, 5, 6, 77], [202]])"));
  ASSERT_EQ(stage_.root.size(), 3u);
  auto* u = dynamic_cast<stage_t::unit_t*>(stage_.root[0].get());
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->race, 3);
  EXPECT_EQ(u->extra_a, 4);
  EXPECT_EQ(u->flags, 0x20000);
  EXPECT_EQ(u->cell, (kestrin::field::grid_2{6, -1})) << "a missing part keeps the default's";
  EXPECT_EQ(u->extra_b, 8);
  EXPECT_EQ(u->level, 12);
  EXPECT_EQ(u->extra_c, 2);
  auto* m = dynamic_cast<stage_t::minion_t*>(stage_.root[1].get());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->cell, (kestrin::field::grid_2{2, 9}));
  EXPECT_EQ(m->level, 5);
  EXPECT_EQ(m->extra_c, 6);
  EXPECT_EQ(m->key, 77);
  auto* pop = dynamic_cast<stage_t::popup_t*>(stage_.root[2].get());
  ASSERT_NE(pop, nullptr);
  EXPECT_EQ(pop->level, 1);
}

TEST_F(StageTest, StringsHoldingNumbersConvertOthersGiveDefaults) {
  // Conversion goes field by field: "four" and [1] are no numbers, so the second 221 falls back to
  // 0 and 1.0 without losing the command.
  ASSERT_TRUE(Read(R"([[221, "4", "2.5"], [221, "four", [1]], [104, [1, "x", 0x80000064, "9", 0]]])"));
  ASSERT_EQ(stage_.root.size(), 3u);
  auto* a = dynamic_cast<stage_t::pop_add_lv_t*>(stage_.root[0].get());
  EXPECT_EQ(a->add_level, 4);
  EXPECT_FLOAT_EQ(a->factor, 2.5f);
  auto* b = dynamic_cast<stage_t::pop_add_lv_t*>(stage_.root[1].get());
  EXPECT_EQ(b->add_level, 0);
  EXPECT_FLOAT_EQ(b->factor, 1.0f);
  auto* ids = dynamic_cast<stage_t::once_bounty_t*>(stage_.root[2].get());
  EXPECT_EQ(ids->ids, (std::vector<int32_t>{1, 9, 0})) << "id lists drop 0x80000064 and non-numbers only";
}

TEST_F(StageTest, HotSpotAreaIsNormalisedAndHalfOpen) {
  // The corners are inclusive and may come in either order: 3, 4, 1, 2 sorts to (1, 2) and (3, 4),
  // and adding 1 to the far corner gives the half-open {1, 2, 4, 5}.
  ASSERT_TRUE(Read("[[250, 2, 0, [[3, 4, 1, 2]]]]"));
  const auto& h = Only<stage_t::hotspot_t>(stage_.root);
  EXPECT_EQ(h.group, 2);
  EXPECT_EQ(h.value, 0u);
  EXPECT_EQ(h.area, (std::vector<rect>{{1, 2, 4, 5}}));
}

// A missing second corner repeats the first, so [7, 7] covers one cell. A lone x leaves y at
// 0x80000001, and the far y is one more. An element with no coordinates, or no list at all, yields
// no rectangle. At INT32_MAX the far edge stays put, because adding 1 would overflow.
TEST_F(StageTest, RectangleForms) {
  struct Case {
    const char* area;
    std::vector<rect> expect;
  } cases[] = {
      {"[[7, 7]]", {{7, 7, 8, 8}}},
      {"[[7]]", {{7, static_cast<int32_t>(0x80000001u), 8, static_cast<int32_t>(0x80000002u)}}},
      {R"([{"x1": 5, "y1": 1, "x2": 2, "y2": 3}])", {{2, 1, 6, 4}}},
      {"[[]]", {}},
      {"[{}]", {}},
      {"[3]", {}},
      {"5", {}},
      {"[[2147483647, -2147483648, -2147483648, 2147483647]]",
       {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}}},
  };
  for (const Case& c : cases) {
    stage_ = stage_t{};
    ASSERT_TRUE(Read(std::string("[[253, ") + c.area + "]]")) << c.area;
    const auto& s = Only<stage_t::conditionspot_t>(stage_.root);
    EXPECT_EQ(s.area, c.expect) << c.area;
    EXPECT_EQ(s.condition, 0) << c.area;
  }
}

TEST_F(StageTest, AreaOfAHugeRectangleDoesNotOverflow) {
  rect r{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  // Each side is 2^32 - 1, too wide for int32_t, so the subtraction needs a wider type; the
  // product still fits in 64 unsigned bits.
  EXPECT_EQ(r.area(), 0xffffffffull * 0xffffffffull);
  // Both sides are -2 here, and a plain product would give 4; an inverted rectangle must count as
  // empty.
  EXPECT_EQ((rect{3, 3, 1, 1}).area(), 0u);
}

TEST_F(StageTest, EndRuleDefaultsAndLists) {
  // Zeros and non-numbers are dropped before the default is considered: [0, 5, 0] becomes {5},
  // while ["a"] becomes empty and so takes the default {2, 0x10, 0x40}.
  ASSERT_TRUE(Read("[[101], [101, [0, 5, 0], [\"a\"], 9]]"));
  ASSERT_EQ(stage_.root.size(), 2u);
  auto* a = dynamic_cast<stage_t::at_end_t*>(stage_.root[0].get());
  EXPECT_EQ(a->conditions_a, (std::vector<int32_t>{static_cast<int32_t>(0x80000001u), 0x40000200}));
  EXPECT_EQ(a->conditions_b, (std::vector<int32_t>{2, 0x10, 0x40}));
  EXPECT_EQ(a->turns, 0);
  auto* b = dynamic_cast<stage_t::at_end_t*>(stage_.root[1].get());
  EXPECT_EQ(b->conditions_a, (std::vector<int32_t>{5}));
  EXPECT_EQ(b->conditions_b, (std::vector<int32_t>{2, 0x10, 0x40}));
  EXPECT_EQ(b->turns, 9);
  EXPECT_EQ(retire_conditions_a(), (std::vector<int32_t>{1}));
}

TEST_F(StageTest, PopRatioTakesTunablesAndSwaps) {
  // Tunables 72 and 73 stand in for a missing min and max, and the swap comes after that: 5, 2
  // becomes 2, 5, and a lone 9 is compared with the tunable 7.
  ASSERT_TRUE(Read("[[223], [223, 5, 2], [223, 9]]"));
  ASSERT_EQ(stage_.root.size(), 3u);
  auto* a = dynamic_cast<stage_t::pop_ratio_t*>(stage_.root[0].get());
  EXPECT_FLOAT_EQ(a->ratio_a, 0.25f);
  EXPECT_FLOAT_EQ(a->ratio_b, 0.75f);
  EXPECT_EQ(a->min, 3);
  EXPECT_EQ(a->max, 7);
  EXPECT_EQ(a->extra, 0);
  auto* b = dynamic_cast<stage_t::pop_ratio_t*>(stage_.root[1].get());
  EXPECT_EQ(b->min, 2);
  EXPECT_EQ(b->max, 5);
  auto* c = dynamic_cast<stage_t::pop_ratio_t*>(stage_.root[2].get());
  EXPECT_EQ(c->min, 7) << "min 9 over the tunable max 7 is swapped";
  EXPECT_EQ(c->max, 9);
}

TEST_F(StageTest, FieldCommandAlwaysGoesToTheRoot) {
  // Code 100 goes to the root without closing the turn block, so 105 still joins 103 in the list
  // of turn 2, side 0.
  ASSERT_TRUE(Read("[[1, 2, 0], [103], [100, 12], [105]]"));
  const auto& f = Only<stage_t::field_t>(stage_.root);
  EXPECT_EQ(f.map, 12);
  EXPECT_EQ(f.level, 1u);
  // NaN marks a camera value that was not given; it equals nothing, itself included, so the test
  // needs isnan.
  EXPECT_TRUE(std::isnan(f.camera[0]) && std::isnan(f.camera[1]) && std::isnan(f.camera[2]));
  const auto& turn = stage_.turn_blocks[2][0];
  ASSERT_EQ(turn.size(), 2u);
  EXPECT_EQ(turn[0]->code, 103);
  EXPECT_EQ(turn[1]->code, 105);
}

TEST_F(StageTest, IdenticalTurnBlocksShareAList) {
  // [1, 2, 0] opened again goes back to the same list, so 103 and 104 end up together although
  // script block 40 took 105 in between.
  ASSERT_TRUE(Read("[[1, 2, 0], [103], [2, 40], [105], [1, 2, 0], [104, [3]], [1], [103]]"));
  EXPECT_TRUE(stage_.root.empty());
  ASSERT_EQ(stage_.turn_blocks[2][0].size(), 2u);
  EXPECT_EQ(stage_.turn_blocks[2][0][1]->code, 104);
  ASSERT_EQ(stage_.turn_blocks[1][1].size(), 1u) << "[1] is turn 1 of the computer side";
  ASSERT_EQ(stage_.script_blocks[40].size(), 1u);
  // Taking empties the block, so a second call returns an empty list, as does a call for a turn
  // that has no block.
  auto taken = stage_.take_turn_commands(2, 0);
  EXPECT_EQ(taken.size(), 2u);
  EXPECT_TRUE(stage_.take_turn_commands(2, 0).empty()) << "a turn block runs once";
  EXPECT_TRUE(stage_.take_turn_commands(5, 1).empty());
}

TEST_F(StageTest, EqualLifeBlocksShareAList) {
  // Ids are sorted and stripped of zeros and duplicates before blocks are compared, so [4, 4, 0,
  // 9] and [9, 4] both become {4, 9} and share 103 and 105. The third block differs in filter mode
  // and gets its own list.
  ASSERT_TRUE(
      Read("[[3, 0.5, 0, [4, 4, 0, 9]], [103], [3, 0.5, 0, [9, 4]], [105], [3, 0.5, 1, [4, 9]], [104]]"));
  ASSERT_EQ(stage_.life_blocks.size(), 2u);
  for (const auto& [block, list] : stage_.life_blocks) {
    if (block->target.filter_mode == 0) {
      EXPECT_EQ(block->target.ids, (std::vector<int32_t>{4, 9}));
      EXPECT_EQ(list.size(), 2u);
    } else {
      EXPECT_TRUE(block->target.ids.empty()) << "mode 1 consumes and ignores the ids";
      EXPECT_EQ(list.size(), 1u);
    }
  }
}

// Blocks keep the order of their first appearance; an equal block later
// adds to the first one's list, and a block that has run can be erased.
TEST_F(StageTest, LifeBlocksInFileOrder) {
  // [8, 8] reduces to [8], which makes the third block equal to the first; its 104 therefore lands
  // behind 103 and the sizes are 2, 1, 1.
  ASSERT_TRUE(
      Read("[[3, 0.75, 0, [8]], [103], [3, 0.25, 0, [2]], [105], [3, 0.75, 0, [8, 8]], [104], [3, 0.5], [103]]"));
  std::vector<float> order;
  std::vector<size_t> sizes;
  for (const auto& [block, list] : stage_.life_blocks) {
    order.push_back(block->threshold);
    sizes.push_back(list.size());
  }
  EXPECT_EQ(order, (std::vector<float>{0.75f, 0.25f, 0.5f}));
  EXPECT_EQ(sizes, (std::vector<size_t>{2, 1, 1}));
  EXPECT_EQ(stage_.life_blocks.begin()->commands[1]->code, 104) << "A' appended to A's list";

  // The first block fires and is erased while walking; the others keep their order.
  for (auto it = stage_.life_blocks.begin(); it != stage_.life_blocks.end();)
    it = it->block->threshold == 0.75f ? stage_.life_blocks.erase(it) : std::next(it);
  ASSERT_EQ(stage_.life_blocks.size(), 2u);
  EXPECT_EQ(stage_.life_blocks.begin()->block->threshold, 0.25f);
  // Erased: an equal block filed now starts a list of its own, at the end.
  auto again = std::make_shared<stage_t::life_block_t>(*stage_.life_blocks.begin()->block);
  again->threshold = 0.75f;
  EXPECT_TRUE(stage_.life_blocks.file(again).empty());
  EXPECT_EQ(std::prev(stage_.life_blocks.end())->block, again);
  // Erasing by block reports whether it was there, so a repeat answers false.
  EXPECT_TRUE(stage_.life_blocks.erase(again));
  EXPECT_FALSE(stage_.life_blocks.erase(again));
}

TEST_F(StageTest, SpotBlocksInFileOrder) {
  ASSERT_TRUE(Read("[[4, 0, [5], [[9, 9]]], [103], [4, 0, [1], [[1, 1]]], [105], [4, 0, [5], [[9, 9]]], [104]]"));
  std::vector<int32_t> ids;
  for (const auto& [block, list] : stage_.spot_blocks) ids.push_back(block->target.ids.at(0));
  EXPECT_EQ(ids, (std::vector<int32_t>{5, 1}));
  EXPECT_EQ(stage_.spot_blocks.begin()->commands.size(), 2u);
}

TEST_F(StageTest, SpotBlocksKeyOnFilterAndSortedArea) {
  // Mode 1 ignores ids, so filters 5 and 6 make one block. In mode 0 both blocks reduce to ids {1,
  // 2} and the same three rectangles.
  ASSERT_TRUE(
      Read("[[4, 1, [5]], [103], [4, 1, [6]], [105],"
           " [4, 0, [2, 1], [[0, 0], [0, 0, 1, 1], [5, 5]]], [103], [4, 0, [1, 2, 2], [[0, 0, 1, 1], [5, 5], "
           "[0, 0]]], [104]]"));
  ASSERT_EQ(stage_.spot_blocks.size(), 2u);
  for (const auto& [block, list] : stage_.spot_blocks) {
    EXPECT_EQ(list.size(), 2u);
    if (block->target.filter_mode == 0) {
      EXPECT_EQ(block->target.ids, (std::vector<int32_t>{1, 2}));
      // [0, 0, 1, 1] is inclusive and becomes the 2 by 2 rectangle, which sorts ahead of the 1 by
      // 1 one at the same corner.
      EXPECT_EQ(block->area, (std::vector<rect>{{0, 0, 2, 2}, {0, 0, 1, 1}, {5, 5, 6, 6}}));
    } else {
      EXPECT_TRUE(block->area.empty());
    }
  }
}

TEST_F(StageTest, SkipsWhatIsNotACommandAndLogsUnknownCodes) {
  // 5, [] and "text" are passed over in silence. ["abc"] is a list, so its first element is read
  // as a code, converts to 0 and is logged as unknown like 999.
  ASSERT_TRUE(Read("[5, [], \"text\", [999], [\"abc\"], [103]]", 12));
  EXPECT_EQ(testkit::LogText(),
            "error: unknown stage command. stage:12 command:999\r\n"
            "error: unknown stage command. stage:12 command:0\r\n");
  ASSERT_EQ(stage_.root.size(), 1u);
}

TEST_F(StageTest, RuleAndAiCommands) {
  // A filter's id list is read even when its mode ignores it; otherwise the 4 and 0 after [3] in
  // the 303 command would land in the wrong fields.
  ASSERT_TRUE(Read(
      "[[102, 1, 2, 3, 4, 5], [302, 0, [3, 1], false], [303, 0x10, [3], 4, 0], [400, 6],"
      " [224, 8, 2.0f], [252, [[1, 1]]], [251], [254, [[0, 0, 2, 2]]], [220, [1]], [222, [2]], [225, [3]]]"));
  ASSERT_EQ(stage_.root.size(), 11u);
  auto* d = dynamic_cast<stage_t::drop_t*>(stage_.root[0].get());
  EXPECT_EQ(d->value, 1);
  EXPECT_EQ(d->slots[3], 5);
  auto* e = dynamic_cast<stage_t::enable_ai_t*>(stage_.root[1].get());
  EXPECT_EQ(e->target.ids, (std::vector<int32_t>{3, 1})) << "only block filters are sorted";
  EXPECT_FALSE(e->enable);
  auto* o = dynamic_cast<stage_t::set_option_t*>(stage_.root[2].get());
  EXPECT_EQ(o->target.filter_mode, 0x10);
  EXPECT_TRUE(o->target.ids.empty());
  EXPECT_EQ(o->option, 4);
  EXPECT_FALSE(o->value);
  auto* l = dynamic_cast<stage_t::low_life_callback_t*>(stage_.root[3].get());
  EXPECT_EQ(l->key, 6);
  EXPECT_EQ(l->threshold, -3.4028235e38f);
  auto* p = dynamic_cast<stage_t::pup_info_t*>(stage_.root[4].get());
  EXPECT_EQ(p->id, 8);
  EXPECT_FLOAT_EQ(p->scale_a, 2.0f);
  EXPECT_FLOAT_EQ(p->scale_b, 1.0f);
  EXPECT_NE(dynamic_cast<stage_t::trapspot_t*>(stage_.root[5].get()), nullptr);
  EXPECT_EQ(dynamic_cast<stage_t::triggerspot_t*>(stage_.root[6].get())->area.size(), 0u);
  EXPECT_EQ(stage_.root[7]->code, 254);
}

TEST_F(StageTest, BuffersThatAreNotStages) {
  EXPECT_FALSE(Read("{\"a\": 1}"));
  EXPECT_EQ(testkit::LogText(), "stage_t::load: unknown type. \r\n");
  EXPECT_FALSE(stage_t::load_bytes(nullptr, 0, [](const kestrin::deserialize::value_t&) {}));
}

// The variant flag picks btlS1007 over btlS0007; without it only btlS0007.
TEST_F(StageTest, StageFileVariantChoice) {
  testkit::ClearProgramFolder();
  testkit::PutDataFile("btlS0007", testkit::TaggedFromText("[[100, 7]]"));
  int32_t flag = -1;
  // The flag tells whether the first name tried was missing: 1 here, where btlS1007 is absent and
  // btlS0007 is read instead, and 0 once the wanted file exists. Stage 8 further down has no file
  // at all, so it gives 1 and the load fails.
  ASSERT_TRUE(stage_t::read_stage_file(stage_, 7, true, &flag));
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(Only<stage_t::field_t>(stage_.root).map, 7);

  testkit::PutDataFile("btlS1007", testkit::TaggedFromText("[[100, 1007]]"));
  stage_ = stage_t{};
  ASSERT_TRUE(stage_t::read_stage_file(stage_, 7, true, &flag));
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(Only<stage_t::field_t>(stage_.root).map, 1007);

  stage_ = stage_t{};
  ASSERT_TRUE(stage_t::read_stage_file(stage_, 7, false, &flag));
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(Only<stage_t::field_t>(stage_.root).map, 7);

  stage_ = stage_t{};
  testkit::ResetLog();
  EXPECT_FALSE(stage_t::read_stage_file(stage_, 8, false, &flag));
  EXPECT_EQ(flag, 1);
  EXPECT_NE(testkit::LogText().find("stage_t::load: load error. "), std::string::npos);
  EXPECT_TRUE(stage_.root.empty());
}

}  // namespace
