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

// tm_year counts from 1900 and tm_mon from 0, so 114 and 11 become "1412". Every field is padded
// to two digits: 9:05:03 gives "090503". The default path has no extension yet.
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
  // The numbers are those of D3DXIMAGE_FILEFORMAT, so the setting and Direct3D's own file format
  // agree; 3 is D3DXIFF_PNG, which a later test reads back from a saved file.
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
    // One test counts exactly one file in this folder and another expects the folder not to exist,
    // so screenshots from an earlier run would break both.
    std::filesystem::remove_all(testkit::WriteFolder() / "ss");
  }
  void TearDown() override {
    // The format is a global that outlives the test, so it goes back to 1 for those that follow.
    g_captureFormat = 1;
    DxTest::TearDown();
  }
  // Decoded facts of a saved file.
  D3DXIMAGE_INFO Info(const std::string& path) {
    D3DXIMAGE_INFO info{};
    std::string bytes = testkit::ReadBytes(path);
    // An ASSERT cannot be used in a function that returns a value. When decoding fails, info stays
    // zeroed and the caller's size checks fail as well.
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), uint32_t(bytes.size()), &info), S_OK) << path;
    return info;
  }
};

TEST_F(ScreenshotTest, AnEmptyBufferGetsTheDefaultPathWithTheFormatsExtension) {
  g_captureFormat = 3;
  char path[kMaxPathBytes] = "";
  // An empty string asks for the default name, and the buffer then receives the path that was
  // chosen, extension included.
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
  // The last case has a dot in a folder name: "v1.0/three" still counts as having no extension.
  // Nothing in this test makes the folders, so saving has to create them.
  for (const Case& c : {Case{folder + "/one", folder + "/one.bmp"}, Case{folder + "/two.bmp", folder + "/two.bmp"},
                        Case{folder + "/v1.0/three", folder + "/v1.0/three.bmp"}}) {
    char path[kMaxPathBytes];
    std::strcpy(path, c.given.c_str());
    ASSERT_TRUE(TakeScreenshot(path)) << c.given;
    // A caller that left out the extension does not learn the real file name from its buffer: the
    // file is "one.bmp" while the buffer still says "one".
    EXPECT_EQ(std::string(path), c.given);  // not overwritten
    EXPECT_TRUE(std::filesystem::exists(c.file)) << c.file;
  }
}

TEST_F(ScreenshotTest, OnlyTheDesignAreaIsSaved) {
  D3DPRESENT_PARAMETERS parameters = D3dapp->PresentParameters;
  parameters.BackBufferWidth = 1024;
  // At a width of 1024 the design area is 576 rows high, so 192 of these 768 rows must be missing
  // from the file.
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
  // The unknown format has to be refused before the folder is made, so a failed screenshot leaves
  // nothing on disk.
  EXPECT_FALSE(std::filesystem::exists(testkit::WriteFolder() / "ss"));

  g_captureFormat = 3;
  // The second way to fail: the format is valid again, but there is no application to take a
  // picture from.
  DestroyD3DApplication();
  EXPECT_FALSE(TakeScreenshot(path));
  EXPECT_EQ(path[0], '\0');
  ASSERT_TRUE(CreateD3DApplication());
}

TEST_F(ScreenshotTest, RenderedPixelsAreSavedTopRowFirst) {
  win32::WindowOptions options;
  options.hidden = true;
  win32::HWND window = win32::CreateGameWindow("shot", 16, 16, options);
  ASSERT_NE(window, nullptr) << win32::LastVideoError();
  // The fixture's application is replaced so that SetDevice builds a device for the 16 x 16 window
  // set below.
  DestroyD3DApplication();
  ASSERT_TRUE(CreateD3DApplication());
  g_screenPresentParameters.BackBufferWidth = 16;
  g_screenPresentParameters.BackBufferHeight = 16;
  g_screenPresentParameters.hDeviceWindow = window;
  ASSERT_EQ(SetDevice(), S_OK);
  // A device that keeps state without drawing would make the pixel checks below meaningless.
  ASSERT_TRUE(D3dapp->Device->HasRenderer());
  // The design area of 16 x 16 is 16 x 9 at the top 3: mark its first and last rows.
  IDirect3DDevice9* device = D3dapp->Device.get();
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  device->SetRenderState(D3DRS_LIGHTING, 0);
  device->BeginScene();
  // The right and bottom edges of a RECT are exclusive, so each rectangle is one row high. The
  // area covers rows 3 to 11: 16 * 9 / 16 is 9 rows, with (16 - 9) / 2, rounded down to 3, above
  // them.
  RECT first{0, 3, 16, 4}, last{0, 11, 16, 12};
  ASSERT_EQ(D3D_ColorFillRect(&first, 0xFFFF0000), S_OK);
  ASSERT_EQ(D3D_ColorFillRect(&last, 0xFF0000FF), S_OK);
  device->EndScene();
  g_captureFormat = 3;
  const std::string file = (testkit::WriteFolder() / "rendered.png").string();
  char path[kMaxPathBytes];
  std::strcpy(path, file.c_str());
  ASSERT_TRUE(TakeScreenshot(path));
  std::string bytes = testkit::ReadBytes(file);
  D3DXDecodedImage image;
  ASSERT_EQ(D3DXDecodeImage(bytes.data(), uint32_t(bytes.size()), &image), S_OK);
  ASSERT_EQ(image.info.Width, 16u);
  ASSERT_EQ(image.info.Height, 9u);
  ASSERT_EQ(image.faces.size(), 1u);
  // The mask drops alpha. Pixels are indexed as row * 16 + column: red must be in row 0, the
  // cleared black in row 4 and blue in row 8. An image stored bottom up would swap red and blue,
  // and a cut one row off would lose one of them.
  EXPECT_EQ(image.faces[0][0] & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(image.faces[0][4 * 16 + 5] & 0xFFFFFFu, 0u);
  EXPECT_EQ(image.faces[0][8 * 16 + 15] & 0xFFFFFFu, 0x0000FFu);
  // The device goes before the window it presents to.
  DestroyD3DApplication();
  win32::DestroyWindow(window);
  ASSERT_TRUE(CreateD3DApplication());
}

}  // namespace
