/*
 * Turns the bytes of an X file into a tree of data objects. D3DXParseXFile reads the 16-byte
 * header, inflates the body when the format asks for it, and hands it to one of two lexers. Both
 * lexers fill the same kind of Token list, so Parser works alike for text and binary. Parser keeps
 * template declarations as it meets them and lays out an object's bytes when that object closes,
 * so a template must stand before the objects that need it. Lexers and parser refuse bad input by
 * throwing Fail, which D3DXParseXFile turns into an error code.
 */
#include "platform/d3dx9/D3DXFile.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ---- GUIDs ----

XGUID G(const char* text) {
  XGUID g;
  // Parse writes g only on success and its result is not looked at here, so a mistyped literal
  // below would give the all-zero GUID that XGUID starts with.
  XGUID::Parse(text, &g);
  return g;
}

}  // namespace

namespace xguid {
const XGUID kFrame = G("3D82AB46-62DA-11CF-AB39-0020AF71E433");
const XGUID kFrameTransformMatrix = G("F6F23F41-7686-11CF-8F52-0040333594A3");
const XGUID kMesh = G("3D82AB44-62DA-11CF-AB39-0020AF71E433");
const XGUID kMeshMaterialList = G("F6F23F42-7686-11CF-8F52-0040333594A3");
const XGUID kMaterial = G("3D82AB4D-62DA-11CF-AB39-0020AF71E433");
const XGUID kMeshNormals = G("F6F23F43-7686-11CF-8F52-0040333594A3");
const XGUID kMeshTextureCoords = G("F6F23F40-7686-11CF-8F52-0040333594A3");
const XGUID kMeshVertexColors = G("1630B821-7842-11CF-8F52-0040333594A3");
const XGUID kTextureFilename = G("A42790E1-7810-11CF-8F52-0040333594A3");
const XGUID kSkinWeights = G("6F0D123B-BAD2-4167-A0D0-80224F25FABB");
const XGUID kXSkinMeshHeader = G("3CF169CE-FF7C-44AB-93C0-F78F62D172E2");
const XGUID kAnimationSet = G("3D82AB50-62DA-11CF-AB39-0020AF71E433");
const XGUID kAnimation = G("3D82AB4F-62DA-11CF-AB39-0020AF71E433");
const XGUID kAnimationKey = G("10DD46A8-775B-11CF-8F52-0040333594A3");
const XGUID kAnimationOptions = G("E2BF56C0-840F-11CF-8F52-0040333594A3");
const XGUID kAnimTicksPerSecond = G("9E415A43-7BA6-4A73-8743-B73D47E88476");
}  // namespace xguid

bool XGUID::operator==(const XGUID& o) const {
  return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 && std::memcmp(data4, o.data4, 8) == 0;
}

