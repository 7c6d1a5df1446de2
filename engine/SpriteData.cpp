/*
 * Turns an SPA or SPX file into a shared SpriteData: textures, anchor lists, parts, and animation
 * scripts compiled from text into 16-bit words. LoadSpriteData checks the header, ParseFile reads
 * the sections in file order, and each animation's text goes through a ScriptCompiler into the one
 * Scripts buffer. Files that load are remembered by weak pointer, so FindLoadedSpriteData can hand
 * the same copy to further sprites while one still holds it. That list is used here without
 * locking; the sprite lock declared in Sprite.h covers it.
 */
#include "engine/SpriteData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/dx/DirectSound.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "platform/win32/CodePage.h"

namespace {

// Loaded files; an entry expires with the last sprite holding it.
std::vector<std::weak_ptr<SpriteData>>& LoadedFiles() {
  static std::vector<std::weak_ptr<SpriteData>> files;
  return files;
}

void DropExpired() {
  auto& files = LoadedFiles();
  files.erase(std::remove_if(files.begin(), files.end(), [](const auto& f) { return f.expired(); }),
              files.end());
}

bool SamePathIgnoringCase(const std::string& a, const char* b) {
  return SpriteUpperName(a.c_str()) == SpriteUpperName(b);
}

// Little-endian fields read with every access checked against the file.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Subtracts instead of adding, so a huge count cannot wrap round: with size 100, offset 90 and
  // count 20, 20 <= 10 fails. The read methods below test nothing themselves, so a successful Has
  // must come before them.
  bool Has(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }
  // Built from single bytes, so the offset needs no alignment.
  uint16_t U16(size_t at) const { return uint16_t(data_[at] | data_[at + 1] << 8); }
  int16_t S16(size_t at) const { return int16_t(U16(at)); }
  uint32_t U32(size_t at) const { return uint32_t(U16(at)) | uint32_t(U16(at + 2)) << 16; }
  float F32(size_t at) const {
    uint32_t bits = U32(at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  const uint8_t* At(size_t at) const { return data_ + at; }

 private:
  const uint8_t* data_;
  size_t size_;
};

void LogBadFile(const char* what, const char* path) {
  LogPrintf("%s: %s \"%s\"", "LoadSpriteData", what, LoggedPath(path));
}

// The low half is x and the high half is y, both signed: 0xFFFE0003 gives x 3, y -2.
SpritePoint UnpackPoint(uint32_t packed) {
  return SpritePoint{int16_t(packed & 0xFFFF), int16_t(packed >> 16)};
}

// ---- script compiling ----

class ScriptCompiler {
 public:
  // The text is bounded by its length, not by a NUL, and is only borrowed. Sounds named in it are
  // added to the file during compiling, and stay there even if the script is then refused.
  ScriptCompiler(SpriteData& file, const char* text, size_t length)
      : file_(file), text_(text), length_(length) {}

  // Compiles into words; false when the text holds a character no command
  // starts with (the script then keeps no commands).
  bool Compile(std::vector<uint16_t>* words, int* totalMilliseconds) {
    // For example, "s50 p1-4" becomes kFrameTime 50 kPattern 1 2 3 4 kPatternEnd, with a total of
    // 4 * 50 = 200 ms.
    int frameTime = kSpriteDefaultFrameTime;
    int total = 0;
    int lastFrames = 0;
    while (true) {
      SkipSeparators();
      if (pos_ >= length_ || full_) break;
      char c = Lower(text_[pos_]);
      if (c == 's') {
        ++pos_;
        SkipSeparators();
        // The total below uses the same wrapped value that the script stores: 70000 becomes 4464
        // in both.
        frameTime = int(uint16_t(Whole(Number())));  // kept as one 16-bit word
        words->push_back(sprite_word::kFrameTime);
        words->push_back(uint16_t(frameTime));
      } else if (c == 'p') {
        ++pos_;
        lastFrames = Pattern(words);
        // An "s" ends a pattern, so one frame time holds for all frames of it.
        total += lastFrames * frameTime;
      } else if (c == 'm') {
        ++pos_;
        words->push_back(sprite_word::kMove);
        if (file_.Spx) {
          for (int axis = 0; axis < 3; ++axis) {
            // A float takes two words, low half first: 1.5 (0x3FC00000) is stored as 0x0000,
            // 0x3FC0.
            float value = float(MoveNumber());
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            words->push_back(uint16_t(bits & 0xFFFF));
            words->push_back(uint16_t(bits >> 16));
          }
        } else {
          // SPA moves have two whole-number axes, one word each; 40000 is held at 32767 rather
          // than wrapping to a negative step.
          for (int axis = 0; axis < 2; ++axis)
            words->push_back(uint16_t(int16_t(std::clamp<long>(Whole(MoveNumber()), INT16_MIN, INT16_MAX))));
        }
      } else {
        return false;
      }
    }
    *totalMilliseconds = total;
    return true;
  }

 private:
  static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  // The cast keeps bytes from 0x80 up, negative where char is signed, from counting as separators.
  bool IsSeparator(char c) const { return static_cast<unsigned char>(c) <= 0x20 || c == ','; }
  void SkipSeparators() {
    while (pos_ < length_ && IsSeparator(text_[pos_])) ++pos_;
  }

  // An optional "-", digits, optionally "." and digits: the digits as one
  // whole number over ten to the power of the digits after the point.
  double Number() {
    // "12.50" gives whole 1250 and decimals 2, so 12.5. With no digits the result is 0 and the
    // position stays put, so callers step past their command letter first to keep the loops
    // moving.
    bool negative = false;
    if (pos_ < length_ && text_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    double whole = 0;
    int decimals = 0;
    while (pos_ < length_ && IsDigit(text_[pos_])) whole = whole * 10 + (text_[pos_++] - '0');
    if (pos_ < length_ && text_[pos_] == '.') {
      ++pos_;
      while (pos_ < length_ && IsDigit(text_[pos_])) {
        whole = whole * 10 + (text_[pos_++] - '0');
        ++decimals;
      }
    }
    double value = whole / std::pow(10.0, decimals);
    return negative ? -value : value;
  }
  // A number truncated to a whole one, held within a range any item fits in.
  static long Whole(double value) {
    // The negated test also catches NaN, which would fail both plain comparisons and reach the
    // cast.
    if (!(value > -1e9)) return -1000000000L;
    if (value > 1e9) return 1000000000L;
    return long(value);
  }
  double MoveNumber() {
    SkipSeparators();
    return Number();
  }

  // False once the script holds more words than the whole buffer can: a
  // range of a few characters makes thousands of frames, and the block is
  // refused then anyway.
  bool PushFrame(std::vector<uint16_t>* words, long frame, int* count) {
    if (words->size() >= kSpriteScriptBytes / 2) {
      full_ = true;
      return false;
    }
    // A frame number must stay below the marker words.
    if (frame < 0 || frame >= sprite_word::kFirstMarker) return true;
    // Only a stored frame is counted, so a number dropped by the range test adds no time to the
    // animation.
    words->push_back(uint16_t(frame));
    ++*count;
    return true;
  }

  // Reads items until a character it does not know and leaves that one unread: Compile then takes
  // it as the next command or refuses the script. Returns the number of frames stored, without
  // events and sounds.
  int Pattern(std::vector<uint16_t>* words) {
    words->push_back(sprite_word::kPattern);
    int frames = 0;
    long previous = 0;
    while (true) {
      SkipSeparators();
      if (pos_ >= length_) break;
      char c = Lower(text_[pos_]);
      if (full_) break;
      if (IsDigit(c)) {
        previous = Whole(Number());
        PushFrame(words, previous, &frames);
      } else if (c == '-') {
        // The first end of the range is already stored, so it goes on from the next frame: "3-6"
        // stores 3, then 4, 5, 6. A falling range such as "6-3" adds nothing after the 6.
        ++pos_;
        long last = Whole(Number());
        for (long f = previous + 1; f <= last && f < sprite_word::kFirstMarker; ++f)
          if (!PushFrame(words, f, &frames)) break;
        // Lets ranges chain: "1-3-5" goes on with 4 and 5.
        previous = last;
      } else if (c >= 'a' && c <= 'z' && c != 'm' && c != 'n' && c != 'p' && c != 's') {
        ++pos_;
        // Letters become indexes 0 to 25, "c" being 2. The command letters m, p and s are left
        // out, and so is n, which starts no command either and makes Compile refuse the script.
        words->push_back(sprite_word::kEvent);
        words->push_back(uint16_t(c - 'a'));
      } else if (c == '(') {
        // A name without its closing bracket runs to the end of the text.
        size_t start = ++pos_;
        while (pos_ < length_ && text_[pos_] != ')') ++pos_;
        std::string name(text_ + start, pos_ - start);
        if (pos_ < length_) ++pos_;
        // A sound that cannot be made is left out of the script, and the pattern goes on without
        // it.
        int index = AddSound(name);
        if (index >= 0) {
          words->push_back(sprite_word::kSound);
          words->push_back(uint16_t(index));
        }
      } else {
        break;
      }
    }
    words->push_back(sprite_word::kPatternEnd);
    return frames;
  }

  // A sound of the pattern; -1 when it cannot be made or the file has all it may hold.
  int AddSound(const std::string& name) {
    // Without a sound object the sprite still loads, only silent.
    if (file_.SoundCount >= kSpriteMaxSounds || !Dsound) return -1;
    const char* path = GetFilePath(file_kind::kSound, name.c_str());
    std::shared_ptr<DSSound> sound;
    if (FAILED(Dsound->CreateWaveBuffer(path, &sound, DSBCAPS_CTRLVOLUME | DSBCAPS_LOCSOFTWARE, 0, 1.0)) ||
        !sound)
      return -1;
    file_.Sounds.push_back(sound);
    // The old count is the index of the sound just added, because the count and the list grow
    // together. Nothing looks for an earlier sound of the same name, so each mention takes one of
    // the 64 places.
    return file_.SoundCount++;
  }

  SpriteData& file_;
  const char* text_;
  size_t length_;
  size_t pos_ = 0;
  bool full_ = false;
};

// Compiles one animation record into the next block of the script buffer.
void CompileAnimation(SpriteData& file, const char* name, const char* text, size_t length, const char* path) {
  SpriteAnimation animation;
  animation.name = name;
  std::vector<uint16_t> commands;
  int total = 0;
  if (!ScriptCompiler(file, text, length).Compile(&commands, &total)) {
    commands.clear();
    total = 0;
  }
  // Added after the clearing above, so a refused script still has an end word and its animation
  // can still be found by name.
  commands.push_back(sprite_word::kEnd);
  // Length word, the name NUL-terminated and padded to an even length, the commands.
  size_t nameWords = (std::strlen(name) + 2) / 2;
  // "walk" needs (4 + 2) / 2 = 3 name words; with the 9 command words of "s50 p1-4", end word
  // included, that makes 13 words and a length word of 26.
  size_t words = 1 + nameWords + commands.size();
  animation.totalMilliseconds = total;
  // Nothing has been appended yet, so a later, shorter script may still fit.
  if ((file.Scripts.size() + words) * 2 > kSpriteScriptBytes) {
    LogBadFile("scripts exceed 65536 bytes", path);
    file.Animations.push_back(std::move(animation));  // keeps its index, never found by name
    return;
  }
  animation.block = file.Scripts.size();
  file.Scripts.push_back(uint16_t(words * 2));
  std::vector<uint16_t> nameBlock(nameWords, 0);
  // The first character of each pair goes in the low byte, so in little-endian memory the name
  // reads as an ordinary C string.
  for (size_t i = 0; name[i]; ++i)
    nameBlock[i / 2] |= uint16_t(static_cast<unsigned char>(name[i]) << (i % 2 ? 8 : 0));
  file.Scripts.insert(file.Scripts.end(), nameBlock.begin(), nameBlock.end());
  animation.commands = file.Scripts.size();
  file.Scripts.insert(file.Scripts.end(), commands.begin(), commands.end());
  // emplace keeps an existing entry, so of two animations with the same name the first is found.
  // The index is taken before the push below.
  file.NameIndex.emplace(SpriteUpperName(name), int(file.Animations.size()));
  file.Animations.push_back(std::move(animation));
}

// Replaces the file-name part of the sprite's path by a texture's name.
std::string SiblingPath(const std::string& path, const std::string& name) {
  // Stays 0 when the path has no separator, and the result is then the bare name. Double-byte
  // characters are stepped over whole because their second byte can equal a backslash.
  size_t cut = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (win32::IsDBCSLeadByte(c) && i + 1 < path.size()) {
      ++i;
    } else if (c == '\\' || c == '/') {
      cut = i + 1;
    }
  }
  return path.substr(0, cut) + name;
}

// Restores the loader's mip levels when the texture loading ends.
struct MipLevelsScope {
  // Copied on construction, so the scope must exist before the global is changed. The destructor
  // also covers the early return when a texture fails.
  uint32_t saved = TextureMipLevels;
  ~MipLevelsScope() { TextureMipLevels = saved; }
};

// Needs the 12 header bytes checked, and Path and Spx set, by the caller. Version 5 finds its
// sections through a table of offsets; in the others they follow one another, and "at" carries the
// running position. On false the file is left half filled and must be dropped.
bool ParseFile(SpriteData& file, const Reader& in, uint32_t mipLevels) {
  const char* path = file.Path.c_str();
  char version = char(in.At(0)[3]);
  bool hasTable = version == '5';
  bool variableAnchors = version == '5' || version == '4';
  // SPX version 0 and SPA version 2 are the ones without anchor lists.
  file.HasAnchors = version != (file.Spx ? '0' : '2');

  int textures = in.S16(4), parts = in.S16(6), anchors = in.S16(8), animations = in.S16(10);
  // Must come before the counts are cast to size_t, where a negative one would turn huge.
  if (textures < 0 || parts < 0 || anchors < 0 || animations < 0) {
    LogBadFile("negative count", path);
    return false;
  }
  if (textures > kSpriteMaxTextures) {
    LogBadFile("more than 256 textures", path);
    return false;
  }
  file.TextureCount = textures;
  file.PartCount = parts;
  file.AnchorCount = anchors;
  file.AnimationCount = animations;

  size_t textureAt = 12, anchorAt = 0, partAt = 0, transformAt = 0, animationAt = 0;
  if (hasTable) {
    if (!in.Has(12, 24)) {
      LogBadFile("section table outside the file", path);
      return false;
    }
    textureAt = in.U32(16);
    anchorAt = in.U32(20);
    partAt = in.U32(24);
    transformAt = in.U32(28);
    animationAt = in.U32(32);
  }

  // Textures.
  if (!in.Has(textureAt, size_t(textures) * 256)) {
    LogBadFile("textures outside the file", path);
    return false;
  }
  {
    MipLevelsScope scope;
    TextureMipLevels = g_mipMap ? mipLevels : 1;
    for (int i = 0; i < textures; ++i) {
      const uint8_t* record = in.At(textureAt + size_t(i) * 256);
      // A record is 252 bytes of name and a 32-bit blend mode. The name may fill its field without
      // a NUL, hence the bounded length.
      std::string name(reinterpret_cast<const char*>(record),
                       strnlen(reinterpret_cast<const char*>(record), 252));
      std::string image = SiblingPath(file.Path, name);
      D3DTexture* texture = nullptr;
      if (FAILED(LoadTexture(image.c_str(), &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                             0)) ||
          !texture)
        return false;
      file.Textures.emplace_back(texture);
      // Pushed together with the texture, so one index serves both lists.
      file.BlendModes.push_back(in.U32(textureAt + size_t(i) * 256 + 252));
    }
  }
  size_t at = textureAt + size_t(textures) * 256;

  // Anchor lists.
  if (file.HasAnchors) {
    if (hasTable) at = anchorAt;
    file.Anchors.resize(size_t(anchors));
    for (int i = 0; i < anchors; ++i) {
      auto& list = file.Anchors[size_t(i)];
      if (variableAnchors) {
        if (!in.Has(at, 4)) {
          LogBadFile("anchor lists outside the file", path);
          return false;
        }
        uint32_t count = in.U32(at);
        at += 4;
        if (!in.Has(at, size_t(count) * 4)) {
          LogBadFile("anchor lists outside the file", path);
          return false;
        }
        for (uint32_t k = 0; k < count; ++k) list.push_back(UnpackPoint(in.U32(at + k * 4)));
        at += size_t(count) * 4;
      } else {
        if (!in.Has(at, 8)) {
          LogBadFile("anchor lists outside the file", path);
          return false;
        }
        for (int k = 0; k < 2; ++k) {
          uint32_t point = in.U32(at + size_t(k) * 4);
          // The older format has room for two points, and this value ends the list early, leaving
          // none or one. The record still takes up 8 bytes.
          if (point == 0x7FFF7FFFu) break;
          list.push_back(UnpackPoint(point));
        }
        at += 8;
      }
    }
  }

  // Parts.
  if (hasTable) at = partAt;
  if (!in.Has(at, size_t(parts) * 16)) {
    LogBadFile("parts outside the file", path);
    return false;
  }
  file.Parts.resize(size_t(parts));
  for (int i = 0; i < parts; ++i) {
    size_t p = at + size_t(i) * 16;
    SpritePart& part = file.Parts[size_t(i)];
    part.texture = in.U16(p);
    part.frame = in.S16(p + 2);
    part.left = in.S16(p + 4);
    part.top = in.S16(p + 6);
    // The file stores width and height: left 10 and width 32 give right 42.
    part.right = part.left + in.S16(p + 8);
    part.bottom = part.top + in.S16(p + 10);
    part.offsetX = in.S16(p + 12);
    part.offsetY = in.S16(p + 14);
  }
  at += size_t(parts) * 16;

  // Part transforms.
  if (hasTable && transformAt != 0) {
    // The count may be read only after the first test has passed, so the order of the two matters.
    if (!in.Has(transformAt, 4) || !in.Has(transformAt + 4, size_t(in.U32(transformAt)) * 28)) {
      LogBadFile("part transforms outside the file", path);
      return false;
    }
    uint32_t count = in.U32(transformAt);
    for (uint32_t r = 0; r < count; ++r) {
      size_t t = transformAt + 4 + size_t(r) * 28;
      int16_t frame = in.S16(t);
      uint16_t k = in.U16(t + 2);
      // A record names a part by frame and by its place k among that frame's parts, which must lie
      // together. If frame 7 has parts 10 to 12, k 2 is part 12, while k 3 lands on another
      // frame's part and is skipped below. Parts without a record keep zero rotation and scale 1.
      auto first =
          std::find_if(file.Parts.begin(), file.Parts.end(), [&](const auto& p) { return p.frame == frame; });
      if (first == file.Parts.end() || size_t(file.Parts.end() - first) <= k) continue;
      SpritePart& part = *(first + k);
      if (part.frame != frame) continue;
      part.rotationX = in.F32(t + 4);
      part.rotationY = in.F32(t + 8);
      part.rotationZ = in.F32(t + 12);
      part.scaleX = in.F32(t + 16);
      part.scaleY = in.F32(t + 20);
      part.scaleZ = in.F32(t + 24);
    }
  }

  // Animations.
  if (hasTable) at = animationAt;
  if (!in.Has(at, size_t(animations) * 36)) {
    LogBadFile("animations outside the file", path);
    return false;
  }
  // Room for the largest allowed buffer up front, so appending blocks does not reallocate; the
  // excess is given back at the end.
  file.Scripts.reserve(kSpriteScriptBytes / 2);
  for (int i = 0; i < animations; ++i) {
    size_t a = at + size_t(i) * 36;
    // The extra byte stays 0 and ends a name that fills all 32 bytes.
    char name[33] = {};
    std::memcpy(name, in.At(a), 32);
    // The text offset counts from the start of the file, in version 5 as well.
    size_t textAt = in.U16(a + 32), length = in.U16(a + 34);
    if (!in.Has(textAt, length)) {
      LogBadFile("script text outside the file", path);
      return false;
    }
    CompileAnimation(file, name, reinterpret_cast<const char*>(in.At(textAt)), length, path);
  }
  file.Scripts.shrink_to_fit();
  return true;
}

}  // namespace

SpriteData::~SpriteData() { ReleaseResources(); }

// Empties both lists, so the destructor finds nothing left to do after an earlier call. Parts,
// scripts and counts stay.
void SpriteData::ReleaseResources() {
  Textures.clear();
  for (auto& sound : Sounds)
    if (sound) sound->Release();
  Sounds.clear();
}

const std::vector<SpritePoint>* SpriteData::AnchorList(int frame) const {
  // The frame number is itself the list index. A frame whose list is empty yields a pointer to an
  // empty list, not null.
  if (!HasAnchors || frame < 0 || size_t(frame) >= Anchors.size()) return nullptr;
  return &Anchors[size_t(frame)];
}

// The match is exact, so the name must have gone through SpriteUpperName first.
int SpriteData::Find(const std::string& upperName) const {
  auto it = NameIndex.find(upperName);
  return it == NameIndex.end() ? -1 : it->second;
}

std::string SpriteUpperName(const char* name) {
  std::string out;
  for (size_t i = 0; name && name[i]; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // The second byte of a double-byte character can lie in the range a to z, and changing it
    // would make another character. A lead byte at the very end is copied alone. A null name gives
    // an empty string.
    if (win32::IsDBCSLeadByte(c) && name[i + 1]) {
      out += char(c);
      out += name[++i];
    } else {
      out += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : char(c);
    }
  }
  return out;
}

std::shared_ptr<SpriteData> FindLoadedSpriteData(const char* path) {
  DropExpired();
  for (const auto& weak : LoadedFiles()) {
    auto file = weak.lock();
    if (file && SamePathIgnoringCase(file->Path, path)) return file;
  }
  return nullptr;
}

// Does not look for a loaded copy: a caller that wants to share asks FindLoadedSpriteData first,
// or a second copy is made.
std::shared_ptr<SpriteData> LoadSpriteData(const char* path, uint32_t mipLevels) {
  uint32_t size = 0;
  FileBuffer buffer = LoadFile(path, &size);
  if (!buffer) return nullptr;
  // Only borrows the buffer, which must outlive ParseFile; the finished file keeps no pointer into
  // it.
  Reader in(buffer.data(), size);
  // Covers the magic, the version and the four counts that are read without a further test.
  if (!in.Has(0, 12)) {
    LogBadFile("too short", path);
    return nullptr;
  }
  auto file = std::make_shared<SpriteData>();
  const char* magic = buffer.c_str();
  char version = magic[3];
  if (std::memcmp(magic, "SPA", 3) == 0) {
    if (version != '5' && version != '4' && version != '3' && version != '2') {
      LogBadFile("unknown version", path);
      return nullptr;
    }
  } else if (std::memcmp(magic, "SPX", 3) == 0) {
    file->Spx = true;
    if (version != '5' && version != '4' && version != '3' && version != '0') {
      LogBadFile("unknown version", path);
      return nullptr;
    }
  } else {
    LogBadFile("not a sprite file", path);
    return nullptr;
  }
  file->Path = path;
  if (!ParseFile(*file, in, mipLevels)) return nullptr;  // what it loaded goes with it
  // Listed only after a complete load, so a failed file is never shared. The entry is weak: the
  // returned pointer is what keeps the file alive.
  LoadedFiles().push_back(file);
  return file;
}
