// The banners that take no input, on a fake clock: the fade in, stay and fade
// out with a close that turns a fade round, the turn banner's slide, a result
// over a turn banner, the script calls of the won and lost banners with the
// variables they set, the won banner's merging copies and digit placement,
// and a picture of the player's turn banner mid-slide and the won banner.

#include "battle/drawer/modeless_drawer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/MainSettings.h"
#include "app/Process.h"
#include "app/Startup.h"
#include "app/dx/D3DApplication.h"
#include "battle/drawer/drawer_bases.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "engine/FileTexture.h"
#include "engine/RenderStateScope.h"
#include "engine/SystemRoot.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/ReferencePicture.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace kb = kestrin::battle;
using drawer_t = kb::modeless_drawer_t;

/// The banners' records: each a picture of its own, the digits cut from one strip 12 wide.
class banner_tables_t : public kb::tables_t {
 public:
  // Without images the map stays empty and each lookup gives null, which is how the missing
  // pictures are tested.
  explicit banner_tables_t(bool with_images = true) {
    if (!with_images) return;
    // The anchor shifts the picture left by its full width, so at its resting position of 1024 it
    // ends at the screen's right edge.
    Add(drawer_t::player_turn_image, 0, 0, 160, 40, "banner_player", -160.0f, 0.0f);
    Add(drawer_t::computer_turn_image, 0, 0, 160, 40, "banner_computer", 0.0f, 0.0f);
    // An anchor of minus half the size centres the picture on its position.
    Add(drawer_t::won_image, 0, 0, 96, 96, "banner_won", -48.0f, -48.0f);
    Add(drawer_t::lost_image, 0, 0, 96, 96, "banner_won", -48.0f, -48.0f);
    Add(drawer_t::score_image, 0, 0, 48, 20, "banner_score", 0.0f, 0.0f);
    // Digit d is cut from 12d to 12d + 12, so digit 3 takes columns 36 to 48 and the ten digits
    // need a strip 120 wide.
    for (int32_t d = 0; d < 10; ++d)
      Add(drawer_t::first_digit_image + d, 12.0f * d, 0, 12.0f * d + 12, 20, "banner_digits", 0, 0);
  }
  // The rectangle is given by its edges, left, top, right and bottom, not by a width and height.
  void Add(int32_t id, float l, float t, float r, float b, const std::string& picture, float ax, float ay) {
    kb::image_record_t rec;
    rec.id = id;
    rec.rectangle[0] = l;
    rec.rectangle[1] = t;
    rec.rectangle[2] = r;
    rec.rectangle[3] = b;
    rec.anchor[0] = ax;
    rec.anchor[1] = ay;
    rec.texture = picture;
    records[id] = rec;
  }
  // The pointer leads into the map, whose nodes do not move when others are added, so it holds
  // until that record is erased or the tables die. An unknown id gives null.
  const kb::image_record_t* image_record(int32_t id) override {
    auto it = records.find(id);
    return it == records.end() ? nullptr : &it->second;
  }
  std::map<int32_t, kb::image_record_t> records;
};

/// Root services that write down the script variables set.
struct variables_t : kestrin::system::root_services_t {
  // Kept in call order, repeats included, so a test can compare the whole sequence and not just
  // the final values.
  void set_script_var(const std::string& name, int32_t value) override {
    set.push_back(name + "=" + std::to_string(value));
  }
  std::vector<std::string> set;
};

