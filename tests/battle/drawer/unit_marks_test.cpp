// The unit marks: the condition icons cycling over a unit, the cockpit
// flag that hides them, the side marker beside its unit drawn only inside
// the depth range, the aura's bursts, and the marks a unit gets through the
// installed body services and drawer maker.

#include "battle/drawer/unit_marks.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/dx/GDIPLUS.h"
#include "battle/drawer/affinity_marks.h"
#include "battle/system/unit_puppet.h"
#include "tests/battle/drawer/MarksFixture.h"
#include "tests/testkit/ReferencePicture.h"

namespace {

using namespace marks_test;

constexpr double kCycle = kb::condition_drawer_t::cycle_seconds;

class UnitMarks : public MarksTest {
 protected:
  void SetUp() override {
    MarksTest::SetUp();
    // A condition's icon has the id 240 + condition: 243 for condition 3 and 257 for 17. 240
    // itself is the backing, and 212 and 213 are the two side markers. Ids left out here have no
    // picture record.
    Pictures({212, 213, 240, 243, 257});
    battle->board.cockpit_shown = true;
    battle->board.action_ended = true;
  }
  /// The icon id the mark shows after asking it in pass 1 (0: none drawn).
  static int32_t Shown(kb::condition_drawer_t& mark) {
    // Asking is not passive. wants_draw lays the mark out and moves it on to the next condition
    // when its time is up, so the tests call this after every update.
    if (!mark.wants_draw(1, 0, 0)) return 0;
    return mark.icon_record ? mark.icon_record->id : -1;
  }
};

TEST_F(UnitMarks, ConditionsTakeTurnsEveryThreeQuartersOfASecondWrappingToTheFirst) {
  auto unit = Unit({3, 3}, 1);
  Condition(*unit, 3);
  Condition(*unit, 17);
  // The cast relies on the fixture giving every unit a MarkBody.
  std::static_pointer_cast<MarkBody>(unit->body)->effect = 1.0f;  // not what the mark goes by
  kb::condition_drawer_t mark(battle, unit);
  EXPECT_FLOAT_EQ(mark.height_offset, 3.0f + kb::condition_drawer_t::head_room) << "over the body's head";
  EXPECT_EQ(Shown(mark), 243);
  // The set holds condition numbers, not icon ids.
  EXPECT_EQ(mark.shown_ids, (std::set<int32_t>{3, 17}));
  // Two half cycles show that the time adds up: 0.375 s keeps the first icon, and only at 0.75 s
  // does the mark move on.
  mark.update(kCycle / 2);
  EXPECT_EQ(Shown(mark), 243);
  mark.update(kCycle / 2);
  EXPECT_EQ(Shown(mark), 257) << "the next id after 0.75 s";
  // The search goes upwards from 17, finds nothing up to 26, starts over at 1 and stops at 3.
  mark.update(kCycle);
  EXPECT_EQ(Shown(mark), 243) << "from 26 round to 1";
  ASSERT_TRUE(mark.icon.source);
  ASSERT_TRUE(mark.backing.source) << "the backing 240 under the icon";
  const auto* icon = dynamic_cast<kestrin::image_source_t*>(mark.icon.source.get());
  ASSERT_NE(icon, nullptr);
  EXPECT_LT(icon->scale, 0.0f) << "-0.04 x the screen length of one world unit";
  // Direct3D 9 puts pixel centres on whole coordinates, so an image is moved by half a pixel to
  // match its texels to the screen.
  EXPECT_FLOAT_EQ(mark.icon.position[0], static_cast<float>(mark.pixel[0]) - 0.5f);

  // Losing the shown condition moves on at the next layout, without waiting for the timer.
  unit->conditions.remove({3});
  // The new icon starts with a whole cycle of its own, which the timer check below confirms.
  EXPECT_EQ(Shown(mark), 257);
  EXPECT_DOUBLE_EQ(mark.timer, kCycle);
}

TEST_F(UnitMarks, ASingleConditionStaysAndNoneLeavesTheMarkIdle) {
  auto unit = Unit({2, 2}, 0);
  Condition(*unit, 17);
  kb::condition_drawer_t mark(battle, unit);
  // With a single condition the search wraps round to the same id, so each finished cycle shows
  // 257 again.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Shown(mark), 257) << i;
    mark.update(kCycle);
  }
  unit->conditions.remove({17});
  EXPECT_EQ(Shown(mark), 0);
  EXPECT_EQ(mark.timer, kb::condition_drawer_t::idle);
  EXPECT_EQ(mark.current_id, 0);
  EXPECT_FALSE(mark.icon.source);

