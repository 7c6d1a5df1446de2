#pragma once
// The drawing toolkit every menu2 drawer shares: one-state guards, the 2D
// draw-state scope, the clip record of a menu area and the clip scope that
// applies it by scissor test (or viewport where there is no scissor test),
// and texture loading for the menu looks.

#include <cstdint>
#include <memory>

#include "platform/d3d9/Device.h"

class D3DTexture;

namespace menu2 {

/// The application's device, or null.
IDirect3DDevice9* Device();

/// Saves one render state; a guard made with a value also sets it (even when
/// the read failed). The saved value is written back only when read.
class RenderStateGuard {
 public:
  explicit RenderStateGuard(D3DRENDERSTATETYPE state);
  RenderStateGuard(D3DRENDERSTATETYPE state, uint32_t value);
  RenderStateGuard(const RenderStateGuard&) = delete;
  RenderStateGuard& operator=(const RenderStateGuard&) = delete;
  ~RenderStateGuard();
  /// Sets the state (the saved value stays).
  void Set(uint32_t value);

  D3DRENDERSTATETYPE state;
  uint32_t saved = 0;
  bool ok = false;
};

/// Saves one sampler state of sampler 0, optionally setting it.
class SamplerStateGuard {
 public:
  explicit SamplerStateGuard(D3DSAMPLERSTATETYPE type);
  SamplerStateGuard(D3DSAMPLERSTATETYPE type, uint32_t value);
  SamplerStateGuard(const SamplerStateGuard&) = delete;
  SamplerStateGuard& operator=(const SamplerStateGuard&) = delete;
  ~SamplerStateGuard();
  void Set(uint32_t value);

  D3DSAMPLERSTATETYPE type;
  uint32_t saved = 0;
  bool ok = false;
};

/// Saves one texture-stage state of stage 0, optionally setting it.
class StageStateGuard {
 public:
  StageStateGuard(D3DTEXTURESTAGESTATETYPE type, uint32_t value);
  StageStateGuard(const StageStateGuard&) = delete;
  StageStateGuard& operator=(const StageStateGuard&) = delete;
  ~StageStateGuard();

  D3DTEXTURESTAGESTATETYPE type;
  uint32_t saved = 0;
  bool ok = false;
};

/// Saves the texture of stage 0 and puts it back.
class TextureGuard {
 public:
  TextureGuard();
  TextureGuard(const TextureGuard&) = delete;
  TextureGuard& operator=(const TextureGuard&) = delete;
  ~TextureGuard();

  std::shared_ptr<IDirect3DBaseTexture9> saved;
  bool ok = false;
};

/// The library's 2D drawing state, restored in reverse order at the end.
class DrawStateScope {
 public:
  explicit DrawStateScope(bool smooth);
  DrawStateScope(const DrawStateScope&) = delete;
  DrawStateScope& operator=(const DrawStateScope&) = delete;
  ~DrawStateScope();

 private:
  RenderStateGuard cull_, lighting_, zEnable_, zWrite_, zFunc_, srcBlend_, destBlend_, blendOp_, alphaBlend_,
      alphaTest_, alphaFunc_;
  SamplerStateGuard addressU_, addressV_, minFilter_, magFilter_;
  // Texture times vertex colour, in colour and alpha: the looks fade through their vertex alpha.
  StageStateGuard colorOp_, colorArg1_, colorArg2_, alphaOp_, alphaArg1_, alphaArg2_;
  std::shared_ptr<IDirect3DVertexBuffer9> stream_;
  uint32_t streamOffset_ = 0, streamStride_ = 0;
  bool streamOk_ = false;
  std::shared_ptr<IDirect3DIndexBuffer9> indices_;
  bool indicesOk_ = false;
  TextureGuard texture_;
  uint32_t fvf_ = 0;
  bool fvfOk_ = false;
};

/// A rectangle in logical-screen pixels.
struct IntRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const IntRect&) const = default;
};

/// The clip record of one area of a menu: the area, its rows across the whole
/// screen, its columns down the whole screen, and the whole screen.
struct ClipRect {
  ClipRect();
  /// Clamps the area to the logical screen and stores it in rectangles 0-2.
  void Set(const IntRect& area);

  IntRect rects[4];
};

/// Clips drawing to a rectangle with the scissor test, or where the device
/// has none, with the viewport; restores both at the end.
class ClipScope {
 public:
  ClipScope();
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;
  ~ClipScope();
  /// Clips to a rectangle; false when neither scissor nor viewport could be set.
  bool Apply(const IntRect& rect);
  /// Puts the saved state back, makes the record current and applies its rectangle 0.
  void Reapply(const ClipRect& record);
  /// Puts the saved scissor state and viewport back.
  void Restore();

  uint32_t savedScissorEnable = 0;
  bool scissorEnableOk = false;
  RECT savedScissor;
  bool scissorRectOk = false;
  bool scissorActive = false;
  D3DVIEWPORT9 savedViewport;
  bool viewportOk = false;
  bool viewportChanged = false;
  const ClipRect* current = nullptr;
  /// Set by item drawers that applied another rectangle; the menu applies rectangle 0 again.
  bool changed = false;
};

/// A texture file (relative paths through the picture kind) loaded with no
/// size reduction; one reference for the caller, or null.
D3DTexture* LoadTextureFile(const char* path);
/// A shared texture of a picture name whose release drops its reference; null when it can't load.
std::shared_ptr<D3DTexture> LoadTexture(const char* name);

/// Vertex formats the menu looks draw with.
inline constexpr uint32_t kTexturedVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
inline constexpr uint32_t kColorVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

}  // namespace menu2
