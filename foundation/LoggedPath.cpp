/*
 * Prepares paths for log lines and checks printf formats against the arguments meant for them.
 * Matches walks the format once, taking arguments from left to right, and the LogPrintf template
 * hands them to the variadic call only when it answers true.
 */
#include "foundation/LoggedPath.h"

#include "platform/win32/Files.h"

LoggedPath::LoggedPath(std::string_view path) : shown_(win32::ShownPath(path)) {}

LoggedPath::LoggedPath(const char* path, const char* ifNull)
    : LoggedPath(path ? std::string_view(path) : std::string_view()) {
  if (!path) shown_ = ifNull ? ifNull : "";
}

namespace log_format {

namespace {
bool IsIn(char c, std::string_view set) { return c != '\0' && set.find(c) != std::string_view::npos; }
}  // namespace

bool Matches(std::string_view format, const Argument* args, size_t count) {
  size_t next = 0;
  // The next argument, when there is one and it is of this kind (an integer of this size).
  auto take = [&](Kind kind, size_t size) {
    if (next >= count) return false;
    const Argument& a = args[next++];
    // "%p" also accepts text, which is passed as a char pointer.
    if (kind == Kind::kPointer) return a.kind == Kind::kPointer || a.kind == Kind::kText;
    return a.kind == kind && (kind != Kind::kInteger || a.size == size);
  };
  auto at = [&](size_t i) { return i < format.size() ? format[i] : '\0'; };
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    // Stepping onto the second "%" lets the loop's own step pass it; a lone "%" at the end reads
    // as '\0' and is refused below.
    if (at(++i) == '%') continue;
    while (IsIn(at(i), "-+ #0")) ++i;
    // A "*" takes its own int ahead of the value, so "%*d" needs two integers.
    if (at(i) == '*' && !take(Kind::kInteger, sizeof(int))) return false;
    if (at(i) == '*') ++i;
    while (IsIn(at(i), "0123456789")) ++i;
    if (at(i) == '.') {
      ++i;
      if (at(i) == '*' && !take(Kind::kInteger, sizeof(int))) return false;
      if (at(i) == '*') ++i;
      while (IsIn(at(i), "0123456789")) ++i;
    }
    // Short integers widen to int in a variadic call, so "h" and "hh" keep this size. Any length
    // prefix rules out text, characters, floats and pointers: "%ls" is refused.
    size_t size = sizeof(int);
    bool sized = true;
    if (at(i) == 'h') {
      i += at(i + 1) == 'h' ? 2 : 1;
    } else if (at(i) == 'l') {
      size = at(i + 1) == 'l' ? sizeof(long long) : sizeof(long);
      i += at(i + 1) == 'l' ? 2 : 1;
    } else if (at(i) == 'z' || at(i) == 't' || at(i) == 'j') {
      size = at(i) == 'j' ? sizeof(long long) : sizeof(size_t);
      ++i;
    } else {
      sized = false;
    }
    const char conversion = at(i);
    bool fits = false;
    if (IsIn(conversion, "diouxX"))
      fits = take(Kind::kInteger, size);
    else if (conversion == 'c' && !sized)
      fits = take(Kind::kInteger, sizeof(int));
    else if (IsIn(conversion, "fFeEgGaA") && !sized)
      fits = take(Kind::kFloat, 0);
    else if (conversion == 's' && !sized)
      fits = take(Kind::kText, 0);
    else if (conversion == 'p' && !sized)
      fits = take(Kind::kPointer, 0);
    if (!fits) return false;
  }
  return next == count;
}

}  // namespace log_format
