#pragma once
// Engine-side helpers for calling Lua functions of the runner's state under
// the host's traceback handler, reading their results, and keeping the Lua
// stack as it was found, also when an exception passes.

#include <ostream>
#include <string>

#include "script/LuaScript.h"

namespace kestrin {

/// Sets a state's stack back to a height when it ends.
class lua_top_guard_t {
 public:
  lua_top_guard_t(lua_State* state, int height) : state_(state), height_(height) {}
  ~lua_top_guard_t();
  lua_top_guard_t(const lua_top_guard_t&) = delete;
  lua_top_guard_t& operator=(const lua_top_guard_t&) = delete;

 private:
  lua_State* state_;
  int height_;
};

/// The values a call left, or its error.
class script_result_t {
 public:
  script_result_t(lua_State* state, int height, int count, bool ok) : state_(state), height_(height), count_(count), ok_(ok) {}
  script_result_t(script_result_t&& other) noexcept;
  script_result_t(const script_result_t&) = delete;
  script_result_t& operator=(const script_result_t&) = delete;
  script_result_t& operator=(script_result_t&&) = delete;
  /// Drops the values.
  ~script_result_t();

  bool ok() const { return ok_; }
  /// The number of values above the height.
  int count() const { return count_; }
  /// The stack index of value i (0-based).
  int index(int i) const { return height_ + 1 + i; }
  lua_State* state() const { return state_; }
  /// Empty after a success; the first value's text (or its dump, or "error") after a failure.
  std::string error_text() const;

 private:
  lua_State* state_;
  int height_;
  int count_;
  bool ok_;
};

/// Nothing, the value, or "(" values "," ")"; the error text after a failure.
std::ostream& operator<<(std::ostream& out, const script_result_t& result);

/// A call being prepared: the user pushes the function and its arguments.
class script_call_t {
 public:
  /// Takes the runner's state (none without a runner) and its stack height.
  script_call_t();
  /// Drops whatever was pushed when the call was never made.
  ~script_call_t();
  script_call_t(const script_call_t&) = delete;
  script_call_t& operator=(const script_call_t&) = delete;

  lua_State* state() const { return state_; }
  /// Pushes the global of that name (the function to call).
  void push_function(const char* name);
  /// Makes the protected call; the result owns the values from then on.
  script_result_t call();

 private:
  lua_State* state_;
  int height_;
};

/// A stack value written by WriteLuaValue with tables expanded at every depth.
std::string lua_value_text(lua_State* state, int index);

/// Runs callback once per Lua state (again after the state is made anew); none: the runner's state.
void register_once(lua_State* state, const char* marker, const std::function<void(lua_State*)>& callback);

}  // namespace kestrin
