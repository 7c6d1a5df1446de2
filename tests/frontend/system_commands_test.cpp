// The system commands: the story's hooks and how their answers count, save
// and load with their questions and notices on the real save layer in the
// sandbox, the system-menu key, the return to the title and the quit
// question, and the window's menu states they answer.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "adv/MenuSeam.h"
#include "adv/ReadingSeams.h"
#include "app/MainWindow.h"
#include "foundation/StringCast.h"
#include "frontend/sysmenu/MenuLink.h"
#include "frontend/sysmenu/MessageBox.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "frontend/sysmenu/SystemCommands.h"
#include "frontend/sysmenu/SystemMenu.h"
#include "frontend/sysmenu/Toplevel.h"
#include "platform/win32/Message.h"
#include "script/LuaScript.h"
#include "script/SaveFile.h"
#include "script/ScriptRunner.h"
#include "tests/testkit/Sandbox.h"

using namespace sysmenu;
namespace fs = std::filesystem;

namespace {

/// The real save layer and slot table; the program around them is faked and recorded.
class CommandServices : public SysMenuServices {
 public:
  void PlaySound(const char* name) override { sounds.push_back(name); }
  bool KeyDown(uint8_t) override { return false; }
  void ResetMouseButtons() override {}
  bool MoviePlaying() override { return movie; }
  bool SystemFlag(int n) override { return flags[n]; }
  win32::HWND MainWindow() override { return nullptr; }
  int ShowMessageBox(const std::string&, const std::string&, unsigned) override { return IDYES; }
  bool FullScreen() override { return fullScreen; }
  std::string ProductCaption() override { return "Velmo"; }
  void RestartStory() override { ++restarts; }
  double VoiceTime() override { return voiceTime; }
  void EnableCloseCommand(bool enabled) override { closeCommand.push_back(enabled); }
  void HideWindow() override { ++hidden; }

  std::map<int, bool> flags{{0, true}, {1, true}, {2, true}, {7, false}};
  bool movie = false, fullScreen = false;
  double voiceTime = 0;
  int restarts = 0, hidden = 0;
  std::vector<bool> closeCommand;
  std::vector<std::string> sounds;
};

class SystemCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(testkit::WriteFolder() / "save");
    ResetSaveLayer();
    fake = std::make_shared<CommandServices>();
    SetSysMenuServices(fake);
    win32::ResetMessageQueue();
    CreateScriptHost();
  }
  void TearDown() override {
    CloseAllMenus();
    ReleaseScriptRunner();
    SetSysMenuServices(nullptr);
    SetMenuSeam(nullptr);
    ResetSaveLayer();
    win32::ResetMessageQueue();
  }

  /// Runs Lua text in the script host.
  static void Lua(const std::string& text) {
    ASSERT_TRUE(RunScriptBuffer(text.data(), text.size(), "test")) << text;
  }
  /// The hooks as a table whose entries print their name into `hooks_seen` and return `returns`.
  static void Hooks(const std::string& returns) {
    Lua("hooks_seen = {}\nsystem_voice = {}\n"
        "for _, n in "
        "ipairs({'pre_save','pre_save_no_ask','post_save','pre_load','pre_load_no_ask','post_load',"
        "'pre_restart','post_restart','pre_quit','post_quit'}) do\n"
        "  system_voice[n] = function() table.insert(hooks_seen, n) " +
        returns + " end\nend\n");
  }
  static std::string HooksSeen() {
    lua_State* L = CurrentScriptHost()->state;
    lua_getglobal(L, "hooks_seen");
    std::string out;
    for (int i = 1; lua_istable(L, -1); ++i) {
      lua_rawgeti(L, -1, i);
      if (!lua_isstring(L, -1)) {
        lua_pop(L, 1);
        break;
      }
      out += (out.empty() ? "" : " ") + std::string(lua_tostring(L, -1));
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return out;
  }
  /// Messages posted so far, taken off the queue.
  static std::vector<win32::MSG> Posted() {
    std::vector<win32::MSG> out;
    win32::MSG m;
    while (win32::PeekMessage(&m, nullptr, 0, 0, win32::PM_REMOVE)) out.push_back(m);
    return out;
  }
  /// The box on top of the stack, or null.
  static std::shared_ptr<messagebox_t> TopBox() {
    if (MenuStack().empty()) return nullptr;
    return std::dynamic_pointer_cast<messagebox_t>(MenuStack().back());
  }
  /// The lines of a box (its items without an answer).
  static std::string BoxText(messagebox_t& box) {
    std::string out;
    for (auto& item : box.widget->current_items())
      if (item.user == 0) out += (out.empty() ? "" : "\r\n") + std::string(item.text);
    return out;
  }
  /// A slot holding a save with that caption, written through the real save layer.
  static void SaveInto(int slot, const char* caption) {
    SaveHeader& h = CurrentSaveState().record.header;
    std::snprintf(h.caption, sizeof h.caption, "%s", caption);
    std::snprintf(h.filename, sizeof h.filename, "story");
    std::snprintf(h.ProductName, sizeof h.ProductName, "%s", kSaveProductName);
    std::snprintf(h.buildTag, sizeof h.buildTag, "%s", kSaveBuildTag);
    ASSERT_EQ(SaveGameData(kSaveCommandBase + slot, false, true), kSaveLoadDone);
  }
  static std::string CaptionOnDisk(int slot) {
    SaveRecord record;
    return ReadSaveFile(SaveFilePath(slot + 1), record) ? record.header.caption : "-";
  }

  std::shared_ptr<CommandServices> fake;
};

