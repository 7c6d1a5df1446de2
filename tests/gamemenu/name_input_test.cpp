// The name and password entry on real list menus: the windows it opens, the
// name line with its padding, the grid and the command column's decisions
// and cancels, the confirmation boxes, and the buffer the script reads.

#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "app/FrameServices.h"
#include "app/MainWindow.h"
#include "app/SettingQueries.h"
#include "foundation/StringCast.h"
#include "gamemenu/GameMenu.h"
#include "gamemenu/GameMenuData.h"
#include "gamemenu/GameMenuServices.h"
#include "gamemenu/GameMenuText.h"
#include "gamemenu/NameInput.h"
#include "menu/ListMenuFrameService.h"
#include "platform/dinput/DInputTypes.h"
#include "platform/win32/Message.h"
#include "platform/win32/WindowPlace.h"
#include "tests/gamemenu/ShownGameMenus.h"
#include "tests/menu/MenuFixture.h"
#include "tests/testkit/InputFeed.h"
#include "tests/testkit/LoopFrame.h"

namespace {

using namespace gamemenu;

class EntryServices : public GameMenuServices {
 public:
  std::vector<std::string> sounds;
  void PlaySound(const char* name) override { sounds.emplace_back(name); }
  bool SystemMenuOnTop() override { return false; }
  void RaiseScript() override {}
  void SetScriptVar(const char*, int32_t) override {}
  LayoutView View() override { return {}; }
  /// Loaded from a load of the icon sheet until the release after it: what a reference left behind keeps.
  bool sheetLoaded = false;
  bool LoadIconSheet(const char*) override { return sheetLoaded = true; }
  void ReleaseIconSheet() override { sheetLoaded = false; }
};

// One grid row of 35 cells: the kana given, then full-width spaces.
InputNameRow GridRow(const std::string& kanaUtf8) {
  InputNameRow row;
  std::string bytes = sjis(kanaUtf8.c_str());
  while (bytes.size() < row.size()) bytes += sjis("　");
  std::copy_n(bytes.begin(), row.size(), row.begin());
  return row;
}

class NameInputTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    services = std::make_shared<EntryServices>();
    SetGameMenuServices(services);
    Tables().inputRows = {GridRow("あいうえお　かきくけこ"), GridRow("さしすせそ")};
    SetEntryName("");
  }
  void TearDown() override {
    CloseAllGameMenus();
    while (services->sheetLoaded) ReleaseMenuIcons();
    Tables().inputRows.clear();
    SetGameMenuServices(nullptr);
    MenuTest::TearDown();
  }

  static std::vector<std::string> Texts(CListMenu* list) {
    std::vector<std::string> texts;
    for (const CListMenuItem& item : list->items) texts.push_back(item.text);
    return texts;
  }
  static std::string NameLine() {
    CGameMenu* name = CGameMenu::Find("Name");
    return name && name->ItemList(0) ? name->ItemList(0)->items[0].text : "(no Name)";
  }
  // The grid column's cell decided, as the list reports it.
  static int DecideCell(int column, int row) {
    CGameMenu* input = CGameMenu::Find("Input");
    return GameMenuListCallback(input->ItemList(column), list_notify::kDecide, row, input);
  }
  static int DecideCommand(int32_t value) {
    CGameMenu* ok = CGameMenu::Find("OkName");
    CListMenu* list = ok->ItemList(0);
    for (size_t i = 0; i < list->items.size(); ++i)
      if (list->items[i].value == value) return GameMenuListCallback(list, list_notify::kDecide, intptr_t(i), ok);
    return -1;
  }
  // The newest window (a confirmation box).
  static CGameMenu* Newest() { return ShownGameMenus().empty() ? nullptr : ShownGameMenus().back(); }

  std::shared_ptr<EntryServices> services;
};

