#pragma once
// What every page of the settings dialog offers the dialog and its view.

#include <memory>
#include <string>
#include <vector>

/// A control's tool tip (CP932 text).
struct tool_tip_t {
  int control_id = 0;
  std::string text;
};

/// One open page: made when its tab is shown, destroyed (writing its values) when another tab is
/// chosen or the dialog ends.
class config_page_t {
 public:
  virtual ~config_page_t() = default;
  /// The command id of the page's tab.
  virtual int command() const = 0;
  /// A command of one of the page's controls; false when the page does not know it.
  virtual bool OnCommand(int /*control_id*/, int /*code*/) { return false; }
  /// A scroll notice of one of its sliders.
  virtual bool OnScroll(int /*slider_id*/, int /*code*/, int /*position*/) { return false; }
  virtual std::vector<tool_tip_t> ToolTips() const { return {}; }
};

/// What the pages reach outside the dialog: questions and one-shot sounds.
class config_services_t {
 public:
  virtual ~config_services_t() = default;
  /// A Yes/No question with No as the default; true for Yes.
  virtual bool AskYesNo(const std::string& text, const std::string& caption);
  /// Plays a voice file once at a volume (hundredths of a decibel) with a gain; nothing when it is missing.
  virtual void PlayVoiceOnce(const std::string& name, double gain, int volume);
  /// The error sound of a refused input; the desktop here has none, so nothing by default.
  virtual void ErrorBeep() {}
};
/// The services in use (never null); null puts the default back.
config_services_t& ConfigServices();
void SetConfigServices(std::shared_ptr<config_services_t> services);
