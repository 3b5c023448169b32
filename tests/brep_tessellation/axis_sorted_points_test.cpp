#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "brep_tessellation/face/axis_sorted_points.h"
#include "core/point_hash.h"
#include "core/work_pool.h"

namespace morvalden {
namespace {

bool before(Vec3 p, Vec3 q)
{
    return std::tie(p.x, p.y, p.z) < std::tie(q.x, q.y, q.z);
}

bool by_bits(Vec3 p, Vec3 q) { return point_key(p) < point_key(q); }
bool same_bits(Vec3 p, Vec3 q) { return point_key(p) == point_key(q); }

// The same stream of numbers on every run: a 64-bit linear congruential step.
struct Draws {
    std::uint64_t state;
    std::uint64_t next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 11;
    }
    double unit() { return static_cast<double>(next()) * 0x1.0p-53; }
};

// Every filed finite point whose coordinate on the axis lies in [lo, hi], in
// one order, to compare with what a slab gives.
std::vector<Vec3> brute_within(const std::vector<Vec3>& points, int axis, double lo, double hi)
{
    std::vector<Vec3> out;
    for (const Vec3& p : points) {
        const double x = axis_coordinate(p, axis);
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && x >= lo && x <= hi) out.push_back(p);
    }
    std::sort(out.begin(), out.end(), before);
    return out;
}

// The points of a slab that lie in its range, in one order; and whether it
// holds no others.
std::pair<std::vector<Vec3>, bool> slab_in_range(const AxisSortedPoints& sorted, double lo, double hi)
{
    std::vector<Vec3> got;
    bool only = true;
    for (const Vec3& p : sorted.slab(lo, hi)) {
        const double x = axis_coordinate(p, sorted.axis());
        if (x >= lo && x <= hi) {
            got.push_back(p);
        } else {
            only = false;
        }
    }
    std::sort(got.begin(), got.end(), before);
    return {got, only};
}

TEST(AxisSortedPoints, SlabsHoldEveryPointInRangeOnTheWidestAxisAndNoMoreThanTheirColumns)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Draws draws{777};
    const auto unit = [&] { return draws.unit(); };
    // Few points and many (sorted along the axis, and grouped in columns),
    // spread widest along each axis in turn, with negative coordinates, both
    // zeros, repeats and points that are not finite. Sorted points give the
    // points in range alone; columns give whole columns, as many points as
    // at_most_within counts.
    for (const std::size_t count : {40u, 5000u}) {
        for (int widest = 0; widest < 3; ++widest) {
            SCOPED_TRACE(testing::Message() << count << " points along axis " << widest);
            BoundaryPointGrid grid(0.25);
            std::vector<Vec3> filed;
            for (std::size_t k = 0; k < count; ++k) {
                double c[3] = {unit() - 0.5, unit() - 0.5, unit() - 0.5};
                c[widest] = (unit() - 0.5) * 8.0;
                if (k % 17 == 0) c[widest] = k % 2 ? 0.0 : -0.0;
                const Vec3 p = k % 29 == 0 && !filed.empty() ? filed[k / 2] : Vec3{c[0], c[1], c[2]};
                filed.push_back(p);
            }
            filed.push_back({nan, 0.0, 0.0});
            filed.push_back({0.0, std::numeric_limits<double>::infinity(), 0.0});
            for (const Vec3& p : filed) grid.add(p);

            const AxisSortedPoints sorted(grid);
            ASSERT_EQ(sorted.axis(), widest);
            EXPECT_EQ(sorted.not_finite(), 2u);
            for (const auto& [lo, hi] : std::vector<std::pair<double, double>>{
                     {-0.0, 0.0}, {0.0, 0.0}, {-1.0, 0.5}, {-100.0, 100.0}, {3.9, 4.0}, {1.0, -1.0}, {nan, 1.0}}) {
                const auto [got, only] = slab_in_range(sorted, lo, hi);
                EXPECT_GE(sorted.at_most_within(lo, hi), got.size()) << lo << " " << hi;
                EXPECT_TRUE(only || sorted.has_columns());
                if (sorted.has_columns()) {
                    EXPECT_EQ(sorted.slab(lo, hi).size(), sorted.at_most_within(lo, hi));
                }
                EXPECT_EQ(got, brute_within(filed, widest, lo, hi)) << lo << " " << hi;
            }
            // Ranges ending on filed coordinates (so on points shared by
            // neighbouring runs) or anywhere, narrow and wide: the ends are
            // found from the columns holding them.
            for (int k = 0; k < 300; ++k) {
                const auto end = [&] {
                    return k % 2 ? axis_coordinate(filed[static_cast<std::size_t>(unit() * count)], widest)
                                 : (unit() - 0.5) * 9.0;
                };
                const double lo = end();
                const double hi = k % 3 == 0 ? lo : lo + unit() * (k % 5 == 0 ? 4.0 : 0.1);
                const auto [got, only] = slab_in_range(sorted, lo, hi);
                ASSERT_GE(sorted.at_most_within(lo, hi), got.size()) << lo << " " << hi;
                ASSERT_TRUE(only || sorted.has_columns());
                ASSERT_EQ(got, brute_within(filed, widest, lo, hi)) << lo << " " << hi;
            }
        }
    }
}

