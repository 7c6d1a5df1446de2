// The layer list: names, removal, order, picture and colour layers, copies,
// captures, sprite layers and the failures of each.

#include "tests/adv/AdvFixture.h"

namespace {

// Starts a 1024 by 576 device, since layers need one for their textures and the expected positions
// below are worked out from that size.
class LayerListTest : public AdvTest {
 protected:
  void SetUp() override {
    AdvTest::SetUp();
    StartDevice(1024, 576);
  }
  // Returns the names in list order, so comparing them checks the drawing order as well as which
  // layers exist.
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const LayerEntry& e : Layers()) names.push_back(e.name);
    return names;
  }
};

TEST_F(LayerListTest, SamePriorityDrawsTheOneFurtherRightFirstOtherwiseByPriority) {
  ASSERT_EQ(CreateColorLayer("left", 0xFFFF0000, 5, 10, 10), S_OK);
  ASSERT_EQ(CreateColorLayer("right", 0xFF00FF00, 5, 10, 10), S_OK);
  ASSERT_EQ(CreateColorLayer("back", 0xFF0000FF, 1, 10, 10), S_OK);
  ASSERT_EQ(CreateColorLayer("front", 0xFF0000FF, 9, 10, 10), S_OK);
  // Setting X does not reorder the list by itself, so SortLayers has to run afterwards. Both
  // layers have priority 5, and 500 puts "right" first of the two.
  FindPlaneLayer("right")->X = 500;
  SortLayers();
  EXPECT_EQ(Names(), (std::vector<std::string>{"back", "right", "left", "front"}));
}

TEST_F(LayerListTest, RemovingByNameByStarAndAll) {
  for (const char* name : {"BG", "ev", "bg", "other"}) ASSERT_EQ(CreateColorLayer(name, 0xFF000000, 0, 1, 1), S_OK);
  // Creating "bg" replaced "BG": names compare without case.
  EXPECT_EQ(Names(), (std::vector<std::string>{"ev", "bg", "other"}));
  ASSERT_EQ(CreateColorLayer("BG2", 0xFF000000, 0, 1, 1), S_OK);
  // The star turns the call round: it keeps the layer of that name and removes the others. The
  // whole name counts, ignoring case, so "bg" stays while "BG2" goes.
  RemoveLayers("*BG");
  EXPECT_EQ(Names(), (std::vector<std::string>{"bg"}));
  RemoveLayers(nullptr);
  EXPECT_TRUE(Layers().empty());
}

TEST_F(LayerListTest, FindsByPrefixByPlaneAndByExactName) {
  ASSERT_EQ(CreateColorLayer("Event01", 0xFF000000, 0, 1, 1), S_OK);
  EXPECT_NE(FindLayer("event"), nullptr);
  // FindLayer accepts the beginning of a name, FindPlaneLayer wants the whole of it; case is
  // ignored by both. Code that needs one exact layer should not rely on FindLayer.
  EXPECT_EQ(FindPlaneLayer("event"), nullptr);
  CLayer* plane = FindPlaneLayer("EVENT01");
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(FindLayerOfPlane(plane)->name, "Event01");
  EXPECT_EQ(FindSpriteLayer("Event01"), nullptr);
  EXPECT_EQ(FindLayer(nullptr), nullptr);
  // Double-byte names: a second byte that looks like a letter keeps its case.
  ASSERT_EQ(CreateColorLayer("\x83\x41", 0xFF000000, 0, 1, 1), S_OK);
  EXPECT_EQ(FindPlaneLayer("\x83\x61"), nullptr);
  EXPECT_NE(FindPlaneLayer("\x83\x41"), nullptr);
}

