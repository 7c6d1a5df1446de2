// Screenshots: their default name and folder, the extension by format, the
// design area saved, and what the caller's buffer receives.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "app/Screenshot.h"
#include "foundation/FileKind.h"
#include "platform/win32/Files.h"
#include "tests/app/dx/DxFixture.h"
#include "tests/testkit/Sandbox.h"

namespace {

TEST(Screenshot, DefaultNameIsDateAndTimeInTheSsFolder) {
  std::tm local{};
  local.tm_year = 2014 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 17;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 3;
  char expected[kMaxPathBytes];
  FormatFilePath(expected, file_kind::kWrite, "ss\\141217_090503");
  EXPECT_EQ(DefaultScreenshotPath(local), expected);
}

TEST(Screenshot, ExtensionsFollowTheImageFormat) {
  struct Case {
    int format;
    const char* extension;
  };
  for (Case c : {Case{0, ".bmp"}, Case{1, ".jpg"}, Case{2, ".tga"}, Case{3, ".png"}, Case{4, ".dds"}, Case{5, ".ppm"},
                 Case{6, ".dib"}, Case{7, ".hdr"}, Case{8, ".pfm"}}) {
    ASSERT_NE(CaptureExtension(c.format), nullptr) << c.format;
    EXPECT_STREQ(CaptureExtension(c.format), c.extension) << c.format;
  }
  EXPECT_EQ(CaptureExtension(9), nullptr);
  EXPECT_EQ(CaptureExtension(-1), nullptr);
}

class ScreenshotTest : public DxTest {
 protected:
  void SetUp() override {
    DxTest::SetUp();
    ASSERT_EQ(SetDevice(), S_OK);
    std::filesystem::remove_all(testkit::WriteFolder() / "ss");
  }
  void TearDown() override {
    g_captureFormat = 1;
    DxTest::TearDown();
  }
  // Decoded facts of a saved file.
  D3DXIMAGE_INFO Info(const std::string& path) {
    D3DXIMAGE_INFO info{};
    std::string bytes = testkit::ReadBytes(path);
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), uint32_t(bytes.size()), &info), S_OK) << path;
    return info;
  }
};

TEST_F(ScreenshotTest, AnEmptyBufferGetsTheDefaultPathWithTheFormatsExtension) {
  g_captureFormat = 3;
  char path[kMaxPathBytes] = "";
  ASSERT_TRUE(TakeScreenshot(path));
  std::string taken = path;
  ASSERT_GT(taken.size(), 4u);
  EXPECT_EQ(taken.substr(taken.size() - 4), ".png");
  auto files = win32::FindFiles((testkit::WriteFolder() / "ss" / "*.png").string());
  ASSERT_EQ(files.size(), 1u);
  // "yymmdd_hhmmss.png"
  EXPECT_EQ(files[0].name.size(), 17u);
  EXPECT_EQ(files[0].name[6], '_');
  D3DXIMAGE_INFO info = Info((testkit::WriteFolder() / "ss" / files[0].name).string());
  EXPECT_EQ(info.Width, 1024u);
  EXPECT_EQ(info.Height, 576u);
  EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
}

TEST_F(ScreenshotTest, TheCallersPathIsKeptAndGetsAnExtensionOnlyWhenItHasNone) {
  g_captureFormat = 0;
  struct Case {
    std::string given;
    std::string file;
  };
  const std::string folder = (testkit::WriteFolder() / "shots").string();
  for (const Case& c : {Case{folder + "/one", folder + "/one.bmp"}, Case{folder + "/two.bmp", folder + "/two.bmp"},
                        Case{folder + "/v1.0/three", folder + "/v1.0/three.bmp"}}) {
    char path[kMaxPathBytes];
    std::strcpy(path, c.given.c_str());
    ASSERT_TRUE(TakeScreenshot(path)) << c.given;
    EXPECT_EQ(std::string(path), c.given);  // not overwritten
    EXPECT_TRUE(std::filesystem::exists(c.file)) << c.file;
  }
}

TEST_F(ScreenshotTest, OnlyTheDesignAreaIsSaved) {
  D3DPRESENT_PARAMETERS parameters = D3dapp->PresentParameters;
  parameters.BackBufferWidth = 1024;
  parameters.BackBufferHeight = 768;
  ASSERT_EQ(D3dapp->Reset(&parameters), S_OK);
  g_captureFormat = 3;
  const std::string file = (testkit::WriteFolder() / "area.png").string();
  char path[kMaxPathBytes];
  std::strcpy(path, file.c_str());
  ASSERT_TRUE(TakeScreenshot(path));
  D3DXIMAGE_INFO info = Info(file);
  EXPECT_EQ(info.Width, 1024u);
  EXPECT_EQ(info.Height, 576u);
}

TEST_F(ScreenshotTest, FailuresLeaveTheBufferEmpty) {
  g_captureFormat = 42;
  char path[kMaxPathBytes] = "";
  EXPECT_FALSE(TakeScreenshot(path));
  EXPECT_EQ(path[0], '\0');
  EXPECT_FALSE(std::filesystem::exists(testkit::WriteFolder() / "ss"));

  g_captureFormat = 3;
  DestroyD3DApplication();
  EXPECT_FALSE(TakeScreenshot(path));
  EXPECT_EQ(path[0], '\0');
  ASSERT_TRUE(CreateD3DApplication());
}

}  // namespace
