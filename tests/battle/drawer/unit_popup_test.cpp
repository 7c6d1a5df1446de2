// The popups over the units (their lines, fades, stacking and end) and the
// hot-spot pips (the count and progress as pips, the spot's centre, their
// place beside the spot), each reached through the battle as the installed
// maker makes them.

#include "battle/drawer/unit_popup.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/dx/D3DFont.h"
#include "app/dx/GDIPLUS.h"
#include "battle/drawer/affinity_marks.h"
#include "tests/battle/drawer/MarksFixture.h"
#include "tests/battle/system/RunnersTestSupport.h"

namespace {

using namespace marks_test;

/// Glyphs are rendered through GDI+ while a test lives.
struct popup_glyphs_t {
  // A failed start is reported with EXPECT because a fatal ASSERT returns early and cannot be used
  // in a constructor.
  popup_glyphs_t() { EXPECT_TRUE(GDIPLUS::Initialize()); }
  ~popup_glyphs_t() { ShutdownGdiplus(); }
};

// GDI+ starts with the fixture object, so before SetUp runs, and stops after TearDown, when the
// popups a test body made are already gone.
class Popups : public MarksTest {
 protected:
  // Makes a popup directly, without putting it on the battle's runner list, so the test ages it by
  // calling update itself. The owner is whatever the unit member holds, null unless the test set
  // it, and the place is cell (3, 3) whatever the unit's own cell.
  std::shared_ptr<kb::centering_text_drawer_t> Popup(const std::string& text) {
    kb::unit_popup_args_t args;
    args.owner = unit;
    args.text = text;
    args.position = kb::grid_position_t(grid_2(3, 3));
    return std::make_shared<kb::centering_text_drawer_t>(battle, args);
  }
  // Each line's size and text in list order, so one comparison checks the content, the order and
  // which lines are small.
  static std::vector<std::string> Texts(const kb::centering_text_drawer_t& popup) {
    std::vector<std::string> texts;
    for (const auto& line : popup.lines) texts.push_back((line.small ? "small:" : "large:") + line.text);
    return texts;
  }
  popup_glyphs_t glyphs;
  std::shared_ptr<kb::unit_t> unit = nullptr;
};

TEST(PopupText, SplitsAtTheFirstLineFeedAndFadesSlowlyThenFast) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},       {"one", {"one"}}, {"a\nb", {"a", "b"}},
      {"\nb", {"b"}}, {"a\n", {"a"}},   {"a\nb\nc", {"a", "b\nc"}}};
  // Empty parts are dropped on either side of the line feed, and a second line feed stays inside
  // the second part.
  for (const auto& [text, parts] : cases) EXPECT_EQ(kb::centering_text_drawer_t::split(text), parts) << text;
  EXPECT_DOUBLE_EQ(kb::centering_text_drawer_t::fade(0.0), 1.0);
  // The expected values follow 1 - (age / 1.5)^5: half way through, 0.5^5 = 0.03125 is lost.
  EXPECT_DOUBLE_EQ(kb::centering_text_drawer_t::fade(0.75), 0.96875);
  // Here 1.35 / 1.5 = 0.9 and 0.9^5 = 0.59049, so more than half of the fade falls in the last
  // tenth of the time.
  EXPECT_NEAR(kb::centering_text_drawer_t::fade(1.35), 0.40951, 1e-5);
  EXPECT_DOUBLE_EQ(kb::centering_text_drawer_t::fade(1.5), 0.0);
}

// A popup made at the same moment as others over neighbouring units stands above each box it would cover,
// and only then.
TEST(PopupText, APopupRisesClearOfTheBoxesOfThePopupsMadeBeforeIt) {
  using box_t = std::array<int32_t, 4>;
  // Left, top, right, bottom with y growing downward, so this box is 40 high.
  const box_t box{100, 100, 200, 140};
  const struct {
    const char* what;
    // Boxes that only touch do not count as covered: one whose bottom is 100, the top of the box,
    // asks for no lift.
    std::vector<box_t> earlier;
    // The rise as a positive number. The bottom at 140 has to reach the top of the earlier box, so
    // a top of 120 gives 20 and a top of 100 gives 40.
    int32_t lift;
  } cases[] = {
      {"no earlier popup", {}, 0},
      {"one beside it", {{210, 100, 300, 140}}, 0},
      {"one above it", {{100, 40, 200, 100}}, 0},
      {"an empty box", {{0, 0, 0, 0}}, 0},
      {"one over its lower half", {{150, 120, 250, 160}}, 20},
      {"one on the same spot", {{100, 100, 200, 140}}, 40},
      {"two stacked where it stands", {{120, 110, 180, 150}, {90, 70, 210, 110}}, 70},
      {"the second met only once lifted", {{90, 70, 210, 110}, {120, 110, 180, 150}}, 70},
  };
  // In the stacked case, clearing the top at 110 takes 30 and leaves the box at 70 to 110, right
  // on the other one, so 40 more are needed, 70 in all. The last two cases hold the same boxes in
  // opposite order and must agree.
  for (const auto& c : cases)
    EXPECT_EQ(kb::centering_text_drawer_t::lift_clear_of(box, c.earlier), c.lift) << c.what;
}

