/*
 * Builds, transforms, updates and draws 2D quads in screen pixels, and manages the off-screen
 * surfaces a plane may hold instead. Vertices keeps the untransformed quad on the CPU; Transform
 * reads it and writes moved, scaled and tinted vertices to VertexBuffer, so repeated changes start
 * from the same source and never add up. Dirty bits in Flags put that work off until Draw. A
 * default-pool surface has a system-memory twin from which it is refilled after a device reset.
 * The creators at the end take a new plane from the plane list and run one setup step on it, while
 * UpdatePlanes and DrawPlanes walk that list under D3DLock.
 */
#include "app/dx/D3DPlane.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "foundation/FileLoad.h"
#include "foundation/Log.h"
#include "platform/d3dx9/D3DXImage.h"
#include "platform/d3dx9/D3DXMath.h"
#include "platform/win32/Files.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Null until D3dapp exists and holds a device, so callers test the result before each use.
IDirect3DDevice9* DeviceOrNull() { return D3dapp ? D3dapp->Device.get() : nullptr; }

void LogFailure(const char* operation, HRESULT hr) { LogPrintf("%s: %s", operation, DXGetErrorString(hr)); }

void LogNamed(const char* operation, HRESULT hr, const char* name) {
  LogPrintf("%s: %s \"%s\"", operation, DXGetErrorString(hr), name ? name : "(NULL)");
}

// A path such as "data/ui/cursor.bmp" gives "cursor.bmp"; one without a separator comes back
// whole, and null gives an empty string.
std::string FileNamePart(const char* path) {
  std::string text = path ? path : "";
  size_t separator = win32::FindLastSeparator(text);
  return separator == std::string::npos ? text : text.substr(separator + 1);
}

// Four strip-ordered vertices of a w × h quad with texture coordinates from (u0, v0) to (u1, v1).
void MakeQuad(PlaneVertex quad[4], float w, float h, float u0, float v0, float u1, float v1, bool mirrored) {
  // Only u is swapped: the corners stay where they are and the picture is flipped left to right.
  if (mirrored) std::swap(u0, u1);
  // Direct3D 9 puts pixel centres on whole coordinates, so the half-pixel shift lines texels up
  // with pixels: a quad 64 wide runs from -0.5 to 63.5. The order is top left, top right, bottom
  // left, bottom right, as a two-triangle strip needs.
  quad[0] = PlaneVertex{-0.5f, -0.5f, 0, 1.0f, 0xFFFFFFFF, u0, v0};
  quad[1] = PlaneVertex{w - 0.5f, -0.5f, 0, 1.0f, 0xFFFFFFFF, u1, v0};
  quad[2] = PlaneVertex{-0.5f, h - 0.5f, 0, 1.0f, 0xFFFFFFFF, u0, v1};
  quad[3] = PlaneVertex{w - 0.5f, h - 0.5f, 0, 1.0f, 0xFFFFFFFF, u1, v1};
}

// Field offsets of a plane vertex (both formats share the first 28 bytes).
constexpr size_t kOffsetX = 0, kOffsetY = 4, kOffsetZ = 8, kOffsetRhw = 12, kOffsetColor = 16, kOffsetUV = 20;

// The copy avoids reading a float through a byte pointer, which alignment and aliasing rules don't
// allow in general.
float ReadFloat(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}
uint32_t ReadWord(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
void WriteFloat(uint8_t* p, float f) { std::memcpy(p, &f, 4); }
void WriteWord(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

}  // namespace

// ---- life ----

D3DPlane::D3DPlane() = default;

D3DPlane::~D3DPlane() {
  DropDeviceObjects();
  Vertices.clear();
}

// Vertices is left alone here, but with VertexBuffer gone Transform and Draw return S_FALSE.
void D3DPlane::DropDeviceObjects() {
  std::lock_guard lock(D3DLock());
  ReleaseSurfaces();
  Texture.reset();
  VertexBuffer.reset();
  Flags &= ~(kTextureAttached | kHasVertexBuffer);
}

HRESULT D3DPlane::SetName(const char* name) {
  // Null clears the name, and an empty name lets the next successful image load fill in the file's
  // name.
  Name = name ? name : "";
  return S_OK;
}

// The pointers and kHasSurface are cleared together, because Restore goes by the flag.
void D3DPlane::ReleaseSurfaces() {
  Surface.reset();
  SystemSurface.reset();
  Flags &= ~kHasSurface;
}

// ---- surfaces ----

HRESULT D3DPlane::CreateSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool) {
  // The old surfaces go first, so a failure below leaves the plane without any surface.
  ReleaseSurfaces();
  IDirect3DDevice9* device = DeviceOrNull();
  if (!device) return E_FAIL;
  HRESULT hr = device->CreateOffscreenPlainSurface(width, height, format, pool, &Surface, nullptr);
  // A default-pool surface loses its contents in a device reset, so the same size and format is
  // also made in system memory, as the source for UpdateSurface.
  if (SUCCEEDED(hr) && pool == D3DPOOL_DEFAULT)
    hr = device->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SYSTEMMEM, &SystemSurface,
                                             nullptr);
  if (FAILED(hr)) {
    ReleaseSurfaces();
    LogFailure("D3DPlane::CreateSurface", hr);
    return hr;
  }
  // Flag, size and pool are set only once every needed surface exists.
  Flags |= kHasSurface;
  Width = int32_t(width);
  Height = int32_t(height);
  Pool = pool;
  return hr;
}

