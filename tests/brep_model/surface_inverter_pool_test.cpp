#include "brep_model/trimmed_brep/surface_inverter_pool.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/nurbs/surface_closedness.h"
#include "support/random_nurbs.h"
#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

std::array<std::uint64_t, 2> bits(Vec2 a) { return {std::bit_cast<std::uint64_t>(a.x), std::bit_cast<std::uint64_t>(a.y)}; }

// Loans of one surface and closedness pass one inverter along; a loan still
// held, another surface or another closedness gets one of its own; and
// whichever inverter answers, it answers as a fresh one for that surface and
// closedness, for targets on and off random sheets, with and without hints.
TEST(SurfaceInverterPool, LentInvertersAnswerAsFreshOnes)
{
    RandomNurbs random(77);
    const Surface a = test::nurbs_tube(1.0, 2.0);  // closed in u: told otherwise, hints do not wrap
    const Surface b{random.surface(2, 3, false, true)};
    SurfaceInverterPool pool;

    const SurfaceInverter* first = nullptr;
    {
        SurfaceInverterPool::Loan loan = pool.borrow(a);
        first = &*loan;
        SurfaceInverterPool::Loan held = pool.borrow(a);
        EXPECT_NE(&*held, first);
        EXPECT_NE(&*pool.borrow(a, std::pair{true, false}), first);
        EXPECT_NE(&*pool.borrow(b), first);
    }
    EXPECT_EQ(&*pool.borrow(a), first);

    for (int k = 0; k < 40; ++k) {
        const Surface& s = k % 2 == 0 ? a : b;
        const std::optional<std::pair<bool, bool>> closed =
            k % 3 == 0 ? std::optional(std::pair{false, false}) : std::nullopt;
        const SurfaceDomain d = surface_domain(s);
        const Vec3 p = evaluate_surface_point(s, random.uniform(d.u0, d.u1), random.uniform(d.v0, d.v1)) +
                       Vec3{0.0, 0.0, k % 4 == 0 ? 0.05 : 0.0};
        // Hints a period away, or none.
        const std::optional<Vec2> hint =
            k % 5 == 0 ? std::nullopt
                       : std::optional(Vec2{random.uniform(d.u0, d.u1) + (d.u1 - d.u0), random.uniform(d.v0, d.v1)});
        SurfaceInverter fresh = closed ? SurfaceInverter(s, *closed) : SurfaceInverter(s);
        EXPECT_EQ(bits(pool.borrow(s, closed)(p, hint)), bits(fresh(p, hint))) << "target " << k;
    }
}

// The start grid one inverter sampled serves the surface's inverters made
// later under any closedness, and theirs answer as fresh ones; another
// surface does not get it.
TEST(SurfaceInverterPool, InvertersOfOneSurfaceShareItsStartGrid)
{
    RandomNurbs random(5);
    const Surface a = test::nurbs_tube(1.0, 2.0);
    const Surface b{random.surface(3, 2, true, false)};
    SurfaceInverterPool pool;
    const SurfaceDomain d = surface_domain(a);
    const Vec3 target = evaluate_surface_point(a, 0.3 * (d.u0 + d.u1), 0.6 * (d.v0 + d.v1)) + Vec3{0.01, 0.0, 0.0};
    std::shared_ptr<const std::vector<Vec3>> grid;
    {
        SurfaceInverterPool::Loan loan = pool.borrow(a);
        EXPECT_EQ((*loan).start_grid(), nullptr);
        loan(target, std::nullopt);
        grid = (*loan).start_grid();
        ASSERT_NE(grid, nullptr);
    }
    for (const std::pair<bool, bool>& closed : {std::pair{true, false}, std::pair{false, false}}) {
        SurfaceInverterPool::Loan loan = pool.borrow(a, closed);
        EXPECT_EQ((*loan).start_grid(), grid);
        EXPECT_EQ(bits(loan(target, std::nullopt)), bits(SurfaceInverter(a, closed)(target, std::nullopt)));
    }
    EXPECT_EQ((*pool.borrow(b)).start_grid(), nullptr);
}

// An inverter given back before it sampled a start grid adopts the grid
// another inverter of the surface sampled meanwhile when it is lent again,
// and answers as a fresh one.
TEST(SurfaceInverterPool, IdleInverterWithoutAGridAdoptsTheKeptOne)
{
    const Surface a = test::nurbs_tube(1.0, 2.0);
    SurfaceInverterPool pool;
    const SurfaceDomain d = surface_domain(a);
    const Vec3 target = evaluate_surface_point(a, 0.3 * (d.u0 + d.u1), 0.6 * (d.v0 + d.v1)) + Vec3{0.01, 0.0, 0.0};
    const SurfaceInverter* idle = nullptr;
    std::shared_ptr<const std::vector<Vec3>> grid;
    {
        SurfaceInverterPool::Loan unused = pool.borrow(a);
        idle = &*unused;
        SurfaceInverterPool::Loan sampler = pool.borrow(a);
        sampler(target, std::nullopt);
        grid = (*sampler).start_grid();
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ((*unused).start_grid(), nullptr);
    }  // the sampler goes back first, then the unused one
    SurfaceInverterPool::Loan again = pool.borrow(a);
    ASSERT_EQ(&*again, idle);
    EXPECT_EQ((*again).start_grid(), grid);
    EXPECT_EQ(bits(again(target, std::nullopt)), bits(SurfaceInverter(a)(target, std::nullopt)));
}

// A loan without a closedness is told the sampled one, so it shares answers
// with loans told the same; a loan told otherwise keeps answers of its own.
// Questions asked through all three, held at once, and asked again, get a
// fresh inverter's bits for what each loan was told.
TEST(SurfaceInverterPool, LoansShareAnswersOnlyWithTheSameClosedness)
{
    RandomNurbs random(5);
    const Surface tube = test::nurbs_tube(1.0, 2.0);
    const std::pair<bool, bool> sampled{true, false};
    const std::pair<bool, bool> otherwise{false, false};
    ASSERT_EQ(surface_closed_uv(tube), sampled);
    SurfaceInverterPool pool;
    const SurfaceDomain d = surface_domain(tube);
    for (int k = 0; k < 30; ++k) {
        const Vec3 p = evaluate_surface_point(tube, random.uniform(d.u0, d.u1), random.uniform(d.v0, d.v1)) +
                       Vec3{0.0, 0.0, k % 3 == 0 ? 0.05 : 0.0};
        const std::optional<Vec2> hint = Vec2{random.uniform(d.u0, d.u1) + (d.u1 - d.u0), random.uniform(d.v0, d.v1)};
        SurfaceInverter fresh(tube), fresh_otherwise(tube, otherwise);
        const auto expected = bits(fresh(p, hint)), expected_otherwise = bits(fresh_otherwise(p, hint));
        for (int round = 0; round < 2; ++round) {
            SurfaceInverterPool::Loan plain = pool.borrow(tube);
            SurfaceInverterPool::Loan told = pool.borrow(tube, sampled);
            SurfaceInverterPool::Loan wrong = pool.borrow(tube, otherwise);
            const int order = (k + round) % 3;
            if (order == 0) {
                EXPECT_EQ(bits(wrong(p, hint)), expected_otherwise) << k;
            }
            EXPECT_EQ(bits(told(p, hint)), expected) << k;
            EXPECT_EQ(bits(plain(p, hint)), expected) << k;
            EXPECT_EQ(bits(wrong(p, hint)), expected_otherwise) << k;
        }
    }
}

}  // namespace
}  // namespace morvalden
