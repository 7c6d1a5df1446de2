/*
 * Makes protected calls into the runner's Lua state while keeping its stack balanced. A
 * script_call_t notes the stack height, the user pushes a function and its arguments above it, and
 * call() runs them and passes that height to a script_result_t, whose destructor drops the
 * returned values. At each moment one object is responsible for the height, and a height of -1
 * marks one that has nothing to restore. Results should therefore be read before the result object
 * ends.
 */
#include "script/ScriptCall.h"

#include <sstream>

namespace kestrin {

lua_top_guard_t::~lua_top_guard_t() {
  if (state_ && height_ >= 0) lua_settop(state_, height_);
}

script_result_t::script_result_t(script_result_t&& other) noexcept
    : state_(other.state_), height_(other.height_), count_(other.count_), ok_(other.ok_) {
  // The moved-from object must not reset the stack, or the values would vanish under the new
  // owner.
  other.height_ = -1;
}

script_result_t::~script_result_t() {
  if (state_ && height_ >= 0) lua_settop(state_, height_);
}

std::string script_result_t::error_text() const {
  if (ok_ || !state_) return ok_ ? std::string() : std::string("error");
  std::string text;
  if (count_ > 0) {
    // Only real strings go through lua_tostring, which would turn a number on the stack into a
    // string in place.
    if (lua_type(state_, index(0)) == LUA_TSTRING)
      text = lua_tostring(state_, index(0));
    else
      text = lua_value_text(state_, index(0));
  }
  return text.empty() ? std::string("error") : text;
}

std::ostream& operator<<(std::ostream& out, const script_result_t& result) {
  if (!result.ok()) return out << result.error_text();
  if (result.count() == 1) {
    WriteLuaValue(out, {true, true, result.index(0), result.state()});
  } else if (result.count() > 1) {
    out << "(";
    for (int i = 0; i < result.count(); ++i) {
      if (i > 0) out << ",";
      WriteLuaValue(out, {true, true, result.index(i), result.state()});
    }
    out << ")";
  }
  return out;
}

script_call_t::script_call_t() {
  ScriptHost* host = CurrentScriptHost();
  state_ = host ? host->state : nullptr;
  height_ = state_ ? lua_gettop(state_) : -1;
}

script_call_t::~script_call_t() {
  if (state_ && height_ >= 0) lua_settop(state_, height_);
}

void script_call_t::push_function(const char* name) {
  if (state_) lua_getfield(state_, LUA_GLOBALSINDEX, name);
}

script_result_t script_call_t::call() {
  if (!state_) return script_result_t(nullptr, -1, 0, false);
  lua_State* L = state_;
  // With nothing pushed, a nil is called instead, so the mistake comes back as an ordinary Lua
  // error result.
  if (lua_gettop(L) == height_) lua_pushnil(L);
  ScriptHost* host = CurrentScriptHost();
  lua_CFunction handler = host && host->state == L ? host->traceback : nullptr;
  int handlerIndex = 0;
  if (handler) {
    lua_pushcfunction(L, handler);
    lua_insert(L, height_ + 1);
    handlerIndex = height_ + 1;
  }
  // The handler and the function are not arguments. With height 5, a function and two arguments
  // the top is 8, the inserted handler makes it 9, and 9 - 5 - 2 gives 2.
  int argCount = lua_gettop(L) - height_ - (handler ? 2 : 1);
  int status = lua_pcall(L, argCount, LUA_MULTRET, handlerIndex);
  // Removing the handler moves the results down to height + 1, where index(0) looks for them.
  if (handler) lua_remove(L, handlerIndex);
  int height = height_;
  height_ = -1;  // the result owns the values now
  return script_result_t(L, height, lua_gettop(L) - height, status == 0);
}

std::string lua_value_text(lua_State* state, int index) {
  std::ostringstream out;
  WriteLuaValue(out, {true, true, index, state});
  return out.str();
}

void register_once(lua_State* state, const char* marker, const std::function<void(lua_State*)>& callback) {
  if (!state) {
    ScriptHost* host = CurrentScriptHost();
    state = host ? host->state : nullptr;
    if (!state) return;
  }
  // The marker's own address tells this registration apart from any other value.
  static const char kMarkerAddress = 0;
  void* mark = const_cast<char*>(&kMarkerAddress);
  lua_getfield(state, LUA_GLOBALSINDEX, marker);
  bool done = lua_type(state, -1) == LUA_TLIGHTUSERDATA && lua_touserdata(state, -1) == mark;
  lua_pop(state, 1);
  if (done) return;
  // The marker is set before the callback runs, so a nested registration under the same marker
  // returns at once.
  lua_pushlightuserdata(state, mark);
  lua_setfield(state, LUA_GLOBALSINDEX, marker);
  int height = lua_gettop(state);
  callback(state);
  lua_settop(state, height);
}

}  // namespace kestrin
