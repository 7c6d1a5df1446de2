// Endings from outside: the display's loss runs the program's handler and
// ends with its own code, and a hang-up reaches SDL's termination handler; each
// in a fresh process, since the ending is the end of the process.

#include "platform/win32/Ending.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/win32/Message.h"
#include "tests/testkit/ChildProcess.h"

// Xlib last: its macros would clash with the names above.
#include <X11/Xlib.h>

extern char** environ;

namespace {

/// Runs `body` in a fresh process (the test again, given `task`); its exit code, -1 when a signal ended it,
/// -2 when it could not be run or outlived its limit. `output` gets what it wrote.
int ExitCodeOf(const std::string& task, const std::function<void()>& body, std::string* output = nullptr,
               std::chrono::seconds limit = std::chrono::seconds(10)) {
  if (const auto mine = testkit::ChildTask()) {
    if (*mine == task) {
      body();
      ::_exit(99);
    }
    return -2;
  }
  const testkit::ChildEnd end = testkit::RunChild(task, limit);
  if (output) *output = end.output;
  if (end.timedOut) return -2;
  return WIFEXITED(end.status) ? WEXITSTATUS(end.status) : WIFSIGNALED(end.status) ? -1 : -2;
}

TEST(Ending, TheLostDisplayRunsTheHandlerOnceAndEndsWithItsOwnCode) {
  std::string output;
  const int code = ExitCodeOf(
      "lost",
      [] {
        win32::SetDisplayLostHandler([] { (void)!::write(STDOUT_FILENO, "[handler]", 9); });
        win32::EndForLostDisplay();
      },
      &output);
  EXPECT_EQ(code, win32::kDisplayLostExitCode);
  const size_t first = output.find("[handler]");
  EXPECT_NE(first, std::string::npos) << "the handler ran: " << output;
  EXPECT_EQ(output.find("[handler]", first + 1), std::string::npos) << "the handler ran once: " << output;
}

TEST(Ending, WithoutAHandlerTheLostDisplayStillEndsTheProgram) {
  EXPECT_EQ(ExitCodeOf("lost",
                       [] {
                         win32::SetDisplayLostHandler(nullptr);
                         win32::EndForLostDisplay();
                       }),
            win32::kDisplayLostExitCode);
}

// SDL's termination handler is stood in for by one that ends with 42.
TEST(Ending, AHangUpReachesTheTerminationHandler) {
  const auto hangUp = [](bool termHandled) {
    return ExitCodeOf(termHandled ? "handled" : "default", [termHandled] {
      signal(SIGHUP, SIG_DFL);
      if (termHandled) signal(SIGTERM, [](int) { ::_exit(42); });
      win32::WatchOutsideEndings();
      raise(SIGHUP);
      ::pause();
    });
  };
  EXPECT_EQ(hangUp(true), 42);
  // Without a termination handler the hang-up keeps its own default.
  EXPECT_EQ(hangUp(false), -1);
}

// An X server of the child's own, started on a display it picks and ended with the child; SDL's video
// is started on it with the display's watcher.
class OwnDisplay {
 public:
  OwnDisplay() {
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    int pipe[2];
    if (::pipe(pipe) != 0) return;
    const std::string fd = std::to_string(pipe[1]);
    const char* args[] = {"Xvfb",    "-displayfd", fd.c_str(), "-nolisten", "tcp",
                          "-screen", "0",          "64x64x24", nullptr};
    if (::posix_spawnp(&server_, "Xvfb", nullptr, nullptr, const_cast<char**>(args), environ) != 0) {
      why_ = "Xvfb could not be started";
      return;
    }
    ::close(pipe[1]);
    // The server writes the number of the display it took once it listens; a server that never does
    // (stuck, or starved on a busy machine) fails the child within its limit, with the reason, rather than
    // leaving it waiting until the test's own limit kills it silently.
    const std::string number = ReadDisplayNumber(pipe[0]);
    ::close(pipe[0]);
    if (number.empty()) return;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      why_ = SDL_GetError();
      return;
    }
    win32::WatchOutsideEndings();
    ready_ = true;
  }
  ~OwnDisplay() {
    if (ready_) SDL_Quit();
    if (server_ <= 0) return;
    ::kill(server_, SIGTERM);
    ::waitpid(server_, nullptr, 0);
  }
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;
  bool Ready() const { return ready_; }
  /// Why the display is not ready.
  const std::string& Why() const { return why_; }

  /// How long the server may take to listen: well inside the child's limit (`kOwnDisplayChildLimit`).
  static constexpr std::chrono::seconds kServerStartLimit{20};

