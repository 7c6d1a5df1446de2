#pragma once
// The game pad section of the launcher's settings page: whether the game
// reads a pad, automatically the first one or a chosen XInput port or game
// controller. Listing devices can crash a driver, so "PadState" is 0 in the
// registry while the devices are listed: a start after such a crash uses the
// first pad automatically.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dinput/DInputTypes.h"

namespace pad_section {
inline constexpr int kPadBox = 1080;
inline constexpr int kModeBox = 1313;
inline constexpr int kListBox = 1168;
/// "PadState": the first pad found, or the one chosen.
inline constexpr uint32_t kAutomatic = 0;
inline constexpr uint32_t kChosen = 1;
/// The kinds of a pad choice.
inline constexpr int kNoChoice = 0;
inline constexpr int kNoIdentity = 1;
inline constexpr int kPortChoice = 2;
inline constexpr int kControllerChoice = 3;
/// The most characters of a combo entry.
inline constexpr size_t kMostEntryChars = 1023;
}  // namespace pad_section

/// What "PadIdentity" names.
struct pad_choice_t {
  std::array<uint8_t, 16> identity{};
  uint32_t port = 0;
  int kind = pad_section::kNoChoice;
};

/// An XInput port or an attached game controller.
struct pad_entry_t {
  bool isPort = false;
  uint32_t port = 0;
  bool connected = false;
  dinput::DIDEVICEINSTANCE instance;
  uint32_t joystickNumber = 0;
};

/// The ports and controllers last listed (program-wide, under its lock).
struct pad_list_t {
  std::mutex lock;
  std::vector<pad_entry_t> ports;
  std::vector<pad_entry_t> controllers;
};
pad_list_t& PadList();

/// The choice "PadIdentity" holds: a DWORD port (4 bytes) or a controller (16 bytes); any other size is
/// no identity. kNoChoice while padState is not above 0.
pad_choice_t ReadPadIdentity(uint32_t padState);
/// The entry the choice names, or null.
const pad_entry_t* FindChosenPad(const pad_choice_t& choice, const std::vector<pad_entry_t>& entries);
void WritePadEnable(uint32_t value);
void WritePadState(uint32_t value);
void WritePadIdentity(const pad_entry_t& entry);
void ResetPadSettings();
/// Orders controllers by joystick number, keeping the order of equal numbers.
void SortControllers(std::vector<pad_entry_t>* controllers);
/// The ports 0-3 (connected or empty) and the attached controllers with their numbers.
void ListPads(std::vector<pad_entry_t>* ports, std::vector<pad_entry_t>* controllers);

/// One entry of a combo box (CP932 text; item data 0 is none).
struct combo_entry_t {
  std::string text;
  int itemData = 0;
};
/// Adds a text (cut to kMostEntryChars) with its item data; selects it when the data is the wanted one.
void AddComboEntry(std::vector<combo_entry_t>* box, int* selection, int wanted, int itemData, const std::string& text);

/// The section's controls as the view shows them.
class pad_section_t {
 public:
  /// `InitPadSection`: the mode box's two entries, then the section filled.
  void Init();
  /// `FillPadSection`: nothing while the update guard is raised.
  void Fill();
  /// The commands of 1080, 1313 and 1168; false for another control.
  bool OnCommand(int id, int code);

  bool padEnabled = true;
  bool modeEnabled = true;
  std::vector<combo_entry_t> modes;
  int modeSelection = -1;
  bool listEnabled = false;
  std::vector<combo_entry_t> list;
  int listSelection = -1;
  /// The entries the list's item data name (item data = index + 1).
  std::vector<pad_entry_t> entries;

  /// Called while devices are listed (tests look at the registry there, or throw).
  static std::function<void()>& ListingProbe();
  /// The update guard: the section is being filled.
  static int& Guard();
};
