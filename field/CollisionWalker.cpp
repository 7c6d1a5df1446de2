// Bodies walking on the walk mesh: placing, moving with wall sliding and
// corner rounding, ground snapping, falling.

#include <cfloat>
#include <cmath>
#include <vector>

#include "field/CollisionMesh.h"
#include "field/CollisionSearch.h"
#include "engine/FieldMath.h"

namespace {

D3DXVECTOR3 Flat(const D3DXVECTOR3& v) { return D3DXVECTOR3(v.x, 0, v.z); }
float FlatDistSq(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return (a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z);
}
float DistSq(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const D3DXVECTOR3 d = a - b;
  return D3DXVec3LengthSq(&d);
}
// The parameter of the point of segment a-b nearest to p (clamped), in x-z or in 3D.
float NearestParameter(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, bool flat) {
  D3DXVECTOR3 ab = b - a, ap = p - a;
  if (flat) ab.y = ap.y = 0;
  const float len = D3DXVec3Dot(&ab, &ab);
  // Coinciding end points give zero length, so the answer is a itself and the division below is
  // not reached; the negated test also catches NaN.
  if (!(len > 0)) return 0;
  const float t = D3DXVec3Dot(&ap, &ab) / len;
  // With a at 0, b at 10 and p at 13 along one axis, t is 1.3 and is clamped to 1, the end b.
  return t < 0 ? 0 : (t > 1 ? 1 : t);
}

}  // namespace

// Starts every search set-up from a zeroed query and a copy of the walker. The reach and target
// stay zero until BeginMoveBy or BeginMoveTo runs, so one of them must follow before any flood
// that calls Reaches.
void Collision::BeginQuery(CollisionQuery* q, const CollisionWalker& w) const {
  *q = CollisionQuery{};
  static_cast<CollisionWalker&>(*q) = w;
  // Clears bits 1 and 2 only; the airborne bit 0 survives the copy.
  q->flags &= ~6u;
}

// Derives the move from the query's current position, so position, radius and height must be set
// first. Whenever Move shifts the position, it has to set up the query again before searching from
// there.
void Collision::BeginMoveBy(CollisionQuery* q, const D3DXVECTOR3& d) const {
  q->radiusSq = q->radius * q->radius;
  q->halfHeight = q->height * 0.5f;
  q->target = q->position + d;
  q->displacement = d;
  D3DXVec3Normalize(&q->direction, &d);
  q->lengthSq = D3DXVec3Dot(&d, &d);
  q->length = std::sqrt(q->lengthSq);
  // The reach is horizontal and is measured around the target, so the circle also covers the
  // starting point plus the body's radius and a margin of 1. For d = (3, 5, 4) and radius 2 it is
  // 5 + 2 + 1 = 8.
  q->reach = std::sqrt(d.x * d.x + d.z * d.z) + q->radius + 1;
}

void Collision::BeginMoveTo(CollisionQuery* q, const D3DXVECTOR3& t) const { BeginMoveBy(q, t - q->position); }

// Overlap test of two circles in x-z: the face's bounding circle and the reach around the target.
// Height plays no part, so faces on another level pass too.
bool Collision::Reaches(int face, const CollisionQuery& q) const {
  const float r = boundRadii_[face] + q.reach;
  return FlatDistSq(q.target, boundCentres_[face]) <= r * r;
}

// Floods from the start face and keeps the walkable face over or under the target whose plane is
// nearest in height. Only faces connected to the start through faces within reach are seen; an
// invalid start gives −1. The point may be null when just the face is wanted.
int Collision::SearchNearestFace(CollisionQuery* q, int start, D3DXVECTOR3* point) {
  // Marks and best_ are members shared by the searches. Marks left from an earlier flood would
  // make this one skip faces.
  ClearMarks();
  best_ = FLT_MAX;
  int result = -1;
  CollisionSearch::Flood(
      *this, start,
      [&](int f) {
        if (!Reaches(f, *q)) return false;
        D3DXVECTOR3 hit;
        if (walkable_[f] && kestrin::point_in_triangle_xz(q->target, P(f, 0), P(f, 1), P(f, 2)) &&
            PlaneHeightAt(f, q->target, &hit)) {
          const float d = DistSq(hit, q->target);
          // The strict comparison keeps the first visited face when two are equally near.
          if (d < best_) {
            best_ = d;
            result = f;
            if (point) *point = hit;
          }
        }
        // Expands the face even when it is not walkable or does not contain the target, since the
        // walk must cross such faces to get to the right one.
        return true;
      },
      [](int, int) { return true; });
  return result;
}

