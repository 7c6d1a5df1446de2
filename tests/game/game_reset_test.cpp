// A load and a return to the title start from a clean game: whatever the old story had open (a title, its
// gallery, a page, the backlog, a choice, a battle in either side's turn or with its menu, the field, a
// game menu, the slot screen, the staff roll), the stack afterwards holds what a first start or a first
// load holds. The sample pack on start-up's wiring, its frames run through the frame step's own scene update.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "adv/AdventureProcess.h"
#include "adv/AdventureServices.h"
#include "adv/AdventureState.h"
#include "adv/Backlog.h"
#include "app/FrameStep.h"
#include "app/Process.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "battle/turn/npc_main_phase.h"
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/system_menu.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "frontend/sysmenu/SystemCommands.h"
#include "frontend/sysmenu/Toplevel.h"
#include "game/GameSeams.h"
#include "gamemenu/GameMenu.h"
#include "menu/ListMenu.h"
#include "script/LuaScript.h"
#include "script/SaveFile.h"
#include "script/ScriptRunner.h"
#include "tests/game/SampleStageFixture.h"
#include "tests/gamemenu/ShownGameMenus.h"

namespace {

namespace fs = std::filesystem;
namespace kb = kestrin::battle;

constexpr int kSavedSlot = 4;

class GameResetTest : public sample_stage::SampleStageFixture {
 protected:
  void SetUp() override {
    SampleStageFixture::SetUp();
    fs::remove_all(testkit::WriteFolder() / "save");
    ResetSaveLayer();
    InstallGameSeams();
    ReleaseScriptRunner();
    ResetScriptInitDone();
  }
  void TearDown() override {
    sysmenu::CloseAllMenus();
    gamemenu::CloseAllGameMenus();
    ReleaseAllProcesses();
    CListMenu::DestroyAll();
    ReleaseGameSeams();
    SetSaveLayerSeams(nullptr);
    ResetSaveLayer();
    Adv() = AdventureState{};
    SampleStageFixture::TearDown();
  }

  /// One frame of the scene as the frame step runs it, the running battle's script step after it.
  static void Frame() {
    IDirect3DDevice9& device = *D3dapp->Device;
    device.BeginScene();
    UpdateSceneStep(1.0 / 60);
    device.EndScene();
    if (kb::system_t* battle = kb::find_battle_process(); battle && battle->script_running) RunScript();
  }
  static bool Logged(const std::string& line) { return testkit::LogText().find(line) != std::string::npos; }
  /// Frames until the condition holds (at most a few seconds of the game's time).
  static ::testing::AssertionResult FramesUntil(const std::function<bool()>& done, const char* what) {
    for (int i = 0; i < 1500; ++i) {
      if (done()) return ::testing::AssertionSuccess();
      Frame();
    }
    return ::testing::AssertionFailure() << "never: " << what << "\n" << testkit::LogText();
  }
  static ::testing::AssertionResult FramesUntilLogged(const std::string& line) {
    return FramesUntil([&] { return Logged(line); }, line.c_str());
  }
  static void Run(const std::string& text) {
    ASSERT_TRUE(RunScriptBuffer(text.data(), text.size(), "t")) << testkit::LogText();
  }
  /// The names on the stack, bottom first.
  static std::vector<std::string> Stack() {
    std::vector<std::string> names;
    for (size_t depth = ProcessCount(); depth-- > 0;) names.push_back(GetProcessAt(depth)->name);
    return names;
  }

  /// The title of a first start.
  void StartToTitle() {
    ASSERT_TRUE(ExecScript("start", "top")) << testkit::LogText();
    ASSERT_TRUE(FramesUntil([] { return FindProcess("Title") != nullptr; }, "the title"));
    for (int i = 0; i < 5; ++i) Frame();
  }
  /// A save in the garden, after its save point, in the slot the cases load.
  void SaveInTheGarden() {
    SetSystemFlag(1, 1);  // the title forbade saving; the opening allows it again
    ASSERT_TRUE(ExecScript("story", "garden")) << testkit::LogText();
    ASSERT_TRUE(FramesUntilLogged("sample: page garden 1"));
    sysmenu::SaveAndNotify(kSavedSlot, 0, true, -1, -1, nullptr);
    ASSERT_TRUE(sysmenu::Services().SlotHoldsSave(kSavedSlot)) << testkit::LogText();
    sysmenu::CloseAllMenus();
  }
  /// The load of the saved slot as the menu bar and the slot screen end in, with its notice answered.
  void LoadSaved() {
    sysmenu::LoadAndNotify(kSavedSlot, 0, true, -1, 0, nullptr);
    ASSERT_TRUE(FramesUntilLogged("sample: page garden 1"));
    for (int i = 0; i < 5; ++i) Frame();
  }
  void ReturnToTitle() {
    testkit::ResetLog();
    sysmenu::Services().RestartStory();
    ASSERT_TRUE(FramesUntilLogged("sample: title shown"));
    for (int i = 0; i < 5; ++i) Frame();
  }

