#pragma once
// The real services that start-up installs into the seams the lower floors
// declare: the window procedure's commands, the engine roots' services, the
// save thumbnail's and the message box's view of the replay, and what goes
// before the devices at shut-down.

#include <memory>
#include <string>

#include "adv/MessageButtons.h"
#include "adv/SaveThumbnail.h"
#include "app/MainWindow.h"
#include "engine/SystemRoot.h"
#include "frontend/sysmenu/SystemCommands.h"

/// Plays a sound file of the sound kind once at the sound-effect level (nothing while that level is 0).
void PlayGameSound(const char* name);

/// The window procedure's commands: the front end's system commands, the adventure's modes and backlog,
/// the frame-rate text, the information report and the sounds.
class GameWindowCommands : public sysmenu::SystemWindowCommands {
 public:
  void ToggleFastForward() override;
  void ToggleAutoMode() override;
  void OpenBacklog() override;
  void LogAdventureState() override;
  void ToggleFrameRateText() override;
  void OpenConfigDialog(int id) override;
  void ToggleScreenDisguise() override;
  void PlaySound(const char* name) override;
  void OfferPosting(const std::string& path) override;
  bool AllowsPosting() override;
  bool CanOpenBacklog() override;
  bool CanUseAutoMode() override;
  bool CanUseFastForward() override;
  bool AutoModeOn() override;
  bool FastForwardOn() override;
};

/// What engine roots reach of the script runner, the script variables, the adventure's layers and sounds.
class GameRootServices : public kestrin::system::root_services_t {
 public:
  bool call_script(const std::string& path, const std::string& label) override;
  void capture_to_layer(const std::string& layer) override;
  void set_script_var(const std::string& name, int32_t value) override;
  std::string current_script_name() override;
  void play_sound(const char* name) override;
};

/// The message box's replay, words and font size from the adventure.
class GameMessageBoxSeam : public MessageBoxSeam {
 public:
  bool ReplayRunning() override;
  std::string ExpandWords(const std::string& text) override;
  int FontSize() override;
};

/// Installs every seam above (start-up, once the adventure's services exist).
void InstallGameSeams();
/// What the story keeps across runs is written, and statics holding device objects let go of them, before
/// the devices go (shut-down).
void ReleaseGameSeams();
