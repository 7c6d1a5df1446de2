#pragma once
// D3DX effects on our own effect files: GLSL shaders in a small text
// container of named parameters, techniques and passes with their render
// and sampler states. The program sets parameters by name, picks a
// technique, and runs Begin, BeginPass, CommitChanges, EndPass and End.
//
// The container, line by line ("#" or "//" start a comment line):
//   parameter <type> <name>[<count>] [= <numbers>]
//       types: bool int float float2 float3 float4 float4x4 texture texturecube
//   technique <name>
//     pass [<name>]
//       vertex <shader name>
//       fragment <shader name>
//       state <render state> <value>              (ZENABLE TRUE, CULLMODE NONE, SRCBLEND SRCALPHA …)
//       sampler <texture parameter> <state> <value> (MINFILTER LINEAR, ADDRESSU CLAMP …)
//   shader <name>
//     GLSL lines without "#version" …
//   endshader
// Each texture parameter takes the next texture stage in declaration order;
// its GLSL sampler uniform of the same name reads that stage. A parameter
// reaches the GLSL uniform of its name (matrices as Direct3D's row-major
// memory: M * v in GLSL is v × M in Direct3D).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/Device.h"
#include "platform/d3dx9/D3DXMath.h"

/// A parameter, technique or pass: a handle from the effect, or the name itself.
using D3DXHANDLE = const char*;

/// Flags of `D3DXCreateEffect` (kept for the program's calls).
constexpr uint32_t D3DXSHADER_SKIPVALIDATION = 0x2, D3DXFX_NOT_CLONEABLE = 0x800;
/// Flags of `ID3DXEffect::Begin`: without them the device state the passes change is put back by End.
constexpr uint32_t D3DXFX_DONOTSAVESTATE = 0x1, D3DXFX_DONOTSAVESHADERSTATE = 0x2,
                   D3DXFX_DONOTSAVESAMPLERSTATE = 0x4;

/// A loaded effect.
class ID3DXEffect {
 public:
  /// What a parameter holds.
  enum class ParameterType : uint8_t { kBool, kInt, kFloat, kTexture, kTextureCube };
  /// A named value.
  struct Parameter {
    std::string name;
    ParameterType type = ParameterType::kFloat;
    uint32_t rows = 1, columns = 1;  ///< float4x4: 4 × 4; float3: 1 × 3
    uint32_t elements = 1;
    std::vector<float> floats;  ///< rows × columns × elements values (bools and ints as numbers)
    std::shared_ptr<IDirect3DBaseTexture9> texture;
    uint32_t stage = 0;  ///< textures: the stage the samplers read
  };
  /// One state a pass sets.
  struct PassState {
    bool sampler = false;
    uint32_t stage = 0;
    uint32_t state = 0;
    uint32_t value = 0;
  };
  /// One pass.
  struct Pass {
    std::string name;
    std::string vertex, fragment;  ///< shader names
    std::vector<PassState> states;
    std::shared_ptr<IDirect3DShaderProgram9> program;
  };
  /// One technique.
  struct Technique {
    std::string name;
    std::vector<Pass> passes;
  };

  // ---- parameters ----
  /// A parameter by name (parent must be null), or null.
  D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name) const;
  HRESULT SetValue(D3DXHANDLE parameter, const void* data, uint32_t bytes);
  HRESULT GetValue(D3DXHANDLE parameter, void* data, uint32_t bytes) const;
  HRESULT SetBool(D3DXHANDLE parameter, int32_t value);
  HRESULT SetFloat(D3DXHANDLE parameter, float value);
  HRESULT GetFloat(D3DXHANDLE parameter, float* value) const;
  HRESULT SetFloatArray(D3DXHANDLE parameter, const float* values, uint32_t count);
  HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector);
  HRESULT SetVectorArray(D3DXHANDLE parameter, const D3DXVECTOR4* vectors, uint32_t count);
  HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix);
  HRESULT GetMatrix(D3DXHANDLE parameter, D3DXMATRIX* matrix) const;
  HRESULT SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* matrices, uint32_t count);
  HRESULT SetTexture(D3DXHANDLE parameter, const std::shared_ptr<IDirect3DBaseTexture9>& texture);

  // ---- techniques ----
  /// A technique by name, or null.
  D3DXHANDLE GetTechniqueByName(const char* name) const;
  /// A technique by index, or null.
  D3DXHANDLE GetTechnique(uint32_t index) const;
  HRESULT SetTechnique(D3DXHANDLE technique);
  D3DXHANDLE GetCurrentTechnique() const;

  // ---- running passes ----
  /// Starts the current technique; passes gets its pass count.
  HRESULT Begin(uint32_t* passes, uint32_t flags);
  /// Sets a pass's program, states, parameters and textures on the device.
  HRESULT BeginPass(uint32_t pass);
  /// Brings parameters changed inside a pass to the device.
  HRESULT CommitChanges();
  HRESULT EndPass();
  /// Ends the technique and puts back what the passes changed (unless Begin was told not to).
  HRESULT End();
  /// Before a device reset: lets go of default-pool textures held as parameters.
  HRESULT OnLostDevice();
  /// After a device reset.
  HRESULT OnResetDevice();

  // ---- inspection ----
  const std::vector<Parameter>& Parameters() const { return parameters_; }
  const std::vector<Technique>& Techniques() const { return techniques_; }
  bool InBegin() const { return begun_; }
  /// The pass between BeginPass and EndPass, or -1.
  int32_t ActivePass() const { return activePass_; }

  // ---- building (D3DXCreateEffect) ----
  std::weak_ptr<IDirect3DDevice9> device_;
  std::vector<Parameter> parameters_;
  std::vector<Technique> techniques_;

 private:
  Parameter* Find(D3DXHANDLE parameter);
  const Parameter* Find(D3DXHANDLE parameter) const;
  HRESULT SetFloats(D3DXHANDLE parameter, const float* values, size_t count);
  void Upload(Pass& pass, IDirect3DDevice9& device);

  size_t technique_ = 0;
  /// The technique Begin started: the passes run from it even if the current one changes meanwhile.
  size_t running_ = 0;
  bool begun_ = false;
  uint32_t beginFlags_ = 0;
  int32_t activePass_ = -1;
  std::vector<PassState> saved_;
  bool savedProgram_ = false;
  std::shared_ptr<IDirect3DShaderProgram9> previousProgram_;
  std::vector<std::pair<uint32_t, std::shared_ptr<IDirect3DBaseTexture9>>> savedTextures_;
};

/// Reads an effect file held in memory (`defines`, `include` and `pool` must be
/// null); a syntax or build failure answers E_FAIL with the reasons in errors.
HRESULT D3DXCreateEffect(const std::shared_ptr<IDirect3DDevice9>& device, const void* data, uint32_t size,
                         const void* defines, const void* include, uint32_t flags, const void* pool,
                         std::shared_ptr<ID3DXEffect>* effect, std::string* errors);
