/*
 * Runs the main window: creates and places it, switches between windowed and full screen, and
 * turns window messages into commands, pauses and input hand-overs. MainWindowProc is the hub: key
 * presses become WM_COMMAND through TranslateAccelerator, and Command carries them out here or
 * through the replaceable WindowCommands object. Focus changes arrive as kActivation, which sets
 * the shared flags g_windowActive and g_pause. A display switch fills g_screenPresentParameters
 * first, then reshapes the window, then resets the device. The window's place is kept in the
 * registry value WindowRect, written by SaveWindowRect and read back on creation and after a
 * switch.
 */
#include "app/MainWindow.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>
#include <thread>

#include "app/Cursor.h"
#include "app/DialogBox.h"
#include "app/FrameStep.h"
#include "app/MainMenu.h"
#include "app/MainSettings.h"
#include "app/MovieServices.h"
#include "app/MusicWindow.h"
#include "app/Process.h"
#include "app/Screenshot.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/DIApplication.h"
#include "app/dx/DSSound.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "foundation/ProductInfo.h"
#include "foundation/ProgramVersion.h"
#include "foundation/RegistrySettings.h"
#include "foundation/StringCast.h"
#include "platform/dinput/RawInput.h"
#include "platform/win32/Files.h"
#include "platform/win32/Shell.h"
#include "platform/win32/WindowPlace.h"

using namespace win32;

