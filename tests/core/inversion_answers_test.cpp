#include "core/nurbs/inversion_answers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include "core/nurbs/surface_closedness.h"
#include "core/nurbs/surface_inversion.h"
#include "support/random_nurbs.h"
#include "support/same_bits.h"

namespace morvalden {
namespace {

struct Asked {
    Vec3 target;
    std::optional<Vec2> hint;
};

std::optional<Vec2> find(const InversionAnswers& t, const Asked& a)
{
    return t.find(InversionAnswers::question(a.target, a.hint));
}

void keep(InversionAnswers& t, const Asked& a, Vec2 answer) { t.keep(InversionAnswers::question(a.target, a.hint), answer); }

// Questions that differ in one bit only, or in whether a hint is given at all,
// are told apart; a NaN target is found again by its own bits.
TEST(InversionAnswers, QuestionsAreToldApartByTheirBits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Asked> questions{
        {{1, 2, 3}, std::nullopt},
        {{1, 2, 3}, Vec2{0, 0}},
        {{1, 2, 3}, Vec2{-0.0, 0}},
        {{1, 2, 3}, Vec2{0, -0.0}},
        {{-0.0, 2, 3}, std::nullopt},
        {{1, 2, std::nextafter(3.0, 4.0)}, std::nullopt},
        {{nan, 2, 3}, Vec2{1, 1}},
    };
    InversionAnswers table;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        EXPECT_FALSE(find(table, questions[i])) << i;
        keep(table, questions[i], Vec2{static_cast<double>(i), -static_cast<double>(i)});
    }
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const std::optional<Vec2> got = find(table, questions[i]);
        ASSERT_TRUE(got) << i;
        EXPECT_TRUE(same_bits(*got, Vec2{static_cast<double>(i), -static_cast<double>(i)})) << i;
    }
}

// Through growth every answer kept is found; past its bound the table starts
// again, and then answers none it forgot, never a wrong one, and always the
// latest.
TEST(InversionAnswers, GrowsThenForgetsButNeverAnswersWrong)
{
    RandomNurbs random(31);
    std::vector<Asked> asked;
    InversionAnswers table;
    const auto answer_of = [](std::size_t i) { return Vec2{static_cast<double>(i), 0.5}; };
    for (std::size_t i = 0; i < 6000; ++i) {
        const Vec3 target{random.uniform(-1, 1), random.uniform(-1, 1), random.uniform(-1, 1)};
        asked.push_back({target, i % 3 == 0 ? std::nullopt : std::optional(Vec2{random.unit(), random.unit()})});
        keep(table, asked.back(), answer_of(i));
        ASSERT_TRUE(find(table, asked.back())) << i;
        if (i == 999) {
            for (std::size_t j = 0; j <= i; ++j) {
                const std::optional<Vec2> got = find(table, asked[j]);
                ASSERT_TRUE(got && same_bits(*got, answer_of(j))) << j;
            }
        }
    }
    std::size_t found = 0;
    for (std::size_t j = 0; j < asked.size(); ++j) {
        if (const std::optional<Vec2> got = find(table, asked[j])) {
            ++found;
            EXPECT_TRUE(same_bits(*got, answer_of(j))) << j;
        }
    }
    EXPECT_LT(found, asked.size());
}

// The surface point comes back with its answer only where one was kept, with
// its bits, through the table's growth and when a later answer to the same
// question drops or brings a point.
TEST(InversionAnswers, KeepsAPointOnlyWhereOneWasGiven)
{
    RandomNurbs random(7);
    std::vector<Asked> asked;
    InversionAnswers table;
    const auto point_of = [](std::size_t i) { return Vec3{static_cast<double>(i), -0.25, 1e-300}; };
    const auto with_point = [](std::size_t i, int round) { return (i + static_cast<std::size_t>(round)) % 2 == 0; };
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < 300; ++i) {
            if (round == 0) asked.push_back({{random.unit(), random.unit(), random.unit()}, std::nullopt});
            const InversionAnswers::Question q = InversionAnswers::question(asked[i].target, asked[i].hint);
            table.keep(q, Vec2{static_cast<double>(i), static_cast<double>(round)},
                       with_point(i, round) ? std::optional(point_of(i)) : std::nullopt);
        }
        for (std::size_t i = 0; i < asked.size(); ++i) {
            const auto kept = table.find_kept(InversionAnswers::question(asked[i].target, asked[i].hint));
            ASSERT_TRUE(kept) << i;
            EXPECT_TRUE(same_bits(kept->answer, Vec2{static_cast<double>(i), static_cast<double>(round)})) << i;
            ASSERT_EQ(kept->point.has_value(), with_point(i, round)) << i << " round " << round;
            if (kept->point) {
                EXPECT_TRUE(same_bits(*kept->point, point_of(i))) << i;
            }
        }
    }
}

