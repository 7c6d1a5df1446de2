#pragma once
// What the floating menus need of the program around them: sounds, keys,
// the mouse, the movie player, the window and the platform's message box.
// The default talks to the real program; tests put in a fake.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win32/Message.h"

namespace sysmenu {

/// The program's services as the menus use them.
class SysMenuServices {
 public:
  virtual ~SysMenuServices() = default;
  /// Plays a sound effect once at the sound-effect volume ("se001" ...).
  virtual void PlaySound(const char* name);
  /// Whether a DirectInput key is down (bit 7 of its keyboard byte).
  virtual bool KeyDown(uint8_t code);
  /// `DIApplication::ResetMouseButtons`.
  virtual void ResetMouseButtons();
  /// A movie is playing.
  virtual bool MoviePlaying();
  /// The adventure's system flag n.
  virtual bool SystemFlag(int n);
  /// The main window (may be null).
  virtual win32::HWND MainWindow();
  /// Shows the platform message box inside the device's dialog-box mode; the Windows answer code.
  virtual int ShowMessageBox(const std::string& text, const std::string& caption, unsigned type);
  /// The display is full screen (not a window).
  virtual bool FullScreen();
  /// The cursor's client position.
  virtual void CursorClient(int32_t& x, int32_t& y);

  // ---- the system commands ----
  /// `SaveGameData` of a save command id without its own question, overwriting.
  virtual int32_t SaveGame(int32_t command);
  /// `LoadGameData` of a load command id without its own question.
  virtual int32_t LoadGame(int32_t command);
  /// The slot (0-109) holds a save (the slot table is read on first use).
  virtual bool SlotHoldsSave(int slot);
  /// The caption stored in a slot, empty when it holds no save.
  virtual std::string SlotCaption(int slot);
  /// The caption of the current save state.
  virtual std::string CurrentCaption();
  /// The program's caption for the platform's boxes.
  virtual std::string ProductCaption();
  /// Resets the adventure (closing every menu) and starts the script "start" at "restart".
  virtual void RestartStory();
  /// The longest time in seconds still to play among the voices now sounding.
  virtual double VoiceTime();
  /// Enables or greys the window's own close command while the quit question is open.
  virtual void EnableCloseCommand(bool enabled);
  /// Takes the window out of sight while a goodbye voice plays.
  virtual void HideWindow();
};

/// The installed services (never null).
SysMenuServices& Services();
/// Installs services; null puts the defaults back.
void SetSysMenuServices(std::shared_ptr<SysMenuServices> services);

}  // namespace sysmenu
