#pragma once
// The reader of SpriteStudio 5 projects: the project file (.sspj) with its
// cell maps (.ssce) and animation packs (.ssae), XML read with tinyxml2 into
// the records the articulated player walks; key search and interpolation.
// Every text read (names, paths) is turned into program text (code page 932).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/variant.h"

namespace articulated {

/// Attribute tags (-1 for an unknown tag).
enum attribute_tag_t : int32_t {
  kTagInvalid = -1,
  kTagCell = 0,
  kTagPosX,
  kTagPosY,
  kTagPosZ,
  kTagRotX,
  kTagRotY,
  kTagRotZ,
  kTagSclX,
  kTagSclY,
  kTagAlph,
  kTagPrio,
  kTagFlpH,
  kTagFlpV,
  kTagHide,
  kTagVcol,
  kTagVert,
  kTagPvtX,
  kTagPvtY,
  kTagAncX,
  kTagAncY,
  kTagSizX,
  kTagSizY,
  kTagIflH,
  kTagIflV,
  kTagUvtX,
  kTagUvtY,
  kTagUvrZ,
  kTagUvsX,
  kTagUvsY,
  kTagBndr,
  kTagUser,
  kTagCount
};

/// Interpolation types of a key.
enum interpolation_t : int32_t {
  kInterpolationInvalid = -1,
  kInterpolationNone = 0,
  kInterpolationLinear = 1,
  kInterpolationHermite = 2,
  kInterpolationBezier = 3,
  kInterpolationAcceleration = 4,
  kInterpolationDeceleration = 5,
};

/// Part types.
enum part_type_t : int32_t { kPartInvalid = -1, kPartNull = 0, kPartNormal = 1, kPartText = 2, kPartInstance = 3 };
/// Where a part takes its inherit rates from.
enum inherit_type_t : int32_t { kInheritInvalid = -1, kInheritParent = 0, kInheritSelf = 1 };
/// Alpha blend types of a part.
enum blend_type_t : int32_t { kBlendInvalid = -1, kBlendMix = 0, kBlendMul = 1, kBlendAdd = 2, kBlendSub = 3 };
/// Draw order of the parts of an animation.
enum sort_mode_t : int32_t { kSortInvalid = -1, kSortPrio = 0, kSortZ = 1 };
/// Texture addressing of a cell map.
enum wrap_mode_t : int32_t { kWrapInvalid = -1, kWrapClamp = 0, kWrapRepeat = 1, kWrapMirror = 2 };
/// Texture filtering of a cell map.
enum filter_mode_t : int32_t { kFilterInvalid = -1, kFilterNearest = 0, kFilterLinear = 1 };

/// The tag of an attribute name ("POSX" → kTagPosX), -1 when unknown.
int32_t ParseAttributeTag(const char* text);
/// The enumerations above from their texts, -1 when unknown.
int32_t ParseInterpolation(const char* text);
int32_t ParsePartType(const char* text);
int32_t ParseInheritType(const char* text);
int32_t ParseBlendType(const char* text);
int32_t ParseSortMode(const char* text);
int32_t ParseWrapMode(const char* text);
int32_t ParseFilterMode(const char* text);

/// The handles of a hermite or bezier key: times relative to the keys.
struct curve_t {
  float start_time = 0;
  float start_value = 0;
  float end_time = 0;
  float end_value = 0;
};

/// One key of an attribute.
struct keyframe_t {
  int32_t time = 0;  ///< frame
  int32_t interpolation = kInterpolationNone;
  curve_t curve;
  /// A float for the number attributes; for "CELL", "VCOL", "VERT" and
  /// "USER" a map of the value's elements, each a string or a further map.
  any::variant_t value;
};

/// The keys of one attribute of a part animation, by time ascending.
struct attribute_t {
  int32_t tag = kTagInvalid;
  std::vector<keyframe_t> keys;
};

/// The keyed attributes of one part in one animation.
struct part_animation_t {
  std::string part_name;
  std::vector<attribute_t> attributes;
};

/// Playback settings of a pack or an animation.
struct anime_settings_t {
  int32_t fps = 30;
  int32_t frame_count = 1;
  int32_t sort_mode = kSortPrio;
};

/// One animation of a pack.
struct animation_t {
  std::string name;
  bool override_settings = false;
  anime_settings_t settings;
  std::vector<part_animation_t> part_animations;
};

/// One part of a pack's model.
struct part_t {
  std::string name;
  int32_t index = 0;
  int32_t parent_index = -1;  ///< -1 for the root
  int32_t type = kPartNormal;
  int32_t inherit_type = kInheritParent;
  int32_t alpha_blend_type = kBlendMix;
  bool show = true;
  /// Inherit rate per tag; a tag the part does not list inherits wholly.
  std::array<float, kTagCount> inherit_rates;
  part_t() { inherit_rates.fill(1.0f); }
};

/// An animation pack (.ssae).
struct anime_pack_t {
  std::string name;
  anime_settings_t settings;
  std::vector<part_t> parts;  ///< the model, by index
  std::vector<std::string> cell_map_names;
  std::vector<animation_t> animations;
};

/// One cell of a cell map, in image pixels.
struct cell_t {
  std::string name;
  float x = 0, y = 0;
  float width = 0, height = 0;
  float pivot_x = 0, pivot_y = 0;  ///< -0.5..0.5
  bool rotated = false;
};

/// A cell map (.ssce): an image and its cells.
struct cell_map_t {
  std::string file_name;  ///< as the project lists it ("robo_01.ssce")
  std::string name;       ///< as written inside the file
  std::string image_path;  ///< relative to the project's image folder
  bool override_texture_settings = false;
  int32_t wrap_mode = kWrapClamp;
  int32_t filter_mode = kFilterLinear;
  std::vector<cell_t> cells;
};

/// A project (.sspj) with everything it names.
struct project_t {
  std::string image_base_directory;
  std::vector<anime_pack_t> anime_packs;
  std::vector<cell_map_t> cell_maps;
};

/// Reads a project and the cell maps and animation packs it names (files
/// through `LoadFile`, relative to the project's folder; packs that are not
/// in the animation folder the project names are looked for beside the
/// project, where the tool writes them); null on any failure.
std::shared_ptr<project_t> LoadProject(const char* path);

/// The key at or before the frame, or null.
const keyframe_t* FindLeftKey(const attribute_t& attribute, int32_t frame);
/// The first key after the frame, or null.
const keyframe_t* FindRightKey(const attribute_t& attribute, int32_t frame);

/// The value between two keys at rate 0..1: type and curve are the left
/// key's, startTime and endTime the two keys' frames (bezier needs them).
float Interpolate(int32_t type, const curve_t& curve, float rate, float from, float to, float startTime,
                  float endTime);

}  // namespace articulated
