// The input phases: click records fed press, move and release sequences;
// grid clicks on cells; stacked input phases, where only the top one polls
// and a key held from before is no new press; the votes on the cursor and
// camera counters; deciding at the pointer's cell or by a completed grid
// click; cycling; the pad cursor's jump to the best candidate cell; the
// command menus' shift filter.
#include "battle/phase/input_phase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/Cursor.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "battle/system/grid.h"
#include "battle/system/picking.h"
#include "battle/system/unit.h"
#include "field/ViewSnapshot.h"
#include "foundation/Random.h"
#include "menu/Menu2.h"
#include "tests/battle/phase/InputFixture.h"
#include "tests/testkit/BattleGrid.h"

namespace {

using namespace phase_fixture;
using kestrin::field::grid_2;
namespace pi = kb::phase_input;

/// An any-input phase that counts its responses.
class counting_phase_t : public kb::any_input_phase_t {
 public:
  using any_input_phase_t::any_input_phase_t;
  // Answers true, as the two responses below do, and otherwise only counts, so a test can tell
  // which response a frame reached.
  bool on_decide() override {
    ++decided;
    return true;
  }
  bool on_cancel() override {
    ++cancelled;
    return true;
  }
  bool on_third() override {
    ++third;
    return true;
  }
  int decided = 0, cancelled = 0, third = 0;
};

/// A grid-input phase that keeps the cells it decided at and the directions it cycled in.
class grid_phase_t : public kb::grid_input_phase_t {
 public:
  using grid_input_phase_t::grid_input_phase_t;
  using grid_input_phase_t::on_decide;
  // Declaring this overload would hide the base's other on_decide forms; the using line above
  // keeps them callable.
  bool on_decide(grid_2 cell) override {
    decided.push_back(cell);
    return true;
  }
  // Hands back the unit it was given, so cycling reports success without needing other units on
  // the board.
  kb::cycle_result_t next_unit(const std::shared_ptr<kb::unit_t>& unit, bool backwards) override {
    cycled.push_back(backwards ? "back" : "forward");
    subjects.push_back(unit);
    return {true, unit};
  }
  std::vector<grid_2> decided;
  std::vector<std::string> cycled;
  std::vector<std::shared_ptr<kb::unit_t>> subjects;
};

/// A segment query that answers the point it is given.
class point_query_t : public kb::segment_query_t {
 public:
  // Ignores the collision and both ends of the segment, so a test chooses the picked point without
  // aiming a real ray.
  std::vector<kb::segment_hit_t> hits(kestrin::field::collision_t*, const D3DXVECTOR3&,
                                      const D3DXVECTOR3&) override {
    // An empty answer stands for a ray that strikes nothing.
    if (!answer) return {};
    return {{*answer, true}};
  }
  std::optional<D3DXVECTOR3> answer;
};

class InputPhases : public InputFixture {
 protected:
  void SetUp() override {
    InputFixture::SetUp();
    // The query is registered globally by address and belongs to this fixture, so TearDown has to
    // take it off before the fixture is destroyed.
    kb::set_segment_query(&query);
  }
  void TearDown() override {
    kb::set_segment_query(nullptr);
    grid.reset();
    InputFixture::TearDown();
  }
  // Builds the stage from rows of text, one character a cell, and points the view snapshot
  // straight down at its middle. Cells are 5 wide, so a 4 x 4 stage spans 20 x 20 with its centre
  // at (10, 10).
  void Grid(const std::vector<std::string>& rows) {
    grid = std::make_unique<testkit::BattleGrid>(rows);
    ASSERT_TRUE(battle->collision->initialize(kb::collision_t::initialize_t("m01", 1, 1)));
    battle->board.collision = battle->collision;
    auto& snap = kestrin::graphic::view_snapshot();
    snap.viewport = D3DVIEWPORT9{0, 0, 100, 100, 0, 1};
    D3DXMatrixPerspectiveFovLH(&snap.projection, 0.5f, 1.0f, 1.0f, 1000.0f);
    // Looking straight down, the up vector cannot be the y axis, because it would be parallel to
    // the line of sight; +z is used instead.
    const D3DXVECTOR3 eye(10, 50, 10), at(10, 0, 10), up(0, 0, 1);
    D3DXMatrixLookAtLH(&snap.view, &eye, &at, &up);
  }
  /// The pick lands on the cell's centre.
  void PickCell(grid_2 cell) { query.answer = kb::grid_position_t(cell).to_world(); }