class ModelessDrawer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    // Set before any drawer is built, since a drawer already has its digit_advance from the tables
    // after construction. Only a pointer is passed, so TearDown takes it back before the fixture
    // dies.
    kb::set_tables(&tables);
    battle = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "battle_script");
    // The two numbers differ so that a swap of BtlArg0 and BtlArg1 would show in the recorded
    // variables.
    battle->stage_number = 7;
    battle->stage_argument = 3;
    // Drops anything queued while the battle was being created, so RunCalls reports only what the
    // banners ask for.
    battle->script_keys.clear();
  }
  void TearDown() override {
    kestrin::system::set_services(nullptr);
    // The battle is null when SetUp stopped early. Otherwise it is deleted while the tables and
    // the device still exist.
    if (battle) DeleteProcess(battle);
    kb::set_tables(nullptr);
    DestroyD3DApplication();
  }
  /// Runs the queued script calls as the engine root would: the names called, in order.
  std::vector<std::string> RunCalls() {
    std::vector<std::string> called;
    while (!battle->script_keys.empty()) {
      // The entry is called while it is still in the queue, because pop_front destroys it. The
      // queue ends up empty, so a second RunCalls returns only what was added since.
      const kestrin::system::script_key_t key = battle->script_keys.front()();
      battle->script_keys.pop_front();
      called.push_back(key.name + ":" + key.label);
    }
    return called;
  }
  banner_tables_t tables;
  kb::system_t* battle = nullptr;
};

TEST_F(ModelessDrawer, ATurnBannerClosedWhileFadingInFadesBackOutFromItsOpacity) {
  drawer_t drawer({kb::drawer_kind_t::modeless}, battle);
  // Cleared first, so that finding it true afterwards proves show_turn set it.
  battle->first_frame = false;
  drawer.show_turn(0, 1);
  EXPECT_TRUE(battle->first_frame) << "a banner asks for a fixed step";
  ASSERT_EQ(drawer.banners.size(), 1u);
  auto& first = dynamic_cast<drawer_t::turn_t&>(*drawer.banners.front());
  ASSERT_EQ(first.images.size(), 2u) << "the digit 1 and the banner";
  EXPECT_FLOAT_EQ(first.slide, 161.0f) << "the banner's width and one pixel";
  const float base = first.base[1].first;
  EXPECT_FLOAT_EQ(base, 1024.0f);
  EXPECT_FLOAT_EQ(first.images[1].position[0], base + 161.0f) << "beyond the right edge";

  // 0.2 s of a 0.5 s fade gives opacity 0.4. The slide runs ahead of the fade: the cube root of
  // 0.4 is about 0.737, so some 42 of the 161 pixels are left.
  drawer.update(0.2);
  EXPECT_DOUBLE_EQ(first.images[1].opacity, 0.4);
  EXPECT_NEAR(first.images[1].position[0], base + 161.0 * (1.0 - std::cbrt(0.4)), 1e-3);

  // Showing a second turn banner closes the first in the middle of its fade in, and both stay in
  // the list until the first has faded.
  drawer.show_turn(2, 1);
  ASSERT_EQ(drawer.banners.size(), 2u);
  EXPECT_EQ(first.state, drawer_t::inout_t::fading_out);
  // 0.1 s is a fifth of the fade, so the old banner drops from 0.4 to 0.2 while the new one climbs
  // from 0 to 0.2.
  drawer.update(0.1);
  EXPECT_NEAR(first.images[1].opacity, 0.2, 1e-9) << "from 0.4 down, with no jump";
  auto& second = dynamic_cast<drawer_t::turn_t&>(*drawer.banners.back());
  EXPECT_FLOAT_EQ(second.slide, -161.0f) << "the computer's slides in from the left";
  EXPECT_NEAR(second.images[0].opacity, 0.2, 1e-9);
  // The first banner reaches 0 and is destroyed here, so the reference first must not be used
  // below this line.
  drawer.update(0.1);
  ASSERT_EQ(drawer.banners.size(), 1u) << "the first is done and dropped";

  // Shown for 5 s, then out in 0.5 s.
  drawer.update(0.3);
  EXPECT_EQ(second.state, drawer_t::inout_t::shown);
  drawer.update(4.9);
  EXPECT_EQ(second.state, drawer_t::inout_t::shown);
  drawer.update(0.2);
  EXPECT_EQ(second.state, drawer_t::inout_t::fading_out);
  drawer.update(0.5);
  EXPECT_TRUE(drawer.banners.empty());
}

