// The captions on a fake clock (queued timed texts that cross-fade, the
// base text, the plate from the battle image table), the developer's text
// drawer with its contrast outline, the members the installed maker builds,
// and a headless frame of both against a kept picture.

#include "battle/drawer/caption.h"

#include <gtest/gtest.h>

#include <cfloat>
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
#include "battle/drawer/layout.h"
#include "battle/system/battle_record.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "engine/FileTexture.h"
#include "engine/RenderStateScope.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/ReferencePicture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/battle/drawer/MembersFixture.h"

namespace {

namespace kb = kestrin::battle;

// At a fade rate of 4 per second one step moves alpha by 0.5, so a full fade takes two steps and a
// 2 s text lasts sixteen; the step counts in these tests rest on that.
constexpr double kStep = 0.125;  // exact in binary, so times add up without rounding

/// Tables with the plate picture (record 2) only.
class plate_tables_t : public kb::tables_t {
 public:
  // An unknown id gives null rather than an empty record. The pointer leads into the map, so the
  // table must outlive whatever still uses the record.
  const kb::image_record_t* image_record(int32_t id) override {
    auto it = records.find(id);
    return it == records.end() ? nullptr : &it->second;
  }
  std::map<int32_t, kb::image_record_t> records;
};

/// Record 2, the caption plate: the whole of the picture "caption_plate", placed by the caption.
kb::image_record_t CaptionPlateRecord() {
  kb::image_record_t plate;
  plate.id = 2;
  // NaN stands for "not given" in both the anchor and the far corner. With no far corner the plate
  // takes the picture's own size, which is how a 32 px picture comes out 48 px wide at scale 1.5
  // further down.
  plate.anchor[0] = plate.anchor[1] = NAN;
  plate.rectangle[2] = plate.rectangle[3] = NAN;
  plate.texture = "caption_plate";
  return plate;
}

// The band is the fifth value and becomes the caption's centre_y; the height, image and colour
// places before it stay zero.
kb::drawer_args_t CaptionArgs(float band) { return {kb::drawer_kind_t::caption, 0.0f, 0, 0, band}; }

/// Glyphs are rendered through GDI+ while a test lives.
struct glyphs_t {
  glyphs_t() { EXPECT_TRUE(GDIPLUS::Initialize()); }
  ~glyphs_t() { ShutdownGdiplus(); }
};

class Caption : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testkit::StartApplication(1024, 576)); }
  void TearDown() override {
    // Tables are locals of the test bodies, so the global pointer is cleared here even when an
    // assertion has left a body early. The cached textures are collected next, while the device
    // they belong to still exists.
    kb::set_tables(nullptr);
    kestrin::graphic::texture_cache().collect();
    DestroyD3DApplication();
  }
  // As a fixture member this is built before SetUp and destroyed after TearDown, so GDI+ is up for
  // as long as a test body can hold a font.
  glyphs_t glyphs;
  static void Run(kb::caption_drawer_t& caption, int steps) {
    for (int i = 0; i < steps; ++i) caption.update(kStep);
  }
};

