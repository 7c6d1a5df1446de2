#pragma once
// The frame step's device, driven through the application's Direct3D object.

#include "app/FrameServices.h"

/// `FrameDevice` over `D3dapp`: scenes, the black clear, the overlay states,
/// present and reset.
class D3DFrameDevice : public FrameDevice {
 public:
  bool Usable() override;
  int32_t TestCooperativeLevel() override;
  void SwitchDisplayMode(bool windowed) override;
  void BeginScene() override;
  int32_t EndScene() override;
  void ClearBlack() override;
  void SetOverlayStates() override;
  int32_t Present() override;
  void Reset() override;
  const char* ErrorName(int32_t result) override;
};
