// Headless renders of the battle's boxes against kept pictures: a titled
// yes/no box at its dialog position, and a result page whose unit line shows
// the unit's picture before its text, with two skill lines under it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Process.h"
#include "app/SettingValues.h"
#include "app/Startup.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DFont.h"
#include "app/dx/GDIPLUS.h"
#include "battle/drawer/drawer_bases.h"
#include "battle/phase/message_phases.h"
#include "battle/system/battle_record.h"
#include "battle/system/system.h"
#include "engine/FileTexture.h"
#include "menu/Menu2.h"
#include "menu/Menu2Widgets.h"
#include "menu/MenuSettings.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/ReferencePicture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/UnitRecords.h"
#include "tests/testkit/WidgetList.h"

namespace {

namespace kb = kestrin::battle;

// The device, the screen rectangle and the logical size all take these numbers, and with a scale
// of 1.0 one logical unit is one pixel. The kept pictures are compared at this size, so a change
// here needs new pictures.
constexpr uint32_t kWidth = 480, kHeight = 270;

/// Texts, names, skills and one picture record.
class render_tables_t : public testkit::TextTables {
 public:
  // Hands out a pointer into the table object itself, so the record lives as long as the tables
  // do; an id other than the face's gets null.
  const kb::image_record_t* image_record(int32_t id) override { return id == face.id ? &face : nullptr; }
  kb::image_record_t face;
};

/// No input and the pointer far off, so nothing hovers or moves.
class still_port_t : public menu2::InputPort {
 public:
  bool Read(menu2::InputSnapshot*) override { return false; }
  // The clock is a plain field that Render moves forward, so a picture does not depend on how fast
  // the machine runs.
  double Now() override { return now; }
  bool MainWindowActive() override { return true; }
  bool PointerClient(int32_t* x, int32_t* y) override {
    *x = *y = -5000;
    // True together with a point outside the 480 by 270 screen: the pointer has a position, but no
    // widget lies under it.
    return true;
  }
  void PlacePointer(int32_t, int32_t) override {}
  void GlidePointer(int32_t, int32_t) override {}
  void SetCursorState(int) override {}
  int CursorState() override { return 1; }
  bool CursorAutoMove() override { return false; }
  double now = 100.0;
};

class BoxRender : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fonts an earlier test made (on its own device) are let go: the boxes make theirs afresh.
    ReleaseAllFonts();
    ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kWidth, kHeight));
    ASSERT_TRUE(GDIPLUS::Initialize());
    // The folder is emptied before the frame pictures are copied into it further down; the other
    // way round they would be gone again.
    testkit::ClearProgramFolder();
    kestrin::reset_battle_record();
    // These globals are saved before the first of them is changed, and TearDown puts them back for
    // later tests in the same process.
    saved_scale_ = g_screenScale;
    saved_rect_ = g_screenRect;
    saved_settings_ = GetMenuSettings();
    saved_font_ = g_baseFontHeight;
    saved_mipmap_ = g_mipMap;
    g_mipMap = 0;
    g_screenScale = 1.0;
    g_screenRect = win32::RECT{0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)};
    GetMenuSettings().screenArea = g_screenRect;
    GetMenuSettings().logicalWidth = kWidth;
    GetMenuSettings().logicalHeight = kHeight;
    g_baseFontHeight = 20;
    // The sample's frame pictures for the boxes.
    for (int i = 0; i < 6; ++i) {
      const std::string name = "frame" + std::to_string(i) + ".png";
      testkit::WriteBytes(testkit::ProgramFolder() / "bmp" / name,
                          testkit::ReadBytes(testkit::SourceDir() / "sample" / "bmp" / name));
    }
    port_ = std::make_shared<still_port_t>();
    menu2::SetInputPort(port_);
    testkit::ResetWidgetList();
    kb::set_tables(&tables_);
    kb::install_battle_drawers();
    battle = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "s");
    // This root is not given to the phase manager. No frames run through the tree, which is why
    // the tests call on_top themselves.
    root = std::make_shared<kb::phase_t>(kb::phase_args_t{&battle->phases, 1});
  }
  void TearDown() override {
    // The root goes before the battle because its arguments point at the battle's phases. The
    // battle may still be null here: TearDown also runs when an assertion stopped SetUp early.
    root.reset();
    if (battle) DeleteProcess(battle);
    testkit::ResetWidgetList();
    menu2::SetInputPort(nullptr);
    kb::set_battle_drawers(nullptr);
    kb::set_tables(nullptr);
    kestrin::reset_battle_record();
    g_screenScale = saved_scale_;
    g_screenRect = saved_rect_;
    GetMenuSettings() = saved_settings_;
    g_baseFontHeight = saved_font_;
    g_mipMap = saved_mipmap_;
    // Textures and fonts made on this device go with it.
    kestrin::graphic::texture_cache().collect();
    ReleaseAllFonts();
    DestroyD3DApplication();
    ShutdownGdiplus();
  }
  /// The widgets drawn over a dark blue field, read back.
  std::vector<uint32_t> Render() {
    IDirect3DDevice9& device = *D3dapp->Device;
    menu2::CWidgets& list = menu2::CWidgets::Instance();
    // Thirty steps of 1/30 second move the port's clock and the widgets by the same one second, so
    // on the first call the clock goes from 100.0 to about 101.0 before anything is drawn.
    for (int i = 0; i < 30; ++i) {
      port_->now += 1.0 / 30.0;
      list.Update(1.0 / 30.0);
    }
    device.BeginScene();
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xff203048u, 1.0f, 0);
    list.DrawAll();
    list.AdvanceDrawStamp();
    std::vector<uint32_t> frame = testkit::ReadFrame(device);
    device.EndScene();
    return frame;
  }

  render_tables_t tables_;
  kb::system_t* battle = nullptr;
  std::shared_ptr<kb::phase_t> root;

 private:
  testkit::ScreenWindow screen_;
  std::shared_ptr<still_port_t> port_;
  double saved_scale_ = 1.0;
  win32::RECT saved_rect_{};
  MenuSettings saved_settings_;
  int saved_font_ = 20;
  int saved_mipmap_ = 1;
};

