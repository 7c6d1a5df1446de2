#include "settings/Launcher.h"

#include <cstdio>

#include "app/DialogBox.h"
#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "foundation/PackArchive.h"
#include "foundation/StringCast.h"
#include "platform/win32/Files.h"
#include "platform/win32/ImGuiDialog.h"
#include "platform/win32/Process.h"
#include "platform/win32/Shell.h"
#include "platform/win32/Window.h"
#include "settings/online/InfoServer.h"
#include "settings/online/Login.h"

using namespace launcher;

namespace {

std::shared_ptr<launcher_host_t>& LauncherHostSlot() {
  static std::shared_ptr<launcher_host_t> host = std::make_shared<launcher_host_t>();
  return host;
}

bool IsPlainUrlByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string LauncherDocPath(const char* name) { return win32::ToNativePath(GetFilePath(file_kind::kDoc, name)); }

}  // namespace

// ---- services ----

bool launcher_services_t::PacksMounted() { return AllPacksMounted(); }

bool launcher_services_t::StartLogin() { return online::RunStartLogin(); }

std::string launcher_services_t::KeyToolPath() {
  return win32::ToNativePath(GetFilePath(file_kind::kRoot, kKeyToolName));
}

int launcher_services_t::StartTool(const std::string& path, const std::vector<std::string>& arguments) {
  return win32::StartProgram(path, arguments);
}

bool launcher_services_t::ToolEnded(int pid) { return win32::ProgramEnded(pid); }

unsigned long launcher_services_t::WindowId() { return win32::DialogWindowNativeId(); }

// ---- the information page ----

std::string FileUrl(const std::string& nativePath) {
  std::string url = "file://";
  for (unsigned char c : nativePath) {
    if (IsPlainUrlByte(c)) {
      url.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  return url;
}

// ---- the dialog ----

launcher_dialog_t::launcher_dialog_t(IDirect3D9* d3d, D3DPRESENT_PARAMETERS* parameters,
                                     std::shared_ptr<launcher_services_t> services)
    : d3d_(d3d),
      parameters_(parameters),
      services_(services ? std::move(services) : std::make_shared<launcher_services_t>()) {
  information_ = std::make_unique<information_page_t>();
  // The screen settings are read once here, for the start check's list of usable modes.
  if (d3d_ && parameters_) {
    launcher_settings_page_t reading(*d3d_, *parameters_);
    usableModes_ = reading.UsableModes().size();
  }
  startText_ = sjis("データを読み込んでいます...");
  startEnabled_ = false;
}

launcher_dialog_t::~launcher_dialog_t() {
  // The tool goes on alone; it is only no longer watched.
  if (toolPid_ > 0) win32::ForgetProgram(toolPid_);
  toolPid_ = -1;
}

void launcher_dialog_t::SelectTab(int index) {
  if (index < 0 || index >= kTabCount || index == tab_) return;
  // Only the current tab's page exists: the old one goes before the new one reads the settings.
  information_.reset();
  settings_.reset();
  tab_ = index;
  if (index == kInformationTab) {
    information_ = std::make_unique<information_page_t>();
  } else if (d3d_ && parameters_) {
    settings_ = std::make_unique<launcher_settings_page_t>(*d3d_, *parameters_);
  }
}

size_t launcher_dialog_t::UsableModeCount() {
  // The settings page refills the list with every change; without it, the last reading stands.
  if (settings_) usableModes_ = settings_->UsableModes().size();
  return usableModes_;
}

void launcher_dialog_t::Tick(std::chrono::steady_clock::time_point now) {
  if (loading_ && now >= nextLoadingTick_) {
    nextLoadingTick_ = now + kTimerStep;
    if (services_->PacksMounted()) {
      loading_ = false;
      startText_ = sjis("ゲームを開始します");
      startEnabled_ = true;
      LogPrintf("launcher: ready to start");
    }
  }
  if (toolPid_ > 0 && now >= nextToolTick_) {
    nextToolTick_ = now + kTimerStep;
    if (services_->ToolEnded(toolPid_)) toolPid_ = -1;
  }
  // An accepted update on the settings page ends the launcher and the game.
  if (settings_ && settings_->launcherResult() == launcher_page::kLauncherQuit) End(kQuit);
}

void launcher_dialog_t::OnCommand(int id) {
  switch (id) {
    case kStartButton:
      Start();
      break;
    case kCloseButton:
      End(kQuit);
      break;
    case kManualLink:
      if (!OpenForPlayer(LauncherDocPath("manual.pdf"), sjis("マニュアル").c_str()))
        LogPrintf("launcher: the manual could not be opened.");
      break;
    case kKeyToolButton:
      StartKeyTool();
      break;
    default:
      break;
  }
}

void launcher_dialog_t::Start() {
  if (!startEnabled_ || ended_) return;
  if (UsableModeCount() == 0) {
    SelectTab(kSettingsTab);
    int answer = GetDialogHost().MessageBox(
        nullptr,
        sjis("対応している解像度がないので、このままでは動作しないと思われます。\r\n「フルスクリーンで起動する」「フルカラ"
             "ーで表示」等を変更してみてください。\r\n\r\nこのままゲームを起動しますか？"),
        sjis("エラー"), win32::MB_YESNO | win32::MB_ICONEXCLAMATION | win32::MB_DEFBUTTON2);
    if (answer != win32::IDYES) return;
  }
  if (!services_->StartLogin()) return;
  SettleScreen();
  End(kStart);
}

// The game starts with the screen the settings page shows, not only with what is stored: a full-screen size
// the display lacks has given way to one it has, a window too large for a small desktop to 800 x 600.
void launcher_dialog_t::SettleScreen() {
  if (!d3d_ || !parameters_) return;
  launcher_settings_page_t reading(*d3d_, *parameters_);
  if (reading.width() == 0 || reading.height() == 0) return;
  MainSettings& s = Settings();
  s.ScreenWidth = static_cast<int>(reading.width());
  s.ScreenHeight = static_cast<int>(reading.height());
}

void launcher_dialog_t::StartKeyTool() {
  // One tool at a time: a second one would leave the first unwatched.
  if (toolPid_ > 0) return;
  std::string path = services_->KeyToolPath();
  std::vector<std::string> arguments = {path, std::to_string(services_->WindowId())};
  int pid = services_->StartTool(path, arguments);
  if (pid <= 0) {
    GetDialogHost().MessageBox(nullptr, sjis("キーカスタマイズを起動できませんでした。"), sjis("エラー"),
                               win32::MB_OK | win32::MB_ICONEXCLAMATION);
    return;
  }
  toolPid_ = pid;
  nextToolTick_ = std::chrono::steady_clock::now() + kTimerStep;
}

void launcher_dialog_t::End(int result) {
  ended_ = true;
  result_ = result;
}

// ---- running it ----

void SetLauncherHost(std::shared_ptr<launcher_host_t> host) {
  LauncherHostSlot() = host ? std::move(host) : std::make_shared<launcher_host_t>();
}

int RunLauncher(std::shared_ptr<launcher_services_t> services) {
  IDirect3D9* d3d = D3dapp ? D3dapp->D3D.get() : nullptr;
  launcher_dialog_t dialog(d3d, &g_screenPresentParameters, std::move(services));
  LauncherHostSlot()->Run(dialog);
  if (dialog.ended()) return dialog.result();
  // A window that could not be shown starts nothing; the player is told why.
  LogPrintf("launcher: its window cannot be shown: %s", win32::LastVideoError().c_str());
  return kQuit;
}
