// The screen layout: content rectangle, bars and scale for a client size.

#include "field/ScreenLayout.h"

#include <gtest/gtest.h>

#include "engine/ScreenLayout.h"

namespace {

// One client size with the layout expected for it. Rows without bars leave both bar arrays zero,
// and those are not compared.
struct LayoutCase {
  int w, h;
  float scale;
  int filter;
  kestrin::graphic::rectf_t content;
  bool bars;
  int bar0[4], bar1[4];
};

TEST(ScreenLayoutTest, Table) {
  // The scale is the smaller of width / 1024 and height / 576. For 1280 x 1024 that is 1.25, so
  // the picture is 720 high and (1024 - 720) / 2 = 152 remains above and below. The second bar
  // starts one pixel inside the content, at 871 for an edge at 872.
  const LayoutCase cases[] = {
      {1920, 1080, 1.875f, 2, {0, 0, 1920, 1080}, false, {}, {}},
      {1024, 576, 1.0f, 1, {0, 0, 1024, 576}, false, {}, {}},
      {1280, 1024, 1.25f, 2, {0, 152, 1280, 872}, true, {0, 0, 1280, 152}, {0, 871, 1280, 1024}},
      {1280, 576, 1.0f, 1, {128, 0, 1152, 576}, true, {0, 0, 128, 576}, {1151, 0, 1280, 576}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    kestrin::graphic::update_screen_layout(c.w, c.h);
    const auto& l = kestrin::graphic::screen_layout();
    EXPECT_FLOAT_EQ(l.scale, c.scale);
    EXPECT_EQ(l.filter, c.filter);
    EXPECT_EQ(l.content, c.content);
    // Has to stop the test on a mismatch, because the bar checks below dereference this pointer.
    ASSERT_EQ(l.bars != nullptr, c.bars);
    EXPECT_EQ(g_screenLayout.has_borders, c.bars);
    EXPECT_EQ(g_screenLayout.filter, static_cast<uint32_t>(c.filter));
    if (c.bars) {
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(l.bars->rects[0][i], c.bar0[i]);
        EXPECT_EQ(l.bars->rects[1][i], c.bar1[i]);
      }
      EXPECT_EQ(g_screenLayout.borders[1].top, c.bar1[1]);
    }
    if (c.scale == 1) {
      // Compares pointers, not values: at scale 1 the shared identity matrix itself is used.
      EXPECT_EQ(l.scale_matrix.get(), kestrin::shared_identity_matrix().get());
      EXPECT_EQ(l.unscale.get(), kestrin::shared_identity_matrix().get());
    }
    // A client corner maps to the logical picture's half size.
    D3DXVECTOR3 corner(c.content.right, c.content.bottom, 0), logical;
    D3DXVec3TransformCoord(&logical, &corner, l.client_to_logical.get());
    EXPECT_NEAR(logical.x, 512 * (c.content.right - c.content.left) / (1024 * c.scale), 0.01);
    EXPECT_NEAR(logical.y, 288, 0.6);
  }
}

TEST(ScreenLayoutTest, SameSizeKeepsLayoutAndEmptyClientIsIgnored) {
  kestrin::graphic::update_screen_layout(1280, 1024);
  // An unchanged address shows that a repeated size did not rebuild the matrices.
  auto* matrix = kestrin::graphic::screen_layout().client_to_logical.get();
  kestrin::graphic::update_screen_layout(1280, 1024);
  EXPECT_EQ(kestrin::graphic::screen_layout().client_to_logical.get(), matrix);
  kestrin::graphic::update_screen_layout(0, 0);
  EXPECT_FLOAT_EQ(kestrin::graphic::screen_layout().scale, 1.25f);
}
}  // namespace
