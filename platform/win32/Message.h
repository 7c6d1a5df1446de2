#pragma once
// The window thread's message queue, shaped like the Win32 calls the program
// makes (PeekMessage, GetMessage, PostMessage, timers), over SDL2's event
// queue: SDL events are turned into messages by a translator that the window
// code installs, our own posted messages wake a blocked GetMessage through a
// user event, and timers post WM_TIMER when they fall due.

#include <cstdint>
#include <functional>

union SDL_Event;

namespace win32 {

/// A window handle; opaque to everything but the window code.
using HWND = struct HWND__*;
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

/// Window messages the loop itself knows.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
/// Virtual key of Enter.
constexpr WPARAM VK_RETURN = 0x0D;

/// One message.
struct MSG {
  HWND hwnd = nullptr;
  UINT message = WM_NULL;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  /// For a message made from a key: the modifier keys (SDL's KMOD bits) held when the key changed,
  /// which GetKeyState answers from once the program has taken the message; -1 for any other.
  int32_t keyMods = -1;
};

/// PeekMessage's remove flags.
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

/// Turns one SDL event into a message; false when the event means nothing to the program.
using EventTranslator = std::function<bool(const SDL_Event& event, MSG& msg)>;
/// Receives every dispatched message: the window procedure.
using WindowProcedure = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

/// Starts SDL's event subsystem once; false when SDL cannot start it.
bool InitMessageQueue();
/// Waits up to `milliseconds` (negative: until one comes) for an SDL event, taken into `event` (null: only
/// looked at); false when none came.
/// Every wait of the program goes through here: SDL's own wait is woken by other threads through an X event
/// sent to its newest window (a box closing just then leaves that request refused by the display), and with
/// pads started it looks every millisecond. This one sleeps on the display's connection and a wake-up that
/// other threads signal without the display (a posted message, a timer set), so only the thread that owns the
/// windows makes requests about them.
bool WaitForEvent(SDL_Event* event, int milliseconds);
/// Installs the SDL event translator (none: SDL_QUIT becomes WM_CLOSE, everything else is dropped).
void SetEventTranslator(EventTranslator translator);
/// Installs the procedure that DispatchMessage calls.
void SetWindowProcedure(WindowProcedure procedure);

/// The modifier keys of the last key message taken out of the queue (as GetKeyState reads keys at the
/// message being handled, not at the moment it is handled); -1 before any.
int32_t TakenKeyMods();
/// True when a message is waiting; with PM_REMOVE it is taken out into msg.
bool PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
/// Waits for the next message: 0 for WM_QUIT, -1 on an error, otherwise a positive value.
int GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
/// Queues a message for the window thread; safe from any thread.
bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
/// Queues WM_QUIT with the exit code.
void PostQuitMessage(int exitCode);
/// Nothing to translate here: character messages come from the translator.
bool TranslateMessage(const MSG* msg);
/// Hands the message to the window procedure; 0 without one.
LRESULT DispatchMessage(const MSG* msg);

/// Starts or restarts a timer that posts WM_TIMER with the id every `elapseMs` (at least 10 ms).
uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT elapseMs);
/// Stops a timer; false when there was none.
bool KillTimer(HWND hwnd, uintptr_t id);

/// Makes a window without a screen surface whose messages, posted or sent,
/// go to its own procedure (Win32's message-only window). The procedure gets
/// WM_CREATE first; answering -1 refuses the creation and the result is null.
HWND CreateMessageWindow(WindowProcedure procedure);
/// Sends WM_DESTROY to a message-only window, then forgets it with its waiting
/// messages and timers; false for a handle that is not one.
bool DestroyMessageWindow(HWND window);
/// Calls the window's procedure at once on this thread (the window thread)
/// and returns its answer: a message-only window's own, else the installed one.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

/// Empties the queue and the timers (tests and shut-down).
void ResetMessageQueue();

}  // namespace win32
