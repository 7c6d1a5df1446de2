// "_variable.esc": the variable watch's list of names and comments.
#include "adv/VariableWatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ParseVariableList(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
