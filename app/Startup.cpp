#include "app/Startup.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "app/Cursor.h"
#include "app/D3DFrameDevice.h"
#include "app/DialogBox.h"
#include "app/FrameServices.h"
#include "app/FrameStep.h"
#include "app/MainSettings.h"
#include "app/MainWindow.h"
#include "app/MessageLoop.h"
#include "app/MusicWindow.h"
#include "app/Process.h"
#include "app/Screenshot.h"
#include "app/SettingQueries.h"
#include "app/StartupServices.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DFont.h"
#include "app/dx/DIApplication.h"
#include "app/dx/DirectSound.h"
#include "app/dx/GDIPLUS.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "foundation/PackArchive.h"
#include "foundation/ProductInfo.h"
#include "foundation/ProgramVersion.h"
#include "foundation/RegistrySettings.h"
#include "foundation/StringCast.h"
#include "foundation/SystemProfile.h"
#include "platform/win32/Ending.h"
#include "platform/win32/Files.h"
#include "platform/win32/MenuBar.h"
#include "platform/win32/Process.h"
#include "platform/win32/Shell.h"
#include "platform/win32/Window.h"

const std::string& NetworkConsentText() {
  static const std::string text =
      sjis("起動時にインターネットで最新の情報を受け取ることが出来ます。\r\nインターネットに接続するように設定しますか？");
  return text;
}

const std::string& StartScriptErrorText() {
  static const std::string text = sjis(
      "ゲームの開始に必要なデータを読み込めませんでした。\r\n"
      "ゲームを入れ直してください。");
  return text;
}

const std::string& DeviceErrorText() {
  static const std::string text = sjis(
      "Direct3Dの初期化に失敗しました。ビデオカードのドライバを更新するか、\r\n"
      "起動設定を変えてもだめな場合は動作基準を満たしていない可能性があります。");
  return text;
}

// ---- the real steps ----

void StartupHost::MeasureDesktop(int* width, int* height) {
  int w = 0, h = 0;
  if (win32::InitVideo() && win32::GetDesktopMode(&w, &h, nullptr)) {
    *width = w;
    *height = h;
  }
}

std::string InstanceLockPath() {
  char name[64];
  std::snprintf(name, sizeof name, "%s.lock", velmo::kProductWord);
  char path[kMaxPathBytes];
  FormatFilePath(path, file_kind::kWrite, name);
  return win32::ToNativePath(path);
}

bool StartupHost::AcquireInstanceLock() {
  std::string path = InstanceLockPath();
  win32::MakeSureDirectoryPathExists(path);
  switch (win32::TryInstanceLock(path)) {
    case win32::InstanceLockResult::kTaken:
      return true;
    case win32::InstanceLockResult::kHeld:
      return false;
    case win32::InstanceLockResult::kUnavailable:
      break;
  }
  // Only another copy ends this one; a folder that takes no lock file leaves the game running unguarded.
  LogPrintf("instance lock: %s cannot be made; running without it", LoggedPath(path));
  return true;
}

int StartupHost::CrashNotice() { return ShowCrashNotice(); }

int StartupHost::AskNetworkConsent() {
  return GetDialogHost().MessageBox(nullptr, NetworkConsentText(), sjis("確認"),
                                    win32::MB_YESNO | win32::MB_ICONINFORMATION);
}