  point_query_t query;
  std::unique_ptr<testkit::BattleGrid> grid;
};

// ---- click records ----

TEST_F(InputPhases, AScreenClickIsAPressAndAReleaseLessThanFourPixelsApart) {
  // One frame of input: whether the button is down, then where the pointer is.
  struct Step {
    bool down;
    float x, y;
  };
  // The distance is the straight line: 2.5 across and 2.5 down is about 3.54, still under 4. It is
  // watched during the hold too, so one frame 5 pixels away spoils the click even when the release
  // is back on the press point.
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int clicks;
  } cases[] = {
      {"released 3.9 pixels away", {{false, 100, 100}, {true, 100, 100}, {false, 103.9f, 100}}, 1},
      {"released 4 pixels away", {{false, 100, 100}, {true, 100, 100}, {false, 104, 100}}, 0},
      {"moved away and back while down",
       {{false, 100, 100}, {true, 100, 100}, {true, 100, 105}, {true, 100, 100}, {false, 100, 100}},
       0},
      {"a diagonal under 4", {{false, 10, 10}, {true, 10, 10}, {false, 12.5f, 12.5f}}, 1},
      {"held since before the record started", {{true, 50, 50}, {false, 50, 50}}, 0},
      {"two clicks", {{false, 0, 0}, {true, 0, 0}, {false, 0, 0}, {true, 0, 0}, {false, 1, 1}}, 2},
  };
  for (const Case& c : cases) {
    // A new record for each case. Its first look only learns the button's state, so most cases
    // start with the button up; the case that starts with it down therefore never sees a press.
    kb::screen_click_t click(battle, pi::click, -1);
    int clicks = 0;
    for (const Step& s : c.steps) {
      Hold(pi::click, s.down);
      Pointer(s.x, s.y);
      if (click.update_click()) ++clicks;
    }
    EXPECT_EQ(clicks, c.clicks) << c.what;
    // Leaves the button up, whatever the case's last step was.
    Hold(pi::click, false);
  }
}

TEST_F(InputPhases, AKeyReportsItsPressOnceAndARestartedRecordSeesNoEdge) {
  kb::click_t key(battle, pi::decide, 1);
  EXPECT_FALSE(key.update_click()) << "the first look only learns the state";
  Hold(pi::decide);
  EXPECT_TRUE(key.update_click());
  EXPECT_FALSE(key.update_click()) << "held is no new press";
  Hold(pi::decide, false);
  EXPECT_FALSE(key.update_click());

  Hold(pi::decide);
  // Frame 0 puts the record back to knowing nothing, so the next look takes the held key as its
  // starting state and reports no press.
  key.frame = 0;  // restarted while the key goes down
  EXPECT_FALSE(key.update_click());
  Hold(pi::decide, false);
  // This look has to see the key up; without it the next Hold would not be a change from up to
  // down.
  key.update_click();
  Hold(pi::decide);
  EXPECT_TRUE(key.update_click()) << "the next press counts again";

  // A poll with the reset option restarts every record.
  battle->input->reset(true);
  Hold(pi::decide);
  EXPECT_FALSE(key.update_click());
}

TEST_F(InputPhases, AGridClickDecidesOnlyWhenPressedAndReleasedOnOneCell) {
  Grid({"    ", "    ", "    ", "    "});
  battle->cursor_panel()->visible = false;
  kb::grid_click_t click(battle, pi::click, -1);
  Pointer(50, 50);
  // A first look with the button up, so that the press below is seen as an edge.
  click.update_click();

  // Pressed on (1, 1), released on its neighbour.
  PickCell({1, 1});
  Hold(pi::click);
  EXPECT_FALSE(click.update_click());
  EXPECT_EQ(click.press_cell, grid_2(1, 1));
  PickCell({2, 1});
  Hold(pi::click, false);
  EXPECT_FALSE(click.update_click());
  // no_press in x marks a cell that is not set: a release on another cell leaves the decided cell
  // empty.
  EXPECT_EQ(click.decided_cell.x, kb::no_press);

  // Pressed and released on (2, 1).
  click.update_click();
  // The pick still answers (2, 1) from the release above, so both the press and the release land
  // there.
  Hold(pi::click);
  click.update_click();
  Hold(pi::click, false);
  EXPECT_TRUE(click.update_click());
  EXPECT_EQ(click.decided_cell, grid_2(2, 1));
  // A reset forgets the press only. A caller can therefore still read the decided cell after the
  // record has been restarted.
  click.reset();
  EXPECT_EQ(click.decided_cell, grid_2(2, 1)) << "the decided cell outlives a reset";
  EXPECT_EQ(click.press_cell.x, kb::no_press);

  // Off the grid, or nothing picked: no press.
  query.answer = D3DXVECTOR3(-7.5f, 0, 2.5f);
  // The point at x = -7.5 lies outside the field, whose x starts at 0.
  Hold(pi::click);
  EXPECT_FALSE(click.update_click());
  EXPECT_EQ(click.frame, 0) << "a press the grid does not take abandons the click";
  query.answer.reset();
  Hold(pi::click, false);
  // The release must be looked at before the next press; otherwise that press would find the
  // button already down and prove nothing about the empty pick.
  click.update_click();
  Hold(pi::click);
  click.update_click();
  EXPECT_EQ(click.frame, 0);
}

