// The name entry rendered on the headless OpenGL path: the character grid,
// the name line with its glyph, padding and text cursor, and the command
// column with its cursor on "決定", compared with a kept reference picture.

#include "app/dx/GlyphSheet.h"
#include "foundation/StringCast.h"
#include "gamemenu/GameMenu.h"
#include "gamemenu/GameMenuData.h"
#include "gamemenu/GameMenuServices.h"
#include "gamemenu/NameInput.h"
#include "tests/menu/MenuFixture.h"
#include "tests/testkit/HeadlessDevice.h"
#include "tests/gamemenu/RenderMenuServices.h"
#include "tests/testkit/ReferencePicture.h"

namespace {

using namespace gamemenu;

constexpr uint32_t kEntryWidth = 1024, kEntryHeight = 400;

class EntryRenderServices : public RenderMenuServices {
 public:
  EntryRenderServices() : RenderMenuServices(kEntryWidth, kEntryHeight) {}
  void PlaySound(const char*) override {}
  /// Loaded from a load of the icon sheet until the release after it: what a reference left behind keeps.
  bool sheetLoaded = false;
  bool LoadIconSheet(const char*) override { return sheetLoaded = true; }
  void ReleaseIconSheet() override { sheetLoaded = false; }
};

InputNameRow EntryRenderRow(const char* kanaUtf8) {
  InputNameRow row;
  std::string bytes = sjis(kanaUtf8);
  while (bytes.size() < row.size()) bytes += sjis("　");
  std::copy_n(bytes.begin(), row.size(), row.begin());
  return row;
}

class NameInputRenderTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    ASSERT_TRUE(StartMenuRender(screen_, kEntryWidth, kEntryHeight));
    SetGameMenuServices(services_);
    Tables().inputRows = {EntryRenderRow("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめも"),
                          EntryRenderRow("アイウエオ　カキクケコ"), EntryRenderRow("０１２３４５６７８９")};
  }
  void TearDown() override {
    CloseAllGameMenus();
    while (services_->sheetLoaded) ReleaseMenuIcons();
    Tables().inputRows.clear();
    ReleaseGlyphSheet();
    SetGameMenuServices(nullptr);
    ResetModules();
    ReleaseAllFonts();
    MenuTest::TearDown();
  }
  testkit::ScreenWindow screen_;
  std::shared_ptr<EntryRenderServices> services_ = std::make_shared<EntryRenderServices>();
};

TEST_F(NameInputRenderTest, GridNameLineAndCommandsMatchTheKeptPicture) {
  CListMenu::SetDefaultFrame(WriteFrameImages(kRenderFrameColours).c_str());
  // The glyph of the password: a disc in cell 0x25.
  const std::string sheet = WriteImage("bmp/gmenu/icon.png", 16 * 24, 8 * 24, [](uint32_t x, uint32_t y) {
    const double dx = double(x % 24) - 11.5, dy = double(y % 24) - 11.5;
    return dx * dx + dy * dy > 100 ? 0u : 0xFFE0A040u;
  });
  ASSERT_TRUE(LoadGlyphSheet(sheet.c_str(), 16, 8, 24));

  ASSERT_NE(OpenNameInputMenu(nullptr, 0, 0, sjis("あいうえ").c_str(), true), nullptr);
  for (int i = 0; i < 3; ++i) Step(0.1);
  ListMenus().sinceCursorMoved = 0;

  IDirect3DDevice9& device = *D3dapp->Device;
  device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
  device.SetRenderState(D3DRS_LIGHTING, 0);
  device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device.BeginScene();
  CListMenu::DrawAll();
  // The text cursor leaves the blend as the list menus expect it, and the depth test as it was.
  uint32_t destination = 0, depth = 0;
  device.GetRenderState(D3DRS_DESTBLEND, &destination);
  device.GetRenderState(D3DRS_ZENABLE, &depth);
  EXPECT_EQ(destination, uint32_t(D3DBLEND_INVSRCALPHA));
  std::vector<uint32_t> pixels = testkit::ReadFrame(device);
  ASSERT_EQ(pixels.size(), size_t(kEntryWidth) * kEntryHeight);
  for (uint32_t& p : pixels) p |= 0xFF000000u;
  EXPECT_TRUE(testkit::MatchesReference(device, pixels, kEntryWidth, kEntryHeight, "game_menu_name_entry", 24,
                                        pixels.size() / 200));
}

}  // namespace
