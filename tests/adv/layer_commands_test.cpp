// The script commands of the layers, called as the bindings call them.

#include "script_api/GameScriptApi.h"
#include "tests/adv/AdvFixture.h"

namespace {

class LayerCommandsTest : public AdvTest {
 protected:
  void SetUp() override {
    AdvTest::SetUp();
    StartDevice(1024, 576);
  }
  GameScriptApi api;
};

TEST_F(LayerCommandsTest, ColourLayersPicturesAndCopies) {
  // An empty layer name means "BG", and the numbers 255, 16, 32, 48 pack into 0xFF102030. Priority
  // -1 asks for the layer's default, which is 0 for "BG" and 1 for "ev" below.
  api.layer("", "", 255, 16, 32, 48, -1, 0, 0);
  LayerEntry* bg = FindLayer("BG");
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(bg->priority, 0);
  EXPECT_EQ(bg->plane->Color, 0xFF102030u);
  EXPECT_EQ(bg->plane->quadWidth, 1024.0f);
  EXPECT_EQ(CurrentLayerName(), "BG");
  WriteImage("bmp/visual/room.png", 8, 8, [](uint32_t, uint32_t) { return 0xFF808080u; });
  api.layer("room", "ev", 255, 0, 0, 0, -1, 0, 0);
  ASSERT_NE(FindLayer("ev"), nullptr);
  EXPECT_EQ(FindLayer("ev")->priority, 1);
  api.layer("#", "copy", 255, 0, 0, 0, 3, 0, 0);
  ASSERT_NE(FindPlaneLayer("copy"), nullptr);
  EXPECT_EQ(FindPlaneLayer("copy")->quadWidth, 1024.0f);
  // The copy has no source, and the earlier "copy" is gone afterwards: a failed load does not keep
  // the old layer.
  api.layer("#nothing", "copy", 255, 0, 0, 0, 3, 0, 0);
  EXPECT_EQ(FindLayer("copy"), nullptr);
  api.layer("..\\..\\secret", "ev", 255, 0, 0, 0, 3, 0, 0);
  EXPECT_EQ(FindLayer("ev"), nullptr);
  api.setbgcolor(1, 2, 3);
  EXPECT_EQ(Adv().backgroundColor, 0xFF010203u);
}

TEST_F(LayerCommandsTest, EffectsGoToTheNamedOrCurrentLayer) {
  api.layer("", "ev", 255, 255, 255, 255, 5, 100, 100);
  api.effect(effect_kind::kAlpha, 0, 0, 0, 0, 0, 0, "", 1000, 1000);  // 1000: default time and curve
  api.effect(effect_kind::kColor, 0, 0, 0x80, 0x11, 0x22, 0x33, "", 0, 0);
  ASSERT_EQ(PendingEffects().size(), 2u);
  EXPECT_EQ(PendingEffects()[0].duration, 0.0);
  EXPECT_EQ(PendingEffects()[1].a, 0x80112233u);
  // Kind 0 adds no effect but hands the pending list to a layer; the empty name picks the current
  // one, "ev".
  api.effect(0, 0, 0, 0, 0, 0, 0, "", 0, 0);
  EXPECT_TRUE(PendingEffects().empty());
  EXPECT_EQ(FindPlaneLayer("ev")->Color, 0x80112233u);  // evaluated once at hand-over
  api.effect(effect_kind::kRemove, 0, 0, 0, 0, 0, 0, "", 0, 0);
  // The hand-over already evaluates the list once, so the removal takes effect without waiting for
  // a frame.
  api.effect(0, 0, 0, 0, 0, 0, 0, "ev", 0, 0);
  EXPECT_EQ(FindLayer("ev"), nullptr);
  api.effect(effect_kind::kAlpha, 0, 0, 0, 0, 0, 0, "", 1, 0);
  api.effect(0, 0, 0, 0, 0, 0, 0, "nothing", 0, 0);  // no such layer: the list is dropped
  EXPECT_TRUE(PendingEffects().empty());
  api.effect(99, 0, 0, 0, 0, 0, 0, "", 1, 0);  // out of range: nothing
  EXPECT_TRUE(PendingEffects().empty());
}

TEST_F(LayerCommandsTest, RenameCaptureCurtainAndFlags) {
  api.layer("", "old", 255, 0, 0, 0, 2, 10, 10);
  // The old name is matched by its beginning, so "ol" finds "old", and the current layer's name
  // follows the change.
  api.rename("ol", "new");
  EXPECT_NE(FindPlaneLayer("new"), nullptr);
  EXPECT_EQ(CurrentLayerName(), "new");
  api.capture("", "", -5, 0, 0);
  ASSERT_NE(FindLayer("BG"), nullptr);
  EXPECT_EQ(FindLayer("BG")->priority, 1);
  // The picture leaves a 10 pixel margin above and below the 576 line screen; without a margin the
  // curtain would not be set.
  AdvScreen().visual = win32::RECT{0, 10, 1024, 566};
  api.curtain(true, 0.25);
  EXPECT_EQ(Adv().curtainTime, 0.25);
  EXPECT_TRUE(Adv().curtainClosing);
  // The call answers false while the read after it gives true, so its result is not the new value.
  EXPECT_FALSE(api.SetSystemFlag(6, true));
  EXPECT_TRUE(api.GetSystemFlag(6));
}

}  // namespace
