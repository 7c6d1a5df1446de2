/*
 * Builds and draws the pieces of a Direct3D 9 menu: images, bordered frames, buttons, scroll bars
 * and a pulsing cursor. Setters change plain fields and mark the look dirty; the next Draw
 * rebuilds its local, pixel-aligned geometry and then hands over to DrawImpl. There an
 * AppearanceTransform moves that geometry to the screen and supplies the opacity, so moving or
 * fading a look needs no rebuild. Hit tests pass through the same transform. Frames, buttons and
 * scroll bars share weakly cached textures, and frames also take border metrics from a file loaded
 * on first use.
 */
#include "menu/Menu2Appearance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

#include "app/dx/D3DTexture.h"
#include "engine/LogStream.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "menu/ListMenu.h"
#include "menu/Menu2Draw.h"
#include "menu/MenuSettings.h"

namespace menu2 {

// ---- small helpers ----

uint32_t ApplyAlpha(uint32_t color, float a) {
  // Adding 0.5 rounds to the nearest step, so 0.5 becomes 128; the clamp keeps a value outside 0
  // to 1 from spilling into the colour bits.
  int alpha = std::clamp(int(a * 255.0f + 0.5f), 0, 255);
  return (color & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
}

// Negative values are mirrored before rounding, so -2.5 gives -3 where a plain floor(x + 0.5)
// would give -2.
float RoundHalfAway(float x) { return x < 0 ? -std::floor(-x + 0.5f) : std::floor(x + 0.5f); }

// Rounds down also below zero: the looks' local corners are often negative.
float PixelAlign(float c) { return std::floor(c + 0.5f) - 0.5f; }

namespace {
// The far corner of a span that starts at start: the rounded start plus the size, rounded.
float PixelAlignFar(float start, float size) {
  // Rounding the start first makes the drawn size independent of the start's fraction. Start 0.4
  // with size 10.3 ends at 9.5, ten pixels from the near edge at -0.5; rounding the plain sum 10.7
  // would give eleven.
  return std::floor(std::floor(start + 0.5f) + size + 0.5f) - 0.5f;
}
}  // namespace

namespace {
// A missing D3DTexture and one without a device texture both come out as null, so callers need a
// single test.
IDirect3DBaseTexture9* DeviceTexture(const std::shared_ptr<D3DTexture>& t) {
  return t ? t->texture_.get() : nullptr;
}
float ImageWidth(const std::shared_ptr<D3DTexture>& t) { return t ? float(t->ImageWidth) : 0.0f; }
float ImageHeight(const std::shared_ptr<D3DTexture>& t) { return t ? float(t->ImageHeight) : 0.0f; }
}  // namespace

// ---- transform ----

const D3DXMATRIX& AppearanceTransform::Matrix() const {
  // The matrix is built on first use, even through a const reference, hence the cast. Code that
  // changes the offset or scale must clear cached, as SetOffset does, or the old matrix stays in
  // use. Opacity plays no part in it.
  auto* self = const_cast<AppearanceTransform*>(this);
  if (!cached) {
    if (offsetX == 0 && offsetY == 0 && scale == 1) {
      D3DXMatrixIdentity(&self->matrix);
    } else {
      D3DXMATRIX s, t;
      D3DXMatrixScaling(&s, scale, scale, 1);
      D3DXMatrixTranslation(&t, offsetX, offsetY, 0);
      // Scale comes first and the shift second, so the offset is in unscaled screen units: with
      // scale 2 and offset 5, x = 10 lands at 25.
      D3DXMatrixMultiply(&self->matrix, &s, &t);
    }
    self->cached = true;
  }
  return matrix;
}

void AppearanceTransform::SetOffset(float x, float y) {
  // An unchanged offset keeps the cached matrix.
  if (x == offsetX && y == offsetY) return;
  offsetX = x;
  offsetY = y;
  cached = false;
}

D3DXVECTOR3 AppearanceTransform::TransformPoint(const D3DXVECTOR3& p) const {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &p, &Matrix());
  return out;
}

FRect AppearanceTransform::TransformRect(float x1, float y1, float x2, float y2) const {
  // Two corners are enough because the matrix holds only a scale and a shift, with no rotation.
  // The scroll bar, which does rotate, has its own PartRect.
  D3DXVECTOR3 a = TransformPoint(D3DXVECTOR3(x1, y1, 0)), b = TransformPoint(D3DXVECTOR3(x2, y2, 0));
  return FRect{a.x, a.y, b.x, b.y};
}

bool AppearanceTransform::TransformQuads(TexVertex* out, const D3DXVECTOR3* positions, int n) const {
  if (!out || !positions) return false;
  // Here n counts quads, so both arrays need 4 * n entries. Only the position is written; texture
  // coordinates and colour stay as Rebuild left them.
  for (int i = 0; i < 4 * n; ++i) {
    D3DXVECTOR3 p = TransformPoint(positions[i]);
    out[i].x = p.x;
    out[i].y = p.y;
    out[i].z = p.z;
    // The positions are already in screen space, so rhw is 1 and no perspective applies.
    out[i].rhw = 1.0f;
  }
  return true;
}

void AppearanceTransform::TransformColorQuad(ColorVertex* out, const D3DXVECTOR3* positions) const {
  for (int i = 0; i < 4; ++i) {
    D3DXVECTOR3 p = TransformPoint(positions[i]);
    out[i].x = p.x;
    out[i].y = p.y;
    out[i].z = p.z;
    out[i].rhw = 1.0f;
  }
}

void AppearanceTransform::FillAlpha(uint32_t* colors, int n) const {
  // Gives white with the opacity as alpha, which leaves the texture's own colours unchanged.
  // Unlike in TransformQuads, n counts colours here, not quads.
  uint32_t c = opacity <= 0 ? 0x00FFFFFFu : opacity >= 1 ? 0xFFFFFFFFu : ApplyAlpha(0xFFFFFFFFu, opacity);
  for (int i = 0; i < n; ++i) colors[i] = c;
}

void AppearanceTransform::ModulateColors(uint32_t* out, const uint32_t* colors) const {
  for (int i = 0; i < 4; ++i) {
    if (opacity <= 0)
      out[i] = colors[i] & 0x00FFFFFFu;
    else if (opacity >= 1)
      out[i] = colors[i];
    else
      out[i] = ApplyAlpha(colors[i], float(colors[i] >> 24) / 255.0f * opacity);
  }
}

// ---- base ----

CAppearance::CAppearance() : id(NewObjectId()) {}

CAppearance::~CAppearance() { ReleaseObjectId(); }

void CAppearance::Draw(const AppearanceTransform& t) {
  if (dirty) {
    // The flag is cleared before Rebuild, so a change marked during the rebuild survives to the
    // next Draw.
    dirty = false;
    Rebuild();
  }
  DrawImpl(t);
}

void CAppearance::Render(const AppearanceTransform& t) {
  // The scope lasts for the whole Draw call. Draw opens none itself, which lets a look draw its
  // inner parts, as the button does with its images, inside the caller's scope.
  DrawStateScope scope(t.scale != 1.0f);
  Draw(t);
}

// ---- quad lists ----

QuadList::QuadList(int capacity)
    : positions(size_t(capacity) * 4),
      vertices(size_t(capacity) * 4, TexVertex{0, 0, 0, 1.0f, 0xFFFFFFFFu, 0, 0}) {
  for (int q = 0; q < capacity; ++q)
    for (uint16_t i : {0, 1, 2, 2, 3, 0}) indices.push_back(uint16_t(q * 4 + i));
}

// Fills slot i, which must be below the capacity given to the constructor. It leaves count alone:
// the owner sets that to the number of slots to draw.
void QuadList::SetQuad(int i, float x, float y, float w, float h, float u0, float v0, float u1, float v1) {
  float x0 = PixelAlign(x), y0 = PixelAlign(y);
  float x1 = PixelAlignFar(x, w), y1 = PixelAlignFar(y, h);
  D3DXVECTOR3* p = &positions[size_t(i) * 4];
  // Corners run clockwise from the top left, the order that both the index pattern and the uv
  // table below rely on.
  p[0] = D3DXVECTOR3(x0, y0, 0);
  p[1] = D3DXVECTOR3(x1, y0, 0);
  p[2] = D3DXVECTOR3(x1, y1, 0);
  p[3] = D3DXVECTOR3(x0, y1, 0);
  TexVertex* v = &vertices[size_t(i) * 4];
  const float uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  for (int k = 0; k < 4; ++k) {
    v[k].u = uv[k][0];
    v[k].v = uv[k][1];
    v[k].color = 0xFFFFFFFFu;
  }
}

void QuadList::Draw(const AppearanceTransform& t) {
  auto* d = Device();
  IDirect3DBaseTexture9* tex = DeviceTexture(texture);
  if (!d || count == 0 || t.opacity <= 0 || !tex) return;
  d->SetTexture(0, texture->texture_);
  t.TransformQuads(vertices.data(), positions.data(), count);
  // Room for four quads, so count must not go above 4. The frame's corner list uses all of it.
  uint32_t colors[16];
  t.FillAlpha(colors, count * 4);
  // Colours are rewritten on each draw because the opacity may change without a rebuild.
  for (int i = 0; i < count * 4; ++i) vertices[size_t(i)].color = colors[i];
  d->SetFVF(kTexturedVertexFormat);
  d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, uint32_t(count * 4), uint32_t(count * 2), indices.data(),
                            D3DFMT_INDEX16, vertices.data(), sizeof(TexVertex));
}