// Inverters sharing a table answer every question, repeated or not, asked in
// turn through either of them, with the bits of a fresh inverter: on random
// sheets and a tube told its closedness, for walks along the surface with the
// previous answer as hint, off it and without hints.
TEST(InversionAnswers, SharingInvertersAnswerAsFreshOnes)
{
    RandomNurbs random(2024);
    std::vector<Surface> surfaces;
    for (const std::uint64_t degree : {1, 2, 3, 5}) surfaces.push_back(Surface{random.surface(degree, degree, true, true)});
    surfaces.push_back(Surface{random.surface(3, 2, false, true)});
    for (std::size_t si = 0; si < surfaces.size(); ++si) {
        const Surface& s = surfaces[si];
        const std::pair<bool, bool> closed = surface_closed_uv(s);
        const auto table = std::make_shared<InversionAnswers>();
        SurfaceInverter a(s, closed, table), b(s, closed, table);
        const SurfaceDomain d = surface_domain(s);
        std::vector<Asked> asked;
        std::optional<Vec2> hint;
        for (int k = 0; k < 60; ++k) {
            const double u = random.uniform(d.u0, d.u1), v = random.uniform(d.v0, d.v1);
            const Vec3 off{0.0, 0.0, k % 4 == 0 ? 0.05 : 0.0};
            asked.push_back({evaluate_surface_point(s, u, v) + off, k % 7 == 0 ? std::nullopt : hint});
            // Now and then an earlier question again.
            if (k % 5 == 4) asked.push_back(asked[random.integer(0, asked.size() - 1)]);
            const Asked& q = asked.back();
            SurfaceInverter fresh(s, closed);
            const Vec2 expected = fresh(q.target, q.hint);
            const Vec2 first = (k % 2 == 0 ? a : b)(q.target, q.hint);
            const Vec2 again = (k % 2 == 0 ? b : a)(q.target, q.hint);
            EXPECT_TRUE(same_bits(first, expected)) << "surface " << si << " question " << k;
            EXPECT_TRUE(same_bits(again, expected)) << "surface " << si << " question " << k;
            hint = first;
        }
    }
}

