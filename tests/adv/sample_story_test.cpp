// The sample short story played headless by the "Script" process with scripted input: advance the
// pages, choose the second option, save, load (the replay brings back the saved page), and a fresh
// process that loads the same slot; the first option through the shop to the story's end, its staff
// roll and the return to the start script.


#include <cstring>
#include <filesystem>
#include <set>

#include "adv/AdventureProcess.h"
#include "adv/CommandSeams.h"
#include "adv/LinkAreas.h"
#include "adv/SaveLink.h"
#include "adv/SaveReplay.h"
#include "adv/SaveThumbnail.h"
#include "adv/ScriptCommands.h"
#include "app/FrameStep.h"
#include "foundation/FileKind.h"
#include "app/Process.h"
#include "app/dx/D3DFont.h"
#include "app/dx/GDIPLUS.h"
#include "frontend/staffroll/StaffProcess.h"
#include "script/SaveFile.h"
#include "menu/ListMenu.h"
#include "script/LuaScript.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"
#include "script_api/ScriptApi.h"
#include "tests/adv/AdvFixture.h"
#include "tests/testkit/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

/// The message window, sounds and music as the story reaches them.
struct StoryWindow : CommandSeams {
  std::vector<std::string> pages;  ///< the text of each page as it was printed
  std::string pending;
  std::vector<std::string> sounds;
  int32_t lines = -1;
  int32_t LinesOnPage(int) override { return lines; }
  void SetLinesOnPage(int, int32_t n) override { lines = n; }
  bool PrintMessageLines(int, const std::string&, const std::string& text) override {
    pending += pending.empty() ? text : "|" + text;
    lines = std::max(lines, 0) + 1;
    return true;
  }
  void StartPageWait() override {
    pages.push_back(pending);
    pending.clear();
    Adv().pageWait = true;
  }
  bool CurrentWindowShown() override { return true; }
  void PlayMusic(int32_t n, uint32_t, int32_t) override { sounds.push_back("music " + std::to_string(n)); }
  bool PlayAdventureSound(const std::string& file, const std::string& channel, int32_t, bool loop) override {
    sounds.push_back((loop ? "loop " : "once ") + file);
    if (loop) channels.insert(channel);
    return true;
  }
  void StopAdventureSounds() override {
    sounds.push_back("stop sounds");
    channels.clear();
  }
  bool SoundChannelExists(const std::string& channel) override { return channels.count(channel) != 0; }
  void FadeSoundChannel(const std::string& channel, int32_t, int32_t volume, uint32_t ms) override {
    sounds.push_back(channel + " to " + std::to_string(volume) + " in " + std::to_string(ms));
  }
  std::set<std::string> channels;  ///< the looping sounds' channels
  void FadeMusic(int32_t level, uint32_t ms) override {
    sounds.push_back("music to " + std::to_string(level) + " in " + std::to_string(ms));
  }
};

