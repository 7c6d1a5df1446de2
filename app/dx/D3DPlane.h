#pragma once
// The program's 2D drawable: a textured quad in screen pixels that owners
// move, scale, rotate, flip and tint, or an off-screen plain surface that
// receives an image. Planes live in the plane list, so a device reset carries
// their surfaces; once a frame the frame step updates them and draws those
// marked for automatic drawing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dx/D3DResourceList.h"
#include "app/dx/D3DTexture.h"
#include "platform/d3d9/Device.h"

class D3DPlane;

/// A plane's update function: plane, elapsed seconds, user value → nonzero when all went well.
using PlaneUpdateFn = std::function<int(D3DPlane* plane, double elapsed, void* user)>;

/// One pre-transformed vertex with one texture coordinate pair (28 bytes, vertex format 0x144).
struct PlaneVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
/// One pre-transformed vertex with two texture coordinate pairs (36 bytes, vertex format 0x244).
struct PlaneVertex2 {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v, u2, v2;
};
static_assert(sizeof(PlaneVertex) == 28 && sizeof(PlaneVertex2) == 36, "plane vertices are packed floats");

/// A plane in the plane list.
class D3DPlane : public D3DResettable {
 public:
  /// Flag bits.
  static constexpr uint32_t kTextureAttached = 0x1, kHasSurface = 0x2, kHasVertexBuffer = 0x4,
                            kPositionDirty = 0x10000, kColorDirty = 0x20000, kAlphaDirty = 0x40000,
                            kUpdatePending = 0x80000, kAutoDraw = 0x100000, kMirrored = 0x400000;
  /// The two vertex formats a plane takes.
  static constexpr uint32_t kFVF1 = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
                            kFVF2 = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2;

  D3DPlane();
  ~D3DPlane() override;

  /// Replaces the name by a copy (E_OUTOFMEMORY when it can't be made).
  HRESULT SetName(const char* name);
  /// An off-screen plain surface (and a system-memory copy for the default pool).
  HRESULT CreateSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool);
  /// Loads an image file into the surface, creating the surface first when there is none.
  HRESULT LoadSurface(const char* path, D3DFORMAT format, D3DPOOL pool);
  /// Recreates a default-pool surface from its system-memory copy (device reset).
  HRESULT RestoreSurface();
  /// Replaces the vertex buffer by one of these vertices (format 0x144 or 0x244), then transforms it.
  HRESULT CreateVB(D3DPRIMITIVETYPE type, uint32_t fvf, const void* vertices, uint32_t count, uint32_t usage,
                   D3DPOOL pool);
  /// Turns a one-coordinate plane into a two-coordinate one.
  HRESULT RemakeVB_TVertex2();
  /// Releases the vertex buffer and array.
  HRESULT ReleaseVB();
  /// Attaches a texture (one reference taken) or, with null, drops the attached one; releases the surfaces.
  HRESULT SetTexture(D3DTexture* texture);
  /// A render-target texture plane of that size.
  HRESULT CreateTexture(uint32_t width, uint32_t height, D3DFORMAT format);
  /// A texture plane from an image file (flag 0x400000 mirrors, bit 0 asks for a fresh texture).
  HRESULT LoadTexture(const char* path, uint32_t flags, D3DFORMAT format, D3DPOOL pool);
  /// Recomputes the vertex buffer from the vertex array (everything when full).
  HRESULT Transform(bool full);
  /// Draws the plane (with its own blend factors when asked).
  HRESULT Draw(bool applyBlend);
  /// Runs the update function once.
  HRESULT Update(double elapsed);
  /// The plane's own vertex array and count (S_FALSE without a vertex buffer).
  HRESULT GetVertices(const uint8_t** vertices, uint32_t* count) const;

  // ---- the reset walk ----
  /// Lets go of a default-pool surface; its system-memory copy stays.
  void OnLostDevice() override;
  /// The device's end: surfaces, vertex buffer and the attached texture go; an ended plane draws nothing.
  void DropDeviceObjects() override;
  /// Brings the surface back from its copy.
  HRESULT Restore() override;

  uint32_t Flags = 0;
  std::string Name;
  std::shared_ptr<IDirect3DSurface9> Surface;
  std::shared_ptr<IDirect3DSurface9> SystemSurface;
  /// Destination palette of image loads: red, green, blue, flags per entry.
  uint8_t Palette[256][4] = {};
  D3DPRIMITIVETYPE PrimitiveType = D3DPT_TRIANGLESTRIP;
  uint32_t Stride = 0;
  uint32_t FVF = 0;
  /// The untransformed vertices (positions relative to the plane's origin).
  std::vector<uint8_t> Vertices;
  std::shared_ptr<IDirect3DVertexBuffer9> VertexBuffer;
  uint32_t VertexCount = 0;
  /// The attached texture (one reference).
  D3DTextureHolder Texture;
  D3DPOOL Pool = D3DPOOL_DEFAULT;
  PlaneUpdateFn UpdateFn;
  void* UserValue = nullptr;
  float MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  float X = 0, Y = 0, Z = 0;
  int32_t Width = 0, Height = 0;
  float CenterX = 0, CenterY = 0;
  float ScaleX = 1.0f, ScaleY = 1.0f;
  float Rotation = 0;
  D3DCOLOR Color = 0xFFFFFFFF;
  /// Stage 0 minification and magnification filter (0: leave the sampler as it is).
  uint32_t Filter = 0;
  uint32_t SrcBlend = D3DBLEND_SRCALPHA, DestBlend = D3DBLEND_INVSRCALPHA;

 private:
  void ReleaseSurfaces();
  const char* NameOrNone() const { return Name.empty() ? "no name" : Name.c_str(); }
};

/// A new plane with a render-target texture of that size.
HRESULT CreateTexturePlane(uint32_t width, uint32_t height, D3DPlane** out, D3DFORMAT format);
/// A new plane from an image file: a texture plane when textured, else a surface plane.
HRESULT CreatePlaneFromFile(const char* path, D3DPlane** out, bool textured, uint32_t flags, D3DFORMAT format,
                            D3DPOOL pool);
/// A new plane over a rectangle of a texture (texels; null: the whole texture).
HRESULT CreatePlaneFromTexture(D3DTexture* texture, D3DPlane** out, const RECT* rect);
/// A new plane with a default-pool surface (the hardware cursor's).
HRESULT CreateCursorSurfacePlane(uint32_t width, uint32_t height, D3DFORMAT format, D3DPlane** out);

/// Runs every plane's update function once (planes made during the pass wait for the next).
void UpdatePlanes(double elapsed);
/// Draws the planes marked for automatic drawing, with alpha blending.
void DrawPlanes();