TEST_F(ModelessDrawer, AResultOverATurnBannerAndOnlyWonAndLostReachTheScript) {
  auto vars = std::make_shared<variables_t>();
  kestrin::system::set_services(vars);
  // at_once lists the calls queued by show_result itself, when_shown those queued once the banner
  // has faded in.
  struct case_t {
    int32_t result;
    std::vector<std::string> at_once, when_shown;
  };
  const case_t cases[] = {
      {0, {}, {}},
      {2, {}, {}},
      {1, {"battle:pre_result"}, {"battle:post_result"}},
      {-1, {"battle:pre_result"}, {"battle:post_result"}},
  };
  for (const case_t& c : cases) {
    vars->set.clear();
    drawer_t drawer({kb::drawer_kind_t::modeless}, battle);
    drawer.show_turn(0, 4);
    // 0.6 s carries the turn banner past its 0.5 s fade in, so the result closes a banner that is
    // fully shown.
    drawer.update(0.6);
    drawer.show_result(c.result, 4);
    ASSERT_EQ(drawer.banners.size(), 2u);
    EXPECT_EQ(dynamic_cast<drawer_t::inout_t&>(*drawer.banners.front()).state, drawer_t::inout_t::fading_out)
        << "the turn banner fades out beneath the result";
    EXPECT_EQ(RunCalls(), c.at_once) << c.result;
    // Long enough for the turn banner to fade out and for the result to reach its shown state,
    // which queues the second call.
    drawer.update(0.5);
    EXPECT_EQ(RunCalls(), c.when_shown) << c.result;
    auto& shown = dynamic_cast<drawer_t::inout_t&>(*drawer.banners.back());
    EXPECT_EQ(shown.state, drawer_t::inout_t::shown);
    // Far beyond a turn banner's 5 s stay, so a time limit on results would show here. The one
    // banner left is the result, the turn banner having been dropped.
    drawer.update(1000.0);
    EXPECT_EQ(drawer.banners.size(), 1u) << "a result stays until closed";
    drawer.close_all();
    drawer.update(0.5);
    EXPECT_TRUE(drawer.banners.empty());
    if (c.result == 1 || c.result == -1) {
      const std::string r = std::to_string(c.result);
      // Both calls set the same three variables, which makes six entries for each won or lost
      // result.
      EXPECT_EQ(vars->set, (std::vector<std::string>{"BtlArg0=7", "BtlArg1=3", "BtlResult=" + r, "BtlArg0=7",
                                                     "BtlArg1=3", "BtlResult=" + r}));
    } else {
      EXPECT_TRUE(vars->set.empty());
    }
  }
}

TEST_F(ModelessDrawer, AQueuedScriptCallOutlivesItsBanner) {
  auto vars = std::make_shared<variables_t>();
  kestrin::system::set_services(vars);
  {
    // The drawer and its banner are destroyed at the end of this block with the call still queued,
    // so the call must not depend on either of them.
    drawer_t drawer({kb::drawer_kind_t::modeless}, battle);
    drawer.show_result(1, 2);
  }
  EXPECT_EQ(RunCalls(), std::vector<std::string>{"battle:pre_result"});
  EXPECT_EQ(vars->set, (std::vector<std::string>{"BtlArg0=7", "BtlArg1=3", "BtlResult=1"}));
}

