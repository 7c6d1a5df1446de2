// The settings dialog: which tab a command opens, the tab kept for the run,
// the page closed (and written) on a tab change, and the dialog-box mode
// around it with a nested request showing no second dialog.

#include "tests/settings/SettingsFixture.h"

#include <functional>

using namespace settings_test;

namespace {

using ConfigDialogTest = SettingsTest;

/// Runs a step inside the dialog instead of showing it.
class ScriptedHost : public config_dialog_host_t {
 public:
  void Run(config_dialog_t& dialog) override {
    ++runs;
    tabs.push_back(dialog.tab());
    if (inside) inside(dialog);
  }
  int runs = 0;
  std::vector<int> tabs;
  std::function<void(config_dialog_t&)> inside;
};

TEST_F(ConfigDialogTest, EachCommandOpensItsTab) {
  struct Case {
    int command;
    int tab;
  };
  const Case cases[] = {{config_command::kSound, 0}, {config_command::kMessage, 1}, {config_command::kVoice, 2},
                        {config_command::kOther, 3}, {config_command::kSystemInfo, 4}};
  for (const Case& c : cases) {
    config_dialog_t dialog(c.command);
    EXPECT_EQ(dialog.tab(), c.tab) << c.command;
    EXPECT_EQ(ConfigTab(c.tab).command, c.command);
    // Every tab has its page.
    ASSERT_NE(dialog.page(), nullptr) << c.command;
    EXPECT_EQ(dialog.page()->command(), c.command);
  }
}

TEST_F(ConfigDialogTest, AnUnknownCommandOpensTheLastTabShown) {
  { config_dialog_t dialog(config_command::kOther); }
  config_dialog_t dialog(0);
  EXPECT_EQ(dialog.tab(), 3);
  dialog.SelectTab(1);
  EXPECT_EQ(LastConfigTab(), 1);
}

TEST_F(ConfigDialogTest, ChangingTheTabClosesThePageWhichWritesItsValues) {
  config_dialog_t dialog(config_command::kSound);
  ASSERT_NE(dialog.page(), nullptr);
  dialog.page()->OnScroll(sound_page::kMusicSlider, kScrollEnd, 70);
  EXPECT_EQ(Stored("MusicVolume"), kAbsent);
  dialog.SelectTab(4);
  EXPECT_EQ(Stored("MusicVolume"), 70u);
  ASSERT_NE(dialog.page(), nullptr);
  EXPECT_EQ(dialog.page()->command(), config_command::kSystemInfo);
  // Back on the sound tab the page shows the volume in force.
  dialog.SelectTab(0);
  EXPECT_EQ(SoundBindings().music->controls().slider, 70);
}

TEST_F(ConfigDialogTest, OpeningPausesTheGameInDialogModeAndANestedRequestShowsNothing) {
  auto host = std::make_shared<ScriptedHost>();
  SetConfigDialogHost(host);
  int depthInside = 0, pauseInside = 0;
  host->inside = [&](config_dialog_t&) {
    depthInside = g_dialogBoxDepth;
    pauseInside = g_pause;
    EXPECT_TRUE(ConfigDialogOpen());
    OpenConfigDialog(config_command::kSystemInfo);  // F7 reaching the window while the dialog is open
  };
  OpenConfigDialog(config_command::kSound);
  EXPECT_EQ(host->runs, 1);
  EXPECT_EQ(host->tabs, std::vector<int>{0});
  EXPECT_EQ(depthInside, 1);
  EXPECT_EQ(pauseInside, 1);
  EXPECT_EQ(g_dialogBoxDepth, 0);
  EXPECT_EQ(g_pause, 0);
  EXPECT_FALSE(ConfigDialogOpen());

  // F7 opens the system information; the menu's 41012 and the scripts open the sound tab.
  host->inside = nullptr;
  OpenConfigDialog(config_command::kSystemInfo);
  OpenConfigDialog(config_command::kSound);
  EXPECT_EQ(host->tabs, (std::vector<int>{0, 4, 0}));
}

}  // namespace
