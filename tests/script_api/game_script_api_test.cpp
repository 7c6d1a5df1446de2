// The operations that already run for real behind the script functions:
// variables, include, registry, random numbers, lots, client size and the
// functions with fixed answers, driven from scripts in the runner's state.

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "adv/AdventureServices.h"
#include "adv/AdventureState.h"
#include "adv/Layer.h"
#include "adv/MessageTextLayout.h"
#include "app/MainSettings.h"
#include "app/MainWindow.h"
#include "app/dx/D3DTexture.h"
#include "battle/system/battle_record.h"
#include "battle/system/game_data.h"
#include "engine/Sprite.h"
#include "foundation/FileKind.h"
#include "foundation/LoggedPath.h"
#include "foundation/PackArchive.h"
#include "foundation/ProgramVersion.h"
#include "foundation/Random.h"
#include "foundation/RegistrySettings.h"
#include "platform/win32/Files.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"
#include "script_api/GameScriptApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptRandom.h"
#include "tests/script_api/ScriptApiFixtures.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/PackWriter.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/SpriteWriter.h"
#include "tests/testkit/UnitRecords.h"

namespace fs = std::filesystem;

namespace {

// Writes a script where the runner looks for it by bare name: "x" becomes script/x.scb in the
// program folder.
void WriteScript(const std::string& name, const std::string& text) {
  testkit::WriteBytes(testkit::ProgramFolder() / "script" / (name + ".scb"), text);
}

// Starts each test with a new script host, empty variables and lots, an empty registry store and
// an empty log. Tests go through Run and Eval, so they cover the binding of arguments and results
// as well as the operation behind it.
class GameApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseScriptRunner();
    // The variables and the lot table are global and outlive the runner, so releasing the runner
    // does not empty them.
    GlobalScriptVars().clear();
    LotTable().clear();
    testkit::ClearProgramFolder();
    // The store is kept in a file outside the program folder. It must be gone before
    // OpenRegistrySettings, or values written by an earlier test would be read back.
    fs::remove(testkit::SandboxRoot() / "config" / "Feldspire" / "Velmo" / "registry.txt");
    OpenRegistrySettings();
    WriteScript("_global", "-- the API is there before this runs");
    InstallScriptApi();
    SetScriptApi(nullptr);
    ASSERT_TRUE(CreateScriptHost());
    // Comes last because several tests compare the whole log text, and output from the setup would
    // break them.
    testkit::ResetLog();
  }
  void TearDown() override {
    ReleaseScriptRunner();
    // The registrar is global as well; without this, hosts created by later tests would still get
    // this API.
    SetScriptApiRegistrar(nullptr);
    ClearPacks();
  }
  bool Run(const std::string& text) { return scriptapitest::RunInRunner(text); }
  std::string Eval(const std::string& expression) { return scriptapitest::EvalInRunner(expression); }
  // Eval answers text, which is parsed as 64 bits so that results outside the 32-bit range are
  // seen as they are. std::stoll throws if the text does not start with a number.
  int64_t EvalInt(const std::string& expression) { return std::stoll(Eval(expression)); }
  /// The generator's next output, without advancing it.
  static uint32_t PeekRandom() {
    // The step is made on a copy, so the global generator still has this output ahead of it. Tests
    // use this to predict a draw, and to prove that a call made none.
    Random copy = GlobalRandom();
    return copy.Next();
  }
};

// ---- variables ----

TEST_F(GameApiTest, GameVariablesKeepIntegersAndDoubles) {
  // SetVar stores an integer, so 3.7 is cut to 3, while SetVarF stores the double itself.
  ASSERT_TRUE(Run("SetVar('a', -1) SetVar('b', 3.7) SetVarF('f', 0.5)"));
  EXPECT_EQ(Eval("GetVar('a')"), "-1");
  EXPECT_EQ(Eval("GetVar('b')"), "3");
  EXPECT_EQ(Eval("GetVarF('f')"), "0.5");
  EXPECT_EQ(Eval("GetVar('f')"), "0");  // the low 32 bits of the double 0.5
  EXPECT_EQ(Eval("GetVar('never')"), "0");
  EXPECT_EQ(Eval("HasVar('never')"), "false");
  EXPECT_EQ(Eval("HasVar('a')"), "true");
  // The C++ side sees the same variables as the scripts.
  EXPECT_EQ(GetScriptVar("a"), -1);
}

TEST_F(GameApiTest, InitGlobalVarEmptiesOnlyTheGlobalVariables) {
  // One variable goes into each store, so emptying the wrong one, or both, would show.
  ASSERT_TRUE(Run("SetVar('keep', 4) SetGlobalVar('g', 1)"));
  EXPECT_EQ(Eval("GetGlobalVar('g')"), "1");
  EXPECT_EQ(Eval("HasGlobalVar('g')"), "true");
  ASSERT_TRUE(Run("InitGlobalVar()"));
  EXPECT_EQ(Eval("HasGlobalVar('g')"), "false");
  EXPECT_EQ(Eval("GetGlobalVar('g')"), "0");
  EXPECT_EQ(Eval("GetVar('keep')"), "4");
}

TEST_F(GameApiTest, NilNamesAreTheEmptyName) {
  // A nil name is not an error. It shares its slot with '', which is why the value written under
  // nil is found under the empty string.
  ASSERT_TRUE(Run("SetVar(nil, 5)"));
  EXPECT_EQ(Eval("GetVar('')"), "5");
  EXPECT_EQ(Eval("HasVar(nil)"), "true");
}

// ---- include ----

TEST_F(GameApiTest, IncludeRunsAFileOnceAndReportsAMissingOneEachTime) {
  // The script counts its own runs: a second execution would make runs 2, although both includes
  // answer true.
  WriteScript("x", "runs = (runs or 0) + 1");
  EXPECT_EQ(Eval("_include('x')"), "true");
  EXPECT_EQ(Eval("_include('x')"), "true");
  EXPECT_EQ(Eval("runs"), "1");
  testkit::ResetLog();
  EXPECT_EQ(Eval("_include('nothing')"), "false");
  EXPECT_EQ(Eval("_include('nothing')"), "false");
  const std::string line = std::string("error: LoadScript: script is not found. ") +
                           LoggedPath(GetFilePath(file_kind::kScript, "nothing")).Shown() + "\r\n";
  const std::string log = testkit::LogText();
  // The second search starts behind the first match, so the message has to be there twice, once
  // for each failed include.
  const size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(line, first + line.size()), std::string::npos) << log;
}