int Collision::SearchGround(D3DXVECTOR3* out, CollisionQuery* q, int start) {
  return SearchNearestFace(q, start, out);
}

int Collision::FindGround(D3DXVECTOR3* out, CollisionQuery* q) { return SearchGround(out, q, q->face); }

// Reads the height of the face's plane at the target without testing that the target lies inside
// the triangle. Move calls it right after SearchNearestFace has chosen q.face for that same
// target.
int Collision::GroundPoint(D3DXVECTOR3* out, const CollisionQuery& q) const {
  if (!IsWalkable(q.face)) return -1;
  if (!PlaneHeightAt(q.face, q.target, out)) return -1;
  return q.face;
}

// Finds the open edge the moving body runs into. Each wall is shifted inward by the radius, so the
// body can be tested as a point moving along a segment. Returns the edge index and sets *outFace,
// or returns −1 and leaves *outFace alone.
int Collision::FindWallEdge(int* outFace, CollisionQuery* q, const D3DXVECTOR3& from, const D3DXVECTOR3& to,
                            int start) {
  D3DXVECTOR3 u;
  const D3DXVECTOR3 move = to - from;
  D3DXVec3Normalize(&u, &move);
  // The segment begins one radius behind the body, so a body already resting on or slightly past
  // the shifted wall still crosses it. Moving along x from 10 to 13 with radius 2 tests 8 to 13.
  const D3DXVECTOR3 segStart = from - u * q->radius;
  D3DXVECTOR3 w;
  const D3DXVECTOR3 flatU = Flat(u);
  D3DXVec3Normalize(&w, &flatU);
  ClearMarks();
  best_ = FLT_MAX;
  int result = -1;
  CollisionSearch::Flood(
      *this, start, [&](int f) { return Reaches(f, *q); },
      [&](int f, int j) {
        // Flood uses slot 0 for the face itself, so the edges take slots 1 to 3.
        if (Marked(f, 1 + j)) return false;
        Mark(f, 1 + j);
        if (!IsOpen(f, j)) return true;  // crossed
        const D3DXVECTOR3& en = faceInfos_[f].edgeNormal[j];
        // Edge normals point inward, so only a move with a part against the normal can hit this
        // wall. Moving along the wall or away from it is free, and a zero move hits nothing.
        if (!(D3DXVec3Dot(&en, &w) < 0)) return false;
        const D3DXVECTOR3 shift(en.x * q->radius, 0, en.z * q->radius);
        const D3DXVECTOR3 a = P(f, j) + shift, b = P(f, (j + 1) % 3) + shift;
        D3DXVECTOR3 pm, pe;
        float s, t;
        kestrin::closest_points_between_lines(&pm, &pe, &s, &t, segStart, to, a, b);
        // Both parameters must lie on their segments; a crossing beyond the wall's ends or outside
        // the move is no hit.
        if (s < 0 || s > 1 || t < 0 || t > 1) return false;
        const float ny = faceInfos_[f].normal.y;
        // The steeper the face, the larger the gap allowed between the two lines: radius 2 with a
        // normal y of 0.5 allows 4. A vertical face sets no bound.
        const float limit = ny != 0 ? q->radius / ny : FLT_MAX;
        const float d = DistSq(pm, pe);
        if (d <= limit * limit && d < best_) {
          best_ = d;
          result = j;
          *outFace = f;
        }
        return false;
      });
  return result;
}

