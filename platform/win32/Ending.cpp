#include "platform/win32/Ending.h"

#include <SDL2/SDL.h>
#include <signal.h>
#include <unistd.h>

// Xlib stays in this file: its macros (None, Bool, Status, Window...) would clash with the layer's names.
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace win32 {
namespace {

std::atomic<DisplayLostHandler> g_displayLost{nullptr};
std::atomic<bool> g_ending{false};

// Xlib calls this when the server's connection breaks (the server ended, or the session logged out). It
// must not return: Xlib would end the program by exit().
int OnConnectionLost(Display*) { EndForLostDisplay(); }

// Xlib calls this when the server refused a request. Xlib's own handler would end the program by exit(): a
// request about a window that went away while it was on its way (one a window manager closed, say) must not
// end the game. Our own windows get no requests from other threads (see WaitForEvent), so a line here is a
// fault worth reading. The refusal is told and play goes on. No request may be made here.
int OnRequestRefused(Display*, XErrorEvent* error) {
  char line[160];
  const int n = std::snprintf(line, sizeof line,
                              "x11: the display refused a request (request %u.%u, error %u, resource 0x%lx); "
                              "the game goes on.\n",
                              unsigned(error->request_code), unsigned(error->minor_code),
                              unsigned(error->error_code), static_cast<unsigned long>(error->resourceid));
  if (n > 0) (void)!::write(STDERR_FILENO, line, std::min(size_t(n), sizeof line - 1));
  return 0;
}

// SDL turns SIGTERM (and SIGINT) into SDL_QUIT with a handler of its own, which ignores other signals: a
// hang-up is passed on to it as SIGTERM, so both reach the window (and any dialog open over it) the same way.
void PassHangUpOn(int) { raise(SIGTERM); }

void HangUpAsTermination() {
  struct sigaction term {};
  if (sigaction(SIGTERM, nullptr, &term) != 0) return;
  if (term.sa_handler == SIG_DFL || term.sa_handler == SIG_IGN) return;  // SDL's own handlers are off
  struct sigaction hup {};
  if (sigaction(SIGHUP, nullptr, &hup) != 0 || hup.sa_handler != SIG_DFL) return;  // someone else's choice
  hup.sa_handler = PassHangUpOn;
  sigemptyset(&hup.sa_mask);
  hup.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &hup, nullptr);
}

}  // namespace

void SetDisplayLostHandler(DisplayLostHandler handler) { g_displayLost = handler; }

void WatchOutsideEndings() {
  HangUpAsTermination();
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) {
    XSetIOErrorHandler(OnConnectionLost);
    XSetErrorHandler(OnRequestRefused);
  }
}

void EndForLostDisplay() {
  // A second loss found while the handler runs (another thread's call) waits for the first to end it.
  if (g_ending.exchange(true)) {
    for (;;) pause();
  }
  if (DisplayLostHandler handler = g_displayLost.load()) handler();
  _exit(kDisplayLostExitCode);
}

}  // namespace win32
