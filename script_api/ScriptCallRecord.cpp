/*
 * Writes calls down as tagged texts in a bounded queue and looks up the answers prepared for them.
 * Record changes the queue and the set of reported names, while the answer functions only read the
 * map. An answer therefore has to be in place before the call that needs it.
 */
#include "script_api/ScriptCallRecord.h"

#include <cmath>
#include <cstdio>

#include "foundation/Log.h"

namespace {

// The first two characters of the format must be the type tag, since NaN reuses them: "f:%.9g"
// gives "f:nan".
std::string Format(const char* format, double value) {
  // NaN's sign is no part of its meaning here.
  if (std::isnan(value)) return std::string(format, 2) + "nan";
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string RecordArg(int32_t value) { return "i:" + std::to_string(value); }
std::string RecordArg(uint32_t value) { return "u:" + std::to_string(value); }
// Nine digits are enough to restore any float, as seventeen are for a double; 0.1f becomes
// "f:0.100000001".
std::string RecordArg(float value) { return Format("f:%.9g", value); }
std::string RecordArg(double value) { return Format("d:%.17g", value); }
std::string RecordArg(bool value) { return value ? "b:true" : "b:false"; }
std::string RecordArg(const char* value) { return value ? std::string("s:") + value : std::string("nil"); }

void ScriptCallRecord::Record(const char* function, std::vector<std::string> args) {
  // One line per function, the first time: a script reaching a silent stand-in shows in the log.
  if (reported_.insert(function).second) LogPrintf("script function %s is not built yet", function);
  // Dropping before adding keeps the limit: call 4097 pushes out the first. The reported names
  // stay, so a dropped function is not logged again.
  if (calls.size() >= kMaxRecordedCalls) calls.pop_front();
  calls.push_back({function, std::move(args)});
}

const ScriptAnswer& ScriptCallRecord::Answer(const char* function) const {
  // Static, because the function returns a reference that must outlive it.
  static const ScriptAnswer neutral;
  auto found = answers.find(function);
  return found == answers.end() ? neutral : found->second;
}

int32_t ScriptCallRecord::AnswerInt(const char* function) const {
  return ToScriptInt(Answer(function).number);
}
float ScriptCallRecord::AnswerFloat(const char* function) const {
  return ToScriptFloat(Answer(function).number);
}
double ScriptCallRecord::AnswerDouble(const char* function) const { return Answer(function).number; }
bool ScriptCallRecord::AnswerBool(const char* function) const { return Answer(function).boolean; }
std::string ScriptCallRecord::AnswerText(const char* function) const {
  return Answer(function).text.value_or("");
}
std::optional<std::string> ScriptCallRecord::AnswerMaybeText(const char* function) const {
  return Answer(function).text;
}
USERICONINF ScriptCallRecord::AnswerIconInfo(const char* function) const { return Answer(function).icon; }
