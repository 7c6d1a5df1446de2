#pragma once
// A depth-stencil surface in the surface list, so that a device reset
// recreates it (empty) with the size and format it had.

#include <cstdint>
#include <memory>
#include <string>

#include "app/dx/D3DResourceList.h"
#include "platform/d3d9/Device.h"

/// A depth-stencil surface in the surface list.
class D3DSurface : public D3DResettable {
 public:
  ~D3DSurface() override;

  /// Replaces the name by a copy ("no name" in log lines when empty).
  HRESULT SetName(const char* name);
  /// Makes a D16 depth-stencil surface of that size (the old one goes first).
  HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height);
  /// Recreates the surface from the kept description when it is missing (device reset).
  HRESULT Restore() override;
  /// Lets go of a default-pool surface before the device reset.
  void OnLostDevice() override;
  /// The device's end: the surface goes.
  void DropDeviceObjects() override;

  std::string Name;
  std::shared_ptr<IDirect3DSurface9> Surface;
  /// Read when the surface is created, kept for recreation.
  D3DSURFACE_DESC Desc;
  /// The discard flag the surface was created with (-1 before creation).
  int32_t Discard = -1;
};

/// A new depth surface of that size; null output on failure.
HRESULT CreateDepthSurface(uint32_t width, uint32_t height, D3DSurface** out);