namespace {

// The slot is never empty: it starts with a plain WindowCommands, and SetWindowCommands puts a new
// plain one in when given null. GetWindowCommands can therefore dereference it without a check.
std::shared_ptr<WindowCommands>& CommandsSlot() {
  static std::shared_ptr<WindowCommands> commands = std::make_shared<WindowCommands>();
  return commands;
}

std::string& TypedBuffer() {
  static std::string buffer;
  return buffer;
}

// The typed-key buffer keeps at most this many characters, so a longer word can never match in
// MatchTypedWord.
constexpr size_t kTypedKeys = 79;
constexpr uintptr_t kReacquireTimer = 1044;

// The five web addresses of the help menu (maker, product, add-on, registration, shop).
constexpr const char* kWebLinks[] = {
    "https://feldspire.example/", "https://feldspire.example/velmo/", "https://feldspire.example/velmo/append/",
    "https://feldspire.example/register/", "https://shop.feldspire.example/"};

// An http or https address with a host, and no blank or control byte that
// the desktop's handler could read as something else.
bool IsWebAddress(const char* text) {
  // The text must not be null; OpenWebLink checks that before calling.
  std::string_view address(text);
  size_t hostStart = 0;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (address.size() > scheme.size() &&
        std::equal(scheme.begin(), scheme.end(), address.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
      hostStart = scheme.size();
  }
  if (hostStart == 0 || address[hostStart] == '/') return false;
  return std::none_of(address.begin(), address.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; });
}

bool DisguiseActive() { return GetFrameServices().disguise->Active(); }

// The first monitor in the list is taken as the primary one; with an empty list the desktop size
// stands in, placed at the origin.
RECT PrimaryScreen() {
  std::vector<RECT> monitors = GetMonitorRects();
  if (!monitors.empty()) return monitors.front();
  return RECT{0, 0, g_desktopWidth, g_desktopHeight};
}

void ReleaseInputDevices() {
  if (!DIapp) return;
  dinput::HRESULT hr = DIApplication::SetAcquire(kInputKeyboardSetUp | kInputPadSetUp, false);
  (void)hr;  // SetAcquire logs its own failures
}

// Asks before leaving full screen; true when the command may go on.
bool ConfirmLeavingFullScreen() {
  // A windowed game needs no question. In full screen the second button, No, is the default, so a
  // stray Enter keeps the mode; on Yes the switch is made here, before the caller opens anything
  // on the desktop.
  if (g_windowed) return true;
  int answer = GetDialogHost().MessageBox(
      g_mainWindow,
      sjis("フルスクリーンモードが解除されますがよろしいですか？\n動作が不安定になることがありますのでセーブをお奨めします。"),
      sjis("警告！"), MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2);
  if (answer != IDYES) return false;
  ToggleDisplayMode();
  return true;
}

// Keeps the running value, the settings in force and the registry in step. The menu passes 1 for
// JPEG, 3 for PNG and 0 for BMP.
void SetCaptureFormat(int format) {
  g_captureFormat = format;
  Settings().CaptureFormat = format;
  RegWriteDwordIfChanged(kMainKey, "CaptureFormat", static_cast<uint32_t>(format), 1);
}

// Follows a gain or loss of focus, from WM_ACTIVATEAPP and from minimising or restoring.
// g_windowActive is settled first, because the SafetyPause value, the pause and the music below
// are all derived from it; the input devices follow the real focus instead.
void Activation(int active) {
  if (!D3dapp) return;
  MainSettings& s = Settings();
  if (g_windowed) {
    // A window that loses focus goes on running only when PauseInactive is 0 and it is not
    // minimised; in that case g_windowActive is left as it was. In full screen a loss of focus
    // minimises the window and stops it whatever the setting.
    if (active)
      g_windowActive = 1;
    else if (!(s.PauseInactive == 0 && !IsIconic(g_mainWindow)))
      g_windowActive = 0;
  } else {
    if (active) {
      if (IsIconic(g_mainWindow)) RestoreWindow(g_mainWindow);
      g_windowActive = 1;
    } else {
      MinimizeWindow(g_mainWindow);
      g_windowActive = 0;
    }
  }
  // Set to 1 only while the game keeps running without the focus; regaining the focus or stopping
  // writes 0 again.
  int safetyPause = (!active && g_windowActive) ? 1 : 0;
  s.SafetyPause = safetyPause;
  RegWriteDword(static_cast<uint32_t>(safetyPause), kMainKey, "SafetyPause");
  // An active window under a disguise leaves g_pause untouched, so that coming back to it does not
  // start the game behind the disguise.
  if (!g_windowActive)
    g_pause = 1;
  else if (!DisguiseActive())
    g_pause = 0;
  PauseMusic(g_pause != 0);
  if (DIapp) {
    DIApplication::SetAcquire(kInputKeyboardSetUp | kInputPadSetUp, active != 0);
    if (active) DIapp->ResetMouseButtons();
  }
}

void ReacquireInput() {
  // While the window is inactive the timer is not killed, so the attempt is repeated at its next
  // tick. Once the window is active the devices are taken and the timer ends.
  if (!g_windowActive) return;
  if (DIapp) {
    DIApplication::SetAcquire(kInputKeyboardSetUp | kInputPadSetUp, true);
    DIapp->ResetMouseButtons();
  }
  KillTimer(g_mainWindow, kReacquireTimer);
}

void Screenshot(bool post) {
  GetWindowCommands().PlaySound("se005");
  // An empty path means that no picture was written, and then posting is not offered.
  std::string path = GetWindowCommands().TakeScreenshot();
  // The menu item's three conditions: the network, a stored account and the story's consent.
  if (post && !path.empty() && Settings().ConnectNetwork && !g_userAccount.empty() &&
      GetWindowCommands().AllowsPosting()) {
    EnableDialogBox(true);
    GetWindowCommands().OfferPosting(path);
    EnableDialogBox(false);
  }
}

void ToggleDisguise() {
  if (GetFrameServices().movie->Playing()) {
    GetFrameServices().movie->Close();
    PulseDialogBox();
  }
  // The movie is closed before the disguise is switched. Afterwards DisguiseActive tells which way
  // it went: only when the disguise has gone are the pause lifted and the input method closed.
  GetWindowCommands().ToggleScreenDisguise();
  if (!DisguiseActive()) {
    g_pause = 0;
    ImeOff();
  }
  if (DIapp) DIapp->ResetMouseButtons();
}

// A save or load resets the scene and prints its page: it runs inside the frame, as one asked from the
// system menu does, never from a window message outside any scene.
void SaveOrLoadInFrame(int id, int ask, int notify) {
  RunInFrame([id, ask, notify] { GetWindowCommands().SaveOrLoadByCommand(id, ask, notify); });
}

// The command table; true when handled, false for the default handling.
bool Command(HWND window, WPARAM wParam) {
  // The low word of wParam is the command id, the high word an extra value that only the save and
  // load commands at the end use.
  int id = static_cast<int>(wParam & 0xFFFF);
  int high = static_cast<int>((wParam >> 16) & 0xFFFF);
  WindowCommands& commands = GetWindowCommands();
  bool disguise = DisguiseActive();
  // Undoing comes before the blocking test below, which would otherwise refuse it while the
  // disguise is up.
  if (id == command::kDisguiseUndo) {
    if (!disguise) return false;
    ToggleDisguise();
    return true;
  }
  // Under a disguise only leaving, the screenshots, the picture format, the support mail and the
  // disguise itself still work.
  bool blocked = !(id == command::kExit || id == command::kScreenshot || id == command::kScreenshotPost ||
                   (id >= command::kCaptureJpeg && id <= command::kCaptureBmp) || id == command::kSupportMail ||
                   id == command::kDisguise);
  if (blocked && disguise) return false;
  switch (id) {
    case command::kQuickLoad: SaveOrLoadInFrame(command::kLoadFirst, 1, -1); return true;
    case command::kQuickSave: SaveOrLoadInFrame(command::kSaveFirst, -1, -1); return true;
    case command::kReturnToTitle: commands.ReturnToTitle(); return true;
    case command::kExit: SendMessage(window, WM_CLOSE, 0, 0); return true;
    case command::kToggleScreen:
      // The place must be saved while the game is still windowed, since SaveWindowRect does
      // nothing in full screen. The way back reads it again in SetWindowMode and
      // RestoreWindowPosition.
      SaveWindowRect();
      ToggleDisplayMode();
      return false;
    case command::kScreenshot: Screenshot(false); return true;
    case command::kScreenshotPost: Screenshot(true); return true;
    case command::kCaptureJpeg: SetCaptureFormat(1); return true;
    case command::kCapturePng: SetCaptureFormat(3); return true;
    case command::kCaptureBmp: SetCaptureFormat(0); return true;
    case command::kOpenShotFolder: {
      if (!ConfirmLeavingFullScreen()) return false;
      std::string folder = ToNativePath(GetFilePath(file_kind::kWrite, "ss"));
      MakeSureDirectoryPathExists(folder + "/");
      OpenForPlayer(folder, sjis("画像フォルダ").c_str());
      return true;
    }
    case command::kFrameRate: commands.ToggleFrameRateText(); return false;
    case command::kFastForward: commands.ToggleFastForward(); return true;
    case command::kAutoMode: commands.ToggleAutoMode(); return true;
    case command::kBacklog: commands.OpenBacklog(); return true;
    case command::kSystemMenu:
      if (commands.AllowsSystemMenu()) commands.PlaySound(commands.ToggleSystemMenu() ? "se001" : "se003");
      return true;
    case command::kSupportMail:
      if (!ConfirmLeavingFullScreen()) return false;
      SendSupportMail();
      return false;
    case command::kDisguise: ToggleDisguise(); return true;
    case command::kManual:
      if (!ConfirmLeavingFullScreen()) return false;
      OpenManual();
      return true;
    case command::kVersion:
      ShowVersionDialog();
      if (DIapp) DIapp->ResetMouseButtons();
      return true;
    default: break;
  }
  if (id >= command::kConfigFirst && id <= command::kConfigLast) {
    commands.OpenConfigDialog(id);
    if (DIapp) DIapp->ResetMouseButtons();
    return true;
  }
  if (id >= command::kWebFirst && id <= command::kWebLast) {
    if (!ConfirmLeavingFullScreen()) return false;
    // The first id of the range gives index 1, because index 0 means an address supplied as text.
    OpenWebLink(id - command::kWebFirst + 1, nullptr);
    return true;
  }
  // The slot commands among them: a script's command carries its question mode in the high word.
  int mode = high == 0x7F01 ? -1 : high == 0x7F00 ? 1 : 0;
  // An id that no case or range above claims ends here. With 0x7F01 in the high word the mode is
  // -1, with 0x7F00 it is 1, and otherwise 0, as for the accelerators, which send no high word.
  SaveOrLoadInFrame(id, mode, 0);
  return true;
}

// Closes without asking. g_closing is raised first; a minimised or hidden window is then brought
// back, because SaveWindowRect refuses both states. Only after the place is stored is the window
// hidden and WM_DESTROY sent, on which MainWindowProc posts the quit message.
void CloseNow(HWND window) {
  g_closing = 1;
  if (g_windowReady && g_windowed) {
    if (IsIconic(window)) RestoreWindow(window);
    ShowWindow(window, true);
  }
  SaveWindowRect();
  ShowWindow(window, false);
  SendMessage(window, WM_DESTROY, 0, 0);
}

}  // namespace

