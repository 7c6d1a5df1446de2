#pragma once
// The device's resources: surfaces, 2D and cube textures, vertex and index
// buffers and vertex declarations. Each keeps its pixels or bytes in memory in
// the Direct3D layout; the OpenGL backend mirrors them on the GPU. Render
// targets live on the GPU and are read back when they are locked.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/d3d9/D3D9Types.h"
#include "platform/d3d9/Result.h"

class GLRenderer;
class IDirect3DBaseTexture9;

/// What every resource shares: the pool it lives in and the renderer that mirrors it.
class IDirect3DResource9 {
 public:
  virtual ~IDirect3DResource9() = default;
  /// The pool the resource was created in.
  D3DPOOL GetPool() const { return pool_; }
  /// Sets a priority (kept, no effect).
  uint32_t SetPriority(uint32_t priority) {
    uint32_t old = priority_;
    priority_ = priority;
    return old;
  }

  // ---- backend side ----
  /// A number no other resource of this run has (the backend's cache key).
  const uint64_t uid_ = NextUid();
  static uint64_t NextUid();
  D3DPOOL pool_ = D3DPOOL_MANAGED;
  uint32_t priority_ = 0;
  std::weak_ptr<GLRenderer> renderer_;
};

/// One image: a texture level, a cube face level, a render target, a depth
/// buffer or an off-screen plain surface.
class IDirect3DSurface9 : public IDirect3DResource9 {
 public:
  ~IDirect3DSurface9() override;
  /// The surface's format, size, usage and pool.
  HRESULT GetDesc(D3DSURFACE_DESC* desc) const;
  /// Gives the memory of the surface (or of a rectangle of it).
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags);
  /// Ends a lock; written pixels reach the GPU at the next use.
  HRESULT UnlockRect();
  /// The texture this surface is a level of, or null.
  std::shared_ptr<IDirect3DBaseTexture9> GetContainer() const { return container_.lock(); }

  // ---- backend side ----
  D3DSURFACE_DESC desc_;
  uint32_t pitch_ = 0;
  std::vector<uint8_t> bytes_;
  std::weak_ptr<IDirect3DBaseTexture9> container_;
  uint32_t level_ = 0;
  uint32_t face_ = 0;
  bool locked_ = false;
  bool lockReadOnly_ = false;
  /// The GPU holds the truth (render targets, depth buffers, the back buffer).
  bool gpuOwned_ = false;
  /// The memory copy is older than the GPU's pixels.
  bool memoryStale_ = false;
  /// GL objects of a surface that is not a texture level.
  uint32_t glTexture_ = 0;
  uint32_t glRenderbuffer_ = 0;
  /// Set when a standalone surface's memory changed and must be uploaded.
  bool dirty_ = false;
  /// True for the back buffer of the swap chain.
  bool backBuffer_ = false;

  /// Allocates memory for the pixels of the description.
  void AllocateMemory();
  /// Brings the memory copy up to date from the GPU.
  bool SyncToMemory();
  /// Marks the memory copy as the newer one.
  void MarkMemoryWritten();
};

/// The shared part of 2D and cube textures.
class IDirect3DBaseTexture9 : public IDirect3DResource9 {
 public:
  ~IDirect3DBaseTexture9() override;
  /// D3DRTYPE_TEXTURE or D3DRTYPE_CUBETEXTURE.
  virtual D3DRESOURCETYPE GetType() const = 0;
  /// The number of mip levels.
  uint32_t GetLevelCount() const { return levels_; }
  /// The description of a level.
  HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) const;
  /// Fills the lower levels from the top one (box filter).
  void GenerateMipSubLevels();

  // ---- backend side ----
  D3DFORMAT format_ = D3DFMT_UNKNOWN;
  uint32_t usage_ = 0;
  uint32_t levels_ = 1;
  uint32_t width_ = 0, height_ = 0;
  /// Surfaces by face × levels + level.
  std::vector<std::shared_ptr<IDirect3DSurface9>> surfaces_;
  uint32_t glTexture_ = 0;
  /// Memory pixels changed since the last upload.
  bool dirty_ = true;
  /// The texture is a render target whose pixels live on the GPU.
  bool renderTarget() const { return (usage_ & D3DUSAGE_RENDERTARGET) != 0; }
};

/// A 2D texture.
class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
 public:
  D3DRESOURCETYPE GetType() const override { return D3DRTYPE_TEXTURE; }
  /// One level as a surface.
  HRESULT GetSurfaceLevel(uint32_t level, std::shared_ptr<IDirect3DSurface9>* surface) const;
  /// Locks one level.
  HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags);
  /// Unlocks one level.
  HRESULT UnlockRect(uint32_t level);
};

/// A cube texture: six square faces.
class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
 public:
  D3DRESOURCETYPE GetType() const override { return D3DRTYPE_CUBETEXTURE; }
  /// One face level as a surface.
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level, std::shared_ptr<IDirect3DSurface9>* surface) const;
  /// Locks one face level.
  HRESULT LockRect(D3DCUBEMAP_FACES face, uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags);
  /// Unlocks one face level.
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, uint32_t level);
};

