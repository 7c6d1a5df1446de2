// Ground decals: textured patches projected from above onto the walk mesh
// around a body (shadows, selection and range markers).

#include <algorithm>
#include <cmath>
#include <vector>

#include "field/CollisionMesh.h"
#include "field/CollisionSearch.h"
#include "engine/FieldMath.h"

static_assert(sizeof(DecalVertex) == 24, "decal vertices are XYZ | DIFFUSE | TEX1");

namespace {

struct DecalContext {
  D3DXVECTOR3 position;
  float reach = 0;
  D3DXMATRIX projection;
  float uScale = 0, vScale = 0;
  float lift = 0;
  uint32_t color = 0;
  uint32_t alpha = 0;

  // The projection moves p into a frame centred on the walker, which itself lands on (0.5, 0.5); v
  // runs against local z. With radius 2 and scale 1, uScale is 0.25, so local x from -2 to 2 gives
  // u from 0 to 1.
  void TexCoords(const D3DXVECTOR3& p, float* u, float* v) const {
    D3DXVECTOR3 q;
    D3DXVec3TransformCoord(&q, &p, &projection);
    *u = q.x * uScale + 0.5f;
    *v = 0.5f - q.z * vScale;
  }
};

// A zero-length edge gives a with fraction 0 instead of dividing by zero. The clamped fraction
// goes out through param so that the caller can blend the corner normals at the same spot.
D3DXVECTOR3 NearestOnSegment(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, float* param) {
  const D3DXVECTOR3 ab = b - a, ap = p - a;
  const float len = D3DXVec3Dot(&ab, &ab);
  float t = len > 0 ? D3DXVec3Dot(&ap, &ab) / len : 0;
  t = std::clamp(t, 0.0f, 1.0f);
  *param = t;
  return a + ab * t;
}

// Scales the four bytes one by one, alpha included; the clamp keeps a channel from spilling into
// the next. 0xFF at 0.5 rounds to 128.
uint32_t ScaleChannels(uint32_t color, float s) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float channel = static_cast<float>((color >> shift) & 0xFF) * s;
    out |= static_cast<uint32_t>(std::clamp(std::lround(channel), 0L, 255L)) << shift;
  }
  return out;
}

}  // namespace

int Collision::DrawDecal(DecalSink& sink, CollisionWalker* walker, uint32_t color, const float scale[2], float angle,
                         float lift) {
  return DecalWalk(sink, walker, color, scale, angle, lift, false);
}

int Collision::DrawShadedDecal(DecalSink& sink, CollisionWalker* walker, uint32_t color, const float scale[2],
                               float angle, float lift) {
  return DecalWalk(sink, walker, color, scale, angle, lift, true);
}

