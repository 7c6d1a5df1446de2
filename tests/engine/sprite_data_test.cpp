// Loading sprite files: every version of both families, anchor lists,
// part transforms, compiled scripts, sharing and the failures.

#include <cstring>

#include "engine/SpriteData.h"
#include "foundation/FileKind.h"
#include "tests/engine/SpriteFixture.h"

namespace {

using testkit::PackSpritePoint;

// LoadSpriteData and FindLoadedSpriteData are called with the full path built here, while
// CreateSprite gets the bare name. The tests that use both on one sprite rely on the two routes
// meeting at the same file.
std::string SpritePath(const std::string& name) { return GetFilePath(file_kind::kSprite, name.c_str()); }

// One version tag with what the loader should make of it: spx picks the family, and anchors says
// whether anchor lists can be read back. The two are independent, as SPX0 is in the spx family yet
// has no lists.
struct VersionCase {
  const char* magic;
  bool spx;
  bool anchors;
};

class SpriteVersionTest : public SpriteTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(SpriteVersionTest, LoadsCountsPartsAndAnchorsOfTheVersion) {
  const VersionCase& c = GetParam();
  testkit::SpriteFileLayout layout;
  layout.magic = c.magic;
  // The second texture sits in a subfolder and has a blend mode other than the first, so a swapped
  // order or a path cut short would show in the checks below.
  layout.textures = {{"tex.png", 2}, {"sub/tex2.png", 7}};
  WriteImage("sub/tex2.png", 8, 8);
  layout.anchors = {{PackSpritePoint(3, -4)}, {PackSpritePoint(-1, 2), PackSpritePoint(5, 6)}};
  // The fields run texture, frame, left, top, width, height, offset x, offset y. The loader turns
  // sizes into edges: the second part starts at 10, 20 and measures 30 by 40, so its right edge is
  // 10 + 30 = 40 and its bottom edge 20 + 40 = 60.
  layout.parts = {{0, 0, 1, 2, 3, 4, -5, -6}, {1, 1, 10, 20, 30, 40, 50, 60}};
  layout.animations = {{"walk", "p0 1"}, {"run", "s50 p1"}};
  WriteSprite("v", layout);

  auto file = LoadSpriteData(SpritePath("v").c_str(), 1);
  ASSERT_NE(file, nullptr) << testkit::LogText();
  EXPECT_EQ(file->Spx, c.spx);
  EXPECT_EQ(file->HasAnchors, c.anchors);
  EXPECT_EQ(file->TextureCount, 2);
  EXPECT_EQ(file->PartCount, 2);
  EXPECT_EQ(file->AnchorCount, 2);  // kept from the header even without lists
  EXPECT_EQ(file->AnimationCount, 2);
  ASSERT_EQ(file->Textures.size(), 2u);
  EXPECT_EQ(file->BlendModes, (std::vector<uint32_t>{2, 7}));
  EXPECT_NE(file->Textures[1]->Path.find("tex2.png"), std::string::npos);

  ASSERT_EQ(file->Parts.size(), 2u);
  const SpritePart& p = file->Parts[1];
  EXPECT_EQ(p.texture, 1);
  EXPECT_EQ(p.frame, 1);
  EXPECT_EQ(p.left, 10);
  EXPECT_EQ(p.top, 20);
  EXPECT_EQ(p.right, 40);
  EXPECT_EQ(p.bottom, 60);
  EXPECT_EQ(p.offsetX, 50);
  EXPECT_EQ(p.offsetY, 60);
  EXPECT_EQ(file->Parts[0].offsetX, -5);
  // The layout carries no transforms, so each part must come out with the neutral values, rotation
  // 0 and scale 1. A scale left at zero would make parts vanish when drawn.
  EXPECT_EQ(p.rotationZ, 0.0f);
  EXPECT_EQ(p.scaleX, 1.0f);

