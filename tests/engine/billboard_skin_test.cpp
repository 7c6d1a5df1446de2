// The 2D skins: the direction variant chosen from the camera's view of the
// facing (with mirroring), its change when the view turns, the direction-mode
// cache, the pull toward the camera, colours, passes, and the sprite and
// SpriteStudio 5 looks behind them.

#include <cmath>

#include "engine/ArticulatedSkin.h"
#include "engine/BillboardSkin.h"
#include "engine/SpriteSkin.h"
#include "tests/engine/SkinFixture.h"
#include "tests/engine/SpriteFixture.h"

namespace {

using kestrin::billboard_skin_t;
using kestrin::direction_t;
using kestrin::skin_t;
using stop_state = skin_t::stop_state;
constexpr float kPi = 3.14159265358979f;

TEST(BillboardDirection, ScreenAnglesPickDirectionsAndMirrorsAtTheBoundaries) {
  const float tiny = 1e-4f;
  struct Case {
    float angle;
    int32_t mode;
    direction_t expected;
  } cases[] = {
      // Eight directions: sectors of π/4 centred on multiples of π/4, "_4" straight up the screen.
      {0, 2, {4, true}},
      {kPi / 8 - tiny, 2, {4, true}},
      {kPi / 8, 2, {3, true}},  // a boundary value belongs to the sector above it
      {kPi / 2, 2, {2, true}},
      {7 * kPi / 8 - tiny, 2, {1, true}},
      {7 * kPi / 8, 2, {0, false}},
      {kPi, 2, {0, false}},
      {9 * kPi / 8, 2, {1, false}},
      {3 * kPi / 2, 2, {2, false}},
      {-kPi / 2, 2, {2, false}},
      {-kPi / 8 - tiny, 2, {3, false}},
      // Four directions: "_1" and "_3", each mirrored on one side.
      {0, 1, {3, true}},
      {kPi / 2 - tiny, 1, {3, true}},
      {kPi / 2, 1, {1, true}},
      {kPi, 1, {1, false}},
      {3 * kPi / 2, 1, {3, false}},
      {-tiny, 1, {3, false}},
      // The plain name: mirrored on one half.
      {-tiny, 0, {-1, false}},
      {0, 0, {-1, true}},
      {kPi / 2, 0, {-1, true}},
      {kPi, 0, {-1, false}},
      {-kPi / 2, 0, {-1, false}},
  };
  for (const Case& c : cases) {
    direction_t d = billboard_skin_t::choose_direction(c.angle, c.mode);
    EXPECT_EQ(d.index, c.expected.index) << c.angle << " mode " << c.mode;
    EXPECT_EQ(d.mirror, c.expected.mirror) << c.angle << " mode " << c.mode;
  }
  EXPECT_EQ(billboard_skin_t::animation_name("walk", 3), "walk_3");
  EXPECT_EQ(billboard_skin_t::animation_name("walk", -1), "walk");
}

class BillboardSkinTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    skin_fixture::InstallStandardTables();
    kestrin::clear_skin_caches();
    D3DVIEWPORT9 viewport{0, 0, 1024, 576, 0, 1};
    D3D_SetViewport(&viewport);
    Look(D3DXVECTOR3(0, 10, -10));
    D3D_SetProjection(float(M_PI / 4), 1024.0f / 576.0f, 1, 100);
    D3D_UpdateViewVectors();
    testkit::SpriteFileLayout layout = Simple({{"walk_0", "p0-4"},
                                               {"walk_1", "p0-4"},
                                               {"walk_2", "p0-4"},
                                               {"walk_3", "p0-4"},
                                               {"walk_4", "p0-4"},
                                               {"run_1", "p0-4"},
                                               {"run_3", "p0-4"},
                                               {"rest", "p0-4"},
                                               {"hit", "p0-4"}});
    WriteSprite("knight", layout);
    WriteSprite("pawn", layout);
  }
  void TearDown() override {
    kestrin::clear_skin_caches();
    skin_fixture::InstallTables("", "");
    SpriteTest::TearDown();
  }
  static void Look(const D3DXVECTOR3& eye) {
    D3DXVECTOR3 at(0, 0, 0), up(0, 1, 0);
    D3D_SetView(&eye, &at, &up);
  }
  static std::shared_ptr<kestrin::sprite_skin_t> Sprite(const std::string& name = "pawn") {
    auto skin = std::dynamic_pointer_cast<kestrin::sprite_skin_t>(
        kestrin::make_sprite_skin({1, false, name, 0, nullptr}));
    EXPECT_TRUE(skin && skin->sprite);
    return skin;
  }
};

