// The `bit32` table of the Lua host: Lua 5.2's bit operations for Lua 5.1,
// with the program's argument rules and messages.

#include <cmath>
#include <cstdint>
#include <limits>

#include "script/LuaScript.h"

namespace {

// Truncated toward zero to 64 bits, low 32 bits kept; a value beyond the
// 64-bit range (or NaN) gives 0, as the processor's conversion does.
uint32_t ToBits(lua_Number x) {
  double t = std::trunc(static_cast<double>(x));
  // Written as a negated range test because NaN fails every comparison and so lands here too. In
  // range, -1 becomes 0xFFFFFFFF and 4294967301 becomes 5.
  if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(t)));
}

// Truncated toward zero to a signed 32-bit value; out of range gives INT32_MIN.
int64_t ToDisplacement(lua_Number x) {
  double t = std::trunc(static_cast<double>(x));
  // The INT32_MIN fallback lies far outside the 31-bit shift limit, so shifts treat it as a huge
  // negative distance; its low five bits are 0, so a rotation leaves the value unchanged.
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int64_t>(t);
}

bool NumbersOnly(lua_State* L, int from, int to) {
  for (int i = from; i <= to; ++i)
    if (!lua_isnumber(L, i)) return false;
  return true;
}

// luaL_error leaves by a Lua error and does not return; the int result only lets callers write
// "return Invalid(...)".
int Invalid(lua_State* L, const char* name) { return luaL_error(L, "bit32.%s: invalid arguments.", name); }

uint32_t Arg(lua_State* L, int i) { return ToBits(lua_tonumber(L, i)); }

int PushUnsigned(lua_State* L, uint32_t v) {
  lua_pushnumber(L, static_cast<lua_Number>(v));
  return 1;
}

// The same bits read as two's complement: bnot(0) answers -1, while the functions using
// PushUnsigned would show 4294967295.
int PushSigned(lua_State* L, uint32_t v) {
  lua_pushnumber(L, static_cast<lua_Number>(static_cast<int32_t>(v)));
  return 1;
}

int Bnot(lua_State* L) {
  if (lua_gettop(L) != 1 || !NumbersOnly(L, 1, 1)) return Invalid(L, "bnot");
  return PushSigned(L, ~Arg(L, 1));
}

// The AND, OR or XOR of every argument (one or more).
template <class Op>
uint32_t Fold(lua_State* L, const char* name, Op op) {
  int n = lua_gettop(L);
  // The error ends the call here, so the first Arg below has a checked number to read.
  if (n < 1 || !NumbersOnly(L, 1, n)) Invalid(L, name);
  uint32_t v = Arg(L, 1);
  for (int i = 2; i <= n; ++i) v = op(v, Arg(L, i));
  return v;
}

uint32_t And(uint32_t a, uint32_t b) { return a & b; }
uint32_t Or(uint32_t a, uint32_t b) { return a | b; }
uint32_t Xor(uint32_t a, uint32_t b) { return a ^ b; }

int Band(lua_State* L) { return PushUnsigned(L, Fold(L, "band", And)); }
int Bor(lua_State* L) { return PushUnsigned(L, Fold(L, "bor", Or)); }
int Bxor(lua_State* L) { return PushUnsigned(L, Fold(L, "bxor", Xor)); }
int Btest(lua_State* L) {
  lua_pushboolean(L, Fold(L, "btest", And) != 0);
  return 1;
}

uint32_t ShiftLeft(uint32_t x, int64_t d) {
  // C++ leaves a shift by 32 or more undefined for a 32-bit value, so those distances are answered
  // before shifting. A negative distance shifts the other way.
  if (d < -31 || d > 31) return 0;
  return d >= 0 ? x << d : x >> -d;
}
uint32_t ShiftRight(uint32_t x, int64_t d) { return ShiftLeft(x, -d); }

uint32_t ShiftRightArithmetic(uint32_t x, int64_t d) {
  bool negative = (x & 0x80000000u) != 0;
  // Past 31 places to the right only copies of the sign bit remain; past 31 to the left nothing
  // does.
  if (d < -31 || d > 31) return d > 0 && negative ? 0xFFFFFFFFu : 0u;
  if (d < 0) return x << -d;
  uint32_t v = x >> d;
  // Fills the vacated top bits with the sign. For x = 0x80000000 and d = 4, v is 0x08000000, the
  // fill is 0xF0000000 and the result 0xF8000000.
  if (negative && d > 0) v |= ~(0xFFFFFFFFu >> d);
  return v;
}