  if (c.anchors) {
    ASSERT_NE(file->AnchorList(1), nullptr);
    ASSERT_EQ(file->AnchorList(1)->size(), 2u);
    EXPECT_EQ((*file->AnchorList(1))[0].x, -1);
    EXPECT_EQ((*file->AnchorList(1))[1].y, 6);
    ASSERT_EQ(file->AnchorList(0)->size(), 1u);
    EXPECT_EQ((*file->AnchorList(0))[0].y, -4);
    // Two lists exist, so index 2 is one past the end and gives null. A list that exists but holds
    // no points is a different answer: a non-null, empty vector.
    EXPECT_EQ(file->AnchorList(2), nullptr);
  } else {
    EXPECT_EQ(file->AnchorList(0), nullptr);
  }
  // The layout spells the names in lower case and Find is asked in upper case. Find is the file's
  // own lookup; a sprite's FindAnimation accepts mixed case.
  EXPECT_EQ(file->Find("WALK"), 0);
  EXPECT_EQ(file->Find("RUN"), 1);
  // One frame at the 50 ms set by s50. The walk script sets no time, so its two frames take the
  // default of 20 ms each, 40 ms in total.
  EXPECT_EQ(file->Animations[1].totalMilliseconds, 50);
  EXPECT_EQ(file->Animations[0].totalMilliseconds, 40);
}

INSTANTIATE_TEST_SUITE_P(Versions, SpriteVersionTest,
                         ::testing::Values(VersionCase{"SPA5", false, true}, VersionCase{"SPA4", false, true},
                                           VersionCase{"SPA3", false, true},
                                           VersionCase{"SPA2", false, false}, VersionCase{"SPX5", true, true},
                                           VersionCase{"SPX4", true, true}, VersionCase{"SPX3", true, true},
                                           VersionCase{"SPX0", true, false}),
                         [](const auto& info) { return std::string(info.param.magic); });

TEST_F(SpriteTest, UnknownTagsAndMissingFilesFailTheLoad) {
  // Each tag is close to an accepted one: right letters with a wrong digit, or a wrong letter with
  // a right digit. SPA0 and SPX2 matter most, because SPX0 and SPA2 do load, so the digit has to
  // be judged together with the family.
  for (const char* magic : {"SPA1", "SPY5", "SPX2", "SPA0", "XXXX"}) {
    WriteSprite("bad", Simple({}, magic));
    // The log is emptied on each round, so the line found below must come from this tag and not
    // from an earlier one.
    testkit::ResetLog();
    EXPECT_EQ(LoadSpriteData(SpritePath("bad").c_str(), 1), nullptr) << magic;
    EXPECT_NE(testkit::LogText().find("LoadSpriteData"), std::string::npos) << magic;
  }
  EXPECT_EQ(LoadSpriteData(SpritePath("nothing").c_str(), 1), nullptr);
  EXPECT_EQ(CreateSprite("nothing", 1), nullptr);
  // A load that failed must leave nothing behind in the list of loaded files, or a later sprite of
  // that name could pick up a half-read one.
  EXPECT_EQ(FindLoadedSpriteData(SpritePath("bad").c_str()), nullptr);
}

TEST_F(SpriteTest, AMissingTextureFailsTheLoadAndDropsWhatWasLoaded) {
  testkit::SpriteFileLayout layout = Simple({{"a", "p1"}});
  // The absent texture comes second on purpose: by the time it fails, tex.png has already been
  // loaded and has to be released again.
  layout.textures.push_back({"absent.png", 0});
  WriteSprite("half", layout);
  // Counted before the attempt, so the comparison below holds whatever other textures are alive at
  // this point.
  size_t textures = D3DTextureList().Count();
  EXPECT_EQ(CreateSprite("half", 1), nullptr);
  EXPECT_EQ(D3DTextureList().Count(), textures);  // the first texture went back
  EXPECT_EQ(FindLoadedSpriteData(SpritePath("half").c_str()), nullptr);
  EXPECT_EQ(LiveSpriteList().size(), 0u);
}

TEST_F(SpriteTest, FixedAnchorPairsEndAtTheEndMark) {
  testkit::SpriteFileLayout layout = Simple({}, "SPA3");
  // This version stores anchors as fixed pairs, with 0x7FFF7FFF marking the end. The first pair
  // has the mark in front of a real point, which must then be ignored; the second has one point
  // before the mark; the third has no mark and keeps both points.
  layout.anchors = {{0x7FFF7FFFu, PackSpritePoint(1, 1)},
                  {PackSpritePoint(7, 8), 0x7FFF7FFFu},
                  {PackSpritePoint(1, 2), PackSpritePoint(3, 4)}};
  WriteSprite("pairs", layout);
  auto file = LoadSpriteData(SpritePath("pairs").c_str(), 1);
  ASSERT_NE(file, nullptr);
  // The list is empty but present, so the pointer can be followed. Null is kept for indexes
  // without a list.
  EXPECT_EQ(file->AnchorList(0)->size(), 0u);
  ASSERT_EQ(file->AnchorList(1)->size(), 1u);
  EXPECT_EQ((*file->AnchorList(1))[0].x, 7);
  EXPECT_EQ(file->AnchorList(2)->size(), 2u);
}

TEST_F(SpriteTest, PartTransformsApplyToTheKthPartOfTheirFrame) {
  testkit::SpriteFileLayout layout;
  layout.textures = {{"tex.png", 0}};
  layout.parts = {{0, 3, 0, 0, 4, 4, 0, 0}, {0, 3, 0, 0, 4, 4, 0, 0}, {0, 4, 0, 0, 4, 4, 0, 0}};
  // Each transform names a frame, a zero-based position among that frame's parts, three rotations
  // and three scales. Frame 3 begins at part 0, so position 1 reaches Parts[1].
  layout.transforms = {{3, 1, {0.5f, 0.25f, 1.5f}, {2, 3, 4}},
                     {3, 2, {9, 9, 9}, {9, 9, 9}},   // the third part from frame 3 carries frame 4
                     {7, 0, {9, 9, 9}, {9, 9, 9}}};  // no such frame
  WriteSprite("tr", layout);
  auto file = LoadSpriteData(SpritePath("tr").c_str(), 1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Parts[0].rotationZ, 0.0f);
  EXPECT_EQ(file->Parts[1].rotationX, 0.5f);
  EXPECT_EQ(file->Parts[1].rotationY, 0.25f);
  EXPECT_EQ(file->Parts[1].rotationZ, 1.5f);
  EXPECT_EQ(file->Parts[1].scaleX, 2.0f);
  EXPECT_EQ(file->Parts[1].scaleY, 3.0f);
  EXPECT_EQ(file->Parts[1].scaleZ, 4.0f);
  // Frame 3 starts at part 0, so position 2 would land here. This part belongs to frame 4, and the
  // loader has to compare the frame before it writes, or the 9s would end up in a stranger's part.
  EXPECT_EQ(file->Parts[2].rotationX, 0.0f);
  EXPECT_EQ(file->Parts[2].scaleX, 1.0f);
}

TEST_F(SpriteTest, DamagedFilesFailWithALineAndNoReadOutside) {
  // All but the last damaged file are made from this one valid SPA4 file, so each differs from a
  // loadable file in one respect and the failure can be put down to that.
  std::string good = testkit::SpriteFile(Simple({{"a", "p1 2"}}, "SPA4"));
  struct Damage {
    const char* what;
    std::string bytes;
  };
  std::string partsTooMany = good;
  // Counts are 16-bit with the low byte first, so FF 10 reads as 0x10FF. The file is far too short
  // for that many parts, and the loader has to notice before it reads them.
  partsTooMany[6] = char(0xFF);
  partsTooMany[7] = 0x10;  // 4351 parts
  std::string negative = good;
  // Both bytes at FF make a signed 16-bit count of -1. Converted to an unsigned size it would be
  // enormous, so the sign has to be checked first.
  negative[4] = char(0xFF);
  negative[5] = char(0xFF);
  std::string textOutside = good;
  // Counting back from the end avoids depending on the size of the tables in front: 4 bytes of
  // text, "p1 2", and before them a 36-byte script record. A longer script or a second animation
  // in the good file would break this sum.
  size_t record = good.size() - 36 - 4;  // the one record sits before its 4-byte text
  textOutside[record + 34] = char(0xF0);
  // The section table is tested on SPA5, so this case needs a good file of its own; the others are
  // cut from the SPA4 one.
  std::string tableOutside = testkit::SpriteFile(Simple({{"a", "p1"}}, "SPA5"));
  tableOutside[16] = char(0xFF);
  tableOutside[17] = char(0xFF);
  for (const auto& d :
       {Damage{"truncated header", good.substr(0, 10)}, Damage{"truncated parts", good.substr(0, 300)},
        Damage{"part count", partsTooMany}, Damage{"negative count", negative},
        Damage{"script text", textOutside}, Damage{"section table", tableOutside}}) {
    testkit::WriteBytes(testkit::ProgramFolder() / "sprite" / "dmg.spr", d.bytes);
    testkit::ResetLog();
    // Returning null isn't enough: each case must also leave a log line naming the loader, which
    // is how a damaged file can be traced.
    EXPECT_EQ(LoadSpriteData(SpritePath("dmg").c_str(), 1), nullptr) << d.what;
    EXPECT_NE(testkit::LogText().find("LoadSpriteData"), std::string::npos) << d.what;
  }
}

TEST_F(SpriteTest, MoreThan256TexturesFailTheLoad) {
  testkit::SpriteFileLayout layout = Simple({});
  // One more than the limit. All the entries name the same existing image, so a missing texture
  // can't be the cause, and the log check below confirms that the count was.
  layout.textures.assign(257, {"tex.png", 0});
  WriteSprite("many", layout);
  testkit::ResetLog();
  EXPECT_EQ(LoadSpriteData(SpritePath("many").c_str(), 1), nullptr);
  EXPECT_NE(testkit::LogText().find("more than 256 textures"), std::string::npos);
}

// The words of an animation's compiled block after its name.
std::vector<uint16_t> Commands(const SpriteData& file, int index) {
  const SpriteAnimation& a = file.Animations[size_t(index)];
  // The block's first word is its length in bytes, counting itself, while block and commands are
  // word positions in Scripts. Hence the division by 2 before adding.
  size_t end = a.block + file.Scripts[a.block] / 2;
  return {file.Scripts.begin() + long(a.commands), file.Scripts.begin() + long(end)};
}

TEST_F(SpriteTest, ScriptsCompileIntoCommandWords) {
  WriteSprite("words", Simple({{"range", "p1-4"},
                               {"open", "P-3"},
                               {"timed", "s100 p1, 2 S50.9 p7"},
                               {"events", "p1 x 2 B"},
                               {"move", "p1 2 3 m30,-6"},
                               {"bad", "p1 #"},
                               {"decimal", "s12.5 p2.7"},
                               {"comma", ",p 5 ,6"}}));
  auto file = LoadSpriteData(SpritePath("words").c_str(), 1);
  ASSERT_NE(file, nullptr);
  using W = std::vector<uint16_t>;
  // 0xFFFD opens a pattern, 0xFF01 closes it and 0xFFFF ends the script. Ranges are written out
  // frame by frame, so p1-4 takes four words, which is why a short script can fill the buffer.
  EXPECT_EQ(Commands(*file, 0), (W{0xFFFD, 1, 2, 3, 4, 0xFF01, 0xFFFF}));
  // A range without a start begins at frame 1, not 0, and the command letters work in either case.
  EXPECT_EQ(Commands(*file, 1), (W{0xFFFD, 1, 2, 3, 0xFF01, 0xFFFF}));
  // 0xFFFE is followed by a frame time in milliseconds. S50.9 is cut to 50, not rounded, and each
  // new time closes the pattern before it and holds for those that follow.
  EXPECT_EQ(Commands(*file, 2),
            (W{0xFFFE, 100, 0xFFFD, 1, 2, 0xFF01, 0xFFFE, 50, 0xFFFD, 7, 0xFF01, 0xFFFF}));
  // Two frames at 100 ms and one at 50 ms: 2 × 100 + 50 = 250.
  EXPECT_EQ(file->Animations[2].totalMilliseconds, 250);
  // 0xFF03 carries an event number counted from the letter a as 0, in either case: x is 23 and B
  // is 1. Events stay inside the pattern, between the frames they were written between.
  EXPECT_EQ(Commands(*file, 3), (W{0xFFFD, 1, 0xFF03, 23, 2, 0xFF03, 1, 0xFF01, 0xFFFF}));
  // 0xFFFC is followed by x and y as 16-bit words, negative ones in two's complement, so -6 is
  // stored as 0xFFFA. The move comes after the pattern it belongs to, so playback has to look past
  // the closing word to find it.
  EXPECT_EQ(Commands(*file, 4), (W{0xFFFD, 1, 2, 3, 0xFF01, 0xFFFC, 30, uint16_t(-6), 0xFFFF}));
  // An unknown character throws away the whole script, including the valid p1 before it. The
  // animation still exists with a bare end word and a length of 0, so it can be found and chosen.
  EXPECT_EQ(Commands(*file, 5), (W{0xFFFF}));
  EXPECT_EQ(file->Animations[5].totalMilliseconds, 0);
  EXPECT_EQ(Commands(*file, 6), (W{0xFFFE, 12, 0xFFFD, 2, 0xFF01, 0xFFFF}));
  EXPECT_EQ(Commands(*file, 7), (W{0xFFFD, 5, 6, 0xFF01, 0xFFFF}));
  // The block starts with its length in bytes, then the name padded to an even length.
  const SpriteAnimation& a = file->Animations[0];
  // One length word, three words for the name (five letters and a zero make 6 bytes) and the seven
  // command words checked above: 11 words, or 22 bytes.
  EXPECT_EQ(file->Scripts[a.block], (1 + 3 + 7) * 2);
  EXPECT_EQ(std::memcmp(&file->Scripts[a.block + 1], "range\0", 6), 0);
}

TEST_F(SpriteTest, SpxMovesCompileAsThreeFloats) {
  WriteSprite("spx", Simple({{"m", "p1 2 m1.5 -2 0.25"}}, "SPX4"));
  auto file = LoadSpriteData(SpritePath("spx").c_str(), 1);
  ASSERT_NE(file, nullptr);
  auto words = Commands(*file, 0);
  // The pattern takes 4 words (open, 1, 2, close), the move 7 (its marker and three floats of two
  // words each) and the end 1.
  ASSERT_EQ(words.size(), 4u + 7u + 1u);  // pattern, move, end
  EXPECT_EQ(words[4], 0xFFFC);
  float values[3];
  for (int i = 0; i < 3; ++i) {
    // Each float is split over two words, low half first. The bits are put together and copied
    // with memcpy, since reading the words through a float pointer would break the aliasing rules.
    uint32_t bits = words[5 + i * 2] | uint32_t(words[6 + i * 2]) << 16;
    std::memcpy(&values[i], &bits, 4);
  }
  EXPECT_EQ(values[0], 1.5f);
  EXPECT_EQ(values[1], -2.0f);
  EXPECT_EQ(values[2], 0.25f);
}

TEST_F(SpriteTest, DuplicateNamesKeepTheFirstAndLookUpIgnoresCase) {
  WriteSprite("dup", Simple({{"Idle", "p1"}, {"IDLE", "p2"}, {"other", "p3"}}));
  auto sprite = CreateSprite("DUP", 1);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->FindAnimation("idle"), 0);
  // The duplicate isn't removed, it just can't be reached by name: it keeps slot 1, so "other"
  // stays at 2 and indexes still match the order in the file.
  EXPECT_EQ(sprite->FindAnimation("Other"), 2);
  EXPECT_EQ(sprite->FindAnimation("none"), -1);
  EXPECT_EQ(sprite->FindAnimation(""), -1);
  EXPECT_EQ(sprite->FindAnimation(nullptr), -1);
}