class SampleStoryTest : public AdvTest {
 protected:
  void SetUp() override {
    AdvTest::SetUp();
    StartDevice(1024, 576);
    ReleaseScriptRunner();
    ReleaseAllProcesses();
    ResetScriptInitDone();
    fs::remove_all(testkit::WriteFolder() / "save");
    testkit::CopySampleStoryFiles();
    InstallScriptApi();
    SetScriptApi(nullptr);
    InstallAdventureProcess();
    InstallAdventureSaveLink();
    SetCommandSeams(&window);
    ResetSaveLayer();
    ResetReplayState();
    ResetScriptCommands();
    ScriptVars().clear();
  }
  void TearDown() override {
    ReleaseScriptRunner();
    ReleaseAllProcesses();
    CListMenu::DestroyAll();
    ClearLinks();
    ResetScriptCommands();
    ResetReplayState();
    SetCommandSeams(nullptr);
    SetSaveLayerSeams(nullptr);
    ResetSaveLayer();
    SetScriptApiRegistrar(nullptr);
    SetScriptProcessBehaviour(nullptr);
    AdvTest::TearDown();
  }
  static void CopySampleData(const char* file) {
    fs::copy_file(testkit::SourceDir() / "sample" / "data" / file, testkit::ProgramFolder() / "data" / file,
                  fs::copy_options::overwrite_existing);
  }
  /// Runs frames until a page waits or a choice is shown (at most n frames).
  void RunUntilInput(int n = 120) {
    for (int i = 0; i < n && !Adv().pageWait && CListMenu::Menus().empty(); ++i) {
      CProcess* top = FindProcess(nullptr);
      if (!top) return;
      UpdateSceneStep(1.0 / 60);
    }
  }
  void Advance() {
    ASSERT_TRUE(Adv().pageWait);
    Adv().pageWait = false;
    RunUntilInput();
  }
  /// From the story's start over its first two pages to its choice, where the option is taken.
  void TakeOption(int option) {
    ASSERT_TRUE(ExecScript("story", "top")) << testkit::LogText();
    RunUntilInput();
    Advance();
    Advance();
    ASSERT_EQ(CListMenu::Menus().size(), 1u);
    CListMenu::Menus()[0]->Notify(list_notify::kDecide, option);
    RunUntilInput();
  }
  // The garden's fight and the hill are offered after its second page: "Walk on" goes on without a battle.
  void WalkOnPastTheFight() {
    Advance();
    ASSERT_EQ(CListMenu::Menus().size(), 1u) << testkit::LogText();
    CListMenu* menu = CListMenu::Menus()[0].get();
    ASSERT_EQ(menu->items.size(), 4u);
    EXPECT_EQ(menu->items[0].text, " Fight ");
    EXPECT_EQ(menu->items[1].text, " Walk on ");
    EXPECT_EQ(menu->items[2].text, " Look over the party, then fight ");
    EXPECT_EQ(menu->items[3].text, " Climb the hill ");
    menu->Notify(list_notify::kDecide, 1);
    RunUntilInput();
  }
  StoryWindow window;
};

