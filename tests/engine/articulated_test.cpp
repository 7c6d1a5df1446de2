/*
 * Drives the player CArticulated through loading, animation lookup, playback, part evaluation,
 * sorting and vertex output. Small fixtures built from XML pieces let a test state just the
 * attributes it is about, while the car and robo samples exercise larger projects. Order matters:
 * create or load, let SetAnimation or Update set the time, call EvaluateIfNeeded, and only then
 * read part_states() and draw_list(). The draw list holds indexes into the part states, so the two
 * are read together. Players of one path share the loaded project through a cache, whose growth
 * and purging the last test watches.
 */
#include "engine/Articulated.h"
#include "engine/ArticulatedDrawContext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/StringCast.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/Ss5Writer.h"

namespace {

using namespace articulated;

/// The testkit's sample projects, written into the program folder.
std::filesystem::path SampleFolder() { return testkit::ProgramFolder() / "samples"; }

// Deletes and rewrites the files on each call, even while a player still uses a project loaded
// from the same path.
std::string WriteSample(const testkit::ss5::Project& project, const char* folder) {
  std::filesystem::remove_all(SampleFolder() / folder);
  return testkit::ss5::Write(SampleFolder() / folder, project).string();
}

std::string CarPath() { return WriteSample(testkit::ss5::CarProject(), "car"); }
std::string RoboPath() { return WriteSample(testkit::ss5::RoboProject(), "robo"); }

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes with this statement, so a player created next reads the complete
  // file.
  std::ofstream(path, std::ios::binary) << text;
}

// Gives a pointer into the player's own states. It survives calls that update states in place,
// such as SetColor, but not a Load of another project, which drops them. Null means no state has a
// part of that name.
const part_state_t* StateOf(const CArticulated& player, const std::string& name) {
  for (const auto& s : player.part_states())
    if (s.part && s.part->name == name) return &s;
  return nullptr;
}

/// A part of the fixture's model.
struct FixturePart {
  // The defaults describe a normal part that inherits from its parent, so {"a", -1} is enough for
  // a lone root. The argument order is the order in the braced lists of the tests.
  FixturePart(std::string n, int p, std::string t = "normal", std::string i = "parent", std::string r = "")
      : name(std::move(n)), parent(p), type(std::move(t)), inherit(std::move(i)), rates(std::move(r)) {}
  std::string name;
  int parent;
  std::string type;
  std::string inherit;
  std::string rates;  // the inner XML of the part's inherit rates
};

/// Writes a project of one cell map (cell "c1", 10 × 20) and one pack whose
/// animation "anim" gives each named part the attributes' inner XML.
std::string WriteFixture(const std::string& folder, const std::vector<FixturePart>& parts,
                         const std::vector<std::pair<std::string, std::string>>& partAnimes,
                         const std::string& sortMode = "prio") {
  std::filesystem::path dir = testkit::ProgramFolder() / folder;
  // Loaded projects are cached by path, so callers give each variant a folder of its own; one path
  // then stands for one content during a run.
  std::filesystem::remove_all(dir);
  WriteText(dir / "f.sspj",
            "<SpriteStudioProject><cellmapNames><value>m.ssce</value></cellmapNames>"
            "<animepackNames><value>p.ssae</value></animepackNames></SpriteStudioProject>");
  WriteText(dir / "m.ssce",
            "<SpriteStudioCellMap><name>m</name><imagePath>m.png</imagePath><cells><cell><name>c1</name>"
            "<pos>0 0</pos><size>10 20</size><pivot>0 0</pivot></cell></cells></SpriteStudioCellMap>");
  std::string model;
  for (size_t i = 0; i < parts.size(); ++i) {
    const FixturePart& p = parts[i];
    // The array index is the part's place in the list, because the loader refuses any other. The
    // element ineheritRates has to keep this spelling: the hide test passes at both rates only if
    // the loader finds the rates under it.
    model += "<value><name>" + p.name + "</name><arrayIndex>" + std::to_string(i) + "</arrayIndex><parentIndex>" +
             std::to_string(p.parent) + "</parentIndex><type>" + p.type + "</type><inheritType>" + p.inherit +
             "</inheritType><ineheritRates>" + p.rates + "</ineheritRates><alphaBlendType>mix</alphaBlendType>"
             "<show>1</show></value>";
  }
  std::string animes;
  for (const auto& [name, attributes] : partAnimes) {
    // Each animated part gets a cell, so a test need not mention one to have something drawn. Map
    // id 0 is the first entry of the pack's own cell map list.
    std::string cell = "<attribute tag=\"CELL\"><key time=\"0\"><value><mapId>0</mapId><name>c1</name></value>"
                       "</key></attribute>";
    animes += "<partAnime><partName>" + name + "</partName><attributes>" + cell + attributes +
              "</attributes></partAnime>";
  }
  // Ten frames at 10 fps make the animation one second long, so 0.5 seconds is frame 5.
  WriteText(dir / "p.ssae",
            "<SpriteStudioAnimePack><settings><fps>10</fps><frameCount>10</frameCount><sortMode>" + sortMode +
                "</sortMode></settings><name>p</name><Model><partList>" + model +
                "</partList></Model><cellmapNames><value>m.ssce</value></cellmapNames><animeList><anime>"
                "<name>anim</name><partAnimes>" +
                animes + "</partAnimes></anime></animeList></SpriteStudioAnimePack>");
  return (dir / "f.sspj").string();
}