int StartupHost::Launcher() {
  // Start-up does not wait for the merge threads; the game starts only once every pack is in.
  while (!AllPacksMounted()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 1;
}

bool StartupHost::CreateD3D() { return CreateD3DApplication(); }

void StartupHost::TellScreenRefused(win32::HWND window, bool windowed) {
  // The box of a failed switch of the display mode, once the message loop runs.
  win32::PostMessage(window, user_message::kModeError, 0, windowed ? 1 : 0);
}

win32::HWND StartupHost::CreateWindow() {
  win32::HWND window = CreateMainWindow();
  if (!window) return nullptr;
  g_screenPresentParameters.hDeviceWindow = window;
  SetWindowMode(0);
  RestoreWindowPosition();
  return window;
}

void StartupHost::CreateSound(win32::HWND window) {
  CreateDirectSound(window);
  g_musicDevice = Settings().MusicDevice;
  CreateMusicWindow();
}

int32_t StartupHost::CreateDevice(win32::HWND) {
  HRESULT hr = D3DApp::SetDevice(0, D3DDEVTYPE_HAL);
  if (SUCCEEDED(hr) || g_screenPresentParameters.Windowed || !D3dapp) return hr;
  // A display that cannot give the full-screen mode: the game starts in its window, and its first frame
  // takes the way of a failed switch to full screen (the window once more, and the one notice that says so,
  // over the game's picture).
  g_screenPresentParameters.Windowed = 1;
  g_screenPresentParameters.FullScreen_RefreshRateInHz = 0;
  D3DDISPLAYMODE desktop;
  if (SUCCEEDED(D3dapp->D3D->GetAdapterDisplayMode(0, &desktop))) g_screenPresentParameters.BackBufferFormat = desktop.Format;
  SetWindowMode(0);
  RestoreWindowPosition();
  hr = D3DApp::SetDevice(0, D3DDEVTYPE_HAL);
  if (SUCCEEDED(hr)) g_modeSwitchFallback = 1;
  return hr;
}

// Our device mip-maps every texture format it creates.
bool StartupHost::CanMipMap() { return D3dapp && D3dapp->Device; }

void StartupHost::AfterDevice() {
  LogVideoMemory();
  GetFrameServices().device->ClearBlack();
}

void StartupHost::MessageBox(win32::HWND owner, const std::string& text, const std::string& caption,
                             unsigned type) {
  GetDialogHost().MessageBox(owner, text, caption, type);
}

int StartupHost::CreateInput(win32::HWND window) {
  if (FAILED(CreateDIApplication(nullptr)) || !DIapp) return 0;
  DIapp->SetMouseDevice(window);
  DIapp->SetKeyboardDevice(window);
  int padInUse = 0;
  MainSettings& s = Settings();
  if (s.PadEnable) {
    if (s.PadState) {
      uint8_t identity[16];
      uint32_t size = 0;
      if (RegReadBinary(win32::HKEY_CURRENT_USER, kMainKey, "PadIdentity", identity, sizeof identity, &size)) {
        if (size == 4) {
          uint32_t index = uint32_t(identity[0]) | uint32_t(identity[1]) << 8 | uint32_t(identity[2]) << 16 |
                           uint32_t(identity[3]) << 24;
          padInUse = SUCCEEDED(DIapp->SetPadDevice(nullptr, static_cast<int32_t>(index))) ? 1 : 0;
        } else if (size == 16) {
          dinput::GUID guid;
          std::copy(identity, identity + 16, guid.bytes.begin());
          padInUse = SUCCEEDED(DIapp->SetPadDevice(&guid, -1)) ? 1 : 0;
        }
      }
    }
    if (!padInUse) padInUse = SUCCEEDED(DIapp->SetPadDevice(nullptr, 4)) ? 1 : 0;
  }
  return padInUse;
}

bool StartupHost::StartGdiplus() { return GDIPLUS::Initialize(); }

void StartupHost::InstallFrameServices() { InstallStartupFrameServices(); }

bool InstallProgramSeams(StartupHost& host) {
  host.InstallFrameServices();
  host.InstallSettingHooks();
  return host.InstallScriptSeams();
}

int StartupHost::RunLoop() { return RunMessageLoop(); }

void StartupHost::ResetAdventure() { ReleaseAllProcesses(); }

void StartupHost::ReleaseGraphics() {
  ReleaseCursor();
  ReleaseAllFonts();
  ShutdownGdiplus();
}

void StartupHost::ReleaseDevices() {
  win32::CloseMenuBar();
  DestroyDIApplication();
  DestroyD3DApplication();
  DestroyMusicWindow();
  DestroyDirectSound();
  if (g_mainWindow) {
    win32::DestroyWindow(g_mainWindow);
    g_mainWindow = nullptr;
  }
}

// ---- start-up ----

std::string FormatProductLine(const char* caption, uint32_t major, uint32_t minor, uint32_t revision, bool append) {
  char line[512];
  char letter = revision ? static_cast<char>('a' + revision - 1) : ' ';
  std::snprintf(line, sizeof line, "Product:       %s%s %d.%02d%c%s", caption, "", static_cast<int>(major),
                static_cast<int>(minor), letter, append ? " with append" : "");
  return line;
}

int TimeZoneField(int32_t biasMinutes) { return biasMinutes * -100 / 60; }

void LogHeader() {
  const ProgramVersion* version = GetProgramVersion();
  LogPrintf("%s", FormatProductLine(GetProductCaption(), version ? version->major() : 0,
                                    version ? version->minor() : 0, version ? version->revision() : 0, g_hasAppend)
                      .c_str());
  int32_t bias = 0;
  if (win32::GetTimeZoneBias(&bias)) {
    std::tm t = win32::GetLocalTime();
    LogPrintf("Time:          %04d/%02d/%02d %02d:%02d:%02d%+05d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
              t.tm_hour, t.tm_min, t.tm_sec, TimeZoneField(bias));
  } else {
    std::tm t = win32::GetUtcTime();
    LogPrintf("Time:          %04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
              t.tm_hour, t.tm_min, t.tm_sec);
  }
  char folder[kMaxPathBytes];
  LogPrintf("ExecutePath:   %s", LoggedPath(FormatFilePath(folder, file_kind::kRoot, "")));
  LogPrintf("WritePath:     %s", LoggedPath(FormatFilePath(folder, file_kind::kWrite, "")));
  LogPrintf("LogPath:       %s", LoggedPath(GetLogPath()));
}

void ComputeScreenValues(int width, int height) {
  g_screenScale = std::min(height / 576.0, width / 1024.0);
  // The scenes hold their drawing to the same rectangle (D3D_HoldSceneToPicture).
  g_screenRect = D3D_PictureRect(uint32_t(std::max(0, width)), uint32_t(std::max(0, height)));
  g_baseFontHeight = static_cast<int>(20 * g_screenScale);
}

namespace {

void WriteSafetyQuit(int value) {
  Settings().SafetyQuit = value;
  RegWriteDword(static_cast<uint32_t>(value), kMainKey, "SafetyQuit");
}

// The display went away: nothing can be drawn or asked any more, and the program ends at once. It is an
// ending, not a crash: the next start shows no crash notice. Saves are whole (each is renamed into place),
// and the settings keep what was last written; writing the marker saves whatever waited with it.
void EndWithoutDisplay() {
  LogPrintf("The display has gone away; the game ends.");
  if (Settings().SafetyQuit) WriteSafetyQuit(0);
}

void ShutDown(StartupHost& host) {
  host.ResetAdventure();
  host.ReleaseScripts();
  g_closing = 1;
  host.ReleaseGraphics();
  host.ReleaseDevices();
}

// The steps up to the message loop; false when start-up quits (shut-down follows).
bool StartUp(StartupHost& host, bool* returnAtOnce) {
  MainSettings& s = Settings();
  host.MeasureDesktop(&g_desktopWidth, &g_desktopHeight);

  char subFolder[64];
  std::snprintf(subFolder, sizeof subFolder, "%s\\%s", velmo::kMakerWord, velmo::kProductWord);
  SetupFilePaths(subFolder);

  // A second copy of the program ends here, before it shows a false crash
  // notice or empties the running copy's log.
  if (!host.AcquireInstanceLock()) {
    *returnAtOnce = true;
    return false;
  }

  if (RegValueExists(kMainKey, "SafetyQuit") && RegReadMainDword("SafetyQuit", 0)) {
    if (RegReadMainDword("SafetyPause", 0)) {
      s.PauseInactive = 1;
      RegWriteDword(1, kMainKey, "PauseInactive");
    }
    if (host.CrashNotice() == kCrashNoticeReturn) {
      *returnAtOnce = true;
      return false;
    }
  }

  ResetLogFile();
  MountPacks(GetFilePath(file_kind::kRoot, "*.pak"));
  GetSystemProfile();
  g_hasAppend = FindFile(GetFilePath(file_kind::kRoot, "append.pak")) != 0;
  LogHeader();
  // The store was read for the crash check, while the log still held the last run's report for the crash
  // notice's mail; what it could not read is told now, in this run's log.
  LogRegistryProblems();

  if (!host.CreateD3D()) return false;

  ReadMainSettings(s);
  // A value the game cannot use gives way before anything uses it, the launcher included; a screen the game
  // cannot show gives way to the launcher's default mode, and the player is told once the window stands.
  int refusedWindowed = -1;  // the refused screen's windowed flag; -1 none refused
  const int storedWindowed = RegReadMainDword("Fullscreen", 0) == 0 ? 1 : 0;
  if (CheckStartSettings(s)) refusedWindowed = storedWindowed;
  ComputeSoundLevels(s);
  g_useEvr = UseEvrRenderer() ? 1 : 0;
  g_captureFormat = s.CaptureFormat;
  g_cursorImage = s.CursorImage;
  g_cursorSpeed = s.CursorSpeed;
  g_hwCursor = s.HWCursor;
  LoadCursorFile();

  if (!RegValueExists(kMainKey, "ConnectNetwork")) {
    s.ConnectNetwork = host.AskNetworkConsent() == win32::IDYES ? 1 : 0;
    RegWriteDword(static_cast<uint32_t>(s.ConnectNetwork), kMainKey, "ConnectNetwork");
  } else {
    s.ConnectNetwork = static_cast<int>(RegReadMainDword("ConnectNetwork", 0));
  }
  g_connectNetwork = s.ConnectNetwork;
  if (!RegValueExists(kMainKey, "AutoUpdate")) {
    s.AutoUpdate = s.ConnectNetwork;
    RegWriteDword(static_cast<uint32_t>(s.AutoUpdate), kMainKey, "AutoUpdate");
  } else {
    s.AutoUpdate = static_cast<int>(RegReadMainDword("AutoUpdate", 0));
  }
  g_userAccount.clear();
  // Read at its stored size: an account block may be far longer than a short buffer. A value beyond any
  // account's size is damaged and left out.
  std::vector<uint8_t> account(kMostUserAccountBytes);
  uint32_t accountSize = 0;
  if (RegReadBinary(win32::HKEY_CURRENT_USER, kMainKey, "UserAccount", account.data(), kMostUserAccountBytes,
                    &accountSize)) {
    g_userAccount.assign(account.begin(), account.begin() + accountSize);
  } else if (RegValueExists(kMainKey, "UserAccount")) {
    LogPrintf("\"UserAccount\" could not be read; the game goes on without an account.");
  }

  if (s.ConnectNetwork && s.AutoUpdate && host.CheckForUpdate()) return false;
  if (host.Launcher() == 2) return false;
  ComputeScreenValues(s.ScreenWidth, s.ScreenHeight);
  host.LoadMessageFont();
  WriteSafetyQuit(1);
  if (RegValueExists(kMainKey, "AdvNude")) s.AdvNude = static_cast<int>(RegReadMainDword("AdvNude", 0));

  g_screenPresentParameters.BackBufferWidth = static_cast<uint32_t>(s.ScreenWidth);
  g_screenPresentParameters.BackBufferHeight = static_cast<uint32_t>(s.ScreenHeight);
  win32::HWND window = host.CreateWindow();
  if (!window && !InDefaultScreenMode(s)) {
    // The display refused the window at the stored size or mode: the default mode's window instead.
    refusedWindowed = g_screenPresentParameters.Windowed ? 1 : 0;
    char why[96];
    std::snprintf(why, sizeof why, "the display refuses a screen of %d x %d", s.ScreenWidth, s.ScreenHeight);
    UseDefaultScreenMode(s, why);
    ComputeScreenValues(s.ScreenWidth, s.ScreenHeight);
    window = host.CreateWindow();
  }
  if (!window) return false;
  g_mainWindow = window;
  if (refusedWindowed >= 0) host.TellScreenRefused(window, refusedWindowed != 0);

  LogPrintf("\r\n[DirectSound]");
  host.CreateSound(window);

  LogPrintf("\r\n[Direct3D]");
  if (host.CreateDevice(window) < 0) {
    host.MessageBox(window, DeviceErrorText(), sjis("エラー"), win32::MB_OK | win32::MB_ICONERROR);
    return false;
  }
  if (!host.CanMipMap()) s.MipMap = 0;
  g_mipMap = s.MipMap;
  ComputeScreenValues(static_cast<int>(g_screenPresentParameters.BackBufferWidth),
                      static_cast<int>(g_screenPresentParameters.BackBufferHeight));
  s.TextureFilterMin = static_cast<int>(RegReadMainDword("TextureFilterMin", 1));
  s.TextureFilterMag = static_cast<int>(RegReadMainDword("TextureFilterMag", 1));
  const bool seams = InstallProgramSeams(host);
  host.AfterDevice();
  g_windowReady = 1;

  LogPrintf("\r\n[DirectInput]");
  g_padInUse = host.CreateInput(window);

  if (!host.StartGdiplus()) return false;
  host.SetUpListMenus();

  GetFrameServices().cursor->SetState(0);

  // Without its start script the game would sit on a black window: the player is told, and it ends.
  if (!seams || !host.StartScripts()) {
    LogPrintf("error: the start script cannot be run; the game ends.");
    host.MessageBox(window, StartScriptErrorText(), sjis("エラー"), win32::MB_OK | win32::MB_ICONERROR);
    return false;
  }
  return true;
}

}  // namespace

int RunProgram(StartupHost& host) {
  win32::SetDisplayLostHandler(EndWithoutDisplay);
  bool returnAtOnce = false;
  if (StartUp(host, &returnAtOnce)) {
    g_framesStarted = 1;
    host.RunLoop();
  }
  if (returnAtOnce) return 0;
  // Every way here is an orderly ending: the loop's end, or a start refused with its reason told (a box or
  // a log line). Only a crash or a kill leaves the marker for the next start's notice.
  if (Settings().SafetyQuit) WriteSafetyQuit(0);
  ShutDown(host);
  return 0;
}