TEST_F(SpriteTest, ScriptsBeyond64KibAreLeftOutByName) {
  std::vector<testkit::SpriteAnimationSpec> animations;
  // 4,000 frame words from a few characters: eight of these fill 64 KiB.
  for (int i = 0; i < 20; ++i) animations.push_back({"a" + std::to_string(i), "p1-4000"});
  WriteSprite("big", Simple(animations));
  testkit::ResetLog();
  auto file = LoadSpriteData(SpritePath("big").c_str(), 1);
  ASSERT_NE(file, nullptr);
  EXPECT_LE(file->Scripts.size() * 2, kSpriteScriptBytes);
  EXPECT_EQ(file->Animations.size(), 20u);
  // A block here is 1 length word, 2 for the padded name, 4,000 frames and 3 markers: 4,006 words
  // or 8,012 bytes. Eight of them take 64,096 of the 65,536 bytes and a ninth doesn't fit, so a7
  // is the last to be found. All 20 entries stay in Animations, so indexes don't shift.
  EXPECT_EQ(file->Find("A7"), 7);
  EXPECT_EQ(file->Find("A19"), -1);
  EXPECT_NE(testkit::LogText().find("scripts exceed 65536 bytes"), std::string::npos);
}

TEST_F(SpriteTest, RangesBeyondTheBufferStopCompilingWithoutOverflowingTheTotal) {
  // Each range makes 65,001 frames of 65,535 ms: more than a 32-bit total holds.
  std::string script = "s65535";
  for (int i = 0; i < 2000; ++i) script += " p0-65000";
  // The small animation comes after the huge one to show that a script that doesn't fit gives up
  // its space and leaves room for later ones.
  WriteSprite("ranges", Simple({{"huge", script}, {"small", "p1"}}));
  testkit::ResetLog();
  auto file = LoadSpriteData(SpritePath("ranges").c_str(), 1);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->Animations.size(), 2u);
  EXPECT_EQ(file->Find("HUGE"), -1);
  // One range already lasts 65,001 × 65,535 = 4,259,840,535 ms, about twice what a signed 32-bit
  // total can hold. Adding up without a stop would wrap, possibly to a negative length.
  EXPECT_GE(file->Animations[0].totalMilliseconds, 0);
  EXPECT_EQ(file->Find("SMALL"), 1);
  EXPECT_NE(testkit::LogText().find("scripts exceed 65536 bytes"), std::string::npos);
}

