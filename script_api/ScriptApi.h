#pragma once
// The script API: every function, constant, class and the module `gmenu`
// placed into a Lua state by the bindings tolua++ makes from ScriptApi.pkg.
// Every binding calls one operations object; the game's own serves the
// subsystems that exist and records the rest until their subsystem wires them.

#include <optional>
#include <string>

struct lua_State;
class ScriptApiOperations;

/// Places the whole API into the state in registration order; returns 1.
int RegisterScriptApiBindings(lua_State* L);
/// Makes the script host register the API in every new state.
void InstallScriptApi();

/// The operations the bindings call (the game's own unless replaced).
ScriptApiOperations& CurrentScriptApi();
/// Replaces the operations; null puts the game's own back. The caller keeps ownership.
void SetScriptApi(ScriptApiOperations* operations);

/// A text result handed to Lua: kept until the next text result.
const char* ScriptResultText(const std::string& text);
/// The same, or null (pushed as nil) for an absent text.
const char* ScriptResultText(const std::optional<std::string>& text);