// Finds the corner jutting into the floor that the body would brush against on its way. The
// returned edge starts at that corner, so the caller gets the vertex back from face and edge; −1
// means none.
int Collision::SearchCorner(int* outFace, D3DXVECTOR3* outPoint, CollisionQuery* q, const D3DXVECTOR3& from,
                            const D3DXVECTOR3& to, int start) {
  ClearMarks();
  best_ = FLT_MAX;
  int result = -1;
  CollisionSearch::Flood(
      *this, start, [&](int f) { return Reaches(f, *q); },
      [&](int f, int j) {
        if (Marked(f, 1 + j)) return false;
        Mark(f, 1 + j);
        // Edge j starts at corner j, so running over the three edges covers the three vertices of
        // the face.
        const int vi = indices_[f * 3 + j];
        if (!pointInfos_.empty() && pointInfos_[vi].corner < 0) {
          const D3DXVECTOR3& v = positions_[vi];
          const float t = NearestParameter(v, from, to, true);
          const D3DXVECTOR3 onMove = from + (to - from) * t;
          // Whether the corner is touched is decided in x-z, but the choice among touched corners
          // uses the 3D distance, which favours the one at the body's own level.
          if (FlatDistSq(onMove, v) < q->radiusSq) {
            const float d = DistSq(onMove, v);
            if (d < best_) {
              best_ = d;
              result = j;
              *outFace = f;
              *outPoint = v;
            }
          }
        }
        // Open edges end the walk here; shared edges are crossed.
        return !IsOpen(f, j);
      });
  return result;
}

// Scans the whole mesh, without a start face, for the walkable face whose plane the vertical line
// through the body meets nearest to it. On success *out is the body's own position, not the hit,
// and *distSq the squared gap to the plane. On −1 neither is written.
int Collision::FindFaceInHeight(D3DXVECTOR3* out, float* distSq, const CollisionWalker& w) const {
  int result = -1;
  float bestDistance = FLT_MAX;
  const D3DXVECTOR3 low = w.position - D3DXVECTOR3(0, w.height, 0), high = w.position + D3DXVECTOR3(0, w.height, 0);
  for (size_t f = 0; f < faceInfos_.size(); ++f) {
    if (!walkable_[f] || !kestrin::point_in_triangle_xz(w.position, P(f, 0), P(f, 1), P(f, 2))) continue;
    D3DXVECTOR3 hit;
    if (!D3DXPlaneIntersectLine(&hit, &planes_[f], &low, &high)) continue;
    const float d = DistSq(w.position, hit);
    if (d < bestDistance) {
      bestDistance = d;
      result = static_cast<int>(f);
    }
  }
  if (result >= 0) {
    *out = w.position;
    *distSq = bestDistance;
  }
  return result;
}

// Finds the nearest point, in 3D, on the walls shifted inward by the radius, over every open edge
// of the mesh. A mesh without open edges gives false and leaves the outputs alone.
bool Collision::NearestOutlinePoint(D3DXVECTOR3* out, int* face, float* distSq, const CollisionWalker& w) const {
  bool found = false;
  float bestDistance = FLT_MAX;
  for (size_t f = 0; f < faceInfos_.size(); ++f) {
    for (int j = 0; j < 3; ++j) {
      if (!IsOpen(static_cast<int>(f), j)) continue;
      const D3DXVECTOR3 shift = faceInfos_[f].edgeNormal[j] * w.radius;
      const D3DXVECTOR3 a = P(f, j) + shift, b = P(f, (j + 1) % 3) + shift;
      const D3DXVECTOR3 p = a + (b - a) * NearestParameter(w.position, a, b, false);
      const float d = DistSq(p, w.position);
      if (d < bestDistance) {
        bestDistance = d;
        *out = p;
        *face = static_cast<int>(f);
        found = true;
      }
    }
  }
  if (found) *distSq = bestDistance;
  return found;
}

// Moves the point onto the sphere of the given radius around the first jutting corner, in vertex
// order, that is closer than that. With the corner at the origin and radius 2, (1, 0, 0) becomes
// (2, 0, 0). Further corners are not looked at.
void Collision::PushOutOfCorners(D3DXVECTOR3* point, float radius) const {
  for (size_t v = 0; v < pointInfos_.size(); ++v) {
    if (!(pointInfos_[v].corner < 0)) continue;
    const D3DXVECTOR3 d = *point - positions_[v];
    if (D3DXVec3Length(&d) < radius) {
      D3DXVECTOR3 n;
      D3DXVec3Normalize(&n, &d);
      *point = positions_[v] + n * radius;
      return;
    }
  }
}

