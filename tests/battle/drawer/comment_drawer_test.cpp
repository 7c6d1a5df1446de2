// The comment box: where its aligned lines go, a box kept for the same
// layout and made again for another, released with its font when the
// drawer stops drawing, the user's texture size divisor kept, anchor
// rectangles that are inverted or far too large held to the screen, the box
// the installed maker builds, and a headless frame of a comment box beside
// the height display against a kept picture.

#include "battle/drawer/comment_drawer.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Process.h"
#include "app/Startup.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "app/dx/GDIPLUS.h"
#include "battle/drawer/drawer_bases.h"
#include "battle/drawer/height_drawer.h"
#include "battle/drawer/layout.h"
#include "battle/system/battle_record.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "engine/FileTexture.h"
#include "menu/Balloon.h"
#include "menu/MenuSettings.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/ReferencePicture.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace kb = kestrin::battle;

/// Glyphs are rendered through GDI+ while a test lives.
struct comment_glyphs_t {
  comment_glyphs_t() { EXPECT_TRUE(GDIPLUS::Initialize()); }
  ~comment_glyphs_t() { ShutdownGdiplus(); }
};

/// "bmp/balloon.png": 4 × 4 cells of 8 × 8, a light box with a darker rim.
void WriteCommentBalloon() {
  // 32 × 32 pixels make the 4 × 4 cells of 8, the cell size that the divisor test reads back
  // through CellWidth.
  testkit::WritePicture(testkit::ProgramFolder() / "bmp" / "balloon.png", *D3dapp->Device, 32, 32,
                        testkit::PixelFunction([](uint32_t x, uint32_t y) -> uint32_t {
                          // Put together, the four conditions are x = 0, y = 0, x = 23 and y = 23,
                          // the outer edges of the first three cells each way. The inner cell
                          // borders get no rim, so the nine pieces join without seams.
                          const bool rim = (x % 8 == 0 && x / 8 == 0) || (y % 8 == 0 && y / 8 == 0) ||
                                           (x % 8 == 7 && x / 8 == 2) || (y % 8 == 7 && y / 8 == 2);
                          // The fourth column of cells is fully transparent, and this is tested
                          // first so that the rim row cannot run into it.
                          return x >= 24 ? 0u : rim ? 0xff404860u : 0xf0f0f0e0u;
                        }));
}

TEST(CommentLinePosition, EachAlignmentHasItsPlace) {
  const win32::RECT area{100, 200, 300, 260};
  // One alignment pair and the place where the line's top left corner should land for it.
  struct Case {
    int32_t horizontal, vertical;
    int32_t x, y;
  };
  // A line 40 wide and 20 high.
  const Case cases[] = {
      {-1, -1, 100, 200}, {-5, 0, 100, 220}, {0, 1, 180, 240}, {1, -1, 260, 200},
      {2, 0, 60, 220},    {7, 3, 60, 240},   {0, 0, 180, 220},
  };
  for (const Case& c : cases) {
    kb::comment_line_t line;
    line.horizontal = c.horizontal;
    line.vertical = c.vertical;
    const win32::POINT at = kb::comment_line_position(area, line, 40, 20);
    EXPECT_EQ(at.x, c.x) << c.horizontal << " " << c.vertical;
    EXPECT_EQ(at.y, c.y) << c.horizontal << " " << c.vertical;
  }
}

class CommentDrawer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    // The folder is emptied first, so the balloon written next is the one picture the box can find
    // there.
    testkit::ClearProgramFolder();
    WriteCommentBalloon();
    // The divisor is a program global and one test changes it. It is remembered here and put back
    // in TearDown, which also runs when a test stops at a failed assertion.
    saved_reduction_ = TextureReduction;
  }
  void TearDown() override {
    TextureReduction = saved_reduction_;
    // Balloons go first, then the cached textures, and the device last, so nothing that lives on
    // the device outlasts it.
    CBalloon::ClearList();
    kestrin::graphic::texture_cache().collect();
    DestroyD3DApplication();
  }
  static constexpr int32_t kNoMargins[4] = {0, 0, 0, 0};
  comment_glyphs_t glyphs;
  uint32_t saved_reduction_ = 1;
};

