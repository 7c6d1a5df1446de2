// The settings store file.
#include "platform/win32/Registry.h"
#include "tests/fuzz/FuzzInput.h"

// Loads the input as the settings store, collects its problems, then opens one key and queries
// four value names, the empty one included, into a fixed buffer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzz::WriteInput(data, size, "registry.txt");
  // Nothing is written back: the input stays as it was.
  win32::RegSetStoreFile(path, [](const std::string&, std::string_view) { return true; });
  win32::RegStoreProblems();
  win32::HKEY key = 0;
  if (win32::RegOpenKeyEx(win32::HKEY_CURRENT_USER, "Software\\Feldspire\\Velmo\\main", 0, win32::KEY_READ,
                          &key) == win32::ERROR_SUCCESS) {
    uint8_t buffer[256];
    for (const char* name : {"", "ScreenWidth", "WndColorHSV", "KeyCustom"}) {
      // The size goes in as capacity and may come back changed, so each query starts afresh.
      uint32_t type = 0, got = sizeof buffer;
      win32::RegQueryValueEx(key, name, &type, buffer, &got);
    }
    win32::RegCloseKey(key);
  }
  return 0;
}
