/*
 * Drives Lua functions from C++ through a call object that takes a function name and arguments,
 * runs the call and hands back a result that can be tested, streamed as text or asked for its
 * error. The fixture builds a new script host on a few small functions for each test and keeps its
 * state in L, so the stack height can be checked from outside the call objects. The remaining
 * tests cover registration once per state and a Lua error crossing a C++ frame.
 */
#include "script/ScriptCall.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "script/ScriptRunner.h"
#include "tests/script/ScriptFixtures.h"
#include "tests/testkit/LogCapture.h"

namespace {

using scripttest::WriteScript;

class ScriptCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseScriptRunner();
    testkit::ClearProgramFolder();
    WriteScript("_global",
                "function pair(a) return a, a * 2 end\n"
                "function one() return {1, k = 'v'} end\n"
                "function none() end\n"
                "function fails() error('bad thing') end\n"
                "function fails_table() error({}) end\n");
    CreateScriptHost();
    L = GetScriptRunner()->host.state;
    testkit::ResetLog();
  }
  void TearDown() override { ReleaseScriptRunner(); }
  std::string Call(const char* name, double arg, bool* ok = nullptr, std::string* error = nullptr) {
    kestrin::script_call_t call;
    call.push_function(name);
    lua_pushnumber(call.state(), arg);
    kestrin::script_result_t result = call.call();
    if (ok) *ok = result.ok();
    if (error) *error = result.error_text();
    // The text is made while call and result are still alive; the stack height a test checks
    // afterwards is the one left once both are destroyed.
    std::ostringstream out;
    out << result;
    return out.str();
  }
  lua_State* L = nullptr;
};

TEST_F(ScriptCallTest, ResultsAreWrittenAndTheStackIsLeftAsFound) {
  lua_pushstring(L, "keep");
  bool ok = false;
  EXPECT_EQ(Call("pair", 2, &ok), "(2,4)");
  EXPECT_TRUE(ok);
  EXPECT_EQ(Call("one", 0), "{1, \"k\"=\"v\"}");
  EXPECT_EQ(Call("none", 0), "");
  EXPECT_EQ(lua_gettop(L), 1);
  std::string error;
  Call("fails", 0, &ok, &error);
  EXPECT_FALSE(ok);
  // The host's traceback handler wrote the report.
  EXPECT_EQ(error.rfind("[string \"", 0), 0u) << error;
  EXPECT_NE(error.find("bad thing\r\nLua call stack\r\n"), std::string::npos);
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_STREQ(lua_tostring(L, 1), "keep");
  lua_settop(L, 0);
}

TEST_F(ScriptCallTest, ACallNeverMadeDropsWhatWasPushed) {
  {
    kestrin::script_call_t call;
    call.push_function("pair");
    // The argument goes in through L, past the call object, and still has to be gone when the
    // scope ends.
    lua_pushnumber(L, 1);
  }
  EXPECT_EQ(lua_gettop(L), 0);
  // Also while an exception passes.
  try {
    kestrin::script_call_t call;
    call.push_function("pair");
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(lua_gettop(L), 0);
  {
    kestrin::lua_top_guard_t guard(L, 0);
    lua_pushnil(L);
    lua_pushnil(L);
  }
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptCallTest, WithoutRunnerACallFails) {
  // L is left pointing at a released state here, so the test goes only through the call object.
  ReleaseScriptRunner();
  kestrin::script_call_t call;
  EXPECT_EQ(call.state(), nullptr);
  call.push_function("pair");
  kestrin::script_result_t result = call.call();
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.error_text(), "error");
}

TEST_F(ScriptCallTest, RegisterOnceRunsOncePerState) {
  int runs = 0;
  auto callback = [&](lua_State* state) {
    ++runs;
    lua_pushnil(state);  // left over on purpose: the stack is restored
  };
  kestrin::register_once(nullptr, "__registered_menus", callback);
  kestrin::register_once(nullptr, "__registered_menus", callback);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(lua_gettop(L), 0);
  ReleaseScriptRunner();
  kestrin::register_once(nullptr, "__registered_menus", callback);  // no state: nothing
  EXPECT_EQ(runs, 1);
  CreateScriptHost();
  kestrin::register_once(nullptr, "__registered_menus", callback);
  EXPECT_EQ(runs, 2);
}

TEST_F(ScriptCallTest, ALuaErrorUnwindsThroughCppFramesRunningDestructors) {
  // Static because the members of a local struct cannot use automatic locals of the enclosing
  // function; set to 0 by hand because it keeps its value if the test is repeated.
  static int destroyed;
  destroyed = 0;
  struct Witness {
    ~Witness() { ++destroyed; }
  };
  lua_pushcfunction(L, [](lua_State* state) -> int {
    Witness witness;
    return luaL_error(state, "thrown through C++");
  });
  lua_setfield(L, LUA_GLOBALSINDEX, "throws");
  // pcall takes the error inside Lua, so the chunk itself succeeds and the count alone tells
  // whether the C++ frame was unwound.
  std::string chunk = "ok, message = pcall(throws)";
  ASSERT_TRUE(RunScriptBuffer(chunk.data(), chunk.size(), "t"));
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
