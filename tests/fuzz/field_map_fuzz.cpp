// A field map: X file and material text through the attach step and one draw.
#include "tests/fuzz/FieldFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzFieldMap(data, size); }
