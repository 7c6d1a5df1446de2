/*
 * Creates sound devices, mixes their buffers into 16-bit output and lists the audio outputs of the
 * system. DirectSoundCreate8 makes a mixer and, unless manual mixing is on, opens an SDL device
 * whose callback pulls samples through Mixer::Mix; in manual mode the caller pulls them the same
 * way through IDirectSound8::Mix. Buffers made by CreateSoundBuffer join the mixer's list as weak
 * references, and each pass asks the living ones to add themselves to a float sum. Enumeration
 * hands out GUIDs and module strings that both encode an SDL output index, which device creation
 * and the endpoint query decode again.
 */
#include "platform/dsound/SoundDevice.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/dsound/Mixer.h"
#include "platform/win32/CodePage.h"

namespace {

std::atomic<bool> g_manualMixing{false};

// The first SDL output frames-per-callback; also the write cursor's lead.
constexpr uint16_t kCallbackFrames = 1024;

// Device GUIDs carry the SDL output index + 1 in Data1 behind a fixed mark,
// so an index can be recovered and a foreign GUID refused.
constexpr uint16_t kGuidMark = 0x5344;  // "SD"

// The added one keeps Data1 from being 0 for a real device: index 0 becomes 1, which IndexOfGuid
// turns back into 0.
GUID GuidOfIndex(int index) {
  GUID guid;
  guid.Data1 = static_cast<uint32_t>(index + 1);
  guid.Data2 = kGuidMark;
  return guid;
}

// Gives -1 for a GUID not made here. The index is not checked against the present device count, so
// a caller that opens the device must do that.
int IndexOfGuid(const GUID& guid) {
  if (guid.Data2 != kGuidMark || guid.Data1 == 0) return -1;
  return static_cast<int>(guid.Data1) - 1;
}

bool StartAudio() {
  // SDL counts subsystem initialisations, so asking first keeps repeated calls from raising the
  // count.
  if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void AudioCallback(void* user, Uint8* stream, int len) {
  auto* mixer = static_cast<dsound::Mixer*>(user);
  const uint32_t channels = mixer->deviceChannels;
  // A length in bytes over 2-byte samples: 4096 bytes in stereo are 1024 frames. The channel count
  // must be set before the device starts, as zero would divide by zero here.
  uint32_t frames = static_cast<uint32_t>(len) / (2 * channels);
  // SDL's stream is aligned for its sample format: mixed in place, nothing allocated.
  mixer->Mix(reinterpret_cast<int16_t*>(stream), frames);
}

}  // namespace

bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

// Returns null for a code not listed, so the caller must test the result before printing it.
const char* DSoundErrorName(HRESULT hr) {
  switch (hr) {
    case DS_OK:
      return "DS_OK";
    case DSERR_GENERIC:
      return "DSERR_GENERIC";
    case DSERR_OUTOFMEMORY:
      return "DSERR_OUTOFMEMORY";
    case DSERR_INVALIDPARAM:
      return "DSERR_INVALIDPARAM";
    case DSERR_ALLOCATED:
      return "DSERR_ALLOCATED";
    case DSERR_CONTROLUNAVAIL:
      return "DSERR_CONTROLUNAVAIL";
    case DSERR_INVALIDCALL:
      return "DSERR_INVALIDCALL";
    case DSERR_BADFORMAT:
      return "DSERR_BADFORMAT";
    case DSERR_NODRIVER:
      return "DSERR_NODRIVER";
    default:
      return nullptr;
  }
}

void SetManualMixing(bool manual) { g_manualMixing = manual; }

namespace dsound {

// The lock is held for the whole call, so setters on other threads wait and their changes fall
// between calls, not within one. An opened device's rate and channels win over the output format,
// because SDL expects samples in the format it was opened with.
void Mixer::Mix(int16_t* out, uint32_t frames) {
  std::lock_guard<std::mutex> guard(lock);
  const uint32_t channels = deviceChannels ? deviceChannels : output.nChannels;
  const uint32_t rate = deviceRate ? deviceRate : output.nSamplesPerSec;
  std::erase_if(buffers, [](const std::weak_ptr<IDirectSoundBuffer8>& b) { return b.expired(); });
  // The sum of several buffers can leave the 16-bit range, and converting such a float directly
  // would be undefined: 30000 + 30000 becomes 32767.
  auto clamp = [](float v) { return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f)); };
  float* stereo = scratch.data();
  while (frames > 0) {
    // Longer requests are split to fit the scratch: 2500 frames are mixed as 1024, 1024 and 452.
    // The buffers keep their cursors between passes, so the pieces join up.
    const uint32_t n = std::min(frames, kPassFrames);
    std::fill_n(stereo, 2 * n, 0.0f);
    for (auto& weak : buffers) {
      // The temporary shared pointer keeps the buffer alive while it is mixed, even if its owner
      // lets go meanwhile.
      if (auto buffer = weak.lock()) buffer->MixInto(stereo, n, rate);
    }
    if (channels == 1) {
      // Mono output is the average of both sides, so a sound equal on both keeps its level: 1000
      // and 3000 give 2000.
      for (uint32_t i = 0; i < n; ++i) out[i] = clamp((stereo[2 * i] + stereo[2 * i + 1]) * 0.5f);
    } else {
      for (uint32_t i = 0; i < 2 * n; ++i) out[i] = clamp(stereo[i]);
    }
    out += n * channels;
    frames -= n;
  }
}

}  // namespace dsound

