// The system commands through the objects start-up installs: the sample
// story in this process, the main window's procedure with the window's
// commands of the front end, and the script's system functions.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "adv/AdventureProcess.h"
#include "adv/AdventureServices.h"
#include "adv/AdventureState.h"
#include "adv/Layer.h"
#include "adv/SaveLink.h"
#include "adv/SaveReplay.h"
#include "adv/ScriptCommands.h"
#include "app/FrameStep.h"
#include "app/MainMenu.h"
#include "app/MainSettings.h"
#include "app/MainWindow.h"
#include "app/Process.h"
#include "app/SettingQueries.h"
#include "app/Startup.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/DIApplication.h"
#include "effect/AmbientScene.h"
#include "effect/Effect.h"
#include "frontend/sysmenu/MenuLink.h"
#include "frontend/sysmenu/MessageBox.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "frontend/sysmenu/SystemCommands.h"
#include "frontend/sysmenu/SystemMenu.h"
#include "frontend/sysmenu/Toplevel.h"
#include "frontend/title/TitleProcess.h"
#include "game/GameSeams.h"
#include "menu/ListMenu.h"
#include "platform/win32/MenuBar.h"
#include "platform/win32/Message.h"
#include "platform/win32/Window.h"
#include "platform/win32/WindowEvents.h"
#include "script/LuaScript.h"
#include "script/SaveFile.h"
#include "script/ScriptProcess.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"
#include "script_api/ScriptApi.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace sysmenu;

/// The program's own services, with the sounds recorded instead of played and the keyboard held by hand.
class HeardServices : public SysMenuServices {
 public:
  void PlaySound(const char* name) override { sounds.push_back(name); }
  bool KeyDown(uint8_t code) override { return keys[code]; }
  std::vector<std::string> sounds;
  bool keys[256] = {};
};

class SystemCommandsGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ResetLog();
    testkit::ClearProgramFolder();
    fs::remove_all(testkit::WriteFolder() / "save");
    testkit::CopySampleStoryFiles();
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    ReleaseAllProcesses();
    ReleaseScriptRunner();
    ResetScriptInitDone();
    ResetMainWindowState();
    ResetFrameState();
    Settings() = MainSettings{};
    Adv() = AdventureState{};
    for (int n : {0, 1, 2}) SetSystemFlag(n, 1);
    ResetReplayState();
    ResetScriptCommands();
    ResetSaveLayer();
    ScriptVars().clear();
    InstallScriptApi();
    SetScriptApi(nullptr);
    InstallAdventureProcess();
    InstallAdventureSaveLink();
    InstallGameSeams();
    InstallMenuLink();
    heard = std::make_shared<HeardServices>();
    SetSysMenuServices(heard);

    win32::ResetMessageQueue();
    ASSERT_TRUE(win32::InitMessageQueue());
    window = CommandsWindow();
    ASSERT_NE(window, nullptr) << win32::LastVideoError();
    g_mainWindow = window;
    win32::SetWindowProcedure(MainWindowProc);
    win32::SetEventTranslator(
        [this](const SDL_Event& e, win32::MSG& m) { return win32::TranslateWindowEvent(e, m, window); });
  }
  void TearDown() override {
    CloseAllMenus();
    SDL_SetModState(KMOD_NONE);
    win32::SetEventTranslator(nullptr);
    win32::SetWindowProcedure(nullptr);
    g_mainWindow = nullptr;
    win32::ResetMessageQueue();
    SetSysMenuServices(nullptr);
    SetMenuSeam(nullptr);
    ReleaseAllProcesses();
    ReleaseScriptRunner();
    CListMenu::DestroyAll();
    ResetScriptCommands();
    ResetReplayState();
    SetSaveLayerSeams(nullptr);
    ResetSaveLayer();
    ReleaseGameSeams();
    SetWindowCommands(nullptr);
    SetScriptApiRegistrar(nullptr);
    SetScriptProcessBehaviour(nullptr);
    // The story's effects and layers hold textures of the device about to go, as at the program's exit.
    CEffect::DeleteAll();
    RemoveLayers(nullptr);
    ReleaseAdventureServices();
    Adv() = AdventureState{};
    AdvSettings() = AdventureSettings{};
    g_screenRect = win32::RECT{0, 0, 1024, 576};
    ResetMainWindowState();
    ResetFrameState();
    DestroyD3DApplication();
  }
  /// One window for every test, kept to the end: destroying the last window unloads the GL library under
  /// the devices made later.
  static win32::HWND CommandsWindow() {
    static win32::HWND made = [] {
      win32::WindowOptions options;
      options.hidden = true;
      return win32::CreateGameWindow("commands", 64, 64, options);
    }();
    return made;
  }

  /// Takes every message as the message loop does: accelerators first, then the window procedure.
  static void Pump() {
    MainFrameWindow frame;
    win32::MSG msg;
    for (int i = 0; i < 64 && win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE); ++i)
      if (!frame.TranslateAccelerator(msg)) win32::DispatchMessage(&msg);
  }
  static void PushKey(SDL_Keycode key, uint16_t mod) {
    SDL_SetModState(SDL_Keymod(mod));
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  /// One frame of the scene as the frame step runs it: the menus first, then the story when they let it.
  static void Frame() { UpdateSceneStep(1.0 / 60); }
  static void Run(const std::string& text) {
    ASSERT_TRUE(RunScriptBuffer(text.data(), text.size(), "t")) << testkit::LogText();
  }
  static bool Logged(const std::string& line) { return testkit::LogText().find(line) != std::string::npos; }
  static std::shared_ptr<messagebox_t> TopBox() {
    if (MenuStack().empty()) return nullptr;
    return std::dynamic_pointer_cast<messagebox_t>(MenuStack().back());
  }
  /// Presses a DirectInput key for one frame (up for one frame first, as a player presses it).
  void PressKey(uint8_t code) {
    heard->keys[code] = false;
    Frame();
    heard->keys[code] = true;
    Frame();
    heard->keys[code] = false;
  }

  std::shared_ptr<HeardServices> heard;
  win32::HWND window = nullptr;
};