TEST_F(SampleStoryTest, PlayChooseSaveAndLoad) {
  // The fresh process (see testkit::RunChild) at the end: it is given a folder with the save's body as the
  // test saved it and the save folder (which its own start of the test has cleared away), loads slot 37
  // and checks what it loaded against the body.
  if (const auto task = testkit::ChildTask()) {
    const fs::path given = *task;
    fs::create_directories(testkit::WriteFolder() / "save");
    fs::copy(given / "save", testkit::WriteFolder() / "save",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string body = testkit::ReadBytes(given / "saved.body");
    SaveRecord saved;
    ASSERT_TRUE(SplitSaveBody(reinterpret_cast<const uint8_t*>(body.data()), body.size(), saved));
    ScriptVarMap savedVars;
    ASSERT_TRUE(LoadScriptVars(savedVars, saved.block.data(), saved.block.size()));
    SetSaveLayerSeams(nullptr);
    SetCommandSeams(nullptr);
    ResetSaveLayer();
    ScriptVars().clear();
    ASSERT_EQ(LoadGameData(kLoadCommandBase + 37, false), kSaveLoadDone) << "the load";
    const SaveRecord& loaded = CurrentSaveState().record;
    uint8_t a[kSaveHeaderBytes], b[kSaveHeaderBytes];
    PackSaveHeader(loaded.header, a);
    SaveHeader expected = saved.header;
    expected.size = loaded.header.size;
    PackSaveHeader(expected, b);
    EXPECT_EQ(std::memcmp(a, b, kSaveHeaderBytes), 0) << "the header";
    // Every load also carries the two flags of the global save file, which the story's autosave wrote
    // without them set.
    ScriptVarMap expectedVars = savedVars;
    expectedVars.emplace("SystemFlag", 0);
    expectedVars.emplace("CompleteFlag", 0);
    EXPECT_EQ(ScriptVars(), expectedVars) << "the variables";
    EXPECT_EQ(loaded.replay, saved.replay) << "the replay block";
    return;
  }
  ASSERT_TRUE(ExecScript("story", "top")) << testkit::LogText();
  RunUntilInput();
  ASSERT_EQ(window.pages, std::vector<std::string>{"Velmo Sample Story"}) << testkit::LogText();
  ASSERT_NE(FindLayer("BG"), nullptr);
  Advance();
  ASSERT_EQ(window.pages.size(), 2u);
  EXPECT_EQ(window.pages[1], "The rain has stopped. Shall we go out?");
  EXPECT_EQ(GetScriptVar("MusicNo"), 1);
  Advance();
  ASSERT_EQ(CListMenu::Menus().size(), 1u) << testkit::LogText();
  CListMenu* menu = CListMenu::Menus()[0].get();
  ASSERT_EQ(menu->items.size(), 5u);
  EXPECT_EQ(menu->items[1].text, " Go to the garden ");
  EXPECT_EQ(menu->items[2].text, " Visit the studio ");
  EXPECT_EQ(menu->items[3].text, " Call the monsters ");
  EXPECT_EQ(menu->items[4].text, " Visit the shrine ");
  menu->Notify(list_notify::kDecide, 1);  // the second option
  RunUntilInput();
  ASSERT_EQ(window.pages.size(), 3u) << testkit::LogText();
  EXPECT_EQ(window.pages[2], "What do you do?|The garden is bright after the rain.");
  EXPECT_EQ(GetScriptVar("Result"), 1);
  EXPECT_NE(FindLayer("bird"), nullptr);
  EXPECT_STREQ(CurrentSaveState().record.header.label, "garden");
  EXPECT_STREQ(CurrentSaveState().record.header.caption, "The garden");
  ResetSnapshot();
  Advance();
  ASSERT_EQ(window.pages.size(), 4u);
  EXPECT_EQ(window.pages[3], "Listen, it is dripping from the leaves.");
  // The garden's picture was taken for the saves on this page at once, though the veil still lifts.
  EXPECT_NE(Snapshot().snapshot, nullptr);

  // Two pages after the save point: save into slot 37.
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 37, false, true), kSaveLoadDone);
  const SaveRecord saved = CurrentSaveState().record;
  // The block holds the variables as they were at the save point.
  ScriptVarMap savedVars;
  ASSERT_TRUE(LoadScriptVars(savedVars, saved.block.data(), saved.block.size()));
  EXPECT_EQ(savedVars.count("Result"), 1u);
  ASSERT_EQ(saved.replay.size(), 12u);
  EXPECT_EQ(saved.replay[4], 2) << "two pages to replay";

  // Load: the script restarts in the garden and replays both pages silently.
  window.sounds.clear();
  window.pages.clear();
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 37, false), kSaveLoadDone) << testkit::LogText();
  EXPECT_FALSE(Replay().replaying);
  EXPECT_EQ(window.pages.size(), 2u);
  EXPECT_EQ(window.pages.back(), "Listen, it is dripping from the leaves.");
  EXPECT_EQ(window.sounds, (std::vector<std::string>{"loop rain", "music 2", "stop sounds", "loop rain"}));
  EXPECT_EQ(GetScriptVar("MusicNo"), 2);
  EXPECT_NE(FindLayer("bird"), nullptr);
  // The adventure's own setter took the variables: loading, saving, the third switch and posting (the
  // story allows it from its start) are allowed again.
  for (int flag : {0, 1, 2, 13}) EXPECT_TRUE(GetSystemFlag(flag)) << flag;

  // Saved again at once into slot 38 and loaded: the same page, not the save point's.
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 38, false, true), kSaveLoadDone);
  EXPECT_EQ(CurrentSaveState().record.replay, saved.replay);
  window.pages.clear();
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 38, false), kSaveLoadDone) << testkit::LogText();
  ASSERT_EQ(window.pages.size(), 2u) << "a page earlier than saved";
  EXPECT_EQ(window.pages.back(), "Listen, it is dripping from the leaves.");
  window.sounds.clear();
  WalkOnPastTheFight();
  EXPECT_EQ(window.pages.back(), "Slimes are creeping out of the wet grass.|The end.");
  // The rain, started again by the load, fades to a fifth of the sound level as the slimes come.
  const int32_t rain = AdvSettings().soundEffectLevel * 20 / 100 - 10000;
  ASSERT_LT(rain, AdvSettings().soundEffectLevel * 50 / 100 - 10000);
  EXPECT_EQ(window.sounds, std::vector<std::string>{"amb to " + std::to_string(rain) + " in 2000"});
  EXPECT_EQ(testkit::LogText().find("error"), std::string::npos) << testkit::LogText();

  // A fresh process on the same folder reads the same slot.
  const fs::path given = testkit::MakeTempFolder("story");
  const std::vector<uint8_t> body = BuildSaveBody(saved);
  testkit::WriteBytes(given / "saved.body", std::string(body.begin(), body.end()));
  fs::copy(testkit::WriteFolder() / "save", given / "save");
  const testkit::ChildEnd end = testkit::RunChild(given.string());
  EXPECT_TRUE(end.ExitedWith(0)) << "the fresh process loaded another slot:\n" << end.output;
}

