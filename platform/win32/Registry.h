#pragma once
// The registry of the current user, kept as one text file. Keys are paths
// below HKEY_CURRENT_USER ("Software\Maker\Product\main"); values are typed
// byte strings (REG_DWORD, REG_BINARY, REG_SZ, …) with the Win32 calls'
// results. Names and texts are code page 932 inside the program and UTF-8 in
// the file, which a person can read and edit:
//
//   [HKEY_CURRENT_USER\Software\Feldspire\Velmo\main]
//   "ScreenWidth"=dword:00000400
//   "WndColorHSV"=hex:00,00,00,00,00,00,00,00,ff,00,00,00,c8,00,00,00
//   "Name"="text"
//
// A line that cannot be read is skipped (its value counts as absent), kept in
// the file as a comment when the store is written next, and counted in
// `RegStoreProblems`.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/win32/Files.h"

namespace win32 {

/// A key handle: a predefined root or an opened key.
using HKEY = intptr_t;
using LSTATUS = uint32_t;  ///< a Win32 error code, 0 on success
using REGSAM = uint32_t;

/// The one root the program uses.
inline constexpr HKEY HKEY_CURRENT_USER = static_cast<HKEY>(0x80000001);

/// Value types.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_MULTI_SZ = 7;
inline constexpr uint32_t REG_QWORD = 11;

/// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

/// Options and dispositions of RegCreateKeyEx.
inline constexpr uint32_t REG_OPTION_NON_VOLATILE = 0;
inline constexpr uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

/// Result codes beside those of Files.h.
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr LSTATUS ERROR_REGISTRY_IO_FAILED = 1016;

/// Writes the store file whole and atomically; true on success. The
/// foundation passes its safe file writing; without one the store writes a
/// temporary file beside the target and renames it over.
using RegistryWriter = std::function<bool(const std::string& path, std::string_view bytes)>;

/// The user's configuration folder (code page 932, no trailing separator):
/// $XDG_CONFIG_HOME, else $HOME/.config.
std::string GetConfigFolder();

/// Makes the store live in this file (code page 932 path); the file is read
/// again on the next call. An empty writer keeps the store's own.
void RegSetStoreFile(std::string_view path, RegistryWriter writer = {});
/// How long changes wait in memory to be saved together: the store file is
/// written once no change has come for this long, on RegFlushKey, and at
/// exit. 0 (the default) saves every change at once.
void RegSetSaveDelay(uint32_t milliseconds);
/// Saves every waiting change now; ERROR_REGISTRY_IO_FAILED when the file
/// cannot be written (the changes then wait for the next save).
LSTATUS RegFlushKey(HKEY key);
/// The store file's path ("" while none was set).
std::string RegGetStoreFile();

/// What the last reading of the store file could not use.
struct RegistryProblems {
  int unreadableLines = 0;  ///< lines skipped
  int firstLine = 0;        ///< the first of them, counted from 1
  bool unreadableFile = false;  ///< the file exists but could not be read
};
/// Problems of the last reading; reads the file first when needed.
RegistryProblems RegStoreProblems();

/// Opens an existing key; ERROR_FILE_NOT_FOUND when it does not exist.
LSTATUS RegOpenKeyEx(HKEY root, std::string_view subKey, uint32_t options, REGSAM access, HKEY* result);
/// Opens a key, creating it (and the keys above it) when missing.
LSTATUS RegCreateKeyEx(HKEY root, std::string_view subKey, uint32_t options, REGSAM access, HKEY* result,
                       uint32_t* disposition);
/// Reads a value. With no data, size gets the stored size; with data too
/// small for the value, size gets the stored size and ERROR_MORE_DATA results.
/// A null or empty name is the key's default value.
LSTATUS RegQueryValueEx(HKEY key, const char* name, uint32_t* type, void* data, uint32_t* size);
/// Stores a value, replacing one of the same name.
LSTATUS RegSetValueEx(HKEY key, const char* name, uint32_t type, const void* data, uint32_t size);
/// Removes a value; ERROR_FILE_NOT_FOUND when there is none.
LSTATUS RegDeleteValue(HKEY key, const char* name);
/// Releases an opened key.
LSTATUS RegCloseKey(HKEY key);

}  // namespace win32
