#pragma once
// The program's reference-counted texture: a Direct3D texture with what it
// takes to find it again by file, draw parts of it in pixels and carry it
// across a device reset; the texture file cache of decoded images.

#include <cstdint>
#include <memory>
#include <string>

#include "app/dx/D3DResourceList.h"
#include "foundation/FileLoad.h"
#include "platform/d3d9/Device.h"
#include "platform/d3dx9/D3DXImage.h"

/// A texture in the texture list.
class D3DTexture : public D3DListed {
 public:
  /// Flag bits.
  static constexpr uint32_t kCreatedEmpty = 1, kCube = 2;

  ~D3DTexture() override;

  /// An empty 2D texture (render targets and scratch images).
  HRESULT Create(uint32_t width, uint32_t height, uint32_t usage, D3DFORMAT format, D3DPOOL pool);
  /// A 2D texture from an image file held in memory.
  HRESULT Create(const void* data, uint32_t size, uint32_t usage, D3DFORMAT format, D3DPOOL pool, uint32_t filter,
                 D3DCOLOR colorKey);
  /// A 2D texture from an image file; a failure to decode it is reported.
  HRESULT Create(const char* path, uint32_t usage, D3DFORMAT format, D3DPOOL pool, uint32_t filter,
                 D3DCOLOR colorKey);
  /// A cube texture from an image file held in memory.
  HRESULT CreateCubeTex(const void* data, uint32_t size);
  /// A cube texture from an image file.
  HRESULT CreateCubeTex(const char* path);
  /// Keeps a copy of the display name (E_OUTOFMEMORY when it can't).
  HRESULT SetName(const char* name);
  /// Copies the top level into the system-memory backup (made on first use).
  HRESULT Backup();
  /// Recreates the texture and copies the backup back (or fills it black).
  HRESULT Restore();
  /// Fills the top level with opaque black.
  HRESULT ColorFill();
  /// Decodes an image file in memory into a rectangle of the top level.
  HRESULT Load(const void* data, uint32_t size, const RECT* dest);
  /// Loads an image file at (x, y) of the top level.
  HRESULT LoadAt(const char* path, int32_t x, int32_t y);
  /// Draws four vertices of a vertex format as a strip with this texture on stage 0.
  HRESULT DrawPrimitive(uint32_t fvf, const void* vertices, uint32_t stride);
  /// Draws a source rectangle (texels; null: all) onto a destination rectangle (pixels).
  HRESULT DrawRect(const RECT* dest, const RECT* source, D3DCOLOR color);
  /// The same with the source defaulting to the used part.
  HRESULT Draw(const RECT* dest, const RECT* source, D3DCOLOR color);
  /// Lets go of the Direct3D texture (the reset walk).
  void ReleaseTexture() { texture_.reset(); }
  /// The device's end: the texture and its backup go; an ended texture draws nothing.
  void DropDeviceObjects() override {
    texture_.reset();
    backup_.reset();
  }

  uint32_t Flags = 0;
  std::string Path;  ///< empty for textures created empty
  std::string Name;
  bool HasPath = false;
  uint32_t Usage = 0;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DPOOL Pool = D3DPOOL_MANAGED;
  uint32_t Filter = 0;
  uint32_t TextureWidth = 0, TextureHeight = 0;
  uint32_t UsedWidth = 0, UsedHeight = 0;
  uint32_t ImageWidth = 0, ImageHeight = 0;

  /// The Direct3D texture (2D or cube), or null.
  std::shared_ptr<IDirect3DBaseTexture9> texture_;
  std::shared_ptr<IDirect3DTexture9> backup_;
  /// The 2D texture, or null.
  std::shared_ptr<IDirect3DTexture9> Texture2D() const;

 private:
  HRESULT CreateFromImage(const D3DXDecodedImage& image, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                          uint32_t filter, D3DCOLOR colorKey, bool cube);
  /// A 2D or cube texture from an image file held in memory, logged under its creator's name.
  HRESULT CreateFromMemory(const void* data, uint32_t size, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                           uint32_t filter, D3DCOLOR colorKey, bool cube);
  /// A 2D or cube texture from an image file; the path is kept even when the image fails.
  HRESULT CreateFromFile(const char* path, uint32_t usage, D3DFORMAT format, D3DPOOL pool, uint32_t filter,
                         D3DCOLOR colorKey, bool cube);
};

