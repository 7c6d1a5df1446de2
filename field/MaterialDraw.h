#pragma once
// The hooks that draw and update one field material (a slot of a `CModel`):
// pass filters, @anime frames, @scroll, @trace, the shadow passes, the
// NormalMap techniques, the fixed-function stages and the @trans fade.

#include <cstdint>
#include <vector>

#include "field/XModel.h"

int DrawFieldMaterial(CModel* model, D3DFrame* frame, D3DMesh* container, SMeshMaterialSlot* slot, void* context);
int DrawClipMaterial(CModel* model, D3DFrame* frame, D3DMesh* container, SMeshMaterialSlot* slot, void* context);
int DrawTransMaterial(CModel* model, D3DFrame* frame, D3DMesh* container, SMeshMaterialSlot* slot, void* context);
int UpdateTransMaterial(CModel* model, D3DFrame* frame, D3DMesh* container, SMeshMaterialSlot* slot, void* context,
                        double dt);

/// Draws the slot's subset under its z-enable and cull settings (mirrored in the reflection pass).
HRESULT DrawSubsetWithStates(D3DMesh* container, SMeshMaterialSlot* slot, bool mirrored);
void FaceSubsetNormalsToLight(D3DMesh* container, const std::vector<uint32_t>& vertices);
void SetSubsetNormals(D3DMesh* container, const std::vector<uint32_t>& vertices, const D3DXVECTOR3& normal);
void SetSubsetVertexAlpha(D3DMesh* container, const std::vector<uint32_t>& vertices, uint32_t alpha);

/// The @scroll record of a material.
struct ScrollRecord {
  int32_t count = 0;
  float u = 0, v = 0, period = 0;
};
void ApplyTextureScroll(uint32_t stage, const ScrollRecord& scroll, double time, bool anime);
D3DXMATRIX BuildScrollMatrix(uint32_t stage, float u, float v, double t, bool anime);
void SetStageFilters(uint32_t first, uint32_t last, uint32_t minFilter, uint32_t magFilter, uint32_t maxAnisotropy);

/// The @anime frame shown at a clock: frame 0 for a cycle time ≤ 0 or a quotient that is not a finite
/// count, else (n × clock / time) mod n.
uint32_t AnimeFrameIndex(uint32_t n, double clock, double cycleTime);
/// Whether the ray from a point along a direction hits a triangle of one subset.
bool IntersectSubset(const XMesh& mesh, uint32_t attribute, const D3DXVECTOR3& start, const D3DXVECTOR3& direction);
