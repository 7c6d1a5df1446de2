#pragma once
// The material text beside an X mesh: per-material rendering settings the X
// format cannot carry, in sections opened by @texture or @material.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/dx/D3DTexture.h"
#include "field/TextLoader.h"

/// The fading of a material that hides the camera's target.
struct STransExtend {
  int32_t value3 = 0;
  float boxMin[3] = {0, 0, 0};
  float boxMax[3] = {0, 0, 0};
  uint32_t words[2] = {0, 0};
  float value1 = 4.0f;
  float baseOpacity = 1.0f;
  float lowestOpacity = 0.4f;
  float opacity = 1.0f;
};

/// The "not given" value of the depth-test and culling settings.
inline constexpr int32_t kNotGiven = 0x7FFFFFFF;

struct SCommonMaterialExtend {
  int32_t zEnable = kNotGiven;
  int32_t cull = kNotGiven;
  float zBias = 0;
  std::string bumpTexture;
  int32_t bumpValue = 255;
  std::string normalMap;
  float normalMapValue = 0;
  std::string multiTexture;
  float multiValue1 = 1.0f, multiValue2 = 1.0f;
  int32_t scrollStages = 0;
  float scrollU = 0, scrollV = 0, scrollPeriod = 0;
  STransExtend trans;
  /// Null entries from the text; filled when the map loads.
  std::vector<D3DTextureHolder> animationFrames;
  float animationTime = 0;
  float waterValue1 = 0.06f, waterValue2 = 0.02f;
  std::string cubeMap;
  D3DTextureHolder cubeTexture;
};

/// An empty base of the run-time material records.
struct _SMaterialExtend {
  virtual ~_SMaterialExtend() = default;
};

/// Material flag bits.
namespace material_flag {
inline constexpr uint32_t kNormal = 0x1, kPoket = 0x2, kClip = 0x4, kTrans = 0x8, kWater = 0x10,
                          kReflect = 0x20, kMulti = 0x40, kBump = 0x80, kNormalMap = 0x100,
                          kReflectCaster = 0x200, kReflectCasterOff = 0x400, kCubeMap = 0x800, kCaster = 0x1000,
                          kReceiver = 0x2000, kEffectOnly = 0x4000, kNormalLight = 0x8000,
                          kFogDisable = 0x10000, kTrace1 = 0x20000, kTrace2 = 0x40000, kTrace3 = 0x80000,
                          kLightDisable = 0x100000, kUnderWater = 0x4000000;
}

/// One section of a material text.
struct SXFileMaterialExtend : SCommonMaterialExtend {
  explicit SXFileMaterialExtend(int32_t k = 0) : kind(k) {}
  /// 1: @texture section, 2: @material section, 0: defaults.
  int32_t kind;
  std::string name;
  int32_t blend = 0;
  int32_t layer = 0;
  uint32_t flags = material_flag::kNormal | material_flag::kCaster | material_flag::kReceiver;
};

class CXFileExtend : public CTextLoader {
 public:
  CXFileExtend() : CTextLoader("CXFileExtend") {}
  bool Parse(const char* first) override;
  /// The first section of that kind whose name matches without case, or null.
  const SXFileMaterialExtend* Find(int32_t kind, const char* name) const;
  const std::vector<SXFileMaterialExtend>& materials() const { return materials_; }
  /// The material text beside a mesh (its extension replaced by "txt"), or null when there is none.
  static std::unique_ptr<CXFileExtend> LoadForPath(const char* meshPath);

 private:
  bool BeginMaterial(int32_t kind);
  bool ParseMaterial(const char* token);
  bool ParseProperty(int keyword, SXFileMaterialExtend& m);

  std::vector<SXFileMaterialExtend> materials_;
};

/// out = drive and folder of the reference path + file name and extension of the name.
std::string MakeSiblingPath(const char* referencePath, const char* name);