/// Bytes of vertices.
class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
 public:
  ~IDirect3DVertexBuffer9() override;
  /// Gives the memory of the buffer from offset (size 0: to the end).
  HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
  /// Ends a lock.
  HRESULT Unlock();
  /// The buffer's description.
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) const;

  // ---- backend side ----
  D3DVERTEXBUFFER_DESC desc_;
  std::vector<uint8_t> bytes_;
  uint32_t glBuffer_ = 0;
  bool dirty_ = true;
  bool locked_ = false;
};

/// Bytes of 16- or 32-bit indices.
class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
 public:
  ~IDirect3DIndexBuffer9() override;
  /// Gives the memory of the buffer from offset (size 0: to the end).
  HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
  /// Ends a lock.
  HRESULT Unlock();
  /// The buffer's description.
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) const;

  // ---- backend side ----
  D3DINDEXBUFFER_DESC desc_;
  std::vector<uint8_t> bytes_;
  uint32_t glBuffer_ = 0;
  bool dirty_ = true;
  bool locked_ = false;
};

/// Attribute slots of the fixed-function input (also the GL attribute locations).
enum VertexAttrib : uint32_t {
  kAttribPosition = 0,
  kAttribBlendWeight,
  kAttribBlendIndices,
  kAttribNormal,
  kAttribPointSize,
  kAttribDiffuse,
  kAttribSpecular,
  kAttribTexCoord0,
  // GL promises 16 attribute locations: the eighth texture coordinate set gives way to the tangent frame.
  kAttribTangent = kAttribTexCoord0 + 7,
  kAttribBinormal,
  kAttribCount,
};
/// Texture coordinate sets a vertex can carry.
inline constexpr uint32_t kTexCoordSets = kAttribTangent - kAttribTexCoord0;
static_assert(kAttribTangent == 14 && kAttribBinormal == 15, "the shader prelude names these locations");

/// Where each attribute sits in the vertex streams.
struct VertexLayout {
  struct Element {
    bool present = false;
    uint8_t stream = 0;
    uint8_t type = D3DDECLTYPE_UNUSED;
    uint16_t offset = 0;
  };
  Element elements[kAttribCount];
  /// Positions are already on the screen (XYZRHW, POSITIONT).
  bool pretransformed = false;
  /// Bytes per vertex of an FVF layout (0 for a declaration).
  uint32_t fvfStride = 0;
  /// Components of a declaration type.
  static uint32_t ComponentCount(uint8_t type);
  /// Bytes of a declaration type.
  static uint32_t TypeSize(uint8_t type);
  /// The layout of a flexible vertex format; false when the format is invalid.
  static bool FromFVF(uint32_t fvf, VertexLayout* layout);
  /// The layout of declaration elements (ending with D3DDECL_END).
  static bool FromElements(const D3DVERTEXELEMENT9* elements, VertexLayout* layout);
};

/// A vertex declaration.
class IDirect3DVertexDeclaration9 {
 public:
  /// Copies the elements (with the end marker) out; count gets their number.
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, uint32_t* count) const;

  std::vector<D3DVERTEXELEMENT9> elements_;
  VertexLayout layout_;
};

// ---- pixel formats ----

/// Bytes per pixel of an uncompressed format (0 for block and unknown formats).
uint32_t FormatBytesPerPixel(D3DFORMAT format);
/// True for the DXT block formats.
bool IsBlockFormat(D3DFORMAT format);
/// True for depth and stencil formats.
bool IsDepthFormat(D3DFORMAT format);
/// Bytes of one row of a level (a row of blocks for DXT).
uint32_t FormatPitch(D3DFORMAT format, uint32_t width);
/// Rows of a level (rows of blocks for DXT).
uint32_t FormatRows(D3DFORMAT format, uint32_t height);
/// The vertices (indices for an indexed draw) that a count of primitives takes; 0 for an unknown type.
uint64_t PrimitiveVertexCount(D3DPRIMITIVETYPE type, uint32_t primitives);
/// Converts one row of a format to A8R8G8B8 words; false when the format is not readable.
bool ConvertRowToArgb(D3DFORMAT format, const uint8_t* src, uint32_t width, uint32_t* dst);
/// Converts A8R8G8B8 words to one row of a format; false when the format is not writable.
bool ConvertRowFromArgb(D3DFORMAT format, const uint32_t* src, uint32_t width, uint8_t* dst);
/// Decodes a whole DXT level to A8R8G8B8 (width × height words).
bool DecodeBlocks(D3DFORMAT format, const uint8_t* src, size_t size, uint32_t width, uint32_t height,
                  uint32_t* dst);
/// The pixels of a surface as A8R8G8B8 rows (reads the GPU for render targets).
bool ReadSurfaceArgb(IDirect3DSurface9& surface, std::vector<uint32_t>* pixels);
/// Writes A8R8G8B8 pixels into a surface of the same size.
bool WriteSurfaceArgb(IDirect3DSurface9& surface, const uint32_t* pixels);
