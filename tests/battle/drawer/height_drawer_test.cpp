// The height display: the number a height shows, its digit pictures laid
// out from the battle image table (rebuilt only for a new version, missing
// digits left out), and the display the installed maker builds following
// the battle's cursor over a grid whose walk mesh reaches below 0.

#include "battle/drawer/height_drawer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Process.h"
#include "app/Startup.h"
#include "app/dx/D3DApplication.h"
#include "battle/drawer/drawer_bases.h"
#include "battle/system/battle_record.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/BattleGrid.h"
#include "tests/testkit/LogCapture.h"

namespace {

namespace kb = kestrin::battle;
using kestrin::field::grid_2;

/// Digit d is cut from x = 10 d of "digits"; the label and the unit mark from their own pictures.
class height_tables_t : public kb::tables_t {
 public:
  height_tables_t() {
    // The ten digit ids follow each other without a gap, so digit 7 has the id first_digit_image +
    // 7 and covers x = 70 to 80.
    for (int32_t d = 0; d < 10; ++d)
      Add(kb::height_drawer_t::first_digit_image + d, 10.0f * d, 10.0f, "digits");
    Add(kb::height_drawer_t::label_image, 0.0f, 5.0f, "dot");
    Add(kb::height_drawer_t::unit_image, 0.0f, 20.0f, "unit");
  }
  void Add(int32_t id, float left, float width, const std::string& picture) {
    kb::image_record_t r;
    r.id = id;
    r.rectangle[0] = left;
    // The table stores edges, not sizes, so the right edge is left plus width. An id that is added
    // again replaces its earlier record.
    r.rectangle[2] = left + width;
    r.rectangle[3] = 16.0f;
    r.texture = picture;
    records[id] = r;
  }
  const kb::image_record_t* image_record(int32_t id) override {
    auto it = records.find(id);
    return it == records.end() ? nullptr : &it->second;
  }
  std::map<int32_t, kb::image_record_t> records;
};

/// The digit a picture shows (-1: none), read back from its rectangle.
int HeightDigitOf(const kestrin::image_t& image) {
  // The cast gives null both for an image without a source and for a source of another kind. A
  // source without a texture also counts as showing no digit.
  auto* source = dynamic_cast<kestrin::image_source_t*>(image.source.get());
  if (!source || !source->texture) return -1;
  // Undoes the layout of height_tables_t: a left edge of 70 reads as 7. This works for digit
  // images alone, as the label and the unit mark also start at 0 and would read as digit 0.
  return static_cast<int>(source->rectangle[0] / 10.0f);
}

// Keeps one entry per image, with -1 for a missing picture, so the order and the count can be
// compared as well as the digits.
std::vector<int> HeightDigits(const std::vector<kestrin::image_t>& images) {
  std::vector<int> out;
  for (const kestrin::image_t& image : images) out.push_back(HeightDigitOf(image));
  return out;
}

float HeightX(const kestrin::image_t& image) {
  auto* source = dynamic_cast<kestrin::image_source_t*>(image.source.get());
  // NAN makes every less-than or greater-than check false, so an image without a source fails the
  // order checks below instead of slipping through as 0.
  return source ? source->position[0] : NAN;
}

TEST(HeightValue, StepsOfTwoAndAHalfOverTheLowestGround) {
  struct Case {
    float height, lowest;
    uint32_t integer, fraction;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The height over the lowest ground is divided by 2.5 and split into whole steps and hundredths:
  // 3.0 gives 1.20, and 1.0 over -1.5 gives 1.00. Below the lowest ground, or with an input that
  // is not finite, the result is 0. Finite inputs whose difference overflows a float stop at
  // 9999999.99.
  const Case cases[] = {
      {0.0f, 0.0f, 0, 0},  {2.5f, 0.0f, 1, 0},  {1.25f, 0.0f, 0, 50},   {3.0f, 0.0f, 1, 20},
      {-1.0f, 0.0f, 0, 0}, {1.0f, -1.5f, 1, 0}, {0.03125f, 0.0f, 0, 1}, {250.0f, 0.0f, 100, 0},
      {NAN, 0.0f, 0, 0},   {inf, 0.0f, 0, 0},   {1.0f, NAN, 0, 0},      {3.0e38f, -3.0e38f, 9999999, 99},
  };
  for (const Case& c : cases) {
    const kb::height_value_t v = kb::height_value(c.height, c.lowest);
    EXPECT_EQ(v.integer, c.integer) << c.height << " over " << c.lowest;
    EXPECT_EQ(v.fraction, c.fraction) << c.height << " over " << c.lowest;
  }
}

class HeightDrawer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    // Has to come before a drawer is made, because the drawer's constructor already takes its
    // widths from these records.
    kb::set_tables(&tables);
  }
  void TearDown() override {
    // The tables are a member of this fixture, so the shared pointer to them is cleared before
    // they are destroyed.
    kb::set_tables(nullptr);
    DestroyD3DApplication();
  }
  height_tables_t tables;
};