HRESULT D3DPlane::LoadSurface(const char* path, D3DFORMAT format, D3DPOOL pool) {
  if (!DeviceOrNull()) return E_FAIL;
  uint32_t size = 0;
  FileBuffer file = LoadFile(path, &size);
  if (!file) return E_FAIL;
  // A managed plain surface does not exist; the default pool with its copy stands in.
  if (pool == D3DPOOL_MANAGED) pool = D3DPOOL_DEFAULT;
  HRESULT hr = S_OK;
  // An existing surface is reused with its own size, format and pool; the format and pool
  // arguments then have no effect.
  if (!Surface) {
    D3DXIMAGE_INFO info;
    hr = D3DXGetImageInfoFromFileInMemory(file.data(), size, &info);
    if (SUCCEEDED(hr)) {
      // An unknown format means the file's own, which ChooseResourceFormat may still replace with
      // another.
      if (format == D3DFMT_UNKNOWN) format = info.Format;
      hr = ChooseResourceFormat(D3DRTYPE_SURFACE, &format);
    }
    if (SUCCEEDED(hr)) {
      hr = CreateSurface(info.Width, info.Height, format, pool);
      if (FAILED(hr)) return hr;  // already logged
    }
  }
  if (SUCCEEDED(hr)) {
    // With a twin, the image is decoded into system memory and then copied across, so the twin
    // also holds the picture for a later RestoreSurface. D3DX_FILTER_NONE means the image is not
    // scaled to the surface.
    if (SystemSurface) {
      hr = D3DXLoadSurfaceFromFileInMemory(SystemSurface.get(), Palette, nullptr, file.data(), size, nullptr,
                                           D3DX_FILTER_NONE, 0, nullptr);
      if (SUCCEEDED(hr)) {
        hr = DeviceOrNull()->UpdateSurface(SystemSurface.get(), nullptr, Surface.get(), nullptr);
        if (FAILED(hr)) return hr;
      }
    } else {
      hr = D3DXLoadSurfaceFromFileInMemory(Surface.get(), Palette, nullptr, file.data(), size, nullptr,
                                           D3DX_FILTER_NONE, 0, nullptr);
    }
  }
  if (FAILED(hr)) {
    ReleaseSurfaces();
    LogNamed("D3DPlane::LoadSurface", hr, path);
    return hr;
  }
  // A name given earlier is kept.
  if (Name.empty()) Name = FileNamePart(path);
  return hr;
}

HRESULT D3DPlane::RestoreSurface() {
  // Only default-pool surfaces are lost in a reset, so for other pools there is nothing to do.
  if (Pool != D3DPOOL_DEFAULT) return S_OK;
  if (!SystemSurface) return E_FAIL;
  IDirect3DDevice9* device = DeviceOrNull();
  if (!device) return E_FAIL;
  HRESULT hr = S_OK;
  // After OnLostDevice the surface is null and is remade from the twin's description; if it is
  // still there, only its pixels are copied again.
  if (!Surface) {
    D3DSURFACE_DESC desc;
    hr = SystemSurface->GetDesc(&desc);
    if (SUCCEEDED(hr))
      hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_DEFAULT,
                                               &Surface, nullptr);
  }
  if (SUCCEEDED(hr)) hr = device->UpdateSurface(SystemSurface.get(), nullptr, Surface.get(), nullptr);
  if (FAILED(hr)) LogNamed("D3DPlane::RestoreSurface", hr, NameOrNone());
  return hr;
}