// The columns may hand over points outside a box, but never miss one inside
// it: narrow and wide boxes, boxes on column edges, on both zeros and past
// the points, on grids whose cells give many columns, one, or a width the
// points' span would overflow. Few points are kept in no columns; a few more
// get them sorted by the first search that reads them.
TEST(AxisSortedPoints, ColumnsGiveEveryPointOfABox)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Draws draws{99};
    const auto unit = [&] { return draws.unit(); };
    struct Case {
        double cell;
        double half_spread;  // along the widest axis
        std::size_t count;
    };
    for (const Case& c : {Case{0.01, 4.0, 6000}, Case{0.3, 4.0, 4100}, Case{0.01, 4.0, 300}, Case{0.01, 4.0, 100}, Case{1e-300, 1e300, 5000},
                          Case{1.0, std::numeric_limits<double>::max(), 5000}, Case{5.0, 0.5, 5000}, Case{0.05, 0.0, 5000}}) {
        SCOPED_TRACE(testing::Message() << c.cell << " " << c.half_spread << " " << c.count);
        BoundaryPointGrid grid(c.cell);
        std::vector<Vec3> filed;
        for (std::size_t k = 0; k < c.count; ++k) {
            Vec3 p{(unit() - 0.5) * 2.0 * c.half_spread, unit() - 0.5, (unit() - 0.5) * 0.5};
            if (k % 13 == 0) p.y = k % 2 ? 0.0 : -0.0;
            if (k % 31 == 0 && !filed.empty()) p = filed[k / 3];
            if (k % 37 == 0) {
                // Two points apart only in the sign of a zero: both kept.
                p.y = 0.0;
                filed.push_back(p);
                p.y = -0.0;
            }
            filed.push_back(p);
        }
        filed.push_back({nan, 0.0, 0.0});
        for (const Vec3& p : filed) grid.add(p);
        const AxisSortedPoints sorted(grid);
        if (c.half_spread > 0.5) {
            ASSERT_EQ(sorted.axis(), 0);
            ASSERT_EQ(sorted.second_axis(), 1);
        }
        ASSERT_NE(sorted.second_axis(), sorted.axis());
        ASSERT_EQ(sorted.has_columns(), c.count >= 256);
        if (!sorted.has_columns()) continue;
        EXPECT_EQ(sorted.columns_sorted(), c.count >= 4096);

        const auto check = [&](Vec3 lo, Vec3 hi) {
            const int axis = sorted.axis(), second = sorted.second_axis();
            const double lo1 = axis_coordinate(lo, axis), hi1 = axis_coordinate(hi, axis);
            const double lo2 = axis_coordinate(lo, second), hi2 = axis_coordinate(hi, second);
            std::vector<Vec3> expected, got;
            for (const Vec3& p : filed) {
                if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) continue;
                const double x = axis_coordinate(p, axis), y = axis_coordinate(p, second);
                if (x >= lo1 && x <= hi1 && y >= lo2 && y <= hi2) expected.push_back(p);
            }
            sorted.for_each_near(lo1, hi1, lo2, hi2, [&](Vec3 p) {
                const double x = axis_coordinate(p, axis), y = axis_coordinate(p, second);
                if (x >= lo1 && x <= hi1 && y >= lo2 && y <= hi2) got.push_back(p);
            });
            // Each set of bits once: the repeats and the two zeros are the
            // points that tell it.
            std::sort(expected.begin(), expected.end(), by_bits);
            expected.erase(std::unique(expected.begin(), expected.end(), same_bits), expected.end());
            std::sort(got.begin(), got.end(), by_bits);
            EXPECT_EQ(std::adjacent_find(got.begin(), got.end(), same_bits), got.end());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin(), expected.end(), same_bits))
                << lo1 << ".." << hi1 << " x " << lo2 << ".." << hi2 << ": " << got.size() << " of " << expected.size();
            // Read whole or searched column by column: the same points of
            // the box, some filed more than once when read whole.
            for (const std::size_t read_whole : {std::size_t{0}, std::size_t{40}, filed.size()}) {
                std::vector<Vec3> any;
                sorted.for_each_near_or_in_slab(lo1, hi1, lo2, hi2, read_whole, [&](Vec3 p) {
                    const double x = axis_coordinate(p, axis), y = axis_coordinate(p, second);
                    if (x >= lo1 && x <= hi1 && y >= lo2 && y <= hi2) any.push_back(p);
                });
                std::sort(any.begin(), any.end(), by_bits);
                any.erase(std::unique(any.begin(), any.end(), same_bits), any.end());
                EXPECT_TRUE(std::equal(any.begin(), any.end(), expected.begin(), expected.end(), same_bits))
                    << "read whole up to " << read_whole << ": " << any.size() << " of " << expected.size();
            }
            return expected.size();
        };
        std::size_t seen = 0;
        for (int k = 0; k < 200; ++k) {
            const Vec3 a = filed[static_cast<std::size_t>(k) * 7 % c.count];
            const double r = k % 3 == 0 ? 0.0 : unit() * 0.2;
            seen += check(a - Vec3{r, r, r}, a + Vec3{r, r, r});
        }
        EXPECT_TRUE(sorted.columns_sorted());
        EXPECT_GT(seen, 200u);  // each box around a filed point holds it
        check({-inf, -inf, -inf}, {inf, inf, inf});
        check({-0.0, -0.0, -0.0}, {0.0, 0.0, 0.0});
        check({1e301, 0.0, 0.0}, {inf, 1.0, 1.0});
        check({-1.0, 1.0, -1.0}, {1.0, -1.0, 1.0});
        check({nan, -1.0, -1.0}, {1.0, 1.0, 1.0});
    }
}