  // A condition whose icon has no picture record is left out.
  Condition(*unit, 5);
  EXPECT_EQ(Shown(mark), 0);
}

TEST_F(UnitMarks, TheShownSetIsKeptWhileAnActionIsBuilt) {
  auto unit = Unit({2, 2}, 0);
  Condition(*unit, 3);
  kb::condition_drawer_t mark(battle, unit);
  EXPECT_EQ(Shown(mark), 243);
  // While action_ended is false the mark keeps the set it last took. The unit now has 17 instead
  // of 3, yet a full cycle later 3 is still the only one to choose from.
  battle->board.action_ended = false;
  Condition(*unit, 17);
  unit->conditions.remove({3});
  mark.update(kCycle);
  EXPECT_EQ(Shown(mark), 243) << "the set of the last action's end";
  // The end of an action sets the flag again and raises the generation: every mark looks anew.
  battle->board.action_ended = true;
  ++battle->board.action_counter;
  EXPECT_EQ(Shown(mark), 257);
}

TEST_F(UnitMarks, TheCockpitFlagHidesTheMarksAndAGoneUnitOrBodyDrawsNone) {
  auto unit = Unit({2, 2}, 0);
  Condition(*unit, 3);
  kb::condition_drawer_t mark(battle, unit);
  EXPECT_EQ(Shown(mark), 243);
  EXPECT_FALSE(mark.wants_draw(0, 0, 0)) << "pass 1 only";
  EXPECT_FALSE(mark.wants_draw(1, 1, 0));
  battle->board.cockpit_shown = false;
  EXPECT_FALSE(mark.wants_draw(1, 0, 0));
  // Hiding resets the stamp, so the first request after the flag returns makes a new layout
  // instead of reusing the old one.
  EXPECT_EQ(mark.layout_stamp, 0) << "hidden: laid out anew when shown again";
  battle->board.cockpit_shown = true;
  EXPECT_EQ(Shown(mark), 243);
  mark.set_visible(false);
  EXPECT_FALSE(mark.wants_draw(1, 0, 0));
  mark.set_visible(true);

  unit->body.reset();
  EXPECT_FALSE(mark.wants_draw(1, 0, 0)) << "no body, no mark";
  // The board holds the unit as well, so both owners have to let go before the mark can find its
  // unit gone.
  battle->board.units.clear();
  unit.reset();
  EXPECT_FALSE(mark.wants_draw(1, 0, 0));
  EXPECT_EQ(mark.timer, kb::condition_drawer_t::idle);
  EXPECT_FALSE(mark.icon.source);
}

TEST_F(UnitMarks, AMoveOfTheMarkMovesItsImagesAndRaisesTheGeneration) {
  auto unit = Unit({2, 2}, 0);
  Condition(*unit, 3);
  kb::condition_drawer_t mark(battle, unit);
  ASSERT_EQ(Shown(mark), 243);
  // The generation is read after the first layout, so the difference below comes from the move
  // alone. Raising it makes other marks look at their layout again too.
  const int32_t generation = battle->board.action_counter;
  const float x = mark.icon.position[0];
  unit->body->position.x += 5.0f;
  EXPECT_EQ(Shown(mark), 243);
  EXPECT_NE(battle->board.action_counter, generation);
  EXPECT_GT(mark.icon.position[0], x);
  EXPECT_EQ(mark.icon.position[0], static_cast<float>(mark.pixel[0]) - 0.5f);
}

