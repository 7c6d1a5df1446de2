// The affinity markers: the signed percentage a marker lays out in its
// font, and the display that puts one over every unit the subject's skill
// could affect while shown, through the battle the installed maker built.

#include "battle/drawer/affinity_marks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/battle/drawer/MarksFixture.h"

namespace {

using namespace marks_test;

std::vector<int32_t> AffinityIds() {
  std::vector<int32_t> ids;
  for (int32_t id = 100; id <= 125; ++id) ids.push_back(id);
  return ids;
}

/// The picture ids an image list shows ("mark_<id>").
std::vector<int32_t> PictureIds(const std::vector<const kestrin::image_t*>& images) {
  std::vector<int32_t> ids;
  for (const kestrin::image_t* image : images) {
    const auto* source = dynamic_cast<const kestrin::image_source_t*>(image->source.get());
    if (!source || !source->texture) continue;
    const std::string& name = source->texture->name();
    const size_t at = name.rfind("mark_");
    if (at != std::string::npos) ids.push_back(std::stoi(name.substr(at + 5)));
  }
  return ids;
}

class Affinity : public MarksTest {
 protected:
  void SetUp() override {
    MarksTest::SetUp();
    Pictures(AffinityIds());
  }
  static std::vector<int32_t> Shown(kb::affinity_drawer_t& marker) {
    std::vector<const kestrin::image_t*> images = {&marker.sign};
    for (const auto& d : marker.digits) images.push_back(&d);
    images.push_back(&marker.percent);
    return PictureIds(images);
  }
  std::shared_ptr<kb::affinity_drawer_t> Marker(float factor) {
    auto marker = std::make_shared<kb::affinity_drawer_t>(battle);
    marker->set_grid_position(kb::grid_position_t(0.0f, grid_2(3, 3)));
    marker->set_factor(factor);
    return marker;
  }
};

TEST_F(Affinity, AMarkerShowsTheSignedPercentInTheFontOfItsSign) {
  struct marker_case_t {
    float factor;
    int32_t font;
    std::vector<int32_t> ids;  ///< sign, digits from the left, percent
  };
  const marker_case_t cases[] = {
      {0.254f, 1, {110, 102, 105, 112}},
      {-0.125f, 0, {124, 114, 115, 125}},  // rhe(12.5) = 12
      {0.0f, 1, {110, 100, 112}},
      {1.0f, 1, {110, 101, 100, 100, 112}},
  };
  for (const marker_case_t& c : cases) {
    auto marker = Marker(c.factor);
    EXPECT_EQ(marker->font, c.font) << c.factor;
    ASSERT_TRUE(marker->wants_draw(1, 0, 0)) << c.factor;
    std::vector<int32_t> shown = Shown(*marker);
    // The digit run comes most significant first; compare as shown left to right.
    std::vector<int32_t> digits(shown.begin() + 1, shown.end() - 1);
    std::vector<std::pair<float, int32_t>> placed;
    for (size_t i = 0; i < marker->digits.size(); ++i)
      placed.emplace_back(
          marker->digits[i].position[0] +
              dynamic_cast<kestrin::image_source_t*>(marker->digits[i].source.get())->position[0],
          digits[i]);
    std::sort(placed.begin(), placed.end());
    for (size_t i = 0; i < placed.size(); ++i) shown[i + 1] = placed[i].second;
    EXPECT_EQ(shown, c.ids) << c.factor;
  }
  auto marker = Marker(0.5f);
  EXPECT_FALSE(marker->wants_draw(0, 0, 0));
  EXPECT_FALSE(marker->wants_draw(1, 1, 0));
  ASSERT_TRUE(marker->wants_draw(1, 0, 0));
  const int32_t version = marker->marker_version;
  marker->set_factor(0.5f);
  EXPECT_EQ(marker->marker_version, version) << "the same factor lays out nothing again";
  marker->set_factor(-0.5f);
  EXPECT_NE(marker->marker_version, version);
  EXPECT_EQ(marker->font, 0);
}

TEST_F(Affinity, TheDisplayMarksTheUnitsTheSkillCouldAffectWhileShown) {
  tables.config[51] = 0.25f;    // the kind the attack follows
  tables.config[52] = -0.125f;  // the kind that follows the attack
  tables.config[56] = 0.004f;   // a skill of a kind not the attacker's own
  kb::skill_record_t skill;
  skill.id = 50;
  skill.attribute = 2;
  skill.target_mask = kb::affinity_display_t::other_sides | 0xFFFFu;
  tables.skills[50] = skill;
  auto attacker = Unit({1, 1}, 0);
  attacker->unit_value = 1;
  auto favoured = Unit({3, 3}, 1);
  favoured->unit_value = 1;
  std::static_pointer_cast<MarkBody>(favoured->body)->lift = 40.0f;
  std::static_pointer_cast<MarkBody>(favoured->body)->effect = 1.0f;  // not what the marker goes by
  auto resisting = Unit({4, 3}, 1);
  resisting->unit_value = 3;
  auto plain = Unit({5, 3}, 1);  // kind 0: only the 0.004, which rounds to no marker
  auto fallen = Unit({5, 5}, 1);
  fallen->unit_value = 1;
  fallen->life = 0.5f;
  auto friend_ = Unit({2, 1}, 0);
  friend_->unit_value = 1;

  auto* display = dynamic_cast<kb::affinity_display_t*>(battle->affinity_marks.get());
  ASSERT_NE(display, nullptr) << "the installed maker's display";
  display->set_subject(attacker, 50, nullptr);
  EXPECT_EQ(display->attack_kind, 2);
  EXPECT_FLOAT_EQ(display->factor_ground, 0.004f);
  EXPECT_TRUE(display->markers.empty()) << "not shown yet";

  display->set_shown(true);
  ASSERT_EQ(display->markers.size(), 2u);
  EXPECT_FLOAT_EQ(display->markers[0].lock()->factor, 0.25f);
  EXPECT_FLOAT_EQ(display->markers[1].lock()->factor, -0.12f);
  // A quarter of the way up the body.
  EXPECT_FLOAT_EQ(display->markers[0].lock()->grid_position->height - kb::grid_position_t(grid_2(3, 3)).height, 0.75f);
  // Each marker is raised on the screen by its body's lift: the favoured unit's body has one.
  ASSERT_TRUE(display->markers[0].lock()->screen_offset);
  EXPECT_FLOAT_EQ(display->markers[0].lock()->screen_offset->y, 40.0f);
  EXPECT_FALSE(display->markers[1].lock()->screen_offset) << "a body without a lift raises nothing";
  {
    const std::shared_ptr<kb::affinity_drawer_t> lifted = display->markers[0].lock();
    auto unlifted = std::make_shared<kb::affinity_drawer_t>(battle);
    unlifted->set_grid_position(kb::grid_position_t(0.75f, grid_2(3, 3)));
    unlifted->set_factor(0.25f);
    ASSERT_TRUE(lifted->wants_draw(1, 0, 0) && unlifted->wants_draw(1, 0, 0));
    ASSERT_NE(lifted->pixel[1], kb::tri_position_drawer_t::unplaced);
    EXPECT_LT(lifted->pixel[1], unlifted->pixel[1]) << "placed higher on the screen";
    EXPECT_EQ(lifted->pixel[0], unlifted->pixel[0]);
  }
  EXPECT_EQ(battle->board.runners.size(), 2u) << "in the drawer list";
  for (const auto& entry : battle->board.runners) {
    auto* keeper = dynamic_cast<kb::auto_drawer_t*>(entry.get());
    ASSERT_TRUE(keeper && keeper->hud_drawer());
    EXPECT_TRUE(keeper->hud_drawer()->wants_draw(1, 0, 0));
  }

  // Hiding removes every marker at once; showing again rebuilds them from the stored subject.
  display->set_shown(false);
  EXPECT_TRUE(battle->board.runners.empty());
  EXPECT_TRUE(display->markers.empty());
  display->set_shown(true);
  EXPECT_EQ(display->markers.size(), 2u);
  display->set_subject(attacker, 50, &tables.skills[50]);
  EXPECT_EQ(battle->board.runners.size(), 2u) << "the same subject rebuilds nothing";

  // A subject without a skill has no kind to show; a factor that is not finite shows nothing.
  display->set_subject(nullptr, 0, nullptr);
  EXPECT_TRUE(battle->board.runners.empty());
  tables.config[51] = NAN;
  kb::set_tables(&tables);  // read the tables anew
  display->set_subject(attacker, 50, nullptr);
  EXPECT_EQ(display->markers.size(), 1u) << "only the resisting unit";
}

TEST_F(Affinity, TheCursorsUnitBecomesTheSubject) {
  auto unit = Unit({2, 2}, 0);
  kb::system_t::default_cursor_controller_updater_t updater(*battle, true);
  updater.on_cursor_cell({2, 2});
  EXPECT_EQ(battle->affinity_marks->subject_unit.lock(), unit);
}

}  // namespace
