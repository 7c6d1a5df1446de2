// The elemental spell compositions: the thunder field's cells, bolts, rings
// and balls; the ice pattern's nine shards; the ground hits; the crush
// field; the elemental storm's held-back pieces; and the numbers that run
// them.

#include <algorithm>
#include <cmath>
#include <set>

#include "effect/CompositionTable.h"
#include "effect/Crush.h"
#include "effect/ElementalSpells.h"
#include "effect/FireHits.h"
#include "effect/Lightning.h"
#include "effect/MagicSquare.h"
#include "effect/SkillHit.h"
#include "effect/SpawnHelpers.h"
#include "effect/ThunderBall.h"
#include "effect/Tornado.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"
#include "tests/effect/PieceLog.h"

namespace {

using namespace efEffect;

// A tiny mesh that stands in for crush_break.x: one triangle and one material in the text form of
// the .x format.
const char* kCrushX =
    "xof 0303txt 0032\n"
    "Frame Root { Mesh rock { 3; 0;0;0;, 0;1;0;, 1;0;0;; 1; 3;0,1,2;;\n"
    "  MeshMaterialList { 1; 1; 0;; Material m { 1;1;1;1;; 10; 0;0;0;; 1;1;1;; } } } }\n";

template <typename T>
std::vector<T*> All() {
  // Results come in slot order. A free slot gives null, which dynamic_cast passes on as null, so
  // gaps are skipped; effects of a class derived from T are found too.
  std::vector<T*> out;
  for (size_t i = 0; i < CEffect::TableCount(); ++i)
    if (auto* e = dynamic_cast<T*>(CEffect::At(i))) out.push_back(e);
  return out;
}

/// Cell offsets (gx, gz) of the thunder balls round a target.
std::vector<std::pair<int, int>> BallCells(const D3DXVECTOR3& target) {
  // Cells are 5 units apart. Rounding absorbs float error: an offset of 4.9999 is cell 1, where a
  // plain cast would give 0.
  std::vector<std::pair<int, int>> out;
  for (CThunderBall* b : All<CThunderBall>())
    out.emplace_back(int(std::lround((b->centre_.x - target.x) / 5)),
                     int(std::lround((b->centre_.z - target.z) / 5)));
  return out;
}

using ElementalSpells = BattleEffectTest;

// Radius 1 gives a diamond of the 5 cells with |gx| + |gz| ≤ 1, or the full 3 × 3 square. gx runs
// fastest and gz starts at its lowest. A negative radius visits nothing.
TEST_F(ElementalSpells, CellsAreVisitedRowByRowFromTheNearCorner) {
  std::vector<std::pair<int, int>> diamond, square;
  ForEachCell(1, true, [&](int gx, int gz) { diamond.emplace_back(gx, gz); });
  ForEachCell(1, false, [&](int gx, int gz) { square.emplace_back(gx, gz); });
  EXPECT_EQ(diamond, (std::vector<std::pair<int, int>>{{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}}));
  EXPECT_EQ(square.size(), 9u);
  EXPECT_EQ(square.front(), (std::pair<int, int>{-1, -1}));
  EXPECT_EQ(square[1], (std::pair<int, int>{0, -1}));
  int none = 0;
  ForEachCell(-1, true, [&](int, int) { ++none; });
  EXPECT_EQ(none, 0);
}

// A size of n reaches n − 1 cells from the centre. For n = 3 the diamond has 1 + 3 + 5 + 3 + 1 =
// 13 cells, and for n = 4 the square has 7 × 7 = 49. Diamond cells get three bolts each, square
// cells two.
TEST_F(ElementalSpells, ThunderFieldsCoverTheirCellsWithBoltsRingsAndBalls) {
  const D3DXVECTOR3 target(10, 2, -5);
  struct Case {
    int32_t n;
    bool diamond;
    size_t cells;
    size_t boltsPerCell;
  } cases[] = {{1, true, 1, 3}, {2, true, 5, 3}, {3, true, 13, 3}, {4, false, 49, 2}, {1, false, 1, 2}};
  for (const Case& c : cases) {
    // The counts below take in the whole table, so the previous case's effects have to go.
    CEffect::DeleteAll();
    SpawnThunderField(target, c.n, 1.0f, c.diamond);
    auto cells = BallCells(target);
    EXPECT_EQ(cells.size(), c.cells) << c.n;
    const std::set<std::pair<int, int>> distinct(cells.begin(), cells.end());
    EXPECT_EQ(distinct.size(), c.cells) << "each cell once";
    for (auto [gx, gz] : cells) {
      EXPECT_LE(std::max(std::abs(gx), std::abs(gz)), c.n - 1);
      if (c.diamond) {
        EXPECT_LE(std::abs(gx) + std::abs(gz), c.n - 1);
      }
    }
    EXPECT_EQ(All<CLightningVolt>().size(), c.cells * c.boltsPerCell) << c.n;
    EXPECT_EQ(CountColored(3, 0x806464C8), c.cells) << c.n;
  }
}

// At size 2 the ball is 2.5 × 2² = 10 and the ring grows to 6.5 × 2² = 26. The bolts start 40
// above the target's y of 1, at 41, and end on it.
TEST_F(ElementalSpells, BoltsStrikeFromFortyUpAndRingsAndBallsGrowWithTheSquareOfTheSize) {
  const D3DXVECTOR3 target(0, 1, 0);
  SpawnThunderField(target, 1, 2.0f, true);
  auto volts = All<CLightningVolt>();
  ASSERT_EQ(volts.size(), 3u);
  const float widths[3] = {1.6f, 0.8f, 0.8f};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(volts[i]->width_, widths[i]);
    EXPECT_TRUE(volts[i]->pointedEnds_);
    EXPECT_EQ(volts[i]->life_, 1.0);
    EXPECT_FLOAT_EQ(volts[i]->start_.y, 41);
    EXPECT_FLOAT_EQ(volts[i]->end_.y, 1);
  }
  auto balls = All<CThunderBall>();
  ASSERT_EQ(balls.size(), 1u);
  EXPECT_FLOAT_EQ(balls[0]->size_, 10);
  EXPECT_TRUE(balls[0]->blue_);
  EXPECT_EQ(balls[0]->duration_, 1.0);
  EXPECT_FLOAT_EQ(balls[0]->widthFactor_, 0.7f);
  auto rings = PiecesOf(3);
  auto ring =
      std::find_if(rings.begin(), rings.end(), [](CBillboard* b) { return b->base_.color == 0x806464C8; });
  ASSERT_NE(ring, rings.end());
  EXPECT_FLOAT_EQ((*ring)->channels_[kChSize].p1[0], 26);  // the size it grows to
}

