#include "platform/win32/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/win32/Folders.h"
#include "tests/testkit/Sandbox.h"

namespace {

TEST(Win32SystemInfo, DrivesStartWithTheRootFileSystem) {
  uint32_t drives = win32::GetLogicalDrives();
  EXPECT_TRUE(drives & (1u << 2));    // C:
  EXPECT_FALSE(drives & 3u);          // no A: or B:
  EXPECT_EQ(win32::GetDriveLetter("/"), 'C');
  EXPECT_EQ(win32::GetDriveLetter(win32::GetSystemFolder()), 'C');
  char temp = win32::GetDriveLetter(win32::GetTempPath());
  EXPECT_TRUE(temp >= 'C' && temp <= 'Z');
  EXPECT_TRUE(drives & (1u << (temp - 'A')));
  // A path not made yet lies on the drive of its folder.
  EXPECT_EQ(win32::GetDriveLetter(win32::GetTempPath() + "not\\there\\yet.txt"), temp);
  EXPECT_EQ(win32::GetDriveType('q'), win32::DRIVE_NO_ROOT_DIR);
  uint64_t freeBytes = 0, total = 0;
  if (win32::GetDriveType('C') == win32::DRIVE_FIXED) {
    ASSERT_TRUE(win32::GetDiskFreeSpaceEx('c', &freeBytes, &total));
    EXPECT_GT(total, 0u);
    EXPECT_LE(freeBytes, total);
  }
  EXPECT_FALSE(win32::GetDiskFreeSpaceEx('Q', &freeBytes, &total));
}

TEST(Win32SystemInfo, MachineFacts) {
  EXPECT_GT(win32::GetTotalPhysicalMemory(), 0u);
  EXPECT_GE(win32::GetNativeSystemInfo().numberOfProcessors, 1u);
  uint64_t process = 0, system = 0;
  ASSERT_TRUE(win32::GetProcessAffinityMask(&process, &system));
  EXPECT_NE(process, 0u);
  EXPECT_EQ(process & ~system, 0u);
  win32::OsDescription os = win32::GetOsDescription();
  EXPECT_FALSE(os.caption.empty());
  EXPECT_FALSE(os.version.empty());
#if defined(__x86_64__)
  EXPECT_TRUE(win32::HasCpuid());
  EXPECT_EQ(win32::GetNativeSystemInfo().processorArchitecture, win32::PROCESSOR_ARCHITECTURE_AMD64);
  uint32_t regs[4];
  win32::Cpuid(1, 0, regs);
  if (regs[3] & (1u << 4)) {
    EXPECT_GT(win32::MeasureTimeStampFrequency(), 1000u);  // above 10 MHz
  }
#endif
}

TEST(Win32SystemInfo, LanguageFromTheLocale) {
  struct Case {
    const char* lcAll;
    const char* lang;
    const char* name;
  };
  const Case cases[] = {
      {"", "ja_JP.UTF-8", "ja_JP"},
      {"en_US.UTF-8@euro", "ja_JP.UTF-8", "en_US"},
      {"", "C", "Language Neutral"},
      {"", "", "Language Neutral"},
  };
  std::string savedAll = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
  std::string savedLang = std::getenv("LANG") ? std::getenv("LANG") : "";
  std::string savedMessages = std::getenv("LC_MESSAGES") ? std::getenv("LC_MESSAGES") : "";
  ::unsetenv("LC_MESSAGES");
  for (const auto& c : cases) {
    ::setenv("LC_ALL", c.lcAll, 1);
    ::setenv("LANG", c.lang, 1);
    EXPECT_EQ(win32::GetUserLanguageName(), c.name) << c.lcAll << "|" << c.lang;
  }
  ::setenv("LC_ALL", savedAll.c_str(), 1);
  ::setenv("LANG", savedLang.c_str(), 1);
  if (!savedMessages.empty()) ::setenv("LC_MESSAGES", savedMessages.c_str(), 1);
}

}  // namespace
