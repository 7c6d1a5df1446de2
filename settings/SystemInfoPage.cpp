/*
 * Collects the machine's CPU, memory, OS, temporary drive, video and sound facts as text, and
 * reads the program's log for display and for the clipboard. The page asks the installed services
 * object for both when it opens and keeps the results, so drawing works from that snapshot.
 * Copying reads the log again and so picks up lines added since. The detail switch changes which
 * controls `shown` reports, not the data held.
 */
#include "settings/SystemInfoPage.h"

#include <cstdio>

#include "app/DialogBox.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/DirectSound.h"
#include "foundation/FileLoad.h"
#include "foundation/Log.h"
#include "foundation/StringCast.h"
#include "foundation/SystemProfile.h"
#include "platform/win32/Folders.h"
#include "platform/win32/SystemInfo.h"

using namespace system_info_page;

namespace {

constexpr int kSystemInfoPageCommand = 41011;
constexpr int kSystemInfoClicked = 0;

// Built on first use. It is returned by reference so that the setter can replace the object behind
// `SystemInfoServices`; a reference taken from there earlier may dangle afterwards.
std::shared_ptr<system_info_services_t>& SystemInfoSlot() {
  static std::shared_ptr<system_info_services_t> services = std::make_shared<system_info_services_t>();
  return services;
}

}  // namespace

// Divides without rounding: 320000 gives 320000 / 100000 = 3 and 320000 / 1000 % 100 = 20, so
// "3.20GHz"; 99999 is the last MHz value, "999.99MHz".
std::string FormatCpuClock(uint32_t clock) {
  char text[32];
  if (clock > 99999)
    std::snprintf(text, sizeof text, "%d.%02dGHz", int(clock / 100000), int(clock / 1000 % 100));
  else
    std::snprintf(text, sizeof text, "%d.%02dMHz", int(clock / 100), int(clock % 100));
  return text;
}

// Each half carries two 16-bit parts: high 0x0006000E and low 0x000A0001 give "6.14.10.0001".
std::string FormatDriverVersion(uint32_t high, uint32_t low) {
  char text[48];
  std::snprintf(text, sizeof text, "%d.%02d.%02d.%04d", int(high >> 16), int(high & 0xFFFF), int(low >> 16),
                int(low & 0xFFFF));
  return text;
}

// ---- services ----

system_info_t system_info_services_t::Gather() {
  system_info_t info;
  const SystemProfile& p = GetSystemProfile();
  info.cpu = p.processorName;
  info.clock = FormatCpuClock(p.frequency);
  info.os = p.windowsName;
  info.memory = FormatByteSize(p.totalPhysicalMemory);
  // The letter becomes an index into `drives`, so lower case is folded first and the range test
  // keeps the index within 0-25; a path without a letter leaves the three drive fields empty.
  char letter = win32::GetDriveLetter(win32::GetTempPath());
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
  if (letter >= 'A' && letter <= 'Z') {
    info.drive = std::string(1, letter) + ":";
    const DriveRecord& drive = p.drives[letter - 'A'];
    info.driveSize = FormatByteSize(drive.totalBytes);
    info.driveFree = FormatByteSize(drive.freeBytes);
  }
  if (D3dapp) {
    info.video = D3dapp->Identifier.Description;
    info.videoVersion = FormatDriverVersion(static_cast<uint32_t>(D3dapp->Identifier.DriverVersionHighPart),
                                            D3dapp->Identifier.DriverVersionLowPart);
  } else {
    // Without a device the card's name stays empty and the version reads "0.00.00.0000".
    info.videoVersion = FormatDriverVersion(0, 0);
  }
  if (!SoundDrivers().empty()) {
    info.sound = SoundDrivers().front().Name;
    info.soundVersion = FormatDriverVersion(SoundDrivers().front().VersionHigh, SoundDrivers().front().VersionLow);
  } else {
    info.soundVersion = FormatDriverVersion(0, 0);
  }
  return info;
}

bool system_info_services_t::ReadLog(std::string* text) {
  uint32_t size = 0;
  // One byte beyond the limit is asked for, so that a log of exactly the limit can be told from a
  // longer one.
  FileBuffer file = LoadFile(GetLogPath(), &size, kLogMostBytes + 1);
  if (!file) return false;
  if (size > kLogMostBytes) {
    LogPrintf("SystemInfo: the log is longer than %u bytes; only its start is shown", kLogMostBytes);
    size = kLogMostBytes;
  }
  text->assign(file.view().substr(0, size));
  return true;
}

bool system_info_services_t::SetClipboard(const std::string& text) { return GetDialogHost().SetClipboard(text); }

system_info_services_t& SystemInfoServices() { return *SystemInfoSlot(); }
void SetSystemInfoServices(std::shared_ptr<system_info_services_t> services) {
  // Null puts the default services back, so the slot is never empty.
  SystemInfoSlot() = services ? std::move(services) : std::make_shared<system_info_services_t>();
}

// ---- the page ----

system_info_page_t::system_info_page_t() {
  if (SystemInfoServices().ReadLog(&log_)) font_.Set(kDetailFontHeight);
  info_ = SystemInfoServices().Gather();
}

system_info_page_t::~system_info_page_t() { font_.Release(); }

int system_info_page_t::command() const { return kSystemInfoPageCommand; }

bool system_info_page_t::OnCommand(int control_id, int code) {
  if (control_id == kDetail) return true;  // the view shows one or the other by the switch
  if (control_id == kCopy) {
    if (code != kSystemInfoClicked) return true;
    std::string text;
    // A failed read leaves the clipboard as it was.
    if (SystemInfoServices().ReadLog(&text)) SystemInfoServices().SetClipboard(text);
    return true;
  }
  return false;
}

std::string system_info_page_t::field(int id) const {
  switch (id) {
    case kCpu: return info_.cpu;
    case kClock: return info_.clock;
    case kMemory: return info_.memory;
    case kOs: return info_.os;
    case kDrive: return info_.drive;
    case kDriveFree: return info_.driveFree;
    case kDriveSize: return info_.driveSize;
    case kVideo: return info_.video;
    case kVideoVersion: return info_.videoVersion;
    case kSound: return info_.sound;
    case kSoundVersion: return info_.soundVersion;
    default: return {};
  }
}

bool system_info_page_t::shown(int id) const {
  // Relies on the summary ids running without a gap from `kCpu` to `kSoundVersion`; the switch and
  // the copy button lie outside the range and stay visible in both views.
  if (id >= kCpu && id <= kSoundVersion) return !detail_;
  if (id == kDetailText) return detail_;
  return true;
}

std::vector<tool_tip_t> system_info_page_t::ToolTipTable() {
  return {{kDetail, sjis("動作環境の表示を切り替えます。")},
          {kCopy, sjis("現在の動作環境などをクリップボードにコピーします。\r\nサポートメールを送る際にCtrl+Vで貼り付けます。")}};
}
