// A field map: X file and material text through the attach step and one draw.
#include "field/FieldFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzFieldMap(data, size); }