void D3DPlane::OnLostDevice() {
  // Direct3D 9 refuses a reset while default-pool resources are alive. kHasSurface stays set on
  // purpose: it tells Restore that a surface has to come back.
  if ((Flags & kHasSurface) && Surface && Pool == D3DPOOL_DEFAULT) Surface.reset();
}

HRESULT D3DPlane::Restore() {
  if (!(Flags & kHasSurface) || !SystemSurface) return S_OK;
  return RestoreSurface();
}

// ---- vertices ----

HRESULT D3DPlane::CreateVB(D3DPRIMITIVETYPE type, uint32_t fvf, const void* vertices, uint32_t count,
                           uint32_t usage, D3DPOOL pool) {
  // This empties Vertices, so the vertices argument must not point into the plane's own array;
  // RemakeVB_TVertex2 passes a separate one for that reason.
  ReleaseVB();
  uint32_t stride = fvf == kFVF1 ? 28 : fvf == kFVF2 ? 36 : 0;
  if (!stride) {
    LogPrintf("%s: invalid fvf format.", "D3DPlane::CreateVB");
    LogFailure("D3DPlane::CreateVB", E_INVALIDARG);
    return E_INVALIDARG;
  }
  IDirect3DDevice9* device = DeviceOrNull();
  if (!device) return E_FAIL;
  // Without source vertices the array is zero apart from rhw 1 and opaque white, leaving positions
  // and texture coordinates at 0.
  std::vector<uint8_t> array(size_t(count) * stride, 0);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* v = array.data() + size_t(i) * stride;
    WriteFloat(v + kOffsetRhw, 1.0f);
    WriteWord(v + kOffsetColor, 0xFFFFFFFF);
  }
  if (vertices && count) std::memcpy(array.data(), vertices, array.size());
  std::shared_ptr<IDirect3DVertexBuffer9> buffer;
  HRESULT hr = device->CreateVertexBuffer(count * stride, usage, fvf, pool, &buffer, nullptr);
  if (FAILED(hr)) {
    LogFailure("D3DPlane::CreateVB", hr);
    return hr;
  }
  Vertices = std::move(array);
  VertexBuffer = buffer;
  Stride = stride;
  Flags |= kHasVertexBuffer;
  PrimitiveType = type;
  FVF = fvf;
  VertexCount = count;
  // The new buffer has no contents yet, so a full pass must fill it, including the bytes after the
  // position.
  return Transform(true);
}

HRESULT D3DPlane::RemakeVB_TVertex2() {
  if (FVF == kFVF2) return S_OK;
  if (Vertices.empty() || Stride != 28) {
    LogFailure("D3DPlane::RemakeVB_TVertex2", E_FAIL);
    return E_FAIL;
  }
  std::vector<uint8_t> wide(size_t(VertexCount) * 36);
  for (uint32_t i = 0; i < VertexCount; ++i) {
    const uint8_t* from = Vertices.data() + size_t(i) * 28;
    uint8_t* to = wide.data() + size_t(i) * 36;
    std::memcpy(to, from, 28);
    std::memcpy(to + 28, from + kOffsetUV, 8);  // the second pair starts equal to the first
  }
  // The old buffer's usage and pool are read before CreateVB releases it; these defaults serve
  // when the array outlived the buffer, as after DropDeviceObjects.
  uint32_t usage = 0;
  D3DPOOL pool = D3DPOOL_SYSTEMMEM;
  D3DVERTEXBUFFER_DESC desc;
  if (VertexBuffer && SUCCEEDED(VertexBuffer->GetDesc(&desc))) {
    usage = desc.Usage;
    pool = desc.Pool;
  }
  return CreateVB(PrimitiveType, kFVF2, wide.data(), VertexCount, usage, pool);
}

// Stride, FVF and VertexCount keep their old values, so VertexBuffer decides whether there is
// anything to draw.
HRESULT D3DPlane::ReleaseVB() {
  VertexBuffer.reset();
  Vertices.clear();
  Flags &= ~kHasVertexBuffer;
  return S_OK;
}

HRESULT D3DPlane::GetVertices(const uint8_t** vertices, uint32_t* count) const {
  if (!VertexBuffer) return S_FALSE;
  // The pointer goes straight into Vertices and is valid only until the next CreateVB or
  // ReleaseVB.
  if (vertices) *vertices = Vertices.data();
  if (count) *count = VertexCount;
  return S_OK;
}

