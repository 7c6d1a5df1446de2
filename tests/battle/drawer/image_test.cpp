// The battle's screen pictures: placement on whole pixels, filtering, opacity
// and outlines, built from flat colours and from a texture the test writes,
// a headless frame of them against a kept picture, and the log line of a
// picture id the image table lacks.

#include "battle/drawer/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "battle/system/battle_record.h"
#include "battle/system/tables.h"
#include "engine/RenderStateScope.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/ReferencePicture.h"
#include "tests/testkit/Sandbox.h"

namespace {

using kestrin::image_source_t;
using kestrin::image_t;

TEST(SolidImage, BuildsAFilledQuadOrAClosedOutlineAndRecoloursWithoutARebuild) {
  // The corners lie on half pixels, so a whole-number position keeps them there: -0.5 + 10 = 9.5
  // and 9.5 + 10 = 19.5. Such an image needs no smoothing.
  image_t filled = kestrin::make_solid_image(-0.5f, -0.5f, 9.5f, 4.5f, 0x80ff0000, false);
  EXPECT_TRUE(filled.dirty);
  filled.set_position(10, 20);
  // False means there is something to draw. The vertices exist after this call, not after the
  // image is made.
  EXPECT_FALSE(filled.prepare());
  ASSERT_EQ(filled.vertices.size(), 4u);
  EXPECT_FALSE(filled.smooth) << "every edge on a half pixel";
  EXPECT_FLOAT_EQ(filled.vertices[3].x, 19.5f);
  EXPECT_FLOAT_EQ(filled.vertices[3].y, 24.5f);
  EXPECT_EQ(filled.vertices[0].colour, 0x80ff0000u);

  // Opacity scales the alpha byte alone: 0x80 x 0.5 = 0x40, while red, green and blue stay as they
  // were. The existing vertices are changed, so the image does not become dirty.
  filled.set_opacity(0.5);
  EXPECT_FALSE(filled.dirty) << "a fade recolours in place";
  for (const auto& v : filled.vertices) EXPECT_EQ(v.colour, 0x40ff0000u);
  filled.set_opacity(7.0);
  EXPECT_EQ(filled.opacity, 1.0) << "clamped";

  filled.set_scale(1.0f);
  EXPECT_FALSE(filled.dirty) << "the same scale changes nothing";
  // 10.25 - 0.5 = 9.75 is no longer on a half pixel, which turns smoothing on.
  filled.set_position(10.25f, 20);
  filled.prepare();
  EXPECT_TRUE(filled.smooth) << "off the half pixels";

  image_t outline = kestrin::make_solid_image(0, 0, 8, 8, 0xff00ff00, true);
  outline.prepare();
  // Four corners and the first one again, which closes the outline.
  ASSERT_EQ(outline.vertices.size(), 5u);
  EXPECT_EQ(outline.vertices.front().x, outline.vertices.back().x);
  EXPECT_EQ(outline.vertices.front().y, outline.vertices.back().y);

  // A position that is not finite leaves no vertices.
  outline.set_position(NAN, 0);
  EXPECT_TRUE(outline.prepare());
  EXPECT_TRUE(std::isnan(outline.rectangle[0]));
}

TEST(SolidImage, FollowsAPointAndResets) {
  float point[2] = {0, 0};
  image_t image = kestrin::make_solid_image(0, 0, 4, 4, 0xffffffff, false);
  // The image keeps the address of the point, so the point must live as long as the image follows
  // it.
  image.follow = point;
  image.prepare();
  point[0] = 5;
  // The moved point is picked up by prepare itself; nobody marks the image dirty or calls
  // set_position. The left edge goes from 0 to 0 + 5.
  image.prepare();
  EXPECT_FLOAT_EQ(image.rectangle[0], 5.0f);
  image.reset();
  EXPECT_FALSE(image.source);
  EXPECT_TRUE(image.vertices.empty());
  EXPECT_FALSE(image.dirty);
}

// An image table of one picture, id 5.
struct one_picture_tables_t : kestrin::battle::tables_t {
  one_picture_tables_t() {
    record.id = 5;
    record.texture = "battle\\hud";
  }
  // Hands out the address of the member, so the test can compare pointers to see that the table's
  // own record comes back.
  const kestrin::battle::image_record_t* image_record(int32_t id) override { return id == 5 ? &record : nullptr; }
  kestrin::battle::image_record_t record;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Goes on behind each match, so matches do not overlap. The part must not be empty, or the
  // search would stay at the same place for ever.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(BattleImageRecord, AMissingIdIsLoggedOncePerIdAndBattle) {
  one_picture_tables_t tables;
  kestrin::battle::set_tables(&tables);
  // The full stop belongs to the text searched for: it keeps a picture number from matching the
  // start of a longer one.
  const std::string line77 = "warning: btlImage: no picture 77.", line78 = "warning: btlImage: no picture 78.";
  // A battle of its own, so that ids reported by earlier tests count for nothing here.
  kestrin::advance_battle_counter();
  // Clears what earlier tests logged, so the counts below start from 0.
  testkit::ResetLog();
  EXPECT_EQ(kestrin::battle::battle_image_record(5), &tables.record);
  // Each of the three requests returns null, yet together they leave one line in the log.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kestrin::battle::battle_image_record(77), nullptr);
  EXPECT_EQ(kestrin::battle::battle_image_record(78), nullptr);
  std::string log = testkit::LogText();
  EXPECT_EQ(Count(log, line77), 1u) << log;
  EXPECT_EQ(Count(log, line78), 1u) << log;
  EXPECT_EQ(Count(log, "no picture 5."), 0u) << log;