IDirectSound8::IDirectSound8(std::shared_ptr<dsound::Mixer> mixer, uint32_t sdlDevice)
    : mixer_(std::move(mixer)), sdlDevice_(sdlDevice) {}

// This body runs before mixer_ is released, so the raw pointer held by the callback stays valid
// until the device is closed.
IDirectSound8::~IDirectSound8() {
  // Closing waits for a running callback, which uses the mixer.
  if (sdlDevice_) SDL_CloseAudioDevice(sdlDevice_);
}

HRESULT IDirectSound8::SetCooperativeLevel(win32::HWND, uint32_t level) {
  if (level != DSSCL_NORMAL && level != DSSCL_PRIORITY) return DSERR_INVALIDPARAM;
  level_ = level;
  return DS_OK;
}

HRESULT IDirectSound8::CreateSoundBuffer(const DSBUFFERDESC* desc,
                                         std::shared_ptr<IDirectSoundBuffer8>* buffer) {
  if (!desc || !buffer) return DSERR_INVALIDPARAM;
  if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
    if (desc->dwBufferBytes || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
    // Later requests get the same primary buffer, with the flags of the first. It is not put in
    // the mixer's list, as it has no samples to play.
    if (!primary_) primary_ = std::make_shared<IDirectSoundBuffer8>(mixer_, desc->dwFlags, WAVEFORMATEX{}, 0);
    *buffer = primary_;
    return DS_OK;
  }
  const WAVEFORMATEX* f = desc->lpwfxFormat;
  if (!f) return DSERR_INVALIDPARAM;
  if (f->wFormatTag != WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
  // The block alignment must match the channels and sample size, 4 for 16-bit stereo, because the
  // buffer's cursor and frame arithmetic divide and multiply by it.
  if (f->nChannels < 1 || f->nChannels > 2 || (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) ||
      f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8 || f->nSamplesPerSec < DSBFREQUENCY_MIN ||
      f->nSamplesPerSec > DSBFREQUENCY_MAX)
    return DSERR_BADFORMAT;
  if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
  std::shared_ptr<IDirectSoundBuffer8> made;
  try {
    made = std::make_shared<IDirectSoundBuffer8>(mixer_, desc->dwFlags, *f, desc->dwBufferBytes);
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
  {
    // The audio callback walks this list, so it may only grow under the lock. The buffer is
    // allocated before the lock is taken, which keeps the callback from waiting on it. The list
    // holds a weak reference, so a sound ends once its last owner drops it.
    std::lock_guard<std::mutex> guard(mixer_->lock);
    mixer_->buffers.push_back(made);
  }
  *buffer = std::move(made);
  return DS_OK;
}

void IDirectSound8::Mix(int16_t* out, uint32_t frames) { mixer_->Mix(out, frames); }

WAVEFORMATEX IDirectSound8::OutputFormat() const {
  std::lock_guard<std::mutex> guard(mixer_->lock);
  return mixer_->output;
}

HRESULT DirectSoundCreate8(const GUID* device, std::shared_ptr<IDirectSound8>* out) {
  if (!out) return DSERR_INVALIDPARAM;
  // Cleared first, so that every failure below leaves the caller with a null device.
  out->reset();
  auto mixer = std::make_shared<dsound::Mixer>();
  // The mixer's device rate, channels and lead stay 0 here, so mixing follows the output format
  // and the write cursor equals the play cursor.
  if (g_manualMixing) {
    if (device && IndexOfGuid(*device) < 0) return DSERR_NODRIVER;
    *out = std::make_shared<IDirectSound8>(mixer, 0);
    return DS_OK;
  }
  if (!StartAudio()) return DSERR_NODRIVER;
  const char* name = nullptr;
  if (device) {
    int index = IndexOfGuid(*device);
    // The index may come from an earlier enumeration, so it is checked against the current count.
    // Without a GUID, name stays null and SDL picks its default output.
    if (index < 0 || index >= SDL_GetNumAudioDevices(0)) return DSERR_NODRIVER;
    name = SDL_GetAudioDeviceName(index, 0);
  }
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(mixer->output.nSamplesPerSec);
  want.format = AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(mixer->output.nChannels);
  want.samples = kCallbackFrames;
  want.callback = AudioCallback;
  want.userdata = mixer.get();
  // These fields must be filled in before the device starts, since the callback reads them from
  // another thread.
  mixer->leadFrames = kCallbackFrames;
  mixer->deviceRate = static_cast<uint32_t>(want.freq);
  mixer->deviceChannels = want.channels;
  // SDL converts to whatever the hardware takes; the mixer always mixes in the opened format.
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 0, &want, nullptr, 0);
  if (id == 0) return DSERR_NODRIVER;
  *out = std::make_shared<IDirectSound8>(mixer, id);
  // SDL opens a device paused, so no callback runs until everything is in place.
  SDL_PauseAudioDevice(id, 0);
  return DS_OK;
}

HRESULT DirectSoundEnumerate(const DSEnumCallback& callback) {
  if (!callback) return DSERR_INVALIDPARAM;
  if (!callback(nullptr, "Primary Sound Driver", "")) return DS_OK;
  // The default entry has already been reported, so a failure to start audio still counts as a
  // successful, shorter listing.
  if (!StartAudio()) return DS_OK;
  const char* driver = SDL_GetCurrentAudioDriver();
  std::string module = driver ? driver : "";
  int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    std::string description = win32::Utf8ToAnsi(name ? name : "");
    GUID guid = GuidOfIndex(i);
    // The module names the backend and the device, so an endpoint can be found by it.
    std::string deviceModule = module + ":" + std::to_string(i);
    // The GUID and both strings live only for this call, so the callback must copy what it wants
    // to keep.
    if (!callback(&guid, description.c_str(), deviceModule.c_str())) break;
  }
  return DS_OK;
}

bool GetSoundEndpointInfo(const char* module, SoundEndpointInfo* info) {
  if (!module || !info || !StartAudio()) return false;
  std::string text = module;
  // Splits at the last colon, so a driver name could itself contain one: "alsa:2" is driver "alsa"
  // and output 2. The part before it must equal the running driver, since an index means nothing
  // under another backend.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  const char* driver = SDL_GetCurrentAudioDriver();
  if (!driver || text.compare(0, colon, driver) != 0) return false;
  int index = std::atoi(text.c_str() + colon + 1);
  if (index < 0 || index >= SDL_GetNumAudioDevices(0)) return false;
  const char* name = SDL_GetAudioDeviceName(index, 0);
  SDL_version linked;
  SDL_GetVersion(&linked);
  info->name = win32::Utf8ToAnsi(name ? name : "");
  info->hardwareId = std::string("SDL\\") + driver;
  // Packs two 16-bit halves per word: major 2, minor 3 and patch 4 give 0x00020003 and 0x00040000.
  // The version is that of the SDL library in use at run time.
  info->versionHigh = (uint32_t{linked.major} << 16) | linked.minor;
  info->versionLow = uint32_t{linked.patch} << 16;
  return true;
}
