/*
 * Turns image files, bytes in memory and bare sizes into counted, listed Direct3D textures and
 * draws them as screen rectangles. A file goes through GetImageData, which may answer from a cache
 * of decoded pixels, then through CreateFromImage, which settles format, size and filter and
 * records them in the texture's fields. Later steps rely on those fields: FindTexture matches on
 * them to share a loaded file, Draw turns the used size into texture coordinates, and Restore
 * recreates a released texture from them. Backup has to run while the texture still exists. The
 * Direct3D lock guards the cache and the searches.
 */
#include "app/dx/D3DTexture.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "app/dx/D3DApplication.h"
#include "foundation/CharLower.h"
#include "foundation/Log.h"
#include "foundation/SystemProfile.h"
#include "foundation/Timer.h"
#include "platform/win32/Files.h"

uint32_t TextureReduction = 1;
uint32_t TextureMipLevels = 1;
bool TextureFileCacheEnabled = false;
uint64_t TextureFileCacheLimit = 0;

namespace {
thread_local bool t_cacheThisThread = false;
}  // namespace

// Saving the previous mark instead of just clearing it lets scopes nest: when an inner one ends,
// the thread is still marked for the outer one. The mark is thread-local, so a scope has to end on
// the thread that began it.
TextureFileCacheScope::TextureFileCacheScope() : saved_(t_cacheThisThread) { t_cacheThisThread = true; }
TextureFileCacheScope::~TextureFileCacheScope() { t_cacheThisThread = saved_; }

namespace {

constexpr uint64_t kCacheLimitMin = 0x8000000;   // 128 MiB
constexpr uint64_t kCacheLimitMax = 0x10000000;  // 256 MiB

IDirect3DDevice9* DeviceOrNull() { return D3dapp ? D3dapp->Device.get() : nullptr; }

const char* NameOrNone(const std::string& name) { return name.empty() ? "no name" : name.c_str(); }

void LogNamed(const char* operation, HRESULT hr, const char* name) {
  LogPrintf("%s: %s \"%s\"", operation, DXGetErrorString(hr), name);
}

// Finds the smallest power of two that covers both sides, so textures are asked for as squares:
// 640 by 480 doubles from 1 to 512, still below 640, and stops at 1024. Zero sides, which a tiny
// image divided by the reduction can give, yield 1.
uint32_t PowerOfTwoSide(uint32_t w, uint32_t h) {
  uint32_t s = 1;
  while (s < w || s < h) s <<= 1;
  return s;
}

}  // namespace

// Walks the format fallback chain: A8R8G8B8 → A4R4G4B4, X8R8G8B8 → R5G6B5,
// R5G6B5 → give up, anything else → X8R8G8B8.
HRESULT ChooseResourceFormat(D3DRESOURCETYPE type, D3DFORMAT* format) {
  // D3dapp is used unchecked here, so a caller must first know that the application object exists;
  // the texture creators do so by testing DeviceOrNull.
  D3DApplication& app = *D3dapp;
  // The chain ends by itself within the eight steps: at its longest it tries A8R8G8B8, A4R4G4B4,
  // X8R8G8B8 and R5G6B5, four checks. The format is changed in place, so after a failure it holds
  // the last one tried, not the one passed in.
  for (int step = 0; step < 8; ++step) {
    HRESULT hr = app.D3D->CheckDeviceFormat(app.Adapter, D3DDEVTYPE_HAL, app.PresentParameters.BackBufferFormat, 0,
                                            type, *format);
    if (SUCCEEDED(hr)) return hr;
    switch (*format) {
      case D3DFMT_A8R8G8B8: *format = D3DFMT_A4R4G4B4; break;
      case D3DFMT_X8R8G8B8: *format = D3DFMT_R5G6B5; break;
      case D3DFMT_R5G6B5: return hr;
      default: *format = D3DFMT_X8R8G8B8; break;
    }
  }
  return D3DERR_NOTAVAILABLE;
}