// ---- image ----

CImageAppearance::CImageAppearance(const float position[2]) : x(position[0]), y(position[1]) {
  for (auto& v : vertices) v = TexVertex{0, 0, 0, 1.0f, 0xFFFFFFFFu, 0, 0};
}

CImageAppearance::~CImageAppearance() { texture.reset(); }

bool CImageAppearance::Usable() const { return DeviceTexture(texture) != nullptr; }

void CImageAppearance::SetTexture(std::shared_ptr<D3DTexture> t, const FRect* rect) {
  dirty = true;
  // A zero image size is refused along with a missing texture, since the scales below divide by
  // it. The source rectangle is emptied too, so nothing of the former image is left to measure.
  if (!t || !t->texture_ || t->ImageWidth == 0 || t->ImageHeight == 0) {
    texture.reset();
    source = FRect{};
    uScale = vScale = 1.0f;
    wholeImage = 1;
    return;
  }
  texture = std::move(t);
  float iw = float(texture->ImageWidth), ih = float(texture->ImageHeight);
  // The image may fill only part of its device texture, so this is the share of the texture's
  // width in use.
  float uw = texture->TextureWidth ? float(texture->UsedWidth) / float(texture->TextureWidth) : 1.0f;
  float vh = texture->TextureHeight ? float(texture->UsedHeight) / float(texture->TextureHeight) : 1.0f;
  // Texture units per image pixel. An image 100 wide in a texture 128 wide gives 0.78125 / 100, so
  // source pixel 100 maps to u = 0.78125. FLT_MIN keeps the scale above zero when the used size is
  // 0.
  uScale = std::max(uw / iw, FLT_MIN);
  vScale = std::max(vh / ih, FLT_MIN);
  if (rect) {
    // The rectangle is in image pixels, not texture coordinates.
    source = *rect;
    wholeImage = 0;
  } else {
    source = FRect{0, 0, iw, ih};
    wholeImage = 1;
  }
}

