#include "script_api/ScriptApi.h"

#include "script/LuaScript.h"
#include "script_api/GameScriptApi.h"

// The open function tolua++ writes for the package "ScriptApi".
int tolua_ScriptApi_open(lua_State* tolua_S);

namespace {

ScriptApiOperations* g_operations = nullptr;

}  // namespace

int RegisterScriptApiBindings(lua_State* L) { return tolua_ScriptApi_open(L); }

void InstallScriptApi() {
  SetScriptApiRegistrar([](lua_State* L) { RegisterScriptApiBindings(L); });
}

ScriptApiOperations& CurrentScriptApi() {
  if (g_operations) return *g_operations;
  static GameScriptApi game;
  return game;
}

void SetScriptApi(ScriptApiOperations* operations) { g_operations = operations; }

const char* ScriptResultText(const std::string& text) {
  // Lua copies the text before the binding returns; one buffer is enough.
  thread_local std::string buffer;
  buffer = text;
  return buffer.c_str();
}

const char* ScriptResultText(const std::optional<std::string>& text) {
  return text ? ScriptResultText(*text) : nullptr;
}
