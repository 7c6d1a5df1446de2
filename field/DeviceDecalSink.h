#pragma once
// Draws the walk-mesh decals on the device: the caller has set texture,
// blend and stage states; this sets only the vertex format and draws.

#include "field/CollisionMesh.h"
#include "platform/d3d9/Device.h"

class DeviceDecalSink : public DecalSink {
 public:
  explicit DeviceDecalSink(IDirect3DDevice9& device) : device_(device) {}
  void DrawIndexed(const DecalVertex* vertices, int vertexCount, const uint16_t* indices,
                   int triangleCount) override {
    device_.SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device_.DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<uint32_t>(vertexCount),
                                   static_cast<uint32_t>(triangleCount), indices, D3DFMT_INDEX16, vertices,
                                   sizeof(DecalVertex));
  }
  void Draw(const DecalVertex* vertices, int triangleCount) override {
    device_.SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device_.DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<uint32_t>(triangleCount), vertices, sizeof(DecalVertex));
  }

 private:
  IDirect3DDevice9& device_;
};