TEST_F(SpriteTest, SpritesOfOneNameShareTheFileUntilTheLastGoes) {
  WriteSprite("shared", Simple({{"a", "p1"}}));
  auto first = CreateSprite("shared", 1);
  auto second = CreateSprite("SHARED", 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->Data, second->Data);
  const std::string path = SpritePath("shared");
  EXPECT_EQ(FindLoadedSpriteData(path.c_str()), first->Data);
  D3DTexture* texture = first->Data->Textures[0].get();
  // Two sprites are alive but the texture is counted once: the shared file holds it, not the
  // sprites.
  EXPECT_EQ(texture->RefCount(), 1);
  first.reset();
  // Dropping one sprite must not unload the file while another still uses it. Only the second
  // reset below may take it, and its one texture, off the lists.
  EXPECT_EQ(FindLoadedSpriteData(path.c_str()), second->Data);
  size_t textures = D3DTextureList().Count();
  second.reset();
  EXPECT_EQ(FindLoadedSpriteData(path.c_str()), nullptr);
  EXPECT_EQ(D3DTextureList().Count(), textures - 1);
}

TEST_F(SpriteTest, TexturesLoadWithTheRequestedMipLevelsOnlyWhenMipMapIsOn) {
  WriteSprite("mip", Simple({}));
  // A value different from the 4 levels asked for below, so the check after the load can tell a
  // restored setting from one left changed.
  TextureMipLevels = 1;
  auto file = LoadSpriteData(SpritePath("mip").c_str(), 4);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(TextureMipLevels, 1u);  // restored
  std::shared_ptr<IDirect3DTexture9> texture = file->Textures[0]->Texture2D();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetLevelCount(), 4u);
  file.reset();
  // With mipmaps switched off, the same request for 4 levels has to give a texture with a single
  // one.
  g_mipMap = 0;
  file = LoadSpriteData(SpritePath("mip").c_str(), 4);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Textures[0]->Texture2D()->GetLevelCount(), 1u);
}

}  // namespace

