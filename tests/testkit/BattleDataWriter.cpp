/*
 * Builds the byte strings that tests use as battle data, from a short text form or from plain
 * field values. The text form is read in one pass by a recursive reader that feeds a tagged value
 * writer as it goes, so nothing is kept as a tree. Most fixed records start as a list of 32-bit
 * words laid out by one shared helper, and names are then written over the zero padding. The
 * builders share no state and can be called in any order; only the last function touches the disk.
 */
#include "tests/testkit/BattleDataWriter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "tests/testkit/Sandbox.h"
#include "tests/testkit/TaggedValueWriter.h"

namespace testkit {

namespace {

// Reads by a single cursor, at_, which each successful step leaves just past what it took. Text
// and writer are held by reference, so both must outlive the reader.
class TextReader {
 public:
  TextReader(const std::string& text, TaggedValueWriter& out) : text_(text), out_(out) {}

  // Picks the kind of value by its first character and recurses through List for nested ones.
  // Whatever matches nothing else goes to Number, which fails if it finds no number characters.
  void Value() {
    Skip();
    if (at_ >= text_.size()) Fail("value expected");
    char c = text_[at_];
    if (c == '[') {
      ++at_;
      out_.BeginArray();
      List(']', false);
      out_.End();
    } else if (c == '{') {
      ++at_;
      out_.BeginObject();
      List('}', true);
      out_.End();
    } else if (c == '"') {
      out_.String(Text());
    } else if (Word("true")) {
      out_.Bool(true);
    } else if (Word("false")) {
      out_.Bool(false);
    } else if (Word("null")) {
      out_.Null();
    } else {
      Number();
    }
  }

  void Finish() {
    Skip();
    if (at_ != text_.size()) Fail("trailing text");
  }

 private:
  // The caller has already taken the opening bracket. An empty list is accepted only here, before
  // the loop, so in [1,] the comma leads to another Value, which fails at the bracket.
  void List(char close, bool object) {
    Skip();
    if (at_ < text_.size() && text_[at_] == close) {
      ++at_;
      return;
    }
    for (;;) {
      if (object) {
        Skip();
        out_.Key(Text());
        Skip();
        Expect(':');
      }
      Value();
      Skip();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      Expect(close);
      return;
    }
  }

  // There are no escapes: a backslash is kept as an ordinary character and the next quote ends the
  // text.
  std::string Text() {
    Expect('"');
    std::string s;
    while (at_ < text_.size() && text_[at_] != '"') s += text_[at_++];
    Expect('"');
    return s;
  }

  void Number() {
    size_t start = at_;
    while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '-' ||
                                  text_[at_] == '+' || text_[at_] == '.'))
      ++at_;
    std::string n = text_.substr(start, at_ - start);
    if (n.empty()) Fail("number expected");
    // In hex, f and e are digits, so 0x1f must skip the two real-number branches and becomes the
    // integer 31.
    bool hex = n.find("0x") != std::string::npos;
    // The suffix decides the written type: 5u is unsigned, 1.5f a 32-bit real, 1e3 a double and 5
    // a signed integer. The n among the searched letters lets nan through as a double.
    if (n.back() == 'u') {
      out_.Uint(std::stoull(n.substr(0, n.size() - 1), nullptr, 0));
    } else if (!hex && n.back() == 'f') {
      out_.Float(std::stof(n.substr(0, n.size() - 1)));
    } else if (!hex && n.find_first_of(".eEn") != std::string::npos) {
      out_.Double(std::stod(n));
    } else {
      out_.Int(std::stoll(n, nullptr, 0));
    }
  }

  // Moves the cursor only on a match, so the caller can try one word after another.
  bool Word(const char* w) {
    size_t n = std::strlen(w);
    if (text_.compare(at_, n, w) != 0) return false;
    at_ += n;
    return true;
  }
  void Skip() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  void Expect(char c) {
    if (at_ >= text_.size() || text_[at_] != c) Fail(std::string("'") + c + "' expected");
    ++at_;
  }
  [[noreturn]] void Fail(const std::string& what) {
    throw std::invalid_argument("TaggedFromText: " + what + " at " + std::to_string(at_) + " in " + text_);
  }

  const std::string& text_;
  TaggedValueWriter& out_;
  size_t at_ = 0;
};

}  // namespace

// Takes exactly one value; Finish rejects anything but white space after it.
std::string TaggedFromText(const std::string& text) {
  TaggedValueWriter w(false, true);
  TextReader r(text, w);
  r.Value();
  r.Finish();
  return w.Build();
}

// The size is a minimum: more words than fit make the record longer, never cut. The word
// 0x01020304 is stored as 04 03 02 01.
std::string WordRecord(const std::vector<uint32_t>& words, size_t size) {
  std::string s(std::max(size, words.size() * 4), '\0');
  for (size_t i = 0; i < words.size(); ++i)
    for (int b = 0; b < 4; ++b) s[i * 4 + b] = static_cast<char>((words[i] >> (8 * b)) & 0xff);
  return s;
}

