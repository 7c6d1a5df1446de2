// The "SCR " block of saved script variables.
#include "script/ScriptVars.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScriptVarMap map;
  LoadScriptVars(map, data, size);
  return 0;
}