// ---- stacking and votes ----

TEST_F(InputPhases, OnlyTheTopPhasePollsAndAKeyHeldFromBeforeIsNoNewPress) {
  auto lower = root->push<counting_phase_t>(kb::phase_args_t{&Manager(), 1});
  // A frame after each push lets the new phase take its first look while the key is up, so the
  // later press counts for it.
  Tick();
  auto upper = root->push<counting_phase_t>(kb::phase_args_t{&Manager(), 1});
  Tick();
  Hold(pi::decide);
  Tick();
  EXPECT_EQ(upper->decided, 1);
  EXPECT_EQ(lower->decided, 0) << "the lower phase does not poll";

  // The upper one goes while the key is still held: for the lower one it is no new press.
  upper->end();
  // Two frames with the key still down let the upper phase leave and the lower one poll again; its
  // first look finds the key held and takes that as the starting state.
  Tick();
  Tick();
  EXPECT_EQ(lower->decided, 0);
  Hold(pi::decide, false);
  Tick();
  Hold(pi::decide);
  Tick();
  EXPECT_EQ(lower->decided, 1);
}

TEST_F(InputPhases, TheResponsesFollowTheirOrderAndAConsumedFrameOrAStoppedBattleTakesNothing) {
  auto phase = root->push<counting_phase_t>(kb::phase_args_t{&Manager(), 1});
  Tick();
  // All three keys go down before a single Tick, so only the order of the responses decides which
  // one runs.
  Hold(pi::third);
  Hold(pi::cancel);
  Hold(pi::decide);
  Tick();
  EXPECT_EQ(phase->third, 1) << "the third key first";
  EXPECT_EQ(phase->cancelled + phase->decided, 0);

  // Release everything and let one frame see it, so the next decide is a real press that the
  // consumed flag alone holds back.
  for (int input : {pi::third, pi::cancel, pi::decide}) Hold(input, false);
  Tick();
  Hold(pi::decide);
  EXPECT_TRUE(phase->update(0.0, true, true)) << "consumed is passed through";
  EXPECT_EQ(phase->decided, 0);

  Hold(pi::decide, false);
  Tick();
  // While the battle may not update, the phase hands back the consumed value it was given and
  // drops input_ready.
  battle->may_update_now = false;
  Hold(pi::decide);
  EXPECT_FALSE(phase->update(0.0, false, true));
  EXPECT_TRUE(phase->update(0.0, true, true));
  EXPECT_FALSE(phase->input_ready);
  battle->may_update_now = true;
  // A battle that is not in the playing state takes no input either, even with updates allowed.
  battle->state = kb::battle_states::shown;
  EXPECT_FALSE(phase->update(0.0, false, true));
  battle->state = kb::battle_states::playing;
  // The decide key is still down from before the stop. This first update back only learns that, so
  // resuming does not fire a decision.
  EXPECT_FALSE(phase->update(0.0, false, true)) << "input comes back with a fresh poll";
  EXPECT_TRUE(phase->input_ready);
  EXPECT_EQ(phase->decided, 0);
}

