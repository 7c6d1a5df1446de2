/*
 * Keeps the pad choice in three registry values and turns them into the state of a check box, a
 * mode box and a device list. For the first two controls OnCommand writes the player's change and
 * calls Fill, which reads the registry back, lists the devices when a chosen pad is wanted and
 * rebuilds the controls. The last listing is also copied to the shared PadList under its lock.
 * Init has to run before the first Fill, because Fill selects among the modes that Init adds.
 */
#include "settings/PadSection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "foundation/Log.h"
#include "foundation/RegistrySettings.h"
#include "foundation/StringCast.h"
#include "platform/dinput/DirectInput.h"
#include "platform/dinput/XInput.h"
#include "platform/win32/Registry.h"

using namespace pad_section;

namespace {

// Lowers the update guard on every way out.
struct pad_guard_t {
  // A count rather than a flag, so guards may nest and Fill stays shut until the last one is gone.
  pad_guard_t() { ++pad_section_t::Guard(); }
  ~pad_guard_t() { --pad_section_t::Guard(); }
};

}  // namespace

pad_list_t& PadList() {
  static pad_list_t* list = new pad_list_t;  // lives to the end of the program
  return *list;
}

pad_choice_t ReadPadIdentity(uint32_t padState) {
  pad_choice_t choice;
  if (padState == 0) return choice;
  choice.kind = kNoIdentity;
  uint8_t bytes[16] = {};
  uint32_t size = 0;
  if (!RegReadBinary(win32::HKEY_CURRENT_USER, kMainKey, "PadIdentity", bytes, sizeof bytes, &size)) return choice;
  if (size == 4) {
    // Lowest byte first: the bytes 02 00 00 00 give port 2.
    choice.port = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    std::memcpy(choice.identity.data(), bytes, 4);
    choice.kind = kPortChoice;
  } else if (size == 16) {
    std::memcpy(choice.identity.data(), bytes, 16);
    choice.kind = kControllerChoice;
  }
  return choice;
}

// The result points into entries, so it holds only while that vector is unchanged. isPort is
// tested as well because a controller's port field stays 0 and would otherwise match a choice of
// port 0.
const pad_entry_t* FindChosenPad(const pad_choice_t& choice, const std::vector<pad_entry_t>& entries) {
  for (const pad_entry_t& entry : entries) {
    if (choice.kind == kPortChoice && entry.isPort && entry.port == choice.port) return &entry;
    if (choice.kind == kControllerChoice && !entry.isPort && entry.instance.guidInstance.bytes == choice.identity)
      return &entry;
  }
  return nullptr;
}

void WritePadEnable(uint32_t value) { RegWriteDwordIfChanged(kMainKey, "PadEnable", value, 1); }

void WritePadState(uint32_t value) { RegWriteDwordIfChanged(kMainKey, "PadState", value, 0); }

void WritePadIdentity(const pad_entry_t& entry) {
  if (entry.isPort) {
    RegWriteDword(entry.port, kMainKey, "PadIdentity");
  } else {
    RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, "PadIdentity", win32::REG_BINARY,
                  entry.instance.guidInstance.bytes.data(), 16);
  }
}

// With the values gone, Fill falls back to its defaults, pad on and automatic mode. The controls
// do not change until Fill runs.
void ResetPadSettings() {
  for (const char* name : {"PadEnable", "PadState", "PadIdentity"})
    RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
}

void SortControllers(std::vector<pad_entry_t>* controllers) {
  std::stable_sort(controllers->begin(), controllers->end(),
                   [](const pad_entry_t& a, const pad_entry_t& b) { return a.joystickNumber < b.joystickNumber; });
}

void ListPads(std::vector<pad_entry_t>* ports, std::vector<pad_entry_t>* controllers) {
  ports->clear();
  controllers->clear();
  for (uint32_t port = 0; port < dinput::XUSER_MAX_COUNT; ++port) {
    dinput::XINPUT_CAPABILITIES caps;
    uint32_t answer = dinput::XInputGetCapabilities(port, dinput::XINPUT_FLAG_GAMEPAD, &caps);
    // An empty port stays in the list, so it can be chosen before a pad is plugged in; a port that
    // answers with another error is left out.
    if (answer != dinput::ERROR_SUCCESS && answer != dinput::ERROR_DEVICE_NOT_CONNECTED) continue;
    pad_entry_t entry;
    entry.isPort = true;
    entry.port = port;
    entry.connected = answer == dinput::ERROR_SUCCESS;
    ports->push_back(entry);
  }
  if (auto& probe = pad_section_t::ListingProbe()) probe();
  std::shared_ptr<dinput::DirectInput8> input;
  if (dinput::DirectInput8Create(nullptr, dinput::DIRECTINPUT_VERSION, &input) != dinput::DI_OK || !input) return;
  input->EnumDevices(
      dinput::DI8DEVCLASS_GAMECTRL,
      [&](const dinput::DIDEVICEINSTANCE& instance) {
        std::shared_ptr<dinput::DirectInputDevice8> device;
        // Returning true goes on to the next device, so one that fails is skipped alone.
        if (input->CreateDevice(instance.guidInstance, &device) != dinput::DI_OK || !device) return true;
        dinput::DIPROPDWORD number;
        if (device->GetProperty(dinput::DIPROP_JOYSTICKID, &number) != dinput::DI_OK) return true;
        pad_entry_t entry;
        entry.instance = instance;
        entry.joystickNumber = number.dwData;
        controllers->push_back(entry);
        return true;
      },
      dinput::DIEDFL_ATTACHEDONLY);
  SortControllers(controllers);
}

