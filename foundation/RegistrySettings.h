#pragma once
// The program's settings in the registry of the current user, below
// "Software\<maker>\<product>", and the shared key "Software\<maker>\Common".
// Small read, write and delete helpers, plus the three settings with special
// handling: "WndColorHSV", "KeyCustom" and the per-face "v1_font" values.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32/Registry.h"

/// The root marker that stands for HKEY_CURRENT_USER with the shared key.
inline const win32::HKEY kCommonRoot = static_cast<win32::HKEY>(-2);

/// Sub-keys in use.
inline constexpr char kMainKey[] = "main";
inline constexpr char kCustomKey[] = "custom";
inline constexpr char kVoiceKey[] = "voice";
inline constexpr char kCommonFontKey[] = "v1_font";

/// The window colour "WndColorHSV": four signed 32-bit integers.
struct HsvColor {
  int32_t hue = 0;          ///< degrees
  int32_t saturation = 0;   ///< 0-255
  int32_t value = 255;      ///< 0-255
  int32_t alpha = 200;      ///< 0-255

  /// The colour as an ARGB word, in whole-number steps (grey when the saturation is 0).
  uint32_t ToArgb() const;
  /// The colour of an ARGB word (hue and saturation 0 for a grey).
  static HsvColor FromArgb(uint32_t argb);
  bool operator==(const HsvColor& o) const {
    return hue == o.hue && saturation == o.saturation && value == o.value && alpha == o.alpha;
  }
};
/// The built-in default window colour.
inline constexpr HsvColor kDefaultHsvColor{0, 0, 255, 200};
/// The current window colour setting, which start-up reads over and the
/// settings dialogs change.
inline HsvColor g_wndColorHSV = kDefaultHsvColor;

/// Entries of the "KeyCustom" table.
inline constexpr int kKeyCustomCount = 12;

/// How long written settings wait to be saved together.
inline constexpr uint32_t kSettingsSaveDelayMilliseconds = 1000;

/// Makes the store live in the configuration folder, written through the
/// safe file writing; done by every helper on first use. It logs nothing: the
/// store is read for the crash check, while the log still holds the last
/// run's report. Writes are then saved together: kSettingsSaveDelayMilliseconds
/// after the last one, at FlushRegistrySettings and at exit; "SafetyQuit",
/// "SafetyPause" and "PauseInactive" at once. A failed save is logged.
void OpenRegistrySettings();
/// Logs one line when the store file has lines or a whole file that cannot be read (nothing when all was
/// read): start-up calls it once its log is open.
void LogRegistryProblems();
/// Saves every waiting setting now (a settings page's OK); 1 on success.
int FlushRegistrySettings();

/// "Software\<maker>\<product>" (or "Common" for the marker root), then "\"
/// and the sub-key when one is given; the marker root becomes HKEY_CURRENT_USER.
std::string MakeRegistryPath(win32::HKEY* root, const char* subKey);
/// Told the sub-key and name of every value the helpers below look up (whether it exists, its bytes or its
/// number), on the looking thread, before the look-up; an empty one (the default) is told nothing. A test
/// takes with it the census of what a stretch of the program reads.
using SettingReadWatch = std::function<void(const char* subKey, const char* name)>;
extern SettingReadWatch g_settingReadWatch;

/// 1 when the value exists under the program key's sub-key, else 0.
int RegValueExists(const char* subKey, const char* name);
/// Reads a value's bytes (at most limit of them when limit is not 0, a longer
/// value failing); 1 and the size read, or 0 with sizeOut 0.
int RegReadBinary(win32::HKEY root, const char* subKey, const char* name, void* buffer, uint32_t limit,
                  uint32_t* sizeOut);
/// A 32-bit value, or 0 when absent, longer than 4 bytes or unreadable; a
/// shorter value has its missing high bytes 0.
uint32_t RegReadDword(const char* subKey, const char* name);
/// A 32-bit value under "main", or the default.
uint32_t RegReadMainDword(const char* name, uint32_t defaultValue);
/// The size to store for a value: the given size when not 0, else by type.
uint32_t RegValueSize(uint32_t type, const void* data, uint32_t size);
/// Writes a value (size 0: from `RegValueSize`); 1 on success, else 0.
int RegWriteValue(win32::HKEY root, const char* subKey, const char* name, uint32_t type, const void* data,
                  uint32_t size);
/// Writes a REG_DWORD under the program key; 1 on success, else 0.
int RegWriteDword(uint32_t value, const char* subKey, const char* name);
/// Writes unless the value equals its default and nothing is stored yet (-1).
int RegWriteDwordIfChanged(const char* subKey, const char* name, uint32_t value, uint32_t defaultValue);
/// Stores the window colour under "main"; -1 when it is the default and none
/// is stored yet, else 1 or 0.
int SaveWndColorHSV(const HsvColor& color = g_wndColorHSV);
/// Removes a value; 1 when it is gone afterwards (or its key never existed).
int RegDeleteSetting(win32::HKEY root, const char* subKey, const char* name);
/// A "KeyCustom" pad button code (index 0-11), loaded on first success.
uint32_t GetKeyCustom(int index);
/// Forgets the loaded "KeyCustom" table (tests; a new store file).
void ResetKeyCustom();
/// The "v1_font" value of a face: the stored float (with useRegistry) when it
/// is 4 bytes and a number, else the face's built-in default, else 0.
float ReadCommonFontSetting(const char* face, bool useRegistry);
/// Stores a face's "v1_font" value as the float's bits in a REG_DWORD.
void WriteCommonFontSetting(const char* face, float value);
