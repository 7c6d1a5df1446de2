// Model skins: loading through the field, animation sets as motions with
// their ends and cross-fades, skins held through the update in which they
// end, turning toward the facing, the world matrix, the ground probe and
// the model's alpha.

#include <cmath>

#include "engine/Camera.h"
#include "engine/ModelSkin.h"
#include "engine/Periodic.h"
#include "tests/app/dx/DxFixture.h"
#include "tests/engine/SkinFixture.h"

namespace {

using kestrin::model_skin_t;
using kestrin::skin_t;
using stop_state = skin_t::stop_state;
using namespace skin_fixture;
constexpr double kPi = 3.14159265358979323846;

// Runs real model skins on a test device, with a fake field and fake services that record what the
// skins ask of them.
class ModelSkinTest : public DxTest {
 protected:
  void SetUp() override {
    DxTest::SetUp();
    ASSERT_EQ(SetDevice(), S_OK);
    InstallStandardTables();
    // Both names get the same model bytes, so a difference between hero and knight can only come
    // from the tables.
    testkit::WriteBytes(testkit::ProgramFolder() / "mesh" / "hero.x", skin_fixture::kModel);
    testkit::WriteBytes(testkit::ProgramFolder() / "mesh" / "knight.x", skin_fixture::kModel);
    services = std::make_shared<FakeServices>();
    // The services are global, so TearDown has to take them out again.
    kestrin::set_skin_services(services);
    field = std::make_shared<FakeField>();
  }
  void TearDown() override {
    // The caches are emptied first, while the services, the tables and the device are all still in
    // place.
    kestrin::clear_skin_caches();
    kestrin::set_skin_services(nullptr);
    InstallTables("", "");
    DxTest::TearDown();
  }
  std::shared_ptr<model_skin_t> Make(const std::string& name = "hero") {
    auto skin = std::dynamic_pointer_cast<model_skin_t>(kestrin::create_skin({1, true, name, 0, field}));
    // Puts the log text into the failure message, as loading errors are written there.
    EXPECT_TRUE(skin && skin->model) << testkit::LogText();
    return skin;
  }
  /// Advances in frames of 1/60 s.
  static bool Run(skin_t& skin, double seconds) {
    // Rounded rather than cut, so 0.4 s is 24 frames even if the product falls just short. A false
    // from advance ends the run at once, since the skin may be gone by then.
    for (int i = 0; i < int(std::lround(seconds * 60)); ++i)
      if (!skin.advance(1.0 / 60)) return false;
    return true;
  }

