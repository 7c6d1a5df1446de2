/*
 * Keeps a channel's stored volume and mute in step with the state its controls show, and drives a
 * looping sample while the slider is dragged. Scroll and command notices write the new value
 * through the bound pointers first and only then notify the channel, so its callback reads current
 * settings. The callback also answers queries for the disabled state and the level. That level
 * goes through the shared sample player to the sounds of the same kind in the device's buffer
 * list.
 */
#include "settings/VolumeBinding.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <mutex>

#include "app/dx/DSSound.h"
#include "app/dx/DirectSound.h"
#include "foundation/FileKind.h"

namespace {

// A level of 0-10000 is shifted down by this amount into DirectSound's attenuation range, so 10000
// becomes 0 (full volume) and 0 becomes -10000 (silence).
constexpr int32_t kVolumeFloor = -10000;

std::shared_ptr<sample_player_t>& SamplePlayerSlot() {
  static std::shared_ptr<sample_player_t> player = std::make_shared<sample_player_t>();
  return player;
}

}  // namespace

// ---- volume_t ----

volume_t::volume_t(int slider_id, int edit_id, int mute_id, int label_id, int* volume, int* mute, notify_fn notify)
    : slider_id_(slider_id),
      edit_id_(edit_id),
      mute_id_(mute_id),
      label_id_(label_id),
      volume_(volume),
      mute_(mute),
      notify_(std::move(notify)) {}

bool volume_t::ParsePercent(const std::string& text, int* value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  if (i == text.size()) return false;
  long long number = 0;
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isdigit(c)) return false;
    // Holding the running value at INT_MAX keeps the next multiplication within long long, however
    // many digits the text has.
    number = std::min<long long>(number * 10 + (c - '0'), INT_MAX);
  }
  if (negative) number = -number;
  // Numbers past either end count as that end, negative ones too.
  *value = static_cast<int>(std::clamp<long long>(number, kMinimum, kMaximum));
  return true;
}

void volume_t::Attach() {
  // Fresh controls, as a new page window has them.
  controls_ = volume_controls_t{};
  ShowValue();
  ShowMute();
  Notify(notify_t::attached);
}

bool volume_t::OnScroll(int slider_id, int code, int position) {
  if (slider_id != slider_id_) return false;
  int value = std::clamp(position, kMinimum, kMaximum);
  controls_.slider = value;
  if (value != *volume_) {
    *volume_ = value;
    Notify(notify_t::changed);
    ShowValue();
  }
  // The volume is already stored and notified here, so the sample starts at the level of the new
  // position.
  if (code == kScrollThumbTrack) StartSample();
  else if (code == kScrollThumbPosition) StopSample();
  return true;
}

bool volume_t::OnCommand(int control_id, int code) {
  if (control_id == edit_id_) {
    if (code == kEditChange) {
      // The cut comes before parsing: "000100" becomes "00010" and is read as 10.
      if (controls_.edit.size() > kEditLimit) controls_.edit.resize(kEditLimit);
      int value = 0;
      if (ParsePercent(controls_.edit, &value) && value != *volume_) {
        *volume_ = value;
        Notify(notify_t::changed);
      }
      // The box shows the stored volume again: an invalid or clamped text is replaced.
      ShowValue();
    }
    return true;
  }
  if (control_id == mute_id_) {
    if (code == kButtonClicked) {
      int state = controls_.mute ? 1 : 0;
      if (state != *mute_) {
        *mute_ = state;
        Notify(notify_t::changed);
        Notify(notify_t::mute_changed);
        ShowMute();
      }
    }
    return true;
  }
  return false;
}

// The binding writes no default itself: the channel's callback sets the values on the reset
// notice, and applying afterwards shows them.
void volume_t::Reset() {
  StopSample();
  Notify(notify_t::reset);
  Apply();
}

void volume_t::ShowValue() {
  if (controls_.slider != *volume_) controls_.slider = *volume_;
  std::string text = std::to_string(*volume_);
  if (controls_.edit != text) controls_.edit = text;
}

void volume_t::ShowMute() {
  if (controls_.mute != muted()) controls_.mute = muted();
  controls_.enabled = Notify(notify_t::query_disabled) == 0;
}

void volume_t::Apply() {
  Notify(notify_t::changed);
  Notify(notify_t::mute_changed);
  ShowValue();
  ShowMute();
}

// ---- the sample player ----

std::shared_ptr<DSSound> sample_player_t::StartLooping(int kind, const std::string& name, double gain) {
  if (!Dsound) return nullptr;
  const char* path = GetFilePath(kind == kSoundKindVoice ? file_kind::kVoice : file_kind::kSound, name.c_str());
  std::shared_ptr<DSSound> sound;
  if (!path || FAILED(Dsound->CreateWaveBuffer(path, &sound, DSBCAPS_CTRLVOLUME, 0, gain)) || !sound) return nullptr;
  if (!sound->Buffer || FAILED(sound->Buffer->Play(0, 0, DSBPLAY_LOOPING))) {
    // The caller gets only null, so a buffer that cannot play has to be destroyed here.
    sound->Destroy();
    return nullptr;
  }
  sound->Kind = kind;
  sound->OwnPercent = 100;
  return sound;
}

void sample_player_t::Release(const std::shared_ptr<DSSound>& sample) {
  if (sample) sample->Release();
}

void sample_player_t::ApplyLevel(int kind, int level) {
  if (!Dsound) return;
  std::lock_guard<std::recursive_mutex> lock(SoundLock());
  for (const std::shared_ptr<DSSound>& sound : Dsound->Buffers) {
    if (!sound || sound->Kind != kind) continue;
    // With level 8000 and an own percent of 50 this gives 4000 - 10000 = -6000. The 64-bit product
    // cannot overflow before the clamp.
    int64_t volume = int64_t(level) * sound->OwnPercent / 100 + kVolumeFloor;
    // SetVolume stores it and applies it under the buffer's and the device's limits, only when it changed.
    sound->SetVolume(int32_t(std::clamp<int64_t>(volume, kVolumeFloor, 0)));
  }
}

sample_player_t& SamplePlayer() { return *SamplePlayerSlot(); }

void SetSamplePlayer(std::shared_ptr<sample_player_t> player) {
  SamplePlayerSlot() = player ? std::move(player) : std::make_shared<sample_player_t>();
}

// ---- se_volume_t ----

se_volume_t::se_volume_t(int slider_id, int edit_id, int mute_id, int label_id, int* volume, int* mute,
                         notify_fn notify, int kind, std::string sample)
    : volume_t(slider_id, edit_id, mute_id, label_id, volume, mute, std::move(notify)),
      kind_(kind),
      name_(std::move(sample)) {}

se_volume_t::~se_volume_t() {
  // The level is not reapplied here, so destruction never calls the channel's callback.
  if (sample_) SamplePlayer().Release(sample_);
}

void se_volume_t::StartSample() {
  // Drag notices repeat, so a running sample is kept and only its level is updated; after a failed
  // start the next notice tries again.
  if (!sample_) sample_ = SamplePlayer().StartLooping(kind_, name_);
  ApplyToPlaying();
}

void se_volume_t::StopSample() {
  if (sample_) {
    std::shared_ptr<DSSound> sample = std::move(sample_);
    sample_.reset();
    SamplePlayer().Release(sample);
  }
  ApplyToPlaying();
}

// Without a callback the level is 0, which silences the kind.
void se_volume_t::ApplyToPlaying() { SamplePlayer().ApplyLevel(kind_, int(Notify(notify_t::query_level))); }
