// The movie seam of the frame step, the routing of message 1115, the
// adventure layer's callback, on a generated clip (the skip keys are the
// story's: tests/adv/movie_stop_test.cpp).

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/FrameStep.h"
#include "app/MainWindow.h"
#include "app/MovieServices.h"
#include "tests/app/FrameFakes.h"
#include "tests/testkit/MovieWriter.h"
#include "tests/testkit/Sandbox.h"

namespace {

class MovieServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(win32::InitMessageQueue());
    // Movie events travel through the same queue, so leftovers from an earlier test are drained
    // before they can be taken for this clip's.
    win32::MSG msg;
    while (win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE)) {
    }
    ResetFrameServices();
    ResetFrameState();
    SetMovieWindow(nullptr);
    path_ = (testkit::MakeTempFolder("movie") / "clip.mkv").string();
    testkit::MovieClip clip;
    // Five frames keep the clip short, so its end comes long before the ten-second deadlines used
    // below.
    clip.frames = 5;
    ASSERT_TRUE(testkit::WriteMovie(path_, clip));
  }
  void TearDown() override {
    // Closing comes before the services are reset, while the ones the movie was started with are
    // still in place. It also runs after tests whose movie has already closed.
    CloseMovie();
    ResetFrameServices();
    ResetFrameState();
  }
  std::string path_;
};

TEST_F(MovieServicesTest, AStartedMovieEndsThroughMessage1115AndTheCallbackClosesIt) {
  // The counter is shared with the dialog box, so the test can still read it whatever becomes of
  // the box in the frame services.
  auto pulses = std::make_shared<int>(0);
  struct CountingDialogBox : FrameDialogBox {
    explicit CountingDialogBox(std::shared_ptr<int> n) : count(std::move(n)) {}
    void Pulse(bool) override { ++*count; }
    std::shared_ptr<int> count;
  };
  GetFrameServices().dialogBox = std::make_shared<CountingDialogBox>(pulses);
  DSMovieFrame seam;
  // The same seam object answers false, true and then false again: it follows the movie's current
  // state and needs no telling of a start or a close.
  EXPECT_FALSE(seam.Playing());
  ASSERT_EQ(StartMovie(path_.c_str(), -1000), S_OK);
  EXPECT_TRUE(seam.Playing());
  long volume = 0;
  GetMoviePlayer()->Graph->get_Volume(&volume);
  EXPECT_EQ(volume, -1000);
  bool seen = false;
  // The deadline turns an end that never arrives into a failed expectation instead of a hang.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (IsMoviePlaying() && std::chrono::steady_clock::now() < deadline) {
    win32::MSG msg;
    while (win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE)) {
      if (msg.message == kMovieEventMessage) {
        seen = true;
        // Playing on its own does not close the movie; the loop ends because handling this message
        // does. Other messages are taken off the queue and dropped.
        HandleMovieMessage(msg.hwnd);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(seen);
  EXPECT_FALSE(seam.Playing());
  EXPECT_EQ(GetMoviePlayer(), nullptr);  // closed by the callback
  // One pulse in the whole run from start to close.
  EXPECT_EQ(*pulses, 1);
  EXPECT_EQ(HandleMovieMessage(nullptr), S_OK);  // no player: nothing to do
}

TEST_F(MovieServicesTest, TheFrameStepDrawsAPlayingMovieInsteadOfTheScene) {
  apptest::FakeFrame fake;
  fake.Install();
  // Only the movie service is the real one. The other services stay fakes, and their trace tells
  // which drawing steps a frame took.
  GetFrameServices().movie = std::make_shared<DSMovieFrame>();
  ASSERT_EQ(StartMovie(path_.c_str(), 0), S_OK);
  fake.clock->now = 1.0;
  FrameStep(1);
  EXPECT_NE(std::find(fake.trace.begin(), fake.trace.end(), "present"), fake.trace.end());
  // A frame with a movie is still presented, but the scene's overlay step is missing from the
  // trace.
  EXPECT_EQ(std::find(fake.trace.begin(), fake.trace.end(), "overlay states"), fake.trace.end());
  CloseMovie();
  // Without clearing, the search below could match entries from the first frame.
  fake.trace.clear();
  fake.clock->now = 1.1;
  FrameStep(1);
  EXPECT_NE(std::find(fake.trace.begin(), fake.trace.end(), "overlay states"), fake.trace.end());
}

// The window procedure hands message 1115 to the playing movie, which ends itself at its close.
TEST_F(MovieServicesTest, TheWindowProcedureRoutesMessage1115ToThePlayingMovie) {
  GetFrameServices().movie = std::make_shared<DSMovieFrame>();
  ASSERT_EQ(StartMovie(path_.c_str(), 0), S_OK);
  int routed = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (IsMoviePlaying() && std::chrono::steady_clock::now() < deadline) {
    win32::MSG msg;
    while (win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE)) {
      if (msg.message != kMovieEventMessage) continue;
      ++routed;
      MainWindowProc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The number of event messages a clip produces is not fixed here; at least one must have passed
  // through the window procedure for the movie to have ended by it.
  EXPECT_GT(routed, 0);
  EXPECT_FALSE(IsMoviePlaying());
  EXPECT_EQ(GetMoviePlayer(), nullptr);
}

TEST_F(MovieServicesTest, AMovieThatCannotOpenIsNotStarted) {
  // Nothing was written under this name, so opening fails; the error comes back as the result and
  // no movie counts as playing.
  EXPECT_TRUE(FAILED(StartMovie((path_ + ".absent").c_str(), 0)));
  EXPECT_FALSE(IsMoviePlaying());
}

}  // namespace
