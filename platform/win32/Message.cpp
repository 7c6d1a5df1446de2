#include "platform/win32/Message.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/win32/Window.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace win32 {
namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  std::chrono::milliseconds interval{0};
  Clock::time_point due;
};

struct Queue {
  std::mutex lock;
  std::condition_variable posted;
  std::deque<MSG> messages;
  std::map<std::pair<HWND, uintptr_t>, Timer> timers;
  EventTranslator translator;
  WindowProcedure procedure;
  // Message-only windows: a heap token gives each a handle no SDL window can share.
  std::map<HWND, std::pair<std::unique_ptr<char>, WindowProcedure>> messageWindows;
  bool sdlStarted = false;
  uint32_t wakeEvent = 0;
  int32_t takenKeyMods = -1;
};

Queue& TheQueue() {
  static Queue queue;
  return queue;
}

bool InRange(const MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (hwnd && msg.hwnd != hwnd) return false;
  if (filterMin == 0 && filterMax == 0) return true;
  return msg.message >= filterMin && msg.message <= filterMax;
}

bool DefaultTranslate(const SDL_Event& event, MSG& msg) {
  if (event.type != SDL_QUIT) return false;
  msg = MSG{nullptr, WM_CLOSE, 0, 0};
  return true;
}

// Moves every waiting SDL event into the queue.
void PumpEvents(Queue& q) {
  if (!q.sdlStarted) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == q.wakeEvent) continue;
    MSG msg;
    EventTranslator translator;
    {
      std::lock_guard<std::mutex> guard(q.lock);
      translator = q.translator;
    }
    bool take = translator ? translator(event, msg) : DefaultTranslate(event, msg);
    if (take) {
      std::lock_guard<std::mutex> guard(q.lock);
      q.messages.push_back(msg);
    }
  }
}

// Like Win32, a due timer only produces its WM_TIMER when nothing else waits.
bool TakeDueTimer(Queue& q, MSG& msg) {
  Clock::time_point now = Clock::now();
  for (auto& [key, timer] : q.timers) {
    if (timer.due > now) continue;
    timer.due = now + timer.interval;
    msg = MSG{key.first, WM_TIMER, key.second, 0};
    return true;
  }
  return false;
}

// Milliseconds until the next timer falls due (-1 with no timer).
int MillisecondsToNextTimer(Queue& q) {
  if (q.timers.empty()) return -1;
  Clock::time_point now = Clock::now();
  Clock::time_point next = Clock::time_point::max();
  for (auto& entry : q.timers) next = std::min(next, entry.second.due);
  if (next <= now) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
}

// ---- the window thread's wait ----

// The wake-up other threads give the window thread's wait: a posted message, a timer set or stopped. An
// eventfd, so that no thread but the window's speaks to the display to wake it.
int WakeFd() {
  static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

void SignalWake() {
  const uint64_t one = 1;
  if (WakeFd() >= 0) (void)!::write(WakeFd(), &one, sizeof one);
}

// The socket of SDL's connection to the X server, or -1 (no window yet, another video driver).
int DisplayFd() {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_Window* window = AnySdlWindow();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display)
    return ConnectionNumber(info.info.x11.display);
#endif
  return -1;
}

// When the display last had something to read.
Clock::time_point g_displaySpoke;

// Sleeps until the display has something to read, another thread wakes the window thread, or `milliseconds`
// pass (negative: no limit). The caller has just pumped SDL's events, which read and flushed the connection.
// A pad's input comes through no descriptor of ours: while one is attached, the wait looks again each frame.
// SDL holds a window's loss of the keyboard back for a moment after the server told it (in case a grab
// gives it back), and tells it only at a later look: after the display spoke, one look follows that moment.
void WaitForWake(int milliseconds) {
  constexpr int kPadLookMs = 16;
  constexpr auto kHeldFocusTime = std::chrono::milliseconds(250);
  auto cap = [&](int most) { milliseconds = milliseconds < 0 ? most : std::min(milliseconds, most); };
  if (SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_NumJoysticks() > 0) cap(kPadLookMs);
  const Clock::time_point now = Clock::now();
  if (now < g_displaySpoke + kHeldFocusTime)
    cap(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(g_displaySpoke + kHeldFocusTime - now).count()));
  pollfd fds[2];
  nfds_t count = 0;
  if (WakeFd() >= 0) fds[count++] = pollfd{WakeFd(), POLLIN, 0};
  if (const int display = DisplayFd(); display >= 0) fds[count++] = pollfd{display, POLLIN, 0};
  if (count == 0) {
    SDL_Delay(static_cast<uint32_t>(milliseconds < 0 ? kPadLookMs : milliseconds));
    return;
  }
  if (::poll(fds, count, milliseconds) <= 0) return;
  for (nfds_t i = 0; i < count; ++i) {
    if (!(fds[i].revents & POLLIN)) continue;
    if (fds[i].fd == WakeFd()) {
      uint64_t drained;
      (void)!::read(WakeFd(), &drained, sizeof drained);
    } else {
      g_displaySpoke = Clock::now();
    }
  }
}

}  // namespace

bool InitMessageQueue() {
  Queue& q = TheQueue();
  if (q.sdlStarted) return true;
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
  uint32_t wake = SDL_RegisterEvents(1);
  std::lock_guard<std::mutex> guard(q.lock);
  q.wakeEvent = wake;
  q.sdlStarted = true;
  return true;
}

void SetEventTranslator(EventTranslator translator) {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> guard(q.lock);
  q.translator = std::move(translator);
}

void SetWindowProcedure(WindowProcedure procedure) {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> guard(q.lock);
  q.procedure = std::move(procedure);
}

