/*
 * Parses SpriteStudio XML into plain records and evaluates the keys in them. LoadProject reads the
 * project file, then each cell map and animation pack it lists, and gives up on the whole project
 * as soon as one of them fails. Loading sorts keys by time and checks part indices, and the later
 * key search and parent walks depend on both. FindLeftKey and FindRightKey give the keys around a
 * frame, whose values and times are what Interpolate expects. No state is kept between calls.
 */
#include "engine/ArticulatedProject.h"

#include <tinyxml2.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/StringCast.h"

namespace articulated {

namespace {

constexpr uint32_t kUtf8CodePage = 65001;
constexpr uint32_t kProgramCodePage = 932;

// ---- enumerations ----

constexpr const char* kTagNames[kTagCount] = {"CELL", "POSX", "POSY", "POSZ", "ROTX", "ROTY", "ROTZ", "SCLX",
                                               "SCLY", "ALPH", "PRIO", "FLPH", "FLPV", "HIDE", "VCOL", "VERT",
                                               "PVTX", "PVTY", "ANCX", "ANCY", "SIZX", "SIZY", "IFLH", "IFLV",
                                               "UVTX", "UVTY", "UVRZ", "UVSX", "UVSY", "BNDR", "USER"};

// The position in the list is the result, so each caller must list its names in the order of its
// enumeration: "mul" in {"mix", "mul", "add", "sub"} gives 1, kBlendMul. Case matters, and null
// gives -1.
int32_t IndexOf(const char* text, std::initializer_list<const char*> names) {
  if (!text) return -1;
  int32_t i = 0;
  for (const char* name : names) {
    if (std::strcmp(text, name) == 0) return i;
    ++i;
  }
  return -1;
}

// ---- XML helpers ----

/// The element's text as program text ("" when there is none).
std::string Text(const tinyxml2::XMLElement* e) {
  const char* t = e ? e->GetText() : nullptr;
  // Absent and empty text both end here, before any conversion.
  if (!t || !*t) return {};
  return string_cast_t<char, char>::convert(t, kUtf8CodePage, kProgramCodePage);
}

/// The raw UTF-8 text of a child element, or null.
const char* ChildText(const tinyxml2::XMLElement* e, const char* name) {
  // The text is not converted to the program code page, so use it for numbers and ASCII keywords,
  // and ChildString for names and paths.
  const tinyxml2::XMLElement* c = e ? e->FirstChildElement(name) : nullptr;
  return c ? c->GetText() : nullptr;
}

std::string ChildString(const tinyxml2::XMLElement* e, const char* name) {
  return Text(e ? e->FirstChildElement(name) : nullptr);
}

int32_t ChildInt(const tinyxml2::XMLElement* e, const char* name, int32_t fallback) {
  const char* t = ChildText(e, name);
  if (!t) return fallback;
  char* end = nullptr;
  long long v = std::strtoll(t, &end, 10);
  // Without any leading digits the fallback stands; trailing text is ignored, so "30.5" gives 30.
  if (end == t) return fallback;
  // A number beyond 32 bits is held at the nearest end rather than wrapped.
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

bool ChildBool(const tinyxml2::XMLElement* e, const char* name, bool fallback) {
  return ChildInt(e, name, fallback ? 1 : 0) != 0;
}

/// Up to n numbers separated by white space; returns how many were read.
int ParseNumbers(const char* text, float* out, int n) {
  // Stops at the first thing that isn't a usable number and leaves the rest of out untouched: "56
  // abc" with n = 2 stores 56 and returns 1. Null text returns 0.
  int count = 0;
  while (text && count < n) {
    char* end = nullptr;
    float v = std::strtof(text, &end);
    // "nan", "inf" and overflowing numbers count as missing: they would
    // poison the matrices, the bounds and the priority sort.
    if (end == text || !std::isfinite(v)) break;
    out[count++] = v;
    text = end;
  }
  return count;
}

/// Two numbers of a child ("56 56"); false unless both are there.
bool ChildPair(const tinyxml2::XMLElement* e, const char* name, float& a, float& b) {
  // Reads into a local array first, so that a and b keep their old values when only one number is
  // there.
  float v[2] = {0, 0};
  if (ParseNumbers(ChildText(e, name), v, 2) != 2) return false;
  a = v[0];
  b = v[1];
  return true;
}

/// An element with child elements becomes a map of them, any other its text.
any::variant_t StructuredValue(const tinyxml2::XMLElement* e) {
  // Recurses through the children, so every leaf ends up as a string, numbers included: a value
  // holding mapId 0 and name "a" becomes a map of "mapId" to "0" and "name" to "a". Of siblings
  // with the same name, the last one wins.
  const tinyxml2::XMLElement* c = e->FirstChildElement();
  if (!c) return any::variant_t(Text(e));
  any::map_t map;
  for (; c; c = c->NextSiblingElement()) map[c->Name()] = StructuredValue(c);
  return any::variant_t(std::move(map));
}

// Unknown tags count as structured too, so their values are kept as read instead of being forced
// into a number.
bool IsStructuredTag(int32_t tag) {
  return tag == kTagCell || tag == kTagVcol || tag == kTagVert || tag == kTagUser || tag == kTagInvalid;
}

// ---- files ----

/// The folder part of a path with its separator, or "" when it has none.
std::string FolderOf(const std::string& path) {
  // Scan as code page 932 so that a trail byte 0x5C is not taken for "\".
  size_t cut = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      // Together with the loop's own step this passes over both bytes of the character. If a lead
      // byte is the last byte of the path, the index runs past the end and the loop stops.
      ++i;
      continue;
    }
    if (c == '\\' || c == '/') cut = i + 1;
  }
  return path.substr(0, cut);
}

/// A folder with a separator at its end unless it is empty.
std::string WithSeparator(std::string folder) {
  // An empty folder has to stay empty: LoadProject appends the result to the project's folder, and
  // a lone separator would change that path.
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder;
}

/// Loads and parses an XML file whose root element has the given name.
const tinyxml2::XMLElement* LoadXml(tinyxml2::XMLDocument& doc, const std::string& path, const char* rootName) {
  // The returned element belongs to doc, which must outlive every use of it. The file buffer may
  // go, because tinyxml2 parses its own copy of the text.
  FileBuffer file = LoadFile(path.c_str());
  if (!file) return nullptr;
  if (doc.Parse(file.c_str(), file.size()) != tinyxml2::XML_SUCCESS) return nullptr;
  const tinyxml2::XMLElement* root = doc.RootElement();
  if (!root || std::strcmp(root->Name(), rootName) != 0) return nullptr;
  return root;
}

// ---- records ----

anime_settings_t ReadSettings(const tinyxml2::XMLElement* e, const anime_settings_t& fallback) {
  // Starts from the fallback and replaces only what the element holds: with a pack at 30 fps, an
  // animation that gives only frameCount 60 gets 30 fps and 60 frames. An unknown sortMode is
  // stored as kSortInvalid.
  anime_settings_t s = fallback;
  if (!e) return s;
  s.fps = ChildInt(e, "fps", s.fps);
  s.frame_count = ChildInt(e, "frameCount", s.frame_count);
  if (const char* t = ChildText(e, "sortMode")) s.sort_mode = ParseSortMode(t);
  return s;
}

// Fails only when the integer time attribute is missing or malformed, and that failure travels up
// and fails the whole project.
bool ReadKey(const tinyxml2::XMLElement* e, int32_t tag, keyframe_t& key) {
  if (e->QueryIntAttribute("time", &key.time) != tinyxml2::XML_SUCCESS) return false;
  const char* ip = e->Attribute("ipType");
  // An unknown type is stored as -1, which Interpolate treats like "none" by holding the left
  // key's value.
  key.interpolation = ip ? ParseInterpolation(ip) : kInterpolationNone;
  // The curve is taken only when all four numbers are there, in the order start time, start value,
  // end time, end value; otherwise its handles stay zero.
  float handles[4] = {0, 0, 0, 0};
  if (ParseNumbers(ChildText(e, "curve"), handles, 4) == 4)
    key.curve = curve_t{handles[0], handles[1], handles[2], handles[3]};
  const tinyxml2::XMLElement* v = e->FirstChildElement("value");
  if (!v) return true;  // a key without a value keeps nothing
  if (IsStructuredTag(tag)) {
    key.value = StructuredValue(v);
  } else {
    // A number that is missing or can't be read leaves the key at 0.
    float n = 0;
    ParseNumbers(v->GetText(), &n, 1);
    key.value = any::variant_t(n);
  }
  return true;
}

// Keys are sorted after reading because the file's order isn't relied on. The sort is stable, so
// keys sharing a frame stay in file order and the key search picks the last of them as the left
// key.
bool ReadPartAnimation(const tinyxml2::XMLElement* e, part_animation_t& pa) {
  pa.part_name = ChildString(e, "partName");
  const tinyxml2::XMLElement* list = e->FirstChildElement("attributes");
  for (auto* a = list ? list->FirstChildElement("attribute") : nullptr; a; a = a->NextSiblingElement("attribute")) {
    attribute_t attribute;
    attribute.tag = ParseAttributeTag(a->Attribute("tag"));
    for (auto* k = a->FirstChildElement("key"); k; k = k->NextSiblingElement("key")) {
      keyframe_t key;
      if (!ReadKey(k, attribute.tag, key)) return false;
      attribute.keys.push_back(std::move(key));
    }
    // The key search bisects by time.
    std::stable_sort(attribute.keys.begin(), attribute.keys.end(),
                     [](const keyframe_t& l, const keyframe_t& r) { return l.time < r.time; });
    pa.attributes.push_back(std::move(attribute));
  }
  return true;
}

// The position stands in for a missing arrayIndex. Absent elements keep the defaults of part_t,
// but a text that is present and unknown overwrites them with -1.
bool ReadPart(const tinyxml2::XMLElement* e, int32_t position, part_t& part) {
  part.name = ChildString(e, "name");
  part.index = ChildInt(e, "arrayIndex", position);
  part.parent_index = ChildInt(e, "parentIndex", -1);
  if (const char* t = ChildText(e, "type")) part.type = ParsePartType(t);
  if (const char* t = ChildText(e, "inheritType")) part.inherit_type = ParseInheritType(t);
  if (const char* t = ChildText(e, "alphaBlendType")) part.alpha_blend_type = ParseBlendType(t);
  part.show = ChildBool(e, "show", true);
  // The tool writes the element misspelt; the right spelling is read too.
  const tinyxml2::XMLElement* rates = e->FirstChildElement("ineheritRates");
  if (!rates) rates = e->FirstChildElement("inheritRates");
  for (auto* r = rates ? rates->FirstChildElement() : nullptr; r; r = r->NextSiblingElement()) {
    int32_t tag = ParseAttributeTag(r->Name());
    float rate = 1.0f;
    // The tag check keeps an unknown name, -1, from indexing before the array. Rates not listed or
    // not readable stay at 1.
    if (tag >= 0 && ParseNumbers(r->GetText(), &rate, 1) == 1) part.inherit_rates[tag] = rate;
  }
  return true;
}

// The pack's own settings must be read before its animations, which use them as their fallback.
bool ReadAnimePack(const std::string& path, anime_pack_t& pack) {
  tinyxml2::XMLDocument doc;
  const tinyxml2::XMLElement* root = LoadXml(doc, path, "SpriteStudioAnimePack");
  if (!root) return false;
  pack.name = ChildString(root, "name");
  pack.settings = ReadSettings(root->FirstChildElement("settings"), anime_settings_t{});

  const tinyxml2::XMLElement* model = root->FirstChildElement("Model");
  const tinyxml2::XMLElement* list = model ? model->FirstChildElement("partList") : nullptr;
  for (auto* v = list ? list->FirstChildElement("value") : nullptr; v; v = v->NextSiblingElement("value")) {
    part_t part;
    if (!ReadPart(v, static_cast<int32_t>(pack.parts.size()), part)) return false;
    pack.parts.push_back(std::move(part));
  }
  // Parents are found by index: an index that is not the part's place, or a
  // parent outside the model or at or after its child, would send the
  // player's parent walk astray.
  for (size_t i = 0; i < pack.parts.size(); ++i) {
    // Since each parent comes before its child, walking up from a part always ends at -1. Parents
    // -1, 0, 0 for parts 0, 1, 2 pass; part 1 with parent 1 or 2 is refused. More than one part
    // may have parent -1.
    const part_t& p = pack.parts[i];
    if (p.index != static_cast<int32_t>(i) || p.parent_index < -1 || p.parent_index >= p.index) return false;
  }

  const tinyxml2::XMLElement* names = root->FirstChildElement("cellmapNames");
  for (auto* v = names ? names->FirstChildElement("value") : nullptr; v; v = v->NextSiblingElement("value"))
    pack.cell_map_names.push_back(Text(v));

  const tinyxml2::XMLElement* anims = root->FirstChildElement("animeList");
  for (auto* a = anims ? anims->FirstChildElement("anime") : nullptr; a; a = a->NextSiblingElement("anime")) {
    animation_t anim;
    anim.name = ChildString(a, "name");
    anim.override_settings = ChildBool(a, "overrideSettings", false);
    // The settings are filled in whatever override_settings says; the flag is only stored here.
    anim.settings = ReadSettings(a->FirstChildElement("settings"), pack.settings);
    const tinyxml2::XMLElement* pas = a->FirstChildElement("partAnimes");
    for (auto* p = pas ? pas->FirstChildElement("partAnime") : nullptr; p; p = p->NextSiblingElement("partAnime")) {
      part_animation_t pa;
      if (!ReadPartAnimation(p, pa)) return false;
      anim.part_animations.push_back(std::move(pa));
    }
    pack.animations.push_back(std::move(anim));
  }
  return true;
}

// Leaves file_name alone, as LoadProject sets it before the call. Missing pos, size or pivot pairs
// leave zeros, and unknown wrap or filter texts are stored as -1.
bool ReadCellMap(const std::string& path, cell_map_t& map) {
  tinyxml2::XMLDocument doc;
  const tinyxml2::XMLElement* root = LoadXml(doc, path, "SpriteStudioCellMap");
  if (!root) return false;
  map.name = ChildString(root, "name");
  map.image_path = ChildString(root, "imagePath");
  map.override_texture_settings = ChildBool(root, "overrideTexSettings", false);
  if (const char* t = ChildText(root, "wrapMode")) map.wrap_mode = ParseWrapMode(t);
  if (const char* t = ChildText(root, "filterMode")) map.filter_mode = ParseFilterMode(t);
  const tinyxml2::XMLElement* cells = root->FirstChildElement("cells");
  for (auto* c = cells ? cells->FirstChildElement("cell") : nullptr; c; c = c->NextSiblingElement("cell")) {
    cell_t cell;
    cell.name = ChildString(c, "name");
    ChildPair(c, "pos", cell.x, cell.y);
    ChildPair(c, "size", cell.width, cell.height);
    ChildPair(c, "pivot", cell.pivot_x, cell.pivot_y);
    cell.rotated = ChildBool(c, "rotated", false);
    map.cells.push_back(std::move(cell));
  }
  return true;
}

/// The key index after the last key at or before the frame.
size_t UpperKey(const attribute_t& attribute, int32_t frame) {
  // Needs keys in ascending time. With keys at 0, 10 and 20, frame -1 gives 0, frame 5 gives 1,
  // frame 10 gives 2 and frame 25 gives 3; the left key is one before the result, the right key is
  // at it.
  auto it = std::upper_bound(attribute.keys.begin(), attribute.keys.end(), frame,
                             [](int32_t f, const keyframe_t& k) { return f < k.time; });
  return static_cast<size_t>(it - attribute.keys.begin());
}

// ---- bezier ----

float CubicBezier(float p0, float p1, float p2, float p3, float s) {
  // The weights sum to 1, and s = 0 gives p0, s = 1 gives p3. At s = 0.5 they are 1/8, 3/8, 3/8
  // and 1/8.
  float u = 1.0f - s;
  return u * u * u * p0 + 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s * p3;
}

}  // namespace

