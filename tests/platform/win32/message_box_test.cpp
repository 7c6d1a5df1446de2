// A box's window takes the size of its text: a short text a small box, a long line a wider one, many lines a
// taller one, within bounds (a text beyond them scrolls). The real box, answered through SDL's queue as its
// window shows.

#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "platform/win32/CodePage.h"
#include "platform/win32/Message.h"
#include "platform/win32/Shell.h"
#include "platform/win32/Window.h"
#include "tests/platform/win32/PushReturn.h"

using namespace win32;

namespace {

struct ShownBox {
  int width = 0, height = 0;
  int shown = 0;
};

// As a box's window shows: its size is noted, and Return answers it.
int AnswerAsItShows(void* data, SDL_Event* event) {
  if (event->type != SDL_WINDOWEVENT || event->window.event != SDL_WINDOWEVENT_SHOWN) return 1;
  auto* box = static_cast<ShownBox*>(data);
  if (SDL_Window* window = SDL_GetWindowFromID(event->window.windowID))
    SDL_GetWindowSize(window, &box->width, &box->height);
  ++box->shown;
  win32_test::PushReturn();
  return 1;
}

ShownBox Show(const std::string& utf8, const std::vector<BoxButton>& buttons) {
  ShownBox box;
  SDL_AddEventWatch(AnswerAsItShows, &box);
  const int answer = ButtonBox(nullptr, Utf8ToAnsi(utf8).c_str(), "caption", buttons, buttons.front().id);
  SDL_DelEventWatch(AnswerAsItShows, &box);
  EXPECT_EQ(answer, buttons.front().id);
  return box;
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(MessageBoxSize, TheBoxFitsItsTextWithinBounds) {
  ASSERT_TRUE(InitVideo()) << LastVideoError();
  ASSERT_TRUE(InitMessageQueue());
  SDL_Rect screen{0, 0, 0, 0};
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &screen), 0) << SDL_GetError();
  const int mostWidth = std::min(800, screen.w * 9 / 10), mostHeight = std::min(600, screen.h * 9 / 10);
  const std::vector<BoxButton> ok = {{IDOK, "OK"}};
  const std::vector<BoxButton> twoLong = {{1, Utf8ToAnsi("解像度を切り替えずに、ゲームを再開")},
                                          {2, Utf8ToAnsi("ゲームを終了")}};

  const ShownBox small = Show("保存しました。", ok);
  const ShownBox wide = Show(Repeat("とても長い一行の知らせ", 8), ok);
  const ShownBox tall = Show(Repeat("一行\r\n", 12), ok);
  const ShownBox buttons = Show("短い", twoLong);
  const ShownBox huge = Show(Repeat(Repeat("果てしない", 30) + "\r\n", 80), ok);
  for (const ShownBox* box : {&small, &wide, &tall, &buttons, &huge}) {
    EXPECT_EQ(box->shown, 1);
    EXPECT_GE(box->width, 320);
    EXPECT_GE(box->height, 120);
    EXPECT_LE(box->width, mostWidth);
    EXPECT_LE(box->height, mostHeight);
  }
  // A short text: the smallest box, far below the old fixed 640 x 400.
  EXPECT_EQ(small.width, 320);
  EXPECT_LT(small.height, 200);
  // A long line widens the box, lines lengthen it; each only as far as it needs.
  EXPECT_GT(wide.width, small.width);
  EXPECT_GT(tall.height, small.height + 12 * 10);
  EXPECT_EQ(tall.width, small.width);
  // Long button labels widen the box so that each is read whole.
  EXPECT_GT(buttons.width, small.width);
  // Beyond the bounds the box stops growing (its text scrolls).
  EXPECT_EQ(huge.width, mostWidth);
  EXPECT_EQ(huge.height, mostHeight);
}

TEST(MessageBoxSize, ABrokenLineIsSharedOutEvenly) {
  ASSERT_TRUE(InitVideo()) << LastVideoError();
  ASSERT_TRUE(InitMessageQueue());
  const std::vector<BoxButton> ok = {{IDOK, "OK"}};
  // Sixty characters pass the widest box; broken where the width ends, the last line would hold a few of
  // them ("い。" alone, as a notice once showed). Shared out, each line holds about thirty.
  const ShownBox half = Show(Repeat("あ", 30), ok);
  const ShownBox broken = Show(Repeat("あ", 58) + "い。", ok);
  const ShownBox twoLines = Show(Repeat("あ", 30) + "\r\n" + Repeat("あ", 30), ok);
  EXPECT_LE(broken.width, half.width + 16);
  EXPECT_EQ(broken.height, twoLines.height) << "as many lines as the text needs, no more";
}

}  // namespace

// A quit asked while a box is open (SIGTERM, the window manager's close of the program) answers the box and
// still reaches the program's own loop, which ends the game.
int QuitAsItShows(void* data, SDL_Event* event) {
  if (event->type != SDL_WINDOWEVENT || event->window.event != SDL_WINDOWEVENT_SHOWN) return 1;
  ++*static_cast<int*>(data);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  return 1;
}

TEST(MessageBoxQuit, AQuitTakenByAnOpenBoxIsPassedOnToTheProgram) {
  ASSERT_TRUE(InitVideo()) << LastVideoError();
  ASSERT_TRUE(InitMessageQueue());
  SDL_FlushEvent(SDL_QUIT);
  int shown = 0;
  SDL_AddEventWatch(QuitAsItShows, &shown);
  const std::vector<BoxButton> question = {{IDYES, "Yes"}, {IDNO, "No"}};
  ButtonBox(nullptr, "quit?", "caption", question, IDYES);
  SDL_DelEventWatch(QuitAsItShows, &shown);
  ASSERT_EQ(shown, 1);
  SDL_PumpEvents();
  EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 1) << "the game would not end";
  SDL_FlushEvent(SDL_QUIT);
}
