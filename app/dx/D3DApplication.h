#pragma once
// The application's Direct3D object and its one device: present parameters,
// capabilities, adapter identity, the reset walk over the resource lists,
// the camera values the 2D and 3D code share, and the small drawing helpers
// the program calls by name.

#include <cstdint>
#include <memory>

#include "app/dx/D3DResourceList.h"
#include "platform/d3d9/Device.h"
#include "platform/d3dx9/D3DXMath.h"

class D3DTexture;

/// The application's Direct3D state (one instance, `D3dapp`).
class D3DApplication {
 public:
  ~D3DApplication();

  /// Stores the capabilities and support flags of an adapter and device type.
  HRESULT SelectAdapter(uint32_t adapter, D3DDEVTYPE type);
  /// Carries the device across a reset (new present parameters or null).
  HRESULT Reset(const D3DPRESENT_PARAMETERS* parameters);
  /// Presents the whole back buffer to the device window.
  HRESULT Present();

  std::shared_ptr<IDirect3D9> D3D;
  std::shared_ptr<IDirect3DDevice9> Device;
  uint32_t Adapter = 0;
  D3DPRESENT_PARAMETERS PresentParameters;
  D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
  /// Bit 0: full screen X8R8G8B8 works; bit 1: windowed in the desktop format works.
  uint32_t Support = 0;
  D3DCAPS9 Caps;
  D3DADAPTER_IDENTIFIER9 Identifier;
  float Fov = 0, Aspect = 0, Near = 0, Far = 0;
  D3DXVECTOR3 Eye, At, Up;
  D3DXMATRIX World, View, Projection;
  D3DVIEWPORT9 Viewport;
  D3DXVECTOR3 ViewDirection;
  float ScreenScale = 0;
  D3DXMATRIX ViewportMatrix, ViewProjection, ViewProjectionViewport;
};

/// The application object; null before `CreateD3DApplication` and after destruction.
extern std::unique_ptr<D3DApplication> D3dapp;

/// The present parameters of the screen settings, which start-up and the
/// settings dialogs fill; `D3DApp::SetDevice` copies them. A null device
/// window makes a device without drawing (tests).
extern D3DPRESENT_PARAMETERS g_screenPresentParameters;

/// The z of every pre-transformed vertex that the colour fill and the texture drawing build.
extern float D3D_ScreenDepth;

/// The four resource lists.
D3DResourceList<D3DResettable>& D3DEffectList();
D3DResourceList<D3DResettable>& D3DSurfaceList();
D3DResourceList<D3DResettable>& D3DPlaneList();
D3DResourceList<D3DTexture>& D3DTextureList();

/// Makes a fresh application object with its Direct3D object; false (and no object) when that fails.
bool CreateD3DApplication();
/// Destroys the application object (drops every listed resource first).
void DestroyD3DApplication();

namespace D3DApp {
/// Creates the device on the adapter and device type, logs its lines, sets the viewport.
HRESULT SetDevice(uint32_t adapter, D3DDEVTYPE type);
}  // namespace D3DApp

/// The mode and buffer lines of the log.
void LogBufferFormats();
/// Sets a texture's top level (or, with null, the back buffer) as render target 0; the kept viewport follows.
HRESULT D3D_SetRenderTarget(D3DTexture* texture);
/// Opens the device's scene for draws made outside the frame's (a page drawn into its canvas while a load
/// replays the story, a capture made by a command) and ends it when it goes: the device refuses every draw
/// outside a scene. Inside the frame's scene it does nothing.
class D3DSceneScope {
 public:
  D3DSceneScope();
  ~D3DSceneScope();
  D3DSceneScope(const D3DSceneScope&) = delete;
  D3DSceneScope& operator=(const D3DSceneScope&) = delete;
  /// Whether this scope opened the scene (none was open).
  bool Opened() const { return device_ != nullptr; }

 private:
  std::shared_ptr<IDirect3DDevice9> device_;  ///< the device whose scene this scope opened
};
/// Sets a texture's Direct3D texture (or none) on a stage.
HRESULT D3D_SetTexture(uint32_t stage, D3DTexture* texture);
/// Keeps the viewport and sets it on the device.
HRESULT D3D_SetViewport(const D3DVIEWPORT9* viewport);
/// The picture's place in a target of width x height: the largest 1024 x 576 shaped area, centred; what is
/// left on two sides are the margins.
RECT D3D_PictureRect(uint32_t width, uint32_t height);
/// Holds a scene drawn into the back buffer to the picture: the viewport (depth minZ to maxZ) and the scissor
/// rectangle become the picture's and the scissor test goes on, so that nothing the scene draws, screen-space
/// quads included, reaches the margins. A change of render target lets the scissor go with the viewport.
HRESULT D3D_HoldSceneToPicture(float minZ = 0.0f, float maxZ = 1.0f);
/// Fills a rectangle (left, top, right, bottom in pixels; null: the back buffer) with a colour.
HRESULT D3D_ColorFill(const float* rect, D3DCOLOR color);
/// The same with an integer rectangle.
HRESULT D3D_ColorFillRect(const RECT* rect, D3DCOLOR color);
/// Keeps eye, target and up, builds the left-handed look-at view and sets it.
HRESULT D3D_SetView(const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up);
/// Copies the kept view vectors into the outputs given.
void D3D_GetView(D3DXVECTOR3* eye, D3DXVECTOR3* at, D3DXVECTOR3* up);
/// Keeps the perspective values, builds the left-handed projection and sets it.
void D3D_SetProjection(float fov, float aspect, float zNear, float zFar);
/// Recomputes the view direction, screen scale and derived matrices.
void D3D_UpdateViewVectors();
/// Total and free video memory for capability bits (both 0: not known here).
void GetAvailableVidMem(uint32_t caps, uint64_t* total, uint64_t* free);
/// The video memory lines of the log.
void LogVideoMemory();
/// A format's name without "D3DFMT_" ("Unknown" when unlisted) and its bit count.
const char* GetD3DFormatName(D3DFORMAT format, int* bits);
