/*
 * Checks the small queries that turn settings, account values, device caps and window state into
 * answers. The queries read globals such as g_evrMode2 and g_accountValues, so a test sets the
 * global, asks, and where later tests could notice it puts the usual value back. The queries about
 * shaders and texture filters also need a running application, which DeviceQueriesTest starts and
 * destroys around each test. The tables hold mainly the edges of each range, where clamping and
 * rounding show.
 */
#include "app/SettingQueries.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(SettingQueries, LinearToAttenuation) {
  struct Case {
    double factor;
    int level;
  };
  // The table fits 10000 plus 3320 times the base-10 logarithm of the factor, with the fraction
  // dropped toward zero: 0.25 gives -1998.84, so 8002. For 0.0001 the sum would be -3280, which is
  // held at 0. Zero, negative and NaN factors also give 0, and factors above 1 stay at 10000.
  const Case cases[] = {
      {0.5, 9001},   {0.25, 8002}, {0.001, 40},  {0.0001, 0}, {0.0, 0},     {-1.0, 0},
      {1.0, 10000},  {2.0, 10000}, {0.999, 9999}, {1e-300, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(LinearToAttenuation(c.factor), c.level) << c.factor;
  // Halving the factor lowers the level by about 1000.
  EXPECT_NEAR(LinearToAttenuation(0.8) - LinearToAttenuation(0.4), 1000, 2);
}

TEST(SettingQueries, PowerOfTwoAndTextureFilters) {
  // A negative exponent gives 0, the whole part of a fraction. From 31 on the result would not fit
  // an int, so it stays at INT_MAX.
  const std::pair<int, int> powers[] = {{3, 8}, {0, 1}, {-1, 0}, {1, 2}, {4, 16}, {30, 1 << 30}, {31, INT_MAX},
                                        {200, INT_MAX}};
  for (const auto& [n, value] : powers) EXPECT_EQ(PowerOfTwo(n), value) << n;

  struct Case {
    int setting;
    uint32_t filter;
    uint32_t anisotropy;
  };
  // From setting 2 up the anisotropy is 2 to the power of the setting less one: 3 gives 4 and 5
  // gives 16. Point and linear use 1. A negative setting does not fall back to point: -1 is
  // anisotropic with 0.
  const Case cases[] = {
      {0, kTextureFilterPoint, 1},       {1, kTextureFilterLinear, 1},      {2, kTextureFilterAnisotropic, 2},
      {3, kTextureFilterAnisotropic, 4}, {5, kTextureFilterAnisotropic, 16}, {-1, kTextureFilterAnisotropic, 0},
  };
  for (const auto& c : cases) {
    // No case expects 99, so an output that was never written shows up.
    uint32_t anisotropy = 99;
    EXPECT_EQ(TextureFilterFromSetting(c.setting, &anisotropy), c.filter) << c.setting;
    EXPECT_EQ(anisotropy, c.anisotropy) << c.setting;
  }
}

TEST(SettingQueries, FindAccountValueWalksTheMatchesInOrder) {
  g_accountValues = {{"status", "100"}, {"nickname", "Aoi"}, {"id", "7"}, {"NickName", "Second"}};
  // Keys compare without regard to case. The search remembers its key and place between calls:
  // this one stops at the second entry, and the null below goes on from there to "NickName" in the
  // fourth.
  const char* v = FindAccountValue("NICKNAME");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "Aoi");
  v = FindAccountValue(nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "Second");
  EXPECT_EQ(FindAccountValue(nullptr), nullptr);
  EXPECT_EQ(FindAccountValue(nullptr), nullptr);  // stays at the end
  EXPECT_STREQ(FindAccountValue("id"), "7");       // a key starts again at the first entry
  EXPECT_EQ(FindAccountValue("missing"), nullptr);
  g_accountValues.clear();
  EXPECT_EQ(FindAccountValue("status"), nullptr);
}

TEST(SettingQueries, SettingDrivenAnswers) {
  // 1 forces the renderer on, -1 forces it off, and 0 leaves the choice to the system's version.
  g_evrMode2 = 1;
  EXPECT_TRUE(UseEvrRenderer());
  g_evrMode2 = -1;
  EXPECT_FALSE(UseEvrRenderer());
  g_evrMode2 = 0;
  EXPECT_TRUE(UseEvrRenderer());  // this system counts as Vista or later
  EXPECT_FALSE(CanDisableComposition());  // and as Windows 8 or later

  // Both the network setting and the login are needed; each is switched off in turn with the other
  // on.
  g_connectNetwork = 1;
  g_accountLoggedIn = false;
  EXPECT_FALSE(IsOnlineLoggedIn());
  g_accountLoggedIn = true;
  EXPECT_TRUE(IsOnlineLoggedIn());
  g_connectNetwork = 0;
  EXPECT_FALSE(IsOnlineLoggedIn());
  g_accountLoggedIn = false;

  EXPECT_EQ(IsCursorAutoMove(), 1);
  g_cursorAutoMove = 0;
  EXPECT_EQ(IsCursorAutoMove(), 0);
  g_cursorAutoMove = 1;
}

}  // namespace

