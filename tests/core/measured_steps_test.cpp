#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/nurbs/measured_steps.h"

namespace morvalden {
namespace {

// A value that tells every parameter bit pattern apart, signed zeros included.
double value_of(double t)
{
    return static_cast<double>(std::bit_cast<std::uint64_t>(t) % 1000003) + (std::signbit(t) ? 0.5 : 0.0);
}

// Random trails and random retraces of them (steps skipped, steps of other
// bits; both zeros and a NaN among the steps): a value read back is always the one
// kept for the very same bits, a retrace that skips fewer steps than the window
// finds every step it shares, and steps past the capacity are not kept.
TEST(MeasuredSteps, ReplayReadsBackOnlyValuesOfTheSameBits)
{
    std::mt19937_64 rng(20261216);
    std::uniform_real_distribution<double> real(-10.0, 10.0);
    std::vector<double> specials = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), 1.0,
                                    std::nextafter(1.0, 2.0)};
    MeasuredSteps steps;
    for (int trial = 0; trial < 200; ++trial) {
        steps.clear();
        const std::size_t n = trial % 10 == 0 ? MeasuredSteps::kCapacity + 20 : 1 + rng() % 160;
        std::vector<double> trail;
        for (std::size_t i = 0; i < n; ++i) {
            // The special values once each, at the start of some trails.
            const double t = trial % 4 == 0 && i < specials.size() ? specials[i] : real(rng);
            trail.push_back(t);
            steps.keep(t, value_of(t));
        }
        ASSERT_EQ(steps.size(), std::min(n, MeasuredSteps::kCapacity));

        // The retrace: the trail from a random start, up to two steps skipped
        // at a time, with foreign steps mixed in.
        MeasuredSteps::Replay replay(steps);
        for (std::size_t i = rng() % 4; i < n; i += 1 + rng() % 3) {
            if (rng() % 5 == 0) {
                const double foreign = std::isnan(trail[i]) ? 5000.0 : trail[i] + 1000.0;  // never a step
                const double* v = replay.find(foreign);
                if (v) {
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(*v), std::bit_cast<std::uint64_t>(value_of(foreign)));
                }
            }
            const double* v = replay.find(trail[i]);
            if (i < MeasuredSteps::kCapacity) {
                ASSERT_NE(v, nullptr) << trial << ' ' << i;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(*v), std::bit_cast<std::uint64_t>(value_of(trail[i])));
            } else if (v) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(*v), std::bit_cast<std::uint64_t>(value_of(trail[i])));
            }
        }
    }
}

// A step kept only as a bound (not measured) is told apart from a measured
// one: a retrace that reads values never takes the bound for the value, and
// the measured points come back with their values.
TEST(MeasuredSteps, BoundsAreNeverReadAsValues)
{
    MeasuredSteps steps;
    steps.keep(1.0, 4.0, {1, 2, 3});
    steps.keep_at_least(2.0, 9.0);
    steps.keep(3.0, 16.0, {4, 5, 6});

    MeasuredSteps::Replay values(steps);
    EXPECT_EQ(*values.find(1.0), 4.0);
    EXPECT_EQ(values.find(2.0), nullptr);
    EXPECT_EQ(*values.find(3.0), 16.0);

    MeasuredSteps::Replay kept(steps);
    const MeasuredSteps::Step* first = kept.find_step(1.0);
    const MeasuredSteps::Step* bound = kept.find_step(2.0);
    const MeasuredSteps::Step* last = kept.find_step(3.0);
    ASSERT_TRUE(first && bound && last);
    EXPECT_FALSE(first->at_least);
    EXPECT_TRUE(bound->at_least);
    EXPECT_EQ(bound->value, 9.0);
    EXPECT_FALSE(last->at_least);
    EXPECT_EQ(last->point(), (Vec3{4, 5, 6}));
}

}  // namespace
}  // namespace morvalden