TEST_F(NameInputTest, FourCharactersShowTheGlyphThePaddingAndTheCommandsWithTheCursorOnDecide) {
  CListMenu* focused = OpenNameInputMenu(nullptr, 7, -1, sjis("あいうえ").c_str(), false);
  ASSERT_NE(focused, nullptr);
  CGameMenu* input = CGameMenu::Find("Input");
  CGameMenu* ok = CGameMenu::Find("OkName");
  ASSERT_NE(input, nullptr);
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(CGameMenu::Find("Name"), nullptr);
  EXPECT_EQ(input->listCount, kEntryGridColumns);
  EXPECT_EQ(ok->next, input) << "the grid is in the command column's ring";
  EXPECT_EQ(NameLine(), UnitGlyph(7, -1) + sjis("あいうえ＊＊＊＊"));
  EXPECT_EQ(EntryLength(), 4);
  EXPECT_EQ(Texts(ok->ItemList(0)), (std::vector<std::string>{sjis("１文字消す"), sjis("元に戻す"), sjis("決定")}));
  EXPECT_EQ(focused, ok->ItemList(0));
  EXPECT_EQ(CListMenu::Active(), focused);
  EXPECT_EQ(focused->items[size_t(focused->cursor)].value, entry_command::kDecide);
  EXPECT_TRUE(focused->style & list_style::kVerticalMove);
  // A grid cell: one character each; the blank cell is skipped and never decided.
  const CListMenuItem& blank = input->ItemList(5)->items[0];
  EXPECT_EQ(blank.value, -1);
  EXPECT_EQ(blank.flags, 11u);
  EXPECT_EQ(input->ItemList(6)->items[0].value, 6);
  EXPECT_EQ(input->ItemList(1)->items[1].value, 1 + kEntryGridColumns);
  EXPECT_TRUE(services->sheetLoaded);
}

// During a rename the unit list beside the entry (mouse layer 1) cannot take the pointer: the entry's lists
// are pop-up choosers (layer 2), so moving over the unit list leaves the input where it is, while the
// pointer over a grid cell takes it there; the entry's questions are confirmations (layer 3).
TEST_F(NameInputTest, TheListBesideTheEntryCannotTakeThePointer) {
  auto* units = new CGameMenu(nullptr);
  units->name = "UnitSelect";
  GameMenuLayout layout;
  layout.column = 2;
  layout.row = 5;
  layout.width = 9;
  layout.rows = 4;
  CListMenu* beside = units->Build(layout);
  ASSERT_NE(beside, nullptr);
  beside->level = 1;
  for (int i = 0; i < 4; ++i) {
    CListMenuItem item;
    item.text = sjis("ユニット");
    item.value = i + 1;
    beside->AddItem(item);
  }
  CListMenu* focused = OpenNameInputMenu(units, 7, -1, sjis("あい").c_str(), false);
  ASSERT_NE(focused, nullptr);
  CGameMenu* input = CGameMenu::Find("Input");
  for (int column : {0, 17, kEntryGridColumns - 1}) EXPECT_EQ(input->ItemList(column)->level, 2) << column;
  EXPECT_EQ(CGameMenu::Find("Name")->ItemList(0)->level, 2);
  EXPECT_EQ(focused->level, 2);

  auto pointAt = [&](CListMenu* list, int row) {
    host_->pointer = win32::POINT{list->inner.left + 4, list->inner.top + row * list->itemHeight + 2};
    CListMenu::OnMouseMove();
  };
  pointAt(beside, 1);
  EXPECT_EQ(CListMenu::Active(), focused) << "the unit list took the input during the rename";
  pointAt(input->ItemList(2), 1);
  EXPECT_EQ(CListMenu::Active(), input->ItemList(2));

  EXPECT_EQ(DecideCommand(entry_command::kDecide), 1);
  CGameMenu* box = Newest();
  ASSERT_NE(box, nullptr);
  ASSERT_NE(box->ItemList(0), nullptr);
  EXPECT_EQ(box->ItemList(0)->level, 3);
  ASSERT_NE(OpenRestoreConfirm(CGameMenu::Find("OkName")), nullptr);
  EXPECT_EQ(Newest()->ItemList(0)->level, 3);
}

// A click right after the pointer jumped from one cell to another, before the move's own message was seen,
// spells the cell under the pointer (not the one hovered before, and the click is not lost).
TEST_F(NameInputTest, AClickRightAfterThePointerJumpsSpellsTheCellUnderIt) {
  ASSERT_NE(OpenNameInputMenu(nullptr, 7, -1, sjis("あい").c_str(), false), nullptr);
  CGameMenu* input = CGameMenu::Find("Input");
  auto cellPoint = [&](int column, int row) {
    CListMenu* list = input->ItemList(column);
    return win32::POINT{list->inner.left + 4, list->inner.top + row * list->itemHeight + 2};
  };
  host_->pointer = cellPoint(2, 0);  // over "う", seen
  CListMenu::OnMouseMove();
  ASSERT_EQ(CListMenu::Active(), input->ItemList(2));
  Step();
  host_->pointer = cellPoint(7, 0);  // jumped onto "き"; the click comes before the move is seen
  LeftButton(true);
  Step();
  LeftButton(false);
  Step();
  EXPECT_EQ(EntryLength(), 3);
  EXPECT_EQ(NameLine(), UnitGlyph(7, -1) + sjis("あいき＊＊＊＊＊"));
}