TEST_F(Caption, TimedTextsFollowOneAnotherCrossFadingThenTheBaseTextReturns) {
  kb::caption_drawer_t caption(CaptionArgs(40.0f), nullptr);
  EXPECT_FALSE(caption.wants_draw(1, 0, 0)) << "nothing shown yet";
  caption.set_text("base");
  caption.show_for(2.0, "A");
  caption.show_for(2.0, "B");
  // The queue holds the two timed texts; the base text is kept apart from it and waits until the
  // queue has run out.
  EXPECT_EQ(caption.queue.size(), 2u);

  Run(caption, 1);
  EXPECT_EQ(caption.current.text, "A") << "a timed text goes before the base text";
  EXPECT_DOUBLE_EQ(caption.current.alpha, 0.5) << "fading in at 4 per second";
  // A showing caption answers yes for pass 1 with a second argument of 0, and no as soon as either
  // of the two differs.
  EXPECT_TRUE(caption.wants_draw(1, 0, 0));
  EXPECT_FALSE(caption.wants_draw(0, 0, 0));
  EXPECT_FALSE(caption.wants_draw(1, 1, 0));
  // The second step takes alpha from 0.5 to 1, which ends the fade-in and moves the phase on to
  // shown.
  Run(caption, 1);
  EXPECT_EQ(caption.current.phase, kb::caption_state_t::shown);
  // 1 + 1 + 14 makes sixteen steps, exactly 2 s, and A must still be the current text at that
  // point. The change belongs to the seventeenth step.
  Run(caption, 14);
  EXPECT_EQ(caption.current.text, "A") << "A runs its full 2 s";

  Run(caption, 1);
  EXPECT_EQ(caption.current.text, "B");
  // The replaced text moves to the leaving list with its own alpha, so both texts can be drawn
  // during the cross-fade while current already describes B.
  ASSERT_EQ(caption.leaving.size(), 1u);
  EXPECT_EQ(caption.leaving[0].text, "A");
  EXPECT_DOUBLE_EQ(caption.leaving[0].alpha, 0.5) << "A fades out as B fades in";
  EXPECT_DOUBLE_EQ(caption.current.alpha, 0.5);
  EXPECT_DOUBLE_EQ(caption.opacity, 1.0) << "the plate stays between captions";
  // One step brings A from 0.5 to 0. The check comes after two, so it does not depend on which of
  // them takes the entry off the list.
  Run(caption, 2);
  EXPECT_TRUE(caption.leaving.empty()) << "gone after 0.25 s";

  // B has had 1 + 2 steps so far; thirteen more complete its sixteen, and the step after that
  // brings in the base text.
  Run(caption, 13);
  EXPECT_EQ(caption.current.text, "B");
  Run(caption, 1);
  EXPECT_EQ(caption.current.text, "base");
  EXPECT_TRUE(std::isnan(caption.current.duration)) << "the base text shows until replaced";
  // 12.5 s pass here, far longer than either timed text, to show that a NaN duration never counts
  // as run out.
  Run(caption, 100);
  EXPECT_EQ(caption.current.text, "base");
}

TEST_F(Caption, SetTextSwapsUntimedTextsAtTheNextUpdateAndTheEmptyTextFadesOut) {
  kb::caption_drawer_t caption(CaptionArgs(536.0f), nullptr);
  caption.set_text("Y");
  // Four steps are twice what a fade needs, so Y is fully shown before it is replaced.
  Run(caption, 4);
  EXPECT_EQ(caption.current.text, "Y");
  caption.set_text("X");
  EXPECT_EQ(caption.current.text, "Y") << "the swap waits for the update";
  Run(caption, 1);
  EXPECT_EQ(caption.current.text, "X");
  ASSERT_EQ(caption.leaving.size(), 1u);
  // This lets Y finish fading out, so that the empty leaving list checked below can be blamed on
  // nothing but the repeated "X".
  Run(caption, 4);
  caption.set_text("X");
  EXPECT_FALSE(caption.current.dirty) << "the same text again changes nothing";
  Run(caption, 1);
  EXPECT_TRUE(caption.leaving.empty());

  // A timed text is not cut short by a new base text.
  caption.show_for(1.0, "T");
  // T has a duration of 1 s, or eight steps. After 1 + 3 steps it is half through and the new base
  // text must still wait; six more make ten, which is past the end, and Z has taken over.
  Run(caption, 1);
  caption.set_text("Z");
  Run(caption, 3);
  EXPECT_EQ(caption.current.text, "T");
  Run(caption, 6);
  EXPECT_EQ(caption.current.text, "Z");

  // An empty base text means no caption. The last text and the plate then fade together, 1 to 0.5
  // to 0 in two steps, and when opacity reaches 0 the drawer stops asking to be drawn.
  caption.set_text("");
  Run(caption, 1);
  EXPECT_FALSE(caption.current.showing);
  EXPECT_DOUBLE_EQ(caption.opacity, 0.5) << "the plate fades with the last caption";
  Run(caption, 1);
  EXPECT_DOUBLE_EQ(caption.opacity, 0.0);
  EXPECT_FALSE(caption.wants_draw(1, 0, 0));
}