// Asks nothing here: the posted message makes MainWindowProc run CloseNow after the present
// message is finished.
void WindowCommands::ConfirmQuit() { PostMessage(g_mainWindow, user_message::kCloseNow, 0, 0); }

void WindowCommands::SaveOrLoadByCommand(int id, int mode, int option) {
  LogPrintf("SaveOrLoadByCommand: %d %d %d (saves are not available yet)", id, mode, option);
  PlaySound("se003");
}

std::string WindowCommands::TakeScreenshot() {
  char path[kMaxPathBytes] = {};
  // The leading :: picks the free function; without it the name would mean this method. A failure
  // becomes an empty string, which Screenshot tests.
  return ::TakeScreenshot(path) ? std::string(path) : std::string();
}

WindowCommands& GetWindowCommands() { return *CommandsSlot(); }

// References obtained earlier from GetWindowCommands may dangle after this, since the slot gives
// up its share of the old object.
void SetWindowCommands(std::shared_ptr<WindowCommands> commands) {
  CommandsSlot() = commands ? std::move(commands) : std::make_shared<WindowCommands>();
}

// Finds the top left corner of a window: centred on the primary screen, or at the saved corner,
// then pulled inside the given monitor. Only the corner of the saved rectangle counts, as the size
// comes from the caller.
POINT PlaceWindow(const RECT& primary, const RECT& monitor, int width, int height, const RECT* saved, bool edgesWin) {
  int left = primary.left + (primary.right - primary.left - width) / 2;
  int top = primary.top + (primary.bottom - primary.top - height) / 2;
  if (saved) {
    left = saved->left;
    top = saved->top;
  }
  // The two orders differ only when the window is larger than the monitor. With a monitor from 0
  // to 1000, a width of 1200 and a left of 50, this branch gives max(0, min(50, -200)) = 0, so the
  // left edge stays in view; the other gives min(max(50, 0), -200) = -200, so the right edges
  // meet.
  if (edgesWin) {
    left = std::max(monitor.left, std::min(left, monitor.right - width));
    top = std::max(monitor.top, std::min(top, monitor.bottom - height));
  } else {
    left = std::min(std::max(left, monitor.left), monitor.right - width);
    top = std::min(std::max(top, monitor.top), monitor.bottom - height);
  }
  return POINT{left, top};
}