TEST_F(Popups, TwoLinesShowTheSmallOverTheLargeAndLaterTextsAppendOrRestart) {
  unit = Unit({3, 3}, 0);
  auto popup = Popup("Guard\n120");
  EXPECT_EQ(Texts(*popup), (std::vector<std::string>{"small:Guard", "large:120"}));
  ASSERT_TRUE(popup->small_font && popup->large_font);
  EXPECT_LT(popup->lines.front().height, popup->lines.back().height) << "0.6 x the size over 1 x";
  // Asking whether to draw is also what places the popup, so the pixel and the lines' x and y are
  // read only after this.
  ASSERT_TRUE(popup->wants_draw(1, 0, 0));
  // Both references are last read before the updates and added texts below change the list.
  const auto& small = popup->lines.front();
  const auto& large = popup->lines.back();
  EXPECT_EQ(large.y, small.y + small.height) << "stacked downward";
  // The block's top is the point less half the summed heights, in whole pixels.
  EXPECT_EQ(small.y, popup->pixel[1] - (small.height + large.height) / 2)
      << "centred on the point as a block";
  // Each line is centred by its own width, not by the width of the widest.
  EXPECT_EQ(large.x, popup->pixel[0] - large.width / 2);

  // Guard and 120 are now 1.0 s old, which sets them apart from the lines added next.
  popup->update(1.0);
  popup->add_text("30");
  EXPECT_EQ(Texts(*popup), (std::vector<std::string>{"small:Guard", "large:120", "large:30"}));
  EXPECT_EQ(popup->last_position[0], kb::tri_position_drawer_t::unplaced) << "placed anew at the next ask";
  // A small line is already there, so no second one appears; only the large part is appended.
  popup->add_text("Guard\n45");
  EXPECT_EQ(Texts(*popup), (std::vector<std::string>{"small:Guard", "large:120", "large:30", "large:45"}));
  EXPECT_DOUBLE_EQ(popup->lines.front().age, 0.0) << "the small line's fade restarts";

  // Each line goes 1.5 s after it came; the popup goes with its last line.
  popup->update(0.5);
  // 120 has reached 1.0 + 0.5 = 1.5 and goes. Guard came at the same time but was restarted, so it
  // stands at 0.5 like 30 and 45, and all three end together with the next 1.0.
  EXPECT_EQ(Texts(*popup), (std::vector<std::string>{"small:Guard", "large:30", "large:45"}));
  popup->update(1.0);
  EXPECT_TRUE(popup->lines.empty());
  EXPECT_TRUE(popup->expired());
  EXPECT_FALSE(popup->wants_draw(1, 0, 0));

  // A popup made with a one-line text whose later text has two parts gets a small line in front.
  auto single = Popup("7");
  EXPECT_EQ(Texts(*single), (std::vector<std::string>{"large:7"}));
  single->add_text("Heal\n8");
  EXPECT_EQ(Texts(*single), (std::vector<std::string>{"small:Heal", "large:7", "large:8"}));
  ASSERT_TRUE(single->wants_draw(1, 0, 0));
  kb::draw_context_t context;
  single->draw(context, 1, 0, 0);
  EXPECT_TRUE(context.engaged());
}

