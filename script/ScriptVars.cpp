/*
 * Holds two name-to-slot maps and turns the script variables into a byte block and back. Every
 * getter and presence check goes through Find, so a null name and an absent one end alike, while
 * the setters ignore a null name. Each saved entry is the name, a zero byte and eight value bytes,
 * lowest first. Loading takes that layout apart into whichever map the caller passes; the global
 * variables are not written to the block.
 */
#include "script/ScriptVars.h"

#include <bit>
#include <cstring>

#include "foundation/Log.h"

namespace {

constexpr size_t kSlotBytes = 8;

// The step through uint32_t stops the sign from filling the upper half: -1 becomes
// 0x00000000FFFFFFFF.
uint64_t IntegerSlot(int32_t value) { return static_cast<uint32_t>(value); }

const uint64_t* Find(const ScriptVarMap& map, const char* name) {
  if (!name) return nullptr;
  auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Entries read before the damage are already in the map, so it is emptied again here.
void Refuse(ScriptVarMap& map, const char* why, size_t at) {
  map.clear();
  LogPrintf("error: LoadScriptVars: %s. offset %zu", why, at);
}

}  // namespace

ScriptVarMap& ScriptVars() {
  static ScriptVarMap map;
  return map;
}

ScriptVarMap& GlobalScriptVars() {
  static ScriptVarMap map;
  return map;
}

// A slot stored as a double is not converted: 1.0 is 0x3FF0000000000000, whose low half reads as
// 0.
int32_t GetScriptVar(const char* name) {
  const uint64_t* slot = Find(ScriptVars(), name);
  return slot ? static_cast<int32_t>(static_cast<uint32_t>(*slot)) : 0;
}

double GetScriptVarF(const char* name) {
  const uint64_t* slot = Find(ScriptVars(), name);
  return slot ? std::bit_cast<double>(*slot) : 0.0;
}

void SetScriptVar(const char* name, int32_t value) {
  if (name) ScriptVars()[name] = IntegerSlot(value);
}

void SetScriptVarF(const char* name, double value) {
  if (name) ScriptVars()[name] = std::bit_cast<uint64_t>(value);
}

void SetScriptVar64(const char* name, uint64_t value) {
  if (name) ScriptVars()[name] = value;
}

bool HasScriptVar(const char* name) { return Find(ScriptVars(), name) != nullptr; }

int32_t GetGlobalScriptVar(const char* name) {
  const uint64_t* slot = Find(GlobalScriptVars(), name);
  return slot ? static_cast<int32_t>(static_cast<uint32_t>(*slot)) : 0;
}

void SetGlobalScriptVar(const char* name, int32_t value) {
  if (name) GlobalScriptVars()[name] = IntegerSlot(value);
}

bool HasGlobalScriptVar(const char* name) { return Find(GlobalScriptVars(), name) != nullptr; }

bool SaveScriptVars(std::vector<uint8_t>& out) {
  size_t start = out.size();
  out.insert(out.end(), kScriptVarMagic, kScriptVarMagic + 4);
  out.resize(start + kScriptVarHeaderBytes);
  PutU32(out, start + 4, kScriptVarVersion);
  for (const auto& [name, slot] : ScriptVars()) {
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    for (size_t i = 0; i < kSlotBytes; ++i) out.push_back(static_cast<uint8_t>(slot >> (8 * i)));
  }
  // Known only once the entries are written. It counts from start, not from the front of out: a
  // single entry "hp" gives 12 + 2 + 1 + 8 = 23.
  PutU32(out, start + 8, static_cast<uint32_t>(out.size() - start));
  return true;
}

bool LoadScriptVars(ScriptVarMap& map, const uint8_t* block, size_t available) {
  map.clear();
  if (!block || available < 4 || std::memcmp(block, kScriptVarMagic, 4) != 0) return false;
  if (available < kScriptVarHeaderBytes) {
    Refuse(map, "block is cut short", available);
    return false;
  }
  // The size includes the header; bytes beyond it are left unread.
  size_t total = GetU32(block + 8);
  if (total < kScriptVarHeaderBytes || total > available) {
    Refuse(map, "block size is wrong", 8);
    return false;
  }
  // A saved block always holds whole entries; one that does not is damaged
  // and is refused whole rather than loaded in part.
  size_t at = kScriptVarHeaderBytes;
  while (at < total) {
    const void* zero = std::memchr(block + at, 0, total - at);
    if (!zero) {
      Refuse(map, "entry name is cut short", at);
      return false;
    }
    size_t nameEnd = static_cast<size_t>(static_cast<const uint8_t*>(zero) - block);
    // Cannot wrap below zero, as the zero byte was found before total.
    if (total - (nameEnd + 1) < kSlotBytes) {
      Refuse(map, "entry value is cut short", at);
      return false;
    }
    uint64_t slot = 0;
    for (size_t i = 0; i < kSlotBytes; ++i) slot |= static_cast<uint64_t>(block[nameEnd + 1 + i]) << (8 * i);
    // With a repeated name the first entry stays, since emplace does not overwrite.
    map.emplace(std::string(reinterpret_cast<const char*>(block + at), nameEnd - at), slot);
    at = nameEnd + 1 + kSlotBytes;
  }
  return true;
}