TEST_F(CommentDrawer, TheSameLayoutKeepsTheBoxAndAnotherMakesItAgain) {
  kb::comment_drawer_t comment({kb::drawer_kind_t::comment}, nullptr);
  EXPECT_FALSE(comment.visible);
  // Both flags start at 1, the setting that leaves the box at its anchor; the end of this test
  // shows what 0 does.
  EXPECT_EQ(comment.centre_horizontally, 1);
  EXPECT_EQ(comment.keep_vertical, 1);
  EXPECT_FALSE(comment.wants_draw(1, 0, 0)) << "hidden";
  // Nothing is made while the drawer is hidden. The box is built by wants_draw in the screen pass,
  // not by the constructor or set_layout.
  EXPECT_EQ(comment.box, nullptr);

  const int32_t margins[4] = {1, 2, 3, 4};
  comment.set_layout({100, 300, 400, 380}, margins, 1, 1);
  comment.set_visible(true);
  ASSERT_TRUE(comment.wants_draw(1, 0, 0));
  ASSERT_NE(comment.box, nullptr);
  EXPECT_EQ(comment.box->flags, kb::comment_drawer_t::box_draw_flags) << "out of the program's balloon pass";
  // The anchor is 300 wide and 80 high. The width is taken as it is, and the height gains 3 at
  // layout scale 1.
  EXPECT_EQ(comment.box->contentWidth, 300);
  EXPECT_EQ(comment.box->contentHeight, 83) << "the height and 3 × the layout scale";
  // The first margin moves the left edge, 100 + 1. The fourth moves the bottom edge, 380 + 4, and
  // becomes 385 below when that margin is 5.
  EXPECT_EQ(comment.text_rect.left, 101);
  EXPECT_EQ(comment.text_rect.bottom, 384);
  EXPECT_EQ(comment.font, nullptr) << "no text, no font";
  // wants_draw makes the box but does not place it; placed turns true once draw has run.
  EXPECT_FALSE(comment.placed);

  // This pointer serves as an identity and is never followed, because the box it names is gone a
  // few lines further down.
  const CBalloon* first = comment.box.get();
  comment.set_layout({100, 300, 400, 380}, margins, 1, 1);
  // The ten values are the four edges, the four margins and the two flags. Callers can therefore
  // set the layout every frame without making the box again.
  EXPECT_EQ(comment.box.get(), first) << "the same ten values keep the box";

  const int32_t other[4] = {1, 2, 3, 5};
  comment.set_layout({100, 300, 400, 380}, other, 1, 1);
  // The box is dropped inside set_layout itself, not at the next pass, and it leaves the program's
  // balloon list at the same moment.
  EXPECT_EQ(comment.box, nullptr) << "one margin changed drops it";
  EXPECT_FALSE(CBalloon::Exists(first));
  ASSERT_TRUE(comment.wants_draw(1, 0, 0));
  EXPECT_NE(comment.box, nullptr) << "the next screen pass makes it again";
  EXPECT_EQ(comment.text_rect.bottom, 385);

  // The flags move the box: sideways by w / 2 - k, down by h / 2 + 49.
  comment.set_layout({100, 300, 400, 380}, kNoMargins, 0, 0);
  ASSERT_TRUE(comment.wants_draw(1, 0, 0));
  // Here w is 300 and k is 134, so the left edge moves by 16 to 116.
  EXPECT_EQ(comment.text_rect.left, 100 + 150 - 134);
  // h is the box's 83, not the anchor's 80. Half of it rounds down to 41, which puts the top edge
  // at 390.
  EXPECT_EQ(comment.text_rect.top, 300 + 41 + 49);
}

TEST_F(CommentDrawer, StoppingDrawingReleasesBoxAndFontAtTheNextScreenPass) {
  kb::comment_drawer_t comment({kb::drawer_kind_t::comment}, nullptr);
  comment.set_layout({100, 300, 400, 380}, kNoMargins, 1, 1);
  comment.comment_text = "A description";
  comment.set_visible(true);
  ASSERT_TRUE(comment.wants_draw(1, 0, 0));
  ASSERT_NE(comment.box, nullptr);
  EXPECT_NE(comment.font, nullptr) << "a text makes the font";
  const CBalloon* box = comment.box.get();

  // Hiding sets the flag and releases nothing. The release happens inside the wants_draw call that
  // finds the drawer hidden, so box and font live on until the next pass asks.
  comment.set_visible(false);
  EXPECT_NE(comment.box, nullptr) << "kept until the next screen pass";
  EXPECT_FALSE(comment.wants_draw(1, 0, 0));
  EXPECT_EQ(comment.box, nullptr);
  EXPECT_EQ(comment.font, nullptr);
  EXPECT_FALSE(comment.engaged);
  EXPECT_FALSE(CBalloon::Exists(box));

  // Not asked in the screen pass counts as stopping too.
  comment.set_visible(true);
  ASSERT_TRUE(comment.wants_draw(1, 0, 0));
  // A second argument of 1 is not the screen pass, so the drawer answers no and lets go of its box
  // although it is still visible.
  EXPECT_FALSE(comment.wants_draw(1, 1, 0));
  EXPECT_EQ(comment.box, nullptr);
}