// The value goes in as raw XML, so it may be a plain number or text.
std::string Key(int time, const std::string& value, const char* ip = "linear") {
  return "<key time=\"" + std::to_string(time) + "\" ipType=\"" + ip + "\"><value>" + value + "</value></key>";
}
// Several results can be joined with + to give one part several attributes.
std::string Attr(const char* tag, const std::string& keys) {
  return std::string("<attribute tag=\"") + tag + "\">" + keys + "</attribute>";
}

class ArticulatedTest : public ::testing::Test {
 protected:
  // The log is shared by the whole program; clearing it lets a test compare its full text.
  void SetUp() override { testkit::ResetLog(); }
};

TEST_F(ArticulatedTest, PlaysTheCarProject) {
  auto player = CArticulated::Create(CarPath().c_str());
  ASSERT_TRUE(player);
  ASSERT_TRUE(player->current());
  // Set on creation and cleared by the first Update, so a caller can tell that a new animation has
  // not been updated yet.
  EXPECT_TRUE(player->AnimationChanged);
  // A step of zero does not move the time but takes in the pending animation change, after which
  // the part states exist.
  player->Update(0);
  EXPECT_FALSE(player->AnimationChanged);
  EXPECT_TRUE(player->Running);
  EXPECT_TRUE(player->Loop);
  EXPECT_DOUBLE_EQ(player->Length, 2.0);  // 60 frames at 30 fps
  // Frames count from 0, so 60 frames end at 59.
  EXPECT_EQ(player->EndFrame, 59);
  ASSERT_EQ(player->part_states().size(), 4u);
  EXPECT_EQ(player->part_states()[0].parent, -1);  // parents first

  player->EvaluateIfNeeded();
  const part_state_t* body = StateOf(*player, sjis("車体"));
  ASSERT_TRUE(body);
  EXPECT_FLOAT_EQ(body->position[0], 114);
  EXPECT_FLOAT_EQ(body->position[1], 172);  // y points down on the screen
  ASSERT_TRUE(body->cell);
  EXPECT_EQ(body->cell->name, sjis("車体"));
  EXPECT_EQ(player->draw_list().size(), 3u);  // the null root is not drawn

  // Frame 5 lies halfway between the keys at 0 (114) and 10 (191).
  player->Update(5.0 / 30 + 1e-6);
  EXPECT_EQ(player->CurrentFrame, 5);
  // Update only moves the time and notes that the frame changed; the part states stay as they were
  // until the evaluation below.
  EXPECT_TRUE(player->NeedsEvaluation);
  player->EvaluateIfNeeded();
  EXPECT_FLOAT_EQ(StateOf(*player, sjis("車体"))->position[0], 152.5f);

  // A second player shares the loaded project.
  auto second = CArticulated::Create(CarPath().c_str());
  ASSERT_TRUE(second);
  // Compares the project itself, not its content. CarPath() has rewritten the files by now, but
  // the player still holds the project, so the cache hands out the same one.
  EXPECT_EQ(second->project(), player->project());
}

