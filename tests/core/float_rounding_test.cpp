// Packed GPU records round doubles to float and back. g++ 12 at -O2 vectorises
// such loops over structs of three doubles and loses the rounding; the build
// turns that vectorizer off for it. These loops fail without the workaround.

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "core/vec.h"

namespace morvalden {
namespace {

double through_float(double x) { return static_cast<double>(static_cast<float>(x)); }

__attribute__((noinline)) void round_in_place(Vec3* v, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        v[i].x = through_float(v[i].x);
        v[i].y = through_float(v[i].y);
        v[i].z = through_float(v[i].z);
    }
}

__attribute__((noinline)) Vec3 rounded(Vec3 a) { return {through_float(a.x), through_float(a.y), through_float(a.z)}; }

__attribute__((noinline)) void round_copy(const Vec3* in, Vec3* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) out[i] = rounded(in[i]);
}

// The reference goes through memory, which no vectorizer can skip.
double through_float_in_memory(double x)
{
    volatile float f = static_cast<float>(x);
    return f;
}

TEST(FloatRounding, RoundTripsThroughFloatInLoopsOverPoints)
{
    const volatile double seed = 0.1;
    std::vector<Vec3> points(16);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double k = static_cast<double>(i + 1);
        points[i] = {seed + k, seed + 2.0 * k, seed + 3.0 * k};
    }
    std::vector<Vec3> copied(points.size());
    round_copy(points.data(), copied.data(), points.size());
    std::vector<Vec3> in_place = points;
    round_in_place(in_place.data(), in_place.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec3 want{through_float_in_memory(points[i].x), through_float_in_memory(points[i].y),
                        through_float_in_memory(points[i].z)};
        ASSERT_NE(want.x, points[i].x) << i;  // the inputs are not floats already
        EXPECT_EQ(copied[i], want) << i;
        EXPECT_EQ(in_place[i], want) << i;
    }
}

}  // namespace
}  // namespace morvalden
