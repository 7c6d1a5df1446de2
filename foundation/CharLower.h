#pragma once
// Lower-casing of program text (code page 932) as name look-ups need it.

#include <string>
#include <string_view>

/// The text with the letters A-Z made a-z and the double-byte capitals
/// (full-width Latin, Greek, Cyrillic) made small; a double-byte character
/// is mapped whole, so a trail byte alone is never changed.
std::string LowerMultiByte(std::string_view text);
/// The same, in place.
void LowerMultiByteInPlace(std::string& text);
/// True when the two texts are equal with the letters A-Z and a-z taken as one.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);