TEST_F(ArticulatedTest, LoadingAgainReplacesOrKeepsTheProject) {
  auto player = CArticulated::Create(CarPath().c_str());
  ASSERT_TRUE(player);
  player->Update(0);
  player->EvaluateIfNeeded();
  ASSERT_FALSE(player->draw_list().empty());
  const auto car = player->project();

  // A project that does not load leaves the player playing the one it had.
  EXPECT_FALSE(player->Load((SampleFolder() / "none.sspj").string()));
  EXPECT_EQ(player->project(), car);
  ASSERT_TRUE(player->current());
  EXPECT_EQ(player->current().pack, &car->packs[0]);
  player->Update(0.1);
  // 0.1 seconds at 30 fps is frame 3: after the failed load, playback goes on from where it was.
  EXPECT_EQ(player->CurrentFrame, 3);

  // Another project drops the states made from the old one before its first update.
  ASSERT_TRUE(player->Load(RoboPath()));
  EXPECT_NE(player->project(), car);
  // A part state points at a part of the project it was made from, so no state may outlive the
  // change of project.
  EXPECT_TRUE(player->part_states().empty());
  EXPECT_TRUE(player->draw_list().empty());
  // Called while there are no states at all, between Load and the first Update; it just has to
  // return.
  player->GetBounds({1, 2, 3, 4});
  player->Update(0);
  player->EvaluateIfNeeded();
  EXPECT_FALSE(player->draw_list().empty());
}

