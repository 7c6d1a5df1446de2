/*
 * Reads the material text beside a mesh file into records that are looked up by kind and name.
 * Parse expects a texture or material keyword, BeginMaterial opens a record for it, and
 * ParseMaterial hands each property to ParseProperty until the next such keyword, which it pushes
 * back for Parse. The first bad token reports a message and ends the parse. LoadForPath derives
 * the text's path from the mesh path, and MakeSiblingPath places a named file in the folder of
 * another.
 */
#include "field/MaterialText.h"

#include <algorithm>

#include "field/TextMessages.h"
#include "foundation/CharLower.h"
#include "foundation/FileKind.h"
#include "platform/win32/CodePage.h"

using namespace field_text;
namespace mf = material_flag;

namespace {

/// The most frames an animated texture may name (three-digit frame numbers).
constexpr int32_t kMaxAnimeFrames = 1000;

// Keyword indices of the shared table.
enum : int {
  // The values are compared with what FindExtendKeyword returns, so they have to change together
  // with the order of its table.
  kTexture = 0, kMaterial = 1, kBlend = 2, kWordNone = 3, kWordMulti = 14, kLayer = 15, kZEnable = 16,
  kWordTrue = 17, kWordFalse = 18, kWordUsew = 19, kCull = 20, kWordCw = 21, kWordCcw = 22, kWordCwCcw = 23,
  kWordCcwCw = 24, kPoket = 25, kClip = 26, kTrans = 27, kWater = 28, kReflect = 29, kReflectCaster = 30,
  kBump = 31, kBumpMap = 32, kCubeMap = 33, kNormalMap = 34, kMulti = 35, kScroll = 36, kAnime = 37,
  kCaster = 38, kReceiver = 39, kZBias = 40, kTrace = 41, kEffectOnly = 42, kNormalLight = 43,
  kFogDisable = 44, kLightDisable = 45
};

// Blend codes of the words none .. multi (indices 3-14).
constexpr int32_t kBlendCodes[] = {11, 0, 1, 3, 4, 12, 6, 13, 7, 8, 9, 10};

void SetFlag(uint32_t& flags, uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

}  // namespace

bool CXFileExtend::Parse(const char* first) {
  const char* token = first;
  while (token) {
    const int k = FindExtendKeyword(token);
    if (k != kTexture && k != kMaterial) {
      Error(kBadDescription, token);
      return false;
    }
    // The kind, 1 for texture and 2 for material, is stored in the record and has to match in
    // Find.
    if (!BeginMaterial(k == kTexture ? 1 : 2)) return false;
    if (!ParseMaterial(NextToken())) return false;
    token = NextToken();
  }
  return true;
}

bool CXFileExtend::BeginMaterial(int32_t kind) {
  materials_.emplace_back(kind);
  const char* name = NextToken();
  if (!name) {
    Error("%s", kNoName);
    return false;
  }
  materials_.back().name = name;
  return true;
}

bool CXFileExtend::ParseMaterial(const char* token) {
  while (token) {
    const int k = FindExtendKeyword(token);
    if (k == kTexture || k == kMaterial) {
      // The keyword belongs to the next record; pushed back, it is what Parse gets from its
      // following NextToken call.
      PushBack();
      return true;
    }
    if (!ParseProperty(k, materials_.back())) return false;
    token = NextToken();
  }
  return true;
}

bool CXFileExtend::ParseProperty(int keyword, SXFileMaterialExtend& m) {
  // Reports a rule's message naming the current token (or "null") and fails.
  auto fail = [&](const char* message) {
    Error(message, CurrentOrNull());
    return false;
  };
  auto word = [&]() { return FindExtendKeyword(NextToken()); };

  switch (keyword) {
    case kBlend: {
      const int w = word();
      // The range test and the table lookup rely on the blend words being contiguous. The word
      // multi, index 14, reads entry 11 and gives code 10.
      if (w < kWordNone || w > kWordMulti) return fail(kBadBlend);
      m.blend = kBlendCodes[w - kWordNone];
      return true;
    }
    case kLayer: {
      int32_t v = 0;
      // The unsigned cast lets one comparison reject negative values too: -1 becomes 4294967295.
      if (!ReadInteger(&v) || static_cast<uint32_t>(v) > 15) return fail(kBadLayer);
      m.layer = v;
      return true;
    }
    case kZEnable: {
      const int w = word();
      // 0, 1 and 2 are the Direct3D depth buffer modes, passed to the device unchanged when the
      // subset is drawn.
      if (w == kWordTrue) m.zEnable = 1;
      else if (w == kWordFalse) m.zEnable = 0;
      else if (w == kWordUsew) m.zEnable = 2;
      else return fail(kBadZEnable);
      return true;
    }
    case kCull: {
      const int w = word();
      // 1 to 3 are the Direct3D cull modes. 12 and 13 are codes of this program, for which
      // DrawSubsetWithStates draws the subset twice.
      if (w == kWordNone) m.cull = 1;
      else if (w == kWordCw) m.cull = 2;
      else if (w == kWordCcw) m.cull = 3;
      else if (w == kWordCwCcw) m.cull = 12;
      else if (w == kWordCcwCw) m.cull = 13;
      else return fail(kBadCull);
      return true;
    }
    case kPoket:
      // poket, clip and trans each take the slot out of the normal group by clearing kNormal.
      m.flags = (m.flags & ~mf::kNormal) | mf::kPoket;
      return true;
    case kClip:
      m.flags = (m.flags & ~mf::kNormal) | mf::kClip;
      return true;
    case kTrans: {
      m.flags = (m.flags & ~mf::kNormal) | mf::kTrans;
      // The optional reads return a negative number for a bad value and 0 when no value follows.
      // The three values are positional, so the first missing one ends the property and the rest
      // keep their defaults.
      int r = ReadOptionalNumber(&m.trans.value1);
      if (r < 0) return fail(kBadTrans);
      if (r == 0) return true;
      int32_t lowest = 0;
      r = ReadOptionalInteger(&lowest);
      if (r < 0) return fail(kBadTrans);
      if (r == 0) return true;
      // The text gives the limit on a scale of 0 to 255: 51 becomes 0.2.
      m.trans.lowestOpacity = static_cast<float>(lowest) / 255.0f;
      r = ReadOptionalInteger(&m.trans.value3);
      if (r < 0) return fail(kBadTrans);
      return true;
    }
    case kWater: {
      // The keyword alone turns the under-water part on with the default strengths. Only a second
      // value of 0, written out, clears kUnderWater again.
      m.flags |= mf::kWater | mf::kUnderWater;
      m.waterValue1 = 0.06f;
      m.waterValue2 = 0.02f;
      int r = ReadOptionalNumber(&m.waterValue1);
      if (r < 0) return fail(kBadWater);
      if (r == 0) return true;
      r = ReadOptionalNumber(&m.waterValue2);
      if (r < 0) return fail(kBadWater);
      if (r > 0) SetFlag(m.flags, mf::kUnderWater, m.waterValue2 != 0);
      return true;
    }
    case kReflect:
      m.flags |= mf::kReflect;
      return true;
    case kReflectCaster: {
      int32_t v = 0;
      if (!ReadInteger(&v)) return fail(kBadReflectCaster);
      // Zero sets a flag of its own rather than clearing one, because it means something else than
      // leaving the property out: the slot is then dropped from reflection passes.
      m.flags |= v != 0 ? mf::kReflectCaster : mf::kReflectCasterOff;
      return true;
    }
    case kBump:
    case kBumpMap: {
      m.flags |= mf::kBump;
      if (!ReadName(&m.bumpTexture)) return fail(kBadBump);
      if (ReadOptionalInteger(&m.bumpValue) < 0) return fail(kBadBump);
      return true;
    }
    case kCubeMap:
      m.flags |= mf::kCubeMap;
      if (!ReadName(&m.cubeMap)) return fail(kBadCubeMap);
      return true;
    case kNormalMap:
      m.flags |= mf::kNormalMap;
      if (!ReadName(&m.normalMap)) return fail(kBadNormalMap);
      if (ReadOptionalNumber(&m.normalMapValue) < 0) return fail(kBadNormalMap);
      return true;
    case kMulti: {
      m.flags |= mf::kMulti;
      if (!ReadName(&m.multiTexture)) return fail(kBadMulti);
      const int r = ReadOptionalNumber(&m.multiValue1);
      if (r < 0) return fail(kBadMulti);
      if (r > 0 && ReadOptionalNumber(&m.multiValue2) < 0) return fail(kBadMulti);
      return true;
    }
    case kScroll: {
      int32_t v = 0;
      if (!ReadInteger(&v) || static_cast<uint32_t>(v) > 2) return fail(kBadScroll);
      m.scrollStages = v;
      // The values come in the order u, v, period and stop at the first one missing, so a stage
      // count of 2 followed by 0.1 sets only scrollU.
      float* values[] = {&m.scrollU, &m.scrollV, &m.scrollPeriod};
      for (float* value : values) {
        const int r = ReadOptionalNumber(value);
        if (r < 0) return fail(kBadScroll);
        if (r == 0) break;
      }
      return true;
    }
    case kAnime: {
      int32_t count = 0;
      // A negative count is an error, and so is one past any real animation: each frame is a texture
      // file of its own, and the count sizes a list before any of them is looked for.
      if (!ReadInteger(&count) || count < 0 || count > kMaxAnimeFrames) return fail(kBadAnime);
      float time = 0;
      if (!ReadNumber(&time)) return fail(kBadAnime);
      // Clearing first makes all entries new and empty, even when the property appears twice in
      // one record.
      m.animationFrames.clear();
      m.animationFrames.resize(static_cast<size_t>(count));
      m.animationTime = time;
      return true;
    }
    case kCaster:
    case kReceiver: {
      int32_t v = 0;
      if (!ReadInteger(&v)) return fail(keyword == kCaster ? kBadCaster : kBadReceiver);
      SetFlag(m.flags, keyword == kCaster ? mf::kCaster : mf::kReceiver, v != 0);
      return true;
    }
    case kZBias: {
      float v = 0;
      if (!ReadNumber(&v)) return fail(kBadZBias);
      // Values out of range are limited, not rejected: -3 becomes 0 and 20 becomes 16.
      m.zBias = std::clamp(v, 0.0f, 16.0f);
      return true;
    }
    case kTrace: {
      // All three numbers are required here, and each sets or clears its own bit.
      const uint32_t bits[] = {mf::kTrace1, mf::kTrace2, mf::kTrace3};
      for (uint32_t bit : bits) {
        int32_t v = 0;
        if (!ReadInteger(&v)) return fail(kBadTrace);
        SetFlag(m.flags, bit, v != 0);
      }
      return true;
    }
    case kEffectOnly:
      m.flags |= mf::kEffectOnly;
      return true;
    case kNormalLight:
      m.flags |= mf::kNormalLight;
      return true;
    case kFogDisable:
      m.flags |= mf::kFogDisable;
      return true;
    case kLightDisable:
      m.flags |= mf::kLightDisable;
      return true;
    default:
      return fail(kBadDescription);
  }
}

// When two records share a kind and name, the first in the text wins. The returned pointer refers
// into the list, so it must not be kept past a change to it.
const SXFileMaterialExtend* CXFileExtend::Find(int32_t kind, const char* name) const {
  if (!name) return nullptr;
  for (const auto& m : materials_) {
    if (m.kind == kind && EqualIgnoringAsciiCase(m.name, name)) return &m;
  }
  return nullptr;
}

std::unique_ptr<CXFileExtend> CXFileExtend::LoadForPath(const char* meshPath) {
  if (!meshPath) return nullptr;
  std::string path = meshPath;
  // The extension starts after the last dot of the file name (not of a folder).
  const size_t slash = path.find_last_of("\\/");
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: a.b\mesh becomes a.b\mesh.txt, while a\mesh.x
  // becomes a\mesh.txt.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
  path += ".txt";
  if (!FindFile(path.c_str())) return nullptr;
  auto loader = std::make_unique<CXFileExtend>();
  // The result of Load is not looked at, so a non-null return means that the file was found, not
  // that all of it was parsed.
  loader->Load(path.c_str());
  return loader;
}

std::string MakeSiblingPath(const char* referencePath, const char* name) {
  // Drive and folder of the reference; file name and extension of the name.
  std::string ref = referencePath ? referencePath : "";
  std::string file = name ? name : "";
  auto lastSeparator = [](const std::string& s) {
    size_t pos = std::string::npos;
    for (size_t i = 0; i < s.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '\\' || c == '/' || c == ':') pos = i;
      // In double-byte code pages the second byte of a character can have the value of a
      // backslash, so it is skipped and not taken for a separator.
      if (win32::IsDBCSLeadByte(c) && i + 1 < s.size()) ++i;
    }
    return pos;
  };
  const size_t r = lastSeparator(ref);
  const std::string folder = r == std::string::npos ? std::string() : ref.substr(0, r + 1);
  const size_t f = lastSeparator(file);
  const std::string base = f == std::string::npos ? file : file.substr(f + 1);
  // The reference map\a\x.x and the name tex\n.dds give map\a\n.dds; the folder in the name is
  // dropped.
  std::string out = folder + base;
  if (out.size() > 4095) out.resize(4095);
  return out;
}
