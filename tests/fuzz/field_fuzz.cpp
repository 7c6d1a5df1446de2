// The field's readers: material texts, environment texts and walk meshes;
// the first byte chooses the reader.
#include "tests/fuzz/FieldFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  switch (data[0] % 3) {
    case 0: return FuzzMaterialText(data + 1, size - 1);
    case 1: return FuzzEnvironmentText(data + 1, size - 1);
    default: return FuzzWalkMesh(data + 1, size - 1);
  }
}
