#include "battle/system/spot.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/testkit/BattleDataWriter.h"

namespace {

namespace kb = kestrin::battle;
using rect = kb::stage_t::rect_t;

// An effect table of slots with serials: removing an effect frees its slot,
// and a new effect may take the same slot with a new serial.
class fake_effects_t : public kb::spot_effects_t {
 public:
  kb::effect_handle_t create_pulse(const kb::vec3_t&, int32_t mode, float radius) override {
    log.push_back("pulse " + std::to_string(mode) + " " + std::to_string(radius));
    return Make();
  }
  kb::effect_handle_t create_trap(const kb::vec3_t&, float size) override {
    log.push_back("trap " + std::to_string(size));
    return Make();
  }
  void set_mode(kb::effect_handle_t, int32_t m) override { log.push_back("mode " + std::to_string(m)); }
  void set_enable(kb::effect_handle_t, bool e) override {
    log.push_back(std::string("enable ") + (e ? "1" : "0"));
  }
  bool is_live(kb::effect_handle_t h) override {
    auto it = live.find(h.slot);
    return it != live.end() && it->second == h.serial;
  }
  void destroy(kb::effect_handle_t h) override {
    log.push_back("destroy " + std::to_string(h.slot));
    live.erase(h.slot);
  }
  // The table removes an effect on its own (its timeline ended).
  void Expire(kb::effect_handle_t h) { live.erase(h.slot); }
  kb::effect_handle_t Make() {
    uint32_t slot = 1;
    while (live.count(slot)) ++slot;
    kb::effect_handle_t h{slot, ++serial};
    live[slot] = h.serial;
    return h;
  }
  std::map<uint32_t, uint32_t> live;
  uint32_t serial = 0;
  std::vector<std::string> log;
};

class SpotTest : public ::testing::Test {
 protected:
  void SetUp() override { kb::set_spot_effects(&fx_); }
  void TearDown() override { kb::set_spot_effects(nullptr); }
  fake_effects_t fx_;
};

TEST_F(SpotTest, PulseSizeByLevel) {
  EXPECT_EQ(kb::hot_spot_t::size_of_level(0), 2.5f);
  EXPECT_EQ(kb::hot_spot_t::size_of_level(1), 3.5f);
  EXPECT_EQ(kb::hot_spot_t::size_of_level(2), 5.0f);
  EXPECT_EQ(kb::hot_spot_t::size_of_level(3), 7.0f);
  EXPECT_EQ(kb::hot_spot_t::size_of_level(6), 11.5f);
  EXPECT_EQ(kb::hot_spot_t::size_of_level(-2), 0.0f + 2.5f - 3.0f);
}

TEST_F(SpotTest, HotSpotDrivesItsPulse) {
  {
    kb::hot_spot_t h({{0, 0, 2, 2}}, -1, 2, {5, 0, 5}, 3);
    h.ensure_pulse();
    h.ensure_pulse();
    h.set_group(0);
    h.set_group(0);
    h.set_group(4);
    h.set_group(-1);
    h.set_popup_flag(true);
    h.set_popup_flag(true);
    h.set_popup_flag(std::nullopt);
  }
  EXPECT_EQ(fx_.log, (std::vector<std::string>{"pulse 3 5.000000", "enable 0", "mode 7", "mode 8", "mode 0",
                                               "enable 1", "enable 0", "destroy 1"}));
}

// A pulse the table already removed is not deleted again, nor is the new
// effect that took its slot.
TEST_F(SpotTest, StaleHandlesDeleteNothing) {
  kb::effect_handle_t reused;
  {
    kb::hot_spot_t h({{0, 0, 1, 1}}, 0, 0, {}, 1);
    h.ensure_pulse();
    fx_.Expire(h.pulse());
    reused = fx_.Make();
    EXPECT_EQ(reused.slot, h.pulse().slot);
    fx_.log.clear();
  }
  EXPECT_TRUE(fx_.log.empty());
  EXPECT_TRUE(fx_.is_live(reused));
}

TEST_F(SpotTest, TrapMarkerReplacesTheEarlierOne) {
  {
    kb::trap_spot_t t({{1, 1, 2, 2}}, {1, {}}, -1, {7.5f, 0, 7.5f});
    EXPECT_EQ(t.shown, 0);
    t.make_marker();
    t.make_marker();
  }
  EXPECT_EQ(fx_.log, (std::vector<std::string>{"trap 2.500000", "destroy 1", "trap 2.500000", "destroy 1"}));
}

TEST_F(SpotTest, TableFindsSpotsApplyingToAUnit) {
  kb::spots_t spots;
  auto all = std::make_shared<kb::hot_spot_t>(std::vector<rect>{{0, 0, 3, 3}}, -1, 0, kb::vec3_t{}, 0);
  auto group0 = std::make_shared<kb::trap_spot_t>(std::vector<rect>{{2, 2, 4, 4}},
                                                  kb::stage_t::target_filter_t{0x1, {}}, -1, kb::vec3_t{});
  auto byId = std::make_shared<kb::spot_t>(std::vector<rect>{{0, 0, 10, 10}},
                                           kb::stage_t::target_filter_t{0, {7}}, -1);
  spots.add(all);
  spots.add(group0);
  spots.add(byId);
  spots.add(nullptr);
  EXPECT_EQ(spots.all().size(), 3u);

  kb::unit_t u;
  u.id = 7;
  u.group = 0;
  u.cell = {2, 2};
  EXPECT_EQ(spots.at(u).size(), 3u);
  u.cell = {3, 3};
  EXPECT_EQ(spots.at(u), (std::vector<std::shared_ptr<kb::spot_t>>{group0, byId})) << "x2 and y2 are outside";
  u.group = 1;
  u.id = 8;
  EXPECT_TRUE(spots.at(u).empty());
  u.cell = {kestrin::field::no_cell_x, 0};
  u.group = 0;
  EXPECT_TRUE(spots.at(u).empty());
}

class counting_spot_t : public kb::spot_t {
 public:
  counting_spot_t() : spot_t({}, {}, -1) {}
  void update(double dt) override { total += dt; }
  double total = 0;
};

TEST_F(SpotTest, UpdateReachesActiveSpotsOnly) {
  kb::spots_t spots;
  auto a = std::make_shared<counting_spot_t>();
  auto b = std::make_shared<counting_spot_t>();
  b->active = false;
  spots.add(a);
  spots.add(b);
  spots.update(0.5);
  EXPECT_EQ(a->total, 0.5);
  EXPECT_EQ(b->total, 0.0);
}

TEST_F(SpotTest, StageSpotKeepsAWeakBlock) {
  kb::stage_t stage;
  kb::stage_t::add_element add(stage, 1);
  std::string bytes = testkit::TaggedFromText("[[4, 0, [3], [[1, 1, 2, 2]]], [103]]");
  kb::stage_t::load_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                          [&](const kestrin::deserialize::value_t& e) { add(e); });
  ASSERT_EQ(stage.spot_blocks.size(), 1u);
  auto block = stage.spot_blocks.begin()->block;
  kb::stage_spot_t s(block);
  EXPECT_EQ(s.block(), block);
  EXPECT_EQ(s.area, (std::vector<rect>{{1, 1, 3, 3}}));
  EXPECT_EQ(s.group, -1);
  kb::unit_t u;
  u.id = 3;
  u.cell = {2, 2};
  EXPECT_TRUE(s.applies_to(u));
  stage.spot_blocks.clear();
  block.reset();
  EXPECT_EQ(s.block(), nullptr);
}

}  // namespace