TEST_F(BoxRender, ATitledYesNoBoxAtItsDialogPosition) {
  auto box = root->push<kb::yes_no_phase_t>(kb::phase_args_t{&battle->phases, 1});
  ASSERT_TRUE(box);
  box->title = "Leave the field?";
  box->yes_text = "Leave";
  box->no_text = "Stay";
  box->choice_mode = 2;
  // The texts and the choice mode are set before this call, and the menu has to exist after it, or
  // Render would have no box to draw.
  box->on_top(true);
  ASSERT_TRUE(box->menu);
  const std::vector<uint32_t> frame = Render();
  EXPECT_TRUE(
      testkit::MatchesReference(*D3dapp->Device, frame, kWidth, kHeight, "battle_yes_no_box", 24, 200));
}

TEST_F(BoxRender, AResultPageWithTheUnitsPictureAndItsSkillLines) {
  testkit::WritePicture(testkit::ProgramFolder() / "bmp" / "unit_face.png", *D3dapp->Device, 32, 32,
                        testkit::PixelFunction([](uint32_t x, uint32_t y) -> uint32_t {
                          const int dx = int(x) - 16, dy = int(y) - 16;
                          // 225 is 15 squared, so what lies more than 15 pixels from the centre is
                          // transparent. Inside, 8-pixel squares alternate: (16, 16) gives 2 + 2 =
                          // 4, even, so blue; (8, 16) gives 1 + 2 = 3, odd, so orange.
                          if (dx * dx + dy * dy > 225) return 0u;
                          return (x / 8 + y / 8) % 2 ? 0xffe0a040u : 0xff40c0e0u;
                        }));
  tables_.face.id = 77;
  tables_.face.texture = "unit_face";
  tables_.face.rectangle[2] = 32.0f;
  tables_.face.rectangle[3] = 32.0f;
  // The pattern takes a name and three numbers; the data below offers Aya, a gain of 120 and the
  // levels 4 and 6.
  tables_.texts[kb::text_level_up_id] = "%s gained %d: Lv %d > %d";
  tables_.texts[kb::text_skill_learned_id] = "Learned %s!";
  tables_.Skill(21, 2);
  tables_.Skill(22, 2);
  tables_.names[21] = "Flame";
  tables_.names[22] = "Splash";
  kestrin::unitinf_t unitinf;
  // The same 77 as the face record's id: this is how the page gets from the unit to its picture,
  // and the check for one image below depends on it.
  unitinf.bytes[32] = 77;
  auto data =
      std::make_shared<kestrin::unit_data_t>(kestrin::battle_record(), 5, 5, 0, std::nullopt, unitinf);
  data->name = "Aya";
  data->level = 6;
  data->skills = {{21, 1, 0}, {22, 1, 0}};
  kestrin::battle_record()->units.insert(data);
  // The memo holds level 4 and no skills, while the unit now has level 6 and the skills 21 and 22.
  // That difference is what the two skill lines show.
  battle->recorded_units[static_cast<int32_t>(data->id)] = kb::skill_memo_t{4, {}};
  battle->result_gains.entries = {{static_cast<int32_t>(data->id), 120, 4}};

  auto page = root->push<kb::result_phase_t>(kb::phase_args_t{&battle->phases, 1});
  ASSERT_TRUE(page);
  page->on_top(true);
  ASSERT_TRUE(page->menu);
  ASSERT_EQ(page->images.size(), 1u);
  const std::vector<uint32_t> frame = Render();
  EXPECT_TRUE(
      testkit::MatchesReference(*D3dapp->Device, frame, kWidth, kHeight, "battle_result_page", 24, 200));
}

}  // namespace
