#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/nurbs/closest_parameter.h"
#include "core/nurbs/closest_sample_parameters.h"
#include "core/nurbs/nurbs_curve.h"
#include "support/random_nurbs.h"

namespace morvalden {
namespace {

// A cubic on [0, 1] sampled 64 times, whose interior knots sit where the
// merge near an end can go wrong: within rounding after even samples 3, 7
// and 8 (merged into them, the last one past the eight first even samples),
// within rounding before even sample 56 (merged into it from before the eight
// last even samples), on even sample 57, a hair before even sample 60, and
// close pairs at both ends, whose short spans add parameters of their own.
NurbsCurve knots_on_even_samples()
{
    const double e = 1.0 / 64.0;
    std::vector<double> knots = {0, 0, 0, 0};
    for (const double k : {3 * e + 5e-10, 7 * e + 5e-10, 8 * e + 5e-10, 0.13, 0.135, 0.5, 56 * e - 5e-10, 57 * e,
                           60 * e - 1e-12, 0.97, 0.975}) {
        knots.push_back(k);
    }
    knots.insert(knots.end(), {1, 1, 1, 1});
    std::vector<Vec3> points;
    for (std::size_t i = 0; i + 4 < knots.size(); ++i) {
        const double x = static_cast<double>(i);
        points.push_back({x, 0.1 * x * x, 0});
    }
    return nurbs_curve_new(3, points, std::nullopt, knots);
}

TEST(ClosestSampleParameters, ListsNearAnEndAreTheWholeListsEnds)
{
    // Each list near an end is the whole list's first or last entries, bit
    // for bit, holding the even samples asked for (all of them where that is
    // as many as there are), at the count the search takes and at others,
    // on the knots above and on random curves.
    RandomNurbs random(20261217);
    std::vector<NurbsCurve> curves = {knots_on_even_samples()};
    for (std::uint64_t degree = 1; degree <= 5; ++degree) {
        for (const bool clamped : {true, false}) curves.push_back(random.curve(degree, clamped, degree % 2 == 0));
    }
    for (std::size_t k = 0; k < curves.size(); ++k) {
        const NurbsCurve& c = curves[k];
        const double t0 = c.knots[c.degree], t1 = c.knots[c.control_points.size()];
        const std::vector<double> knots = nurbs_curve_interior_knots(c);
        for (const std::uint64_t count :
             {nurbs_closest_sample_count(knots.size()), std::uint64_t{20}, std::uint64_t{101}}) {
            const std::vector<ClosestSampleAt> whole = closest_sample_parameters(c, t0, t1, count, knots);
            for (const std::uint64_t evens : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{8}, std::uint64_t{19},
                                              count - 1, count, count + 3}) {
                for (const bool at_end : {false, true}) {
                    const std::vector<ClosestSampleAt> near =
                        closest_sample_parameters_near(c, t0, t1, count, knots, at_end, evens);
                    ASSERT_LE(near.size(), whole.size());
                    const std::vector<ClosestSampleAt> expected =
                        at_end ? std::vector<ClosestSampleAt>(whole.end() - static_cast<std::ptrdiff_t>(near.size()),
                                                              whole.end())
                               : std::vector<ClosestSampleAt>(whole.begin(),
                                                              whole.begin() + static_cast<std::ptrdiff_t>(near.size()));
                    EXPECT_EQ(near, expected) << "curve " << k << " count " << count << " evens " << evens
                                              << (at_end ? " at the end" : " at the start");
                    const auto held =
                        std::count_if(near.begin(), near.end(), [](const ClosestSampleAt& s) { return s.even; });
                    EXPECT_EQ(static_cast<std::uint64_t>(held), evens < count ? evens : count + 1)
                        << "curve " << k << " count " << count << " evens " << evens;
                }
            }
        }
    }
}

}  // namespace
}  // namespace morvalden
