/*
 * Loads a record table into memory the result owns and marks the range of its records.
 * load_data_file reads the file, copies it into a block allocated among short-lived padding blocks
 * and, if asked, has check_data_header find the payload. A failed check writes a log line when
 * logging is on and leaves the range empty.
 */
#include "foundation/data_file.h"

#include <cstring>
#include <new>
#include <string>

#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/LittleEndian.h"
#include "foundation/Log.h"
#include "foundation/Random.h"

namespace kestrin {

namespace {

constexpr uint32_t kMaxPaddingBlock = 10000;

// One line as the engine log stream writes it: the text, "\r" and the
// stream's line end, so the file gets one line ending in "\r\n".
void log_error(const std::string& text) {
  if (!LogEnabled) return;
  AppendLog((text + "\r\n").c_str());
}

}  // namespace

heap_padding_t::heap_padding_t() {
  // The generator is copied before the first draw and put back at the end, so later draws come out
  // as if no padding had been made.
  Random saved = GlobalRandom();
  uint32_t count = (GlobalRandom().Next() & 3) + 1;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t bytes = GlobalRandom().Next() % kMaxPaddingBlock + 1;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[bytes]);
    // Running out of memory is no error here; the padding just has fewer blocks.
    if (!block) break;
    blocks_.push_back(std::move(block));
  }
  GlobalRandom() = saved;
}

// On entry size is the whole file's, on success the payload's. A failed "FLD1" check may already
// have reduced it, so use it only when the result is not null.
const uint8_t* check_data_header(const uint8_t* bytes, uint32_t& size, const char* name,
                                 uint32_t element_size) {
  std::string n = name ? name : "";
  if (!bytes || size < fld0_header_size) {
    log_error("error: unknown file format. " + n);
    return nullptr;
  }
  bool fld0 = std::memcmp(bytes, "FLD0", 4) == 0;
  bool fld1 = std::memcmp(bytes, "FLD1", 4) == 0;
  if (!fld0 && !fld1) {
    log_error("error: unknown file format. " + n);
    return nullptr;
  }
  uint32_t stored = ReadLe32(bytes + 4);
  // The stored size includes the header.
  if (stored != size) {
    log_error("error: file size error. " + n + " S:" + std::to_string(size) + " H:" + std::to_string(stored));
    return nullptr;
  }
  if (fld0) {
    size -= fld0_header_size;
    return bytes + fld0_header_size;
  }
  // "FLD1": its 16 header bytes must be there before they are read.
  if (size < fld1_header_size) {
    log_error("error: unknown file format. " + n);
    return nullptr;
  }
  size -= fld1_header_size;
  uint32_t stored_element = ReadLe32(bytes + 8);
  uint32_t stored_count = ReadLe32(bytes + 12);
  // Refusing 0 also protects the division below.
  if (stored_element != element_size || element_size == 0) {
    log_error("error: element size error. " + n + " S:" + std::to_string(size) +
              " E:" + std::to_string(element_size) + " R:" + std::to_string(stored_element));
    return nullptr;
  }
  // A 76-byte "FLD1" file with 20-byte records leaves 60 bytes, so the header must say 3.
  uint32_t count = size / element_size;
  if (count != stored_count) {
    log_error("error: element count error. " + n + " S:" + std::to_string(size) +
              " E:" + std::to_string(count) + " R:" + std::to_string(stored_count));
    return nullptr;
  }
  return bytes + fld1_header_size;
}

data_file_t load_data_file(const char* name, bool check_header, uint32_t element_size) {
  data_file_t result;
  uint32_t size = 0;
  FileBuffer loaded = LoadFile(GetFilePath(file_kind::kData, name ? name : ""), &size);
  if (!loaded) return result;
  {
    // The padding lives only in this scope: its blocks are held during the allocation and freed
    // right after it.
    heap_padding_t padding;
    result.bytes.reset(new (std::nothrow) uint8_t[size ? size : 1]);
  }
  if (!result.bytes) return result;
  if (size) std::memcpy(result.bytes.get(), loaded.data(), size);
  if (!check_header) {
    result.begin = result.bytes.get();
    result.end = result.begin + size;
    return result;
  }
  // The check changes its size argument, so it gets a copy.
  uint32_t payload = size;
  const uint8_t* start = check_data_header(result.bytes.get(), payload, name, element_size);
  if (start) {
    result.begin = start;
    result.end = start + payload;
  }
  // After a failed check the bytes are still owned, but begin and end stay null and empty() is
  // true.
  return result;
}

}  // namespace kestrin