TEST_F(SystemCommandsGameTest, F6TheTitleEntryAndYRestartTheStartScriptAtRestart) {
  ASSERT_TRUE(ExecScript("story", "top")) << testkit::LogText();
  for (int i = 0; i < 30; ++i) Frame();
  ASSERT_TRUE(Logged("sample: story")) << testkit::LogText();

  PushKey(SDLK_F6, KMOD_NONE);
  Pump();
  ASSERT_TRUE(IsSystemMenuOpen());
  EXPECT_EQ(GetProcessAt(0)->name, kSystemMenuProcessName);

  // The fifth entry posts the title command; the window procedure asks the question.
  auto menu = MenuStack().back();
  const menu2::Cell title{0, 4};
  menu->decide(*menu->widget, true, &title);
  Pump();
  auto box = TopBox();
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->opener);
  EXPECT_TRUE(Logged("sample: voice pre_restart")) << testkit::LogText();

  box.reset();
  menu.reset();
  PressKey(0x15);  // Y
  EXPECT_TRUE(MenuStack().empty());
  EXPECT_EQ(FindToplevelProcess(), nullptr);
  EXPECT_TRUE(Logged("sample: start at restart")) << testkit::LogText();
  EXPECT_TRUE(Logged("sample: voice post_restart")) << testkit::LogText();
  // The start script shows the title again.
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_TRUE(Logged("sample: title shown")) << testkit::LogText();
}

// Over a save's notice the keys wait for its answer: F6 (and the pad's menu button, which posts the same
// command) opens no system menu, with the menu bar (whose entry is greyed) and without it (full screen);
// and the key of any greyed entry of the bar sends nothing (F8, the settings, over the notice).
TEST_F(SystemCommandsGameTest, F6OverASavesNoticeOpensNothingWithTheBarAndWithout) {
  struct SettingsHeard : GameWindowCommands {
    void OpenConfigDialog(int id) override { opened.push_back(id); }
    std::vector<int> opened;
  };
  auto commands = std::make_shared<SettingsHeard>();
  SetWindowCommands(commands);
  ASSERT_TRUE(ExecScript("story", "top")) << testkit::LogText();
  for (int i = 0; i < 30; ++i) Frame();
  ASSERT_TRUE(Logged("sample: story")) << testkit::LogText();
  for (const bool bar : {true, false}) {
    SCOPED_TRACE(bar ? "with the menu bar" : "without it");
    AttachMainMenu(bar);
    ASSERT_EQ(win32::HasMenu(window), bar);

    // The notice of a save from the system menu waits for its click.
    SaveAndNotify(4, 0, true, -1, 0, nullptr);
    ASSERT_TRUE(TopBox()) << testkit::LogText();
    EXPECT_TRUE(Logged("sample: voice post_save")) << testkit::LogText();
    PushKey(SDLK_F6, KMOD_NONE);
    Pump();
    EXPECT_FALSE(IsSystemMenuOpen()) << "a slot screen opened from it would take none of its keys";
    win32::SendMessage(window, win32::WM_COMMAND, command::kSystemMenu, 0);
    EXPECT_FALSE(IsSystemMenuOpen()) << "the pad's menu button";
    EXPECT_EQ(MenuStack().size(), 1u);
    if (bar) {
      PushKey(SDLK_F8, KMOD_NONE);
      Pump();
      EXPECT_TRUE(commands->opened.empty()) << "the greyed settings entry's key";
    }

    // Once the notice is gone, F6 opens the system menu (and F8 the settings).
    CloseAllMenus();
    PushKey(SDLK_F6, KMOD_NONE);
    Pump();
    EXPECT_TRUE(IsSystemMenuOpen());
    CloseAllMenus();
    if (bar) {
      PushKey(SDLK_F8, KMOD_NONE);
      Pump();
      EXPECT_EQ(commands->opened, std::vector<int>{41012});
    }
    AttachMainMenu(false);
  }
}

