/*
 * Checks that LoadProject turns a project file, with the cell map and pack files it names, into
 * one project_t tree, and that the key search, interpolation and text parsers beside it hold at
 * their edges. The sample and fixture tests write files into the program folder, load them by the
 * .sspj path and walk the returned tree; one test reads files kept with the test data. Asserts
 * stand where later lines index or dereference the result, so a bad load stops the test instead of
 * crashing it. The fixture's SetUp writes only the project and its cell map, so WritePack has to
 * run before a Load that should succeed.
 */
#include "engine/ArticulatedProject.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/StringCast.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/Ss5Writer.h"

namespace {

using namespace articulated;

/// Writes one of the testkit's sample projects into its own folder; returns the project file's path.
std::string SampleProject(const testkit::ss5::Project& project, const char* folder) {
  std::filesystem::path dir = testkit::ProgramFolder() / "samples" / folder;
  // Files left from an earlier run would otherwise still be found and hide a file the writer no
  // longer makes. A folder that does not exist is no error here.
  std::filesystem::remove_all(dir);
  return testkit::ss5::Write(dir, project).string();
}

// Gives a pointer into the project's own vector, so it holds only while the project lives and its
// packs are not changed. The first match wins; null means no such pack.
const anime_pack_t* FindPack(const project_t& p, const std::string& name) {
  for (const auto& pack : p.anime_packs)
    if (pack.name == name) return &pack;
  return nullptr;
}

// A part lists only the attributes it has keys for in its file, so null is an ordinary answer and
// callers check it. The pointer is into the part's own vector.
const attribute_t* FindAttribute(const part_animation_t& pa, int32_t tag) {
  for (const auto& a : pa.attributes)
    if (a.tag == tag) return &a;
  return nullptr;
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // The stream is a temporary: it closes at the end of this statement, so the text is on disk
  // before a following load opens the file. Binary mode keeps the bytes as given.
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ArticulatedProjectTest, ReadsTheCarProject) {
  // The path is a temporary string that lives until the call returns, which is long enough for its
  // c_str().
  auto project = LoadProject(SampleProject(testkit::ss5::CarProject(), "car").c_str());
  ASSERT_TRUE(project);
  EXPECT_EQ(project->image_base_directory, "");

  ASSERT_EQ(project->cell_maps.size(), 1u);
  const cell_map_t& map = project->cell_maps[0];
  EXPECT_EQ(map.name, "car");
  EXPECT_EQ(map.file_name, "car.ssce");
  EXPECT_EQ(map.image_path, "car.png");
  EXPECT_FALSE(map.override_texture_settings);
  // Wrap and filter are compared although the override flag is off, so the two fields have to hold
  // defined values either way.
  EXPECT_EQ(map.wrap_mode, kWrapClamp);
  EXPECT_EQ(map.filter_mode, kFilterLinear);
  ASSERT_EQ(map.cells.size(), 2u);
  EXPECT_EQ(map.cells[1].name, sjis("車体"));  // names become program text
  EXPECT_EQ(map.cells[1].width, 224);
  EXPECT_EQ(map.cells[1].height, 96);
  EXPECT_EQ(map.cells[0].x, 0);
  EXPECT_EQ(map.cells[0].y, 128);
  EXPECT_FALSE(map.cells[0].rotated);

  ASSERT_EQ(project->anime_packs.size(), 1u);
  const anime_pack_t& pack = project->anime_packs[0];
  EXPECT_EQ(pack.name, "car");
  // The pack says 11 frames while its animation below says 60, so mixing up the two levels of
  // settings would show.
  EXPECT_EQ(pack.settings.frame_count, 11);
  ASSERT_EQ(pack.cell_map_names.size(), 1u);
  EXPECT_EQ(pack.cell_map_names[0], "car.ssce");

  ASSERT_EQ(pack.parts.size(), 4u);
  EXPECT_EQ(pack.parts[0].name, "motion 1");
  EXPECT_EQ(pack.parts[0].type, kPartNull);
  // -1 marks a part without a parent; other values are indexes into the same parts vector.
  EXPECT_EQ(pack.parts[0].parent_index, -1);
  EXPECT_EQ(pack.parts[0].inherit_type, kInheritSelf);
  EXPECT_EQ(pack.parts[0].inherit_rates[kTagHide], 0.0f);
  EXPECT_EQ(pack.parts[3].name, sjis("前輪"));
  EXPECT_EQ(pack.parts[3].parent_index, 1);
  EXPECT_EQ(pack.parts[3].type, kPartNormal);
  EXPECT_EQ(pack.parts[3].inherit_type, kInheritParent);
  EXPECT_EQ(pack.parts[3].inherit_rates[kTagHide], 1.0f);  // not listed: inherited wholly
  EXPECT_EQ(pack.parts[3].alpha_blend_type, kBlendMix);
  EXPECT_TRUE(pack.parts[3].show);

  ASSERT_EQ(pack.animations.size(), 1u);
  const animation_t& anim = pack.animations[0];
  EXPECT_EQ(anim.name, "motion 1");
  EXPECT_TRUE(anim.override_settings);
  EXPECT_EQ(anim.settings.fps, 30);
  EXPECT_EQ(anim.settings.frame_count, 60);
  EXPECT_EQ(anim.settings.sort_mode, kSortPrio);
  // Index 1 is read next, so two entries are the least that will do; the exact number is left
  // open.
  ASSERT_GE(anim.part_animations.size(), 2u);
  const part_animation_t& body = anim.part_animations[1];
  EXPECT_EQ(body.part_name, sjis("車体"));

  const attribute_t* cell = FindAttribute(body, kTagCell);
  ASSERT_TRUE(cell);
  ASSERT_EQ(cell->keys.size(), 1u);
  // A cell key's value is a map rather than a number, and map() hands out a pointer that has to be
  // tested before use.
  const any::map_t* value = cell->keys[0].value.map();
  ASSERT_TRUE(value);
  ASSERT_TRUE(value->count("name"));
  EXPECT_EQ(*value->at("name").string(), sjis("車体"));

  const attribute_t* posX = FindAttribute(body, kTagPosX);
  ASSERT_TRUE(posX);
  ASSERT_EQ(posX->keys.size(), 3u);
  // Key times are frames, not seconds. The player's test builds on this pair: 114 at frame 0 and
  // 191 at frame 10 give 152.5 at frame 5.
  EXPECT_EQ(posX->keys[1].time, 10);
  EXPECT_EQ(posX->keys[1].interpolation, kInterpolationLinear);
  // The kind is checked apart from the number, so the loader itself has to turn this tag's text
  // into a float.
  EXPECT_EQ(posX->keys[1].value.kind(), any::variant_t::kind_float);
  EXPECT_EQ(posX->keys[1].value.as_float(), 191.0f);

  const attribute_t* hide = FindAttribute(body, kTagHide);
  ASSERT_TRUE(hide);
  EXPECT_EQ(hide->keys[0].interpolation, kInterpolationNone);  // no ipType: stepped
}

TEST(ArticulatedProjectTest, ReadsTheRoboProjectWithItsSixPacks) {
  auto project = LoadProject(SampleProject(testkit::ss5::RoboProject(), "robo").c_str());
  ASSERT_TRUE(project);
  ASSERT_EQ(project->cell_maps.size(), 2u);
  EXPECT_EQ(project->cell_maps[0].image_path, "robo_01.png");
  EXPECT_GT(project->cell_maps[0].cells.size(), 5u);
  // Two files, one name inside.
  EXPECT_EQ(project->cell_maps[1].file_name, "robo_02.ssce");
  // With equal names inside, only file_name tells the two maps apart, so a lookup by name could
  // not choose between them.
  EXPECT_EQ(project->cell_maps[0].name, project->cell_maps[1].name);
  ASSERT_EQ(project->anime_packs.size(), 6u);
  for (const auto& pack : project->anime_packs) {
    EXPECT_FALSE(pack.parts.empty()) << pack.name;
    EXPECT_FALSE(pack.animations.empty()) << pack.name;
    // Walks each key list of the pack and compares neighbours. Starting at 1 lets empty and
    // single-key lists pass, and equal times are allowed.
    for (const auto& anim : pack.animations)
      for (const auto& pa : anim.part_animations)
        for (const auto& a : pa.attributes)
          for (size_t i = 1; i < a.keys.size(); ++i) EXPECT_LE(a.keys[i - 1].time, a.keys[i].time);
  }

  // Colour blends keep their structure: target, and per corner an rgba as text.
  const anime_pack_t* robo1 = FindPack(*project, "robo_01");
  ASSERT_TRUE(robo1);
  // The loop skips parts without a VCOL attribute, so it could finish having compared nothing.
  // These flags prove that both kinds of target were met.
  bool sawWhole = false, sawVertex = false;
  for (const auto& pa : robo1->animations[0].part_animations) {
    const attribute_t* vcol = FindAttribute(pa, kTagVcol);
    if (!vcol) continue;
    const any::map_t* v = vcol->keys[0].value.map();
    ASSERT_TRUE(v);
    const std::string& target = *v->at("target").string();
    if (target == "whole") {
      sawWhole = true;
      // Only the blend with this colour has a known rate to compare; other whole blends just count
      // as seen. The rate is kept as text, hence the stof.
      if (*v->at("color").map()->at("rgba").string() == "C6808080") {
        EXPECT_NEAR(std::stof(*v->at("color").map()->at("rate").string()), 0.494f, 0.001f);
      }
    } else if (target == "vertex") {
      sawVertex = true;
      EXPECT_EQ(*v->at("LT").map()->at("rgba").string(), "FF000000");
    }
  }
  EXPECT_TRUE(sawWhole);
  EXPECT_TRUE(sawVertex);

  // Corner offsets: each corner a text of two numbers.
  const anime_pack_t* roboX = FindPack(*project, "robo_x");
  ASSERT_TRUE(roboX);
  const attribute_t* vert = nullptr;
  // The guard keeps the first VERT attribute found in any animation of the pack; later rounds
  // change nothing.
  for (const auto& anim : roboX->animations)
    for (const auto& pa : anim.part_animations)
      if (!vert) vert = FindAttribute(pa, kTagVert);
  ASSERT_TRUE(vert);
  // Gives the last key at or before frame 5, so the text below belongs to the key in force there,
  // whatever its own time is.
  const keyframe_t* k5 = FindLeftKey(*vert, 5);
  ASSERT_TRUE(k5);
  EXPECT_EQ(*k5->value.map()->at("LT").string(), "-59 40");

  // User data keeps its elements.
  const attribute_t* user = nullptr;
  for (const auto& anim : roboX->animations)
    for (const auto& pa : anim.part_animations)
      if (!user) user = FindAttribute(pa, kTagUser);
  ASSERT_TRUE(user);
  // The four numbers of the rectangle stay together as one text, just as corner offsets do.
  EXPECT_EQ(*user->keys[0].value.map()->at("rect").string(), "12 34 56 78");

  // Every attribute tag, read as itself.
  const anime_pack_t* robo5 = FindPack(*project, "robo_05");
  ASSERT_TRUE(robo5);
  // One flag for each tag from 0 to kTagCount - 1. A tag the loader fails to recognise leaves its
  // flag unset and is named by the loop further down.
  std::vector<bool> seen(kTagCount, false);
  for (const auto& a : robo5->animations.at(0).part_animations.at(0).attributes) {
    // A negative tag would become a huge index after the cast to size_t, so it has to stop the
    // test here.
    ASSERT_GE(a.tag, 0);
    seen[size_t(a.tag)] = true;
    EXPECT_FALSE(a.keys.empty());
  }
  for (int32_t tag = 0; tag < kTagCount; ++tag) EXPECT_TRUE(seen[size_t(tag)]) << tag;
  EXPECT_EQ(robo5->animations[0].settings.fps, 60);
  EXPECT_EQ(robo5->animations[0].settings.sort_mode, kSortZ);

  // Every blend mode, and a chain of parents four deep.
  const anime_pack_t* robo4 = FindPack(*project, "robo_04");
  ASSERT_TRUE(robo4);
  EXPECT_EQ(robo4->parts[1].alpha_blend_type, kBlendMix);
  EXPECT_EQ(robo4->parts[2].alpha_blend_type, kBlendMul);
  EXPECT_EQ(robo4->parts[3].alpha_blend_type, kBlendAdd);
  EXPECT_EQ(robo4->parts[4].alpha_blend_type, kBlendSub);
  int depth = 0;
  // Counts the ancestors of part 4. The walk starts at its parent, so the part itself is not
  // counted, and the root's -1 ends it before it can be used as an index.
  for (int32_t i = robo4->parts[4].parent_index; i >= 0; i = robo4->parts[size_t(i)].parent_index) ++depth;
  EXPECT_EQ(depth, 4);
  const anime_pack_t* robo2 = FindPack(*project, "robo_02");
  ASSERT_TRUE(robo2);
  EXPECT_EQ(robo2->parts[2].inherit_type, kInheritSelf);
  // Rates are fractions, not switches: this part takes half of its parent's alpha.
  EXPECT_EQ(robo2->parts[2].inherit_rates[kTagAlph], 0.5f);
}

// These files do not come from the testkit's writer, so a layout on which only that writer and the
// loader agree would fail here.
TEST(ArticulatedProjectTest, ReadsAProjectWrittenByHand) {
  // Small files in the tool's own layout, written by hand (tests/data/ss5).
  auto project = LoadProject((testkit::ExternalTestData() / "ss5" / "hand" / "hand.sspj").string().c_str());
  ASSERT_TRUE(project);
  ASSERT_EQ(project->cell_maps.size(), 1u);
  EXPECT_EQ(project->cell_maps[0].cells.size(), 2u);
  EXPECT_EQ(project->cell_maps[0].cells[1].name, sjis("顔"));
  EXPECT_EQ(project->cell_maps[0].cells[1].pivot_x, 0.25f);
  ASSERT_EQ(project->anime_packs.size(), 2u);
  const anime_pack_t& face = project->anime_packs[0];
  EXPECT_EQ(face.name, "face");
  ASSERT_EQ(face.parts.size(), 3u);
  EXPECT_EQ(face.parts[2].parent_index, 1);
  EXPECT_EQ(face.parts[2].alpha_blend_type, kBlendAdd);
  EXPECT_EQ(face.parts[1].inherit_rates[kTagFlpH], 0.0f);
  // at() throws on a short vector, which gtest reports as a failure, where plain indexing would
  // read past the end.
  const animation_t& blink = face.animations.at(0);
  EXPECT_EQ(blink.name, "blink");
  const attribute_t* alpha = FindAttribute(blink.part_animations.at(1), kTagAlph);
  ASSERT_TRUE(alpha);
  ASSERT_EQ(alpha->keys.size(), 2u);
  EXPECT_EQ(alpha->keys[0].interpolation, kInterpolationAcceleration);
  EXPECT_EQ(alpha->keys[1].value.as_float(), 0.25f);
  const attribute_t* rot = FindAttribute(blink.part_animations.at(2), kTagRotZ);
  ASSERT_TRUE(rot);
  EXPECT_EQ(rot->keys[0].interpolation, kInterpolationHermite);
  // 90 comes from the key's curve, not its value: curve numbers are kept with the key they were
  // written in.
  EXPECT_EQ(rot->keys[0].curve.end_value, 90.0f);
  EXPECT_EQ(project->anime_packs[1].name, "idle");
  EXPECT_EQ(project->anime_packs[1].settings.sort_mode, kSortZ);
}

// The left key is the last with time <= frame, the right key the first with time > frame. Frame 10
// lies on a key and so gives 10 on the left and 59 on the right; before the first key there is no
// left one, and from the last key on no right one.
TEST(ArticulatedProjectTest, KeySearchAroundAFrame) {
  attribute_t a;
  for (int t : {0, 10, 59}) a.keys.push_back(keyframe_t{t, kInterpolationLinear, {}, any::variant_t(float(t))});
  // No key has the time -1, so that number can stand for a null result on either side.
  struct Case {
    int frame;
    int left;  // -1: none
    int right;
  } cases[] = {{-1, -1, 0}, {0, 0, 10}, {5, 0, 10}, {10, 10, 59}, {58, 10, 59}, {59, 59, -1}, {100, 59, -1}};
  for (const Case& c : cases) {
    const keyframe_t* l = FindLeftKey(a, c.frame);
    const keyframe_t* r = FindRightKey(a, c.frame);
    EXPECT_EQ(l ? l->time : -1, c.left) << c.frame;
    EXPECT_EQ(r ? r->time : -1, c.right) << c.frame;
  }
  attribute_t empty;
  EXPECT_EQ(FindLeftKey(empty, 0), nullptr);
  EXPECT_EQ(FindRightKey(empty, 0), nullptr);
}

// The arguments after the rate are start value, end value, start time and end time, here 10, 20, 0
// and 10. Stepped and invalid types hold the start value. At rate 0.5, acceleration gives 10 + 10
// × 0.5² = 12.5 and deceleration 10 + 10 × (1 - 0.5²) = 17.5.
TEST(ArticulatedProjectTest, InterpolationTypes) {
  curve_t flat;
  struct Case {
    int32_t type;
    float rate;
    float expected;
  } cases[] = {
      {kInterpolationNone, 0.5f, 10},         {kInterpolationInvalid, 0.5f, 10},
      {kInterpolationLinear, 0.25f, 12.5f},   {kInterpolationAcceleration, 0.5f, 12.5f},
      {kInterpolationDeceleration, 0.5f, 17.5f}, {kInterpolationLinear, 1.0f, 20},
      // Hermite with handles at the key values is a smooth step.
      {kInterpolationHermite, 0.5f, 15.0f},
  };
  for (const Case& c : cases) {
    curve_t curve = flat;
    // The Hermite handle values equal the key values 10 and 20, so the curve is level at both
    // ends. At 0.5 the smooth step 3r² - 2r³ is 0.5, which gives 15.
    if (c.type == kInterpolationHermite) curve = curve_t{0, 10, 0, 20};
    EXPECT_NEAR(Interpolate(c.type, curve, c.rate, 10, 20, 0, 10), c.expected, 1e-4) << c.type << " " << c.rate;
  }
  // Hermite follows its handles: a start handle above the value overshoots early.
  EXPECT_GT(Interpolate(kInterpolationHermite, curve_t{0, 40, 0, 20}, 0.25f, 10, 20, 0, 10),
            Interpolate(kInterpolationHermite, curve_t{0, 10, 0, 20}, 0.25f, 10, 20, 0, 10));
}

TEST(ArticulatedProjectTest, BezierWithStraightHandlesIsLinear) {
  // Handles a third of the way along the line make the curve a straight line.
  curve_t line{10.0f / 3, 10.0f / 3, -10.0f / 3, -10.0f / 3};
  // Both ends are included, since the curve must meet its keys exactly where the neighbouring
  // spans begin.
  for (float r : {0.0f, 0.1f, 0.5f, 0.8f, 1.0f})
    EXPECT_NEAR(Interpolate(kInterpolationBezier, line, r, 0, 10, 0, 10), 10 * r, 0.05f) << r;
  // Flat handles ease in and out: slower than linear near the start.
  curve_t ease{5, 0, -5, 0};
  // Bezier handles are offsets from their own keys, so the control points are (0,0), (5,0), (5,10)
  // and (10,10). On that curve, time 1 has a value of about 0.15 where a line has 1; by symmetry,
  // time 9 has about 9.85.
  EXPECT_LT(Interpolate(kInterpolationBezier, ease, 0.1f, 0, 10, 0, 10), 1.0f);
  EXPECT_GT(Interpolate(kInterpolationBezier, ease, 0.9f, 0, 10, 0, 10), 9.0f);
  EXPECT_NEAR(Interpolate(kInterpolationBezier, ease, 0.5f, 0, 10, 0, 10), 5.0f, 0.05f);
}

// Texts must match exactly, case included: "posx" is no tag although "POSX" is. Unknown texts and
// null give the invalid value and not a default; for interpolation, Interpolate then holds the
// start value.
TEST(ArticulatedProjectTest, EnumerationTexts) {
  EXPECT_EQ(ParseAttributeTag("CELL"), kTagCell);
  EXPECT_EQ(ParseAttributeTag("IFLV"), kTagIflV);
  EXPECT_EQ(ParseAttributeTag("USER"), kTagUser);
  EXPECT_EQ(ParseAttributeTag("posx"), kTagInvalid);
  EXPECT_EQ(ParseAttributeTag(nullptr), kTagInvalid);
  EXPECT_EQ(ParseInterpolation("deceleration"), kInterpolationDeceleration);
  EXPECT_EQ(ParseInterpolation("cubic"), kInterpolationInvalid);
  EXPECT_EQ(ParsePartType("instance"), kPartInstance);
  EXPECT_EQ(ParseInheritType("self"), kInheritSelf);
  EXPECT_EQ(ParseBlendType("sub"), kBlendSub);
  EXPECT_EQ(ParseBlendType("mul"), kBlendMul);
  EXPECT_EQ(ParseSortMode("z"), kSortZ);
  EXPECT_EQ(ParseWrapMode("mirror"), kWrapMirror);
  EXPECT_EQ(ParseFilterMode("nearest"), kFilterNearest);
}

// Gives each test a fresh small project whose pack belongs in "anim" while its cell map lies
// beside the project file. The folder name is fixed, so two of these tests must not run at the
// same time.
class ArticulatedProjectFilesTest : public ::testing::Test {
 protected:
  std::filesystem::path dir = testkit::ProgramFolder() / "ss5case";
  void SetUp() override {
    // Some tests move, delete or overwrite these files, so each one starts from an empty folder.
    std::filesystem::remove_all(dir);
    WriteText(dir / "p.sspj",
              "<SpriteStudioProject><settings><animeBaseDirectory>anim</animeBaseDirectory>"
              "<imageBaseDirectory>img</imageBaseDirectory></settings>"
              "<cellmapNames><value>m.ssce</value></cellmapNames>"
              "<animepackNames><value>a.ssae</value></animepackNames></SpriteStudioProject>");
    // Mirror, nearest, the override flag, the rotation and a negative pivot all differ from what
    // the car project has, so fields left at such values would be noticed.
    WriteText(dir / "m.ssce",
              "<SpriteStudioCellMap><name>m</name><imagePath>sub/m.png</imagePath>"
              "<overrideTexSettings>1</overrideTexSettings><wrapMode>mirror</wrapMode>"
              "<filterMode>nearest</filterMode><cells><cell><name>c</name><pos>1 2</pos><size>3 4</size>"
              "<pivot>-0.5 0.25</pivot><rotated>1</rotated></cell></cells></SpriteStudioCellMap>");
  }
  // Both texts go into the XML unescaped, which lets a test pass in broken markup. The animation
  // has no settings of its own and its only attribute is POSX on the part "root", so the model
  // should hold a part of that name.
  void WritePack(const std::string& parts, const std::string& keys) {
    WriteText(dir / "anim" / "a.ssae",
              "<SpriteStudioAnimePack><settings><fps>60</fps><frameCount>5</frameCount><sortMode>z</sortMode>"
              "</settings><name>a</name><Model><partList>" +
                  parts +
                  "</partList></Model><cellmapNames><value>m.ssce</value></cellmapNames><animeList><anime>"
                  "<name>x</name><partAnimes><partAnime><partName>root</partName><attributes>"
                  "<attribute tag=\"POSX\">" +
                  keys + "</attribute></attributes></partAnime></partAnimes></anime></animeList>"
                         "</SpriteStudioAnimePack>");
  }
  // Gives null when any needed file is missing or malformed.
  std::shared_ptr<project_t> Load() { return LoadProject((dir / "p.sspj").string().c_str()); }
};

// The least a model needs: the array index equals the part's place in the list, and -1 makes it a
// root.
const char* kRootPart = "<value><name>root</name><arrayIndex>0</arrayIndex><parentIndex>-1</parentIndex></value>";

TEST_F(ArticulatedProjectFilesTest, BaseFoldersSettingsAndCurves) {
  // The later key is written first, so the order checked below can only come from the loader's
  // sorting.
  WritePack(kRootPart,
            "<key time=\"4\" ipType=\"bezier\"><curve>1 2 -3 4</curve><value>7</value></key>"
            "<key time=\"0\" ipType=\"hermite\"><value>1.5</value></key>");
  auto p = Load();
  ASSERT_TRUE(p);
  // The base folder is kept apart from the cell map's image path, which stays "sub/m.png" below;
  // the loader does not join them.
  EXPECT_EQ(p->image_base_directory, "img");
  const cell_map_t& map = p->cell_maps.at(0);
  EXPECT_TRUE(map.override_texture_settings);
  EXPECT_EQ(map.wrap_mode, kWrapMirror);
  EXPECT_EQ(map.filter_mode, kFilterNearest);
  EXPECT_EQ(map.image_path, "sub/m.png");
  const cell_t& c = map.cells.at(0);
  EXPECT_EQ(c.x, 1);
  EXPECT_EQ(c.height, 4);
  EXPECT_EQ(c.pivot_x, -0.5f);
  EXPECT_EQ(c.pivot_y, 0.25f);
  EXPECT_TRUE(c.rotated);

  const anime_pack_t& pack = p->anime_packs.at(0);
  EXPECT_EQ(pack.settings.sort_mode, kSortZ);
  const animation_t& anim = pack.animations.at(0);
  EXPECT_FALSE(anim.override_settings);
  EXPECT_EQ(anim.settings.fps, 60);  // the pack's settings stand when the animation has none
  EXPECT_EQ(anim.settings.frame_count, 5);
  const attribute_t& posX = anim.part_animations.at(0).attributes.at(0);
  ASSERT_EQ(posX.keys.size(), 2u);
  EXPECT_EQ(posX.keys[0].time, 0);  // sorted by time
  EXPECT_EQ(posX.keys[0].interpolation, kInterpolationHermite);
  EXPECT_EQ(posX.keys[0].value.as_float(), 1.5f);
  EXPECT_EQ(posX.keys[1].interpolation, kInterpolationBezier);
  // The curve moved along with its key: it was written with the key at time 4, which sorting
  // placed second.
  EXPECT_EQ(posX.keys[1].curve.start_time, 1);
  EXPECT_EQ(posX.keys[1].curve.start_value, 2);
  EXPECT_EQ(posX.keys[1].curve.end_time, -3);
  EXPECT_EQ(posX.keys[1].curve.end_value, 4);
}

TEST_F(ArticulatedProjectFilesTest, PacksMissingFromTheAnimationFolderAreFoundBesideTheProject) {
  // The setting names "anim", but the pack lies beside the project, as the tool writes it.
  WritePack(kRootPart, "<key time=\"0\"><value>3</value></key>");
  std::filesystem::rename(dir / "anim" / "a.ssae", dir / "a.ssae");
  // With the folder gone too, the fallback has to cope with a base folder that does not exist, not
  // just with one lacking the pack.
  std::filesystem::remove_all(dir / "anim");
  auto p = Load();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->anime_packs.at(0).animations.at(0).part_animations.at(0).attributes.at(0).keys.at(0).value.as_float(),
            3.0f);
  // A pack that is in neither place still fails the project.
  std::filesystem::remove(dir / "a.ssae");
  // The first result is still held by p, yet this load fails, so LoadProject reads the files again
  // each time.
  EXPECT_FALSE(Load());
}