namespace {

std::string FileNamePart(const std::string& path) {
  size_t separator = win32::FindLastSeparator(path);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// ---- the texture file cache ----

struct CacheEntry {
  // Shared with the ImageData handed out, so evicting an entry drops only the cache's hold; a load
  // still using the pixels keeps them alive.
  std::shared_ptr<const D3DXDecodedImage> image;
  uint64_t bytes = 0;
  double lastUse = 0;
};

std::unordered_map<std::string, CacheEntry>& Cache() {
  static std::unordered_map<std::string, CacheEntry> cache;
  return cache;
}
// Equals the sum of the bytes of the entries in Cache(); both change together under the Direct3D
// lock.
uint64_t g_cacheTotal = 0;

uint64_t CacheLimit() {
  // Zero means not yet worked out, so the memory is asked for once and a limit set beforehand is
  // taken as it is, unclamped. An eighth of 512 MiB is 64 MiB and rises to 128; 1.5 GiB gives 192
  // MiB; 4 GiB would give 512 and is held to 256.
  if (TextureFileCacheLimit == 0) {
    uint64_t memory = GetTotalPhysicalMemory();
    TextureFileCacheLimit = std::clamp<uint64_t>(memory / 8, kCacheLimitMin, kCacheLimitMax);
  }
  return TextureFileCacheLimit;
}

}  // namespace

void ImageData::Release() {
  image.reset();
  file = FileBuffer();
  data = nullptr;
  size = 0;
}

// Answers in one of three ways: decoded pixels in image, raw bytes in file with data pointing at
// them, or neither when the path is null or the file gives nothing. Callers test for the last
// case, and ImageOf decodes in the second.
ImageData GetImageData(const char* path) {
  ImageData result;
  if (!path) return result;
  if (!TextureFileCacheEnabled && !t_cacheThisThread) {
    result.file = LoadFile(path);
    result.data = result.file.data();
    result.size = result.file.size();
    return result;
  }
  // Held through the search, the file read and the decoding, so a second thread asking for the
  // same file waits and then finds the entry instead of decoding it again.
  std::lock_guard lock(D3DLock());
  std::string key = LowerMultiByte(path);
  auto& cache = Cache();
  auto found = cache.find(key);
  if (found != cache.end()) {
    found->second.lastUse = TimerSeconds();
    result.image = found->second.image;
    return result;
  }
  FileBuffer file = LoadFile(path);
  if (!file) return result;
  auto image = std::make_shared<D3DXDecodedImage>();
  if (FAILED(D3DXDecodeImage(file.data(), file.size(), image.get()))) {
    // Not an image we can decode: the bytes themselves, not cached.
    result.file = std::move(file);
    // Taken after the move, from the buffer that result now owns.
    result.data = result.file.data();
    result.size = result.file.size();
    return result;
  }
  uint64_t bytes = image->ByteSize();
  uint64_t limit = CacheLimit();
  // Evicts the entry used longest ago until the new image fits. With a limit of 128 MiB, 120 held
  // and 20 to add, 140 is too much; dropping an oldest entry of 30 leaves 90, and 110 fits. An
  // image larger than the whole limit empties the cache and is then stored all the same.
  while (g_cacheTotal + bytes > limit) {
    if (cache.empty()) {
      g_cacheTotal = 0;
      break;
    }
    auto oldest = cache.begin();
    for (auto it = cache.begin(); it != cache.end(); ++it)
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    g_cacheTotal -= oldest->second.bytes;
    cache.erase(oldest);
  }
  // The key is known to be absent, as the lock has been held since the search, so no older entry
  // is replaced and its bytes cannot be counted twice.
  cache[key] = CacheEntry{image, bytes, TimerSeconds()};
  g_cacheTotal += bytes;
  result.image = image;
  return result;
}

void ClearTextureFileCache() {
  std::lock_guard lock(D3DLock());
  Cache().clear();
  g_cacheTotal = 0;
}

uint64_t TextureFileCacheBytes() {
  std::lock_guard lock(D3DLock());
  return g_cacheTotal;
}

bool CreateWICFactory() { return true; }
void ReleaseWICFactory() {}

// ---- creation ----

D3DTexture::~D3DTexture() = default;

std::shared_ptr<IDirect3DTexture9> D3DTexture::Texture2D() const {
  // The static cast has no run-time check and relies on kCube being set whenever a cube is stored;
  // a new kind of texture would need its own test here.
  return (Flags & kCube) ? nullptr : std::static_pointer_cast<IDirect3DTexture9>(texture_);
}

HRESULT D3DTexture::SetName(const char* name) {
  try {
    Name = name ? name : "";
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT D3DTexture::Create(uint32_t width, uint32_t height, uint32_t usage, D3DFORMAT format, D3DPOOL pool) {
  IDirect3DDevice9* device = DeviceOrNull();
  if (!device) return E_FAIL;
  // The old texture goes first, so a failure below leaves the object without one while its size
  // and format fields keep their previous values.
  texture_.reset();
  Flags |= kCreatedEmpty;
  if (format == D3DFMT_UNKNOWN) format = D3dapp->PresentParameters.BackBufferFormat;
  uint32_t side = PowerOfTwoSide(width, height);
  std::shared_ptr<IDirect3DTexture9> made;
  HRESULT hr = D3DXCreateTexture(device, side, side, 1, usage, format, pool, &made);
  if (FAILED(hr)) {
    LogPrintf("%s: %s", "D3DTexture::Create", DXGetErrorString(hr));
    return hr;
  }
  texture_ = made;
  D3DSURFACE_DESC desc;
  made->GetLevelDesc(0, &desc);
  TextureWidth = desc.Width;
  TextureHeight = desc.Height;
  // The requested size is kept apart from the texture's. For 640 by 480 in a 1024 square, Draw
  // without a source rectangle covers 640/1024 = 0.625 across and 480/1024 = 0.46875 down, leaving
  // out the unused margin.
  UsedWidth = ImageWidth = width;
  UsedHeight = ImageHeight = height;
  Usage = usage;
  Format = format;
  Pool = pool;
  Filter = 0;
  return S_OK;
}

HRESULT D3DTexture::CreateFromImage(const D3DXDecodedImage& image, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                    uint32_t filter, D3DCOLOR colorKey, bool cube) {
  IDirect3DDevice9* device = DeviceOrNull();
  const char* operation = cube ? "D3DTexture::CreateCubeTex(memory)" : "D3DTexture::Create(memory)";
  D3DFORMAT chosen = (cube || format == D3DFMT_UNKNOWN) ? image.info.Format : format;
  HRESULT hr = ChooseResourceFormat(D3DRTYPE_TEXTURE, &chosen);
  if (FAILED(hr)) {
    LogPrintf("%s: %s", operation, DXGetErrorString(hr));
    return hr;
  }
  // A divisor of 0 counts as 1, which avoids a division by zero. A 512 by 300 image with divisor 2
  // gives 256 by 150 and so a side of 256. The image must then be scaled down, which
  // D3DX_FILTER_NONE does not do, hence the switch to linear filtering.
  uint32_t reduction = std::max(1u, TextureReduction);
  uint32_t w = image.info.Width / reduction, h = image.info.Height / reduction;
  if (cube)
    filter = reduction == 1 ? D3DX_FILTER_NONE : D3DX_FILTER_LINEAR;
  else if (reduction > 1)
    filter = D3DX_FILTER_LINEAR;
  uint32_t side = PowerOfTwoSide(w, h);
  if (cube) {
    std::shared_ptr<IDirect3DCubeTexture9> made;
    hr = D3DXCreateCubeTextureFromImage(device, image, side, TextureMipLevels, 0, chosen, D3DPOOL_MANAGED, filter,
                                        D3DX_DEFAULT, 0, &made);
    if (SUCCEEDED(hr)) texture_ = made;
    // The cube call above uses fixed usage and pool, so the arguments are overwritten to make the
    // fields recorded below describe what was really made.
    usage = 0;
    pool = D3DPOOL_MANAGED;
    Flags |= kCube;
  } else {
    std::shared_ptr<IDirect3DTexture9> made;
    hr = D3DXCreateTextureFromImage(device, image, side, side, TextureMipLevels, usage, chosen, pool, filter,
                                    D3DX_DEFAULT, colorKey, &made);
    if (SUCCEEDED(hr)) texture_ = made;
  }
  if (FAILED(hr)) {
    LogPrintf("%s: %s", operation, DXGetErrorString(hr));
    return hr;
  }
  D3DSURFACE_DESC desc;
  texture_->GetLevelDesc(0, &desc);
  TextureWidth = desc.Width;
  TextureHeight = desc.Height;
  // Without reduction, a 300 by 200 image in a 512 square uses 300 by 200. A 512 by 512 image
  // reduced to a 256 square is capped at 256, so the used part never reaches past the texture.
  UsedWidth = std::min(TextureWidth, image.info.Width);
  UsedHeight = std::min(TextureHeight, image.info.Height);
  ImageWidth = image.info.Width;
  ImageHeight = image.info.Height;
  Usage = usage;
  Format = chosen;
  Pool = pool;
  Filter = filter;
  return S_OK;
}

namespace {

// Decodes bytes unless the cache already holds the decoded image.
HRESULT ImageOf(const ImageData& data, std::shared_ptr<const D3DXDecodedImage>* image) {
  if (data.image) {
    *image = data.image;
    return S_OK;
  }
  auto decoded = std::make_shared<D3DXDecodedImage>();
  HRESULT hr = D3DXDecodeImage(data.data, data.size, decoded.get());
  if (SUCCEEDED(hr)) *image = decoded;
  return hr;
}

}  // namespace

HRESULT D3DTexture::CreateFromMemory(const void* data, uint32_t size, uint32_t usage, D3DFORMAT format,
                                     D3DPOOL pool, uint32_t filter, D3DCOLOR colorKey, bool cube) {
  if (!DeviceOrNull()) return E_FAIL;
  D3DXDecodedImage image;
  HRESULT hr = D3DXDecodeImage(data, size, &image);
  if (FAILED(hr)) {
    LogPrintf("%s: %s", cube ? "D3DTexture::CreateCubeTex(memory)" : "D3DTexture::Create(memory)",
              DXGetErrorString(hr));
    return hr;
  }
  return CreateFromImage(image, usage, format, pool, filter, colorKey, cube);
}

HRESULT D3DTexture::CreateFromFile(const char* path, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                   uint32_t filter, D3DCOLOR colorKey, bool cube) {
  if (!DeviceOrNull()) return E_FAIL;
  ImageData data = GetImageData(path);
  if (!data) {
    LogNamed(cube ? "D3DTexture::CreateCubeTex(file)" : "D3DTexture::Create(file)", E_FAIL,
             path ? path : "(NULL)");
    return E_FAIL;
  }
  texture_.reset();
  // The path cannot be null here, because GetImageData gives nothing for a null path and the check
  // above has already returned.
  Path = path;
  HasPath = true;
  std::shared_ptr<const D3DXDecodedImage> image;
  HRESULT hr = ImageOf(data, &image);
  if (FAILED(hr))
    LogPrintf("%s: %s", cube ? "D3DTexture::CreateCubeTex(memory)" : "D3DTexture::Create(memory)",
              DXGetErrorString(hr));
  else
    hr = CreateFromImage(*image, usage, format, pool, filter, colorKey, cube);
  // A name set earlier is kept; the file name only fills an empty one, so that log lines can tell
  // the texture apart.
  if (SUCCEEDED(hr) && Name.empty()) Name = FileNamePart(Path);
  data.Release();
  // An image that could not be made into a texture is reported as a failure;
  // the object itself stays as it is, without a Direct3D texture.
  return hr;
}

HRESULT D3DTexture::Create(const void* data, uint32_t size, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                           uint32_t filter, D3DCOLOR colorKey) {
  return CreateFromMemory(data, size, usage, format, pool, filter, colorKey, false);
}

HRESULT D3DTexture::Create(const char* path, uint32_t usage, D3DFORMAT format, D3DPOOL pool, uint32_t filter,
                           D3DCOLOR colorKey) {
  return CreateFromFile(path, usage, format, pool, filter, colorKey, false);
}

// Cube textures are always made from the image's own format, managed, without a key.
HRESULT D3DTexture::CreateCubeTex(const void* data, uint32_t size) {
  return CreateFromMemory(data, size, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0, true);
}

HRESULT D3DTexture::CreateCubeTex(const char* path) {
  return CreateFromFile(path, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0, true);
}

// ---- backup and restore ----

HRESULT D3DTexture::Backup() {
  IDirect3DDevice9* device = DeviceOrNull();
  auto texture = Texture2D();
  if (!device || !texture) return E_FAIL;
  HRESULT hr = S_OK;
  // System memory outlives a device reset, which default-pool memory does not. The backup has the
  // texture's size and format, so the unfiltered copy goes texel for texel; later calls reuse it
  // and overwrite its contents. Cube textures have returned above, since Texture2D gives null for
  // them.
  if (!backup_) hr = D3DXCreateTexture(device, TextureWidth, TextureHeight, 1, 0, Format, D3DPOOL_SYSTEMMEM, &backup_);
  std::shared_ptr<IDirect3DSurface9> from, to;
  if (SUCCEEDED(hr)) hr = texture->GetSurfaceLevel(0, &from);
  if (SUCCEEDED(hr)) hr = backup_->GetSurfaceLevel(0, &to);
  if (SUCCEEDED(hr)) hr = D3DXLoadSurfaceFromSurface(to.get(), nullptr, nullptr, from.get(), nullptr, nullptr,
                                                     D3DX_FILTER_NONE, 0);
  if (FAILED(hr)) LogNamed("D3DTexture::Backup", hr, NameOrNone(Name));
  return hr;
}

HRESULT D3DTexture::Restore() {
  IDirect3DDevice9* device = DeviceOrNull();
  if (!device) return E_FAIL;
  HRESULT hr = S_OK;
  if (!texture_) {
    std::shared_ptr<IDirect3DTexture9> made;
    // TextureWidth and TextureHeight are the sizes the device reported at creation, so they are
    // passed on without rounding. One level is made, whatever number the texture had before.
    hr = D3DXCreateTexture(device, TextureWidth, TextureHeight, 1, Usage, Format, Pool, &made);
    if (FAILED(hr)) {
      LogNamed("D3DTexture::Restore", hr, NameOrNone(Name));
      return hr;
    }
    texture_ = made;
  }
  if (!backup_) return ColorFill();
  std::shared_ptr<IDirect3DSurface9> from, to;
  hr = backup_->GetSurfaceLevel(0, &from);
  if (SUCCEEDED(hr)) hr = Texture2D()->GetSurfaceLevel(0, &to);
  if (SUCCEEDED(hr)) hr = D3DXLoadSurfaceFromSurface(to.get(), nullptr, nullptr, from.get(), nullptr, nullptr,
                                                     D3DX_FILTER_NONE, 0);
  if (FAILED(hr)) LogNamed("D3DTexture::Restore", hr, NameOrNone(Name));
  return hr;
}

HRESULT D3DTexture::ColorFill() {
  IDirect3DDevice9* device = DeviceOrNull();
  auto texture = Texture2D();
  if (!device || !texture) return E_FAIL;
  std::shared_ptr<IDirect3DSurface9> level;
  HRESULT hr = texture->GetSurfaceLevel(0, &level);
  if (SUCCEEDED(hr)) {
    // IDirect3DDevice9::ColorFill takes only default-pool surfaces, so other pools get a black
    // image built in ordinary memory and written by the processor. That costs four bytes a texel,
    // for example 256 KiB for a 256 by 256 level.
    if (Pool == D3DPOOL_DEFAULT) {
      hr = device->ColorFill(level.get(), nullptr, 0xFF000000);
    } else {
      std::vector<uint32_t> black(size_t(level->desc_.Width) * level->desc_.Height, 0xFF000000u);
      hr = WriteSurfaceArgb(*level, black.data()) ? S_OK : D3DERR_INVALIDCALL;
    }
  }
  if (FAILED(hr)) LogNamed("D3DTexture::ColorFill", hr, NameOrNone(Name));
  return hr;
}

// ---- loading into a texture ----

HRESULT D3DTexture::Load(const void* data, uint32_t size, const RECT* dest) {
  auto texture = Texture2D();
  if (!texture) return E_FAIL;
  std::shared_ptr<IDirect3DSurface9> level;
  HRESULT hr = texture->GetSurfaceLevel(0, &level);
  if (SUCCEEDED(hr))
    hr = D3DXLoadSurfaceFromFileInMemory(level.get(), nullptr, dest, data, size, nullptr, D3DX_FILTER_NONE, 0, nullptr);
  if (FAILED(hr)) LogPrintf("%s: %s", "D3DTexture::Load", DXGetErrorString(hr));
  return hr;
}

HRESULT D3DTexture::LoadAt(const char* path, int32_t x, int32_t y) {
  FileBuffer file = LoadFile(path);
  if (!file) return E_FAIL;
  D3DXIMAGE_INFO info;
  if (FAILED(D3DXGetImageInfoFromFileInMemory(file.data(), file.size(), &info))) return E_FAIL;
  // The rectangle has exactly the image's size, as Load does not scale: a 64 by 32 image at (10,
  // 20) goes to left 10, top 20, right 74, bottom 52. Only the image information is read first;
  // Load decodes the pixels.
  RECT dest{x, y, x + int32_t(info.Width), y + int32_t(info.Height)};
  return Load(file.data(), file.size(), &dest);
}

// ---- drawing ----

HRESULT D3DTexture::DrawPrimitive(uint32_t fvf, const void* vertices, uint32_t stride) {
  IDirect3DDevice9* device = DeviceOrNull();
  if (!device) return E_FAIL;
  // Kept past its device: nothing to draw with, and no untextured quad in its place.
  if (Ended()) return S_FALSE;
  HRESULT hr = D3D_SetTexture(0, this);
  if (SUCCEEDED(hr)) hr = device->SetFVF(fvf);
  // The vertices are read from the caller's memory during the call, so DrawRect can pass an array
  // on its stack. Direct3D clears stream source 0 afterwards, so a later draw from a vertex buffer
  // must set it again.
  if (SUCCEEDED(hr)) hr = device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, stride);
  if (FAILED(hr)) {
    LogNamed("D3DTexture::DrawPrimitive", hr, NameOrNone(Name));
    NoteRefusedDraw();
  }
  return hr;
}

HRESULT D3DTexture::DrawRect(const RECT* dest, const RECT* source, D3DCOLOR color) {
  if (!dest || !DeviceOrNull()) return E_FAIL;
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  // A texture size of zero would mean a division by zero; the coordinates then stay at 0 to 1, the
  // whole texture.
  if (source && TextureWidth && TextureHeight) {
    u0 = float(source->left) / TextureWidth;
    u1 = float(source->right) / TextureWidth;
    v0 = float(source->top) / TextureHeight;
    v1 = float(source->bottom) / TextureHeight;
  }
  struct Vertex {
    // The members must stay in the order of the vertex format passed to DrawPrimitive: position
    // with rhw, diffuse colour, one pair of texture coordinates.
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
  };
  const float z = D3D_ScreenDepth;
  // Direct3D 9 puts pixel centres at whole coordinates, so moving the quad by half a pixel lines
  // texels up with pixels: an edge pair of 0 and 64 becomes -0.5 and 63.5 and covers pixels 0 to
  // 63.
  const float l = float(dest->left) - 0.5f, t = float(dest->top) - 0.5f, r = float(dest->right) - 0.5f,
              b = float(dest->bottom) - 0.5f;
  const Vertex quad[4] = {{l, t, z, 1, color, u0, v0}, {r, t, z, 1, color, u1, v0}, {l, b, z, 1, color, u0, v1},
                          {r, b, z, 1, color, u1, v1}};
  if (FAILED(D3D_SetTexture(0, this))) return E_FAIL;
  return DrawPrimitive(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, quad, sizeof(Vertex));
}

HRESULT D3DTexture::Draw(const RECT* dest, const RECT* source, D3DCOLOR color) {
  RECT used{0, 0, int32_t(UsedWidth), int32_t(UsedHeight)};
  return DrawRect(dest, source ? source : &used, color);
}

// ---- the program's creators ----

namespace {

// The program's creators: a texture `find` answers (one more reference to
// it), or else a new one in the list made by `make`, dropped again when that
// fails (the output stays null).
template <typename Find, typename Make>
HRESULT FindOrMake(D3DTexture** out, Find&& find, Make&& make) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!DeviceOrNull()) return E_FAIL;
  {
    // Spans both the search and AddRef: find returns a bare pointer, and without the lock another
    // thread could drop the last reference in between and destroy the texture. The search and
    // AddRef take the lock again themselves, which works because it is recursive.
    std::lock_guard lock(D3DLock());
    if (D3DTexture* found = find()) {
      found->AddRef();
      *out = found;
      return S_OK;
    }
  }
  // The new texture enters the list with one reference. On success that reference passes to the
  // caller; on failure Release drops it, which also takes the texture off the list.
  D3DTexture* texture = D3DTextureList().Create();
  HRESULT hr = make(*texture);
  if (FAILED(hr)) {
    texture->Release();
    return hr;
  }
  *out = texture;
  return hr;
}

// For creators with no path to match: the search answers nothing, so FindOrMake goes straight on
// to making a texture.
D3DTexture* NoneToShare() { return nullptr; }

}  // namespace