// Collects the hex digits and drops dashes, brackets and spaces wherever they stand, so only the
// digit count decides. On failure *out keeps its old value.
bool XGUID::Parse(const std::string& input, XGUID* out) {
  std::string hex;
  for (char c : input) {
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
    else if (c != '-' && c != '{' && c != '}' && c != '<' && c != '>' && !std::isspace(static_cast<unsigned char>(c)))
      return false;
  }
  if (hex.size() != 32) return false;
  // With "3D82AB46-62DA-11CF-AB39-0020AF71E433", digits 0-7 give data1 = 0x3D82AB46, 8-11 data2 =
  // 0x62DA, 12-15 data3 = 0x11CF, and the last sixteen give data4 byte by byte: AB, 39, 00, 20 and
  // so on.
  auto part = [&](size_t at, size_t n) { return std::strtoul(hex.substr(at, n).c_str(), nullptr, 16); };
  XGUID g;
  g.data1 = static_cast<uint32_t>(part(0, 8));
  g.data2 = static_cast<uint16_t>(part(8, 4));
  g.data3 = static_cast<uint16_t>(part(12, 4));
  for (int i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(part(16 + 2 * i, 2));
  *out = g;
  return true;
}

namespace {

// Gives a GUID to objects whose template the file uses without declaring it. Only the GUID is
// known here, not the members, so such an object still gets the plain byte layout at the end of
// LayOut. Both spellings of the texture file name lead to one GUID.
const std::map<std::string, XGUID>& StandardTemplates() {
  static const std::map<std::string, XGUID> table = {
      {"Frame", xguid::kFrame},
      {"FrameTransformMatrix", xguid::kFrameTransformMatrix},
      {"Mesh", xguid::kMesh},
      {"MeshMaterialList", xguid::kMeshMaterialList},
      {"Material", xguid::kMaterial},
      {"MeshNormals", xguid::kMeshNormals},
      {"MeshTextureCoords", xguid::kMeshTextureCoords},
      {"MeshVertexColors", xguid::kMeshVertexColors},
      {"TextureFilename", xguid::kTextureFilename},
      {"TextureFileName", xguid::kTextureFilename},
      {"SkinWeights", xguid::kSkinWeights},
      {"XSkinMeshHeader", xguid::kXSkinMeshHeader},
      {"AnimationSet", xguid::kAnimationSet},
      {"Animation", xguid::kAnimation},
      {"AnimationKey", xguid::kAnimationKey},
      {"AnimationOptions", xguid::kAnimationOptions},
      {"AnimTicksPerSecond", xguid::kAnimTicksPerSecond},
  };
  return table;
}

// ---- tokens ----

struct Token {
  enum Kind { kName, kString, kInteger, kFloat, kGuid, kPunct };
  Kind kind = kPunct;
  char punct = 0;
  // A double holds each 32-bit integer exactly, so integers and floats can share this field.
  double number = 0;
  std::string text;
  XGUID guid;
};

// Thrown from any depth of lexing or parsing, which saves the recursive methods from passing
// errors up by hand. It must not leave D3DXParseXFile, where it is caught.
struct Fail {
  std::string reason;
};

class TextLexer {
 public:
  TextLexer(const uint8_t* p, size_t n) : p_(p), n_(n) {}

  // Looks at one character after white space and comments to choose the token's kind. Each branch
  // either moves at_ forward or throws, which is what ends the loop.
  void Run(std::vector<Token>* out) {
    while (true) {
      SkipSpace();
      if (at_ >= n_) return;
      char c = static_cast<char>(p_[at_]);
      // strchr also matches the terminating NUL of its list, but c can't be zero here because
      // SkipSpace has stepped over zero bytes.
      if (std::strchr("{};,[]", c)) {
        Token t;
        t.punct = c;
        out->push_back(t);
        ++at_;
      } else if (c == '<') {
        size_t end = at_ + 1;
        while (end < n_ && p_[end] != '>') ++end;
        if (end >= n_) throw Fail{"unterminated GUID"};
        Token t;
        t.kind = Token::kGuid;
        if (!XGUID::Parse(std::string(reinterpret_cast<const char*>(p_ + at_ + 1), end - at_ - 1), &t.guid))
          throw Fail{"malformed GUID"};
        out->push_back(t);
        at_ = end + 1;
      } else if (c == '"') {
        size_t end = at_ + 1;
        while (end < n_ && p_[end] != '"') ++end;
        if (end >= n_) throw Fail{"unterminated string"};
        Token t;
        t.kind = Token::kString;
        t.text.assign(reinterpret_cast<const char*>(p_ + at_ + 1), end - at_ - 1);
        out->push_back(t);
        at_ = end + 1;
      } else {
        // A word runs to the next space, punctuation or quote. A zero byte ends it too, since
        // strchr finds the NUL that closes its list.
        size_t end = at_;
        while (end < n_ && !std::isspace(p_[end]) && !std::strchr("{};,[]<>\"", static_cast<char>(p_[end]))) ++end;
        // A stray '>' starts no token: without this the lexer would stand still on it.
        if (end == at_) throw Fail{"unexpected character"};
        Token t;
        t.text.assign(reinterpret_cast<const char*>(p_ + at_), end - at_);
        at_ = end;
        ClassifyWord(&t);
        out->push_back(t);
      }
    }
  }

 private:
  // Tells numbers from names. A number must start with a digit, sign or point and be consumed
  // whole by strtod: "12" becomes an integer, "12.0" and "1e3" become floats, while "3DBox" stops
  // after the 3 and stays a name.
  static void ClassifyWord(Token* t) {
    const std::string& w = t->text;
    t->kind = Token::kName;
    if (w.empty()) return;
    char c = w[0];
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.')) return;
    char* end = nullptr;
    double v = std::strtod(w.c_str(), &end);
    if (end != w.c_str() + w.size()) return;
    t->number = v;
    t->kind = w.find_first_of(".eE") == std::string::npos ? Token::kInteger : Token::kFloat;
  }

  void SkipSpace() {
    while (at_ < n_) {
      uint8_t c = p_[at_];
      // Zero bytes count as space, so padding in or after the text does no harm.
      if (std::isspace(c) || c == 0) {
        ++at_;
      } else if (c == '#' || (c == '/' && at_ + 1 < n_ && p_[at_ + 1] == '/')) {
        while (at_ < n_ && p_[at_] != '\n') ++at_;
      } else {
        return;
      }
    }
  }

  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
};

// Reads the tokenised form: a 16-bit little-endian id, then whatever data that id carries. Lists
// are unrolled into single number tokens and keywords into names, so Parser sees what the text
// lexer would have given it.
class BinaryLexer {
 public:
  BinaryLexer(const uint8_t* p, size_t n, bool doubles) : p_(p), n_(n), doubles_(doubles) {}

  void Run(std::vector<Token>* out) {
    while (at_ < n_) {
      if (n_ - at_ < 2) throw Fail{"truncated token"};
      uint16_t id = U16();
      switch (id) {
        case 1: {  // name
          Token t;
          t.kind = Token::kName;
          t.text = Chars(U32());
          out->push_back(t);
          break;
        }
        case 2: {  // string, followed by its terminator token
          Token t;
          t.kind = Token::kString;
          t.text = Chars(U32());
          out->push_back(t);
          // The terminator is a token of its own: ';' or ','.
          uint16_t end = U16();
          // A string token carries its separator inside its own record, so it is read and checked
          // here and passed on as a second token.
          if (end != 19 && end != 20) throw Fail{"string without its terminator"};
          Token sep;
          sep.punct = end == 19 ? ',' : ';';
          out->push_back(sep);
          break;
        }
        case 3: {
          Token t;
          t.kind = Token::kInteger;
          t.number = U32();
          out->push_back(t);
          break;
        }
        case 5: {
          Token t;
          t.kind = Token::kGuid;
          // Checks all 16 bytes at once, because the memcpy of the last eight below has no check
          // of its own.
          Need(16);
          t.guid.data1 = U32();
          t.guid.data2 = U16();
          t.guid.data3 = U16();
          std::memcpy(t.guid.data4, p_ + at_, 8);
          at_ += 8;
          out->push_back(t);
          break;
        }
        case 6: {  // integer list
          uint32_t count = U32();
          // Divides the remaining bytes instead of multiplying the count, which could overflow.
          // With 12 bytes left at most 3 integers pass, and the check comes before any token is
          // stored.
          if (count > (n_ - at_) / 4) throw Fail{"integer list past the end"};
          for (uint32_t i = 0; i < count; ++i) {
            Token t;
            t.kind = Token::kInteger;
            t.number = U32();
            out->push_back(t);
          }
          break;
        }
        case 7: {  // float list
          uint32_t count = U32();
          size_t width = doubles_ ? 8 : 4;
          if (count > (n_ - at_) / width) throw Fail{"float list past the end"};
          for (uint32_t i = 0; i < count; ++i) {
            Token t;
            t.kind = Token::kFloat;
            if (doubles_) {
              // Low half first. The two reads stand in separate statements because the order of
              // two calls within one expression isn't fixed.
              uint64_t bits = U32();
              bits |= static_cast<uint64_t>(U32()) << 32;
              double d;
              std::memcpy(&d, &bits, 8);
              t.number = d;
            } else {
              uint32_t bits = U32();
              float f;
              std::memcpy(&f, &bits, 4);
              t.number = f;
            }
            out->push_back(t);
          }
          break;
        }
        case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 18: case 19: case 20: {
          static const char kPunct[] = "{}()[]<>.,;";
          Token t;
          // The ids from 10 on follow the order of kPunct: 10 is '{', 19 minus 10 is index 9, ',',
          // and 20 is ';', which agrees with the terminators checked for strings above.
          t.punct = kPunct[id - 10];
          out->push_back(t);
          break;
        }
        default: {
          const char* word = Keyword(id);
          // U16 has already moved past the id, so at_ - 2 is where the token began, counted from
          // the start of the body.
          if (!word) throw Fail{"unknown binary token " + std::to_string(id) + " at " + std::to_string(at_ - 2)};
          Token t;
          t.kind = Token::kName;
          t.text = word;
          out->push_back(t);
        }
      }
    }
  }

 private:
  static const char* Keyword(uint16_t id) {
    switch (id) {
      case 31: return "template";
      case 40: return "WORD";
      case 41: return "DWORD";
      case 42: return "FLOAT";
      case 43: return "DOUBLE";
      case 44: return "CHAR";
      case 45: return "UCHAR";
      case 46: return "SWORD";
      case 47: return "SDWORD";
      case 48: return "VOID";
      case 49: return "STRING";
      case 50: return "UNICODE";
      case 51: return "CSTRING";
      case 52: return "array";
      default: return nullptr;
    }
  }
  // at_ never passes n_, so the subtraction can't wrap; at_ + k could overflow for a large k.
  void Need(size_t k) {
    if (n_ - at_ < k) throw Fail{"truncated token"};
  }
  uint16_t U16() {
    Need(2);
    uint16_t v = static_cast<uint16_t>(p_[at_] | (p_[at_ + 1] << 8));
    at_ += 2;
    return v;
  }
  uint32_t U32() {
    Need(4);
    // The top byte is widened before its shift: as a plain int, a value of 0x80 or more would be
    // shifted into the sign bit.
    uint32_t v = p_[at_] | (p_[at_ + 1] << 8) | (p_[at_ + 2] << 16) | (static_cast<uint32_t>(p_[at_ + 3]) << 24);
    at_ += 4;
    return v;
  }
  std::string Chars(uint32_t count) {
    Need(count);
    std::string s(reinterpret_cast<const char*>(p_ + at_), count);
    at_ += count;
    return s;
  }

  const uint8_t* p_;
  size_t n_;
  bool doubles_;
  size_t at_ = 0;
};

// ---- parser ----

class Parser {
 public:
  Parser(const std::vector<Token>& tokens, XFileData* out) : t_(tokens), out_(out) {}

  void Run() {
    while (at_ < t_.size()) {
      const Token& t = t_[at_];
      // Templates are recognised only at this level. Any other name starts a data object.
      if (t.kind == Token::kName && t.text == "template") {
        ++at_;
        ParseTemplate();
      } else if (t.kind == Token::kName) {
        out_->objects.push_back(ParseObject(0));
      } else if (t.kind == Token::kPunct && (t.punct == ';' || t.punct == ',')) {
        ++at_;
      } else {
        throw Fail{"unexpected token at top level"};
      }
    }
  }

 private:
  const Token& Peek(size_t k = 0) const {
    // Throwing at the end of the list is what stops the loops that wait for a closing bracket.
    // IsPunct only answers false there, so such a loop must also reach Peek or another call that
    // throws.
    if (at_ + k >= t_.size()) throw Fail{"unexpected end of file"};
    return t_[at_ + k];
  }
  bool IsPunct(size_t k, char c) const {
    return at_ + k < t_.size() && t_[at_ + k].kind == Token::kPunct && t_[at_ + k].punct == c;
  }
  void Expect(char c) {
    if (!IsPunct(0, c)) throw Fail{std::string("expected '") + c + "'"};
    ++at_;
  }
  std::string Name() {
    const Token& t = Peek();
    if (t.kind != Token::kName) throw Fail{"expected a name"};
    ++at_;
    return t.text;
  }

  // Reads the name, an optional GUID and the members up to the closing brace. A later declaration
  // with the same name replaces the earlier one for the objects that follow.
  void ParseTemplate() {
    XTemplate tpl;
    tpl.name = Name();
    Expect('{');
    if (Peek().kind == Token::kGuid) tpl.guid = t_[at_++].guid;
    while (!IsPunct(0, '}')) {
      if (IsPunct(0, '[')) {  // restriction list: not needed for reading
        while (!IsPunct(0, ']')) ++at_, Peek();
        ++at_;
        continue;
      }
      XTemplateMember m;
      std::string word = Name();
      // "array DWORD faces[n];" has one word more than "DWORD n;". Dropping "array" makes both
      // read as type, name and dimensions.
      if (word == "array") word = Name();
      m.type = word;
      m.name = Name();
      while (IsPunct(0, '[')) {
        ++at_;
        const Token& d = Peek();
        if (d.kind == Token::kName) m.dimensions.push_back(d.text);
        else if (d.kind == Token::kInteger && d.number >= 0 && d.number <= 0xFFFFFFFFu)
          m.dimensions.push_back(std::to_string(static_cast<uint32_t>(d.number)));
        else throw Fail{"bad array dimension"};
        ++at_;
        Expect(']');
      }
      Expect(';');
      tpl.members.push_back(m);
    }
    ++at_;
    // Stored only once the closing brace is reached, so a half-read template is never in the map.
    out_->templates[tpl.name] = tpl;
  }

  std::shared_ptr<XDataObject> ParseObject(int depth) {
    // The recursion uses the call stack, so its depth is limited. The outermost object has depth
    // 0, which allows 65 levels in all.
    if (depth > 64) throw Fail{"objects nested too deeply"};
    auto obj = std::make_shared<XDataObject>();
    obj->typeName = Name();
    if (Peek().kind == Token::kName) obj->name = Name();
    Expect('{');
    if (Peek().kind == Token::kGuid) ++at_;  // the instance's own GUID: unused
    while (!IsPunct(0, '}')) {
      const Token& t = Peek();
      // Numbers and strings go into one flat list in file order. Separators are skipped without
      // checking their places, so the structure of the values is recovered only later, by the
      // template in LayTemplate.
      if (t.kind == Token::kInteger || t.kind == Token::kFloat || t.kind == Token::kString) {
        XValue v;
        v.kind = t.kind == Token::kInteger ? XValue::kInteger : t.kind == Token::kFloat ? XValue::kFloat : XValue::kString;
        v.number = t.number;
        v.text = t.text;
        obj->values.push_back(std::move(v));
        ++at_;
      } else if (t.kind == Token::kPunct && (t.punct == ';' || t.punct == ',')) {
        ++at_;
      } else if (t.kind == Token::kPunct && t.punct == '{') {  // reference
        ++at_;
        std::string ref;
        while (!IsPunct(0, '}')) {
          const Token& r = Peek();
          // Only the first name inside the braces is kept; other tokens there are passed over.
          if (r.kind == Token::kName && ref.empty()) ref = r.text;
          ++at_;
        }
        ++at_;
        obj->references.push_back(ref);
      } else if (t.kind == Token::kName) {
        obj->children.push_back(ParseObject(depth + 1));
      } else {
        throw Fail{"unexpected token in data object"};
      }
    }
    ++at_;
    // The file's own declaration wins over the standard table, so a template declared under a
    // standard name gives its own GUID. With neither, type stays all zero.
    auto tpl = out_->templates.find(obj->typeName);
    if (tpl != out_->templates.end()) {
      obj->type = tpl->second.guid;
    } else {
      auto standard = StandardTemplates().find(obj->typeName);
      if (standard != StandardTemplates().end()) obj->type = standard->second;
    }
    LayOut(*obj);
    return obj;
  }

  // ---- byte layout ----

  static void PutInt(std::vector<uint8_t>* b, uint64_t v, size_t width) {
    // Low byte first whatever the host's byte order: 0x1234 with width 2 becomes 34 12. Higher
    // bytes are dropped, so -1 with width 2 becomes FF FF.
    for (size_t i = 0; i < width; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  static void PutFloat(std::vector<uint8_t>* b, double v) {
    float f = static_cast<float>(v);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutInt(b, bits, 4);
  }

  // The integer bits of a value; out-of-range numbers (only in bad files) saturate.
  static uint64_t IntBits(double v) {
    // Written as a negated comparison so that NaN, which fails every comparison, also ends here.
    // Casting NaN or an out-of-range double to an integer is undefined, so both must be caught
    // before the cast below.
    if (!(v > -9.2e18)) return static_cast<uint64_t>(INT64_MIN);
    if (!(v < 9.2e18)) return static_cast<uint64_t>(INT64_MAX);
    return static_cast<uint64_t>(static_cast<int64_t>(v));
  }

  // Zero means "not an integer type", and LayTemplate uses it directly as its test.
  static size_t IntWidth(const std::string& type) {
    if (type == "WORD" || type == "SWORD") return 2;
    if (type == "DWORD" || type == "SDWORD") return 4;
    if (type == "CHAR" || type == "UCHAR" || type == "BYTE") return 1;
    return 0;
  }

  // Lays out the values of one template instance; false when the template
  // doesn't describe them (unknown member type, values missing).
  // `steps` bounds the work: templates that take no values could otherwise
  // nest arrays of each other into an endless layout.
  bool LayTemplate(const XTemplate& tpl, const std::vector<XValue>& values, size_t* index, std::vector<uint8_t>* b,
                   int depth, size_t* steps) const {
    if (depth > 16) return false;
    // Values of the plain integer members read so far, by name, from which later dimensions are
    // taken. Each template instance has its own map, so a nested template can't use its parent's
    // counts.
    std::map<std::string, uint64_t> counts;
    for (const auto& m : tpl.members) {
      uint64_t n = 1;
      for (const auto& d : m.dimensions) {
        uint64_t dim;
        // For "DWORD n; array FLOAT v[n];" with the values 2, 0.5, 1.5, the first member stores
        // counts["n"] = 2 and the second then takes two floats. A dimension naming a member not
        // yet read fails the layout.
        if (std::isdigit(static_cast<unsigned char>(d[0]))) dim = std::strtoull(d.c_str(), nullptr, 10);
        else if (counts.count(d)) dim = counts[d];
        else return false;
        n *= dim;
        // Checked after each factor: the product so far is at most the number of values and a
        // factor is below 2^32, so the 64-bit multiplication can't overflow.
        if (n > values.size()) return false;
      }
      for (uint64_t k = 0; k < n; ++k) {
        if (*steps == 0) return false;
        --*steps;
        if (size_t w = IntWidth(m.type)) {
          // The kind is only tested for being a string. A float written as "1" reaches a FLOAT
          // member as an integer token and still fits, since both kinds keep their value in
          // number.
          if (*index >= values.size() || values[*index].kind == XValue::kString) return false;
          uint64_t v = IntBits(values[*index].number);
          PutInt(b, v, w);
          // Array members don't become counts, as they have no single value to offer.
          if (m.dimensions.empty()) counts[m.name] = v & 0xFFFFFFFFu;
          ++*index;
        } else if (m.type == "FLOAT" || m.type == "DOUBLE") {
          if (*index >= values.size() || values[*index].kind == XValue::kString) return false;
          if (m.type == "FLOAT") {
            PutFloat(b, values[*index].number);
          } else {
            uint64_t bits;
            double d = values[*index].number;
            std::memcpy(&bits, &d, 8);
            PutInt(b, bits, 8);
          }
          ++*index;
        } else if (m.type == "STRING" || m.type == "CSTRING") {
          if (*index >= values.size() || values[*index].kind != XValue::kString) return false;
          const std::string& s = values[*index].text;
          b->insert(b->end(), s.begin(), s.end());
          b->push_back(0);
          ++*index;
        } else {
          // A type that isn't built in must be a template already declared. Its values follow in
          // the same flat list, so index is shared with the nested call.
          auto inner = out_->templates.find(m.type);
          if (inner == out_->templates.end()) return false;
          if (!LayTemplate(inner->second, values, index, b, depth + 1, steps)) return false;
        }
      }
    }
    return true;
  }

  // Fills obj.bytes, by the template if it fits exactly and value by value otherwise.
  void LayOut(XDataObject& obj) const {
    auto tpl = out_->templates.find(obj.typeName);
    if (tpl != out_->templates.end()) {
      size_t index = 0;
      std::vector<uint8_t> b;
      // Each value and each nested template instance is one step; data that fits its template needs
      // far fewer than this.
      size_t steps = 32 * (obj.values.size() + 16);
      // The template must also use up every value; leftovers mean it doesn't describe this object.
      // The bytes go into a local buffer first, so a failed attempt leaves nothing in front of the
      // plain layout below.
      if (LayTemplate(tpl->second, obj.values, &index, &b, 0, &steps) && index == obj.values.size()) {
        obj.bytes = std::move(b);
        return;
      }
    }
    for (const auto& v : obj.values) {
      if (v.kind == XValue::kString) {
        obj.bytes.insert(obj.bytes.end(), v.text.begin(), v.text.end());
        obj.bytes.push_back(0);
      } else if (v.kind == XValue::kFloat) {
        PutFloat(&obj.bytes, v.number);
      } else {
        PutInt(&obj.bytes, IntBits(v.number), 4);
      }
    }
  }

  const std::vector<Token>& t_;
  XFileData* out_;
  size_t at_ = 0;
};

// The largest body we inflate: far beyond any model, small enough that a
// forged size can't exhaust memory.
constexpr size_t kMaxInflatedSize = 256u << 20;

}  // namespace

HRESULT D3DXDecompressXFileBody(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  // A DWORD total size (header included), then blocks of: WORD inflated size,
  // WORD compressed size, "CK", raw deflate data whose dictionary is the
  // previous block's output.
  if (size < 4) return D3DXERR_INVALIDDATA;
  uint32_t total = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
  // The lower bound keeps total - 16 from wrapping below zero. The upper one is 268,435,456 bytes.
  if (total < 16 || total > kMaxInflatedSize) return D3DXERR_INVALIDDATA;
  out->clear();
  out->reserve(std::min<size_t>(total - 16, size * 8));  // a forged total must not reserve much
  size_t at = 4;
  std::vector<uint8_t> block;
  std::vector<uint8_t> previous;
  // Stops once the stated size is reached, so bytes after the last needed block are ignored.
  // Running out of input earlier is caught by the final size check.
  while (at < size && out->size() < total - 16) {
    if (size - at < 6) return D3DXERR_INVALIDDATA;
    uint32_t inflated = data[at] | (data[at + 1] << 8);
    uint32_t compressed = data[at + 2] | (data[at + 3] << 8);
    at += 4;
    // The compressed size counts the two letters "CK", hence the minimum of 2 and the 2 added and
    // subtracted when the stream is set up.
    if (compressed < 2 || compressed > size - at || data[at] != 'C' || data[at + 1] != 'K') return D3DXERR_INVALIDDATA;
    if (inflated > total - 16 - out->size()) return D3DXERR_INVALIDDATA;
    z_stream z{};
    // Negative window bits tell zlib that the data is raw deflate without its own header or
    // checksum; 15 is the full 32 KB window.
    if (inflateInit2(&z, -15) != Z_OK) return E_OUTOFMEMORY;
    // Blocks may copy from the output of the one before, so the dictionary has to be in place
    // before inflate runs. The first block has none.
    if (!previous.empty()) inflateSetDictionary(&z, previous.data(), static_cast<uInt>(previous.size()));
    block.assign(inflated, 0);
    z.next_in = const_cast<Bytef*>(data + at + 2);
    z.avail_in = compressed - 2;
    z.next_out = block.data();
    z.avail_out = inflated;
    int rc = inflate(&z, Z_FINISH);
    size_t produced = inflated - z.avail_out;
    // Released before the result is judged, so that the error return below doesn't leak the
    // stream.
    inflateEnd(&z);
    // What counts is that the block filled exactly its stated size. Z_BUF_ERROR and Z_OK are let
    // through because inflate can stop on a full output buffer before it has seen the end mark.
    if ((rc != Z_STREAM_END && rc != Z_BUF_ERROR && rc != Z_OK) || produced != inflated) return D3DXERR_INVALIDDATA;
    out->insert(out->end(), block.begin(), block.end());
    previous = block;
    at += compressed;
  }
  if (out->size() != total - 16) return D3DXERR_INVALIDDATA;
  return S_OK;
}

// Bytes 0-3 of the header hold the magic, 8-11 the format and 12-15 the float size; bytes 4-7 are
// not looked at.
HRESULT D3DXParseXFile(const void* data, size_t size, XFileData* out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return D3DXERR_INVALIDDATA;
  };
  if (!data || !out) return E_INVALIDARG;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (size < 16 || std::memcmp(p, "xof ", 4) != 0) return fail("not an X file");
  std::string format(reinterpret_cast<const char*>(p + 8), 4);
  std::string floats(reinterpret_cast<const char*>(p + 12), 4);
  if (floats != "0032" && floats != "0064") return fail("bad float size");
  // Declared outside the branch because body may point into it until parsing is done.
  std::vector<uint8_t> inflated;
  const uint8_t* body = p + 16;
  size_t bodySize = size - 16;
  bool binary;
  if (format == "txt " || format == "bin ") {
    binary = format == "bin ";
  } else if (format == "tzip" || format == "bzip") {
    binary = format == "bzip";
    if (FAILED(D3DXDecompressXFileBody(body, bodySize, &inflated))) return fail("bad compressed data");
    body = inflated.data();
    bodySize = inflated.size();
  } else {
    return fail("unknown format");
  }
  // Built aside and moved to *out only after everything has parsed, so a refused file leaves the
  // caller's data as it was.
  XFileData result;
  try {
    std::vector<Token> tokens;
    // The float size matters only to the binary lexer; numbers in text carry their own precision.
    if (binary) BinaryLexer(body, bodySize, floats == "0064").Run(&tokens);
    else TextLexer(body, bodySize).Run(&tokens);
    Parser(tokens, &result).Run();
  } catch (const Fail& f) {
    return fail(f.reason);
  }
  *out = std::move(result);
  return S_OK;
}
