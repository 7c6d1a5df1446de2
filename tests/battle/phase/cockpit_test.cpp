// The cockpit state applied to the battle: the empty record against every
// drawer it sets, panels sharing a parameter brought to one start value, the
// cursor kept in the grid, the preview model replaced at each apply (and left
// out, logged, when its look cannot be made), and the cockpit-hide event.

#include "battle/phase/cockpit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "battle/phase/event_kinds.h"
#include "battle/system/grid.h"
#include "battle/system/unit_body.h"
#include "tests/battle/phase/PhaseFixture.h"
#include "tests/battle/system/RecordingBody.h"

namespace {

using namespace phase_fixture;
using kestrin::field::grid_2;

// A drawer whose animation clock the test sets and that notes its builds and its banner closing.
class clock_drawer_t : public kb::drawer_t {
 public:
  using drawer_t::drawer_t;
  // The base build still runs, so counting the call does not change what the drawer does.
  void rebuild() override {
    drawer_t::rebuild();
    ++builds;
  }
  double anime_clock() const override { return clock; }
  // Counts the call without passing it to the base, so a test sees whether the banners were told
  // to close.
  void close_all() override { ++closed; }
  void set_text(const std::string& t) override { text = t; }
  double clock = 0.0;
  int builds = 0;
  int closed = 0;
  // Starts non-empty, so a caption that was set to "" differs from one never touched.
  std::string text = "before";
};

// A body that stands where it is put.
class still_body_t : public kb::puppet_t {
 public:
  kb::vec3_t attachment_point(int32_t) override { return position; }
};

// A body the preview services make, or a failure.
class preview_services_t : public battle_test::recording_body_services_t {
 public:
  // The failure comes before the request is noted, so a failed look leaves `asked` unchanged. A
  // success hands out a newly made body, which lets a test tell a replaced model from a kept one
  // by its pointer.
  std::shared_ptr<kb::puppet_t> make_preview(const kb::preview_request_t& request) override {
    if (fail) throw std::runtime_error("no look " + request.model);
    asked.push_back(request);
    return std::make_shared<still_body_t>();
  }
  bool fail = false;
  std::vector<kb::preview_request_t> asked;
};

class Cockpit : public PhaseFixture {
 protected:
  void SetUp() override {
    PhaseFixture::SetUp();
    // The grid is shared by the whole program, so its old value is copied before the size changes
    // and put back in TearDown. Otherwise later tests would run on this size.
    saved_grid_ = kestrin::field::battle_grid();
    // With 10 by 8 cells the valid columns are 0 to 9 and the valid rows 0 to 7, which is where
    // the edge cells expected by the cursor test come from.
    kestrin::field::battle_grid().width = 10;
    kestrin::field::battle_grid().height = 8;
    // Every drawer the cockpit sets, shown to begin with, so that hiding shows.
    for (auto& p : battle->grid_panels) p = Clock();
    for (auto& image : battle->grid_images) image = Clock();
    battle->height_drawer = Clock();
    battle->small_status = Clock();
    battle->grid_lines = Clock();
    battle->comment = Clock();
    battle->modeless = Clock();
    battle->captions[0] = Clock();
    kb::set_unit_body_services(&services_);
  }
  // The services pointer aims at a member of this fixture, so it is taken out before the fixture
  // is destroyed.
  void TearDown() override {
    kb::set_unit_body_services(nullptr);
    kestrin::field::battle_grid() = saved_grid_;
    PhaseFixture::TearDown();
  }
  static std::shared_ptr<clock_drawer_t> Clock() {
    auto d = std::make_shared<clock_drawer_t>(kb::drawer_args_t{kb::drawer_kind_t::grid_panel});
    d->visible = true;
    return d;
  }
  // The cast is unchecked, so this may be used just for drawers that SetUp made with Clock(), such
  // as the grid panels, `modeless` and `captions[0]`. The range, second area and cursor drawers
  // are reached through `battle` instead.
  clock_drawer_t& D(const std::shared_ptr<kb::drawer_t>& d) { return static_cast<clock_drawer_t&>(*d); }
  // Takes the scheme from the board, so a test that uses it does not depend on a particular
  // scheme.
  kb::cockpit_state_t Empty() { return kb::cockpit_state_t(battle->board.side_scheme); }

  preview_services_t services_;