// On a pool the columns are sorted on its threads: the list and the columns
// must be the very ones a single thread gives, points of one coordinate (many
// here, both zeros among them) in the same order, bit for bit.
TEST(AxisSortedPoints, PoolOfAnySizeGivesTheSameLists)
{
    Draws draws{4242};
    const auto next = [&] { return draws.next(); };
    for (const std::size_t count : {3000u, 4096u, 30001u}) {
        BoundaryPointGrid grid(0.5);
        for (std::size_t k = 0; k < count; ++k) {
            // Few distinct x values spread widest, so most runs of equal keys
            // cross the runs a pool sorts apart.
            const double x = static_cast<double>(next() % 61) - 30.0;
            grid.add({x == 0.0 && k % 2 ? -0.0 : x, static_cast<double>(next() % 1000) * 1e-3,
                      static_cast<double>(next() % 1000) * 1e-3});
        }
        const double inf = std::numeric_limits<double>::infinity();
        const auto columns = [inf](const AxisSortedPoints& sorted) {
            std::vector<Vec3> out;
            sorted.for_each_near(-inf, inf, -inf, inf, [&](Vec3 p) { out.push_back(p); });
            return out;
        };
        const AxisSortedPoints alone(grid);
        const std::span<const Vec3> expected = alone.slab(-inf, inf);
        ASSERT_EQ(expected.size(), count);
        const std::vector<Vec3> expected_columns = columns(alone);
        std::vector<Vec3> distinct(expected.begin(), expected.end());
        std::sort(distinct.begin(), distinct.end(), by_bits);
        distinct.erase(std::unique(distinct.begin(), distinct.end(), same_bits), distinct.end());
        ASSERT_EQ(expected_columns.size(), distinct.size());
        for (const unsigned threads : {2u, 3u, 8u}) {
            SCOPED_TRACE(testing::Message() << count << " points on " << threads << " threads");
            WorkPool pool(threads);
            const AxisSortedPoints shared(grid, &pool);
            const std::span<const Vec3> got = shared.slab(-inf, inf);
            ASSERT_EQ(got.size(), expected.size());
            EXPECT_EQ(shared.axis(), alone.axis());
            EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size_bytes()), 0);
            const std::vector<Vec3> got_columns = columns(shared);
            ASSERT_EQ(got_columns.size(), expected_columns.size());
            EXPECT_EQ(std::memcmp(got_columns.data(), expected_columns.data(), got_columns.size() * sizeof(Vec3)), 0);
        }
    }
}

