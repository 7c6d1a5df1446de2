#pragma once
// The program's sound device: the DirectSound object with its primary
// buffer and the list of every sound buffer, the driver report, and the
// volume and pan conversions.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/dx/DSSound.h"
#include "platform/dsound/SoundDevice.h"
#include "platform/win32/Window.h"

/// What the driver report found about the sound device (the settings dialog shows it).
struct SoundDriverInfo {
  std::string Name;          ///< friendly name
  std::string FileName;      ///< driver file name, or else the hardware id
  uint32_t VersionHigh = 0;  ///< major << 16 | minor
  uint32_t VersionLow = 0;   ///< build << 16 | revision
};

/// The drivers found by the last `DirectSound::Initialize`.
std::vector<SoundDriverInfo>& SoundDrivers();
/// The sound lock: the buffer list and every buffer's creation, destruction and timers.
std::recursive_mutex& SoundLock();

/// The single sound device object.
class DirectSound {
 public:
  std::shared_ptr<IDirectSound8> Device;
  win32::HWND Window = nullptr;    ///< owner of the buffer timers
  std::optional<GUID> DeviceGuid;  ///< none: the default device
  std::shared_ptr<IDirectSoundBuffer8> Primary;
  std::list<std::shared_ptr<DSSound>> Buffers;  ///< in creation order
  int32_t NextIndex = 0;
  int32_t VolumeLimit = 0;

  DirectSound() = default;
  DirectSound(const DirectSound&) = delete;
  DirectSound& operator=(const DirectSound&) = delete;
  /// Destroys every buffer, then the primary buffer and the device.
  ~DirectSound();

  /// Reports the driver, opens the system's default device, sets the priority
  /// level and the primary format (PCM, 2 channels, 44100 Hz, 16 bits).
  /// Failures are logged and returned.
  HRESULT Initialize(win32::HWND window);
  /// Makes a buffer of size bytes in format (volume control always added)
  /// holding data when given; out gets it with one reference.
  HRESULT CreateBuffer(std::shared_ptr<DSSound>* out, uint32_t flags, const WAVEFORMATEX* format,
                       const std::vector<uint8_t>* data, uint32_t size);
  /// Decodes a sound file into a new buffer of max(maxLength, decoded length)
  /// bytes; maxLength 0 is the whole sound.
  HRESULT CreateWaveBuffer(const char* fileName, std::shared_ptr<DSSound>* out, uint32_t flags,
                           uint32_t maxLength, double gain);
  /// The first buffer of that name (exact comparison), or null.
  std::shared_ptr<DSSound> FindBuffer(const char* name);
  /// Moves a listed buffer to the front; false when it is not listed.
  bool MoveToFront(const DSSound* buffer);
  /// Destroys every buffer.
  void ReleaseAllBuffers();
  /// Sets the device-wide cap and re-applies it to every buffer.
  void SetVolumeLimit(int32_t limit);
};

/// The global sound object; null without sound.
extern std::unique_ptr<DirectSound> Dsound;

/// Replaces the global object with a new one for the window; null on failure.
HRESULT CreateDirectSound(win32::HWND window);
/// Deletes the global object: first stops the device's worker threads (see
/// below), outside the sound lock, then destroys every buffer and the device.
void DestroyDirectSound();
/// Set by a user of the device that runs threads of its own (the music
/// window): stops and joins them. Called before the device is destroyed and
/// without the sound lock, which those threads take.
void SetSoundWorkerStop(std::function<void()> stop);

/// Picks the first usable device other than the default one, logs its
/// driver lines and records it; answers false to stop the enumeration.
bool EnumSoundDriverCallback(const GUID* guid, const char* description, const char* module,
                             std::optional<GUID>* chosen);

/// A linear factor 0..1 as a volume in hundredths of a decibel, -10000..0.
int32_t LinearToVolume(double x);
/// A linear pan -1..1 as a pan in hundredths of a decibel, -10000..10000.
int32_t LinearToPan(double x);

/// The symbolic name of a sound result for log lines.
const char* SoundErrorName(HRESULT hr);
