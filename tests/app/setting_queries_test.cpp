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
  const Case cases[] = {
      {0.5, 9001},   {0.25, 8002}, {0.001, 40},  {0.0001, 0}, {0.0, 0},     {-1.0, 0},
      {1.0, 10000},  {2.0, 10000}, {0.999, 9999}, {1e-300, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(LinearToAttenuation(c.factor), c.level) << c.factor;
  // Halving the factor lowers the level by about 1000.
  EXPECT_NEAR(LinearToAttenuation(0.8) - LinearToAttenuation(0.4), 1000, 2);
}

TEST(SettingQueries, PowerOfTwoAndTextureFilters) {
  const std::pair<int, int> powers[] = {{3, 8}, {0, 1}, {-1, 0}, {1, 2}, {4, 16}, {30, 1 << 30}, {31, INT_MAX},
                                        {200, INT_MAX}};
  for (const auto& [n, value] : powers) EXPECT_EQ(PowerOfTwo(n), value) << n;

  struct Case {
    int setting;
    uint32_t filter;
    uint32_t anisotropy;
  };
  const Case cases[] = {
      {0, kTextureFilterPoint, 1},       {1, kTextureFilterLinear, 1},      {2, kTextureFilterAnisotropic, 2},
      {3, kTextureFilterAnisotropic, 4}, {5, kTextureFilterAnisotropic, 16}, {-1, kTextureFilterAnisotropic, 0},
  };
  for (const auto& c : cases) {
    uint32_t anisotropy = 99;
    EXPECT_EQ(TextureFilterFromSetting(c.setting, &anisotropy), c.filter) << c.setting;
    EXPECT_EQ(anisotropy, c.anisotropy) << c.setting;
  }
}

TEST(SettingQueries, FindAccountValueWalksTheMatchesInOrder) {
  g_accountValues = {{"status", "100"}, {"nickname", "Aoi"}, {"id", "7"}, {"NickName", "Second"}};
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
  g_evrMode2 = 1;
  EXPECT_TRUE(UseEvrRenderer());
  g_evrMode2 = -1;
  EXPECT_FALSE(UseEvrRenderer());
  g_evrMode2 = 0;
  EXPECT_TRUE(UseEvrRenderer());  // this system counts as Vista or later
  EXPECT_FALSE(CanDisableComposition());  // and as Windows 8 or later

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