HRESULT D3DPlane::Transform(bool full) {
  if (!VertexBuffer) return S_FALSE;
  // Row vectors: centre to the origin, flips as half turns, scale, rotate, place.
  D3DXMATRIX m, step;
  // The order matters: flips, scale and rotation work about the centre only while it lies at the
  // origin. With CenterX 32, ScaleX -2, X 100 and no rotation, x 63.5 becomes 31.5, then -31.5,
  // then -63 and finally 37.
  D3DXMatrixTranslation(&m, -CenterX, -CenterY, 0);
  if (ScaleX < 0) m = m * *D3DXMatrixRotationY(&step, kPi);
  if (ScaleY < 0) m = m * *D3DXMatrixRotationX(&step, kPi);
  m = m * *D3DXMatrixScaling(&step, std::fabs(ScaleX), std::fabs(ScaleY), 1.0f);
  m = m * *D3DXMatrixRotationZ(&step, Rotation);
  m = m * *D3DXMatrixTranslation(&step, X, Y, Z);
  // Inverted limits make the first vertex set all four bounds.
  MinX = MinY = FLT_MAX;
  MaxX = MaxY = -FLT_MAX;
  void* locked = nullptr;
  HRESULT hr = VertexBuffer->Lock(0, 0, &locked, 0);
  if (FAILED(hr)) {
    LogFailure("D3DPlane::Transform", hr);
    return hr;
  }
  auto* out = static_cast<uint8_t*>(locked);
  const bool position = full || (Flags & kPositionDirty);
  for (uint32_t i = 0; i < VertexCount; ++i) {
    const uint8_t* from = Vertices.data() + size_t(i) * Stride;
    uint8_t* to = out + size_t(i) * Stride;
    // Everything from rhw on is copied unchanged; a partial pass relies on an earlier full one
    // having put it there.
    if (full) std::memcpy(to + kOffsetRhw, from + kOffsetRhw, Stride - kOffsetRhw);
    if (position) {
      float x = ReadFloat(from + kOffsetX), y = ReadFloat(from + kOffsetY);
      // The z terms are left out because plane vertices are treated as flat, and the depth written
      // is simply Z.
      WriteFloat(to + kOffsetX, x * m._11 + y * m._21 + m._41);
      WriteFloat(to + kOffsetY, x * m._12 + y * m._22 + m._42);
      WriteFloat(to + kOffsetZ, Z);
    }
    if (Flags & kColorDirty) WriteWord(to + kOffsetColor, Color);
    // Only the alpha byte comes from Color, the rest from the untransformed vertex: 0xFF336699
    // with Color 0x80FFFFFF gives 0x80336699.
    if (Flags & kAlphaDirty)
      WriteWord(to + kOffsetColor, (ReadWord(from + kOffsetColor) & 0x00FFFFFF) | (Color & 0xFF000000));
    // Bounds are read back from the buffer, since a colour-only pass leaves the positions of an
    // earlier pass in place.
    float x = ReadFloat(to + kOffsetX), y = ReadFloat(to + kOffsetY);
    MinX = std::min(MinX, x);
    MinY = std::min(MinY, y);
    MaxX = std::max(MaxX, x);
    MaxY = std::max(MaxY, y);
  }
  VertexBuffer->Unlock();
  Flags &= ~(kPositionDirty | kColorDirty | kAlphaDirty);
  return S_OK;
}

// ---- textures ----

HRESULT D3DPlane::SetTexture(D3DTexture* texture) {
  // Attaching or dropping a texture also ends any use of the plane as a surface.
  ReleaseSurfaces();
  if (texture) {
    texture->AddRef();  // before the old one goes: it may be the same texture
    Texture.reset(texture);
    Flags |= kTextureAttached;
  } else {
    Texture.reset();
    Flags &= ~kTextureAttached;
  }
  return S_OK;
}

