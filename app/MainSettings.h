#pragma once
// The settings read once at start from the sub-key "main", each with its
// built-in default, and the program-wide values computed from them (sound
// levels, music volume, movie renderer). Other code reads these values, not
// the registry.

#include <cstdint>
#include <functional>
#include <vector>

#include "app/MusicWindow.h"
#include "app/SettingValues.h"
#include "foundation/RegistrySettings.h"

/// The settings of the start-up table, by their registry names.
struct MainSettings {
  int MsgSkipUnseen = 0;
  int MsgSkipLowCancel = 0;
  int TextSpeed = 8;
  int MsgAutoInterval = 1000;
  int MsgAutoUnit = 60;
  int MsgAutoNoVoiceToSkip = 0;
  int MsgUseRuby = 1;
  int MsgAlreadyColor = 0;
  int MsgBtnAutoHide = 0;
  int VoiceSkip = 0;
  int MasterVolume = 100;
  int SoundVolume = 95;
  int MusicVolume = 35;
  int VoiceVolume = 100;
  int MasterMute = 0;
  int SoundMute = 0;
  int MusicMute = 0;
  int VoiceMute = 0;
  int VoicePower = 0;
  int MusicDevice = 1;
  int AdvEffectEnable = 1;
  int AdvCacheStand = 1;  ///< start-up sets the default from the physical memory
  int LimitDifferenceCG = 0;
  int PauseInactive = 1;
  int MipMap = 1;
  int DwmComposition = 1;
  int MovieSkip = 0;
  int EvrMode2 = 0;
  int HSceneSkip = 1;
  int ShadowEnable = 1;
  int GlareEnable = 1;
  int BumpEnable = 1;
  int ReflectLevel = 1;
  uint32_t WndColor = 0xC8FFFFFFu;
  int BalloonEnable = 1;
  int BalloonTime = 500;
  int CursorAutoMove = 1;
  int CursorSpeed = 4;
  int CursorImage = 2;
  int WindowDisguiseType = 1;
  int FullScreenDisguiseType = 1;
  int CaptureFormat = 1;
  int BattleDifficulty = 0;
  int BattleAutoNext = 1;
  int BattleGridLine3 = 0;
  int ConnectNetwork = 0;
  int AutoUpdate = 0;
  int AdvNude = 0;
  int PadEnable = 1;
  int PadState = 0;
  int TextureFilterMin = 1;
  int TextureFilterMag = 1;
  int SafetyQuit = 0;
  int SafetyPause = 0;
  int ScreenWidth = 1024;
  int ScreenHeight = 576;
  int HWCursor = 0;
};

/// The settings in force.
MainSettings& Settings();

/// The sound levels computed at start (`g_soundLevel` and `g_voiceLevel` are read by the sprites, the
/// voices and the effects).
/// The voice level's second copy, read by the voice code.
inline int g_voiceLevel2 = 10000;
inline uint8_t g_useEvr = 1;
inline std::vector<uint8_t> g_userAccount;
/// The most bytes of "UserAccount" read at start: far above any account block, so a longer value is damaged.
inline constexpr uint32_t kMostUserAccountBytes = 64 * 1024;

/// Reads the start-up table in its order into the settings (each value only
/// when present; "WndColorHSV" taken only when exactly 16 bytes, else
/// "WndColor"); the built-in default of "AdvCacheStand" comes from the memory size.
void ReadMainSettings(MainSettings& s);

/// The launcher's default mode: a window of 1024 x 576 at the display's own refresh rate.
inline constexpr int kDefaultScreenWidth = 1024, kDefaultScreenHeight = 576;
/// The largest side of the game's window and back buffer the window system makes.
inline constexpr int kMostScreenSide = 16384;
/// The one check of every 32-bit value start-up reads from the sub-keys "main" and "voice" (the characters'
/// voice words, which the adventure reads once the script host stands), made as soon as "main" is read
/// and before anything (the launcher included) uses them: each value its use cannot take gives way, with a
/// log line naming it, to its default (a stored value is deleted, so that every later reader and the next
/// start find the default) or, where its rule says so, to the nearer end of its range (written back). A
/// screen size out of range gives the launcher's default mode (`UseDefaultScreenMode`). Values read where
/// they are used are checked in the store. Whether the screen gave way to the default mode.
bool CheckStartSettings(MainSettings& s);
/// The values the check above has a row for: the sub-key and the name as stored, in the check's order.
struct StartRangeKey {
  const char* subKey;
  const char* name;
};
extern const std::vector<StartRangeKey> kStartRangeKeys;
/// The launcher's default mode in place of a screen the display cannot give: the window at 1024 x 576 at
/// the display's refresh rate, in the settings and the present parameters, and written back as the
/// launcher's default-mode button writes it, so that the next start does not meet the same refusal. The log
/// line says why.
void UseDefaultScreenMode(MainSettings& s, const char* why);
/// Whether the settings hold the launcher's default mode (nothing to fall back to).
bool InDefaultScreenMode(const MainSettings& s);
/// `g_musicVolume`, `g_soundLevel`, `g_voiceLevel` (and its copy) from the settings, then tells the listener.
void ComputeSoundLevels(const MainSettings& s);
/// What runs after every ComputeSoundLevels (the program copies the levels into the effects); empty: nothing.
void SetSoundLevelsListener(std::function<void()> listener);
/// Whether a listener is installed.
bool HasSoundLevelsListener();
/// The linear music volume 0..10000 of the settings.
int ComputeMusicVolume(const MainSettings& s);
/// The music volume as a movie's volume in hundredths of a decibel: -10000 silent .. 0 full.
int ComputeMusicAttenuation(const MainSettings& s);
/// The sound-effect level 0..10000 (hundredths of a decibel above -100 dB) of the settings.
int ComputeSoundLevel(const MainSettings& s);
/// The voice level 0..10000 of the settings.
int ComputeVoiceLevel(const MainSettings& s);

/// Adds a listener told after the settings in force were changed while the program runs, so that
/// every copy taken at start refreshes.
void AddSettingsChangedListener(std::function<void()> listener);
/// Tells every listener that the settings changed.
void SettingsChanged();
/// Drops every listener (tests, shut-down).
void ClearSettingsChangedListeners();

/// The window colour of an HSV value (hue 0-359, the rest 0-255) as ARGB.
uint32_t HsvToArgb(const HsvColor& hsv);
/// The HSV value of an ARGB colour.
HsvColor ArgbToHsv(uint32_t argb);
