#pragma once
// The device state around the drawing of SpriteStudio 5 players: saved when
// the context is made, set for pre-transformed parts, restored when it ends.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/d3d9/Device.h"
#include "platform/d3dx9/D3DXMath.h"

namespace articulated {

/// What projections need: the viewport and view × projection × world.
struct camera_t {
  D3DVIEWPORT9 viewport{};
  D3DXMATRIX transform;
  /// The device's viewport and transforms (world as given, identity when null).
  static camera_t FromDevice(IDirect3DDevice9* device, bool withWorld);
  /// A world point to viewport pixels and depth.
  D3DXVECTOR3 Project(const D3DXVECTOR3& world) const;
  /// Viewport pixels and depth back to a world point.
  D3DXVECTOR3 Unproject(const D3DXVECTOR3& screen) const;
};

/// A rectangle in screen pixels, as floats.
struct float_rect_t {
  float left = 0, top = 0, right = 0, bottom = 0;
};

/// The draw context of one draw call.
class ArticulatedDrawContext {
 public:
  /// Saves the device states and sets those of the part drawing; the
  /// rectangle, when given, is the object's stencil area.
  explicit ArticulatedDrawContext(const float_rect_t* rect = nullptr);
  /// Restores every saved state.
  ~ArticulatedDrawContext();
  ArticulatedDrawContext(const ArticulatedDrawContext&) = delete;
  ArticulatedDrawContext& operator=(const ArticulatedDrawContext&) = delete;

  /// Clears the stencil in the rectangle widened by 2 pixels (remembered),
  /// or wholly without one (nothing remembered).
  void ClearStencil(const float_rect_t* rect);

  IDirect3DDevice9* device() const { return device_; }

  /// The render states saved, in this order.
  static constexpr std::array<D3DRENDERSTATETYPE, 23> kRenderStates = {
      D3DRS_ZENABLE,          D3DRS_ZWRITEENABLE,     D3DRS_ZFUNC,
      D3DRS_SRCBLEND,         D3DRS_DESTBLEND,        D3DRS_BLENDOP,
      D3DRS_SRCBLENDALPHA,    D3DRS_DESTBLENDALPHA,   D3DRS_BLENDOPALPHA,
      D3DRS_ALPHABLENDENABLE, D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_ALPHATESTENABLE,
      D3DRS_TEXTUREFACTOR,    D3DRS_CULLMODE,         D3DRS_STENCILENABLE,
      D3DRS_STENCILREF,       D3DRS_STENCILFUNC,      D3DRS_STENCILPASS,
      D3DRS_STENCILZFAIL,     D3DRS_STENCILFAIL,      D3DRS_STENCILMASK,
      D3DRS_STENCILWRITEMASK, D3DRS_COLORWRITEENABLE};
  /// Saved render-state values, by the order above.
  std::array<uint32_t, 23> SavedRenderStates{};
  /// The saved value of one of the render states above.
  uint32_t Saved(D3DRENDERSTATETYPE state) const;

  /// Stage-0 filters in force when the context was made.
  uint32_t MinFilter = D3DTEXF_LINEAR, MagFilter = D3DTEXF_LINEAR;
  /// The blend mode set last (5: none yet) and the mode reported to a blend handler.
  int32_t CurrentMode = 5;
  int32_t ReportedMode = -1;
  /// Whether the multiply stages are set up.
  bool MultiplyStages = false;
  /// Draw objects of several parts in a stencil pass and a colour pass.
  bool UseStencil = true;
  uint32_t StencilRef = 0;
  std::optional<float_rect_t> LastClear;
  /// The camera recorded at creation.
  camera_t Camera;
  /// Sampler states set last (set only on change).
  uint32_t AddressU = ~0u, AddressV = ~0u, SamplerMin = ~0u, SamplerMag = ~0u;

 private:
  IDirect3DDevice9* device_ = nullptr;
  std::shared_ptr<IDirect3DBaseTexture9> texture_;
  std::shared_ptr<IDirect3DIndexBuffer9> indices_;
  uint32_t fvf_ = 0;
  std::array<uint32_t, 5> samplerStates_{};
  std::array<uint32_t, 8> stageStates_{};
};

}  // namespace articulated
