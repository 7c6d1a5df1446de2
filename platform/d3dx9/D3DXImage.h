#pragma once
// D3DX image files: information, decoding (stb_image; DDS by hand), texture
// creation with D3DX's sizing, filter, colour-key and mip options, surface
// loading and saving (BMP, JPG, PNG, DDS, DIB).

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/d3d9/Device.h"

/// "Take it from the file" or "the usual" for D3DX sizes, levels and filters.
constexpr uint32_t D3DX_DEFAULT = 0xFFFFFFFFu;
/// Keep the image's own size, not rounded to a power of two.
constexpr uint32_t D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
/// The file's own format.
constexpr D3DFORMAT D3DFMT_FROM_FILE = D3DFORMAT(0xFFFFFFFDu);

constexpr uint32_t D3DX_FILTER_NONE = 1, D3DX_FILTER_POINT = 2, D3DX_FILTER_LINEAR = 3, D3DX_FILTER_TRIANGLE = 4,
                   D3DX_FILTER_BOX = 5, D3DX_FILTER_DITHER = 0x80000;

/// Image file kinds.
enum D3DXIMAGE_FILEFORMAT : uint32_t {
  D3DXIFF_BMP = 0, D3DXIFF_JPG = 1, D3DXIFF_TGA = 2, D3DXIFF_PNG = 3, D3DXIFF_DDS = 4, D3DXIFF_PPM = 5,
  D3DXIFF_DIB = 6, D3DXIFF_HDR = 7, D3DXIFF_PFM = 8,
};

/// What an image file holds.
struct D3DXIMAGE_INFO {
  uint32_t Width = 0, Height = 0, Depth = 1, MipLevels = 1;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DRESOURCETYPE ResourceType = D3DRTYPE_TEXTURE;
  D3DXIMAGE_FILEFORMAT ImageFileFormat = D3DXIFF_BMP;
};

/// A decoded image: A8R8G8B8 pixels per face (one face, or six for a cube map)
/// with the file's facts; DXT files keep their blocks for a same-format load.
struct D3DXDecodedImage {
  D3DXIMAGE_INFO info;
  std::vector<std::vector<uint32_t>> faces;
  std::vector<std::vector<uint8_t>> blocks;
  /// Bytes the pixels take.
  size_t ByteSize() const;
};

/// Reads an image file's facts without decoding its pixels.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, uint32_t size, D3DXIMAGE_INFO* info);
/// Decodes an image file (D3DXERR_INVALIDDATA when it can't).
HRESULT D3DXDecodeImage(const void* data, uint32_t size, D3DXDecodedImage* image);

/// An empty texture (0 or D3DX_DEFAULT sides are 256; D3DX_DEFAULT levels a full chain).
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, uint32_t width, uint32_t height, uint32_t mipLevels,
                          uint32_t usage, D3DFORMAT format, D3DPOOL pool, std::shared_ptr<IDirect3DTexture9>* texture);
/// A texture from an image already decoded.
HRESULT D3DXCreateTextureFromImage(IDirect3DDevice9* device, const D3DXDecodedImage& image, uint32_t width,
                                   uint32_t height, uint32_t mipLevels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                   uint32_t filter, uint32_t mipFilter, D3DCOLOR colorKey,
                                   std::shared_ptr<IDirect3DTexture9>* texture);
/// A cube texture from an image already decoded (a 2D image fills every face).
HRESULT D3DXCreateCubeTextureFromImage(IDirect3DDevice9* device, const D3DXDecodedImage& image, uint32_t edge,
                                       uint32_t mipLevels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                       uint32_t filter, uint32_t mipFilter, D3DCOLOR colorKey,
                                       std::shared_ptr<IDirect3DCubeTexture9>* texture);
/// Copies (and scales) a rectangle of one surface into a rectangle of another.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const void* destPalette, const RECT* destRect,
                                   IDirect3DSurface9* source, const void* sourcePalette, const RECT* sourceRect,
                                   uint32_t filter, D3DCOLOR colorKey);
/// Decodes an image file into a rectangle of a surface.
HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* dest, const void* destPalette, const RECT* destRect,
                                        const void* data, uint32_t size, const RECT* sourceRect, uint32_t filter,
                                        D3DCOLOR colorKey, D3DXIMAGE_INFO* sourceInfo);
/// Encodes a surface (or a rectangle of it) as an image file in memory.
HRESULT D3DXSaveSurfaceToFileInMemory(std::vector<uint8_t>* file, D3DXIMAGE_FILEFORMAT format,
                                      IDirect3DSurface9* surface, const void* palette, const RECT* rect);
/// Encodes the top level of a texture as an image file in memory.
HRESULT D3DXSaveTextureToFileInMemory(std::vector<uint8_t>* file, D3DXIMAGE_FILEFORMAT format,
                                      IDirect3DBaseTexture9* texture, const void* palette);
/// Encodes a surface and writes it to a path (CP932, Windows form).
HRESULT D3DXSaveSurfaceToFileA(const char* path, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const void* palette, const RECT* rect);
/// Scales A8R8G8B8 pixels (D3DX_FILTER_POINT nearest, others bilinear).
std::vector<uint32_t> D3DXScalePixels(const std::vector<uint32_t>& source, uint32_t width, uint32_t height,
                                      uint32_t newWidth, uint32_t newHeight, uint32_t filter);