  // The next battle (made by the script, which counts it before its first picture) reports them again;
  // the record's count of battles run has not moved, since it counts only battles that ran.
  kestrin::advance_battle_counter();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(kestrin::battle::battle_image_record(77), nullptr);
  // The log was not cleared between the two battles, so 77 is found twice, once for each battle,
  // and 78 keeps its single line from the first.
  log = testkit::LogText();
  EXPECT_EQ(Count(log, line77), 2u) << log;
  EXPECT_EQ(Count(log, line78), 1u) << "not asked for in this battle";

  kestrin::battle::set_tables(nullptr);
}

class TextureImage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops textures still cached from earlier tests before a new device is started.
    kestrin::graphic::texture_cache().collect();
    ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kWidth, kHeight));
    // A 64 x 32 picture: left half red, right half blue, a white top row.
    testkit::WritePicture(testkit::ProgramFolder() / "image_test.png", *D3dapp->Device, 64, 32,
                          testkit::PixelFunction([](uint32_t x, uint32_t y) -> uint32_t {
                            if (y == 0) return 0xffffffffu;
                            return x < 32 ? 0xffff0000u : 0xff0000ffu;
                          }));
    path_ = (testkit::ProgramFolder() / "image_test.png").string();
  }
  void TearDown() override {
    // Cached textures belong to this device.
    kestrin::graphic::texture_cache().collect();
    // One test changes this shared divisor, so it goes back to 1 here for the tests that follow.
    TextureReduction = 1;
    DestroyD3DApplication();
  }
  image_source_t Source(float ax, float ay, float scale) {
    image_source_t source;
    // The arguments are position, anchor, the part of the picture to show, and scale. NAN for the
    // right and bottom edges takes the whole 64 x 32 picture. A NAN anchor centres the image, and
    // a negative scale turns off the rounding to whole pixels.
    source.set(path_, 0, 0, ax, ay, 0, 0, NAN, NAN, scale);
    return source;
  }

  static constexpr uint32_t kWidth = 160, kHeight = 96;
  testkit::ScreenWindow screen_;
  std::string path_;
};