TEST_F(Caption, CannotBeHiddenAndDblMaxIsTheBaseText) {
  kb::caption_drawer_t caption(CaptionArgs(230.4f), nullptr);
  EXPECT_TRUE(caption.visible);
  // set_visible has no effect on a caption; whether it draws is decided by its opacity.
  caption.set_visible(false);
  EXPECT_TRUE(caption.visible);
  // A duration of DBL_MAX makes show_for store the text as the base text and queue nothing, so a
  // caller can set a lasting text through the same call.
  caption.show_for(DBL_MAX, "held");
  EXPECT_EQ(caption.base_text, "held");
  EXPECT_TRUE(caption.queue.empty());
  caption.show_for(3.0, "");
  EXPECT_TRUE(caption.queue.empty()) << "an empty timed text does nothing";
  // "held" is waiting as the base text at this point, so a step that was wrongly accepted would
  // make it show.
  caption.update(0.0);
  caption.update(-1.0);
  EXPECT_FALSE(caption.current.showing) << "no time, no step";
  // The band in design pixels, on the 1024 x 576 layout at scale 1.
  EXPECT_FLOAT_EQ(caption.centre_x, 512.0f);
  EXPECT_FLOAT_EQ(caption.centre_y, 230.4f);
  EXPECT_FLOAT_EQ(caption.plate_scale, 1.5f);
}

TEST_F(Caption, ThePlateComesFromImageTwoAndTheTextIsCentredOnTheBand) {
  // The picture file and the table are both in place before the caption is built, so the record
  // and its texture can be found whenever the caption looks them up.
  testkit::WritePicture(testkit::ProgramFolder() / "bmp" / "caption_plate.png", *D3dapp->Device, 32, 8,
                        testkit::PixelFunction([](uint32_t, uint32_t) -> uint32_t { return 0xc0204080u; }));
  plate_tables_t tables;
  tables.records[2] = CaptionPlateRecord();
  kb::set_tables(&tables);

  kb::caption_drawer_t caption(CaptionArgs(40.0f), nullptr);
  caption.set_text("Caption");
  caption.update(kStep);
  ASSERT_TRUE(caption.plate);
  ASSERT_TRUE(caption.plate->source);
  EXPECT_DOUBLE_EQ(caption.plate->opacity, 0.5);
  // The rectangle is worked out by prepare, so it has to run before the two edges are compared.
  caption.plate->prepare();
  EXPECT_FLOAT_EQ(caption.plate->rectangle[2] - caption.plate->rectangle[0], 48.0f) << "32 px at scale 1.5";
  ASSERT_TRUE(caption.font);
  win32::SIZE size{0, 0};
  // The text is measured with the caption's own font, which keeps the expected place independent
  // of the glyph sizes on the machine. Half the measured width and height, rounded down, is taken
  // off the centre (512, 40).
  caption.font->MeasureText(&size, "Caption");
  EXPECT_EQ(caption.current.x, static_cast<int32_t>(512 - size.cx / 2));
  EXPECT_EQ(caption.current.y, static_cast<int32_t>(40 - size.cy / 2));

  // Without record 2 the caption still shows its text, with no plate picture.
  kb::set_tables(nullptr);
  kb::caption_drawer_t bare(CaptionArgs(40.0f), nullptr);
  bare.set_text("Caption");
  bare.update(kStep);
  // The plate object exists even without a record; a missing source is what marks it as having no
  // picture, so code that uses the plate must test the source as well.
  ASSERT_TRUE(bare.plate);
  EXPECT_FALSE(bare.plate->source);
  EXPECT_TRUE(bare.font);
  kb::draw_context_t context;
  bare.draw(context, 1, 0, 0);
  EXPECT_TRUE(context.engaged());
}