// Swaps the picture but keeps the chosen source rectangle; a look showing the whole image takes
// the new image's size instead. Without a usable texture, source and wholeImage are kept, so a
// later replacement shows the same part again. SetTexture with null would forget both.
void CImageAppearance::ReplaceTexture(std::shared_ptr<D3DTexture> t) {
  dirty = true;
  if (!t || !t->texture_) {
    texture.reset();
    return;
  }
  FRect keep = source;
  bool whole = wholeImage != 0;
  SetTexture(std::move(t), whole ? nullptr : &keep);
}

void CImageAppearance::UseWholeImage() { SetTexture(texture, nullptr); }

void CImageAppearance::Rebuild() {
  // Old corners may remain here, but DrawImpl makes the same test and SetTexture marks the look
  // dirty again.
  if (!Usable()) return;
  float sw = source.right - source.left, sh = source.bottom - source.top;
  float x0 = PixelAlign(x), y0 = PixelAlign(y);
  // The quad takes its size from the source rectangle, one local unit per image pixel; any scaling
  // comes from the transform.
  float x1 = PixelAlignFar(x, sw), y1 = PixelAlignFar(y, sh);
  corners[0] = D3DXVECTOR3(x0, y0, 0);
  corners[1] = D3DXVECTOR3(x1, y0, 0);
  corners[2] = D3DXVECTOR3(x1, y1, 0);
  corners[3] = D3DXVECTOR3(x0, y1, 0);
  float l = uScale * source.left, r = uScale * source.right, t = vScale * source.top,
        b = vScale * source.bottom;
  const float uv[4][2] = {{l, t}, {r, t}, {r, b}, {l, b}};
  for (int k = 0; k < 4; ++k) {
    vertices[k].u = uv[k][0];
    vertices[k].v = uv[k][1];
    vertices[k].color = 0xFFFFFFFFu;
  }
}

void CImageAppearance::DrawImpl(const AppearanceTransform& t) {
  auto* d = Device();
  if (!d || !Usable() || t.opacity <= 0) return;
  d->SetFVF(kTexturedVertexFormat);
  d->SetTexture(0, texture->texture_);
  t.TransformQuads(vertices, corners, 1);
  uint32_t colors[4];
  t.FillAlpha(colors, 4);
  for (int k = 0; k < 4; ++k) vertices[k].color = colors[k];
  // The four corners go round the quad in order, so a fan of two triangles covers it without
  // indices.
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, vertices, sizeof(TexVertex));
}

// ---- frames ----

CFrameAppearance::CFrameAppearance() : scale(float(GetMenuSettings().screenScale)) {}

void CFrameAppearance::SetScale(float s) {
  if (s != scale) {
    scale = s;
    dirty = true;
  }
}

void CFrameAppearance::SetOpacity(float o) {
  if (o != opacity) {
    opacity = o;
    dirty = true;
  }
}

FRect CFrameAppearance::GetContentRect(const AppearanceTransform& t) const {
  // The content starts at the local origin; borders lie outside it and are added only by
  // GetFrameRect.
  return t.TransformRect(0, 0, width, height);
}

void CFrameAppearance::SetSize(float w, float h) {
  if (w != width || h != height) {
    width = w;
    height = h;
    dirty = true;
  }
}

CStandardFrameAppearance::CStandardFrameAppearance(float w, float h) {
  width = w;
  height = h;
  background.texture = GetFrameTexture(0);
  verticalEdges.texture = GetFrameTexture(1);
  horizontalEdges.texture = GetFrameTexture(2);
  corners.texture = GetFrameTexture(3);
}

CStandardFrameAppearance::~CStandardFrameAppearance() {
  background.texture.reset();
  verticalEdges.texture.reset();
  horizontalEdges.texture.reset();
  corners.texture.reset();
}

// Looks for a size in order: this frame's own value, then a non-zero shared metric, then
// kMetricUnset. The last tells GetMargins to measure the textures, so a shared metric of 0 means
// "not given".
void CStandardFrameAppearance::GetBorderSize(int32_t* w, int32_t* h) const {
  const FrameMetrics& m = GetFrameMetrics();
  *w = borderWidth != kMetricUnset ? borderWidth : m.borderWidth != 0 ? m.borderWidth : kMetricUnset;
  *h = borderHeight != kMetricUnset ? borderHeight : m.borderHeight != 0 ? m.borderHeight : kMetricUnset;
}