HRESULT D3DPlane::CreateTexture(uint32_t width, uint32_t height, D3DFORMAT format) {
  Texture.reset();
  Flags &= ~kTextureAttached;
  ReleaseVB();
  D3DTexture* texture = nullptr;
  HRESULT hr = ::CreateTexture(&texture, width, height, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT);
  if (FAILED(hr)) {
    LogFailure("D3DPlane::CreateTexture", hr);
    return hr;
  }
  // The holder takes over the reference that the creation returned, so no AddRef is needed, unlike
  // in SetTexture.
  Texture.reset(texture);
  // The real texture may be larger than requested, so coordinates are scaled to the used part: 100
  // pixels in a 128 texture end at u = 0.78125. The lower limit of 1 prevents division by zero.
  float tw = float(std::max(1u, texture->TextureWidth)), th = float(std::max(1u, texture->TextureHeight));
  PlaneVertex quad[4];
  MakeQuad(quad, float(width), float(height), 0, 0, float(width) / tw, float(height) / th, Flags & kMirrored);
  // Restore brings back only surfaces, so the vertex buffer is placed in system memory, which a
  // device reset leaves intact.
  hr = CreateVB(D3DPT_TRIANGLESTRIP, kFVF1, quad, 4, 0, D3DPOOL_SYSTEMMEM);
  if (FAILED(hr)) {
    LogFailure("D3DPlane::CreateTexture", hr);
    return hr;
  }
  Width = int32_t(width);
  Height = int32_t(height);
  return hr;
}

HRESULT D3DPlane::LoadTexture(const char* path, uint32_t flags, D3DFORMAT format, D3DPOOL pool) {
  Texture.reset();
  Flags &= ~kTextureAttached;
  ReleaseVB();
  D3DTexture* texture = nullptr;
  HRESULT hr = ::LoadTexture(path, &texture, flags, 0, format, pool, D3DX_FILTER_NONE, 0);
  if (FAILED(hr)) {
    LogNamed("D3DPlane::LoadTexture", hr, path);
    return hr;
  }
  Texture.reset(texture);
  if (Name.empty()) Name = FileNamePart(path);
  // The same bit serves in the argument and in Flags, and it must be settled before MakeQuad reads
  // it below.
  if (flags & kMirrored)
    Flags |= kMirrored;
  else
    Flags &= ~kMirrored;
  float tw = float(std::max(1u, texture->TextureWidth)), th = float(std::max(1u, texture->TextureHeight));
  float w = float(texture->UsedWidth), h = float(texture->UsedHeight);
  PlaneVertex quad[4];
  MakeQuad(quad, w, h, 0, 0, w / tw, h / th, Flags & kMirrored);
  hr = CreateVB(D3DPT_TRIANGLESTRIP, kFVF1, quad, 4, 0, D3DPOOL_SYSTEMMEM);
  if (FAILED(hr)) {
    LogNamed("D3DPlane::LoadTexture", hr, path);
    return hr;
  }
  Width = int32_t(texture->UsedWidth);
  Height = int32_t(texture->UsedHeight);
  Pool = pool;
  return hr;
}

// ---- drawing and updating ----

HRESULT D3DPlane::Draw(bool applyBlend) {
  IDirect3DDevice9* device = DeviceOrNull();
  if (!device) return E_FAIL;
  // A surface-only plane has nothing to draw as a quad.
  if (!VertexBuffer || VertexCount < 3) return S_FALSE;
  HRESULT hr = S_OK;
  // Owners' changes since the last draw are applied here in one partial pass.
  if (Flags & (kPositionDirty | kColorDirty | kAlphaDirty)) {
    hr = Transform(false);
    if (FAILED(hr)) return hr;
  }
  if (Filter) {
    device->SetSamplerState(0, D3DSAMP_MINFILTER, Filter);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, Filter);
  }
  if (applyBlend) {
    device->SetRenderState(D3DRS_SRCBLEND, SrcBlend);
    device->SetRenderState(D3DRS_DESTBLEND, DestBlend);
  }
  hr = device->SetStreamSource(0, VertexBuffer, 0, Stride);
  if (SUCCEEDED(hr)) hr = device->SetFVF(FVF);
  if (FAILED(hr)) {
    LogFailure("D3DPlane::Draw", hr);
    return hr;
  }
  hr = D3D_SetTexture(0, Texture.get());
  if (FAILED(hr)) return hr;  // logged as "D3D_SetTexture"
  // A strip of n vertices holds n - 2 triangles, so a quad draws 2. The early return for fewer
  // than three vertices keeps the subtraction from wrapping.
  hr = device->DrawPrimitive(PrimitiveType, 0, VertexCount - 2);
  if (FAILED(hr)) LogFailure("D3DPlane::Draw", hr);
  return hr;
}