// Sorted points made from those of the grid before a few filings moved must
// be the very lists of the moved grid, bit for bit: filings moved onto other
// points (as snapping moves them), by a hair within a column, across a
// column's border, off the end of the span (the columns fall elsewhere) and
// to a point that is not finite; earlier lists with their columns sorted and
// without, grids whose columns are sorted lazily and with the list, too few
// points for columns, and the moved grid refiled in place or filed again.
TEST(AxisSortedPoints, ListsKeptAcrossMovedFilingsAreThoseOfTheMovedGrid)
{
    const double inf = std::numeric_limits<double>::infinity();
    Draws draws{9001};
    const auto next = [&] { return draws.next(); };
    const auto columns = [inf](const AxisSortedPoints& sorted) {
        std::vector<Vec3> out;
        sorted.for_each_near(-inf, inf, -inf, inf, [&](Vec3 p) { out.push_back(p); });
        return out;
    };
    const auto same_lists = [&](const AxisSortedPoints& got, const AxisSortedPoints& want) {
        EXPECT_EQ(got.axis(), want.axis());
        EXPECT_EQ(got.second_axis(), want.second_axis());
        EXPECT_EQ(got.has_columns(), want.has_columns());
        const std::span<const Vec3> list = got.slab(-inf, inf);
        const std::span<const Vec3> wanted = want.slab(-inf, inf);
        ASSERT_EQ(list.size(), wanted.size());
        EXPECT_TRUE(std::equal(list.begin(), list.end(), wanted.begin(), same_bits));
        const std::vector<Vec3> got_columns = columns(got);
        const std::vector<Vec3> want_columns = columns(want);
        ASSERT_EQ(got_columns.size(), want_columns.size());
        EXPECT_TRUE(std::equal(got_columns.begin(), got_columns.end(), want_columns.begin(), same_bits));
    };
    const double cell = 0.01;
    for (const std::size_t count : {100u, 1500u, 5000u}) {
        for (int kind = 0; kind < 5; ++kind) {
            for (const bool sorted_before : {false, true}) {
                SCOPED_TRACE(testing::Message() << count << " points, moves of kind " << kind << ", columns sorted before "
                                                << sorted_before);
                std::vector<Vec3> filed;
                for (std::size_t k = 0; k < count; ++k) {
                    // Spread widest along x, filed twice as the faces on both
                    // sides of an edge file it.
                    const Vec3 p{static_cast<double>(next() % 4000) * 0.0025, static_cast<double>(next() % 100) * 0.01,
                                 static_cast<double>(next() % 50) * 0.01};
                    filed.push_back(p);
                    if (k % 2) filed.push_back(p);
                }
                BoundaryPointGrid grid(cell, filed.size());
                for (const Vec3& p : filed) grid.add(p);
                const AxisSortedPoints before(grid);
                if (sorted_before) columns(before);

                std::vector<Refiling> moves;
                std::vector<Vec3> changed;
                const auto move = [&](std::size_t index, Vec3 to) {
                    moves.push_back({index, to});
                    changed.push_back(filed[index]);
                    changed.push_back(to);
                    filed[index] = to;
                };
                for (int m = 0; m < 12; ++m) {
                    const std::size_t k = next() % filed.size();
                    const Vec3 p = filed[k];
                    switch (kind) {
                    case 0: move(k, filed[next() % filed.size()]); break;
                    case 1: move(k, {p.x + 1e-9, p.y - 1e-9, p.z}); break;
                    case 2: move(k, {p.x + (m % 2 ? 0.04 : -0.04), p.y, p.z}); break;
                    case 3: move(k, m == 0 ? Vec3{11.0, p.y, p.z} : filed[next() % filed.size()]); break;
                    default: move(k, m == 0 ? Vec3{p.x, inf, p.z} : Vec3{p.x, p.y, p.z + 1e-9}); break;
                    }
                }
                for (const bool in_place : {true, false}) {
                    BoundaryPointGrid moved(cell, filed.size());
                    if (in_place) {
                        for (const Vec3& p : grid.points()) moved.add(p);
                        ASSERT_TRUE(moved.refile(moves));
                    } else {
                        for (const Vec3& p : filed) moved.add(p);
                    }
                    same_lists(AxisSortedPoints(moved, before, changed), AxisSortedPoints(moved));
                }
            }
        }
    }
}