// A save made after the garden's fight was chosen: its load replays the garden up to the fight's question
// and stops there, so the fight is played again for real instead of being replayed silently.
TEST_F(SampleStoryTest, ALoadStopsReplayingAtTheFightsQuestion) {
  auto fights = [] {
    const std::string log = testkit::LogText();
    size_t n = 0;
    for (size_t at = log.find("sample: battle skipped"); at != std::string::npos;
         at = log.find("sample: battle skipped", at + 1))
      ++n;
    return n;
  };
  TakeOption(1);
  Advance();
  Advance();
  ASSERT_EQ(CListMenu::Menus().size(), 1u) << testkit::LogText();
  CListMenu::Menus()[0]->Notify(list_notify::kDecide, 0);  // "Fight"; the test's copy has no field to fight on
  RunUntilInput();
  ASSERT_EQ(window.pages.back(), "Slimes are creeping out of the wet grass.|The end.");
  ASSERT_EQ(fights(), 1u);
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 39, false, true), kSaveLoadDone);
  ASSERT_EQ(CurrentSaveState().record.replay[4], 3) << "three pages after the garden's save point";

  window.pages.clear();
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 39, false), kSaveLoadDone) << testkit::LogText();
  EXPECT_FALSE(Replay().replaying);
  EXPECT_EQ(fights(), 1u) << "the load replayed the fight";
  RunUntilInput();
  EXPECT_EQ(fights(), 2u);
  EXPECT_EQ(window.pages.back(), "Slimes are creeping out of the wet grass.|The end.");
}

