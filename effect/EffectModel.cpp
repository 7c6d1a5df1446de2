/*
 * Builds row-and-column meshes in managed Direct3D buffers, then animates, draws or breaks them
 * up. CreateGrid writes the indices and leaves the vertices unset; CreateSphere and CreateBand
 * call it and fill the vertices through EditVertices, which the recolouring methods also use. An
 * effect's Update runs its channels from the start values in base_ into current_ and repaints the
 * mesh only when a packed colour or alpha has changed. Draw turns current_ into world and texture
 * matrices. Shatter reads the mesh back and hands its triangles to the vertex manager as separate
 * effects.
 */
#include "effect/EffectModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "foundation/Log.h"

// ---- buffers ----

template <typename Buffer>
bool CBuffer<Buffer>::Resize(uint32_t count) {
  if (count == count_) return true;
  if (count == 0) {
    buffer_.reset();
    count_ = 0;
    return true;
  }
  // The new buffer is filled before the old one is let go, so a failed create or lock leaves
  // buffer_ and count_ as they were.
  std::shared_ptr<Buffer> fresh = Create(count);
  if (!fresh) return false;
  if (buffer_ && count_) {
    void* from = nullptr;
    void* to = nullptr;
    uint32_t bytes = std::min(count_, count) * ElementSize();
    if (FAILED(buffer_->Lock(0, 0, &from, D3DLOCK_NOSYSLOCK))) return false;
    if (FAILED(fresh->Lock(0, 0, &to, D3DLOCK_NOSYSLOCK))) {
      buffer_->Unlock();
      return false;
    }
    std::memcpy(to, from, bytes);
    fresh->Unlock();
    buffer_->Unlock();
  }
  buffer_ = std::move(fresh);
  count_ = count;
  return true;
}
template class CBuffer<IDirect3DVertexBuffer9>;
template class CBuffer<IDirect3DIndexBuffer9>;

std::shared_ptr<IDirect3DVertexBuffer9> CBasicVertexBuffer::Create(uint32_t count) {
  IDirect3DDevice9* device = EffectDevice();
  std::shared_ptr<IDirect3DVertexBuffer9> out;
  if (!device || FAILED(device->CreateVertexBuffer(count * stride_, 0, fvf_, D3DPOOL_MANAGED, &out, nullptr)))
    return nullptr;
  return out;
}

std::shared_ptr<IDirect3DIndexBuffer9> CBasicIndexBuffer::Create(uint32_t count) {
  IDirect3DDevice9* device = EffectDevice();
  std::shared_ptr<IDirect3DIndexBuffer9> out;
  if (!device || FAILED(device->CreateIndexBuffer(count * size_, 0, format_, D3DPOOL_MANAGED, &out, nullptr)))
    return nullptr;
  return out;
}

// ---- meshes ----