// The sort by x, y, z orders by keys of x and then each run of one x: it must
// give the order of the plain comparison, with the two zeros as one x (their
// points compared by y and z) and runs of one x both long and single.
TEST(SortPointsByXYZ, GivesThePlainComparisonOrder)
{
    Draws draws{51};
    const auto next = [&] { return draws.next(); };
    for (const std::size_t count : {0u, 1u, 7u, 5000u}) {
        std::vector<Vec3> points;
        for (std::size_t k = 0; k < count; ++k) {
            const bool crowded = next() % 2 == 0;
            const double x = crowded ? static_cast<double>(next() % 5) - 2.0 : static_cast<double>(next()) * 1e-9 - 4e3;
            points.push_back({x == 0.0 && next() % 2 ? -0.0 : x, static_cast<double>(next() % 50) - 25.0,
                              static_cast<double>(next() % 7) * (next() % 2 ? -1.0 : 1.0)});
        }
        std::vector<Vec3> expected = points;
        std::sort(expected.begin(), expected.end(), before);
        sort_points_by_x_y_z(points);
        ASSERT_EQ(points.size(), expected.size());
        // Points equal under < may come in either order: none but the zeros are.
        for (std::size_t k = 0; k < points.size(); ++k) {
            ASSERT_FALSE(before(points[k], expected[k]) || before(expected[k], points[k])) << count << " at " << k;
        }
        std::vector<Vec3> got = points;
        const auto bits = [](Vec3 p) {
            std::uint64_t w[3];
            std::memcpy(w, &p, sizeof w);
            return std::make_tuple(w[0], w[1], w[2]);
        };
        std::sort(got.begin(), got.end(), [&](Vec3 p, Vec3 q) { return bits(p) < bits(q); });
        std::sort(expected.begin(), expected.end(), [&](Vec3 p, Vec3 q) { return bits(p) < bits(q); });
        // The same points, bit for bit.
        if (count > 0) {
            EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(Vec3)), 0) << count;
        }
    }
}

