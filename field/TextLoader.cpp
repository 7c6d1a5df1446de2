/*
 * Cuts a keyword text into tokens in place and feeds them to the grammar a derived class supplies
 * as Parse. ParseMemory keeps two equal-sized copies: tokenizing writes zero bytes into one, while
 * the other keeps its line breaks, so an offset into the first finds comment ends and line numbers
 * in the second. Tokens point into the working copy, which is released when ParseMemory returns,
 * so a grammar must copy what it keeps.
 */
#include "field/TextLoader.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/CharLower.h"
#include "foundation/FileLoad.h"
#include "foundation/Log.h"

namespace {

// Material words 0-45, then environment words 46-73.
const char* const kKeywords[kExtendKeywordCount] = {
    "@texture", "@material", "@blend", "none", "copy", "alpha", "add", "sub", "anti", "alpha2", "alpha3", "mask",
    "copym", "copya", "multi", "@layer", "@zenable", "true", "false", "usew", "@cull", "cw", "ccw", "cw_ccw",
    "ccw_cw", "@poket", "@clip", "@trans", "@water", "@reflect", "@reflect_caster", "@bump", "@bumpmap",
    "@cubemap", "@normalmap", "@multi", "@scroll", "@anime", "@caster", "@receiver", "@zbias", "@trace",
    "@effect_only", "@normal_light", "@fog_disable", "@light_disable",
    "@title", "@bg_image", "@bg_color", "@bg_form", "flat", "pipe", "sphere", "landscape", "@sky", "@camera",
    "@camera_pos", "@camera_axis", "@camera_angle", "@camera_zoom", "@camera_speed", "@camera_offset",
    "@perspective", "@light", "@light_diffuse", "@light_specular", "@light_ambient", "@light_dir", "@ambient",
    "@specular", "@fog", "@shadow", "@shadowmap", "@glare"};

// strchr also matches the closing zero of the separator string, so without the test for 0 the
// skipping loop in TextTokenize would run past the end of the text.
bool IsSeparator(char c, const char* separators) { return c != 0 && std::strchr(separators, c) != nullptr; }

// Length of the line break at i (0 when none): "\r\n" counts as one.
size_t LineBreakAt(const std::vector<char>& text, size_t i, size_t end) {
  if (i >= end) return 0;
  if (text[i] == '\r') return (i + 1 < end && text[i + 1] == '\n') ? 2 : 1;
  return text[i] == '\n' ? 1 : 0;
}

}  // namespace

// The index is the word's position in kKeywords, so reordering or inserting words changes what
// callers receive: "none" gives 3 and "@title" gives 46. A null or unknown word gives the count,
// one past the last valid index.
int FindExtendKeyword(const char* word) {
  if (!word) return kExtendKeywordCount;
  for (int i = 0; i < kExtendKeywordCount; ++i) {
    if (EqualIgnoringAsciiCase(word, kKeywords[i])) return i;
  }
  return kExtendKeywordCount;
}

char* TextTokenize(char* text, const char* separators, char** cursor) {
  char* p = text ? text : *cursor;
  *cursor = p;
  if (!p || *p == 0) {
    *cursor = nullptr;
    return nullptr;
  }
  // Separators are single bytes that never occur as trail bytes in code
  // page 932, so stepping byte by byte is stepping by character here.
  while (IsSeparator(*p, separators)) ++p;
  if (*p == 0) {
    *cursor = nullptr;
    return nullptr;
  }
  char* token;
  char* end;
  // Separators between quotes stay in the token and the quotes do not: "a b",c gives a b and then
  // c. An empty pair of quotes gives an empty token, not null.
  if (*p == '"') {
    token = p + 1;
    end = std::strchr(token, '"');
    // An unclosed quote takes the rest of the text.
    if (!end) end = token + std::strlen(token);
  } else {
    token = p;
    end = p;
    while (*end != 0 && !IsSeparator(*end, separators)) ++end;
  }
  // The byte after the token, a separator or the closing quote, becomes its terminator. At the end
  // of the text the cursor stays on the final zero, so the next call returns null.
  if (*end != 0) {
    *end = 0;
    *cursor = end + 1;
  } else {
    *cursor = end;
  }
  return token;
}

int32_t TextToInteger(const char* token) { return static_cast<int32_t>(std::strtol(token, nullptr, 10)); }
float TextToNumber(const char* token) { return static_cast<float>(std::strtod(token, nullptr)); }

CTextLoader::~CTextLoader() = default;

void CTextLoader::PrintError(const char* text) { LogPrintf("%s", text); }
const char* CTextLoader::GetSeparators() const { return ", \t\r\n"; }
bool CTextLoader::IsComment(const char* token) const { return token[0] == '/' && token[1] == '/'; }
bool CTextLoader::IsKeyword(const char* token) const { return token[0] == '@'; }
// Only the first character is tested, so "12x" passes and converts to 12, and a lone "-" passes
// and converts to 0.
bool CTextLoader::IsInteger(const char* token) const {
  return (token[0] >= '0' && token[0] <= '9') || token[0] == '+' || token[0] == '-';
}
bool CTextLoader::IsNumber(const char* token) const { return IsInteger(token) || token[0] == '.'; }