TEST_F(ElementalSpells, NumbersPickTheirFieldsAndSounds) {
  struct Case {
    int32_t number;
    size_t cells;
    size_t bolts;
    size_t sounds;
  } cases[] = {{134, 5, 15, 2}, {350, 5, 15, 2},  {359, 1, 3, 2},  {351, 5, 15, 4},
               {360, 1, 3, 4},  {406, 49, 98, 4}, {135, 13, 39, 4}};
  for (const Case& c : cases) {
    CEffect::DeleteAll();
    // Sounds are kept by the recorder, not the effect table, so they are cleared separately.
    recorder_.audio.plays.clear();
    CompositionCall call;
    call.scale = 1.5f;
    ASSERT_TRUE(RunComposition(c.number, call)) << c.number;
    EXPECT_EQ(All<CThunderBall>().size(), c.cells) << c.number;
    EXPECT_EQ(All<CLightningVolt>().size(), c.bolts) << c.number;
    EXPECT_EQ(Sounds().size(), c.sounds) << c.number;
    // Number 135 takes a fixed size of 2 instead of the call's scale: its ball size is 2.5 × 2² =
    // 10, against 2.5 × 1.5² = 5.625 for the others.
    const float b = c.number == 135 ? 2.0f : 1.5f;
    EXPECT_FLOAT_EQ(All<CThunderBall>()[0]->size_, 2.5f * b * b) << c.number;
  }
  // These are the sounds of the last case, 135, so a case added after it changes what is expected
  // here.
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef153", "ef931", "ef930", "ef803"}));
}