void CStandardFrameAppearance::GetInsets(int32_t out[4]) const {
  const FrameMetrics& m = GetFrameMetrics();
  // Unlike a border size, a shared inset of 0 is taken as it stands.
  for (int i = 0; i < 4; ++i) out[i] = insets[i] != kMetricUnset ? insets[i] : m.insets[i];
}

// Works out how far the frame reaches beyond the content on the left, top, right and bottom.
// Rebuild sizes the background with it and GetFrameRect reports it, so the two agree.
void CStandardFrameAppearance::GetMargins(float margins[4]) const {
  int32_t bw, bh, in[4];
  GetBorderSize(&bw, &bh);
  GetInsets(in);
  // With no size given, the border is half the corner image, because that image holds the left and
  // right corners side by side; an image 16 wide gives 8. The edge image stands in when there are
  // no corners.
  if (bw == kMetricUnset) {
    if (corners.texture)
      bw = int32_t(ImageWidth(corners.texture) / 2);
    else if (verticalEdges.texture)
      bw = int32_t(ImageWidth(verticalEdges.texture) / 2);
    else
      bw = 0;
  }
  if (bh == kMetricUnset) {
    if (corners.texture)
      bh = int32_t(ImageHeight(corners.texture) / 2);
    else if (horizontalEdges.texture)
      bh = int32_t(ImageHeight(horizontalEdges.texture) / 2);
    else
      bh = 0;
  }
  const float s = scale;
  // Border 8, inset 2 and scale 2 give 11 on the left and 12 on the right, as left and top are one
  // less.
  margins[0] = float(bw - in[0]) * s - 1;
  margins[1] = float(bh - in[1]) * s - 1;
  margins[2] = float(bw - in[2]) * s;
  margins[3] = float(bh - in[3]) * s;
}

FRect CStandardFrameAppearance::GetFrameRect(const AppearanceTransform& t) {
  float m[4];
  GetMargins(m);
  return t.TransformRect(-m[0], -m[1], width + m[2], height + m[3]);
}

void CStandardFrameAppearance::Rebuild() {
  const float W = RoundHalfAway(width), H = RoundHalfAway(height), s = scale;
  float m[4];
  GetMargins(m);
  // Counts start at zero so that a part skipped below, for a missing texture or an empty size, is
  // not drawn from its old quads.
  background.count = verticalEdges.count = horizontalEdges.count = corners.count = 0;
  if (background.texture) {
    float qw = W + m[0] + m[2], qh = H + m[1] + m[3];
    float iw = ImageWidth(background.texture), ih = ImageHeight(background.texture);
    if (qw > 0 && qh > 0 && iw > 0 && ih > 0) {
      // Coordinates above 1 repeat the image: a width of 200 over an image 64 wide at scale 1
      // gives 3.125 tiles. This relies on the wrap addressing set in DrawImpl.
      background.SetQuad(0, -m[0], -m[1], qw, qh, 0, 0, qw / (iw * s), qh / (ih * s));
      background.count = 1;
    }
  }
  if (verticalEdges.texture && H > 0) {
    float iw = ImageWidth(verticalEdges.texture), ih = ImageHeight(verticalEdges.texture);
    float e = borderWidth != kMetricUnset ? float(borderWidth) : iw / 2;
    if (iw > 0 && ih > 0) {
      // The left part of the image lies just outside the content's left side, and the right part
      // outside its right side. Along the edge the image repeats, H / ih times.
      verticalEdges.SetQuad(0, -s * e, 0, s * e, H, 0, 0, e / iw, H / ih);
      verticalEdges.SetQuad(1, W, 0, s * e, H, 1 - e / iw, 0, 1, H / ih);
      verticalEdges.count = 2;
    }
  }
  if (horizontalEdges.texture && W > 0) {
    float iw = ImageWidth(horizontalEdges.texture), ih = ImageHeight(horizontalEdges.texture);
    float e = borderHeight != kMetricUnset ? float(borderHeight) : ih / 2;
    if (iw > 0 && ih > 0) {
      // The same scheme turned round: the top of the image goes above the content, the bottom
      // below it, repeating along the width.
      horizontalEdges.SetQuad(0, 0, -s * e, W, s * e, 0, 0, W / iw, e / ih);
      horizontalEdges.SetQuad(1, 0, H, W, s * e, 0, 1 - e / ih, W / iw, 1);
      horizontalEdges.count = 2;
    }
  }
  if (corners.texture) {
    float iw = ImageWidth(corners.texture), ih = ImageHeight(corners.texture);
    float b = borderWidth != kMetricUnset ? float(borderWidth) : iw / 2;
    float h = borderHeight != kMetricUnset ? float(borderHeight) : ih / 2;
    if (iw > 0 && ih > 0) {
      float bu = b / iw, hv = h / ih;
      // Order is top left, top right, bottom right, bottom left, each taking the matching corner
      // of the image and touching the content rectangle from outside.
      corners.SetQuad(0, -s * b, -s * h, s * b, s * h, 0, 0, bu, hv);
      corners.SetQuad(1, W, -s * h, s * b, s * h, 1 - bu, 0, 1, hv);
      corners.SetQuad(2, W, H, s * b, s * h, 1 - bu, 1 - hv, 1, 1);
      corners.SetQuad(3, -s * b, H, s * b, s * h, 0, 1 - hv, bu, 1);
      corners.count = 4;
    }
  }
}

