// The adventure's script commands called natively: texts and pages, the choice menu, branches, waits,
// music, sounds and the movie.

#include "adv/ScriptCommands.h"

#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "adv/CommandSeams.h"
#include "adv/MessageTextLayout.h"
#include "adv/SaveReplay.h"
#include "menu/ListMenu.h"
#include "script/LuaScript.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"
#include "tests/adv/AdvFixture.h"

namespace {

/// Records what the commands ask of the other parts.
struct CommandRecorder : CommandSeams {
  // Filled in call order, so a test compares a whole list and thereby checks both the order and
  // that nothing extra was asked.
  std::vector<std::string> printed, backlog, sounds, jumps, movies;
  // Lines already on the page, keyed by window number. A missing entry reads as -1 through
  // LinesOnPage, which looks the key up first so that asking does not create an entry of 0.
  std::map<int, int32_t> lines;
  bool printFails = false, voicePlaying = false;
  double lastGlyph = 0;
  int pageWaits = 0, shown = 0;
  std::vector<std::tuple<int32_t, uint32_t, int32_t>> music;
  int musicStops = 0;
  std::vector<std::string> playedSounds;
  int32_t LinesOnPage(int w) override { return lines.count(w) ? lines[w] : -1; }
  void SetLinesOnPage(int w, int32_t n) override { lines[w] = n; }
  // Records the call even when printFails makes it answer false, so a test can tell a failed print
  // from one that was not attempted. The name gets an entry of its own before the text.
  bool PrintMessageLines(int w, const std::string& name, const std::string& text) override {
    if (!name.empty()) printed.push_back("name:" + name);
    printed.push_back(text);
    // The marker -1 is raised to 0 before counting, so the first print on a fresh page gives 1 and
    // not 0.
    lines[w] = std::max(lines[w], 0) + 1;
    return !printFails;
  }
  double LastGlyphDueTime() override { return lastGlyph; }
  // Sets the adventure's own flag besides counting, so later commands see a page wait in progress.
  void StartPageWait() override { ++pageWaits, Adv().pageWait = true; }
  void ShowMessageWindowNow() override { ++shown; }
  bool VoicePlaying() override { return voicePlaying; }
  void AddBacklogEntry(const std::string& text, const std::string& name) override {
    backlog.push_back(name + ":" + text);
  }
  void PlaySoundEffect(const std::string& name) override { sounds.push_back(name); }
  bool JumpScript(const std::string& label) override {
    jumps.push_back(label);
    return true;
  }
  bool OpenMovie(const std::string& path) override {
    movies.push_back(path);
    return true;
  }
  void PlayMusic(int32_t n, uint32_t mode, int32_t volume) override { music.emplace_back(n, mode, volume); }
  void StopMusic() override { ++musicStops; }
  // The volume is left out of the record; file, channel and the final loop decision are what the
  // tests compare.
  bool PlayAdventureSound(const std::string& file, const std::string& channel, int32_t, bool loop) override {
    playedSounds.push_back(file + "@" + channel + (loop ? " loop" : " once"));
    return true;
  }
};

// Runs the commands against a real device and real menus, with the recorder standing in for
// printing, sound, jumps and movies. The commands keep their state in globals, so it is cleared
// both before and after a test.
class ScriptCommandsTest : public AdvTest {
 protected:
  void SetUp() override {
    AdvTest::SetUp();
    // The size matters: the menu position test works out its offsets from 1024 by 576.
    StartDevice(1024, 576);
    ResetScriptCommands();
    ResetReplayState();
    CmdSettings() = CommandSettings{};
    ScriptVars().clear();
    SetCommandSeams(&seams);
  }
  void TearDown() override {
    ResetScriptCommands();
    CListMenu::DestroyAll();
    ResetReplayState();
    // The recorder is a member of the fixture, so the global pointer to it must be dropped before
    // the fixture goes.
    SetCommandSeams(nullptr);
    ScriptVars().clear();
    AdvTest::TearDown();
  }
  CommandRecorder seams;
};

// Valid numbers are 0 to 15, the indexes of the 16 labels. An empty label passes silently, while a
// number outside the table is logged.
TEST_F(ScriptCommandsTest, BranchJumpsOnlyToAGivenLabelWithinTheTable) {
  std::array<std::string, 16> labels{};
  labels[1] = "second";
  BranchCommand(1, labels);
  BranchCommand(3, labels);  // empty label: no jump
  EXPECT_EQ(seams.jumps, std::vector<std::string>{"second"});
  testkit::ResetLog();
  BranchCommand(16, labels);
  BranchCommand(-1, labels);
  EXPECT_EQ(seams.jumps.size(), 1u);
  EXPECT_NE(testkit::LogText().find("Branch(16): error no. (16)"), std::string::npos);
  // The first number in the message is the table size and the second the number given, which is
  // why -1 still reports Branch(16).
  EXPECT_NE(testkit::LogText().find("Branch(16): error no. (-1)"), std::string::npos);
}

// Successive _param calls add to one menu under construction. Leading option characters are
// stripped from the text, and what remains is padded with a space on both sides: "!*Locked"
// becomes " Locked ".
TEST_F(ScriptCommandsTest, ParamOptionsSetFlagsColourAndCursor) {
  ParamCommand("First", 100, "");
  ParamCommand("!*Locked", 200, "why not");
  ParamCommand("+@Centred", 300, "");
  CListMenu* menu = ChoiceMenuBeingBuilt();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->items.size(), 3u);
  EXPECT_EQ(menu->items[0].text, " First ");
  EXPECT_EQ(menu->items[0].color, 0xFFFFFFFFu);
  EXPECT_EQ(menu->items[1].text, " Locked ");
  // The flags are compared as a whole, so an option that set a further bit would fail here.
  EXPECT_EQ(menu->items[1].flags, list_item_flag::kUnselectable);
  EXPECT_EQ(menu->items[1].color, 0xFF0090FFu);
  EXPECT_EQ(menu->items[1].annotation, "why not");
  EXPECT_EQ(menu->items[1].value, 200);
  EXPECT_EQ(menu->cursor, 1) << "the cursor rests on the unselectable item";
  EXPECT_EQ(menu->items[2].flags, list_item_flag::kCentred | list_item_flag::kNoDecide);
  // An empty text deletes the menu being built.
  ParamCommand("!", 0, "");
  EXPECT_EQ(ChoiceMenuBeingBuilt(), nullptr);
  EXPECT_TRUE(CListMenu::Menus().empty());
}

