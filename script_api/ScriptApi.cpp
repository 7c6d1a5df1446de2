#include "script_api/ScriptApi.h"

#include <tolua++.h>

#include "script/LuaScript.h"
#include "script_api/GameScriptApi.h"
#include "script_api/ScriptApiTypes.h"

// The open function tolua++ writes for the package "ScriptApi".
int tolua_ScriptApi_open(lua_State* tolua_S);

namespace {

ScriptApiOperations* g_operations = nullptr;

// The boxed "BOOL" is not a class of the package, so tolua++ would collect it
// with free() although it made it with new; its type gets the matching collector.
int CollectBool(lua_State* L) {
  delete static_cast<BOOL*>(tolua_tousertype(L, 1, nullptr));
  return 0;
}

}  // namespace

int RegisterScriptApiBindings(lua_State* L) {
  int result = tolua_ScriptApi_open(L);
  luaL_getmetatable(L, "BOOL");
  if (lua_istable(L, -1)) {
    lua_pushstring(L, ".collector");
    lua_pushcfunction(L, CollectBool);
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
  return result;
}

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