// Facings: toward the camera, screen right, screen left, away from the camera.
constexpr float kTowardCamera = -kPi / 2, kRight = 0, kLeft = kPi, kAway = kPi / 2;

TEST_F(BillboardSkinTest, TheSpriteShowsTheVariantTheCameraSees) {
  struct Case {
    float facing;
    const char* motion;
    const char* animation;
    bool flipped;
  } cases[] = {
      {kTowardCamera, "walk", "walk_0", false}, {kRight, "walk", "walk_2", true},
      {kLeft, "walk", "walk_2", false},         {kAway, "walk", "walk_4", true},
      {kTowardCamera, "run", "run_1", false},   {kRight, "run", "run_1", true},
      {kLeft, "run", "run_3", false},           {kAway, "run", "run_3", true},
      {kTowardCamera, "rest", "rest", false},   {kRight, "rest", "rest", true},
  };
  for (const Case& c : cases) {
    auto skin = Sprite();
    skin->facing = c.facing;
    ASSERT_TRUE(skin->play(0, c.motion));
    EXPECT_EQ(skin->sprite->AnimationName, c.animation) << c.facing << " " << c.motion;
    EXPECT_EQ(bool(skin->sprite->Flags & SPRITE_FLIP_X), c.flipped) << c.facing << " " << c.motion;
    EXPECT_TRUE(skin->sprite->Flags & SPRITE_UPRIGHT);
    EXPECT_FALSE(skin->sprite->Flags & SPRITE_PLAYING);  // only the skin advances it
  }
  auto modes = kestrin::direction_modes_of("pawn");
  EXPECT_EQ(modes->at("walk"), kestrin::kDirectionEight);
  EXPECT_EQ(modes->at("run"), kestrin::kDirectionFour);
  EXPECT_EQ(modes->at("rest"), kestrin::kDirectionNone);
  kestrin::clear_skin_caches();
  EXPECT_TRUE(kestrin::direction_modes_of("pawn")->empty());
}

TEST_F(BillboardSkinTest, TurningTheViewChangesTheVariantAndKeepsItsTime) {
  auto skin = Sprite();
  skin->facing = kTowardCamera;
  ASSERT_TRUE(skin->play(0, "walk"));
  ASSERT_TRUE(skin->advance(0.05));
  const double time = skin->sprite->TotalTime;
  EXPECT_GT(time, 0);
  skin->prepare();  // nothing changed
  EXPECT_EQ(skin->starts, 1u);

  skin->facing = kRight;
  skin->prepare();
  EXPECT_EQ(skin->sprite->AnimationName, "walk_2");
  EXPECT_TRUE(skin->sprite->Flags & SPRITE_FLIP_X);
  EXPECT_NEAR(skin->sprite->TotalTime, time, 1e-9);
  EXPECT_EQ(skin->starts, 2u);

  skin->facing = kLeft;  // the same variant, seen from the other side
  skin->prepare();
  EXPECT_EQ(skin->sprite->AnimationName, "walk_2");
  EXPECT_FALSE(skin->sprite->Flags & SPRITE_FLIP_X);
  EXPECT_EQ(skin->starts, 2u);

  // The camera moving round the unit turns the view too.
  Look(D3DXVECTOR3(-10, 10, 0));
  skin->prepare();
  EXPECT_EQ(skin->sprite->AnimationName, "walk_0");
}

TEST_F(BillboardSkinTest, PlayingTheSameMotionAgainKeepsItsPlace) {
  auto skin = Sprite();
  ASSERT_TRUE(skin->play(0, "walk"));
  skin->advance(0.05);
  const double time = skin->sprite->TotalTime;
  ASSERT_TRUE(skin->play(0, "walk"));
  EXPECT_EQ(skin->sprite->TotalTime, time);
  EXPECT_EQ(skin->starts, 1u);
  EXPECT_TRUE(skin->sprite->Flags & SPRITE_LOOP);
}

TEST_F(BillboardSkinTest, AMotionThatPlaysOnceEndsWithItsAnimation) {
  auto skin = Sprite();
  int calls = 0;
  stop_state state = stop_state::replaced;
  ASSERT_TRUE(skin->play(0, "hit", [&](skin_t&, double, stop_state s) {
    ++calls;
    state = s;
  }));
  skin->advance(0.05);
  EXPECT_EQ(calls, 0);
  skin->advance(0.1);  // five frames of 20 ms
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(state, stop_state::finished);
  EXPECT_FALSE(skin->playing);
  // A callback that destroys the skin inside the sprite's own update.
  ASSERT_TRUE(skin->play(0, "hit", [&](skin_t&, double, stop_state) { skin.reset(); }));
  skin_t* raw = skin.get();
  EXPECT_FALSE(raw->advance(0.2));
  EXPECT_EQ(skin, nullptr);
}