// The same click through the program's own window, as start-up wires it: the main window with its procedure
// and the queue's translation, the menus' own host reading the system's pointer and the window's focus, and
// the raw mouse. The pointer jumps as the video driver moves it (its motion queued), the press and release
// are queued right behind, and the frames run as the game's loop runs them.
TEST_F(NameInputTest, AClickRightAfterAJumpThroughTheWindowsQueueSpellsTheCellUnderIt) {
  testkit::ClearInputQueues();
  win32::HWND window = CreateMainWindow();
  ASSERT_NE(window, nullptr) << win32::LastVideoError();
  struct Unwire {
    win32::HWND window;
    ~Unwire() {
      win32::SetEventTranslator(nullptr);
      win32::SetWindowProcedure(nullptr);
      win32::DestroyWindow(window);
      g_mainWindow = nullptr;
      ResetFrameServices();
      testkit::ClearInputQueues();
    }
  } unwire{window};
  // The offscreen video driver keeps the pointer in the window's own pixels: with the window in the
  // screen's corner they are the screen's too, as the system's pointer is read.
  ASSERT_TRUE(win32::MoveWindow(window, 0, 0, 0, 0));
  SetListMenuHost(nullptr);
  InstallListMenuFrameServices();
  ASSERT_EQ(DIapp->SetMouseDevice(window), dinput::DI_OK);
  auto step = [] {
    DIapp->Poll();
    CListMenu::UpdateAll(1.0 / 64);
  };
  // The game's loop: each message in turn, a frame at once after one that changed a mouse button, and a
  // frame when the queue is empty. A button's raw input is posted as the driver queues the button, ahead of
  // the window messages made of the events before it: the press's frame comes before the move's message.
  auto frame = [&] { testkit::RunLoopFrame(step); };
  testkit::PushFocus(window, true);
  frame();
  ASSERT_TRUE(IsMainWindowActive()) << "the window's focus event did not make it the active one";

  ASSERT_NE(OpenNameInputMenu(nullptr, 7, -1, sjis("あい").c_str(), false), nullptr);
  CGameMenu* input = CGameMenu::Find("Input");
  SDL_Window* sdl = win32::GetSdlWindow(window);
  auto jump = [&](int column, int row) {  // the pointer onto a cell; its place in the window's pixels
    CListMenu* list = input->ItemList(column);
    const int x = list->inner.left + 4, y = list->inner.top + row * list->itemHeight + 2 + win32::GetClientTop(window);
    SDL_WarpMouseInWindow(sdl, x, y);
    return std::pair<int, int>{x, y};
  };
  jump(2, 0);  // over "う", seen
  frame();
  ASSERT_EQ(CListMenu::Active(), input->ItemList(2)) << "the pointer's move did not reach the grid";
  const auto [x, y] = jump(7, 0);  // onto "き", clicked at once
  testkit::PushMouseButtonAt(window, SDL_BUTTON_LEFT, true, x, y);
  testkit::PushMouseButtonAt(window, SDL_BUTTON_LEFT, false, x, y);
  frame();
  frame();
  EXPECT_EQ(EntryLength(), 3);
  EXPECT_EQ(NameLine(), UnitGlyph(7, -1) + sjis("あいき＊＊＊＊＊"));
}

TEST_F(NameInputTest, TheEighthCharacterMovesTheFocusToDecideAndANinthReplacesIt) {
  ASSERT_NE(OpenNameInputMenu(nullptr, 0, 0, "", false), nullptr);
  CGameMenu* input = CGameMenu::Find("Input");
  input->SelectList(0);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(DecideCell(i % 5, 0), 1);
  EXPECT_EQ(EntryLength(), 7);
  EXPECT_EQ(CListMenu::Active(), input->ItemList(0)) << "the focus stays on the grid";
  EXPECT_EQ(DecideCell(0, 1), 1);  // さ
  EXPECT_EQ(CListMenu::Active(), CGameMenu::Find("OkName")->ItemList(0));
  EXPECT_EQ(InputNameBuffer(), sjis("あいうえおあいさ"));
  EXPECT_EQ(DecideCell(1, 1), 1);  // し replaces さ
  EXPECT_EQ(InputNameBuffer(), sjis("あいうえおあいし"));
  EXPECT_EQ(NameLine(), UnitGlyph(0, 0) + sjis("あいうえおあいし"));
  EXPECT_EQ(DecideCell(5, 0), 1) << "the blank cell";
  EXPECT_EQ(InputNameBuffer(), sjis("あいうえおあいし"));
  EXPECT_EQ(services->sounds, std::vector<std::string>(9, "se001"));
}