TEST_F(Popups, TheBattleAddsToTheUnitsLivePopupAndDropsItOnceEmpty) {
  // Kept in the fixture's member, though here the popups come from the battle and not from the
  // helper.
  unit = Unit({2, 4}, 1);
  auto other = Unit({4, 4}, 0);
  battle->add_unit_popup("first", unit);
  ASSERT_EQ(battle->board.runners.size(), 1u);
  auto popup = std::dynamic_pointer_cast<kb::centering_text_drawer_t>(battle->board.runners[0]);
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->popup_owner(), unit.get());
  battle->add_unit_popup("second", unit);
  battle->add_unit_popup("theirs", other);
  // An empty text adds no line to a popup that is already live, as the check of its lines further
  // down confirms.
  battle->add_unit_popup("", other);
  ASSERT_EQ(battle->board.runners.size(), 2u) << "one popup per unit";
  EXPECT_EQ(Texts(*popup), (std::vector<std::string>{"large:first", "large:second"}));
  battle->add_unit_popup("nobody", nullptr);
  EXPECT_EQ(battle->board.runners.size(), 2u);

  // The unit's popup text goes through the installed body services.
  kb::skin_body_services_t services;
  // The text must land in the popup this unit already has, second in the list, and not in a new
  // one.
  services.show_popup(*other, "third");
  auto theirs = std::dynamic_pointer_cast<kb::centering_text_drawer_t>(battle->board.runners[1]);
  ASSERT_TRUE(theirs);
  EXPECT_EQ(Texts(*theirs), (std::vector<std::string>{"large:theirs", "large:third"}));

  // Longer than the 1.5 s a line lives. The test still holds both popups, so they leave the list
  // because they expired and not because they were released.
  tick_runners(battle->board, 1.6);
  EXPECT_TRUE(battle->board.runners.empty()) << "a popup without lines leaves the list";
  battle->add_unit_popup("", unit);
  EXPECT_TRUE(battle->board.runners.empty()) << "an empty text makes no popup";
}

// ---- hot-spot pips ----

TEST(HotspotPips, ProgressMarksGainedOrLostPipsLimitedToTheCount) {
  struct pip_case_t {
    int32_t count, progress;
    std::vector<int32_t> ids;
  };
  // Gains turn pips to 215 from the front, losses turn them to 216 from the back, and the rest
  // stay 214. Progress beyond the count is cut to it, a count of zero or less gives no pips, and
  // INT32_MIN is there because its negation does not fit in an int32_t.
  const pip_case_t cases[] = {
      {3, 1, {215, 214, 214}},
      {3, -5, {216, 216, 216}},
      {3, 0, {214, 214, 214}},
      {3, -1, {214, 214, 216}},
      {2, 9, {215, 215}},
      {0, 2, {}},
      {-4, -1, {}},
      {1, INT32_MIN, {216}},
  };
  for (const pip_case_t& c : cases)
    EXPECT_EQ(kb::hotspot_count_drawer_t::pip_ids(c.count, c.progress), c.ids)
        << c.count << " " << c.progress;
}

class Pips : public MarksTest {
 protected:
  void SetUp() override {
    MarksTest::SetUp();
    // The three picture ids that pips can take.
    Pictures({214, 215, 216});
  }
  std::shared_ptr<kb::hot_spot_t> Spot(std::vector<kb::spot_rect_t> rects, int32_t capacity) {
    kb::spot_params_t p;
    p.battle = &battle->board;
    p.rects = std::move(rects);
    p.group = -1;
    p.target_mask = 0xFFFF;
    // The capacity must be at least 1, since 0 would wrap to a huge unsigned size.
    p.size = static_cast<uint32_t>(capacity - 1);  // the count to own is the size + 1
    return kb::make_hot_spot(p);
  }
};

TEST_F(Pips, ThreeCellsCentreOnTheBoundingSphereAndNoCellsGiveNoPips) {
  const std::vector<grid_2> cells = {{0, 0}, {2, 0}, {0, 2}};
  std::vector<D3DXVECTOR3> points;
  for (grid_2 c : cells) points.push_back(c.to_world());
  const auto centre = kb::cells_centre(cells);
  ASSERT_TRUE(centre);
  // The sphere's centre is the points' mean.
  EXPECT_FLOAT_EQ(centre->x, (points[0].x + points[1].x + points[2].x) / 3.0f);
  EXPECT_FLOAT_EQ(centre->z, (points[0].z + points[1].z + points[2].z) / 3.0f);
  // A single cell's centre is exactly its own world position, hence the exact comparison.
  EXPECT_EQ(*kb::cells_centre({{4, 5}}), grid_2(4, 5).to_world());
  EXPECT_FALSE(kb::cells_centre({}));

  auto empty = std::make_shared<kb::hot_spot_t>(kb::spot_params_t{});
  kb::hotspot_count_drawer_t none(battle, empty);
  EXPECT_TRUE(none.pips.empty());
  EXPECT_TRUE(none.expired()) << "a spot without cells: an empty drawer that goes";
  EXPECT_FALSE(none.wants_draw(1, 0, 0));
}