HRESULT CreateTexture(D3DTexture** out, uint32_t width, uint32_t height, uint32_t usage, D3DFORMAT format,
                      D3DPOOL pool) {
  return FindOrMake(out, NoneToShare,
                    [&](D3DTexture& t) { return t.Create(width, height, usage, format, pool); });
}

// Returns the first match in creation order without adding a reference, so the pointer is only
// sure to stay valid while the caller holds the Direct3D lock or a reference of its own.
D3DTexture* FindTexture(const char* path, uint32_t flags, D3DFORMAT format, uint32_t filter) {
  if (!path) return nullptr;
  std::string key = LowerMultiByte(path);
  D3DTexture* found = nullptr;
  D3DTextureList().ForEach([&](D3DTexture& t) {
    if (!t.HasPath || ((flags & 1) && (t.Flags & D3DTexture::kCreatedEmpty))) return true;
    // Compared with the format the texture really got, which the fallback chain may have changed
    // from the one asked for.
    if (format != D3DFMT_UNKNOWN && t.Format != format) return true;
    if (filter != D3DX_FILTER_NONE && t.Filter != filter) return true;
    // Left to the end because it builds a lower-case copy of each path; the cheaper tests have by
    // then ruled out many textures.
    if (LowerMultiByte(t.Path) != key) return true;
    found = &t;
    return false;
  });
  return found;
}