RECT NearestMonitor(const std::vector<RECT>& monitors, const RECT& rect) {
  if (monitors.empty()) return RECT{0, 0, g_desktopWidth, g_desktopHeight};
  // The monitor sharing the most area wins; with none shared, the one nearest by distance.
  const RECT* best = &monitors.front();
  // Starting below zero makes the first monitor win its first comparison even with no shared area,
  // which also sets the distance the later ones must beat. Of two equal shared areas the earlier
  // monitor stays.
  long bestArea = -1;
  double bestDistance = 1e300;
  for (const RECT& m : monitors) {
    long w = std::min(m.right, rect.right) - std::max(m.left, rect.left);
    long h = std::min(m.bottom, rect.bottom) - std::max(m.top, rect.top);
    long area = (w > 0 && h > 0) ? w * h : 0;
    // The gap along one axis: one of the two differences is positive when the monitor lies wholly
    // to that side, and 0 wins when the spans overlap. A monitor ending at 1920 and a rectangle
    // starting at 2000 give 80.
    double dx = std::max({0, m.left - rect.right, rect.left - m.right});
    double dy = std::max({0, m.top - rect.bottom, rect.top - m.bottom});
    double distance = std::hypot(dx, dy);
    if (area > bestArea || (area == 0 && bestArea == 0 && distance < bestDistance)) {
      best = &m;
      bestArea = area;
      bestDistance = distance;
    }
  }
  return *best;
}

// Places the window on a screen whose corner is taken as 0, 0. On 1920 x 1080 a window of 1024 x
// 596 is centred at 448, 242. The outer max makes a window larger than the screen start at 0, so
// its top left corner stays in reach.
POINT PlaceFramedWindow(int screenWidth, int screenHeight, int width, int height, const RECT* saved) {
  int left = (screenWidth - width) / 2;
  int top = (screenHeight - height) / 2;
  if (saved) {
    left = saved->left;
    top = saved->top;
  }
  left = std::max(0, std::min(left, screenWidth - width));
  top = std::max(0, std::min(top, screenHeight - height));
  return POINT{left, top};
}

// Gives false and leaves the target untouched when no usable value is stored; callers then centre
// the window.
bool ReadWindowRect(RECT* rect) {
  uint8_t bytes[16];
  uint32_t size = 0;
  // A value of any other length is ignored.
  if (!RegReadBinary(HKEY_CURRENT_USER, kMainKey, "WindowRect", bytes, sizeof bytes, &size) || size != 16)
    return false;
  auto field = [&](int i) {
    // Four little-endian 32-bit numbers: left, top, right, bottom. The bytes are widened to
    // unsigned before shifting, so a high top byte cannot overflow a signed int, and the final
    // cast brings back negative places: F8 FF FF FF is -8, as on a monitor left of the primary
    // one.
    return static_cast<int32_t>(uint32_t(bytes[i * 4]) | uint32_t(bytes[i * 4 + 1]) << 8 |
                                uint32_t(bytes[i * 4 + 2]) << 16 | uint32_t(bytes[i * 4 + 3]) << 24);
  };
  *rect = RECT{field(0), field(1), field(2), field(3)};
  return true;
}

// Builds the window hidden, fits its client area to the work area, places it and only then shows
// it, so it does not appear at one spot and jump to another. Gives null, with a log line, when the
// window cannot be made.
HWND CreateMainWindow() {
  MainSettings& s = Settings();
  InitMessageQueue();
  WindowOptions options;
  options.hidden = true;
  options.menu = true;  // the framed window's menu bar, attached by SetWindowMode
  HWND window = CreateGameWindow(GetProductCaption(), s.ScreenWidth, s.ScreenHeight, options);
  if (!window) {
    LogPrintf("CreateMainWindow: %s", LastVideoError().c_str());
    return nullptr;
  }
  int fitWidth = 0, fitHeight = 0;
  FitClientToWorkArea(window, s.ScreenWidth, s.ScreenHeight, &fitWidth, &fitHeight);
  SetClientSize(window, fitWidth, fitHeight);
  RECT outer{};
  // Measured after the client size is set, because the placing needs the outer size, frame
  // included.
  GetWindowRect(window, &outer);
  int width = outer.right - outer.left, height = outer.bottom - outer.top;
  RECT saved;
  bool haveSaved = ReadWindowRect(&saved);
  // Without a saved place, a one-pixel rectangle at the origin selects the monitor that holds the
  // origin or lies nearest to it.
  RECT probe = haveSaved ? saved : RECT{0, 0, 1, 1};
  RECT monitor = NearestMonitor(GetMonitorRects(), probe);
  POINT at = PlaceWindow(PrimaryScreen(), monitor, width, height, haveSaved ? &saved : nullptr, false);
  MoveWindow(window, at.x, at.y, 0, 0);
  ShowWindow(window, true);
  ShowPointer(false);
  g_mainWindow = window;
  // Installed after g_mainWindow is set, since the procedure and its helpers work on that global.
  SetWindowProcedure(MainWindowProc);
  SetEventTranslator([window](const SDL_Event& event, MSG& msg) { return TranslateWindowEvent(event, msg, window); });
  return window;
}