// Finds a place for a body that LocateFace could not put on a face: its own position if a face
// plane is nearer than the outline, else the nearest outline point. It then pushes that point off
// the face's walls and off corners. With neither candidate it returns −1 and *out is untouched.
int Collision::ResolvePosition(D3DXVECTOR3* out, const CollisionWalker& w) const {
  D3DXVECTOR3 inHeight, outline;
  float heightDist = FLT_MAX, outlineDist = FLT_MAX;
  int outlineFace = -1;
  const int heightFace = FindFaceInHeight(&inHeight, &heightDist, w);
  const bool hasOutline = NearestOutlinePoint(&outline, &outlineFace, &outlineDist, w);
  int face;
  D3DXVECTOR3 point;
  // On equal distances the outline point wins.
  if (heightFace >= 0 && (!hasOutline || heightDist < outlineDist)) {
    face = heightFace;
    point = inHeight;
  } else if (hasOutline) {
    face = outlineFace;
    point = outline;
  } else {
    return -1;
  }
  const float ny = faceInfos_[face].normal.y;
  const float limit = ny != 0 ? w.radius / std::fabs(ny) : FLT_MAX;
  for (int j = 0; j < 3; ++j) {
    if (!IsOpen(face, j)) continue;
    const D3DXVECTOR3& en = faceInfos_[face].edgeNormal[j];
    const D3DXVECTOR3 shift(en.x * w.radius, 0, en.z * w.radius);
    // Tests the stretch from one radius inward back to the point. For a wall at x = 0 facing +x,
    // radius 2 and a point at x = 1, it runs from 3 to 1 and crosses the shifted wall at 2, so the
    // point moves to x = 2. A point at x = 3 gives 5 to 3, which misses.
    const D3DXVECTOR3 from = Flat(point + shift), to = Flat(point);
    const D3DXVECTOR3 a = Flat(P(face, j) + shift), b = Flat(P(face, (j + 1) % 3) + shift);
    D3DXVECTOR3 pp, pe;
    float s, t;
    kestrin::closest_points_between_lines(&pp, &pe, &s, &t, from, to, a, b);
    if (s < 0 || s > 1 || t < 0 || t > 1) continue;
    if (DistSq(pp, pe) <= limit * limit) {
      // Only x and z change, and the next edge is tested against the moved point.
      point.x = pe.x;
      point.z = pe.z;
    }
  }
  PushOutOfCorners(&point, w.radius);
  *out = point;
  return face;
}

// Compares the diffuse colour as rounded 8-bit ARGB, so values a hair off pure opaque red still
// match: 0.999 rounds to 255. Move keeps an airborne body from landing on such faces.
bool Collision::IsRedFace(int face) const {
  const D3DCOLORVALUE& c = FaceMaterial(face).Diffuse;
  auto channel = [](float v) -> uint32_t {
    if (v <= 0) return 0;
    if (v >= 1) return 255;
    return static_cast<uint32_t>(v * 255 + 0.5f);
  };
  const uint32_t argb = channel(c.a) << 24 | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
  return argb == 0xFFFF0000u;
}

// Places a copy of the walker and hands it back only after Move has accepted it, so a failure
// leaves the caller's walker as it was.
int Collision::FindFace(CollisionWalker* walker, const D3DXVECTOR3& point) {
  if (faceInfos_.empty()) return -1;
  CollisionQuery q;
  BeginQuery(&q, *walker);
  q.position = point;
  const int located = LocateFace(point);
  if (located < 0) return -1;
  BeginMoveTo(&q, point);
  D3DXVECTOR3 hit;
  // The target equals the position here, so the reach is just the radius plus 1 around the point.
  const int found = SearchNearestFace(&q, located, &hit);
  if (found >= 0) {
    q.face = found;
    q.position = point;
  } else {
    // The flood found no face at the point, so the body goes to the middle of the located face.
    q.face = located;
    q.position = centroids_[located];
  }
  CollisionWalker placed = q;
  // A zero move runs the landing test or the ground snap, which settles the final height and face.
  if (Move(&placed, D3DXVECTOR3(0, 0, 0)) < 0) return -1;
  *walker = placed;
  return walker->face;
}

