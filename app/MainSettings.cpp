#include "app/MainSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "foundation/Log.h"
#include "foundation/SystemProfile.h"

MainSettings& Settings() {
  static MainSettings settings;
  return settings;
}

namespace {

// A stored value that is not 4 bytes long is not a 32-bit value: the default stays.
void Read(const char* name, int& value) {
  if (!RegValueExists(kMainKey, name)) return;
  uint8_t bytes[4];
  uint32_t size = 0;
  if (RegReadBinary(win32::HKEY_CURRENT_USER, kMainKey, name, bytes, sizeof bytes, &size) && size == 4) {
    value = static_cast<int>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                             uint32_t(bytes[3]) << 24);
    return;
  }
  LogPrintf("Settings: \"%s\" of \"%s\" is not a 32-bit value; %d is used", name, kMainKey, value);
}

}  // namespace

void ReadMainSettings(MainSettings& s) {
  s.AdvCacheStand = GetTotalPhysicalMemory() >= (1ull << 30) ? 1 : 0;
  Read("MsgSkipUnseen", s.MsgSkipUnseen);
  Read("MsgSkipLowCancel", s.MsgSkipLowCancel);
  Read("TextSpeed", s.TextSpeed);
  Read("MsgAutoInterval", s.MsgAutoInterval);
  Read("MsgAutoUnit", s.MsgAutoUnit);
  Read("MsgAutoNoVoiceToSkip", s.MsgAutoNoVoiceToSkip);
  Read("MsgUseRuby", s.MsgUseRuby);
  Read("MsgAlreadyColor", s.MsgAlreadyColor);
  Read("MsgBtnAutoHide", s.MsgBtnAutoHide);
  Read("VoiceSkip", s.VoiceSkip);
  Read("MasterVolume", s.MasterVolume);
  Read("SoundVolume", s.SoundVolume);
  Read("MusicVolume", s.MusicVolume);
  Read("VoiceVolume", s.VoiceVolume);
  Read("MasterMute", s.MasterMute);
  Read("SoundMute", s.SoundMute);
  Read("MusicMute", s.MusicMute);
  Read("VoiceMute", s.VoiceMute);
  Read("VoicePower", s.VoicePower);
  Read("MusicDevice", s.MusicDevice);
  Read("AdvEffectEnable", s.AdvEffectEnable);
  Read("AdvCacheStand", s.AdvCacheStand);
  Read("LimitDifferenceCG", s.LimitDifferenceCG);
  Read("PauseInactive", s.PauseInactive);
  Read("MipMap", s.MipMap);
  Read("DwmComposition", s.DwmComposition);
  Read("MovieSkip", s.MovieSkip);
  Read("EvrMode2", s.EvrMode2);
  Read("HSceneSkip", s.HSceneSkip);
  Read("ShadowEnable", s.ShadowEnable);
  Read("GlareEnable", s.GlareEnable);
  Read("BumpEnable", s.BumpEnable);
  Read("ReflectLevel", s.ReflectLevel);
  uint8_t hsv[16];
  uint32_t size = 0;
  if (RegReadBinary(win32::HKEY_CURRENT_USER, kMainKey, "WndColorHSV", hsv, sizeof hsv, &size) && size == 16) {
    auto field = [&](int i) {
      return static_cast<int32_t>(uint32_t(hsv[i * 4]) | uint32_t(hsv[i * 4 + 1]) << 8 |
                                  uint32_t(hsv[i * 4 + 2]) << 16 | uint32_t(hsv[i * 4 + 3]) << 24);
    };
    g_wndColorHSV = HsvColor{field(0), field(1), field(2), field(3)};
    s.WndColor = HsvToArgb(g_wndColorHSV);
  } else if (RegValueExists(kMainKey, "WndColor")) {
    s.WndColor = RegReadMainDword("WndColor", s.WndColor);
    g_wndColorHSV = ArgbToHsv(s.WndColor);
  }
  Read("BalloonEnable", s.BalloonEnable);
  Read("BalloonTime", s.BalloonTime);
  Read("CursorAutoMove", s.CursorAutoMove);
  Read("CursorSpeed", s.CursorSpeed);
  Read("CursorImage", s.CursorImage);
  Read("WindowDisguiseType", s.WindowDisguiseType);
  Read("FullScreenDisguiseType", s.FullScreenDisguiseType);
  Read("CaptureFormat", s.CaptureFormat);
  Read("BattleDifficulty", s.BattleDifficulty);
  Read("BattleAutoNext", s.BattleAutoNext);
  Read("BattleGridLine3", s.BattleGridLine3);
  Read("PadEnable", s.PadEnable);
  Read("PadState", s.PadState);
  Read("SafetyQuit", s.SafetyQuit);
  Read("SafetyPause", s.SafetyPause);
  Read("ScreenWidth", s.ScreenWidth);
  Read("ScreenHeight", s.ScreenHeight);
  Read("HWCursor", s.HWCursor);
  // Values the other parts read from their own globals.
  g_evrMode2 = s.EvrMode2;
  g_cursorAutoMove = s.CursorAutoMove;
}

void ClampVolumes(MainSettings& s) {
  // Each volume out of range takes its own default.
  if (s.SoundVolume < 0 || s.SoundVolume > 100) s.SoundVolume = 95;
  if (s.MusicVolume < 0 || s.MusicVolume > 100) s.MusicVolume = 35;
  if (s.VoiceVolume < 0 || s.VoiceVolume > 100) s.VoiceVolume = 100;
  s.MasterVolume = std::clamp(s.MasterVolume, 0, 100);
}

// ---- the ranges start-up needs ----

