#pragma once
// The native side of the adventure's script commands: message texts and
// pages, the choice menu, branches, waits, music, sounds, the movie, file
// searches and the save and load requests. The script API's bindings call
// these; the parts built elsewhere are reached through the command seams.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CListMenu;

// ---- message texts and pages ----
/// The texts waiting for the next page of a window (0 lower, 1 upper).
std::vector<std::string>& PendingTexts(int window);
/// The speaker name of a window ("*" once its line is printed).
std::string& SpeakerName(int window);
/// The window system flag 17 selects.
int CurrentMessageWindow();
/// `_text`: queues the text on the current window; true.
bool TextCommand(const char* text);
/// Prints one text on a window; false when a line failed (logged as a warning).
bool AppendMessageText(int window, const std::string& text);
/// Prints and empties the pending texts of the current window.
bool PrintPendingTexts();
/// `_page`.
void PageCommand(int32_t page, double waitSeconds, bool markRead);
/// `_name`: SetSpeakerName with the name (none: an empty one).
void NameCommand(const char* name);
/// The current window's speaker. A name of "#" and digits only takes that global word (any number of
/// digits; "#12a" is a name as written); "*" or an empty name gives none. The page starts anew and the
/// face goes.
void SetSpeakerName(const std::string& name);

// ---- choices and branches ----
/// The visible lines of a choice menu of n items: the lines that fit between the top and the limit, less
/// four, never more than n and never fewer than one.
int ChoiceMenuVisibleLines(int items, int32_t limit, int32_t top, int32_t lineHeight);
/// The choice menu being built (null when none).
CListMenu* ChoiceMenuBeingBuilt();
/// `_param`.
void ParamCommand(const char* text, int32_t code, const char* annotation);
/// `_select`.
void SelectCommand(int32_t number, bool cancelAllowed, int32_t cursor, const std::vector<std::string>& texts);
/// `_branch`: jumps to the label at the index when it is not empty.
void BranchCommand(int32_t index, const std::array<std::string, 16>& labels);
/// `_SetMenuPos` and `_SetMenuColor`.
void SetChoiceMenuPos(float x, float y);
void SetChoiceMenuColor(uint32_t color);

// ---- layers ----
/// `_clear`: no name clears every layer and the background colour; a name removes the layers of that
/// name ("*name": every other layer).
void ClearCommand(const char* name);
/// `_priority`: the first layer whose name begins with the name takes the priority (when 0 or more).
void PriorityCommand(const char* name, int32_t priority);
/// `_patch`: a difference picture ("visual\" + file) loaded into a picture layer's texture at (x, y); nothing
/// without the layer, or with "LimitDifferenceCG" on and x or y at 512 or more.
void PatchCommand(const char* file, const char* layer, int32_t x, int32_t y);
/// The marker file that exists only while a difference picture is copied into video memory.
inline constexpr const char* kDifferenceMarkerFile = "LimitDifferenceCGCheck.dat";
/// `_is_exist`: 1 a file (loose or packed), 2 a loaded texture, 3 a picture layer, 4 a sprite layer.
bool IsExistCommand(const char* name, int32_t kind);

// ---- waits ----
/// `_wait`: 2 while the named layer has effects, 1 when it has none, 0 for no such layer or a timed wait.
int32_t WaitCommand(const char* name, double time, bool flag);
/// `_strict_wait`.
void StrictWaitCommand(double deadline, bool clickable);

// ---- music, sounds, voices, movie ----
void PlayMusicCommand(int32_t number, uint32_t mode, int32_t volume);
void StopMusicCommand();
/// The music-start mark a load sets, so the music named by "MusicNo" starts again.
void ForceMusicStart();
/// "MusicNo".
void SetMusicNumber(int32_t number);
void PlaySoundCommand(const char* file, const char* channel, int32_t volume, int32_t loop);
void StopSoundCommand(const char* channel);
/// `_fadesound`: the channel's sound fades to its new percentage of the sound-effect level.
void FadeSoundCommand(const char* channel, int32_t volume, double time);
/// `_volume`: the music fades to a percentage of the music level (at once while skipping).
void MusicVolumeCommand(int32_t volume, double time);
/// `_waitmovie`: a movie plays (never with "MovieSkip" on).
bool MovieWaitCommand();
/// `_playmovie`: false while the replay runs, with "MovieSkip" on, or when the movie cannot be opened.
bool PlayMovieCommand(const char* file);

// ---- memory, save and load ----
/// `_SetMemory`: no name means the running script's file name.
void SetMemoryCommand(const char* name);
/// The WM_COMMAND parameter of `_SaveGameFile` and `_LoadGameFile`: the slot's command (0 outside
/// 0-109) with 0x7F01, 0 or 0x7F00 in the high word for a negative, zero or positive mode.
uint32_t SlotCommandParameter(int32_t base, int32_t slot, int32_t mode);

/// Clears the commands' state (pending texts, names, menu being built, music mark) for an adventure reset.
void ResetScriptCommands();
