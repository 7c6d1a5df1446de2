#pragma once
// The "ボイス" page of the settings dialog: each voiced character on or off
// with a volume of its own (set in a small slider dialog), the male and
// female casts on or off, and whether advancing a message stops the voice.
// Every change reaches the adventure's voices and the "voice" key at once.

#include <memory>
#include <string>
#include <vector>

#include "settings/ConfigPage.h"

class CharacterVoiceSettings;
class DSSound;
class VoiceSettingStore;

/// Control ids of the page and of its volume dialog.
namespace voice_page {
inline constexpr int kMale = 1107, kFemale = 1108, kVoiceSkip = 1109, kReset = 1110;
/// The volume button of row n is this + n.
inline constexpr int kVolumeButtonBase = 1200;
inline constexpr int kVolumeSlider = 1045, kVolumeEdit = 1046;
inline constexpr int kRows = 9;
}  // namespace voice_page

/// What the page reaches: the adventure's live voice settings and the "voice" key. The default is the
/// running program's; tests install their own.
class voice_page_services_t {
 public:
  virtual ~voice_page_services_t() = default;
  /// The live settings (never null: the adventure's, else one of the page's own over the store).
  virtual std::shared_ptr<CharacterVoiceSettings> Voices();
  virtual std::shared_ptr<VoiceSettingStore> Store();
  /// The sample voice of a row: the last one heard, else the table's, else "ha007-014".
  virtual std::string SampleVoice(int row);
};
voice_page_services_t& VoicePageServices();
void SetVoicePageServices(std::shared_ptr<voice_page_services_t> services);

/// One row as the page shows it.
struct voice_row_t {
  std::string label;   ///< CP932; "？？？" while hidden
  std::string button;  ///< "%d %"
  bool checked = true;
  bool boxEnabled = true;
  bool buttonEnabled = true;
};

/// The volume dialog's record: the row, its volume and its switch.
struct voice_volume_t {
  int row = 0;
  int volume = 100;
  bool on = true;
};

/// The page while it is open.
class voice_page_t : public config_page_t {
 public:
  voice_page_t();
  /// Writes "VoiceSkip".
  ~voice_page_t() override;
  int command() const override;
  bool OnCommand(int control_id, int code) override;
  std::vector<tool_tip_t> ToolTips() const override;

  /// The rows in table order, as shown now.
  const std::vector<voice_row_t>& rows() const { return rows_; }
  /// The check box id of a row.
  static int RowBox(int row);
  /// The switches; `OnCommand(id, …)` takes them.
  bool& male_box() { return male_; }
  bool& female_box() { return female_; }
  bool& skip_box() { return skip_; }
  /// A row's check box state; `OnCommand(RowBox(row), …)` takes it.
  bool& row_box(int row) { return rowBoxes_[size_t(row)]; }
  /// The volume dialog's record for a row (its live volume and switch).
  voice_volume_t VolumeOf(int row) const;
  /// The volume dialog ended with OK.
  void ApplyVolume(const voice_volume_t& volume);
  /// While the volume dialog's thumb is dragged: the row's sample loops at the dialog's volume (started
  /// on the first call; a sample that cannot be opened plays nothing).
  void DragSample(const voice_volume_t& volume);
  /// The thumb is released: the sample stops.
  void ReleaseSample();
  /// What the reset does after the player said Yes.
  void ResetPage();
  /// A row's label (CP932) and its volume dialog's caption.
  static std::string RowLabel(int row);
  /// The tool tip of a row's volume controls (CP932) with its label ("音声" without one).
  static std::string VolumeTip(const std::string& label);

 private:
  void ShowRow(int row);
  bool Stored(int row) const;
  void WriteRow(int row);

  std::shared_ptr<CharacterVoiceSettings> voices_;
  std::shared_ptr<VoiceSettingStore> store_;
  std::shared_ptr<DSSound> sample_;
  bool samplePlaying_ = false;
  std::vector<voice_row_t> rows_;
  bool rowBoxes_[voice_page::kRows] = {};
  bool male_ = true, female_ = true, skip_ = false;
};
