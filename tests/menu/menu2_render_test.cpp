// Headless renders of the widget list: a grid menu with its frame, row
// headers, scroll bar, cursor and a tooltip, compared with a kept reference
// picture; and the stencil masking between groups.

#include <cstdlib>

#include "tests/tools/Menu2Gallery.h"
#include "platform/d3dx9/D3DXImage.h"
#include "tests/menu/Menu2Fixture.h"
#include "tests/testkit/HeadlessDevice.h"
#include "tests/testkit/ReferencePicture.h"

namespace {

using namespace menu2;
using namespace menu2test;

constexpr uint32_t kWidth = 256, kHeight = 160;

class RenderTest : public Menu2Test {
 protected:
  RenderTest() {
    screenWidth = kWidth;
    screenHeight = kHeight;
  }
  void SetUp() override {
    Menu2Test::SetUp();
    ASSERT_TRUE(D3dapp->Device->HasRenderer());
    D3dapp->Device->SetRecordDraws(false);
    std::filesystem::remove_all(testkit::ProgramFolder() / "data");
    ReloadFrameMetrics();
  }
  void TearDown() override {
    RemoveFramePictures();
    Menu2Test::TearDown();
  }
  /// The sample game's frame pictures, copied into the program folder.
  void CopySampleFramePictures() {
    for (int i = 0; i < 6; ++i) {
      std::string name = "frame" + std::to_string(i) + ".png";
      testkit::WriteBytes(testkit::ProgramFolder() / "bmp" / name,
                          testkit::ReadBytes(testkit::SourceDir() / "sample" / "bmp" / name));
    }
  }
  /// A frame drawn over black, read back (top row first).
  std::vector<uint32_t> Render() {
    auto* d = D3dapp->Device.get();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    Frame();
    return testkit::ReadFrame(*d);
  }
  static uint32_t At(const std::vector<uint32_t>& p, int x, int y) {
    return p[size_t(y) * kWidth + size_t(x)];
  }

  /// Compares with the kept picture. Glyph edges may differ by a shade between rasterisers; shapes may not.
  void MatchReference(const std::vector<uint32_t>& pixels, const std::string& name, uint32_t width = ::kWidth,
                      uint32_t height = ::kHeight) {
    EXPECT_TRUE(testkit::MatchesReference(*D3dapp->Device, pixels, width, height, name, 12, pixels.size() / 200));
  }
  /// Frame pictures with visible structure: a checked background, edged borders.
  void WritePatternedFrame() {
    WritePicture("frame0", 8, 8,
                 [](int x, int y) { return ((x / 4 + y / 4) % 2) ? 0xFF203060u : 0xFF283868u; });
    WritePicture("frame1", 16, 16, [](int x, int) { return x % 8 < 4 ? 0xFFB0B0B0u : 0xFF707070u; });
    WritePicture("frame2", 16, 16, [](int, int y) { return y % 8 < 4 ? 0xFFB0B0B0u : 0xFF707070u; });
    WritePicture("frame3", 16, 16,
                 [](int x, int y) { return (x < 8) == (y < 8) ? 0xFFFFFFFFu : 0xFFE0C040u; });
    WritePicture("frame4", 32, 32,
                 [](int x, int y) { return x < 16 ? 0xFFE08000u : (y < 16 ? 0xFF40E040u : 0xFF40A0FFu); });
    WritePicture("frame5", 32, 32, [](int x, int) { return x < 16 ? 0xFF40A0FFu : 0xFFFF60A0u; });
  }
};

TEST_F(RenderTest, GridMenuWithRowHeadersScrollBarCursorAndTooltip) {
  WritePatternedFrame();
  // The tooltip's balloon: 4 × 4 cells of 8 × 8, light with a dark rim on the outer cells.
  WritePicture("balloon", 32, 32, [](int x, int y) {
    return (x < 2 || y < 2 || x > 29 || y > 29) ? 0xFF402010u : 0xFFF8F0D8u;
  });
  const float pos[2] = {40, 30}, size[2] = {150, 96};
  auto m = make_menu(pos, size, nullptr);
  m->SetBandSize(30, 0);
  for (int i = 0; i < 8; ++i) {
    m->AddItem(CMenu2Item(0, ("Item " + std::to_string(i)).c_str(), uint32_t(i), i == 1 ? "Tip" : nullptr));
  }
  m->SelectEditColumn(-1);
  for (int i = 0; i < 8; ++i)
    m->AddItem(CMenu2Item(item_flag::kHCentre, std::string(1, char('A' + i)).c_str()));
  m->SelectEditColumn(0);
  static_cast<CStandardCursorAppearance*>(m->cursorLook.look.get())->steady = 1;
  m->SetCursor(Cell{0, 1}, true);
  GetMenuSettings().balloonTime = 0;
  Frame();
  Frame();
  PointerTo(120, 30 + 24 + 12);  // hover on row 1: its tooltip
  Frame();
  ASSERT_NE(List().balloon, nullptr);
  auto pixels = Render();
  ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
  // Structure first, so a wrong reference can't hide a broken draw.
  EXPECT_TRUE(m->vBarVisible);
  EXPECT_EQ(At(pixels, 10, 10) & 0xFFFFFF, 0u);                         // outside: black
  EXPECT_EQ(At(pixels, 40 - 8 + 2, 30 - 8 + 2) & 0xFFFFFF, 0xFFFFFFu);  // top-left corner's light quarter
  uint32_t background = At(pixels, 100, 120) & 0xFFFFFF;                // row 3's cell, below the cursor row
  EXPECT_TRUE(background == 0x203060u || background == 0x283868u) << std::hex << background;
  uint32_t cursor = At(pixels, 180, 30 + 24 + 2) & 0xFFFFFF;  // inside the cursor bar (additive blue)
  EXPECT_GE(cursor & 0xFF, 0xA0u) << std::hex << cursor;
  MatchReference(pixels, "menu2_grid_menu");
}

/// A widget that fills a rectangle with one colour.
class QuadWidget : public CWidget {
 public:
  QuadWidget(float l, float t, float r, float b, uint32_t color)
      : CWidget(kOrigin), l_(l), t_(t), r_(r), b_(b), c_(color) {}
  void Draw() override {
    struct V {
      float x, y, z, rhw;
      uint32_t c;
    };
    const V v[4] = {{l_, t_, 0, 1, c_}, {r_, t_, 0, 1, c_}, {r_, b_, 0, 1, c_}, {l_, b_, 0, 1, c_}};
    D3dapp->Device->SetTexture(0, nullptr);
    D3dapp->Device->SetFVF(kColorVertexFormat);
    D3dapp->Device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(V));
  }
  uint32_t* HandleEvent(uint32_t* r, const Event&) override { return r; }
  static constexpr float kOrigin[2] = {0, 0};
  float l_, t_, r_, b_;
  uint32_t c_;
};

