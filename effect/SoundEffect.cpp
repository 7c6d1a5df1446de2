/*
 * Plays named sounds at once or after a delay, and drops a name that was let through a moment ago.
 * Both ways end in PlayNow, so a delayed sound meets the guard when it comes due, not when it is
 * queued. The guard is one map from name to seconds left, which SoundGuardStep must count down or
 * names stay blocked.
 */
#include "effect/SoundEffect.h"

#include <map>

#include "effect/EffectAssets.h"
#include "effect/EffectServices.h"

namespace {

std::map<std::string, double>& Guard() {
  static std::map<std::string, double> guard;
  return guard;
}

/// True when the guard lets the name start (and enters it).
bool GuardAllows(const std::string& name) {
  auto& guard = Guard();
  if (guard.count(name)) return false;
  guard.emplace(name, kSoundGuardSeconds);
  return true;
}

int PlayNow(const std::string& name, int32_t volume) {
  // The guard comes first, so a name is held even when the sound is then muted or its file is not
  // found.
  if (!GuardAllows(name)) return 1;
  int32_t setting = GetEffectSettings().soundVolume;
  if (setting == 0) return 1;
  // Widened to 64 bits so the product cannot overflow. A setting of 8000 at volume 50 gives 4000,
  // passed on as -6000; full volume is 0.
  int64_t v = int64_t(setting) * volume / 100;
  if (v < 0) v = 0;
  if (v > 10000) v = 10000;
  std::string path = ResolveEffectSound(name);
  if (path.empty()) return E_FAIL;
  HRESULT hr = GetEffectAudio().PlayOnce(path, int32_t(v) - 10000);
  return int(hr);
}

}  // namespace

namespace effect_detail {
void SoundGuardStep(double dt) {
  auto& guard = Guard();
  for (auto it = guard.begin(); it != guard.end();) {
    it->second -= dt;
    // erase returns the next entry, which keeps the walk valid while names are removed.
    if (it->second <= 0)
      it = guard.erase(it);
    else
      ++it;
  }
}
void SoundGuardClear() { Guard().clear(); }
}  // namespace effect_detail

CSoundEffect::CSoundEffect(const std::string& name, int32_t volume, double delay)
    : CEffect(kLogicLayer), name_(name), volume_(volume) {
  age_ = -delay;
}

bool CSoundEffect::Update(double) {
  PlayNow(name_, volume_);
  return false;
}

int CSoundEffect::Play(const std::string& name, int32_t volume, double delay) {
  if (delay > 0) {
    new CSoundEffect(name, volume, delay);  // the table owns it
    // The result 1 means that nothing was started now, whether queued, guarded or muted.
    return 1;
  }
  return PlayNow(name, volume);
}

bool CSoundEffect::Guarded(const std::string& name) { return Guard().count(name) != 0; }