TEST_F(CommentDrawer, TheUsersTextureDivisorIsKeptAfterTheBoxIsMade) {
  // 4 is a divisor that would shrink the picture, and 0 is one that cannot be divided by.
  for (uint32_t user : {4u, 0u}) {
    TextureReduction = user;
    kb::comment_drawer_t comment({kb::drawer_kind_t::comment}, nullptr);
    comment.set_layout({100, 300, 400, 380}, kNoMargins, 1, 1);
    comment.set_visible(true);
    ASSERT_TRUE(comment.wants_draw(1, 0, 0));
    ASSERT_NE(comment.box, nullptr);
    ASSERT_TRUE(comment.box->image);
    // With the user's 4 applied, the 32 px picture would load 8 px wide and its cells would be 2
    // px, too small for the frame. The box must therefore load with the divisor held at 1.
    EXPECT_EQ(comment.box->CellWidth(), 8) << "the frame loads at full size";
    EXPECT_EQ(comment.box->image->TextureWidth, 32u);
    EXPECT_EQ(TextureReduction, user == 0 ? 1u : user) << "the user's divisor is back (1 for 0)";
  }
}

TEST_F(CommentDrawer, InvertedAndEnormousAnchorsAreHeldToTheScreen) {
  struct Case {
    win32::RECT anchor;
    int32_t margins[4];
  };
  // In turn: left and right swapped, the widest possible rectangle, the same inverted with extreme
  // margins, and a place far off the screen. INT_MAX - INT_MIN does not fit in 32 bits, so the
  // sizes have to be worked out in something wider or clamped beforehand.
  const Case cases[] = {
      {{400, 380, 100, 300}, {0, 0, 0, 0}},
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 0, 0}},
      {{INT_MAX, INT_MAX, INT_MIN, INT_MIN}, {INT_MAX, INT_MIN, INT_MAX, INT_MIN}},
      {{-5000, -5000, -4000, -4000}, {INT_MIN, INT_MIN, INT_MIN, INT_MIN}},
  };
  const win32::RECT& screen = GetMenuSettings().screenArea;
  for (const Case& c : cases) {
    kb::comment_drawer_t comment({kb::drawer_kind_t::comment}, nullptr);
    // Both flags are 0, so the sideways and downward shifts are added to these extreme edges as
    // well.
    comment.set_layout(c.anchor, c.margins, 0, 0);
    // A text and an aligned line are both present, so the draw below has to place them in whatever
    // rectangle is left.
    comment.comment_text = "x";
    kb::comment_line_t line;
    line.text = "y";
    line.horizontal = 1;
    comment.comment_lines.push_back(line);
    comment.set_visible(true);
    ASSERT_TRUE(comment.wants_draw(1, 0, 0)) << c.anchor.left;
    ASSERT_NE(comment.box, nullptr);
    EXPECT_LE(comment.box->contentWidth, screen.right - screen.left);
    EXPECT_LE(comment.box->contentHeight, screen.bottom - screen.top);
    // An inverted anchor must not turn into a negative width.
    EXPECT_GE(comment.box->contentWidth, 0);
    for (int32_t v : {comment.text_rect.left, comment.text_rect.right}) {
      EXPECT_GE(v, screen.left);
      EXPECT_LE(v, screen.right);
    }
    for (int32_t v : {comment.text_rect.top, comment.text_rect.bottom}) {
      EXPECT_GE(v, screen.top);
      EXPECT_LE(v, screen.bottom);
    }
    kb::draw_context_t context;
    // Drawing has to get through even when the held rectangle has no room for the text.
    comment.draw(context, 1, 0, 0);
    EXPECT_TRUE(comment.placed);
  }
}

