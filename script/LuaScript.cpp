/*
 * Runs Lua code for the program and turns its failures into log text. ScriptHost::Init must build
 * the state first; Call and RunBuffer then push a traceback handler below the function and run it
 * in protected mode. On a run-time error the handler writes the message and the call stack, with
 * upvalues and locals, while the failed frames still exist, and ReportScriptError logs the result.
 * A shared error counter is cleared at the start of these entry points and decides their answer.
 * Coroutine errors use the same report but go back to the script as a value.
 */
#include "script/LuaScript.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <unordered_set>

#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Files.h"

namespace {

int32_t g_scriptErrors = 0;

constexpr size_t kWhereBytes = 300;
constexpr size_t kErrorTextBytes = 4096;

// A static inside the function is built on first use, so a registrar can be set from another
// file's static initialisation.
std::function<void(lua_State*)>& ApiRegistrar() {
  static std::function<void(lua_State*)> registrar;
  return registrar;
}

const char* ErrorKindText(int status) {
  switch (status) {
    case LUA_ERRRUN: return "SCRIPT RUNTIME ERROR";
    case LUA_ERRSYNTAX: return "SCRIPT SYNTAX ERROR";
    case LUA_ERRMEM: return "SCRIPT MEMORY ERROR";
    case LUA_ERRFILE: return "SCRIPT FILE ERROR";
    default: return "";
  }
}

// Later pushes would shift a relative index, so it is fixed first: with five values on the stack,
// -1 becomes 5. Pseudo-indices such as the registry and globals are not stack positions and pass
// unchanged.
int AbsoluteIndex(lua_State* L, int index) {
  return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(L) + index + 1 : index;
}

void WriteAddress(std::ostream& out, const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%zx", reinterpret_cast<size_t>(p));
  out << text;
}

void WriteNumber(std::ostream& out, lua_Number n) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(n));
  out << text;
}

// The tables on the path of the value being written: a table that contains
// itself would otherwise be expanded for ever.
std::unordered_set<const void*>& TablesBeingWritten() {
  static std::unordered_set<const void*> tables;
  return tables;
}

// Deeper nesting (a long linked list, say) is written as the short marker:
// each level costs C stack and Lua stack slots, and the log line is cut at
// about 4 KB anyway.
constexpr size_t kMaxTableDepth = 200;

void WriteTable(std::ostream& out, const LuaValueRef& ref, int index) {
  lua_State* L = ref.state;
  const void* table = lua_topointer(L, index);
  auto& writing = TablesBeingWritten();
  // The insertion comes last, so a table refused for depth or stack space is not left marked. The
  // set's size is the current nesting depth.
  if (writing.size() >= kMaxTableDepth || !lua_checkstack(L, 8) || !writing.insert(table).second) {
    out << "{...}";
    return;
  }
  // Also when a metamethod raises an error on the way.
  struct Unmark {
    std::unordered_set<const void*>& set;
    const void* table;
    // Unmarking on the way out lets a table that appears twice side by side be expanded both
    // times; only a table inside itself is shortened.
    ~Unmark() { set.erase(table); }
  } unmark{writing, table};
  out << "{";
  int top = lua_gettop(L);
  size_t length = lua_objlen(L, index);
  for (size_t i = 1; i <= length; ++i) {
    if (i > 1) out << ",";
    // Raw: an __index metamethod would run script code inside the error report.
    lua_rawgeti(L, index, static_cast<int>(i));
    WriteLuaValue(out, {ref.expandNested, ref.expandNested, -1, L});
    lua_settop(L, top);
  }
  bool first = true;
  // lua_next takes the previous key from the top of the stack and pushes the next key and its
  // value; nil starts the walk.
  lua_pushnil(L);
  while (lua_next(L, index)) {
    int key = lua_gettop(L) - 1;
    if (lua_type(L, key) == LUA_TNUMBER || lua_type(L, key) == LUA_TSTRING) {
      if (lua_isnumber(L, key)) {
        lua_Number n = lua_tonumber(L, key);
        if (n >= 1 && n <= static_cast<lua_Number>(length)) {
          lua_pop(L, 1);
          continue;
        }
      }
    }
    // The first pair after list items gets a comma and a space: {1, 2, x = 3} is written as {1,2,
    // "x"=3}.
    out << (first ? (length > 0 ? ", " : "") : ",");
    first = false;
    WriteLuaValue(out, {ref.expandNested, ref.expandNested, key, L});
    out << "=";
    WriteLuaValue(out, {ref.expandNested, ref.expandNested, key + 1, L});
    // Drops the value but keeps the key, which the next lua_next needs.
    lua_settop(L, key);
  }
  lua_settop(L, top);
  out << "}";
}

