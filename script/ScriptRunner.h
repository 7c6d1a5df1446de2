#pragma once
// The script runner: a call stack of script frames over the one Lua state,
// each script run once per state and driven through the three global
// functions it defines after its own name ("_%s_jump_", "_%s_loop_",
// "_%s_exist_"). Every frame pushed or popped makes or releases one "Script"
// process through the notification callback.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "script/LuaScript.h"

/// One active script.
struct ScriptFrame {
  std::string path;        ///< the path exactly as passed to the call
  std::string scriptName;  ///< file name without folder and extension, at most 255 bytes
  std::string label;       ///< the label the frame was entered at
  std::string identifier;  ///< scriptName made usable in Lua global names
};

class ScriptRunner;
/// The notification callback: (runner, code, result, user value).
using ScriptNotify = std::function<int32_t(ScriptRunner*, int32_t, uint8_t, int32_t)>;

/// Notification codes.
namespace script_notify {
inline constexpr int32_t kExecDone = 0;
inline constexpr int32_t kCallDone = 1;
inline constexpr int32_t kJumpDone = 2;
inline constexpr int32_t kMayResume = 3;
inline constexpr int32_t kPushed = 4;
inline constexpr int32_t kPopped = 5;
}  // namespace script_notify

/// The runner; one at a time, reached through GetScriptRunner.
class ScriptRunner {
 public:
  /// Closes the Lua state, destroys all frames and forgets the loaded scripts.
  void Clear();

  std::vector<ScriptFrame> frames;
  std::set<std::string> loadedScripts;
  ScriptHost host;
  ScriptNotify notify;
  int32_t notifyUser = 0;
  bool outermost = true;
};

/// The runner, or null while there is none.
ScriptRunner* GetScriptRunner();
/// Makes the runner and its Lua state when there is none; always true.
bool CreateScriptHost();
/// Deletes the runner (closing its state) and empties the script variables.
void ReleaseScriptRunner();
/// Runs the script file at the path unless it already ran in this state.
bool LoadScript(const char* path);
/// Loads the script, pushes a frame for it and enters it at the label.
bool CallScriptFrame(const char* path, const char* label);
/// Pops the current frame, then as CallScriptFrame.
bool ExecScriptFrame(const char* path, const char* label);
/// Re-enters the current script at the label.
bool JumpScript(const char* label);
/// Drives the top script until it waits; false on a script error or while errors are pending.
bool RunScript();
/// Asks a script (the top one with a null path) whether it has a label.
bool HasScriptLabel(const char* path, const char* label);
/// scriptName of the frame at a depth from the top (0 = top); null beyond the bottom.
const char* GetScriptFrameName(unsigned index);
/// scriptName of the top frame; null without runner or frame.
const char* GetCurrentScriptName();
/// label of the top frame; null without runner or frame.
const char* GetCurrentScriptLabel();
/// Logs the frames, top first.
void PrintScriptCallStack();
/// Makes a "Script" process per pushed frame and releases one per popped frame.
int32_t ScriptProcessNotify(ScriptRunner* runner, int32_t code, uint8_t result, int32_t user);
/// Sets `_find_file` and `_find_dir` in the runner's state; false without a runner.
bool RegisterFileSearchFunctions();

/// The file name of a path without folder and extension, at most 255 bytes.
std::string SplitScriptName(std::string_view path);
/// A script name made usable in Lua global names (code page 932).
std::string MakeScriptIdentifier(std::string_view scriptName);
/// Forgets that "init" ran, so the next runner calls it again (tests).
void ResetScriptInitDone();
