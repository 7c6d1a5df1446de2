/*
 * Feeds small texts to the tokenizer and to the two loaders built on it, one for material sections
 * and one for the field environment. ParseMemory splits the bytes into tokens and hands the first
 * to Parse, which pulls the rest with NextToken and returns false after reporting an error. The
 * tests compare the values read and also the whole log text, so wording, line number and line
 * ending of an error all count. The log is global and has to be reset before each run whose output
 * is compared.
 */
#include "field/TextLoader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field/EnvironmentText.h"
#include "field/MaterialText.h"
#include "field/TextMessages.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

// Collects every token; fails at a token "bad".
class TokenLoader : public CTextLoader {
 public:
  TokenLoader() : CTextLoader("TokenLoader") {}
  // The first token arrives as the argument and the others through NextToken; null marks the end
  // in both cases, so an empty text enters with null and still succeeds. Tokens are copied into
  // strings, and the line is read only after the last one has been taken.
  bool Parse(const char* first) override {
    parsedNull = first == nullptr;
    for (const char* t = first; t; t = NextToken()) {
      if (std::string(t) == "bad") {
        Error("bad %s", t);
        return false;
      }
      tokens.push_back(t);
    }
    line = CurrentLine();
    return true;
  }
  bool Run(std::string_view text) {
    return ParseMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  std::vector<std::string> tokens;
  bool parsedNull = false;
  int line = 0;
};

using Tokens = std::vector<std::string>;

// Runs of spaces, commas and line ends separate tokens and produce no empty ones; only a quoted ""
// does. Quotes protect separators and slashes inside a word. A comment starts only where a token
// starts, so "a//b" stays one word, while a quoted word beginning with "//" is dropped along with
// the rest of its line. The second byte of the first Shift-JIS word is the code of a backslash and
// must not split it.
TEST(TextLoaderTest, Tokenizing) {
  struct Case {
    const char* text;
    Tokens tokens;
  } cases[] = {
      {"", {}},
      {" ,\t\r\n", {}},
      {"// only a comment", {}},
      {"a,,b", {"a", "b"}},
      {"\"two words\" third", {"two words", "third"}},
      {"\"\" x", {"", "x"}},
      {"\"a,b//c\"", {"a,b//c"}},
      {"a // note\r\nb //last", {"a", "b"}},
      {"a//b c", {"a//b", "c"}},
      {"\"//quoted\" gone\nkept", {"kept"}},
      // An unclosed quote takes the rest of the text.
      {"a \"open, rest", {"a", "open, rest"}},
      // Shift-JIS words stay whole.
      {"\x83\x5C,\x95\x5C", {"\x83\x5C", "\x95\x5C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TokenLoader loader;
    EXPECT_TRUE(loader.Run(c.text));
    EXPECT_EQ(loader.tokens, c.tokens);
    EXPECT_EQ(loader.parsedNull, c.tokens.empty());
  }
}

TEST(TextLoaderTest, PushBackReturnsTheSameTokenOnce) {
  class PushLoader : public CTextLoader {
   public:
    PushLoader() : CTextLoader("P") {}
    bool Parse(const char* first) override {
      // Pushed back before anything else is read, so the next call yields "one" again and the one
      // after moves on to "two".
      PushBack();
      a = NextToken();
      b = NextToken();
      return first != nullptr;
    }
    std::string a, b;
  } loader;
  const std::string text = "one two";
  EXPECT_TRUE(loader.ParseMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  EXPECT_EQ(loader.a, "one");
  EXPECT_EQ(loader.b, "two");
}

TEST(TextLoaderTest, ErrorLineNumbers) {
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"a\r\nb\r\nbad", 3}, {"a\rb\rbad", 3}, {"a\nb\nbad", 3}, {"a\r\n\r\n\nbad x", 4}, {"bad", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testkit::ResetLog();
    TokenLoader loader;
    EXPECT_FALSE(loader.Run(c.text));
    EXPECT_EQ(testkit::LogText(),
              "TokenLoader: error: file(*): line(" + std::to_string(c.line) + "): bad bad\r\n");
  }
  // At the end of the text the last line is reported.
  TokenLoader loader;
  EXPECT_TRUE(loader.Run("a\nb\nc"));
  EXPECT_EQ(loader.line, 3);
}

// Matching ignores case, and a keyword's index is its place in the table. 74, one past the index
// of "@glare", is the answer for an unknown word or null.
TEST(TextLoaderTest, KeywordTable) {
  EXPECT_EQ(FindExtendKeyword("@texture"), 0);
  EXPECT_EQ(FindExtendKeyword("@BLEND"), 2);
  EXPECT_EQ(FindExtendKeyword("@light_disable"), 45);
  EXPECT_EQ(FindExtendKeyword("@title"), 46);
  EXPECT_EQ(FindExtendKeyword("landscape"), 53);
  EXPECT_EQ(FindExtendKeyword("@glare"), 73);
  EXPECT_EQ(FindExtendKeyword("@nothing"), 74);
  EXPECT_EQ(FindExtendKeyword(nullptr), 74);
}

// ---- material text ----

struct MaterialRun {
  CXFileExtend loader;
  bool ok = false;
  std::string log;
};

void RunMaterial(MaterialRun& run, std::string_view text) {
  testkit::ResetLog();
  run.ok = run.loader.ParseMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  run.log = testkit::LogText();
}

// Builds the complete expected log line, with the offending token put into the message format the
// loader uses.
std::string MaterialError(int line, const char* format, const char* token) {
  char message[512];
  std::snprintf(message, sizeof message, format, token);
  return "CXFileExtend: error: file(*): line(" + std::to_string(line) + "): " + message + "\r\n";
}

// Each "@material" or "@texture" opens a new section and the keywords after it apply to that
// section. Names may repeat: "Wall" and "wall" are two entries, and Find ignores case and returns
// the earlier one, but only within the asked kind.
TEST(MaterialTextTest, SectionsAndDefaults) {
  MaterialRun run;
  RunMaterial(run,
              "// walls\r\n@Material Wall\r\n  @BLEND ADD @layer 15 @zenable usew @cull cw_ccw\r\n"
              "@texture rock.png @poket @scroll 1 @blend sub\r\n@material wall @layer 3\r\n");
  ASSERT_TRUE(run.ok) << run.log;
  const auto& m = run.loader.materials();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].kind, 2);
  EXPECT_EQ(m[0].blend, 3);
  EXPECT_EQ(m[0].layer, 15);
  EXPECT_EQ(m[0].zEnable, 2);
  EXPECT_EQ(m[0].cull, 12);
  EXPECT_EQ(m[0].flags, 0x3001u);
  EXPECT_EQ(m[1].flags, 0x3002u);
  EXPECT_EQ(m[1].scrollStages, 1);
  EXPECT_EQ(m[1].scrollU, 0);
  EXPECT_EQ(m[1].blend, 4);
  EXPECT_EQ(run.loader.Find(2, "WALL"), &m[0]);
  EXPECT_EQ(run.loader.Find(1, "wall"), nullptr);
  EXPECT_EQ(run.loader.Find(1, "ROCK.PNG"), &m[1]);
  // A setting that the section does not mention stays marked as not given, so it can be told apart
  // from an explicit value.
  EXPECT_EQ(m[2].zEnable, kNotGiven);
}

TEST(MaterialTextTest, Values) {
  MaterialRun run;
  RunMaterial(run,
              "@material a @zbias 20 @trans 2 255 @water @anime 3 0.5 @trace 1 0 1\n"
              "@material b @zbias -3 @trans @water 0.1 0 @multi m.png 0.5 @bump b.png 7 @caster 0 @receiver 0\n"
              "@material c @normalmap n.png 2 @cubemap cube @reflect_caster 0 @effect_only @light_disable\n");
  ASSERT_TRUE(run.ok) << run.log;
  const auto& m = run.loader.materials();
  ASSERT_EQ(m.size(), 3u);
  // The bias is clamped, not rejected: 20 becomes 16 here and -3 becomes 0 in the second section.
  EXPECT_EQ(m[0].zBias, 16);
  EXPECT_EQ(m[0].trans.value1, 2.0f);
  // The opacity is written as 0 to 255 and stored as a fraction, so 255 is 1. A bare "@trans"
  // takes 4 and 0.4, as the second section shows, and a bare "@water" takes 0.06 and 0.02.
  EXPECT_EQ(m[0].trans.lowestOpacity, 1.0f);
  EXPECT_EQ(m[0].waterValue1, 0.06f);
  EXPECT_EQ(m[0].waterValue2, 0.02f);
  EXPECT_EQ(m[0].animationFrames.size(), 3u);
  EXPECT_EQ(m[0].animationTime, 0.5f);
  EXPECT_EQ(m[0].flags, 0x3000u | 0x8 | 0x10 | 0x4000000 | 0x20000 | 0x80000);
  EXPECT_EQ(m[1].zBias, 0);
  EXPECT_EQ(m[1].trans.value1, 4.0f);
  EXPECT_FLOAT_EQ(m[1].trans.lowestOpacity, 0.4f);
  EXPECT_EQ(m[1].waterValue1, 0.1f);
  EXPECT_EQ(m[1].flags, 0x8u | 0x10 | 0x40 | 0x80);  // under water cleared, caster and receiver off
  EXPECT_EQ(m[1].multiTexture, "m.png");
  EXPECT_EQ(m[1].multiValue1, 0.5f);
  EXPECT_EQ(m[1].multiValue2, 1.0f);
  EXPECT_EQ(m[1].bumpValue, 7);
  EXPECT_EQ(m[2].normalMapValue, 2.0f);
  EXPECT_EQ(m[2].cubeMap, "cube");
  EXPECT_EQ(m[2].flags, 0x3001u | 0x100 | 0x800 | 0x400 | 0x4000 | 0x100000);
}

// Parsing stops at the first bad token, and the sections opened until then are kept, the one in
// progress included. A value missing at the end of the text is reported as "null". The large
// "@anime" counts have to be refused before frames are allocated for them.
TEST(MaterialTextTest, Errors) {
  using namespace field_text;
  struct Case {
    const char* text;
    int line;
    const char* format;
    const char* token;
    size_t sections;
  } cases[] = {
      {"@blend add", 1, kBadDescription, "@blend", 0},
      {"@material a\n\n@layer 16", 3, kBadLayer, "16", 1},
      {"@material a @layer -1", 1, kBadLayer, "-1", 1},
      {"@material a\n@anime -2 1.0", 2, kBadAnime, "-2", 1},
      {"@material a @anime 2000000000 1.0", 1, kBadAnime, "2000000000", 1},
      {"@material a @anime 1001 1.0", 1, kBadAnime, "1001", 1},
      {"@material a @anime 2", 1, kBadAnime, "null", 1},
      {"@material a @trans word", 1, kBadTrans, "word", 1},
      {"@material a @blend none2", 1, kBadBlend, "none2", 1},
      {"@material a @cull true", 1, kBadCull, "true", 1},
      {"@material a @scroll 3", 1, kBadScroll, "3", 1},
      {"@material a @bg_color 1 2 3", 1, kBadDescription, "@bg_color", 1},
      {"@material a none", 1, kBadDescription, "none", 1},
      {"@material a @bump @x", 1, kBadBump, "@x", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    MaterialRun run;
    RunMaterial(run, c.text);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.log, MaterialError(c.line, c.format, c.token));
    EXPECT_EQ(run.loader.materials().size(), c.sections);
  }
  MaterialRun run;
  // The section is added before its name is read, so a missing name still leaves one unnamed
  // entry.
  RunMaterial(run, "@material");
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.log, MaterialError(1, "%s", kNoName));
  ASSERT_EQ(run.loader.materials().size(), 1u);
  EXPECT_EQ(run.loader.materials()[0].name, "");
}