TEST(TextDrawer, OutlineContrastsWithTheTextColour) {
  // The pairs straddle a red, green and blue sum of 384. 0x808080 and 0xFF8100 add up to 384 and
  // get black; 0x7F7F80 gives 382 and 0xFF8000 gives 383, and both get white. The outline is
  // opaque whatever the alpha of the text, as the entries with alpha 0x80 and 0 show.
  const std::pair<uint32_t, uint32_t> cases[] = {{0xFF808080u, 0xFF000000u}, {0xFF7F7F80u, 0xFFFFFFFFu},
                                                 {0xFFFFFFFFu, 0xFF000000u}, {0x00000000u, 0xFFFFFFFFu},
                                                 {0x80FF8100u, 0xFF000000u}, {0xFFFF8000u, 0xFFFFFFFFu}};
  for (const auto& [colour, outline] : cases)
    EXPECT_EQ(kb::text_drawer_t::outline_colour(colour), outline) << std::hex << colour;
  // Binding to a reference to float[16] fixes the length at compile time: eight x, y pairs, one
  // for each neighbour of the text's place.
  const float(&offsets)[16] = kb::text_drawer_t::outline_offsets();
  EXPECT_EQ(offsets[0], -1);
  EXPECT_EQ(offsets[1], -1) << "the row above first";
  // A pair of (0, 0) would put an outline copy exactly where the text itself goes.
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(offsets[2 * i] == 0 && offsets[2 * i + 1] == 0);
}

TEST(TextDrawer, DrawsWhileShownAndDropsExpiredEntries) {
  ASSERT_TRUE(testkit::StartApplication(320, 240));
  glyphs_t glyphs;
  {
    kb::text_drawer_t drawer({kb::drawer_kind_t::text});
    EXPECT_FALSE(drawer.wants_draw(1, 0, 0)) << "no entries";
    auto kept = std::make_shared<kb::text_entry_t>();
    kept->text = "kept";
    kept->font = kb::font_for_size(16);
    drawer.add(kept);
    {
      // The drawer holds entries weakly, so this one expires when the block ends and leaves a dead
      // slot behind for draw to deal with.
      auto gone = std::make_shared<kb::text_entry_t>();
      drawer.add(gone);
    }
    EXPECT_TRUE(drawer.wants_draw(1, 0, 0));
    EXPECT_FALSE(drawer.wants_draw(2, 0, 0));
    drawer.set_visible(false);
    EXPECT_FALSE(drawer.wants_draw(1, 0, 0));
    drawer.set_visible(true);
    kb::draw_context_t context;
    drawer.draw(context, 1, 0, 0);
    // Drawing is what removes expired slots: two entries were added and one is left.
    ASSERT_EQ(drawer.entries.size(), 1u);
    EXPECT_EQ(drawer.entries[0].lock(), kept);
    EXPECT_EQ(kept->font->DefaultColor, 0xFFFFFFFFu) << "the font's own colour is left as it was";
  }
  DestroyD3DApplication();
}

// ---- the installed maker's members through the battle ----

class CaptionMembers : public InstalledMembersTest<1024, 576> {
 protected:
  glyphs_t glyphs;
};

TEST_F(CaptionMembers, TheBattleBuildsThreeCaptionsAndAHiddenTextDrawerAndRunsThem) {
  // On the 576 high design area these are 40 from the top, 0.4 of the height, and 40 from the
  // bottom.
  const float bands[] = {40.0f, 230.4f, 536.0f};
  for (int i = 0; i < 3; ++i) {
    // The battle keeps its captions behind a base type. A null result here means that the
    // installed maker built something other than a caption drawer.
    auto* caption = dynamic_cast<kb::caption_drawer_t*>(battle->captions[i].get());
    ASSERT_NE(caption, nullptr) << i;
    EXPECT_FLOAT_EQ(caption->centre_y, bands[i]);
    EXPECT_TRUE(caption->visible);
  }
  auto* text = dynamic_cast<kb::text_drawer_t*>(battle->text.get());
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(text->visible);

  // The phases reach a caption through the drawer it is; the battle's frame runs it.
  battle->captions[2]->show_for(2.0, "reward");
  battle->update(kStep);
  auto* reward = dynamic_cast<kb::caption_drawer_t*>(battle->captions[2].get());
  EXPECT_EQ(reward->current.text, "reward");
  EXPECT_GT(reward->opacity, 0.0);
  EXPECT_TRUE(reward->wants_draw(1, 0, 0));
  battle->draw_hud();  // outside playing mode the captions are still drawn
}