TEST_F(ModelessDrawer, TheWonBannersCopiesMergeIntoOneAndTheScoreFadesInLate) {
  drawer_t drawer({kb::drawer_kind_t::modeless}, battle);
  // The images lie in the order digits and score picture (0 to 2), three copies of the banner (3
  // to 5), backdrop (6). score_count and copies_end mark where the first two groups end.
  drawer.show_result(1, 12);
  auto& won = dynamic_cast<drawer_t::win_t&>(*drawer.banners.back());
  EXPECT_DOUBLE_EQ(won.fade, 0.25);
  ASSERT_EQ(won.score_count, 3u) << "two digits and the score picture";
  ASSERT_EQ(won.copies_end, 6u);
  ASSERT_EQ(won.images.size(), 7u) << "and the backdrop";
  // Half of the 0.25 s fade. The score follows the tenth power, 0.5^10 or about 0.001, so it is
  // nearly invisible until the end. Each copy has a third of the progress, about 0.167, and the
  // backdrop all of it.
  drawer.update(0.125);
  EXPECT_NEAR(won.images[0].opacity, std::pow(0.5, 10.0), 1e-9);
  EXPECT_NEAR(won.images[3].opacity, 0.5 / 3.0, 1e-9);
  EXPECT_FLOAT_EQ(won.images[3].scale[0], 1.0f);
  EXPECT_FLOAT_EQ(won.images[4].scale[0], 1.4f);
  EXPECT_FLOAT_EQ(won.images[5].scale[1], 1.8f);
  EXPECT_NEAR(won.images[6].opacity, 0.5, 1e-9);
  // At the end of the fade two of the three copies are removed, so 7 images become 5, copies_end
  // falls from 6 to 4 and the backdrop moves to index 4.
  drawer.update(0.125);
  ASSERT_EQ(won.images.size(), 5u) << "only the last copy stays";
  EXPECT_EQ(won.copies_end, 4u);
  for (const kestrin::image_t& image : won.images) {
    // Compared exactly: the shown banner must rest at precisely 1, with nothing left over from the
    // fade's arithmetic.
    EXPECT_EQ(image.opacity, 1.0);
    EXPECT_EQ(image.scale[0], 1.0f);
  }
  // On the way out the score fades evenly, 0.5 at half time, and not by the tenth power it came in
  // with.
  won.close();
  drawer.update(0.125);
  EXPECT_NEAR(won.images[0].opacity, 0.5, 1e-9);
}

TEST_F(ModelessDrawer, TheWonDigitRunIsPlacedByTheNumbersLength) {
  // D.x 100, digit 0 12 wide: a third of it per extra digit at scale s, and 21 (s - 1).
  struct case_t {
    int32_t number;
    float s, x;
  };
  // For 12 at scale 2 there is one extra digit: 12 / 3 x 2 = 8, plus 21 x (2 - 1) = 21, which
  // gives 129. For 100 at scale 1 two extra digits add 4 each, which gives 108.
  const case_t cases[] = {
      {7, 1.0f, 100.0f}, {12, 1.0f, 104.0f}, {100, 1.0f, 108.0f},
      {7, 2.0f, 121.0f}, {12, 2.0f, 129.0f}, {100, 1.5f, 122.0f},  // 100 + 12 + 10.5, to the even neighbour
      {0, 1.0f, 100.0f}, {-5, 1.0f, 100.0f},                       // below 1: as one digit
  };
  for (const case_t& c : cases)
    EXPECT_EQ(kb::won_digits_x(100.0f, 12.0f, c.number, c.s), c.x) << c.number << " at " << c.s;
  // The banner itself: 1024 × 576 at scale 1, D = (512 + 102, 288 - 196); the run ends right of D.x.
  drawer_t drawer({kb::drawer_kind_t::modeless}, battle);
  // A number of 0 is shown as 1, so there is still one digit to place.
  drawer.show_result(1, 0);
  auto& won = dynamic_cast<drawer_t::win_t&>(*drawer.banners.back());
  ASSERT_EQ(won.score_count, 2u) << "the digit 1 and the score picture";
  EXPECT_FLOAT_EQ(won.images[1].position[0], 614.0f);
  EXPECT_FLOAT_EQ(won.images[1].position[1], 92.0f);
}