TEST_F(GameApiTest, IncludeOfAFailingChunkIsTriedAgain) {
  // The counter goes up before the error is raised, so tries = 2 shows that the failed chunk was
  // run again and not remembered as included.
  WriteScript("bad", "tries = (tries or 0) + 1 error('no')");
  // The host reports the chunk's error, so the including run counts one too.
  Run("first = _include('bad')");
  Run("second = _include('bad')");
  EXPECT_EQ(Eval("tostring(first) .. ',' .. tostring(second) .. ',' .. tries"), "false,false,2");
  EXPECT_NE(testkit::LogText().find("SCRIPT RUNTIME ERROR"), std::string::npos);
}

TEST_F(GameApiTest, IncludeReadsAScriptFromAPack) {
  // The script exists in the pack alone, with the script folder as part of its stored name, so a
  // true answer can't come from a loose file.
  testkit::PackWriter()
      .AddFile("script\\packed.scb", "packed = 'yes'")
      .Write(testkit::ProgramFolder() / "data.pak");
  MountPacks(GetFilePath(file_kind::kRoot, "*.pak"));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Mounting goes on after MountPacks returns, so the test polls for it. The 10 second limit turns
  // a mount that never finishes into a failure, not a hang.
  while (!AllPacksMounted() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(AllPacksMounted());
  EXPECT_EQ(Eval("_include('packed')"), "true");
  EXPECT_EQ(Eval("packed"), "yes");
}

TEST_F(GameApiTest, IncludeWithoutARunnerIsFalse) {
  // No script can run without a runner, so the operation is called through the API table. The file
  // is there, which leaves the missing runner as the reason for false.
  ReleaseScriptRunner();
  WriteScript("x", "ran = true");
  EXPECT_FALSE(CurrentScriptApi().include("x"));
}

// ---- registry ----

TEST_F(GameApiTest, ScriptRegistryValuesLiveUnderMain) {
  EXPECT_EQ(Eval("_getregistry('never')"), "0");
  ASSERT_TRUE(Run("_setregistry('StoryClear', -2)"));
  EXPECT_EQ(Eval("_getregistry('StoryClear')"), "-2");
  // The store holds unsigned 32-bit words: -2 is kept as 4294967294 and turns negative again when
  // a script reads it. The lower-case name also shows that lookups ignore case.
  EXPECT_EQ(RegReadDword("main", "storyclear"), 0xFFFFFFFEu);
  // Program settings are readable by name.
  RegWriteDword(1, "main", "ScreenMode");
  EXPECT_EQ(Eval("_getregistry('ScreenMode')"), "1");
}

TEST_F(GameApiTest, ScriptsCannotWriteConsentAccountOrPadSettings) {
  // This setting exists with the value 0 before the attempts; the check in the loop takes either a
  // missing value or a 0 as "not written".
  RegWriteDword(0, "main", "ConnectNetwork");
  for (const char* name : {"ConnectNetwork", "autoupdate", "UserAccount", "PadIdentity", "PADSTATE"}) {
    testkit::ResetLog();
    ASSERT_TRUE(Run(std::string("_setregistry('") + name + "', 1)"));
    EXPECT_EQ(RegValueExists("main", name) ? RegReadDword("main", name) : 0u, 0u) << name;
    // The whole log is compared, so a refused write gives exactly one warning, with the name
    // spelled as the script gave it.
    EXPECT_EQ(testkit::LogText(),
              std::string("warning: _setregistry: scripts may not write the setting ") + name + ".\r\n");
  }
  // Reading them stays as it was.
  EXPECT_EQ(Eval("_getregistry('ConnectNetwork')"), "0");
}

// ---- random numbers ----

TEST_F(GameApiTest, RandomWithEqualBoundsDrawsBelowThem) {
  std::set<int64_t> seen;
  for (int i = 0; i < 400; ++i) {
    // Taken before the script call, since the call itself advances the generator.
    const uint32_t r = PeekRandom();
    const int64_t v = EvalInt("_random(5, 5)");
    // Dropping the lowest bit leaves 31 bits, which fit a non-negative int32. The remainder by 5
    // is then 0 to 4, so 5 itself does not come up.
    EXPECT_EQ(v, (r >> 1) % 5);
    seen.insert(v);
  }
  EXPECT_EQ(seen, (std::set<int64_t>{0, 1, 2, 3, 4}));
  const uint32_t before = PeekRandom();
  // A remainder by 0 is undefined, so equal bounds of 0 have to be answered before the division.
  EXPECT_EQ(Eval("_random(0, 0)"), "0");
  EXPECT_EQ(PeekRandom(), before) << "0 makes no draw";
  // The remainder follows the dividend: never negative.
  for (int i = 0; i < 50; ++i) EXPECT_GE(EvalInt("_random(-3, -3)"), 0);
}

TEST_F(GameApiTest, RandomBetweenIncludesBothBoundsInEitherOrder) {
  std::set<int64_t> seen;
  for (int i = 0; i < 300; ++i) {
    // The bounds are given high to low on purpose. Three values are possible, 1, 2 and 3, and 300
    // draws make it practically certain that each one turns up.
    const int64_t v = EvalInt("_random(3, 1)");
    EXPECT_GE(v, 1);
    EXPECT_LE(v, 3);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(GameApiTest, RandomSpansBeyondThe32BitRangeDoNotOverflow) {
  const uint32_t before = PeekRandom();
  // The span is 2147483647 + 2147483648 + 1 = 2^32, which is 0 in 32 bits. The answer is the lower
  // bound.
  EXPECT_EQ(EvalInt("_random(-2147483648, 2147483647)"), INT32_MIN);
  EXPECT_EQ(PeekRandom(), before) << "a span of 2^32 makes no draw";
  for (int i = 0; i < 100; ++i) {
    const uint32_t r = PeekRandom();
    const int64_t v = EvalInt("_random(-2000000000, 2000000000)");
    // The span 4000000001 needs 64 bits. A 31-bit draw is smaller than it, so the remainder leaves
    // the draw unchanged, and the largest result is -2000000000 + 2147483647 = 147483647.
    EXPECT_EQ(v, -2000000000 + int64_t(r >> 1) % 4000000001);
  }
  EXPECT_EQ(EvalInt("_random(2147483647, 2147483646)") >= 2147483646, true);
}

TEST_F(GameApiTest, FrandomStaysInItsHalfOpenRange) {
  for (int i = 0; i < 200; ++i) {
    // Equal bounds mean "from 0 up to the bound", as with _random(5, 5), and not a fixed 2.
    const double equal = std::stod(Eval("_frandom(2, 2)"));
    EXPECT_GE(equal, 0.0);
    EXPECT_LT(equal, 2.0);
    const double between = std::stod(Eval("_frandom(1, 3)"));
    EXPECT_GE(between, 1.0);
    EXPECT_LT(between, 3.0);
    const double reversed = std::stod(Eval("_frandom(3, 1)"));
    // With the bounds reversed the result starts at 3 and moves down towards 1, so the open end
    // changes sides: 3 can be reached, 1 can't.
    EXPECT_GT(reversed, 1.0);
    EXPECT_LE(reversed, 3.0);
  }
  const uint32_t r = PeekRandom();
  // The upper 24 bits of the draw are divided by 2^24 = 16777216, which a float holds exactly,
  // giving a fraction below 1 that is scaled by 2. Nine digits are enough to carry a float through
  // text unchanged.
  EXPECT_EQ(std::stof(Eval("string.format('%.9g', _frandom(2, 2))")), float(r >> 8) / 16777216.0f * 2.0f);
}

// ---- lots ----

TEST_F(GameApiTest, LotsWithZeroWeightDrawNothing) {
  // The table has an entry but its total is 0, so there is nothing to take a remainder by. -1
  // stands for "no lot", and the generator must not move.
  ASSERT_TRUE(Run("_clearlot() _setlot(7, 0)"));
  const uint32_t before = PeekRandom();
  EXPECT_EQ(Eval("_getlot()"), "-1");
  EXPECT_EQ(Eval("_totallot()"), "0");
  EXPECT_EQ(PeekRandom(), before);
}

TEST_F(GameApiTest, LotsAreDrawnByWeight) {
  ASSERT_TRUE(Run("_clearlot() _setlot(7, 1) _setlot(9, 3)"));
  EXPECT_EQ(Eval("_totallot()"), "4");
  std::set<int64_t> seen;
  for (int i = 0; i < 200; ++i) {
    // The same 31-bit draw as in _random, reduced by the total weight 4. d = 0 lies below the
    // first running sum 1 and gives 7; d = 1, 2 or 3 lies below the second sum 4 and gives 9.
    const uint32_t d = (PeekRandom() >> 1) % 4;
    const int64_t v = EvalInt("_getlot()");
    EXPECT_EQ(v, d == 0 ? 7 : 9) << "d = " << d;
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 2u);
  ASSERT_TRUE(Run("_clearlot()"));
  EXPECT_EQ(Eval("_getlot()"), "-1");
}

TEST_F(GameApiTest, LargeLotWeightsAreSummedIn64Bits) {
  // The true total is 4294967294. Summed in 32 bits it would wrap to -2 and no lot would be drawn.
  ASSERT_TRUE(Run("_clearlot() _setlot(1, 2147483647) _setlot(2, 2147483647)"));
  EXPECT_EQ(Eval("_totallot()"), "2147483647");                    // held to the 32-bit range
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Eval("_getlot()"), "1");  // d < 2^31 - 1 always lands on the first
  // The total is -4294967296, which would wrap to 0 in 32 bits. It is reported as the lowest
  // 32-bit value, and a total that is not positive draws nothing.
  ASSERT_TRUE(Run("_clearlot() _setlot(1, -2147483648) _setlot(2, -2147483648)"));
  EXPECT_EQ(Eval("_totallot()"), "-2147483648");
  EXPECT_EQ(Eval("_getlot()"), "-1");
  // The total 1 leaves d = 0 as the one possible draw, so the result does not depend on the
  // generator.
  ASSERT_TRUE(Run("_clearlot() _setlot(5, -3) _setlot(6, 4)"));
  EXPECT_EQ(Eval("_totallot()"), "1");
  EXPECT_EQ(Eval("_getlot()"), "6");  // running sums -3, then 1: the first above d = 0
}

// ---- client size and fixed answers ----

TEST_F(GameApiTest, ClientSizeIsTheWindowSettingNotTheRegistry) {
  // The settings are one global object, so the test copies them here and puts them back at its
  // end.
  const MainSettings saved = Settings();
  EXPECT_EQ(Eval("_ClientWidth()"), "1024");
  EXPECT_EQ(Eval("_ClientHeight()"), "576");
  // A script writing the registry changes nothing until the next start reads it.
  ASSERT_TRUE(Run("_setregistry('ScreenWidth', 1600) _setregistry('ScreenHeight', 900)"));
  // Written from the C++ side too, so neither way into the registry may change the size that
  // scripts see.
  RegWriteDword(1280, "main", "ScreenWidth");
  EXPECT_EQ(Eval("_ClientWidth() .. 'x' .. _ClientHeight()"), "1024x576");
  Settings().ScreenWidth = 1280;
  Settings().ScreenHeight = 720;
  EXPECT_EQ(Eval("_ClientWidth() .. 'x' .. _ClientHeight()"), "1280x720");
  // The base size is the design size and does not follow the window settings.
  EXPECT_EQ(Eval("_ClientWidthBase() .. 'x' .. _ClientHeightBase()"), "1024x576");
  Settings() = saved;
}

TEST_F(GameApiTest, FunctionsWithFixedAnswers) {
  struct Case {
    const char* expression;
    const char* expected;
  };
  // NaN is compared with itself because its printed form differs between platforms. select('#',
  // ...) counts results, so "0" means that the function returns nothing at all, which is different
  // from returning nil. The two GetTimer calls run left to right, so the timer must not go
  // backwards.
  const Case cases[] = {
      {"NaN() ~= NaN()", "true"},
      {"_ImportMenu()", "false"},
      {"_ExportMenu()", "false"},
      {"_IsAvailableImport()", "false"},
      {"_IsAvailableExport()", "false"},
      {"IsDebug()", "false"},
      {"IsSkipBattle()", "false"},
      {"IsSkipTrain()", "false"},
      {"pre_online_battle_state_()", "-1"},
      {"show_gift_dialog_(true)", "false"},
      {"pre_online_battle_(true, 1, 2)", "false"},
      {"create_online_battle_('x')", "false"},
      {"capture_battle_()", "false"},
      {"load_online_battle_stage_()", "false"},
      {"create_online_unit_data_()", "false"},
      {"select('#', CaptureVisual(3))", "0"},
      {"select('#', gmenu.GM_EmuBattleWin())", "0"},
      {"GetTimer() <= GetTimer()", "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

TEST_F(GameApiTest, VersionIsThePackedWord) {
  EXPECT_EQ(Eval("_GetVersion()"), std::to_string(GetPackedVersion()));
  // Without a program version the packed word still has a defined value, 256.
  if (!GetProgramVersion()) {
    EXPECT_EQ(Eval("_GetVersion()"), "256");
  }
}

TEST_F(GameApiTest, DebugMessagesAreWrittenUnchanged) {
  // The percent signs would be swallowed or replaced if the text were used as a format string.
  // Here they must arrive as written, followed by one line break.
  ASSERT_TRUE(Run("_DispDebugMsg('100% %s %d')"));
  EXPECT_EQ(testkit::LogText(), "100% %s %d\r\n");
}

}  // namespace

namespace {

TEST_F(GameApiTest, OddValueNamesFromScriptsKeepTheStoreReadable) {
  RegWriteDword(1280, "main", "ScreenWidth");
  // Once the escapes are resolved, the name holds a quote and two line breaks, followed by text
  // that looks like a key line and like a ScreenWidth entry. Written to the file without escaping,
  // it would set ScreenWidth to 1.
  ASSERT_TRUE(Run("_setregistry('a\"b\\n[HKEY_CURRENT_USER\\\\x]\\n\"ScreenWidth\"=dword:1', 7)"));
  // A name ending in a backslash would escape the closing quote if it were stored as it is.
  ASSERT_TRUE(Run("_setregistry('=%s\\\\', 8)"));
  // Read the store back from its file.
  testkit::ResetLog();
  // Opening the store again reads the file, so the checks below see what was saved and not what
  // was still in memory. The empty log shows that each line could be parsed.
  OpenRegistrySettings();
  EXPECT_EQ(testkit::LogText(), "");
  EXPECT_EQ(Eval("_getregistry('a\"b\\n[HKEY_CURRENT_USER\\\\x]\\n\"ScreenWidth\"=dword:1')"), "7");
  EXPECT_EQ(Eval("_getregistry('=%s\\\\')"), "8");
  // Still 1280, so the look-alike entry inside the name was not taken for a setting.
  EXPECT_EQ(RegReadMainDword("ScreenWidth", 0), 1280u);
}

}  // namespace

namespace {

TEST_F(GameApiTest, FrandomBetweenFarBoundsStaysFinite) {
  for (int i = 0; i < 100; ++i) {
    // The distance between the bounds is 6e38, beyond the largest float of about 3.4e38. Computed
    // as a float it would be infinite.
    const double v = std::stod(Eval("string.format('%.17g', _frandom(-3e38, 3e38))"));
    EXPECT_TRUE(std::isfinite(v));
    // The bounds become floats, which may lie slightly outside the double 3e38, so a small margin
    // is allowed.
    EXPECT_GE(v, -3e38 * 1.0000001);
    EXPECT_LE(v, 3e38 * 1.0000001);
  }
  // The draw r = 0 gives the lower bound, not NaN.
  const Random kept = GlobalRandom();
  GlobalRandom() = Random{0, 0, 0, 0};  // every step answers 0
  EXPECT_EQ(Eval("string.format('%.9g', _frandom(-3e38, 3e38))"), "-3.00000001e+38");  // the lower bound as a float
  GlobalRandom() = kept;
}

TEST_F(GameApiTest, EncodingsForRequests) {
  EXPECT_EQ(Eval("_EncodeBase64(nil, false)"), "");
  EXPECT_EQ(Eval("_EncodeBase64('ab?', false)"), "YWI/");
  EXPECT_EQ(Eval("_EncodeBase64('ab?', true)"), "YWI%2f");
  EXPECT_EQ(Eval("_EncodeBase64('>>>', false)"), "Pj4+");
  EXPECT_EQ(Eval("_EncodeBase64('>>>', true)"), "Pj4%2b");
  // Any length is encoded whole (4 characters per 3 bytes, a line break per 76).
  EXPECT_EQ(Eval("#_EncodeBase64(string.rep('x', 6000), true)"), "8000");
  // 8000 / 76 is a little over 105, so there are 105 line breaks of two characters each.
  EXPECT_EQ(Eval("#_EncodeBase64(string.rep('x', 6000), false)"), std::to_string(8000 + 105 * 2));
  EXPECT_EQ(Eval("_UrlEncode('a b&c=1')"), "a%20b%26c%3D1");
  // Lua's decimal escapes 130 and 160 are the bytes 82 and A0 in hex. The text is encoded byte by
  // byte, without regard to its character set.
  EXPECT_EQ(Eval("_UrlEncode('\\130\\160x')"), "%82%A0x");
  EXPECT_EQ(Eval("_UrlEncode(nil)"), "");
  // 2000 spaces would need 6000 characters. The result stops after 1364 groups of three, 4092
  // characters, and does not end inside a group.
  EXPECT_EQ(Eval("#_UrlEncode(string.rep(' ', 2000))"), "4092");  // whole groups below the limit
}

}  // namespace

namespace {

// ---- sprite layers ----

TEST_F(GameApiTest, SpriteLayersLoopTheirAnimationOnlyWhenAsked) {
  // The layers need a device for their textures. The fixture does not start the application, so a
  // test that does has to shut it down itself.
  ASSERT_TRUE(testkit::StartApplication(1024, 576));
  testkit::WritePicture(testkit::ProgramFolder() / "sprite" / "tex.png", *D3dapp->Device, 16, 16,
                        [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
  testkit::SpriteFileLayout layout;
  layout.textures = {{"tex.png", 0}};
  // One part for each of the two frames, centred on the origin: 16 wide, starting at -8.
  for (int16_t f = 0; f < 2; ++f) layout.parts.push_back({0, f, 0, 0, 16, 16, -8, -8});
  layout.animations = {{"RUN", "p1"}};
  testkit::WriteBytes(testkit::ProgramFolder() / "sprite" / "bird.spr", testkit::SpriteFile(layout));
  // Both layers use the same sprite and animation and differ in the last argument alone, so a
  // difference in the loop flag can come from nowhere else.
  ASSERT_TRUE(Run("_sprite('bird', 'looping', 0.5, 0.5, 'RUN', true) _sprite('bird', 'once', 0.5, 0.5, 'RUN', false)"));
  struct Case {
    const char* layer;
    bool loops;
  } cases[] = {{"looping", true}, {"once", false}};
  for (const Case& c : cases) {
    LayerEntry* entry = FindLayer(c.layer);
    ASSERT_TRUE(entry && entry->sprite) << c.layer << "\n" << testkit::LogText();
    // Playing and looping are separate flags: the layer that runs once must play as well.
    EXPECT_TRUE(entry->sprite->Flags & SPRITE_PLAYING) << c.layer;
    EXPECT_EQ((entry->sprite->Flags & SPRITE_LOOP) != 0, c.loops) << c.layer;
  }
  // The layers go before the application whose device their textures were made on, and the texture
  // cache is emptied so that later tests don't find this picture.
  RemoveLayers(nullptr);
  DestroyD3DApplication();
  ClearTextureFileCache();
}

}  // namespace

namespace {

// ---- colour layers and the text speed ----

TEST_F(GameApiTest, AColourLayerWithoutASizeCoversTheDesignScreen) {
  ASSERT_TRUE(testkit::StartApplication(1024, 576));
  // Starts from a default screen, so nothing left by an earlier test can affect the size.
  AdvScreen() = AdventureScreen{};
  // The three calls reuse the layer name and differ in the size: left out, negative, and given.
  // The first two must both fall back to 1024 x 576.
  struct Case {
    const char* call;
    float width, height;
  } cases[] = {{"_layer('', 'tint', 255, 10, 20, 30, -1, 0, 0)", 1024, 576},
               {"_layer('', 'tint', 255, 10, 20, 30, -1, -5, -5)", 1024, 576},
               {"_layer('', 'tint', 255, 10, 20, 30, -1, 300, 200)", 300, 200}};
  for (const Case& c : cases) {
    ASSERT_TRUE(Run(c.call)) << testkit::LogText();
    LayerEntry* entry = FindLayer("tint");
    ASSERT_TRUE(entry && entry->plane) << c.call;
    EXPECT_FLOAT_EQ(entry->plane->quadWidth, c.width) << c.call;
    EXPECT_FLOAT_EQ(entry->plane->quadHeight, c.height) << c.call;
    // Alpha 255, red 10, green 20 and blue 30 are packed as FF, 0A, 14 and 1E.
    EXPECT_EQ(entry->plane->Color, 0xFF0A141Eu) << c.call;
  }
  RemoveLayers(nullptr);
  DestroyD3DApplication();
  ClearTextureFileCache();
}

TEST_F(GameApiTest, TextDrawTimeZeroDrawsAtOnceAndNegativeGivesTheChoiceBack) {
  AdventureServices& services = InstallAdventureServices();
  // The player's own speed, worked out with -1 for "no override". The cases below expect to get
  // back to it.
  const double speed = SecondsPerCharacter(Settings().TextSpeed, -1);
  // If the speed were 0, drawing at once and giving the choice back would look the same.
  ASSERT_GT(speed, 0);
  struct Case {
    // 0/0 is NaN in Lua. It fails ordered comparisons, and is expected to count as no override,
    // like a negative time.
    const char* time;
    double perCharacter;
  } cases[] = {{"0", 0}, {"0.05", 0.05}, {"-1", speed}, {"-0.5", speed}, {"0/0", speed}};
  for (const Case& c : cases) {
    ASSERT_TRUE(Run(std::string("_SetTextDrawTime(") + c.time + ")"));
    EXPECT_DOUBLE_EQ(SecondsPerCharacter(Settings().TextSpeed, services.Text.PerCharOverride), c.perCharacter)
        << c.time;
  }
  // The services reference must not be used after this.
  ReleaseAdventureServices();
}

}  // namespace

// ---- the battle record ----

namespace {

TEST_F(GameApiTest, RetryAndUnitDataFunctionsReachTheBattleRecord) {
  // The record and the stored retry data are global, so both are cleared before the first check,
  // which relies on there being nothing to restore.
  kestrin::reset_battle_record();
  kestrin::discard_retry();
  EXPECT_EQ(Eval("restore_retry_data_()"), "false") << "nothing stored";
  // 4 is stored and then overwritten with 9, so reading 4 again shows that the restore really
  // brought the stored state back.
  kestrin::battle_record()->won_count = 4;
  ASSERT_TRUE(Run("store_retry_data_()"));
  kestrin::battle_record()->won_count = 9;
  EXPECT_EQ(Eval("restore_retry_data_()"), "true");
  EXPECT_EQ(kestrin::battle_record()->won_count, 4u);
  ASSERT_TRUE(Run("discard_retry_data_()"));
  EXPECT_TRUE(kestrin::retry_bytes().empty());

  kestrin::battle_record()->latest_r = kestrin::BTLRESULT_Win;
  ASSERT_TRUE(Run("inherit_unit_data_()"));
  // Inheriting starts a new round of counting: the last result and the win count set above are
  // both cleared.
  EXPECT_EQ(kestrin::battle_record()->latest_r, kestrin::BTLRESULT_Error);
  EXPECT_EQ(kestrin::battle_record()->won_count, 0u);

  kestrin::battle_record_t* before = kestrin::battle_record();
  before->lost_count = 2;
  ASSERT_TRUE(Run("delete_unit_data_()"));
  // The record is fetched anew here, because the pointer taken before the deletion may no longer
  // be valid.
  EXPECT_EQ(kestrin::battle_record()->lost_count, 0u) << "a fresh record";
  kestrin::reset_battle_record();
  // The tables were tried without files: the next test reads them again.
  kestrin::battle::race_table().reset("btlRace");
  kestrin::battle::unit_table().reset("btlUnit");
}

}  // namespace

// ---- the game data functions on a fixture record ----

namespace {

namespace kb = kestrin::battle;

// Stands in for the game's data tables with a few entries held in maps, so the tests need no data
// files. The entries are chosen so that a name and its record can be missing independently of each
// other.
class game_data_api_tables_t : public kb::tables_t {
 public:
  // The first of the four texts is the name, the one these tests look at. An id that is not listed
  // gives no entry.
  std::optional<kb::name_entry_t> name_entry(int32_t id) override {
    auto it = names.find(id);
    if (it == names.end()) return std::nullopt;
    return kb::name_entry_t{{it->second, "", "", ""}};
  }
  // Hands out a pointer into the map, which stays valid as long as the tables object does.
  const kb::item_record_t* item_record(int32_t number) override {
    auto it = items.find(number);
    return it == items.end() ? nullptr : &it->second;
  }
  const kb::skill_record_t* skill_record(int32_t id) override {
    auto it = skills.find(id);
    return it == skills.end() ? nullptr : &it->second;
  }
  const std::vector<kb::exp_record_t>& exp_records() override { return exp; }
  // Units, items and skills share this one list of names. Race 3 is named by entry 2030 and race 5
  // by 2050, which is 2000 + 10 x race. The odd item names 42 to 44 are there to be read as
  // numbers.
  std::map<int32_t, std::string> names{{2030, "Aki"},   {2050, "Bren"}, {40, "Potion"}, {41, "No record"},
                                       {42, "1.#INF"},  {43, "12abc"},  {44, "1e3"},    {70, "Slash"}};
  // 41 has a name above but no record here, so its name must read as empty.
  std::map<int32_t, kb::item_record_t> items{{40, {}}, {42, {}}, {43, {}}, {44, {}}};
  // The reverse case: 71 has a record but no name.
  std::map<int32_t, kb::skill_record_t> skills{{70, {}}, {71, {}}};
  // T(level) = 100 x (level - 1).
  std::vector<kb::exp_record_t> exp{{1, 0, 100.0f}, {2, 51, 1.0f}};
};

/// The party: 3 and 5 (5 also has a form 10), the monster 8, the unit 6 that is not in the party.
class GameDataApiTest : public GameApiTest {
 protected:
  void SetUp() override {
    GameApiTest::SetUp();
    // The tables must be in place before the record is created below, since creating it is what
    // looks things up.
    kb::set_tables(&tables_);
    std::vector<kestrin::raceinf_t> races{testkit::RaceInf(3, 0, 1), testkit::RaceInf(5, 0, 1),
                                          testkit::RaceInf(5, 10, 1), testkit::RaceInf(6, 0, 1),
                                          testkit::RaceInf(8, 0, 1)};
    std::vector<kestrin::unitinf_t> units{testkit::UnitInf(3, 0, 1), testkit::UnitInf(5, 0, 1),
                                          testkit::UnitInf(5, 10, 0), testkit::UnitInf(6, 0, 0),
                                          testkit::UnitInf(6, 4, 0), testkit::UnitInf(8, 0, 2)};
    // The records are sorted before they are handed to the tables, which take them over by move.
    kestrin::sort_race_records(races);
    kestrin::sort_unit_records(units);
    kb::race_table().replace(std::move(races));
    kb::unit_table().replace(std::move(units));
    kestrin::reset_battle_record();
    record_ = kestrin::battle_record();
    ASSERT_NE(record_, nullptr);
    // The monster's id is generated, so it is kept for the tests and not written into them as a
    // number.
    monster_ = record_->make_unit_data(8)->id;
    record_->specters = {250, 260};
    record_->latest_r = kestrin::BTLRESULT_Win;
    record_->latest_wr = 5;
    record_->latest_lr = 250;
    // The counters all differ and add up, 9 = 6 + 2 + 1, so a read of the wrong field can't pass
    // by chance.
    record_->battle_count = 9;
    record_->won_count = 6;
    record_->lost_count = 2;
    record_->escape_count = 1;
  }
  void TearDown() override {
    kestrin::reset_battle_record();
    // The tables object is a member of this fixture and is destroyed with it, so the global
    // pointer to it has to be cleared here.
    kb::set_tables(nullptr);
    kb::race_table().reset("btlRace");
    kb::unit_table().reset("btlUnit");
    Settings().BattleDifficulty = 0;
    GameApiTest::TearDown();
  }
  game_data_api_tables_t tables_;
  kestrin::battle_record_t* record_ = nullptr;
  uint32_t monster_ = 0;
};

TEST_F(GameDataApiTest, ReadsOfTheRecord) {
  Settings().BattleDifficulty = 7;
  struct read_case_t {
    std::string call;
    std::string result;
  };
  const std::string monster = std::to_string(monster_);
  // Item names are converted when a number is asked for: "1.#INF" gives inf, "12abc" gives 12 and
  // "1e3" gives 1000. Index 2147483647 selects the first value, the last result or the number of
  // battles. The unit count 3 is made up of units 3, 5 and the monster. 250 can't be added because
  // it is already among the specters, while 251 can. Missing units, negative indexes and unknown
  // ids answer 0 or an empty text.
  const read_case_t cases[] = {
      {"get_mk_data_i_(MKD_Difficulty, 0, 0, 0, 0)", "7"},
      {"get_mk_data_i_(MKD_CameraAxis, 0, 0, 0, 0)", "0"},
      {"get_mk_data_s_(MKD_CameraAxis, 0, 0, 0, 0)", ""},
      {"get_mk_data_s_(MKD_UnitInfo, 3, UINF_Name, 0, 0)", "Aki"},
      {"get_mk_data_s_(MKD_UnitInfo, 4, UINF_Name, 0, 0)", ""},
      {"get_mk_data_f_(MKD_UnitInfo, 4, UINF_Name, 0, 0)", "0"},
      {"get_mk_data_i_(MKD_UnitInfo, 3, UINF_Exist, 0, 0)", "1"},
      {"get_mk_data_i_(MKD_UnitInfo, " + monster + ", UINF_Specter, 0, 0)", "1"},
      {"get_mk_data_i_(MKD_UnitInfo, 3, UINF_Attendant, 0, 0)", "0"},
      {"get_mk_data_i_(MKD_UnitInfo, 3, UINF_Level, 1, 0)", "0"},
      {"get_mk_data_i_(MKD_UnitInfo, 3, UINF_Level, 2, 0)", "1"},
      {"get_mk_data_i_(MKD_UnitInfo, 3, UINF_Level, 3, 0)", "0"},
      {"get_mk_data_i_(MKD_UnitInfo, 3, UINF_Param, 7, 0)", "0"},
      {"get_mk_data_i_(MKD_UnitInfo, 3, UINF_Camera, 0, 0)", "0"},
      {"get_mk_data_f_(MKD_ItemInfo, 42, IINF_Name, 0, 0)", "inf"},
      {"get_mk_data_i_(MKD_ItemInfo, 43, IINF_Name, 0, 0)", "12"},
      {"get_mk_data_f_(MKD_ItemInfo, 43, IINF_Name, 0, 0)", "12"},
      {"get_mk_data_i_(MKD_ItemInfo, 44, IINF_Name, 0, 0)", "1000"},
      {"get_mk_data_s_(MKD_ItemInfo, 40, IINF_Name, 0, 0)", "Potion"},
      {"get_mk_data_s_(MKD_ItemInfo, 41, IINF_Name, 0, 0)", ""},
      {"get_mk_data_i_(MKD_ItemInfo, 40, IINF_Stock, 0, 0)", "0"},
      {"get_mk_data_s_(MKD_SkillInfo, 70, SINF_Name, 0, 0)", "Slash"},
      {"get_mk_data_s_(MKD_SkillInfo, 71, SINF_Name, 0, 0)", ""},
      {"get_mk_data_s_(MKD_SkillInfo, 72, SINF_Name, 0, 0)", ""},
      {"get_mk_data_s_(MKD_RaceInfo, 5, RINF_Name, 0, 0)", "Bren"},
      {"get_mk_data_i_(MKD_RaceInfo, 8, RINF_Specter, 0, 0)", "1"},
      {"get_mk_data_i_(MKD_RaceInfo, 8, RINF_Exist, 0, 0)", "1"},
      {"get_mk_data_i_(MKD_RaceInfo, 6, RINF_Exist, 0, 0)", "0"},
      {"get_mk_data_i_(MKD_RaceInfo, 77, RINF_Face, 0, 0)", "0"},
      {"get_mk_data_i_(MKD_LatestBattle, 2147483647, 0, 0, 0)", "1"},
      {"get_mk_data_i_(MKD_LatestBattle, 1, 0, 0, 0)", "5"},
      {"get_mk_data_i_(MKD_LatestBattle, 2, 0, 0, 0)", "250"},
      {"get_mk_data_i_(MKD_LatestBattle, 3, 0, 0, 0)", "0"},
      {"get_mk_data_s_(MKD_CumulativeBattle, 2147483647, 0, 0, 0)", "9"},
      {"get_mk_data_i_(MKD_CumulativeBattle, 3, 0, 0, 0)", "1"},
      {"get_mk_data_i_(MKD_UnitCount, 0, 0, 0, 0)", "3"},
      {"get_mk_data_i_(MKD_UnitCount, 1, 0, 0, 0)", "2"},
      {"get_mk_data_i_(MKD_UnitCount, 2, 0, 0, 0)", "2"},
      {"get_mk_data_i_(MKD_UnitCount, 3, 0, 0, 0)", "0"},
      {"get_mk_data_i_(MKD_UnitCount, 4, 0, 0, 0)", "2"},
      {"get_mk_data_i_(MKD_UnitCount, 5, 0, 0, 0)", "0"},
      {"get_mk_data_i_(MKD_EnumUnit, 1, 0, 0, 0)", "5"},
      {"get_mk_data_i_(MKD_EnumUnit, 2, 0, 0, 0)", monster},
      {"get_mk_data_i_(MKD_EnumUnit, -1, 0, 0, 0)", "0"},
      {"get_mk_data_i_(MKD_EnumSpecter, 1, 0, 0, 0)", "260"},
      {"get_mk_data_i_(MKD_EnumSpecter, -1, 0, 0, 0)", "0"},
      {"get_mk_data_i_(MKD_SpecterCount, 0, 0, 0, 0)", "2"},
      {"get_mk_data_i_(MKD_ExistSpecter, 250, 0, 0, 0)", "1"},
      {"get_mk_data_i_(MKD_CanAddUnit, 250, 0, 0, 0)", "0"},
      {"get_mk_data_i_(MKD_CanAddUnit, 251, 0, 0, 0)", "1"},
      {"get_mk_data_i_(MKD_CanAddUnit, 0, 0, 0, 0)", "0"},
      {"get_mk_data_i_(MKD_CanAddAttendant, 0, 0, 0, 0)", "1"},
      {"get_mk_data_i_(MKD_BattleItemLimit, 0, 0, 0, 0)", "1"},
      {"get_mk_data_i_(MKD_BattleItemLimit, 1, 0, 0, 0)", "999"},
      {"get_mk_data_i_(MKD_BattleItemLimit, 2, 0, 0, 0)", "0"},
      {"get_mk_data_i_(MKD_LevelLimit, 0, 0, 0, 0)", "1"},
      {"get_mk_data_i_(MKD_Money, 1, 0, 0, 0)", "1000000"},
      {"get_mk_data_i_(MKD_AttendantLimit, 0, 0, 0, 0)", "999"},
      {"get_mk_data_i_(MKD_NotifySkill, 0, 0, 0, 0)", "0"},
      {"get_mk_data_i_(MKD_AddUnit, 6, 0, 0, 0)", "0"},
      {"get_mk_data_i_(MKD_AddBtlUnit, 0, 0, 0, 0)", "0"},
      {"get_mk_data_i_(999, 0, 0, 0, 0)", "0"},
      {"get_mk_data_s_(-1, 0, 0, 0, 0)", ""},
  };
  for (const read_case_t& c : cases) EXPECT_EQ(Eval(c.call), c.result) << c.call;
  EXPECT_EQ(Settings().BattleDifficulty, 7) << "read as stored";
  // Reads of things that don't exist are ordinary questions from a script and must not log an
  // error.
  EXPECT_EQ(testkit::LogText().find("error"), std::string::npos) << testkit::LogText();
}

TEST_F(GameDataApiTest, WritesToTheRecord) {
  // The test holds on to this unit data, so the checks below see the writes on the same object
  // without looking it up again.
  std::shared_ptr<kestrin::unit_data_t> bren = record_->units.find(5);
  ASSERT_NE(bren, nullptr);
  // Forms below 11 change; the records of form 10 come with it.
  EXPECT_EQ(Eval("set_mk_data_i_(MKD_UnitInfo, 11, 5, UINF_Form, 0, 0)"), "0");
  EXPECT_EQ(bren->form, 0);
  EXPECT_EQ(Eval("set_mk_data_i_(MKD_UnitInfo, 10, 5, UINF_Form, 0, 0)"), "1");
  EXPECT_EQ(bren->form, 10);
  // The form number and the unit's record must change together, or the unit would keep the values
  // of its old form.
  EXPECT_EQ(bren->unitinf.variant, 10u);
  EXPECT_EQ(Eval("set_mk_data_i_(MKD_UnitInfo, 0, 5, UINF_Form, 0, 0)"), "1");
  EXPECT_EQ(Eval("set_mk_data_i_(MKD_UnitInfo, 0, 4, UINF_Form, 0, 0)"), "0") << "no such unit data";

  // The level: d1 NaN counts as 0; 1 re-reads the race record; others do nothing.
  EXPECT_EQ(Eval("set_mk_data_i_(MKD_UnitInfo, 5, 5, UINF_Level, 0/0, 0)"), "1");
  EXPECT_EQ(bren->level, 5);
  // Setting the level also sets the experience at which that level starts: 100 x (5 - 1) = 400.
  EXPECT_EQ(bren->experience, 400);
  EXPECT_EQ(Eval("set_mk_data_i_(MKD_UnitInfo, 5, 5, UINF_Level, 0, 0)"), "0") << "unchanged";
  EXPECT_EQ(Eval("set_mk_data_i_(MKD_UnitInfo, 9, 5, UINF_Level, 1, 0)"), "1");
  // The call above answers 1, yet the 9 it passes is not used as a level.
  EXPECT_EQ(bren->level, 5);
  EXPECT_EQ(Eval("set_mk_data_i_(MKD_UnitInfo, 9, 5, UINF_Level, 2, 0)"), "0");
  EXPECT_EQ(bren->level, 5);

  // Experience never falls; a total that reaches level 7 raises the level.
  EXPECT_EQ(Eval("set_mk_data_i_(MKD_UnitInfo, 100, 5, UINF_Exp, 0, 0)"), "0");
  EXPECT_EQ(bren->experience, 400);
  // Text is converted to a number, with the leading space skipped. 650 lies between 600, where
  // level 7 starts, and 700, where level 8 would.
  EXPECT_EQ(Eval("set_mk_data_s_(MKD_UnitInfo, ' 650', 5, UINF_Exp, 0, 0)"), "1");
  EXPECT_EQ(bren->level, 7);
  EXPECT_EQ(bren->experience, 650);
  EXPECT_EQ(Eval("set_mk_data_i_(MKD_UnitInfo, 1, 5, UINF_Name, 0, 0)"), "0");

  // Adding a unit: a party race takes its number, a second one a generated id; monsters never.
  EXPECT_EQ(Eval("set_mk_data_i_(MKD_AddUnit, 6, 0, 0, 0, 0)"), "6");
  ASSERT_NE(record_->units.find(6), nullptr);
  EXPECT_EQ(Eval("set_mk_data_i_(MKD_AddUnit, 6, 1, 0, 0, 0)"), "0");
  // Taken after the first unit was added, so the second one must raise the size by one, and the
  // refused calls further down must leave it there.
  const size_t before = record_->units.size();
  const int64_t second = EvalInt("set_mk_data_i_(MKD_AddUnit, 6, 2, 0, 0, 0)");
  EXPECT_EQ(record_->units.size(), before + 1);
  ASSERT_NE(record_->units.find(static_cast<uint32_t>(second)), nullptr);
  // The generated id differs from the race number, so the race has to be read from the unit
  // itself.
  EXPECT_EQ(record_->units.find(static_cast<uint32_t>(second))->race, 6);
  EXPECT_EQ(Eval("set_mk_data_i_(MKD_AddUnit, 8, 0, 0, 0, 0)"), "0");
  EXPECT_EQ(Eval("set_mk_data_i_(MKD_AddUnit, 77, 0, 0, 0, 0)"), "0");
  EXPECT_EQ(record_->units.size(), before + 1);

  // The specter set.
  EXPECT_EQ(Eval("set_mk_data_i_(MKD_ExistSpecter, 1, 300, 0, 0, 0)"), "1");
  EXPECT_EQ(record_->specters, (std::set<int32_t>{250, 260, 300}));
  EXPECT_EQ(Eval("set_mk_data_f_(MKD_ExistSpecter, 0, 250, 0, 0, 0)"), "1");
  EXPECT_EQ(record_->specters, (std::set<int32_t>{260, 300}));
  EXPECT_EQ(Eval("set_mk_data_i_(MKD_ExistSpecter, 1, 0, 0, 0, 0)"), "0");
  EXPECT_EQ(record_->specters, (std::set<int32_t>{260, 300}));

  // The difficulty is written as given; ids with no write answer 0, and the skill notice 1.
  EXPECT_EQ(Eval("set_mk_data_s_(MKD_Difficulty, '99999999999', 0, 0, 0, 0)"), "1");
  EXPECT_EQ(Settings().BattleDifficulty, 2147483647);
  EXPECT_EQ(Eval("set_mk_data_i_(MKD_NotifySkill, 0, 0, 0, 0, 0)"), "1");
  EXPECT_EQ(Eval("set_mk_data_i_(MKD_LeaveUnit, 0, 0, 0, 0, 0)"), "0");
  EXPECT_EQ(Eval("set_mk_data_i_(MKD_CameraDis, 30, 0, 0, 0/0, 0)"), "0") << "no battle answers";
  EXPECT_EQ(Eval("set_mk_data_s_(MKD_AddBtlUnit, nil, 150, 3, 4, 0)"), "0");
  // Refused writes answer 0 to the script and are not logged as errors.
  EXPECT_EQ(testkit::LogText().find("error"), std::string::npos) << testkit::LogText();
}

}  // namespace

namespace {

/// Notes the settings dialogs the scripts ask for.
class ConfigRecordingCommands : public WindowCommands {
 public:
  void OpenConfigDialog(int id) override { opened.push_back(id); }
  std::vector<int> opened;
};

TEST_F(GameApiTest, OpenConfigOpensTheSettingsAtTheSoundTab) {
  // The test keeps its own reference, so the recorded calls can still be read after the commands
  // are taken out again.
  auto commands = std::make_shared<ConfigRecordingCommands>();
  SetWindowCommands(commands);
  ASSERT_TRUE(Run("_OpenConfig()"));
  // The commands are global and are removed before the check, so later tests don't reach this
  // recorder.
  SetWindowCommands(nullptr);
  // Comparing the whole list also proves that the dialog was asked for once and not twice.
  EXPECT_EQ(commands->opened, std::vector<int>{41012});
}

}  // namespace