// Writes address and size, then the text from __tostring when expansion is asked for.
void WriteUserdata(std::ostream& out, const LuaValueRef& ref, int index) {
  lua_State* L = ref.state;
  out << "<";
  WriteAddress(out, lua_touserdata(L, index));
  out << "," << lua_objlen(L, index);
  if (ref.expandThis && lua_getmetatable(L, index)) {
    int top = lua_gettop(L);
    lua_getfield(L, -1, "__tostring");
    if (lua_type(L, -1) == LUA_TFUNCTION) {
      lua_pushvalue(L, index);
      // Protected, so a failing __tostring only leaves its text out instead of breaking the
      // report.
      if (lua_pcall(L, 1, 1, 0) == 0) {
        out << ",";
        if (lua_type(L, -1) == LUA_TSTRING)
          out << lua_tostring(L, -1);
        else
          WriteLuaValue(out, {ref.expandNested, ref.expandThis, -1, L});
      }
    }
    // top counts the metatable, so top - 1 removes it together with whatever the call left.
    lua_settop(L, top - 1);
  }
  out << ">";
}

// Lua gives its internal locals names in parentheses, such as "(for index)", and the upvalues of C
// functions an empty name; these would only clutter the stack report.
bool SkippedName(const char* name) { return !name || name[0] == '\0' || name[0] == '(' || name[0] == '_'; }

void WriteSource(std::ostream& out, const lua_Debug& ar) {
  // Lua marks a chunk loaded from a file with a leading "@". Other chunks have no path to resolve,
  // so their short name is quoted.
  if (ar.source && ar.source[0] == '@') {
    std::string path = NormalizeScriptPath(ar.short_src);
    if (!win32::IsAbsolutePath(path)) path = GetFilePath(file_kind::kScript, path.c_str());
    out << path;
  } else {
    out << '"' << ar.short_src << '"';
  }
}

void PushArg(lua_State* L, const LuaArg& arg) {
  switch (arg.kind) {
    case lua_arg_kind::kBoolean: lua_pushboolean(L, arg.boolean); break;
    case lua_arg_kind::kNumber: lua_pushnumber(L, arg.number); break;
    // The explicit length keeps zero bytes inside the string; ReadArg does the same on the way
    // back.
    case lua_arg_kind::kString: lua_pushlstring(L, arg.text.data(), arg.text.size()); break;
    default: lua_pushnil(L); break;
  }
}

LuaArg ReadArg(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TBOOLEAN: return LuaArg::Boolean(lua_toboolean(L, index) != 0);
    case LUA_TNUMBER: return LuaArg::Number(lua_tonumber(L, index));
    case LUA_TSTRING: {
      size_t length = 0;
      const char* s = lua_tolstring(L, index, &length);
      return LuaArg::String(std::string(s, length));
    }
    // Tables, functions and other Lua-owned values have no LuaArg form here and arrive as nil.
    default: return LuaArg::Nil();
  }
}

}  // namespace

// ---- error counter ----

int32_t ScriptErrorCount() { return g_scriptErrors; }
void CountScriptError() { ++g_scriptErrors; }

namespace {
int32_t g_luaCallDepth = 0;
// Counts a call into Lua for as long as it runs.
struct LuaCallDepthScope {
  LuaCallDepthScope() { ++g_luaCallDepth; }
  ~LuaCallDepthScope() { --g_luaCallDepth; }
  LuaCallDepthScope(const LuaCallDepthScope&) = delete;
  LuaCallDepthScope& operator=(const LuaCallDepthScope&) = delete;
};
}  // namespace

int32_t ScriptCallDepth() { return g_luaCallDepth; }
void ResetScriptErrors() { g_scriptErrors = 0; }

// ---- host ----

ScriptHost::~ScriptHost() { Close(); }

// Clearing the pointers makes a second Close harmless, which matters as both Init and the
// destructor call it.
void ScriptHost::Close() {
  if (state) lua_close(state);
  state = nullptr;
  traceback = nullptr;
}

bool ScriptHost::Init() {
  g_scriptErrors = 0;
  Close();
  state = luaL_newstate();
  if (!state) return false;
  luaL_openlibs(state);
  traceback = ScriptTraceback;
  lua_pushcfunction(state, LuaPrint);
  lua_setfield(state, LUA_GLOBALSINDEX, "print");
  // Lua calls this for an error outside a protected call, so the message reaches the log before
  // Lua ends the process.
  lua_atpanic(state, LuaPrint);
  OpenBit32(state);
  lua_pushcfunction(state, CoroutineResume);
  lua_setfield(state, LUA_GLOBALSINDEX, "coroutine_resume");
  // Comes after the libraries and globals above, so the registrar can use or replace them. An
  // error it counts makes Init answer false, though the state stays open.
  RegisterScriptApi(state);
  return g_scriptErrors == 0;
}

