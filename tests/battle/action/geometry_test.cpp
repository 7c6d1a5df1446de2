// The action code's geometric helpers.
#include <gtest/gtest.h>

#include <cfloat>

#include "battle/action/geometry.h"

namespace {

namespace kb = kestrin::battle;

// Checks the action code's geometric helpers directly, without a battle: the ordering of points,
// the tween of a drawer's scale, and the ground pick when there is no device.
TEST(ActionGeometryTest, Point3LessOrdersByXThenYThenZ) {
  const D3DXVECTOR3 a(1, 2, 3);
  struct Case {
    D3DXVECTOR3 left, right;
    bool less;
  };
  // The first differing coordinate decides: (1,2,3) is less than (2,0,0) although its y and z are
  // larger. A point is not less than itself, as a sort's ordering requires.
  const Case cases[] = {
      {a, a, false},
      {a, D3DXVECTOR3(2, 0, 0), true},
      {a, D3DXVECTOR3(1, 3, 0), true},
      {a, D3DXVECTOR3(1, 2, 4), true},
      {D3DXVECTOR3(1, 2, 4), a, false},
      {D3DXVECTOR3(1, 3, 0), a, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kb::point3_less(c.left, c.right), c.less)
        << "(" << c.left.x << "," << c.left.y << "," << c.left.z << ") < (" << c.right.x << "," << c.right.y << ","
        << c.right.z << ")";
}

TEST(ActionGeometryTest, DrawerScaleSetsTheTargetAndJumpsOnlyAtMaxTime) {
  kb::tweened_value_t<float> v;
  auto shared = v.current;  // another holder shares the current record
  kb::update_drawer_scale(v, 2.0f, 0.0f);
  EXPECT_FLOAT_EQ(*v.target, 2.0f);
  // A tween of time 0 still changes only the target at this point.
  EXPECT_FLOAT_EQ(*v.current, 0.0f);
  EXPECT_TRUE(v.changed);
  EXPECT_EQ(v.time, FLT_MIN) << "time 0 is stored as FLT_MIN";
  kb::update_drawer_scale(v, 3.0f, FLT_MAX);
  EXPECT_FLOAT_EQ(*v.current, 3.0f) << "FLT_MAX changes the current value at once";
  EXPECT_FLOAT_EQ(*shared, 0.0f) << "the shared record was copied before the write";
}

TEST(ActionGeometryTest, UnprojectWithoutADeviceMisses) {
  EXPECT_FALSE(kb::unproject_to_ground(10, 10, 0).hit);
}

}  // namespace