TEST_F(ArticulatedProjectFilesTest, NumbersOutOfRangeAreHeldOrDropped) {
  // Values that are not finite read as missing (0); counts beyond 32 bits are held at the end.
  WritePack(kRootPart,
            "<key time=\"0\"><value>nan</value></key><key time=\"1\"><value>1e39</value></key>"
            "<key time=\"2\"><value>-inf</value></key><key time=\"3\"><value>2.5</value></key>");
  std::string pack;
  {
    // The inner scope closes the reader before WriteText opens the same file for writing.
    std::ifstream in(dir / "anim" / "a.ssae", std::ios::binary);
    pack.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string from = "<frameCount>5</frameCount>";
  // The searched text must match what WritePack writes; if it were not found, replace would throw
  // on the position npos.
  pack.replace(pack.find(from), from.size(), "<frameCount>3000000000</frameCount>");
  WriteText(dir / "anim" / "a.ssae", pack);
  auto p = Load();
  ASSERT_TRUE(p);
  const animation_t& anim = p->anime_packs.at(0).animations.at(0);
  // 3000000000 does not fit in 32 bits and would wrap to -1294967296; it is held at 2147483647
  // instead. The animation takes it from the pack's settings.
  EXPECT_EQ(anim.settings.frame_count, INT32_MAX);
  const attribute_t& posX = anim.part_animations.at(0).attributes.at(0);
  // Bad values do not cost a key: all four remain, and the first three read as 0. 1e39 is among
  // them because a float ends near 3.4e38.
  ASSERT_EQ(posX.keys.size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(posX.keys[i].value.as_float(), 0.0f) << i;
  EXPECT_EQ(posX.keys[3].value.as_float(), 2.5f);
}

TEST_F(ArticulatedProjectFilesTest, BrokenProjectsGiveNothing) {
  const std::string good = "<key time=\"0\"><value>1</value></key>";
  // Each case spoils one thing and leaves the rest of the pack as in the working one, so the
  // failure can be put down to that thing.
  struct Case {
    const char* what;
    std::string parts;
    std::string keys;
  } cases[] = {
      {"parent outside the model", "<value><name>root</name><arrayIndex>0</arrayIndex><parentIndex>3</parentIndex>"
                                   "</value>",
       good},
      {"part its own parent", "<value><name>root</name><arrayIndex>0</arrayIndex><parentIndex>0</parentIndex></value>",
       good},
      {"index out of place", "<value><name>root</name><arrayIndex>2</arrayIndex><parentIndex>-1</parentIndex></value>",
       good},
      {"key without a time", kRootPart, "<key><value>1</value></key>"},
      {"truncated XML", kRootPart, "<key time=\"0\"><value>1</value>"},
  };
  for (const Case& c : cases) {
    WritePack(c.parts, c.keys);
    EXPECT_FALSE(Load()) << c.what;
  }
  // The same pack with good pieces loads, which shows that the failures above came from the cases
  // and not from the fixture's files.
  WritePack(kRootPart, good);
  EXPECT_TRUE(Load());

  // A missing cell map, a wrong root element, or no project at all.
  std::filesystem::remove(dir / "m.ssce");
  EXPECT_FALSE(Load());
  // The file is there again and is well-formed XML, so only its root element can make this load
  // fail.
  WriteText(dir / "m.ssce", "<SpriteStudioAnimePack/>");
  EXPECT_FALSE(Load());
  EXPECT_FALSE(LoadProject((dir / "none.sspj").string().c_str()));
  EXPECT_FALSE(LoadProject(""));
  EXPECT_FALSE(LoadProject(nullptr));
}

}  // namespace
