#pragma once
// The fixed-function pipeline as GLSL: a key of every state that changes the
// program's text, and the vertex and fragment shaders built from it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/Resources.h"

/// Everything that decides the emulation program's text.
struct FixedFunctionKey {
  struct Stage {
    uint8_t colorOp, colorArg0, colorArg1, colorArg2;
    uint8_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
    uint8_t resultTemp;
    uint8_t textureKind;  // 0 none, 1 2D, 2 cube
    uint8_t coordSource;  // vertex coordinate set
    uint8_t coordComponents;
    uint8_t coordGen;  // TCI flags >> 16
    uint8_t transformCount;
    uint8_t projected;
    uint8_t pad;
  };
  uint8_t pretransformed;
  uint8_t hasNormal, hasDiffuse, hasSpecular;
  uint8_t lighting, specularEnable, localViewer, normalizeNormals;
  uint8_t diffuseSource, ambientSource, specularSource, emissiveSource;
  uint8_t lightTypes[kMaxActiveLights];  // enabled lights in slot order, 0 after the last
  uint8_t fogKind;                       // 0 none, 1 vertex, 2 table (per pixel), 3 specular alpha
  uint8_t fogMode;                       // D3DFOGMODE
  uint8_t rangeFog;
  uint8_t alphaFunc;  // D3DCMPFUNC, 0 without alpha test
  uint8_t clipPlanes;
  uint8_t stageCount;
  uint8_t flatShading;
  uint8_t orthoFog;  // table fog reads the pixel's depth (affine projection), else eye depth
  Stage stages[kMaxTextureStages];

  bool operator==(const FixedFunctionKey& other) const;
};

/// Hash of a key for the program cache.
struct FixedFunctionKeyHash {
  size_t operator()(const FixedFunctionKey& key) const;
};

/// Builds the key of the current state for a vertex layout.
FixedFunctionKey MakeFixedFunctionKey(const DeviceState& state, const VertexLayout& layout);
/// The vertex shader of a key.
std::string FixedFunctionVertexShader(const FixedFunctionKey& key);
/// The fragment shader of a key.
std::string FixedFunctionFragmentShader(const FixedFunctionKey& key);