namespace {

/// A value start-up reads whose use needs a range.
struct StartRange {
  const char* name;
  int MainSettings::*value;
  int lowest, highest;
};

/// Every such value, checked in one place: a window or back buffer of no pixels, or of more than the
/// window system makes, cannot be shown.
constexpr StartRange kStartRanges[] = {
    {"ScreenWidth", &MainSettings::ScreenWidth, 1, kMostScreenSide},
    {"ScreenHeight", &MainSettings::ScreenHeight, 1, kMostScreenSide},
};

bool IsScreenSize(const StartRange& range) {
  return range.value == &MainSettings::ScreenWidth || range.value == &MainSettings::ScreenHeight;
}

}  // namespace

bool CheckStartSettings(MainSettings& s) {
  bool screen = true;
  for (const StartRange& range : kStartRanges) {
    const int value = s.*range.value;
    if (value >= range.lowest && value <= range.highest) continue;
    if (IsScreenSize(range)) {
      screen = false;
      continue;
    }
    const int fallback = MainSettings{}.*range.value;
    LogPrintf("Settings: \"%s\" %d is outside %d..%d; %d is used", range.name, value, range.lowest,
              range.highest, fallback);
    s.*range.value = fallback;
  }
  if (!screen) {
    char why[96];
    std::snprintf(why, sizeof why, "the screen size %d x %d cannot be shown", s.ScreenWidth, s.ScreenHeight);
    UseDefaultScreenMode(s, why);
  }
  return !screen;
}

void UseDefaultScreenMode(MainSettings& s, const char* why) {
  LogPrintf("Settings: %s; the game starts in a window of %d x %d", why, kDefaultScreenWidth, kDefaultScreenHeight);
  s.ScreenWidth = kDefaultScreenWidth;
  s.ScreenHeight = kDefaultScreenHeight;
  D3DPRESENT_PARAMETERS& pp = g_screenPresentParameters;
  pp.Windowed = 1;
  pp.BackBufferWidth = uint32_t(kDefaultScreenWidth);
  pp.BackBufferHeight = uint32_t(kDefaultScreenHeight);
  pp.FullScreen_RefreshRateInHz = 0;
  RegWriteDword(0, kMainKey, "Fullscreen");
  RegWriteDword(uint32_t(kDefaultScreenWidth), kMainKey, "ScreenWidth");
  RegWriteDword(uint32_t(kDefaultScreenHeight), kMainKey, "ScreenHeight");
  RegWriteDword(0, kMainKey, "RefreshRate");
}

bool InDefaultScreenMode(const MainSettings& s) {
  return s.ScreenWidth == kDefaultScreenWidth && s.ScreenHeight == kDefaultScreenHeight &&
         g_screenPresentParameters.Windowed;
}

int ComputeMusicVolume(const MainSettings& s) {
  if (s.MasterMute || s.MusicMute) return 0;
  double v = s.MusicVolume * s.MasterVolume / 10000.0 * 10000.0;
  return std::clamp(static_cast<int>(v), 0, 10000);
}

namespace {
// 3320 x log10: hundredths of a decibel per decade, as the level conversion uses.
constexpr double kMusicAttenuationScale = 3320.0000000000005;
constexpr int kMusicSilent = -10000;

double MusicFraction(const MainSettings& s) { return s.MusicVolume * s.MasterVolume / 10000.0; }

std::vector<std::function<void()>>& ChangedListeners() {
  static std::vector<std::function<void()>> listeners;
  return listeners;
}
}  // namespace

int ComputeMusicAttenuation(const MainSettings& s) {
  if (s.MasterMute || s.MusicMute) return kMusicSilent;
  double fraction = MusicFraction(s);
  if (!(fraction > 0.0)) return kMusicSilent;
  if (fraction >= 1.0) return 0;
  return std::clamp(static_cast<int>(std::log10(fraction) * kMusicAttenuationScale), kMusicSilent, 0);
}

int ComputeSoundLevel(const MainSettings& s) {
  return LinearToAttenuation((s.MasterMute || s.SoundMute) ? 0.0 : s.SoundVolume * s.MasterVolume / 10000.0);
}

int ComputeVoiceLevel(const MainSettings& s) {
  return LinearToAttenuation((s.MasterMute || s.VoiceMute) ? 0.0 : s.VoiceVolume * s.MasterVolume / 10000.0);
}

void AddSettingsChangedListener(std::function<void()> listener) {
  if (listener) ChangedListeners().push_back(std::move(listener));
}

void SettingsChanged() {
  // A copy: a listener may add another.
  std::vector<std::function<void()>> listeners = ChangedListeners();
  for (auto& listener : listeners) listener();
}

void ClearSettingsChangedListeners() { ChangedListeners().clear(); }

namespace {
std::function<void()>& SoundLevelsListener() {
  static std::function<void()> listener;
  return listener;
}
}  // namespace

void ComputeSoundLevels(const MainSettings& s) {
  g_musicVolume = ComputeMusicVolume(s);
  g_soundLevel = ComputeSoundLevel(s);
  g_voiceLevel = ComputeVoiceLevel(s);
  g_voiceLevel2 = g_voiceLevel;
  // Copies the layers above keep of these levels follow every change of the sound options.
  if (SoundLevelsListener()) SoundLevelsListener()();
}

void SetSoundLevelsListener(std::function<void()> listener) { SoundLevelsListener() = std::move(listener); }
bool HasSoundLevelsListener() { return bool(SoundLevelsListener()); }

uint32_t HsvToArgb(const HsvColor& hsv) { return hsv.ToArgb(); }

HsvColor ArgbToHsv(uint32_t argb) { return HsvColor::FromArgb(argb); }
