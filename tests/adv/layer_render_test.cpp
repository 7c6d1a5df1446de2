// The adventure picture rendered on the headless OpenGL path: layers in
// order with a moved, faded picture, the rule-image wipe at its ends and
// half way, and the curtain, compared with kept reference pictures.

#include <filesystem>

#include "app/Process.h"
#include "script/ScriptProcess.h"
#include "tests/adv/AdvFixture.h"
#include "tests/testkit/ReferencePicture.h"

namespace {

constexpr uint32_t kWidth = 256, kHeight = 160;

class LayerRenderTest : public AdvTest {
 protected:
  void SetUp() override {
    AdvTest::SetUp();
    ASSERT_TRUE(CreateD3DApplication());
    DestroyD3DApplication();
    testkit::SetScreenParameters(kWidth, kHeight);
    ASSERT_TRUE(screen_.Open(kWidth, kHeight));
    StartDevice(kWidth, kHeight, screen_.window);
    ASSERT_TRUE(D3dapp->Device->HasRenderer());
    // A 4:3 back buffer: the 16:9 picture at scale 0.25 with bars above and below.
    AdvScreen().baseScale = 0.25;
    AdvScreen().width = kWidth;
    AdvScreen().height = kHeight;
    AdvScreen().visual = win32::RECT{0, 8, 256, 152};
    WriteImage("bmp/sky.png", 1024, 576, [](uint32_t x, uint32_t y) {
      return 0xFF000000u | ((y * 255 / 576) << 16) | ((x * 255 / 1024) << 8) | 0x60u;
    });
    WriteImage("bmp/room.png", 1024, 576, [](uint32_t x, uint32_t y) {
      return ((x / 128 + y / 128) % 2) ? 0xFFE0C080u : 0xFF604020u;
    });
    WriteImage("bmp/trans/wipe.png", 64, 64, [](uint32_t x, uint32_t) { return 0xFF000000u | (x * 4) * 0x010101u; });
  }
  std::vector<uint32_t> Frame() {
    IDirect3DDevice9& device = *D3dapp->Device;
    device.BeginScene();
    DrawLayers(1.0f);
    std::vector<uint32_t> pixels = testkit::ReadFrame(device);
    device.EndScene();
    for (uint32_t& p : pixels) p |= 0xFF000000u;
    return pixels;
  }
  ::testing::AssertionResult Matches(const std::string& name) {
    return testkit::MatchesReference(*D3dapp->Device, Frame(), kWidth, kHeight, name, 8, kWidth * kHeight / 500);
  }
  testkit::ScreenWindow screen_;
};

TEST_F(LayerRenderTest, AMovedFadedPictureOverABackgroundAndAColourLayer) {
  Adv().backgroundColor = 0xFF202040;
  ASSERT_EQ(LoadPictureLayer("sky", 0, 0, 1, 1, "BG"), S_OK);
  ASSERT_EQ(CreateColorLayer("band", 0xC0FFFFFF, 5, 1024, 96), S_OK);
  ASSERT_EQ(LoadPictureLayer("room", 0, 10, 1, 1, "ev"), S_OK);
  CLayer* ev = FindPlaneLayer("ev");
  ASSERT_TRUE(AddPendingEffect(effect_kind::kScale, 2.0, 2.0, 0, 0, nullptr));
  ASSERT_TRUE(AddPendingEffect(effect_kind::kMoveBy, 0.25, 0.1, 1.0, 0, nullptr));
  ASSERT_TRUE(AddPendingEffect(effect_kind::kAlpha, 0.5, 0, 0, 0, nullptr));
  ApplyEffects(*ev, 0);
  UpdateLayers(0);
  UpdateLayers(1.0);
  UpdateLayers(0);
  EXPECT_TRUE(Matches("adv_layers_moved_faded"));
}

// A repeated capture puts the screen into its layer as the first capture did: the layer's texture is
// larger than the screen (a power-of-two square), and the screen was stretched over all of it, so the
// layer showed the screen's upper part, enlarged.
TEST_F(LayerRenderTest, ARepeatedCaptureKeepsTheScreenInPlace) {
  IDirect3DDevice9& device = *D3dapp->Device;
  // The screen: one colour above its middle, another below.
  auto paint = [&](uint32_t upper, uint32_t lower) {
    device.Clear(0, nullptr, D3DCLEAR_TARGET, upper, 1.0f, 0);
    const D3DRECT half{0, int32_t(kHeight / 2), int32_t(kWidth), int32_t(kHeight)};
    device.Clear(1, &half, D3DCLEAR_TARGET, lower, 1.0f, 0);
  };
  auto at = [](const std::vector<uint32_t>& frame, uint32_t y) { return frame[size_t(y) * kWidth + 10] & 0xFFFFFFu; };
  paint(0xFFC00000u, 0xFF00C000u);
  ASSERT_EQ(CaptureToLayer("screen", nullptr, 1.0f, 7), S_OK);
  std::vector<uint32_t> frame = Frame();
  EXPECT_EQ(at(frame, 20), 0xC00000u);
  EXPECT_EQ(at(frame, kHeight - 20), 0x00C000u);
  // The screen changes; the repeat copies it again.
  SetRepeatCapture("screen", 0.1);
  paint(0xFF0000C0u, 0xFFC0C000u);
  UpdateLayers(0.2);
  SetRepeatCapture("screen", 0);
  frame = Frame();
  EXPECT_EQ(at(frame, 20), 0x0000C0u);
  EXPECT_EQ(at(frame, kHeight / 2 - 4), 0x0000C0u);
  EXPECT_EQ(at(frame, kHeight / 2 + 4), 0xC0C000u);
  EXPECT_EQ(at(frame, kHeight - 20), 0xC0C000u);
}

TEST_F(LayerRenderTest, TheRuleWipeEndsLikeAPlainDrawAndShowsHalfWayThrough) {
  ASSERT_EQ(LoadPictureLayer("sky", 0, 0, 1, 1, "BG"), S_OK);
  ASSERT_EQ(LoadPictureLayer("room", 0, 10, 1, 1, "ev"), S_OK);
  // At its end the wipe gives the picture of the plain draw.
  EXPECT_TRUE(Matches("adv_rule_wipe_end"));
  SetTransition("ev", "wipe", 0.5f);
  ASSERT_TRUE(FindLayer("ev")->rule);
  EXPECT_TRUE(Matches("adv_rule_wipe_end"));
  // At its start only what lies below shows.
  CLayer* ev = FindPlaneLayer("ev");
  ev->Color = 0x00FFFFFF;
  ev->Flags |= D3DPlane::kAlphaDirty;
  RemoveLayers("*BG");
  const std::vector<uint32_t> start = Frame();
  ASSERT_EQ(LoadPictureLayer("room", 0, 10, 1, 1, "ev"), S_OK);
  FindPlaneLayer("ev")->Color = 0x00FFFFFF;
  FindPlaneLayer("ev")->Flags |= D3DPlane::kAlphaDirty;
  SetTransition("ev", "wipe", 0.5f);
  EXPECT_EQ(Frame(), start);
  // Half way: the brighter half of the rule (the right) is through.
  FindPlaneLayer("ev")->Color = 0x80FFFFFF;
  FindPlaneLayer("ev")->Flags |= D3DPlane::kAlphaDirty;
  EXPECT_TRUE(Matches("adv_rule_wipe_half"));
}

// A scene below that fills the whole back buffer, so that the bars over the margins show.
class GreenField : public CProcess {
 public:
  GreenField() : CProcess("Field") {}
  int Draw() override {
    D3dapp->Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF208040, 1.0f, 0);
    return 1;
  }
};