 private:
  /// The display number the server writes to `fd`, or empty (with `why_`) when it ends or the limit passes.
  std::string ReadDisplayNumber(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kServerStartLimit;
    std::string number;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        why_ = "the X server did not listen within " + std::to_string(kServerStartLimit.count()) + " s";
        return {};
      }
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, int(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      char c = 0;
      if (ready <= 0 || ::read(fd, &c, 1) != 1) {
        if (ready != 0) {
          why_ = "the X server ended before it listened";
          return {};
        }
        continue;  // the limit is checked above
      }
      if (c == '\n') {
        if (number.empty()) why_ = "the X server wrote no display number";
        return number;
      }
      number += c;
    }
  }

  pid_t server_ = -1;
  bool ready_ = false;
  std::string why_;
};

/// The limit of a child that starts its own X server: the server's start and what the child does on it.
constexpr std::chrono::seconds kOwnDisplayChildLimit{40};

// The X connection under an SDL window.
Display* ConnectionOf(SDL_Window* window, ::Window* xwindow = nullptr) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return nullptr;
  if (xwindow) *xwindow = info.info.x11.window;
  return info.info.x11.display;
}

// A request the display refuses does not end the program: here an event sent to a window that does not
// exist, on the connection SDL's window uses (Xlib's own handler would print the error and end the child
// by exit()).
TEST(Ending, ARequestTheDisplayRefusesIsToldAndTheProgramGoesOn) {
  std::string output;
  const int code = ExitCodeOf(
      "refused",
      [] {
        OwnDisplay own;
        ASSERT_TRUE(own.Ready()) << own.Why();
        SDL_Window* window = SDL_CreateWindow("refused", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        ::Window xwindow = 0;
        Display* display = ConnectionOf(window, &xwindow);
        ASSERT_NE(display, nullptr) << SDL_GetError();
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.format = 32;
        event.xclient.window = xwindow;
        XSendEvent(display, static_cast<::Window>(0x1fffff0), False, 0, &event);
        XSync(display, False);
        (void)!::write(STDOUT_FILENO, "[alive]", 7);
        SDL_DestroyWindow(window);
      },
      &output, kOwnDisplayChildLimit);
  EXPECT_EQ(code, 99) << output;
  EXPECT_NE(output.find("x11: the display refused a request (request 25.0, error 3, resource 0x1fffff0); "
                        "the game goes on."),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("[alive]"), std::string::npos) << output;
}

// Boxes open and close over the window while another thread posts messages to the loop (as a login or a
// download ends): nothing is sent to a box's window from elsewhere, so the display refuses nothing once it
// has gone. Each box waits once for an event and closes at once, the moment a wake-up aimed at it would
// arrive too late.
TEST(Ending, BoxesClosingUnderPostedMessagesLeaveNoRequestAboutThem) {
  std::string output;
  const int code = ExitCodeOf(
      "boxes",
      [] {
        OwnDisplay own;
        ASSERT_TRUE(own.Ready()) << own.Why();
        ASSERT_TRUE(win32::InitMessageQueue());
        SDL_Window* window = SDL_CreateWindow("main", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        std::atomic<bool> stop{false};
        std::thread poster([&stop] {
          while (!stop) {
            win32::PostMessage(nullptr, win32::WM_USER, 0, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
          }
        });
        for (int i = 0; i < 2000; ++i) {
          SDL_Window* box = SDL_CreateWindow("box", 0, 0, 8, 8, SDL_WINDOW_HIDDEN);
          SDL_Event event;
          win32::WaitForEvent(&event, 1);
          SDL_DestroyWindow(box);
          // A few of what came meanwhile are taken, as the loop would; the poster never lets the queues empty.
          win32::MSG msg;
          for (int taken = 0; taken < 8; ++taken) {
            SDL_PollEvent(&event);
            win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE);
          }
        }
        stop = true;
        poster.join();
        // Every request made so far has its answer.
        XSync(ConnectionOf(window), False);
        SDL_PumpEvents();
        (void)!::write(STDOUT_FILENO, "[alive]", 7);
        SDL_DestroyWindow(window);
      },
      // Some 4 s on an idle machine, and several times that on a busy one.
      &output, std::chrono::seconds(120));
  EXPECT_EQ(code, 99) << output;
  EXPECT_NE(output.find("[alive]"), std::string::npos) << output;
  EXPECT_EQ(output.find("refused a request"), std::string::npos) << output;
}

}  // namespace