TEST_F(InputPhases, VotesAreHeldWhileTopAndGivenBackHoweverThePhaseGoes) {
  const std::vector<int32_t> before = Counters();
  // Made outside the tree, so the test calls on_top itself and no frame changes the votes in
  // between.
  auto any = std::make_shared<counting_phase_t>(kb::phase_args_t{&Manager(), 1});
  any->side_scheme = 2;
  any->on_top(true);
  // With side scheme 2 the third count follows the first: this phase wants no cursor, so both go
  // down by one while the second goes up.
  EXPECT_EQ(Counters(), (std::vector<int32_t>{before[0] - 1, before[1] + 1, before[2] - 1}));
  any->on_top(true);
  EXPECT_EQ(Counters(), (std::vector<int32_t>{before[0] - 1, before[1] + 1, before[2] - 1}))
      << "a second call changes nothing";
  any->on_top(false);
  EXPECT_EQ(Counters(), before);

  // Side scheme 1: the zoom count gets +1 even without a cursor; 0: -1 even with one.
  any->side_scheme = 1;
  any->on_top(true);
  EXPECT_EQ(Counters()[2], before[2] + 1);
  // Ending while on top gives the votes back as well, without an on_top(false) first.
  any->on_end();
  EXPECT_EQ(Counters(), before);
  auto grid_phase = std::make_shared<grid_phase_t>(kb::phase_args_t{&Manager(), 1});
  grid_phase->side_scheme = 0;
  grid_phase->on_top(true);
  EXPECT_EQ(Counters(), (std::vector<int32_t>{before[0] + 1, before[1] + 1, before[2] - 1}));
  // This was the only owner, so the phase is destroyed here while it still holds its votes.
  grid_phase.reset();
  EXPECT_EQ(Counters(), before) << "destruction gives the votes back";

  // In the tree: removed while top.
  auto pushed = root->push<grid_phase_t>(kb::phase_args_t{&Manager(), 1});
  Tick();
  EXPECT_NE(Counters(), before);
  // The local pointer still owns the phase, so the votes come back through the removal and not
  // through the destructor.
  root->remove_child(pushed.get(), true);
  EXPECT_EQ(Counters(), before);
}

// ---- grid input ----

TEST_F(InputPhases, WithTheCursorPanelTheDecideKeyDecidesAtThePointersCell) {
  Grid({"    ", "    ", "    ", "    "});
  battle->cursor_controller->active_count = 1;
  battle->grid_cursor.active = true;
  // With the panel visible this cell is the answer, and no pick through the segment query is
  // needed.
  battle->grid_cursor.cell = {3, 2};
  auto phase = root->push<grid_phase_t>(kb::phase_args_t{&Manager(), 1});
  battle->cursor_panel()->visible = true;
  Tick();
  Hold(pi::decide);
  Tick();
  ASSERT_EQ(phase->decided.size(), 1u);
  EXPECT_EQ(phase->decided[0], grid_2(3, 2));

  // Hidden: the decide key alone does nothing; a completed grid click decides its cell.
  battle->cursor_panel()->visible = false;
  // The key is released and pressed again so that a fresh press is what the hidden panel ignores,
  // not one left from above.
  Hold(pi::decide, false);
  Tick();
  Hold(pi::decide);
  Tick();
  EXPECT_EQ(phase->decided.size(), 1u);
  Pointer(50, 50);
  // The query gives this cell for the press and for the release, which makes the click complete.
  PickCell({1, 3});
  Hold(pi::click);
  Tick();
  Hold(pi::click, false);
  Tick();
  ASSERT_EQ(phase->decided.size(), 2u);
  EXPECT_EQ(phase->decided[1], grid_2(1, 3));
  EXPECT_EQ(battle->cursor_panel()->centre, grid_2(1, 3)) << "the cursor panel goes to the decided cell";
}

TEST_F(InputPhases, TheCycleKeyGoesBackwardsWithShiftAndTheNextAndPreviousKeysTheirWay) {
  // The shift state comes from the keyboard, which needs the input application; it is created only
  // if it does not exist yet.
  if (!DIapp) {
    ASSERT_EQ(CreateDIApplication(nullptr), dinput::DI_OK);
  }
  auto phase = root->push<grid_phase_t>(kb::phase_args_t{&Manager(), 1});
  Tick();
  // Shift turns only the cycle key round: the next key goes forward even with shift held, and the
  // previous key goes back without it.
  struct Case {
    int input;
    uint8_t shift;
    const char* expect;
  } cases[] = {
      {pi::cycle, 0, "forward"},
      {pi::cycle, kb::key_left_shift, "back"},
      {pi::cycle, kb::key_right_shift, "back"},
      {pi::next, kb::key_left_shift, "forward"},
      {pi::previous, 0, "back"},
  };
  for (const Case& c : cases) {
    phase->cycled.clear();
    if (c.shift) Key(c.shift, true);
    Hold(c.input);
    Tick();
    // The release gets a frame of its own, so the next case's press is a new one even when it uses
    // the same input.
    Hold(c.input, false);
    Tick();
    ClearKeys();
    ASSERT_EQ(phase->cycled.size(), 1u) << c.expect;
    EXPECT_EQ(phase->cycled[0], c.expect);
  }
}