// Threads, each with its own inverter of one shared table, ask one list of
// questions (many asked twice, with a hint, without one, and the previous
// answer as hint) in orders of their own, so that each finds in the table
// answers another kept or keeps its own: every answer and point is a fresh
// inverter's, bit for bit.
TEST(InversionAnswers, ThreadsSharingATableAnswerAsFreshOnes)
{
    RandomNurbs random(5150);
    for (const std::uint64_t degree : {2, 3}) {
        const Surface s{random.surface(degree, degree, degree == 3, true)};
        const std::pair<bool, bool> closed = surface_closed_uv(s);
        const SurfaceDomain d = surface_domain(s);
        std::vector<Asked> asked;
        std::vector<SurfaceInverter::Answer> expected;
        std::optional<Vec2> hint;
        for (int k = 0; k < 120; ++k) {
            if (k % 3 == 2) {
                asked.push_back(asked[random.integer(0, asked.size() - 1)]);
            } else {
                const Vec3 off{0.0, k % 4 == 0 ? 0.04 : 0.0, 0.0};
                const Vec3 target = evaluate_surface_point(s, random.uniform(d.u0, d.u1), random.uniform(d.v0, d.v1)) + off;
                asked.push_back({target, k % 5 == 0 ? std::nullopt : hint});
            }
            expected.push_back(SurfaceInverter(s, closed).answer(asked.back().target, asked.back().hint));
            hint = expected.back().uv;
        }
        constexpr std::size_t kThreads = 4;
        const auto table = std::make_shared<InversionAnswers>();
        std::vector<std::vector<SurfaceInverter::Answer>> got(kThreads, std::vector<SurfaceInverter::Answer>(asked.size()));
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                SurfaceInverter inverter(s, closed, table);
                // Thread t walks the list from its own start, backwards every other thread.
                for (std::size_t j = 0; j < asked.size(); ++j) {
                    const std::size_t step = (t * 37 + j) % asked.size();
                    const std::size_t i = t % 2 == 0 ? step : asked.size() - 1 - step;
                    got[t][i] = inverter.answer(asked[i].target, asked[i].hint);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (std::size_t t = 0; t < kThreads; ++t) {
            for (std::size_t i = 0; i < asked.size(); ++i) {
                ASSERT_TRUE(same_bits(got[t][i].uv, expected[i].uv)) << degree << " thread " << t << " question " << i;
                ASSERT_EQ(got[t][i].point.has_value(), expected[i].point.has_value()) << degree << " " << t << " " << i;
                if (got[t][i].point) {
                    EXPECT_TRUE(same_bits(*got[t][i].point, *expected[i].point)) << degree << " " << t << " " << i;
                }
            }
        }
    }
}

// A question answered again from the table gives, through answer(), the
// point the first search evaluated at its answer, as a fresh inverter's
// answer() does (bit for bit evaluate_surface_point there); one first asked
// without answer() kept no point and gives none. Asked without hints: only
// those go through the table.
TEST(InversionAnswers, AnswersFromTheTableKeepTheSearchsPoint)
{
    RandomNurbs random(77);
    std::size_t points_from_table = 0;
    for (const std::uint64_t degree : {1, 2, 3}) {
        const Surface s{random.surface(degree, degree + 1, degree != 2, true)};
        const std::pair<bool, bool> closed = surface_closed_uv(s);
        const auto table = std::make_shared<InversionAnswers>();
        SurfaceInverter first(s, closed, table), again(s, closed, table);
        const SurfaceDomain d = surface_domain(s);
        const std::optional<Vec2> hint;
        for (int k = 0; k < 40; ++k) {
            const Vec3 target = evaluate_surface_point(s, random.uniform(d.u0, d.u1), random.uniform(d.v0, d.v1)) +
                                Vec3{0.0, 0.0, k % 3 == 0 ? 0.05 : 0.0};
            const bool plain_first = k % 5 == 0;
            if (plain_first) {
                first(target, hint);
            } else {
                first.answer(target, hint);
            }
            const SurfaceInverter::Answer fresh = SurfaceInverter(s, closed).answer(target, hint);
            const SurfaceInverter::Answer got = again.answer(target, hint);
            ASSERT_TRUE(same_bits(got.uv, fresh.uv)) << degree << " " << k;
            if (plain_first) {
                EXPECT_FALSE(got.point) << degree << " " << k;
            } else {
                ASSERT_EQ(got.point.has_value(), fresh.point.has_value()) << degree << " " << k;
            }
            if (got.point) {
                ++points_from_table;
                EXPECT_TRUE(same_bits(*got.point, *fresh.point)) << degree << " " << k;
                EXPECT_TRUE(same_bits(*got.point, evaluate_surface_point(s, got.uv.x, got.uv.y))) << degree << " " << k;
            }
        }
    }
    EXPECT_GT(points_from_table, 60u);
}

// Extrusions keep only their sampled search in the table, under the target
// asked without a hint: one target asked again with hints from which the
// steps along the profile miss, or without one, still gets a fresh inverter's
// bits, on a closed profile (the answer wrapped near the hint) and an open one.
TEST(InversionAnswers, SharingExtrusionInvertersAnswerAsFreshOnes)
{
    RandomNurbs random(77);
    const std::vector<Surface> surfaces = {
        Surface{Surface::Extrusion{Curve{Curve::Circle{1.5, -std::numbers::pi, std::numbers::pi, Frame{}}}, {0.2, 0.0, 2.0}}},
        Surface{Surface::Extrusion{Curve{random.curve(3, true, true)}, {0.0, 0.5, 1.5}}},
    };
    for (std::size_t si = 0; si < surfaces.size(); ++si) {
        const Surface& s = surfaces[si];
        const auto table = std::make_shared<InversionAnswers>();
        SurfaceInverter a(s, std::nullopt, table), b(s, std::nullopt, table);
        const SurfaceDomain d = surface_domain(s);
        std::vector<Vec3> targets;
        for (int k = 0; k < 12; ++k) {
            const double u = random.uniform(d.u0, d.u1), v = random.uniform(-0.5, 1.5);
            // Some off the surface, where the steps from a hint give up.
            const Vec3 off{0.0, 0.0, k % 3 == 0 ? 0.7 : 0.0};
            targets.push_back(evaluate_surface_point(s, u, v) + off);
        }
        for (int k = 0; k < 80; ++k) {
            const Vec3 target = targets[random.integer(0, targets.size() - 1)];
            std::optional<Vec2> hint;
            if (k % 5 != 0) hint = Vec2{random.uniform(d.u0 - 1.0, d.u1 + 1.0), random.uniform(-1.0, 1.0)};
            SurfaceInverter fresh(s);
            const Vec2 expected = fresh(target, hint);
            const Vec2 first = (k % 2 == 0 ? a : b)(target, hint);
            const Vec2 again = (k % 2 == 0 ? b : a)(target, hint);
            EXPECT_TRUE(same_bits(first, expected)) << "surface " << si << " question " << k;
            EXPECT_TRUE(same_bits(again, expected)) << "surface " << si << " question " << k;
        }
    }
}

}  // namespace
}  // namespace morvalden