TEST(MaterialTextTest, LayerErrorLineIsCodePage932Bytes) {
  MaterialRun run;
  RunMaterial(run, "@material a\r\n@layer 15\r\n@layer 16\r\n");
  EXPECT_EQ(run.log,
            "CXFileExtend: error: file(*): line(3): "
            "\x83\x8C\x83\x43\x83\x84\x81\x5B\x82\xCC\x8E\x77\x92\xE8\x82\xAA\x8A\xD4\x88\xE1\x82\xC1\x82\xC4\x82\xDC"
            "\x82\xB7\x81\x42"
            "16\r\n");
}

TEST(MaterialTextTest, LoadsTheTextBesideAMesh) {
  const auto folder = testkit::MakeTempFolder("mat");
  testkit::WriteBytes(folder / "ground.txt", "@material Ground\r\n@layer 99\r\n");
  // Only the text exists. The mesh path serves to find the ".txt" of the same name beside it, and
  // the mesh is not opened.
  const std::string mesh = (folder / "ground.x").string();
  testkit::ResetLog();
  auto loader = CXFileExtend::LoadForPath(mesh.c_str());
  ASSERT_TRUE(loader);
  // The sections read before the error stay; the error names the file.
  ASSERT_EQ(loader->materials().size(), 1u);
  EXPECT_EQ(loader->materials()[0].name, "Ground");
  EXPECT_NE(testkit::LogText().find("CXFileExtend: error: file(" + (folder / "ground.txt").string() + "): line(2): "),
            std::string::npos);
  // No text beside the mesh gives null, whereas a text with an error still gives a loader.
  EXPECT_EQ(CXFileExtend::LoadForPath((folder / "none.x").string().c_str()), nullptr);
  // An empty file is no text.
  testkit::WriteBytes(folder / "empty.txt", "");
  CXFileExtend empty;
  EXPECT_FALSE(empty.Load((folder / "empty.txt").string().c_str()));
}