/// Owns one reference to a texture and drops it when destroyed.
class D3DTextureHolder {
 public:
  D3DTextureHolder() = default;
  /// Takes over the caller's reference.
  explicit D3DTextureHolder(D3DTexture* texture) : texture_(texture) {}
  D3DTextureHolder(const D3DTextureHolder&) = delete;
  D3DTextureHolder& operator=(const D3DTextureHolder&) = delete;
  D3DTextureHolder(D3DTextureHolder&& other) noexcept : texture_(other.texture_) { other.texture_ = nullptr; }
  D3DTextureHolder& operator=(D3DTextureHolder&& other) noexcept {
    if (this != &other) {
      reset();
      texture_ = other.texture_;
      other.texture_ = nullptr;
    }
    return *this;
  }
  ~D3DTextureHolder() { reset(); }
  /// Drops the reference held and takes over another.
  void reset(D3DTexture* texture = nullptr) {
    if (texture_) texture_->Release();
    texture_ = texture;
  }
  D3DTexture* get() const { return texture_; }
  D3DTexture* operator->() const { return texture_; }
  explicit operator bool() const { return texture_ != nullptr; }

 private:
  D3DTexture* texture_ = nullptr;
};

/// Divisor of image sizes for file textures (1 at start).
extern uint32_t TextureReduction;

/// The divisor 2^exponent (the exponent held to 0..8) for the length of a load; the previous one after.
class TextureReductionScope {
 public:
  explicit TextureReductionScope(int32_t exponent) : saved_(TextureReduction) {
    TextureReduction = 1u << (exponent < 0 ? 0 : exponent > 8 ? 8 : exponent);
  }
  ~TextureReductionScope() { TextureReduction = saved_ ? saved_ : 1; }
  TextureReductionScope(const TextureReductionScope&) = delete;
  TextureReductionScope& operator=(const TextureReductionScope&) = delete;

 private:
  uint32_t saved_;
};
/// Mip levels of file and cube textures (1 at start).
extern uint32_t TextureMipLevels;
/// The texture file cache switch (off at start).
extern bool TextureFileCacheEnabled;
/// The texture file cache's byte limit.
extern uint64_t TextureFileCacheLimit;

/// Serves the calling thread's image loads through the texture file cache
/// while it lives, whatever the switch says; the switch is left alone.
class TextureFileCacheScope {
 public:
  TextureFileCacheScope();
  ~TextureFileCacheScope();
  TextureFileCacheScope(const TextureFileCacheScope&) = delete;
  TextureFileCacheScope& operator=(const TextureFileCacheScope&) = delete;

 private:
  bool saved_;
};

/// An image's bytes or decoded pixels for texture creation.
struct ImageData {
  std::shared_ptr<const D3DXDecodedImage> image;  ///< from the cache, or null
  FileBuffer file;                                ///< the file's bytes when not from the cache
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  explicit operator bool() const { return image || data; }
  void Release();
};

/// Moves a format along the fallback chain until the device takes it for the resource type.
HRESULT ChooseResourceFormat(D3DRESOURCETYPE type, D3DFORMAT* format);
/// An empty texture; null output on failure.
HRESULT CreateTexture(D3DTexture** out, uint32_t width, uint32_t height, uint32_t usage, D3DFORMAT format, D3DPOOL pool);
/// A texture from a file, shared with an earlier load of the same path unless flag bit 0 asks for a copy.
HRESULT LoadTexture(const char* path, D3DTexture** out, uint32_t flags, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                    uint32_t filter, D3DCOLOR colorKey);
/// A cube texture from a file, shared by path.
HRESULT LoadCubeTexture(const char* path, D3DTexture** out);
/// A managed texture from an image file in memory.
HRESULT CreateTextureFromMemory(const void* data, uint32_t size, D3DTexture** out, D3DFORMAT format);
/// The first texture of the path (any case); format 0 and filter 1 match any; flag bit 0 skips empty ones.
D3DTexture* FindTexture(const char* path, uint32_t flags, D3DFORMAT format, uint32_t filter);
/// The image of a path, through the file cache when it is on.
ImageData GetImageData(const char* path);
/// Empties the texture file cache.
void ClearTextureFileCache();
/// The bytes the texture file cache holds.
uint64_t TextureFileCacheBytes();
/// Kept for the program's shape: decoding needs no factory here.
bool CreateWICFactory();
void ReleaseWICFactory();
/// How many draws of a picture or a text the device has refused since the start. Each one is a fault (what
/// the player should see is missing, as a name left out of a page): counted so that a test sees it, beside
/// the log line.
uint64_t RefusedDrawCount();
/// Counts one refused draw.
void NoteRefusedDraw();
