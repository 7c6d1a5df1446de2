#pragma once
// The frame step's planes seam over the plane list.

#include "app/FrameServices.h"
#include "app/dx/D3DPlane.h"

/// The frame step's planes seam: `UpdatePlanes` and `DrawPlanes`.
class PlaneFrameLayer : public FrameLayer {
 public:
  void Update(double seconds) override { UpdatePlanes(seconds); }
  void Draw() override { DrawPlanes(); }
};
