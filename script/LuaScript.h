#pragma once
// The Lua host: one Lua 5.1 state with the standard libraries and the
// program's additions (a `print` into the log file, a panic handler, `bit32`,
// `coroutine_resume` and the script API), calls of global functions by name
// with typed arguments and results, chunk runs from memory, and one log line
// per Lua error with the message and a dump of the Lua call stack.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <lua.hpp>

/// The source name of every error line.
inline constexpr const char* kScriptSourceName = "script\\LuaScript";

/// Lua type numbers a LuaArg carries.
namespace lua_arg_kind {
inline constexpr int32_t kNil = 0;
inline constexpr int32_t kBoolean = 1;
inline constexpr int32_t kNumber = 3;
inline constexpr int32_t kString = 4;
}  // namespace lua_arg_kind

/// One typed value passed to or returned from a call by name.
struct LuaArg {
  int32_t kind = lua_arg_kind::kNil;
  bool boolean = false;
  double number = 0.0;
  std::string text;

  static LuaArg Nil() { return {}; }
  static LuaArg Boolean(bool b) { return {lua_arg_kind::kBoolean, b, 0.0, {}}; }
  static LuaArg Number(double n) { return {lua_arg_kind::kNumber, false, n, {}}; }
  static LuaArg String(std::string s) { return {lua_arg_kind::kString, false, 0.0, std::move(s)}; }
};

/// The number of script errors reported since the last entry into the interpreter.
int32_t ScriptErrorCount();
/// Counts one more script error.
void CountScriptError();
/// Sets the counter to 0.
void ResetScriptErrors();

/// Owns one Lua state and its traceback handler.
class ScriptHost {
 public:
  ScriptHost() = default;
  ~ScriptHost();
  ScriptHost(const ScriptHost&) = delete;
  ScriptHost& operator=(const ScriptHost&) = delete;

  /// Closes an existing state and makes a new one; true when no error was counted.
  bool Init();
  /// Closes the state, if any.
  void Close();
  /// Calls the global function `name`; true when it existed, raised no error and no error was counted.
  bool Call(const char* name, std::vector<LuaArg>* results, int count, const std::vector<LuaArg>* args);
  /// Loads bytes as a chunk (text or precompiled) and runs it; true on success with no error counted.
  bool RunBuffer(const void* bytes, size_t size, const char* chunkName);

  lua_State* state = nullptr;
  lua_CFunction traceback = nullptr;
};

/// How many calls into Lua are running now (0 outside every script call).
int32_t ScriptCallDepth();

/// The host of the script runner, or null while there is none.
ScriptHost* CurrentScriptHost();

/// `ScriptHost::Call` on the runner's host; false (a missing function) without one.
bool CallScriptFunction(const char* name, std::vector<LuaArg>* results = nullptr, int count = 0,
                        const std::vector<LuaArg>* args = nullptr);
/// `ScriptHost::RunBuffer` on the runner's host.
bool RunScriptBuffer(const void* bytes, size_t size, const char* chunkName);

/// Logs "%s : %s : %s" with the source name, where, and the kind text with the message on top of the stack; counts an error.
void ReportScriptError(lua_State* L, int status, const char* where);
/// The message handler of every protected call: replaces the error by the report.
int ScriptTraceback(lua_State* L);
/// The message on top of L's stack and the call stack of thread (or of L).
std::string BuildScriptErrorReport(lua_State* L, lua_State* thread = nullptr);
/// One entry per call level: source, line, function name and the values of upvalues and locals.
void WriteLuaCallStack(std::ostream& out, lua_State* L);

/// A value on a Lua stack, and how deep tables are expanded.
struct LuaValueRef {
  bool expandNested = true;
  bool expandThis = true;
  int index = -1;
  lua_State* state = nullptr;
};
/// Writes one value; a table already being written, or nested 200 deep, is written as "{...}".
void WriteLuaValue(std::ostream& out, const LuaValueRef& ref);

/// Every "/" (or "/" followed by "\") becomes one "\".
std::string NormalizeScriptPath(const std::string& text);

/// The global `print` and the panic handler: every argument through tostring into the log file.
int LuaPrint(lua_State* L);
/// The global `coroutine_resume`.
int CoroutineResume(lua_State* L);
/// Installs the global table `bit32`.
void OpenBit32(lua_State* L);

/// Registers the script API in a new state (the bindings install theirs; none by default).
void RegisterScriptApi(lua_State* L);
/// Installs the function RegisterScriptApi calls.
void SetScriptApiRegistrar(std::function<void(lua_State*)> registrar);