// Results are appended to the vector, and nothing is appended when the call fails. Lua pads
// missing results with nil and drops extra ones, so count is the exact number added.
bool ScriptHost::Call(const char* name, std::vector<LuaArg>* results, int count, const std::vector<LuaArg>* args) {
  g_scriptErrors = 0;
  char where[kWhereBytes];
  std::snprintf(where, sizeof where, "calling function<%s>", name ? name : "");
  if (!state || !name) {
    LogPrintf("%s : %s : %s", kScriptSourceName, where, "the function not found.");
    ++g_scriptErrors;
    return false;
  }
  lua_State* L = state;
  // The height on entry is restored on every later way out, so repeated calls do not grow the
  // stack.
  int height = lua_gettop(L);
  lua_pushcfunction(L, traceback);
  lua_getfield(L, LUA_GLOBALSINDEX, name);
  if (lua_type(L, -1) != LUA_TFUNCTION) {
    LogPrintf("%s : %s : %s", kScriptSourceName, where, "the function not found.");
    ++g_scriptErrors;
    lua_settop(L, height);
    return false;
  }
  int argCount = 0;
  if (args) {
    // The size is tested before it is narrowed to int. Lua guarantees only a small number of free
    // slots, so room for the arguments has to be requested.
    if (args->size() > static_cast<size_t>(INT_MAX - 1) || !lua_checkstack(L, static_cast<int>(args->size()) + 1)) {
      LogPrintf("%s : %s : %s", kScriptSourceName, where, "too many arguments.");
      ++g_scriptErrors;
      lua_settop(L, height);
      return false;
    }
    for (const LuaArg& arg : *args) PushArg(L, arg);
    argCount = static_cast<int>(args->size());
  }
  int status = 0;
  {
    LuaCallDepthScope depth;
    // The handler sits at height + 1, below the function and its arguments, and stays there after
    // the call.
    status = lua_pcall(L, argCount, count, height + 1);
  }
  if (status != 0) {
    ReportScriptError(L, status, where);
  } else if (results) {
    // With height 0 and two results, the handler is at 1 and the top is 3, so the first result is
    // at 3 - 2 + 1 = 2.
    int first = lua_gettop(L) - count + 1;
    for (int i = 0; i < count; ++i) results->push_back(ReadArg(L, first + i));
  }
  lua_settop(L, height);
  // A call that returned normally still answers false if an error was counted while it ran.
  return status == 0 && g_scriptErrors == 0;
}

bool ScriptHost::RunBuffer(const void* bytes, size_t size, const char* chunkName) {
  g_scriptErrors = 0;
  if (!state) return false;
  lua_State* L = state;
  int height = lua_gettop(L);
  lua_pushcfunction(L, traceback);
  int status = luaL_loadbuffer(L, static_cast<const char*>(bytes), size, chunkName);
  // A compile error does not pass through the traceback handler, so its report holds the bare
  // message without a call stack.
  if (status != 0) {
    ReportScriptError(L, status, "loading buffer");
    lua_settop(L, height);
    return false;
  }
  {
    LuaCallDepthScope depth;
    status = lua_pcall(L, 0, 0, height + 1);
  }
  if (status != 0) ReportScriptError(L, status, "executing buffer");
  lua_settop(L, height);
  return status == 0 && g_scriptErrors == 0;
}

bool CallScriptFunction(const char* name, std::vector<LuaArg>* results, int count, const std::vector<LuaArg>* args) {
  ScriptHost* host = CurrentScriptHost();
  if (!host) {
    // With no current host, a host without a state takes the "not found" path, so the failure is
    // still logged and counted.
    static ScriptHost none;
    return none.Call(name, results, count, args);
  }
  return host->Call(name, results, count, args);
}

bool RunScriptBuffer(const void* bytes, size_t size, const char* chunkName) {
  ScriptHost* host = CurrentScriptHost();
  if (!host) {
    g_scriptErrors = 0;
    return false;
  }
  return host->RunBuffer(bytes, size, chunkName);
}

// ---- error reports ----

