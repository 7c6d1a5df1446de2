/*
 * Holds one settings object and one audio pointer for the effects, each created on first use;
 * GetEffectAudio falls back to a plain EffectAudio while no replacement is set.
 */
#include "effect/EffectServices.h"

#include "app/dx/DSSound.h"
#include "app/dx/DirectSound.h"
#include "effect/Effect.h"
#include "foundation/FileKind.h"
#include "platform/dsound/DSoundTypes.h"

EffectSettings& GetEffectSettings() {
  static EffectSettings settings;
  return settings;
}

bool EffectAudio::Exists(const std::string& path) { return FindFile(path.c_str()) == 1; }

HRESULT EffectAudio::PlayOnce(const std::string& path, int32_t volume) {
  if (!Dsound) return E_FAIL;
  std::shared_ptr<DSSound> buffer;
  HRESULT hr = Dsound->CreateWaveBuffer(path.c_str(), &buffer, DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME, 0, 1.0);
  // A success code without a buffer is turned into E_FAIL, so that a sound never started is not
  // reported as played.
  if (FAILED(hr) || !buffer) return FAILED(hr) ? hr : E_FAIL;
  buffer->SetVolume(volume);
  buffer->PlayAndDelete();
  return hr;
}

namespace {
EffectAudio*& AudioSlot() {
  static EffectAudio* audio = nullptr;
  return audio;
}
}  // namespace

EffectAudio& GetEffectAudio() {
  static EffectAudio fallback;
  return AudioSlot() ? *AudioSlot() : fallback;
}
void SetEffectAudio(EffectAudio* audio) { AudioSlot() = audio; }
