#pragma once
// The store of named numeric variables that scripts and native code share:
// the script variables (saved with every game, emptied with the runner) and
// the global variables (independent of saves). A slot is 8 untyped bytes; the
// reader chooses whether they are an integer or a double.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

/// Name (compared byte by byte) to an 8-byte slot, kept as its little-endian value.
using ScriptVarMap = std::map<std::string, uint64_t>;

/// The magic of a saved block, "SCR ".
inline constexpr uint8_t kScriptVarMagic[4] = {'S', 'C', 'R', ' '};
/// The version written into a saved block.
inline constexpr uint32_t kScriptVarVersion = 1;
/// Magic, version and total size.
inline constexpr size_t kScriptVarHeaderBytes = 12;

/// The script variables.
ScriptVarMap& ScriptVars();
/// The global variables.
ScriptVarMap& GlobalScriptVars();

/// The low 4 bytes of the slot; 0 when absent.
int32_t GetScriptVar(const char* name);
/// The slot's 8 bytes as a double; 0.0 when absent.
double GetScriptVarF(const char* name);
/// Stores an integer slot (the value in the low 4 bytes, 0 above).
void SetScriptVar(const char* name, int32_t value);
/// Stores a double slot.
void SetScriptVarF(const char* name, double value);
/// Stores 8 bytes as they are (a slot copied from another map).
void SetScriptVar64(const char* name, uint64_t value);
/// True when the name is present.
bool HasScriptVar(const char* name);

/// The low 4 bytes of a global slot; 0 when absent.
int32_t GetGlobalScriptVar(const char* name);
/// Stores an integer global slot.
void SetGlobalScriptVar(const char* name, int32_t value);
/// True when the global name is present.
bool HasGlobalScriptVar(const char* name);

/// Appends the saved block of the script variables; always true.
bool SaveScriptVars(std::vector<uint8_t>& out);
/// Replaces a map's contents by a saved block of `available` bytes; false (map
/// empty) on a wrong magic or a block that is damaged or longer than its bytes.
bool LoadScriptVars(ScriptVarMap& map, const uint8_t* block, size_t available);
