#include "tests/testkit/BattleDataWriter.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "tests/testkit/Sandbox.h"
#include "tests/testkit/TaggedValueWriter.h"

namespace testkit {

namespace {

class TextReader {
 public:
  TextReader(const std::string& text, TaggedValueWriter& out) : text_(text), out_(out) {}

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
    bool hex = n.find("0x") != std::string::npos;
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

std::string TaggedFromText(const std::string& text) {
  TaggedValueWriter w(false, true);
  TextReader r(text, w);
  r.Value();
  r.Finish();
  return w.Build();
}

std::string WordRecord(const std::vector<uint32_t>& words, size_t size) {
  std::string s(std::max(size, words.size() * 4), '\0');
  for (size_t i = 0; i < words.size(); ++i)
    for (int b = 0; b < 4; ++b) s[i * 4 + b] = static_cast<char>((words[i] >> (8 * b)) & 0xff);
  return s;
}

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

std::string EffectRecord(const EffectRecordFields& f) {
  std::vector<uint32_t> w{static_cast<uint32_t>(f.number),
                          0u,
                          static_cast<uint32_t>(f.sourceMode),
                          static_cast<uint32_t>(f.sourceArg),
                          static_cast<uint32_t>(f.targetMode),
                          static_cast<uint32_t>(f.targetArg),
                          FloatWord(1.0f),
                          FloatWord(1.0f),
                          FloatWord(std::nanf("")),
                          FloatWord(std::nanf("")),
                          FloatWord(f.time),
                          FloatWord(f.delay)};
  for (float h : f.hits) w.push_back(FloatWord(h));
  w.push_back(0);
  return WordRecord(w, 84);
}

void PutDataFile(const std::string& name, const std::string& bytes) {
  WriteBytes(ProgramFolder() / "data" / (name + ".dat"), bytes);
}

}  // namespace testkit
