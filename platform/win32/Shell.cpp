#include "platform/win32/Shell.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/win32/CodePage.h"
#include "platform/win32/DialogWindow.h"
#include "platform/win32/Window.h"

extern char** environ;

namespace win32 {

namespace {

SDL_Window* OwnerWindow(HWND owner) { return owner ? GetSdlWindow(owner) : nullptr; }

// Win32 buttons carry "&" mnemonics; SDL shows text as it is.
std::string ButtonText(const std::string& cp932) {
  std::string out;
  for (char c : cp932)
    if (c != '&') out.push_back(c);
  return AnsiToUtf8(out);
}

int g_lockFd = -1;

}  // namespace

int MessageBox(HWND owner, const char* text, const char* caption, unsigned type) {
  std::vector<BoxButton> buttons;
  int escape = IDOK;
  if ((type & 0xF) == MB_YESNO) {
    buttons = {{IDYES, "はい"}, {IDNO, "いいえ"}};
    buttons[0].text = Utf8ToAnsi(buttons[0].text);
    buttons[1].text = Utf8ToAnsi(buttons[1].text);
    if (type & MB_DEFBUTTON2) std::swap(buttons[0], buttons[1]);
    escape = IDNO;
  } else {
    buttons = {{IDOK, "OK"}};
  }
  return ButtonBox(owner, text, caption, buttons, escape);
}

int ButtonBox(HWND owner, const char* text, const char* caption, const std::vector<BoxButton>& buttons,
              int escapeId) {
  if (!StartVideoSubsystem()) return escapeId;
  // A window of its own drawn with Dear ImGui, which shows the Japanese texts
  // (the system's message box is the fallback). Modal: it takes every event
  // until a button is pressed.
  int answer = ShowDialogWindow(caption ? caption : "", text ? text : "", buttons, escapeId, owner);
  if (answer >= 0) return answer;
  std::vector<std::string> texts;
  texts.reserve(buttons.size());
  for (const BoxButton& b : buttons) texts.push_back(ButtonText(b.text));
  std::vector<SDL_MessageBoxButtonData> data;
  for (size_t i = 0; i < buttons.size(); ++i) {
    SDL_MessageBoxButtonData d{};
    d.buttonid = buttons[i].id;
    d.text = texts[i].c_str();
    if (i == 0) d.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (buttons[i].id == escapeId) d.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data.push_back(d);
  }
  std::string title = AnsiToUtf8(caption ? caption : "");
  std::string message = AnsiToUtf8(text ? text : "");
  SDL_MessageBoxData box{};
  box.flags = SDL_MESSAGEBOX_INFORMATION;
  box.window = OwnerWindow(owner);
  box.title = title.c_str();
  box.message = message.c_str();
  box.numbuttons = static_cast<int>(data.size());
  box.buttons = data.data();
  // The system's box is no window of SDL's: the keyboard goes back to the owner, else to the window that had it.
  SDL_Window* keyboard = box.window ? box.window : GetKeyboardWindow();
  const uint32_t returnTo = keyboard ? SDL_GetWindowID(keyboard) : 0;
  int pressed = -1;
  const int shown = SDL_ShowMessageBox(&box, &pressed);
  ReturnKeyboard(returnTo);
  if (shown != 0 || pressed < 0) return escapeId;
  return pressed;
}

std::string FileUrlPath(std::string_view url) {
  constexpr std::string_view kScheme = "file://";
  if (!url.starts_with(kScheme)) return {};
  std::string_view rest = url.substr(kScheme.size());
  // The query and the fragment belong to the page, not to the file's name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  // Only the local host: "file:///path" or "file://localhost/path".
  if (rest.starts_with("localhost/")) rest.remove_prefix(9);
  if (!rest.starts_with("/")) return {};
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      auto digit = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
      };
      int hi = i + 2 < rest.size() ? digit(rest[i + 1]) : -1;
      int lo = hi >= 0 ? digit(rest[i + 2]) : -1;
      if (lo < 0) return {};
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // A NUL would cut the name the system sees from the one checked.
    if (c == '\0') return {};
    path.push_back(c);
  }
  return path;
}

bool ShellOpen(const std::string& target) {
  std::string_view t = target;
  // No byte the handler could read as the end of the target or as a second one.
  for (unsigned char c : t)
    if (c < ' ' || c == 0x7F) return false;
  bool link = t.starts_with("http://") || t.starts_with("https://") || t.starts_with("mailto:");
  if (t.starts_with("file://")) {
    // A file address opens only a file that exists.
    std::string path = FileUrlPath(t);
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  } else if (!link) {
    struct stat st;
    // Absolute paths only, so nothing can be taken for an option of xdg-open.
    if (!t.starts_with("/") || ::stat(target.c_str(), &st) != 0) return false;
  }
  const char* argv[] = {"xdg-open", target.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
  // xdg-open hands the target to the desktop and ends at once; reap it so no zombie stays.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool SetClipboardText(const std::string& cp932) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  return SDL_SetClipboardText(AnsiToUtf8(cp932).c_str()) == 0;
}

InstanceLockResult TryInstanceLock(const std::string& path) {
  if (g_lockFd >= 0) return InstanceLockResult::kTaken;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // A read-only copy may still open the file another copy made.
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return InstanceLockResult::kUnavailable;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? InstanceLockResult::kHeld : InstanceLockResult::kUnavailable;
  }
  g_lockFd = fd;
  return InstanceLockResult::kTaken;
}

bool AcquireInstanceLock(const std::string& path) {
  return TryInstanceLock(path) == InstanceLockResult::kTaken;
}

void ReleaseInstanceLock() {
  if (g_lockFd < 0) return;
  ::flock(g_lockFd, LOCK_UN);
  ::close(g_lockFd);
  g_lockFd = -1;
}

}  // namespace win32
