/*
 * Projects points to the screen and back through the viewport and matrices held by a test device.
 * The first test sets all of that state before any call, then feeds the projected point to the
 * inverse and projects an array. The second passes no device and expects null.
 */
#include "battle/system/projection.h"

#include <gtest/gtest.h>

#include "tests/testkit/StateDevice.h"

namespace {

TEST(ProjectionTest, UsesTheDeviceViewportAndMatrices) {
  auto device = testkit::MakeStateDevice(200, 100, false);
  D3DVIEWPORT9 vp{0, 0, 200, 100, 0.0f, 1.0f};
  device->SetViewport(&vp);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  device->SetTransform(D3DTS_PROJECTION, &identity);
  device->SetTransform(D3DTS_VIEW, &identity);
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 0.5f, 0.0f, 0.0f);
  device->SetTransform(D3DTS_WORLD, &world);

  D3DXVECTOR3 p(0.0f, 0.0f, 0.5f), screen;
  ASSERT_NE(kestrin::graphic::vec3_project(&screen, &p, device.get()), nullptr);
  // The world shift makes x 0.5, and (0.5 + 1) / 2 x 200 = 150; y 0 falls halfway down, at 50.
  EXPECT_FLOAT_EQ(screen.x, 150.0f);
  EXPECT_FLOAT_EQ(screen.y, 50.0f);
  D3DXVECTOR3 back;
  ASSERT_NE(kestrin::graphic::vec3_unproject(&back, &screen, device.get()), nullptr);
  EXPECT_NEAR(back.x, 0.0f, 1e-5f);
  EXPECT_NEAR(back.z, 0.5f, 1e-5f);

  D3DXVECTOR3 in[2] = {{0, 0, 0}, {-0.5f, 1.0f, 0}}, out[2];
  ASSERT_NE(kestrin::graphic::vec3_project_array(out, sizeof(D3DXVECTOR3), in, 2, device.get()), nullptr);
  EXPECT_FLOAT_EQ(out[1].x, 100.0f);
  EXPECT_FLOAT_EQ(out[1].y, 0.0f);
}

TEST(ProjectionTest, NoDeviceNoAnswer) {
  D3DXVECTOR3 p(0, 0, 0), out;
  EXPECT_EQ(kestrin::graphic::vec3_project(&out, &p), nullptr);
  EXPECT_EQ(kestrin::graphic::vec3_project_array(&out, sizeof out, &p, 1), nullptr);
}

}  // namespace