TEST_F(HeightDrawer, TheDigitsReadTheHeightAndAreRebuiltOnlyForANewVersion) {
  kb::height_drawer_t drawer({kb::drawer_kind_t::height}, nullptr);
  EXPECT_FALSE(drawer.visible);
  EXPECT_FALSE(drawer.wants_draw(1, 0, 0)) << "hidden";
  // The records are 10 wide for a digit and 5 for the label; the drawer's 8 and 4 are both 0.8 of
  // that.
  EXPECT_EQ(drawer.digit_width, 8.0f);
  EXPECT_EQ(drawer.label_width, 4.0f);
  drawer.set_visible(true);
  EXPECT_FALSE(drawer.wants_draw(0, 0, 0)) << "the screen pass only";
  EXPECT_FALSE(drawer.wants_draw(1, 1, 0));

  // This call does more than answer: it lays out the digits that the next lines read. No draw is
  // needed. A drawer that was given no height shows 0.00.
  ASSERT_TRUE(drawer.wants_draw(1, 0, 0));
  EXPECT_EQ(HeightDigits(drawer.integer_digits), std::vector<int>{0});
  EXPECT_EQ(HeightDigits(drawer.fraction_digits), (std::vector<int>{0, 0}));

  drawer.set_height(3.0f);
  ASSERT_TRUE(drawer.wants_draw(1, 0, 0));
  EXPECT_EQ(HeightDigits(drawer.integer_digits), std::vector<int>{1});
  EXPECT_EQ(HeightDigits(drawer.fraction_digits), (std::vector<int>{2, 0})) << "3.0 is 1.20 steps";

  // 27.5 / 2.5 = 11.00, which has two whole digits. Both are 1, so their order can be told by
  // position alone, as the checks below do.
  drawer.set_height(27.5f);
  drawer.wants_draw(1, 0, 0);
  ASSERT_EQ(HeightDigits(drawer.integer_digits), (std::vector<int>{1, 1}));
  // Integer digits grow to the left of the label, fraction digits run right of it.
  EXPECT_LT(HeightX(drawer.integer_digits[0]), HeightX(drawer.integer_digits[1]));
  EXPECT_LT(HeightX(drawer.integer_digits[1]), drawer.label.position[0]);
  EXPECT_GT(HeightX(drawer.fraction_digits[0]), drawer.label.position[0]);
  EXPECT_LT(HeightX(drawer.fraction_digits[0]), HeightX(drawer.fraction_digits[1]));
  EXPECT_GT(drawer.unit_mark.position[0], drawer.label.position[0]);

  // The same height keeps the version: nothing is laid out again.
  const int32_t version = drawer.version;
  drawer.set_height(27.5f);
  EXPECT_EQ(drawer.version, version);
  // Emptied by hand as a probe: if wants_draw laid the digits out again, they would come back.
  drawer.integer_digits.clear();
  drawer.wants_draw(1, 0, 0);
  EXPECT_TRUE(drawer.integer_digits.empty()) << "not rebuilt without a new version";
  // Counting up from -1 would land on 0; the next version must be 1.
  drawer.version = -1;
  drawer.set_height(1.0f);
  EXPECT_EQ(drawer.version, 1) << "the version steps over 0";
}