// Gives the window the shape of a display mode. Mode 1 is full screen; mode 2 an unframed window
// of the desktop's size, for which g_windowed is also 0; mode 0 follows the Windowed field of
// g_screenPresentParameters, so that must be filled before the call.
void SetWindowMode(int mode) {
  MainSettings& s = Settings();
  HWND window = g_mainWindow;
  g_windowed = (mode != 2) && (mode == 1 ? false : g_screenPresentParameters.Windowed != 0);
  AttachMainMenu(g_windowed != 0);
  if (g_windowed) {
    SetWindowFullscreen(window, false);
    SetWindowFramed(window, true);
    RECT saved;
    bool haveSaved = ReadWindowRect(&saved);
    RECT primary = PrimaryScreen();
    // A window larger than its screen is made smaller, its picture scaled, so the whole of it is in reach.
    int width = 0, height = 0;
    FitClientToWorkArea(window, s.ScreenWidth, s.ScreenHeight, &width, &height);
    // The menu bar's strip lies above the client area, inside the window's outer height.
    POINT at = PlaceFramedWindow(primary.right - primary.left, primary.bottom - primary.top, width,
                                 height + GetClientTop(window), haveSaved ? &saved : nullptr);
    MoveWindow(window, at.x, at.y, width, height);
  } else {
    SetWindowFramed(window, false);
    int width = mode == 2 ? g_desktopWidth : s.ScreenWidth;
    int height = mode == 2 ? g_desktopHeight : s.ScreenHeight;
    MoveWindow(window, 0, 0, width, height);
    // Mode 2 only covers the desktop and does not ask for a real full screen.
    if (mode != 2) SetWindowFullscreen(window, true);
  }
  ShowWindow(window, true);
  SetForegroundWindow(window);
}

// Puts the window at its saved corner with its present size, or centres it when nothing is saved.
// Unlike the first placing in CreateMainWindow, it lets the top and left edges win for a window
// that is too large.
void RestoreWindowPosition() {
  if (!g_windowed || !g_mainWindow) return;
  RECT current{};
  if (!GetWindowRect(g_mainWindow, &current)) return;
  RECT saved;
  bool haveSaved = ReadWindowRect(&saved);
  RECT monitor = NearestMonitor(GetMonitorRects(), haveSaved ? saved : current);
  POINT at = PlaceWindow(PrimaryScreen(), monitor, current.right - current.left, current.bottom - current.top,
                         haveSaved ? &saved : nullptr, true);
  MoveWindow(g_mainWindow, at.x, at.y, 0, 0);
}

// Stores the outer rectangle, but only for a ready, framed window that is visible and not
// minimised; in the other states the coordinates are not a place worth returning to, and the last
// good value stays.
void SaveWindowRect() {
  if (!g_windowReady || !g_windowed || !g_mainWindow) return;
  if (IsIconic(g_mainWindow) || !IsWindowVisible(g_mainWindow)) return;
  RECT r{};
  if (!GetWindowRect(g_mainWindow, &r)) return;
  uint8_t bytes[16];
  // Written byte by byte, lowest first, in the order ReadWindowRect expects, so the sixteen bytes
  // do not depend on the machine's own byte order.
  int32_t fields[4] = {r.left, r.top, r.right, r.bottom};
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(static_cast<uint32_t>(fields[i]) >> (8 * b));
  RegWriteValue(HKEY_CURRENT_USER, kMainKey, "WindowRect", REG_BINARY, bytes, sizeof bytes);
}

// Switches to windowed (0), full screen (1) or the desktop-sized window (2). True means that the
// device was reset and the window placed. Without a device nothing is touched.
bool SwitchDisplayMode(int mode, uint8_t* sizeChanged) {
  if (!D3dapp || !D3dapp->Device) return false;
  bool fullNow = !D3dapp->PresentParameters.Windowed;
  // Mode 2 is reached only from full screen; asked for from a window it becomes plain windowed
  // mode.
  if (mode == 2 && !fullNow) mode = 0;
  // A menu bar revealed over full screen has dialog mode switched on. Both are undone here, so
  // that the matching EnableDialogBox(false) is not lost with the old mode.
  if (fullNow && g_menuBarRevealed) {
    g_menuBarRevealed = false;
    AttachMainMenu(false);
    EnableDialogBox(false);
  }
  if (GetFrameServices().movie->Playing() && mode != 2) {
    GetFrameServices().movie->Close();
    PulseDialogBox();
  }
  // On this result the switch is given up before the input devices, the present parameters and the
  // window are changed.
  if (D3dapp->Device->TestCooperativeLevel() == static_cast<int32_t>(0x88760868u)) return false;
  ReleaseInputDevices();
  D3DPRESENT_PARAMETERS parameters = g_screenPresentParameters;
  uint32_t oldWindowed = parameters.Windowed;
  parameters.Windowed = mode != 1 ? 1 : 0;
  uint32_t width = mode == 2 ? g_desktopWidth : Settings().ScreenWidth;
  uint32_t height = mode == 2 ? g_desktopHeight : Settings().ScreenHeight;
  if (sizeChanged)
    *sizeChanged = (width != D3dapp->PresentParameters.BackBufferWidth ||
                    height != D3dapp->PresentParameters.BackBufferHeight);
  parameters.BackBufferWidth = width;
  parameters.BackBufferHeight = height;
  // Must come before SetWindowMode, which reads Windowed from this global for mode 0.
  g_screenPresentParameters = parameters;
  SetWindowMode(mode);
  HRESULT hr = D3dapp->Reset(&g_screenPresentParameters);
  if (FAILED(hr)) {
    g_screenPresentParameters.Windowed = oldWindowed;
    // Records which way the failed switch was going: 1 for a switch to mode 1 or 2, -1 for one to
    // windowed mode.
    g_modeSwitchFallback = mode != 0 ? 1 : -1;
    return false;
  }
  RestoreWindowPosition();
  PulseDialogBox();
  // The devices released above are taken back later: the message starts a short timer, and
  // ReacquireInput runs when it fires.
  if (DIapp) PostMessage(g_mainWindow, user_message::kReacquire, 0, 0);
  return true;
}