TEST_F(SystemCommandsGameTest, TheSamplesTitleOffersNoSaveAndItsOpeningDoesAgain) {
  // The title of a program that ended a story: a quick save there held that story's last state.
  ASSERT_TRUE(ExecScript("start", "top")) << testkit::LogText();
  for (int i = 0; i < 10 && !Logged("sample: title shown"); ++i) Frame();
  ASSERT_TRUE(Logged("sample: title shown")) << testkit::LogText();
  EXPECT_FALSE(GetWindowCommands().AllowsSave());
  EXPECT_TRUE(GetWindowCommands().AllowsLoad()) << "the title's own load screen and the menu bar's load";

  CloseAllMenus();
  ASSERT_TRUE(ExecScript("start", "opening")) << testkit::LogText();
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_TRUE(Logged("sample: running")) << testkit::LogText();
  EXPECT_TRUE(GetWindowCommands().AllowsSave());
}

TEST_F(SystemCommandsGameTest, ALoadFromTheSystemMenuOverTheTitleLeavesNoTitleUnderTheStory) {
  // Saved in the garden, after its save point.
  ASSERT_TRUE(ExecScript("story", "garden")) << testkit::LogText();
  for (int i = 0; i < 30; ++i) Frame();
  ASSERT_TRUE(Logged("sample: page garden 1")) << testkit::LogText();
  SaveAndNotify(4, 0, true, -1, -1, nullptr);
  ASSERT_TRUE(Services().SlotHoldsSave(4)) << testkit::LogText();
  CloseAllMenus();

  // Back to the title, as its command does.
  Services().RestartStory();
  for (int i = 0; i < 10 && !Logged("sample: title shown"); ++i) Frame();
  ASSERT_TRUE(Logged("sample: title shown")) << testkit::LogText();
  ASSERT_NE(FindProcess(kTitleProcessName), nullptr);

  // F6 on the title, then the load of the slot, answered at once.
  PushKey(SDLK_F6, KMOD_NONE);
  Pump();
  ASSERT_TRUE(IsSystemMenuOpen());
  LoadAndNotify(4, 0, true, -1, 0, nullptr);
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_TRUE(Logged("sample: voice post_load")) << testkit::LogText();
  EXPECT_EQ(FindProcess(kTitleProcessName), nullptr) << "the title would capture itself over the story";
  // The story's own state after a load: the opening's fireflies drift over it again.
  EXPECT_NE(CSceneMgr::Current(), nullptr);
}

