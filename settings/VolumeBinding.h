#pragma once
// One sound channel's controls on the sound page: a slider, a percent box, a
// mute box and a label, bound to the channel's volume and mute settings. The
// binding keeps what each control shows; the view draws that and reports the
// player's changes back as scroll and command notices.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class DSSound;

/// Scroll codes of a slider notice.
inline constexpr int kScrollLineUp = 0;
inline constexpr int kScrollLineDown = 1;
inline constexpr int kScrollPageUp = 2;
inline constexpr int kScrollPageDown = 3;
inline constexpr int kScrollThumbPosition = 4;  ///< the thumb was released
inline constexpr int kScrollThumbTrack = 5;     ///< the thumb is being dragged
inline constexpr int kScrollEnd = 8;
/// Command notice codes.
inline constexpr int kButtonClicked = 0;
inline constexpr int kEditChange = 0x300;

/// What a volume control shows: its state as the controls of a page hold it.
struct volume_controls_t {
  int slider = 0;        ///< 0-100
  std::string edit;      ///< the percent box's text
  bool mute = false;     ///< the mute box
  bool enabled = true;   ///< slider, percent box and label
};

/// A binding of one channel's controls to its volume and mute.
class volume_t {
 public:
  /// What a binding tells its channel (and asks it).
  enum class notify_t : int {
    attached = 0,        ///< the binding was attached
    changed = 1,         ///< the volume or mute changed: recompute and apply the level
    mute_changed = 2,    ///< refresh dependent controls
    reset = 3,           ///< back to the default volume, unmuted
    query_disabled = 4,  ///< non-zero: the controls are to be disabled
    query_level = 5,     ///< the channel's level 0-10000
  };
  using notify_fn = std::function<long(notify_t)>;

  /// The percent box takes at most this many characters.
  static constexpr size_t kEditLimit = 5;
  static constexpr int kMinimum = 0;
  static constexpr int kMaximum = 100;

  volume_t(int slider_id, int edit_id, int mute_id, int label_id, int* volume, int* mute, notify_fn notify);
  virtual ~volume_t() = default;
  volume_t(const volume_t&) = delete;
  volume_t& operator=(const volume_t&) = delete;

  /// Slot 0: starts the channel's sample (nothing here).
  virtual void StartSample() {}
  /// Slot 1: stops it (nothing here).
  virtual void StopSample() {}

  /// Shows the stored values on freshly made controls, then notifies 0.
  void Attach();
  /// A scroll notice of the slider at a position; false when the slider is not this binding's.
  bool OnScroll(int slider_id, int code, int position);
  /// A command of a control (the percent box's text and the mute box's state are read from the
  /// controls); false when it is not this binding's.
  bool OnCommand(int control_id, int code);
  /// Back to the channel's default: stops the sample, notifies 3, applies.
  void Reset();
  /// Moves the slider and rewrites the percent box where they differ from the volume.
  void ShowValue();
  /// Sets the mute box and enables or disables the other controls.
  void ShowMute();
  /// Notifies 1 and 2, shows the value and the mute.
  void Apply();
  long Notify(notify_t what) { return notify_ ? notify_(what) : 0; }

  volume_controls_t& controls() { return controls_; }
  const volume_controls_t& controls() const { return controls_; }
  int volume() const { return *volume_; }
  bool muted() const { return *mute_ != 0; }
  int slider_id() const { return slider_id_; }
  int edit_id() const { return edit_id_; }
  int mute_id() const { return mute_id_; }
  int label_id() const { return label_id_; }

  /// The percent box's text as a volume: a whole number (an optional minus sign and digits) clamped
  /// to 0-100; false for an empty or other text.
  static bool ParsePercent(const std::string& text, int* value);

 protected:
  int slider_id_, edit_id_, mute_id_, label_id_;
  int* volume_;
  int* mute_;
  notify_fn notify_;
  volume_controls_t controls_;
};

/// Plays a sound file into a buffer of the device (the sound system's own, or a test's).
class sample_player_t {
 public:
  virtual ~sample_player_t() = default;
  /// Starts the sample looping, made with a gain and marked with the kind at 100 percent; null when it
  /// cannot be made.
  virtual std::shared_ptr<DSSound> StartLooping(int kind, const std::string& name, double gain = 1.0);
  /// Lets go of a sample (destroyed when nothing else holds it).
  virtual void Release(const std::shared_ptr<DSSound>& sample);
  /// Sets every playing buffer of the kind to level x own percent / 100 - 10000.
  virtual void ApplyLevel(int kind, int level);
};

/// The player in use (never null); null puts the default back.
sample_player_t& SamplePlayer();
void SetSamplePlayer(std::shared_ptr<sample_player_t> player);

/// A binding whose channel has a sample that plays in a loop while the slider's thumb is dragged.
class se_volume_t : public volume_t {
 public:
  se_volume_t(int slider_id, int edit_id, int mute_id, int label_id, int* volume, int* mute, notify_fn notify,
              int kind, std::string sample);
  ~se_volume_t() override;

  void StartSample() override;
  void StopSample() override;
  /// Brings every playing sound of the kind to the channel's level.
  void ApplyToPlaying();
  bool SamplePlaying() const { return sample_ != nullptr; }
  int kind() const { return kind_; }

 private:
  int kind_;
  std::string name_;
  std::shared_ptr<DSSound> sample_;
};
