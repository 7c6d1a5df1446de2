/*
 * Turns stored settings, the system report and the Direct3D device's capabilities into direct
 * answers for other code. Most functions compute their answer afresh on each call, so a changed
 * setting shows at once. FindAccountValue differs: it keeps its key and position between calls.
 * SetTextureFilters acts on the device, using TextureFilterFromSetting, which in turn takes its
 * anisotropy from PowerOfTwo.
 */
#include "app/SettingQueries.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "app/dx/D3DApplication.h"
#include "foundation/CharLower.h"
#include "foundation/SystemProfile.h"

namespace {

// 3320 x log10: hundredths of a decibel per decade of the linear factor.
constexpr double kAttenuationScale = 3320.0000000000005;
constexpr int kFullLevel = 10000;

// The search of `FindAccountValue`: the key and the next entry to look at.
std::string g_accountKey;
size_t g_accountPosition = 0;

}  // namespace

// A factor of 0.5 gives a term of -999 and so level 9001; 0.0001 gives -13280, which is held at
// -10000 and becomes level 0.
int LinearToAttenuation(double factor) {
  // Not a number counts as silence rather than reaching an undefined conversion.
  if (!(factor > 0.0)) return 0;
  if (factor >= 1.0) return kFullLevel;
  double term = std::trunc(kAttenuationScale * std::log10(factor));
  if (term < -kFullLevel) term = -kFullLevel;
  if (term > 0) term = 0;
  return kFullLevel + static_cast<int>(term);
}

bool UseEvrRenderer() {
  if (g_evrMode2 > 0) return true;
  if (g_evrMode2 < 0) return false;
  return (GetSystemProfile().windowsFlags & kWindowsVistaOrLater) != 0;
}

bool CanDisableComposition() {
  uint32_t flags = GetSystemProfile().windowsFlags;
  return (flags & kWindowsVistaOrLater) && !(flags & kWindows8OrLater);
}

// One search is shared by all callers, so a new key abandons the search before it. The returned
// text belongs to g_accountValues and lasts only while that entry is unchanged.
const char* FindAccountValue(const char* key) {
  if (key) {
    g_accountKey = key;
    g_accountPosition = 0;
  }
  while (g_accountPosition < g_accountValues.size()) {
    const auto& entry = g_accountValues[g_accountPosition++];
    if (EqualIgnoringAsciiCase(entry.first, g_accountKey)) return entry.second.c_str();
  }
  // If the list shrank since the last call, this pulls the position back to its end, so a
  // continued search still meets entries added later.
  g_accountPosition = g_accountValues.size();
  return nullptr;
}

bool IsOnlineLoggedIn() { return g_connectNetwork != 0 && g_accountLoggedIn; }

int PowerOfTwo(int n) {
  if (n < 0) return 0;
  float result = 1.0f, base = 2.0f;
  // Each set bit of n multiplies in its own power: n = 5 takes 2 and 16, giving 32.
  for (int e = n; e != 0; e >>= 1) {
    if (e & 1) result *= base;
    base *= base;
  }
  // A power beyond int's range (a hand-edited setting) is held at its largest value.
  if (result >= 2147483648.0f) return INT_MAX;
  return static_cast<int>(result);
}

// Settings from 2 up are anisotropic, with the degree doubling each step: 2 gives 2, 3 gives 4, 5
// gives 16.
uint32_t TextureFilterFromSetting(int setting, uint32_t* maxAnisotropy) {
  uint32_t anisotropy = 1;
  uint32_t filter = kTextureFilterAnisotropic;
  if (setting == 0) filter = kTextureFilterPoint;
  else if (setting == 1) filter = kTextureFilterLinear;
  else anisotropy = static_cast<uint32_t>(PowerOfTwo(setting - 1));
  if (maxAnisotropy) *maxAnisotropy = anisotropy;
  return filter;
}

int IsCursorAutoMove() { return g_cursorAutoMove; }

bool CanUseVertexShader2() {
  return g_shaderEnable != 0 && D3dapp && D3dapp->Caps.VertexShaderVersion >= D3DVS_VERSION(2, 0);
}

bool CanUsePixelShader2() {
  return g_shaderEnable != 0 && D3dapp && D3dapp->Caps.PixelShaderVersion >= D3DPS_VERSION(2, 0);
}

void SetTextureFilters(uint32_t lastStage, int minSetting, int magSetting) {
  if (!D3dapp || !D3dapp->Device) return;
  uint32_t minAnisotropy = 1, magAnisotropy = 1;
  uint32_t minFilter = TextureFilterFromSetting(minSetting, &minAnisotropy);
  uint32_t magFilter = TextureFilterFromSetting(magSetting, &magAnisotropy);
  // A sampler has one anisotropy limit for both filters, so the larger wins: settings 3 and 1 give
  // 4.
  uint32_t anisotropy = std::max(minAnisotropy, magAnisotropy);
  for (uint32_t stage = 0; stage <= lastStage; ++stage) {
    D3dapp->Device->SetSamplerState(stage, D3DSAMP_MINFILTER, minFilter);
    D3dapp->Device->SetSamplerState(stage, D3DSAMP_MAGFILTER, magFilter);
    D3dapp->Device->SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, anisotropy);
  }
}

// Without the null test, a missing main window would equal the null that GetActiveWindow returns
// when no window is active.
bool IsMainWindowActive() { return g_mainWindow != nullptr && win32::GetActiveWindow() == g_mainWindow; }

void MakeLogFont(win32::LOGFONTA* font, int32_t weight, uint8_t charSet, uint8_t quality, const char* faceName) {
  if (!font) return;
  *font = win32::LOGFONTA{};
  font->lfWeight = weight;
  font->lfCharSet = charSet;
  font->lfQuality = quality;
  if (faceName) {
    // One byte stays free, so the zeroed record ends the name.
    size_t n = std::min<size_t>(std::strlen(faceName), win32::LF_FACESIZE - 1);
    std::memcpy(font->lfFaceName, faceName, n);
  }
}
