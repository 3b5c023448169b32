#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "brep_tessellation/face/mesh_finishing.h"
#include "core/error.h"
#include "uv_meshing/pole/poles.h"

namespace morvalden {
namespace {

using Indices = std::vector<std::uint32_t>;

// The unit square in z = 0 as two triangles, counter-clockwise seen from +z,
// with normals +z.
TriangleMesh square(Indices indices = {0, 1, 2, 0, 2, 3})
{
    TriangleMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.normals.assign(4, Vec3{0, 0, 1});
    m.indices = std::move(indices);
    return m;
}

TriangleMesh finished(TriangleMesh piece, std::uint8_t sense = 0)
{
    TriangleMesh combined;
    finish_and_append_piece(combined, std::move(piece), sense);
    return combined;
}

TEST(FinishAndAppendPiece, WindingFollowsNormalsAndSense)
{
    struct Case {
        const char* name;
        Indices indices;
        std::uint8_t sense;
        Indices want;
        double normal_z;
    };
    const Case cases[] = {
        {"agrees: unchanged", {0, 1, 2, 0, 2, 3}, 0, {0, 1, 2, 0, 2, 3}, 1},
        {"against the normals: all reversed", {0, 2, 1, 0, 3, 2}, 0, {0, 1, 2, 0, 2, 3}, 1},
        {"one triangle inconsistent: propagation, then vote", {0, 1, 2, 0, 3, 2}, 0, {0, 1, 2, 0, 2, 3}, 1},
        {"sense: normals negated, winding follows them", {0, 1, 2, 0, 2, 3}, 1, {0, 2, 1, 0, 3, 2}, -1},
    };
    for (const Case& c : cases) {
        const TriangleMesh m = finished(square(c.indices), c.sense);
        EXPECT_EQ(m.indices, c.want) << c.name;
        ASSERT_EQ(m.normals.size(), 4u) << c.name;
        for (const Vec3& n : m.normals) EXPECT_EQ(n, (Vec3{0, 0, c.normal_z})) << c.name;
    }
}

TEST(FinishAndAppendPiece, WeldsWithinARelativeToleranceAndAppendsShifted)
{
    // Two triangles with their own copies of the shared corners, one copy
    // off by 1e-7 of the size (welded) and none by 1e-5 (kept apart).
    TriangleMesh piece;
    piece.positions = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 0, 0}, {10, 10 + 1e-6, 0}, {0, 10, 0}};
    piece.normals.assign(6, Vec3{0, 0, 1});
    piece.indices = {0, 1, 2, 3, 4, 5};
    TriangleMesh combined = square();
    finish_and_append_piece(combined, piece, 0);
    ASSERT_EQ(combined.positions.size(), 4u + 4u);
    EXPECT_EQ(combined.indices, (Indices{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));

    piece.positions[4].y = 10 + 1e-3;
    const TriangleMesh apart = finished(piece);
    EXPECT_EQ(apart.positions.size(), 5u);
}

TEST(FinishAndAppendPiece, NonManifoldEdgesConnectNothing)
{
    // Triangles t0 (in z = 0) and t1 (in y = 0, below) both run 0 -> 1 and
    // each agrees with its own normals.
    TriangleMesh piece;
    const Vec3 tilted = Vec3{0, 1, 2} / std::sqrt(5.0);
    piece.positions = {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, 0, -1}, {0.5, 0, 1}};
    piece.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, tilted, tilted};
    piece.indices = {0, 1, 2, 0, 1, 3};
    // Sharing the edge, t1 is turned to match t0 and the part votes as one.
    EXPECT_EQ(finished(piece).indices, (Indices{0, 1, 2, 0, 3, 1}));
    // A third triangle on the edge: nothing propagates, each keeps its winding.
    piece.indices.insert(piece.indices.end(), {1, 0, 4});
    EXPECT_EQ(finished(piece).indices, (Indices{0, 1, 2, 0, 1, 3, 1, 0, 4}));
}

