/*
 * Opens the system's default sound device, keeps a list of the sound buffers made on it and
 * converts linear volume and pan to the device's units. CreateDirectSound builds the global object
 * and Initialize sets it up; CreateWaveBuffer then decodes a file and passes the samples to
 * CreateBuffer, which lists the new sound. The list is shared between threads, so the methods that
 * walk or change it take the sound lock. Teardown runs in a fixed order: worker threads, buffers,
 * primary buffer, device.
 */
#include "app/dx/DirectSound.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/dx/DecodeSoundFile.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "platform/d3d9/Result.h"

std::unique_ptr<DirectSound> Dsound;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// 100 × 33.2 in double precision: one unit in the last place above 3320,
// which decides the truncation of values that land on a whole number.
constexpr double kDecibelScale = 100.0 * 33.2;
// Stops the build if the product ever comes out as exactly 3320, because the truncated results
// could then differ by one.
static_assert(kDecibelScale > 3320.0);

constexpr uint32_t kOutputChannels = 2;
constexpr uint32_t kOutputRate = 44100;
constexpr uint32_t kOutputBits = 16;

int32_t ScaledLog(double x, int32_t low, int32_t high) {
  double v = std::trunc(std::log10(x) * kDecibelScale);
  return static_cast<int32_t>(std::clamp(v, static_cast<double>(low), static_cast<double>(high)));
}

}  // namespace

std::vector<SoundDriverInfo>& SoundDrivers() {
  static std::vector<SoundDriverInfo> drivers;
  return drivers;
}

// The mutex is recursive, so a thread that holds it can still call methods that lock it again,
// such as FindBuffer or MoveToFront.
std::recursive_mutex& SoundLock() {
  static std::recursive_mutex lock;
  return lock;
}

