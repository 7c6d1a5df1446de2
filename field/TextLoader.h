#pragma once
// The tokenizing reader under the field's keyword texts (material and
// environment texts): tokens cut by separators, quoted tokens, "//" comments
// to the end of the line, one token of push-back, line-numbered error lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// Number of words in the shared keyword table.
inline constexpr int kExtendKeywordCount = 74;
/// The index of a word in the shared keyword table (case-insensitive), or 74.
int FindExtendKeyword(const char* word);

/// strtok-like tokenizing over a modifiable zero-ended buffer: a non-null
/// text starts, null continues at *cursor. A token that opens with a double
/// quote runs to the next one (or, unclosed, to the end of the text).
char* TextTokenize(char* text, const char* separators, char** cursor);

class CTextLoader {
 public:
  virtual void PrintError(const char* text);
  virtual const char* GetSeparators() const;
  virtual bool IsComment(const char* token) const;
  virtual bool IsKeyword(const char* token) const;
  virtual bool IsInteger(const char* token) const;
  virtual bool IsNumber(const char* token) const;
  virtual bool Parse(const char* first) = 0;
  virtual ~CTextLoader();
  /// Reads the file whole and parses it; false when missing, empty or bad.
  virtual bool Load(const char* fileName);

  /// Parses the bytes of a text (outside data: any bytes are safe).
  bool ParseMemory(const uint8_t* data, size_t size);
  /// The next token (the current one again after a push-back), null at the end.
  const char* NextToken();
  /// Makes the next `NextToken` return the current token again.
  void PushBack() { pushBack_ = 1; }
  /// Logs "<name>: error: file(<path>): line(<n>): " and the formatted message.
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  /// The current token, or "null" when the text has ended (for messages).
  const char* CurrentOrNull() const { return current_ ? current_ : "null"; }
  /// The line of the current token (the last line when the text has ended).
  int CurrentLine() const;

  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }

 protected:
  explicit CTextLoader(std::string name) : name_(std::move(name)) {}

  // Argument readers shared by the grammars; the current token is the one that failed.
  /// A required integer (IsInteger, atoi).
  bool ReadInteger(int32_t* out);
  /// A required number (IsNumber, atof).
  bool ReadNumber(float* out);
  /// A required name (any token that is not a keyword).
  bool ReadName(std::string* out);
  /// Optional arguments: 1 read, 0 absent (end of text, or a keyword which is pushed back), −1 wrong kind.
  int ReadOptionalInteger(int32_t* out);
  int ReadOptionalNumber(float* out);

 private:
  const char* SkipComments();
  size_t LineEndAfter(size_t offset, bool* found) const;

  std::string name_;
  std::string path_ = "*";
  std::vector<char> intact_;
  std::vector<char> work_;
  char* current_ = nullptr;
  char* cursor_ = nullptr;
  int pushBack_ = 0;
};

/// atoi and atof of a token (conversion stops at the first character that does not fit).
int32_t TextToInteger(const char* token);
float TextToNumber(const char* token);
