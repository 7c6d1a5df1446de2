// FLD table headers; the first byte chooses the record size.
#include "foundation/data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint32_t element = data[0];
  uint32_t rest = static_cast<uint32_t>(size - 1);
  kestrin::check_data_header(data + 1, rest, "fuzz", element);
  return 0;
}
