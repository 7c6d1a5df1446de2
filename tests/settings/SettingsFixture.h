#pragma once
// What the settings tests share: the settings and levels back at their
// defaults, no stored sound values, a recording sample player and services,
// and a recording music window.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/DialogBox.h"
#include "app/FrameStep.h"
#include "app/MainSettings.h"
#include "app/MusicWindow.h"
#include "app/dx/DSSound.h"
#include "foundation/RegistrySettings.h"
#include "platform/win32/Message.h"
#include "settings/ConfigDialog.h"
#include "settings/MessagePage.h"
#include "settings/SoundPage.h"

namespace settings_test {

/// The values the sound page reads and writes.
inline constexpr const char* kSoundValues[] = {"MusicDevice", "MasterVolume", "SoundVolume", "MusicVolume",
                                               "VoiceVolume", "MasterMute",   "SoundMute",   "MusicMute",
                                               "VoiceMute",   "VoicePower"};
/// The values the message page reads and writes under "main".
inline constexpr const char* kMessageValues[] = {"MsgSkipUnseen",        "MsgSkipLowCancel", "MsgUseRuby",
                                                 "TextSpeed",            "MsgAutoInterval",  "MsgAutoUnit",
                                                 "MsgAutoNoVoiceToSkip", "MsgAlreadyColor",  "MsgBtnAutoHide",
                                                 "WndColor",             "WndColorHSV",      "MessageFont"};
/// What RegReadMainDword answers for a value that is not stored.
inline constexpr uint32_t kAbsent = 0xABCD;

inline uint32_t Stored(const char* name) { return RegReadMainDword(name, kAbsent); }

/// Records the samples started and released and the levels applied.
class RecordingSamplePlayer : public sample_player_t {
 public:
  std::shared_ptr<DSSound> StartLooping(int kind, const std::string& name, double gain) override {
    started.emplace_back(kind, name);
    gains.push_back(gain);
    return std::make_shared<DSSound>();
  }
  void Release(const std::shared_ptr<DSSound>&) override { ++released; }
  void ApplyLevel(int kind, int level) override { applied.emplace_back(kind, level); }
  std::vector<std::pair<int, std::string>> started;
  std::vector<double> gains;  // of each sample started
  int released = 0;
  std::vector<std::pair<int, int>> applied;
};

/// Answers the reset's question and records the one-shot voice.
class RecordingServices : public config_services_t {
 public:
  bool AskYesNo(const std::string& text, const std::string& caption) override {
    asked.push_back(text + "|" + caption);
    return answer;
  }
  void PlayVoiceOnce(const std::string& name, double gain, int volume) override {
    played.push_back({name, gain, volume});
  }
  struct Played {
    std::string name;
    double gain;
    int volume;
  };
  bool answer = true;
  std::vector<std::string> asked;
  std::vector<Played> played;
};

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings() = MainSettings{};
    for (const char* name : kSoundValues) RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
    for (const char* name : kMessageValues) RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
    g_wndColorHSV = kDefaultHsvColor;
    LoadMessageFont();
    ComputeSoundLevels(Settings());
    ReleaseSoundBindings();
    ResetLastConfigTab();
    player = std::make_shared<RecordingSamplePlayer>();
    SetSamplePlayer(player);
    services = std::make_shared<RecordingServices>();
    SetConfigServices(services);
    musicMessages.clear();
    g_musicWindow = win32::CreateMessageWindow([this](win32::HWND, win32::UINT message, win32::WPARAM wParam,
                                                      win32::LPARAM) -> win32::LRESULT {
      if (message == kMusicVolume) musicMessages.push_back(int(wParam));
      return 0;
    });
  }
  void TearDown() override {
    ReleaseSoundBindings();
    SetSamplePlayer(nullptr);
    SetConfigServices(nullptr);
    SetConfigDialogHost(nullptr);
    ClearSettingsChangedListeners();
    if (g_musicWindow) win32::DestroyMessageWindow(g_musicWindow);
    g_musicWindow = nullptr;
    Settings() = MainSettings{};
    g_wndColorHSV = kDefaultHsvColor;
    ComputeSoundLevels(Settings());
  }

  std::shared_ptr<RecordingSamplePlayer> player;
  std::shared_ptr<RecordingServices> services;
  std::vector<int> musicMessages;
};

}  // namespace settings_test