namespace {

// A small deterministic generator for the mutation tests.
struct Lcg {
  uint32_t state;
  // Unsigned arithmetic wraps at 32 bits by definition, so a seed gives the same sequence on every
  // platform and a failing round can be repeated.
  uint32_t Next() { return state = state * 1664525u + 1013904223u; }
};

TEST_F(SpriteTest, MutatedFilesNeitherCrashNorReadOutside) {
  for (const char* magic : {"SPA5", "SPX4", "SPA3"}) {
    testkit::SpriteFileLayout layout = Simple({{"a", "p1-3 m4,2"}, {"b", "s40 p2 x 3"}}, magic);
    layout.anchors = {{PackSpritePoint(1, 2)}, {PackSpritePoint(3, 4), PackSpritePoint(5, 6)}};
    layout.transforms = {{1, 0, {0.1f, 0, 0}, {1, 1, 1}}};
    const std::string good = testkit::SpriteFile(layout);
    // The seed is the version digit's character code, 53 for SPA5, so each version gets its own
    // fixed series of damage.
    Lcg random{uint32_t(magic[3])};
    for (int round = 0; round < 150; ++round) {
      std::string bytes = good;
      int changes = 1 + int(random.Next() % 4);
      for (int i = 0; i < changes; ++i) {
        size_t at = random.Next() % bytes.size();
        // Most changes hit the header and tables, where counts and offsets live.
        if (random.Next() % 2) at %= std::min<size_t>(bytes.size(), 48);
        bytes[at] = char(random.Next());
      }
      // About one file in five is also cut short, to a length from 0 up to one byte less than
      // before, so empty files occur too.
      if (random.Next() % 5 == 0) bytes.resize(random.Next() % bytes.size());
      testkit::WriteBytes(testkit::ProgramFolder() / "sprite" / "mut.spr", bytes);
      auto sprite = CreateSprite("mut", 1);
      // Refusing a damaged file is a fine outcome. Those that still load are the interesting ones:
      // they are played and drawn below, so that bad frame, texture or script values which got
      // past the loader are really used.
      if (!sprite) continue;
      for (const char* name : {"a", "b"}) {
        if (!sprite->SetAnimation(0, name, SPRITE_PLAYING | SPRITE_LOOP | SPRITE_VISIBLE)) continue;
        for (int i = 0; i < 5; ++i) sprite->Update(0.05);
        sprite->Draw(true);
      }
    }
  }
}

TEST_F(SpriteTest, RandomScriptsCompileAndPlayToAnEnd) {
  const char alphabet[] = "psmPS0123456789-,.() xab#\t";
  Lcg random{7};
  for (int round = 0; round < 200; ++round) {
    std::string script;
    size_t length = random.Next() % 24;
    // The size less one keeps the string's closing zero out of the draw.
    for (size_t i = 0; i < length; ++i) script += alphabet[random.Next() % (sizeof(alphabet) - 1)];
    WriteSprite("rnd", Simple({{"a", script}}, round % 2 ? "SPX5" : "SPA4"));
    auto sprite = CreateSprite("rnd", 1);
    ASSERT_NE(sprite, nullptr) << script;
    ASSERT_TRUE(sprite->SetAnimation(0, "a", SPRITE_PLAYING | SPRITE_LOOP)) << script;
    // The script loops, so an update of 2 seconds over a script that takes no time would spin
    // forever if playback didn't guard against it. Returning at all is half of what is tested
    // here.
    for (double dt : {0.001, 0.02, 0.3, 2.0}) EXPECT_TRUE(sprite->Update(dt)) << script;
  }
}

}  // namespace

