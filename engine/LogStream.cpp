#include "engine/LogStream.h"

#include <array>
#include <mutex>
#include <streambuf>
#include <vector>

#include "foundation/Log.h"

namespace kestrin {

namespace {

constexpr size_t kInitialCapacity = 4096;
constexpr size_t kTempStringSlots = 32;

// The ring's own lock, ready before any code runs (constant-initialised).
std::mutex g_tempStringLock;

// No put area: every character goes through overflow, under the lock.
class logstreambuf : public std::streambuf {
 public:
  logstreambuf() { buffer_.reserve(kInitialCapacity); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
    std::lock_guard<std::recursive_mutex> lock(lock_);
    buffer_.push_back(traits_type::to_char_type(c));
    return 0;
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    buffer_.insert(buffer_.end(), s, s + n);
    return n;
  }

  int sync() override {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (buffer_.empty()) return 0;
    buffer_.push_back('\0');
    try {
      if (LogEnabled) AppendLog(buffer_.data());
      buffer_.clear();
    } catch (...) {
      // Keep the text for the next flush.
      buffer_.pop_back();
    }
    return 0;
  }

  pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
    return pos_type(off_type(-1));
  }
  pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(off_type(-1)); }

 private:
  std::recursive_mutex lock_;
  std::vector<char> buffer_;
};

logstreambuf& LogStreamBuffer() {
  static logstreambuf buffer;
  return buffer;
}

struct TempStringRing {
  std::array<std::string, kTempStringSlots> slots;
  size_t next = 0;
};

}  // namespace

std::ostream& log() {
  static std::ostream stream(&LogStreamBuffer());
  return stream;
}

log_line_t::~log_line_t() {
  // The one place the line ending is written: the log file's lines end in "\r\n".
  if (open_) log() << "\r" << std::endl;
}

const char* temp_c_str(std::string&& s) {
  static const char empty[] = "";
  if (s.empty()) return empty;
  std::lock_guard<std::mutex> lock(g_tempStringLock);
  static TempStringRing ring;
  const size_t slot = ring.next < kTempStringSlots ? ring.next : 0;
  ring.next = slot + 1;
  ring.slots[slot] = std::move(s);
  s.clear();
  return ring.slots[slot].c_str();
}

}  // namespace kestrin
