#pragma once
// Paths in log lines. Every line shows a program path as this system writes it ("/" between folders),
// while the texts around it keep their own "\" (script escapes, messages): a log call takes the path as
// a `LoggedPath` argument and the log writes its shown form, so no line has to remember the rule.

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/Log.h"

/// A program path as a log line shows it: as this system writes it (`win32::ShownPath`).
class LoggedPath {
 public:
  explicit LoggedPath(std::string_view path);
  explicit LoggedPath(const std::string& path) : LoggedPath(std::string_view(path)) {}
  /// A null path shows `ifNull`, as it stands.
  explicit LoggedPath(const char* path, const char* ifNull = "");

  /// The shown path, for a message composed before it reaches the log.
  const std::string& Shown() const { return shown_; }
  const char* c_str() const { return shown_.c_str(); }

 private:
  std::string shown_;
};

namespace log_format {

/// What a printf conversion is given, judged by the argument's type.
enum class Kind { kText, kInteger, kFloat, kPointer, kOther };

struct Argument {
  Kind kind;
  size_t size;  ///< an integer's bytes as it passes through "..."
};

template <class T>
constexpr Argument ArgumentOf() {
  using U = std::remove_cvref_t<std::decay_t<T>>;
  if constexpr (std::is_same_v<U, LoggedPath> || std::is_same_v<U, const char*> || std::is_same_v<U, char*>)
    return {Kind::kText, 0};
  else if constexpr (std::is_integral_v<U> || (std::is_enum_v<U> && std::is_convertible_v<U, int>))
    return {Kind::kInteger, sizeof(U) < sizeof(int) ? sizeof(int) : sizeof(U)};
  else if constexpr (std::is_same_v<U, float> || std::is_same_v<U, double>)
    return {Kind::kFloat, 0};
  else if constexpr (std::is_pointer_v<U>)
    return {Kind::kPointer, 0};
  else
    return {Kind::kOther, 0};
}

/// True when every conversion of a printf format has an argument of its kind and none is left over.
bool Matches(std::string_view format, const Argument* args, size_t count);

template <class T>
auto Passed(const T& value) {
  if constexpr (std::is_same_v<T, LoggedPath>)
    return value.c_str();
  else if constexpr (std::is_array_v<T>)
    return static_cast<const std::remove_extent_t<T>*>(value);
  else
    return value;
}

}  // namespace log_format

/// `LogPrintf` for a line that shows a path. A format that does not fit its arguments is logged as it
/// stands, its arguments left out, so a faulty line shows itself and reads nothing it was not given.
template <size_t N, class... Args>
  requires(std::is_same_v<Args, LoggedPath> || ...)
void LogPrintf(const char (&format)[N], const Args&... args) {
  static constexpr log_format::Argument kArgs[] = {log_format::ArgumentOf<Args>()...};
  if (log_format::Matches(format, kArgs, sizeof...(Args)))
    LogPrintf(static_cast<const char*>(format), log_format::Passed(args)...);
  else
    LogPrintf("%s", static_cast<const char*>(format));
}
