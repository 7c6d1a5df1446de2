#pragma once
// The record of the recording stand-in: every call of an operation that no
// subsystem serves yet, with its converted arguments as short texts, and the
// answers a test (or nobody) set per function.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "script_api/ScriptApiTypes.h"

/// One recorded call: the Lua name and the arguments as the operation got them.
struct ScriptCall {
  std::string function;
  std::vector<std::string> args;
};

/// The answer a stand-in gives for one function.
struct ScriptAnswer {
  double number = 0.0;
  bool boolean = false;
  std::optional<std::string> text;  ///< absent: "" for a text, nil where nil is allowed
  USERICONINF icon{};
};

/// Calls kept; older ones are dropped so a long run cannot grow the record.
inline constexpr size_t kMaxRecordedCalls = 4096;

/// "i:-2" for an integer, "u:4294967295", "f:" and "d:" with every digit, "b:true", "s:text", "nil".
std::string RecordArg(int32_t value);
std::string RecordArg(uint32_t value);
std::string RecordArg(float value);
std::string RecordArg(double value);
std::string RecordArg(bool value);
std::string RecordArg(const char* value);

class ScriptCallRecord {
 public:
  std::deque<ScriptCall> calls;
  std::map<std::string, ScriptAnswer> answers;

 protected:
  void Record(const char* function, std::vector<std::string> args);
  int32_t AnswerInt(const char* function) const;
  float AnswerFloat(const char* function) const;
  double AnswerDouble(const char* function) const;
  bool AnswerBool(const char* function) const;
  std::string AnswerText(const char* function) const;
  std::optional<std::string> AnswerMaybeText(const char* function) const;
  USERICONINF AnswerIconInfo(const char* function) const;

 private:
  const ScriptAnswer& Answer(const char* function) const;
  /// Functions already reported as not built (logged once each).
  std::set<std::string> reported_;
};