bool CTextLoader::Load(const char* fileName) {
  uint32_t size = 0;
  FileBuffer buffer = LoadFile(fileName, &size);
  if (!buffer || size == 0) return false;
  path_ = fileName;
  return ParseMemory(buffer.data(), size);
}

bool CTextLoader::ParseMemory(const uint8_t* data, size_t size) {
  // The two spare zero bytes end the text for the tokenizer; LineEndAfter and CurrentLine subtract
  // the same 2 to get the real length.
  work_.assign(size + 2, 0);
  intact_.assign(size + 2, 0);
  if (size) {
    std::memcpy(work_.data(), data, size);
    std::memcpy(intact_.data(), data, size);
  }
  pushBack_ = 0;
  cursor_ = nullptr;
  current_ = TextTokenize(work_.data(), GetSeparators(), &cursor_);
  SkipComments();
  const bool result = Parse(current_);
  work_.clear();
  work_.shrink_to_fit();
  current_ = nullptr;
  cursor_ = nullptr;
  return result;
}

const char* CTextLoader::NextToken() {
  if (pushBack_) {
    pushBack_ = 0;
    return current_;
  }
  current_ = TextTokenize(nullptr, GetSeparators(), &cursor_);
  return SkipComments();
}

size_t CTextLoader::LineEndAfter(size_t offset, bool* found) const {
  const size_t end = intact_.size() - 2;
  for (size_t i = offset; i < end; ++i) {
    if (size_t n = LineBreakAt(intact_, i, end)) {
      *found = true;
      return i + n;
    }
  }
  *found = false;
  return end;
}

const char* CTextLoader::SkipComments() {
  // A loop, since the line after a comment may open with another one. Tokenizing restarts at the
  // next line's first byte, because the cursor still stands inside the comment's own words.
  while (current_ && IsComment(current_)) {
    const size_t offset = static_cast<size_t>(current_ - work_.data());
    bool found = false;
    const size_t next = LineEndAfter(offset, &found);
    if (!found) {
      cursor_ = nullptr;
      current_ = nullptr;
      break;
    }
    current_ = TextTokenize(work_.data() + next, GetSeparators(), &cursor_);
  }
  return current_;
}

int CTextLoader::CurrentLine() const {
  if (intact_.size() < 2) return 1;
  const size_t end = intact_.size() - 2;
  const size_t limit = current_ ? static_cast<size_t>(current_ - work_.data()) : end;
  int line = 1;
  for (size_t i = 0; i < end && i < limit;) {
    if (size_t n = LineBreakAt(intact_, i, end)) {
      // A break counts when it ends a line before the token's line.
      if (i + n > limit && current_) break;
      ++line;
      i += n;
    } else {
      ++i;
    }
  }
  return line;
}

void CTextLoader::Error(const char* format, ...) {
  char line[8192];
  int n = std::snprintf(line, sizeof line, "%s: error: file(%s): line(%d): ", name_.c_str(), path_.c_str(),
                        CurrentLine());
  // snprintf returns the length it wanted to write, which a long path can push beyond the buffer;
  // the clamp keeps line + n inside it with room for the terminator.
  if (n < 0) n = 0;
  if (n > static_cast<int>(sizeof line) - 1) n = sizeof line - 1;
  char message[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::snprintf(line + n, sizeof line - n, "%s", message);
  PrintError(line);
}

bool CTextLoader::ReadInteger(int32_t* out) {
  const char* t = NextToken();
  if (!t || !IsInteger(t)) return false;
  *out = TextToInteger(t);
  return true;
}

bool CTextLoader::ReadNumber(float* out) {
  const char* t = NextToken();
  if (!t || !IsNumber(t)) return false;
  *out = TextToNumber(t);
  return true;
}

bool CTextLoader::ReadName(std::string* out) {
  const char* t = NextToken();
  if (!t || IsKeyword(t)) return false;
  *out = t;
  return true;
}

int CTextLoader::ReadOptionalInteger(int32_t* out) {
  const char* t = NextToken();
  if (!t) return 0;
  // The keyword opens the next statement, so it is pushed back for the grammar's following
  // NextToken. A token of the wrong kind stays consumed and current.
  if (IsKeyword(t)) {
    PushBack();
    return 0;
  }
  if (!IsInteger(t)) return -1;
  *out = TextToInteger(t);
  return 1;
}

int CTextLoader::ReadOptionalNumber(float* out) {
  const char* t = NextToken();
  if (!t) return 0;
  if (IsKeyword(t)) {
    PushBack();
    return 0;
  }
  if (!IsNumber(t)) return -1;
  *out = TextToNumber(t);
  return 1;
}