HRESULT D3DPlane::Update(double elapsed) {
  // A plane without an update function counts as a success; a zero result from the function is
  // logged as a failure.
  if (!UpdateFn || UpdateFn(this, elapsed, UserValue)) return S_OK;
  LogNamed("D3DPlane::Update", E_FAIL, NameOrNone());
  return E_FAIL;
}

void UpdatePlanes(double elapsed) {
  std::lock_guard lock(D3DLock());
  // Marking first fixes who takes part: a plane made during the pass carries no mark and waits for
  // the next one. The cast relies on the list holding nothing but planes.
  D3DPlaneList().ForEach([](D3DResettable& r) {
    auto& plane = static_cast<D3DPlane&>(r);
    if (plane.UpdateFn) plane.Flags |= D3DPlane::kUpdatePending;
    return true;
  });
  // Rescan from the front after each call: the call may make or destroy planes.
  for (;;) {
    D3DPlane* next = nullptr;
    D3DPlaneList().ForEach([&](D3DResettable& r) {
      auto& plane = static_cast<D3DPlane&>(r);
      if (!(plane.Flags & D3DPlane::kUpdatePending)) return true;
      next = &plane;
      return false;
    });
    if (!next) break;
    // The mark is cleared before the call, otherwise the next scan would find the same plane again
    // and the loop would not end.
    next->Flags &= ~D3DPlane::kUpdatePending;
    next->AddRef();  // kept alive through its own call
    next->Update(elapsed);
    next->Release();
  }
}

void DrawPlanes() {
  std::lock_guard lock(D3DLock());
  IDirect3DDevice9* device = DeviceOrNull();
  if (!device) return;
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  D3DPlaneList().ForEach([](D3DResettable& r) {
    auto& plane = static_cast<D3DPlane&>(r);
    // Each plane drawn sets its own blend factors, so the last one's stay on the device
    // afterwards.
    if (plane.Flags & D3DPlane::kAutoDraw) plane.Draw(true);
    return true;
  });
}

// ---- creators ----

namespace {

template <typename Step>
HRESULT MakePlane(D3DPlane** out, Step&& step) {
  // The plane is stored in the output before the step runs, so a failed step returns its error
  // with the output already set.
  if (!out) return E_POINTER;
  *out = D3DPlaneList().Create<D3DPlane>();
  return step(**out);
}

}  // namespace

HRESULT CreateTexturePlane(uint32_t width, uint32_t height, D3DPlane** out, D3DFORMAT format) {
  return MakePlane(out, [&](D3DPlane& p) { return p.CreateTexture(width, height, format); });
}

HRESULT CreatePlaneFromFile(const char* path, D3DPlane** out, bool textured, uint32_t flags, D3DFORMAT format,
                            D3DPOOL pool) {
  return MakePlane(out, [&](D3DPlane& p) {
    return textured ? p.LoadTexture(path, flags, format, pool) : p.LoadSurface(path, format, pool);
  });
}

HRESULT CreatePlaneFromTexture(D3DTexture* texture, D3DPlane** out, const RECT* rect) {
  return MakePlane(out, [&](D3DPlane& p) -> HRESULT {
    if (!texture) return E_INVALIDARG;
    RECT whole{0, 0, int32_t(texture->TextureWidth), int32_t(texture->TextureHeight)};
    const RECT& r = rect ? *rect : whole;
    float tw = float(std::max(1u, texture->TextureWidth)), th = float(std::max(1u, texture->TextureHeight));
    PlaneVertex quad[4];
    // Texels become fractions of the whole texture: columns 64 to 128 of a 256 texture give u from
    // 0.25 to 0.5 on a quad 64 pixels wide.
    MakeQuad(quad, float(r.right - r.left), float(r.bottom - r.top), r.left / tw, r.top / th, r.right / tw,
             r.bottom / th, false);
    HRESULT hr = p.CreateVB(D3DPT_TRIANGLESTRIP, D3DPlane::kFVF1, quad, 4, 0, D3DPOOL_MANAGED);
    if (FAILED(hr)) return hr;
    return p.SetTexture(texture);
  });
}

// Choosing the default pool makes CreateSurface add the system-memory twin, so this surface can be
// restored after a reset.
HRESULT CreateCursorSurfacePlane(uint32_t width, uint32_t height, D3DFORMAT format, D3DPlane** out) {
  return MakePlane(out, [&](D3DPlane& p) { return p.CreateSurface(width, height, format, D3DPOOL_DEFAULT); });
}
