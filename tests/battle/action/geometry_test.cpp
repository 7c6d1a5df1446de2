// The action code's geometric helpers.
#include <gtest/gtest.h>

#include <cfloat>

#include "battle/action/geometry.h"

namespace {

namespace kb = kestrin::battle;

TEST(ActionGeometryTest, Point3LessOrdersByXThenYThenZ) {
  const D3DXVECTOR3 a(1, 2, 3);
  EXPECT_FALSE(kb::point3_less(a, a));
  EXPECT_TRUE(kb::point3_less(a, D3DXVECTOR3(2, 0, 0)));
  EXPECT_TRUE(kb::point3_less(a, D3DXVECTOR3(1, 3, 0)));
  EXPECT_TRUE(kb::point3_less(a, D3DXVECTOR3(1, 2, 4)));
  EXPECT_FALSE(kb::point3_less(D3DXVECTOR3(1, 2, 4), a));
}

TEST(ActionGeometryTest, DrawerScaleSetsTheTargetAndJumpsOnlyAtMaxTime) {
  kb::tweened_value_t<float> v;
  auto shared = v.current;  // another holder shares the current record
  kb::update_drawer_scale(v, 2.0f, 0.0f);
  EXPECT_FLOAT_EQ(*v.target, 2.0f);
  EXPECT_FLOAT_EQ(*v.current, 0.0f);
  EXPECT_TRUE(v.changed);
  EXPECT_FLOAT_EQ(v.time, FLT_MIN);
  kb::update_drawer_scale(v, 3.0f, FLT_MAX);
  EXPECT_FLOAT_EQ(*v.current, 3.0f);
  EXPECT_FLOAT_EQ(*shared, 0.0f) << "the shared record was copied before the write";
}

TEST(ActionGeometryTest, UnprojectWithoutADeviceMisses) {
  EXPECT_FALSE(kb::unproject_to_ground(10, 10, 0).hit);
}

}  // namespace
