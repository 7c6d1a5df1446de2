#pragma once
// Every entry of the script API in registration order, with its kind, its
// argument and result words and, for a constant, its value; made from the
// package file so that tests can walk the whole API.

#include <string>
#include <vector>

namespace script_api_kind {
inline constexpr int kFunction = 0;
inline constexpr int kConstant = 1;
inline constexpr int kVariable = 2;
inline constexpr int kClass = 3;
inline constexpr int kField = 4;
inline constexpr int kMethod = 5;
}  // namespace script_api_kind

/// One argument: its word ("script_int", "script_uint", "script_id",
/// "script_float", "double", "bool", "const char*") and whether nil keeps its meaning. Every
/// argument must be given.
struct ScriptApiParam {
  std::string word;
  bool keepsNil = false;
};

struct ScriptApiEntry {
  int kind = script_api_kind::kFunction;
  std::string module;  ///< "gmenu", the class of a field or method, or "" for globals
  std::string name;    ///< the Lua name
  std::vector<ScriptApiParam> params;
  std::string result;  ///< "void", "int", "float", "double", "bool", "const char*", "BOOL", a class name
  bool resultMayBeNil = false;
  double value = 0.0;  ///< constants only
};

/// The whole API in registration order.
const std::vector<ScriptApiEntry>& ScriptApiCatalogue();