TEST(FinishAndAppendPiece, WithoutNormalsPropagationAlone)
{
    // Two triangles sharing edge 0-1 in the same direction end up opposite
    // along it; the first reached keeps its winding, even against +z.
    TriangleMesh piece = square({0, 2, 1, 1, 0, 3});
    piece.normals.clear();
    const TriangleMesh m = finished(piece);
    EXPECT_EQ(m.indices, (Indices{0, 2, 1, 1, 3, 0}));

    // Fewer than three indices: nothing to orient, still appended.
    TriangleMesh stub = square({});
    TriangleMesh combined;
    finish_and_append_piece(combined, stub, 0);
    EXPECT_EQ(combined.positions.size(), 4u);
    EXPECT_TRUE(combined.indices.empty());
}

TEST(OrientPieceTriangles, PropagatesAcrossAGridThroughTurnedTriangles)
{
    // A 4 x 4 grid of squares, each as two triangles, every third one wound
    // the wrong way: the walk turns them and goes on through them.
    constexpr std::uint32_t kSide = 5;
    TriangleMesh piece;
    for (std::uint32_t j = 0; j < kSide; ++j)
        for (std::uint32_t i = 0; i < kSide; ++i) piece.positions.push_back({double(i), double(j), 0});
    int count = 0;
    for (std::uint32_t j = 0; j + 1 < kSide; ++j) {
        for (std::uint32_t i = 0; i + 1 < kSide; ++i) {
            const std::uint32_t a = j * kSide + i, b = a + 1, c = a + kSide + 1, d = a + kSide;
            for (Indices t : {Indices{a, b, c}, Indices{a, c, d}}) {
                if (count++ % 3 == 1) std::swap(t[1], t[2]);
                piece.indices.insert(piece.indices.end(), t.begin(), t.end());
            }
        }
    }
    const Indices first(piece.indices.begin(), piece.indices.begin() + 3);
    orient_piece_triangles(piece);

    EXPECT_EQ(Indices(piece.indices.begin(), piece.indices.begin() + 3), first);  // no normals: the first keeps its winding
    // Every inner edge is run once each way, so every directed edge occurs once.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> directed;
    for (std::size_t k = 0; k < piece.indices.size(); k += 3)
        for (int e = 0; e < 3; ++e) directed.emplace_back(piece.indices[k + e], piece.indices[k + (e + 1) % 3]);
    std::sort(directed.begin(), directed.end());
    EXPECT_EQ(std::adjacent_find(directed.begin(), directed.end()), directed.end());
}

// Indices past the last whole triangle form no triangle: they neither pair
// with a triangle's side nor change what the walk does with the whole ones,
// and stay as they are. Tails of one and two indices that repeat a side of
// a triangle either way, with and without normals (a side read past the
// list's end is an ASan report).
TEST(OrientPieceTriangles, IndicesPastTheLastWholeTriangleAreLeftAlone)
{
    const std::vector<Indices> tails = {{0}, {2}, {0, 1}, {1, 0}, {2, 0}, {0, 2}};
    for (const bool with_normals : {false, true}) {
        for (const Indices& tail : tails) {
            // The second triangle wound against the first and the normals.
            TriangleMesh whole = square({0, 1, 2, 0, 3, 2});
            if (!with_normals) whole.normals.clear();
            TriangleMesh cut = whole;
            cut.indices.insert(cut.indices.end(), tail.begin(), tail.end());
            orient_piece_triangles(whole);
            orient_piece_triangles(cut);
            const Indices triangles(cut.indices.begin(), cut.indices.begin() + 6);
            EXPECT_EQ(triangles, whole.indices) << "tail of " << tail.size() << " normals " << with_normals;
            EXPECT_EQ(Indices(cut.indices.begin() + 6, cut.indices.end()), tail);
        }
    }
}

