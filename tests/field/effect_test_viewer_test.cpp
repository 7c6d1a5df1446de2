/*
 * Plays scripted input to the effect test viewer and checks what it does to the scene, the camera,
 * the player sprite and the script. The fixture writes a small sprite, then installs a fake map
 * loader and a fake services object, through which input goes in and sounds, script variables and
 * script calls are recorded. Play queues frames and runs one process update for each. The current
 * viewer, scene and services are global, so the fixture sets them up and releases them around each
 * of its tests. Other tests call the gallery numbering and the input helpers directly.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "effect/Effect.h"
#include "effect/EffectCatalogue.h"
#include "field/CameraObject.h"
#include "field/EffectGallery.h"
#include "field/EffectTestViewer.h"
#include "field/FieldMapSeam.h"
#include "field/SceneObject.h"
#include "field/Tween.h"
#include "platform/dinput/KeyCodes.h"
#include "tests/engine/SpriteFixture.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/SpriteWriter.h"

namespace {

using namespace halvik;

// Answers each load with an empty map and success, so no map file is needed, and keeps the map
// paths for the tests to look at.
class MapSeam : public FieldMapSeam {
 public:
  class Map : public FieldMapHandle {};
  std::shared_ptr<FieldMapHandle> LoadMap(const std::string& path, SFieldEnvironment&) override {
    paths.push_back(path);
    return std::make_shared<Map>();
  }
  bool LoadEnvironment(const std::string&, SFieldEnvironment&) override { return true; }
  std::vector<std::string> paths;
};

// Input frames played one per read, and everything the viewer asks of the program.
class ScriptedServices : public EffTestServices {
 public:
  // Fills the previous state from the frame given out before, so a test describes only what is
  // held now and a press shows up as a change. With the queue empty the last frame is returned
  // again as it was.
  eff_input_t ReadInput() override {
    if (frames.empty()) return last;
    eff_input_t next = frames.front();
    frames.pop_front();
    next.mousePrevious = last.mouse;
    next.keysPrevious = last.keys;
    next.padPrevious = last.pad;
    last = next;
    return next;
  }
  int CursorState() override { return cursor; }
  void SetCursorState(int state) override { cursor = state; }
  // Ignores the word and stays true until a test clears it.
  bool TypedWord(const char*) override { return typed; }
  void RaiseScript() override { ++raised; }
  void SetScriptVar(const char* name, int32_t value) override { vars.emplace_back(name, value); }
  void PlaySound(const char* name, int32_t, double) override { sounds.push_back(name); }

  std::deque<eff_input_t> frames;
  eff_input_t last;
  int cursor = 1;
  bool typed = false;
  int raised = 0;
  std::vector<std::pair<std::string, int32_t>> vars;
  std::vector<std::string> sounds;
};

// Right comes before left in the arguments although mouse[0] is the left button. 0x80 is the bit
// DirectInput sets for a held button.
eff_input_t Frame(int x, int y, bool right = false, bool left = false) {
  eff_input_t in;
  in.hasMouse = in.hasKeyboard = true;
  in.cursorX = x;
  in.cursorY = y;
  in.mouse[0] = left ? 0x80 : 0;
  in.mouse[1] = right ? 0x80 : 0;
  return in;
}

class EffectTestViewerTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    testkit::SpriteFileLayout layout;
    layout.textures = {{"tex.png", 0}};
    layout.parts = {{0, 0, 0, 0, 8, 8, 0, 0}};
    for (const char* name : {"STAND_1", "STAND_3", "RUN_1", "RUN_3", "DAMAGE_1", "DAMAGE_3"})
      layout.animations.push_back({name, "p0 10 p0 10 p0 10"});
    WriteSprite("walker", layout);
    seam = std::make_shared<MapSeam>();
    SetFieldMapSeam(seam);
    services = std::make_shared<ScriptedServices>();
    SetEffTestServices(services);
    // The mode is global, so a test that flipped it would otherwise affect the next one.
    EffTestMode() = false;
  }
  void TearDown() override {
    // The viewer goes first, while its services and map loader are still installed.
    ReleaseEffTest();
    SetEffTestServices(nullptr);
    SetFieldMapSeam(nullptr);
    SpriteTest::TearDown();
  }
  // Runs one viewer frame per queued input frame.
  void Play(std::vector<eff_input_t> frames, double dt = 1.0 / 60) {
    for (auto& f : frames) services->frames.push_back(f);
    const size_t n = frames.size();
    for (size_t i = 0; i < n; ++i) RunProcessUpdate(CurrentEffTest(), dt);
  }
  std::shared_ptr<MapSeam> seam;
  std::shared_ptr<ScriptedServices> services;
};

TEST_F(EffectTestViewerTest, CreateBuildsTheSceneBelowScript) {
  ASSERT_TRUE(CreateEffTest("m01", "walker")) << testkit::LogText();
  ASSERT_NE(CurrentEffTest(), nullptr);
  EXPECT_EQ(CurrentEffTest()->name, "EffTest");
  ASSERT_EQ(SceneObjects().size(), 3u);
  EXPECT_EQ(SceneObjects()[0]->tag, TAG_Map);
  auto player = std::dynamic_pointer_cast<CSpriteObj>(LookupObject(TAG_Player));
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->playing, "STAND_1");
  EXPECT_EQ(player->GetDirID(), 4);
  auto camera = std::dynamic_pointer_cast<CCameraObj>(LookupObject(TAG_Camera));
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetLock(), TAG_Player);
  // The camera looks at the player's middle.
  EXPECT_FLOAT_EQ(SharedFieldEnvironment().cameraTarget[1], 8.0f / 3);
  ASSERT_EQ(seam->paths.size(), 1u);
  EXPECT_NE(seam->paths[0].find("m01"), std::string::npos);

  // A new viewer replaces the old one; releasing empties the scene.
  ASSERT_TRUE(CreateEffTest("m02", "walker"));
  // Still three, not six: the first viewer's map, player and camera went away with it.
  EXPECT_EQ(SceneObjects().size(), 3u);
  ReleaseEffTest();
  EXPECT_EQ(CurrentEffTest(), nullptr);
  EXPECT_TRUE(SceneObjects().empty());
  EXPECT_FALSE(BeginEffTest());
}

TEST_F(EffectTestViewerTest, MapNamesThatLeaveTheMeshFolderAreRefused) {
  for (const char* name : {"../secret", "a/../../b", "/etc/passwd", "\\abs", "c:\\x"}) {
    testkit::ResetLog();
    EXPECT_FALSE(CreateEffTest(name, "walker")) << name;
    EXPECT_NE(testkit::LogText().find("EFFTEST_Create"), std::string::npos) << name;
    EXPECT_EQ(CurrentEffTest(), nullptr) << name;
  }
  // The names are turned down before the map loader is asked for anything.
  EXPECT_TRUE(seam->paths.empty());
}

TEST_F(EffectTestViewerTest, MissingSpriteIsNotThreeDimensionalData) {
  testkit::ResetLog();
  EXPECT_FALSE(CreateEffTest("m01", "absent"));
  EXPECT_NE(testkit::LogText().find("error: is not 3d-data. 1 0"), std::string::npos) << testkit::LogText();
  EXPECT_NE(CurrentEffTest(), nullptr);  // the process stays current
}

TEST_F(EffectTestViewerTest, RightClickInPlaceLeavesWithResultOne) {
  ASSERT_TRUE(CreateEffTest("m01", "walker"));
  // Press at (100, 100) and release at (102, 98): a shift of 2 pixels still counts as a click in
  // place.
  Play({Frame(100, 100), Frame(100, 100, true), Frame(102, 98)});
  EXPECT_EQ(services->raised, 1);
  ASSERT_EQ(services->vars.size(), 1u);
  EXPECT_EQ(services->vars[0], std::make_pair(std::string("Result"), 1));
  ASSERT_FALSE(services->sounds.empty());
  EXPECT_EQ(services->sounds.back(), "se001");
}

TEST_F(EffectTestViewerTest, RightDragTurnsTheCameraAndStays) {
  ASSERT_TRUE(CreateEffTest("m01", "walker"));
  const float yaw = SharedFieldEnvironment().cameraAxis;
  // The cursor moves 20 pixels with the button down, which at 0.25° a pixel is 5° of yaw. The
  // release now ends a drag, so no script call follows.
  Play({Frame(100, 100), Frame(100, 100, true), Frame(120, 100, true), Frame(120, 100)});
  EXPECT_EQ(services->raised, 0);
  EXPECT_TRUE(services->vars.empty());
  EXPECT_NEAR(SharedFieldEnvironment().cameraAxis - yaw, 20 * 0.25f * 3.14159265f / 180, 1e-4);
}

TEST_F(EffectTestViewerTest, CtrlRunsFourTimesAsFastUpToATenthOfASecond) {
  ASSERT_TRUE(CreateEffTest("m01", "walker"));
  auto player = LookupObject(TAG_Player);
  ASSERT_TRUE(CScdList::Begin(TAG_Player));
  CScdList::AddParam(100, 0, 0);  // keeps the list alive
  eff_input_t ctrl = Frame(0, 0);
  ctrl.keys[dinput::DIK_LCONTROL] = 0x80;
  // 0.02 × 4 = 0.08 stays under the limit of 0.1. Next, 0.5 × 4 = 2 is cut to 0.1, giving 0.18,
  // and without Ctrl 0.5 is cut to 0.1 as well, giving 0.28.
  Play({ctrl}, 0.02);
  EXPECT_DOUBLE_EQ(CScdList::Lists()[0]->time, 0.08);
  Play({ctrl}, 0.5);
  EXPECT_DOUBLE_EQ(CScdList::Lists()[0]->time, 0.18);
  Play({Frame(0, 0)}, 0.5);
  EXPECT_DOUBLE_EQ(CScdList::Lists()[0]->time, 0.28);
}

TEST_F(EffectTestViewerTest, ShiftFivePlaysDamageOnceAndLocksTheWalk) {
  ASSERT_TRUE(CreateEffTest("m01", "walker"));
  auto player = std::dynamic_pointer_cast<CSpriteObj>(LookupObject(TAG_Player));
  eff_input_t shift5 = Frame(0, 0);
  shift5.keys[dinput::DIK_LSHIFT] = 0x80;
  shift5.keys[dinput::DIK_5] = 0x80;
  Play({Frame(0, 0), shift5});
  // Only the start is compared, as the sprite has both DAMAGE_1 and DAMAGE_3.
  EXPECT_EQ(player->playing.rfind("DAMAGE_", 0), 0u) << player->playing;
  auto* viewer = static_cast<CEffTest*>(CurrentEffTest()->main.get());
  EXPECT_GT(viewer->actionLock, 0);
  eff_input_t up = Frame(0, 0);
  up.keys[dinput::DIK_UP] = 0x80;
  const D3DXVECTOR3 before = player->GetPos();
  // One frame lasts 1/60 s, so the lock just set is still running when the up key is read.
  Play({up});
  EXPECT_EQ(player->GetPos(), before);
}

TEST_F(EffectTestViewerTest, KeysHeldWhenComingBackAreIgnoredUntilReleased) {
  ASSERT_TRUE(CreateEffTest("m01", "walker"));
  auto* viewer = static_cast<CEffTest*>(CurrentEffTest()->main.get());
  viewer->waitForRelease = true;
  auto player = LookupObject(TAG_Player);
  eff_input_t up = Frame(0, 0);
  up.keys[dinput::DIK_UP] = 0x80;
  const D3DXVECTOR3 before = player->GetPos();
  // Held over two frames without effect; the empty frame in the next Play ends the wait, and the
  // same key then moves the player.
  Play({up, up});
  EXPECT_EQ(player->GetPos(), before);
  Play({Frame(0, 0), up});
  EXPECT_NE(player->GetPos(), before);
}

TEST_F(EffectTestViewerTest, TypedWordFlipsTestMode) {
  ASSERT_TRUE(CreateEffTest("m01", "walker"));
  services->typed = true;
  Play({Frame(0, 0)});
  EXPECT_TRUE(EffTestMode());
  EXPECT_EQ(services->sounds.back(), "se001");
  // typed is still true, so this second frame flips the mode back and plays the other sound.
  Play({Frame(0, 0)});
  EXPECT_FALSE(EffTestMode());
  EXPECT_EQ(services->sounds.back(), "se002");
}

TEST(EffectTestInput, PadButtonTriggersOnlyOnItsFirstFrame) {
  eff_input_t in;
  in.pad[3] = 0x80;
  EXPECT_TRUE(IsPadButtonTriggered(in, 3));
  in.padPrevious[3] = 0x80;
  EXPECT_FALSE(IsPadButtonTriggered(in, 3));
  // Numbers outside the button range count as not pressed.
  EXPECT_FALSE(IsPadButtonTriggered(in, -1));
  EXPECT_FALSE(IsPadButtonTriggered(in, 128));
}

TEST(EffectTestInput, DirectionsAddUpFromStickArrowsAndNumberPad) {
  eff_input_t in;
  in.hasPad = in.hasKeyboard = true;
  int32_t x = 0, y = 0;
  in.stickX = 400;
  // 400 is inside the stick's dead zone and 600 is outside it, so the limit lies between them.
  EXPECT_FALSE(CEffTest::ReadDirectionInput(in, &x, &y));
  in.stickX = 600;
  in.keys[dinput::DIK_UP] = 0x80;
  in.keys[dinput::DIK_NUMPAD3] = 0x80;
  EXPECT_TRUE(CEffTest::ReadDirectionInput(in, &x, &y));
  // 600 from the stick plus 1000 from number pad 3. In y the up arrow and the downward half of
  // number pad 3 cancel out, yet the call still reports a direction.
  EXPECT_EQ(x, 1600);
  EXPECT_EQ(y, 0);
  EXPECT_FALSE(CEffTest::IsPadIdle(in));
  EXPECT_FALSE(CEffTest::IsKeyboardIdle(in));
}

}  // namespace

namespace {

// ---- the effect gallery ----

TEST_F(EffectTestViewerTest, TheGalleryPlaysTheCatalogueOnThePlayerWhileTheViewerIsOnTop) {
  ASSERT_TRUE(CreateEffTest("m01", "walker"));
  auto player = LookupObject(TAG_Player);
  ASSERT_NE(player, nullptr);
  player->SetPos(10, 0, 5);
  player->SetParam(kGallerySlot, 15);  // 15 to 19 have no composition: 20 comes first

  // Below the script the viewer shows nothing.
  auto script = std::make_unique<CProcess>("Script");
  testkit::ResetLog();
  Play({Frame(0, 0)});
  EXPECT_EQ(CEffect::LiveCount(), 0u);
  EXPECT_EQ(player->GetParam(kGallerySlot), 15);

  ASSERT_TRUE(BeginEffTest());
  Play({Frame(0, 0)});
  EXPECT_NE(testkit::LogText().find("effect gallery: 20"), std::string::npos) << testkit::LogText();
  EXPECT_GT(CEffect::LiveCount(), 0u);
  // The slot holds the number to try next: 15 led to 20, so it is now 21.
  EXPECT_EQ(player->GetParam(kGallerySlot), 21);

  // The next one waits for the interval.
  for (int i = 0; i < 170; ++i) Play({Frame(0, 0)});
  EXPECT_EQ(player->GetParam(kGallerySlot), 21);
  // 170 frames are about 2.8 s and 190 about 3.2 s, so the interval has to end between the two.
  for (int i = 0; i < 20; ++i) Play({Frame(0, 0)});
  EXPECT_EQ(player->GetParam(kGallerySlot), 22);
  EXPECT_NE(testkit::LogText().find("effect gallery: 21"), std::string::npos);

  // A zero slot stops it; a script can start it again anywhere.
  player->SetParam(kGallerySlot, 0);
  // 200 frames are longer than the interval, so a running gallery would have moved on by now.
  for (int i = 0; i < 200; ++i) Play({Frame(0, 0)});
  EXPECT_EQ(player->GetParam(kGallerySlot), 0);
  player->SetParam(kGallerySlot, 405);
  Play({Frame(0, 0)});
  EXPECT_EQ(player->GetParam(kGallerySlot), 406);
}

TEST(EffectGallery, ALongStepPlaysOneEffectAndStartsTheIntervalAgain) {
  CObject object;
  object.SetParam(kGallerySlot, 10);
  CEffGallery gallery;
  // A step of 30 s plays one effect, not one for each interval that fits in it, and the wait
  // restarts at its full length. Step returns the number played, or 0 when there was none.
  EXPECT_EQ(gallery.Step(object, 30.0), 10);
  EXPECT_EQ(gallery.wait, kGalleryInterval);
  EXPECT_EQ(gallery.Step(object, 1.0), 0);
  EXPECT_EQ(gallery.Step(object, 30.0), 11);
  EXPECT_EQ(object.GetParam(kGallerySlot), 12);
  // Live effects are global, and the gallery test on the viewer expects to start from a count of
  // 0.
  CEffect::DeleteAll();
}

TEST(EffectGallery, NumbersStepOverThoseWithoutACompositionAndWrapAround) {
  EXPECT_EQ(NextGalleryNumber(10), 10);
  EXPECT_EQ(NextGalleryNumber(15), 20);
  EXPECT_EQ(NextGalleryNumber(140), efEffect::HasComposition(200) ? 200 : NextGalleryNumber(200));
  // Numbers below 10 or above 406 start again at 10.
  for (int32_t outside : {0, 9, 407, -5, 100000}) EXPECT_EQ(NextGalleryNumber(outside), 10) << outside;
  // Past the last number with a composition the gallery starts again from the first.
  const int32_t last = efEffect::HasComposition(406) ? 406 : 405;
  EXPECT_EQ(NextGalleryNumber(last), last);
  if (last == 405) {
    EXPECT_EQ(NextGalleryNumber(406), 10);
  }
  for (int32_t n = 0; n <= 420; ++n) {
    int32_t next = NextGalleryNumber(n);
    EXPECT_TRUE(efEffect::HasComposition(next)) << n;
  }
}

TEST(EffectTestInput, CursorIsScaledFromTheClientAreaToTheScreenSize) {
  // Each coordinate is multiplied by the screen size and divided by the client size, dropping the
  // fraction: 1919 × 1024 / 1920 = 1023.47 gives 1023. A client size of 0 cannot be divided by, so
  // the point comes back unchanged.
  struct Case {
    win32::POINT client;
    int clientWidth, clientHeight;
    win32::POINT screen;
  } cases[] = {
      {{100, 50}, 1024, 576, {100, 50}},     // window at the setting's size
      {{1000, 500}, 2048, 1152, {500, 250}},  // stretched over a larger client area
      {{100, 50}, 512, 288, {200, 100}},      // a smaller one
      {{1919, 1079}, 1920, 1080, {1023, 575}},
      {{-10, 7}, 2048, 1152, {-5, 3}},  // outside the client area, still scaled
      {{30, 40}, 0, 0, {30, 40}},       // no client size known: unchanged
  };
  for (const Case& c : cases) {
    const win32::POINT p = halvik::ScaleCursorToScreen(c.client, c.clientWidth, c.clientHeight, 1024, 576);
    EXPECT_EQ(p.x, c.screen.x) << c.client.x << "," << c.client.y << " in " << c.clientWidth;
    EXPECT_EQ(p.y, c.screen.y) << c.client.x << "," << c.client.y << " in " << c.clientWidth;
  }
}

}  // namespace
