#pragma once
// What the script commands, the save-point replay and the link areas need
// of the parts of the adventure built elsewhere (message window records,
// backlog, read record, voices, sounds, music, movie, pointer, snapshots,
// script runner). Each seam does nothing, or answers the plain default,
// until the owner installs an implementation.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "adv/MenuSeam.h"

/// Settings the commands read that the adventure state does not hold.
struct CommandSettings {
  int32_t msgAutoInterval = 1000;  ///< "MsgAutoInterval", milliseconds
  bool msgAutoNoVoiceToSkip = false;
  bool cursorAutoMove = false;
  bool limitDifferenceCG = false;
  bool voiceSkip = false;
  int32_t textSpeed = 6;
  int32_t musicLevel = 10000;  ///< 0-10000
  int32_t voiceLevel = 10000;
};
CommandSettings& CmdSettings();

class CommandSeams {
 public:
  virtual ~CommandSeams() = default;

  // ---- message window (the current window is chosen by system flag 17) ----
  /// Lines on the window's page (-1 after a clear).
  virtual int32_t LinesOnPage(int) { return -1; }
  virtual void SetLinesOnPage(int, int32_t) {}
  /// The page's auto wait in milliseconds, as the printed lines grew it.
  virtual uint32_t PageAutoWait() { return 0; }
  virtual void SetPageAutoWait(uint32_t) {}
  /// Prints a name line (when not empty) and the text on the window's canvas; false when any line failed
  /// or the canvas could not be made the render target.
  virtual bool PrintMessageLines(int, const std::string&, const std::string&) { return true; }
  /// The due time (seconds) of the last queued glyph, and the per-character time override (< 0: none).
  virtual double LastGlyphDueTime() { return 0; }
  virtual double TextDrawTimeOverride() { return -1; }
  virtual void StartPageWait() {}
  virtual void ShowMessageWindowNow() {}
  virtual void HideMessageWindowsNow() {}
  virtual void SetClickWaitIconVisible(bool) {}
  /// The current window is in the shown state.
  virtual bool CurrentWindowShown() { return false; }
  /// The menu limit of the interactive message window (pixels), or -1 to use the visual bottom.
  virtual int32_t ChoiceMenuLimit() { return -1; }
  virtual int32_t MessageFontSize() { return 20; }
  /// A new speaker: the current window's canvas is cleared and its face picture released.
  virtual void ReleaseFace() {}
  /// The window record's pending texts and speaker name; null keeps the commands' own copies.
  virtual std::vector<std::string>* WindowPendingTexts(int) { return nullptr; }
  virtual std::string* WindowSpeakerName(int) { return nullptr; }

  // ---- backlog, read record, save caption, thumbnails, voices ----
  virtual void BacklogEntryText(const std::string&, const std::string&) {}
  virtual void AddBacklogEntry(const std::string&, const std::string&) {}
  /// Backlog recording of the shown page (false while it must not be entered).
  virtual void EnterPageInBacklog(bool) {}
  virtual void MarkPageRead(const std::string&, int32_t, int32_t) {}
  virtual void RecordChosenOption(const std::string&, int32_t, int32_t) {}
  virtual void SaveThumbnailRequestRule() {}
  virtual void MarkVoicesNewPage() {}
  virtual bool VoicePlaying() { return false; }
  /// The seconds the page's voice wait lasts (`_page` with a wait).
  virtual void SetVoiceWait(double) {}
  virtual void StopVoices() {}
  virtual void MarkSeen(const std::string&) {}
  /// Lets the device evict its managed resources before a large texture upload.
  virtual void EvictManagedResources() {}
  /// A texture of that name is loaded.
  virtual bool TextureLoaded(const std::string&) { return false; }

  // ---- sounds, music, movie ----
  virtual void PlaySoundEffect(const std::string&) {}
  virtual void PlayMusic(int32_t, uint32_t, int32_t) {}
  virtual void StopMusic() {}
  virtual void StopAdventureSounds() {}
  /// Plays a sound of the sound kind named by the channel (empty: none) at a volume in hundredths of a
  /// decibel, looping or once; false when it cannot be made.
  virtual bool PlayAdventureSound(const std::string&, const std::string&, int32_t, bool) { return false; }
  virtual bool SoundChannelExists(const std::string&) { return false; }
  virtual void StopSoundChannel(const std::string&) {}
  virtual int32_t VolumeLimit() { return 0; }
  virtual void SetVolumeLimit(int32_t) {}
  /// Opens and starts the movie; false when it cannot be opened.
  virtual bool OpenMovie(const std::string&) { return false; }
  virtual bool MoviePlaying() { return false; }
  virtual void CloseMovie() {}
  /// Fades the sound of a channel to a volume (hundredths of a decibel) over milliseconds, keeping the
  /// percentage it was given.
  virtual void FadeSoundChannel(const std::string&, int32_t, int32_t, uint32_t) {}
  /// Fades the music window's volume to a level (0-10000) over milliseconds.
  virtual void FadeMusic(int32_t, uint32_t) {}

  // ---- pointer and windows ----
  virtual void SetPointer(int32_t, int32_t) {}
  virtual void GetPointer(int32_t& x, int32_t& y) { x = y = INT32_MIN; }
  virtual void SetCursorMode(int32_t) {}
  virtual bool SystemMenuOpen() { return Menus().AnyMenuOpen(); }
  virtual bool TopLevelMenuOpen() { return Menus().SlotScreenOpen(); }
  virtual bool TopProcessIsScript() { return true; }
  virtual bool BacklogShown() { return false; }
  virtual void CloseBacklog() {}
  virtual void ResetMouseButtons() {}
  /// Posts WM_COMMAND with the parameter to the main window.
  virtual void PostWindowCommand(uint32_t) {}

  // ---- script runner and save points ----
  // (These default to the script runner and the layer list themselves.)
  virtual bool HasScriptRunner();
  virtual size_t ScriptFrameCount();
  virtual std::string TopScriptName();
  virtual std::string TopScriptPath();
  virtual bool RunScriptStep();
  virtual bool JumpScript(const std::string& label);
  virtual void UpdateLayers(double dt);
  /// Records the save point with the save layer.
  virtual void PushGameData(const std::string& caption, const std::string& label, bool autosave);
};
CommandSeams& CmdSeams();
/// Null installs the defaults.
void SetCommandSeams(CommandSeams* seams);
/// Marks a picture or scene name seen for the title's gallery, writing the seen-flag file; the front
/// end's marker, which start-up installs (empty: nothing is marked).
using SeenMarker = std::function<void(const std::string&)>;
void SetSeenMarker(SeenMarker marker);
bool HasSeenMarker();
/// Runs the installed marker, if any.
void MarkSeenForGallery(const std::string& name);
/// Fills the commands' settings and the adventure's settings from the program's settings (start-up).
void LoadAdventureCommandSettings();
/// Installs the real operations of the adventure (the services object must exist) and the watch window's
/// share of the program's events.
void InstallCommandLinks();