// ---- a headless frame ----

TEST(CaptionPicture, ACrossFadeAndOutlinedTextsAsKept) {
  testkit::ScreenWindow screen;
  constexpr uint32_t kWidth = 640, kHeight = 360;
  ASSERT_TRUE(testkit::StartDrawingApplication(screen, kWidth, kHeight));
  glyphs_t glyphs;
  IDirect3DDevice9& device = *D3dapp->Device;
  // A layout of 0.625 of the design area, as the screen settings give it.
  const double saved_scale = g_screenScale;
  const win32::RECT saved_rect = g_screenRect;
  // 640 / 1024 and 360 / 576 are both 0.625, so the design area fills the target exactly. Scale
  // and rectangle are program globals, which is why they are saved above and put back at the end.
  g_screenScale = 0.625;
  g_screenRect = win32::RECT{0, 0, 640, 360};
  testkit::WritePicture(testkit::ProgramFolder() / "bmp" / "caption_plate.png", device, 128, 32,
                        testkit::PixelFunction([](uint32_t x, uint32_t y) -> uint32_t {
                          return (x == 0 || y == 0 || x == 127 || y == 31) ? 0xffc0c0ffu : 0xc0203060u;
                        }));
  plate_tables_t tables;
  tables.records[2] = CaptionPlateRecord();
  kb::set_tables(&tables);
  {
    kb::caption_drawer_t caption(CaptionArgs(160.0f), nullptr);
    caption.show_for(1.0, "Old caption");
    caption.show_for(1.0, "New caption");
    // 1.0 s is eight steps, so the ninth is the first of the cross-fade and leaves both captions
    // at alpha 0.5 for the picture.
    for (int i = 0; i < 9; ++i) caption.update(kStep);  // A's time is up: B fades in as A fades out
    ASSERT_EQ(caption.leaving.size(), 1u);

    kb::text_drawer_t text({kb::drawer_kind_t::text});
    // This vector is what keeps the entries alive until the frame is drawn, since the drawer does
    // not own them.
    std::vector<std::shared_ptr<kb::text_entry_t>> entries;
    // Yellow adds up to 510 and gets a black outline, the dark blue adds up to 192 and gets a
    // white one, so both outline colours appear in the picture.
    const std::pair<uint32_t, int32_t> colours[] = {{0xFFFFFF00u, 220}, {0xFF202080u, 260}};
    for (const auto& [colour, y] : colours) {
      auto entry = std::make_shared<kb::text_entry_t>();
      entry->x = 20;
      entry->y = y;
      entry->text = "Text 12";
      entry->font = kb::font_for_size(20);
      entry->colour = colour;
      entries.push_back(entry);
      text.add(entry);
    }

    device.BeginScene();
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xff808080u, 1.0f, 0);
    {
      kb::draw_context_t context;
      device.SetRenderState(D3DRS_ZENABLE, 0);
      caption.draw(context, 1, 0, 0);
      text.draw(context, 1, 0, 0);
      context.end();
    }
    // The frame is read after the context has ended, once both drawers have finished drawing.
    const std::vector<uint32_t> frame = testkit::ReadFrame(device);
    device.EndScene();
    EXPECT_TRUE(testkit::MatchesReference(device, frame, kWidth, kHeight, "battle_captions", 24, 120));
  }
  // The drawers went out of scope with the block above, so the table can be withdrawn and the
  // cache collected before the device goes.
  kb::set_tables(nullptr);
  kestrin::graphic::texture_cache().collect();
  g_screenScale = saved_scale;
  g_screenRect = saved_rect;
  DestroyD3DApplication();
}

}  // namespace