const char* SoundErrorName(HRESULT hr) {
  // Codes of the sound facility by their own names; shared COM codes as DirectX names them.
  if ((static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x88780000u) {
    if (const char* name = DSoundErrorName(hr)) return name;
  }
  return DXGetErrorString(hr);
}

int32_t LinearToVolume(double x) {
  // Written as a negated comparison so that NaN also ends up silent.
  if (!(x > 0.0)) return DSBVOLUME_MIN;
  if (x >= 1.0) return DSBVOLUME_MAX;
  return ScaledLog(x, DSBVOLUME_MIN, DSBVOLUME_MAX);
}

int32_t LinearToPan(double x) {
  if (x == 0.0 || std::isnan(x)) return DSBPAN_CENTER;
  if (x <= -1.0) return DSBPAN_LEFT;
  if (x < 0.0) return ScaledLog(1.0 + x, DSBPAN_LEFT, 0);
  if (x >= 1.0) return DSBPAN_RIGHT;
  return -ScaledLog(1.0 - x, -DSBPAN_RIGHT, 0);
}

bool EnumSoundDriverCallback(const GUID* guid, const char* description, const char* module,
                             std::optional<GUID>* chosen) {
  if (!guid) return true;  // the default device stands for another one
  {
    // The test device lives only in this block and is let go once it has shown that the driver
    // opens.
    std::shared_ptr<IDirectSound8> test;
    if (FAILED(DirectSoundCreate8(guid, &test))) return true;
  }
  SoundDriverInfo info;
  std::string fileName, hardwareId;
  SoundEndpointInfo endpoint;
  // The endpoint's data counts only when it has both a name and a version; otherwise the name and
  // module from the enumeration are used.
  bool fromEndpoint = GetSoundEndpointInfo(module, &endpoint) && !endpoint.name.empty() &&
                      (endpoint.versionHigh || endpoint.versionLow);
  if (fromEndpoint) {
    info.Name = endpoint.name;
    hardwareId = endpoint.hardwareId;
    info.VersionHigh = endpoint.versionHigh;
    info.VersionLow = endpoint.versionLow;
  } else {
    // No version resources here: the version stays 0.
    info.Name = description ? description : "";
    fileName = module ? module : "";
  }
  info.FileName = !fileName.empty() ? fileName : hardwareId;
  if (chosen) *chosen = *guid;
  SoundDrivers().push_back(info);
  LogPrintf("Sound Driver Name: %s", info.Name.c_str());
  if (!fileName.empty()) LogPrintf("Driver File Name: %s", LoggedPath(fileName));
  if (!hardwareId.empty()) LogPrintf("Hardware ID: %s", hardwareId.c_str());
  // Each word holds two 16-bit parts: 0x000A0002 and 0x00030004 print as 10.02.03.0004.
  LogPrintf("Driver Version: %d.%02d.%02d.%04d", static_cast<int>(info.VersionHigh >> 16),
            static_cast<int>(info.VersionHigh & 0xFFFF), static_cast<int>(info.VersionLow >> 16),
            static_cast<int>(info.VersionLow & 0xFFFF));
  return false;
}

HRESULT DirectSound::Initialize(win32::HWND window) {
  SoundDrivers().clear();
  // The enumeration reports a driver in the log, but the device opened is the
  // system's default output: on machines with several outputs the first one
  // listed is often not where the user hears sound.
  std::optional<GUID> reported;
  DirectSoundEnumerate([&reported](const GUID* g, const char* description, const char* module) {
    return EnumSoundDriverCallback(g, description, module, &reported);
  });
  // With no GUID set, the call below passes null, which selects the default device.
  DeviceGuid.reset();
  Window = window;
  auto fail = [](HRESULT hr) {
    LogPrintf("%s: %s", "DirectSound::Initialize", SoundErrorName(hr));
    return hr;
  };
  HRESULT hr = DirectSoundCreate8(DeviceGuid ? &*DeviceGuid : nullptr, &Device);
  if (FAILED(hr)) return fail(hr);
  // DirectSound accepts SetFormat on the primary buffer only at priority level or above, so this
  // has to come first.
  hr = Device->SetCooperativeLevel(window, DSSCL_PRIORITY);
  if (FAILED(hr)) return fail(hr);
  // A primary buffer must be described with size 0 and no format; its format is set afterwards
  // through SetFormat.
  DSBUFFERDESC desc{DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, nullptr};
  hr = Device->CreateSoundBuffer(&desc, &Primary);
  if (FAILED(hr)) return fail(hr);
  WAVEFORMATEX format;
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = kOutputChannels;
  format.nSamplesPerSec = kOutputRate;
  format.wBitsPerSample = kOutputBits;
  format.nBlockAlign = kOutputChannels * kOutputBits / 8;
  format.nAvgBytesPerSec = kOutputRate * format.nBlockAlign;
  hr = Primary->SetFormat(&format);
  if (FAILED(hr)) return fail(hr);
  return S_OK;
}

DirectSound::~DirectSound() {
  // The buffers go while the device that made them and the object their Owner points to still
  // exist.
  ReleaseAllBuffers();
  Primary.reset();
  Device.reset();
}

HRESULT DirectSound::CreateBuffer(std::shared_ptr<DSSound>* out, uint32_t flags, const WAVEFORMATEX* format,
                                  const std::vector<uint8_t>* data, uint32_t size) {
  Guard guard(SoundLock());
  // Cleared first, so that out is null after any failure.
  if (out) out->reset();
  std::shared_ptr<DSSound> sound;
  try {
    sound = std::make_shared<DSSound>();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // This is the caller's reference, counted apart from the shared pointers that the list and out
  // hold.
  sound->RefCount = 1;
  if (!Device) return E_FAIL;
  DSBUFFERDESC desc{flags | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS, size, format};
  std::shared_ptr<IDirectSoundBuffer8> buffer;
  HRESULT hr = Device->CreateSoundBuffer(&desc, &buffer);
  if (FAILED(hr)) {
    // A refusal may be due to the global focus flag that was added here, so a second try goes
    // without it.
    desc.dwFlags &= ~DSBCAPS_GLOBALFOCUS;
    hr = Device->CreateSoundBuffer(&desc, &buffer);
  }
  if (FAILED(hr)) {
    LogPrintf("%s: %s", "DirectSound::CreateBuffer", SoundErrorName(hr));
    return hr;
  }
  if (data) {
    // Lock can return the range in two parts. With 1000 bytes of data and parts of 800 and 400,
    // the first takes 800 and the second 200; first never exceeds have, so the subtraction cannot
    // wrap.
    void *part1 = nullptr, *part2 = nullptr;
    uint32_t bytes1 = 0, bytes2 = 0;
    if (SUCCEEDED(buffer->Lock(0, size, &part1, &bytes1, &part2, &bytes2, 0))) {
      // The data may be shorter than the buffer; the rest stays silent.
      uint32_t have = static_cast<uint32_t>(data->size());
      uint32_t first = std::min(bytes1, have);
      std::copy_n(data->data(), first, static_cast<uint8_t*>(part1));
      if (part2)
        std::copy_n(data->data() + first, std::min(bytes2, have - first), static_cast<uint8_t*>(part2));
      buffer->Unlock(part1, bytes1, part2, bytes2);
    }
  }
  sound->Buffer = std::move(buffer);
  Buffers.push_back(sound);
  sound->Index = NextIndex++;
  sound->Owner = this;
  // Keeps the flags the caller asked for, without the ones added above.
  sound->CreationFlags = flags;
  sound->Buffer->SetVolume(VolumeLimit);
  if (out) *out = sound;
  return S_OK;
}

HRESULT DirectSound::CreateWaveBuffer(const char* fileName, std::shared_ptr<DSSound>* out, uint32_t flags,
                                      uint32_t maxLength, double gain) {
  if (out) out->reset();
  WAVEFORMATEX format;
  std::vector<uint8_t> data;
  uint32_t length = DecodeSoundFile(fileName, &format, &data, maxLength, gain);
  HRESULT hr = E_FAIL;
  if (length > 0) {
    // The buffer may be larger than the decoded sound: 3000 bytes with a maximum of 5000 make a
    // buffer of 5000.
    hr = CreateBuffer(out, flags, &format, &data, std::max(maxLength, length));
  }
  if (FAILED(hr))
    LogPrintf("%s: %s \"%s\"", "DirectSound::CreateWaveBuffer", SoundErrorName(hr), LoggedPath(fileName));
  return hr;
}

// Searches from the front, so MoveToFront decides which of two sounds with the same name is found.
// Sounds without a name are passed over.
std::shared_ptr<DSSound> DirectSound::FindBuffer(const char* name) {
  if (!name) return nullptr;
  Guard guard(SoundLock());
  for (const auto& sound : Buffers) {
    if (sound->Name && *sound->Name == name) return sound;
  }
  return nullptr;
}

bool DirectSound::MoveToFront(const DSSound* buffer) {
  Guard guard(SoundLock());
  auto it =
      std::find_if(Buffers.begin(), Buffers.end(), [buffer](const auto& s) { return s.get() == buffer; });
  if (it == Buffers.end()) return false;
  // Relinks the node without copying the pointer or disturbing other iterators. After this the
  // list is no longer in creation order.
  Buffers.splice(Buffers.begin(), Buffers, it);
  return true;
}

// The loop relies on Destroy taking its sound off the list; otherwise it would not end.
void DirectSound::ReleaseAllBuffers() {
  Guard guard(SoundLock());
  while (!Buffers.empty()) Buffers.front()->Destroy();
}

void DirectSound::SetVolumeLimit(int32_t limit) {
  VolumeLimit = limit;
  Guard guard(SoundLock());
  for (const auto& sound : Buffers) {
    // Each sound remembers the cap last applied, so unchanged ones are skipped. Its own Volume is
    // not altered: at -500, a cap of -1000 plays at -1000, and a later cap of 0 brings back -500.
    if (sound->VolumeLimit == limit) continue;
    sound->VolumeLimit = limit;
    if (sound->Buffer) sound->Buffer->SetVolume(std::min({sound->Volume, limit, VolumeLimit}));
  }
}

namespace {

std::function<void()>& SoundWorkerStop() {
  static std::function<void()> stop;
  return stop;
}

// Threads that use the device end before it goes; they take the sound lock
// on their way out, so it must not be held here.
void ReleaseDirectSound() {
  if (Dsound && SoundWorkerStop()) SoundWorkerStop()();
  Dsound.reset();
}

}  // namespace

// The function stays set when the device is replaced, so it may run more than once; an empty one
// is skipped.
void SetSoundWorkerStop(std::function<void()> stop) { SoundWorkerStop() = std::move(stop); }

// The old device goes first, so a failure leaves no device at all instead of the former one.
HRESULT CreateDirectSound(win32::HWND window) {
  ReleaseDirectSound();
  try {
    Dsound = std::make_unique<DirectSound>();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  HRESULT hr = Dsound->Initialize(window);
  if (FAILED(hr)) Dsound.reset();
  return hr;
}

void DestroyDirectSound() { ReleaseDirectSound(); }
