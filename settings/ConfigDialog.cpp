/*
 * Runs the settings dialog as a set of tabs with one live page at a time. OpenConfigDialog builds
 * the dialog on the stack and hands it to the host, and SelectTab swaps the page while it runs.
 * The last tab index outlives the dialog, so the next opening can return to it.
 */
#include "settings/ConfigDialog.h"

#include "app/DialogBox.h"
#include "foundation/StringCast.h"
#include "settings/MessagePage.h"
#include "settings/OtherPage.h"
#include "settings/SystemInfoPage.h"
#include "settings/VoicePage.h"
#include "settings/SoundPage.h"

namespace {

int g_lastConfigTab = 0;
bool g_configDialogOpen = false;

// Built on first use and returned by reference, so SetConfigDialogHost can replace the pointer in
// place.
std::shared_ptr<config_dialog_host_t>& ConfigHostSlot() {
  static std::shared_ptr<config_dialog_host_t> host = std::make_shared<config_dialog_host_t>();
  return host;
}

const config_tab_t* ConfigTabs() {
  static const config_tab_t tabs[kConfigTabCount] = {
      {sjis("サウンド"), config_command::kSound},   {sjis("メッセージ"), config_command::kMessage},
      {sjis("ボイス"), config_command::kVoice},     {sjis("その他"), config_command::kOther},
      {sjis("動作環境"), config_command::kSystemInfo},
  };
  return tabs;
}

}  // namespace

const config_tab_t& ConfigTab(int index) {
  // An index out of range falls back to the first tab, so the returned reference is valid even for
  // -1.
  if (index < 0 || index >= kConfigTabCount) index = 0;
  return ConfigTabs()[index];
}

std::unique_ptr<config_page_t> CreateConfigPage(int command) {
  if (command == config_command::kSound) return std::make_unique<sound_page_t>();
  if (command == config_command::kMessage) return std::make_unique<message_page_t>();
  if (command == config_command::kOther) return std::make_unique<other_page_t>();
  if (command == config_command::kSystemInfo) return std::make_unique<system_info_page_t>();
  if (command == config_command::kVoice) return std::make_unique<voice_page_t>();
  return nullptr;
}

config_dialog_t::config_dialog_t(int command) {
  // A command that matches no tab leaves this index standing, which reopens the tab used last.
  int index = g_lastConfigTab;
  for (int i = 0; i < kConfigTabCount; ++i)
    if (ConfigTab(i).command == command) index = i;
  tab_ = index;
  g_lastConfigTab = index;
  page_ = CreateConfigPage(ConfigTab(index).command);
}

config_dialog_t::~config_dialog_t() { page_.reset(); }

void config_dialog_t::SelectTab(int index) {
  // Choosing the current tab again must not destroy and rebuild its page.
  if (index < 0 || index >= kConfigTabCount || index == tab_) return;
  // The old page writes its values as it goes, before the new one reads them.
  page_.reset();
  tab_ = index;
  g_lastConfigTab = index;
  page_ = CreateConfigPage(ConfigTab(index).command);
}

int LastConfigTab() { return g_lastConfigTab; }
void ResetLastConfigTab() { g_lastConfigTab = 0; }

config_dialog_host_t& ConfigDialogHost() { return *ConfigHostSlot(); }
void SetConfigDialogHost(std::shared_ptr<config_dialog_host_t> host) {
  // Null installs a fresh default host, since ConfigDialogHost dereferences the slot without a
  // test.
  ConfigHostSlot() = host ? std::move(host) : std::make_shared<config_dialog_host_t>();
}

bool ConfigDialogOpen() { return g_configDialogOpen; }

void OpenConfigDialog(int command) {
  EnableDialogBox(true);
  // A request from inside the open dialog (a key reaching the window) shows no second one.
  if (!g_configDialogOpen) {
    g_configDialogOpen = true;
    {
      config_dialog_t dialog(command);
      ConfigDialogHost().Run(dialog);
    }
    g_configDialogOpen = false;
  }
  EnableDialogBox(false);
}
