// A key or click made while a box runs its own loop is the box's, whichever window the server gave it to: the
// game below never reads it, so the Return that answers a box is not the game's press too once the box is
// gone. A release passes (a key held into the box is let go), and the presses after the box are the game's.
// The real box, answered through SDL's queue as its window shows.

#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <vector>

#include "platform/win32/DialogWindow.h"
#include "platform/win32/Message.h"
#include "platform/win32/Shell.h"
#include "platform/win32/Window.h"
#include "tests/platform/win32/PushReturn.h"

using namespace win32;

namespace {

// Who each press and release was for, as the events were queued.
struct Owners {
  int boxPresses = 0, gamePresses = 0, gameReleases = 0;
};

int Record(void* data, SDL_Event* event) {
  auto* owners = static_cast<Owners*>(data);
  switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_MOUSEBUTTONDOWN:
      ++(BoxTakesEvent(*event) ? owners->boxPresses : owners->gamePresses);
      break;
    case SDL_KEYUP:
      if (!BoxTakesEvent(*event)) ++owners->gameReleases;
      break;
    default:
      break;
  }
  return 1;
}

int AnswerAsItShows(void*, SDL_Event* event) {
  if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_SHOWN) win32_test::PushReturn();
  return 1;
}

TEST(BoxInput, APressWhileABoxRunsIsTheBoxsAndNeverTheGames) {
  ASSERT_TRUE(InitVideo()) << LastVideoError();
  ASSERT_TRUE(InitMessageQueue());
  Owners owners;
  SDL_AddEventWatch(Record, &owners);
  SDL_AddEventWatch(AnswerAsItShows, nullptr);
  const std::vector<BoxButton> ok = {{IDOK, "OK"}};
  const int answer = ButtonBox(nullptr, "saved", "caption", ok, IDOK);
  SDL_DelEventWatch(AnswerAsItShows, nullptr);
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(owners.boxPresses, 1) << "the Return that answered the box";
  EXPECT_EQ(owners.gamePresses, 0) << "the Return that answered the box reached the game";
  EXPECT_EQ(owners.gameReleases, 1) << "a release passes to the game";

  win32_test::PushReturn();
  SDL_DelEventWatch(Record, &owners);
  EXPECT_EQ(owners.gamePresses, 1) << "the press after the box is the game's";
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

}  // namespace