void CStandardFrameAppearance::DrawImpl(const AppearanceTransform& t) {
  if (!Device()) return;
  // Wrapping lets the background and edges tile. The guards stay in force until the function
  // returns, so they cover all four parts.
  SamplerStateGuard addressU(D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP),
      addressV(D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  SamplerStateGuard minFilter(D3DSAMP_MINFILTER), magFilter(D3DSAMP_MAGFILTER);
  AppearanceTransform faded = t;
  const AppearanceTransform* use = &t;
  if (opacity != 1.0f) {
    // The frame's own opacity multiplies the caller's, on a copy so that the caller's transform is
    // untouched. The copied matrix stays valid, since only the opacity differs.
    faded.opacity = t.opacity * opacity;
    use = &faded;
  }
  background.Draw(*use);
  // At a combined scale of exactly 1 texels match pixels and point sampling keeps them sharp; a
  // frame scale of 2 under a transform of 0.5 also counts as 1. The background is drawn before
  // this, with the filter already in force.
  uint32_t filter = scale * t.scale != 1.0f ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  minFilter.Set(filter);
  magFilter.Set(filter);
  verticalEdges.Draw(*use);
  horizontalEdges.Draw(*use);
  corners.Draw(*use);
}

// ---- buttons ----

CStandardButtonAppearance::CStandardButtonAppearance(int kind) {
  const float origin[2] = {0, 0};
  // The images must exist before SetKind, which uses them without a test.
  for (auto& image : images) image = std::make_unique<CImageAppearance>(origin);
  SetKind(kind);
}

CStandardButtonAppearance::~CStandardButtonAppearance() {
  for (auto& image : images) image.reset();
}

void CStandardButtonAppearance::SetKind(int kind) {
  dirty = true;
  std::shared_ptr<D3DTexture> t;
  if (kind == 0 || kind == 2) t = GetFrameTexture(4);
  if (kind == 1 || kind == 3) t = GetFrameTexture(5);
  // A kind outside 0 to 3 has no texture and ends here too, so the default case below is reached
  // only by kind 3.
  if (!t || !t->texture_) {
    for (auto& image : images) image->SetTexture(nullptr, nullptr);
    return;
  }
  // Half sizes are cut to whole pixels. For a 64 by 32 image E is 32 and hh is 16, so kind 0 takes
  // 33, 17 to 63, 31; the one-pixel inset keeps neighbouring pictures out.
  float iw = float(t->ImageWidth), ih = float(t->ImageHeight), E = float(int(iw / 2));
  float hh = float(int(ih / 2));
  FRect r;
  switch (kind) {
    case 0:
      r = FRect{E + 1, hh + 1, 2 * E - 1, ih - 1};
      break;
    case 1:
      r = FRect{1, 1, E - 1, ih - 1};
      break;
    case 2:
      r = FRect{1, hh + 1, E - 1, ih - 1};
      break;
    default:
      r = FRect{E + 1, 1, 2 * E - 1, ih - 1};
      break;
  }
  float w = r.right - r.left, h = r.bottom - r.top;
  // One shift per state: state 1 moves the picture by 1, 2 and state 2 by -1, -2 from its resting
  // place.
  const float offsets[3][2] = {{0, 0}, {1, 2}, {-1, -2}};
  for (int i = 0; i < 3; ++i) {
    images[i]->SetTexture(t, &r);
    // Centres the picture on the local origin: 30 wide gives -15, -14 and -16 for the three
    // states. Writing x and y directly is enough, since SetTexture has just marked the image
    // dirty.
    images[i]->x = -w / 2 + offsets[i][0];
    images[i]->y = -h / 2 + offsets[i][1];
  }
}

void CStandardButtonAppearance::DrawImpl(const AppearanceTransform& t) {
  int s = std::clamp(state, 0, 2);
  // Goes through Draw rather than DrawImpl so that an image used for the first time builds its
  // corners.
  images[s]->Draw(t);
}

FRect CStandardButtonAppearance::GetRect(const AppearanceTransform& t) {
  // Measured on the state 0 image, so the clickable area stays put when the picture shifts.
  // Without a texture the rectangle is empty and no point hits it.
  const CImageAppearance& i = *images[0];
  return t.TransformRect(i.x, i.y, i.x + (i.source.right - i.source.left),
                         i.y + (i.source.bottom - i.source.top));
}

bool CStandardButtonAppearance::HitTest(float px, float py, const AppearanceTransform& t) {
  FRect r = GetRect(t);
  return r.left <= px && px < r.right && r.top <= py && py < r.bottom;
}

// ---- scroll bars ----

CScrollBarAppearance::CScrollBarAppearance(int o, float l) : orientation(o), length(l) {}

namespace {
bool Inside(const FRect& r, float x, float y) {
  // Right and bottom edges are excluded, so a point on the border between thumb and track belongs
  // to one zone only.
  return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}
}  // namespace

bool CScrollBarAppearance::HitThumb(float x, float y, const AppearanceTransform& t) {
  return Inside(ThumbRect(t), x, y);
}
bool CScrollBarAppearance::HitBeforeThumb(float x, float y, const AppearanceTransform& t) {
  return Inside(BeforeThumbRect(t), x, y);
}
bool CScrollBarAppearance::HitAfterThumb(float x, float y, const AppearanceTransform& t) {
  return Inside(AfterThumbRect(t), x, y);
}

void CScrollBarAppearance::SetRange() {
  // The range is fixed at 0 to 1000, and a position outside it is pulled in.
  int p = std::clamp(position, 0, 1000);
  if (minimum != 0 || maximum != 1000 || p != position) {
    minimum = 0;
    maximum = 1000;
    position = p;
    dirty = true;
  }
}

void CScrollBarAppearance::SetThumbRatio(float r) {
  r = std::clamp(r, 0.0f, 1.0f);
  if (r != thumbRatio) {
    thumbRatio = r;
    dirty = true;
  }
}

void CScrollBarAppearance::SetPosition(int p) {
  // Needs minimum to be no greater than maximum, which std::clamp requires.
  p = std::clamp(p, minimum, maximum);
  if (p != position) {
    position = p;
    dirty = true;
  }
}

void CScrollBarAppearance::SetLength(float l) {
  if (l != length) {
    length = l;
    dirty = true;
  }
}

CStandardScrollBarAppearance::CStandardScrollBarAppearance(float l, int o, const float pos[2],
                                                           const float f[4])
    : CScrollBarAppearance(o, l), barX(pos[0]), barY(pos[1]) {
  std::copy(f, f + 4, factors);
  texture = GetFrameTexture(4);
  D3DXMatrixIdentity(&orientationMatrix);
  for (auto& v : vertices) v = TexVertex{0, 0, 0, 1.0f, 0xFFFFFFFFu, 0, 0};
}

CStandardScrollBarAppearance::~CStandardScrollBarAppearance() { texture.reset(); }

void CStandardScrollBarAppearance::UpdateMatrix() {
  if (!matrixDirty) return;
  matrixDirty = false;
  // Bars are laid out upright along y and turned afterwards. For orientation 1 the point 0, 10
  // lands at 10, 0, so the length runs to the right.
  if (orientation == 1)
    D3DXMatrixRotationZ(&orientationMatrix, -float(std::numbers::pi) / 2);
  else
    D3DXMatrixIdentity(&orientationMatrix);
}

// Distance from the bar's start to the thumb's start. The thumb travels only the length it does
// not cover: length 200, ratio 0.25 and position 500 of 1000 give 500 * 150 / 1000 = 75.
float CStandardScrollBarAppearance::ThumbOffset() const {
  int span = maximum - minimum;
  if (span == 0) return 0;
  return float(position - minimum) * (length - thumbRatio * length) / float(span);
}

FRect CStandardScrollBarAppearance::PartRect(const AppearanceTransform& t, float x1, float y1, float x2,
                                             float y2) {
  UpdateMatrix();
  D3DXMATRIX m;
  // The bar's own turn comes first, then the caller's scale and shift.
  D3DXMatrixMultiply(&m, &orientationMatrix, &t.Matrix());
  D3DXVECTOR3 a, b, p1(x1, y1, 0), p2(x2, y2, 0);
  D3DXVec3TransformCoord(&a, &p1, &m);
  D3DXVec3TransformCoord(&b, &p2, &m);
  // The quarter turn can swap which corner is smaller, so the rectangle is put back in order for
  // Inside.
  return FRect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

namespace {
// The fallback of 16 keeps the hit areas at a usable size when the texture is missing.
float TexW(const std::shared_ptr<D3DTexture>& t) { return t ? float(t->ImageWidth) : 16.0f; }
float TexH(const std::shared_ptr<D3DTexture>& t) { return t ? float(t->ImageHeight) : 16.0f; }
}  // namespace

FRect CStandardScrollBarAppearance::ThumbRect(const AppearanceTransform& t) {
  float tw = TexW(texture), th = TexH(texture), o = ThumbOffset(), L = length, r = thumbRatio;
  // The factors widen the rectangle on the left, top, right and bottom, in halves of the image
  // size. With the thumb at 75, 50 long, factor 0.25 and an image 32 high, it runs from 71 to 129.
  return PartRect(t, -factors[0] * tw / 2, o - factors[1] * th / 2, factors[2] * tw / 2,
                  factors[3] * th / 2 + o + r * L);
}

FRect CStandardScrollBarAppearance::TrackRect(const AppearanceTransform& t) {
  float tw = TexW(texture), th = TexH(texture);
  return PartRect(t, -factors[0] * tw / 2, -factors[1] * th / 2, factors[2] * tw / 2,
                  factors[3] * th / 2 + length);
}

FRect CStandardScrollBarAppearance::BeforeThumbRect(const AppearanceTransform& t) {
  float tw = TexW(texture), th = TexH(texture), L = length, r = thumbRatio;
  int span = maximum - minimum;
  // The same distance as ThumbOffset, so this zone ends exactly where ThumbRect begins.
  float along = span ? (L - r * L) * float(position - minimum) / float(span) : 0;
  return PartRect(t, -factors[0] * tw / 2, -factors[1] * th / 2, factors[2] * tw / 2,
                  along - factors[1] * th / 2);
}

FRect CStandardScrollBarAppearance::AfterThumbRect(const AppearanceTransform& t) {
  float tw = TexW(texture), th = TexH(texture), o = ThumbOffset(), L = length, r = thumbRatio;
  // Starts at the thumb's end and stops at the track's end, so the three zones together fill
  // TrackRect.
  return PartRect(t, -factors[0] * tw / 2, o + factors[3] * th / 2 + r * L, factors[2] * tw / 2,
                  factors[3] * th / 2 + L);
}

void CStandardScrollBarAppearance::Rebuild() {
  quadCount = 0;
  if (!DeviceTexture(texture)) return;
  UpdateMatrix();
  float tw = TexW(texture), th = TexH(texture), o = ThumbOffset() + barY;
  // Half the image's width, centred on barX, with the shift cut to whole pixels.
  float qx = barX - float(int(tw / 4)), qw = tw / 2;
  int body = int(thumbRatio * length + 0.5f);
  auto put = [&](float y, float h, float u0, float v0, float u1, float v1) {
    // A one-quad list is borrowed for its pixel alignment, which must happen before the turn; the
    // results are then appended to this bar's arrays, three quads at most.
    QuadList q(1);
    q.SetQuad(0, qx, y, qw, h, u0, v0, u1, v1);
    for (int k = 0; k < 4; ++k) {
      D3DXVec3TransformCoord(&positions[quadCount * 4 + k], &q.positions[size_t(k)], &orientationMatrix);
      vertices[quadCount * 4 + k] = q.vertices[size_t(k)];
    }
    ++quadCount;
  };
  if (body > 0) {
    // Limits the body to the upper half of the image. At height 32, a body of 5 ends at row 7,
    // while one of 50 stops at row 15 and is stretched.
    float vEnd = (float(std::min(body, int(th / 2 - 2.5f))) + 2) / th;
    put(o, float(body), 0.5f, 1 / th, 1.0f, vEnd);
  }
  // The two end pieces sit outside the body, one before its start and one after its end, from the
  // first and second quarter of the image's left half.
  put(o - th / 4, th / 4, 0, 0, 0.5f, 0.25f);
  put(o + float(std::max(body, 0)), th / 4, 0, 0.25f, 0.5f, 0.5f);
}

void CStandardScrollBarAppearance::DrawImpl(const AppearanceTransform& t) {
  auto* d = Device();
  if (!d || quadCount == 0 || t.opacity <= 0 || !DeviceTexture(texture)) return;
  // Built once and shared by all bars; it covers three quads, and quadCount decides how many are
  // used.
  static const std::vector<uint16_t> indices = [] {
    std::vector<uint16_t> v;
    for (int q = 0; q < 3; ++q)
      for (uint16_t i : {0, 1, 2, 2, 3, 0}) v.push_back(uint16_t(q * 4 + i));
    return v;
  }();
  d->SetTexture(0, texture->texture_);
  d->SetFVF(kTexturedVertexFormat);
  t.TransformQuads(vertices, positions, quadCount);
  uint32_t colors[12];
  t.FillAlpha(colors, quadCount * 4);
  for (int i = 0; i < quadCount * 4; ++i) vertices[i].color = colors[i];
  d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, uint32_t(quadCount * 4), uint32_t(quadCount * 2),
                            indices.data(), D3DFMT_INDEX16, vertices, sizeof(TexVertex));
}

// ---- cursor ----

CStandardCursorAppearance::CStandardCursorAppearance() {
  for (auto& v : vertices) v = ColorVertex{0, 0, 0, 1.0f, 0};
  // Registers the object's own address, so the destructor has to remove it before the memory goes.
  CAdvancables::Add(this);
}

CStandardCursorAppearance::~CStandardCursorAppearance() { CAdvancables::Remove(this); }

void CStandardCursorAppearance::Rebuild() {
  float r = PixelAlign(width), b = PixelAlign(height);
  // -0.5 is what PixelAlign gives for 0, so both pairs of edges follow the same pixel grid.
  corners[0] = D3DXVECTOR3(-0.5f, -0.5f, 0);
  corners[1] = D3DXVECTOR3(r, -0.5f, 0);
  corners[2] = D3DXVECTOR3(r, b, 0);
  corners[3] = D3DXVECTOR3(-0.5f, b, 0);
}

// Restarts the pulse at full strength, since the cosine of 0 is 1. A steady cursor needs this
// after a change of state or colour, because DrawImpl refreshes vertexColors only while pulsing.
void CStandardCursorAppearance::Rewind() {
  clock = 0;
  uint32_t c = colors[std::clamp(state, 0, 2)];
  for (auto& v : vertexColors) v = c;
}

void CStandardCursorAppearance::DrawImpl(const AppearanceTransform& t) {
  auto* d = Device();
  uint32_t c = colors[std::clamp(state, 0, 2)];
  if (!d || t.opacity <= 0 || (c >> 24) == 0) return;
  if (!steady) {
    // The absolute cosine fades to nothing at clock = pi / 4 and is full again at pi / 2. A colour
    // with alpha 200 at clock 0.5 is drawn with alpha 108.
    float a = float(c >> 24) / 255.0f * float(std::fabs(std::cos(2.0 * clock)));
    for (auto& v : vertexColors) v = ApplyAlpha(c, a);
  }
  if ((vertexColors[0] >> 24) == 0) return;
  // Keeps the full background colour under the cursor, so the cursor adds light instead of
  // covering what is below.
  RenderStateGuard destBlend(D3DRS_DESTBLEND, D3DBLEND_ONE);
  d->SetFVF(kColorVertexFormat);
  // These vertices carry no texture coordinates, so the texture left by an earlier look must be
  // unbound.
  d->SetTexture(0, nullptr);
  t.TransformColorQuad(vertices, corners);
  uint32_t out[4];
  t.ModulateColors(out, vertexColors);
  for (int k = 0; k < 4; ++k) vertices[k].color = out[k];
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, vertices, sizeof(ColorVertex));
}