// The near points the columns find are those a comparison of every pair
// finds: pairs just within and just beyond the distance along each axis and
// across, on a column's border, on a plane across the second axis (one
// coordinate for a whole column), the two zeros (no distance apart, other
// bits) and copies (the same bits: not near), among points that are not
// finite. Too few points for columns, a distance too small or not finite,
// and a cluster too dense for the comparisons give none.
TEST(AxisSortedPoints, NearKeysAreThoseOfEveryPairWithinTheDistance)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double d = 1e-7;
    Draws draws{1234};
    const auto unit = [&] { return draws.unit(); };
    const auto brute = [&](const std::vector<Vec3>& filed) {
        std::vector<PointKey> near;
        for (const Vec3& p : filed) {
            if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) continue;
            for (const Vec3& q : filed) {
                if (point_key(p) != point_key(q) && distance(p, q) <= d) {
                    near.push_back(point_key(p));
                    break;
                }
            }
        }
        std::sort(near.begin(), near.end());
        near.erase(std::unique(near.begin(), near.end()), near.end());
        return near;
    };
    struct Case {
        const char* name;
        bool plane;      // every point at z = 0.5 (the second axis: y spreads less than z elsewhere)
        bool pairs;      // near and not quite near pairs planted
    };
    for (const Case& c : {Case{"scattered with pairs", false, true}, Case{"on a plane with pairs", true, true},
                          Case{"scattered, none near", false, false}}) {
        SCOPED_TRACE(c.name);
        // Cells of 0.25 and x from 0 to 8: columns one unit wide, borders on
        // the integers.
        BoundaryPointGrid grid(0.25);
        std::vector<Vec3> filed{{0.0, 0.0, 0.0}, {8.0, 0.0, 0.0}};
        for (int k = 0; k < 600; ++k) {
            Vec3 p{8.0 * unit(), 0.5 * unit(), 0.7 * unit()};
            if (c.plane) p.z = 0.5;
            filed.push_back(p);
            if (k % 5 == 0) filed.push_back(p);  // a copy
            if (!c.pairs || k % 4 != 0) continue;
            const double reach = k % 8 == 0 ? 1.0 - 1e-9 : 1.0 + 1e-9;
            const Vec3 steps[] = {{d, 0, 0}, {0, d, 0}, {0, 0, c.plane ? 0.0 : d}, {0.6 * d, 0.8 * d, 0}};
            filed.push_back(p + steps[(k / 4) % 4] * reach);
        }
        if (c.pairs) {
            for (const double x : {1.0, 3.0, 5.0}) {
                filed.push_back({x - 0.4 * d, 0.25, 0.5});
                filed.push_back({x + 0.4 * d, 0.25, 0.5});
            }
            filed.push_back({2.5, 0.0, 0.5});
            filed.push_back({2.5, -0.0, 0.5});
        }
        filed.push_back({nan, 0.1, 0.1});
        filed.push_back({inf, 0.1, 0.1});
        for (const Vec3& p : filed) grid.add(p);
        const AxisSortedPoints sorted(grid);
        ASSERT_EQ(sorted.axis(), 0);
        ASSERT_EQ(sorted.second_axis(), c.plane ? 2 : 1 + (0.7 > 0.5));
        const std::optional<std::vector<PointKey>> near = sorted.keys_near_another(d);
        ASSERT_TRUE(near.has_value());
        const std::vector<PointKey> expected = brute(filed);
        EXPECT_EQ(*near, expected);
        EXPECT_EQ(expected.empty(), !c.pairs);

        EXPECT_FALSE(sorted.keys_near_another(nan).has_value());
        EXPECT_FALSE(sorted.keys_near_another(inf).has_value());
        EXPECT_FALSE(sorted.keys_near_another(AxisSortedPoints::kSmallestNearDistance / 2).has_value());
    }

    // Without columns, and in a cluster where every point is near every other.
    BoundaryPointGrid few(0.25);
    for (int k = 0; k < 100; ++k) few.add({unit(), unit(), unit()});
    EXPECT_FALSE(AxisSortedPoints(few).keys_near_another(d).has_value());
    BoundaryPointGrid dense(0.25);
    for (int k = 0; k < 2000; ++k) dense.add({8.0 * unit(), 1.0, 1.0});
    for (int k = 0; k < 2000; ++k) dense.add({4.0 + 0.1 * d * unit(), 1.0 + 0.1 * d * unit(), 1.0 + 0.1 * d * unit()});
    EXPECT_FALSE(AxisSortedPoints(dense).keys_near_another(d).has_value());
}