// The index in kTagNames is the tag itself, so that table and attribute_tag_t must be changed
// together.
int32_t ParseAttributeTag(const char* text) {
  if (!text) return kTagInvalid;
  for (int32_t i = 0; i < kTagCount; ++i)
    if (std::strcmp(text, kTagNames[i]) == 0) return i;
  return kTagInvalid;
}

int32_t ParseInterpolation(const char* text) {
  return IndexOf(text, {"none", "linear", "hermite", "bezier", "acceleration", "deceleration"});
}
int32_t ParsePartType(const char* text) { return IndexOf(text, {"null", "normal", "text", "instance"}); }
int32_t ParseInheritType(const char* text) { return IndexOf(text, {"parent", "self"}); }
int32_t ParseBlendType(const char* text) { return IndexOf(text, {"mix", "mul", "add", "sub"}); }
int32_t ParseSortMode(const char* text) { return IndexOf(text, {"prio", "z"}); }
int32_t ParseWrapMode(const char* text) { return IndexOf(text, {"clamp", "repeat", "mirror"}); }
int32_t ParseFilterMode(const char* text) { return IndexOf(text, {"nearest", "linear"}); }

std::shared_ptr<project_t> LoadProject(const char* path) {
  if (!path || !*path) return nullptr;
  tinyxml2::XMLDocument doc;
  const tinyxml2::XMLElement* root = LoadXml(doc, path, "SpriteStudioProject");
  if (!root) return nullptr;
  auto project = std::make_shared<project_t>();
  const std::string folder = FolderOf(path);
  const tinyxml2::XMLElement* settings = root->FirstChildElement("settings");
  // Stored as written, without the project's folder or a closing separator.
  project->image_base_directory = ChildString(settings, "imageBaseDirectory");
  const std::string cellFolder = folder + WithSeparator(ChildString(settings, "cellMapBaseDirectory"));
  const std::string animeFolder = folder + WithSeparator(ChildString(settings, "animeBaseDirectory"));

  const tinyxml2::XMLElement* cellNames = root->FirstChildElement("cellmapNames");
  for (auto* v = cellNames ? cellNames->FirstChildElement("value") : nullptr; v; v = v->NextSiblingElement("value")) {
    cell_map_t map;
    map.file_name = Text(v);
    // Returning here drops everything read so far, so callers never see a partly loaded project.
    if (!ReadCellMap(cellFolder + map.file_name, map)) return nullptr;
    project->cell_maps.push_back(std::move(map));
  }
  const tinyxml2::XMLElement* packNames = root->FirstChildElement("animepackNames");
  for (auto* v = packNames ? packNames->FirstChildElement("value") : nullptr; v; v = v->NextSiblingElement("value")) {
    anime_pack_t pack;
    std::string file = animeFolder + Text(v);
    // The tool writes the packs beside the project even when the setting
    // names a folder of its own; a folder that is not there is no reason to fail.
    if (animeFolder != folder && !FindFile(file.c_str())) file = folder + Text(v);
    if (!ReadAnimePack(file, pack)) return nullptr;
    project->anime_packs.push_back(std::move(pack));
  }
  return project;
}

