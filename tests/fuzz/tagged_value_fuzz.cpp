// Tagged binary values: the key table, the tree and every leaf reader.
#include <sstream>

#include "foundation/deserialize.h"

using namespace kestrin::deserialize;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* cursor = data;
  const uint8_t* end = data + size;
  key_table_ptr keys = read_key_table(cursor, end);
  value_t root = parse(cursor, end, size > 0 && (data[0] & 1));
  std::ostringstream text;
  root.dump(text);
  // The leaf readers on every byte as a tag.
  for (const uint8_t* tag = data; tag < end; ++tag) {
    bool ok = false;
    read_int(tag, end, ok, keys.get());
    read_uint64(tag, end, ok, keys.get());
    read_double(tag, end, ok, keys.get());
    read_text(tag, end, keys.get(), ok);
  }
  return 0;
}
