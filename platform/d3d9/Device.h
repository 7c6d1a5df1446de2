#pragma once
// The Direct3D 9 object and its device, as plain C++ objects shaped like the
// calls the program makes. The device keeps every state it is given (so each
// Get answers from it) and draws through an OpenGL 3.3 core backend. Created
// without a window it has no backend: it keeps state and records its draws,
// which is what unit tests read.

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9Types.h"
#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/PresentPacer.h"
#include "platform/d3d9/Resources.h"
#include "platform/d3d9/Result.h"
#include "platform/d3d9/ShaderProgram.h"

class GLRenderer;
class IDirect3DDevice9;

/// One draw as the device saw it (kept while recording is on).
struct DrawRecord {
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  uint32_t primitiveCount = 0;
  uint32_t vertexCount = 0;
  uint32_t fvf = 0;
  bool indexed = false;
  bool userMemory = false;
  /// The vertices of a user-memory draw, copied (stride × vertexCount bytes).
  std::vector<uint8_t> vertices;
  uint32_t stride = 0;
  /// The vertex buffer of stream 0 for a draw from buffers (its stride above).
  std::shared_ptr<IDirect3DVertexBuffer9> stream0;
  std::shared_ptr<IDirect3DBaseTexture9> texture0;
  /// The program of the program's own that drew, or null for the fixed-function emulation.
  std::shared_ptr<IDirect3DShaderProgram9> program;
  /// The render states and the sampler states of stage 0 in force at the draw.
  std::array<uint32_t, kRenderStateCount> renderStates{};
  std::array<uint32_t, kSamplerStateCount> sampler0{};
};

/// The Direct3D object: adapters, their modes and formats, device creation.
class IDirect3D9 : public std::enable_shared_from_this<IDirect3D9> {
 public:
  /// The number of adapters (always 1).
  uint32_t GetAdapterCount() const { return 1; }
  /// The identity of the adapter.
  HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9* identifier);
  /// The desktop mode.
  HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode);
  /// Whether a display and back-buffer format pair works.
  HRESULT CheckDeviceType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                          int32_t windowed);
  /// Whether a resource format is usable.
  HRESULT CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT format);
  /// Whether a depth format works with a render-target format.
  HRESULT CheckDepthStencilMatch(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                 D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat);
  /// The device capabilities.
  HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps);
  /// The number of full-screen modes of a format (X8R8G8B8: 24 and 32 bits, R5G6B5: 16 bits).
  uint32_t GetAdapterModeCount(uint32_t adapter, D3DFORMAT format);
  /// One of those modes, in the display's order.
  HRESULT EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t index, D3DDISPLAYMODE* mode);
  /// Whether a multisample type works with a surface format; none always does, nothing else here.
  HRESULT CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, int32_t windowed,
                                     D3DMULTISAMPLE_TYPE multiSample, uint32_t* qualityLevels);
  /// Creates the device on a window; a null window gives a device without
  /// drawing (state and draw records only).
  HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, win32::HWND focusWindow, uint32_t behaviorFlags,
                       D3DPRESENT_PARAMETERS* parameters, std::shared_ptr<IDirect3DDevice9>* device);

  // ---- test controls ----
  /// Formats CheckDeviceFormat refuses from now on.
  std::set<uint32_t> refusedFormats_;
  /// Capabilities and identity to report (filled by Direct3DCreate9).
  D3DCAPS9 caps_;
  D3DADAPTER_IDENTIFIER9 identifier_;
  D3DDISPLAYMODE desktop_{1024, 768, 60, D3DFMT_X8R8G8B8};
  /// Full-screen modes to report instead of the display's (each with its format).
  std::optional<std::vector<D3DDISPLAYMODE>> modes_;
};

/// Creates the Direct3D object; null when the version is not D3D_SDK_VERSION.
std::shared_ptr<IDirect3D9> Direct3DCreate9(uint32_t sdkVersion);

/// The device.
class IDirect3DDevice9 : public std::enable_shared_from_this<IDirect3DDevice9> {
 public:
  IDirect3DDevice9();
  ~IDirect3DDevice9();

  // ---- device life ----
  /// D3D_OK, D3DERR_DEVICELOST or D3DERR_DEVICENOTRESET.
  HRESULT TestCooperativeLevel();
  /// Recreates the swap chain; fails while default-pool resources are still held.
  HRESULT Reset(D3DPRESENT_PARAMETERS* parameters);
  /// Shows the back buffer in the window.
  HRESULT Present(const RECT* source, const RECT* dest, win32::HWND window, const void* dirtyRegion);
  HRESULT BeginScene();
  HRESULT EndScene();
  HRESULT GetDeviceCaps(D3DCAPS9* caps);
  /// The swap chain's display mode.
  HRESULT GetDisplayMode(uint32_t swapChain, D3DDISPLAYMODE* mode);
  /// Texture memory in bytes (an estimate).
  uint32_t GetAvailableTextureMem();
  HRESULT EvictManagedResources();