bool C3DModel::CreateGrid(uint32_t columns, uint32_t rows) {
  // The old mesh goes first: after a failure below there is no mesh, while columns_ and rows_
  // still hold the former size.
  mesh_.reset();
  // Sixteen-bit indices reach 65,536 vertices at most; a larger grid would draw wrapped triangles.
  const uint64_t wanted = (uint64_t(columns) + 1) * (uint64_t(rows) + 1);
  // 255 by 255 cells give exactly 65,536 vertices, with 65,535 as the highest index, and pass; 256
  // by 255 give 65,792 and are refused.
  if (wanted > kMaxGridVertices) {
    LogPrintf("effect model grid refused: %u x %u cells", columns, rows);
    return false;
  }
  auto mesh = std::make_unique<Mesh>();
  uint32_t vertexCount = uint32_t(wanted);
  uint32_t indexCount = columns * rows * 6;
  if (!mesh->vertices.Resize(vertexCount) || !mesh->indices.Resize(indexCount)) return false;
  // With no rows or no columns there are no indices, and Resize(0) leaves no buffer to lock. Such
  // a mesh still has vertices, but Draw skips it.
  if (indexCount) {
    void* data = nullptr;
    if (FAILED(mesh->indices.buffer_->Lock(0, 0, &data, 0))) return false;
    std::vector<uint16_t> indices;
    indices.reserve(indexCount);
    for (uint32_t i = 0; i < rows; ++i) {
      for (uint32_t j = 0; j < columns; ++j) {
        uint16_t a = uint16_t(i * (columns + 1) + j);
        uint16_t b = uint16_t((i + 1) * (columns + 1) + j);
        // Both triangles share the edge from a + 1 to b and wind the same way. With 2 columns, the
        // cell at row 1, column 0 has a = 3 and b = 6, giving 3, 4, 6 and 4, 7, 6.
        uint16_t cell[6] = {a, uint16_t(a + 1), b, uint16_t(a + 1), uint16_t(b + 1), b};
        indices.insert(indices.end(), cell, cell + 6);
      }
    }
    std::memcpy(data, indices.data(), indices.size() * 2);
    mesh->indices.buffer_->Unlock();
  }
  mesh_ = std::move(mesh);
  columns_ = columns;
  rows_ = rows;
  return true;
}

bool C3DModel::EditVertices(const std::function<void(ModelVertex*, uint32_t)>& edit) {
  if (!mesh_ || !mesh_->vertices.buffer_) return false;
  void* data = nullptr;
  if (FAILED(mesh_->vertices.buffer_->Lock(0, 0, &data, 0))) return false;
  uint32_t n = mesh_->vertices.count_;
  // The edit works on a copy in plain memory that is written back whole, so it can read old values
  // as well as write new ones. ModelVertex must stay 24 bytes, the stride the buffer was made
  // with.
  std::vector<ModelVertex> v(n);
  std::memcpy(v.data(), data, n * sizeof(ModelVertex));
  edit(v.data(), n);
  std::memcpy(data, v.data(), n * sizeof(ModelVertex));
  mesh_->vertices.buffer_->Unlock();
  return true;
}

bool C3DModel::CreateSphere(uint32_t columns, uint32_t rows, float endAngle, float startAngle) {
  if (!CreateGrid(columns, rows)) return false;
  return EditVertices([&](ModelVertex* v, uint32_t) {
    for (uint32_t i = 0; i <= rows; ++i) {
      float fv = rows ? float(i) / float(rows) : 0.0f;
      // Angles count from the top of the sphere: 0 is the pole and -pi/2 the equator. With start
      // -pi/2 and end 0, phi runs from 0 to pi/2, so row 0 is the ring at y 0 and the last row
      // closes at y 1.
      float phi = startAngle + kPi / 2 + (endAngle - startAngle) * fv;
      for (uint32_t j = 0; j <= columns; ++j) {
        // The first and last columns of a ring share a position but have u 0 and 1, so the texture
        // goes round once without jumping back at the seam.
        float fu = columns ? float(j) / float(columns) : 0.0f;
        float theta = kTwoPi * fu - kPi / 2;
        v[i * (columns + 1) + j] = ModelVertex{std::cos(theta) * std::cos(phi), std::sin(phi),
                                               std::sin(theta) * std::cos(phi), color_, fu, fv};
      }
    }
  });
}

bool C3DModel::CreateBand(float topRadius, uint32_t columns, float bottomRadius) {
  if (!CreateGrid(columns, 1)) return false;
  return EditVertices([&](ModelVertex* v, uint32_t) {
    for (uint32_t i = 0; i <= 1; ++i) {
      float r = i == 0 ? topRadius : bottomRadius;
      for (uint32_t j = 0; j <= columns; ++j) {
        float theta = kTwoPi * float(j) / float(columns ? columns : 1) - kPi / 2;
        v[i * (columns + 1) + j] = ModelVertex{std::cos(theta) * r, float(1 - int(i)), std::sin(theta) * r, color_,
                                               float(j) / float(columns ? columns : 1), float(i)};
      }
    }
  });
}

