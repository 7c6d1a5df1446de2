#pragma once
// The OpenGL 3.3 core backend of the device: GL objects for the resources,
// states applied at draw time with redundant calls skipped, the fixed-function
// emulation programs cached by their state key, render targets as framebuffer
// objects. Every surface is stored with its top row first, like Direct3D's
// memory; only Present flips the picture for the window.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/FixedFunction.h"
#include "platform/d3d9/Resources.h"
#include "platform/d3d9/ShaderProgram.h"

/// One draw as the backend needs it.
struct GLDrawCall {
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  uint32_t primitiveCount = 0;
  const VertexLayout* layout = nullptr;
  /// Changes whenever the layout's content changes.
  uint64_t layoutId = 0;
  bool indexed = false;
  // user memory
  const void* userVertices = nullptr;
  uint32_t userStride = 0;
  const void* userIndices = nullptr;
  D3DFORMAT indexFormat = D3DFMT_INDEX16;
  // vertex buffers
  int32_t baseVertex = 0;
  uint32_t startVertex = 0;
  uint32_t minIndex = 0;
  uint32_t numVertices = 0;
  uint32_t startIndex = 0;
  /// A program of the program's own in place of the fixed-function emulation, or null.
  IDirect3DShaderProgram9* program = nullptr;
};

class GLRenderer {
 public:
  /// Makes a context on the window; null with a reason when OpenGL 3.3 core is not there.
  static std::shared_ptr<GLRenderer> Create(win32::HWND window, std::string* error);
  ~GLRenderer();
  GLRenderer(const GLRenderer&) = delete;
  GLRenderer& operator=(const GLRenderer&) = delete;

  /// The renderer text of the driver ("llvmpipe …").
  std::string RendererName() const;

  // ---- resources ----
  void DeleteTexture(uint32_t id);
  void DeleteRenderbuffer(uint32_t id);
  void DeleteBuffer(uint32_t id);
  void DeleteProgram(uint32_t id);
  /// Builds a program of the program's own (once); false with its log kept when it fails.
  bool BuildProgram(IDirect3DShaderProgram9& program);
  /// Reads a colour surface from the GPU as A8R8G8B8 rows, top first.
  bool ReadSurface(IDirect3DSurface9& surface, uint32_t* argb);
  /// Writes A8R8G8B8 rows into a surface's GPU storage.
  bool WriteSurface(IDirect3DSurface9& surface, const uint32_t* argb);

  // ---- drawing ----
  void Clear(const DeviceState& state, uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR color, float z,
             uint32_t stencil);
  void Draw(const DeviceState& state, const uint64_t* serials, const GLDrawCall& call);
  /// Copies between colour surfaces (or depth to depth) with scaling.
  bool StretchRect(IDirect3DSurface9& source, const RECT& sourceRect, IDirect3DSurface9& dest, const RECT& destRect,
                   bool linear);
  /// Fills a rectangle of a colour surface.
  bool ColorFill(IDirect3DSurface9& surface, const RECT& rect, D3DCOLOR color);
  /// Asks the GL to wait for the display's refresh at each swap (adaptive where it can), or never.
  void SetSwapInterval(bool vsync);
  /// Shows the back buffer in the window.
  void Present(IDirect3DSurface9& backBuffer);
  /// The window's pixels as the last Present left them, A8R8G8B8 rows, top row first.
  bool ReadWindow(std::vector<uint32_t>* argb, int* width, int* height);
  /// Number of fixed-function programs made so far.
  size_t ProgramCount() const { return programs_.size(); }

 private:
  struct Program;
  struct Impl;
  GLRenderer();
  void MakeCurrent();
  Program& ProgramFor(const FixedFunctionKey& key);
  void EnsureTexture(IDirect3DBaseTexture9& texture);
  void EnsureSurfaceStorage(IDirect3DSurface9& surface);
  bool Attach(uint32_t framebufferTarget, uint32_t attachment, IDirect3DSurface9* surface);
  /// Draws a colour rectangle of `source` into the bound draw framebuffer (of the size given, not holding
  /// `source`); false where the source is not a plain 2D picture, which glBlitFramebuffer then copies.
  bool DrawCopy(IDirect3DSurface9& source, const RECT& sourceRect, int destWidth, int destHeight, const RECT& destRect,
                bool linear);
  void BindTargets(const DeviceState& state);
  void ApplyStates(const DeviceState& state, bool pretransformed);
  void ApplySamplers(const DeviceState& state, const FixedFunctionKey& key);
  void UploadUniforms(Program& program, const DeviceState& state, const uint64_t* serials);
  void UploadProgramUniforms(IDirect3DShaderProgram9& program, const DeviceState& state, bool pretransformed);

  /// Whether the GL state still matches the pipeline serial below.
  bool pipelineValid_ = false;
  uint64_t pipelineSerial_ = 0;
  uint64_t pipelineLayout_ = 0;
  uint32_t pipelineProgram_ = 0;
  FixedFunctionKey key_{};
  Program* program_ = nullptr;
  std::unique_ptr<Impl> impl_;
  std::unordered_map<FixedFunctionKey, std::unique_ptr<Program>, FixedFunctionKeyHash> programs_;
};