// Copies the bits instead of converting the number: 1.0f gives 0x3f800000.
uint32_t FloatWord(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::string RaceRecord(int32_t race, int32_t variant, int32_t level, uint32_t tag) {
  return WordRecord(
      {static_cast<uint32_t>(race), static_cast<uint32_t>(variant), static_cast<uint32_t>(level), tag}, 88);
}

std::string UnitRecord(int32_t race, int32_t variant, uint32_t tag) {
  return WordRecord({static_cast<uint32_t>(race), static_cast<uint32_t>(variant), tag}, 236);
}

EffectRecordFields::EffectRecordFields() { hits.fill(std::nanf("")); }

// Twelve words, eight hits from offset 48 and a closing zero word make 21 words, or 84 bytes. A
// smaller size therefore has no effect.
std::string EffectRecord(const EffectRecordFields& f, size_t size) {
  std::vector<uint32_t> w{static_cast<uint32_t>(f.number),
                          static_cast<uint32_t>(f.variant),
                          static_cast<uint32_t>(f.sourceMode),
                          static_cast<uint32_t>(f.sourceArg),
                          static_cast<uint32_t>(f.targetMode),
                          static_cast<uint32_t>(f.targetArg),
                          FloatWord(f.scale),
                          FloatWord(f.scale),
                          FloatWord(std::nanf("")),
                          FloatWord(std::nanf("")),
                          FloatWord(f.time),
                          FloatWord(f.delay)};
  for (float h : f.hits) w.push_back(FloatWord(h));
  w.push_back(0);
  return WordRecord(w, size);
}

std::string ConfigFile(const std::vector<float>& values) {
  std::vector<uint32_t> words;
  for (float v : values) words.push_back(FloatWord(v));
  // Size 0 adds no padding, so the file is four bytes per value.
  return WordRecord(words, 0);
}

std::vector<float> ConfigValues() {
  std::vector<float> v(125, 0.0f);
  for (int i : {30, 50, 59, 69, 75, 83, 86, 100, 105, 108, 111, 124}) v[i] = std::nanf("");
  return v;
}

std::string TextFile(const std::vector<std::string>& texts, size_t count) {
  std::string out(count * 80, '\0');
  // Texts past count are dropped. Each replacement has the length it replaces, so later records
  // keep their offsets.
  for (size_t i = 0; i < texts.size() && i < count; ++i) out.replace(i * 80, std::min<size_t>(texts[i].size(), 80),
                                                                      texts[i].substr(0, 80));
  return out;
}

std::string NameFile(const std::vector<NameEntry>& entries) {
  TaggedValueWriter w(false, true);
  w.BeginArray();
  for (const NameEntry& e : entries) {
    w.BeginArray().Int(e.number);
    for (const std::string& t : e.texts) {
      // The first empty text ends the entry: "A", "", "C" writes only the number and "A".
      if (t.empty()) break;
      w.String(t);
    }
    w.End();
  }
  w.End();
  return w.Build();
}

std::string ImageRecord(int32_t id, float ax, float ay, float left, float top, float right, float bottom,
                        const std::string& name, bool fill_name) {
  std::string r = WordRecord({static_cast<uint32_t>(id), FloatWord(ax), FloatWord(ay), FloatWord(left), FloatWord(top),
                              FloatWord(right), FloatWord(bottom)},
                             92);
  // The name field runs from 28, after seven words, to the end at 92. Stopping at 63 characters
  // keeps a zero byte at its end.
  const size_t room = fill_name ? 64 : 63;
  std::string text = name.substr(0, room);
  if (fill_name) text.resize(64, 'x');
  r.replace(28, text.size(), text);
  return r;
}

std::string MapExpRecord(int32_t number, int32_t a, int32_t b) {
  return WordRecord({static_cast<uint32_t>(number), static_cast<uint32_t>(a), static_cast<uint32_t>(b)}, 16);
}

std::string DifficultyRecord(int32_t value, uint8_t flags, float a, float b, const std::string& name) {
  std::string r = WordRecord({static_cast<uint32_t>(value), flags, 0, 0, 0, 0, FloatWord(a), FloatWord(b)}, 72);
  // A name of 32 characters or more fills the record to its last byte, leaving no NUL.
  r.replace(40, std::min<size_t>(name.size(), 32), name.substr(0, 32));
  return r;
}

std::string ItemRecord(int32_t number, uint32_t atFour, uint32_t tag) {
  return WordRecord({static_cast<uint32_t>(number), atFour, tag}, 20);
}

std::string ExpRecord(int32_t first, int32_t end, float factor) {
  return WordRecord({static_cast<uint32_t>(first), static_cast<uint32_t>(end), FloatWord(factor)}, 12);
}

std::string SkillRecord(const SkillRecordFields& f) {
  std::string r(136, '\0');
  // The fill comes first, then the named fields overwrite it. A word read at an unset offset shows
  // its position: offset 44 gives 0x2f2e2d2c.
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>(i);
  auto put = [&](size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) r[at + b] = static_cast<char>((v >> (8 * b)) & 0xff);
  };
  put(0, static_cast<uint32_t>(f.id));
  put(4, static_cast<uint32_t>(f.kind));
  put(8, static_cast<uint32_t>(f.attribute));
  put(12, f.targetMask);
  put(40, static_cast<uint32_t>(f.abilityId));
  put(124, f.usage);
  put(128, f.flagsA);
  put(132, f.flagsB);
  return r;
}

void PutDataFile(const std::string& name, const std::string& bytes) {
  WriteBytes(ProgramFolder() / "data" / (name + ".dat"), bytes);
}

}  // namespace testkit