TEST_F(LayerListTest, PictureLayersAreScaledButStandingPicturesAreNot) {
  WriteImage("bmp/pic.png", 40, 20, [](uint32_t, uint32_t) { return 0xFF336699u; });
  // The 40 by 20 picture becomes 80 by 40 at this scale, so its middle lies at 80 / 2 = 40 across
  // and 30 + 40 / 2 = 50 down, the 30 being the top of the visual area. The standing picture,
  // loaded with kind 1, keeps its width of 40 and its centre of 20.
  AdvScreen().baseScale = 2.0;
  AdvScreen().visual = win32::RECT{0, 30, 2048, 1182};
  ASSERT_EQ(LoadPictureLayer("pic", 0, 10, 1, 1, "BG"), S_OK);
  ASSERT_EQ(LoadPictureLayer("pic", 1, 20, 1, 1, "stand"), S_OK);
  CLayer* bg = FindPlaneLayer("BG");
  CLayer* stand = FindPlaneLayer("stand");
  EXPECT_EQ(bg->quadWidth, 80.0f);
  EXPECT_EQ(stand->quadWidth, 40.0f);
  EXPECT_EQ(bg->layerScale, 2.0f);
  EXPECT_EQ(stand->layerScale, 1.0f);
  EXPECT_EQ(bg->X, 40.0f);  // the scaled picture's middle
  EXPECT_EQ(bg->Y, 50.0f);
  EXPECT_EQ(bg->CenterX, 40.0f);
  EXPECT_EQ(stand->CenterX, 20.0f);
  EXPECT_EQ(bg->shakeOriginY, 50.0f);
  EXPECT_EQ(FindLayer("stand")->kind, layer_kind::kStanding);
  EXPECT_EQ(bg->Name, "BG");
  // A copy shares the texture and takes the place and size of its source.
  ASSERT_EQ(LoadPictureLayer("#BG", 0, 11, 1, 1, "copy"), S_OK);
  CLayer* copy = FindPlaneLayer("copy");
  EXPECT_EQ(copy->Texture.get(), bg->Texture.get());
  EXPECT_EQ(copy->X, bg->X);
  EXPECT_EQ(copy->VertexCount, 4u);
  // The failed copy returns an error and still takes the earlier "copy" layer away, just as a
  // failed picture load does.
  EXPECT_EQ(LoadPictureLayer("#nothing", 0, 11, 1, 1, "copy"), E_FAIL);
  EXPECT_EQ(FindPlaneLayer("copy"), nullptr);
}

TEST_F(LayerListTest, AFailedLoadStillReplacesTheOldLayerAndLogs) {
  ASSERT_EQ(CreateColorLayer("BG", 0xFF000000, 0, 1, 1), S_OK);
  // A null layer name means "BG", which is why the list is empty after this failure.
  EXPECT_TRUE(FAILED(LoadPictureLayer("missing", 0, 0, 1, 1, nullptr)));
  EXPECT_TRUE(Layers().empty());
  EXPECT_NE(testkit::LogText().find("LoadPictureLayer"), std::string::npos);
  EXPECT_NE(testkit::LogText().find("\"missing\""), std::string::npos);
  // A name that climbs out of the picture folder is turned down with a log message of its own,
  // different from that of a missing file.
  EXPECT_TRUE(FAILED(LoadPictureLayer("..\\..\\etc\\x", 0, 0, 1, 1, "ev")));
  EXPECT_NE(testkit::LogText().find("LoadPictureLayer: name refused"), std::string::npos);
}

TEST_F(LayerListTest, CapturesFromALayerOrTheBackBuffer) {
  WriteImage("bmp/pic.png", 40, 20, [](uint32_t, uint32_t) { return 0xFF336699u; });
  ASSERT_EQ(LoadPictureLayer("pic", 0, 10, 1, 1, "BG"), S_OK);
  // A missing source gives 1, which the FAILED macro does not count as an error; a caller has to
  // compare with S_OK to notice that no layer was made.
  EXPECT_EQ(CaptureToLayer("cap", "none", 1.0f, 5), 1);
  EXPECT_EQ(FindLayer("cap"), nullptr);
  // At scale 0.5 the 40 pixel wide texture gives a capture 20 wide, and the new layer is centred
  // on the screen at 1024 / 2 = 512.
  ASSERT_EQ(CaptureToLayer("cap", "BG", 0.5f, 5), S_OK);
  CLayer* cap = FindPlaneLayer("cap");
  ASSERT_NE(cap, nullptr);
  EXPECT_EQ(cap->Width, 20);
  EXPECT_EQ(cap->X, 512.0f);
  EXPECT_EQ(FindLayer("cap")->priority, 5);
  // A null source captures the back buffer, hence the full width of 1024.
  ASSERT_EQ(CaptureToLayer("screen", nullptr, 1.0f, 7), S_OK);
  EXPECT_EQ(FindPlaneLayer("screen")->Width, 1024);
  // The repeat capture stops once its layer is gone.
  SetRepeatCapture("screen", 0.1);
  RemoveLayers("screen");
  // Steps of 0.2 are longer than the repeat interval of 0.1, so a capture still running would come
  // due and bring the layer back.
  UpdateLayers(0.2);
  UpdateLayers(0.2);
  EXPECT_EQ(FindLayer("screen"), nullptr);
}