TEST_F(SystemCommandsGameTest, TheQuitRequestOfAScriptCountsOnlyTheHooksOwnResults) {
  ASSERT_TRUE(CreateScriptHost());
  struct Case {
    const char* body;
    bool handled;
  };
  const Case cases[] = {{"", true},
                        {"return true", true},
                        {"return false", false},
                        {"return nil", false},
                        {"return 1, true", true},
                        {"return true, false", false},
                        {"error('no')", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    heard->sounds.clear();
    Run(std::string("system_voice = { pre_quit = function() ") + c.body + " end }\n_QuitGame(false)");
    EXPECT_TRUE(IsQuitBoxOpen());
    EXPECT_EQ(heard->sounds, c.handled ? std::vector<std::string>{} : std::vector<std::string>{"se001"});
    CloseAllMenus();
  }
  // nil is false: the question, not the end.
  Run("system_voice = nil\n_QuitGame(nil)");
  EXPECT_TRUE(IsQuitBoxOpen());
  // A second close while the question is open is ignored.
  win32::SendMessage(window, win32::WM_CLOSE, 0, 0);
  EXPECT_EQ(MenuStack().size(), 1u);
  EXPECT_TRUE(GetWindowCommands().ExitGreyed());
  EXPECT_TRUE(GetWindowCommands().FileCommandsBlocked());
}

TEST_F(SystemCommandsGameTest, ASlotCommandOfAScriptKeepsItsQuestionMode) {
  ASSERT_TRUE(CreateScriptHost());
  std::snprintf(CurrentSaveState().record.header.filename, 32, "story");  // a save point was made
  // The quick save through the menu command, then a script's save over it: 0x7F01 never asks.
  win32::SendMessage(window, win32::WM_COMMAND, command::kQuickSave, 0);
  UpdateSceneStep(0.0);  // the window's saves and loads run inside the frame
  ASSERT_TRUE(GetWindowCommands().QuickSaveExists());
  EXPECT_TRUE(MenuStack().empty()) << "the quick save shows no notice";
  Run("_SaveGameFile(0, -1)");
  Pump();
  UpdateSceneStep(0.0);
  ASSERT_TRUE(TopBox());
  EXPECT_TRUE(TopBox()->noButtons) << "saved at once: the notice alone";
  CloseAllMenus();
  Run("_SaveGameFile(0, 1)");
  Pump();
  UpdateSceneStep(0.0);
  ASSERT_TRUE(TopBox());
  EXPECT_FALSE(TopBox()->noButtons) << "the overwrite question";
}

TEST_F(SystemCommandsGameTest, TheScriptsSystemFunctionsAnswerFromTheProgram) {
  ASSERT_TRUE(CreateScriptHost());
  const auto number = [](const std::string& expression) {
    Run("result = " + expression);
    lua_State* L = CurrentScriptHost()->state;
    lua_getglobal(L, "result");
    const double v = lua_isboolean(L, -1) ? double(lua_toboolean(L, -1)) : lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
  };
  // A picture letterboxed inside a wider window.
  g_screenRect = win32::RECT{128, 0, 896, 576};
  EXPECT_EQ(number("_VisualWidth()"), 768);
  EXPECT_EQ(number("_VisualHeight()"), 576);
  g_windowed = 1;
  EXPECT_EQ(number("_IsFullScreen()"), 0);
  struct EffectCase {
    bool skipping, effects, skip;
  };
  for (const EffectCase c :
       {EffectCase{false, true, false}, EffectCase{true, true, true}, EffectCase{false, false, true}}) {
    Adv().skippingNow = c.skipping;
    AdvSettings().advEffectEnable = c.effects;
    EXPECT_EQ(number("_IsEffectSkip()"), c.skip) << c.skipping << c.effects;
  }
  for (const int setting : {0, 1}) {
    Settings().HSceneSkip = setting;
    EXPECT_EQ(number("_IsHSceneSkip()"), setting);
  }
}

TEST_F(SystemCommandsGameTest, InitVarKeepsTheGlobalsAndCarriesTheTwoFlagsOfTheGlobalFile) {
  // The global save file holds the two flags among other variables.
  ScriptVars().clear();
  SetScriptVar("SystemFlag", 5);
  SetScriptVar("CompleteFlag", 3);
  SetScriptVar("Other", 9);
  SaveRecord global;
  ASSERT_TRUE(SaveScriptVars(global.block));
  ASSERT_TRUE(WriteSaveFile(SaveFilePath(kGlobalSaveNumber), global));
  ScriptVars().clear();

  ASSERT_TRUE(CreateScriptHost());
  Run("function initialized(all) initialized_with = all end");
  for (const char* call : {"_InitVar(true)", "_InitVar(nil)"}) {
    SCOPED_TRACE(call);
    SetGlobalScriptVar("Kept", 7);
    SetScriptVar("Gone", 1);
    Run(call);
    lua_State* L = CurrentScriptHost()->state;
    lua_getglobal(L, "initialized_with");
    EXPECT_EQ(lua_toboolean(L, -1) != 0, std::string(call) == "_InitVar(true)");
    lua_pop(L, 1);
    EXPECT_EQ(GetGlobalScriptVar("Kept"), 7);
    EXPECT_FALSE(HasScriptVar("Gone"));
    EXPECT_FALSE(HasScriptVar("Other"));
    EXPECT_EQ(GetScriptVar("SystemFlag"), 5);
    EXPECT_EQ(GetScriptVar("CompleteFlag"), 3);
  }
}

TEST_F(SystemCommandsGameTest, FromStartScriptRestartsAfterTheNextUpdate) {
  ASSERT_TRUE(ExecScript("story", "top")) << testkit::LogText();
  Frame();
  Run("_FromStartScript()");
  EXPECT_FALSE(Logged("sample: start at restart"));
  Frame();
  EXPECT_TRUE(Logged("sample: start at restart")) << testkit::LogText();
  EXPECT_FALSE(Adv().startOverRequested);
}

}  // namespace
