/*
 * Runs small Lua chunks through a script host and compares results, log text, error counts and
 * stack height with what is expected. Run defines globals and functions, then Eval, Call or the
 * plain Lua API reads back what happened. Each HostTest gets its own initialised host and an
 * emptied log. Stack height is checked after calls because one lua_State serves them all, and
 * leftovers would pile up.
 */
#include "script/LuaScript.h"

#include <gtest/gtest.h>

#include <sstream>

#include "foundation/Log.h"
#include "tests/script/ScriptFixtures.h"
#include "tests/testkit/LogCapture.h"

namespace {

using scripttest::HostTest;

TEST_F(HostTest, PrintWritesTabSeparatedValuesEvenWithLoggingOff) {
  // print must write even so; the fixture's TearDown turns logging back on. The empty print()
  // still yields a line ending, hence the doubled one in the expected text.
  LogEnabled = false;
  Run("print('a', 1, nil)\nprint()\nprint(true, 1.5)");
  EXPECT_EQ(testkit::LogText(), "a\t1\tnil\r\n\r\ntrue\t1.5\r\n");
}

// Arguments are cut towards zero, then reduced to 32 bits: -1.9 becomes -1 and so 4294967295, and
// 2^32 + 5 becomes 5. A negative shift goes the other way, and a logical shift by 32 gives 0.
// arshift copies the sign bit: 0x80000000 by 4 is 0xF8000000, or 4160749568. replace masks the new
// value to the width: 0xFFFF in 4 bits at field 8 is 0xF shifted left by 8, or 3840.
TEST_F(HostTest, Bit32MatchesItsTable) {
  struct Case {
    const char* expression;
    const char* expected;
  };
  // Values as Lua 5.2's bit32 gives them, except where the host's own rules
  // differ: bnot, extract and replace answer signed values.
  const Case cases[] = {
      {"bit32.bnot(0)", "-1"},
      {"bit32.bnot(-1)", "0"},
      {"bit32.bnot(0xF0F0F0F0)", "252645135"},
      {"bit32.band(-1)", "4294967295"},
      {"bit32.band(0xFF, 0x0F, 0x3C)", "12"},
      {"bit32.band('255', 15)", "15"},
      {"bit32.band(2^32 + 5)", "5"},
      {"bit32.band(-1.9)", "4294967295"},
      {"bit32.band(3.9)", "3"},
      {"bit32.bor(1, 2, 4)", "7"},
      {"bit32.bor(0x80000000)", "2147483648"},
      {"bit32.bxor(0xFF, 0x0F)", "240"},
      {"bit32.bxor(1, 1, 1)", "1"},
      {"bit32.btest(1, 2)", "false"},
      {"bit32.btest(3, 2)", "true"},
      {"bit32.btest(0)", "false"},
      {"bit32.lshift(1, 31)", "2147483648"},
      {"bit32.lshift(1, 32)", "0"},
      {"bit32.lshift(1, -32)", "0"},
      {"bit32.lshift(0x80000000, -31)", "1"},
      {"bit32.lshift(3, 1.9)", "6"},
      {"bit32.rshift(0x80000000, 31)", "1"},
      {"bit32.rshift(-1, 28)", "15"},
      {"bit32.rshift(1, -1)", "2"},
      {"bit32.rshift(1, 33)", "0"},
      {"bit32.arshift(0x80000000, 4)", "4160749568"},
      {"bit32.arshift(2147483648, 40)", "4294967295"},
      {"bit32.arshift(0x40000000, 40)", "0"},
      {"bit32.arshift(2147483648, -40)", "0"},
      {"bit32.arshift(1, -1)", "2"},
      {"bit32.arshift(-1, 31)", "4294967295"},
      {"bit32.lrotate(0x80000001, 1)", "3"},
      {"bit32.lrotate(1, 33)", "2"},
      {"bit32.lrotate(1, -1)", "2147483648"},
      {"bit32.rrotate(1, 1)", "2147483648"},
      {"bit32.rrotate(3, 32)", "3"},
      {"bit32.extract(0xF0, 4, 4)", "15"},
      {"bit32.extract(0x80000000, 31)", "1"},
      {"bit32.extract(-1, 0, 32)", "-1"},
      {"bit32.extract(0xABCD, 8, 8)", "171"},
      {"bit32.replace(0, 1, 31)", "-2147483648"},
      {"bit32.replace(0xFF, 0, 4, 4)", "15"},
      {"bit32.replace(0, 0xFFFF, 8, 4)", "3840"},
      {"bit32.replace(0, -1, 0, 32)", "-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

// Missing, surplus and non-numeric arguments share one message form, while range errors name the
// field or its sum with the width. A field of -1 is reported like one of 32, and a zero width like
// a sum that is too large: 31 + 2 is refused, while 0 + 32 passes in the table above.
TEST_F(HostTest, Bit32ArgumentErrors) {
  struct Case {
    const char* expression;
    const char* message;
  };
  const Case cases[] = {
      {"bit32.band()", "bit32.band: invalid arguments."},
      {"bit32.bor('x')", "bit32.bor: invalid arguments."},
      {"bit32.bxor(1, {})", "bit32.bxor: invalid arguments."},
      {"bit32.btest()", "bit32.btest: invalid arguments."},
      {"bit32.bnot()", "bit32.bnot: invalid arguments."},
      {"bit32.bnot(1, 2)", "bit32.bnot: invalid arguments."},
      {"bit32.lshift(1)", "bit32.lshift: invalid arguments."},
      {"bit32.rshift(1, 2, 3)", "bit32.rshift: invalid arguments."},
      {"bit32.arshift(nil, 1)", "bit32.arshift: invalid arguments."},
      {"bit32.lrotate(1)", "bit32.lrotate: invalid arguments."},
      {"bit32.rrotate(1, 'a')", "bit32.rrotate: invalid arguments."},
      {"bit32.extract(1)", "bit32.extract: invalid arguments."},
      {"bit32.extract(1, 2, 3, 4)", "bit32.extract: invalid arguments."},
      {"bit32.replace(1, 2)", "bit32.replace: invalid arguments."},
      {"bit32.extract(1, 32)", "bit32.extract: out of range. field >= 32"},
      {"bit32.extract(1, 31, 2)", "bit32.extract: out of range. (field + width) >= 32"},
      {"bit32.extract(1, 0, 0)", "bit32.extract: out of range. (field + width) >= 32"},
      {"bit32.extract(1, -1)", "bit32.extract: out of range. field >= 32"},
      {"bit32.replace(1, 1, 32)", "bit32.replace: out of range. field >= 32"},
      {"bit32.replace(1, 1, 30, 3)", "bit32.replace: out of range. (field + width) >= 32"},
  };
  for (const Case& c : cases) {
    // pcall keeps the failure inside Lua, so the chunk itself succeeds and the message lands in a
    // global. If a call is accepted, the global holds 'no error' and the comparison below fails
    // with readable text.
    std::string chunk = std::string("local ok, e = pcall(function() return ") + c.expression +
                        " end)\n__result = (not ok) and e or 'no error'";
    ASSERT_TRUE(host.RunBuffer(chunk.data(), chunk.size(), "t"));
    lua_getfield(host.state, LUA_GLOBALSINDEX, "__result");
    // luaL_error puts the caller's position in front, as for every library error.
    EXPECT_EQ(std::string(lua_tostring(host.state, -1)), std::string("[string \"t\"]:1: ") + c.message)
        << c.expression;
    lua_pop(host.state, 1);
  }
}

TEST_F(HostTest, CallConvertsArgumentsAndResults) {
  Run(
      "function echo(...) return ... end\n"
      "function kinds(a, b, c, d) return type(a), type(b), type(c), type(d) end\n"
      "function odd() return {}, print, 'x', nil, 7 end");
  // The string is built with its length, because a plain literal would stop at the zero byte.
  std::vector<LuaArg> args{LuaArg::Boolean(true), LuaArg::Number(2.5), LuaArg::String(std::string("a\0b", 3)),
                           LuaArg{99, false, 0.0, "ignored"}};
  std::vector<LuaArg> results;
  ASSERT_TRUE(host.Call("echo", &results, 4, &args));
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].kind, lua_arg_kind::kBoolean);
  EXPECT_TRUE(results[0].boolean);
  EXPECT_EQ(results[1].kind, lua_arg_kind::kNumber);
  EXPECT_EQ(results[1].number, 2.5);
  EXPECT_EQ(results[2].kind, lua_arg_kind::kString);
  EXPECT_EQ(results[2].text, std::string("a\0b", 3));
  EXPECT_EQ(results[3].kind, lua_arg_kind::kNil);  // an unknown kind is pushed as nil

  results.clear();
  ASSERT_TRUE(host.Call("kinds", &results, 4, &args));
  EXPECT_EQ(results[3].text, "nil");

  // Tables, functions and missing results all read as nil; exactly `count` values arrive.
  results.clear();
  // odd returns five values and six are asked for, so the last slot is filled with nil.
  ASSERT_TRUE(host.Call("odd", &results, 6, nullptr));
  ASSERT_EQ(results.size(), 6u);
  EXPECT_EQ(results[0].kind, lua_arg_kind::kNil);
  EXPECT_EQ(results[1].kind, lua_arg_kind::kNil);
  EXPECT_EQ(results[2].text, "x");
  EXPECT_EQ(results[3].kind, lua_arg_kind::kNil);
  EXPECT_EQ(results[4].number, 7.0);
  EXPECT_EQ(results[5].kind, lua_arg_kind::kNil);
  EXPECT_EQ(lua_gettop(host.state), 0);
  EXPECT_EQ(testkit::LogText(), "");
}

TEST_F(HostTest, AMissingFunctionIsLoggedCountedAndLeavesTheStack) {
  Run("not_a_function = {}");
  // The 5 stands for a value the caller already had on the stack. A failed call must leave it
  // there, so the height stays 1.
  lua_pushinteger(host.state, 5);
  EXPECT_FALSE(host.Call("not_a_function", nullptr, 0, nullptr));
  EXPECT_EQ(ScriptErrorCount(), 1);
  EXPECT_EQ(lua_gettop(host.state), 1);
  EXPECT_FALSE(host.Call("nowhere", nullptr, 0, nullptr));
  EXPECT_EQ(ScriptErrorCount(), 1);  // each call starts from 0
  EXPECT_EQ(testkit::LogText(),
            "script\\LuaScript : calling function<not_a_function> : the function not found.\r\n"
            "script\\LuaScript : calling function<nowhere> : the function not found.\r\n");
  lua_settop(host.state, 0);
}

TEST_F(HostTest, ARuntimeErrorLogsTheMessageAndTheCallStackWithLocals) {
  Run(
      "function inner(n)\n"
      "  local t = {1, 2, x = 3}\n"
      "  local _hidden = 1\n"
      "  error('boom')\n"
      "end\n"
      "function outer()\n"
      "  inner(4)\n"
      "end");
  EXPECT_FALSE(host.Call("outer", nullptr, 0, nullptr));
  EXPECT_EQ(ScriptErrorCount(), 1);
  EXPECT_EQ(testkit::LogText(),
            "script\\LuaScript : calling function<outer> : SCRIPT RUNTIME ERROR : "
            "[string \"t\"]:4: boom\r\n"
            "Lua call stack\r\n"
            "\"[string \"t\"]\"(4): inner() n=4 t={1,2, \"x\"=3}\r\n"
            "\"[string \"t\"]\"(7):\r\n");  // called from the host: Lua knows no name for it
  EXPECT_EQ(lua_gettop(host.state), 0);
}

TEST_F(HostTest, SyntaxAndChunkErrorsAreReportedAndCounted) {
  std::string bad = "function (";
  EXPECT_FALSE(host.RunBuffer(bad.data(), bad.size(), "script\\bad.scb"));
  EXPECT_EQ(ScriptErrorCount(), 1);
  std::string failing = "local a = nil\nreturn a.b";
  // The expected text has this name in both forms: with a backslash in the message, but with the
  // forward slash kept in the call stack line.
  EXPECT_FALSE(host.RunBuffer(failing.data(), failing.size(), "script/run.scb"));
  EXPECT_EQ(ScriptErrorCount(), 1);
  std::string log = testkit::LogText();
  EXPECT_EQ(log.substr(0, log.find("\r\n")),
            "script\\LuaScript : loading buffer : SCRIPT SYNTAX ERROR : [string \"script\\bad.scb\"]:1: "
            "'<name>' expected near '('");
  // The message and the source are normalized to backslashes.
  EXPECT_NE(log.find("script\\LuaScript : executing buffer : SCRIPT RUNTIME ERROR : "
                     "[string \"script\\run.scb\"]:2: attempt to index local 'a' (a nil value)\r\n"
                     "Lua call stack\r\n\"[string \"script/run.scb\"]\"(2): a=nil\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(lua_gettop(host.state), 0);
}

// The constructor reserves three array slots and fills the last, so Lua takes the length as 3 and
// the dump crosses the empty second slot. A raw read gives nil there.
TEST_F(HostTest, TheErrorReportReadsTablesRawAndRunsNoScriptCode) {
  // A hole inside the table's length: read through __index, the report would
  // run script code, which here fails and would replace the error reported.
  Run(
      "hits = 0\n"
      "function holes()\n"
      "  local t = setmetatable({1, nil, 3}, {__index = function() hits = hits + 1; error('wrong') end})\n"
      "  error('boom')\n"
      "end");
  EXPECT_FALSE(host.Call("holes", nullptr, 0, nullptr));
  std::string log = testkit::LogText();
  EXPECT_NE(log.find("SCRIPT RUNTIME ERROR : [string \"t\"]:4: boom\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" t={1,nil,3}"), std::string::npos) << log;
  // This stays 0 only if __index never ran, even if its error had been swallowed.
  lua_getfield(host.state, LUA_GLOBALSINDEX, "hits");
  EXPECT_EQ(lua_tointeger(host.state, -1), 0);
  lua_settop(host.state, 0);
}

TEST_F(HostTest, PrintWritesAZeroByteAsAnEscape) {
  // The doubled backslash leaves the escape to Lua, which makes a real zero byte. The log shows it
  // as two characters, a backslash and 0, and the text after it is kept.
  Run("print('a\\0b', 'c')");
  EXPECT_EQ(testkit::LogText(), std::string("a\\0b\tc\r\n"));
}

TEST_F(HostTest, ACallWithMoreArgumentsThanTheStackTakesIsRefused) {
  Run("function count(...) return select('#', ...) end");
  std::vector<LuaArg> args(100000, LuaArg::Number(1));
  std::vector<LuaArg> results;
  EXPECT_FALSE(host.Call("count", &results, 1, &args));
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(ScriptErrorCount(), 1);
  EXPECT_EQ(testkit::LogText(), "script\\LuaScript : calling function<count> : too many arguments.\r\n");
  EXPECT_EQ(lua_gettop(host.state), 0);
  // A call the stack can take still works.
  args.resize(100);
  ASSERT_TRUE(host.Call("count", &results, 1, &args));
  EXPECT_EQ(results[0].number, 100.0);
}

TEST_F(HostTest, ATableThatContainsItselfIsDumpedOnce) {
  // The marker {...} stands for a table still being written further up, not for one merely seen
  // before. So t is cut off inside itself, yet u shows t twice, because the first copy is finished
  // when the second begins.
  Run(
      "function loops()\n"
      "  local t = {1}\n"
      "  t.self = t\n"
      "  local u = {t, t}\n"
      "  error('loop')\n"
      "end");
  EXPECT_FALSE(host.Call("loops", nullptr, 0, nullptr));
  std::string log = testkit::LogText();
  EXPECT_NE(log.find(" t={1, \"self\"={...}} u={{1, \"self\"={...}},{1, \"self\"={...}}}"), std::string::npos)
      << log;
}

TEST_F(HostTest, ALongChainOfTablesIsDumpedToABoundedDepth) {
  // A linked list in a local used to overflow the stacks while the error was reported.
  Run(
      "function deep()\n"
      "  local head = nil\n"
      "  for i = 1, 20000 do head = {next = head} end\n"
      "  error('deep')\n"
      "end");
  EXPECT_FALSE(host.Call("deep", nullptr, 0, nullptr));
  EXPECT_EQ(lua_gettop(host.state), 0);
  std::string log = testkit::LogText();
  EXPECT_NE(log.find("SCRIPT RUNTIME ERROR : [string \"t\"]:4: deep"), std::string::npos)
      << log.substr(0, 200);
  // Logged lines are cut, so only the head of the chain shows.
  EXPECT_NE(log.find(" head={\"next\"={\"next\"="), std::string::npos);

  // Directly: 200 levels are written, the 201st is the marker.
  Run("chain = nil for i = 1, 300 do chain = {chain} end");
  // Index -1 names the value just pushed, so the dump must come before the pop. Of the 300 nested
  // tables, the marker stands for the innermost 100.
  lua_getfield(host.state, LUA_GLOBALSINDEX, "chain");
  std::ostringstream out;
  WriteLuaValue(out, {true, true, -1, host.state});
  lua_pop(host.state, 1);
  EXPECT_EQ(out.str(), std::string(200, '{') + "{...}" + std::string(200, '}'));
}

TEST_F(HostTest, ValueDumpForEveryType) {
  lua_State* L = host.state;
  auto text = [&](int index, bool expand = true) {
    std::ostringstream out;
    WriteLuaValue(out, {expand, expand, index, L});
    return out.str();
  };
  // Pushed in this order, the values take stack slots 1 to 6, which the checks below use directly.
  // Slot 40 lies beyond the top.
  lua_pushnil(L);
  lua_pushboolean(L, 0);
  lua_pushnumber(L, 0.1);
  lua_pushnumber(L, 1e20);
  lua_pushstring(L, "s");
  lua_createtable(L, 0, 0);
  EXPECT_EQ(text(1), "nil");
  EXPECT_EQ(text(2), "false");
  EXPECT_EQ(text(3), "0.1");
  EXPECT_EQ(text(4), "1e+20");
  EXPECT_EQ(text(5), "\"s\"");
  EXPECT_EQ(text(6), "{}");
  EXPECT_EQ(text(-1), "{}");
  EXPECT_EQ(text(40), "none");
  std::string collapsed = text(6, false);
  EXPECT_EQ(collapsed.front(), '{');
  EXPECT_EQ(collapsed.find("0x"), std::string::npos);
  lua_getfield(L, LUA_GLOBALSINDEX, "print");
  EXPECT_EQ(text(-1).substr(0, 4), "fun(");
  lua_pushthread(L);
  EXPECT_EQ(text(-1).substr(0, 3), "co(");
  // A fixed pointer allows an exact match: bare lower-case hex without 0x. Real addresses vary
  // between runs, so the function, thread and full userdata are matched only in part.
  lua_pushlightuserdata(L, reinterpret_cast<void*>(0xAB));
  EXPECT_EQ(text(-1), "<ab>");
  lua_newuserdata(L, 12);
  EXPECT_NE(text(-1).find(",12>"), std::string::npos);
  lua_settop(L, 0);
}

TEST_F(HostTest, CoroutineResumeReportsItsStatesAndErrors) {
  // co yields 1 + 1 on the first resume and finishes with 10 * 2 on the second, so the third finds
  // it dead. Failures come back as false and a message; when the body itself fails, the message
  // also carries the call stack. A non-coroutine argument raises an error instead, hence the
  // pcall.
  Run(
      "co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
      "r1 = {coroutine_resume(co, 1)}\n"
      "r2 = {coroutine_resume(co, 10)}\n"
      "r3 = {coroutine_resume(co)}\n"
      "bad = coroutine.create(function() local where = 'inside' error('kaput') end)\n"
      "r4 = {coroutine_resume(bad)}\n"
      "r5 = {pcall(coroutine_resume, 5)}\n"
      "self_status = nil\n"
      "me = coroutine.create(function() return coroutine_resume(me) end)\n"
      "r6 = {coroutine_resume(me)}\n");
  EXPECT_EQ(Eval("r1[1] and r1[2]"), "2");
  EXPECT_EQ(Eval("r2[1] and r2[2]"), "20");
  EXPECT_EQ(Eval("r3[1]"), "false");
  EXPECT_EQ(Eval("r3[2]"), "cannot resume dead coroutine");
  EXPECT_EQ(Eval("r4[1]"), "false");
  std::string report = Eval("r4[2]");
  EXPECT_EQ(report.substr(0, report.find("\r\n")), "[string \"t\"]:5: kaput");
  EXPECT_NE(report.find("Lua call stack\r\n\"[string \"t\"]\"(5): where=\"inside\""), std::string::npos) << report;
  EXPECT_NE(Eval("r5[2]").find("coroutine expected"), std::string::npos);
  // Resumed from inside itself: the coroutine is running.
  EXPECT_EQ(Eval("r6[2]"), "false");
  // The first slot of r6 belongs to the outer resume, so the inner refusal sits one place later.
  EXPECT_EQ(Eval("r6[3]"), "cannot resume running coroutine");
  EXPECT_EQ(testkit::LogText(), "");  // errors inside coroutine_resume do not reach the log
}

// Each dive starts a coroutine inside the last until a resume is refused. Only that deepest level
// sees ok as false: the coroutines above it end normally, even though they return false, so
// failure holds the refusal itself.
TEST_F(HostTest, NestedResumesMeetTheInterpretersLimitInsteadOfTheCStack) {
  Run(
      "depth = 0\n"
      "function dive()\n"
      "  depth = depth + 1\n"
      "  local ok, e = coroutine_resume(coroutine.create(dive))\n"
      "  if not ok and not failure then failure = e end\n"
      "  return ok\n"
      "end\n"
      "dive()");
  int depth = std::stoi(Eval("depth"));
  EXPECT_GT(depth, 10);
  EXPECT_LE(depth, 200);
  EXPECT_NE(Eval("failure").find("C stack overflow"), std::string::npos);
}

// Each slash of a doubled pair becomes its own backslash, but a slash directly before a backslash
// merges with it. In the double-byte case 0x5C belongs to the preceding character, so the slash
// after it is still converted and kept.
TEST(NormalizeScriptPathTest, SlashesBecomeBackslashes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"script/a.scb", "script\\a.scb"},
      {"a/\\b", "a\\b"},
      {"a//b", "a\\\\b"},
      {"a\\b", "a\\b"},
      {"\x95\x5c/x", "\x95\x5c\\x"},  // a double-byte character whose trail byte is "\"
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeScriptPath(c.in), c.out) << c.in;
}

TEST_F(HostTest, TheScriptApiRegistrarRunsForEveryNewState) {
  int calls = 0;
  SetScriptApiRegistrar([&](lua_State* L) {
    ++calls;
    lua_pushinteger(L, 42);
    lua_setfield(L, LUA_GLOBALSINDEX, "API_CONSTANT");
  });
  // SetUp has already initialised this host, so this is its second Init. The registrar was set in
  // between, which is why it has run just once.
  ASSERT_TRUE(host.Init());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Eval("API_CONSTANT"), "42");
  // The lambda refers to the local variable calls, so it must be removed before the test returns;
  // a later Init would otherwise write to a dead variable.
  SetScriptApiRegistrar(nullptr);
}

}  // namespace
