#pragma once
// Fixed-record data tables: files of the data kind made of an optional
// "FLD0" or "FLD1" header and an array of equal records.

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrin {

/// Size of the "FLD0" header (magic, total size).
inline constexpr uint32_t fld0_header_size = 8;
/// Size of the "FLD1" header (magic, total size, element size, element count).
inline constexpr uint32_t fld1_header_size = 16;

/// A loaded table: the owned copy of the file and the range of its records
/// (both null when there is no valid payload).
struct data_file_t {
  std::unique_ptr<uint8_t[]> bytes;
  const uint8_t* begin = nullptr;
  const uint8_t* end = nullptr;

  /// Bytes of payload.
  size_t size() const { return static_cast<size_t>(end - begin); }
  /// True when there is no payload.
  bool empty() const { return begin == end; }
};

/// A few throw-away heap blocks of random size, made and freed around an
/// allocation; the program-wide generator is left where it was.
class heap_padding_t {
 public:
  /// Makes 1-4 blocks of 1-10,000 bytes.
  heap_padding_t();
  ~heap_padding_t() = default;
  heap_padding_t(const heap_padding_t&) = delete;
  heap_padding_t& operator=(const heap_padding_t&) = delete;
  /// The number of blocks made (1-4).
  size_t size() const { return blocks_.size(); }

 private:
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

/// Loads "data\<name>.dat"; with check_header the "FLD0"/"FLD1" header must
/// agree with the file and the record size.
data_file_t load_data_file(const char* name, bool check_header, uint32_t element_size);
/// The payload start of a table with its header, with size set to the
/// payload size; null after one log line.
const uint8_t* check_data_header(const uint8_t* bytes, uint32_t& size, const char* name,
                                 uint32_t element_size);

}  // namespace kestrin