bool ToggleDisplayMode() { return SwitchDisplayMode(g_windowed ? 1 : 0); }

void ImeOff() { CloseInputMethod(); }

// Index 0 opens the given text, 1 to 5 the built-in addresses; other values do nothing.
void OpenWebLink(int index, const char* text) {
  if (index == 0) {
    // A script's address goes to the desktop only as a web page, never as a
    // local file, a mail or another program's link.
    if (!text) return;
    if (IsWebAddress(text)) OpenForPlayer(text, sjis("ウェブページ").c_str());
    else LogPrintf("warning: only http and https addresses are opened as web pages.");
  } else if (index >= 1 && index <= 5) {
    OpenForPlayer(kWebLinks[index - 1], sjis("ウェブページ").c_str());
  }
}

void AppendTypedChar(char c) {
  std::string& buffer = TypedBuffer();
  // A full buffer of 79 loses its oldest character, leaving 78, and the new one brings it back to
  // 79.
  if (buffer.size() >= kTypedKeys) buffer.erase(0, buffer.size() - kTypedKeys + 1);
  buffer.push_back(c);
}

// Tells whether the last typed characters are the word, ignoring case. A match empties the buffer,
// so the same keys cannot match twice; null only empties it. An empty word matches at once.
bool MatchTypedWord(const char* word) {
  std::string& buffer = TypedBuffer();
  if (!word) {
    buffer.clear();
    return false;
  }
  size_t n = std::strlen(word);
  if (buffer.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(buffer[buffer.size() - n + i]);
    unsigned char b = static_cast<unsigned char>(word[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  buffer.clear();
  return true;
}

const std::string& TypedKeys() { return TypedBuffer(); }

// Maps a key press to a command id; 0 means that the key is no accelerator.
int AcceleratorCommand(const MSG& msg, bool shift, bool alt, bool ctrl) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return 0;
  int vk = static_cast<int>(msg.wParam);
  // Each entry of the table names its modifiers exactly: Shift+F4 is not F4, nor Ctrl+Alt+F4 Alt+F4.
  if (ctrl) return 0;
  if (alt) {
    if (shift) return 0;
    if (vk == VK_F1 + 3) return command::kExit;
    if (vk == static_cast<int>(VK_RETURN)) return command::kToggleScreen;
    return 0;
  }
  static const int kFunctionKeys[] = {command::kDisguise, 41020, command::kFastForward, command::kAutoMode,
                                      command::kBacklog, command::kSystemMenu, 41011, 41012, 41013, 41014, 41015};
  // F1 to F11 index the eleven entries, so F6 picks entry 5, the system menu; F12 is outside the
  // table.
  if (vk >= VK_F1 && vk < VK_F1 + 11) return shift ? 0 : kFunctionKeys[vk - VK_F1];
  if (shift && vk == 'I') return command::kFrameRate;
  return 0;
}

// A message passes up to four stations: the disguise, the early switch, the list menus with the
// process on top, and the last switch. A return at one station hides the message from those after
// it, so moving a case between the switches changes who gets to see it.
LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  FrameServices& services = GetFrameServices();
  if (services.disguise->Active() && services.disguise->OfferMessage(window, message, wParam, lParam) == 0) return 0;

  // Early handling.
  switch (message) {
    case WM_SIZE:
      if (wParam == SIZE_RESTORED) {
        // Activation is sent and so done at once, while the refit is posted, so the window is not
        // resized again from within its own size message.
        SendMessage(window, user_message::kActivation, 1, 0);
        PostMessage(window, user_message::kRefit, 0, 0);
      } else if (wParam == SIZE_MINIMIZED) {
        SendMessage(window, user_message::kActivation, 0, 0);
      }
      break;
    case WM_ACTIVATE:
      // Remembers that a click brought the window forward. The next button press is then swallowed
      // below, so that this click does not also act on the game.
      if ((wParam & 0xFFFF) == WA_CLICKACTIVE) g_clickActivated = 1;
      if ((wParam & 0xFFFF) != WA_INACTIVE && !DisguiseActive()) ImeOff();
      break;
    case WM_ACTIVATEAPP:
      SendMessage(window, user_message::kActivation, wParam, 0);
      break;
    case WM_GETMINMAXINFO:
      return 0;
    case WM_NCMOUSEMOVE:
      if (Settings().HWCursor) ShowPointer(true);
      return 0;
    case dinput::WM_INPUT:
      if (DIapp) return DIapp->OnRawInput(lParam);
      break;
    case WM_SYSCOMMAND: {
      // Windows uses the low four bits of this wParam itself, so they are masked off before
      // comparing.
      WPARAM kind = wParam & 0xFFF0;
      if (kind == SC_SCREENSAVE || kind == SC_MONITORPOWER) return 0;
      // A visible full-screen window takes no system command except closing and the mouse's menu;
      // the others, such as moving or sizing, are dropped.
      if (!g_windowed && IsWindowVisible(window) && !IsIconic(window) && kind != SC_CLOSE && kind != SC_MOUSEMENU)
        return 0;
      break;
    }
    case WM_MOUSEMOVE:
      if (Settings().HWCursor) ShowPointer(true);
      if (!g_windowed) {
        bool buttons = (wParam & (MK_LBUTTON | MK_RBUTTON)) != 0;
        // The bar comes out only in the top row with neither the left nor the right button held,
        // so a drag to the edge does not open it. Once it is out, the next mouse move in the
        // client area hides it, whatever its row.
        if (!g_menuBarRevealed && PointParamY(lParam) == 0 && !buttons) {
          // The top screen row reveals the menu bar over a full screen.
          EnableDialogBox(true);
          g_menuBarRevealed = true;
          AttachMainMenu(true);
          // Draws a frame at once, after the bar has been attached.
          RunFrame(0);
        } else if (g_menuBarRevealed) {
          g_menuBarRevealed = false;
          AttachMainMenu(false);
          EnableDialogBox(false);
        }
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (g_clickActivated) {
        g_clickActivated = 0;
        if (DIapp) DIapp->ResetMouseButtons();
        return 0;
      }
      break;
    case WM_ENTERSIZEMOVE:
      g_pause = 1;
      break;
    case WM_EXITSIZEMOVE:
      if (!DisguiseActive()) g_pause = 0;
      break;
    case WM_IME_NOTIFY:
      // Posted rather than closed here, so that the input method finishes its own notification
      // first.
      if (wParam == IMN_OPENSTATUSWINDOW || wParam == IMN_SETOPENSTATUS)
        PostMessage(window, user_message::kImeOff, 0, 0);
      break;
    case user_message::kRefit:
      if (g_windowed) {
        int w = 0, h = 0, fitWidth = 0, fitHeight = 0;
        GetWindowClientSize(window, &w, &h);
        FitClientToWorkArea(window, Settings().ScreenWidth, Settings().ScreenHeight, &fitWidth, &fitHeight);
        if (w != fitWidth || h != fitHeight) SetClientSize(window, fitWidth, fitHeight);
      }
      break;
    case user_message::kActivation:
      Activation(static_cast<int>(wParam));
      break;
    case user_message::kReacquire:
      // Input is taken back by a timer rather than at once; ReacquireInput ends that timer when it
      // succeeds.
      if (DIapp) SetTimer(window, kReacquireTimer, 10);
      return 0;
    case user_message::kImeOff:
      if (!DisguiseActive()) ImeOff();
      return 1;
    case user_message::kMovieEvent:
      // The events go to the player registered for this window, not to whichever plays last.
      if (services.movie->Playing()) HandleMovieMessage(window);
      break;
    default:
      break;
  }

  // The list menus only look on, as no result is taken from them. The process found next can end
  // the handling by answering 0, and then the switch below does not run.
  services.listMenus->OnWindowMessage(window, message, wParam, lParam);
  if (CProcess* top = FindProcess(nullptr))
    if (RunProcessMessage(top, window, message, wParam, lParam) == 0) return 0;

  switch (message) {
    case WM_DESTROY:
      g_closing = 1;
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      // Before frames have started nothing is painted. A playing movie repaints itself; otherwise
      // a whole frame is run.
      if (g_framesStarted) {
        if (services.movie->Playing())
          services.movie->Repaint();
        else
          RunFrame(0);
      }
      return 0;
    case WM_CLOSE: {
      if (DisguiseActive()) {
        // The disguise's answer decides: 1 keeps the window open, 2 goes on to the normal
        // question, and any other value closes without asking.
        int answer = services.disguise->OnClose();
        if (answer == 1) return 0;
        if (answer != 2) {
          SendMessage(window, user_message::kCloseNow, 0, 0);
          return 0;
        }
      }
      // The window is brought back into view first, so that a question asked by ConfirmQuit can be
      // seen.
      if (IsIconic(window)) RestoreWindow(window);
      if (!IsWindowVisible(window)) ShowWindow(window, true);
      GetWindowCommands().ConfirmQuit();
      return 0;
    }
    case user_message::kCloseNow:
      CloseNow(window);
      return 0;
    case WM_ENDSESSION:
      // The session ends: no question can be answered any more.
      if (wParam) CloseNow(window);
      return 0;
    case WM_KEYDOWN:
      if (DisguiseActive()) break;
      if (static_cast<int>(wParam) == VK_PAUSE) {
        g_stepOnce = 0;
        g_pause = !g_pause;
        return 0;
      }
      // Space during a pause lets the game run again with g_stepOnce raised, while the Pause key
      // clears that flag and flips the pause.
      if (static_cast<int>(wParam) == VK_SPACE && g_pause) {
        g_stepOnce = 1;
        g_pause = 0;
        return 0;
      }
      break;
    case WM_KEYUP:
      // Print Screen is handled on release because Windows sends no key-down message for it. Shift
      // logs the adventure's state, Ctrl takes a picture and offers to post it, and the bare key
      // only takes the picture.
      if (static_cast<int>(wParam) == VK_SNAPSHOT) {
        if (GetKeyState(VK_SHIFT) & 0x8000) {
          GetWindowCommands().LogAdventureState();
          return 0;
        }
        PostMessage(window, WM_COMMAND,
                    (GetKeyState(VK_CONTROL) & 0x8000) ? command::kScreenshotPost : command::kScreenshot, 0);
      }
      break;
    case WM_CHAR:
      AppendTypedChar(static_cast<char>(wParam & 0xFF));
      return 0;
    case WM_COMMAND:
      if (Command(window, wParam)) return 0;
      break;
    case WM_TIMER:
      // Sound timers are recognised by range and tested first, so kReacquireTimer must stay below
      // kSoundTimerBase.
      if (wParam >= kSoundTimerBase) {
        DSSound::OnTimer(wParam);
        return 0;
      }
      if (wParam == kReacquireTimer) {
        ReacquireInput();
        return 0;
      }
      break;
    case WM_ENTERMENULOOP:
      // The game stands still while a menu is open, and the input devices are let go so that mouse
      // and keys serve the menu.
      g_pause = 1;
      ReleaseInputDevices();
      return 0;
    case WM_EXITMENULOOP:
      if (!DisguiseActive()) g_pause = 0;
      if (DIapp) DIapp->ResetMouseButtons();
      return 0;
    case user_message::kWait:
      // Holds this thread for wParam milliseconds. With a nonzero lParam the wait runs in slices
      // of 80, rounded up, and ends early once another window is active: 200 gives (200 + 79) / 80
      // = 3 slices, or 240 ms.
      if (lParam == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wParam));
      } else {
        for (WPARAM i = 0; i < (wParam + 79) / 80; ++i) {
          if (GetActiveWindow() != window) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(80));
        }
      }
      return 0;
    case user_message::kMessageBox: {
      // Takes ownership of the request, which is freed on leaving this case. The sender must have
      // made it with new and must not use it after posting.
      std::unique_ptr<MessageBoxRequest> request(reinterpret_cast<MessageBoxRequest*>(lParam));
      if (!request) return 0;
      EnableDialogBox(true);
      int answer = GetDialogHost().MessageBox(request->owner, request->text, request->caption, request->type);
      // The answer named by the request closes the game. The message is posted, so dialog mode is
      // switched off before CloseNow runs.
      if (answer == request->closingResult) PostMessage(window, user_message::kCloseNow, 0, 0);
      EnableDialogBox(false);
      return 0;
    }
    case user_message::kModeError: {
      EnableDialogBox(true);
      if (ShowModeErrorDialog(static_cast<int>(lParam)) == kModeErrorQuit)
        PostMessage(window, user_message::kCloseNow, 0, 0);
      EnableDialogBox(false);
      return 0;
    }
    default:
      break;
  }
  return 0;
}

