#pragma once
// A Lua host with the script API registered, over a recording stand-in or
// the game's own operations.

#include <gtest/gtest.h>

#include <string>

#include "script/LuaScript.h"
#include "script/ScriptRunner.h"
#include "script_api/RecordingScriptApi.h"
#include "script_api/ScriptApi.h"
#include "tests/testkit/LogCapture.h"

namespace scriptapitest {

/// Runs a chunk named "t" in the program's script runner; true when it raised no error.
inline bool RunInRunner(const std::string& text) { return RunScriptBuffer(text.data(), text.size(), "t"); }

/// tostring of one Lua expression, evaluated in the program's script runner.
inline std::string EvalInRunner(const std::string& expression) {
  EXPECT_TRUE(RunInRunner("__result = tostring(" + expression + ")")) << testkit::LogText();
  lua_State* L = GetScriptRunner()->host.state;
  lua_getfield(L, LUA_GLOBALSINDEX, "__result");
  std::string value = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  return value;
}

class ApiHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ResetLog();
    InstallScriptApi();
    SetScriptApi(&recorder);
    ASSERT_TRUE(host.Init());
  }
  void TearDown() override {
    host.Close();
    SetScriptApi(nullptr);
    SetScriptApiRegistrar(nullptr);
  }
  /// Runs a chunk named "t"; true when it raised no error.
  bool Run(const std::string& text) { return host.RunBuffer(text.data(), text.size(), "t"); }
  /// tostring of one Lua expression.
  std::string Eval(const std::string& expression) {
    std::string chunk = "__result = tostring(" + expression + ")";
    EXPECT_TRUE(Run(chunk)) << testkit::LogText();
    return Global("__result");
  }
  /// The message of the error a chunk raises inside pcall, or "no error".
  std::string ErrorOf(const std::string& call) {
    std::string chunk =
        "local ok, e = pcall(function() " + call + " end)\n__result = ok and 'no error' or tostring(e)";
    EXPECT_TRUE(Run(chunk)) << testkit::LogText();
    return Global("__result");
  }
  std::string Global(const char* name) {
    lua_getfield(host.state, LUA_GLOBALSINDEX, name);
    const char* text = lua_tostring(host.state, -1);
    std::string value = text ? text : "";
    lua_pop(host.state, 1);
    return value;
  }
  /// The arguments of the last recorded call of a function, joined by ",", or "none".
  std::string LastCall(const std::string& function) {
    for (auto it = recorder.calls.rbegin(); it != recorder.calls.rend(); ++it) {
      if (it->function != function) continue;
      std::string joined;
      for (const auto& arg : it->args) joined += (joined.empty() ? "" : ",") + arg;
      return joined;
    }
    return "none";
  }

  /// How often a function was called.
  size_t CallsOf(const std::string& name) {
    size_t n = 0;
    for (const auto& c : recorder.calls) n += c.function == name;
    return n;
  }

  RecordingScriptApi recorder;
  ScriptHost host;
};

}  // namespace scriptapitest
