#include "script_api/ScriptApi.h"

#include <tolua++.h>

#include <cstring>

#include "foundation/Log.h"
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

// The bindings see a text only up to its first NUL, so a request's path or
// query holding one would be sent cut short: such a request is refused whole
// before the binding runs. The binding itself is the closure's upvalue.
int GuardRequestTexts(lua_State* L) {
  // Calls with wrong arguments reach the binding, which reports them.
  for (int i = 1; i <= 2 && lua_gettop(L) == 2; ++i) {
    if (lua_type(L, i) != LUA_TSTRING) continue;
    size_t length = 0;
    const char* text = lua_tolstring(L, i, &length);
    if (std::strlen(text) != length) {
      LogPrintf(
          "online: a request's path or query holds a line break, a blank, a NUL or \"#\"; it is not sent.");
      lua_pushstring(L, "");
      return 1;
    }
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  if (lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0) != 0) {
    // The binding's argument error names the script's line, as it does unguarded.
    if (lua_type(L, -1) == LUA_TSTRING) {
      luaL_where(L, 1);
      lua_insert(L, -2);
      lua_concat(L, 2);
    }
    return lua_error(L);
  }
  return lua_gettop(L);
}

void WrapRequestBinding(lua_State* L) {
  lua_getglobal(L, "_RequestGameServer");
  if (lua_isfunction(L, -1)) {
    lua_pushcclosure(L, GuardRequestTexts, 1);
    lua_setglobal(L, "_RequestGameServer");
  } else {
    lua_pop(L, 1);
  }
}

}  // namespace

int RegisterScriptApiBindings(lua_State* L) {
  int result = tolua_ScriptApi_open(L);
  WrapRequestBinding(L);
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