void AddComboEntry(std::vector<combo_entry_t>* box, int* selection, int wanted, int itemData, const std::string& text) {
  box->push_back({text.substr(0, kMostEntryChars), itemData});
  if (itemData == wanted) *selection = static_cast<int>(box->size()) - 1;
}

std::function<void()>& pad_section_t::ListingProbe() {
  static std::function<void()> probe;
  return probe;
}

int& pad_section_t::Guard() {
  static int guard = 0;
  return guard;
}

void pad_section_t::Init() {
  {
    pad_guard_t guard;
    modes.clear();
    modeSelection = -1;
    AddComboEntry(&modes, &modeSelection, -1, static_cast<int>(kAutomatic), sjis("自動"));
    AddComboEntry(&modes, &modeSelection, -1, static_cast<int>(kChosen), sjis("選ぶ"));
  }
  // The block above has to end first, since Fill returns at once while the guard is raised.
  Fill();
}

void pad_section_t::Fill() {
  if (Guard() != 0) return;
  pad_guard_t guard;
  padEnabled = RegReadMainDword("PadEnable", 1) != 0;
  uint32_t padState = RegReadMainDword("PadState", 0) != 0 ? kChosen : kAutomatic;
  modeEnabled = padEnabled;
  modeSelection = -1;
  for (size_t i = 0; i < modes.size(); ++i)
    if (modes[i].itemData == static_cast<int>(padState)) modeSelection = static_cast<int>(i);
  listEnabled = false;
  list.clear();
  listSelection = -1;
  entries.clear();
  // With the pad off or automatic no device is touched, and the list stays empty and disabled.
  if (!padEnabled || padState == kAutomatic) return;
  pad_choice_t choice = ReadPadIdentity(padState);
  if (choice.kind <= kNoChoice) return;
  // Must come before ListPads: if the process dies in there, the stored 0 makes the next Fill stop
  // at the automatic test above.
  if (RegValueExists(kMainKey, "PadState")) RegWriteDword(0, kMainKey, "PadState");
  std::vector<pad_entry_t> ports, controllers;
  try {
    ListPads(&ports, &controllers);
  } catch (const std::exception& e) {
    LogPrintf("pad: listing the devices stopped (%s).", e.what());
  } catch (...) {
    LogPrintf("pad: listing the devices stopped.");
  }
  {
    pad_list_t& padList = PadList();
    std::lock_guard<std::mutex> hold(padList.lock);
    padList.ports = ports;
    padList.controllers = controllers;
  }
  entries = ports;
  entries.insert(entries.end(), controllers.begin(), controllers.end());
  const pad_entry_t* chosen = FindChosenPad(choice, entries);
  // Item data is the index plus 1, which leaves 0 for the prompt: with four ports and two
  // controllers, the second controller has index 5 and data 6. A wanted value of -1 matches no
  // entry.
  int wanted = chosen ? static_cast<int>(chosen - entries.data()) + 1 : -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    const pad_entry_t& entry = entries[i];
    std::string text;
    if (entry.isPort) {
      char port[64];
      std::snprintf(port, sizeof port, "XInput: Port %u", entry.port + 1);
      text = port + sjis("　") + (entry.connected ? sjis("接続中") : std::string());
    } else {
      text = entry.instance.tszInstanceName;
    }
    AddComboEntry(&list, &listSelection, wanted, static_cast<int>(i) + 1, text);
  }
  // Added only when the stored choice is not among the entries; the wanted value and the data are
  // both 0, so the prompt selects itself.
  if (listSelection < 0) AddComboEntry(&list, &listSelection, 0, 0, sjis("選択してください"));
  listEnabled = true;
  // Reached after a caught exception too, so a listing that merely throws does not cost the player
  // the chosen mode.
  RegWriteDword(kChosen, kMainKey, "PadState");
}

// The fields must hold the player's new value before the call, because Fill overwrites them from
// the registry.
bool pad_section_t::OnCommand(int id, int /*code*/) {
  switch (id) {
    case kPadBox:
      WritePadEnable(padEnabled ? 1 : 0);
      Fill();
      return true;
    case kModeBox:
      if (modeSelection >= 0 && size_t(modeSelection) < modes.size())
        WritePadState(static_cast<uint32_t>(modes[size_t(modeSelection)].itemData));
      Fill();
      return true;
    case kListBox:
      if (listEnabled && listSelection >= 0 && size_t(listSelection) < list.size()) {
        int data = list[size_t(listSelection)].itemData;
        // Data 0 is the prompt and writes nothing, while data 6 names entries[5]. No Fill follows,
        // so picking a pad does not list the devices again.
        if (data > 0 && size_t(data) <= entries.size()) WritePadIdentity(entries[size_t(data) - 1]);
      }
      return true;
    default:
      return false;
  }
}
