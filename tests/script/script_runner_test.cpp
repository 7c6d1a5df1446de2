/*
 * Exercises the script runner, which keeps a stack of frames, each with a script path and a label,
 * and a "Script" process for each frame. Pushing a frame calls the script's jump function; a run
 * then asks the top script's loop function for a code, a name and a label, and acts on the answers
 * until a script answers nothing or there is no script left on top. The scripts answer from
 * prepared lists and take notes, and the tests compare those notes with the expected order of
 * calls. Runner, processes, error counter and packs are shared by the whole program, so the
 * fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/FrameServices.h"
#include "app/FrameStep.h"
#include "app/Process.h"
#include "foundation/FileKind.h"
#include "foundation/LoggedPath.h"
#include "foundation/PackArchive.h"
#include "platform/win32/Files.h"
#include "script/ScriptProcess.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"
#include "tests/script/ScriptFixtures.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/PackWriter.h"
#include "tests/testkit/Sandbox.h"

namespace {

using scripttest::WriteScript;

// "_global" keeps a trace of every script call and a maker of scripts whose
// loop functions answer from a list per label ("wait" answers nothing).
const char* const kGlobal = R"(
notes = {}
function note(s) notes[#notes + 1] = s end
note("_global")
function reload() note("reload") end
function init() note("init") end
function load_init() note("load_init") end
function initialized() note("initialized") end
function make(id, steps)
  local calls = {}
  _G["_" .. id .. "_jump_"] = function(label) note(id .. ":jump:" .. label) end
  _G["_" .. id .. "_loop_"] = function(label)
    note(id .. ":loop:" .. label)
    calls[label] = (calls[label] or 0) + 1
    local list = steps[label]
    local r = list and list[calls[label]]
    if r == nil or r == "wait" then return nil end
    return r[1], r[2], r[3]
  end
  _G["_" .. id .. "_exist_"] = function(label) return steps[label] ~= nil end
end
)";

// Copies the path into a string, so that several paths can be in use at once although GetFilePath
// reuses its result buffers.
std::string ScriptPath(const char* name) { return GetFilePath(file_kind::kScript, name); }

class ScriptRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseScriptRunner();
    ReleaseAllProcesses();
    // "init" runs once per program run, so without this reset only the first test of the process
    // would see it.
    ResetScriptInitDone();
    ResetScriptErrors();
    testkit::ClearProgramFolder();
    WriteScript("_global", kGlobal);
    testkit::ResetLog();
  }
  void TearDown() override {
    ReleaseScriptRunner();
    ReleaseAllProcesses();
    ResetFrameServices();
    ResetFrameState();
    ResetScriptErrors();
    ClearPacks();
  }
  // The notes the scripts made, comma-separated; emptied.
  std::string Notes() {
    // The runner is used without a check, so Notes may be called only while one exists.
    lua_State* L = GetScriptRunner()->host.state;
    std::string all;
    lua_getfield(L, LUA_GLOBALSINDEX, "notes");
    for (int i = 1;; ++i) {
      // Reads upward from index 1 to the first nil. Each value is popped before the next read,
      // which keeps the table at index -1; the table itself goes after the loop.
      lua_rawgeti(L, -1, i);
      if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        break;
      }
      all += (all.empty() ? "" : ",") + std::string(lua_tostring(L, -1));
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    std::string clear = "notes = {}";
    // note() looks up the global "notes" on each call, so later notes land in the new table.
    // Running this chunk also enters the interpreter, which sets the script error counter back to
    // 0.
    GetScriptRunner()->host.RunBuffer(clear.data(), clear.size(), "clear");
    return all;
  }
  static size_t ScriptProcesses() {
    size_t n = 0;
    // GetProcessAt gives null past the last process, which ends the loop; the comparison adds 1
    // for each match, so processes of other names are passed over.
    for (size_t i = 0; GetProcessAt(i); ++i) n += GetProcessAt(i)->name == "Script";
    return n;
  }
};

TEST_F(ScriptRunnerTest, GlobalComesFirstThenReloadAndInitOnceARun) {
  ASSERT_TRUE(CreateScriptHost());
  EXPECT_EQ(Notes(), "_global,reload,init");
  EXPECT_TRUE(CreateScriptHost());  // a runner exists: nothing happens
  EXPECT_EQ(Notes(), "");
  // The adventure layer's re-initialisation and a loaded game call these by name.
  EXPECT_TRUE(CallScriptFunction("initialized"));
  EXPECT_TRUE(CallScriptFunction("load_init"));
  EXPECT_EQ(Notes(), "initialized,load_init");
  ReleaseScriptRunner();
  EXPECT_EQ(GetScriptRunner(), nullptr);
  // The new runner has a new Lua state, so "_global" and reload run again, while the mark that
  // "init" has run is kept outside the runner.
  ASSERT_TRUE(CreateScriptHost());
  EXPECT_EQ(Notes(), "_global,reload");  // "init" runs once per program run
}

TEST_F(ScriptRunnerTest, CallExecJumpAndReturnAcrossScriptsWithOneScriptProcessPerFrame) {
  // Lists are used up one entry per loop call and label: "top" answers the call of sub first, and
  // the exec of other when main is entered again.
  WriteScript("main", R"(note("load main") make("main", { top = { {"c", "sub", "start"}, {"e", "other", "x"} } }))");
  WriteScript("sub", R"(make("sub", { start = { "wait", {"r"} } }))");
  // The empty name in the jump means the current script, so only the label changes, from x to y.
  WriteScript("other", R"(make("other", { x = { {"j", "", "y"} }, y = { "wait", {"r", nil, nil} } }))");
  CreateScriptHost();
  // Drops the notes taken during start-up, so that the comparisons below begin with the first
  // frame.
  Notes();
  FrameServices& frame = GetFrameServices();
  EXPECT_FALSE(frame.scripts->HasScriptFrame());

  // Calling a frame only loads the script, pushes it and enters its label; no loop function is
  // asked before RunScript.
  ASSERT_TRUE(CallScriptFrame(ScriptPath("main").c_str(), "top"));
  EXPECT_EQ(Notes(), "load main,main:jump:top");
  EXPECT_EQ(ProcessCount(), 1u);
  EXPECT_TRUE(IsTopProcess("Script"));
  EXPECT_TRUE(frame.scripts->HasScriptFrame());

  // main calls sub, which waits: two frames, two "Script" processes.
  ASSERT_TRUE(RunScript());
  EXPECT_EQ(Notes(), "main:loop:top,sub:jump:start,sub:loop:start");
  EXPECT_EQ(ScriptProcesses(), 2u);
  EXPECT_STREQ(GetScriptFrameName(0), "sub");
  EXPECT_STREQ(GetScriptFrameName(1), "main");
  EXPECT_EQ(GetScriptFrameName(2), nullptr);
  EXPECT_STREQ(GetCurrentScriptLabel(), "start");

  // sub returns: main is re-entered at its own label and execs other, which
  // jumps to y and waits there.
  CProcess* subProcess = FindProcess(nullptr);
  ASSERT_TRUE(RunScript());
  EXPECT_EQ(Notes(),
            "sub:loop:start,main:jump:top,main:loop:top,other:jump:x,other:loop:x,other:jump:y,other:loop:y");
  EXPECT_EQ(ProcessCount(), 1u);
  EXPECT_NE(FindProcess(nullptr), subProcess);
  EXPECT_STREQ(GetCurrentScriptName(), "other");
  EXPECT_STREQ(GetCurrentScriptLabel(), "y");
  // An exec replaces the frame of main where a call would have added one, so other stands alone
  // and its return empties the stack.
  EXPECT_EQ(GetScriptRunner()->frames.size(), 1u);

  // A return on the last frame pops it and releases its process.
  ASSERT_TRUE(RunScript());
  EXPECT_EQ(ProcessCount(), 0u);
  EXPECT_TRUE(GetScriptRunner()->frames.empty());
  EXPECT_EQ(GetCurrentScriptName(), nullptr);
  EXPECT_FALSE(frame.scripts->HasScriptFrame());
  EXPECT_TRUE(RunScript());  // no frame: nothing to do
  EXPECT_EQ(testkit::LogText(), "");
}

TEST_F(ScriptRunnerTest, NotificationsOfTheOutermostOperationOnly) {
  WriteScript("main", R"(make("main", { top = { {"e", "main", "next"} }, next = { {"j", nil, "last"} }, last = {"wait"} }))");
  CreateScriptHost();
  std::vector<std::pair<int32_t, int>> seen;
  // Records each notification and still passes it on to ScriptProcessNotify, so the processes go
  // on following the frames while the test listens.
  GetScriptRunner()->notify = [&](ScriptRunner* r, int32_t code, uint8_t result, int32_t user) {
    seen.push_back({code, result});
    return ScriptProcessNotify(r, code, result, user);
  };
  ASSERT_TRUE(ExecScriptFrame(ScriptPath("main").c_str(), "top"));
  // The stack was empty, so this exec has nothing to pop: just the push (4) and the finished exec
  // (0) are reported.
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int>>{{4, 1}, {0, 1}}));
  seen.clear();
  ASSERT_TRUE(RunScript());
  // exec: pop, push, exec done; jump: pop, push, (inner exec silent), jump done.
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int>>{{5, 0}, {4, 1}, {0, 1}, {5, 0}, {4, 1}, {2, 1}}));
  EXPECT_EQ(ScriptProcesses(), 1u);
}

TEST_F(ScriptRunnerTest, ReturnStopsWhenTheTopIsNoLongerAScript) {
  WriteScript("main", R"(make("main", { top = { {"c", "sub", "s"} } }))");
  WriteScript("sub", R"(make("sub", { s = { "wait", {"r"} } }))");
  CreateScriptHost();
  // Pushes the first "Script" process, which the title then covers; the call of sub in the next
  // run puts the second one above the title.
  ASSERT_TRUE(CallScriptFrame(ScriptPath("main").c_str(), "top"));
  // A title scene sits between the two "Script" processes.
  CreateProcess<CProcess>("Title");
  ASSERT_TRUE(RunScript());
  Notes();
  // The second answer of sub is its return. Its frame and process go, the title becomes the top
  // process, and the run ends although main still has a frame.
  ASSERT_TRUE(RunScript());
  EXPECT_EQ(Notes(), "sub:loop:s");  // main is not re-entered
  EXPECT_TRUE(IsTopProcess("Title"));
  EXPECT_STREQ(GetCurrentScriptName(), "main");
}

TEST_F(ScriptRunnerTest, CallWithEmptyNameAndLabelCallsTheSameScriptAgain) {
  // Both frames use the same Lua functions and so the same counters: the new frame's first loop
  // call gets the second entry, "wait". With a call there as well, the script would call itself
  // once more.
  WriteScript("main", R"(make("main", { top = { {"c", "", ""}, "wait" } }))");
  CreateScriptHost();
  ASSERT_TRUE(CallScriptFrame(ScriptPath("main").c_str(), "top"));
  ASSERT_TRUE(RunScript());
  EXPECT_EQ(GetScriptRunner()->frames.size(), 2u);
  EXPECT_EQ(ScriptProcesses(), 2u);
  EXPECT_STREQ(GetScriptFrameName(1), "main");
  EXPECT_STREQ(GetCurrentScriptLabel(), "top");
}

TEST_F(ScriptRunnerTest, OnlyTheFirstLetterOfTheCodeCounts) {
  WriteScript("main", R"(make("main", { top = { {"call", "sub", "s"} } }))");
  WriteScript("sub", R"(make("sub", { s = { "wait" } }))");
  CreateScriptHost();
  ASSERT_TRUE(CallScriptFrame(ScriptPath("main").c_str(), "top"));
  ASSERT_TRUE(RunScript());
  EXPECT_STREQ(GetCurrentScriptName(), "sub");
}

TEST_F(ScriptRunnerTest, AnUnknownCodeLogsTheCallStackAndStopsTheRunner) {
  WriteScript("main", R"(make("main", { top = { {"c", "sub", "s"} } }))");
  WriteScript("sub", R"(make("sub", { s = { {"x", "", ""} } }))");
  CreateScriptHost();
  ASSERT_TRUE(CallScriptFrame(ScriptPath("main").c_str(), "top"));
  // Emptied so that the whole log can be compared below, not just searched.
  testkit::ResetLog();
  EXPECT_FALSE(RunScript());
  // The stack is listed from the top frame down: sub at s comes first, then main at top, which
  // called it.
  EXPECT_EQ(testkit::LogText(), "error: RunScript: result code error. x\r\nx\r\nScript call stack\r\n" +
                                    LoggedPath(ScriptPath("sub")).Shown() + "[s]:\r\n" +
                                    LoggedPath(ScriptPath("main")).Shown() + "[top]:\r\n");
  EXPECT_GT(ScriptErrorCount(), 0);
  // Blocked until the next entry into the interpreter resets the counter.
  Notes();
  ResetScriptErrors();
  // One counted error is enough to block the run: RunScript returns false without asking sub
  // again, as the empty notes show.
  CountScriptError();
  EXPECT_FALSE(RunScript());
  EXPECT_EQ(Notes(), "");  // resets the counter through a chunk run
  EXPECT_EQ(ScriptErrorCount(), 0);
}

TEST_F(ScriptRunnerTest, ACountedScriptErrorStopsTheRunner) {
  // make defines a loop function as well; the definition after it replaces that one, so the loop
  // takes its note and then raises.
  WriteScript("main", R"(make("main", {}) function _main_loop_(label) note("loop") error("broken") end)");
  CreateScriptHost();
  ASSERT_TRUE(CallScriptFrame(ScriptPath("main").c_str(), "top"));
  Notes();
  EXPECT_FALSE(RunScript());
  std::string log = testkit::LogText();
  EXPECT_NE(log.find("script\\LuaScript : calling function<_main_loop_> : SCRIPT RUNTIME ERROR : "), std::string::npos)
      << log;
  EXPECT_NE(log.find("broken"), std::string::npos);
  EXPECT_GT(ScriptErrorCount(), 0);
  EXPECT_FALSE(RunScript());
  EXPECT_FALSE(RunScript());
  // Three runs leave a single note, so the second and third did not reach the script.
  EXPECT_EQ(Notes(), "loop");  // later calls return at once
  EXPECT_EQ(GetScriptRunner()->frames.size(), 1u);  // frames are left as they were
}

TEST_F(ScriptRunnerTest, AMissingLoopFunctionIsAnError) {
  // The jump function exists, so the frame can be pushed, and the lack of a loop function shows
  // only when the runner asks it.
  WriteScript("main", R"(function _main_jump_(l) end)");
  CreateScriptHost();
  ASSERT_TRUE(CallScriptFrame(ScriptPath("main").c_str(), "top"));
  EXPECT_FALSE(RunScript());
  EXPECT_NE(testkit::LogText().find("calling function<_main_loop_> : the function not found."), std::string::npos);
}

TEST_F(ScriptRunnerTest, MissingOrEmptyScriptsAreNotFound) {
  // The file exists but holds no bytes, which has to be reported just as a file that is not there.
  WriteScript("empty", "");
  CreateScriptHost();
  testkit::ResetLog();
  EXPECT_FALSE(CallScriptFrame(ScriptPath("nothing").c_str(), "top"));
  EXPECT_FALSE(CallScriptFrame(ScriptPath("empty").c_str(), "top"));
  std::string log = testkit::LogText();
  for (const char* name : {"nothing", "empty"})
    EXPECT_NE(
        log.find("error: LoadScript: script is not found. " + LoggedPath(ScriptPath(name)).Shown() + "\r\n"),
        std::string::npos)
        << log;
  EXPECT_EQ(ProcessCount(), 0u);
  // No frame was pushed, so there is no current script to jump in, and the message can give only
  // the label.
  EXPECT_FALSE(JumpScript("far"));
  EXPECT_NE(testkit::LogText().find("error: JumpScript: script is not found. [far]\r\n"), std::string::npos);
}

TEST_F(ScriptRunnerTest, AScriptRunsOncePerStateAndAgainInANewOne) {
  WriteScript("lib", R"(note("lib"))");
  CreateScriptHost();
  Notes();
  EXPECT_TRUE(LoadScript(ScriptPath("lib").c_str()));
  EXPECT_TRUE(LoadScript(ScriptPath("lib").c_str()));
  EXPECT_EQ(Notes(), "lib");
  // A failing script is not remembered, so a later call tries again.
  WriteScript("flaky", R"(if not flaky_once then flaky_once = true error("first") end note("flaky"))");
  // The script sets flaky_once before it raises, and the global outlives the error; the second
  // load skips the raise and gets as far as the note.
  EXPECT_FALSE(LoadScript(ScriptPath("flaky").c_str()));
  EXPECT_TRUE(LoadScript(ScriptPath("flaky").c_str()));
  EXPECT_EQ(Notes(), "flaky");
  ReleaseScriptRunner();
  // The record of loaded scripts belongs to the runner and went with it, so lib runs again in the
  // new state.
  CreateScriptHost();
  Notes();
  EXPECT_TRUE(LoadScript(ScriptPath("lib").c_str()));
  EXPECT_EQ(Notes(), "lib");
}

TEST_F(ScriptRunnerTest, IdentifiersOfScriptNames) {
  struct Case {
    std::string name;
    std::string identifier;
  };
  // Bytes are mapped one to one, so a double-byte character gives two underscores, also when its
  // second byte is in the ASCII range, as 0x5C is. The results become part of Lua function names
  // such as _a_b_c_loop_.
  const Case cases[] = {
      {"a-b.c", "a_b_c"},       {"plain_Name9", "plain_Name9"}, {"a b", "a_b"}, {"", ""},
      {"\x82\xA0x", "__x"},     {"x\x88\x9F", "x__"},           {"\x95\x5C", "__"},
      {"end\x82", "end_"},  // a lead byte without its trail byte
  };
  for (const Case& c : cases) EXPECT_EQ(MakeScriptIdentifier(c.name), c.identifier) << c.name;
  // The folder and the last extension are cut off: ".scb" goes and ".c" stays.
  EXPECT_EQ(SplitScriptName("C:\\game\\script\\a-b.c.scb"), "a-b.c");
  EXPECT_EQ(SplitScriptName("script/noext"), "noext");
  // 300 letters are cut to 255.
  EXPECT_EQ(SplitScriptName(std::string(300, 'n') + ".scb").size(), 255u);

  // A name with a dot of its own needs its extension spelled out, or ".c" would count as one.
  WriteScript("a-b.c", R"(make("a_b_c", { top = { "wait" } }))");
  CreateScriptHost();
  Notes();
  ASSERT_TRUE(CallScriptFrame(ScriptPath("a-b.c.scb").c_str(), "top"));
  EXPECT_TRUE(RunScript());
  EXPECT_EQ(Notes(), "a_b_c:jump:top,a_b_c:loop:top");
  // The identifier serves for the function names only; the frame goes on showing the name taken
  // from the path.
  EXPECT_STREQ(GetCurrentScriptName(), "a-b.c");
}

TEST_F(ScriptRunnerTest, APathFromTheSharedPathBuffersSurvivesIncludesInsideTheScript) {
  // Scripts include others by name through GetFilePath, whose few result
  // buffers are reused: the caller's path must be kept before the chunk runs.
  SetScriptApiRegistrar([](lua_State* L) {
    lua_pushcfunction(L, [](lua_State* L) {
      lua_pushboolean(L, LoadScript(GetFilePath(file_kind::kScript, luaL_checkstring(L, 1))));
      return 1;
    });
    lua_setfield(L, LUA_GLOBALSINDEX, "include");
  });
  for (const char* lib : {"lib1", "lib2", "lib3", "lib4", "lib5"}) WriteScript(lib, "x = 1");
  WriteScript("main", R"(
for i = 1, 5 do include("lib" .. i) end
make("main", { top = { "wait" } }))");
  CreateScriptHost();
  // The state already has "include"; clearing the registrar keeps it out of the hosts that later
  // tests create.
  SetScriptApiRegistrar(nullptr);
  Notes();
  // The buffer's own pointer is passed here, not a copy made by ScriptPath, which would hide the
  // reuse that this test is about.
  ASSERT_TRUE(CallScriptFrame(GetFilePath(file_kind::kScript, "main"), "top"));
  EXPECT_STREQ(GetCurrentScriptName(), "main");
  // Both the frame and the record of loaded scripts must hold main's path, not that of a library
  // included last.
  EXPECT_EQ(GetScriptRunner()->frames.back().path, ScriptPath("main"));
  EXPECT_EQ(GetScriptRunner()->loadedScripts.count(ScriptPath("main")), 1u);
  EXPECT_TRUE(RunScript());
  EXPECT_EQ(Notes(), "main:jump:top,main:loop:top");
  // The same when a label is asked of a script that is not on the stack yet.
  WriteScript("book", R"(
for i = 1, 5 do include("lib" .. i) end
make("book", { scene = {} }))");
  EXPECT_TRUE(HasScriptLabel(GetFilePath(file_kind::kScript, "book"), "scene"));
}

TEST_F(ScriptRunnerTest, HasScriptLabelAsksTheScript) {
  WriteScript("main", R"(make("main", { top = { "wait" }, other = {} }))");
  WriteScript("gallery", R"(make("gallery", { scene1 = {} }))");
  CreateScriptHost();
  EXPECT_FALSE(HasScriptLabel(ScriptPath("gallery").c_str(), "scene1"));  // no frame at all
  ASSERT_TRUE(CallScriptFrame(ScriptPath("main").c_str(), "top"));
  // A null path asks the current script.
  EXPECT_TRUE(HasScriptLabel(nullptr, "other"));
  EXPECT_FALSE(HasScriptLabel(nullptr, "missing"));
  // gallery has no frame, so it has to be loaded before its exist function can answer.
  EXPECT_TRUE(HasScriptLabel(ScriptPath("gallery").c_str(), "scene1"));
  EXPECT_FALSE(HasScriptLabel(ScriptPath("gallery").c_str(), "scene2"));
  std::string upper = ScriptPath("main");
  // The cast matters for bytes above 0x7F: std::toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(HasScriptLabel(upper.c_str(), "other"));  // frames are matched ignoring case
  EXPECT_FALSE(HasScriptLabel(ScriptPath("absent").c_str(), "top"));
}

TEST_F(ScriptRunnerTest, ReleasingTheRunnerEmptiesTheScriptVariablesOnly) {
  CreateScriptHost();
  SetScriptVar("Result", 3);
  SetGlobalScriptVar("Seen", 1);
  ReleaseScriptRunner();
  EXPECT_FALSE(HasScriptVar("Result"));
  EXPECT_TRUE(HasGlobalScriptVar("Seen"));
  // The fixture does not clear this store, so the test removes its own entry to keep it from later
  // tests.
  GlobalScriptVars().clear();
}

TEST_F(ScriptRunnerTest, FileSearchFunctionsListTheProgramFolder) {
  testkit::WriteBytes(testkit::ProgramFolder() / "movie" / "a.mpg", "x");
  testkit::WriteBytes(testkit::ProgramFolder() / "movie" / "sub" / "b.mpg", "x");
  CreateScriptHost();
  // Backslashes are escaped twice: four in C++ make two in the Lua source and one in the pattern.
  std::string chunk =
      "local f = _find_file('movie\\\\*') local d = _find_dir('movie\\\\*')\n"
      "note(#f .. ':' .. f[1] .. ':' .. #d .. ':' .. d[1])";
  ASSERT_TRUE(RunScriptBuffer(chunk.data(), chunk.size(), "t")) << testkit::LogText();
  // The first run only proves that the chunk works. Its note follows the start-up notes, so all
  // are dropped and the chunk runs again.
  Notes();
  ASSERT_TRUE(RunScriptBuffer(chunk.data(), chunk.size(), "t"));
  // One file and one folder: b.mpg lies a level deeper and is not listed, nor are the "." and ".."
  // entries.
  EXPECT_EQ(Notes(), "1:a.mpg:1:sub");
}

TEST_F(ScriptRunnerTest, ScriptsAreReadFromPacksToo) {
  // Removes the "_global" file that SetUp wrote, so that the pack is the only place the scripts
  // can come from.
  testkit::ClearProgramFolder();
  testkit::PackWriter()
      .AddFile("script\\_global.scb", kGlobal)
      .AddFile("script\\packed.scb", R"(make("packed", { top = { "wait" } }))")
      .Write(testkit::ProgramFolder() / "data.pak");
  MountPacks(GetFilePath(file_kind::kRoot, "*.pak"));
  // Packs may still be mounting when MountPacks returns, so the test polls, and gives up after ten
  // seconds instead of hanging.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!AllPacksMounted() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(AllPacksMounted());
  CreateScriptHost();
  EXPECT_EQ(Notes(), "_global,reload,init");
  ASSERT_TRUE(CallScriptFrame(ScriptPath("packed").c_str(), "top"));
  EXPECT_TRUE(RunScript());
  EXPECT_EQ(Notes(), "packed:jump:top,packed:loop:top");
}

TEST_F(ScriptRunnerTest, PrecompiledChunksRunLikeText) {
  // A separate host does the compiling, so nothing from it can reach the runner under test.
  ScriptHost compiler;
  ASSERT_TRUE(compiler.Init());
  std::string source = R"(make("compiled", { top = { "wait" } }))";
  // Loading compiles the chunk without running it, so it does not matter that this state has no
  // make function.
  ASSERT_EQ(luaL_loadbuffer(compiler.state, source.data(), source.size(), "compiled"), 0);
  std::string bytes;
  // lua_dump hands over the bytecode in pieces; the writer appends each to the string and returns
  // 0 to go on.
  lua_dump(
      compiler.state,
      [](lua_State*, const void* p, size_t n, void* out) {
        static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
        return 0;
      },
      &bytes);
  // The signature of a binary Lua chunk, which makes sure that the script written below is not
  // source text.
  ASSERT_EQ(bytes.substr(0, 4), "\x1bLua");
  WriteScript("compiled", bytes);
  CreateScriptHost();
  Notes();
  ASSERT_TRUE(CallScriptFrame(ScriptPath("compiled").c_str(), "top"));
  EXPECT_TRUE(RunScript());
  EXPECT_EQ(Notes(), "compiled:jump:top,compiled:loop:top");
}

TEST_F(ScriptRunnerTest, TheFrameStepDrivesTheScriptProcess) {
  WriteScript("start", R"(make("start", { top = { "wait", {"c", "sub", "s"} } }))");
  WriteScript("sub", R"(make("sub", { s = { {"r"} } }))");
  CreateScriptHost();
  int draws = 0;
  // Holds a reference to the local counter, so no frame may be run with this device once the test
  // body has ended.
  struct CountingDevice : FrameDevice {
    explicit CountingDevice(int& n) : clears(n) {}
    void ClearBlack() override { ++clears; }
    int& clears;
  };
  GetFrameServices().device = std::make_shared<CountingDevice>(draws);
  RunFrame(1);
  EXPECT_EQ(draws, 1);  // no script frame yet: black
  ASSERT_TRUE(ExecScriptFrame(ScriptPath("start").c_str(), "top"));
  Notes();
  RunFrame(1);  // the "Script" process's update waits
  EXPECT_EQ(Notes(), "start:loop:top");
  RunFrame(1);  // start calls sub, which returns at once: start is entered again and waits
  // The list for top has two entries, "wait" and the call. The third loop call runs past its end,
  // which make answers with nothing, so start waits.
  EXPECT_EQ(Notes(), "start:loop:top,sub:jump:s,sub:loop:s,start:jump:top,start:loop:top");
  EXPECT_EQ(ScriptProcesses(), 1u);
  // Still 1 after two more frames: black is not cleared while a script frame exists.
  EXPECT_EQ(draws, 1);
}

}  // namespace