// ---- the pad cursor ----

class CursorView : public InputPhases {
 protected:
  void SetUp() override {
    InputPhases::SetUp();
    Grid({"        ", "        ", "        ", "        ", "        ", "        ", "        ", "        "});
    // A camera straight above (20, 20) of the 40 x 40 field, the viewport 200 x 200.
    D3dapp->Viewport = D3DVIEWPORT9{0, 0, 200, 200, 0, 1};
    // From a height of 30 with a view angle of 1.0 radian, half the visible width is 30 x
    // tan(0.5), about 16.4. World x and z from about 3.6 to 36.4 are on screen, so row 7, centred
    // at 37.5, is not.
    D3DXMatrixPerspectiveFovLH(&D3dapp->Projection, 1.0f, 1.0f, 1.0f, 1000.0f);
    const D3DXVECTOR3 eye(20, 30, 20), at(20, 0, 20), up(0, 0, 1);
    D3DXMatrixLookAtLH(&D3dapp->View, &eye, &at, &up);
    D3DXMatrixIdentity(&D3dapp->World);
    battle->camera_.emplace();
    // The auto move switch is a global setting, so its value is kept here and put back in
    // TearDown.
    saved_auto_ = g_cursorAutoMove;
    g_cursorAutoMove = 1;
    // -1 means that no pointer position has been asked for; tests check it to show that nothing
    // moved.
    g_cursorTargetX = g_cursorTargetY = -1;
    phase = root->push<grid_phase_t>(kb::phase_args_t{&Manager(), 1});
  }
  void TearDown() override {
    g_cursorAutoMove = saved_auto_;
    g_cursorTargetX = g_cursorTargetY = -1;
    InputPhases::TearDown();
  }
  // Tests the projected centre of the cell; the far edges at 200 count as outside.
  static bool OnScreen(grid_2 c) {
    D3DXVECTOR3 out;
    const D3DXVECTOR3 w = kb::grid_position_t(c).to_world();
    D3DXVec3Project(&out, &w, &D3dapp->Viewport, &D3dapp->Projection, &D3dapp->View, &D3dapp->World);
    return out.x >= 0 && out.x < 200 && out.y >= 0 && out.y < 200;
  }
  static std::pair<int, int> Projected(grid_2 c) {
    D3DXVECTOR3 out;
    const D3DXVECTOR3 w = kb::grid_position_t(c).to_world();
    D3DXVec3Project(&out, &w, &D3dapp->Viewport, &D3dapp->Projection, &D3dapp->View, &D3dapp->World);
    // Rounded to the nearest pixel, not cut off, because the expected pointer position is compared
    // exactly.
    return {static_cast<int>(std::nearbyint(out.x)), static_cast<int>(std::nearbyint(out.y))};
  }
  std::shared_ptr<kb::unit_t> Facing(int32_t facing) {
    auto u = std::make_shared<kb::pc_unit_t>();
    u->facing = facing;
    return u;
  }

  std::shared_ptr<grid_phase_t> phase;

 private:
  int saved_auto_ = 1;
};

TEST_F(CursorView, TheNearestOnScreenCellTakesThePointerWhileTheCameraRests) {
  ASSERT_TRUE(OnScreen({3, 4}));
  ASSERT_TRUE(OnScreen({5, 4}));
  ASSERT_FALSE(OnScreen({3, 7}));
  // (3, 4) is 1 from the start cell (2, 4) and (5, 4) is 3 away. The nearer one is listed second,
  // so taking the first in the list would fail.
  const std::vector<grid_2> candidates{{5, 4}, {3, 4}, {3, 7}};
  EXPECT_FALSE(kb::update_cursor_view(*phase, Facing(0), candidates, {2, 4}, false, nullptr))
      << "the pointer alone moved";
  EXPECT_EQ(std::make_pair(g_cursorTargetX, g_cursorTargetY), Projected({3, 4}));

  // Nothing to choose from: nothing moves.
  g_cursorTargetX = g_cursorTargetY = -1;
  EXPECT_FALSE(kb::update_cursor_view(*phase, Facing(0), {}, {2, 4}, false, nullptr));
  EXPECT_EQ(g_cursorTargetX, -1);

  // The pad cursor off: nothing, and true.
  g_cursorAutoMove = 0;
  EXPECT_TRUE(kb::update_cursor_view(*phase, Facing(0), candidates, {2, 4}, false, nullptr));
  EXPECT_EQ(g_cursorTargetX, -1);
}

