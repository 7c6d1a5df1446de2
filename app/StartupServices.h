#pragma once
// The real seams of the frame step that start-up installs once the device
// exists: the device with the main window's mode switch, the window, input,
// dialog-box mode, planes, the frame-rate text and the cursor (the sprites'
// seam belongs to the engine above and is installed with it).

#include "app/D3DFrameDevice.h"

/// `D3DFrameDevice` whose mode switch is the main window's.
class MainFrameDevice : public D3DFrameDevice {
 public:
  void SwitchDisplayMode(bool windowed) override;
};

/// Dialog-box mode pulsed with its nesting.
class NestedDialogBox : public FrameDialogBox {
 public:
  void Pulse(bool disguiseActive) override;
};

/// Installs every real seam of the frame.
void InstallStartupFrameServices();