TEST_F(NameInputTest, CancelDeletesOneCharacterOrWithNoneOnlySounds) {
  ASSERT_NE(OpenNameInputMenu(nullptr, 0, 0, sjis("あい").c_str(), false), nullptr);
  CGameMenu* input = CGameMenu::Find("Input");
  EXPECT_EQ(GameMenuListCallback(input->ItemList(0), list_notify::kCancel, 0, input), 1);
  EXPECT_EQ(InputNameBuffer(), sjis("あ"));
  CGameMenu* ok = CGameMenu::Find("OkName");
  EXPECT_EQ(GameMenuListCallback(ok->ItemList(0), list_notify::kCancel, 0, ok), 1);
  EXPECT_EQ(InputNameBuffer(), "");
  EXPECT_EQ(GameMenuListCallback(ok->ItemList(0), list_notify::kCancel, 0, ok), 1);
  EXPECT_EQ(ShownGameMenus().size(), 3u) << "no window closes without the unit list";
  EXPECT_EQ(services->sounds, std::vector<std::string>(3, "se002"));
  EXPECT_EQ(NameLine(), UnitGlyph(0, 0) + sjis("＊＊＊＊＊＊＊＊"));
  // "元に戻す" asks first; Yes brings the starting name back.
  EXPECT_EQ(DecideCommand(entry_command::kRestore), 1);
  CGameMenu* box = Newest();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->parent, CGameMenu::Find("OkName"));
  EXPECT_EQ(box->ItemList(0)->items[size_t(box->ItemList(0)->cursor)].value, kGameMenuExit);
  EXPECT_EQ(GameMenuListCallback(box->ItemList(0), list_notify::kDecide, 0, box), 1);
  EXPECT_FALSE(IsOpenGameMenu(box));
  EXPECT_EQ(InputNameBuffer(), sjis("あい"));
  EXPECT_EQ(NameLine(), UnitGlyph(0, 0) + sjis("あい＊＊＊＊＊＊"));
}

TEST_F(NameInputTest, DecideWithAnEmptyNameShowsTheSingleOkBox) {
  ASSERT_NE(OpenNameInputMenu(nullptr, 0, 0, "", false), nullptr);
  EXPECT_EQ(DecideCommand(entry_command::kDecide), 1);
  CGameMenu* box = Newest();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(Texts(box->ItemList(0)), std::vector<std::string>{sjis("ＯＫ")});
  EXPECT_EQ(box->HeaderList(0)->items[0].text, sjis("名前がありません。名前を入力してください。"));
  EXPECT_EQ(GameMenuListCallback(box->ItemList(0), list_notify::kDecide, 0, box), 1);
  EXPECT_FALSE(IsOpenGameMenu(box));
  EXPECT_NE(CGameMenu::Find("OkName"), nullptr);
  EXPECT_EQ(CListMenu::Active(), CGameMenu::Find("OkName")->ItemList(0));
}

TEST_F(NameInputTest, YesEndsTheEntryAndTheBufferKeepsTheNameWithoutPadding) {
  EXPECT_EQ(InputNameBuffer(), "") << "before any entry";
  ASSERT_NE(OpenNameInputMenu(nullptr, 3, 1, sjis("あきら").c_str(), false), nullptr);
  EXPECT_EQ(DecideCommand(entry_command::kDecide), 1);
  CGameMenu* box = Newest();
  ASSERT_NE(box, nullptr);
  const std::string title = sjis("『") + UnitGlyph(3, 1) + sjis("あきら』でよろしいですか？");
  EXPECT_EQ(box->HeaderList(0)->items[0].text, title);
  EXPECT_EQ(box->width, int(("+" + title).size() / 2 + 1));
  EXPECT_EQ(Texts(box->ItemList(0)), (std::vector<std::string>{sjis("はい"), sjis("いいえ")}));
  EXPECT_EQ(box->ItemList(0)->cursor, 1) << "the cursor rests on No";
  EXPECT_EQ(GameMenuListCallback(box->ItemList(0), list_notify::kDecide, 0, box), 1);
  EXPECT_TRUE(ShownGameMenus().empty()) << "the box, the command column, the grid and the name line close";
  EXPECT_EQ(InputNameBuffer(), sjis("あきら"));
  EXPECT_FALSE(services->sheetLoaded);
}

