#pragma once
// The engine's log stream: characters collect in a buffer and reach the log
// file as one append when the stream is flushed. Writers end each message
// with "\r" and std::endl, so a line lands whole with "\r\n".

#include <ostream>
#include <string>

namespace kestrin {

/// The program-wide log stream, built on first use.
std::ostream& log();

/// Keeps a string alive in a ring of 32 slots and returns its text; it stays
/// valid until 32 further non-empty strings have been kept.
const char* temp_c_str(std::string&& s);

}  // namespace kestrin