TEST_F(ArticulatedTest, FindsAnimationsAcrossPacks) {
  auto player = CArticulated::Create(RoboPath().c_str());
  ASSERT_TRUE(player);
  // A name is either "pack:animation" or a single word. A single word is looked for in the current
  // pack, also matches the name of a pack with one animation, and otherwise goes to the other
  // packs. A wrong half on either side of the colon finds nothing.
  struct Case {
    const char* name;
    const char* pack;  // nullptr: not found
    const char* animation;
  } cases[] = {
      {"robo_03:motion 1", "robo_03", "motion 1"},
      {"ROBO_03:MOTION 1", "robo_03", "motion 1"},  // names compare upper-cased
      {"robo_x", "robo_x", "robo_x"},                // a pack of one animation
      {"motion 1", "robo_01", "motion 1"},           // in the current pack
      {"robo_03:nothing", nullptr, nullptr},
      {"nothing:motion 1", nullptr, nullptr},
      {"nothing", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    animation_ref_t found = player->FindAnimation(c.name);
    if (!c.pack) {
      EXPECT_FALSE(found) << c.name;
      continue;
    }
    ASSERT_TRUE(found) << c.name;
    // An entry of the player's project wraps the loaded pack, which is why pack appears twice.
    EXPECT_EQ(found.pack->pack->name, c.pack) << c.name;
    EXPECT_EQ(found.animation->animation->name, c.animation) << c.name;
  }
  // The first other pack that has the name when the current one lacks it.
  ASSERT_TRUE(player->SetAnimation(player->FindAnimation("robo_x"), 0, true));
  animation_ref_t other = player->FindAnimation("motion 1");
  ASSERT_TRUE(other);
  EXPECT_EQ(other.pack->pack->name, "robo_01");
  // An empty reference is refused rather than played, so the result of a failed FindAnimation can
  // be passed straight in.
  EXPECT_FALSE(player->SetAnimation({}, 0, true));
}

TEST_F(ArticulatedTest, CellMapsAreFoundByTheirFileAndCellsByTheirMapId) {
  // Both cell maps of the robo carry the same name inside; each has cells "c0".."c5".
  auto player = CArticulated::Create(RoboPath().c_str());
  ASSERT_TRUE(player);
  const auto& packs = player->project()->packs;
  ASSERT_EQ(packs.size(), 6u);
  // A pack's cell maps stand in the same order as its list of file names, and that place is the
  // map id used by cell keys. The id is therefore local to the pack: in robo_02, whose list names
  // only the second file, id 0 means robo_02.ssce.
  for (const pack_entry_t& pack : packs)
    for (size_t i = 0; i < pack.cell_maps.size(); ++i) {
      ASSERT_TRUE(pack.cell_maps[i]) << pack.pack->name;
      EXPECT_EQ(pack.cell_maps[i]->map->file_name, pack.pack->cell_map_names[i]) << pack.pack->name;
    }
  struct Case {
    const char* animation;
    const char* part;
    const char* file;  // the cell map the part's cell comes from
    float y;           // the cell's place in the image
  } cases[] = {
      {"robo_02:walk", "finger", "robo_02.ssce", 48},  // the pack's only map is the second file
      {"robo_03:motion 1", "body", "robo_02.ssce", 32},     // map id 1
      {"robo_03:motion 1", "arm", "robo_01.ssce", 0},       // map id 0
      {"robo_01:motion 1", "body", "robo_01.ssce", 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(player->SetAnimation(player->FindAnimation(c.animation), 0, true)) << c.animation;
    // The new animation's states are made by this update, so it has to come before the evaluation
    // even though no time passes.
    player->Update(0);
    player->EvaluateIfNeeded();
    const part_state_t* s = StateOf(*player, c.part);
    ASSERT_TRUE(s && s->cell && s->cell_map) << c.animation << " " << c.part;
    EXPECT_EQ(s->cell_map->map->file_name, c.file) << c.animation << " " << c.part;
    // Both maps have cells of the same names, so the cell's place in the image confirms that the
    // right map was searched.
    EXPECT_EQ(s->cell->y, c.y) << c.animation << " " << c.part;
    bool drawn = false;
    // Compares addresses, so the state checked above must itself be in the draw list and not
    // merely one with the same name.
    for (size_t i : player->draw_list()) drawn |= &player->part_states()[i] == s;
    EXPECT_TRUE(drawn) << c.animation << " " << c.part;
  }
}

TEST_F(ArticulatedTest, BadPathsAreLogged) {
  EXPECT_FALSE(CArticulated::Create(nullptr));
  EXPECT_FALSE(CArticulated::Create(""));
  // Compares the whole log, so one line for each call and nothing more is allowed. An empty path
  // is reported just like a null one.
  EXPECT_EQ(testkit::LogText(),
            "articulated::CArticulated::Create: error: path is null.\r\n"
            "articulated::CArticulated::Create: error: path is null.\r\n");
  testkit::ResetLog();
  std::string missing = (testkit::ProgramFolder() / "none.sspj").string();
  EXPECT_FALSE(CArticulated::Create(missing.c_str()));
  // Only the beginning of the message is compared, up to the quote that opens its variable part.
  EXPECT_NE(testkit::LogText().find("articulated::shared::GetProject: error: Articulated project load error. \""),
            std::string::npos);
}

TEST_F(ArticulatedTest, RelativePathsGoThroughTheArticulatedKind) {
  // The sample is put where the articulated kind looks, in the folder "articulated" below the
  // program folder, so the short path in the next line can reach it.
  testkit::ss5::Write(testkit::ProgramFolder() / "articulated" / "car", testkit::ss5::CarProject());
  auto player = CArticulated::Create("car\\car");  // the kind adds ".sspj"
  ASSERT_TRUE(player);
  EXPECT_EQ(player->project()->packs.size(), 1u);
}

TEST_F(ArticulatedTest, StartTimesBeyondTheLength) {
  auto player = CArticulated::Create(CarPath().c_str());
  ASSERT_TRUE(player);
  // "car" is the pack's name; it stands for the pack's only animation, "motion 1", which lasts 2
  // seconds.
  animation_ref_t anim = player->FindAnimation("car");
  ASSERT_TRUE(player->SetAnimation(anim, 2.5, true));  // wraps
  // 2.5 seconds less one length of 2.0 leaves 0.5, and 0.5 × 30 fps is frame 15.
  EXPECT_NEAR(player->Time, 0.5, 1e-9);
  EXPECT_EQ(player->CurrentFrame, 15);
  EXPECT_TRUE(player->Running);
  ASSERT_TRUE(player->SetAnimation(anim, 2.5, false));  // stops on the last frame
  // SetAnimation alone already stops the player here; no update is needed to notice that the start
  // lies past the end.
  EXPECT_FALSE(player->Running);
  EXPECT_EQ(player->CurrentFrame, 59);
}

TEST_F(ArticulatedTest, PlaybackEndsWithoutLoop) {
  auto player = CArticulated::Create(CarPath().c_str());
  ASSERT_TRUE(player);
  animation_ref_t anim = player->FindAnimation("car");

  // Without an end handler: one step, stopped just below the end.
  ASSERT_TRUE(player->SetAnimation(anim, 1.9, false));
  // 1.9 + 0.5 = 2.4 would pass the end at 2.0. The time is held below Length, because at Length
  // itself the frame would be 60, one past the last.
  player->Update(0.5);
  EXPECT_FALSE(player->Running);
  EXPECT_LT(player->Time, player->Length);
  EXPECT_EQ(player->CurrentFrame, 59);

  // With one: long updates run in steps of 1/15 s, so the handler sees a
  // small overshoot rather than the whole rest of the update.
  std::vector<double> rests;
  player->EndHandler = [&](const CArticulated::Ptr& p, double rest) {
    EXPECT_EQ(p, player);
    rests.push_back(rest);
  };
  ASSERT_TRUE(player->SetAnimation(anim, 1.99, false));
  player->Update(0.2);
  ASSERT_EQ(rests.size(), 1u);
  // The first step takes 1.99 to about 2.0567, an overshoot of about 0.0567. The player then
  // stands still, so the other two steps of the 0.2 seconds do not call the handler again.
  EXPECT_NEAR(rests[0], 1.99 + 1.0 / 15 - 2.0, 1e-9);
  EXPECT_FALSE(player->Running);

  // A handler that starts the player again keeps the steps going.
  rests.clear();
  player->EndHandler = [&](const CArticulated::Ptr& p, double rest) {
    rests.push_back(rest);
    // Starts over from 0 and leaves the overshoot unused; a handler that wants seamless playback
    // can pass it on as the start time.
    p->SetAnimation(p->current(), 0, true);
  };
  ASSERT_TRUE(player->SetAnimation(anim, 1.99, false));
  player->Update(0.2);
  ASSERT_EQ(rests.size(), 1u);
  EXPECT_TRUE(player->Running);
  // Of the three steps in 0.2 seconds, one reached the end and two ran after the restart, which
  // makes about 0.1333.
  EXPECT_NEAR(player->Time, 0.2 - 1.0 / 15, 1e-9);  // the two steps after the restart

  // Looping wraps.
  player->EndHandler = nullptr;
  ASSERT_TRUE(player->SetAnimation(anim, 1.9, true));
  player->Update(0.2);
  EXPECT_TRUE(player->Running);
  // 1.9 + 0.2 = 2.1 wraps to 0.1, which is frame 3.
  EXPECT_NEAR(player->Time, 0.1, 1e-9);
  EXPECT_EQ(player->CurrentFrame, 3);

  // Speed and the update handler scale the step.
  player->Speed = 0.5;
  // The handler gets the step by reference and may change it. Half speed and the doubling cancel
  // out, so 0.1 seconds moves the time from 0.1 to 0.2.
  player->UpdateHandler = [](const CArticulated::Ptr&, double& dt) { dt *= 2; };
  player->Update(0.1);
  EXPECT_NEAR(player->Time, 0.2, 1e-9);
}

TEST_F(ArticulatedTest, HideFollowsTheParentByItsInheritRate) {
  for (const char* rate : {"1", "0"}) {
    // a hides by its own key; b inherits hide from a at the case's rate.
    std::vector<FixturePart> parts = {{"root", -1, "null", "self"},
                                      {"a", 0, "normal", "self", "<HIDE>0</HIDE>"},
                                      {"b", 1, "normal", "self", std::string("<HIDE>") + rate + "</HIDE>"},
                                      {"c", 0}};
    // The rate is part of the folder name, so each round loads a project of its own instead of the
    // one cached for the other rate.
    std::string path = WriteFixture(std::string("hide") + rate, parts,
                                    {{"root", Attr("HIDE", Key(0, "0", "none"))},
                                     {"a", Attr("HIDE", Key(0, "1", "none"))},
                                     {"b", Attr("HIDE", Key(0, "0", "none"))},
                                     {"c", Attr("HIDE", Key(0, "0", "none"))}});
    auto player = CArticulated::Create(path.c_str());
    ASSERT_TRUE(player) << rate;
    player->Update(0);
    player->EvaluateIfNeeded();
    std::vector<std::string> drawn;
    for (size_t i : player->draw_list()) drawn.push_back(player->part_states()[i].part->name);
    // The root is drawn here although its type is null: the fixture gives it a cell, and its HIDE
    // key is 0. Part a is missing at both rates because its own key hides it.
    if (std::string(rate) == "1")
      EXPECT_EQ(drawn, (std::vector<std::string>{"root", "c"}));  // b hides with a
    else
      EXPECT_EQ(drawn, (std::vector<std::string>{"root", "b", "c"}));  // b decides alone
  }
}

// A switch key between two keys compares the interpolated number; at a key it is the key's value read as a
// bool, which holds from one half up.
TEST_F(ArticulatedTest, ASwitchKeyReadsAsABoolFromOneHalfUp) {
  // Text that is no number, such as "yes", reads as off, so the part stays visible.
  const struct {
    const char* value;
    bool hidden;
  } cases[] = {{"0.49", false}, {"0.5", true}, {"1", true}, {"yes", false}};
  int n = 0;
  for (const auto& c : cases) {
    std::vector<FixturePart> parts = {{"root", -1, "null", "self"}, {"a", 0, "normal", "self", "<HIDE>0</HIDE>"}};
    // The counter gives each case its own folder and so its own path in the cache.
    std::string path = WriteFixture("switch" + std::to_string(n++), parts,
                                    {{"root", Attr("HIDE", Key(0, "0", "none"))},
                                     {"a", Attr("HIDE", Key(0, c.value, "none"))}});
    auto player = CArticulated::Create(path.c_str());
    ASSERT_TRUE(player) << c.value;
    player->Update(0);
    player->EvaluateIfNeeded();
    std::vector<std::string> drawn;
    for (size_t i : player->draw_list()) drawn.push_back(player->part_states()[i].part->name);
    const std::vector<std::string> shown = c.hidden ? std::vector<std::string>{"root"}
                                                    : std::vector<std::string>{"root", "a"};
    EXPECT_EQ(drawn, shown) << c.value;
  }
}

// The two POSY keys lie 4294967295 frames apart, more than an int can hold, so a span computed in
// int would overflow and spoil the rate. The lower time is written as a subtraction because the
// literal 2147483648 does not fit in an int.
TEST_F(ArticulatedTest, KeyTimesFarApartAndFarPositions) {
  // Keys at the ends of the int range: frame 0 lies half way between them.
  std::string path = WriteFixture(
      "extremes", {{"a", -1}},
      {{"a", Attr("HIDE", Key(0, "0", "none")) + Attr("POSY", Key(-2147483647 - 1, "0") + Key(2147483647, "100")) +
                 Attr("POSX", Key(0, "1e20", "none"))}});
  auto player = CArticulated::Create(path.c_str());
  ASSERT_TRUE(player);
  player->Update(0);
  player->EvaluateIfNeeded();
  const part_state_t* a = StateOf(*player, "a");
  ASSERT_TRUE(a);
  // The rate at frame 0 is almost exactly one half, so the file's value is 50; it turns negative
  // because y points up in the file and down on the screen.
  EXPECT_NEAR(a->position[1], -50.0f, 0.01f);
  // A part far to the right bounds the pass far to the right, not wrapped to the left.
  ASSERT_EQ(player->draw_list().size(), 1u);
  float_rect_t bounds = player->GetBounds({0, 1, 2, 3, 4});
  // 1e20 is far beyond the int range. Both edges must stay large and positive, which a conversion
  // that wrapped around would not give.
  EXPECT_GT(bounds.right, 2.0e9f);
  EXPECT_GT(bounds.left, 2.0e9f);
}

TEST_F(ArticulatedTest, ImageFlipsMirrorTheQuad) {
  // The cell is 10 × 20 with its pivot in the middle, so the unflipped quad runs from (-5, -10) to
  // (5, 10). H changes the sign of x and V that of y.
  struct Case {
    const char* flips;
    float x0, y0;  // the top-left vertex
  } cases[] = {
      {"", -5, -10},
      {"V", -5, 10},
      {"HV", 5, 10},
      {"H", 5, -10},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string attributes;
    if (std::string(c.flips).find('H') != std::string::npos) attributes += Attr("IFLH", Key(0, "1", "none"));
    if (std::string(c.flips).find('V') != std::string::npos) attributes += Attr("IFLV", Key(0, "1", "none"));
    std::string path =
        WriteFixture("flip" + std::to_string(n++), {{"a", -1}}, {{"a", Attr("HIDE", Key(0, "0")) + attributes}});
    auto player = CArticulated::Create(path.c_str());
    ASSERT_TRUE(player);
    player->Update(0);
    player->EvaluateIfNeeded();
    ASSERT_EQ(player->draw_list().size(), 1u) << c.flips;
    const part_state_t& s = player->part_states()[player->draw_list()[0]];
    // The flip shows in the positions: vertex 0 remains the image's top-left corner but is placed
    // on the other side.
    EXPECT_FLOAT_EQ(s.positions[0].x, c.x0) << c.flips;
    EXPECT_FLOAT_EQ(s.positions[0].y, c.y0) << c.flips;
    EXPECT_FLOAT_EQ(s.positions[4].x, 0) << c.flips;  // the centre stays
  }
}

TEST_F(ArticulatedTest, SortModesOrderTheDrawList) {
  const std::vector<FixturePart> parts = {{"a", -1}, {"b", -1}, {"c", -1}};
  auto shown = Attr("HIDE", Key(0, "0", "none"));
  // Each part has both PRIO and POSZ in both runs, so the mode alone decides. Both sort upwards:
  // priorities 0, 1, 2 give c, a, b, and depths -3, 0, 5 give b, c, a.
  struct Case {
    const char* mode;
    std::vector<std::string> order;
  } cases[] = {{"prio", {"c", "a", "b"}}, {"z", {"b", "c", "a"}}};
  for (const Case& c : cases) {
    std::string path = WriteFixture(std::string("sort") + c.mode, parts,
                                    {{"a", shown + Attr("PRIO", Key(0, "1")) + Attr("POSZ", Key(0, "5"))},
                                     {"b", shown + Attr("PRIO", Key(0, "2")) + Attr("POSZ", Key(0, "-3"))},
                                     {"c", shown + Attr("PRIO", Key(0, "0")) + Attr("POSZ", Key(0, "0"))}},
                                    c.mode);
    auto player = CArticulated::Create(path.c_str());
    ASSERT_TRUE(player);
    player->Update(0);
    player->EvaluateIfNeeded();
    std::vector<std::string> drawn;
    for (size_t i : player->draw_list()) drawn.push_back(player->part_states()[i].part->name);
    EXPECT_EQ(drawn, c.order) << c.mode;
  }
}

TEST_F(ArticulatedTest, ColoursAlphaAndColourBlends) {
  std::string whole =
      "<key time=\"0\" ipType=\"linear\"><value><target>whole</target><color><rgba>FF204060</rgba><rate>1</rate>"
      "</color></value></key><key time=\"10\" ipType=\"linear\"><value><target>whole</target><color>"
      "<rgba>FF2040E0</rgba><rate>1</rate></color></value></key>";
  std::string path = WriteFixture("colour", {{"a", -1}, {"b", -1}},
                                  {{"a", Attr("HIDE", Key(0, "0", "none")) + Attr("ALPH", Key(0, "0.5"))},
                                   {"b", Attr("HIDE", Key(0, "0", "none")) + Attr("VCOL", whole)}});
  auto player = CArticulated::Create(path.c_str());
  ASSERT_TRUE(player);
  ASSERT_TRUE(player->SetAnimation(player->FindAnimation("anim"), 0.5, true));  // frame 5
  // No Update is needed first: SetAnimation has already placed the time at frame 5.
  player->EvaluateIfNeeded();
  const part_state_t* a = StateOf(*player, "a");
  const part_state_t* b = StateOf(*player, "b");
  EXPECT_EQ(a->vertices[0].color, 0x80FFFFFFu);  // alpha 0.5 on white
  EXPECT_EQ(b->vertices[3].color, 0xFF2040A0u);  // blue halfway from 0x60 to 0xE0

  // The new colour reaches the vertices at once, without another evaluation, and a and b still
  // point at the same states.
  player->SetColor(0xFF808080);
  EXPECT_EQ(a->vertices[0].color, 0x80808080u);
  // Each channel is multiplied and scaled back by 255: 0x20 × 0x80 / 255 gives 0x10, 0x40 gives
  // 0x20 and 0xA0 gives 0x50.
  EXPECT_EQ(b->vertices[0].color, 0xFF102050u);  // key colour × object colour
  player->SetAlpha(0.5f);
  EXPECT_EQ(a->vertices[0].color, 0x40808080u);
  // The object's half alpha makes an opaque part 0x7F, whereas the key's 0.5 came out as 0x80
  // above: the two halves round in different directions.
  EXPECT_EQ(b->vertices[0].color, 0x7F102050u);
}

TEST_F(ArticulatedTest, CornerOffsetsAddACentreVertex) {
  std::string vert = "<key time=\"0\" ipType=\"linear\"><value><LT>-4 2</LT><RT>0 0</RT><LB>0 0</LB><RB>0 0</RB>"
                     "</value></key>";
  std::string path = WriteFixture("vert", {{"a", -1}}, {{"a", Attr("HIDE", Key(0, "0", "none")) + Attr("VERT", vert)}});
  auto player = CArticulated::Create(path.c_str());
  ASSERT_TRUE(player);
  player->Update(0);
  player->EvaluateIfNeeded();
  ASSERT_EQ(player->draw_list().size(), 1u);
  const part_state_t& s = player->part_states()[player->draw_list()[0]];
  // Set because the part has corner offsets, in which case vertex 4 follows the corners instead of
  // staying at the pivot.
  EXPECT_TRUE(s.corners);
  EXPECT_FLOAT_EQ(s.positions[0].x, -9);   // -5 - 4
  EXPECT_FLOAT_EQ(s.positions[0].y, -12);  // -10 - 2: y up in the file
  // The corners' x values are -9, 5, -5 and 5, which average to -1; their y values -12, -10, 10
  // and 10 average to -0.5.
  EXPECT_FLOAT_EQ(s.positions[4].x, -1);   // the average of the four corners
  EXPECT_FLOAT_EQ(s.positions[4].y, -0.5f);
}

TEST_F(ArticulatedTest, ScreenVerticesFollowTheRoot) {
  std::string path = WriteFixture("root", {{"a", -1}}, {{"a", Attr("HIDE", Key(0, "0", "none"))}});
  auto player = CArticulated::Create(path.c_str());
  ASSERT_TRUE(player);
  player->ScreenX = 100;
  player->ScreenY = 50;
  player->Depth = 0.25f;
  player->ScaleX = 2;
  // The placement fields are plain members that are written directly, so nothing else tells the
  // player that the root has changed.
  player->RootDirty = true;
  player->Update(0);
  player->EvaluateIfNeeded();
  const part_state_t& s = player->part_states()[player->draw_list()[0]];
  EXPECT_FLOAT_EQ(s.vertices[0].x, 90);  // -5 × 2 + 100
  // Only x is scaled, so y is simply -10 + 50.
  EXPECT_FLOAT_EQ(s.vertices[0].y, 40);
  EXPECT_FLOAT_EQ(s.vertices[3].x, 110);
  EXPECT_FLOAT_EQ(s.vertices[3].y, 60);
  // The z of a screen vertex comes from the player's Depth.
  EXPECT_FLOAT_EQ(s.vertices[0].z, 0.25f);
  player->FlipX = true;
  player->RootDirty = true;
  // Applies the changed root to the existing states by itself; no new frame has to be evaluated,
  // and s still refers to the same state.
  player->TransformToScreen();
  // The flip turns -5 into 5 before scale and offset, so 5 × 2 + 100 = 110, where the right edge
  // was before.
  EXPECT_FLOAT_EQ(s.vertices[0].x, 110);
}

TEST_F(ArticulatedTest, DeadProjectsArePurgedWhenTheCacheGrows) {
  const auto shown = Attr("HIDE", Key(0, "0", "none"));
  std::string path = WriteFixture("purge0", {{"a", -1}}, {{"a", shown}});
  {
    // Both players end with this block, which leaves a cache entry whose project is no longer in
    // use.
    auto first = CArticulated::Create(path.c_str());
    auto second = CArticulated::Create(path.c_str());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->project(), second->project());
  }
  // Dead entries stay until the cache has grown by more than 15 since the last purge.
  size_t most = shared::CacheEntryCount();
  bool shrank = false;
  // Seventeen new paths are enough to grow the cache by more than 15, wherever the count stood
  // after the last purge. The loop ends as soon as the count drops.
  for (int i = 1; i <= 17 && !shrank; ++i) {
    // The player lives for one round only, so each round adds an entry that is dead by the next.
    auto player = CArticulated::Create(WriteFixture("purge" + std::to_string(i), {{"a", -1}}, {{"a", shown}}).c_str());
    ASSERT_TRUE(player);
    size_t now = shared::CacheEntryCount();
    // New paths only add entries, so a count below the highest one seen can only come from a
    // purge.
    shrank = now < most;
    most = std::max(most, now);
  }
  EXPECT_TRUE(shrank);
  // The loop stopped right at the purge, so the entries of the earlier rounds must be gone; little
  // more than the last player's project may be left.
  EXPECT_LE(shared::CacheEntryCount(), 2u);
}

}  // namespace