// The cases fit (limit - top) / line - 4, held between 1 and the number of items. 576 / 24 is 24,
// less 4 leaves 20: three items show 3, thirty show 20. With a limit of 96 the result is 4 - 4 =
// 0, raised to 1.
TEST_F(ScriptCommandsTest, ChoiceMenuKeepsAtLeastOneVisibleLine) {
  struct Case {
    int items;
    int32_t limit, top, line;
    int visible;
  } cases[] = {
      {3, 576, 0, 24, 3},   // room for 20
      {30, 576, 0, 24, 20},  // more items than lines
      {3, 120, 0, 24, 1},   // five lines fit: one stays
      {3, 96, 0, 24, 1},    // four lines: the formula gives zero
      {3, 40, 0, 24, 1},    // below zero
      {3, 10, 50, 24, 1},   // a limit above the top
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChoiceMenuVisibleLines(c.items, c.limit, c.top, c.line), c.visible)
        << c.items << " items, limit " << c.limit;
}

TEST_F(ScriptCommandsTest, SelectShowsTheMenuAndTheDecisionReachesTheScriptAndTheRecord) {
  TextCommand("Which way?");
  // The empty third label ends the list, so "Never" is not added and two items remain. The third
  // argument, 1, is where the cursor starts.
  SelectCommand(4, true, 1, {"Left", "Right", "", "Never"});
  ASSERT_EQ(CListMenu::Menus().size(), 1u);
  CListMenu* menu = CListMenu::Menus()[0].get();
  ASSERT_EQ(menu->items.size(), 2u);
  EXPECT_EQ(menu->cursor, 1);
  EXPECT_TRUE(Adv().choiceMenuOpen);
  // No page command came before, so it is the selection itself that prints the pending text; the
  // question has to stand on screen with its choices.
  EXPECT_EQ(seams.printed, std::vector<std::string>{"Which way?"});
  EXPECT_EQ(ChoiceMenuBeingBuilt(), nullptr) << "the next _param starts a new menu";
  // Deciding removes the menu from the list that owns it, so the raw pointer must not be used
  // after this call.
  menu->Notify(list_notify::kDecide, 1);
  EXPECT_EQ(GetScriptVar("Result"), 1);
  EXPECT_EQ(GetScriptVar("Code"), 1);
  // A recorded pair holds Result first and Code second. They are equal here because a _select item
  // has its own index as its value.
  EXPECT_EQ(Replay().choices, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
  EXPECT_EQ(seams.sounds, std::vector<std::string>{"se001"});
  ASSERT_EQ(seams.backlog.size(), 1u);
  EXPECT_NE(seams.backlog[0].find(" Right "), std::string::npos);
  EXPECT_TRUE(CListMenu::Menus().empty());
  EXPECT_FALSE(Adv().choiceMenuOpen);
}

TEST_F(ScriptCommandsTest, AMenuPositionServesOnlyTheNextMenu) {
  SelectCommand(1, false, 0, {"A", "B"});
  const int32_t centredX = CListMenu::Menus()[0]->xSetting, centredY = CListMenu::Menus()[0]->ySetting;
  CListMenu::DestroyAll();
  SetChoiceMenuPos(0.2f, 0.8f);
  SelectCommand(1, false, 0, {"A", "B"});
  // Positions are fractions of the screen with 0.5 as the centre. 0.2 is 0.3 below it, so x moves
  // left by 1024 * 0.3 = 307.2, cut to 307; 0.8 moves y down by 576 * 0.3 = 172.8, cut to 172.
  EXPECT_EQ(CListMenu::Menus()[0]->xSetting, centredX - int32_t(1024 * 0.3));
  EXPECT_EQ(CListMenu::Menus()[0]->ySetting, centredY + int32_t(576 * 0.3));
  CListMenu::DestroyAll();
  SelectCommand(1, false, 0, {"A", "B"});
  EXPECT_EQ(CListMenu::Menus()[0]->xSetting, centredX);
}

// The second argument of SelectCommand decides. When it is false a cancel leaves the menu open and
// records nothing; when true, Result and Code both become -1 and another sound than the decision's
// is played.
TEST_F(ScriptCommandsTest, CancelIsRefusedUnlessAllowed) {
  SelectCommand(1, false, 0, {"A", "B"});
  CListMenu* menu = CListMenu::Menus()[0].get();
  menu->Notify(list_notify::kCancel, 0);
  EXPECT_EQ(CListMenu::Menus().size(), 1u);
  EXPECT_TRUE(Replay().choices.empty());
  CListMenu::DestroyAll();
  SelectCommand(2, true, 0, {"A", "B"});
  CListMenu::Menus()[0]->Notify(list_notify::kCancel, 0);
  EXPECT_EQ(GetScriptVar("Result"), -1);
  EXPECT_EQ(GetScriptVar("Code"), -1);
  EXPECT_EQ(seams.sounds.back(), "se002");
}

TEST_F(ScriptCommandsTest, DuringTheReplaySelectTakesTheRecordedChoice) {
  Replay().replaying = true;
  // Result 1 and Code 7 differ on purpose, so swapping the two halves of the pair would show.
  Replay().choices = {{1, 7}};
  SelectCommand(3, false, 0, {"A", "B"});
  EXPECT_TRUE(CListMenu::Menus().empty());
  EXPECT_EQ(GetScriptVar("Result"), 1);
  EXPECT_EQ(GetScriptVar("Code"), 7);
  testkit::ResetLog();
  // The record has run out. The command logs its own number, opens no menu and leaves Code at the
  // last value.
  SelectCommand(5, false, 0, {"A", "B"});
  EXPECT_NE(testkit::LogText().find("Script Loading Error. select(5)"), std::string::npos);
  EXPECT_EQ(GetScriptVar("Code"), 7);
  ParamCommand("ignored", 1, "");
  EXPECT_EQ(ChoiceMenuBeingBuilt(), nullptr);
}

// A page prints the name once and then its texts in order, clears both, and starts the wait for
// the reader.
TEST_F(ScriptCommandsTest, PagesCountPrintTheirTextsAndSetTheAutoWait) {
  NameCommand("Mio");
  TextCommand("Hello.");
  TextCommand("Again.");
  seams.lastGlyph = 1.5;
  PageCommand(1, 2.0, false);
  EXPECT_EQ(Replay().pageCount, 1);
  EXPECT_EQ(seams.printed, (std::vector<std::string>{"name:Mio", "Hello.", "Again."}));
  EXPECT_TRUE(PendingTexts(0).empty());
  EXPECT_EQ(SpeakerName(0), "");
  EXPECT_EQ(seams.pageWaits, 1);
  const double c = SecondsPerCharacter(CmdSettings().textSpeed);
  // The wait is the time until the last character is due, less one character's time, plus the 2.0
  // seconds given. The first part is cut to whole milliseconds before the addition, and the
  // expectation must round the same way.
  EXPECT_EQ(Adv().waitMilliseconds, uint32_t(int64_t((1.5 - c) * 1000) + 2000));
  // Auto mode without a voice: the rest plus the interval.
  Adv().autoMode = true;
  PageCommand(2, 0, false);
  EXPECT_EQ(Adv().waitMilliseconds, uint32_t(int64_t((1.5 - c) * 1000) + CmdSettings().msgAutoInterval));
  seams.voicePlaying = true;
  PageCommand(3, 0, false);
  // While a voice plays, the text's remaining time is left out and the interval alone counts.
  EXPECT_EQ(Adv().waitMilliseconds, uint32_t(CmdSettings().msgAutoInterval));
  EXPECT_EQ(Replay().pageCount, 3);
}

TEST_F(ScriptCommandsTest, NameTakesAGlobalWordOnlyForAWholeNumberSignAndDigits) {
  // Word 1 gives -42 as it is. Word 3 gives the same value read as unsigned 32 bits: 4294967296 -
  // 42 = 4294967254.
  SetScriptVar("Code", -42);
  struct Case {
    const char* given;
    const char* speaker;
  };
  const Case cases[] = {
      {"Mio", "Mio"},
      {"#3", "4294967254"},  // word 3: "Code" as unsigned decimal
      {"#0003", "4294967254"},
      {"#1", "-42"},
      {"#12a", "#12a"},  // not a number: the name as written
      {"#", "#"},
      {"#-1", "#-1"},
      {"a#1", "a#1"},
      {"*", ""},
      {"", ""},
  };
  // The command and the adventure layer's operation name the speaker alike.
  const std::pair<const char*, void (*)(const char*)> ways[] = {
      {"_name", NameCommand}, {"SetSpeakerName", [](const char* name) { SetSpeakerName(name); }}};
  for (const auto& [way, name] : ways) {
    for (const Case& c : cases) {
      // A stale name and line count are put back before every case, so a call that changed nothing
      // could not pass.
      SpeakerName(0) = "old";
      seams.lines[0] = 3;
      name(c.given);
      EXPECT_EQ(SpeakerName(0), c.speaker) << way << " " << c.given;
      EXPECT_EQ(seams.LinesOnPage(0), -1) << way << " " << c.given;
    }
  }
  // A null name clears the speaker just as an empty one does.
  NameCommand(nullptr);
  EXPECT_EQ(SpeakerName(0), "");
}

TEST_F(ScriptCommandsTest, AFailedTextIsLoggedAsAWarning) {
  seams.printFails = true;
  TextCommand("lost line");
  EXPECT_FALSE(PrintPendingTexts());
  const std::string log = testkit::LogText();
  const size_t warning = log.find("script:_text: warning. lost line");
  ASSERT_NE(warning, std::string::npos) << log;
  EXPECT_NE(log.find("<none>", warning), std::string::npos) << "the backlog follows the warning:\n" << log;
}

// Layers are removed before the skip setting is looked at, so the script goes on with an empty
// screen whether or not the movie plays. A movie that does open also ends skip mode.
TEST_F(ScriptCommandsTest, MovieSkipStillRemovesEveryLayer) {
  CreateColorLayer("BG", 0xFF000000, 0, 1024, 576);
  AdvSettings().movieSkip = true;
  EXPECT_FALSE(PlayMovieCommand("op.mpg"));
  EXPECT_TRUE(Layers().empty());
  EXPECT_TRUE(seams.movies.empty());
  AdvSettings().movieSkip = false;
  Adv().skipMode = true;
  EXPECT_TRUE(PlayMovieCommand("op.mpg"));
  EXPECT_EQ(seams.movies, std::vector<std::string>{"movie\\op.mpg"});
  EXPECT_FALSE(Adv().skipMode);
  testkit::ResetLog();
  EXPECT_FALSE(PlayMovieCommand("..\\secret.mpg"));
  EXPECT_NE(testkit::LogText().find("name refused"), std::string::npos);
  Replay().replaying = true;
  // The same name was accepted above, so it is the replay that refuses it now.
  EXPECT_FALSE(PlayMovieCommand("op.mpg"));
  EXPECT_EQ(seams.movies.size(), 1u);
}

// In the replay the wish is noted in the replay state and nothing is played. A later request
// replaces an earlier one, a stop is noted as number 0, and MusicNo keeps the value from before.
TEST_F(ScriptCommandsTest, MusicDuringTheReplayIsOnlyRequested) {
  PlayMusicCommand(3, 1, 80);
  EXPECT_EQ(GetScriptVar("MusicNo"), 3);
  ASSERT_EQ(seams.music.size(), 1u);
  PlayMusicCommand(3, 1, 80);  // the same number goes on
  EXPECT_EQ(seams.music.size(), 1u);
  Replay().replaying = true;
  PlayMusicCommand(5, 0, 50);
  EXPECT_EQ(seams.music.size(), 1u);
  EXPECT_TRUE(Replay().musicRequested);
  EXPECT_EQ(Replay().musicNumber, 5);
  StopMusicCommand();
  EXPECT_EQ(Replay().musicNumber, 0);
  EXPECT_EQ(GetScriptVar("MusicNo"), 3);
}

// The last argument chooses the looping: 0 plays once, and -1 leaves it to whether a channel is
// named. Sounds that play once are not kept, so "wind" is missing from the list although it has a
// channel.
TEST_F(ScriptCommandsTest, LoopingSoundsAreKeptForTheReplay) {
  PlaySoundCommand("rain", "amb", 60, -1);  // a channel makes it loop
  PlaySoundCommand("knock", "", 100, -1);   // no channel: once
  PlaySoundCommand("wind", "w", 40, 0);
  EXPECT_EQ(seams.playedSounds, (std::vector<std::string>{"rain@amb loop", "knock@ once", "wind@w once"}));
  ASSERT_EQ(LoopingSounds().size(), 1u);
  EXPECT_EQ(LoopingSounds()[0].file, "rain");
  StopSoundCommand("amb");
  EXPECT_TRUE(LoopingSounds().empty());
  AdvSettings().soundEffectLevel = 0;
  // With the effect level at 0 even an explicit loop does not reach the player.
  PlaySoundCommand("rain", "amb", 60, 1);
  EXPECT_EQ(seams.playedSounds.size(), 3u);
}

// The answer is 1 when the named layer exists and 0 otherwise, with or without a wait. Seconds are
// stored as milliseconds, 1.5 as 1500.
TEST_F(ScriptCommandsTest, WaitsAnswerByLayerAndTakeNoTimeInTheReplay) {
  EXPECT_EQ(WaitCommand("", 1.5, false), 0);
  EXPECT_EQ(Adv().waitMilliseconds, 1500u);
  EXPECT_EQ(WaitCommand("nothing", 1.5, false), 0);
  CreateColorLayer("BG", 0xFF000000, 0, 1024, 576);
  EXPECT_EQ(WaitCommand("BG", 0, false), 1);
  Replay().replaying = true;
  EXPECT_EQ(WaitCommand("", 2.0, false), 0);
  EXPECT_EQ(Adv().waitMilliseconds, 0u);
  StrictWaitCommand(5.0, true);
  EXPECT_EQ(Adv().waitDeadline, 0.0);
  EXPECT_EQ(Adv().waitMode, -1);
}

TEST_F(ScriptCommandsTest, ClearPriorityAndExistenceOfLayersAndFiles) {
  for (const char* name : {"BG", "a", "b"}) CreateColorLayer(name, 0xFF000000, 0, 16, 16);
  Adv().backgroundColor = 0xFFFF0000;
  // A leading star turns the meaning round: every layer but the named one goes.
  ClearCommand("*a");
  ASSERT_EQ(Layers().size(), 1u);
  EXPECT_EQ(Layers().front().name, "a");
  PriorityCommand("a", 7);
  EXPECT_EQ(Layers().front().priority, 7);
  // A negative priority leaves the layer's priority as it was.
  PriorityCommand("a", -1);
  EXPECT_EQ(Layers().front().priority, 7);
  testkit::WriteBytes(testkit::ProgramFolder() / "data" / "here.txt", "x");
  // This file does exist, so the false answer for "..\outside.txt" comes from the path and not
  // from a missing file.
  testkit::WriteBytes(testkit::SandboxRoot() / "outside.txt", "x");
  struct Case {
    const char* name;
    int32_t kind;
    bool exists;
  } cases[] = {{"data\\here.txt", 1, true}, {"data\\none.txt", 1, false}, {"..\\outside.txt", 1, false},
               {"a", 3, true},               {"a", 4, false},              {"a", 9, false}};
  for (const Case& c : cases) EXPECT_EQ(IsExistCommand(c.name, c.kind), c.exists) << c.name << " " << c.kind;
  ClearCommand("");
  EXPECT_TRUE(Layers().empty());
  EXPECT_EQ(Adv().backgroundColor, 0xFF000000u);
}

TEST_F(ScriptCommandsTest, SaveAndLoadRequestsFoldTheModeIntoTheHighWord) {
  // Base and slot are added into the low word: 40400 + 3 = 40403. That stays below 65536, so it
  // does not run into the mode's bits above.
  EXPECT_EQ(SlotCommandParameter(40400, 3, 1), 0x7F000000u | 40403u);
  EXPECT_EQ(SlotCommandParameter(40400, 200, 0), 0u);
  EXPECT_EQ(SlotCommandParameter(40200, 109, -4), 0x7F010000u | 40309u);
  EXPECT_EQ(SlotCommandParameter(40200, -2, 0), 0u);
}

TEST_F(ScriptCommandsTest, FileSearchesStayUnderTheProgramFolder) {
  testkit::WriteBytes(testkit::ProgramFolder() / "movie" / "a.mpg", "x");
  testkit::WriteBytes(testkit::SandboxRoot() / "outside.txt", "x");
  // A global script holding nothing but a comment is in place before the script host is created.
  testkit::WriteBytes(testkit::ProgramFolder() / "script" / "_global.scb", "-- none\n");
  CreateScriptHost();
  // The backslashes are unescaped twice, by C++ and then by Lua, so four here are one in the
  // pattern. The patterns try the parent folder, a climb out of a subfolder, an absolute path and
  // a drive.
  for (const char* pattern : {"..\\\\*", "movie\\\\..\\\\..\\\\*", "/etc/*", "C:\\\\*"}) {
    testkit::ResetLog();
    // Lua's # raises an error on nil, so the chunk succeeds only if a refused search still returns
    // something with a length.
    const std::string chunk = std::string("result_count = #_find_file('") + pattern + "')";
    ASSERT_TRUE(RunScriptBuffer(chunk.data(), chunk.size(), "t")) << pattern;
    EXPECT_NE(testkit::LogText().find("_find_file: name refused"), std::string::npos) << pattern;
  }
  const std::string ok = "result_count = #_find_file('movie\\\\*')";
  testkit::ResetLog();
  ASSERT_TRUE(RunScriptBuffer(ok.data(), ok.size(), "t"));
  EXPECT_EQ(testkit::LogText().find("refused"), std::string::npos);
  ReleaseScriptRunner();
}

}  // namespace
