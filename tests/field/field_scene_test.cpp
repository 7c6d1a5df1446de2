/*
 * Drives a field scene on a test device and checks what it asks of the map loader, draw list, walk
 * mesh, camera, shake queue and lights. The fixture installs a fake map seam, creates the scene
 * with a collision that parses its mesh from memory, and swaps in a recording draw list. Loading
 * leaves a pass callback with the seam; drawing makes the fake fire it pass by pass, and the scene
 * forwards the passes to the list for tests to read. The random generator and effect draw mask are
 * global, so tests that change them restore them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "app/Process.h"
#include "effect/Effect.h"
#include "field/FieldScene.h"
#include "field/SceneObject.h"
#include "field/ViewSnapshot.h"
#include "foundation/Random.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/WalkMeshWriter.h"

namespace {

using namespace kestrin::field;

// A shake request as the battle queues one: its weights are already the normalised |x| and |y| of its
// direction.
shake_t make_shake(double duration, float amplitude, float exponent, float horizontal, float vertical) {
  shake_t s;
  s.duration = duration;
  s.amplitude = amplitude;
  s.exponent = exponent;
  s.horizontal = horizontal;
  s.vertical = vertical;
  return s;
}

// The weight of each axis of a diagonal direction.
const float kDiagonal = std::sqrt(0.5f);

// The map subsystem as far as the scene sees it: a map loads when its name is not "broken", and a
// draw runs the renderer's passes with shadows and reflection off.
class FakeMapSeam : public FieldMapSeam {
 public:
  class Map : public FieldMapHandle {};
  std::shared_ptr<FieldMapHandle> LoadMap(const std::string& path, SFieldEnvironment&) override {
    loadedPaths.push_back(path);
    if (path.find("broken") != std::string::npos) return nullptr;
    return std::make_shared<Map>();
  }
  bool LoadEnvironment(const std::string& path, SFieldEnvironment& env) override {
    envPaths.push_back(path);
    if (path.find("noenv") != std::string::npos) return false;
    env.cameraOffset[1] = 7;
    return true;
  }
  void SetPassCallback(FieldPassCallback c) override { callback = std::move(c); }
  void DrawMap(SFieldEnvironment*, const win32::RECT*, FieldMapHandle*) override {
    // The callback's answer is ignored, so all nine passes are requested even when one returns
    // false. The guard is needed because calling an empty std::function throws.
    for (int pass : {32, 0, 10, 4, 1, 6, 3, 13, 5})
      if (callback) callback(pass, 0);
    // The reflection view asks too, with its pass flag.
    if (callback) callback(0, 0x20);
  }
  void UpdateMaps(double step) override { updates.push_back(step); }
  void ApplyEnvironment(SFieldEnvironment&) override { ++applied; }

  FieldPassCallback callback;
  std::vector<std::string> loadedPaths, envPaths;
  std::vector<double> updates;
  int applied = 0;
};

class RecordingDrawList : public draw_list_seam_t {
 public:
  bool draw_pass(int pass) override {
    passes.push_back(pass);
    if (D3dapp) keptWorlds.push_back(D3dapp->World);
    return true;
  }
  std::vector<int> passes;
  std::vector<D3DXMATRIX> keptWorlds;  ///< the application's kept world while each pass drew
};

class FixtureCollision : public collision_t {
 public:
  std::string text;
  bool fail = false;
  bool load(const initialize_t& args) override { return !fail && collision_t::load(args); }

 protected:
  HRESULT load_mesh(Collision** out, const char* fileName) override {
    return Collision_LoadFromMemory(out, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                    fileName);
  }
};

class FieldSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    seam = std::make_shared<FakeMapSeam>();
    SetFieldMapSeam(seam);
    // The raw pointer is kept before the unique_ptr is moved into the process, so tests can still
    // set fail. It is valid only as long as the scene lives.
    auto c = std::make_unique<FixtureCollision>();
    collision = c.get();
    c->text = testkit::WalkMeshText(testkit::WalkMeshShape::Grid(2, 2, 5, 0, 0, 2));
    scene = CreateProcess<system_t>(nullptr, std::move(c));
    list = std::make_shared<RecordingDrawList>();
    scene->draw_list = list;
    testkit::ResetLog();
  }
  void TearDown() override {
    // The scene goes first, while the map seam and the device it was built with are still in
    // place; the device goes last.
    DeleteProcess(scene);
    SetFieldMapSeam(nullptr);
    halvik::ClearSceneObjects();
    DestroyD3DApplication();
  }
  bool Load(const char* name) {
    collision_t::initialize_t walk;
    // The walk mesh and the field get the same name. The scene loads the walk mesh first, and its
    // failure ends the load before the seam is asked for a map.
    walk.map_name = name;
    field_load_args_t args;
    args.name = name;
    return scene->load(args, walk);
  }
  // A camera looking straight down at (x, z) over a 100 × 100 viewport.
  void LookDownAt(float x, float z) {
    auto& snap = kestrin::graphic::view_snapshot();
    snap.viewport = D3DVIEWPORT9{0, 0, 100, 100, 0, 1};
    D3DXMatrixPerspectiveFovLH(&snap.projection, 0.5f, 1.0f, 1.0f, 1000.0f);
    // The view runs along −Y, so up has to be another axis; +Y would be parallel to it and leave
    // the view matrix without a side vector. With the square viewport and aspect 1, pixel (50, 50)
    // looks at (x, z) exactly.
    const D3DXVECTOR3 eye(x, 50, z), at(x, 0, z), up(0, 0, 1);
    D3DXMatrixLookAtLH(&snap.view, &eye, &at, &up);
  }

  std::shared_ptr<FakeMapSeam> seam;
  std::shared_ptr<RecordingDrawList> list;
  FixtureCollision* collision = nullptr;
  system_t* scene = nullptr;
};

TEST_F(FieldSceneTest, LoadedMapRunsThePassesIntoTheDrawList) {
  ASSERT_TRUE(Load("m01"));
  ASSERT_EQ(seam->envPaths.size(), 1u);
  EXPECT_NE(seam->envPaths[0].find("m01_env.txt"), std::string::npos);
  // The working record's camera offset is cleared; the loaded one keeps the text's value.
  EXPECT_EQ(scene->field().working.cameraOffset[1], 0);
  EXPECT_EQ(scene->field().loaded.cameraOffset[1], 7);
  EXPECT_EQ(draw_callback_target(), &scene->field());
  scene->draw_scene();
  // The reflection view's call (flags 0x20) draws nothing.
  EXPECT_EQ(list->passes, (std::vector<int>{32, 0, 10, 4, 1, 6, 3, 13, 5}));
  // This flag keeps the pass from the list as well: the call still answers true, but the count
  // stays at the nine passes of draw_scene.
  EXPECT_TRUE(scene->draw_pass(scene->field(), 1, 0x04000000));
  EXPECT_EQ(list->passes.size(), 9u);
  EXPECT_GE(seam->applied, 1);
}

TEST_F(FieldSceneTest, APassDrawsWithTheIdentityWorldKeptByTheApplicationToo) {
  ASSERT_TRUE(Load("m01"));
  D3DXMATRIX moved;
  D3DXMatrixTranslation(&moved, 1, 2, 3);
  // The world is kept twice, on the device and in D3dapp, and both get the same shifted matrix, so
  // a pass that restores just one of them fails below.
  D3dapp->World = moved;
  D3dapp->Device->SetTransform(D3DTS_WORLD, &moved);
  list->keptWorlds.clear();
  EXPECT_TRUE(scene->draw_pass(scene->field(), 1, 0));
  ASSERT_EQ(list->keptWorlds.size(), 1u);
  EXPECT_EQ(list->keptWorlds[0], D3DXMATRIX(kIdentityMatrix));
  // Both the device's and the application's world are put back afterwards.
  EXPECT_EQ(D3dapp->World, moved);
  D3DXMATRIX device;
  D3dapp->Device->GetTransform(D3DTS_WORLD, &device);
  EXPECT_EQ(device, moved);
}

// A drawable of the scene's own list that notes what the scene asks of it.
class NotingDrawable : public drawable_t {
 public:
  bool advance(double dt) override {
    notes.push_back("update " + std::to_string(dt));
    return true;
  }
  void prepare() override { notes.push_back("draw"); }
  void draw(int code) override {
    notes.push_back(std::to_string(code));
    uint32_t z = 0;
    // Read while the draw is under way, so entry i of zwrites belongs to the i-th code in notes.
    D3dapp->Device->GetRenderState(D3DRS_ZWRITEENABLE, &z);
    zwrites.push_back(z);
  }
  std::vector<std::string> notes;
  std::vector<uint32_t> zwrites;
};

TEST_F(FieldSceneTest, TheScenesOwnDrawListUpdatesSortsAndDrawsItsDrawablesInThePasses) {
  scene->draw_list = std::make_shared<field_draw_list_t>();
  auto& own = static_cast<field_draw_list_t&>(*scene->draw_list);
  ASSERT_TRUE(Load("m01"));
  NotingDrawable figure;
  figure.advanced_by_list = true;
  ASSERT_TRUE(own.list.add(figure));
  own.list.sort_request = 0;
  scene->update(0.5);
  scene->draw_scene();
  EXPECT_EQ(own.list.sort_request, 1) << "the scene asks for the sort every frame";
  // Passes 32, 0, 10, 4, 1, 6, 3, 13, 5; the reflection view draws nothing.
  EXPECT_EQ(figure.notes, (std::vector<std::string>{"update 0.500000", "draw", "0", "1", "3", "4", "5", "7", "2",
                                                     "6", "8", "9"}));
  // The scene draws the list with depth writes on; the list turns them off for the blended codes.
  EXPECT_EQ(figure.zwrites, (std::vector<uint32_t>{1, 1, 1, 0, 1, 1, 0, 0, 0, 1}));
  // figure is a local and dies before TearDown deletes the scene, so it is taken off the list
  // while both still exist.
  scene->draw_list->clear();
  EXPECT_EQ(figure.list, nullptr);
}

// The scene's additive pass draws every effect of its layers, also when another scene's layer draw left
// a narrower draw mask in force (the story draws its particle scene's group alone); the mask is given
// back afterwards.
TEST_F(FieldSceneTest, TheAdditivePassDrawsItsEffectsWhateverDrawMaskWasLeft) {
  struct counting_effect_t : CEffect {
    counting_effect_t() : CEffect(3) {}
    bool Update(double) override { return true; }
    bool Draw() override {
      ++draws;
      return true;
    }
    int draws = 0;
  };
  ASSERT_TRUE(Load("m01"));
  auto* effect = new counting_effect_t;
  CEffect::UpdateAll(1.0 / 60);
  CEffect::CurrentDrawMask() = kGroupAmbientScene;
  // The effect shares no bit with the mask left behind, so under that mask it would be passed
  // over. The single draw counted below can only come from the scene widening the mask for its
  // pass.
  ASSERT_EQ(effect->drawMask_ & kGroupAmbientScene, 0u);
  scene->draw_pass(scene->field(), pass::kAdditive, 0);
  EXPECT_EQ(effect->draws, 1);
  EXPECT_EQ(CEffect::CurrentDrawMask(), kGroupAmbientScene);
  CEffect::CurrentDrawMask() = 0xFFFFFFFFu;
  CEffect::DeleteAll();
}

TEST_F(FieldSceneTest, FieldWithoutAMapDrawsItsOwnPasses) {
  field_t field;
  std::vector<std::pair<int, unsigned long>> calls;
  // Every pass is accepted here, so the list below is the field's full own sequence: the map's
  // order without 32 and 13, with flags 0 throughout.
  field.callback = [&](const field_t&, int pass, unsigned long flags) {
    calls.emplace_back(pass, flags);
    return true;
  };
  field.draw();
  const std::vector<std::pair<int, unsigned long>> expected = {{0, 0}, {10, 0}, {4, 0}, {1, 0},
                                                               {6, 0}, {3, 0},  {5, 0}};
  EXPECT_EQ(calls, expected);
  // A disabled field draws nothing and leaves the world transform alone.
  calls.clear();
  field.enabled = false;
  D3DXMATRIX moved;
  D3DXMatrixTranslation(&moved, 1, 2, 3);
  D3dapp->Device->SetTransform(D3DTS_WORLD, &moved);
  field.draw();
  EXPECT_TRUE(calls.empty());
  D3DXMATRIX now;
  D3dapp->Device->GetTransform(D3DTS_WORLD, &now);
  EXPECT_EQ(now, moved);
}

TEST_F(FieldSceneTest, LoadFailuresAreLoggedAndStopWhereTheyShould) {
  collision->fail = true;
  EXPECT_FALSE(Load("m01"));
  EXPECT_TRUE(seam->loadedPaths.empty());  // the field is not touched
  collision->fail = false;
  // The name trips both checks of the fake. The missing environment is just a warning and the load
  // goes on to the map, whose failure is the error that makes it return false.
  EXPECT_FALSE(Load("broken_noenv"));
  const std::string log = testkit::LogText();
  EXPECT_NE(log.find("warning: field information loading failure \"map\\broken_noenv_env.txt\""),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("error: field loading failure \"map\\broken_noenv\""), std::string::npos) << log;
  EXPECT_EQ(draw_callback_target(), nullptr);
}

TEST_F(FieldSceneTest, PickHitsTheWalkMeshElseThePlaneAtZero) {
  ASSERT_TRUE(Load("m01"));
  LookDownAt(5, 5);
  pick_t p = scene->pick(50, 50);
  EXPECT_TRUE(p.hit);
  EXPECT_NEAR(p.point.y, 2, 1e-3);
  EXPECT_NEAR(p.point.x, 5, 1e-2);
  LookDownAt(100, 100);
  p = scene->pick(50, 50);
  // A miss still fills the point: the ray is carried on to y = 0, here about (100, 0, 100), and
  // only hit tells the two apart.
  EXPECT_FALSE(p.hit);
  EXPECT_NEAR(p.point.y, 0, 1e-3);
  EXPECT_NEAR(p.point.z, 100, 1e-2);
}

TEST_F(FieldSceneTest, DebugTextDescribesCursorAndCamera) {
  LookDownAt(100, 100);
  auto& current = scene->camera().current_for_write();
  current.target = D3DXVECTOR3(1, 2, 3);
  current.orbit = D3DXVECTOR3(0, 0, 10);
  scene->draw_scene();
  const std::string text = scene->debug_text_camera();
  EXPECT_EQ(text.rfind("miss(", 0), 0u) << text;
  EXPECT_NE(text.find(" at(1.000,2.000,3.000)(r:"), std::string::npos) << text;
  EXPECT_NE(text.find(":(0.000,0.000,10.000)"), std::string::npos) << text;
  EXPECT_EQ(text.find("external"), std::string::npos);
  EXPECT_EQ(scene->overlay.text_providers.count(kCameraDebugTextKey), 1u);
}

TEST_F(FieldSceneTest, FollowAtFullSpeedMovesTheLookAtPointAtOnce) {
  auto object = std::make_shared<halvik::CObject>();
  object->SetPos(4, 5, 6);
  scene->follow(object, FLT_MAX);
  EXPECT_EQ(scene->camera().target().target, D3DXVECTOR3(4, 5, 6));
  EXPECT_EQ(scene->followed(), object);
  // The scene does not keep the followed object alive; once the last owner lets go, followed()
  // answers null.
  object.reset();
  EXPECT_EQ(scene->followed(), nullptr);
}

TEST_F(FieldSceneTest, ReleasingTheExternalCameraAfterANormalFrameLeavesTheControllerAlone) {
  scene->camera().current_for_write().target = D3DXVECTOR3(1, 1, 1);
  scene->external_camera_count = 1;
  scene->release_external_camera();
  EXPECT_EQ(scene->external_camera_count, 0);
  EXPECT_EQ(scene->camera().current().target, D3DXVECTOR3(1, 1, 1));
}

// ---- shake ----

TEST(FieldShake, StrengthFallsWithAgeAndEntriesLeaveAtTheirDuration) {
  shake_t s = make_shake(2.0, 4.0f, 1.0f, 0.6f, 0.8f);
  EXPECT_FLOAT_EQ(shake_strength(s), 4);
  // With exponent 1 the fall is linear: at 1 of 2 seconds half of the amplitude 4 is left.
  s.elapsed = 1;
  EXPECT_FLOAT_EQ(shake_strength(s), 2);
  shake_queue q = {make_shake(1, 1, 1, 1, 0), make_shake(3, 1, 1, 1, 0)};
  // The first entry reaches exactly its duration of 1 and leaves, so the limit itself counts as
  // over. The second then goes from 1 to 3.5, past its 3.
  age_shakes(q, 1.0);
  EXPECT_EQ(q.size(), 1u);
  age_shakes(q, 2.5);
  EXPECT_TRUE(q.empty());
}

TEST(FieldShake, OffsetsFollowTheSeededGenerator) {
  // Strengths are 2, 2, 0.5 and 2. The third entry is the only other one with a horizontal weight,
  // yet its 0.5 does not join H, and the fourth has no weight at all.
  shake_queue q = {make_shake(1, 2, 1, kDiagonal, kDiagonal), make_shake(1, 2, 1, 0, 1),
                   make_shake(1, 0.5f, 1, 1, 0), make_shake(1, 2, 1, 0, 0)};
  Random saved = GlobalRandom();
  GlobalRandom() = Random{1, 2, 3, 4};
  // Copied after the seeding and before compute_shake, so both generators start from the same
  // state and every draw can be repeated in order.
  Random mirror = GlobalRandom();
  const shake_result_t r = compute_shake(q);
  // The same draws by hand: V holds {2·0.707, 2}, H holds {2·0.707}.
  auto real = [&] { return float(mirror.Next() >> 8) / 16777215.0f; };
  const float w = kDiagonal * 2;
  const float vs[2] = {w, 2.0f};
  float v = vs[mirror.Next() % 2];
  // Jitter of at most 5 % either way: v = 2 gives 1.9 to 2.1. The next draw decides the sign by
  // its lowest bit.
  float y = v + (real() - 0.5f) * (v * 0.1f);
  if (mirror.Next() & 1u) y = -y;
  const float angle = real() * 6.2831855f;
  const float h = w + (real() - 0.5f) * (w * 0.1f);
  EXPECT_FLOAT_EQ(r.offset.y, y);
  EXPECT_FLOAT_EQ(r.offset.x, std::cos(angle) * h);
  EXPECT_FLOAT_EQ(r.offset.z, std::sin(angle) * h);
  EXPECT_FLOAT_EQ(r.strength, 2);
  EXPECT_TRUE(r.applied);
  // Equal state after five draws shows that compute_shake took exactly as many.
  EXPECT_EQ(GlobalRandom().w, mirror.w);
  GlobalRandom() = saved;
  // Nothing queued, or only weightless entries: no offset.
  EXPECT_FALSE(compute_shake({}).applied);
  EXPECT_FALSE(compute_shake({make_shake(1, 1, 1, 0, 0)}).applied);
}

TEST_F(FieldSceneTest, ShakeOffsetClearsWhenTheLastEntryLeaves) {
  scene->shakes.push_back(make_shake(0.5, 3, 1, kDiagonal, kDiagonal));
  scene->may_update_now = true;
  scene->draw_scene();
  EXPECT_TRUE(scene->shake_applied);
  EXPECT_GT(std::fabs(scene->shake_offset.y), 0);
  // One second outlasts the 0.5 s entry. The test then draws once more before it looks, as the
  // draw is what computes the offset.
  scene->update(1.0);
  scene->draw_scene();
  EXPECT_EQ(scene->shake_offset, D3DXVECTOR3(0, 0, 0));
  EXPECT_FALSE(scene->shake_applied);
}

// ---- dimming ----

TEST_F(FieldSceneTest, DimmingScalesLightsAndAddsASpotInTheFirstFreeSlot) {
  IDirect3DDevice9& d = *D3dapp->Device;
  D3DLIGHT9 sun{};
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Diffuse = {1, 0.8f, 0.6f, 1};
  sun.Ambient = {0.2f, 0.2f, 0.2f, 1};
  d.SetLight(0, &sun);
  d.LightEnable(0, 1);
  d.SetLight(2, &sun);
  d.LightEnable(2, 1);
  d.SetRenderState(D3DRS_AMBIENT, 0xFF804020u);
  // One object spans both calls: apply keeps the former lights and ambient in it, and restore puts
  // them back.
  dimming_t dim;
  dim.apply(d, 0.5f, D3DXVECTOR3(0, 0, -20), D3DXVECTOR3(0, 0, 0), {2}, 8);
  D3DLIGHT9 now;
  d.GetLight(0, &now);
  EXPECT_FLOAT_EQ(now.Diffuse.g, 0.4f);
  EXPECT_FLOAT_EQ(now.Diffuse.a, 1);
  d.GetLight(2, &now);
  EXPECT_FLOAT_EQ(now.Diffuse.g, 0.8f);  // exempt
  ASSERT_TRUE(dim.spot_slot().has_value());
  EXPECT_EQ(*dim.spot_slot(), 1u);
  D3DLIGHT9 spot;
  d.GetLight(1, &spot);
  int32_t on = 0;
  d.GetLightEnable(1, &on);
  EXPECT_TRUE(on);
  EXPECT_EQ(spot.Type, D3DLIGHT_SPOT);
  EXPECT_FLOAT_EQ(spot.Diffuse.r, 0.5f);
  EXPECT_FLOAT_EQ(spot.Range, 80);
  uint32_t ambient = 0;
  d.GetRenderState(D3DRS_AMBIENT, &ambient);
  // Each colour byte is halved, 0x80 to 0x40, 0x40 to 0x20 and 0x20 to 0x10, while alpha stays
  // 0xFF.
  EXPECT_EQ(ambient, 0xFF402010u);
  dim.restore(d);
  d.GetLight(0, &now);
  EXPECT_FLOAT_EQ(now.Diffuse.g, 0.8f);
  d.GetLightEnable(1, &on);
  EXPECT_FALSE(on);
  d.GetRenderState(D3DRS_AMBIENT, &ambient);
  EXPECT_EQ(ambient, 0xFF804020u);
}

TEST(FieldDimming, ConesCloseAtZeroInsteadOfTurningNegative) {
  float inner = 0, outer = 0;
  // The angles come back in radians. The outer ones follow 30 − zoom / 2 degrees: 25 at 10, 10 at
  // 40, 1 at 58, and −10 at 80, which is held at 0.
  dimming_cones(10, &inner, &outer);
  EXPECT_NEAR(inner, 20 * 0.017453292f, 1e-6);
  EXPECT_NEAR(outer, 25 * 0.017453292f, 1e-6);
  dimming_cones(80, &inner, &outer);  // a usual zoom
  EXPECT_EQ(inner, 0);
  EXPECT_EQ(outer, 0);
  dimming_cones(58, &inner, &outer);  // inner closed, outer still open
  EXPECT_EQ(inner, 0);
  EXPECT_NEAR(outer, 1 * 0.017453292f, 1e-6);
  dimming_cones(40, &inner, &outer);  // B = 1: both cones still open, each at its own rate
  EXPECT_NEAR(inner, 7.5f * 0.017453292f, 1e-6);
  EXPECT_NEAR(outer, 10 * 0.017453292f, 1e-6);
}

}  // namespace