TEST(OrientPieceTriangles, TurnsTheTrianglesOfAWideFan)
{
    // Twelve triangles around vertex 0, every other one wound the wrong way:
    // the centre has more edges than a vertex of a grid, and the walk must
    // still pair each of its spokes with the other side along it.
    constexpr std::uint32_t kRim = 12;
    TriangleMesh piece;
    piece.positions.push_back({0, 0, 0});
    for (std::uint32_t k = 0; k < kRim; ++k) {
        const double a = 2.0 * 3.141592653589793 * k / kRim;
        piece.positions.push_back({std::cos(a), std::sin(a), 0});
    }
    for (std::uint32_t k = 0; k < kRim; ++k) {
        Indices t{0, 1 + k, 1 + (k + 1) % kRim};
        if (k % 2 == 1) std::swap(t[1], t[2]);
        piece.indices.insert(piece.indices.end(), t.begin(), t.end());
    }
    orient_piece_triangles(piece);
    EXPECT_EQ(Indices(piece.indices.begin(), piece.indices.begin() + 3), (Indices{0, 1, 2}));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> directed;
    for (std::size_t k = 0; k < piece.indices.size(); k += 3)
        for (int e = 0; e < 3; ++e) directed.emplace_back(piece.indices[k + e], piece.indices[k + (e + 1) % 3]);
    std::sort(directed.begin(), directed.end());
    EXPECT_EQ(std::adjacent_find(directed.begin(), directed.end()), directed.end());
}

TEST(OrientPieceTriangles, RandomGridPiecesEndWoundAlikeAndWithTheirNormals)
{
    // Random triangles of a grid (each square split either way, some left
    // out), from none to all wound the wrong way, with normals +z and
    // without. No edge borders more than two triangles, so once every part
    // is wound alike each directed edge occurs once; with normals every
    // triangle then faces +z. A single wrong triangle among many right ones
    // is the case a check that misses one side lets through.
    constexpr std::uint32_t kSide = 7;
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    const auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const std::uint32_t wrong_in_100 = std::array<std::uint32_t, 5>{0, 1, 20, 50, 100}[round % 5];
        const bool with_normals = round % 8 < 4;
        TriangleMesh piece;
        for (std::uint32_t j = 0; j < kSide; ++j)
            for (std::uint32_t i = 0; i < kSide; ++i) piece.positions.push_back({double(i), double(j), 0});
        if (with_normals) piece.normals.assign(piece.positions.size(), Vec3{0, 0, 1});
        for (std::uint32_t j = 0; j + 1 < kSide; ++j) {
            for (std::uint32_t i = 0; i + 1 < kSide; ++i) {
                const std::uint32_t a = j * kSide + i, b = a + 1, c = a + kSide + 1, d = a + kSide;
                const bool split = next() % 2 == 0;
                for (Indices t : split ? std::array<Indices, 2>{Indices{a, b, c}, Indices{a, c, d}}
                                       : std::array<Indices, 2>{Indices{a, b, d}, Indices{b, c, d}}) {
                    if (next() % 100 < 15) continue;
                    if (next() % 100 < wrong_in_100) std::swap(t[1], t[2]);
                    piece.indices.insert(piece.indices.end(), t.begin(), t.end());
                }
            }
        }
        orient_piece_triangles(piece);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> directed;
        for (std::size_t k = 0; k < piece.indices.size(); k += 3) {
            for (int e = 0; e < 3; ++e) directed.emplace_back(piece.indices[k + e], piece.indices[k + (e + 1) % 3]);
            if (with_normals) {
                const Vec3 p = piece.positions[piece.indices[k]];
                const Vec3 q = piece.positions[piece.indices[k + 1]];
                const Vec3 r = piece.positions[piece.indices[k + 2]];
                ASSERT_GT(cross(q - p, r - p).z, 0.0) << "triangle " << k / 3;
            }
        }
        std::sort(directed.begin(), directed.end());
        EXPECT_EQ(std::adjacent_find(directed.begin(), directed.end()), directed.end());
    }
}