// ---- factories ----

std::shared_ptr<CStandardFrameAppearance> MakeStandardFrameAppearance() {
  // Starts empty; with zero width and height Rebuild leaves out the edges until SetSize is called.
  return std::make_shared<CStandardFrameAppearance>(0.0f, 0.0f);
}

std::shared_ptr<CStandardButtonAppearance> MakeStandardButtonAppearance(int kind) {
  return std::make_shared<CStandardButtonAppearance>(kind);
}

std::shared_ptr<CStandardScrollBarAppearance> MakeStandardScrollBarAppearance(float length, int orientation) {
  const float position[2] = {-2, 0};
  const float factors[4] = {0.25f, 0.25f, 0.25f, 0.25f};
  return std::make_shared<CStandardScrollBarAppearance>(length, orientation, position, factors);
}

std::shared_ptr<CStandardCursorAppearance> MakeStandardCursorAppearance() {
  return std::make_shared<CStandardCursorAppearance>();
}

// ---- shared textures and metrics ----

std::shared_ptr<D3DTexture> CachedTexture::Get() {
  // Only a weak reference is kept, so a texture is freed with its last user and loaded again when
  // next asked for. A failed load leaves nothing cached, and the next call tries again.
  if (auto live = weak.lock()) return live;
  auto loaded = LoadTexture(name);
  weak = loaded;
  return loaded;
}