int32_t TakenKeyMods() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> guard(q.lock);
  return q.takenKeyMods;
}

bool PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
  Queue& q = TheQueue();
  PumpEvents(q);
  std::lock_guard<std::mutex> guard(q.lock);
  for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
    if (!InRange(*it, hwnd, filterMin, filterMax)) continue;
    if (msg) *msg = *it;
    if (remove & PM_REMOVE) {
      if (it->keyMods >= 0) q.takenKeyMods = it->keyMods;
      q.messages.erase(it);
    }
    return true;
  }
  MSG timerMsg;
  if (!InRange(MSG{hwnd, WM_TIMER, 0, 0}, hwnd, filterMin, filterMax)) return false;
  if (!TakeDueTimer(q, timerMsg)) return false;
  if (msg) *msg = timerMsg;
  // Not removed: put it in the queue so the next look finds the same message.
  if (!(remove & PM_REMOVE)) q.messages.push_back(timerMsg);
  return true;
}

int GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) return -1;
  Queue& q = TheQueue();
  for (;;) {
    if (PeekMessage(msg, hwnd, filterMin, filterMax, PM_REMOVE)) return msg->message == WM_QUIT ? 0 : 1;
    int timeout;
    {
      std::lock_guard<std::mutex> guard(q.lock);
      timeout = MillisecondsToNextTimer(q);
    }
    if (q.sdlStarted) {
      // Until an event, a posted message, a timer set meanwhile or the next timer's time; the next look
      // takes whichever it was.
      if (!SDL_PollEvent(nullptr)) WaitForWake(timeout);
    } else {
      std::unique_lock<std::mutex> guard(q.lock);
      auto ready = [&] { return !q.messages.empty(); };
      if (timeout < 0)
        q.posted.wait(guard, ready);
      else
        q.posted.wait_for(guard, std::chrono::milliseconds(timeout), ready);
    }
  }
}

bool WaitForEvent(SDL_Event* event, int milliseconds) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
  for (;;) {
    if (SDL_PollEvent(event)) return true;
    if (milliseconds < 0) {
      WaitForWake(-1);
      continue;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    WaitForWake(static_cast<int>(left));
  }
}

bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Queue& q = TheQueue();
  uint32_t wake;
  {
    std::lock_guard<std::mutex> guard(q.lock);
    q.messages.push_back(MSG{hwnd, message, wParam, lParam});
    wake = q.sdlStarted ? q.wakeEvent : 0;
  }
  q.posted.notify_all();
  if (wake) {
    SDL_Event event{};
    event.type = wake;
    SDL_PushEvent(&event);
    // After the event is queued: the waiter that wakes finds it.
    SignalWake();
  }
  return true;
}

void PostQuitMessage(int exitCode) { PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }

bool TranslateMessage(const MSG*) { return false; }

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowProcedure procedure;
  {
    Queue& q = TheQueue();
    std::lock_guard<std::mutex> guard(q.lock);
    auto it = hwnd ? q.messageWindows.find(hwnd) : q.messageWindows.end();
    procedure = it != q.messageWindows.end() ? it->second.second : q.procedure;
  }
  // Called without the queue lock: a procedure may post, send or set timers.
  return procedure ? procedure(hwnd, message, wParam, lParam) : 0;
}

HWND CreateMessageWindow(WindowProcedure procedure) {
  if (!procedure) return nullptr;
  Queue& q = TheQueue();
  auto token = std::make_unique<char>();
  HWND window = reinterpret_cast<HWND>(token.get());
  {
    std::lock_guard<std::mutex> guard(q.lock);
    q.messageWindows[window] = {std::move(token), procedure};
  }
  if (procedure(window, WM_CREATE, 0, 0) == -1) {
    std::lock_guard<std::mutex> guard(q.lock);
    q.messageWindows.erase(window);
    return nullptr;
  }
  return window;
}

bool DestroyMessageWindow(HWND window) {
  Queue& q = TheQueue();
  {
    std::lock_guard<std::mutex> guard(q.lock);
    if (!window || !q.messageWindows.count(window)) return false;
  }
  SendMessage(window, WM_DESTROY, 0, 0);
  std::lock_guard<std::mutex> guard(q.lock);
  q.messageWindows.erase(window);
  std::erase_if(q.messages, [&](const MSG& m) { return m.hwnd == window; });
  std::erase_if(q.timers, [&](const auto& entry) { return entry.first.first == window; });
  return true;
}

uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT elapseMs) {
  // As in Win32, a shorter interval is raised to 10 ms; a timer due at every
  // look would otherwise keep the loop from ever reaching a frame.
  constexpr UINT kMinimumElapseMs = 10;
  elapseMs = std::max(elapseMs, kMinimumElapseMs);
  Queue& q = TheQueue();
  {
    std::lock_guard<std::mutex> guard(q.lock);
    Timer& timer = q.timers[{hwnd, id}];
    timer.interval = std::chrono::milliseconds(elapseMs);
    timer.due = Clock::now() + timer.interval;
  }
  q.posted.notify_all();
  // A wait already under way learns of the nearer time.
  SignalWake();
  return id;
}

bool KillTimer(HWND hwnd, uintptr_t id) {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> guard(q.lock);
  bool found = q.timers.erase({hwnd, id}) > 0;
  // A WM_TIMER already waiting for it goes too, as in Win32.
  std::erase_if(q.messages, [&](const MSG& m) { return m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == id; });
  return found;
}

void ResetMessageQueue() {
  Queue& q = TheQueue();
  if (q.sdlStarted) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
  }
  std::lock_guard<std::mutex> guard(q.lock);
  q.messages.clear();
  q.timers.clear();
  q.takenKeyMods = -1;
}

}  // namespace win32
