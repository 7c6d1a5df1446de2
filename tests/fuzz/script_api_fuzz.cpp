// Script arguments: calls of the registered script API (over the recording
// stand-in) from Lua, either built from the input (an entry of the catalogue
// and a list of values: nil, booleans, raw 8-byte numbers, strings of any
// bytes, tables) or, for an odd first byte, the rest of the input run as a
// Lua text. The state has no file, system or loading functions, no pcall
// (so the limits cannot be caught), an instruction limit and a memory limit.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <string>

#include "script_api/RecordingScriptApi.h"
#include "script_api/ScriptApi.h"
#include "tests/script_api/ScriptApiCatalogue.h"

namespace {

constexpr size_t kMemoryLimit = 64u << 20;
constexpr int kHookEvery = 1000;
constexpr int kMaxHookCalls = 200;  // 200000 instructions

struct Limits {
  size_t used = 0;
  int hooks = 0;
};
Limits g_limits;

void* Allocate(void*, void* block, size_t old_size, size_t new_size) {
  if (new_size == 0) {
    g_limits.used -= old_size;
    std::free(block);
    return nullptr;
  }
  if (new_size > old_size && g_limits.used + (new_size - old_size) > kMemoryLimit) return nullptr;
  void* moved = std::realloc(block, new_size);
  if (moved) g_limits.used = g_limits.used - old_size + new_size;
  return moved;
}

void CountHook(lua_State* L, lua_Debug*) {
  if (++g_limits.hooks > kMaxHookCalls) luaL_error(L, "instruction limit");
}

int Quiet(lua_State*) { return 0; }

void Open(lua_State* L, lua_CFunction open, const char* name) {
  lua_pushcfunction(L, open);
  lua_pushstring(L, name);
  lua_call(L, 1, 0);
}

void Remove(lua_State* L, const char* table, const char* name) {
  if (table) {
    lua_getfield(L, LUA_GLOBALSINDEX, table);
    if (lua_istable(L, -1)) {
      lua_pushnil(L);
      lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
  } else {
    lua_pushnil(L);
    lua_setfield(L, LUA_GLOBALSINDEX, name);
  }
}

lua_State* NewState() {
  lua_State* L = lua_newstate(Allocate, nullptr);
  if (!L) return nullptr;
  Open(L, luaopen_base, "");
  Open(L, luaopen_table, LUA_TABLIBNAME);
  Open(L, luaopen_string, LUA_STRLIBNAME);
  Open(L, luaopen_math, LUA_MATHLIBNAME);
  for (const char* name : {"dofile", "loadfile", "load", "loadstring", "require", "module", "pcall", "xpcall",
                           "coroutine", "collectgarbage", "gcinfo"})
    Remove(L, nullptr, name);
  Remove(L, "string", "dump");
  lua_pushcfunction(L, Quiet);
  lua_setfield(L, LUA_GLOBALSINDEX, "print");
  RegisterScriptApiBindings(L);
  return L;
}

struct Reader {
  const uint8_t* at;
  const uint8_t* end;
  bool more() const { return at < end; }
  uint8_t byte() { return at < end ? *at++ : 0; }
};

void AppendNumber(std::string& out, Reader& in) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= uint64_t(in.byte()) << (8 * i);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  char text[64];
  if (std::isnan(value))
    std::snprintf(text, sizeof text, "(0/0)");
  else if (std::isinf(value))
    std::snprintf(text, sizeof text, value > 0 ? "(1/0)" : "(-1/0)");
  else
    std::snprintf(text, sizeof text, "(%.17g)", value);
  out += text;
}

void AppendString(std::string& out, Reader& in) {
  size_t length = in.byte() % 48;
  out += '"';
  for (size_t i = 0; i < length && in.more(); ++i) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\%u", unsigned(in.byte()));
    out += escape;
  }
  out += '"';
}

void AppendValue(std::string& out, Reader& in, int depth) {
  uint8_t kind = in.byte();
  switch (kind % 7) {
    case 0: out += "nil"; break;
    case 1: out += (kind & 8) ? "true" : "false"; break;
    case 2: AppendNumber(out, in); break;
    case 3: out += std::to_string(int(int8_t(in.byte()))); break;
    case 4: AppendString(out, in); break;
    case 5: {
      out += '{';
      int count = depth < 2 ? in.byte() % 4 : 0;
      for (int i = 0; i < count; ++i) {
        AppendValue(out, in, depth + 1);
        out += ',';
      }
      out += '}';
      break;
    }
    default: {
      // Extreme integers the conversions must saturate or wrap soundly.
      static const char* const kEdges[] = {"2147483647", "-2147483648", "4294967295", "4294967296",
                                           "-4294967296", "9.3e18", "-9.3e18", "1e308", "-1e308", "5e-324"};
      out += kEdges[in.byte() % std::size(kEdges)];
      break;
    }
  }
}

// One call of an entry as a chunk: functions and methods get the values as
// arguments, fields and variables are assigned the first one.
std::string BuildCall(Reader& in) {
  const auto& catalogue = ScriptApiCatalogue();
  const ScriptApiEntry& entry = catalogue[(size_t(in.byte()) << 8 | in.byte()) % catalogue.size()];
  std::string holder = entry.module.empty() ? "_G" : "_G[\"" + entry.module + "\"]";
  std::string target = "(" + holder + " or {})[\"" + entry.name + "\"]";
  std::string values;
  int count = in.byte() % 12;
  for (int i = 0; i < count; ++i) {
    if (i) values += ',';
    AppendValue(values, in, 0);
  }
  if (entry.kind == script_api_kind::kField || entry.kind == script_api_kind::kVariable)
    return "local v = " + target + "\n" + target + " = " + (values.empty() ? "nil" : "select(1," + values + ")");
  return "local f = " + target + "\nif type(f) == 'function' then return f(" + values + ") end\nreturn f";
}

void Run(lua_State* L, const std::string& chunk) {
  // Prefixed so that a precompiled chunk can never be loaded.
  std::string text = "\n" + chunk;
  if (luaL_loadbuffer(L, text.data(), text.size(), "fuzz") == 0) lua_pcall(L, 0, LUA_MULTRET, 0);
  lua_settop(L, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static RecordingScriptApi recorder;
  recorder.calls.clear();
  SetScriptApi(&recorder);
  g_limits = Limits{};
  lua_State* L = NewState();
  if (!L) return 0;
  lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookEvery);
  if (data[0] & 1) {
    Run(L, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  } else {
    Reader in{data + 1, data + size};
    for (int calls = 0; calls < 64 && in.more() && g_limits.hooks <= kMaxHookCalls; ++calls)
      Run(L, BuildCall(in));
  }
  lua_close(L);
  SetScriptApi(nullptr);
  return 0;
}