TEST_F(ElementalSpells, FireAndFireWithAStorm) {
  const D3DXVECTOR3 target(1, 0, 2);
  CompositionCall call;
  call.target = target;
  ASSERT_TRUE(RunComposition(130, call));
  auto fires = All<CFire>();
  ASSERT_EQ(fires.size(), 1u);
  EXPECT_FLOAT_EQ(fires[0]->smokeSize_, 3.5f);
  EXPECT_FLOAT_EQ(fires[0]->waveSize_, 3.5f);
  EXPECT_FLOAT_EQ(fires[0]->flameSize_, 0.5f);
  EXPECT_FLOAT_EQ(fires[0]->flameReach_, 10);
  EXPECT_EQ(fires[0]->flameCount_, 15);
  EXPECT_EQ(fires[0]->smokeColor_, 0xA0C85032u);
  EXPECT_EQ(fires[0]->flameColor_, 0xC8F0321Fu);
  EXPECT_FALSE(fires[0]->lowLayer_);
  EXPECT_EQ(fires[0]->flameLife_, 1.5);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef063", "ef064", "ef704"}));
  EXPECT_TRUE(All<CFireStorm>().empty());

  // The table is emptied so that the single CFire counted next belongs to number 131, which adds a
  // fire storm to the fire.
  CEffect::DeleteAll();
  ASSERT_TRUE(RunComposition(131, call));
  EXPECT_EQ(All<CFire>().size(), 1u);
  auto storms = All<CFireStorm>();
  ASSERT_EQ(storms.size(), 1u);
  EXPECT_FLOAT_EQ(storms[0]->size_, 1.6f);
}

// The lives fall by 0.01 s per shard, from 0.8 to 0.72, so the shards end one by one, the last
// made first. Each starts with no height, and its scale channel raises it to the same size s as
// its width, within 10 % of 2.4.
TEST_F(ElementalSpells, IceMakesNineShardsThatRiseAndShatter) {
  const D3DXVECTOR3 target(0, 0, 10);
  ASSERT_TRUE(RunComposition(132, CompositionCall{target}));
  auto shards = All<CEffectModel>();
  ASSERT_EQ(shards.size(), 9u);
  const float offsets[9][2] = {{0, 0},        {0, 5},        {0, -5},        {5, 0},      {-5, 0},
                               {2.5f, -2.5f}, {-2.5f, 2.5f}, {-2.5f, -2.5f}, {2.5f, 2.5f}};
  for (size_t i = 0; i < 9; ++i) {
    CEffectModel* m = shards[i];
    EXPECT_FLOAT_EQ(m->base_.position[0], target.x + offsets[i][0]) << i;
    EXPECT_FLOAT_EQ(m->base_.position[2], target.z + offsets[i][1]) << i;
    EXPECT_DOUBLE_EQ(m->life_, 0.8 - 0.01 * double(i)) << i;
    EXPECT_EQ(m->layer_, 3);
    EXPECT_EQ(m->base_.scale[1], 0) << "the shard starts flat";
    const float s = m->base_.scale[0];
    EXPECT_GE(s, 2.4f * 0.9f - 1e-5f);
    EXPECT_LE(s, 2.4f * 1.1f + 1e-5f);
    EXPECT_EQ(m->channels_[kMcScale].curve, CurveRiseHold);
    EXPECT_FLOAT_EQ(m->channels_[kMcScale].p1[1], s);
    EXPECT_TRUE(m->align_);
    EXPECT_TRUE(m->mesh_.columns_ == 3 || m->mesh_.columns_ == 4) << m->mesh_.columns_;
    EXPECT_TRUE(bool(m->endCallback_));
  }
  // Per shard: a glow, two floating glows, four wind rings and a twinkle's star and halo.
  EXPECT_EQ(CountColored(3, 0x406464C8), 9u);
  EXPECT_EQ(CountColored(3, 0xA0643296), 9u);
  EXPECT_EQ(CountColored(3, 0xA03232C8), 9u);
  EXPECT_EQ(CountColored(1, 0xC8FFFFFF), 36u);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef376", "ef051"}));

  // Ran to their ends the shards are gone and have shattered into flying pieces.
  for (int f = 0; f < 60; ++f) Frame(EffectRecorder::kStep);
  // Sixty frames of 1/64 s come to more than 0.9 s, past the longest life of 0.8.
  EXPECT_EQ(All<CEffectModel>().size(), 0u);
  EXPECT_GT(CountPieces([](const CBillboard& b) { return dynamic_cast<const CTriangle*>(&b) != nullptr; }),
            0u);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef376", "ef051", "ef095", "ef376"}));
}

