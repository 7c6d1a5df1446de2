// What the desktop is asked to open, against a stand-in "xdg-open" on PATH
// that records its arguments: file addresses only of existing files, links
// of the allowed schemes, nothing with a control byte; and programs started
// by path with an argument vector and watched until they end.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/win32/Process.h"
#include "platform/win32/Shell.h"
#include "tests/testkit/Sandbox.h"

namespace {

using namespace std::chrono_literals;

class ShellOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testkit::MakeTempFolder("shell open");
    std::filesystem::create_directories(folder_ / "bin");
    testkit::WriteBytes(folder_ / "bin" / "xdg-open",
                        "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + (folder_ / "opened.txt").string() + "\"\n");
    ::chmod((folder_ / "bin" / "xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    ::setenv("PATH", (folder_ / "bin").c_str(), 1);
    testkit::WriteBytes(folder_ / "doc dir" / "index.html", "<html></html>");
  }
  void TearDown() override { ::setenv("PATH", savedPath_.c_str(), 1); }
  std::string Opened() const { return testkit::ReadBytes(folder_ / "opened.txt"); }

  std::filesystem::path folder_;
  std::string savedPath_;
};

TEST_F(ShellOpenTest, FileAddressesOpenOnlyAnExistingFile) {
  const std::string page = (folder_ / "doc dir" / "index.html").string();
  std::string encoded = "file://";
  for (char c : page) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
  struct Case {
    const char* name;
    std::string target;
    bool opened;
  } cases[] = {
      {"an existing file with the query", encoded + "?product=Velmo&major=1", true},
      {"the local host named", "file://localhost" + encoded.substr(7) + "#top", true},
      {"a missing file", "file://" + (folder_ / "none.html").string() + "?a=1", false},
      {"a folder", "file://" + folder_.string(), false},
      {"another host", "file://server" + encoded.substr(7), false},
      {"a relative path", "file://doc/index.html", false},
      {"a broken escape", encoded + "%2", false},
      {"a NUL hidden in an escape", encoded + "%00.txt", false},
      {"a line break", encoded + "\n--help", false},
      {"a web link with a control byte", "https://example.invalid/\x01", false},
      {"another scheme", "ftp://example.invalid/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder_ / "opened.txt");
    EXPECT_EQ(win32::ShellOpen(c.target), c.opened);
    // The opener gets the address as one argument, exactly as given.
    EXPECT_EQ(Opened(), c.opened ? c.target + "\n" : "");
  }
}

TEST(FileUrlPath, DecodesTheLocalPathWithoutQueryOrFragment) {
  struct Case {
    std::string url, path;
  } cases[] = {
      {"file:///a/b.html", "/a/b.html"},
      {"file:///a%20b/c.html?x=1&y=%2F", "/a b/c.html"},
      {"file://localhost/a.html#top", "/a.html"},
      {"file:///%E3%81%82.html", "/\xE3\x81\x82.html"},
      {"file://host/a.html", ""},
      {"file:a.html", ""},
      {"https:///a.html", ""},
      {"file:///a%zz", ""},
      {"file:///a%00b", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(win32::FileUrlPath(c.url), c.path) << c.url;
}

TEST(StartProgram, RunsByPathWithItsArgumentsAndIsWatchedToItsEnd) {
  const std::filesystem::path folder = testkit::MakeTempFolder("program");
  const std::filesystem::path tool = folder / "tool";
  testkit::WriteBytes(tool, "#!/bin/sh\nsleep 0.2\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/out\"\n");
  ::chmod(tool.c_str(), 0755);
  int pid = win32::StartProgram(tool.string(), {tool.string(), "$HOME", "a b", "; echo x"});
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(win32::ProgramEnded(pid));
  const auto start = std::chrono::steady_clock::now();
  while (!win32::ProgramEnded(pid) && std::chrono::steady_clock::now() - start < 5s)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(win32::ProgramEnded(pid));
  EXPECT_EQ(testkit::ReadBytes(folder / "out"), "$HOME|a b|; echo x|");

  EXPECT_EQ(win32::StartProgram((folder / "missing").string(), {}), -1);
  EXPECT_EQ(win32::StartProgram("sh", {"sh", "-c", "true"}), -1);
  testkit::WriteBytes(folder / "plain", "#!/bin/sh\n");
  ::chmod((folder / "plain").c_str(), 0644);
  EXPECT_EQ(win32::StartProgram((folder / "plain").string(), {}), -1);
}

}  // namespace
