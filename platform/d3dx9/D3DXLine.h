#pragma once
// The line object: screen-space segments of a set width drawn through the
// device as pre-transformed triangles, the coverage falling off over one pixel
// on each side when antialiased. Segments between Begin and End are gathered
// and drawn together; the object keeps no GPU resources of its own, so it
// draws on after a device reset without being told.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/d3d9/Device.h"
#include "platform/d3dx9/D3DXMath.h"

class ID3DXLine {
 public:
  /// The vertex format of the drawn triangles: screen position with rhw, colour.
  static constexpr uint32_t kVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
  /// The most vertices gathered before they are drawn.
  static constexpr size_t kBatchVertices = 65536;

  /// A pre-transformed vertex (20 bytes).
  struct Vertex {
    float x, y, z, rhw;
    uint32_t colour;
  };

  /// Coverage falls off over a pixel on each side (non-zero) or the edges are hard.
  HRESULT SetAntialias(int32_t antialias);
  int32_t GetAntialias() const { return antialias_ ? 1 : 0; }
  /// The width in pixels (not finite or negative: D3DERR_INVALIDCALL).
  HRESULT SetWidth(float width);
  float GetWidth() const { return width_; }

  /// Saves the device states the lines change and sets theirs; D3DERR_INVALIDCALL while begun or
  /// when the device is gone.
  HRESULT Begin();
  /// A strip through the points, in pixels of the render target (depth 0). Outside Begin and End
  /// it begins and ends by itself.
  HRESULT Draw(const D3DXVECTOR2* vertices, uint32_t count, D3DCOLOR colour);
  /// A strip through the points taken by the matrix into clip space, clipped to the depth range and
  /// placed in the viewport; their depth meets the depth test.
  HRESULT DrawTransform(const D3DXVECTOR3* vertices, uint32_t count, const D3DXMATRIX* transform,
                        D3DCOLOR colour);
  /// Draws what is gathered and sets the saved states back.
  HRESULT End();

  /// Whether the object is between Begin and End.
  bool InBegin() const { return begun_; }

  // ---- building (D3DXCreateLine) ----
  std::weak_ptr<IDirect3DDevice9> device_;

 private:
  struct SavedState {
    int32_t stage;  // -1: a render state
    uint32_t type;
    uint32_t value;
  };
  void Set(int32_t stage, uint32_t type, uint32_t value);
  void AddSegment(const float (&a)[3], const float (&b)[3], D3DCOLOR colour);
  void Flush();

  bool antialias_ = false;
  float width_ = 1.0f;
  bool begun_ = false;
  std::shared_ptr<IDirect3DDevice9> drawing_;
  std::vector<Vertex> vertices_;
  std::vector<uint32_t> indices_;
  std::vector<SavedState> saved_;
  std::shared_ptr<IDirect3DBaseTexture9> savedTexture_;
  std::shared_ptr<IDirect3DShaderProgram9> savedProgram_;
  uint32_t savedFvf_ = 0;
  bool textureSaved_ = false, fvfSaved_ = false, programSaved_ = false;
};

/// Makes a line object on the device: width 1, no antialiasing.
HRESULT D3DXCreateLine(const std::shared_ptr<IDirect3DDevice9>& device, std::shared_ptr<ID3DXLine>* line);