TEST_F(ElementalSpells, GroundHitsStartRowByRow) {
  ASSERT_TRUE(RunComposition(136, CompositionCall{}));
  // Colour and pivot together pick one line per cell, 13 for the diamond of radius 2.
  std::vector<CBillboard*> lines;
  for (CBillboard* b : PiecesOf(3))
    if (b->base_.color == 0x64C86432 && b->base_.pivot[1] == 1) lines.push_back(b);
  ASSERT_EQ(lines.size(), 13u);
  // Rows start 0.02 s apart: gz = −2 begins at age 0.04, already under way, and gz = 2 at −0.04,
  // so it waits that long first.
  for (CBillboard* b : lines) {
    const int gz = int(std::lround(b->base_.position[2] / 5));
    EXPECT_DOUBLE_EQ(b->age_, -0.02 * gz);
  }
  auto hits = All<CRotateHit>();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]->color_, 0xC8C85032u);
  EXPECT_FLOAT_EQ(hits[0]->size_, 12);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef060", "ef061", "ef073", "ef810"}));
}

// The 25 cells form a diamond of radius 3. The size s falls by 0.5 per step, from 2 at the centre
// to 0.5 at the rim, and each crush is set s below the target, with a y scale twice that of x and
// z.
TEST_F(ElementalSpells, TheCrushFieldShrinksTowardsItsRim) {
  // The mesh has to be on disk before the composition runs, because the crushes already hold their
  // prop when it returns.
  testkit::WriteBytes(testkit::ProgramFolder() / "mesh" / "obj" / "crush_break.x", kCrushX);
  const D3DXVECTOR3 target(0, 3, 0);
  ASSERT_TRUE(RunComposition(137, CompositionCall{target}));
  auto crushes = All<CCrush>();
  ASSERT_EQ(crushes.size(), 25u);
  for (CCrush* c : crushes) {
    const float gx = c->position_.x / 5, gz = c->position_.z / 5;
    const float s = 2 - 0.5f * (std::abs(gx) + std::abs(gz));
    EXPECT_FLOAT_EQ(c->position_.y, target.y - s);
    EXPECT_FLOAT_EQ(c->scale_.x, 2 * s);
    EXPECT_FLOAT_EQ(c->scale_.y, 4 * s);
    EXPECT_FLOAT_EQ(c->scale_.z, 2 * s);
    EXPECT_TRUE(c->prop_);
    EXPECT_EQ(c->prop_, crushes[0]->prop_) << "one prop shared by name";
  }
  // Cells are made row by row, so of 25 the middle one, index 12, is the centre, and index 0 is
  // (0, −3) on the rim.
  EXPECT_FLOAT_EQ(crushes[12]->scale_.x, 4);  // the centre: s = 2
  EXPECT_FLOAT_EQ(crushes[0]->scale_.x, 1);   // the rim: s = 0.5
  ASSERT_GE(recorder_.audio.plays.size(), 2u);
  EXPECT_LT(recorder_.audio.plays[0].volume, recorder_.audio.plays[1].volume)
      << "the first at 90 %, the rest at 100 %";
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef077", "ef073", "ef810", "ef803", "ef806"}));
}

