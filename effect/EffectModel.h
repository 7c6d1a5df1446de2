#pragma once
// Procedural effect meshes (grid, sphere segment, cone band) in managed
// vertex and index buffers, the effect that owns one with its animated
// channels, and the shattering of a mesh into flying triangles.

#include <cstdint>
#include <functional>
#include <memory>

#include "effect/Billboard.h"
#include "effect/Effect.h"
#include "effect/EffectAssets.h"
#include "effect/EffectHelpers.h"

/// A Direct3D buffer of counted elements that can be resized keeping its contents.
template <typename Buffer>
class CBuffer {
 public:
  virtual ~CBuffer() = default;
  /// A new Direct3D buffer for `count` elements, or null.
  virtual std::shared_ptr<Buffer> Create(uint32_t count) = 0;
  /// Resizes, copying what fits; false keeps the old buffer.
  bool Resize(uint32_t count);
  virtual uint32_t ElementSize() const = 0;
  std::shared_ptr<Buffer> buffer_;
  uint32_t count_ = 0;
};

/// A managed vertex buffer of one format.
class CBasicVertexBuffer : public CBuffer<IDirect3DVertexBuffer9> {
 public:
  CBasicVertexBuffer(uint32_t fvf, uint32_t stride) : fvf_(fvf), stride_(stride) {}
  std::shared_ptr<IDirect3DVertexBuffer9> Create(uint32_t count) override;
  uint32_t ElementSize() const override { return stride_; }
  uint32_t fvf_;
  uint32_t stride_;
};

/// A managed index buffer of one format.
class CBasicIndexBuffer : public CBuffer<IDirect3DIndexBuffer9> {
 public:
  CBasicIndexBuffer(D3DFORMAT format, uint32_t size) : format_(format), size_(size) {}
  std::shared_ptr<IDirect3DIndexBuffer9> Create(uint32_t count) override;
  uint32_t ElementSize() const override { return size_; }
  D3DFORMAT format_;
  uint32_t size_;
};

/// The mesh vertex: position, colour, texture coordinate.
struct ModelVertex {
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};
inline constexpr uint32_t kModelFvf = 0x002 | 0x040 | 0x100;  // XYZ | DIFFUSE | TEX1
inline constexpr uint32_t kModelStride = 24;

/// The most vertices a model grid may have (its indices are 16-bit).
inline constexpr uint64_t kMaxGridVertices = 65536;

/// A grid of (columns + 1) × (rows + 1) vertices, two triangles per cell.
class C3DModel {
 public:
  struct Mesh {
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    CBasicVertexBuffer vertices{kModelFvf, kModelStride};
    CBasicIndexBuffer indices{D3DFMT_INDEX16, 2};
  };

  bool CreateGrid(uint32_t columns, uint32_t rows);
  /// A sphere segment between two latitudes (radians).
  bool CreateSphere(uint32_t columns, uint32_t rows, float endAngle, float startAngle);
  /// A one-row band from a top ring at y 1 to a bottom ring at y 0.
  bool CreateBand(float topRadius, uint32_t columns, float bottomRadius);
  void SetColor(D3DCOLOR color);
  void SetColorGradient(EffectCurve curve, const float* from, const float* to);
  void SetAlpha(int32_t alpha);
  void SetAlphaGradient(int32_t from, int32_t to, EffectCurve curve);
  void Draw();
  /// Turns the mesh into flying triangles handed to the vertex manager.
  bool Shatter(const std::string& texture, int32_t blend, const D3DXMATRIX* position, const D3DXMATRIX* texcoords,
               double life, float speed);

  uint32_t VertexCount() const { return mesh_ ? mesh_->vertices.count_ : 0; }
  uint32_t IndexCount() const { return mesh_ ? mesh_->indices.count_ : 0; }
  /// Reads vertices (for tests and shattering); false without a mesh.
  bool ReadVertices(std::vector<ModelVertex>* out);
  bool ReadIndices(std::vector<uint16_t>* out);

  std::unique_ptr<Mesh> mesh_;
  uint32_t columns_ = 0, rows_ = 0;
  D3DCOLOR color_ = 0xFFFFFFFF;

 private:
  /// Runs `edit` over the locked vertices.
  bool EditVertices(const std::function<void(ModelVertex*, uint32_t)>& edit);
};

/// Start values of an effect model.
struct EffectModelDesc {
  float position[3] = {0, 0, 0};
  float scale[3] = {1, 1, 1};
  float angle = 0;
  D3DCOLOR colorA = 0xFFFFFFFF;
  D3DCOLOR colorB = 0xFFFFFFFF;
  float rect[4] = {0, 0, 1, 1};
};

/// Effect model channel numbers.
enum ModelChannel : int { kMcPosition, kMcScale, kMcAngle, kMcRect, kMcColorA, kMcColorB, kMcAlpha, kMcCount };

/// The effect that draws one mesh.
class CEffectModel : public CEffect {
 public:
  CEffectModel(const EffectModelDesc& desc, int32_t layer, double life);
  bool Update(double dt) override;
  bool Draw() override;
  void GetWorldMatrix(D3DXMATRIX* out) const;
  void SetChannel(int which, ChannelFn fn, EffectCurve curve, const float* p1 = nullptr, const float* p2 = nullptr);

  EffectModelDesc base_;
  double life_;
  C3DModel mesh_;
  EffectTexture texture_;
  struct Current {
    float position[3];
    float scale[3];
    D3DXVECTOR3 axis{0, 1, 0};
    float angle;
    D3DCOLOR colorA, colorB;
    float rect[4];
  } current_;
  EffectCurve colorCurve_ = T_LERP;
  EffectCurve alphaCurve_ = T_LERP;
  bool faceCamera_ = false;
  bool align_ = false;
  bool cull_ = false;
  bool depthTest_ = true;
  bool clip_ = false;
  float clipPlane_[4] = {0, 0, 0, 0};
  uint32_t addressMode_ = D3DTADDRESS_WRAP;
  std::function<bool(CEffectModel&)> endCallback_;
  int32_t endValue_ = 0;
  EffectChannel channels_[kMcCount];
};
