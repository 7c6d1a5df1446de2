#pragma once
// Small answers many subsystems need from the settings read at start and
// the system report: sound levels, texture filters, the movie renderer
// choice, the online account and the cursor glide.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/Gdi.h"
#include "platform/win32/Window.h"

/// Settings these queries read, as start-up loads them from "main".
inline int g_evrMode2 = 0;        ///< "EvrMode2": above 0 EVR, below 0 not, 0 by system
/// "ConnectNetwork": atomic, as the login thread's requests read it while the window thread may write it.
inline std::atomic<int> g_connectNetwork{0};
inline int g_cursorAutoMove = 1;  ///< "CursorAutoMove"
inline int g_shaderEnable = 1;    ///< "ShaderEnable"
/// The main window (null until it exists).
inline win32::HWND g_mainWindow = nullptr;
/// Whether the account login succeeded (the online services set it).
inline bool g_accountLoggedIn = false;
/// The account list: (key, value) text pairs the account login fills.
inline std::vector<std::pair<std::string, std::string>> g_accountValues;

/// Texture filters of `TextureFilterFromSetting`, valued as the device's.
inline constexpr uint32_t kTextureFilterPoint = 1;
inline constexpr uint32_t kTextureFilterLinear = 2;
inline constexpr uint32_t kTextureFilterAnisotropic = 3;

/// A linear factor as a level 0..10000 in hundredths of a decibel above -100 dB.
int LinearToAttenuation(double factor);
/// Whether movies use the EVR renderer.
bool UseEvrRenderer();
/// Whether the system is one on which desktop composition can be switched off.
bool CanDisableComposition();
/// The value of the next account entry whose key equals key (ignoring
/// case); a null key continues the last search. Null when there is none.
const char* FindAccountValue(const char* key);
/// Whether the network is allowed and the account login succeeded.
bool IsOnlineLoggedIn();
/// 2 to the power n by repeated squaring in single precision: 0 for negative n.
int PowerOfTwo(int n);
/// The texture filter for a "TextureFilterMin"/"TextureFilterMag" value and
/// its maximum anisotropy.
uint32_t TextureFilterFromSetting(int setting, uint32_t* maxAnisotropy);
/// The value of "CursorAutoMove".
int IsCursorAutoMove();
/// Whether shaders are on and the device runs vertex shaders 2.0 or later.
bool CanUseVertexShader2();
/// Whether shaders are on and the device runs pixel shaders 2.0 or later.
bool CanUsePixelShader2();
/// Sets the min and mag filters (and the larger anisotropy) of the texture
/// stages 0 to lastStage from two filter settings.
void SetTextureFilters(uint32_t lastStage, int minSetting, int magSetting);
/// Whether the main window is the active window.
bool IsMainWindowActive();
/// Fills a font record: the weight, character set, quality and face name
/// (at most 31 bytes); everything else zero.
void MakeLogFont(win32::LOGFONTA* font, int32_t weight, uint8_t charSet, uint8_t quality, const char* faceName);