TEST_F(ElementalSpells, TheStormShowsOnlyFireIceAndTheFirstWindBeforeAThirdOfASecond) {
  testkit::WriteBytes(testkit::ProgramFolder() / "mesh" / "obj" / "crush_break.x", kCrushX);
  ASSERT_TRUE(RunComposition(307, CompositionCall{}));
  EXPECT_EQ(All<CFireStorm>().size(), 1u);
  EXPECT_EQ(All<CGlaciation>().size(), 1u);
  auto volts = All<CLightningVolt>();
  auto balls = All<CThunderBall>();
  auto crushes = All<CCrush>();
  EXPECT_EQ(volts.size(), 24u);  // three on each of the 8 cells two steps out
  EXPECT_EQ(balls.size(), 8u);
  EXPECT_EQ(crushes.size(), 13u);  // the centre and the 12 rim cells
  for (CEffect* e : volts) EXPECT_DOUBLE_EQ(e->age_, -0.3);
  for (CEffect* e : balls) EXPECT_DOUBLE_EQ(e->age_, -0.3);
  for (CCrush* c : crushes) {
    EXPECT_DOUBLE_EQ(c->age_, -0.3);
    const float s = c->position_.x == 0 && c->position_.z == 0 ? 1.2f : 0.8f;
    EXPECT_FLOAT_EQ(c->scale_.y, 4 * s);
  }
  EXPECT_EQ(CountColored(3, 0x806464C8), 8u);

  // The winds follow one another 0.2 s apart: before 0.2 s only the first shows.
  auto heldWinds = [] {
    // A waiting wind is a piece with a negative age, blend 1 and a life of at least 1.6 s. The
    // first wind starts at once and is not counted.
    return CountPieces([](const CBillboard& b) { return b.age_ < 0 && b.life_ >= 1.6 && b.blend_ == 1; });
  };
  EXPECT_EQ(heldWinds(), 7u);
  for (int f = 0; f < 13; ++f) Frame(EffectRecorder::kStep);  // 12/64 s
  EXPECT_EQ(heldWinds(), 7u);
  // Ran to just before 0.3 s, no bolt, ball, crush, ring or cone has started.
  for (int f = 0; f < 6; ++f) Frame(EffectRecorder::kStep);  // 18/64 s
  EXPECT_EQ(heldWinds(), 6u);
  // The pointers taken before the frames can still be read, because these bolts are waiting and
  // have not run out.
  EXPECT_EQ(std::count_if(volts.begin(), volts.end(), [](CEffect* e) { return e->age_ >= 0; }), 0);
  EXPECT_EQ(CountModels([](const CEffectModel& m) { return m.age_ >= 0 && m.life_ == 1.5; }), 0u);
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.age_ >= 0 && b.base_.color == 0x806464C8; }), 0u);
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.age_ < 0 && b.base_.color == 0xF0C86432; }), 13u);
  for (int f = 0; f < 2; ++f) Frame(EffectRecorder::kStep);  // 20/64 s
  // The 39 models are three for each of the 13 crush cells.
  EXPECT_EQ(CountModels([](const CEffectModel& m) { return m.age_ >= 0 && m.life_ == 1.5; }), 39u);
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.age_ >= 0 && b.base_.color == 0x806464C8; }), 8u);
  // The sound is played once for the whole storm, not for each of the 8 thunder cells.
  EXPECT_EQ(Played("ef153"), 1u);
}

}  // namespace