TEST_F(SampleStoryTest, TheFirstOptionShowsTheStatusScreenGreetsTheNameEnteredAndVisitsTheShop) {
  ASSERT_TRUE(ExecScript("story", "top")) << testkit::LogText();
  // A stand-in answers the name entry at once with the name spelled.
  const std::string entry =
      "gmenu.GM_InputName = function(unit, variant, text) entry_start = text return true end"
      " gmenu.GM_GetInputName = function() return 'Akira' end";
  ASSERT_TRUE(RunScriptBuffer(entry.data(), entry.size(), "entry")) << testkit::LogText();
  RunUntilInput();
  Advance();
  Advance();
  ASSERT_EQ(CListMenu::Menus().size(), 1u);
  CListMenu::Menus()[0]->Notify(list_notify::kDecide, 0);
  RunUntilInput();
  EXPECT_EQ(window.pages.back(), "What do you do?|You stay inside and read.");
  // The music falls to 40 per cent of the music level as the hero reads, and comes back with the book closed.
  const int32_t level = CmdSettings().musicLevel;
  ASSERT_GT(level, 0);
  EXPECT_EQ(window.sounds.back(), "music to " + std::to_string(level * 40 / 100) + " in 2000");
  Adv().pageWait = false;
  RunUntilInput();
  // Then the party's first unit on the status screen: the story waits until the player leaves it.
  ASSERT_NE(CListMenu::Active(), nullptr) << "no status screen";
  for (int i = 0; i < 5; ++i) UpdateSceneStep(1.0 / 60);
  EXPECT_FALSE(Adv().pageWait);
  EXPECT_EQ(window.pages.back(), "What do you do?|You stay inside and read.");
  CListMenu::Active()->Notify(list_notify::kCancel, 0);
  ASSERT_TRUE(CListMenu::Menus().empty()) << "cancel leaves the screen";
  RunUntilInput();
  EXPECT_EQ(window.pages.back(), "You close the book.");
  EXPECT_EQ(window.sounds.back(), "music to " + std::to_string(level) + " in 1000");
  Adv().pageWait = false;
  RunUntilInput();
  EXPECT_EQ(window.pages.back(), "Hello, Akira.");
  EXPECT_NE(testkit::LogText().find("sample: name entry true"), std::string::npos);
  Adv().pageWait = false;
  RunUntilInput();
  // Then the shop: "買う" hands buying to the script, which opens the buy list over the shop.
  EXPECT_NE(testkit::LogText().find("sample: shop true"), std::string::npos) << testkit::LogText();
  CListMenu* shop = CListMenu::Active();
  ASSERT_NE(shop, nullptr) << "no shop";
  ASSERT_EQ(shop->items.size(), 4u);
  shop->Notify(list_notify::kDecide, 0);
  for (int i = 0; i < 5; ++i) UpdateSceneStep(1.0 / 60);
  EXPECT_NE(testkit::LogText().find("sample: shop buy list true"), std::string::npos) << testkit::LogText();
  CListMenu* buy = CListMenu::Active();
  ASSERT_NE(buy, nullptr);
  ASSERT_NE(buy, shop);
  EXPECT_EQ(buy->items.size(), 4u) << "three items and quit";
  buy->Notify(list_notify::kCancel, 0);
  ASSERT_EQ(CListMenu::Active(), shop) << "back on the shop";
  for (int i = 0; i < 5; ++i) UpdateSceneStep(1.0 / 60);
  EXPECT_EQ(testkit::LogText().find("sample: shop left"), std::string::npos) << "the story waits for the shop";
  shop->Notify(list_notify::kCancel, 0);
  ASSERT_TRUE(CListMenu::Menus().empty()) << "cancel leaves the shop";
  RunUntilInput(5);
  EXPECT_NE(testkit::LogText().find("sample: shop left"), std::string::npos);
  // The story ends with the staff roll over the ending music, and waits under it.
  ASSERT_TRUE(IsTopProcess(kStaffProcessName)) << testkit::LogText();
  EXPECT_NE(testkit::LogText().find("sample: staff roll true"), std::string::npos);
  EXPECT_EQ(window.sounds.back(), "music 1");
  // The music plays past the roll's end: the roll is over, fades out and the story goes on.
  struct EndingMusic : StaffrollServices {
    uint32_t MusicTime() override { return 60000; }
  };
  SetStaffrollServices(std::make_shared<EndingMusic>());
  for (int i = 0; i < 300 && FindProcess(kStaffProcessName); ++i) {
    UpdateSceneStep(1.0 / 60);
    if (CProcess* roll = FindProcess(kStaffProcessName)) roll->Draw();
  }
  SetStaffrollServices(nullptr);
  EXPECT_EQ(FindProcess(kStaffProcessName), nullptr);
  RunUntilInput();
  EXPECT_NE(testkit::LogText().find("sample: staff roll over"), std::string::npos);
  // The end of the story goes back to the start script, which shows the title.
  ASSERT_NE(GetScriptRunner(), nullptr);
  EXPECT_EQ(GetScriptRunner()->frames.size(), 1u);
  EXPECT_STREQ(GetCurrentScriptName(), "start");
}

TEST_F(SampleStoryTest, TheThirdOptionOpensTheStudioUntilThePlayerLeavesIt) {
  ASSERT_NO_FATAL_FAILURE(TakeOption(2));
  EXPECT_NE(testkit::LogText().find("sample: studio true"), std::string::npos) << testkit::LogText();
  // The studio's menu with its summon level line; the story waits while it is open.
  CListMenu* studio = CListMenu::Active();
  ASSERT_NE(studio, nullptr) << "no studio";
  EXPECT_EQ(studio->items.size(), 7u);
  for (int i = 0; i < 5; ++i) UpdateSceneStep(1.0 / 60);
  EXPECT_EQ(testkit::LogText().find("sample: studio left"), std::string::npos);
  studio->Notify(list_notify::kCancel, 0);
  ASSERT_TRUE(CListMenu::Menus().empty()) << "cancel leaves the studio";
  RunUntilInput();
  EXPECT_NE(testkit::LogText().find("sample: studio left"), std::string::npos);
  EXPECT_STREQ(GetCurrentScriptName(), "start");
}

