#pragma once
// Small script fixtures and a Lua host fixture for the script tests.

#include <gtest/gtest.h>

#include <string>

#include "foundation/Log.h"
#include "script/LuaScript.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace scripttest {

/// Writes a loose script file "script/<name>.scb" in the program folder.
inline void WriteScript(const std::string& name, const std::string& text) {
  testkit::WriteBytes(testkit::ProgramFolder() / "script" / (name + ".scb"), text);
}

/// A host of its own, with the log emptied.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ResetLog();
    ASSERT_TRUE(host.Init());
  }
  void TearDown() override { LogEnabled = true; }
  /// Runs a chunk named "t" and expects it to succeed.
  void Run(const std::string& text) { ASSERT_TRUE(host.RunBuffer(text.data(), text.size(), "t")) << testkit::LogText(); }
  /// Evaluates one expression in the host and returns tostring of it.
  std::string Eval(const std::string& expression) {
    std::string chunk = "__result = tostring(" + expression + ")";
    EXPECT_TRUE(host.RunBuffer(chunk.data(), chunk.size(), "t")) << testkit::LogText();
    lua_getfield(host.state, LUA_GLOBALSINDEX, "__result");
    std::string text = lua_tostring(host.state, -1) ? lua_tostring(host.state, -1) : "";
    lua_pop(host.state, 1);
    return text;
  }
  ScriptHost host;
};

}  // namespace scripttest