#include "app/dx/D3DApplication.h"
#include "tests/testkit/AppDevice.h"

namespace {

// A device that keeps state without drawing is enough for these queries.
class DeviceQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(64, 64));
  }
  void TearDown() override {
    DestroyD3DApplication();
    // The last case of the shader table leaves this global at 0, which would turn shaders off for
    // later tests.
    g_shaderEnable = 1;
  }
};

TEST_F(DeviceQueriesTest, ShaderVersionsFollowCapsAndTheSetting) {
  // Both kinds need version 2.0. The two middle cases put one kind below it and the other at it,
  // so a query that read the wrong cap would fail. The last case shows the setting overruling
  // capable hardware.
  struct Case {
    int enable;
    uint32_t vs, ps;
    bool vertex, pixel;
  } cases[] = {
      {1, D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0), true, true},
      {1, D3DVS_VERSION(2, 0), D3DPS_VERSION(1, 4), true, false},
      {1, D3DVS_VERSION(1, 1), D3DPS_VERSION(2, 0), false, true},
      {0, D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0), false, false},
  };
  for (const Case& c : cases) {
    g_shaderEnable = c.enable;
    // Only the application's copy of the caps is changed, which is enough because the queries read
    // that copy.
    D3dapp->Caps.VertexShaderVersion = c.vs;
    D3dapp->Caps.PixelShaderVersion = c.ps;
    EXPECT_EQ(CanUseVertexShader2(), c.vertex) << c.enable << " " << std::hex << c.vs;
    EXPECT_EQ(CanUsePixelShader2(), c.pixel) << c.enable << " " << std::hex << c.ps;
  }
}

TEST_F(DeviceQueriesTest, SetTextureFiltersSetsEveryStageUpToTheLast) {
  // The first argument is the last stage to set, itself included: stages 0 to 2 change and stage 3
  // does not.
  SetTextureFilters(2, 1, 3);  // linear min, anisotropic x4 mag
  for (uint32_t stage = 0; stage <= 2; ++stage) {
    uint32_t value = 0;
    D3dapp->Device->GetSamplerState(stage, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, uint32_t(D3DTEXF_LINEAR)) << stage;
    D3dapp->Device->GetSamplerState(stage, D3DSAMP_MAGFILTER, &value);
    EXPECT_EQ(value, uint32_t(D3DTEXF_ANISOTROPIC)) << stage;
    // A stage has one anisotropy value for both filters. The 4 comes from the magnifying setting,
    // 2 to the power of 3 - 1; the linear minifying setting alone would give 1.
    D3dapp->Device->GetSamplerState(stage, D3DSAMP_MAXANISOTROPY, &value);
    EXPECT_EQ(value, 4u) << stage;
  }
  uint32_t untouched = 0;
  D3dapp->Device->GetSamplerState(3, D3DSAMP_MAGFILTER, &untouched);
  EXPECT_EQ(untouched, uint32_t(D3DTEXF_POINT));  // Direct3D's default
}

}  // namespace

TEST(SettingQueries, MainWindowActivity) {
  // With no main window the answer must be false even when no window is active, a case where
  // comparing two null handles would say true.
  g_mainWindow = nullptr;
  EXPECT_FALSE(IsMainWindowActive());
  ASSERT_TRUE(win32::InitVideo());
  g_mainWindow = win32::CreateGameWindow("main", 32, 32);
  ASSERT_NE(g_mainWindow, nullptr);
  // Only the focused window counts; whether the offscreen driver gives focus
  // varies, so the answer must agree with the platform's.
  EXPECT_EQ(IsMainWindowActive(), win32::GetActiveWindow() == g_mainWindow);
  win32::DestroyWindow(g_mainWindow);
  g_mainWindow = nullptr;
  EXPECT_FALSE(IsMainWindowActive());
}

TEST(SettingQueries, MakeLogFont) {
  win32::LOGFONTA font;
  // A leftover height shows that MakeLogFont clears the fields it is not given, instead of setting
  // just the four it is.
  font.lfHeight = 99;
  MakeLogFont(&font, win32::FW_BOLD, win32::SHIFTJIS_CHARSET, win32::ANTIALIASED_QUALITY,
              "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E");  // ＭＳ ゴシック
  EXPECT_EQ(font.lfHeight, 0);
  EXPECT_EQ(font.lfWeight, 700);
  EXPECT_EQ(font.lfCharSet, 128);
  EXPECT_EQ(font.lfQuality, 4);
  // These fields are unsigned bytes, so the sum is 0 only when each of them is.
  EXPECT_EQ(font.lfItalic + font.lfUnderline + font.lfStrikeOut + font.lfPitchAndFamily, 0);
  EXPECT_STREQ(font.lfFaceName, "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E");
  std::string longName(40, 'A');
  MakeLogFont(&font, win32::FW_NORMAL, win32::ANSI_CHARSET, win32::NONANTIALIASED_QUALITY, longName.c_str());
  // lfFaceName holds 32 bytes with the terminator, so a name of 40 characters is cut to 31.
  EXPECT_EQ(std::string(font.lfFaceName), std::string(31, 'A'));
}