TEST_F(ModelessDrawer, MissingPicturesLeaveImagesOutButNotTheTimingOrTheCalls) {
  banner_tables_t empty(false);
  // Swapped before the drawer is built, so that its digit_advance comes from the empty tables.
  kb::set_tables(&empty);
  drawer_t drawer({kb::drawer_kind_t::modeless}, battle);
  EXPECT_EQ(drawer.digit_advance, 0.0f);
  drawer.show_turn(0, 3);
  drawer.show_result(1, 3);
  auto& turn = dynamic_cast<drawer_t::turn_t&>(*drawer.banners.front());
  EXPECT_TRUE(turn.images.empty());
  auto& won = dynamic_cast<drawer_t::win_t&>(*drawer.banners.back());
  // The digit keeps its place as an empty image, while the score picture and the copies are left
  // out; the backdrop needs no record.
  EXPECT_EQ(won.images.size(), 2u) << "an empty digit and the backdrop";
  EXPECT_EQ(RunCalls(), std::vector<std::string>{"battle:pre_result"});
  // The full 0.25 s fade still has to run before the second call is queued, pictures or not.
  drawer.update(0.25);
  EXPECT_EQ(RunCalls(), std::vector<std::string>{"battle:post_result"});
  // The empty tables die with this test body, so the fixture's are put back before TearDown
  // deletes the battle.
  kb::set_tables(&tables);
}

TEST_F(ModelessDrawer, ItDrawsInTheScreenPassOnlyWhileABannerIsQueued) {
  drawer_t drawer({kb::drawer_kind_t::modeless}, battle);
  // The first argument picks the pass, and only 1 is accepted. The last check shows that a nonzero
  // second argument is refused even in that pass.
  EXPECT_FALSE(drawer.wants_draw(1, 0, 0));
  drawer.show_turn(0, 1);
  EXPECT_TRUE(drawer.wants_draw(1, 0, 0));
  EXPECT_FALSE(drawer.wants_draw(0, 0, 0));
  EXPECT_FALSE(drawer.wants_draw(2, 0, 0));
  EXPECT_FALSE(drawer.wants_draw(1, 1, 0));
}

TEST_F(ModelessDrawer, TheInstalledMakerBuildsTheBannerDrawer) {
  kb::install_battle_drawers();
  // A second battle is needed because the fixture's own was created before the makers were
  // installed.
  kb::system_t* made = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "battle_made");
  EXPECT_TRUE(dynamic_cast<drawer_t*>(made->modeless.get()));
  DeleteProcess(made);
  kb::set_battle_drawers(nullptr);
}

// ---- the picture ----

// A seven-segment digit in a 12 × 20 cell.
uint32_t BannerDigitPixel(uint32_t x, uint32_t y) {
  static const uint8_t segments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
  // d is the digit's cell and cx the column within it: x = 30 falls in digit 2 at column 6. x must
  // stay below 120, or d runs past the ten masks.
  const uint32_t d = x / 12, cx = x % 12;
  const auto lit = [&](int s) { return (segments[d] >> s) & 1; };
  // The side strokes take columns 0 to 3 and 8 to 11 and the bars columns 2 to 9, so they overlap
  // and the corners join.
  const bool across = cx >= 2 && cx <= 9, left = cx <= 3, right = cx >= 8;
  bool ink = false;
  if (y <= 2) ink = across && lit(0);
  if (y >= 9 && y <= 10) ink = across && lit(6);
  if (y >= 17) ink = across && lit(3);
  // The side strokes are added to the ink a bar may already have set. Rows 9 and 10 belong to both
  // halves, so the upper and lower strokes meet without a gap.
  if (y <= 10) ink = ink || (right && lit(1)) || (left && lit(5));
  if (y >= 9) ink = ink || (right && lit(2)) || (left && lit(4));
  return ink ? 0xffffe040u : 0u;
}