// Whether a segment's box holds a point besides its ends is a question about
// a set: the column walk must answer as a scan of every filing does, for
// grids without columns, with columns filled lazily and with the list, on
// segments between filed points, across many columns, with both ends one
// point, an end not filed, an end with the other zero, an end or a growth
// that is NaN or infinite, points just on and just off the box's faces on
// each axis, and the ends given either way round.
TEST(AxisSortedPoints, BoxesHoldingOthersAreThoseAPlainScanFinds)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Draws draws{31337};
    const auto unit = [&] { return draws.unit(); };
    const auto plain = [](const std::vector<Vec3>& filed, Vec3 a, Vec3 b, double grow) {
        const std::pair<Vec3, Vec3> box = segment_box(a, b, grow);
        const Vec3 lo = box.first;
        const Vec3 hi = box.second;
        return std::any_of(filed.begin(), filed.end(), [&](Vec3 p) {
            return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && p.x >= lo.x && p.x <= hi.x &&
                   p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z && !same_bits(p, a) && !same_bits(p, b);
        });
    };
    struct Case {
        std::size_t count;
        bool fill_first;  // columns sorted before the boxes are asked about
    };
    for (const Case& c : {Case{100, false}, Case{300, false}, Case{300, true}, Case{5000, false}}) {
        SCOPED_TRACE(testing::Message() << c.count << (c.fill_first ? " filled first" : ""));
        const double grow = 0.01;
        std::vector<Vec3> filed;
        for (std::size_t k = 0; k < c.count; ++k) {
            Vec3 p{8.0 * unit(), unit(), 0.5 * unit()};
            if (k % 3 == 0) p.z = 0.25;  // a plane across the third axis
            if (k % 11 == 0 && !filed.empty()) p = filed[k / 2];
            filed.push_back(p);
        }
        // Points a growth off the faces of the box around the first two
        // points, on each axis, just within and just beyond.
        const Vec3 a0 = filed[0], b0 = filed[1];
        const auto [lo0, hi0] = segment_box(a0, b0, grow);
        for (int axis = 0; axis < 3; ++axis) {
            for (const bool high : {false, true}) {
                Vec3 p = (a0 + b0) * 0.5;
                double& x = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
                const double face = axis_coordinate(high ? hi0 : lo0, axis);
                x = std::nextafter(face, high ? inf : -inf);
                filed.push_back(p);
            }
        }
        filed.push_back({nan, 0.5, 0.25});
        filed.push_back({inf, 0.5, 0.25});
        filed.push_back({0.0, 0.5, 0.25});
        BoundaryPointGrid grid(0.05);
        for (const Vec3& p : filed) grid.add(p);
        const AxisSortedPoints sorted(grid);
        if (c.fill_first) sorted.for_each_near(-inf, inf, -inf, inf, [](Vec3) {});
        ASSERT_EQ(sorted.has_columns(), c.count >= 256);

        std::vector<std::pair<Vec3, Vec3>> ends{{a0, b0}, {b0, a0}};
        for (int k = 0; k < 400; ++k) {
            const Vec3 a = filed[static_cast<std::size_t>(unit() * static_cast<double>(c.count))];
            Vec3 b = filed[static_cast<std::size_t>(unit() * static_cast<double>(c.count))];
            // Mostly near a, as loop points are; sometimes across the grid.
            if (k % 5 != 0) b = a + (b - a) * (0.02 * unit());
            ends.emplace_back(a, b);
        }
        const Vec3 q = filed[5];
        for (const std::pair<Vec3, Vec3>& e :
             {std::pair{q, q}, std::pair{q, q + Vec3{0.3, 0.0, 0.0}}, std::pair{Vec3{0.0, 0.5, 0.25}, Vec3{-0.0, 0.5, 0.25}},
              std::pair{Vec3{-0.0, 0.5, 0.25}, Vec3{0.01, 0.5, 0.25}}, std::pair{Vec3{nan, 0.5, 0.25}, q},
              std::pair{Vec3{inf, 0.5, 0.25}, q}, std::pair{Vec3{-1.0, -1.0, -1.0}, Vec3{9.0, 2.0, 1.0}},
              std::pair{Vec3{20.0, 0.5, 0.25}, Vec3{20.5, 0.5, 0.25}}})
            ends.push_back(e);
        for (const double g : {grow, 0.0, nan, inf}) {
            SCOPED_TRACE(g);
            std::vector<std::uint8_t> holds(ends.size(), 7);
            sorted.mark_boxes_holding_others(ends, g, holds);
            std::size_t held = 0;
            for (std::size_t k = 0; k < ends.size(); ++k) {
                const auto [a, b] = ends[k];
                ASSERT_EQ(holds[k], plain(filed, a, b, g) ? 1 : 0) << k << ": " << a.x << " " << a.y << " " << a.z
                                                                  << " to " << b.x << " " << b.y << " " << b.z;
                held += holds[k];
            }
            // Both answers occur, but for a growth that makes every box empty.
            if (g == grow || g == 0.0) {
                EXPECT_GT(held, 0u);
                EXPECT_LT(held, ends.size());
            }
            if (g == inf) {
                EXPECT_GT(held, ends.size() / 2);
            }
        }
        std::vector<std::uint8_t> wrong(ends.size() + 1);
        EXPECT_THROW(sorted.mark_boxes_holding_others(ends, grow, wrong), std::exception);
    }
}