void ReportScriptError(lua_State* L, int status, const char* where) {
  // Expects the error value on top of the stack and leaves it there; callers restore the height. A
  // value that is neither string nor number gives null and is logged as empty text.
  const char* message = lua_tostring(L, -1);
  char text[kErrorTextBytes];
  std::snprintf(text, sizeof text, "%s : %s", ErrorKindText(status), message ? message : "");
  LogPrintf("%s : %s : %s", kScriptSourceName, where, text);
  ++g_scriptErrors;
}

int ScriptTraceback(lua_State* L) {
  // Built before the stack is cleared, since the message is read from its top. The report then
  // replaces the message as the error value that lua_pcall hands back.
  std::string report = BuildScriptErrorReport(L, nullptr);
  lua_settop(L, 0);
  lua_pushlstring(L, report.data(), report.size());
  return 1;
}

// The message is read from the top of L, while the call stack may belong to another thread, as
// with a failed coroutine.
std::string BuildScriptErrorReport(lua_State* L, lua_State* thread) {
  std::ostringstream out;
  if (lua_isstring(L, -1))
    out << NormalizeScriptPath(lua_tostring(L, -1)) << "\r\n";
  else
    out << "unknown error\r\n";
  out << "Lua call stack\r\n";
  WriteLuaCallStack(out, thread ? thread : L);
  return out.str();
}

void WriteLuaCallStack(std::ostream& out, lua_State* L) {
  int height = lua_gettop(L);
  bool wroteEntry = false;
  lua_Debug ar;
  for (int level = 0; lua_getstack(L, level, &ar); ++level) {
    lua_checkstack(L, 4);
    // The "f" option pushes the running function, which puts it at height + 1 for the upvalue loop
    // below.
    lua_getinfo(L, "Slnuf", &ar);
    // Tail-call entries carry no details. C functions are left out until the first Lua function,
    // which hides the handler and helpers such as error; further down they are shown.
    bool skip = std::strcmp(ar.what, "tail") == 0 || (!wroteEntry && std::strcmp(ar.what, "C") == 0);
    if (skip) {
      lua_settop(L, height);
      continue;
    }
    if (wroteEntry) out << "\r\n";
    wroteEntry = true;
    WriteSource(out, ar);
    if (ar.currentline != -1) out << "(" << ar.currentline << ")";
    out << ":";
    if (ar.name && ar.name[0] != '\0') out << " " << ar.name << "()";
    if (ar.nups > 0 && lua_type(L, -1) == LUA_TFUNCTION) {
      for (int i = 1; i <= ar.nups; ++i) {
        const char* name = lua_getupvalue(L, height + 1, i);
        if (name && !SkippedName(name)) {
          out << " " << name << "=";
          WriteLuaValue(out, {true, true, -1, L});
        }
        // Removes the upvalue but keeps the function, which the next lua_getupvalue needs.
        lua_settop(L, height + 1);
      }
    }
    for (int i = 1;; ++i) {
      // Locals are found through ar, not through the pushed function, so the trimming below may
      // drop that function. A null name ends the list and pushes nothing.
      const char* name = lua_getlocal(L, &ar, i);
      if (!name) break;
      if (!SkippedName(name)) {
        out << " " << name << "=";
        WriteLuaValue(out, {true, true, -1, L});
      }
      lua_settop(L, height);
    }
    lua_settop(L, height);
  }
  lua_settop(L, height);
}

void WriteLuaValue(std::ostream& out, const LuaValueRef& ref) {
  lua_State* L = ref.state;
  int index = AbsoluteIndex(L, ref.index);
  switch (lua_type(L, index)) {
    case LUA_TNONE: out << "none"; break;
    case LUA_TNIL: out << "nil"; break;
    case LUA_TBOOLEAN: out << (lua_toboolean(L, index) ? "true" : "false"); break;
    case LUA_TLIGHTUSERDATA:
      out << "<";
      WriteAddress(out, lua_touserdata(L, index));
      out << ">";
      break;
    case LUA_TNUMBER: WriteNumber(out, lua_tonumber(L, index)); break;
    // lua_tolstring is reached only for real strings: on a number it would convert the stack value
    // in place, and a table key changed that way would confuse the lua_next walk in WriteTable.
    case LUA_TSTRING: {
      size_t length = 0;
      const char* s = lua_tolstring(L, index, &length);
      if (s)
        out << '"' << std::string_view(s, length) << '"';
      else
        out << "(NULL)";
      break;
    }
    case LUA_TTABLE:
      if (ref.expandThis) {
        WriteTable(out, ref, index);
      } else {
        out << "{";
        WriteAddress(out, lua_topointer(L, index));
        out << "}";
      }
      break;
    case LUA_TFUNCTION:
      out << "fun(";
      WriteAddress(out, lua_topointer(L, index));
      out << ")";
      break;
    case LUA_TUSERDATA: WriteUserdata(out, ref, index); break;
    case LUA_TTHREAD:
      out << "co(";
      WriteAddress(out, lua_topointer(L, index));
      out << ")";
      break;
    default: out << "unknown"; break;
  }
}