TEST_F(CommentDrawer, TheInstalledMakerBuildsTheBattlesCommentBox) {
  // The maker must be installed before the battle is created, because the battle's members are
  // built through it.
  kb::install_battle_drawers();
  auto* battle = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "battle_script");
  auto* comment = dynamic_cast<kb::comment_drawer_t*>(battle->comment.get());
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->owner, battle);
  EXPECT_FALSE(comment->visible);
  comment->set_layout({100, 300, 400, 380}, kNoMargins, 1, 1);
  comment->set_visible(true);
  // The battle is put into its playing state before the HUD is drawn, and the HUD pass then does
  // both halves: it asks wants_draw, which makes the box, and calls draw, which places it.
  battle->state = kb::battle_states::playing;
  battle->draw_hud();  // the screen pass asks it and it draws
  EXPECT_NE(comment->box, nullptr);
  EXPECT_TRUE(comment->placed);
  // The battle goes first, with the drawers it owns; then the maker is withdrawn and the shared
  // battle record is reset for the next test.
  DeleteProcess(battle);
  kb::set_battle_drawers(nullptr);
  kestrin::reset_battle_record();
}

// ---- a headless frame ----

/// Digits cut from "comment_digits" (10 × 14 each), the mark and the unit from their own pictures,
/// and an icon.
class comment_picture_tables_t : public kb::tables_t {
 public:
  comment_picture_tables_t() {
    // Each digit takes a cell 12 wide and 16 high, given as left, top, right and bottom; digit 3,
    // for instance, runs from x 36 to 48.
    for (int32_t d = 0; d < 10; ++d)
      Add(kb::height_drawer_t::first_digit_image + d, {12.0f * d, 0.0f, 12.0f * d + 12.0f, 16.0f},
          "comment_digits");
    Add(kb::height_drawer_t::label_image, {0, 0, 8, 16}, "comment_mark");
    Add(kb::height_drawer_t::unit_image, {0, 0, 16, 16}, "comment_unit");
    Add(900, {0, 0, 16, 16}, "comment_icon");
  }
  void Add(int32_t id, std::array<float, 4> rectangle, const std::string& picture) {
    kb::image_record_t r;
    r.id = id;
    // The icon keeps the record's default anchor, since the comment box places it and not the
    // height display.
    if (id != 900) {
      // The height's pictures stand centred on their baseline.
      r.anchor[0] = NAN;
      r.anchor[1] = -16.0f;
    }
    // The unit mark's picture starts past the last digit it shares its place with.
    if (id == kb::height_drawer_t::unit_image) r.anchor[0] = 6.0f;
    std::copy(rectangle.begin(), rectangle.end(), r.rectangle);
    r.texture = picture;
    records[id] = r;
  }
  const kb::image_record_t* image_record(int32_t id) override {
    auto it = records.find(id);
    return it == records.end() ? nullptr : &it->second;
  }
  std::map<int32_t, kb::image_record_t> records;
};

/// Seven-segment digits 12 × 16 in a row of ten.
uint32_t CommentDigitPixel(uint32_t x, uint32_t y) {
  static const uint8_t segments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
  // The picture is one row of cells, so x gives both the digit and the column inside its cell: x =
  // 30 is digit 2, column 6.
  const uint32_t digit = x / 12, cx = x % 12;
  const uint8_t on = segments[digit % 10];
  // Bit n of the digit's byte switches bar n on.
  auto lit = [&](int segment) { return (on >> segment) & 1; };
  // Upright bars are two pixels thick. Columns 0 and 9 to 11 stay empty and keep neighbouring
  // digits apart.
  const bool left = cx >= 1 && cx <= 2, right = cx >= 7 && cx <= 8, across = cx >= 1 && cx <= 8;
  bool ink = false;
  // The three level bars cover separate rows, so plain assignment is enough for them.
  if (y <= 1) ink = across && lit(0);
  if (y >= 7 && y <= 8) ink = across && lit(6);
  if (y >= 14) ink = across && lit(3);
  // The uprights share rows and corners with the level bars, so they are added with "or";
  // assigning here would wipe out a level bar already set. The upper pair ends at row 8 and the
  // lower starts at row 7, so they meet behind the middle bar.
  if (y <= 8) ink = ink || (right && lit(1)) || (left && lit(5));
  if (y >= 7) ink = ink || (right && lit(2)) || (left && lit(4));
  return ink ? 0xffffff40u : 0u;
}

