// Each lane of a Vec3Pair must give the bits the scalar code of core/vec.h
// gives for its own vectors, whatever the other lane holds: the loops over
// triangle pairs (volume, facing tests) rely on it to keep their answers.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/vec3_pair.h"
#include "support/same_bits.h"

namespace morvalden {
namespace {

Vec3 lane(Vec3Pair p, int k) { return {p.x[k], p.y[k], p.z[k]}; }

TEST(Vec3Pair, EachLaneGivesTheBitsOfTheScalarCode)
{
    // Rounding-sensitive, signed zero, subnormal, huge, infinite and NaN
    // components among ordinary ones.
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> awkward{0.1,    -0.0,  0.0,     1e-310, -1e-310, 1e300, -1e300, inf,
                                      -inf,   std::numeric_limits<double>::quiet_NaN(), 1.0 / 3.0, 3.0000000000000004};
    std::uint64_t state = 0x853c49e6748fea9bULL;
    const auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 11;
    };
    const auto component = [&] {
        const std::uint64_t r = next();
        if (r % 4 == 0) return awkward[(r >> 2) % awkward.size()];
        return (static_cast<double>(r >> 2) * 0x1p-51 - 1.0) * 1000.0;
    };
    const auto vec = [&] { return Vec3{component(), component(), component()}; };
    for (int round = 0; round < 20000; ++round) {
        const std::array<Vec3, 4> a{vec(), vec(), vec(), vec()};
        const Vec3Pair u = pair_of(a[0], a[1]), v = pair_of(a[2], a[3]);
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(round * 2 + k);
            const Vec3 x = a[k], y = a[2 + k];
            EXPECT_TRUE(same_bits(lane(u, k), x));
            EXPECT_TRUE(same_bits(lane(u + v, k), x + y));
            EXPECT_TRUE(same_bits(lane(u - v, k), x - y));
            EXPECT_TRUE(same_bits(lane(cross(u, v), k), cross(x, y)));
            EXPECT_TRUE(same_bits(dot(u, v)[k], dot(x, y)));
            EXPECT_TRUE(same_bits(dot(u + v, cross(u - v, v))[k], dot(x + y, cross(x - y, y))));
        }
    }
}

}  // namespace
}  // namespace morvalden