TEST_F(TextureImage, LandsOnWholePixelsWithPointFilteringUnlessScaledOrUnrounded) {
  image_t image(Source(0, 0, 1.0f));
  // 10.3 is rounded to 10 and the half pixel taken off, giving 9.5; the right edge is 9.5 + 64 =
  // 73.5.
  image.set_position(10.3f, 5);
  ASSERT_FALSE(image.prepare());
  EXPECT_FLOAT_EQ(image.rectangle[0], 9.5f);
  EXPECT_FLOAT_EQ(image.rectangle[2], 73.5f);
  EXPECT_FALSE(image.smooth);
  EXPECT_EQ(image.vertices[0].colour, 0xffffffffu);

  // The negative scale keeps the fraction: 10.3 - 0.5 = 9.8. That is off the half pixels, so the
  // image is smoothed.
  image_t unrounded(Source(0, 0, -1.0f));
  unrounded.set_position(10.3f, 5);
  unrounded.prepare();
  EXPECT_FLOAT_EQ(unrounded.rectangle[0], 9.8f);
  EXPECT_TRUE(unrounded.smooth);

  image_t scaled(Source(0, 0, 1.0f));
  scaled.set_scale(1.5f);
  scaled.prepare();
  EXPECT_TRUE(scaled.smooth);

  // Half of the 64 pixels lie on each side of the position: 100 - 32 - 0.5 = 67.5 and 67.5 + 64 =
  // 131.5.
  image_t centred(Source(NAN, 0, 1.0f));
  centred.set_position(100, 0);
  centred.prepare();
  EXPECT_FLOAT_EQ(centred.rectangle[0], 67.5f);
  EXPECT_FLOAT_EQ(centred.rectangle[2], 131.5f);

  image_t turned(Source(0, 0, 1.0f));
  // The angle is assigned directly to the field, with no setter to mark the change, so the
  // vertices are rebuilt by hand.
  turned.rotation = static_cast<float>(M_PI) / 2;
  turned.rebuild();
  EXPECT_TRUE(turned.smooth) << "a quarter turn about the position leaves the half pixels";
}

TEST_F(TextureImage, TheDivisorIsOneForTheLoadAndRestoredAfter) {
  for (uint32_t before : {4u, 0u}) {
    // With a divisor of 4 in force during the load the size would not be 64. Afterwards the 4 is
    // back, while a 0 comes back as 1.
    TextureReduction = before;
    image_source_t source = Source(0, 0, 1.0f);
    float uv[4], size[2];
    // The texture is loaded on this request, not when the source is set, so the divisor must
    // already have its test value.
    ASSERT_TRUE(source.texture_coordinates(uv, size));
    EXPECT_FLOAT_EQ(size[0], 64.0f) << "loaded at full size";
    EXPECT_FLOAT_EQ(uv[2], 1.0f);
    EXPECT_EQ(TextureReduction, before ? before : 1u);
  }
  TextureReduction = 1;
  image_source_t missing;
  missing.set((testkit::ProgramFolder() / "none.png").string(), 0, 0, 0, 0, 0, 0, NAN, NAN, 1.0f);
  image_t image(missing);
  EXPECT_TRUE(image.prepare()) << "a texture that does not load draws nothing";
  EXPECT_EQ(missing.texture->state(), kestrin::graphic::file_texture_t::kFailed);
}

TEST_F(TextureImage, DrawsRectanglesOutlinesAndPicturesAsKept) {
  IDirect3DDevice9& device = *D3dapp->Device;
  // From -0.5 to 29.5 is 30 pixels: at position 4 the rectangle fills columns 4 to 33 and rows 4
  // to 23.
  image_t solid = kestrin::make_solid_image(-0.5f, -0.5f, 29.5f, 19.5f, 0xffffc000, false);
  solid.set_position(4, 4);
  image_t outline = kestrin::make_solid_image(-0.5f, -0.5f, 29.5f, 19.5f, 0xff00ff00, true);
  outline.set_position(40, 4);
  // The fraction in 80.3 is rounded away, so the picture covers columns 80 to 143 with sharp
  // edges.
  image_t sharp(Source(0, 0, 1.0f));
  sharp.set_position(80.3f, 4);
  image_t turned(Source(0, 0, 1.0f));
  turned.set_position(40, 40);
  // Set before the first draw, so the image is built with this angle from the start.
  turned.rotation = static_cast<float>(M_PI) / 6;

  device.BeginScene();
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xff202020u, 1.0f, 0);
  {
    kestrin::graphic::render_states_scope7_t states;
    // Without a depth test the four images go down in the order of the list, a later one over an
    // earlier one.
    device.SetRenderState(D3DRS_ZENABLE, 0);
    for (image_t* image : {&solid, &outline, &sharp, &turned}) image->draw(true);
  }
  // The frame is read inside the scene, after the block that holds the state scope has ended.
  const std::vector<uint32_t> frame = testkit::ReadFrame(device);
  device.EndScene();
  EXPECT_TRUE(testkit::MatchesReference(device, frame, kWidth, kHeight, "battle_images", 8, 40));
}

}  // namespace