TEST(CommentPicture, ABoxWithTextALineAndAnIconBesideTheHeightAsKept) {
  testkit::ScreenWindow screen;
  constexpr uint32_t kWidth = 640, kHeight = 360;
  ASSERT_TRUE(testkit::StartDrawingApplication(screen, kWidth, kHeight));
  comment_glyphs_t glyphs;
  IDirect3DDevice9& device = *D3dapp->Device;
  const double saved_scale = g_screenScale;
  const win32::RECT saved_rect = g_screenRect;
  const win32::RECT saved_area = GetMenuSettings().screenArea;
  g_screenScale = 1.0;
  g_screenRect = win32::RECT{0, 0, 640, 360};
  // The comment box is held to the menu's screen area, so this has to match the 640 × 360 target
  // as well as the two layout globals.
  GetMenuSettings().screenArea = win32::RECT{0, 0, 640, 360};
  testkit::ClearProgramFolder();
  WriteCommentBalloon();
  const std::filesystem::path bmp = testkit::ProgramFolder() / "bmp";
  testkit::WritePicture(bmp / "comment_digits.png", device, 120, 16,
                        testkit::PixelFunction(CommentDigitPixel));
  testkit::WritePicture(bmp / "comment_mark.png", device, 8, 16,
                        testkit::PixelFunction([](uint32_t x, uint32_t y) -> uint32_t {
                          // A dot 3 × 3 pixels in size at the foot of the cell.
                          return x >= 3 && x <= 5 && y >= 13 ? 0xffffff40u : 0u;
                        }));
  testkit::WritePicture(bmp / "comment_unit.png", device, 16, 16,
                        testkit::PixelFunction([](uint32_t x, uint32_t y) -> uint32_t {
                          return (x == 2 || x == 13 || y == 15) ? 0xff80ffffu : 0u;
                        }));
  testkit::WritePicture(bmp / "comment_icon.png", device, 16, 16,
                        testkit::PixelFunction([](uint32_t x, uint32_t y) -> uint32_t {
                          const int dx = int(x) - 8, dy = int(y) - 8;
                          // A filled disc of radius 7 around (8, 8), since 49 is 7 squared.
                          return dx * dx + dy * dy <= 49 ? 0xffe04020u : 0u;
                        }));
  comment_picture_tables_t tables;
  // The tables are set before the drawers are made and before record 900 is looked up for the icon
  // below.
  kb::set_tables(&tables);
  {
    kb::comment_drawer_t comment({kb::drawer_kind_t::comment}, nullptr);
    // The first margin alone is used, which moves the text's left edge from 80 to 84.
    const int32_t margins[4] = {4, 0, 0, 0};
    comment.set_layout({80, 60, 400, 160}, margins, 1, 1);
    comment.comment_text =
        "     A sword that cuts through [ff2020]armour[] and all, and a long line that wraps.";
    kb::comment_line_t cost;
    cost.text = "Cost 12";
    cost.colour = 0xff2060c0u;
    // Horizontal 1 with vertical 1 puts this line in the bottom right corner of the text area, by
    // the rule checked in CommentLinePosition.
    cost.horizontal = 1;
    cost.vertical = 1;
    comment.comment_lines.push_back(cost);
    kestrin::image_source_t icon;
    icon.set_from_record(1.0f, kb::battle_image_record(900), 0.0f, 0.0f);
    comment.comment_images.emplace_back(icon);
    comment.set_visible(true);

    kb::height_drawer_t height({kb::drawer_kind_t::height}, nullptr);
    height.set_visible(true);
    // 31.25 is exact in binary and a step is 2.5, so the digits shown do not hang on rounding.
    height.set_height(31.25f);  // 12.50 steps

    device.BeginScene();
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xff304050u, 1.0f, 0);
    {
      kb::draw_context_t context;
      device.SetRenderState(D3DRS_ZENABLE, 0);
      // These calls are more than a check: the comment's box and font are made in wants_draw, so
      // it must come before draw.
      ASSERT_TRUE(comment.wants_draw(1, 0, 0));
      ASSERT_TRUE(height.wants_draw(1, 0, 0));
      // The comment is drawn second and would lie on top wherever the two overlap.
      height.draw(context, 1, 0, 0);
      comment.draw(context, 1, 0, 0);
      context.end();
    }
    const std::vector<uint32_t> frame = testkit::ReadFrame(device);
    device.EndScene();
    EXPECT_TRUE(testkit::MatchesReference(device, frame, kWidth, kHeight, "battle_comment_height", 24, 120));
  }
  kb::set_tables(nullptr);
  CBalloon::ClearList();
  kestrin::graphic::texture_cache().collect();
  g_screenScale = saved_scale;
  g_screenRect = saved_rect;
  GetMenuSettings().screenArea = saved_area;
  DestroyD3DApplication();
}

}  // namespace