// A look that lacks a variant the view asks for keeps the animation it plays,
// and a motion that plays once still ends (it would otherwise never report).
TEST_F(BillboardSkinTest, AMissingVariantKeepsTheMotionEnding) {
  WriteSprite("gap", Simple({{"jab_0", "p0-4"}, {"jab_4", "p0-4"}}));
  auto skin = Sprite("gap");
  skin->facing = kTowardCamera;
  int calls = 0;
  ASSERT_TRUE(skin->play(0, "jab", [&](skin_t&, double, stop_state) { ++calls; }));
  skin->advance(0.02);
  skin->facing = kRight;  // "jab_2" is missing
  skin->prepare();
  EXPECT_EQ(skin->sprite->AnimationName, "jab_0");
  skin->advance(0.1);
  EXPECT_EQ(calls, 1);
}

TEST_F(BillboardSkinTest, TheLookIsPulledTowardTheCamera) {
  const float d = std::sqrt(200.0f);  // the eye is at (0, 10, -10)
  struct Case {
    bool pull;
    const char* motion;
    float factor;
  } cases[] = {
      {false, "walk", 1},
      {true, "walk", (d - 4.5f) / d},
      {false, "#walk", (d - 4.0f) / d},
      {true, "#walk", (d - 4.5f) / d},
      {false, "[2]walk", (d - 2.0f) / d},
      {false, "[20]walk", 1},
  };
  for (const Case& c : cases) {
    auto skin = Sprite();
    skin->scale = 2;
    skin->pull_toward_camera = c.pull;
    ASSERT_TRUE(skin->play(0, c.motion));
    skin->prepare();
    EXPECT_NEAR(skin->sprite->ScaleX, 2 * c.factor, 1e-5) << c.motion;
    EXPECT_NEAR(skin->sprite->Position.y, 10 - 10 * c.factor, 1e-4) << c.motion;
    EXPECT_NEAR(skin->sprite->Position.z, -10 + 10 * c.factor, 1e-4) << c.motion;
  }
}