void C3DModel::SetColor(D3DCOLOR color) {
  EditVertices([&](ModelVertex* v, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) v[k].color = color;
  });
  // Kept even when there is no mesh, because CreateSphere and CreateBand give new vertices this
  // colour.
  color_ = color;
}

namespace {
uint32_t Clamp8(float v) {
  // The negated test also sends NaN to 0; converting NaN to an integer would be undefined. Further
  // down, 0.5 rounds to 128.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return uint32_t(v * 255.0f + 0.5f);
}
}  // namespace

void C3DModel::SetColorGradient(EffectCurve curve, const float* from, const float* to) {
  EditVertices([&](ModelVertex* v, uint32_t) {
    for (uint32_t i = 0; i <= rows_; ++i) {
      float e = curve(rows_ ? double(i) / double(rows_) : 0.0);
      float c[4];
      for (int k = 0; k < 4; ++k) c[k] = from[k] + e * (to[k] - from[k]);
      // The float arrays are in red, green, blue, alpha order, while a D3DCOLOR has alpha in its
      // top byte, so index 3 comes first.
      D3DCOLOR color = (Clamp8(c[3]) << 24) | (Clamp8(c[0]) << 16) | (Clamp8(c[1]) << 8) | Clamp8(c[2]);
      for (uint32_t j = 0; j <= columns_; ++j) v[i * (columns_ + 1) + j].color = color;
    }
  });
  color_ = (Clamp8(from[3]) << 24) | (Clamp8(from[0]) << 16) | (Clamp8(from[1]) << 8) | Clamp8(from[2]);
}

void C3DModel::SetAlpha(int32_t alpha) {
  uint32_t a = uint32_t(std::clamp(alpha, 0, 255));
  EditVertices([&](ModelVertex* v, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) v[k].color = (v[k].color & 0x00FFFFFFu) | (a << 24);
  });
  color_ = (color_ & 0x00FFFFFFu) | (a << 24);
}

void C3DModel::SetAlphaGradient(int32_t from, int32_t to, EffectCurve curve) {
  EditVertices([&](ModelVertex* v, uint32_t) {
    for (uint32_t i = 0; i <= rows_; ++i) {
      float e = curve(rows_ ? double(i) / double(rows_) : 0.0);
      // The clamp holds curves that overshoot. The step is cut, not rounded: from 0 to 255, a
      // curve value of 0.5 gives 127.
      uint32_t a = uint32_t(std::clamp(from + int32_t(e * float(to - from)), 0, 255));
      for (uint32_t j = 0; j <= columns_; ++j) {
        ModelVertex& x = v[i * (columns_ + 1) + j];
        x.color = (x.color & 0x00FFFFFFu) | (a << 24);
      }
    }
  });
}

void C3DModel::Draw() {
  IDirect3DDevice9* device = EffectDevice();
  if (!device || !mesh_ || !mesh_->vertices.buffer_ || !mesh_->indices.buffer_) return;
  device->SetIndices(mesh_->indices.buffer_);
  device->SetStreamSource(0, mesh_->vertices.buffer_, 0, kModelStride);
  device->SetFVF(kModelFvf);
  // No normals: lighting would darken the mesh to black.
  CRenderStateScope lighting(D3DRS_LIGHTING, 0);
  device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, mesh_->vertices.count_, 0, mesh_->indices.count_ / 3);
}

bool C3DModel::ReadVertices(std::vector<ModelVertex>* out) {
  out->clear();
  return EditVertices([&](ModelVertex* v, uint32_t n) { out->assign(v, v + n); });
}

