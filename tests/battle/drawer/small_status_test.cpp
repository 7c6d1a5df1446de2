// The small status panel: its grade texts, row colours and gauge fills;
// the layout of a unit's rows (a long name shifting every later column,
// values below 0 shown as 0, "Fly" in place of the jump pair, the
// ability hints), its placement inside the layout's corner, when it lays
// itself out again, the panel the installed maker builds, and headless
// frames of a friend's and an enemy's panel against a kept picture.

#include "battle/drawer/small_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Process.h"
#include "app/Startup.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DFont.h"
#include "app/dx/GDIPLUS.h"
#include "battle/drawer/drawer_bases.h"
#include "battle/system/battle_record.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "battle/system/unit_data.h"
#include "engine/FileTexture.h"
#include "menu/Balloon.h"
#include "menu/MenuSettings.h"
#include "tests/testkit/PanelRim.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/ReferencePicture.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace kb = kestrin::battle;

/// "格" and the numerals of 3 and 5 in CP932.
const std::string kGrade = "\x8a\x69";
const std::string kThree = "\x8e\x51";

// The suffix is the current grade minus the base grade, written with its sign and left out at
// zero: 3 and 5 give "+2", 3 and 1 give "-2", 3 and 3 give nothing. Grades 3 and 10 have a word of
// their own, while 12 and 0 have none and fall back to a space and decimal digits.
TEST(StatusGradeText, TheKanjiWordAndItsDifference) {
  struct Case {
    int32_t grade, current;
    std::string text;
  };
  const Case cases[] = {
      {3, 5, kGrade + kThree + "+2"}, {3, 3, kGrade + kThree},  {3, 1, kGrade + kThree + "-2"},
      {10, 10, kGrade + "\x8f\x45"},  {12, 12, kGrade + " 12"}, {12, 15, kGrade + " 12+3"},
      {0, 0, kGrade + " 0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kb::status_grade_text(c.grade, c.current), c.text) << c.grade << " " << c.current;
}

// The comparison is strict. 3 of 20 is 0.15 and turns orange, while 4 of 20 is exactly a fifth and
// stays white. A negative value gives a negative share, so it counts as low.
TEST(StatusRowColour, OrangeOnlyWhileTheShareIsBelowAFifth) {
  struct Case {
    float value, maximum;
    uint32_t colour;
  };
  const uint32_t orange = kb::small_status_drawer_t::low_colour, white = kb::small_status_drawer_t::white;
  // The rows with a maximum of 0 follow floating-point division: 5 / 0 is plus infinity, 0 / 0 is
  // not a number and compares false, and -5 / 0 is minus infinity, the only one of the three below
  // 0.2.
  const Case cases[] = {
      {3, 20, orange},
      {4, 20, white},
      {0, 20, orange},
      {-5, 20, orange},
      // A maximum of 0: only a ratio that holds below 0.2 turns orange.
      {5, 0, white},
      {0, 0, white},
      {-5, 0, orange},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kb::status_value_colour(c.value, c.maximum), c.colour) << c.value << "/" << c.maximum;
}

// Between 1 and the maximum the fill runs from 1 pixel up to length - 1, so a gauge that is not
// quite full can be told from a full one. For 50 of 100 on 110 pixels that is 1 + 108 * 49 / 99,
// about 54.45. Values at or above the maximum take the whole length, and values below 1 take
// nothing.
TEST(StatusGaugeFill, FullAtTheMaximumOnePixelAtOneAndNoneBelow) {
  struct Case {
    float value, maximum;
    int32_t length;
    double fill;
  };
  // The edge rows guard the divisor. A length of 2 leaves no span between the first pixel and
  // length - 1, so 1 of 2 fills exactly 1. A maximum of 0 is already reached by 5 and fills all
  // 110 pixels. With a maximum a hair above 1, the value 1 must still give one pixel and not a
  // division by zero.
  const Case cases[] = {
      {20, 20, 110, 110},
      {25, 20, 110, 110},
      {1, 100, 110, 1},
      {0.99f, 100, 110, 0},
      {-5, 100, 110, 0},
      {50, 100, 110, 1.0 + 108.0 * 49.0 / (std::nextafter(100.0, 0.0) - 1.0)},
      {1, 2, 2, 1},
      {5, 0, 110, 110},
      {1, 1.0000001f, 110, 1},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(kb::status_gauge_fill(c.value, c.maximum, c.length), c.fill)
        << c.value << "/" << c.maximum;
}

/// Glyphs are rendered through GDI+ while a test lives.
struct status_glyphs_t {
  // A constructor cannot use the ASSERT macros, which return from the function, so a failed start
  // is recorded as a non-fatal failure and the test goes on.
  status_glyphs_t() { EXPECT_TRUE(GDIPLUS::Initialize()); }
  ~status_glyphs_t() { ShutdownGdiplus(); }
};

/// Names of units and abilities, and the pictures of the headless frame.
class status_tables_t : public kb::tables_t {
 public:
  std::optional<kb::name_entry_t> name_entry(int32_t id) override {
    auto it = names.find(id);
    if (it == names.end()) return std::nullopt;
    kb::name_entry_t entry;
    entry.texts[0] = it->second.first;
    entry.texts[1] = it->second.second;
    return entry;
  }
  // The pointer goes straight into the map. Map nodes do not move, so it stays valid while other
  // ids are added; adding the same id again overwrites the record in place.
  const kb::image_record_t* image_record(int32_t id) override {
    auto it = records.find(id);
    return it == records.end() ? nullptr : &it->second;
  }
  // The rectangle is left, top, right, bottom in pixels of the picture, and the picture is named
  // without its extension.
  void AddImage(int32_t id, std::array<float, 4> rectangle, const std::string& picture) {
    kb::image_record_t r;
    r.id = id;
    std::copy(rectangle.begin(), rectangle.end(), r.rectangle);
    r.texture = picture;
    records[id] = r;
  }
  // Unit names sit at 2000 + 10 x race, so races 1, 2 and 3 find 2010, 2020 and 2030. Race 2 has
  // the long name that pushes the columns, and race 3 is used for the flying enemy.
  std::map<int32_t, std::pair<std::string, std::string>> names = {
      {2010, {"Mira", ""}},
      {2020, {"Aurelianna the Everwatchful", ""}},
      {2030, {"Bat", ""}},
      {500, {"Keen Eye", "Sees further"}},
  };
  std::map<int32_t, kb::image_record_t> records;
};

/// A unit of a race (its "btlUnit" name 2000 + 10 x race) with a flag word.
std::shared_ptr<kb::unit_t> MakeUnit(int32_t race, int32_t group, uint32_t flags = 0) {
  // The returned pointer is the only owner. A panel does not keep its unit alive, so a test must
  // hold on to the unit for as long as the panel should show it.
  auto u = std::make_shared<kb::pc_unit_t>();
  u->id = 5;
  u->group = group;
  kestrin::unitinf_t record;
  record.race = static_cast<uint32_t>(race);
  // The flag word is stored lowest byte first: byte 0 takes bits 0 to 7, byte 3 takes bits 24 to
  // 31. The bytes must be filled in before the record is assigned to the unit below.
  for (int i = 0; i < 4; ++i)
    record.bytes[kestrin::unit_fields::flags_at + i] = static_cast<uint8_t>(flags >> (8 * i));
  u->unitinf = record;
  // The numbers are picked for what the tests look at. Base 3 and effective 5 give the grade
  // suffix "+2", life 3 of 20 is below a fifth and so orange, attack 14.9 tells cutting off (14)
  // from rounding (15), and a water move of 0 brings out the grey colour.
  u->base_level = 3;
  u->effective_level = 5;
  u->life = 3.0f;
  u->max_life = 20.0f;
  u->spirit = 12.7f;
  u->max_spirit = 30.0f;
  u->attack = 14.9f;
  u->mental = 8.0f;
  u->ground_move = 4;
  u->water_move = 0;
  u->jump = 2;
  return u;
}

class SmallStatus : public ::testing::Test {
 protected:
  // The application has to run before the rest of the set-up. The screen globals are saved before
  // they are overwritten, so that TearDown can put back what it found.
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    testkit::ClearProgramFolder();
    saved_scale_ = g_screenScale;
    saved_rect_ = g_screenRect;
    // With a scale of 1.0 the text size is 20 and the column unit u is 10 pixels, which is where
    // the 110 and 160 pixel expectations further down come from.
    g_screenScale = 1.0;
    g_screenRect = win32::RECT{0, 0, 1024, 576};
    // The remembered text size is dropped once the new scale and screen are in place, and again in
    // TearDown, so that no size is carried from one test to the next.
    kb::forget_status_text_size();
    kb::set_tables(&tables);
  }
  void TearDown() override {
    // The tables are a member of this fixture and die with it, so the global pointer to them is
    // withdrawn first.
    kb::set_tables(nullptr);
    kb::forget_status_text_size();
    g_screenScale = saved_scale_;
    g_screenRect = saved_rect_;
    // Hints and cached textures are let go while the device still exists; destroying the
    // application therefore comes last.
    CBalloon::ClearList();
    kestrin::graphic::texture_cache().collect();
    DestroyD3DApplication();
  }
  /// The first text item that reads the text.
  static const kb::small_status_drawer_t::text_item_t* Find(const kb::small_status_drawer_t& panel,
                                                            const std::string& text) {
    // The first match wins when a text occurs twice, and nullptr means it is not on the panel. The
    // pointer leads into panel.texts, so look the text up again after a new layout instead of
    // keeping it.
    for (const auto& item : panel.texts)
      if (item.text == text) return &item;
    return nullptr;
  }
  // As members, the glyph renderer and the tables are built before SetUp and destroyed after
  // TearDown, so both outlast the application.
  status_glyphs_t glyphs;
  status_tables_t tables;
  // TearDown runs even when SetUp stops at its first assertion, so the saved values need a defined
  // start.
  double saved_scale_ = 1.0;
  win32::RECT saved_rect_{};
};

TEST_F(SmallStatus, ALowLifeRowIsOrangeAndEveryValueIsShownWhole) {
  // The second argument is the owning battle. With nullptr the panel still lays itself out and
  // answers wants_draw, so these tests need no battle.
  kb::small_status_drawer_t panel({kb::drawer_kind_t::small_status}, nullptr);
  auto unit = MakeUnit(1, 0);
  // A negative spirit checks two paths at once: the share of -5 in 30 makes the row orange, while
  // the printed number is held at 0.
  unit->spirit = -5.0f;
  panel.set_status_unit(unit);
  // The texts and images are filled in by the layout, which wants_draw runs when built is false.
  // Reading them before this call would find nothing.
  ASSERT_TRUE(panel.wants_draw(1, 0, 0));

  ASSERT_NE(Find(panel, "Mira"), nullptr);
  EXPECT_EQ(Find(panel, "Mira")->colour, kb::small_status_drawer_t::name_colour);
  ASSERT_NE(Find(panel, kGrade + kThree + "+2"), nullptr);
  ASSERT_NE(Find(panel, "Life"), nullptr);
  EXPECT_EQ(Find(panel, "Life")->colour, kb::small_status_drawer_t::low_colour);
  EXPECT_EQ(Find(panel, "3")->colour, kb::small_status_drawer_t::low_colour);
  EXPECT_EQ(Find(panel, "20")->colour, kb::small_status_drawer_t::low_colour);
  EXPECT_EQ(Find(panel, "Spirit")->colour, kb::small_status_drawer_t::low_colour) << "-5 of 30";
  EXPECT_NE(Find(panel, "0"), nullptr) << "spirit -5 shows 0";
  EXPECT_NE(Find(panel, "14"), nullptr) << "attack 14.9 shows 14";
  EXPECT_EQ(Find(panel, "Attack")->colour, kb::small_status_drawer_t::white);
  // Water 0 is grey, the jump pair is there for a unit that does not fly.
  ASSERT_NE(Find(panel, "W"), nullptr);
  EXPECT_EQ(Find(panel, "W")->colour, kb::small_status_drawer_t::zero_colour);
  EXPECT_NE(Find(panel, "J"), nullptr);
  EXPECT_EQ(Find(panel, "Fly"), nullptr);

  // Four of twenty: the life row turns white at the next layout.
  unit->life = 4.0f;
  // Clearing built makes the next wants_draw lay the panel out again and read the new life. Every
  // pointer from Find taken before this is stale afterwards.
  panel.built = false;
  ASSERT_TRUE(panel.wants_draw(1, 0, 0));
  EXPECT_EQ(Find(panel, "Life")->colour, kb::small_status_drawer_t::white);
  EXPECT_EQ(Find(panel, "4")->colour, kb::small_status_drawer_t::white);
}

TEST_F(SmallStatus, AFlyingEnemyShowsFlyAndNoGradeAndTheHintsOfItsAbilities) {
  kb::small_status_drawer_t panel({kb::drawer_kind_t::small_status}, nullptr);
  // Group 1 makes the unit an enemy, which takes away the grade and both figures. The flying flag
  // independently swaps the jump pair for "Fly".
  auto bat = MakeUnit(3, 1, kestrin::unit_fields::flying_flag);
  kb::ability_record_t keen, unnamed;
  keen.words[0] = 500;
  unnamed.words[0] = 501;
  bat->traits = {{keen, false}, {unnamed, false}};
  panel.set_status_unit(bat);
  ASSERT_TRUE(panel.wants_draw(1, 0, 0));
  EXPECT_NE(Find(panel, "Fly"), nullptr);
  EXPECT_EQ(Find(panel, "J"), nullptr);
  for (const auto& item : panel.texts) EXPECT_EQ(item.text.find(kGrade), std::string::npos) << "no grade";
  ASSERT_NE(Find(panel, "Special"), nullptr);
  ASSERT_NE(Find(panel, "Keen Eye"), nullptr);
  ASSERT_NE(Find(panel, "???"), nullptr) << "an ability without a name";
  EXPECT_EQ(Find(panel, "Keen Eye")->y, Find(panel, "Special")->y) << "the first on the Special row";
  EXPECT_GT(Find(panel, "???")->y, Find(panel, "Keen Eye")->y);
  ASSERT_EQ(panel.hints.items.size(), 1u) << "only a named ability gets a hint";
  const auto& hint = *panel.hints.items.front();
  EXPECT_EQ(hint.text, "Sees further");
  // The hint area starts 15 pixels left of the text inset of 16, so one pixel inside the panel's
  // left edge, and is as wide as size[0] rounded to a whole pixel.
  EXPECT_EQ(hint.area.left, panel.placed[0] + 16 - 15);
  EXPECT_EQ(hint.area.right - hint.area.left, static_cast<int32_t>(std::nearbyint(panel.size[0])));
  EXPECT_EQ(hint.area.bottom - hint.area.top, 19);
  EXPECT_TRUE(panel.figure_222.digits.empty()) << "no figures for an enemy";
  EXPECT_TRUE(panel.figure_223.digits.empty());
}

TEST_F(SmallStatus, ALongNameShiftsEveryLaterColumnByTheSameOffset) {
  kb::small_status_drawer_t short_panel({kb::drawer_kind_t::small_status}, nullptr);
  kb::small_status_drawer_t long_panel({kb::drawer_kind_t::small_status}, nullptr);
  short_panel.set_position(100.0f, 50.0f);
  long_panel.set_position(100.0f, 50.0f);
  // Both units are kept in named variables because the panels do not own them. A temporary passed
  // to set_status_unit would be gone before the layout.
  const auto short_unit = MakeUnit(1, 0), long_unit = MakeUnit(2, 0);
  short_panel.set_status_unit(short_unit);
  long_panel.set_status_unit(long_unit);
  ASSERT_TRUE(short_panel.wants_draw(1, 0, 0));
  ASSERT_TRUE(long_panel.wants_draw(1, 0, 0));
  // The loops below pair the two panels' items by index, which only works when both lists are
  // equally long. The units differ in name alone, so they are.
  ASSERT_EQ(short_panel.texts.size(), long_panel.texts.size());
  const std::string grade = kGrade + kThree + "+2";
  const std::string long_name = "Aurelianna the Everwatchful";
  ASSERT_NE(Find(long_panel, long_name), nullptr);
  ASSERT_NE(Find(long_panel, grade), nullptr);
  // The grade ends at W1 = 2u + wn + u + wg past the corner, and every later column moves by
  // o = W1 - 16u (u = 10 at text size 20); the short name's columns stay at o = 0.
  win32::SIZE wg{0, 0};
  // The width is measured with the panel's own font, since the grade's right end is its x plus
  // this width. Subtracting the panel's x of 100 and 16u = 160 leaves the offset.
  long_panel.styles.front().font->MeasureText(&wg, grade.data(), grade.data() + grade.size());
  const int32_t o = Find(long_panel, grade)->x + wg.cx - 100 - 160;
  // Without a real shift the comparisons below would hold for two identical panels and prove
  // nothing.
  EXPECT_GT(o, 0);
  EXPECT_EQ(Find(short_panel, grade)->x + wg.cx, 100 + 160) << "the short row's grade ends at 16u";
  for (size_t i = 2; i < short_panel.texts.size(); ++i)
    EXPECT_EQ(long_panel.texts[i].x - short_panel.texts[i].x, o) << long_panel.texts[i].text;
  const int32_t shift = o;
  // The gauges follow the columns.
  ASSERT_EQ(short_panel.images.size(), long_panel.images.size());
  // Right edges are compared because the gauges are anchored there.
  for (size_t i = 0; i < short_panel.images.size(); ++i) {
    auto* a = dynamic_cast<kestrin::solid_source_t*>(short_panel.images[i].source.get());
    auto* b = dynamic_cast<kestrin::solid_source_t*>(long_panel.images[i].source.get());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->right - a->right, static_cast<float>(shift)) << i;
  }
}

TEST_F(SmallStatus, TheGaugesAreShadowTrackAndAFillAnchoredRight) {
  kb::small_status_drawer_t panel({kb::drawer_kind_t::small_status}, nullptr);
  auto unit = MakeUnit(1, 0);
  unit->life = 20.0f;
  // A spirit of 0.5 is below 1, so its fill length is 0 and no image is made for it. That leaves
  // three images for life and two for spirit, five in all.
  unit->spirit = 0.5f;
  panel.set_position(0.0f, 0.0f);
  panel.set_status_unit(unit);
  ASSERT_TRUE(panel.wants_draw(1, 0, 0));
  // Life: shadow, track and a full fill; spirit below 1: shadow and track only.
  ASSERT_EQ(panel.images.size(), 5u);
  auto rect = [&](size_t i) {
    auto* s = dynamic_cast<kestrin::solid_source_t*>(panel.images[i].source.get());
    EXPECT_NE(s, nullptr);
    return std::array<float, 5>{s->left, s->top, s->right, s->bottom,
                                static_cast<float>(s->colour >> 8 & 0xffff)};
  };
  // The images are listed in drawing order, so the shadow lies under the track and the track under
  // the fill. With the right edge at 160 and a width of 110, the track starts at 50.
  const auto shadow = rect(0), track = rect(1), fill = rect(2);
  EXPECT_EQ(track[2] - track[0], 110.0f) << "11u";
  EXPECT_EQ(track[2], 160.0f) << "16u";
  EXPECT_EQ(shadow[0], track[0] + 1);
  EXPECT_EQ(shadow[1], track[1] + 1);
  EXPECT_EQ(track[3] - track[1], 4.0f);
  EXPECT_EQ(fill[0], track[0]);
  EXPECT_EQ(fill[2], track[2]);
  EXPECT_EQ(panel.images[2].source
                ? dynamic_cast<kestrin::solid_source_t*>(panel.images[2].source.get())->colour
                : 0u,
            kb::small_status_drawer_t::life_gauge_colour);

  // One of a hundred: one pixel at the right end.
  unit->life = 1.0f;
  unit->max_life = 100.0f;
  panel.built = false;
  ASSERT_TRUE(panel.wants_draw(1, 0, 0));
  const auto one = rect(2);
  EXPECT_EQ(one[2] - one[0], 1.0f);
  EXPECT_EQ(one[2], 160.0f);
}

TEST_F(SmallStatus, WithoutAPlaceThePanelEndsTwentyPixelsInsideTheLayoutsCorner) {
  // The rectangle does not start at 0, so the test tells its right and bottom edges from its width
  // and height: the panel must end at 960 - 20 = 940, not at 896 - 20 = 876.
  g_screenRect = win32::RECT{64, 32, 960, 544};
  kb::small_status_drawer_t panel({kb::drawer_kind_t::small_status}, nullptr);
  EXPECT_EQ(panel.panel_size(), std::make_pair(0.0f, 0.0f)) << "no unit";
  EXPECT_FALSE(panel.wants_draw(1, 0, 0));
  const auto unit = MakeUnit(1, 0);
  panel.set_status_unit(unit);
  // Asking for the size lays the panel out as well, without any wants_draw, so placed is already
  // valid in the lines below.
  const auto [w, h] = panel.panel_size();
  EXPECT_GT(w, 0.0f);
  EXPECT_GT(h, 0.0f);
  EXPECT_EQ(panel.placed[0] + w, 960.0f - 20.0f);
  EXPECT_EQ(panel.placed[1] + h, 544.0f - 20.0f);
  EXPECT_EQ(panel.frame_placement.offsetX, panel.placed[0] + 16.0f);
  EXPECT_EQ(panel.frame_placement.offsetY, panel.placed[1] + 16.0f);
  // A kept place moves it there.
  panel.set_position(100.4f, 40.6f);
  EXPECT_FALSE(panel.built);
  panel.panel_size();
  EXPECT_EQ(panel.placed[0], 100);
  EXPECT_EQ(panel.placed[1], 41);
}

TEST_F(SmallStatus, ItLaysItselfOutAgainOnlyWhenSomethingItShowsChanged) {
  kb::small_status_drawer_t panel({kb::drawer_kind_t::small_status}, nullptr);
  auto unit = MakeUnit(1, 0);
  panel.set_status_unit(unit);
  ASSERT_TRUE(panel.wants_draw(1, 0, 0));
  EXPECT_TRUE(panel.built);
  // A refused pass leaves the layout alone: the panel draws for the arguments 1, 0, 0, and another
  // pass or a non-zero second argument gets false.
  EXPECT_FALSE(panel.wants_draw(2, 0, 0)) << "only pass 1";
  EXPECT_FALSE(panel.wants_draw(1, 1, 0));
  panel.set_status_unit(unit);
  EXPECT_TRUE(panel.built) << "the same unit";
  // 1.0 is the value a new panel starts with, so setting it changes nothing and must not cost a
  // new layout.
  panel.set_frame_value(1.0f);
  EXPECT_TRUE(panel.built) << "the same frame value";
  panel.set_frame_value(0.9f);
  EXPECT_FALSE(panel.built);
  ASSERT_TRUE(panel.wants_draw(1, 0, 0));
  EXPECT_EQ(panel.frame->scale, 0.9f);
  // Hiding is noticed at the next wants_draw, which returns false and drops the layout, so the
  // panel is built afresh when it is shown again.
  panel.set_visible(false);
  EXPECT_FALSE(panel.wants_draw(1, 0, 0));
  EXPECT_FALSE(panel.built) << "hidden";
  panel.set_visible(true);
  ASSERT_TRUE(panel.wants_draw(1, 0, 0));
  // This releases the last owner. The panel notices on its own at the next wants_draw and must not
  // go on showing the old rows.
  unit.reset();
  EXPECT_FALSE(panel.wants_draw(1, 0, 0)) << "the unit is gone";
  EXPECT_FALSE(panel.built);
}

TEST_F(SmallStatus, TheInstalledMakerBuildsTheBattlesPanel) {
  // The makers have to be installed before the battle is created, because small_status is already
  // expected to be there right after CreateProcess.
  kb::install_battle_drawers();
  auto* battle = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "battle_script");
  auto* panel = dynamic_cast<kb::small_status_drawer_t*>(battle->small_status.get());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->owner, battle);
  // The battle goes first, then the makers and the battle record are cleared, so that no later
  // test inherits them.
  DeleteProcess(battle);
  kb::set_battle_drawers(nullptr);
  kestrin::reset_battle_record();
}