// Only the file name of the second path is used, placed in the folder of the first; its own folder
// "sub" is dropped.
TEST(MaterialTextTest, SiblingPath) {
  EXPECT_EQ(MakeSiblingPath("map\\field\\ground.png", "sub\\rock.dds"), "map\\field\\rock.dds");
  EXPECT_EQ(MakeSiblingPath("ground.png", "rock.dds"), "rock.dds");
}

// ---- environment text ----

struct EnvRun {
  SFieldEnvironment env;
  bool ok = false;
  std::string log;
};

void RunEnv(EnvRun& run, std::string_view text) {
  testkit::ResetLog();
  // The loader writes straight into the run's record, so a second run on the same EnvRun continues
  // from the earlier values. The callable supplies the aspect ratio, 800 / 600, expected after
  // "@perspective".
  CFieldExtend loader(&run.env, [] { return 800.0f / 600.0f; });
  run.ok = loader.ParseMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  run.log = testkit::LogText();
}

TEST(EnvironmentTextTest, Values) {
  EnvRun run;
  RunEnv(run,
         "@title \"name\" 1 2 3 4 5 6 7 8 9 10 skipped\n@bg_color 300 0 0 @bg_image sky.png 2 3\n"
         "@bg_form landscape 5 @camera_axis 300 30 @perspective 30 1 1000 @fog 10 20 1 2 3\n"
         "@light 255 255 255 0 0 @shadowmap @glare 0.5 @shadow 1 2 @sky s 1 2 @camera 1 2 3 90 45 100\n");
  ASSERT_TRUE(run.ok) << run.log;
  const auto& e = run.env;
  // Colour bytes wrap instead of clamping: 300 - 256 = 44, which is 0x2C.
  EXPECT_EQ(e.bgColor, 0xFF2C0000u);
  EXPECT_EQ(e.bgImage, "sky.png");
  EXPECT_EQ(e.bgForm, 3);
  EXPECT_EQ(e.bgFormValue, 5);
  EXPECT_NEAR(e.cameraAxisMin, 300 * 0.017453292f, 1e-5);
  // The second limit, 30, is below the first, 300, so a full turn is added and the range runs on
  // through 0 up to 390 degrees.
  EXPECT_NEAR(e.cameraAxisMax, 390 * 0.017453292f, 1e-4);
  EXPECT_FLOAT_EQ(e.aspect, 800.0f / 600.0f);
  EXPECT_FLOAT_EQ(e.farPlane, 1000);
  EXPECT_EQ(e.fogOn, 1);
  EXPECT_EQ(e.fogColor, 0xFF010203u);
  EXPECT_EQ(e.light.Diffuse.r, 1.0f);
  EXPECT_EQ(e.light.Specular.a, 1.0f);
  EXPECT_FLOAT_EQ(e.light.Ambient.g, 0.1f);
  EXPECT_FLOAT_EQ(e.light.Ambient.a, 0.1f);
  EXPECT_FLOAT_EQ(e.light.Direction.x, 1);
  EXPECT_EQ(e.lightOn, 1);
  // "@shadowmap" was given without values, so these are its defaults. "@glare" had only its first
  // value, so the rest of its settings are defaults too.
  EXPECT_FLOAT_EQ(e.shadowMapValue1, 0.7f);
  EXPECT_FLOAT_EQ(e.shadowMapValue2, 0.01f);
  EXPECT_FLOAT_EQ(e.glareValue1, 0.5f);
  EXPECT_FLOAT_EQ(e.glareValue3, 0.06f);
  EXPECT_EQ(e.glareCount1, 4);
  EXPECT_EQ(e.glareCount2, 2);
  EXPECT_FLOAT_EQ(e.shadowValue3, 0.1f);
  EXPECT_EQ(e.skyImage, "s");
  EXPECT_FLOAT_EQ(e.cameraZoom, 100);
  EXPECT_NEAR(e.cameraAxis, 3.14159265f / 2, 1e-5);
}

