#pragma once
// A GLSL program of the program's own (an effect pass) that takes the place
// of the fixed-function emulation while it is set on the device. The device
// keeps the named uniform values; the OpenGL backend builds the program on
// first need and uploads the values when they changed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/Result.h"

class GLRenderer;

/// A vertex and fragment shader pair with its uniform values.
class IDirect3DShaderProgram9 {
 public:
  /// One uniform value (an array of `count` elements).
  struct Uniform {
    enum Kind : uint8_t { kFloat, kInt, kMatrix, kSampler };
    std::string name;
    Kind kind = kFloat;
    /// Components per element: 1-4 for floats and ints, 16 for matrices, 1 for samplers.
    uint32_t components = 1;
    uint32_t count = 1;
    /// Float and matrix values (matrices in Direct3D's row-major memory: GLSL's M * v is Direct3D's v × M).
    std::vector<float> floats;
    /// Int and bool values; for a sampler its texture stage.
    std::vector<int32_t> ints;
  };

  ~IDirect3DShaderProgram9();
  /// Sets a uniform's values (the values reach the GPU at the next draw).
  void SetUniform(const Uniform& uniform);
  /// The uniforms given so far.
  const std::vector<Uniform>& Uniforms() const { return uniforms_; }
  /// The GLSL texts without "#version" (the backend adds it and its helpers).
  const std::string& VertexSource() const { return vertex_; }
  const std::string& FragmentSource() const { return fragment_; }

  // ---- backend side ----
  std::string vertex_, fragment_;
  std::vector<Uniform> uniforms_;
  /// Locations per uniform (-2: not looked up yet).
  std::vector<int32_t> locations_;
  uint64_t serial_ = 1, uploaded_ = 0;
  uint32_t glProgram_ = 0;
  int32_t viewportLocation_ = -1, depthRangeLocation_ = -1;
  /// The build failed (the log says why); draws with it are skipped.
  bool failed_ = false;
  std::string log_;
  std::weak_ptr<GLRenderer> renderer_;
};

/// The text the backend puts before a vertex shader: the version, the
/// attribute locations (D3D_POSITION, D3D_NORMAL, D3D_COLOR0, D3D_TEXCOORD0 …),
/// `uViewport`, `uDepthRange` and the conversions `D3DClipToGL` (Direct3D
/// clip space to OpenGL's, with Direct3D's pixel centres) and `D3DScreenToGL`
/// (a pre-transformed x, y, z, rhw position).
const char* ShaderVertexPrelude();
/// The text the backend puts before a fragment shader.
const char* ShaderFragmentPrelude();