// ---- headless frames ----

/// A frame piece of the side's colour (64 × 64, so the frame reaches 32 pixels past its content, beyond
/// the panel's outer texts, which stand 16 pixels past it): a dim fill, and a rim on the outer pixels of
/// the edges and corners.
uint32_t FramePixel(uint32_t piece, uint32_t colour, uint32_t x, uint32_t y) {
  // Each colour channel is quartered, and the mask removes the bits that slid over from the
  // channel above. The friend's 0x3080ff becomes 0x0c203f under an alpha of 0xe0.
  if (piece == 0) return 0xe0000000u | ((colour >> 2) & 0x3f3f3fu);
  const bool across = x < 2 || x >= 62, down = y < 2 || y >= 62;
  // Piece 1 has its rim on the left and right, piece 2 on the top and bottom, and piece 3, the
  // corners, on all four sides. The rest of these pieces is transparent.
  const bool rim = piece == 1 ? across : piece == 2 ? down : across || down;
  return rim ? (0xff000000u | colour) : 0u;
}


/// Seven-segment digits 12 × 16 in a row of ten.
uint32_t StatusDigitPixel(uint32_t x, uint32_t y) {
  static const uint8_t segments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
  // The column picks the digit and the place inside its cell: x = 30 is digit 2, column 6. Columns
  // 0 and 9 to 11 are never inked, which keeps neighbouring digits apart.
  const uint32_t digit = x / 12, cx = x % 12;
  const uint8_t on = segments[digit % 10];
  auto lit = [&](int segment) { return (on >> segment) & 1; };
  const bool left = cx >= 1 && cx <= 2, right = cx >= 7 && cx <= 8, across = cx >= 1 && cx <= 8;
  bool ink = false;
  // The horizontal bars assign ink, and the upright strokes below are then or-ed in, so a stroke
  // cannot erase a bar it crosses. Rows 7 and 8 belong to both the upper and the lower half.
  if (y <= 1) ink = across && lit(0);
  if (y >= 7 && y <= 8) ink = across && lit(6);
  if (y >= 14) ink = across && lit(3);
  if (y <= 8) ink = ink || (right && lit(1)) || (left && lit(5));
  if (y >= 7) ink = ink || (right && lit(2)) || (left && lit(4));
  return ink ? 0xffffe080u : 0u;
}