TEST_F(CursorView, EqualDistancesGoToTheFacingThenToADraw) {
  // (3, 3) and (3, 5) are both 1 from (3, 4); facing 1 looks along +x... the reference angle
  // is facing x pi/2 - pi/2: facing 0 looks to -y, facing 2 to +y.
  const std::vector<grid_2> candidates{{3, 3}, {3, 5}};
  // The reference angle is -pi/2, straight towards (3, 3), while (3, 5) is half a turn away; the
  // smaller turn wins.
  EXPECT_FALSE(kb::update_cursor_view(*phase, Facing(0), candidates, {3, 4}, false, nullptr));
  EXPECT_EQ(std::make_pair(g_cursorTargetX, g_cursorTargetY), Projected({3, 3}));
  EXPECT_FALSE(kb::update_cursor_view(*phase, Facing(2), candidates, {3, 4}, false, nullptr));
  EXPECT_EQ(std::make_pair(g_cursorTargetX, g_cursorTargetY), Projected({3, 5}));

  // Facing 1 (+x) finds both at the same angle: the draw decides, by the program's generator.
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    GlobalRandom() = Random{seed, 362436069u, 521288629u, 88675123u};
    // The copy foretells the draw without advancing the shared generator. It matches only while
    // the tie takes exactly the first number drawn and uses it, modulo 2, as an index in list
    // order.
    Random copy = GlobalRandom();
    const grid_2 expect = candidates[copy.Next() % 2];
    kb::update_cursor_view(*phase, Facing(1), candidates, {3, 4}, false, nullptr);
    EXPECT_EQ(std::make_pair(g_cursorTargetX, g_cursorTargetY), Projected(expect)) << seed;
  }
}

TEST_F(CursorView, AUnitSweepComesFirstWhenAsked) {
  auto u = std::make_shared<kb::npc_unit_t>();
  u->set_system(&battle->board);
  // At 4 cells from (2, 4) this unit is farther than the free cell (3, 4), so only the sweep can
  // make it win.
  u->cell = {6, 4};
  auto body = std::make_shared<testkit::GridTestPuppet>(1.0f);
  const D3DXVECTOR3 at = kb::grid_position_t(u->cell).to_world();
  body->position = {at.x, at.y, at.z};
  u->body = body;
  kb::insert_unit(battle->board, u);
  const std::vector<grid_2> candidates{{3, 4}, {6, 4}};
  ASSERT_TRUE(OnScreen({6, 4}));
  kb::update_cursor_view(*phase, Facing(0), candidates, {2, 4}, true,
                         [&](const std::shared_ptr<kb::unit_t>& w) { return w == u; });
  EXPECT_EQ(std::make_pair(g_cursorTargetX, g_cursorTargetY), Projected({6, 4}));
  kb::update_cursor_view(*phase, Facing(0), candidates, {2, 4}, true,
                         [](const std::shared_ptr<kb::unit_t>&) { return false; });
  EXPECT_EQ(std::make_pair(g_cursorTargetX, g_cursorTargetY), Projected({3, 4}))
      << "no unit passes: every cell counts";
}

TEST_F(CursorView, AnOffScreenCellBringsTheCameraAndTheCursor) {
  // Only a far corner off the view.
  D3DXMatrixPerspectiveFovLH(&D3dapp->Projection, 0.2f, 1.0f, 1.0f, 1000.0f);
  // The narrower angle shows only about 3 units to each side of (20, 20), far from the corner
  // cell.
  ASSERT_FALSE(OnScreen({0, 0}));
  std::vector<grid_2> changes;
  // Starts on another cell, so the move to (0, 0) is a real change and is reported once.
  battle->cursor_controller->cell = {4, 4};
  battle->cursor_controller->on_change = [&](grid_2 c) { changes.push_back(c); };
  EXPECT_TRUE(kb::update_cursor_view(*phase, Facing(0), {{0, 0}}, {4, 4}, false, nullptr));
  // The camera is sent to look at the cell, so the pointer goes to the middle of the 200 x 200
  // viewport, where the cell will appear.
  EXPECT_EQ(g_cursorTargetX, 100);
  EXPECT_EQ(g_cursorTargetY, 100);
  const D3DXVECTOR3 centre = kb::grid_position_t(grid_2{0, 0}).to_world();
  EXPECT_EQ(battle->camera_->target().target, centre);
  EXPECT_EQ(battle->cursor_controller->cell, grid_2(0, 0));
  EXPECT_EQ(changes, std::vector<grid_2>{grid_2(0, 0)});
}

