#include "adv/MessageCanvas.h"

#include <gtest/gtest.h>

TEST(MessageCanvas, SizeFollowsTheViewAndTheDeviceLimits) {
  struct Case {
    int left, right, height, top;
    bool pow2, square;
    uint32_t w, h;
  } cases[] = {
      {0, 1280, 720, 540, false, false, 1280, 360},
      {0, 1280, 720, 540, true, false, 2048, 512},   // a 2048-wide canvas on a power-of-two device
      {0, 1280, 720, 540, true, true, 2048, 2048},
      {0, 1024, 576, 320, true, false, 1024, 512},   // already powers of two
      {100, 50, 10, 20, false, false, 1, 1},         // degenerate views still give a texture
  };
  for (const Case& c : cases) {
    MessageCanvasSize size = MessageCanvasSizeFor(c.left, c.right, c.height, c.top, c.pow2, c.square);
    EXPECT_EQ(size.Width, c.w) << c.right;
    EXPECT_EQ(size.Height, c.h) << c.right;
  }
}
