// The action code's geometric helpers.
#include <gtest/gtest.h>

#include "battle/action/geometry.h"

namespace {

namespace kb = kestrin::battle;

TEST(ActionGeometryTest, UnprojectWithoutADeviceMisses) {
  EXPECT_FALSE(kb::unproject_to_ground(10, 10, 0).hit);
}

}  // namespace
