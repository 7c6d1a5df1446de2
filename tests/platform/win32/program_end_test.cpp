// The program's end: every thread the program started and may still run (the delayed settings saver, the
// waiter for programs let go) is stopped and joined before the static destructors run, without waiting
// for a program it let go. Each case runs in a fresh process, since the end is the end of the process.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/win32/Process.h"
#include "platform/win32/Registry.h"
#include "tests/testkit/ChildProcess.h"
#include "tests/testkit/Sandbox.h"

namespace {

// The threads of this process, the main one included.
int ThreadCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

void Say(const std::string& text) { (void)!::write(STDOUT_FILENO, text.data(), text.size()); }

// A key of a settings store kept in `store`, whose changes wait a minute for the saver.
win32::HKEY OpenKeyOfStore(const std::filesystem::path& store) {
  win32::RegSetStoreFile(store.string());
  win32::RegSetSaveDelay(60000);
  win32::HKEY key = 0;
  if (win32::RegCreateKeyEx(win32::HKEY_CURRENT_USER, "Software\\End", 0, win32::KEY_WRITE, &key, nullptr) !=
      win32::ERROR_SUCCESS)
    return 0;
  return key;
}

TEST(ProgramEnd, StopsTheSaverAndTheWaiterWithoutWaitingForTheProgramLetGo) {
  const std::filesystem::path store = testkit::MakeTempFolder("end") / "registry.txt";
  if (const auto task = testkit::ChildTask()) {
    const win32::HKEY key = OpenKeyOfStore(store);
    ASSERT_NE(key, win32::HKEY(0));
    const uint32_t value = 7;
    ASSERT_EQ(win32::RegSetValueEx(key, "Waiting", win32::REG_DWORD, &value, sizeof value), win32::ERROR_SUCCESS);
    win32::RegCloseKey(key);
    const int sleeper = win32::StartProgram("/bin/sleep", {"sleep", "30"});
    ASSERT_GT(sleeper, 0);
    win32::ForgetProgram(sleeper);
    ASSERT_GT(ThreadCount(), 1) << "the saver and the waiter run";
    const auto start = std::chrono::steady_clock::now();
    win32::EndProgramThreads();
    const auto took = std::chrono::steady_clock::now() - start;
    if (took < std::chrono::seconds(5)) Say("[prompt]");
    if (ThreadCount() == 1) Say("[one thread]");
    std::ifstream saved(store);
    const std::string text{std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()};
    if (text.find("\"Waiting\"=dword:00000007") != std::string::npos) Say("[saved]");
    ::kill(sleeper, SIGKILL);
    ::_exit(99);
  }
  const testkit::ChildEnd end = testkit::RunChild("end", std::chrono::seconds(60));
  EXPECT_TRUE(end.ExitedWith(99)) << end.output;
  EXPECT_NE(end.output.find("[prompt]"), std::string::npos) << "the end waited for the sleeper: " << end.output;
  EXPECT_NE(end.output.find("[one thread]"), std::string::npos) << "a thread outlived the end: " << end.output;
  EXPECT_NE(end.output.find("[saved]"), std::string::npos) << "the waiting change was lost: " << end.output;
}

TEST(ProgramEnd, RunsEachStepOnceNewestFirstAndChangesAfterItAreSavedAtOnce) {
  const std::filesystem::path store = testkit::MakeTempFolder("end") / "registry.txt";
  if (const auto task = testkit::ChildTask()) {
    win32::AtProgramEnd([] { Say("[a]"); });
    win32::AtProgramEnd([] { Say("[b]"); });
    win32::EndProgramThreads();
    win32::EndProgramThreads();
    Say("|");
    // A change made after the end (by a static's destructor, say) starts no saver and is not lost.
    const win32::HKEY key = OpenKeyOfStore(store);
    ASSERT_NE(key, win32::HKEY(0));
    const uint32_t value = 1;
    ASSERT_EQ(win32::RegSetValueEx(key, "First", win32::REG_DWORD, &value, sizeof value), win32::ERROR_SUCCESS);
    win32::EndProgramThreads();
    ASSERT_EQ(win32::RegSetValueEx(key, "Late", win32::REG_DWORD, &value, sizeof value), win32::ERROR_SUCCESS);
    win32::RegCloseKey(key);
    if (ThreadCount() == 1) Say("[one thread]");
    std::ifstream saved(store);
    const std::string text{std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()};
    if (text.find("\"Late\"=dword:00000001") != std::string::npos) Say("[late saved]");
    ::_exit(99);
  }
  const testkit::ChildEnd end = testkit::RunChild("steps", std::chrono::seconds(60));
  EXPECT_TRUE(end.ExitedWith(99)) << end.output;
  EXPECT_NE(end.output.find("[b][a]|"), std::string::npos) << end.output;
  EXPECT_NE(end.output.find("[one thread]"), std::string::npos) << end.output;
  EXPECT_NE(end.output.find("[late saved]"), std::string::npos) << end.output;
}

}  // namespace
