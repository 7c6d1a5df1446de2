/*
 * Checks the camera math and the shared records that drawing starts from. A camera holds a target
 * and an orbit of yaw, pitch and distance; set_direction turns an eye point into that orbit, and
 * camera_eye adds orbit_point's offset to the target to get the eye back. The tests run this path
 * in both directions and compare orbit_matrix with the same formula. The frame and default records
 * are shared, so the tests only read them and make their changes on local cameras.
 */
#include "engine/Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace kestrin::graphic;

namespace {

// The tolerance is absolute and applies to each component, and a NaN fails it. A failure is
// reported at these lines, not at the caller's.
void ExpectNear(const D3DXVECTOR3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-4f);
  EXPECT_NEAR(v.y, y, 1e-4f);
  EXPECT_NEAR(v.z, z, 1e-4f);
}

}  // namespace

TEST(CameraTest, FrameRecordsHoldTheirStartValues) {
  auto light = frame_light();
  EXPECT_EQ(light->Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_EQ(light->Diffuse.r, 0);
  EXPECT_EQ(light->Ambient.a, 0);
  ExpectNear(light->Direction, 0, 1, 0);
  // Direct3D ignores Range for a directional light, so zero does not limit its reach.
  EXPECT_EQ(light->Range, 0);

  auto material = frame_material();
  EXPECT_EQ(material->Diffuse.r, 1);
  EXPECT_EQ(material->Diffuse.a, 1);
  EXPECT_EQ(material->Ambient.g, 1);
  EXPECT_EQ(material->Specular.r, 0);
  EXPECT_EQ(material->Power, 0);

  auto perspective = frame_perspective();
  EXPECT_FLOAT_EQ(perspective->fovy, std::numbers::pi_v<float> / 4);
  EXPECT_FLOAT_EQ(perspective->aspect, 1.0f);
  EXPECT_FLOAT_EQ(perspective->znear, 1.0f);
  EXPECT_FLOAT_EQ(perspective->zfar, 2000.0f);

  auto camera = frame_camera();
  ExpectNear(camera->target, 0, 0, 0);
  ExpectNear(camera->up, 0, 1, 0);
  // The frame's view looks from (0, 100, −100) down at the origin.
  ExpectNear(camera->orbit, std::numbers::pi_v<float>, -std::numbers::pi_v<float> / 4, std::sqrt(20000.0f));
  // With yaw π, pitch −π/4 and distance √20000 ≈ 141.42, the height is −141.42 × sin(−π/4) = 100
  // and z is 141.42 × cos(−π/4) × cos π = −100.
  const D3DXVECTOR3 eye = camera_eye(*camera);
  EXPECT_NEAR(eye.x, 0, 1e-3f);
  EXPECT_NEAR(eye.y, 100, 1e-3f);
  EXPECT_NEAR(eye.z, -100, 1e-3f);
  EXPECT_EQ(frame_camera(), camera) << "one shared record";
}

TEST(CameraTest, SetDirectionPutsTheEyeBackAtThePoint) {
  const struct {
    D3DXVECTOR3 target, point;
  } cases[] = {
      {{0, 0, 0}, {0, 100, -100}}, {{1, 2, 3}, {1, 2, 8}},   {{1, 0, 0}, {0, 0, 0}},
      {{0, 0, 0}, {0, 7, 0}},      {{0, 0, 0}, {0, -7, 0}},  {{5, -3, 2}, {-4, 6, -9}},
      {{0, 0, 0}, {3, 0, 0}},      {{2, 2, 2}, {2, 2, 2}},
  };
  // The loop compares eye points, not angles, because straight above or below the target every yaw
  // gives the same eye.
  for (const auto& c : cases) {
    raw_camera_t camera;
    camera.target = c.target;
    camera_vectors_t::set_direction(camera, c.point);
    const D3DXVECTOR3 eye = camera_eye(camera);
    EXPECT_NEAR(eye.x, c.point.x, 1e-4f);
    EXPECT_NEAR(eye.y, c.point.y, 1e-4f);
    EXPECT_NEAR(eye.z, c.point.z, 1e-4f);
    const D3DXVECTOR3 offset = c.point - c.target;
    EXPECT_NEAR(camera.orbit.z, D3DXVec3Length(&offset), 1e-4f) << "the distance";
  }
  raw_camera_t camera;
  camera.target = D3DXVECTOR3(1, 0, 0);
  // At distance zero any angles would give the right eye, so the orbit itself is checked: yaw and
  // pitch must be zero too.
  camera_vectors_t::set_direction(camera, D3DXVECTOR3(1, 0, 0));  // eye on the target
  ExpectNear(camera.orbit, 0, 0, 0);
}

TEST(CameraTest, OrbitPointTurnsTheDistanceByPitchThenYaw) {
  ExpectNear(orbit_point(0, 0, 10), 0, 0, 10);
  const float half = std::numbers::pi_v<float> / 2;
  ExpectNear(orbit_point(half, 0, 10), 10, 0, 0);
  // Positive pitch lowers the eye: y is −10 × sin(π/2) = −10.
  ExpectNear(orbit_point(0, half, 10), 0, -10, 0);
  raw_camera_t camera;
  camera.target = D3DXVECTOR3(1, 2, 3);
  camera.orbit = D3DXVECTOR3(0, 0, 5);
  ExpectNear(camera_eye(camera), 1, 2, 8);
}

TEST(CameraTest, OrbitMatrixMovesTheOriginToTheOrbitPoint) {
  ExpectNear(orbit_point(0, 0, 5), 0, 0, 5);
  ExpectNear(orbit_point(std::numbers::pi_v<float> / 2, 0, 5), 5, 0, 0);
  const float angles[][3] = {{0, 0, 0}, {0.3f, -0.4f, 7}, {1.2f, 0, 2}, {0, 0.5f, 0}};
  for (const auto& a : angles) {
    const D3DXMATRIX m = orbit_matrix(a[0], a[1], a[2]);
    D3DXVECTOR3 origin(0, 0, 0), moved;
    // Transforming the origin shows only the matrix's translation, so this loop does not check the
    // rotation part.
    D3DXVec3TransformCoord(&moved, &origin, &m);
    // distance × (cos pitch sin yaw, −sin pitch, cos pitch cos yaw)
    const D3DXVECTOR3 expected(a[2] * std::cos(a[1]) * std::sin(a[0]), -a[2] * std::sin(a[1]),
                               a[2] * std::cos(a[1]) * std::cos(a[0]));
    EXPECT_NEAR(moved.x, expected.x, 1e-5);
    EXPECT_NEAR(moved.y, expected.y, 1e-5);
    EXPECT_NEAR(moved.z, expected.z, 1e-5);
  }
  // Exact comparison works here because the sine and cosine of zero are exactly 0 and 1.
  const D3DXMATRIX identity = orbit_matrix(0, 0, 0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(identity.m[r][c], r == c ? 1.0f : 0.0f);
}

TEST(CameraTest, DefaultRecordsAreSharedStatics) {
  EXPECT_EQ(default_light().get(), default_light().get());
  // Zero is not a named light type, as Direct3D's start at 1; unlike the frame light, this record
  // is blank.
  EXPECT_EQ(default_light()->Type, D3DLIGHTTYPE(0));
  EXPECT_EQ(default_material()->Diffuse.r, 0);
  auto camera = default_camera();
  EXPECT_EQ(camera.get(), default_camera().get());
  ExpectNear(camera->target, 0, 0, 0);
  ExpectNear(camera->up, 0, 0, 0);
  ExpectNear(camera->orbit, 0, 0, 0);
  { auto copy = default_light(); }  // dropping a handle deletes nothing
  EXPECT_EQ(default_light()->Type, D3DLIGHTTYPE(0));
}

TEST(CameraTest, IdentityFactorsAreTheSharedIdentity) {
  auto identity = kestrin::shared_identity_matrix();
  EXPECT_EQ(identity.get(), kestrin::shared_identity_matrix().get());
  EXPECT_TRUE(D3DXMatrixIsIdentity(identity.get()));
  // These compare handles, not matrix contents: a factor that changes nothing must return the
  // shared matrix itself.
  EXPECT_EQ(make_scaling(1, 1, 1), identity);
  EXPECT_EQ(make_translation(D3DXVECTOR3(0, 0, 0)), identity);
  EXPECT_EQ(make_rotation_y(0), identity);

  auto scaled = make_scaling(1, 1, 2);
  EXPECT_NE(scaled, identity);
  EXPECT_FLOAT_EQ(scaled->_33, 2);
  auto moved = make_translation(D3DXVECTOR3(1, 2, 3));
  EXPECT_NE(moved, identity);
  // D3DX multiplies row vectors, so the translation sits in the fourth row.
  EXPECT_FLOAT_EQ(moved->_41, 1);
  EXPECT_FLOAT_EQ(moved->_43, 3);
  auto turned = make_rotation_y(0.5f);
  EXPECT_NE(turned, identity);
  EXPECT_FLOAT_EQ(turned->_11, std::cos(0.5f));
}
