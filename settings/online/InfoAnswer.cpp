#include "settings/online/InfoAnswer.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace online {

namespace {

bool IsInfoLineBreak(char c) { return c == '\r' || c == '\n'; }

// The value of the leading decimal digits, held at INT_MAX when it would overflow.
int InfoStatusDigits(const char* word, size_t length) {
  int status = 0;
  for (size_t i = 0; i < length && word[i] >= '0' && word[i] <= '9'; ++i) {
    int digit = word[i] - '0';
    status = status > (INT_MAX - digit) / 10 ? INT_MAX : status * 10 + digit;
  }
  return status;
}

}  // namespace

size_t StoreInfoAnswer(std::string_view bytes, char* answer) {
  size_t kept = std::min(bytes.size(), kInfoAnswerSize - 1);
  if (kept) std::memcpy(answer, bytes.data(), kept);
  answer[kept] = '\0';
  return kept;
}

int ParseInfoAnswer(char* answer, const char** text, InfoAnswerPairs* pairs, int* count) {
  // Never past the buffer, whatever it holds.
  const size_t end = strnlen(answer, kInfoAnswerSize - 1);
  answer[end] = '\0';
  if (text) *text = answer + end;
  if (count) *count = 0;

  size_t i = 0;
  while (i < end && answer[i] == ' ') ++i;
  if (std::all_of(answer + i, answer + end, IsInfoLineBreak)) return kInfoStatusNone;

  // The status word ends at a blank or at the end of the first line.
  const size_t wordStart = i;
  while (i < end && answer[i] != ' ' && !IsInfoLineBreak(answer[i])) ++i;
  const int status = InfoStatusDigits(answer + wordStart, i - wordStart);
  const char separator = answer[i];
  if (i < end) answer[i++] = '\0';

  // The text is the rest of the first line only: a line break right after
  // the blank leaves it empty rather than taking the first pair's line.
  if (separator == ' ') {
    const size_t textStart = i;
    while (i < end && !IsInfoLineBreak(answer[i])) ++i;
    if (text) *text = answer + textStart;
    if (i < end) answer[i++] = '\0';
  }

  if (!pairs || !count) return status;
  while (*count < kInfoAnswerPairs) {
    while (i < end && IsInfoLineBreak(answer[i])) ++i;
    if (i >= end) break;
    const size_t keyStart = i;
    while (i < end && answer[i] != '=' && !IsInfoLineBreak(answer[i])) ++i;
    // A line without "=" carries no pair: it is passed over.
    if (i >= end || answer[i] != '=') continue;
    answer[i++] = '\0';
    const size_t valueStart = i;
    while (i < end && !IsInfoLineBreak(answer[i])) ++i;
    if (i < end) answer[i++] = '\0';
    (*pairs)[(*count)++] = {answer + keyStart, answer + valueStart};
  }
  return status;
}

}  // namespace online
