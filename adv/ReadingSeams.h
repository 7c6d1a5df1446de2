#pragma once
// What the backlog, the window buttons and the save thumbnail need of the
// parts built elsewhere (front-end menus, list menus, message windows, link
// areas, voices, pointer, saves). Each default answers the neutral value
// until the services object installs the real ones; tests install fakes.

#include <cstdint>
#include <memory>
#include <string>

#include "adv/AdventureState.h"
#include "app/dx/FontStyle.h"

class MessageFont;

class ReadingSeams {
 public:
  virtual ~ReadingSeams() = default;

  // ---- sounds ----
  /// Plays a sound effect once at the sound-effect volume.
  virtual void PlaySoundEffect(const char* /*name*/) {}

  // ---- the common gate: process, movie, menus ----
  virtual bool ScriptOnTop() { return true; }
  virtual bool MoviePlaying() { return false; }
  /// The system-menu stack is not empty.
  virtual bool SystemMenuOpen() { return Menus().AnyMenuOpen(); }
  /// A top-level menu of the searched kind is open.
  virtual bool TopLevelMenuOpen() { return Menus().SlotScreenOpen(); }
  virtual bool CanOpenSystemMenu() { return Menus().CanOpenSystemMenu(); }
  /// Opens or closes the system menu; whether it opened.
  virtual bool ToggleSystemMenu() { return Menus().ToggleSystemMenu(); }
  /// Whether closing the open system menu succeeded.
  virtual bool CloseSystemMenu() { return Menus().CloseSystemMenuGroup(); }
  virtual void OpenSaveMenu() { Menus().OpenSaveMenu(); }
  virtual void OpenLoadMenu() { Menus().OpenLoadMenu(); }
  /// 40400 + slot saves, 40200 + slot loads (quick save: 40400, −1, −1; quick load: 40200, 1, −1).
  virtual void SaveOrLoadByCommand(int command, int ask, int notify) {
    Menus().SaveOrLoadByCommand(command, ask, notify);
  }
  /// After the slot table was loaded, the quick-load slot holds a save.
  virtual bool QuickLoadSlotHoldsSave() { return Menus().QuickSlotHoldsSave(); }
  /// Skips to the next choice; whether it ran.
  virtual bool SkipToNextChoice() { return false; }

  // ---- list menus ----
  virtual bool AllListMenusHidden() { return true; }
  /// Hides and deactivates every active shown list menu, remembering them.
  virtual void HideListMenusForBacklog() {}
  /// Un-hides the remembered list menus still alive and activates the last one.
  virtual void RestoreListMenusAfterBacklog() {}

  // ---- message windows, link areas, click-wait icon ----
  /// The current window is in the shown state.
  virtual bool CurrentWindowShown() { return true; }
  /// `IsMessageWindowInteractive`.
  virtual bool WindowInteractive() { return true; }
  virtual bool WindowShown(int /*window*/) { return false; }
  /// Shows (with its fade) or hides a message window.
  virtual void ShowWindow(int /*window*/) {}
  virtual void HideWindow(int /*window*/) {}
  virtual bool ClickWaitIconShown() { return false; }
  virtual void SetClickWaitIconVisible(bool /*shown*/) {}
  /// Link areas of `_setlink` exist; a link wait is active; a link is hovered.
  virtual bool LinkAreasExist() { return false; }
  virtual bool LinkWaitActive() { return false; }
  virtual bool LinkHovered() { return false; }
  virtual void UnhoverLink() {}
  /// The style of the current window's font.
  virtual FontStyle WindowFontStyle() { return FontStyle{}; }
  /// The lower window's text bottom (the bar side test) and the buttons' place (L, B).
  virtual int LowerWindowTextBottom() { return AdvScreen().visual.bottom; }

  // ---- voices ----
  virtual bool VoicesPlaying() { return false; }
  virtual void StopVoices() {}
  /// The voice level (0 mutes every voice).
  virtual int VoiceLevel() { return 1; }
  /// `GetVoiceSetting` without remembering: the volume in percent.
  virtual int VoiceVolume(const std::string& /*name*/) { return 0; }
  virtual void PlayVoice(const std::string& /*name*/) {}
  /// The next voice played stops the playing voices first.
  virtual void StopVoicesBeforeNextVoice() {}

  // ---- pointer ----
  /// Places the pointer (client coordinates) or sets it gliding there; whether it lies in the client area.
  virtual bool MovePointer(int /*x*/, int /*y*/, bool /*glide*/) { return true; }
  /// The pointer move state shared with the frame step (0 none, 1 placed, 2 gliding).
  virtual int PointerMoveState() { return 0; }
  virtual void SetPointerMoveState(int /*state*/) {}
  /// Posts a mouse-move message with the current pointer position.
  virtual void PostMouseMove() {}
  virtual void ResetMouseButtons() {}

  // ---- pictures and fonts ----
  /// The size of the picture "frame4" (picture file kind); false when it cannot be loaded.
  virtual bool Frame4Size(int& width, int& height);
  /// The message font for an entry's style (null: the current window's font); null when none can be made.
  virtual std::shared_ptr<const MessageFont> BacklogFont(const FontStyle* /*style*/) { return nullptr; }
  /// The font of the rows' ruby: the current window's (null: the row's own font).
  virtual std::shared_ptr<const MessageFont> BacklogRubyFont() { return nullptr; }
  /// The message font size F.
  virtual int MessageFontSize() { return 24; }
};

/// The installed seams (never null); null installs the defaults.
ReadingSeams& ReadingServices();
void SetReadingSeams(ReadingSeams* seams);

/// The common gate G: "Script" on top, no movie, no system menu, no top-level menu of the searched kind.
bool ReadingGate();