// ---- hooks ----

TEST_F(SystemCommandsTest, AHookIsHandledWhenItReturnsNothingOrTrueLast) {
  struct Case {
    const char* body;
    bool handled;
  };
  const Case cases[] = {
      {"", true},
      {"return true", true},
      {"return false", false},
      {"return nil", false},
      {"return 1, true", true},
      {"return true, false", false},
      {"error('hook failed')", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    fake->sounds.clear();
    Lua(std::string("system_voice = { post_save = function() ") + c.body + " end }");
    EXPECT_EQ(CallSystemVoice("post_save", "se001"), c.handled);
    EXPECT_EQ(fake->sounds, c.handled ? std::vector<std::string>{} : std::vector<std::string>{"se001"});
    EXPECT_EQ(lua_gettop(CurrentScriptHost()->state), 0);
  }
}

TEST_F(SystemCommandsTest, AMissingHookPlaysTheDefaultAndChangesNothingElse) {
  const char* tables[] = {
      "system_voice = nil",
      "system_voice = 5",
      "system_voice = { post_save = 'not a function' }",
      "system_voice = { pre_save = function() end }",
  };
  for (const char* table : tables) {
    SCOPED_TRACE(table);
    fake->sounds.clear();
    Lua(table);
    EXPECT_FALSE(CallSystemVoice("post_save", "se001"));
    EXPECT_FALSE(CallSystemVoice("post_save", nullptr));
    EXPECT_EQ(fake->sounds, std::vector<std::string>{"se001"});
  }
  // Without a script host nothing runs and the default plays.
  ReleaseScriptRunner();
  fake->sounds.clear();
  EXPECT_FALSE(CallSystemVoice("pre_quit", "se001"));
  EXPECT_EQ(fake->sounds, std::vector<std::string>{"se001"});
}

namespace {
// A script function that, like the quit request, reaches a hook while its own arguments lie on the stack.
int SystemCommandsHookInsideCall(lua_State* L) {
  lua_pushboolean(L, CallSystemVoice("pre_quit", "se001"));
  return 1;
}
}  // namespace

TEST_F(SystemCommandsTest, AHookCalledInsideAScriptFunctionCountsOnlyItsOwnResults) {
  lua_register(CurrentScriptHost()->state, "hook_inside", SystemCommandsHookInsideCall);
  struct Case {
    const char* body;
    bool handled;
  };
  const Case cases[] = {{"", true},
                        {"return true", true},
                        {"return false", false},
                        {"return 1, true", true},
                        {"return true, false", false},
                        {"error('x')", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Lua(std::string("system_voice = { pre_quit = function() ") + c.body + " end }\n" +
        "handled = hook_inside(false, 'a', 3)");
    lua_State* L = CurrentScriptHost()->state;
    lua_getglobal(L, "handled");
    EXPECT_EQ(lua_toboolean(L, -1) != 0, c.handled);
    lua_pop(L, 1);
  }
}

// ---- save and load ----

TEST_F(SystemCommandsTest, QuickSaveWritesAtOnceWithoutANotice) {
  Hooks("");
  std::snprintf(CurrentSaveState().record.header.caption, 64, "Quick");
  std::snprintf(CurrentSaveState().record.header.filename, 32, "story");
  SaveOrLoadByCommand(kSaveCommandBase, -1, -1);
  EXPECT_EQ(CaptionOnDisk(0), "Quick");
  EXPECT_TRUE(MenuStack().empty());
  EXPECT_EQ(HooksSeen(), "pre_save_no_ask post_save");
  EXPECT_TRUE(fake->sounds.empty());  // the hook that returns nothing replaces "se001"
}

TEST_F(SystemCommandsTest, QuickLoadAsksAndShowsNoNoticeAfterAGoodLoad) {
  SaveInto(0, "Garden");
  Hooks("return false");
  EXPECT_TRUE(SaveOrLoadByCommand(kLoadCommandBase, 1, -1));
  auto box = TopBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(BoxText(*box), sjis("『Garden』を\r\nロードします。よろしいですか？"));
  EXPECT_TRUE(box->silent);
  EXPECT_EQ(fake->sounds, std::vector<std::string>{"se001"});
  box->answer(IDYES);
  EXPECT_TRUE(MenuStack().empty());
  EXPECT_EQ(HooksSeen(), "pre_load post_load");
}

TEST_F(SystemCommandsTest, MenuBarSavesAskOnlyBeforeOverwritingANormalSlot) {
  SaveInto(3, "Old");
  SaveInto(103, "Auto");
  ResetSaveLayer();  // the table is read again from the disk
  std::vector<int32_t> done;
  const auto record = [&done](int32_t r) { done.push_back(r); };
  std::snprintf(CurrentSaveState().record.header.caption, 64, "New");
  std::snprintf(CurrentSaveState().record.header.filename, 32, "story");

  // An empty normal slot and an auto slot: saved at once, with the notice.
  SaveAndNotify(4, 0, false, 0, 0, record);
  ASSERT_TRUE(TopBox());
  EXPECT_EQ(BoxText(*TopBox()), sjis("ゲームデータを保存しました。"));
  CloseAllMenus();
  SaveAndNotify(103, 0, false, 0, 0, record);
  EXPECT_EQ(CaptionOnDisk(103), "New");
  CloseAllMenus();
  EXPECT_EQ(done, (std::vector<int32_t>{0, 0}));

  // The occupied slot asks with both captions and its file number.
  SaveAndNotify(3, 0, false, 0, 0, record);
  auto box = TopBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(BoxText(*box), sjis("   『New』を\r\n004『Old』に\r\n上書き保存します。よろしいですか？"));
  EXPECT_EQ(CaptionOnDisk(3), "Old");
  box->answer(IDYES);
  EXPECT_EQ(CaptionOnDisk(3), "New");
  EXPECT_EQ(done.back(), 0);
  ASSERT_TRUE(TopBox());
  EXPECT_EQ(BoxText(*TopBox()), sjis("ゲームデータを保存しました。"));
}

TEST_F(SystemCommandsTest, NoToAQuestionGivesMinusOneAndOneCancelSound) {
  SaveInto(5, "Kept");
  std::vector<int32_t> done;
  fake->sounds.clear();
  SaveAndNotify(5, 0, false, 1, 0, [&done](int32_t r) { done.push_back(r); });
  ASSERT_TRUE(TopBox());
  TopBox()->decide(*TopBox()->widget, false, nullptr);  // cancel answers No
  EXPECT_EQ(done, std::vector<int32_t>{kSaveLoadNo});
  EXPECT_EQ(fake->sounds, (std::vector<std::string>{"se001", "se002"}));
  EXPECT_TRUE(MenuStack().empty());
  EXPECT_EQ(CaptionOnDisk(5), "Kept");
}

TEST_F(SystemCommandsTest, AFailedSaveShowsTheWarningAndReportsItsCode) {
  struct Case {
    int slot;
    int32_t command;
    int32_t result;
  };
  // A slot whose file cannot be written, and a slot outside the table with no command of its own.
  fs::create_directories(win32::ToNativePath(SaveFilePath(8)));
  const Case cases[] = {{7, 0, kSaveLoadWriteFailed}, {200, 0, kSaveLoadNoSlot}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    fake->sounds.clear();
    std::vector<int32_t> done;
    SaveAndNotify(c.slot, c.command, false, -1, 0, [&done](int32_t r) { done.push_back(r); });
    EXPECT_EQ(done, std::vector<int32_t>{c.result});
    EXPECT_EQ(fake->sounds, std::vector<std::string>{"se003"});
    ASSERT_TRUE(TopBox());
    EXPECT_EQ(BoxText(*TopBox()), sjis("ゲームデータの保存に失敗しました。"));
    EXPECT_TRUE(TopBox()->noButtons);
    CloseAllMenus();
  }
}

TEST_F(SystemCommandsTest, LoadsFromTheMenuBarShowNoNoticeAndAFailedLoadWarns) {
  SaveInto(2, "There");
  std::vector<int32_t> done;
  // notify 0 is not enough for a load's notice; 1 is.
  LoadAndNotify(2, 0, false, -1, 0, [&done](int32_t r) { done.push_back(r); });
  EXPECT_TRUE(MenuStack().empty());
  LoadAndNotify(2, 0, false, -1, 1, [&done](int32_t r) { done.push_back(r); });
  ASSERT_TRUE(TopBox());
  EXPECT_EQ(BoxText(*TopBox()), sjis("ゲームデータをロードしました。"));
  CloseAllMenus();
  // An empty slot: the question names no caption, and the load fails.
  LoadAndNotify(6, 0, false, 0, 0, [&done](int32_t r) { done.push_back(r); });
  ASSERT_TRUE(TopBox());
  EXPECT_EQ(BoxText(*TopBox()), sjis("『』を\r\nロードします。よろしいですか？"));
  TopBox()->answer(IDYES);
  ASSERT_TRUE(TopBox());
  EXPECT_EQ(BoxText(*TopBox()), sjis("ゲームデータのロードに失敗しました。"));
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[0], 0);
  EXPECT_EQ(done[1], 0);
  EXPECT_NE(done[2], 0);
}

TEST_F(SystemCommandsTest, CommandIdsOfNoSlotAreRefused) {
  for (int32_t id : {0, 40199, 40310, 40399, 40510, 41020}) {
    SCOPED_TRACE(id);
    fake->sounds.clear();
    EXPECT_FALSE(SaveOrLoadByCommand(id, 0, 0));
    EXPECT_EQ(fake->sounds, std::vector<std::string>{"se003"});
    EXPECT_TRUE(MenuStack().empty());
  }
  EXPECT_TRUE(SaveOrLoadByCommand(40309, -1, -1));  // slot 109's load command is a load
}

// ---- the system menu key ----

/// A slot screen of the system menu's group.
class GroupSlotScreen : public save_load_menu_t {
 public:
  GroupSlotScreen() : save_load_menu_t(true) {}
  void decide(menu2::CMenu2&, bool, const menu2::Cell*) override {}
  bool saving() const override { return true; }
};

TEST_F(SystemCommandsTest, TheSystemMenuKeyOpensClosesAndIsRefusedWhileClosingOrAMoviePlays) {
  EXPECT_TRUE(ToggleSystemMenu());
  EXPECT_TRUE(IsSystemMenuOpen());
  EXPECT_FALSE(OpenSystemMenu());  // one at a time
  EXPECT_TRUE(ToggleSystemMenu());
  EXPECT_TRUE(MenuStack().empty());
  for (int variant = 0; variant < 2; ++variant) {
    fake->flags[7] = variant == 0;
    fake->movie = variant == 1;
    EXPECT_FALSE(CanOpenSystemMenu());
    EXPECT_FALSE(ToggleSystemMenu());
    EXPECT_TRUE(MenuStack().empty());
  }
}

TEST_F(SystemCommandsTest, TheKeyClosesASlotScreenOverTheSystemMenuWithIt) {
  std::vector<int> answers;
  PushToplevelMenu(std::make_shared<messagebox_t>(false, "other", nullptr, 0, nullptr));
  ASSERT_TRUE(OpenSystemMenu());
  EXPECT_FALSE(CanOpenSystemMenu());  // a box stands open: the bar's entry is greyed, as it opens nothing
  CloseSystemMenuGroup(false);
  CloseAllMenus();
  ASSERT_TRUE(OpenSystemMenu());
  EXPECT_TRUE(CanOpenSystemMenu());  // the key may close it
  CloseAllMenus();
  PushToplevelMenu(std::make_shared<messagebox_t>(false, "other", nullptr, 0, nullptr));
  ASSERT_TRUE(OpenSystemMenu());
  PushToplevelMenu(std::make_shared<GroupSlotScreen>());
  EXPECT_FALSE(CanOpenSystemMenu());  // the menu bar's entry is greyed meanwhile
  EXPECT_TRUE(ToggleSystemMenu());
  ASSERT_EQ(MenuStack().size(), 1u);  // the box of another opener stays
  EXPECT_TRUE(OpenSaveMenu(true));    // a box is no slot screen
  EXPECT_FALSE(OpenLoadMenu(true));   // one slot screen at a time
}

// ---- return to the title ----

TEST_F(SystemCommandsTest, ReturnToTheTitleAsksAndRestartsOnYes) {
  Hooks("return false");
  ReturnToTitle();
  auto box = TopBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(BoxText(*box), sjis("タイトルに戻ってもよろしいですか？"));
  EXPECT_FALSE(box->silent);
  EXPECT_FALSE(box->opener);
  box->answer(IDNO);
  EXPECT_EQ(fake->restarts, 0);
  EXPECT_EQ(fake->sounds, (std::vector<std::string>{"se001", "se002"}));
  // From the system menu the question belongs to its group.
  ASSERT_TRUE(OpenSystemMenu());
  ReturnToTitle();
  ASSERT_TRUE(TopBox());
  EXPECT_TRUE(TopBox()->opener);
  fake->sounds.clear();
  TopBox()->answer(IDYES);
  EXPECT_EQ(fake->restarts, 1);
  EXPECT_EQ(fake->sounds, std::vector<std::string>{"se001"});
  EXPECT_EQ(HooksSeen(), "pre_restart pre_restart post_restart");
}

// ---- quit ----

TEST_F(SystemCommandsTest, TheQuitQuestionIsAskedOnceAndNoGivesCloseBack) {
  ConfirmQuit();
  ConfirmQuit();  // a second close while the question is open
  ASSERT_EQ(MenuStack().size(), 1u);
  EXPECT_TRUE(IsQuitBoxOpen());
  EXPECT_EQ(BoxText(*TopBox()), sjis("本当に終了してもよろしいですか？"));
  EXPECT_EQ(fake->closeCommand, std::vector<bool>{false});
  EXPECT_EQ(fake->sounds, std::vector<std::string>{"se001"});  // pre_quit's default, once
  TopBox()->answer(IDNO);
  EXPECT_EQ(fake->closeCommand, (std::vector<bool>{false, true}));
  EXPECT_TRUE(Posted().empty());
  EXPECT_FALSE(IsQuitBoxOpen());
}

TEST_F(SystemCommandsTest, YesWaitsForAGoodbyeVoiceOnlyWhenTheHookHandledIt) {
  struct Case {
    const char* hook;
    double voice;
    bool fullScreen;
    std::vector<win32::UINT> messages;
    win32::WPARAM wait;
    int hidden;
  };
  const Case cases[] = {
      {"return false", 2.5, false, {user_message::kCloseNow}, 0, 0},
      {"return true", 2.5, false, {user_message::kWait, user_message::kCloseNow}, 2500, 1},
      {"return true", 0.0, true, {user_message::kWait, user_message::kCloseNow}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hook);
    Lua(std::string("system_voice = { post_quit = function() ") + c.hook + " end }");
    fake->voiceTime = c.voice;
    fake->fullScreen = c.fullScreen;
    fake->hidden = 0;
    ConfirmQuit();
    ASSERT_TRUE(TopBox());
    TopBox()->answer(IDYES);
    const auto posted = Posted();
    std::vector<win32::UINT> messages;
    for (const auto& m : posted) messages.push_back(m.message);
    EXPECT_EQ(messages, c.messages);
    if (posted.size() == 2) {
      EXPECT_EQ(posted[0].wParam, c.wait);
      EXPECT_EQ(posted[0].lParam, 1);
    }
    EXPECT_EQ(fake->hidden, c.hidden);
  }
}

// ---- the window's commands and the message window's buttons ----

TEST_F(SystemCommandsTest, TheWindowMenuStatesFollowTheStackAndTheFlags) {
  SystemWindowCommands commands;
  fake->flags[1] = false;
  EXPECT_TRUE(commands.AllowsLoad());
  EXPECT_FALSE(commands.AllowsSave());
  EXPECT_FALSE(commands.QuickSaveExists());
  SaveInto(0, "Quick");
  EXPECT_TRUE(commands.QuickSaveExists());
  EXPECT_FALSE(commands.FileCommandsBlocked());
  EXPECT_FALSE(commands.ExitGreyed());
  PushToplevelMenu(std::make_shared<GroupSlotScreen>());
  EXPECT_TRUE(commands.TopLevelMenuOpen());
  EXPECT_FALSE(commands.FileCommandsBlocked());
  commands.ConfirmQuit();
  EXPECT_TRUE(commands.FileCommandsBlocked());
  EXPECT_TRUE(commands.ExitGreyed());
}

TEST_F(SystemCommandsTest, TheMessageWindowsButtonsReachTheCommandsThroughStartUpsLink) {
  InstallMenuLink();
  ReadingSeams& buttons = ReadingServices();
  EXPECT_TRUE(buttons.CanOpenSystemMenu());
  EXPECT_TRUE(buttons.ToggleSystemMenu());
  EXPECT_TRUE(IsSystemMenuOpen());
  EXPECT_TRUE(buttons.CloseSystemMenu());
  EXPECT_TRUE(MenuStack().empty());
  EXPECT_FALSE(buttons.QuickLoadSlotHoldsSave());
  std::snprintf(CurrentSaveState().record.header.filename, 32, "story");  // a save point was made
  buttons.SaveOrLoadByCommand(kSaveCommandBase, -1, -1);  // the quick save button
  EXPECT_TRUE(buttons.QuickLoadSlotHoldsSave());
  buttons.SaveOrLoadByCommand(kLoadCommandBase, 1, -1);  // the quick load button asks
  EXPECT_TRUE(IsMessageBoxOpen());
}

}  // namespace