TEST_F(UnitMarks, TheAuraBurstsAtOnceThenEveryHalfSecond) {
  // Overriding emit catches each burst as a point in a list, so the timing can be counted without
  // starting any effect.
  class counting_aura_t : public kb::aura_drawer_t {
   public:
    using aura_drawer_t::aura_drawer_t;
    void emit(const D3DXVECTOR3& at) override { points.push_back(at); }
    std::vector<D3DXVECTOR3> points;
  };
  auto unit = Unit({1, 4}, 1);
  counting_aura_t aura(battle, unit);
  aura.update(0.016);
  ASSERT_EQ(aura.points.size(), 1u) << "the first frame";
  EXPECT_EQ(aura.points[0], unit->cell.to_world()) << "at the body";
  // After the first burst the steps add up to 0.2, 0.4 and 0.49, which is still too early, and the
  // fourth reaches 0.51 and bursts. Two steps of 0.25 then complete the next half second.
  const double steps[] = {0.2, 0.2, 0.09, 0.02, 0.25, 0.25};
  const size_t expected[] = {1, 1, 1, 2, 2, 3};
  for (size_t i = 0; i < std::size(steps); ++i) {
    aura.update(steps[i]);
    EXPECT_EQ(aura.points.size(), expected[i]) << "step " << i;
  }
  const float life = unit->life;
  // A life below 1 counts as fallen, even though it is above 0.
  unit->life = 0.9f;
  aura.update(0.5);
  EXPECT_EQ(aura.points.size(), 3u) << "a fallen unit's aura is silent";
  unit->life = life;
  aura.update(0.5);
  EXPECT_EQ(aura.points.size(), 4u) << "it bursts again once the unit lives";
  unit->body.reset();
  aura.update(0.5);
  EXPECT_EQ(aura.points.size(), 4u) << "no body, no burst";
  // The real burst starts its effects without a fault.
  kb::aura_drawer_t real(battle, unit);
  kb::start_aura_burst(unit->cell.to_world(), kb::aura_drawer_t::burst_radius);
}

TEST_F(UnitMarks, TheSideMarkerShowsTheSideAndDrawsOnlyInsideTheDepthRange) {
  auto ours = Unit({3, 3}, 0);
  auto theirs = Unit({4, 3}, 1);
  // Creating a marker must raise the drawer generation, so the value is taken before the
  // constructor runs.
  const uint32_t before = kb::drawer_generation();
  kb::group_drawer_t marker(battle, ours);
  EXPECT_NE(kb::drawer_generation(), before);
  EXPECT_FLOAT_EQ(marker.base_scale, 7.0f) << "sqrt of the camera distance";
  ASSERT_TRUE(marker.wants_draw(1, 0, 0));
  auto texture_of = [](const kestrin::image_t& image) {
    const auto* source = dynamic_cast<const kestrin::image_source_t*>(image.source.get());
    return source && source->texture ? source->texture->name() : std::string();
  };
  EXPECT_NE(texture_of(marker.image).find("mark_212"), std::string::npos);
  // Only a depth strictly between 0 and 1 is drawn. The same depth serves as the sort key, by
  // which the HUD orders its marks.
  EXPECT_GT(marker.depth, 0.0f);
  EXPECT_LT(marker.depth, 1.0f);
  EXPECT_EQ(marker.sort_key, marker.depth);
  kb::group_drawer_t other(battle, theirs);
  ASSERT_TRUE(other.wants_draw(1, 0, 0));
  EXPECT_NE(texture_of(other.image).find("mark_213"), std::string::npos);
  EXPECT_FALSE(marker.wants_draw(1, 1, 0));

  // Zooming out shrinks the marker by the square root of the distance.
  battle->camera_->current_for_write().orbit.z = 196.0f;
  ASSERT_TRUE(marker.wants_draw(1, 0, 0));
  EXPECT_FLOAT_EQ(marker.image.scale[0], 0.5f);

  // Behind the eye (along the view) or past the far plane: not drawn.
  const kb::vec3_t outside[] = {{17.5f, 70.0f, -47.5f}, {17.5f, 0.0f, 400.0f}};
  for (const kb::vec3_t& at : outside) {
    ours->body->position = at;
    EXPECT_FALSE(marker.wants_draw(1, 0, 0)) << at.z;
    EXPECT_FALSE(marker.depth > 0.0f && marker.depth < 1.0f) << at.z;
  }
  ours->body.reset();
  EXPECT_FALSE(marker.wants_draw(1, 0, 0)) << "no body";
  battle->board.units.clear();
  ours.reset();
  EXPECT_FALSE(marker.wants_draw(1, 0, 0));
  EXPECT_FALSE(marker.image.source) << "the unit gone empties the image";
}

