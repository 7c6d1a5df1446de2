#pragma once
// The model of the highlighted unit turning in the lower right corner of the
// unit selection. Its sprite is loaded on a worker thread; the worker hands
// what it loaded to a result slot it shares with the window, and the window
// takes it, sets it up and drives it only once the worker has ended. Closing
// the window cancels the load and joins the worker, so nothing is written
// after the close and a sprite loaded too late is released with the slot.

#include <cstdint>
#include <memory>
#include <string>

class ISprite;

namespace gamemenu {

class CGameMenu;

/// The preview's animations and their parameter (play and loop).
inline constexpr char kPreviewStandAnimation[] = "STAND_1";
inline constexpr char kPreviewRunAnimation[] = "RUN_1";
inline constexpr uint32_t kPreviewAnimationFlags = 24;
/// The mip levels the preview sprite asks for.
inline constexpr uint32_t kPreviewMipLevels = 2;
/// Where the preview stands: left of the view's right edge and above its bottom, in layout pixels.
inline constexpr double kPreviewRightInset = 100.0, kPreviewBottomInset = 40.0;

/// Makes the preview's sprite; called on the worker thread. The default loads it from the sprite files.
class UnitPreviewLoader {
 public:
  virtual ~UnitPreviewLoader() = default;
  /// The sprite of a model name, or null when it does not load.
  virtual std::shared_ptr<ISprite> CreateSprite(const std::string& name);
};

/// Installs the loader; null puts the default back.
void SetUnitPreviewLoader(std::shared_ptr<UnitPreviewLoader> loader);

/// What the preview shows now (for the window's owner and tests).
struct UnitPreviewView {
  bool loading = false;             ///< a worker is still running
  std::shared_ptr<ISprite> sprite;  ///< the loaded sprite, or none
  std::string name;                 ///< the model the sprite is of
  float size = 0;
  double time = 0;  ///< seconds the window has run, for the bobbing
};

/// Code 17 of the window: the frame time runs the preview's clock and animation.
void AdvanceUnitPreview(CGameMenu* window, double seconds);
/// Code 19 of the window: the preview of the current listed unit (drawn, released or loaded).
void DrawUnitPreview(CGameMenu* window);
/// Code 20 of the window: cancels and joins a running load and releases the sprite.
void CloseUnitPreview(CGameMenu* window);
/// The preview's state.
UnitPreviewView CurrentUnitPreview();
/// Waits until a running load has ended (tests); whether one was running.
bool WaitForUnitPreview();

}  // namespace gamemenu
