#pragma once
// The frame step's input seam over the input object.

#include "app/FrameServices.h"

/// Advances the input clock, polls and answers the frame step's questions through `DIapp`.
class DIFrameInput : public FrameInput {
 public:
  bool PadInUse() override;
  void AdvanceClock(double seconds) override;
  void Poll() override;
  bool PadButtonWentDown(int index) override;
  bool TakeChanged() override;
};