TEST_F(UnitMarks, UnitsGetTheMarksThroughTheInstalledServicesAndTheHudDrawsThem) {
  auto unit = Unit({3, 2}, 0);
  Condition(*unit, 3);
  kb::skin_body_services_t services;
  // The services hand back a general type. The actual drawer sits inside a keeper that watches the
  // unit, which is why the checks below unwrap each one first.
  std::vector<std::shared_ptr<kestrin::virtual_t>> made = {services.make_group_drawer(*unit),
                                                           services.make_aura_drawer(*unit),
                                                           services.make_condition_drawer(*unit)};
  auto keeper = [](const std::shared_ptr<kestrin::virtual_t>& m) {
    return std::dynamic_pointer_cast<kb::auto_unit_watcher_drawer_t>(m);
  };
  ASSERT_TRUE(keeper(made[0]) && std::dynamic_pointer_cast<kb::group_drawer_t>(keeper(made[0])->drawer));
  ASSERT_TRUE(keeper(made[1]) && std::dynamic_pointer_cast<kb::aura_drawer_t>(keeper(made[1])->drawer));
  ASSERT_TRUE(keeper(made[2]) && std::dynamic_pointer_cast<kb::condition_drawer_t>(keeper(made[2])->drawer));
  EXPECT_NE(keeper(made[0])->hud_drawer(), nullptr);
  EXPECT_EQ(keeper(made[1])->hud_drawer(), nullptr) << "the aura draws nothing";
  // As runners of the board the marks are reached by the battle's own update and draw_hud, with no
  // direct call from the test.
  for (const auto& m : made) battle->board.runners.push_back(m);

  // The battle's frame updates them and its HUD asks them in depth order.
  battle->state = kb::battle_states::playing;
  battle->update(0.1);
  auto* icons = dynamic_cast<kb::condition_drawer_t*>(keeper(made[2])->drawer.get());
  // An update alone does not lay a mark out. The timer stays idle until draw_hud asks the mark for
  // the first time.
  EXPECT_DOUBLE_EQ(icons->timer, kb::condition_drawer_t::idle) << "not laid out before it is asked";
  battle->draw_hud();
  ASSERT_NE(icons->icon_record, nullptr);
  EXPECT_EQ(icons->icon_record->id, 243);

  // A unit that leaves takes its marks with it.
  for (const auto& m : made) services.detach_drawer(*m);
  battle->update(0.1);
  EXPECT_TRUE(battle->board.runners.empty());
}

