#pragma once
// Comparisons of geometric values shared by the test programs.

#include <gtest/gtest.h>

#include "core/vec.h"

namespace morvalden {

inline void expect_near(Vec3 actual, Vec3 expected, double tol = 1e-12)
{
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

}  // namespace morvalden