// The fourth option calls the party's screens one by one, each holding the story until the player leaves
// it: the unit lists of getting ready and of parting, the cocoons' and the new companion's messages, and the
// gate's password entry; then the title.
TEST_F(SampleStoryTest, TheFourthOptionCallsEachPartyScreenFromTheScript) {
  // The game menus' tables (the password entry's rows of kana) and the fonts of its lists.
  for (const char* file : {"btlItem.dat", "gmInputName.dat", "gmDefaultName.dat"}) CopySampleData(file);
  ASSERT_TRUE(GDIPLUS::Initialize());
  struct Fonts {
    ~Fonts() {
      CListMenu::DestroyAll();
      ReleaseAllFonts();
      ShutdownGdiplus();
    }
  } fonts;
  ASSERT_NO_FATAL_FAILURE(TakeOption(3));
  EXPECT_EQ(window.pages.back(), "What do you do?|The monsters of the party gather round.");
  const auto logged = [](const char* text) { return testkit::LogText().find(text) != std::string::npos; };
  const auto frames = [](int n) {
    for (int i = 0; i < n && FindProcess(nullptr); ++i) UpdateSceneStep(1.0 / 60);
  };
  Adv().pageWait = false;
  frames(5);
  // Getting ready: the unit list holds the story until it is left.
  ASSERT_TRUE(logged("sample: setting units true")) << testkit::LogText();
  ASSERT_NE(CListMenu::Active(), nullptr);
  frames(5);
  EXPECT_FALSE(logged("sample: setting units left"));
  CListMenu::Active()->Notify(list_notify::kCancel, 0);
  frames(5);
  EXPECT_TRUE(logged("sample: setting units left")) << testkit::LogText();
  // Parting: leaving the list asks whether to give up the captured monster; "はい" ends it.
  ASSERT_TRUE(logged("sample: leave unit true")) << testkit::LogText();
  ASSERT_NE(CListMenu::Active(), nullptr);
  CListMenu::Active()->Notify(list_notify::kCancel, 0);
  frames(2);
  CListMenu* farewell = CListMenu::Active();
  ASSERT_NE(farewell, nullptr);
  EXPECT_FALSE(logged("sample: leave unit left"));
  farewell->Notify(list_notify::kDecide, 0);
  frames(5);
  EXPECT_TRUE(logged("sample: leave unit left")) << testkit::LogText();
  // No monster has left a cocoon: nothing is shown. The new companion's message waits for the player.
  EXPECT_TRUE(logged("sample: cocoons false")) << testkit::LogText();
  EXPECT_TRUE(logged("sample: new unit")) << testkit::LogText();
  for (int i = 0; i < 5 && CListMenu::Active(); ++i) {
    CListMenu::Active()->Notify(list_notify::kDecide, 0);
    frames(3);
  }
  RunUntilInput();
  EXPECT_EQ(window.pages.back(), "A gate stands in the way. It asks for a password.");
  Adv().pageWait = false;
  frames(5);
  // The password entry: a cancel with nothing spelled leaves it.
  ASSERT_TRUE(logged("sample: password entry true")) << testkit::LogText();
  ASSERT_NE(CListMenu::Active(), nullptr);
  CListMenu::Active()->Notify(list_notify::kCancel, 0);
  RunUntilInput();
  EXPECT_TRUE(logged("sample: password ")) << testkit::LogText();
  EXPECT_EQ(window.pages.back(), "The gate opens.");
  Adv().pageWait = false;
  RunUntilInput();
  EXPECT_STREQ(GetCurrentScriptName(), "start");
}

}  // namespace