TEST_F(NameInputTest, ThePasswordVariant) {
  ASSERT_NE(OpenNameInputMenu(nullptr, 0, 0, "", true), nullptr);
  CGameMenu* ok = CGameMenu::Find("OkName");
  EXPECT_EQ(Texts(ok->ItemList(0)), (std::vector<std::string>{sjis("１文字消す"), sjis("決定"), sjis("-やめる-")}));
  EXPECT_EQ(NameLine(), "{25}" + sjis("＊＊＊＊＊＊＊＊"));
  EXPECT_EQ(CGameMenu::Find("Input")->HeaderList(0)->items[0].text,
            sjis("パスワードを入力して決定ボタンを押してください"));
  DecideCell(0, 0);
  EXPECT_EQ(DecideCommand(entry_command::kDecide), 1);
  EXPECT_EQ(Newest()->HeaderList(0)->items[0].text, sjis("『{25}あ』でよろしいですか？"));
  GameMenuListCallback(Newest()->ItemList(0), list_notify::kCancel, 0, Newest());
  // A cancel on an empty password leaves the entry.
  GameMenuListCallback(ok->ItemList(0), list_notify::kCancel, 0, ok);
  EXPECT_EQ(ShownGameMenus().size(), 3u);
  GameMenuListCallback(ok->ItemList(0), list_notify::kCancel, 0, ok);
  EXPECT_TRUE(ShownGameMenus().empty());
  EXPECT_EQ(InputNameBuffer(), "");
}

TEST_F(NameInputTest, QuitAndLateAnswersAndAGridWithoutRows) {
  ASSERT_NE(OpenNameInputMenu(nullptr, 0, 0, "", true), nullptr);
  DecideCell(0, 0);
  EXPECT_EQ(DecideCommand(kGameMenuExit), 1);
  EXPECT_TRUE(ShownGameMenus().empty());
  EXPECT_EQ(InputNameBuffer(), "");
  // A box whose windows were all closed hears nothing more.
  ASSERT_NE(OpenNameInputMenu(nullptr, 0, 0, sjis("あ").c_str(), false), nullptr);
  DecideCommand(entry_command::kDecide);
  CGameMenu* box = Newest();
  CloseAllGameMenus();
  EXPECT_EQ(GameMenuListCallback(nullptr, list_notify::kDecide, 0, box), 0);
  EXPECT_EQ(InputNameBuffer(), sjis("あ"));
  // No row: nothing opens.
  Tables().inputRows.clear();
  EXPECT_EQ(OpenNameInputMenu(nullptr, 0, 0, "", false), nullptr);
  EXPECT_TRUE(ShownGameMenus().empty());
  EXPECT_FALSE(services->sheetLoaded);
}

TEST_F(NameInputTest, SetEntryNameKeepsWholeTwoByteCharactersWithinSixteenBytes) {
  struct Case {
    std::string text;
    std::string kept;
    int length;
  };
  const std::string ten = sjis("あいうえおかきくけこ");  // 20 bytes
  std::string leadAt16 = sjis("あいうえおかきく");
  leadAt16 += '\x82';  // a lead byte at byte 16, then the end
  const Case cases[] = {
      {ten, sjis("あいうえおかきく"), 8},
      {leadAt16, sjis("あいうえおかきく"), 8},
      {"ab" + sjis("あ") + "c" + sjis("い"), sjis("あい"), 2},  // single-byte characters are left out
      {"", "", 0},
      {sjis("あ") + '\x82', sjis("あ"), 1},  // a cut character
  };
  for (const Case& c : cases) {
    SetEntryName(c.text.c_str());
    EXPECT_EQ(InputNameBuffer(), c.kept);
    EXPECT_EQ(EntryLength(), c.length);
    RestoreEntryName();
    EXPECT_EQ(InputNameBuffer(), c.kept);
  }
  SetEntryName(nullptr);
  EXPECT_EQ(InputNameBuffer(), "");
  EXPECT_EQ(PaddedEntryName(), sjis("＊＊＊＊＊＊＊＊"));
}

}  // namespace
