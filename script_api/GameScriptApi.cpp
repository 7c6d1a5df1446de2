#include "script_api/GameScriptApi.h"

#include <cstring>

#include "app/MainSettings.h"
#include "foundation/CharLower.h"
#include "foundation/FileKind.h"
#include "foundation/HttpClient.h"
#include "foundation/Log.h"
#include "foundation/ProgramVersion.h"
#include "foundation/RegistrySettings.h"
#include "foundation/Timer.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"
#include "script_api/ScriptRandom.h"

// ---- variables and include ----

int32_t GameScriptApi::GetVar(const char* name) { return GetScriptVar(name); }
double GameScriptApi::GetVarF(const char* name) { return GetScriptVarF(name); }
void GameScriptApi::SetVar(const char* name, int32_t value) { SetScriptVar(name, value); }
void GameScriptApi::SetVarF(const char* name, double value) { SetScriptVarF(name, value); }
bool GameScriptApi::HasVar(const char* name) { return HasScriptVar(name); }
void GameScriptApi::InitGlobalVar() { GlobalScriptVars().clear(); }
int32_t GameScriptApi::GetGlobalVar(const char* name) { return GetGlobalScriptVar(name); }
void GameScriptApi::SetGlobalVar(const char* name, int32_t value) { SetGlobalScriptVar(name, value); }
bool GameScriptApi::HasGlobalVar(const char* name) { return HasGlobalScriptVar(name); }

bool GameScriptApi::include(const char* name) {
  if (!GetScriptRunner()) return false;
  return LoadScript(GetFilePath(file_kind::kScript, name));
}

// ---- registry, random numbers, lots, client size ----

int32_t GameScriptApi::getregistry(const char* name) {
  return static_cast<int32_t>(RegReadDword(kScriptRegistryKey, name));
}

void GameScriptApi::setregistry(const char* name, int32_t value) {
  // Scripts share "main" with the program's settings; the consent, account
  // and pad values are the player's alone.
  for (const char* kept : kScriptProtectedSettings) {
    if (EqualIgnoringAsciiCase(name, kept)) {
      LogPrintf("warning: _setregistry: scripts may not write the setting %s.", name);
      return;
    }
  }
  RegWriteDword(static_cast<uint32_t>(value), kScriptRegistryKey, name);
}

int32_t GameScriptApi::random(int32_t a, int32_t b) { return RandomBetween(a, b); }
float GameScriptApi::frandom(float a, float b) { return RandomRealBetween(a, b); }
// Keeps the storage, as the table is filled again right after.
void GameScriptApi::clearlot() { LotTable().clear(); }
void GameScriptApi::setlot(int32_t value, int32_t weight) { LotTable().emplace_back(value, weight); }
int32_t GameScriptApi::totallot() { return TotalLotWeight(); }
int32_t GameScriptApi::getlot() { return DrawLot(); }

// The window's settings as start-up read them, not the registry value a script may just have written.
int32_t GameScriptApi::ClientWidth() { return Settings().ScreenWidth; }
int32_t GameScriptApi::ClientHeight() { return Settings().ScreenHeight; }

// ---- encodings for requests ----

// Any length: the result is a string of its own, not a fixed buffer.
std::string GameScriptApi::EncodeBase64(const char* text, bool escape) {
  return Base64Encode(text, std::strlen(text), escape);
}

std::string GameScriptApi::UrlEncode(const char* text) { return UrlEscape(text, kUrlEncodeLimit); }

// ---- fixed answers ----

// The 16-bit word the scripts know (major high, minor x 10 + revision low).
int32_t GameScriptApi::GetVersion() { return static_cast<int32_t>(GetPackedVersion()); }
void GameScriptApi::DispDebugMsg(const char* text) { LogPrintf("%s", text); }
double GameScriptApi::GetTimer() { return TimerSeconds(); }