namespace {

// `_LoadGameData` replaces the Lua state that runs it: the load waits until the call has returned, then
// the next update resumes the slot.
TEST_F(SampleStoryTest, AScriptsOwnLoadWaitsForItsCallToReturn) {
  ASSERT_TRUE(ExecScript("story", "top")) << testkit::LogText();
  RunUntilInput();
  Advance();
  Advance();
  ASSERT_EQ(CListMenu::Menus().size(), 1u) << testkit::LogText();
  CListMenu::Menus()[0]->Notify(list_notify::kDecide, 1);
  RunUntilInput();
  Advance();
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 37, false, true), kSaveLoadDone);
  WalkOnPastTheFight();
  ASSERT_EQ(window.pages.back(), "Slimes are creeping out of the wet grass.|The end.");
  window.pages.clear();

  const std::string chunk = "_LoadGameData(37, false)";
  ASSERT_TRUE(RunScriptBuffer(chunk.data(), chunk.size(), "load")) << testkit::LogText();
  EXPECT_TRUE(window.pages.empty()) << "nothing is loaded during the call";
  ASSERT_NE(FindProcess(nullptr), nullptr);
  UpdateSceneStep(1.0 / 60);
  RunUntilInput();
  ASSERT_FALSE(window.pages.empty()) << testkit::LogText();
  EXPECT_EQ(window.pages.back(), "Listen, it is dripping from the leaves.");
  EXPECT_FALSE(RunPendingLoad()) << "the load ran once";
}

}  // namespace

namespace {

// A save file is outside data: a load whose save names no script this game can start (a name leaving the
// script folder, none at all, one not there) is refused before anything changes, and the story goes on as
// it was; a label the script does not have is found only once the game is reset, so that load ends at the
// title and is reported as failed. A save with no save point recorded writes nothing.
TEST_F(SampleStoryTest, ASaveNamingNoScriptToStartIsRefusedAndTheGameGoesOn) {
  ASSERT_TRUE(ExecScript("story", "top")) << testkit::LogText();
  RunUntilInput();
  ASSERT_TRUE(Adv().pageWait);
  const SaveRecord running = CurrentSaveState().record;
  ASSERT_STREQ(running.header.filename, "story");
  for (const char* name : {"..\\story", "\\story", "c:story", "", "nosuch"}) {
    SCOPED_TRACE(name);
    SaveRecord record = running;
    std::snprintf(record.header.filename, sizeof record.header.filename, "%s", name);
    ASSERT_TRUE(WriteSaveFile(SaveFilePath(41), record));
    testkit::ResetLog();
    EXPECT_EQ(LoadGameData(kLoadCommandBase + 40, false), kSaveLoadReadFailed);
    EXPECT_NE(testkit::LogText().find("LoadGameData: error."), std::string::npos) << testkit::LogText();
    ASSERT_NE(GetScriptRunner(), nullptr) << "the running story was reset";
    EXPECT_EQ(GetScriptRunner()->frames.size(), 1u);
    EXPECT_TRUE(Adv().pageWait) << "the page still waits";
    EXPECT_STREQ(CurrentSaveState().record.header.filename, "story");

  }
  // Where no save point was recorded yet, the running game's state names no script: the save refuses it.
  CurrentSaveState().record.header.filename[0] = '\0';
  EXPECT_EQ(SaveGameData(kSaveCommandBase + 42, false, true), kSaveLoadWriteFailed);
  EXPECT_FALSE(FindFile(SaveFilePath(43).c_str())) << "nothing written";
  CurrentSaveState().record = running;

  SaveRecord record = running;
  std::snprintf(record.header.label, sizeof record.header.label, "%s", "nosuchlabel");
  ASSERT_TRUE(WriteSaveFile(SaveFilePath(41), record));
  testkit::ResetLog();
  EXPECT_EQ(LoadGameData(kLoadCommandBase + 40, false), kSaveLoadScriptRejected);
  EXPECT_NE(testkit::LogText().find("does not start at \"nosuchlabel\""), std::string::npos) << testkit::LogText();
  EXPECT_NE(testkit::LogText().find("sample: start at restart"), std::string::npos) << "the way out: the title";
}

}  // namespace
