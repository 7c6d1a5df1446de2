#pragma once
// The frame step's seam to the menu2 widget list.

#include "app/FrameServices.h"

namespace menu2 {

/// Runs `CWidgets::Update`, `CWidgets::DrawAll` and the draw-stamp advance for the frame step.
class WidgetsFrameService : public FrameWidgets {
 public:
  void Advance(double seconds) override;
  void Draw() override;
  void AdvanceStamp() override;
};

/// Installs the widget list into the frame step's seams.
void InstallFrameService();

}  // namespace menu2