TEST_F(HeightDrawer, MissingRecordsLeaveTheirDigitsOutAndEverythingAtTheBasePoint) {
  // 3.0 is shown as 1.20, so the missing 2 is the first fraction digit. Its entry stays in the
  // list without a picture, and the 0 after it is still second.
  tables.records.erase(kb::height_drawer_t::first_digit_image + 2);
  kb::height_drawer_t drawer({kb::drawer_kind_t::height}, nullptr);
  drawer.set_visible(true);
  drawer.set_height(3.0f);
  ASSERT_TRUE(drawer.wants_draw(1, 0, 0));
  EXPECT_EQ(HeightDigits(drawer.fraction_digits), (std::vector<int>{-1, 0})) << "no picture for the 2";

  tables.records.clear();
  testkit::ResetLog();
  // A new drawer is needed here, since the widths are read when a drawer is made and the first one
  // still has those of the full table.
  kb::height_drawer_t bare({kb::drawer_kind_t::height}, nullptr);
  EXPECT_EQ(bare.digit_width, 0.0f);
  EXPECT_EQ(bare.label_width, 0.0f);
  bare.set_visible(true);
  bare.set_height(3.0f);
  ASSERT_TRUE(bare.wants_draw(1, 0, 0));
  EXPECT_EQ(HeightDigits(bare.integer_digits), std::vector<int>{-1});
  EXPECT_EQ(bare.label.position[0], static_cast<float>(g_screenRect.left)) << "at the base point";
  kb::draw_context_t context;
  bare.draw(context, 1, 0, 0);  // draws nothing, fails nothing
  EXPECT_EQ(testkit::LogText(), "") << "data without the display's pictures is not a fault";
}

/// A walk mesh reaching 2.5 below the ground of every cell.
class low_ground_t : public testkit::CellHeightGround {
 public:
  std::optional<kestrin::field::walk_bounds_t> load_walk_mesh(const std::string& name) override {
    // The range in x and z stays as the base class reports it; the two lines below replace the
    // lowest and highest ground.
    std::optional<kestrin::field::walk_bounds_t> b = CellHeightGround::load_walk_mesh(name);
    b->min[1] = -2.5f;
    b->max[1] = 4.0f;
    return b;
  }
};

TEST_F(HeightDrawer, TheBattlesDisplayFollowsTheCursorsCellOverTheLowestGround) {
  // The makers must be in place before the battle is created, because the battle's own height
  // display is built by them.
  kb::install_battle_drawers();
  auto* battle = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "battle_script");
  {
    testkit::BattleGrid grid({"   "}, {{0.0f, 3.0f, 1.25f}});
    auto ground = std::make_shared<low_ground_t>();
    ground->width = 3;
    ground->height = 1;
    ground->heights = {{0.0f, 3.0f, 1.25f}};
    kb::set_ground_source(ground);
    kb::set_tables(&tables);  // the grid brought its own
    // This call loads the walk mesh through the ground source set above, so the lowest ground
    // becomes -2.5. The height display measures from there.
    ASSERT_TRUE(battle->collision->initialize(kb::collision_t::initialize_t("m01", 1, 1)));
    battle->board.collision = battle->collision;
    EXPECT_EQ(battle->collision->height_bounds[0], -2.5f);
    EXPECT_EQ(battle->collision->height_bounds[1], 4.0f);

    // The battle owns the display. The pointer is good until DeleteProcess below.
    auto* display = dynamic_cast<kb::height_drawer_t*>(battle->height_drawer.get());
    ASSERT_NE(display, nullptr) << "the maker builds the height display";
    display->set_visible(true);
    kb::system_t::default_cursor_controller_updater_t updater(*battle);
    struct Step {
      grid_2 cell;
      std::vector<int> integer, fraction;
    };
    // Each value is (cell height + 2.5) / 2.5: 2.5 gives 1.00, 5.5 gives 2.20 and 3.75 gives 1.50.
    const Step steps[] = {{{0, 0}, {1}, {0, 0}}, {{1, 0}, {2}, {2, 0}}, {{2, 0}, {1}, {5, 0}}};
    for (const Step& step : steps) {
      // Moving the cursor sets the new height, and the wants_draw after it lays out the digits.
      // Reading them in between would show the cell before.
      updater.on_cursor_cell(step.cell);
      ASSERT_TRUE(display->wants_draw(1, 0, 0));
      EXPECT_EQ(HeightDigits(display->integer_digits), step.integer) << step.cell.x;
      EXPECT_EQ(HeightDigits(display->fraction_digits), step.fraction) << step.cell.x;
    }
  }
  // The updater refers to the battle, so the block above ends first. The makers and the battle
  // record are cleared once the battle is gone.
  DeleteProcess(battle);
  kb::set_battle_drawers(nullptr);
  kestrin::reset_battle_record();
}

}  // namespace