/// The tables of the picture: short row labels as a data set may give them.
class status_picture_tables_t : public status_tables_t {
 public:
  std::optional<std::string> text_entry(int32_t id) override {
    switch (id) {
      case 75:
        return "HP";
      case 76:
        return "SP";
      case 77:
        return "Atk";
      case 78:
        return "Mnd";
      case 87:
        return "Skill";
      default:
        return std::nullopt;
    }
  }
};

TEST(SmallStatusPicture, AFriendsAndAnEnemysPanelAsKept) {
  // The window is declared first and so destroyed last, after everything that draws into it.
  testkit::ScreenWindow screen;
  constexpr uint32_t kWidth = 640, kHeight = 360;
  ASSERT_TRUE(testkit::StartDrawingApplication(screen, kWidth, kHeight));
  status_glyphs_t glyphs;
  IDirect3DDevice9& device = *D3dapp->Device;
  const double saved_scale = g_screenScale;
  const win32::RECT saved_rect = g_screenRect;
  // This test stands outside the fixture and changes one more global, the menu's screen area, so
  // it saves and restores all three itself.
  const win32::RECT saved_area = GetMenuSettings().screenArea;
  g_screenScale = 1.0;
  g_screenRect = win32::RECT{0, 0, 640, 360};
  GetMenuSettings().screenArea = win32::RECT{0, 0, 640, 360};
  kb::forget_status_text_size();
  testkit::ClearProgramFolder();
  const std::filesystem::path bmp = testkit::ProgramFolder() / "bmp";
  const std::pair<const char*, uint32_t> sides[] = {{"friend", 0x3080ffu}, {"enemy", 0xff4040u}};
  // Two sides by four pieces make eight files, "frame0_friend.png" to "frame3_enemy.png". They are
  // written after the program folder was cleared and before a panel asks for them.
  for (const auto& [side, colour] : sides)
    for (uint32_t piece = 0; piece < 4; ++piece)
      testkit::WritePicture(bmp / ("frame" + std::to_string(piece) + "_" + side + ".png"), device, 64, 64,
                            testkit::PixelFunction([piece, c = colour](uint32_t x, uint32_t y) {
                              return FramePixel(piece, c, x, y);
                            }));
  // The kind icons, the corner and the figures' icons as small shapes; digits as bars.
  testkit::WritePicture(bmp / "status_icons.png", device, 64, 16,
                        testkit::PixelFunction([](uint32_t x, uint32_t y) -> uint32_t {
                          // The strip holds four cells of 16 pixels, each with a disc of radius 6
                          // around its pixel (8, 8). The cell number x / 16 picks the colour.
                          const int dx = int(x % 16) - 8, dy = int(y) - 8;
                          const uint32_t colours[4] = {0xff40e040u, 0xffe0e040u, 0xff40e0e0u, 0xffe040e0u};
                          return dx * dx + dy * dy <= 36 ? colours[x / 16] : 0u;
                        }));
  testkit::WritePicture(bmp / "status_digits.png", device, 120, 16, testkit::PixelFunction(StatusDigitPixel));
  status_picture_tables_t tables;
  // Kind 1 becomes id 201 with columns 0 to 16, and kind 3 becomes id 203 with columns 32 to 48.
  for (int32_t kind = 1; kind <= 3; ++kind)
    tables.AddImage(200 + kind, {16.0f * (kind - 1), 0, 16.0f * kind, 16}, "status_icons");
  tables.AddImage(221, {48, 0, 64, 16}, "status_icons");
  tables.AddImage(222, {48, 0, 64, 16}, "status_icons");
  tables.AddImage(223, {32, 0, 48, 16}, "status_icons");
  // Digit d has the id 138 + d and a cell 12 pixels wide, so digit 3 is id 141 at columns 36 to
  // 48.
  for (int32_t d = 0; d < 10; ++d)
    tables.AddImage(138 + d, {12.0f * d, 0, 12.0f * d + 12, 16}, "status_digits");
  // The icons stand centred on their point, the figures' icons left of the screen's edge.
  for (int32_t id : {201, 202, 203, 222, 223}) {
    // The records must already exist here, since indexing the map with an unknown id would quietly
    // create an empty one. An anchor of -8 is half of the 16-pixel icon.
    tables.records[id].anchor[0] = id >= 222 ? -20.0f : -8.0f;
    tables.records[id].anchor[1] = -8.0f;
  }
  kb::set_tables(&tables);
  {
    // The inner block ends the life of both panels and their units before the tables are withdrawn
    // and the device is destroyed.
    kb::small_status_drawer_t friend_panel({kb::drawer_kind_t::small_status}, nullptr);
    auto mira = MakeUnit(1, 0);
    mira->unit_value = 1;
    mira->id = 1;  // the leading unit counts its own cost
    friend_panel.set_status_unit(mira);

    kb::small_status_drawer_t enemy_panel({kb::drawer_kind_t::small_status}, nullptr);
    auto bat = MakeUnit(3, 1, kestrin::unit_fields::flying_flag);
    bat->unit_value = 3;
    bat->life = 17.0f;
    bat->max_life = 24.0f;
    kb::ability_record_t keen;
    keen.words[0] = 500;
    bat->traits = {{keen, false}};
    enemy_panel.extras = false;
    // Only the enemy's panel gets a place. The friend's falls back to the lower right corner, so
    // the two stay apart in the picture.
    enemy_panel.set_position(24.0f, 24.0f);
    enemy_panel.set_status_unit(bat);

    device.BeginScene();
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xff304050u, 1.0f, 0);
    {
      kb::draw_context_t context;
      device.SetRenderState(D3DRS_ZENABLE, 0);
      // wants_draw comes before draw because it performs the layout and fills in the figures
      // checked below.
      ASSERT_TRUE(friend_panel.wants_draw(1, 0, 0));
      ASSERT_TRUE(enemy_panel.wants_draw(1, 0, 0));
      EXPECT_FALSE(friend_panel.figure_223.digits.empty());
      EXPECT_FALSE(friend_panel.figure_222.digits.empty());
      friend_panel.draw(context, 1, 0, 0);
      enemy_panel.draw(context, 1, 0, 0);
      context.end();
    }
    // The picture is read back after the drawing context has ended, so it holds both panels
    // complete.
    const std::vector<uint32_t> frame = testkit::ReadFrame(device);
    device.EndScene();
    EXPECT_TRUE(testkit::MatchesReference(device, frame, kWidth, kHeight, "battle_status", 24, 120));
    // Both panels' texts stand inside their frames' rims.
    EXPECT_EQ(testkit::TextPixelsOnRim(frame, int(kWidth), int(kHeight), friend_panel), 0u);
    EXPECT_EQ(testkit::TextPixelsOnRim(frame, int(kWidth), int(kHeight), enemy_panel), 0u);
  }
  // The tables are a local variable, so the global pointer is cleared before they go out of scope.
  // As in the fixture, the device is destroyed last, after the hints and textures.
  kb::set_tables(nullptr);
  kb::forget_status_text_size();
  CBalloon::ClearList();
  kestrin::graphic::texture_cache().collect();
  g_screenScale = saved_scale;
  g_screenRect = saved_rect;
  GetMenuSettings().screenArea = saved_area;
  DestroyD3DApplication();
}

}  // namespace
