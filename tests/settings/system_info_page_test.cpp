// The "動作環境" page: the clock and version texts, the summary against the
// detail view, the log read for it (cut at its limit) and its copy to the
// clipboard.

#include "tests/settings/SettingsFixture.h"

#include "foundation/Log.h"
#include "foundation/StringCast.h"
#include "settings/SystemInfoPage.h"
#include "tests/testkit/LogCapture.h"

using namespace settings_test;
using namespace system_info_page;

namespace {

// The clock value divided by 100 is MHz and by 100000 is GHz. The text changes unit exactly at
// 100000, so 99999 still reads 999.99MHz.
TEST(SystemInfoTextTest, ClockAndDriverVersions) {
  struct Case {
    uint32_t clock;
    const char* text;
  };
  const Case clocks[] = {{300000, "3.00GHz"}, {99999, "999.99MHz"}, {100000, "1.00GHz"},
                         {123456, "1.23GHz"}, {0, "0.00MHz"},      {250, "2.50MHz"}};
  for (const Case& c : clocks) EXPECT_EQ(FormatCpuClock(c.clock), c.text) << c.clock;
  EXPECT_EQ(FormatDriverVersion(0, 0), "0.00.00.0000");
  // Each argument packs two 16-bit parts, high half first: 31 and 0, then 15 and 4123. The last
  // three are padded to 2, 2 and 4 digits.
  EXPECT_EQ(FormatDriverVersion((31u << 16) | 0, (15u << 16) | 4123), "31.00.15.4123");
}

class FixedSystemInfo : public system_info_services_t {
 public:
  system_info_t info;
  bool logReadable = true;
  std::string log = "[Information]\r\nCPU: test\r\n";
  std::vector<std::string> clipboard;
  system_info_t Gather() override { return info; }
  bool ReadLog(std::string* text) override {
    if (!logReadable) return false;
    *text = log;
    return true;
  }
  bool SetClipboard(const std::string& text) override {
    clipboard.push_back(text);
    return true;
  }
};

class SystemInfoPageTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    fixed = std::make_shared<FixedSystemInfo>();
    fixed->info.cpu = "Test CPU";
    fixed->info.soundVersion = "0.00.00.0000";
    // The page and the test share this object, so a change to "fixed" after the install is seen at
    // the page's next call.
    SetSystemInfoServices(fixed);
  }
  void TearDown() override {
    SetSystemInfoServices(nullptr);
    SettingsTest::TearDown();
  }
  std::shared_ptr<FixedSystemInfo> fixed;
};

TEST_F(SystemInfoPageTest, TheDetailSwitchShowsTheLogInsteadOfTheSummary) {
  system_info_page_t page;
  EXPECT_EQ(page.field(kCpu), "Test CPU");
  EXPECT_EQ(page.field(kSound), "");  // no audio device
  EXPECT_EQ(page.field(kSoundVersion), "0.00.00.0000");
  EXPECT_TRUE(page.shown(kCpu));
  EXPECT_FALSE(page.shown(kDetailText));
  EXPECT_EQ(page.detail_text(), fixed->log);
  EXPECT_GT(page.font().height(), 0);
  page.detail_box() = true;
  // Setting the box only changes its state. The command that follows makes the page swap the
  // summary for the log.
  page.OnCommand(kDetail, 0);
  EXPECT_FALSE(page.shown(kSoundVersion));
  EXPECT_TRUE(page.shown(kDetailText));
}

TEST_F(SystemInfoPageTest, CopyPutsTheLogReadAgainOnTheClipboard) {
  system_info_page_t page;
  // The page read the log when it was built, so a copy of that first text would lack this line and
  // fail the comparison below.
  fixed->log += "later line\r\n";
  page.OnCommand(kCopy, 0);
  ASSERT_EQ(fixed->clipboard.size(), 1u);
  EXPECT_EQ(fixed->clipboard[0], fixed->log);
  // A log that cannot be read copies nothing and shows nothing.
  fixed->logReadable = false;
  page.OnCommand(kCopy, 0);
  // Still one entry: a failed read must leave the clipboard alone, not replace its contents with
  // an empty text.
  EXPECT_EQ(fixed->clipboard.size(), 1u);
  system_info_page_t unreadable;
  EXPECT_EQ(unreadable.detail_text(), "");
  EXPECT_EQ(unreadable.font().height(), 0);
}

TEST_F(SystemInfoPageTest, TheRealLogIsReadAndALongOneCutAtItsLimit) {
  // Null brings back the program's own services in place of those from SetUp.
  SetSystemInfoServices(nullptr);
  testkit::ResetLog();
  LogPrintf("a line of this run");
  std::string text;
  ASSERT_TRUE(SystemInfoServices().ReadLog(&text));
  EXPECT_NE(text.find("a line of this run"), std::string::npos);
  // Beyond the limit: the start only, and one line says so.
  const std::string filler(1 << 20, 'x');
  // The count of whole MiB in the limit, plus one: a limit of 4 MiB would give five blocks. The
  // log thus passes the limit even if that is no whole number of MiB.
  for (int i = 0; i <= int(kLogMostBytes >> 20); ++i) AppendLog(filler.c_str());
  ASSERT_TRUE(SystemInfoServices().ReadLog(&text));
  EXPECT_EQ(text.size(), size_t(kLogMostBytes));
  EXPECT_NE(testkit::LogText().find("SystemInfo: the log is longer than"), std::string::npos);
  // Drops the megabytes of filler so that later tests do not carry them.
  testkit::ResetLog();
}

TEST_F(SystemInfoPageTest, TheRealReportNamesTheMachine) {
  SetSystemInfoServices(nullptr);
  system_info_t info = SystemInfoServices().Gather();
  EXPECT_FALSE(info.clock.empty());
  EXPECT_FALSE(info.memory.empty());
  EXPECT_EQ(info.drive.size(), 2u);  // a capital letter and ":"
  EXPECT_EQ(info.videoVersion, "0.00.00.0000");  // no device in this test
}

}  // namespace