// A minimised window still counts as visible to Windows, so both states are tested.
bool MainFrameWindow::Shown() { return g_mainWindow && IsWindowVisible(g_mainWindow) && !IsIconic(g_mainWindow); }

void MainFrameWindow::Post(UINT message, WPARAM wParam, LPARAM lParam) {
  PostMessage(g_mainWindow, message, wParam, lParam);
}

// True means that the key is used up and must not be handled further. Alt is read from the message
// kind, Shift and Ctrl from the key state's high bit.
bool MainFrameWindow::TranslateAccelerator(const MSG& msg) {
  bool shift = GetKeyState(VK_SHIFT) & 0x8000;
  bool ctrl = GetKeyState(VK_CONTROL) & 0x8000;
  bool alt = msg.message == WM_SYSKEYDOWN;
  int id = AcceleratorCommand(msg, shift, alt, ctrl);
  if (!id) return false;
  // The disguise's own table knows only F1.
  if (DisguiseActive() && id != command::kDisguise) return false;
  // The key of a greyed menu item is taken and does nothing (F6 over a notice opens no system menu).
  if (!win32::AcceleratorAllowed(g_mainWindow, id)) return true;
  // Sent, so the command has run by the time this returns. The high word is 0, which gives save
  // and load commands mode 0.
  SendMessage(msg.hwnd ? msg.hwnd : g_mainWindow, WM_COMMAND, static_cast<WPARAM>(id), 0);
  return true;
}

// Puts the flags, the typed keys and the command object back to their starting state. The window
// itself and g_mainWindow are left as they are.
void ResetMainWindowState() {
  g_windowed = 1;
  g_closing = 0;
  g_windowReady = 0;
  g_clickActivated = 0;
  g_menuBarRevealed = false;
  TypedBuffer().clear();
  SetWindowCommands(nullptr);
}