TEST_F(Pips, TheSpotRefreshesItsPipsAfterEveryStepAndTheyStandBesideIt) {
  auto spot = Spot({{2, 2, 4, 3}}, 3);
  // The spot refers to its drawer only weakly, so the lock can fail and the result is checked
  // before use.
  auto pips = std::dynamic_pointer_cast<kb::hotspot_count_drawer_t>(spot->count_drawer.lock());
  ASSERT_TRUE(pips) << "the installed maker's pips";
  ASSERT_EQ(battle->board.runners.size(), 1u);
  EXPECT_EQ(pips->pips.size(), 3u);
  EXPECT_EQ(pips->shown_progress, 0);
  spot->step_count(0);
  EXPECT_EQ(pips->shown_progress, 1);
  spot->step_count(1);
  spot->step_count(1);
  // Plain adding would give 1 - 2 = -1. The value -2 shows that the other side's gain is dropped
  // at the first opposing step and not worked off.
  EXPECT_EQ(pips->shown_progress, -2);
  // Copied before the refresh, so that a needless rebuild would show as a difference.
  const int rebuilds = pips->rebuilds;
  pips->refresh();
  EXPECT_EQ(pips->rebuilds, rebuilds) << "nothing changed, nothing rebuilt";

  ASSERT_TRUE(pips->wants_draw(1, 0, 0));
  EXPECT_FLOAT_EQ(pips->sort_key, pips->last_key);
  EXPECT_GT(pips->sort_key, 0.0f);
  const float v = kb::hotspot_count_drawer_t::spacing * static_cast<float>(g_screenScale);
  EXPECT_FLOAT_EQ(pips->pips[1].position[0] - pips->pips[0].position[0], v) << "24 k s apart, k = 1";
  EXPECT_FLOAT_EQ(pips->pips[0].position[1], pips->pips[2].position[1]);
  EXPECT_FALSE(pips->wants_draw(1, 1, 0));
  kb::draw_context_t context;
  pips->draw(context, 1, 0, 0);

  // Drawn through the battle's HUD; gone with the spot.
  battle->state = kb::battle_states::playing;
  battle->draw_hud();
  // The test's own reference goes first, so that it does not keep the drawer alive while the spot
  // ends.
  pips.reset();
  spot.reset();
  tick_runners(battle->board, 0.1);
  EXPECT_TRUE(battle->board.runners.empty());
}

// The screen pass draws higher keys first: a positioned mark's key is its depth (0 to 1), an affinity
// marker's depth - 1 within [-1, -0] and a popup's depth - 2 within [-2, -1], so markers draw over every
// mark and popups over every marker, each kind in its depth order.
TEST_F(Popups, AffinityMarkersAndPopupsSortAfterThePlainMarks) {
  auto popup = Popup("12");
  auto marker = std::make_shared<kb::affinity_drawer_t>(battle);
  // Negative and positive zero compare equal, so this checks the value and not the sign.
  EXPECT_EQ(marker->sort_key, -0.0f) << "unplaced: depth 1";
  EXPECT_EQ(popup->sort_key, -1.0f);
  const struct {
    float depth, marker, popup;
  } cases[] = {{0.0f, -1.0f, -2.0f}, {0.25f, -0.75f, -1.75f}, {1.0f, -0.0f, -1.0f}, {1.5f, -0.0f, -1.0f}};
  // The same two drawers are placed again each time, so a key must be set afresh and not added to.
  // Depth 0.25 gives 0.25 - 1 = -0.75 and 0.25 - 2 = -1.75, while 1.5 is held to 1 and gives the
  // same keys as 1.
  for (const auto& c : cases) {
    marker->place_at(D3DXVECTOR3(10.0f, 10.0f, c.depth), true);
    popup->place_at(D3DXVECTOR3(10.0f, 10.0f, c.depth), true);
    EXPECT_EQ(marker->sort_key, c.marker) << c.depth;
    EXPECT_EQ(popup->sort_key, c.popup) << c.depth;
  }
}

}  // namespace
