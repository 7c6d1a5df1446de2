#pragma once
// Where a line of text may break: Unicode's line breaking rules with Japanese
// typesetting's strict ones, as ICU knows them. The information page lays its
// lines out by these pieces.

#include <functional>
#include <string>

namespace fonts {

/// Splits UTF-8 text into the pieces a line may break between, in order: each word (the characters from
/// one break opportunity to the next, spaces left out) and each space character (space, tab, line feed,
/// carriage return, form feed) on its own. No line starts with "、", "。", "」", a small kana or "ー", and
/// none ends with "「". False, with nothing given, when the library has no rules for it. Safe from any
/// thread.
bool SplitAtLineBreaks(const char* utf8, const std::function<void(const std::string&)>& onWord,
                       const std::function<void(const std::string&)>& onSpace);

}  // namespace fonts
