#include "app/MainSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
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

// The stored 32-bit value; false for a value absent or not 4 bytes long, which is not a 32-bit value.
bool ReadExact(const char* name, uint32_t* value, const char* subKey = kMainKey) {
  uint8_t bytes[4];
  uint32_t size = 0;
  if (!RegReadBinary(win32::HKEY_CURRENT_USER, subKey, name, bytes, sizeof bytes, &size) || size != 4)
    return false;
  *value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  return true;
}

// A stored value that is not a 32-bit value leaves the default.
void Read(const char* name, int& value) {
  if (!RegValueExists(kMainKey, name)) return;
  uint32_t read = 0;
  if (ReadExact(name, &read)) {
    value = static_cast<int>(read);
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
  if (RegReadBinary(win32::HKEY_CURRENT_USER, kMainKey, "WndColorHSV", hsv, sizeof hsv, &size) &&
      size == 16) {
    auto field = [&](int i) {
      return static_cast<int32_t>(uint32_t(hsv[i * 4]) | uint32_t(hsv[i * 4 + 1]) << 8 |
                                  uint32_t(hsv[i * 4 + 2]) << 16 | uint32_t(hsv[i * 4 + 3]) << 24);
    };
    g_wndColorHSV = HsvColor{field(0), field(1), field(2), field(3)};
    s.WndColor = HsvToArgb(g_wndColorHSV);
  } else if (RegValueExists(kMainKey, "WndColor")) {
    // One that is not a 32-bit value is told by the start-up check, which takes it out of the store.
    ReadExact("WndColor", &s.WndColor);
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

// ---- the ranges of the values start-up reads ----

namespace {

/// What a value outside its range becomes.
enum class Fallback {
  kDefault,  ///< its default, and a stored value is deleted so that every later reader finds the default
  kNearest,  ///< the nearer end of its range, written back
  kScreen,   ///< the launcher's default mode (`UseDefaultScreenMode`)
};

/// A value start-up reads, with the values its use can take.
struct StartRange {
  const char* name;
  /// Where start-up keeps it once read; null: it is read from the store where it is used (the launcher, the
  /// steps after the check, the field), so the stored value is checked.
  int MainSettings::*member;
  int lowest, highest;
  int fallback;
  Fallback rule;
  /// The values of 0-31 it takes, one bit each; 0: every value of the range.
  uint32_t only;
  /// Bits that are switches beside the number, each free to be on or off; the rest is the number.
  uint32_t switches = 0;
  const char* subKey = kMainKey;
};

constexpr int kLeast = std::numeric_limits<int>::min(), kMost = std::numeric_limits<int>::max();

/// A value every 32-bit number is a meaning of: a switch (0 off, any other on), a choice whose unknown
/// values mean none, or one that its reader matches to what the machine has.
constexpr StartRange Any(const char* name, int MainSettings::*member = nullptr) {
  return {name, member, kLeast, kMost, 0, Fallback::kDefault, 0};
}
constexpr StartRange Range(const char* name, int MainSettings::*member, int lowest, int highest, int fallback,
                           Fallback rule = Fallback::kDefault) {
  return {name, member, lowest, highest, fallback, rule, 0};
}
/// A character's voice word of the sub-key "voice": its volume 0-100 in bits 0-15, its own switch (bit 16)
/// and its group's (bit 17, made afresh from "male" or "female" as it is read); no other bit means anything.
/// One that cannot be used gives way to the character's default, volume 100 and both switches on.
constexpr StartRange VoiceWord(const char* name) {
  return {name, nullptr, 0, 100, 100, Fallback::kDefault, 0, 3u << 16, kVoiceKey};
}

/// Every value start-up reads from the sub-keys "main" and "voice" as a 32-bit number, in the order it reads
/// them. Byte records ("WndColorHSV", "UserAccount", "PadIdentity", "WindowRect", "MessageFont") and the
/// text "ServerBase" are told by their size or form where they are read.
constexpr StartRange kStartRanges[] = {
    Any("SafetyQuit", &MainSettings::SafetyQuit),
    Any("SafetyPause", &MainSettings::SafetyPause),
    Any("MsgSkipUnseen", &MainSettings::MsgSkipUnseen),
    Any("MsgSkipLowCancel", &MainSettings::MsgSkipLowCancel),
    // Above 12 every line is drawn at once.
    Range("TextSpeed", &MainSettings::TextSpeed, 0, kMost, 8),
    // Milliseconds.
    Range("MsgAutoInterval", &MainSettings::MsgAutoInterval, 0, kMost, 1000),
    Range("MsgAutoUnit", &MainSettings::MsgAutoUnit, 0, kMost, 60),
    Any("MsgAutoNoVoiceToSkip", &MainSettings::MsgAutoNoVoiceToSkip),
    Any("MsgUseRuby", &MainSettings::MsgUseRuby),
    Any("MsgAlreadyColor", &MainSettings::MsgAlreadyColor),
    Any("MsgBtnAutoHide", &MainSettings::MsgBtnAutoHide),
    Any("VoiceSkip", &MainSettings::VoiceSkip),
    // Percent; the master volume is a factor of the others and takes the nearer end.
    Range("MasterVolume", &MainSettings::MasterVolume, 0, 100, 100, Fallback::kNearest),
    Range("SoundVolume", &MainSettings::SoundVolume, 0, 100, 95),
    Range("MusicVolume", &MainSettings::MusicVolume, 0, 100, 35),
    Range("VoiceVolume", &MainSettings::VoiceVolume, 0, 100, 100),
    Any("MasterMute", &MainSettings::MasterMute),
    Any("SoundMute", &MainSettings::SoundMute),
    Any("MusicMute", &MainSettings::MusicMute),
    Any("VoiceMute", &MainSettings::VoiceMute),
    Any("VoicePower", &MainSettings::VoicePower),
    // 1 streamed, 2 the disc, any other no music.
    Any("MusicDevice", &MainSettings::MusicDevice),
    Any("AdvEffectEnable", &MainSettings::AdvEffectEnable),
    Any("AdvCacheStand", &MainSettings::AdvCacheStand),
    Any("LimitDifferenceCG", &MainSettings::LimitDifferenceCG),
    Any("PauseInactive", &MainSettings::PauseInactive),
    Any("MipMap", &MainSettings::MipMap),
    Any("DwmComposition", &MainSettings::DwmComposition),
    Any("MovieSkip", &MainSettings::MovieSkip),
    // Above 0 the new renderer, below 0 the old, 0 the system's choice.
    Any("EvrMode2", &MainSettings::EvrMode2),
    Any("HSceneSkip", &MainSettings::HSceneSkip),
    Any("ShadowEnable", &MainSettings::ShadowEnable),
    Any("GlareEnable", &MainSettings::GlareEnable),
    Any("BumpEnable", &MainSettings::BumpEnable),
    // 0 or less no reflection; each level above 1 doubles the reflection's targets, and a target the
    // device refuses drops the reflection.
    Any("ReflectLevel", &MainSettings::ReflectLevel),
    // Any colour.
    Any("WndColor"),
    Any("BalloonEnable", &MainSettings::BalloonEnable),
    // Milliseconds.
    Range("BalloonTime", &MainSettings::BalloonTime, 0, kMost, 500),
    Any("CursorAutoMove", &MainSettings::CursorAutoMove),
    // 1 at once .. 4 slow.
    Range("CursorSpeed", &MainSettings::CursorSpeed, 1, 4, 4),
    // The cursor file's records; one past its last is taken as its last when the file is read.
    Range("CursorImage", &MainSettings::CursorImage, 0, kMost, 2, Fallback::kNearest),
    // Blacked out, a text editor, the tray.
    Range("WindowDisguiseType", &MainSettings::WindowDisguiseType, 0, 2, 1),
    Range("FullScreenDisguiseType", &MainSettings::FullScreenDisguiseType, 0, 2, 1),
    // BMP, JPEG, PNG, DDS, DIB.
    {"CaptureFormat", &MainSettings::CaptureFormat, 0, 6, 1, Fallback::kDefault,
     1u << 0 | 1u << 1 | 1u << 3 | 1u << 4 | 1u << 6},
    // The battle's difficulties; the battle keeps the nearer end too.
    Range("BattleDifficulty", &MainSettings::BattleDifficulty, -2, 1, 0, Fallback::kNearest),
    // Nothing, show the next unit, start with it.
    Range("BattleAutoNext", &MainSettings::BattleAutoNext, 0, 2, 1),
    // While a command is given, the same over the whole field, the player's turn, always.
    Range("BattleGridLine3", &MainSettings::BattleGridLine3, 0, 3, 0),
    Any("PadEnable", &MainSettings::PadEnable),
    Any("PadState", &MainSettings::PadState),
    Range("ScreenWidth", &MainSettings::ScreenWidth, 1, kMostScreenSide, kDefaultScreenWidth,
          Fallback::kScreen),
    Range("ScreenHeight", &MainSettings::ScreenHeight, 1, kMostScreenSide, kDefaultScreenHeight,
          Fallback::kScreen),
    Any("HWCursor", &MainSettings::HWCursor),
    Any("ConnectNetwork"),
    Any("AutoUpdate"),
    // The launcher's: switches, and a refresh rate and depth format it matches to the display's modes.
    Any("Fullscreen"),
    Any("Fullcolor"),
    Any("RefreshRate"),
    Any("DepthFormat"),
    Any("Vsync"),
    Any("ShaderEnable"),
    Any("WheelEnable"),
    Any("AdvNude"),
    // Point, linear, then anisotropic x2 .. x16.
    Range("TextureFilterMin", nullptr, 0, 5, 1),
    Range("TextureFilterMag", nullptr, 0, 5, 1),
    // Textures shrink by 2 to this power; 8 leaves a 4096-pixel picture 16 pixels wide.
    Range("FieldReduce", nullptr, 0, 8, 0),
    Range("CharReduce", nullptr, 0, 8, 0),
    // The adventure reads the voice settings once the script host stands: the groups' switches, then each
    // of the nine characters' words.
    {"male", nullptr, kLeast, kMost, 1, Fallback::kDefault, 0, 0, kVoiceKey},
    {"female", nullptr, kLeast, kMost, 1, Fallback::kDefault, 0, 0, kVoiceKey},
    VoiceWord("MIKIYA"),
    VoiceWord("MIKIYA_H"),
    VoiceWord("MENS"),
    VoiceWord("KEIKA"),
    VoiceWord("HATSUKA"),
    VoiceWord("YOUKO"),
    VoiceWord("VELMO"),
    VoiceWord("NINETAIL"),
    VoiceWord("LADIES"),
};

bool InRange(const StartRange& range, int value) {
  value = static_cast<int>(uint32_t(value) & ~range.switches);
  if (value < range.lowest || value > range.highest) return false;
  return range.only == 0 || (value >= 0 && value < 32 && (range.only >> value & 1u));
}

/// Brings one value into its range; false when it is a screen size out of range (left to the caller).
bool Check(const StartRange& range, MainSettings& s) {
  int value = 0;
  if (range.member) {
    value = s.*range.member;
  } else {
    if (!RegValueExists(range.subKey, range.name)) return true;
    uint32_t read = 0;
    if (!ReadExact(range.name, &read, range.subKey)) {
      // Its reader would take a shorter value's bytes as a number, or miss a longer one without a word.
      LogPrintf("Settings: \"%s\" of \"%s\" is not a 32-bit value; %d is used", range.name, range.subKey,
                range.fallback);
      RegDeleteSetting(win32::HKEY_CURRENT_USER, range.subKey, range.name);
      return true;
    }
    value = static_cast<int>(read);
  }
  if (InRange(range, value)) return true;
  if (range.rule == Fallback::kScreen) return false;
  const int taken =
      range.rule == Fallback::kNearest ? std::clamp(value, range.lowest, range.highest) : range.fallback;
  if (range.switches != 0)
    LogPrintf(
        "Settings: \"%s\" of \"%s\" %08X holds a number outside %d..%d or a bit of no meaning; %d is "
        "used",
        range.name, range.subKey, uint32_t(value), range.lowest, range.highest, taken);
  else if (range.only != 0)
    LogPrintf("Settings: \"%s\" %d is not one of its values; %d is used", range.name, value, taken);
  else
    LogPrintf("Settings: \"%s\" %d is outside %d..%d; %d is used", range.name, value, range.lowest,
              range.highest, taken);
  if (range.member) s.*range.member = taken;
  if (range.rule == Fallback::kNearest) {
    if (RegValueExists(range.subKey, range.name)) RegWriteDword(uint32_t(taken), range.subKey, range.name);
  } else {
    RegDeleteSetting(win32::HKEY_CURRENT_USER, range.subKey, range.name);
  }
  return true;
}

}  // namespace

const std::vector<StartRangeKey> kStartRangeKeys = [] {
  std::vector<StartRangeKey> keys;
  for (const StartRange& range : kStartRanges) keys.push_back({range.subKey, range.name});
  return keys;
}();

bool CheckStartSettings(MainSettings& s) {
  bool screen = true;
  for (const StartRange& range : kStartRanges) screen = Check(range, s) && screen;
  if (!screen) {
    char why[96];
    std::snprintf(why, sizeof why, "the screen size %d x %d cannot be shown", s.ScreenWidth, s.ScreenHeight);
    UseDefaultScreenMode(s, why);
  }
  return !screen;
}

void UseDefaultScreenMode(MainSettings& s, const char* why) {
  LogPrintf("Settings: %s; the game starts in a window of %d x %d", why, kDefaultScreenWidth,
            kDefaultScreenHeight);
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
