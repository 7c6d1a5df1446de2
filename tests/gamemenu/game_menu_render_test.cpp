// A titled two-list game-menu window with glyph and colour codes in its
// items, rendered on the headless OpenGL path and compared with a kept
// reference picture.

#include <cmath>

#include "app/dx/GlyphSheet.h"
#include "gamemenu/GameMenu.h"
#include "gamemenu/GameMenuServices.h"
#include "tests/menu/MenuFixture.h"
#include "tests/testkit/HeadlessDevice.h"
#include "tests/gamemenu/RenderMenuServices.h"
#include "tests/testkit/ReferencePicture.h"

namespace {

using namespace gamemenu;

// The device, the layout view and the comparison share this one size, so a frame read back must
// hold 480 * 240 = 115200 pixels.
constexpr uint32_t kRenderWidth = 480, kRenderHeight = 240;

class RenderGameMenuServices : public RenderMenuServices {
 public:
  RenderGameMenuServices() : RenderMenuServices(kRenderWidth, kRenderHeight) {}
};

class GameMenuRenderTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    ASSERT_TRUE(StartMenuRender(screen_, kRenderWidth, kRenderHeight));
    SetGameMenuServices(std::make_shared<RenderGameMenuServices>());
  }
  // The windows are closed while the rendering services are still installed, and the fonts go only
  // after the modules are reset. The base teardown runs last because the earlier steps still use
  // what its SetUp prepared.
  void TearDown() override {
    CloseAllGameMenus();
    ReleaseGlyphSheet();
    SetGameMenuServices(nullptr);
    ResetModules();
    ReleaseAllFonts();
    MenuTest::TearDown();
  }
  testkit::ScreenWindow screen_;
};

TEST_F(GameMenuRenderTest, ATitledTwoListWindowWithGlyphsAndColoursMatchesTheKeptPicture) {
  // Frame pieces with visible structure, and an icon sheet whose cells are discs of their own colours.
  CListMenu::SetDefaultFrame(WriteFrameImages(kRenderFrameColours).c_str());
  // The sheet is 384 x 192 pixels, which is 16 x 8 = 128 cells of 24 pixels. The same three
  // numbers are passed to LoadGlyphSheet below and must change together with these.
  const std::string sheet = WriteImage("bmp/gmenu/icon.png", 16 * 24, 8 * 24, [](uint32_t x, uint32_t y) {
    const uint32_t cell = (y / 24) * 16 + x / 24;
    // Pixels in a cell run from 0 to 23, so 11.5 is the exact centre and the disc comes out
    // symmetric.
    const double dx = double(x % 24) - 11.5, dy = double(y % 24) - 11.5;
    if (dx * dx + dy * dy > 100) return 0u;
    // The multiplication comes before the remainder, so each channel lies between 40 and 239. Cell
    // 13 gets 129, 101 and 203. The multipliers share no factor with 200, so no two of the 128
    // cells have the same colour and a wrong glyph shows in the picture.
    return 0xFF000000u | ((40 + cell * 53 % 200) << 16) | ((40 + cell * 97 % 200) << 8) | (40 + cell * 151 % 200);
  });
  ASSERT_TRUE(LoadGlyphSheet(sheet.c_str(), 16, 8, 24));

  auto* window = new CGameMenu(nullptr);
  GameMenuLayout layout;
  layout.title = "+Shop";
  layout.column = 1;
  layout.row = 1;
  layout.width = 11;
  layout.rows = 5;
  layout.listCount = 2;
  layout.style = list_style::kNoInputBlock;
  ASSERT_NE(window->Build(layout), nullptr);
  // A colour code stands both after a glyph code and before one, so both orders are drawn.
  const char* left[] = {"{00}Sword", "{01}[ffff20]Charm", "{02}Herb", "[a0a0a0]{03}Sold"};
  const char* right[] = {"{0d}Water", "{0b}Wood", "{0f}[ff7040]Earth"};
  for (const char* text : left) {
    CListMenuItem item;
    item.text = text;
    window->ItemList(0)->AddItem(item);
  }
  for (const char* text : right) {
    CListMenuItem item;
    item.text = text;
    window->ItemList(1)->AddItem(item);
  }
  window->SelectList(0);
  window->ItemList(0)->MoveCursor(1);
  for (int i = 0; i < 3; ++i) Step(0.1);
  // The time since the cursor moved is put back to a fixed value, so drawing starts from the same
  // state on each run.
  ListMenus().sinceCursorMoved = 0;

  IDirect3DDevice9& device = *D3dapp->Device;
  device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
  device.SetRenderState(D3DRS_LIGHTING, 0);
  device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device.BeginScene();
  CListMenu::DrawAll();
  std::vector<uint32_t> pixels = testkit::ReadFrame(device);
  ASSERT_EQ(pixels.size(), size_t(kRenderWidth) * kRenderHeight);
  // Alpha is forced to opaque so that the comparison does not depend on what blending left in the
  // target's alpha channel.
  for (uint32_t& p : pixels) p |= 0xFF000000u;
  EXPECT_TRUE(testkit::MatchesReference(device, pixels, kRenderWidth, kRenderHeight, "game_menu_two_lists", 24,
                                        pixels.size() / 200));
}

}  // namespace