std::shared_ptr<D3DTexture> GetFrameTexture(int index) {
  static CachedTexture table[6] = {{"frame0", {}}, {"frame1", {}}, {"frame2", {}},
                                   {"frame3", {}}, {"frame4", {}}, {"frame5", {}}};
  // Any other index gives null, which the looks treat as having no texture.
  if (index < 0 || index >= 6) return nullptr;
  return table[index].Get();
}

// The buffer must hold at least kFrameMetricsBytes bytes; ReloadFrameMetrics checks the file's
// size before calling.
FrameMetrics ParseFrameMetrics(const uint8_t* b) {
  // The list menus read the same sixteen words; menu2 names them its own way.
  static_assert(ListMenuFrameMetrics::kFileBytes == kFrameMetricsBytes);
  ListMenuFrameMetrics read;
  read.Read(b, kFrameMetricsBytes);
  FrameMetrics m;
  m.borderWidth = read.borderWidth;
  m.borderHeight = read.borderHeight;
  m.insets[0] = read.insetLeft;
  m.insets[1] = read.insetTop;
  m.insets[2] = read.insetRight;
  m.insets[3] = read.insetBottom;
  m.barAcross = read.thumbOffsetX;
  m.barAlong = read.thumbOffsetY;
  // The rows are in the order up, down, left, right, each holding x and then y.
  const int32_t arrows[4][2] = {{read.upMarkOffsetX, read.upMarkOffsetY},
                                {read.downMarkOffsetX, read.downMarkOffsetY},
                                {read.leftArrowOffsetX, read.leftArrowOffsetY},
                                {read.rightArrowOffsetX, read.rightArrowOffsetY}};
  for (int i = 0; i < 4; ++i) {
    m.arrows[i][0] = arrows[i][0];
    m.arrows[i][1] = arrows[i][1];
  }
  return m;
}

namespace {
FrameMetrics g_frameMetrics;
bool g_frameMetricsLoaded = false;
}  // namespace

void ReloadFrameMetrics() {
  // Set before loading, so a missing or bad file is not tried again on each GetFrameMetrics call;
  // only another explicit reload does that.
  g_frameMetricsLoaded = true;
  uint32_t size = 0;
  FileBuffer file = LoadFile(GetFilePath(file_kind::kData, "mainFrame"), &size);
  if (!file) {
    // A missing file goes back to the defaults, whereas a file of the wrong size, below, is logged
    // and leaves the previous metrics in place.
    g_frameMetrics = FrameMetrics{};
    return;
  }
  if (file.size() != kFrameMetricsBytes) {
    char line[96];
    std::snprintf(line, sizeof line, "error: mainFrame size error. %d != %d", int(kFrameMetricsBytes),
                  int(file.size()));
    kestrin::log_line() << line;
    return;
  }
  g_frameMetrics = ParseFrameMetrics(file.data());
}

const FrameMetrics& GetFrameMetrics() {
  if (!g_frameMetricsLoaded) ReloadFrameMetrics();
  // The reference is to the shared object, so its values change under the holder when the metrics
  // are reloaded.
  return g_frameMetrics;
}

}  // namespace menu2