int Collision::DecalWalk(DecalSink& sink, CollisionWalker* walker, uint32_t color, const float scale[2], float angle,
                         float lift, bool shaded) {
  if (faceInfos_.empty()) return -1;
  // A walker without a valid face is put on the face found at its position and moved to that
  // face's centroid, so the caller's walker can change here.
  if (!IsValidFace(walker->face)) {
    const int f = LocateFace(walker->position);
    if (f < 0) return -1;
    walker->face = f;
    walker->position = centroids_[f];
  }
  DecalContext ctx;
  ctx.position = walker->position;
  ctx.reach = walker->radius * std::max(scale[0], scale[1]) + 1.0f;
  D3DXMATRIX t, r;
  D3DXMatrixTranslation(&t, -ctx.position.x, -ctx.position.y, -ctx.position.z);
  D3DXMatrixRotationY(&r, -angle);
  // Translation comes first, so the rotation turns about the walker and not about the world
  // origin.
  D3DXMatrixMultiply(&ctx.projection, &t, &r);
  ctx.uScale = (1.0f / (walker->radius * 2.0f)) / scale[0];
  ctx.vScale = (1.0f / (walker->radius * 2.0f)) / scale[1];
  ctx.lift = lift;
  ctx.color = color;
  ctx.alpha = color >> 24;

  auto drawFace = [&](int f) {
    float u[3], v[3];
    for (int i = 0; i < 3; ++i) ctx.TexCoords(P(f, i), &u[i], &v[i]);
    static const int edgePairs[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    bool overlaps = false;
    // The boxes of the three edges together cover the triangle, so a large face that encloses the
    // texture square passes even though no corner lies inside it.
    for (const auto& e : edgePairs) {
      const float u0 = std::min(u[e[0]], u[e[1]]), u1 = std::max(u[e[0]], u[e[1]]);
      const float v0 = std::min(v[e[0]], v[e[1]]), v1 = std::max(v[e[0]], v[e[1]]);
      if (u0 <= 1 && u1 >= 0 && v0 <= 1 && v1 >= 0) {
        overlaps = true;
        break;
      }
    }
    if (!overlaps) return;
    const D3DXVECTOR3 n[3] = {normals_[indices_[f * 3]], normals_[indices_[f * 3 + 1]], normals_[indices_[f * 3 + 2]]};
    if (shaded) {
      const float ny = faceInfos_[f].normal.y;
      if (ny < -0.0871557f) return;
      // The upward part of the face normal darkens slopes: at 0.5 the channels halve, alpha too,
      // and a face slightly past vertical gets 0.
      const uint32_t shade = ScaleChannels(ctx.color, std::max(0.0f, ny));
      DecalVertex vertices[3];
      for (int i = 0; i < 3; ++i) {
        vertices[i] = DecalVertex{P(f, i) + n[i] * ctx.lift, shade, u[i], v[i]};
      }
      sink.Draw(vertices, 1);
      return;
    }
    // Slots 0, 2 and 4 hold the corners, slots 1, 3 and 5 the point nearest to the walker on the
    // edge after each corner, and slot 6 the centre of the fan.
    D3DXVECTOR3 points[7], normals[7];
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3;
      points[i * 2] = P(f, i);
      normals[i * 2] = n[i];
      float param;
      points[i * 2 + 1] = NearestOnSegment(ctx.position, P(f, i), P(f, j), &param);
      D3DXVECTOR3 en = n[i] + (n[j] - n[i]) * param;
      D3DXVec3Normalize(&normals[i * 2 + 1], &en);
    }
    const D3DXVECTOR3 p0 = P(f, 0), p1 = P(f, 1), p2 = P(f, 2);
    if (kestrin::point_in_triangle_xz(ctx.position, p0, p1, p2)) {
      // The ray starts one unit up, so a surface slightly above the walker can still be hit.
      // Without a hit, the face's plane gives the height.
      const D3DXVECTOR3 from = ctx.position + D3DXVECTOR3(0, 1, 0), down(0, -1, 0);
      float bu, bv, dist;
      if (D3DXIntersectTri(&p0, &p1, &p2, &from, &down, &bu, &bv, &dist)) {
        D3DXVec3BaryCentric(&points[6], &p0, &p1, &p2, bu, bv);
        D3DXVECTOR3 nn;
        D3DXVec3BaryCentric(&nn, &n[0], &n[1], &n[2], bu, bv);
        D3DXVec3Normalize(&normals[6], &nn);
      } else {
        if (!PlaneHeightAt(f, ctx.position, &points[6])) points[6] = ctx.position;
        normals[6] = faceInfos_[f].normal;
      }
    } else {
      // The nearest edge point (the later one on a tie).
      int best = 1;
      float bestDistance = 0;
      for (int k = 1; k < 6; k += 2) {
        const D3DXVECTOR3 d = points[k] - ctx.position;
        const float distance = D3DXVec3LengthSq(&d);
        if (k == 1 || distance <= bestDistance) {
          bestDistance = distance;
          best = k;
        }
      }
      // The centre coincides with an edge point here, so the two fan triangles beside that point
      // collapse to zero area.
      points[6] = points[best];
      normals[6] = normals[best];
    }
    DecalVertex vertices[7];
    const float reachSq = ctx.reach * ctx.reach;
    for (int i = 0; i < 7; ++i) {
      const D3DXVECTOR3 p = points[i] + normals[i] * ctx.lift;
      const D3DXVECTOR3 d = p - ctx.position;
      // The ratio is of squared distances, so alpha drops to 0 from about 1.41 times reach: with
      // reach 3, from 4.24 units on.
      const uint32_t a = D3DXVec3LengthSq(&d) / reachSq < 2 ? ctx.alpha : 0;
      float tu, tv;
      ctx.TexCoords(p, &tu, &tv);
      vertices[i] = DecalVertex{p, (ctx.color & 0x00FFFFFFu) | a << 24, tu, tv};
    }
    static const uint16_t fan[18] = {6, 0, 1, 6, 1, 2, 6, 2, 3, 6, 3, 4, 6, 4, 5, 6, 5, 0};
    sink.DrawIndexed(vertices, 7, fan, 6);
  };

  ClearMarks();
  // The face test is horizontal: bounding circle plus reach. A face whose material has zero
  // diffuse alpha is left undrawn but still reports true, as it lies within reach.
  CollisionSearch::Flood(
      *this, walker->face,
      [&](int f) {
        const float r = boundRadii_[f] + ctx.reach;
        const float dx = ctx.position.x - boundCentres_[f].x, dz = ctx.position.z - boundCentres_[f].z;
        if (dx * dx + dz * dz > r * r) return false;
        if (FaceMaterial(f).Diffuse.a != 0) drawFace(f);
        return true;
      },
      [](int, int) { return true; });
  return walker->face;
}