  std::shared_ptr<FakeServices> services;
  std::shared_ptr<FakeField> field;
};

TEST_F(ModelSkinTest, LoadsItsModelThroughTheField) {
  auto skin = Make();
  ASSERT_TRUE(skin);
  ASSERT_EQ(field->loaded_paths.size(), 1u);
  EXPECT_NE(field->loaded_paths[0].find("hero.x"), std::string::npos);
  EXPECT_EQ(field->models_changed, 1);
  EXPECT_EQ(services->arms, 1);
  EXPECT_EQ(skin->model->CurrentSet, 0);
  // Bit 0x1 is set and bit 0x2 clear; the latter is on only while the field advances the model.
  EXPECT_EQ(skin->model->Flags & 0x3, 0x1u);
  EXPECT_EQ(field->draw_list().size(), 1u);
  // Compares pointers: the skin starts on the one shared identity matrix, not on a copy.
  EXPECT_EQ(skin->world, kestrin::shared_identity_matrix());
  skin.reset();
  EXPECT_EQ(field->draw_list().size(), 0u);
}

TEST_F(ModelSkinTest, MotionsAreAnimationSetsThatEndAtTheirEndKey) {
  auto skin = Make();
  int calls = 0;
  // Starts as a value other than the expected one, so reading finished later proves that the
  // callback wrote it.
  stop_state state = stop_state::replaced;
  auto count = [&](skin_t&, double left, stop_state s) {
    ++calls;
    state = s;
    EXPECT_EQ(left, 0);
  };
  ASSERT_TRUE(skin->play(0, "attack", count));
  EXPECT_EQ(skin->model->CurrentSet, skin->model->SetMap.at("attack"));
  ASSERT_TRUE(Run(*skin, 0.4));
  EXPECT_EQ(calls, 0);
  // 0.4 s was still short of the end key and 0.6 s in all is past it, so the end falls inside this
  // run.
  ASSERT_TRUE(Run(*skin, 0.2));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(state, stop_state::finished);
  EXPECT_EQ(skin.use_count(), 1) << "nothing else holds the skin once its motion ended";
  EXPECT_FALSE(skin->end_pending);

  // A looping motion goes on past its end key.
  ASSERT_TRUE(skin->play(0, "@attack", count));
  ASSERT_TRUE(Run(*skin, 1.5));
  EXPECT_EQ(calls, 1);

  // An unknown set does not start; the callback hears of it in the next advance.
  ASSERT_TRUE(skin->play(0, "fly", count));
  EXPECT_EQ(calls, 2);  // the looping one was replaced
  EXPECT_EQ(state, stop_state::replaced);
  skin->advance(1.0 / 60);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(state, stop_state::finished);
}

TEST_F(ModelSkinTest, ASkinReleasedByItsEndCallbackLivesToTheEndOfItsUpdate) {
  auto skin = Make();
  model_skin_t* raw = skin.get();
  std::weak_ptr<model_skin_t> watch = skin;
  // The callback drops the only shared_ptr while advance is still running on the object, so the
  // update itself has to keep the skin alive.
  ASSERT_TRUE(skin->play(0, "attack", [&](skin_t&, double, stop_state) { skin.reset(); }));
  bool survived = true;
  // The loop must stop at the first false: after that raw points to a destroyed skin.
  for (int i = 0; i < 60 && survived; ++i) survived = raw->advance(1.0 / 60);
  EXPECT_FALSE(survived);
  EXPECT_EQ(skin, nullptr);
  EXPECT_TRUE(watch.expired()) << "gone once its update returned";
  EXPECT_EQ(field->draw_list().size(), 0u);
}

TEST_F(ModelSkinTest, ListedMotionsCrossFade) {
  auto skin = Make();
  auto table = std::make_shared<kestrin::motion_transitions_t>();
  (*table)["stand"] = {"attack"};
  skin->transitions = table;
  D3DXTRACK_DESC old;
  ASSERT_TRUE(skin->play(0, "stand"));
  Run(*skin, 0.1);
  // Into a listed motion the old track stays on to fade out...
  int from = skin->model->CurrentTrack;
  ASSERT_TRUE(skin->play(0, "attack"));
  skin->model->AnimationController->GetTrackDesc(uint32_t(from), &old);
  EXPECT_TRUE(old.Enable);
  Run(*skin, 0.1);
  // ...otherwise it is cut.
  from = skin->model->CurrentTrack;
  // The table lists only stand to attack. The way back is not listed, so the old track is switched
  // off at once.
  ASSERT_TRUE(skin->play(0, "stand"));
  skin->model->AnimationController->GetTrackDesc(uint32_t(from), &old);
  EXPECT_FALSE(old.Enable);
}

TEST_F(ModelSkinTest, TurningClosesInMoreSlowlyAndSnapsToTheFacing) {
  struct Case {
    float from, to;
  } cases[] = {{0, float(kPi / 2)}, {3.0f, -3.0f}, {-3.0f, 3.0f}, {0.5f, 0.5005f}};
  // No model is loaded: turning needs only the yaw and the facing.
  for (const Case& c : cases) {
    auto skin = std::make_shared<model_skin_t>();
    skin->current_yaw = c.from;
    skin->facing = c.to;
    // The short way round, never past the facing.
    const double total = kestrin::wrap_to_period(2 * kPi, double(c.to) - c.from + kPi) - kPi;
    // The huge start value lets the first step pass the check that no step is larger than the one
    // before.
    double turned = 0, last_step = 1e9;
    int steps = 0;
    while (skin->current_yaw != skin->facing && steps < 10000) {
      const float before = skin->current_yaw;
      // The difference wrapped into -pi to pi. From 3.0 to -3.0 the plain difference is -6, which
      // wraps to about 0.283: a short turn on past pi, not a long one back.
      const double d = std::abs(kestrin::wrap_to_period(2 * kPi, double(skin->facing) - before + kPi) - kPi);
      // The largest step allowed at this distance. At pi / 2 it is pi * 0.5^1.5, about 1.11; at
      // 0.0005 it is about 0.000006, so the last case snaps in its first step.
      const double size = kPi * std::pow(d / kPi, 1.5);
      skin->turn(1.0 / 60);
      ++steps;
      if (skin->current_yaw == skin->facing) {
        EXPECT_LE(size, 0.0011) << c.from;  // the snap
        break;
      }
      // A plain difference, so the yaw must run on past pi without being wrapped; the snap then
      // puts it on the facing as given.
      const double step = skin->current_yaw - before;
      EXPECT_LE(std::abs(step), size + 1e-6) << c.from;
      EXPECT_LE(std::abs(step), last_step + 1e-6) << c.from;  // ever slower
      // Each step has the sign of the whole turn, so it never swings back.
      EXPECT_GT(step * total, 0) << c.from;
      last_step = std::abs(step);
      turned += step;
    }
    EXPECT_EQ(skin->current_yaw, c.to) << c.from;
    EXPECT_EQ(skin->turn_reach, 0) << c.from;
    EXPECT_LE(std::abs(turned), std::abs(total) + 1e-4) << c.from;
  }
  // Unset, the yaw takes the facing at once.
  auto fresh = std::make_shared<model_skin_t>();
  fresh->facing = 1.25f;
  // No time passes, yet the yaw is taken over: the first facing is not a turn.
  fresh->turn(0);
  EXPECT_EQ(fresh->current_yaw, 1.25f);
}

TEST_F(ModelSkinTest, TheWorldMatrixScalesTurnsAndPlaces) {
  auto skin = std::make_shared<model_skin_t>();
  skin->current_yaw = float(3 * kPi / 2);
  // A yaw of 3 pi / 2 is the model's own rest direction, so with no scale or offset the shared
  // identity is handed out.
  EXPECT_EQ(skin->world_matrix(), kestrin::shared_identity_matrix());
  skin->scale = 2;
  skin->current_yaw = float(kPi);  // turned by π/2 about y
  skin->position = D3DXVECTOR3(1, 2, 3);
  D3DXVECTOR3 out, x(1, 0, 0);
  // Traced: (1, 0, 0) scaled by 2 is (2, 0, 0), turned by pi / 2 about y it is (0, 0, -2), and
  // moved by (1, 2, 3) it ends at (1, 2, 1).
  D3DXVec3TransformCoord(&out, &x, skin->world_matrix().get());
  EXPECT_NEAR(out.x, 1, 1e-5);
  EXPECT_NEAR(out.y, 2, 1e-5);
  EXPECT_NEAR(out.z, 3 - 2, 1e-5);
}

TEST_F(ModelSkinTest, UpdatePutsTheWorldOnTheModelAndAppliesItsAlpha) {
  auto skin = Make();
  skin->facing = float(kPi);
  skin->position = D3DXVECTOR3(5, 0, 0);
  ASSERT_TRUE(skin->play(0, "stand"));
  bool advancing = false;
  // Looks at bit 0x2 from inside the field's call, the only time it is set; it is clear again once
  // advance has returned.
  field->on_advance = [&](D3DObject& model) { advancing = model.Flags & 0x2; };
  skin->alpha = 128;
  ASSERT_TRUE(skin->advance(0.1));
  EXPECT_TRUE(advancing);
  EXPECT_FALSE(skin->model->Flags & 0x2);
  EXPECT_EQ(skin->model->WorldMatrix._41, 5);
  // The root frame must hold the position too, so the frames were worked out after the world
  // matrix was set.
  EXPECT_EQ(skin->model->RootFrame->CombinedTransformationMatrix._41, 5);
  EXPECT_EQ(skin->applied_alpha, 128);
  EXPECT_EQ(skin->model->RootFrame->FirstChild->MeshContainer->Alpha, 128);
  ASSERT_FALSE(field->advanced.empty());
  EXPECT_DOUBLE_EQ(field->advanced.back(), 0.1);
  skin->pause_count = 1;
  skin->advance(0.1);
  // A paused skin still reaches the field, but with a time of 0.
  EXPECT_EQ(field->advanced.back(), 0);
}

TEST_F(ModelSkinTest, TheGroundProbeFollowsTheOwnersGroundPoint) {
  auto skin = Make("knight");  // size 2.5 in the record table
  kestrin::field::ground_query_t mine;
  // Without a ground point to follow, the caller's own query comes back and no face is searched
  // for.
  EXPECT_EQ(skin->ground_probe(&mine), &mine);
  EXPECT_EQ(field->face_searches, 0);
  skin->ground_follow = std::make_shared<kestrin::field::ground_follow_t>();
  skin->ground_follow->point = D3DXVECTOR3(4, 5, 6);
  // Zero time is enough to bring the probe up to the new ground point.
  skin->advance(0);
  const kestrin::field::ground_query_t* q = skin->ground_probe(&mine);
  ASSERT_NE(q, &mine);
  EXPECT_EQ(q->size, 2.5f);
  EXPECT_EQ(q->height, 4.0f);
  EXPECT_EQ(q->face, 7);
  EXPECT_EQ(q->point, D3DXVECTOR3(4, 5, 6));
  auto hero = Make("hero");
  hero->ground_follow = skin->ground_follow;
  // Null is fine here, since the skin answers with its own query. Both skins follow the same
  // point, yet each keeps the size of its own record.
  EXPECT_EQ(hero->ground_probe(nullptr)->size, 2.0f);
}

}  // namespace