// A text with no tokens is valid and changes nothing, and "@bg_image" leaves the background colour
// alone. A light direction of 90 degrees points along z, where 0 in the test above pointed along
// x.
TEST(EnvironmentTextTest, EmptyTextKeepsRecordAndBgImageKeepsColour) {
  EnvRun run;
  run.env.bgColor = 0x12345678;
  RunEnv(run, "// nothing\n");
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.env.bgColor, 0x12345678u);
  RunEnv(run, "@bg_image a 1 1 @light_dir 90 0");
  EXPECT_EQ(run.env.bgColor, 0x12345678u);
  EXPECT_NEAR(run.env.light.Direction.z, 1, 1e-6);
  EXPECT_NEAR(run.env.light.Direction.x, 0, 1e-6);
}

// "flat" takes no value, so the 5 after it is read as the next keyword and refused. "landscape" is
// in the keyword table but cannot stand on its own. Optional values are checked as well: the
// fourth one of "@glare" has to be a number.
TEST(EnvironmentTextTest, Errors) {
  using namespace field_text;
  struct Case {
    const char* text;
    const char* format;
    const char* token;
  } cases[] = {
      {"@bg_form flat 5", kBadDescription, "5"},
      {"@title t 1 2 3 4 5", kBadTitle, "null"},
      {"@blend add", kBadDescription, "@blend"},
      {"landscape", kBadDescription, "landscape"},
      {"@glare 1 2 3 x", kBadGlare, "x"},
      {"@camera 1 2 3", kBadCamera, "null"},
      {"@light_diffuse 1 2 x", kBadLightDiffuse, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EnvRun run;
    RunEnv(run, c.text);
    EXPECT_FALSE(run.ok);
    char message[512];
    std::snprintf(message, sizeof message, c.format, c.token);
    EXPECT_EQ(run.log, std::string("CFieldExtend: error: file(*): line(1): ") + message + "\r\n");
  }
}

}  // namespace
