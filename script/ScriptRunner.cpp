/*
 * Keeps a stack of script frames and drives the Lua functions that each script supplies under
 * names built from its file name: "jump" when a frame is entered, "loop" while it is on top,
 * "exist" to ask about a label. RunScript turns the answer of the loop function into a call, a
 * replacement, a jump or a return, until the script waits. Pushes and pops go to the notification,
 * which makes and releases processes to match. No script can be loaded or called until
 * CreateScriptHost has made the runner.
 */
#include "script/ScriptRunner.h"

#include <cstdio>
#include <cstring>

#include "app/FrameServices.h"
#include "app/Process.h"
#include "foundation/CharLower.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Files.h"
#include "script/ScriptProcess.h"
#include "script/ScriptVars.h"

namespace {

constexpr const char* kScriptProcessName = "Script";
constexpr const char* kGlobalScript = "_global";
constexpr size_t kMaxScriptNameBytes = 255;

std::unique_ptr<ScriptRunner>& Runner() {
  static std::unique_ptr<ScriptRunner> runner;
  return runner;
}

// Outlives the runner: a runner made again calls "reload" but not "init", until
// ResetScriptInitDone clears this.
bool g_initDone = false;

// Lets the frame step know whether a script frame exists.
class RunnerFrameScripts : public FrameScripts {
 public:
  bool HasScriptFrame() override {
    // The runner is looked up on each query, so this object may outlive it.
    ScriptRunner* runner = GetScriptRunner();
    return runner && !runner->frames.empty();
  }
};

int32_t Notify(ScriptRunner& runner, int32_t code, bool result) {
  // Without a notification the answer is 1, which lets a resume go ahead.
  if (!runner.notify) return 1;
  return runner.notify(&runner, code, result ? 1 : 0, runner.notifyUser);
}

// Runs an operation; when it is the outermost one, the operations it runs
// inside stay silent and its own code is reported with its result.
template <class Operation>
bool RunOutermost(ScriptRunner& runner, int32_t code, Operation operation) {
  // A jump runs an exec, which runs a call; with the flag down only the jump's code is reported.
  // The push and pop codes do not depend on the flag and are sent at every depth.
  if (!runner.outermost) return operation();
  runner.outermost = false;
  bool result = operation();
  runner.outermost = true;
  Notify(runner, code, result);
  return result;
}

void PopFrame(ScriptRunner& runner) {
  if (!runner.frames.empty()) runner.frames.pop_back();
}

// Identifier "ev_01" with role "loop" gives "_ev_01_loop_".
std::string ScriptFunctionName(const std::string& identifier, const char* role) {
  return "_" + identifier + "_" + role + "_";
}

// The three results of a loop call as texts: a string as it is, a number or
// boolean as Lua writes it, nil (and anything else) as none.
bool ResultText(const LuaArg& arg, std::string& text) {
  char buffer[64];
  switch (arg.kind) {
    case lua_arg_kind::kString: text = arg.text; return true;
    case lua_arg_kind::kNumber:
      // This is Lua 5.1's own number format, so 3 becomes "3" and not "3.000000".
      std::snprintf(buffer, sizeof buffer, "%.14g", arg.number);
      text = buffer;
      return true;
    case lua_arg_kind::kBoolean: text = arg.boolean ? "true" : "false"; return true;
    default: return false;
  }
}

// Name or label: a non-empty text, the top frame's own value for an empty
// one, none for nil.
bool ResolveResult(const LuaArg& arg, const std::string* topValue, std::string& out) {
  if (!ResultText(arg, out)) return false;
  // An empty text means "the same as now", while nil means "not given"; the callers treat the two
  // differently.
  if (!out.empty()) return true;
  if (!topValue) return false;
  out = *topValue;
  return true;
}


int FindEntries(lua_State* L, bool folders) {
  const char* pattern = luaL_optstring(L, 1, "*");
  // The search stays under the program folder: absolute patterns, drive names and ".." parts are refused.
  std::string_view text = pattern;
  bool refused = !text.empty() && (text.front() == '\\' || text.front() == '/');
  if (text.find(':') != std::string_view::npos) refused = true;
  for (size_t start = 0; !refused && start <= text.size();) {
    size_t end = text.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = text.size();
    // Only a whole part equal to ".." refuses the pattern: "a/../b" is split into "a", ".." and
    // "b" and refused, while "a..b" is one part and passes.
    refused = text.substr(start, end - start) == "..";
    start = end + 1;
  }
  if (refused) {
    LogPrintf("%s: name refused, it leaves its folder: \"%s\"", folders ? "_find_dir" : "_find_file", pattern);
    // A refused pattern gives an empty table, so the script sees the same type as for a search
    // without matches.
    lua_newtable(L);
    return 1;
  }
  char path[kMaxPathBytes];
  FormatFilePath(path, file_kind::kRoot, pattern);
  lua_newtable(L);
  int n = 0;
  for (const win32::FindData& entry : win32::FindFiles(path)) {
    bool isFolder = (entry.attributes & win32::FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Hidden entries (dot names here) and "." and ".." are left out.
    if (isFolder != folders || entry.name.empty() || entry.name[0] == '.') continue;
    lua_pushlstring(L, entry.name.data(), entry.name.size());
    // The name is popped into the table below it; n grows only for entries that are kept, so the
    // list runs from 1 without gaps.
    lua_rawseti(L, -2, ++n);
  }
  return 1;
}

int FindFileFunction(lua_State* L) { return FindEntries(L, false); }
int FindDirFunction(lua_State* L) { return FindEntries(L, true); }

}  // namespace

// ---- runner ----

void ScriptRunner::Clear() {
  // The remembered paths have to go with the Lua state: a new state has none of the scripts'
  // functions, and a path left in the set would make LoadScript skip its chunk.
  host.Close();
  frames.clear();
  loadedScripts.clear();
}

ScriptRunner* GetScriptRunner() { return Runner().get(); }

ScriptHost* CurrentScriptHost() {
  ScriptRunner* runner = GetScriptRunner();
  return runner ? &runner->host : nullptr;
}

bool CreateScriptHost() {
  if (Runner()) return true;
  // The runner is stored before any script is loaded, because LoadScript and the calls below find
  // it through GetScriptRunner.
  Runner() = std::make_unique<ScriptRunner>();
  ScriptRunner& runner = *Runner();
  runner.Clear();
  runner.host.Init();
  runner.notify = ScriptProcessNotify;
  runner.notifyUser = 0;
  runner.outermost = true;
  GetFrameServices().scripts = std::make_shared<RunnerFrameScripts>();
  LoadScript(GetFilePath(file_kind::kScript, kGlobalScript));
  // Registered after the global script has run, so these two functions replace globals of the same
  // name that it may have set, and are in place for "reload" and "init".
  RegisterFileSearchFunctions();
  CallScriptFunction("reload");
  if (!g_initDone) {
    CallScriptFunction("init");
    g_initDone = true;
  }
  return true;
}

void ReleaseScriptRunner() {
  Runner().reset();
  // The script variables live outside the runner and are emptied separately.
  ScriptVars().clear();
}

void ResetScriptInitDone() { g_initDone = false; }

bool LoadScript(const char* pathText) {
  ScriptRunner* runner = GetScriptRunner();
  if (!runner || !pathText) return false;
  // Callers pass GetFilePath's shared buffers, which the chunk's own includes
  // reuse: keep the path before running it.
  const std::string path = pathText;
  // A path is remembered only after its chunk ran without failing, so a failed load is tried again
  // on the next request.
  if (runner->loadedScripts.count(path)) return true;
  uint32_t size = 0;
  FileBuffer file = LoadFile(path.c_str(), &size);
  if (!file || size == 0) {
    LogPrintf("error: LoadScript: script is not found. %s", LoggedPath(path));
    return false;
  }
  if (!RunScriptBuffer(file.data(), size, path.c_str())) return false;
  // The chunk may have released the runner; only a live one remembers the path.
  if (GetScriptRunner() == runner) runner->loadedScripts.insert(path);
  return true;
}

// Enters a script as a new top frame. When the script cannot be loaded nothing is pushed and no
// notification is sent.
bool CallScriptFrame(const char* path, const char* label) {
  // Both may live in buffers that loading the script reuses (see LoadScript).
  ScriptFrame frame;
  frame.path = path ? path : "";
  frame.label = label ? label : "";
  if (!LoadScript(path) || !GetScriptRunner()) return false;
  ScriptRunner& runner = *GetScriptRunner();
  frame.scriptName = SplitScriptName(frame.path);
  frame.identifier = MakeScriptIdentifier(frame.scriptName);
  // The frame is pushed before the jump function runs, so a script asking for the current name or
  // label already sees its own.
  runner.frames.push_back(frame);
  std::vector<LuaArg> args{LuaArg::String(frame.label)};
  bool result = runner.host.Call(ScriptFunctionName(frame.identifier, "jump").c_str(), nullptr, 0, &args);
  // Sent even when the jump function failed, since the frame stays on the stack and needs its
  // process.
  Notify(runner, script_notify::kPushed, result);
  if (runner.outermost) Notify(runner, script_notify::kCallDone, result);
  return result;
}

// Replaces the top frame, or just pushes one when the stack is empty. The old frame is popped
// before the new script is loaded, so a failed load does not bring it back.
bool ExecScriptFrame(const char* path, const char* label) {
  ScriptRunner* runner = GetScriptRunner();
  if (!runner) return false;
  // The path and label may live in the frame about to go.
  std::string pathCopy = path ? path : "";
  std::string labelCopy = label ? label : "";
  if (!runner->frames.empty()) {
    PopFrame(*runner);
    Notify(*runner, script_notify::kPopped, false);
  }
  return RunOutermost(*runner, script_notify::kExecDone,
                      [&] { return CallScriptFrame(pathCopy.c_str(), labelCopy.c_str()); });
}

// Re-enters the top frame's script at another label by replacing the frame with one of the same
// path. The script's process is therefore released and made anew as well.
bool JumpScript(const char* label) {
  ScriptRunner* runner = GetScriptRunner();
  if (!runner || runner->frames.empty()) {
    LogPrintf("error: JumpScript: script is not found. [%s]", label ? label : "");
    return false;
  }
  std::string labelCopy = label ? label : "";
  std::string path = runner->frames.back().path;
  return RunOutermost(*runner, script_notify::kJumpDone,
                      [&] { return ExecScriptFrame(path.c_str(), labelCopy.c_str()); });
}

// Runs the top script until it waits, the stack empties or an error occurs. Each loop call answers
// with a code, a name and a label, and only the first letter of the code counts: 'c' calls, 'e'
// replaces, 'j' jumps, 'r' returns. After a successful step the loop goes on with the new top
// frame within the same update. Once an error is counted, later calls return false at once.
bool RunScript() {
  if (ScriptErrorCount() != 0) return false;
  ScriptRunner* runner = GetScriptRunner();
  if (!runner || runner->frames.empty()) return true;
  for (;;) {
    // A copy, because the loop function may itself change the frame stack.
    const ScriptFrame top = runner->frames.back();
    std::vector<LuaArg> args{LuaArg::String(top.label)};
    std::vector<LuaArg> results;
    results.reserve(20);
    bool called = runner->host.Call(ScriptFunctionName(top.identifier, "loop").c_str(), &results, 3, &args);
    if (!called || ScriptErrorCount() != 0) break;
    if (results.size() < 3) {
      LogPrintf("error: RunScript: result size error. %d", static_cast<int>(results.size()));
      break;
    }
    std::string code;
    // Nil means waiting, but false does not: it becomes the text "false", whose letter 'f' ends in
    // the error case.
    if (!ResultText(results[0], code)) return true;  // the script waits
    const ScriptFrame* current = runner->frames.empty() ? nullptr : &runner->frames.back();
    std::string name, label;
    // For example, "c", "" and nil call the current script again with an empty label, while a nil
    // name is an error for 'c' and 'e'.
    bool hasName = ResolveResult(results[1], current ? &current->scriptName : nullptr, name);
    bool hasLabel = ResolveResult(results[2], current ? &current->label : nullptr, label);
    char letter = code.empty() ? '\0' : code[0];
    bool result = false;
    switch (letter) {
      case 'c':
      case 'e':
        if (!hasName) {
          LogPrintf("error: RunScript: script name is missing. %s", code.c_str());
          result = false;
          break;
        }
        if (!hasLabel) label.clear();
        {
          std::string path = GetFilePath(file_kind::kScript, name.c_str());
          result = letter == 'c' ? CallScriptFrame(path.c_str(), label.c_str())
                                 : ExecScriptFrame(path.c_str(), label.c_str());
        }
        break;
      case 'j':
        result = JumpScript(hasLabel ? label.c_str() : "");
        break;
      case 'r': {
        PopFrame(*runner);
        Notify(*runner, script_notify::kPopped, false);
        // After the pop, the script below resumes only if its process is now the top one.
        // Otherwise its frame stays as it is, and a later RunScript calls its loop function.
        if (runner->notify && Notify(*runner, script_notify::kMayResume, false) == 0) return true;
        if (runner->frames.empty()) {
          result = true;
          break;
        }
        std::string resumeLabel = runner->frames.back().label;
        // The resume is part of the return, so the jump inside it must not report kJumpDone.
        runner->outermost = false;
        result = JumpScript(resumeLabel.c_str());
        runner->outermost = true;
        break;
      }
      default:
        LogPrintf("error: RunScript: result code error. %c", letter);
        LogPrintf("%s", code.c_str());
        LogPrintf("Script call stack");
        PrintScriptCallStack();
        result = false;
        break;
    }
    if (!result) break;
    // Checked before the frames are read again, because a released runner's memory is gone.
    if (GetScriptRunner() != runner) return true;  // a script released the runner
    if (runner->frames.empty()) return true;
  }
  // Every failure that breaks out of the loop ends here, and the raised count stops further script
  // runs.
  CountScriptError();
  return false;
}

// Asks a script's exist function about a label. A null path means the top frame; a path already on
// the stack uses that frame's identifier without loading anything. With no frames the answer is
// false, whatever the path.
bool HasScriptLabel(const char* path, const char* label) {
  ScriptRunner* runner = GetScriptRunner();
  if (!runner || runner->frames.empty()) return false;
  std::string name;
  if (path) {
    bool found = false;
    for (const ScriptFrame& frame : runner->frames) {
      if (EqualIgnoringAsciiCase(frame.path, path)) {
        name = frame.identifier;
        found = true;
        break;
      }
    }
    if (!found) {
      name = SplitScriptName(path);  // before the load reuses the path's buffer
      if (!LoadScript(path)) return false;
    }
  } else {
    name = runner->frames.back().identifier;
  }
  std::vector<LuaArg> args{LuaArg::String(label ? label : "")};
  std::vector<LuaArg> results;
  bool called = runner->host.Call(ScriptFunctionName(name, "exist").c_str(), &results, 1, &args);
  // Only a real boolean true counts; a failed call, no result or a value of another type means the
  // label is missing.
  return called && !results.empty() && results[0].kind == lua_arg_kind::kBoolean && results[0].boolean;
}

const char* GetScriptFrameName(unsigned index) {
  ScriptRunner* runner = GetScriptRunner();
  if (!runner || index >= runner->frames.size()) return nullptr;
  // Index 0 is the top frame: with three frames, 0 reads frames[2] and 2 reads frames[0]. The
  // pointer belongs to the frame, so copy the text before the stack changes.
  return runner->frames[runner->frames.size() - 1 - index].scriptName.c_str();
}

const char* GetCurrentScriptName() {
  ScriptRunner* runner = GetScriptRunner();
  if (!runner || runner->frames.empty()) return nullptr;
  return runner->frames.back().scriptName.c_str();
}

const char* GetCurrentScriptLabel() {
  ScriptRunner* runner = GetScriptRunner();
  if (!runner || runner->frames.empty()) return nullptr;
  return runner->frames.back().label.c_str();
}

void PrintScriptCallStack() {
  ScriptRunner* runner = GetScriptRunner();
  if (!runner) return;
  // Printed from the top frame down to the first caller.
  for (auto it = runner->frames.rbegin(); it != runner->frames.rend(); ++it)
    LogPrintf("%s[%s]:", LoggedPath(GetFilePath(file_kind::kScript, it->scriptName.c_str())),
              it->label.c_str());
}

// Keeps the process stack in step with the frames. Only the answer to kMayResume is used by the
// runner.
int32_t ScriptProcessNotify(ScriptRunner*, int32_t code, uint8_t, int32_t) {
  switch (code) {
    // A process of another kind on top holds back the script below it.
    case script_notify::kMayResume: return IsTopProcess(kScriptProcessName) ? 1 : 0;
    case script_notify::kPushed: CreateProcess<CScriptProcess>(); return 1;
    case script_notify::kPopped:
      if (CProcess* top = FindProcess(nullptr)) top->Release();
      return 1;
    default: return 1;
  }
}

// The functions live in the Lua state's globals, so each new state needs this again.
bool RegisterFileSearchFunctions() {
  ScriptRunner* runner = GetScriptRunner();
  if (!runner || !runner->host.state) return false;
  lua_State* L = runner->host.state;
  lua_pushcfunction(L, FindFileFunction);
  lua_setfield(L, LUA_GLOBALSINDEX, "_find_file");
  lua_pushcfunction(L, FindDirFunction);
  lua_setfield(L, LUA_GLOBALSINDEX, "_find_dir");
  return true;
}

// Cuts the folder and the last extension only: "dir/a.b.lua" becomes "a.b". The byte limit applies
// to what remains.
std::string SplitScriptName(std::string_view path) {
  size_t sep = win32::FindLastSeparator(path);
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  if (name.size() > kMaxScriptNameBytes) name = name.substr(0, kMaxScriptNameBytes);
  return std::string(name);
}

// Turns a script name into text fit for a Lua function name, one output byte for each input byte:
// "ev-01 a" becomes "ev_01_a". A leading digit does no harm, as ScriptFunctionName puts an
// underscore in front.
std::string MakeScriptIdentifier(std::string_view scriptName) {
  std::string id;
  for (size_t i = 0; i < scriptName.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(scriptName[i]);
    // The second byte of a double-byte character may look like an ASCII letter, so both bytes are
    // replaced together. A lead byte at the very end has no partner and becomes a single
    // underscore below.
    if (win32::IsDBCSLeadByte(c) && i + 1 < scriptName.size()) {
      id += "__";
      ++i;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
      id += static_cast<char>(c);
    } else {
      id += '_';
    }
  }
  return id;
}