TEST_F(UnitMarks, TheBattlesFrameFadesABodyOutOverHalfASecondThenLetsItGo) {
  auto body = std::make_shared<kb::fading_object_t>();
  battle->queue_fade_out(body, 0.5, 1.0f);
  // Half of the 0.5 s has passed, so alpha is 1 - 0.25 / 0.5 = 0.5, which the integer channel
  // holds as 128. The entry has to stay in the queue until the rest has run out.
  battle->update(0.25);
  EXPECT_FLOAT_EQ(body->alpha, 0.5f);
  EXPECT_EQ(body->colour_alpha, 128);
  ASSERT_EQ(battle->fade_out_queue.entries.size(), 1u);
  battle->update(0.25);
  EXPECT_EQ(body->alpha, 0.0f);
  EXPECT_EQ(body->clamped_alpha, 0.0f);
  EXPECT_EQ(body->colour_alpha, 0);
  EXPECT_TRUE(battle->fade_out_queue.empty()) << "the entry goes once its time is up";
}

}  // namespace

// ---- a headless frame ----

namespace {

/// Glyphs are rendered through GDI+ while the picture test lives.
struct marks_glyphs_t {
  marks_glyphs_t() { EXPECT_TRUE(GDIPLUS::Initialize()); }
  ~marks_glyphs_t() { ShutdownGdiplus(); }
};

class UnitMarksPicture : public MarksTest {
 protected:
  // The base set-up is skipped on purpose: the test starts the application itself through Start,
  // with a window it can draw into.
  void SetUp() override {}
  testkit::ScreenWindow screen;
};

TEST_F(UnitMarksPicture, ASideMarkerConditionIconAffinityMarkerPopupAndPipsAsKept) {
  Start(&screen);
  marks_glyphs_t glyphs;
  // The picture needs more than the other tests: the further marker ids 214 to 216 and the whole
  // run from 100 to 125, added by the loop below.
  std::vector<int32_t> ids = {212, 213, 214, 215, 216, 240, 243};
  for (int32_t id = 100; id <= 125; ++id) ids.push_back(id);
  Pictures(ids);
  battle->board.cockpit_shown = true;
  battle->board.action_ended = true;
  battle->state = kb::battle_states::playing;
  kb::skin_body_services_t services;

  auto ours = Unit({2, 3}, 0);
  Condition(*ours, 3);
  auto theirs = Unit({4, 4}, 1);
  auto marked = Unit({1, 5}, 1);
  for (const auto& unit : {ours, theirs, marked})
    battle->board.runners.push_back(services.make_group_drawer(*unit));
  battle->board.runners.push_back(services.make_condition_drawer(*ours));
  auto affinity = std::make_shared<kb::affinity_drawer_t>(battle);
  // The affinity marker stands on cell (1, 5), the cell of the unit called marked, so the picture
  // also shows how it sits with that unit's side marker.
  affinity->set_grid_position(kb::grid_position_t(0.75f, grid_2(1, 5)));
  affinity->set_factor(0.254f);
  battle->board.runners.push_back(kb::make_keeper(affinity));
  battle->add_unit_popup("Guard\n120", theirs);
  kb::spot_params_t p;
  p.battle = &battle->board;
  p.rects = {{5, 1, 6, 3}};
  p.target_mask = 0xFFFF;
  p.size = 2;
  // The spot is held in a local variable until the end of the test, so it is still alive when the
  // frame is drawn.
  auto spot = kb::make_hot_spot(p);
  spot->step_count(0);

  IDirect3DDevice9& device = *D3dapp->Device;
  device.BeginScene();
  device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff405838u, 1.0f, 0);
  {
    // The fixture ground: a lighter band under the units.
    kestrin::image_t ground =
        kestrin::make_solid_image(0, 150, static_cast<float>(kWidth), 300, 0xff587048u, false);
    ground.draw(true);
  }
  // The view is set after the flat ground band and before the HUD, whose marks are placed from
  // their positions in the world.
  View();
  battle->draw_hud();
  // The frame is read back once the HUD is drawn and compared only after the scene has ended.
  const std::vector<uint32_t> frame = testkit::ReadFrame(device);
  device.EndScene();
  EXPECT_TRUE(testkit::MatchesReference(device, frame, kWidth, kHeight, "battle_unit_marks", 24, 120));
}

}  // namespace