TEST_F(CursorView, WithoutAFieldCameraNothingMovesAndNothingThrows) {
  // Empties the optional camera that SetUp made; the call must then leave the pointer's target at
  // -1.
  battle->camera_.reset();
  EXPECT_FALSE(kb::update_cursor_view(*phase, Facing(0), {{3, 4}}, {2, 4}, false, nullptr));
  EXPECT_EQ(g_cursorTargetX, -1);
}

TEST_F(CursorView, AMovingCameraIsProjectedAtItsTargetAndTheCursorFollows) {
  // The camera is on its way to a look-at point: the cell is projected as it will be seen.
  battle->camera_->set_point(kb::grid_position_t(grid_2{3, 4}).to_world(), 1.0f);
  // Different addresses for the current and the target view show that a move is under way, which
  // this case depends on.
  ASSERT_NE(&battle->camera_->current(), &battle->camera_->target());
  battle->camera_->target_for_write().orbit = D3DXVECTOR3(0.0f, 1.2f, 30.0f);
  battle->camera_->target_for_write().up = D3DXVECTOR3(0, 1, 0);
  const bool moved = kb::update_cursor_view(*phase, Facing(0), {{3, 4}}, {2, 4}, false, nullptr);
  EXPECT_TRUE(moved);
  // Only checks that a position was set, since it starts at -1; the exact pixel is left open.
  EXPECT_GE(g_cursorTargetX, 0);
  EXPECT_EQ(battle->cursor_controller->cell, grid_2(3, 4));
}

TEST_F(InputPhases, GridTargetMatchesSetsTheCursorAndItsPointerFollow) {
  auto phase = root->push<grid_phase_t>(kb::phase_args_t{&Manager(), 1});
  std::vector<grid_2> changes;
  battle->cursor_controller->on_change = [&](grid_2 c) { changes.push_back(c); };
  battle->cursor_controller->cell = {2, 2};
  auto u = std::make_shared<kb::pc_unit_t>();
  u->cell = {2, 2};
  const int saved = g_cursorAutoMove;
  g_cursorAutoMove = 1;
  EXPECT_TRUE(kb::grid_target_matches(*phase, u, {2, 2}, true));
  EXPECT_EQ(changes.size(), 1u) << "forced even on the same cell";
  EXPECT_TRUE(battle->cursor_controller->repick);
  g_cursorAutoMove = 0;
  // Here there is no unit and the auto move is off: no match, no pointer follow, and the cursor
  // reports no further change.
  EXPECT_FALSE(kb::grid_target_matches(*phase, nullptr, {1, 1}, true));
  EXPECT_FALSE(battle->cursor_controller->repick);
  EXPECT_EQ(changes.size(), 1u);
  // The checks above are EXPECTs, which do not leave the test when they fail, so the global
  // setting is still put back.
  g_cursorAutoMove = saved;
}

// ---- command menus ----

TEST_F(InputPhases, TheShiftFilterRejectsEveryInputWhileInputTwoIsHeld) {
  // Built before shift goes down, yet it rejects afterwards: the filter sees the inputs as they
  // are at each call, not as they were when it was made.
  kb::on_menu_reject_shift filter(kb::held_inputs(*battle));
  const float position[2] = {0, 0}, size[2] = {100, 100};
  auto menu = menu2::make_menu(position, size, nullptr);
  ASSERT_TRUE(menu);
  EXPECT_EQ(filter(*menu, menu2::kInputDown, false, false), menu2::kInputDown);
  Hold(pi::shift);
  // -1 is the rejected answer; an accepted input comes back unchanged, as in the check before
  // shift was held.
  EXPECT_EQ(static_cast<int>(filter(*menu, menu2::kInputDown, false, false)), -1);
  EXPECT_EQ(static_cast<int>(filter(*menu, menu2::kInputDecide, true, false)), -1);
}

}  // namespace