  /// The garden's fight, run up to a turn of the side asked for.
  static void OpenBattle(bool computersTurn) {
    Run("_include('battle') sample_battle_play()");
    kb::system_t* battle = kb::find_battle_process();
    ASSERT_NE(battle, nullptr) << testkit::LogText();
    const auto leaf = [battle] { return sample_stage::FrontLeaf(*battle); };
    ASSERT_TRUE(FramesUntil(
        [&] {
          if (auto message = std::dynamic_pointer_cast<kb::modal_message_phase_t>(leaf())) message->on_decide();
          if (computersTurn) sample_stage::EndPlayerTurn(*battle);
          return computersTurn ? std::dynamic_pointer_cast<kb::npc_main_phase_t>(battle->phases.root) != nullptr
                               : std::dynamic_pointer_cast<kb::pc_main_phase_t>(leaf()) != nullptr;
        },
        computersTurn ? "the computer's turn" : "the player's turn"));
  }
};

TEST_F(GameResetTest, ALoadOrAReturnToTheTitleLeavesWhatAFirstStartOrLoadLeaves) {
  // What a first start holds, and what a first load over it holds.
  StartToTitle();
  const std::vector<std::string> firstStart = Stack();
  SaveInTheGarden();
  ResetAdventureState();
  StartToTitle();
  LoadSaved();
  const std::vector<std::string> firstLoad = Stack();
  ASSERT_EQ(firstLoad, std::vector<std::string>{"Script"});

  struct Case {
    const char* what;
    std::function<void()> open;
    std::function<bool()> shown;
  };
  const auto story = [this] {
    ASSERT_TRUE(ExecScript("story", "garden")) << testkit::LogText();
    ASSERT_TRUE(FramesUntilLogged("sample: page garden 1"));
  };
  const Case cases[] = {
      {"the title", [this] { StartToTitle(); }, [] { return FindProcess("Title") != nullptr; }},
      {"the title's gallery",
       [this] {
         StartToTitle();
         Run("SetTitleMode(1) SetTitlePage(1) sample_title_items()");
       },
       [] { return FindProcess("Title") != nullptr; }},
      {"a story page", story, [] { return FindProcess("Script") != nullptr; }},
      {"the backlog",
       [&] {
         story();
         OpenBacklog(false);
       },
       [] { return IsBacklogShown(); }},
      {"a choice",
       [&] {
         story();
         // The pages turned as the story's own test turns them.
         ASSERT_TRUE(FramesUntil(
             [] {
               if (Adv().pageWait) Adv().pageWait = false;
               return Logged("sample: battle choice") && CListMenu::Active() != nullptr;
             },
             "the garden's choice"));
       },
       [] { return CListMenu::Active() != nullptr; }},
      {"a battle in the player's turn",
       [&] {
         story();
         OpenBattle(false);
       },
       [] { return kb::find_battle_process() != nullptr; }},
      {"a battle in the computer's turn",
       [&] {
         story();
         OpenBattle(true);
       },
       [] { return kb::find_battle_process() != nullptr; }},
      {"the battle's menu",
       [&] {
         story();
         OpenBattle(false);
         kb::system_t* battle = kb::find_battle_process();
         ASSERT_NE(battle, nullptr);
         sample_stage::EndPlayerTurn(*battle);
         ASSERT_TRUE(FramesUntil(
             [battle] {
               auto menu = std::dynamic_pointer_cast<kb::sys_command_phase_t>(sample_stage::FrontLeaf(*battle));
               return menu && menu->menu;
             },
             "the battle's menu"));
       },
       [] { return kb::find_battle_process() != nullptr; }},
      {"the field",
       [&] {
         story();
         Run("_include('field') sample_field_open()");
         ASSERT_TRUE(Logged("sample: field")) << testkit::LogText();
       },
       [] { return ProcessCount() > 1; }},
      {"a game menu",
       [&] {
         story();
         Run("print('sample: status ' .. tostring(gmenu.GM_StatusMenu(0)))");
         for (int i = 0; i < 5; ++i) Frame();
       },
       [] { return !ShownGameMenus().empty(); }},
      {"the slot screen",
       [&] {
         story();
         ASSERT_TRUE(sysmenu::OpenLoadMenu(false));
         for (int i = 0; i < 5; ++i) Frame();
       },
       [] { return sysmenu::IsToplevelMenuOpen(); }},
      {"the staff roll",
       [&] {
         story();
         Run("print('sample: staff roll ' .. tostring(_BeginStaffroll('staffroll', true)))");
         for (int i = 0; i < 5; ++i) Frame();
       },
       [] { return FindProcess("Staffroll") != nullptr; }},
  };
  for (const Case& c : cases) {
    for (const bool load : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (load ? ", then a load" : ", then the title"));
      // Each case from a fresh start, as the program's start-up resets before its first script.
      ResetAdventureState();
      testkit::ResetLog();
      c.open();
      if (HasFatalFailure()) return;
      ASSERT_TRUE(c.shown()) << testkit::LogText();
      // The windows on screen before, asked by window after: the reset also empties the list menus.
      const std::vector<gamemenu::CGameMenu*> shownMenus = ShownGameMenus();
      if (load) {
        LoadSaved();
        EXPECT_EQ(Stack(), firstLoad);
      } else {
        ReturnToTitle();
        EXPECT_EQ(Stack(), firstStart);
      }
      EXPECT_EQ(kb::find_battle_process(), nullptr);
      EXPECT_TRUE(ShownGameMenus().empty());
      for (gamemenu::CGameMenu* window : shownMenus) EXPECT_FALSE(gamemenu::IsOpenGameMenu(window));
      EXPECT_FALSE(IsBacklogShown());
    }
  }
}

