#pragma once
// The "その他" page of the settings dialog: the cursor, the description
// balloons, the disguise kinds, pausing, the scenario part's effects and
// stand cache, the texture filters and the battle settings. The cursor,
// balloon, disguise and filter controls act at once; the rest is taken when
// the page closes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/ConfigPage.h"

/// Control ids of the page.
namespace other_page {
inline constexpr int kCursorAutoMove = 1003, kCursorSpeedLabel = 1004, kCursorSpeedSlider = 1005;
inline constexpr int kBalloon = 1006, kBalloonTimeLabel = 1007, kBalloonTimeSlider = 1008;
inline constexpr int kWindowDisguise = 1009, kFullScreenDisguise = 1010, kCursorImage = 1011;
inline constexpr int kPauseInactive = 1012, kAdvEffect = 1013, kAdvCacheStand = 1014;
inline constexpr int kFilterMin = 1015, kFilterMag = 1016, kReset = 1017;
inline constexpr int kBattleDifficulty = 1177, kBattleAutoNext = 1175, kBattleGridLine = 1150;
/// The combo boxes' selection-change notice.
inline constexpr int kSelectionChange = 1;
/// "AdvCacheStand" defaults to on from this much physical memory.
inline constexpr uint64_t kStandCacheMemory = 1073741824ull;
/// Milliseconds per step of the balloon time slider.
inline constexpr int kBalloonStepMs = 500;
}  // namespace other_page

/// One entry of a combo box: its text (CP932) and item data.
struct combo_item_t {
  std::string text;
  int data = 0;
};

/// The device's texture filtering abilities for one direction.
struct filter_caps_t {
  bool point = true;
  bool linear = true;
  bool anisotropic = false;
  uint32_t maxAnisotropy = 0;
};
/// The filter kinds the device supports, in order, each with its kind number as item data.
std::vector<combo_item_t> ListTextureFilters(const filter_caps_t& caps);

/// What the page reaches of the device, the machine, the frame step and the battle data. The default
/// is the running program's; tests install their own.
class other_page_services_t {
 public:
  virtual ~other_page_services_t() = default;
  virtual filter_caps_t MinFilterCaps();
  virtual filter_caps_t MagFilterCaps();
  virtual uint64_t PhysicalMemory();
  /// Runs one frame at once (so the picture behind the dialog shows a new filter).
  virtual void RunFrameNow();
  /// The network switch is on and the player is logged in.
  virtual bool LoggedIn();
  /// The battle difficulties the player may choose: their identifiers and names, in order.
  virtual std::vector<combo_item_t> BattleDifficulties();
  /// Empties the texture file cache.
  virtual void ClearTextureFileCache();
};
other_page_services_t& OtherPageServices();
void SetOtherPageServices(std::shared_ptr<other_page_services_t> services);

/// The "AdvCacheStand" default for an amount of physical memory.
int StandCacheDefault(uint64_t physicalMemory);

/// The page while it is open.
class other_page_t : public config_page_t {
 public:
  other_page_t();
  /// Takes the close-time controls and writes the page's values.
  ~other_page_t() override;

  int command() const override;
  bool OnCommand(int control_id, int code) override;
  bool OnScroll(int slider_id, int code, int position) override;
  std::vector<tool_tip_t> ToolTips() const override { return ToolTipTable(); }
  static std::vector<tool_tip_t> ToolTipTable();

  /// A check box's state (null for another id); `OnCommand(id, …)` takes it.
  bool* box(int id);
  /// Whether a control can be used.
  bool enabled(int id) const;
  int slider(int id) const;
  /// A label's text (CP932).
  std::string label(int id) const;
  /// A combo box's entries and its selected index (-1: none).
  const std::vector<combo_item_t>& combo(int id) const;
  int selection(int id) const;
  /// Selects an entry as the player does (the selection-change notice follows).
  void Select(int id, int index);

  /// What the reset does after the player said Yes.
  void ResetPage();
  static std::string ResetQuestion();
  static std::string ResetCaption();

 private:
  struct combo_state_t {
    std::vector<combo_item_t> items;
    int selected = -1;
  };
  combo_state_t* Combo(int id);
  const combo_state_t* Combo(int id) const;
  void ShowCursorSpeed();
  void ShowBalloonTime();
  void SelectData(int id, int data);

  bool cursorAutoMove_ = true, balloon_ = true, pauseInactive_ = true, advEffect_ = true, advCacheStand_ = true;
  bool pauseEnabled_ = true;
  int cursorSlider_ = 1, balloonSlider_ = 1;
  combo_state_t cursorImage_, windowDisguise_, fullScreenDisguise_, filterMin_, filterMag_, difficulty_,
      autoNext_, gridLine_;
  int cursorImageAtStart_ = 0;
};