TEST(ModelessPicture, ThePlayersTurnBannerMidSlideAndTheWonBannerShownAsKept) {
  testkit::ScreenWindow screen;
  constexpr uint32_t kWidth = 640, kHeight = 360;
  ASSERT_TRUE(testkit::StartDrawingApplication(screen, kWidth, kHeight));
  IDirect3DDevice9& device = *D3dapp->Device;
  // The scale, screen rectangle and settings are global, so they are saved here and put back at
  // the end for the tests that follow.
  const double saved_scale = g_screenScale;
  const win32::RECT saved_rect = g_screenRect;
  const int saved_w = Settings().ScreenWidth, saved_h = Settings().ScreenHeight;
  // 640 / 1024 and 360 / 576 are both 0.625, so the layout shrinks evenly in both directions.
  g_screenScale = 0.625;
  g_screenRect = win32::RECT{0, 0, 640, 360};
  Settings().ScreenWidth = 640;
  Settings().ScreenHeight = 360;
  testkit::ClearProgramFolder();
  const std::filesystem::path bmp = testkit::ProgramFolder() / "bmp";
  testkit::WritePicture(bmp / "banner_player.png", device, 160, 40,
                        testkit::PixelFunction([](uint32_t x, uint32_t y) {
                          // White rows at the top and bottom frame stripes 8 pixels wide. The
                          // stripes make a wrong slide position visible, and their alpha lets the
                          // background show through.
                          return (y < 3 || y > 36) ? 0xffffffffu : ((x / 8) % 2 ? 0xe02060c0u : 0xe03080e0u);
                        }));
  testkit::WritePicture(bmp / "banner_computer.png", device, 160, 40,
                        testkit::PixelFunction([](uint32_t, uint32_t) { return 0xe0c03020u; }));
  testkit::WritePicture(bmp / "banner_won.png", device, 96, 96,
                        testkit::PixelFunction([](uint32_t x, uint32_t y) {
                          // A ring between radius 30 and 44 around the centre, tested on squared
                          // distances so that no square root is needed.
                          const int dx = int(x) - 48, dy = int(y) - 48;
                          const int r = dx * dx + dy * dy;
                          return r <= 44 * 44 && r >= 30 * 30 ? 0xffffd020u : 0u;
                        }));
  testkit::WritePicture(
      bmp / "banner_score.png", device, 48, 20,
      testkit::PixelFunction([](uint32_t, uint32_t y) { return y > 16 ? 0xffffffffu : 0u; }));
  testkit::WritePicture(bmp / "banner_digits.png", device, 120, 20, testkit::PixelFunction(BannerDigitPixel));
  banner_tables_t tables;
  kb::set_tables(&tables);
  {
    // Built without a battle: the banners fade and draw on their own. The block destroys both
    // drawers before the tables and textures are cleaned up.
    drawer_t turn({kb::drawer_kind_t::modeless}, nullptr);
    turn.show_turn(0, 27);
    turn.update(0.25);  // half way in: o = offset × (1 - 0.5^(1/3))
    drawer_t won({kb::drawer_kind_t::modeless}, nullptr);
    won.show_result(1, 12);
    // The won banner's whole fade in, so its copies have merged and it is drawn in its final
    // state.
    won.update(0.25);

    device.BeginScene();
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xff406040u, 1.0f, 0);
    {
      // The engine root's 2D states, as the battle's screen pass runs in them.
      kestrin::graphic::render_states_scope_t states;
      kb::draw_context_t context;
      ASSERT_TRUE(won.wants_draw(1, 0, 0));
      // The won banner is drawn first, so the turn banner lies over it wherever they overlap.
      won.draw(context, 1, 0, 0);
      turn.draw(context, 1, 0, 0);
      context.end();
    }
    // Read back before EndScene, once the context has ended and both banners are in the picture.
    const std::vector<uint32_t> frame = testkit::ReadFrame(device);
    device.EndScene();
    EXPECT_TRUE(testkit::MatchesReference(device, frame, kWidth, kHeight, "battle_banners", 24, 120));
  }
  kb::set_tables(nullptr);
  // Runs after the drawers are gone, so they no longer hold any pictures, and before the device is
  // destroyed.
  kestrin::graphic::texture_cache().collect();
  g_screenScale = saved_scale;
  g_screenRect = saved_rect;
  Settings().ScreenWidth = saved_w;
  Settings().ScreenHeight = saved_h;
  DestroyD3DApplication();
}

}  // namespace
