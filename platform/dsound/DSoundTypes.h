#pragma once
// The DirectSound records, flags and result codes the program stores,
// compares and logs, with the values it relies on. Only what is used.

#include <cstdint>

#include "platform/win32/Result.h"

/// A device identifier: 16 opaque bytes.
struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
};
/// Two identifiers are the same device when every byte matches.
bool operator==(const GUID& a, const GUID& b);

/// A PCM (or compressed) wave format, as the program fills it field by field.
struct WAVEFORMATEX {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
};

/// Format tags.
constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_MPEGLAYER3 = 0x55;

/// A buffer's description for `IDirectSound8::CreateSoundBuffer`.
struct DSBUFFERDESC {
  uint32_t dwFlags = 0;
  uint32_t dwBufferBytes = 0;
  const WAVEFORMATEX* lpwfxFormat = nullptr;
};

/// What `IDirectSoundBuffer8::GetCaps` reports.
struct DSBCAPS {
  uint32_t dwFlags = 0;
  uint32_t dwBufferBytes = 0;
};

/// Buffer creation flags.
constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr uint32_t DSBCAPS_STATIC = 0x00000002;
constexpr uint32_t DSBCAPS_LOCHARDWARE = 0x00000004;
constexpr uint32_t DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr uint32_t DSBCAPS_CTRL3D = 0x00000010;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x00000040;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
constexpr uint32_t DSBCAPS_GLOBALFOCUS = 0x00008000;

/// Play flags.
constexpr uint32_t DSBPLAY_LOOPING = 0x00000001;
/// Status bits.
constexpr uint32_t DSBSTATUS_PLAYING = 0x00000001;
constexpr uint32_t DSBSTATUS_BUFFERLOST = 0x00000002;
constexpr uint32_t DSBSTATUS_LOOPING = 0x00000004;
/// Lock flags.
constexpr uint32_t DSBLOCK_FROMWRITECURSOR = 0x00000001;
constexpr uint32_t DSBLOCK_ENTIREBUFFER = 0x00000002;
/// Cooperative levels.
constexpr uint32_t DSSCL_NORMAL = 1;
constexpr uint32_t DSSCL_PRIORITY = 2;

/// Volume, pan and frequency ranges.
constexpr int32_t DSBVOLUME_MIN = -10000;
constexpr int32_t DSBVOLUME_MAX = 0;
constexpr int32_t DSBPAN_LEFT = -10000;
constexpr int32_t DSBPAN_CENTER = 0;
constexpr int32_t DSBPAN_RIGHT = 10000;
constexpr uint32_t DSBFREQUENCY_ORIGINAL = 0;
constexpr uint32_t DSBFREQUENCY_MIN = 100;
constexpr uint32_t DSBFREQUENCY_MAX = 200000;
/// Buffer sizes.
constexpr uint32_t DSBSIZE_MIN = 4;
constexpr uint32_t DSBSIZE_MAX = 0x0FFFFFFF;

constexpr HRESULT MakeDSoundResult(uint32_t code) { return MakeResult(0x88780000u | code); }

/// Result codes of the sound layer.
constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_GENERIC = E_FAIL;
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_ALLOCATED = MakeDSoundResult(10);
constexpr HRESULT DSERR_CONTROLUNAVAIL = MakeDSoundResult(30);
constexpr HRESULT DSERR_INVALIDCALL = MakeDSoundResult(50);
constexpr HRESULT DSERR_BADFORMAT = MakeDSoundResult(100);
constexpr HRESULT DSERR_NODRIVER = MakeDSoundResult(120);

/// The symbolic name of a sound-layer code ("DSERR_INVALIDCALL", …), or
/// null for a code this layer does not name.
const char* DSoundErrorName(HRESULT hr);