// Works on a query copy in a fixed order: recover a lost face, test landing if airborne, slide
// along a wall or else round a corner, then snap to the ground. The early −1 returns leave the
// walker unchanged; a failed snap at the end writes it back with face −1.
int Collision::Move(CollisionWalker* walker, const D3DXVECTOR3& d) {
  if (faceInfos_.empty()) return -1;
  CollisionQuery q;
  BeginQuery(&q, *walker);
  q.wallFace = q.wallEdge = -1;
  // A body without a face, as after a failed snap, restarts from the middle of the face located at
  // its position.
  if (!IsValidFace(q.face)) {
    const int f = LocateFace(q.position);
    if (f < 0) return -1;
    q.face = f;
    q.position = centroids_[f];
  }
  BeginMoveBy(&q, d);
  // Cleared in the copy only; the test below still reads the walker's own flag, and sets the bit
  // again if the body stays in the air.
  q.flags &= ~1u;

  if (walker->flags & 1u) {
    // Landing test of an airborne body.
    D3DXVECTOR3 ground = q.position;
    int g = LocateFace(q.position);
    if (g >= 0) {
      PlaneHeightAt(g, q.position, &ground);
    } else {
      // No walkable face lies under or over the body, so the nearest floor or wall point stands in
      // as ground.
      g = ResolvePosition(&ground, q);
    }
    bool airborne = true;
    if (g >= 0) {
      q.face = g;
      q.ground = ground;
      // The body stays up while the ground is 0.1 or more above it, while the target is still
      // above the ground, or over a red face. From y = 5 over ground at 4, a drop of 2 lands and a
      // drop of 0.5 does not.
      airborne = ground.y >= q.position.y + 0.1f || q.target.y > ground.y || IsRedFace(g);
    }
    if (airborne) {
      q.flags |= 1u;
      // In the air the whole displacement is taken, without wall tests or ground snap.
      q.position = q.target;
      *walker = q;
      return walker->face;
    }
  }

  int wallFace = -1;
  const int wallEdge = FindWallEdge(&wallFace, &q, q.position, q.target, q.face);
  if (wallEdge >= 0) {
    q.wallFace = wallFace;
    q.wallEdge = wallEdge;
    const D3DXVECTOR3& en = faceInfos_[wallFace].edgeNormal[wallEdge];
    const D3DXVECTOR3 shift(en.x * q.radius, 0, en.z * q.radius);
    const D3DXVECTOR3 a = P(wallFace, wallEdge) + shift, b = P(wallFace, (wallEdge + 1) % 3) + shift;
    const D3DXVECTOR3 ab = Flat(b - a), at = Flat(q.target - a);
    const float abLen = D3DXVec3Dot(&ab, &ab);
    // Projects the target onto the shifted wall. The parameter is not clamped: values outside 0 to
    // 1 slide past the wall's ends unless a corner below stops them.
    const float t = abLen > 0 ? D3DXVec3Dot(&at, &ab) / abLen : 0;
    D3DXVECTOR3 point = a + (b - a) * t;
    q.position = point;
    // Each end: a convex corner where the next wall closes in stops the slide.
    for (int end = 0; end < 2; ++end) {
      const int vi = indices_[wallFace * 3 + (wallEdge + end) % 3];
      int g = -1, k = -1;
      if (!NextOutlineEdge(wallFace, wallEdge, vi, &g, &k)) continue;
      if (pointInfos_.empty() || !(pointInfos_[vi].corner > 0.001f)) continue;
      const D3DXVECTOR3& en2 = faceInfos_[g].edgeNormal[k];
      const D3DXVECTOR3 shift2(en2.x * q.radius, 0, en2.z * q.radius);
      const D3DXVECTOR3 c = Flat(P(g, k) + shift2), dd = Flat(P(g, (k + 1) % 3) + shift2);
      D3DXVECTOR3 p1, p2;
      float s, u;
      if (!kestrin::closest_points_between_lines(&p1, &p2, &s, &u, Flat(a), Flat(b), c, dd)) continue;
      // s is where the two shifted walls meet along this one. End 0 is overrun when the slide
      // falls short of s, end 1 when it goes past.
      const bool beyond = end == 0 ? t < s : t > s;
      if (!beyond) continue;
      const float height = a.y + (b.y - a.y) * s;
      point = D3DXVECTOR3((p1.x + p2.x) * 0.5f, height, (p1.z + p2.z) * 0.5f);
      const CollisionPointInfo& info = pointInfos_[vi];
      // Steps 0.17 away from the meeting point along the first adjoining wall that does not run
      // against the move. This needs the original direction, so it must come before BeginMoveTo
      // overwrites it.
      if (D3DXVec3Dot(&info.toPrevious, &q.direction) >= 0) {
        point += info.toPrevious * 0.17f;
      } else if (D3DXVec3Dot(&info.toNext, &q.direction) >= 0) {
        point += info.toNext * 0.17f;
      }
      q.position = point;
      break;
    }
    // Makes the slid position the new target with a zero move. Otherwise the searches below would
    // still look under the original target beyond the wall.
    BeginMoveTo(&q, q.position);
    D3DXVECTOR3 ground;
    const int f = SearchGround(&ground, &q, q.face);
    if (f >= 0) {
      q.face = f;
      q.position = q.ground = ground;
    }
  } else {
    int cornerFace = -1;
    D3DXVECTOR3 v;
    // Corners matter only when no wall was hit. The heading from corner to target is clamped to
    // the arc between its two walls, and the body is set on the circle of its radius there.
    const int cornerEdge = SearchCorner(&cornerFace, &v, &q, q.position, q.target, q.face);
    if (cornerEdge >= 0) {
      const CollisionPointInfo& info = pointInfos_[indices_[cornerFace * 3 + cornerEdge]];
      float angle = 0;
      const float fraction =
          kestrin::clamp_angle_to_arc(&angle, kestrin::heading_xz(q.target - v), info.incomingAngle,
                                      info.outgoingAngle);
      const D3DXVECTOR3 p = v + D3DXVECTOR3(std::cos(angle), 0, std::sin(angle)) * q.radius;
      D3DXVECTOR3 point = p;
      // The heading lies past one end of the arc, so the body leaves the corner along the
      // adjoining wall. The distance left to the target is laid off along that wall and projected
      // onto its line shifted by the radius. If the wall runs against the move, the body stops on
      // the arc.
      if (fraction < 0 || fraction > 1) {
        const D3DXVECTOR3& D = fraction < 0 ? info.toPrevious : info.toNext;
        const D3DXVECTOR3& N = fraction < 0 ? info.incomingNormal : info.outgoingNormal;
        if (D3DXVec3Dot(&D, &q.direction) >= 0) {
          const float rest = std::sqrt(FlatDistSq(p, q.target));
          const D3DXVECTOR3 x = p + D * rest;
          const D3DXVECTOR3 base = v + N * q.radius;
          const D3DXVECTOR3 flatD = Flat(D);
          const float len = D3DXVec3Dot(&flatD, &flatD);
          const D3DXVECTOR3 bx = Flat(x - base);
          const float along = len > 0 ? D3DXVec3Dot(&bx, &flatD) / len : 0;
          point = base + D * along;
        }
      }
      // The position is set to the arc point first because BeginMoveTo measures the reach from it;
      // it also remains the fallback if no ground is found.
      q.position = p;
      BeginMoveTo(&q, point);
      D3DXVECTOR3 ground;
      if (FindGround(&ground, &q) >= 0) q.position = ground;
    }
  }

  // Ground snap under the target.
  const D3DXVECTOR3 before = q.position;
  int snapped = -1;
  D3DXVECTOR3 ground;
  if (IsValidFace(q.face)) {
    // The target is now the slid or rounded point, or the full move if nothing was in the way. The
    // flood needs a valid start face, hence the check above.
    const int f = SearchNearestFace(&q, q.face, nullptr);
    if (f >= 0) {
      q.face = f;
      snapped = GroundPoint(&ground, q);
    } else {
      snapped = SearchGround(&ground, &q, q.face);
      if (snapped >= 0) q.face = snapped;
    }
  }
  if (snapped >= 0) {
    q.position = q.ground = ground;
  } else {
    // Nothing under the target: stay where the body was before the snap.
    q.position = before;
    // Face −1 makes the next Move locate the body afresh.
    q.face = -1;
  }
  *walker = q;
  return walker->face;
}