bool C3DModel::ReadIndices(std::vector<uint16_t>* out) {
  out->clear();
  if (!mesh_ || !mesh_->indices.buffer_) return false;
  void* data = nullptr;
  if (FAILED(mesh_->indices.buffer_->Lock(0, 0, &data, 0))) return false;
  const uint16_t* p = static_cast<const uint16_t*>(data);
  out->assign(p, p + mesh_->indices.count_);
  mesh_->indices.buffer_->Unlock();
  return true;
}

bool C3DModel::Shatter(const std::string& textureName, int32_t blend, const D3DXMATRIX* position,
                       const D3DXMATRIX* texcoords, double life, float speed) {
  std::vector<ModelVertex> vertices;
  std::vector<uint16_t> indices;
  if (!ReadVertices(&vertices) || !ReadIndices(&indices)) return false;
  std::vector<D3DXVECTOR3> points(vertices.size());
  std::vector<D3DXVECTOR2> uvs(vertices.size());
  D3DXVECTOR3 centre(0, 0, 0);
  for (size_t k = 0; k < vertices.size(); ++k) {
    D3DXVECTOR3 p(vertices[k].x, vertices[k].y, vertices[k].z);
    if (position) D3DXVec3TransformCoord(&points[k], &p, position);
    else points[k] = p;
    D3DXVECTOR2 uv(vertices[k].u, vertices[k].v);
    if (texcoords) D3DXVec2TransformCoord(&uvs[k], &uv, texcoords);
    else uvs[k] = uv;
    // The mean of the transformed vertices becomes the point that the pieces fly away from.
    centre += points[k];
  }
  if (!points.empty()) centre = centre / float(points.size());
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    uint16_t idx[3] = {indices[t], indices[t + 1], indices[t + 2]};
    if (idx[0] >= points.size() || idx[1] >= points.size() || idx[2] >= points.size()) continue;
    D3DXVECTOR3 centroid = (points[idx[0]] + points[idx[1]] + points[idx[2]]) / 3.0f;
    float r = RandomReal24Closed();
    float b = kTwoPi * RandomReal24();
    float a = kTwoPi * RandomReal24();
    // One random number sets life, speed and spin together. As r goes from 0 to 1, spread goes
    // from 0.7 to 1.3 and the spin value from -pi to pi; at 0.5 the triangle gets the given life
    // and speed and a spin value of 0.
    float spread = r * 0.6f + 0.7f;
    auto* tri = new CTriangle(double(spread) * life, MakeBillboardDesc(centroid, 1, 1, 0, 0xFFFFFFFF), blend);
    tri->align_ = false;
    tri->axis_ = D3DXVECTOR3(std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b));
    if (!CVertexMgr::Add(tri)) continue;
    LoadEffectTexture(tri->texture_, textureName);
    for (int k = 0; k < 3; ++k) {
      // Corners are stored relative to the centroid because the triangle is placed there; adding
      // the two gives back the corner's place in the transformed mesh.
      tri->corners_[k] = points[idx[k]] - centroid;
      tri->uv_[k][0] = uvs[idx[k]].x;
      tri->uv_[k][1] = uvs[idx[k]].y;
      tri->cornerColors_[k] = vertices[idx[k]].color;
    }
    D3DXVECTOR3 out = centroid - centre;
    float length = D3DXVec3Length(&out);
    // A centroid exactly at the centre has no direction, so it keeps the zero vector instead of
    // being divided by 0.
    if (length > 0) out = out / length;
    float velocity[4] = {out.x * spread * speed, out.y * spread * speed, out.z * spread * speed, 0};
    tri->SetChannel(kChPosition, AddVec3, T_SQRT, velocity);
    float spin[4] = {r * kTwoPi - kPi, 0, 0, 0};
    tri->SetChannel(kChAngle, AddFloat, T_LERP, spin);
    float attack[4] = {0, 0, 0, 0}, release[4] = {0.7f, 0, 0, 0};
    tri->SetChannel(kChAlpha, EnvelopeFloat, T_LERP, attack, release);
  }
  return true;
}

// ---- the effect ----