// The column search halves long runs and reads short ones in turn: it must
// land where std::lower_bound does, on runs of every length around the switch
// between the two, with repeated coordinates, both zeros and bounds outside.
TEST(AxisSortedPoints, ColumnSearchFindsWhatLowerBoundFinds)
{
    std::uint64_t state = 7;
    const auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
    for (std::size_t count = 0; count <= 70; ++count) {
        for (int round = 0; round < 20; ++round) {
            std::vector<Vec3> column(count);
            for (Vec3& p : column) {
                const double y = static_cast<double>(next() % 9) - 4.0;
                p = {0.5, y == 0.0 && next() % 2 ? -0.0 : y, 0.25};
            }
            std::sort(column.begin(), column.end(), [](Vec3 p, Vec3 q) { return p.y < q.y; });
            const Vec3* begin = column.data();
            const Vec3* end = column.data() + column.size();
            const double y = next() % 3 == 0 ? -0.0 : static_cast<double>(next() % 13) * 0.75 - 4.5;
            const Vec3* expected =
                std::lower_bound(begin, end, y, [](Vec3 p, double x) { return p.y < x; });
            EXPECT_EQ(first_not_below<1>(begin, end, y) - begin, expected - begin) << count << " " << y;
        }
    }
}

}  // namespace
}  // namespace morvalden