// Pieces that the quick check over the directed sides must hand to the full
// pairing, or must rightly pass: grid triangles, some wound the wrong way,
// with triangles repeated either way round, third triangles on an edge,
// triangles with a repeated corner and lone triangles, normals +z, tilted or
// none. A decoy of one triangle four times, on vertices of its own, runs
// each of its sides four times from each of its corners, which sends the
// piece through the full pairing; it touches no other triangle, and the
// pairing walks the piece's triangles first, so the piece's triangles must
// come out as they do without it. Small pieces are where one side run twice
// may be all a quick check has to find. The baseline build of the quick
// check turns the same triangles as the one the processor takes.
TEST(OrientPieceTriangles, QuickCheckAgreesWithTheFullPairing)
{
    std::mt19937_64 random(62);
    const auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random); };
    const auto unit = [&] { return std::uniform_real_distribution<double>(0.0, 1.0)(random); };
    int quick = 0;
    int turned = 0;
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        const int normals = round % 3;  // none, +z, tilted
        const std::uint32_t kSide = 2 + below(4);
        TriangleMesh piece;
        const auto vertex = [&](Vec3 p) {
            piece.positions.push_back(p);
            if (normals == 1) piece.normals.push_back({0, 0, 1});
            if (normals == 2) {
                const double tilt = 2.0 * unit(), turn = 6.283185307179586 * unit();
                piece.normals.push_back({std::sin(tilt) * std::cos(turn), std::sin(tilt) * std::sin(turn), std::cos(tilt)});
            }
            return static_cast<std::uint32_t>(piece.positions.size() - 1);
        };
        for (std::uint32_t j = 0; j < kSide; ++j)
            for (std::uint32_t i = 0; i < kSide; ++i) vertex({double(i), double(j), 0.01 * unit()});
        const std::uint32_t wrong_in_100 = std::array<std::uint32_t, 4>{0, 0, 5, 40}[round % 4];
        for (std::uint32_t j = 0; j + 1 < kSide; ++j) {
            for (std::uint32_t i = 0; i + 1 < kSide; ++i) {
                const std::uint32_t a = j * kSide + i, b = a + 1, c = a + kSide + 1, d = a + kSide;
                for (Indices t : below(2) == 0 ? std::array<Indices, 2>{Indices{a, b, c}, Indices{a, c, d}}
                                               : std::array<Indices, 2>{Indices{a, b, d}, Indices{b, c, d}}) {
                    if (below(100) < 10) continue;
                    if (below(100) < wrong_in_100) std::swap(t[1], t[2]);
                    piece.indices.insert(piece.indices.end(), t.begin(), t.end());
                }
            }
        }
        // Each kind of odd triangle in a quarter of the rounds, a few at a time.
        const std::uint32_t grid_corners = static_cast<std::uint32_t>(piece.indices.size());
        for (int k = 0; k < 4; ++k) {
            if (below(4) != 0 || grid_corners == 0) continue;
            for (std::uint32_t n = 1 + below(2); n > 0; --n) {
                const std::uint32_t at = 3 * below(grid_corners / 3);
                Indices t(piece.indices.begin() + at, piece.indices.begin() + at + 3);
                if (k == 0 && below(2) == 0) std::swap(t[1], t[2]);  // repeated, either way round
                if (k == 1) t[2] = below(kSide * kSide);              // a third on an edge, or a turned copy
                if (k == 2) t[below(3)] = t[below(3)];                // a repeated corner
                if (k == 3) t = {vertex({9, 0, 0}), vertex({10, 0, 0}), vertex({9, 1, 0})};
                piece.indices.insert(piece.indices.begin() + 3 * below(static_cast<std::uint32_t>(piece.indices.size()) / 3 + 1),
                                     t.begin(), t.end());
            }
        }
        // Every fifth piece with normals faces against them as a whole: only the vote turns it.
        if (normals != 0 && round % 5 == 4) {
            for (Vec3& n : piece.normals) n = -n;
        }
        TriangleMesh decoyed = piece;
        const std::uint32_t first = static_cast<std::uint32_t>(decoyed.positions.size());
        for (const Vec3 p : {Vec3{20, 20, 0}, Vec3{21, 20, 0}, Vec3{20, 21, 0}}) {
            decoyed.positions.push_back(p);
            if (normals != 0) decoyed.normals.push_back({0, 0, 1});
        }
        for (int copy = 0; copy < 4; ++copy) decoyed.indices.insert(decoyed.indices.end(), {first, first + 1, first + 2});
        const TriangleMesh before = piece;
        TriangleMesh baseline = piece;
        orient_piece_triangles(piece);
        orient_piece_triangles(decoyed);
        // The walk built for the processor answers as the baseline build does.
        orient_piece_triangles(baseline, KernelBuild::Baseline);
        ASSERT_EQ(piece.indices, baseline.indices);
        decoyed.indices.resize(piece.indices.size());
        ASSERT_EQ(piece.indices, decoyed.indices);
        quick += piece.indices == before.indices;
        turned += piece.indices != before.indices;
    }
    EXPECT_GT(quick, 200);
    EXPECT_GT(turned, 200);
}

