#pragma once
// The program's start and end: every start-up step in its order with the
// quit path of each failure, the log header, and the shut-down in reverse.
// The steps that reach devices, dialogs and other subsystems go through
// `StartupHost`, so tests can run the order with fakes.

#include <cstdint>
#include <string>

#include "platform/win32/Window.h"

/// Screen values set at start and read by most drawing code.
inline double g_screenScale = 1.0;
inline win32::RECT g_screenRect{0, 0, 1024, 576};
inline int g_baseFontHeight = 20;
/// A pad device was set successfully.
inline int g_padInUse = 0;
/// The add-on pack "append.pak" exists.
inline bool g_hasAppend = false;

/// The network consent question, the Direct3D device error box and the box of a start script that
/// cannot run.
const std::string& NetworkConsentText();
const std::string& DeviceErrorText();
const std::string& StartScriptErrorText();

/// The steps of start-up and shut-down that reach outside the start-up code.
/// The defaults are the real ones (devices, window, dialogs); the script
/// host, the launcher, the update check and the adventure layer come from
/// the program that installs its own host.
class StartupHost {
 public:
  virtual ~StartupHost() = default;
  /// Initialises COM for the thread (nothing to do here) and measures the desktop.
  virtual void MeasureDesktop(int* width, int* height);
  /// Takes the single-instance lock in the write folder; false when another copy runs.
  virtual bool AcquireInstanceLock();
  /// The crash notice (1 start, 2 return).
  virtual int CrashNotice();
  /// The network consent question before any window exists (IDYES or IDNO).
  virtual int AskNetworkConsent();
  /// `CheckForUpdate`: true when an update was accepted and its program started.
  virtual bool CheckForUpdate() { return false; }
  /// The launcher dialog; 2 quits. The default starts with the screen
  /// settings as they are once every pack is mounted.
  virtual int Launcher();
  /// `LoadMessageFont`.
  virtual void LoadMessageFont() {}
  /// `CreateD3DApplication`.
  virtual bool CreateD3D();
  /// `CreateMainWindow` with its mode and position; null quits.
  virtual win32::HWND CreateWindow();
  /// Tells the player that the stored screen (`windowed`: a window) could not be shown and the default mode
  /// took its place.
  virtual void TellScreenRefused(win32::HWND window, bool windowed);
  /// DirectSound and the background-music window.
  virtual void CreateSound(win32::HWND window);
  /// `D3DApp::SetDevice`; a negative result is a failure.
  virtual int32_t CreateDevice(win32::HWND window);
  /// Whether the device can mip-map textures.
  virtual bool CanMipMap();
  /// Logs the video memory and clears the back buffer to black.
  virtual void AfterDevice();
  /// A message box owned by the window.
  virtual void MessageBox(win32::HWND owner, const std::string& text, const std::string& caption, unsigned type);
  /// The input object with mouse and keyboard, then the pads; the result is `g_padInUse`.
  virtual int CreateInput(win32::HWND window);
  /// `GDIPLUS::Initialize`.
  virtual bool StartGdiplus();
  /// The list menus' default frame and font.
  virtual void SetUpListMenus() {}
  /// Installs the real seams of the frame step and the window procedure.
  virtual void InstallFrameServices();
  /// Hooks the layers above the frame take from the settings just read (the texture filters of every
  /// render-state scope).
  virtual void InstallSettingHooks() {}
  /// The script host with every service the scripts reach (`InitScriptVars`, `LoadVoiceSettings`); false
  /// when the host cannot be made.
  virtual bool InstallScriptSeams() { return true; }
  /// The script "start" at "top"; false when the start script could not be run (start-up then tells the
  /// player and quits).
  virtual bool StartScripts() { return true; }
  /// The message loop; its result is not used.
  virtual int RunLoop();
  /// `ResetAdventureState`: releases every process.
  virtual void ResetAdventure();
  /// `ReleaseScriptRunner`.
  virtual void ReleaseScripts() {}
  /// Cursor, fonts and GDI+.
  virtual void ReleaseGraphics();
  /// The input object, the Direct3D object, DirectSound and the window.
  virtual void ReleaseDevices();
};

/// Every seam start-up installs once the device stands, in its order (the frame's services, the settings'
/// hooks, the script host's); false when the script host cannot be made. Start-up and the seam census
/// both install through it, so the census sees exactly what the program leaves at its defaults.
bool InstallProgramSeams(StartupHost& host);

/// Runs the program: start-up, the message loop, shut-down. Returns 0 on every path.
int RunProgram(StartupHost& host);

/// The header lines of the log (product, time, paths).
void LogHeader();
/// "Product:" line's text for a caption, version numbers and add-on flag.
std::string FormatProductLine(const char* caption, uint32_t major, uint32_t minor, uint32_t revision, bool append);
/// The "+hhmm" part of the time line for a time-zone bias in minutes.
int TimeZoneField(int32_t biasMinutes);
/// `g_screenScale`, `g_screenRect` and `g_baseFontHeight` for a back-buffer size.
void ComputeScreenValues(int width, int height);
/// The path of the single-instance lock file.
std::string InstanceLockPath();