HRESULT LoadTexture(const char* path, D3DTexture** out, uint32_t flags, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                    uint32_t filter, D3DCOLOR colorKey) {
  // Flag bit 0 changes meaning on the way: here it turns sharing off, while the 1 passed to
  // FindTexture makes the search skip textures created empty. Usage, pool and colour key play no
  // part in the match.
  return FindOrMake(
      out, [&] { return (flags & 1) ? nullptr : FindTexture(path, 1, format, filter); },
      [&](D3DTexture& t) { return t.Create(path, usage, format, pool, filter, colorKey); });
}

HRESULT LoadCubeTexture(const char* path, D3DTexture** out) {
  return FindOrMake(
      out, [&] { return FindTexture(path, 0, D3DFMT_UNKNOWN, D3DX_FILTER_NONE); },
      [&](D3DTexture& t) { return t.CreateCubeTex(path); });
}

HRESULT CreateTextureFromMemory(const void* data, uint32_t size, D3DTexture** out, D3DFORMAT format) {
  // Textures made from memory have no path, so FindTexture passes over them and each call makes a
  // new one.
  return FindOrMake(out, NoneToShare, [&](D3DTexture& t) {
    return t.Create(data, size, 0, format, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0);
  });
}

namespace {
// Atomic, so draws can be counted and the total read from different threads without taking the
// Direct3D lock.
std::atomic<uint64_t> g_refusedDraws{0};
}  // namespace

uint64_t RefusedDrawCount() { return g_refusedDraws.load(); }
void NoteRefusedDraw() { ++g_refusedDraws; }
