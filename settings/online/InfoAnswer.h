#pragma once
// The information server's plain-text answer: a first line with a status
// number and a text for the player, then lines of key "=" value. The answer
// lives in its caller's buffer; parsing cuts it into NUL-ended texts in place.

#include <array>
#include <cstddef>
#include <string_view>

namespace online {

/// The size of an answer buffer: at most one byte less of answer, then a NUL.
inline constexpr size_t kInfoAnswerSize = 4096;
/// The most key and value pairs read from one answer.
inline constexpr int kInfoAnswerPairs = 128;
/// The status of a request that was done (login accepted, screenshot stored).
inline constexpr int kInfoStatusDone = 100;
/// The status of an answer without any word.
inline constexpr int kInfoStatusNone = -1;

/// One key and its value, both inside the parsed answer buffer.
struct InfoAnswerPair {
  const char* key = nullptr;
  const char* value = nullptr;
};
/// The pair table an answer is parsed into; the count filled is returned beside it.
using InfoAnswerPairs = std::array<InfoAnswerPair, kInfoAnswerPairs>;

/// Copies at most kInfoAnswerSize - 1 bytes of an answer into a buffer of
/// kInfoAnswerSize bytes and ends it with a NUL; returns the bytes kept.
size_t StoreInfoAnswer(std::string_view bytes, char* answer);

/// Parses a NUL-ended answer in its buffer of kInfoAnswerSize bytes and
/// returns its status: the leading digits of its first word (0 without
/// digits), or kInfoStatusNone when it holds no word. text (when given)
/// points to the rest of the first line; when pairs and count are given,
/// pairs receives the following key=value lines in order and count their
/// number. Every text points into the buffer.
int ParseInfoAnswer(char* answer, const char** text, InfoAnswerPairs* pairs, int* count);

}  // namespace online