// Null before the first key and for an attribute without keys. The pointer leads into
// attribute.keys and is valid only while that vector is unchanged.
const keyframe_t* FindLeftKey(const attribute_t& attribute, int32_t frame) {
  size_t i = UpperKey(attribute, frame);
  return i == 0 ? nullptr : &attribute.keys[i - 1];
}

// A key exactly on the frame counts as the left one, so this returns the key after it, or null
// from the last key onwards.
const keyframe_t* FindRightKey(const attribute_t& attribute, int32_t frame) {
  size_t i = UpperKey(attribute, frame);
  return i < attribute.keys.size() ? &attribute.keys[i] : nullptr;
}

float Interpolate(int32_t type, const curve_t& curve, float rate, float from, float to, float startTime,
                  float endTime) {
  // Rates outside 0..1 are held at the ends, so no type extrapolates in time.
  float r = std::clamp(rate, 0.0f, 1.0f);
  switch (type) {
    case kInterpolationLinear:
      return from + (to - from) * r;
    case kInterpolationAcceleration:
      // From 0 to 100 at rate 0.5 this gives 25, and the deceleration below, its mirror image,
      // gives 75.
      return from + (to - from) * r * r;
    case kInterpolationDeceleration:
      return from + (to - from) * (1 - (1 - r) * (1 - r));
    case kInterpolationHermite: {
      float t = r, t2 = t * t, t3 = t2 * t;
      // The tangents are the handle values minus the key values, so handles equal to their keys
      // give flat ends and, from 0 to 100, 50 at rate 0.5. The handle times are not used here.
      return (2 * t3 - 3 * t2 + 1) * from + (3 * t2 - 2 * t3) * to + (t3 - 2 * t2 + t) * (curve.start_value - from) +
             (t3 - t2) * (curve.end_value - to);
    }
    case kInterpolationBezier: {
      // Time and value are two curves sharing one parameter s. Unlike in the hermite case, the
      // handle values are offsets added to the key values.
      float t0 = startTime, t1 = startTime + curve.start_time, t2 = endTime + curve.end_time, t3 = endTime;
      float v0 = from, v1 = from + curve.start_value, v2 = to + curve.end_value, v3 = to;
      float target = startTime + (endTime - startTime) * r;
      // Find the curve parameter whose time is the target by halving steps.
      float s = CubicBezier(t0, t1, t2, t3, 0.5f) > target ? 0.25f : 0.75f;
      // The search relies on time rising with s. Seven halvings leave s between 1/512 and 511/512,
      // so the end values are approached but not hit exactly. With keys at 0 and 10, values 0 and
      // 100 and zero handles, rate 0.5 ends at s = 0.5 + 1/512 and returns about 50.3.
      for (float step = 1.0f / 8; step >= 1.0f / 512; step *= 0.5f) {
        if (target < CubicBezier(t0, t1, t2, t3, s))
          s -= step;
        else
          s += step;
      }
      return CubicBezier(v0, v1, v2, v3, s);
    }
    // "none" and unknown types hold the left value until the next key takes over.
    default:
      return from;
  }
}

}  // namespace articulated