CEffectModel::CEffectModel(const EffectModelDesc& desc, int32_t layer, double life)
    : CEffect(layer, layer == 1), base_(desc), life_(life) {
  // The mesh is not painted here, and Update repaints only on a change from these colours. The
  // mesh therefore has to be made in the same colour, as PieceBuilder does by setting mesh_.color_
  // before creating it.
  std::memcpy(current_.position, desc.position, sizeof current_.position);
  std::memcpy(current_.scale, desc.scale, sizeof current_.scale);
  current_.angle = desc.angle;
  current_.colorA = desc.colorA;
  current_.colorB = desc.colorB;
  std::memcpy(current_.rect, desc.rect, sizeof current_.rect);
}

void CEffectModel::SetChannel(int which, ChannelFn fn, EffectCurve curve, const float* p1, const float* p2) {
  if (which < 0 || which >= kMcCount) return;
  EffectChannel& ch = channels_[which];
  ch.fn = fn ? fn : ChannelNoop;
  ch.curve = curve;
  // The whole array is copied, so the pointer must reach as many floats as the channel holds, even
  // if the function uses only one. A null leaves the earlier values in place.
  if (p1) std::memcpy(ch.p1, p1, sizeof ch.p1);
  if (p2) std::memcpy(ch.p2, p2, sizeof ch.p2);
}

bool CEffectModel::Update(double) {
  // Once the age reaches life_ the channels no longer run. A callback that returns true keeps the
  // effect, and is asked again on the next update.
  if (life_ <= age_) return endCallback_ ? endCallback_(*this) : false;
  auto call = [&](int i, float* value, const float* base) {
    EffectChannel& ch = channels_[i];
    ch.fn(value, base, age_, life_, ch.curve, ch.p1, ch.p2);
  };
  call(kMcPosition, current_.position, base_.position);
  call(kMcScale, current_.scale, base_.scale);
  call(kMcAngle, &current_.angle, &base_.angle);
  call(kMcRect, current_.rect, base_.rect);
  if (!channels_[kMcColorA].IsNoop() || !channels_[kMcColorB].IsNoop()) {
    D3DCOLOR oldA = current_.colorA, oldB = current_.colorB;
    float base[4], value[4];
    ColorToFloats(base_.colorA, base);
    ColorToFloats(current_.colorA, value);
    call(kMcColorA, value, base);
    current_.colorA = ColorFromFloats(value);
    float a[4];
    std::memcpy(a, value, sizeof a);
    ColorToFloats(base_.colorB, base);
    ColorToFloats(current_.colorB, value);
    call(kMcColorB, value, base);
    current_.colorB = ColorFromFloats(value);
    // Comparing packed values avoids locking the buffer when a change is too small to show in
    // eight bits.
    if (current_.colorA != oldA || current_.colorB != oldB) {
      if (current_.colorA == current_.colorB) {
        mesh_.SetColor(current_.colorA);
      } else {
        float from[4], to[4];
        ColorToFloats(current_.colorA, from);
        ColorToFloats(current_.colorB, to);
        mesh_.SetColorGradient(colorCurve_, from, to);
      }
    }
  }
  // The factor multiplies the alpha of base_, not of current_, so it does not build up from update
  // to update: a base alpha of 128 at factor 0.5 gives 64 each time. This step follows the colours
  // and so overrides the alpha they set.
  if (!channels_[kMcAlpha].IsNoop()) {
    float one = 1.0f, value = 1.0f;
    EffectChannel& ch = channels_[kMcAlpha];
    ch.fn(&value, &one, age_, life_, ch.curve, ch.p1, ch.p2);
    auto scaled = [&](D3DCOLOR c) {
      float a = float(c >> 24) * value;
      return uint32_t(std::clamp(int32_t(a), 0, 255));
    };
    uint32_t alphaA = scaled(base_.colorA), alphaB = scaled(base_.colorB);
    if (alphaA != (current_.colorA >> 24) || alphaB != (current_.colorB >> 24)) {
      if (alphaA == alphaB)
        mesh_.SetAlpha(int32_t(alphaA));
      else
        mesh_.SetAlphaGradient(int32_t(alphaA), int32_t(alphaB), alphaCurve_);
      current_.colorA = (current_.colorA & 0x00FFFFFFu) | (alphaA << 24);
      current_.colorB = (current_.colorB & 0x00FFFFFFu) | (alphaB << 24);
    }
  }
  return true;
}