uint32_t RotateLeft(uint32_t x, int64_t d) {
  // Masking also handles negative distances: -1 & 31 is 31, and 31 places left equals one place
  // right.
  unsigned s = static_cast<unsigned>(d & 31);
  // Zero is kept apart because the other half would shift by 32.
  return s == 0 ? x : (x << s) | (x >> (32 - s));
}
uint32_t RotateRight(uint32_t x, int64_t d) { return RotateLeft(x, -d); }

// A shift or rotation of x (the first argument) by d (the second).
int Displace(lua_State* L, const char* name, uint32_t (*op)(uint32_t, int64_t)) {
  if (lua_gettop(L) != 2 || !NumbersOnly(L, 1, 2)) Invalid(L, name);
  return PushUnsigned(L, op(Arg(L, 1), ToDisplacement(lua_tonumber(L, 2))));
}

int Lshift(lua_State* L) { return Displace(L, "lshift", ShiftLeft); }
int Rshift(lua_State* L) { return Displace(L, "rshift", ShiftRight); }
int Arshift(lua_State* L) { return Displace(L, "arshift", ShiftRightArithmetic); }
int Lrotate(lua_State* L) { return Displace(L, "lrotate", RotateLeft); }
int Rrotate(lua_State* L) { return Displace(L, "rrotate", RotateRight); }

// Checks field and width as unsigned 32-bit values; returns the field's mask.
uint32_t FieldMask(lua_State* L, const char* name, uint32_t field, uint32_t width) {
  if (field >= 32) luaL_error(L, "bit32.%s: out of range. field >= 32", name);
  // Tests the highest bit touched: field 28 with width 4 ends at bit 31 and passes, with width 5
  // at bit 32 and fails.
  if (field + width - 1 >= 32) luaL_error(L, "bit32.%s: out of range. (field + width) >= 32", name);
  // The full width needs its own case, since 1u << 32 is undefined.
  return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
}

int Extract(lua_State* L) {
  int n = lua_gettop(L);
  if (n < 2 || n > 3 || !NumbersOnly(L, 1, n)) return Invalid(L, "extract");
  uint32_t field = Arg(L, 2);
  uint32_t width = n == 3 ? Arg(L, 3) : 1u;
  uint32_t mask = FieldMask(L, "extract", field, width);
  // For 0xABCD with field 4 and width 8, the shift gives 0xABC and the mask leaves 0xBC.
  return PushSigned(L, (Arg(L, 1) >> field) & mask);
}

int Replace(lua_State* L) {
  int n = lua_gettop(L);
  if (n < 3 || n > 4 || !NumbersOnly(L, 1, n)) return Invalid(L, "replace");
  uint32_t field = Arg(L, 3);
  uint32_t width = n == 4 ? Arg(L, 4) : 1u;
  uint32_t mask = FieldMask(L, "replace", field, width);
  // Clears the field, then puts in the new bits, masked so that they cannot spill into neighbours.
  // Replacing field 4, width 8 of 0xFFFF with 0 gives 0xF00F.
  uint32_t v = (Arg(L, 1) & ~(mask << field)) | ((Arg(L, 2) & mask) << field);
  return PushSigned(L, v);
}

const luaL_Reg kBit32[] = {
    {"bnot", Bnot},       {"band", Band},       {"bor", Bor},         {"bxor", Bxor},
    {"btest", Btest},     {"lshift", Lshift},   {"rshift", Rshift},   {"arshift", Arshift},
    {"lrotate", Lrotate}, {"rrotate", Rrotate}, {"extract", Extract}, {"replace", Replace},
    {nullptr, nullptr},
};

}  // namespace

void OpenBit32(lua_State* L) {
  // Reserves one hash slot per function; the minus one leaves out the null terminator that also
  // stops the loop.
  lua_createtable(L, 0, static_cast<int>(sizeof kBit32 / sizeof kBit32[0]) - 1);
  for (const luaL_Reg* r = kBit32; r->name; ++r) {
    lua_pushcclosure(L, r->func, 0);
    lua_setfield(L, -2, r->name);
  }
  lua_setfield(L, LUA_GLOBALSINDEX, "bit32");
}