 private:
  kestrin::field::battle_grid_t saved_grid_;
};

TEST_F(Cockpit, TheEmptyRecordHidesEverythingItSets) {
  const struct {
    int32_t scheme;
    bool status;
  } cases[] = {{0, false}, {1, true}, {2, false}};
  // The previous case has hidden or emptied what is checked here, so each round shows it all again
  // before applying. Otherwise a later scheme would pass without doing anything.
  for (const auto& c : cases) {
    for (auto* d : {&battle->grid_images[0], &battle->grid_images[1], &battle->grid_images[2],
                    &battle->height_drawer, &battle->small_status, &battle->grid_lines, &battle->comment})
      (*d)->visible = true;
    battle->affinity_marks->set_shown(true);
    for (auto& p : battle->grid_panels) p->visible = true;
    battle->preview_model = std::make_shared<still_body_t>();
    // Starts opposite to the expected result where the scheme writes it: scheme 0 goes from true
    // to false and scheme 1 from false to true. Scheme 2 starts at true and must still be true
    // afterwards.
    battle->board.cockpit_shown = c.scheme != 1;
    D(battle->captions[0]).text = "reason";

    kb::apply(kb::cockpit_state_t(c.scheme), *battle);

    for (size_t i = 0; i < kb::cockpit_state_t::panel_count; ++i)
      EXPECT_FALSE(battle->grid_panels[i]->visible) << "panel " << i;
    // Index 7 lies past the panels the record covers, so the true set above must survive the
    // apply.
    EXPECT_TRUE(battle->grid_panels[7]->visible) << "the escape area is not the cockpit's";
    EXPECT_FALSE(battle->range_drawer()->visible);
    EXPECT_FALSE(battle->second_area_drawer()->visible);
    EXPECT_FALSE(battle->cursor_panel()->visible);
    EXPECT_FALSE(battle->height_drawer->visible);
    EXPECT_FALSE(battle->grid_lines->visible);
    EXPECT_FALSE(battle->comment->visible);
    EXPECT_FALSE(battle->affinity_marks->shown);
    EXPECT_EQ(battle->small_status->visible, c.status) << c.scheme;
    // Line mode is set even though the drawer itself is hidden.
    EXPECT_TRUE(battle->grid_lines->line_mode);
    EXPECT_EQ(battle->cursor_mode, 0);
    EXPECT_FALSE(battle->followed());
    EXPECT_EQ(D(battle->captions[0]).text, "");
    EXPECT_FALSE(battle->preview_model);
    // Schemes 0 and 1 set the marks; any other leaves them.
    EXPECT_EQ(battle->board.cockpit_shown, c.scheme == 1 ? true : c.scheme == 0 ? false : true) << c.scheme;
  }
}

// Panels 0 and 2 both have the parameter {1, 1} and so form a group, while panel 4 has cells but
// no parameter. The clocks differ on purpose, so that a shared start value can be told from each
// panel keeping its own.
TEST_F(Cockpit, PanelsWithOneParameterShareTheirStartValue) {
  auto state = Empty();
  state.panels[0] = {std::vector<grid_2>{{1, 1}, {2, 1}}, grid_2{1, 1}};
  state.panels[2] = {std::vector<grid_2>{{3, 3}}, grid_2{1, 1}};
  state.panels[4] = {std::vector<grid_2>{{5, 5}}, std::nullopt};
  // The seventh panel's parameter is never used.
  state.panels[6] = {std::vector<grid_2>{{6, 6}}, grid_2{1, 1}};
  D(battle->grid_panels[0]).clock = 0.3;
  D(battle->grid_panels[2]).clock = 1.25;
  // Panel 6 carries the same parameter as the group and the highest clock. If it were counted, the
  // start value of panels 0 and 2 would be 9.0 and not 1.25.
  D(battle->grid_panels[6]).clock = 9.0;
  kb::apply(state, *battle);

  // Of the clocks 0.3 and 1.25 the later one is taken for both panels, so panel 0 gives up its
  // own.
  EXPECT_EQ(battle->grid_panels[0]->anime_start, 1.25);
  EXPECT_EQ(battle->grid_panels[2]->anime_start, 1.25);
  // One apply must build a panel once, also when its start value comes from another panel in the
  // group.
  EXPECT_EQ(D(battle->grid_panels[0]).builds, 1);
  EXPECT_EQ(D(battle->grid_panels[2]).builds, 1);
  EXPECT_TRUE(battle->grid_panels[0]->has_parameter);
  EXPECT_EQ(battle->grid_panels[0]->centre, (grid_2{1, 1}));
  EXPECT_EQ(battle->grid_panels[0]->cells, (std::vector<grid_2>{{1, 1}, {2, 1}}));
  // A panel without a parameter begins its own animation again.
  EXPECT_TRUE(std::isnan(battle->grid_panels[4]->anime_start));
  EXPECT_FALSE(battle->grid_panels[4]->has_parameter);
  // Without a parameter the centre is the zero cell, so `has_parameter` is needed to tell this
  // from a real parameter of {0, 0}.
  EXPECT_EQ(battle->grid_panels[4]->centre, (grid_2{0, 0}));
  EXPECT_TRUE(std::isnan(battle->grid_panels[6]->anime_start));
  EXPECT_FALSE(battle->grid_panels[6]->has_parameter);
  for (int i : {0, 2, 4, 6}) EXPECT_TRUE(battle->grid_panels[i]->visible) << i;
  for (int i : {1, 3, 5}) EXPECT_FALSE(battle->grid_panels[i]->visible) << i;

  // Every apply raises the version and restarts, also with the same cells.
  const int32_t before = battle->grid_panels[4]->version;
  kb::apply(state, *battle);
  EXPECT_NE(battle->grid_panels[4]->version, before);
  // A panel that loses its parameter drops the flag.
  state.panels[2].parameter.reset();
  // Panel 0 now holds {1, 1} alone, since panel 6 does not count, and so it falls back to NaN like
  // a panel without a parameter.
  kb::apply(state, *battle);
  EXPECT_FALSE(battle->grid_panels[2]->has_parameter);
  EXPECT_TRUE(std::isnan(battle->grid_panels[2]->anime_start));
  EXPECT_TRUE(std::isnan(battle->grid_panels[0]->anime_start))
      << "alone in its group, it is not brought in step";
}

TEST_F(Cockpit, TheVersionSkipsZero) {
  kb::drawer_t d(kb::drawer_args_t{kb::drawer_kind_t::grid_panel});
  d.version = -1;
  // The version is -1, so the next number would be 0. That one is passed over and 1 is stored. The
  // panel has no cells, so it also ends up hidden.
  kb::apply_panel(d, {}, true);
  EXPECT_EQ(d.version, 1);
  EXPECT_FALSE(d.visible);
}

// The two coordinates are limited separately: {-5, 2} changes in x alone and becomes {0, 2}, while
// {40, 40} changes in both and becomes {9, 7}.
TEST_F(Cockpit, ACursorCellOutsideTheGridLandsOnTheEdge) {
  const struct {
    grid_2 asked;
    grid_2 got;
  } cases[] = {{{3, 4}, {3, 4}}, {{-5, 2}, {0, 2}}, {{40, 40}, {9, 7}}, {{5, -1}, {5, 0}}};
  for (const auto& c : cases) {
    auto state = Empty();
    state.cursor_cell = c.asked;
    std::vector<grid_2> updated;
    state.cursor_updater = [&](grid_2 cell) { updated.push_back(cell); };
    kb::apply(state, *battle);
    EXPECT_EQ(battle->cursor_controller->cell, c.got) << c.asked.x << "," << c.asked.y;
    // Comparing the whole list checks two things: the updater ran exactly once, and it was given
    // the limited cell rather than the one asked for.
    EXPECT_EQ(updated, std::vector<grid_2>{c.got});
  }
}

TEST_F(Cockpit, ThePreviewIsReplacedAtEachApplyAndAFailedLookIsLeftOut) {
  auto state = Empty();
  // The second and third numbers of the vector, 1.5 and 0.5, reach the request as scale and alpha.
  // The flags value 8 lets the elevation 0.75 through.
  state.preview = kb::cockpit_state_t::preview_t{"ch007", {2.0f, 1.5f, 0.5f}, 8, 0.75f, 3.5f, 2.5f, 1};
  kb::apply(state, *battle);
  ASSERT_EQ(services_.asked.size(), 1u);
  // The record holds the bare name, and the apply puts the unit folder in front of it.
  EXPECT_EQ(services_.asked[0].model, "unit\\ch007");
  EXPECT_EQ(services_.asked[0].scale, 1.5f);
  EXPECT_EQ(services_.asked[0].elevation, 0.75f);
  EXPECT_EQ(services_.asked[0].alpha, 0.5f);
  EXPECT_EQ(services_.asked[0].direction, 1);
  // Holding the first body keeps it alive, so the second one cannot be given the same address and
  // the comparison below is sound.
  const std::shared_ptr<kb::puppet_t> first = battle->preview_model;
  ASSERT_TRUE(first);

  // With the flags at 0 the record still says 0.75, but the request must carry an elevation of 0.
  state.preview->flags = 0;
  kb::apply(state, *battle);
  EXPECT_EQ(services_.asked.back().elevation, 0.0f);
  EXPECT_NE(battle->preview_model, first);

  services_.fail = true;
  // The old model must go even when no new one can be made, and the exception must end as a log
  // line without leaving the apply.
  kb::apply(state, *battle);
  EXPECT_FALSE(battle->preview_model);
  EXPECT_NE(testkit::LogText().find("error: no look unit\\ch007"), std::string::npos) << testkit::LogText();
}

TEST_F(Cockpit, TheCockpitHideEventClosesTheBannersAndEmptiesTheCockpit) {
  battle->grid_panels[0]->visible = true;
  kb::cockpit_hide_event_t e(battle);
  // A result of 0.0 means the event asks for no wait.
  EXPECT_EQ(e.execute(), 0.0);
  EXPECT_EQ(D(battle->modeless).closed, 1);
  EXPECT_FALSE(battle->grid_panels[0]->visible);
}

TEST_F(Cockpit, TheStartOfATurnCycleAppliesTheEmptyRecord) {
  battle->grid_panels[3]->visible = true;
  battle->comment->visible = true;
  // No frame is run here: setting the root is enough for the empty record to be applied.
  ASSERT_TRUE(Manager().set_root<kb::beginturn_phase_t>(kb::phase_args_t{&Manager(), kb::side_none}));
  EXPECT_FALSE(battle->grid_panels[3]->visible);
  EXPECT_FALSE(battle->comment->visible);
}

}  // namespace