  // ---- targets and surfaces ----
  HRESULT Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR color, float z, uint32_t stencil);
  HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, D3DBACKBUFFER_TYPE type,
                        std::shared_ptr<IDirect3DSurface9>* surface);
  HRESULT GetRenderTarget(uint32_t index, std::shared_ptr<IDirect3DSurface9>* surface);
  /// Sets a colour target; target 0 also resets the viewport to its size.
  HRESULT SetRenderTarget(uint32_t index, const std::shared_ptr<IDirect3DSurface9>& surface);
  HRESULT GetDepthStencilSurface(std::shared_ptr<IDirect3DSurface9>* surface);
  HRESULT SetDepthStencilSurface(const std::shared_ptr<IDirect3DSurface9>& surface);
  HRESULT CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                             uint32_t quality, int32_t lockable, std::shared_ptr<IDirect3DSurface9>* surface,
                             void* shared);
  HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                    D3DMULTISAMPLE_TYPE multisample, uint32_t quality, int32_t discard,
                                    std::shared_ptr<IDirect3DSurface9>* surface, void* shared);
  HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                      std::shared_ptr<IDirect3DSurface9>* surface, void* shared);
  /// Copies a rectangle between surfaces with scaling.
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter);
  /// Copies a system-memory rectangle to a default-pool surface.
  HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const POINT* destPoint);
  /// Copies a render target to a system-memory surface.
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest);
  /// Fills a rectangle of a surface with a colour.
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color);

  // ---- resources ----
  HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                        D3DPOOL pool, std::shared_ptr<IDirect3DTexture9>* texture, void* shared);
  HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                            std::shared_ptr<IDirect3DCubeTexture9>* texture, void* shared);
  HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                             std::shared_ptr<IDirect3DVertexBuffer9>* buffer, void* shared);
  HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                            std::shared_ptr<IDirect3DIndexBuffer9>* buffer, void* shared);
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                  std::shared_ptr<IDirect3DVertexDeclaration9>* declaration);

  // ---- states ----
  HRESULT SetViewport(const D3DVIEWPORT9* viewport);
  HRESULT GetViewport(D3DVIEWPORT9* viewport);
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix);
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value);
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value);
  HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value);
  HRESULT GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t* value);
  HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value);
  HRESULT GetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t* value);
  HRESULT SetLight(uint32_t index, const D3DLIGHT9* light);
  /// Fails (D3DERR_INVALIDCALL) for a light never set.
  HRESULT GetLight(uint32_t index, D3DLIGHT9* light);
  /// Enabling a light never set first gives it Direct3D's default record.
  HRESULT LightEnable(uint32_t index, int32_t enable);
  HRESULT GetLightEnable(uint32_t index, int32_t* enable);
  HRESULT SetMaterial(const D3DMATERIAL9* material);
  HRESULT GetMaterial(D3DMATERIAL9* material);
  HRESULT SetClipPlane(uint32_t index, const float* plane);
  HRESULT GetClipPlane(uint32_t index, float* plane);
  HRESULT SetScissorRect(const RECT* rect);
  HRESULT GetScissorRect(RECT* rect);
  HRESULT SetTexture(uint32_t sampler, const std::shared_ptr<IDirect3DBaseTexture9>& texture);
  HRESULT GetTexture(uint32_t sampler, std::shared_ptr<IDirect3DBaseTexture9>* texture);
  HRESULT SetFVF(uint32_t fvf);
  HRESULT GetFVF(uint32_t* fvf);
  HRESULT SetVertexDeclaration(const std::shared_ptr<IDirect3DVertexDeclaration9>& declaration);
  HRESULT GetVertexDeclaration(std::shared_ptr<IDirect3DVertexDeclaration9>* declaration);
  HRESULT SetStreamSource(uint32_t stream, const std::shared_ptr<IDirect3DVertexBuffer9>& buffer, uint32_t offset,
                          uint32_t stride);
  HRESULT GetStreamSource(uint32_t stream, std::shared_ptr<IDirect3DVertexBuffer9>* buffer, uint32_t* offset,
                          uint32_t* stride);
  HRESULT SetStreamSourceFreq(uint32_t stream, uint32_t divider);
  HRESULT GetStreamSourceFreq(uint32_t stream, uint32_t* divider);
  HRESULT SetIndices(const std::shared_ptr<IDirect3DIndexBuffer9>& indices);
  HRESULT GetIndices(std::shared_ptr<IDirect3DIndexBuffer9>* indices);

  // ---- programs of the program's own (effects) ----
  /// Makes a GLSL program; with a backend it is built now, and a failed build
  /// answers E_FAIL with the compiler's text in the log.
  HRESULT CreateShaderProgram(const std::string& vertex, const std::string& fragment,
                              std::shared_ptr<IDirect3DShaderProgram9>* program, std::string* log);
  /// Draws with a program instead of the fixed-function emulation (null: the emulation again).
  HRESULT SetShaderProgram(const std::shared_ptr<IDirect3DShaderProgram9>& program);
  HRESULT GetShaderProgram(std::shared_ptr<IDirect3DShaderProgram9>* program);

  // ---- the pointer ----
  /// Makes a surface (A8R8G8B8, at most 32 × 32 in practice) the pointer's image.
  HRESULT SetCursorProperties(uint32_t hotX, uint32_t hotY, IDirect3DSurface9* image);
  /// Shows or hides the pointer image; returns the previous visibility.
  int32_t ShowCursor(int32_t show);

  // ---- drawing ----
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount);
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                               uint32_t startIndex, uint32_t primitiveCount);
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices, uint32_t stride);
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t minIndex, uint32_t numVertices,
                                 uint32_t primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                 const void* vertices, uint32_t stride);

  // ---- tests and the platform ----
  /// Makes the device lost (TestCooperativeLevel answers D3DERR_DEVICELOST)
  /// until `SimulateDeviceRegained`, after which it needs a Reset.
  void SimulateDeviceLost();
  /// Ends a simulated loss: the device now answers D3DERR_DEVICENOTRESET.
  void SimulateDeviceRegained();
  /// Makes the next Reset fail with a code (S_OK: no failure).
  void SimulateResetFailure(HRESULT hr) { resetFailure_ = hr; }
  /// Keeps a record of each draw (on by default for a device without backend).
  void SetRecordDraws(bool on) { recordDraws_ = on; }
  /// The draws recorded so far.
  std::vector<DrawRecord>& DrawRecords() { return draws_; }
  /// The back buffer's pixels as A8R8G8B8 rows, top row first.
  bool ReadBackBuffer(std::vector<uint32_t>* pixels, uint32_t* width = nullptr, uint32_t* height = nullptr);
  /// The device window's pixels as the last Present left them (menu bar included), top row first.
  bool ReadWindowPixels(std::vector<uint32_t>* pixels, int* width = nullptr, int* height = nullptr);
  /// True when the device draws through OpenGL.
  bool HasRenderer() const { return renderer_ != nullptr; }
  /// The kept state (read-only, for the backend and tests).
  const DeviceState& State() const { return state_; }
  /// The present parameters in force.
  const D3DPRESENT_PARAMETERS& PresentParameters() const { return parameters_; }
  /// Change serials of state groups (the backend uploads what changed; the
  /// pipeline group covers every state that decides GL state or the program).
  enum StateGroup : uint32_t { kGroupTransforms, kGroupLights, kGroupMaterial, kGroupMisc, kGroupPipeline, kGroupCount };
  uint64_t serials_[kGroupCount] = {};
  /// Number of programs the fixed-function emulation has generated.
  size_t GeneratedProgramCount() const;

  // ---- creation (IDirect3D9 only) ----
  HRESULT Initialize(const std::shared_ptr<IDirect3D9>& d3d, win32::HWND window, uint32_t behaviorFlags,
                     D3DPRESENT_PARAMETERS* parameters);

 private:
  HRESULT CreateSwapChain();
  HRESULT Draw(D3DPRIMITIVETYPE type, uint32_t primitiveCount, bool indexed, bool user, const void* vertices,
               uint32_t stride, const void* indices, D3DFORMAT indexFormat, int32_t baseVertex, uint32_t startVertex,
               uint32_t minIndex, uint32_t numVertices, uint32_t startIndex);
  std::shared_ptr<IDirect3DSurface9> MakeSurface(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t usage,
                                                 D3DPOOL pool, bool gpuOwned);
  void Track(const std::shared_ptr<IDirect3DResource9>& resource);
  void Touch(StateGroup group) { serials_[group] = ++serial_; }
  /// Gives the swap chain's interval to the GL and to the pacer.
  void ApplyPresentInterval();

  std::weak_ptr<IDirect3D9> d3d_;
  win32::HWND window_ = nullptr;
  uint32_t behavior_ = 0;
  D3DPRESENT_PARAMETERS parameters_;
  DeviceState state_;
  std::shared_ptr<IDirect3DSurface9> backBuffer_;
  std::shared_ptr<IDirect3DSurface9> autoDepth_;
  std::shared_ptr<GLRenderer> renderer_;
  PresentPacer pacer_;
  std::vector<std::weak_ptr<IDirect3DResource9>> defaultPool_;
  std::vector<DrawRecord> draws_;
  std::shared_ptr<IDirect3DShaderProgram9> shaderProgram_;
  bool recordDraws_ = false;
  bool inScene_ = false;
  enum class Loss { kNone, kLost, kNotReset } loss_ = Loss::kNone;
  HRESULT resetFailure_ = S_OK;
  uint64_t serial_ = 0;
  bool cursorShown_ = false;
  bool cursorSet_ = false;
};