TEST_F(RenderTest, BackGroupsAreMaskedWhereTheFrontCovers) {
  auto back = std::make_shared<QuadWidget>(20, 20, 100, 100, 0xFFFF0000u);
  auto front = std::make_shared<QuadWidget>(60, 60, 140, 140, 0x8000FF00u);
  List().Raise(front.get());
  auto pixels = Render();
  EXPECT_TRUE(testkit::ColorNear(At(pixels, 40, 40), 0xFFFF0000u, 3)) << std::hex << At(pixels, 40, 40);
  // Under the translucent front shape the back red is not drawn.
  EXPECT_TRUE(testkit::ColorNear(At(pixels, 80, 80) | 0xFF000000u, 0xFF008000u, 3))
      << std::hex << At(pixels, 80, 80);
  EXPECT_TRUE(testkit::ColorNear(At(pixels, 120, 120) | 0xFF000000u, 0xFF008000u, 3));
  // One group: plain drawing, the red shows through.
  List().JoinGroup(back.get(), front.get());
  pixels = Render();
  uint32_t mixed = At(pixels, 80, 80);
  EXPECT_GT((mixed >> 16) & 0xFF, 0x60u) << std::hex << mixed;
}

class GalleryRenderTest : public RenderTest {
 protected:
  GalleryRenderTest() {
    screenWidth = 1024;
    screenHeight = 576;
  }
  void TearDown() override {
    if (auto* g = FindProcess("Menu2Gallery")) DeleteProcess(g);
    RenderTest::TearDown();
  }
};

TEST_F(GalleryRenderTest, TheGalleryOnTheSamplePictures) {
  CopySampleFramePictures();
  GalleryProcess* g = OpenGallery();
  g->table->SetCursor(Cell{1, 2}, true);
  for (auto* m : {g->table.get(), g->commands.get(), g->question.get()})
    static_cast<CStandardCursorAppearance*>(m->cursorLook.look.get())->steady = 1;
  Frame();
  Frame();
  auto* d = D3dapp->Device.get();
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
  g->Draw();
  Frame();
  auto pixels = testkit::ReadFrame(*d);
  ASSERT_EQ(pixels.size(), size_t(1024) * 576);
  MatchReference(pixels, "menu2_gallery", 1024, 576);
}

}  // namespace