// Grid pieces that weld nothing, with unit normals tilted from +z by up to
// a spread that runs from a few degrees to far past the fan test's bound,
// some triangles wound the wrong way: finishing, which takes the fan test's
// pairs on its walk over the triangles for the orientation, leaves the mesh
// the orientation and the fan pass leave when each walks on its own.
TEST(FinishAndAppendPiece, GivesTheMeshOfOrientationThenFansWhenNothingWelds)
{
    constexpr std::uint32_t kSide = 6;
    std::uint64_t state = 0x2545f4914f6cdd1dULL;
    const auto unit = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1p-53;
    };
    int fanned = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const double spread = std::array<double, 4>{0.05, 0.4, 0.9, 1.6}[round % 4];
        TriangleMesh piece;
        for (std::uint32_t j = 0; j < kSide; ++j) {
            for (std::uint32_t i = 0; i < kSide; ++i) {
                piece.positions.push_back({double(i), double(j), 0});
                const double tilt = spread * unit(), turn = 6.283185307179586 * unit();
                piece.normals.push_back({std::sin(tilt) * std::cos(turn), std::sin(tilt) * std::sin(turn), std::cos(tilt)});
            }
        }
        for (std::uint32_t j = 0; j + 1 < kSide; ++j) {
            for (std::uint32_t i = 0; i + 1 < kSide; ++i) {
                const std::uint32_t a = j * kSide + i, b = a + 1, c = a + kSide + 1, d = a + kSide;
                for (Indices t : {Indices{a, b, c}, Indices{a, c, d}}) {
                    if (round % 3 == 1 && unit() < 0.05) std::swap(t[1], t[2]);
                    piece.indices.insert(piece.indices.end(), t.begin(), t.end());
                }
            }
        }
        TriangleMesh want = piece;
        orient_piece_triangles(want);
        fanned += check_pole_fan_normals(want) > 0;
        ASSERT_EQ(finished(piece), want);
    }
    EXPECT_GT(fanned, 50);
}