TEST_F(LayerRenderTest, TheShaderWipeGivesTheSamePicturesAtItsEnds) {
  std::filesystem::create_directories(testkit::ProgramFolder() / "shader");
  std::filesystem::copy_file(testkit::SourceDir() / "sample" / "shader" / "transition.fx",
                             testkit::ProgramFolder() / "shader" / "transition.fx");
  ASSERT_EQ(LoadPictureLayer("sky", 0, 0, 1, 1, "BG"), S_OK);
  ASSERT_EQ(LoadPictureLayer("room", 0, 10, 1, 1, "ev"), S_OK);
  SetTransition("ev", "wipe", 0.5f);
  LayerEntry* ev = FindLayer("ev");
  ASSERT_TRUE(ev->shader) << testkit::LogText();
  ASSERT_NE(ev->technique, nullptr);
  EXPECT_TRUE(Matches("adv_rule_wipe_end"));
  ev->plane->Color = 0x00FFFFFF;
  ev->plane->Flags |= D3DPlane::kAlphaDirty;
  const std::vector<uint32_t> start = Frame();
  RemoveLayers("ev");
  EXPECT_EQ(Frame(), start);  // nothing of the new picture at the start
  // Half way the shader's soft edge differs from the hard alpha test, so it has its own picture.
  ASSERT_EQ(LoadPictureLayer("room", 0, 10, 1, 1, "ev"), S_OK);
  SetTransition("ev", "wipe", 0.5f);
  FindPlaneLayer("ev")->Color = 0x80FFFFFF;
  FindPlaneLayer("ev")->Flags |= D3DPlane::kAlphaDirty;
  EXPECT_TRUE(Matches("adv_rule_wipe_half_shader"));
  // Without the setting, the alpha test is used.
  AdvSettings().shaderEnable = false;
  SetTransition("ev", "wipe", 0.5f);
  EXPECT_FALSE(FindLayer("ev")->shader);
  EXPECT_TRUE(Matches("adv_rule_wipe_half"));
}

TEST_F(LayerRenderTest, AClosingCurtainHalfWayAndDone) {
  GreenField field;
  CScriptProcess* script = CreateProcess<CScriptProcess>();
  ASSERT_EQ(LoadPictureLayer("room", 0, 0, 1, 1, "BG"), S_OK);
  SetCurtain(true, 0.5);
  Adv().curtainTime = 0.375;  // a quarter through: alpha 64, bars half the margin
  EXPECT_TRUE(Matches("adv_curtain_quarter"));
  Adv().curtainTime = 0;  // closed: full bars stay
  EXPECT_TRUE(Matches("adv_curtain_closed"));
  // A curtain of 2 s early on draws as a closed one would at its start, not with negative bars.
  SetCurtain(true, 2.0);
  Adv().curtainTime = 1.8;
  const std::vector<uint32_t> early = Frame();
  Adv().curtainClosing = false;
  Adv().curtainTime = 0;
  EXPECT_EQ(early, Frame());
  DeleteProcess(script);
}

}  // namespace
