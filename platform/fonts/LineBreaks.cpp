#include "platform/fonts/LineBreaks.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

namespace fonts {

namespace {

// One breaker a thread, made on first use (a breaker holds the text it walks); null when the library has
// no rules for it.
icu::BreakIterator* LineBreaker() {
  thread_local std::unique_ptr<icu::BreakIterator> breaker;
  thread_local bool failed = false;
  if (!breaker && !failed) {
    UErrorCode status = U_ZERO_ERROR;
    // Japanese typesetting's strict rules: no small kana or prolonged sound mark starts a line either.
    breaker.reset(icu::BreakIterator::createLineInstance(icu::Locale("ja@lb=strict"), status));
    if (U_FAILURE(status)) breaker.reset();
    failed = !breaker;
  }
  return breaker.get();
}

bool IsSpace(UChar32 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

bool SplitAtLineBreaks(const char* utf8, const std::function<void(const std::string&)>& onWord,
                       const std::function<void(const std::string&)>& onSpace) {
  icu::BreakIterator* lines = LineBreaker();
  if (!lines) return false;
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(utf8 ? utf8 : "");
  lines->setText(unicode);
  // Between two break opportunities lie one word and the spaces after it; each space is given on its own.
  std::string word, space;
  const auto flush = [&] {
    if (!word.empty()) onWord(word);
    word.clear();
  };
  int32_t start = lines->first();
  for (int32_t end = lines->next(); end != icu::BreakIterator::DONE; start = end, end = lines->next()) {
    for (int32_t at = start; at < end;) {
      const UChar32 c = unicode.char32At(at);
      const int32_t next = unicode.moveIndex32(at, 1);
      if (IsSpace(c)) {
        flush();
        space.clear();
        unicode.tempSubString(at, next - at).toUTF8String(space);
        onSpace(space);
      } else {
        unicode.tempSubString(at, next - at).toUTF8String(word);
      }
      at = next;
    }
    flush();
  }
  // The breaker is left on an empty text: it holds no pointer into this call's string.
  lines->setText(icu::UnicodeString());
  return true;
}

}  // namespace fonts