// Turns "/" into "\" and folds the pair "/\" into one, so "a/\b" becomes "a\b". A lead byte at the
// very end has no partner and is copied alone.
std::string NormalizeScriptPath(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (win32::IsDBCSLeadByte(c) && i + 1 < text.size()) {
      // A trail byte may be "\" but never "/": keep the pair as it is.
      result += text[i];
      result += text[++i];
    } else if (c == '/') {
      if (i + 1 < text.size() && text[i + 1] == '\\') ++i;
      result += '\\';
    } else {
      result += static_cast<char>(c);
    }
  }
  return result;
}

// ---- print and coroutines ----

int LuaPrint(lua_State* L) {
  int n = lua_gettop(L);
  lua_getfield(L, LUA_GLOBALSINDEX, "tostring");
  for (int i = 1; i <= n; ++i) {
    // The tostring function stays on top between rounds, because each round pops the text it
    // produced. Looking it up as a global means a script's replacement is honoured.
    lua_pushvalue(L, -1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    if (i > 1) AppendLog("\t");
    // The log is zero-terminated text (it also goes to the clipboard): an
    // embedded zero byte would cut the line, so it is written as an escape.
    std::string line;
    for (size_t k = 0; text && k < size; ++k) {
      if (text[k] == '\0')
        line += "\\0";
      else
        line += text[k];
    }
    AppendLog(line.c_str());
    lua_pop(L, 1);
  }
  AppendLog("\r\n");
  return 0;
}

int CoroutineResume(lua_State* L) {
  lua_State* co = lua_tothread(L, 1);
  if (!co) return luaL_argerror(L, 1, "coroutine expected");
  // The coroutine itself is argument 1; whatever follows is passed on to it.
  int argCount = lua_gettop(L) - 1;
  const char* status;
  if (co == L) {
    status = "running";
  } else if (lua_status(co) == LUA_YIELD) {
    status = "suspended";
  } else if (lua_status(co) == 0) {
    lua_Debug ar;
    // With status 0, an active frame means the coroutine is itself waiting on one it resumed.
    // Without a frame, an empty stack means it has finished, and a function still on the stack
    // means it has not started.
    if (lua_getstack(co, 0, &ar) > 0)
      status = "normal";
    else if (lua_gettop(co) == 0)
      status = "dead";
    else
      status = "suspended";
  } else {
    status = "dead";
  }
  if (!lua_checkstack(co, argCount)) return luaL_error(L, "too many arguments to resume");
  if (std::strcmp(status, "suspended") != 0) {
    lua_pushboolean(L, 0);
    lua_pushfstring(L, "cannot resume %s coroutine", status);
    return 2;
  }
  // Must follow the status check: it takes the arguments off L and puts them on the coroutine's
  // stack.
  lua_xmove(L, co, argCount);
  // The coroutine counts nested C calls on from ours, so a chain of resumes
  // meets the interpreter's limit instead of overflowing the C stack.
  lua_setlevel(L, co);
  int result = lua_resume(co, argCount);
  if (result == 0 || result == LUA_YIELD) {
    int resultCount = lua_gettop(co);
    // One slot more than the results, for the leading true.
    if (!lua_checkstack(L, resultCount + 1)) return luaL_error(L, "too many results to resume");
    lua_pushboolean(L, 1);
    lua_xmove(co, L, resultCount);
    return resultCount + 1;
  }
  // Lua 5.1 does not unwind a failed coroutine, so its frames can still be walked. The message
  // moves to L, where BuildScriptErrorReport looks for it.
  lua_xmove(co, L, 1);
  std::string report = BuildScriptErrorReport(L, co);
  lua_pop(L, 1);
  lua_pushboolean(L, 0);
  lua_pushlstring(L, report.data(), report.size());
  return 2;
}

// ---- script API ----

void RegisterScriptApi(lua_State* L) {
  // Without a registrar this does nothing, and scripts get only what Init installed. The registrar
  // therefore has to be set before Init runs.
  if (ApiRegistrar()) ApiRegistrar()(L);
}

void SetScriptApiRegistrar(std::function<void(lua_State*)> registrar) { ApiRegistrar() = std::move(registrar); }
