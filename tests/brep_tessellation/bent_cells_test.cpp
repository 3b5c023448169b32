#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "brep_tessellation/face/bent_cells.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

// The test written out cell by cell, as the grid refinement first had it.
bool plain_marks(const std::vector<Vec3>& grid, std::size_t nu, std::size_t nv, double t,
                 std::vector<std::uint8_t>& u_flags, std::vector<std::uint8_t>& v_flags)
{
    u_flags.assign(nu - 1, 0);
    v_flags.assign(nv - 1, 0);
    bool marked = false;
    for (std::size_t i = 0; i + 1 < nu; ++i) {
        for (std::size_t j = 0; j + 1 < nv; ++j) {
            const Vec3 a = grid[i * nv + j], b = grid[i * nv + j + 1];
            const Vec3 c = grid[(i + 1) * nv + j], d = grid[(i + 1) * nv + j + 1];
            const Vec3 n = cross(b - c, d - a);
            const double len = length(n);
            if (!(len > 1e-30)) continue;
            const double deviation = 0.25 * std::fabs(dot(n / len, (a + d) - (b + c)));
            if (!(deviation > t)) continue;
            const double along_u = max_ignore_nan(distance(c, a), distance(d, b));
            const double along_v = max_ignore_nan(distance(b, a), distance(d, c));
            if (along_u < along_v) {
                v_flags[j] = 1;
            } else {
                u_flags[i] = 1;
            }
            marked = true;
        }
    }
    return marked;
}

// Wavy grids of every small shape (odd and even cell counts along v), with
// tolerances around the deviations they hold, flat and repeated corners, NaN
// and infinite points: the marks and the answer must be the plain test's.
TEST(BentGridCells, MarksAsTheCellByCellTest)
{
    std::mt19937_64 rng(20261216);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double nan = std::nan("");
    std::size_t rounds_marked = 0, rounds_clear = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::size_t nu = 1 + rng() % 9, nv = 1 + rng() % 11;
        const double wave = std::pow(10.0, -4.0 + 4.0 * unit(rng));
        const double stretch = 0.1 + 5.0 * unit(rng);
        // Without jitter the cells' twist runs along their normals, where a
        // cell's deviation comes nearest to a quarter of the twist's length.
        const double jitter = rng() % 3 == 0 ? 0.0 : 0.3;
        std::vector<Vec3> grid(nu * nv);
        for (std::size_t i = 0; i < nu; ++i) {
            for (std::size_t j = 0; j < nv; ++j) {
                const double u = static_cast<double>(i) + jitter * unit(rng);
                const double v = stretch * (static_cast<double>(j) + jitter * unit(rng));
                grid[i * nv + j] = {u, v, wave * std::sin(3.0 * u) * std::cos(2.0 * v)};
            }
        }
        for (Vec3& p : grid) {
            const std::uint64_t odd = rng() % 200;
            if (odd == 0) p.z = nan;
            if (odd == 1) p.x = std::numeric_limits<double>::infinity();
            if (odd == 2) p = grid.front();  // a corner repeated: a short or zero normal
        }
        if (rng() % 10 == 0) {
            for (Vec3& p : grid) p.z = 0.0;  // flat: deviations of exactly zero
        }
        double t = rng() % 8 == 0 ? 0.0 : wave * std::pow(10.0, -2.0 * unit(rng));
        if (nu >= 2 && nv >= 2 && rng() % 4 == 0) {
            // Right at one cell's own deviation, or the next value below it:
            // a cell just at the tolerance, flat or bent by one step.
            const std::size_t i = rng() % (nu - 1), j = rng() % (nv - 1);
            const Vec3 a = grid[i * nv + j], b = grid[i * nv + j + 1];
            const Vec3 c = grid[(i + 1) * nv + j], d = grid[(i + 1) * nv + j + 1];
            const Vec3 n = cross(b - c, d - a);
            t = 0.25 * std::fabs(dot(n / length(n), (a + d) - (b + c)));
            if (rng() % 2 == 0) t = std::nextafter(t, 0.0);
        }
        std::vector<std::uint8_t> want_u, want_v, got_u, got_v;
        const bool want = plain_marks(grid, nu, nv, t, want_u, want_v);
        const bool got = mark_bent_grid_cells(grid, nu, nv, t, got_u, got_v);
        ASSERT_EQ(got, want) << round;
        ASSERT_EQ(got_u, want_u) << round;
        ASSERT_EQ(got_v, want_v) << round;
        (want ? rounds_marked : rounds_clear) += 1;
    }
    // Both answers are common, so both paths were compared.
    EXPECT_GT(rounds_marked, 500u);
    EXPECT_GT(rounds_clear, 500u);
}

// Grids whose cells' twists run along their normals, so that a cell's
// deviation comes as near a quarter of its twist's length as it can, with
// tolerances a hair either side of that quarter: where the twist bound lets
// the grid go unmeasured, the test marks nothing.
TEST(BentGridCells, ATwistBoundThatFlattensEveryCellMeansNoMarks)
{
    std::mt19937_64 rng(20261221);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::size_t flattened = 0, measured_bent = 0;
    for (int round = 0; round < 2000; ++round) {
        const std::size_t nu = 2 + rng() % 6, nv = 2 + rng() % 7;
        const double wave = std::pow(10.0, -6.0 + 6.0 * unit(rng));
        std::vector<Vec3> grid(nu * nv);
        for (std::size_t i = 0; i < nu; ++i) {
            for (std::size_t j = 0; j < nv; ++j) {
                const double u = static_cast<double>(i), v = static_cast<double>(j);
                grid[i * nv + j] = {u, v, wave * std::sin(3.0 * u) * std::cos(2.0 * v)};
            }
        }
        double twist = 0.0;
        for (std::size_t i = 0; i + 1 < nu; ++i) {
            for (std::size_t j = 0; j + 1 < nv; ++j) {
                const Vec3 a = grid[i * nv + j], b = grid[i * nv + j + 1];
                const Vec3 c = grid[(i + 1) * nv + j], d = grid[(i + 1) * nv + j + 1];
                twist = std::max(twist, length((a + d) - (b + c)));
            }
        }
        const double t = 0.25 * twist * (1.0 + 1e-8 * (2.0 * unit(rng) - 1.0));
        std::vector<std::uint8_t> u_flags, v_flags;
        const bool marked = mark_bent_grid_cells(grid, nu, nv, t, u_flags, v_flags);
        if (twist_flattens_every_cell(twist, t)) {
            ASSERT_FALSE(marked) << round;
            ++flattened;
        }
        measured_bent += marked ? 1 : 0;
    }
    EXPECT_GT(flattened, 200u);
    EXPECT_GT(measured_bent, 200u);
    EXPECT_FALSE(twist_flattens_every_cell(std::nan(""), 1.0));
    EXPECT_FALSE(twist_flattens_every_cell(0.0, 0.0));
}

}  // namespace
}  // namespace morvalden