// Pieces of separate parts, lone triangles and open fans of three or four
// around a centre, so that a part may lie in either lane of any pair of
// triangles and a wide pair of normals may lie in one triangle alone: some
// parts wound the wrong way, some lone triangles flat, unit normals spread
// from a few degrees to far past the fan test's bound. Orientation leaves
// each lone triangle facing its normals, and finishing leaves the mesh that
// orientation and the fan pass leave on their own.
TEST(FinishAndAppendPiece, SeparatePartsFaceTheirNormalsAndFanAlike)
{
    std::uint64_t state = 0x5851f42d4c957f2dULL;
    const auto unit = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1p-53;
    };
    int turned = 0;
    int fanned = 0;
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE(round);
        const double spread = std::array<double, 4>{0.05, 0.4, 0.9, 1.6}[round % 4];
        TriangleMesh piece;
        std::vector<bool> lone;
        const auto vertex = [&](Vec3 p) {
            const double tilt = spread * unit(), turn = 6.283185307179586 * unit();
            piece.positions.push_back(p);
            piece.normals.push_back({std::sin(tilt) * std::cos(turn), std::sin(tilt) * std::sin(turn), std::cos(tilt)});
            return static_cast<std::uint32_t>(piece.positions.size() - 1);
        };
        const auto add = [&](Indices t, bool wrong) {
            if (wrong) std::swap(t[1], t[2]);
            piece.indices.insert(piece.indices.end(), t.begin(), t.end());
        };
        const int parts = 1 + round % 7;
        for (int k = 0; k < parts; ++k) {
            const double x = 4.0 * k;
            const bool wrong = unit() < 0.4;
            if (unit() < 0.5) {
                const std::uint32_t a = vertex({x, 0, 0}), b = vertex({x + 1, unit(), 0});
                const std::uint32_t c = vertex(unit() < 0.1 ? Vec3{x + 2, 0, 0} : Vec3{x + unit(), 1, 0});
                add({a, b, c}, wrong);
                lone.push_back(true);
                continue;
            }
            const std::uint32_t centre = vertex({x + 1, 1, 0});
            const int fan = 3 + static_cast<int>(unit() * 2);
            std::uint32_t previous = vertex({x + 2, 1, 0});
            for (int i = 1; i <= fan; ++i) {
                const double angle = 1.2 * i;
                const std::uint32_t ring = vertex({x + 1 + std::cos(angle), 1 + std::sin(angle), 0});
                add({centre, previous, ring}, wrong);
                lone.push_back(false);
                previous = ring;
            }
        }
        TriangleMesh want = piece;
        orient_piece_triangles(want);
        for (std::size_t k = 0; k < want.indices.size(); k += 3) {
            turned += want.indices[k + 1] != piece.indices[k + 1];
            if (!lone[k / 3]) continue;
            const std::uint32_t a = want.indices[k], b = want.indices[k + 1], d = want.indices[k + 2];
            const Vec3 n = want.normals[a] + want.normals[b] + want.normals[d];
            EXPECT_FALSE(dot(n, cross(want.positions[b] - want.positions[a], want.positions[d] - want.positions[a])) < 0.0)
                << "triangle " << k / 3;
        }
        fanned += check_pole_fan_normals(want) > 0;
        ASSERT_EQ(finished(piece), want);
    }
    EXPECT_GT(turned, 1000);
    EXPECT_GT(fanned, 100);

    // The first wide pair in the piece lies in its second triangle alone,
    // the first of a fan whose centre it widens: finishing must fan it.
    TriangleMesh piece;
    piece.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 0}, {6, 5, 0}, {5.5, 6, 0}, {4.5, 6, 0}, {4, 5, 0}};
    const Vec3 up{0, 0, 1};
    piece.normals = {up, up, up, up, {0.6, -0.8, 0}, up, up, up};
    piece.indices = {0, 1, 2, 3, 4, 5, 3, 5, 6, 3, 6, 7};
    TriangleMesh want = piece;
    orient_piece_triangles(want);
    ASSERT_GT(check_pole_fan_normals(want), 0u);
    EXPECT_EQ(finished(piece), want);
}

TEST(FinishAndAppendPiece, BadIndexThrows)
{
    EXPECT_THROW(finished(square({0, 1, 9})), InternalError);
    // With no positions the weld looks at nothing: the orientation must check.
    TriangleMesh empty;
    empty.indices = {0, 1, 2, 2, 1, 0};
    EXPECT_THROW(finished(empty), InternalError);
}

}  // namespace
}  // namespace morvalden