TEST_F(BillboardSkinTest, ColoursAndPasses) {
  auto skin = Sprite();
  EXPECT_EQ(skin->sprite->Color, 0xFFFFFFFFu);
  skin->color = 0x00112233;
  skin->alpha = 128;
  ASSERT_TRUE(skin->play(0, "rest"));
  skin->prepare();
  EXPECT_EQ(skin->sprite->Color, 0x80112233u);
  skin->alpha = 400;
  skin->prepare();
  EXPECT_EQ(skin->sprite->Color >> 24, 255u);

  const int map[][2] = {{2, 0}, {4, 3}, {6, 1}, {8, 2}, {9, 4}, {0, -1}, {3, -1}, {10, -1}};
  for (auto [field, billboard] : map)
    EXPECT_EQ(kestrin::sprite_skin_t::billboard_pass(field), billboard) << field;
  Draws().clear();
  skin->draw(3);
  EXPECT_TRUE(Draws().empty());
  skin->draw(2);
  EXPECT_EQ(Draws().size(), 1u);
  EXPECT_FALSE(skin->sprite->Flags & SPRITE_VISIBLE);  // shown only while the skin draws it
  DrawSprites();
  EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(BillboardSkinTest, PointsAboveTheSkin) {
  Look(D3DXVECTOR3(0, 0, -10));
  auto skin = Sprite("knight");  // height 9 in the record table
  skin->position = D3DXVECTOR3(1, 0, 0);
  D3DXVECTOR3 p = skin->point_at(0, false);
  EXPECT_EQ(p, skin->position);
  p = skin->point_at(1, true);
  EXPECT_NEAR(p.y, std::pow(9.0f, 0.8f), 1e-4);
  p = skin->point_at(0.5f, false);  // up on the screen: the root of the height, × 2.1
  EXPECT_NEAR(p.x, 1, 1e-3);
  EXPECT_NEAR(p.y, 3 * 2.1f * 0.5f, 1e-3);
  EXPECT_NEAR(p.z, 0, 1e-3);
  auto pawn = Sprite("pawn");  // no record: almost nothing
  EXPECT_NEAR(pawn->point_at(1, false).y, 0, 1e-15);
  // A projection that cannot be undone gives no up on the screen: straight up instead of NaNs.
  D3DXMATRIX flat;  // all zero
  D3dapp->Device->SetTransform(D3DTS_PROJECTION, &flat);
  skin->position = D3DXVECTOR3(0, 0, 0);
  p = skin->point_at(0.5f, false);
  EXPECT_EQ(p, skin->point_at(0.5f, true));
}

// ---- the SpriteStudio 5 look ----

class ArticulatedSkinTest : public BillboardSkinTest {
 protected:
  std::shared_ptr<kestrin::articulated_skin_t> Make(
      const std::string& name, std::shared_ptr<kestrin::field::skin_field_t> field = nullptr) {
    skin_fixture::WriteArticulatedLook(name, {"walk_0", "walk_1", "walk_2", "walk_3", "walk_4", "rest"});
    auto skin = std::dynamic_pointer_cast<kestrin::articulated_skin_t>(
        kestrin::create_skin({1, false, name, 0, std::move(field)}));
    EXPECT_TRUE(skin && skin->player);
    return skin;
  }
};

TEST_F(ArticulatedSkinTest, PlaysTheVariantItSeesAndEndsWithTheAnimation) {
  auto skin = Make("puppet");
  EXPECT_TRUE(skin->player->Use3D);
  skin->facing = kRight;
  int calls = 0;
  double remaining = -1;
  ASSERT_TRUE(skin->play(0, "walk", [&](skin_t&, double left, stop_state) {
    ++calls;
    remaining = left;
  }));
  EXPECT_EQ(skin->player->current().animation->animation->name, "walk_2");
  EXPECT_TRUE(skin->player->FlipX);
  skin->advance(0.3);
  skin->stop(stop_state::stopped);
  EXPECT_EQ(calls, 1);
  EXPECT_NEAR(remaining, 0.7, 1e-6);

  ASSERT_TRUE(skin->play(0, "rest", [&](skin_t&, double, stop_state) { ++calls; }));
  skin->advance(0.6);
  EXPECT_EQ(calls, 1);
  skin->advance(0.6);
  EXPECT_EQ(calls, 2);

  skin->facing = kLeft;
  ASSERT_TRUE(skin->play(0, "walk"));
  EXPECT_FALSE(skin->player->FlipX);
  skin->facing = kTowardCamera;
  skin->prepare();
  EXPECT_EQ(skin->player->current().animation->animation->name, "walk_0");
}

TEST_F(ArticulatedSkinTest, ItsPassesDrawTheirBlendModes) {
  auto skin = Make("drawn");
  ASSERT_TRUE(skin->play(0, "rest"));
  skin->color = 0xFF808080;
  skin->prepare();
  EXPECT_EQ(skin->player->object_color(), 0xFF808080u);
  EXPECT_TRUE(skin->player->RootDirty || skin->player->WorldX == 0);
  Draws().clear();
  for (int pass : {4, 6, 8, 9}) skin->draw(pass);
  EXPECT_TRUE(Draws().empty());
  skin->draw(2);
  EXPECT_FALSE(Draws().empty());
  uint32_t op = 0;
  D3dapp->Device->GetRenderState(D3DRS_STENCILFAIL, &op);
  EXPECT_NE(op, 0u);  // the draw's own settings are gone again
}

// A parent chain that cannot be ordered, which the project reader refuses,
// made in memory: the motion does not start, and nothing throws.
TEST_F(ArticulatedSkinTest, AnAnimationWhoseParentsCannotBeOrderedDoesNotStart) {
  auto skin = Make("looped");
  auto& pack = skin->player->project()->packs.at(0);
  pack.animations.at(pack.animations_by_name.at("WALK_0")).links.at(0).parent = 0;
  skin->facing = kTowardCamera;
  int calls = 0;
  stop_state state = stop_state::replaced;
  ASSERT_NO_THROW(EXPECT_TRUE(skin->play(0, "walk", [&](skin_t&, double, stop_state s) {
    ++calls;
    state = s;
  })));
  EXPECT_NE(testkit::LogText().find("parts cannot be ordered parents first."), std::string::npos);
  EXPECT_FALSE(skin->player->current());
  skin->advance(0.1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(state, stop_state::finished);

  // Reached by turning the view as well; a motion that plays once then ends at the next advance.
  calls = 0;
  skin->facing = kRight;
  ASSERT_TRUE(skin->play(0, "walk", [&](skin_t&, double, stop_state) { ++calls; }));
  skin->facing = kTowardCamera;
  EXPECT_NO_THROW(skin->prepare());
  skin->advance(0.01);
  EXPECT_EQ(calls, 1);
  skin->facing = kRight;
  ASSERT_TRUE(skin->play(0, "walk"));
  EXPECT_TRUE(skin->player->current());
  skin->facing = kTowardCamera;
  EXPECT_NO_THROW(skin->prepare());
  EXPECT_NO_THROW(skin->advance(0.1));
}

}  // namespace