namespace {

TEST_F(SpriteTest, NumbersBeyondTheirWordsAreHeldInRange) {
  WriteSprite("huge", Simple({{"a", "p70000 1 m99999999999,-99999999999 p65270-99999999999"}}));
  auto file = LoadSpriteData(GetFilePath(file_kind::kSprite, "huge"), 1);
  ASSERT_NE(file, nullptr);
  const SpriteAnimation& a = file->Animations[0];
  // Frame 70000 can't be told from a marker word and is left out.
  EXPECT_EQ(file->Scripts[a.commands + 1], 1);
  EXPECT_EQ(file->Scripts[a.commands + 2], 0xFF01);
  // Moves are held to the signed 16-bit range instead of wrapping: the huge x becomes 32,767 and
  // the huge negative y -32,768, stored as 0x8000.
  EXPECT_EQ(file->Scripts[a.commands + 4], 0x7FFF);
  EXPECT_EQ(file->Scripts[a.commands + 5], 0x8000);
  // The range stops below the marker words.
  ASSERT_EQ(file->Scripts.size(), a.commands + 19);
  // The range is cut at 0xFEFF, which is 65,279, so it runs from 65,270 over ten frames in words 7
  // to 16. Its closing word is 17 and the script's end 18, which makes the 19 words asserted
  // above.
  EXPECT_EQ(file->Scripts[a.commands + 7], 65270);
  EXPECT_EQ(file->Scripts[a.commands + 16], 0xFEFF);
  EXPECT_EQ(file->Scripts[a.commands + 17], 0xFF01);
}

}  // namespace