// A load made where the slot screen's and the box's answers make it, between two frames (outside the
// frame's scene), over a page drawn with the message font: the replay draws the saved page (its name and
// its text) into the window's canvas at once, and the device takes every draw of it.
TEST_F(GameResetTest, ALoadOverAPageDrawnWithTheMessageFontDrawsEveryGlyph) {
  // GDI+ up, so that the fonts have their glyph textures and every glyph is a draw.
  sample_stage::ShotScreen glyphs(1024, 576);
  StartToTitle();
  SetSystemFlag(1, 1);
  ASSERT_TRUE(ExecScript("story", "top")) << testkit::LogText();
  // Mio's page: a name and a text, drawn with the message font.
  ASSERT_TRUE(FramesUntil(
      [] {
        if (Logged("sample: page top 2")) return true;
        if (Adv().pageWait) Adv().pageWait = false;
        return false;
      },
      "Mio's page"));
  for (int i = 0; i < 5; ++i) Frame();
  sysmenu::SaveAndNotify(kSavedSlot, 0, true, -1, -1, nullptr);
  ASSERT_TRUE(sysmenu::Services().SlotHoldsSave(kSavedSlot)) << testkit::LogText();
  sysmenu::CloseAllMenus();
  for (int i = 0; i < 5; ++i) Frame();

  const uint64_t refusedBefore = RefusedDrawCount();
  testkit::ResetLog();
  sysmenu::LoadAndNotify(kSavedSlot, 0, true, -1, 0, nullptr);
  ASSERT_TRUE(FramesUntilLogged("sample: page top 2"));
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(RefusedDrawCount(), refusedBefore) << testkit::LogText();
  EXPECT_EQ(testkit::LogText().find("D3DFont::Draw"), std::string::npos) << testkit::LogText();
  // The device's scene is the frame's again: none was left open by the load.
  EXPECT_EQ(D3dapp->Device->BeginScene(), S_OK);
  D3dapp->Device->EndScene();
  // As shut-down does: the story's fonts go before the fonts themselves, which end with the screen here.
  ReleaseAdventureServices();
}

}  // namespace