TEST_F(LayerListTest, SpriteLayersThatCannotBeMadeAddNothing) {
  // Three ways to fail: no such sprite, no such layer to copy, and a refused name. They return
  // null and must not leave a half-made entry in the list.
  EXPECT_EQ(CreateSpriteLayer("spr", "nothing"), nullptr);
  EXPECT_EQ(CreateSpriteLayer("spr", "#nothing"), nullptr);
  EXPECT_EQ(CreateSpriteLayer("spr", "..\\up"), nullptr);
  EXPECT_TRUE(Layers().empty());
}

TEST_F(LayerListTest, TransitionsOnMissingLayersOrPicturesChangeNothing) {
  SetTransition("nothing", "wipe", 0.5f);  // no layer: nothing happens
  ASSERT_EQ(CreateColorLayer("BG", 0xFF000000, 0, 10, 10), S_OK);
  // The picture does not exist, so no rule is attached, and smooth stays at 0 instead of taking
  // the -2.0.
  SetTransition("BG", "missing", -2.0f);
  LayerEntry* bg = FindLayer("BG");
  EXPECT_FALSE(bg->rule);
  EXPECT_EQ(bg->smooth, 0.0f);
  EXPECT_NE(testkit::LogText().find("SetTransition"), std::string::npos);
  SetTransition("BG", "..\\..\\x", 0.5f);
  EXPECT_FALSE(bg->rule);
  // Writes a grey ramp from 0 at the left to 15 * 16 = 240 at the right, a valid rule picture for
  // the transition that succeeds.
  WriteImage("bmp/trans/wipe.png", 16, 16, [](uint32_t x, uint32_t) { return 0xFF000000u | (x * 16) * 0x010101u; });
  // The empty layer name in the next call stands for the current layer, so it has to be set first.
  CurrentLayerName() = "BG";
  SetTransition("", "wipe", 0.25f);
  ASSERT_TRUE(bg->rule);
  EXPECT_EQ(bg->plane->ruleCoordinatesWanted, 1);
  EXPECT_EQ(bg->smooth, 0.25f);
}

TEST_F(LayerListTest, FadeScreenLaysACaptureOnTopThatFadesAndRemovesItself) {
  ASSERT_EQ(CreateColorLayer("BG", 0xFF000000, 0, 10, 10), S_OK);
  FadeScreen(1.0);
  LayerEntry* fade = FindLayer("FADE");
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->priority, 199);
  ASSERT_EQ(fade->plane->effects.size(), 2u);
  EXPECT_EQ(fade->plane->effects[0].kind, effect_kind::kAlpha);
  // The waiting flag matters here: the removal comes second and must not run until the fade has
  // ended.
  EXPECT_EQ(fade->plane->effects[0].flags, EffectEntry::kActive | EffectEntry::kWaits);
  EXPECT_EQ(fade->plane->effects[1].kind, effect_kind::kRemove);
  // The zero step only starts the fade. After 0.6 of its 1.0 seconds the layer is still there; the
  // second 0.6 passes the end, and the fade and the removal finish in the same update, after which
  // the fade pointer is no longer valid.
  UpdateLayers(0);
  UpdateLayers(0.6);
  EXPECT_NE(FindLayer("FADE"), nullptr);
  UpdateLayers(0.6);
  EXPECT_EQ(FindLayer("FADE"), nullptr);
  EXPECT_NE(FindLayer("BG"), nullptr);
}

}  // namespace