void CEffectModel::GetWorldMatrix(D3DXMATRIX* out) const {
  D3DXMATRIX rotation;
  if (align_) {
    D3DXMATRIX spin;
    if (current_.angle != 0)
      D3DXMatrixRotationY(&spin, current_.angle);
    else
      D3DXMatrixIdentity(&spin);
    D3DXMATRIX turn = TurnCarrying(D3DXVECTOR3(0, 1, 0), current_.axis);
    // The spin about Y comes before the turn towards axis, so the mesh spins about its own upright
    // line; in the other order it would swing about the untilted Y.
    D3DXMatrixMultiply(&rotation, &spin, &turn);
  } else {
    D3DXMatrixRotationAxis(&rotation, &current_.axis, current_.angle);
  }
  if (faceCamera_) {
    D3DXMATRIX face = TurnCarrying(D3DXVECTOR3(0, 1, 0), -CEffectContext::Get().forward);
    D3DXMATRIX r = rotation;
    D3DXMatrixMultiply(&rotation, &r, &face);
  }
  D3DXMATRIX scale, translation, m;
  D3DXMatrixScaling(&scale, current_.scale[0], current_.scale[1], current_.scale[2]);
  D3DXMatrixTranslation(&translation, current_.position[0], current_.position[1], current_.position[2]);
  // Row vectors meet the left matrix first: scale, then rotate, then move. Moving earlier would
  // rotate and stretch the position too.
  D3DXMatrixMultiply(&m, &scale, &rotation);
  D3DXMatrixMultiply(out, &m, &translation);
}

bool CEffectModel::Draw() {
  IDirect3DDevice9* device = EffectDevice();
  if (!device) return true;
  D3DXMATRIX world;
  GetWorldMatrix(&world);
  device->SetTransform(D3DTS_WORLD, &world);
  if (D3dapp) D3dapp->World = world;
  CTextureStageStateScope transformFlags(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  D3DXMATRIX texture;
  // Maps coordinates from 0..1 into the rectangle: left 0.5 and right 1 give scale 0.5 and offset
  // 0.5, so u = 0 reads at 0.5 and u = 1 at 1.
  D3DXMatrixScaling(&texture, current_.rect[2] - current_.rect[0], current_.rect[3] - current_.rect[1], 1);
  // Two-component coordinates take their translation from the third row.
  texture.m[2][0] = current_.rect[0];
  texture.m[2][1] = current_.rect[1];
  device->SetTransform(D3DTS_TEXTURE0, &texture);
  D3D_SetTexture(0, texture_.get());
  CRenderStateScope cull(D3DRS_CULLMODE, cull_ ? D3DCULL_CCW : D3DCULL_NONE);
  CRenderStateScope z(D3DRS_ZENABLE, depthTest_ ? 1 : 0);
  CSamplerStateScope addressU(D3DSAMP_ADDRESSU, addressMode_);
  CSamplerStateScope addressV(D3DSAMP_ADDRESSV, addressMode_);
  if (clip_) {
    device->SetClipPlane(0, clipPlane_);
    // This object lives only inside the block, so the draw has to be here too. The value 1 is the
    // enable bit of plane 0.
    CRenderStateScope clip(D3DRS_CLIPPLANEENABLE, 1);
    mesh_.Draw();
  } else {
    mesh_.Draw();
  }
  return true;
}
