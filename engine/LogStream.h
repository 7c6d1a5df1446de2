#pragma once
// The engine's log stream: characters collect in a buffer and reach the log
// file as one append when the stream is flushed. A message is written as one
// `log_line`, which ends it with "\r" and std::endl, so that it lands whole
// with "\r\n".

#include <ostream>
#include <string>

namespace kestrin {

/// The program-wide log stream, built on first use.
std::ostream& log();

/// One message of the log stream: what is written to it goes to the stream,
/// and the line is ended (and flushed) when the object goes, for a
/// temporary at the end of the statement that wrote it.
class log_line_t {
 public:
  log_line_t() = default;
  log_line_t(log_line_t&& other) noexcept : open_(other.open_) { other.open_ = false; }
  log_line_t& operator=(log_line_t&&) = delete;
  ~log_line_t();

  template <class T>
  log_line_t& operator<<(const T& value) {
    log() << value;
    return *this;
  }

 private:
  bool open_ = true;
};

/// Starts a message: `log_line() << "error: " << what;` lands as one line.
inline log_line_t log_line() { return {}; }

/// Keeps a string alive in a ring of 32 slots and returns its text; it stays
/// valid until 32 further non-empty strings have been kept.
const char* temp_c_str(std::string&& s);

}  // namespace kestrin
