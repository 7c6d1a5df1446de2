#pragma once
// The "動作環境" page of the settings dialog: the machine's CPU, memory, OS,
// temporary drive, video and sound cards, and the full report of the log
// file, which can be shown and copied to the clipboard for a support mail.

#include <cstdint>
#include <memory>
#include <string>

#include "app/WindowFont.h"
#include "settings/ConfigPage.h"

/// Control ids of the page.
namespace system_info_page {
inline constexpr int kCpu = 1018, kClock = 1019, kMemory = 1020, kOs = 1021, kDrive = 1022, kDriveFree = 1023;
inline constexpr int kDriveSize = 1024, kVideo = 1025, kVideoVersion = 1026, kSound = 1027, kSoundVersion = 1028;
inline constexpr int kDetail = 1029, kCopy = 1030, kDetailText = 1031;
/// The detail view's text height before the display's factor.
inline constexpr int kDetailFontHeight = 12;
/// At most this much of the log is shown or copied.
inline constexpr uint32_t kLogMostBytes = 16u << 20;
}  // namespace system_info_page

/// A clock in units of 10 kHz: "%d.%02dGHz" above 99999, else "%d.%02dMHz".
std::string FormatCpuClock(uint32_t clock);
/// A driver version from its two 32-bit halves: "%d.%02d.%02d.%04d", most significant part first.
std::string FormatDriverVersion(uint32_t high, uint32_t low);

/// What the page shows, gathered from the system report, the devices and the log.
struct system_info_t {
  std::string cpu, clock, memory, os;  ///< CP932
  std::string drive, driveFree, driveSize;
  std::string video, videoVersion;
  std::string sound, soundVersion;
};

/// Where the page's facts come from. The default reads the running program's; tests install their own.
class system_info_services_t {
 public:
  virtual ~system_info_services_t() = default;
  virtual system_info_t Gather();
  /// The log file's text, at most `kLogMostBytes` (a longer log is cut with one log line); false when it
  /// cannot be read.
  virtual bool ReadLog(std::string* text);
  /// Puts plain CP932 text on the clipboard.
  virtual bool SetClipboard(const std::string& text);
};
system_info_services_t& SystemInfoServices();
void SetSystemInfoServices(std::shared_ptr<system_info_services_t> services);

/// The page while it is open.
class system_info_page_t : public config_page_t {
 public:
  system_info_page_t();
  ~system_info_page_t() override;
  int command() const override;
  bool OnCommand(int control_id, int code) override;
  std::vector<tool_tip_t> ToolTips() const override { return ToolTipTable(); }
  static std::vector<tool_tip_t> ToolTipTable();

  /// A summary field's text (CP932).
  std::string field(int id) const;
  /// The detail switch; `OnCommand(kDetail, …)` takes it.
  bool& detail_box() { return detail_; }
  /// Whether a control is shown: the summary without the detail, the log with it.
  bool shown(int id) const;
  /// The log's text for the detail view (CP932).
  const std::string& detail_text() const { return log_; }
  /// The detail view's text size.
  const CWindowFont& font() const { return font_; }

 private:
  system_info_t info_;
  std::string log_;
  bool detail_ = false;
  CWindowFont font_;
};
