#pragma once
// What the game menus need of the program around them: sounds, the process
// stack, the script variables, keys and pad buttons, the layout view and
// the icon sheet. The defaults talk to the real program; tests put in a fake.

#include <cstdint>
#include <memory>

namespace gamemenu {

/// The layout view: 1024 × 576 layout pixels at the UI scale, centred in the client area.
struct LayoutView {
  int32_t left = 0, top = 0, width = 1024, height = 576;
  double scale = 1.0;
};

class GameMenuServices {
 public:
  virtual ~GameMenuServices() = default;
  /// Plays a menu sound once at the sound-effect volume.
  virtual void PlaySound(const char* name);
  /// Whether the process "SystemMenu" is on top of the process stack.
  virtual bool SystemMenuOnTop();
  /// Raises the process "Script" to the top.
  virtual void RaiseScript();
  /// Sets a script variable ("Result", "Code").
  virtual void SetScriptVar(const char* name, int32_t value);
  /// A key (DirectInput code) is down now / went down this frame.
  virtual bool KeyDown(uint8_t code);
  virtual bool KeyPressed(uint8_t code);
  /// A pad button (0-based) went down this frame.
  virtual bool PadPressed(int button);
  /// The left mouse button went down this frame.
  virtual bool MouseLeftPressed();
  /// Up or Down (keys, number pad or pad direction) went down this frame, rather than repeating.
  virtual bool VerticalFreshPress();
  virtual LayoutView View();
  /// Loads the icon sheet (16 × 8 cells of 24); whether a sheet is loaded afterwards.
  virtual bool LoadIconSheet(const char* path);
  virtual void ReleaseIconSheet();
  /// Draws a cell of the icon sheet into a rectangle of client pixels in a colour.
  virtual void DrawIcon(int cell, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour);
};

/// The installed services (never null).
GameMenuServices& Services();
/// Installs services; null puts the defaults back.
void SetGameMenuServices(std::shared_ptr<GameMenuServices> services);

}  // namespace gamemenu
