// Curve entities as polylines in model space and as points in a surface's
// parameter space, the rational B-spline curve, and the matrix chain that
// places every entity.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "iges_reader/iges_curves.h"
#include "iges_reader/iges_transform.h"
#include "support/iges_fixtures.h"

namespace morvalden {
namespace {

using test::IgesFixture;
using test::IgesFixtureEntity;

// A failed decode records its message as a test failure first; std::get then throws on the wrong
// alternative, so the test cannot go on without a file.
IgesFile read_ok(const IgesFixture& f)
{
    // The span only borrows the bytes, and data() and size() must come from one and the same
    // string, so the text is held in a local for the whole decode.
    const std::string text = f.text();
    auto decoded = decode_iges_text({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (auto* error = std::get_if<std::string>(&decoded)) ADD_FAILURE() << *error;
    return std::move(std::get<IgesFile>(decoded));
}

// The lookup is dereferenced directly, so de must be a number the fixture handed out. The
// reference is good only as long as file lives.
const IgesEntity& at(const IgesFile& file, std::uint64_t de) { return *iges_entity_by_de(file, de); }

std::vector<Vec3> polyline(const IgesFile& file, std::uint64_t de)
{
    return iges_curve_polyline(file, at(file, de), IgesConversionSettings{});
}

// Three rows of four values with the move in the last column: matrix(10, 0, 0) keeps directions as
// they are and shifts x by 10.
std::string matrix(double tx, double ty, double tz) { return "1.,0.,0.," + std::to_string(tx) + ",0.,1.,0.," + std::to_string(ty) + ",0.,0.,1.," + std::to_string(tz); }

// A 90 degree turn about z, then a move.
const std::string kTurn = "0.,-1.,0.,0.,1.,0.,0.,0.,0.,0.,1.,0.";

// matrix_de may name an entity that is added later, because it is just a number until the file is
// decoded; 0 means no matrix.
IgesFixtureEntity placed(std::uint32_t type, std::string parameters, std::uint64_t matrix_de)
{
    IgesFixtureEntity e;
    e.type = type;
    e.parameters = std::move(parameters);
    e.matrix = matrix_de;
    return e;
}

TEST(IgesTransforms, ChainsApplyTheEntitysOwnMatrixFirst)
{
    IgesFixture f;
    // An entity takes two directory lines, so numbers rise in twos: turn gets next_de() and the
    // matrix added after it gets that plus 2.
    const std::uint64_t move = f.next_de() + 2;
    const std::uint64_t turn = f.add(placed(124, kTurn, move));  // turn, then move
    f.add(124, matrix(10, 0, 0));
    const std::uint64_t self = f.next_de();
    f.add(placed(124, matrix(0, 0, 5), self));  // names itself
    IgesFixtureEntity missing_r = placed(124, ",,,1.,,,,2.,,,,3.", 0);
    const std::uint64_t sparse = f.add(missing_r);
    const std::uint64_t line = f.add(placed(110, "1.,0.,0.,2.,0.,0.", turn));
    const IgesFile file = read_ok(f);

    // The turn takes (1, 0, 0) to (0, 1, 0) and the move then gives (10, 1, 0). In the other order
    // the point would go to (11, 0, 0) and end at (0, 11, 0).
    EXPECT_EQ(polyline(file, line), (std::vector<Vec3>{{10, 1, 0}, {10, 2, 0}}));
    // The matrix that names itself is applied once: a second pass would give z = 10, and following
    // the pointer for ever would never return.
    EXPECT_EQ(apply_point(iges_entity_transform(file, self), {0, 0, 0}), (Vec3{0, 0, 5}));
    // Missing diagonal entries read as 1, the rest as 0.
    EXPECT_EQ(iges_entity_transform(file, sparse), (Transform{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}}));
    // No pointer, a number that no entity has, and an entity that is not a matrix all give the
    // identity.
    EXPECT_EQ(iges_entity_transform(file, std::nullopt), Transform{});
    EXPECT_EQ(iges_entity_transform(file, 999), Transform{});
    EXPECT_EQ(iges_entity_transform(file, line), Transform{});
}

TEST(IgesCurves, CircularArcs)
{
    IgesFixture f;
    // The values are z, centre, start and end. Equal start and end mean a full turn, not an arc of
    // no length.
    const std::uint64_t full = f.add(100, "2.,0.,0.,3.,0.,3.,0.");
    const std::uint64_t quarter = f.add(100, "0.,1.,1.,2.,1.,1.,2.");
    // The sweep is about 1e-9 radians. However short the arc, it keeps both its ends.
    const std::uint64_t tiny = f.add(100, "0.,0.,0.,1.,0.,1.,1e-9");
    // The start lies on the centre, so the radius is zero and there is nothing to draw.
    const std::uint64_t point = f.add(100, "0.,5.,5.,5.,5.,6.,6.");
    const IgesFile file = read_ok(f);

    const std::vector<Vec3> circle = polyline(file, full);
    ASSERT_GE(circle.size(), 17u);
    EXPECT_EQ(circle.front(), (Vec3{3, 0, 2}));
    EXPECT_NEAR(distance(circle.front(), circle.back()), 0.0, 1e-12);
    for (std::size_t i = 0; i + 1 < circle.size(); ++i) {
        // Every chord stays within the relative tolerance of the radius.
        const Vec3 mid = (circle[i] + circle[i + 1]) * 0.5;
        // The limit is 0.0045, half as much again as 0.001 of the radius. It is stricter than the
        // size check above: 16 even chords would sag by about 0.058, and it takes at least 58 to
        // pass.
        EXPECT_LE(3.0 - std::hypot(mid.x, mid.y), 1.5 * 3.0 * 0.001) << i;
        EXPECT_NEAR(std::hypot(circle[i].x, circle[i].y), 3.0, 1e-12);
        EXPECT_EQ(circle[i].z, 2.0);
    }
    const std::vector<Vec3> q = polyline(file, quarter);
    ASSERT_GE(q.size(), 2u);
    EXPECT_EQ(q.front(), (Vec3{2, 1, 0}));
    EXPECT_NEAR(distance(q.back(), {1, 2, 0}), 0.0, 1e-12);
    EXPECT_EQ(polyline(file, tiny).size(), 2u);
    EXPECT_TRUE(polyline(file, point).empty());
}

TEST(IgesCurves, RationalBSplines)
{
    // A cubic Bezier from (0, 0, 0) to (3, 0, 0) bulging in y.
    const std::string bezier = "3,3,0,0,1,0,0.,0.,0.,0.,1.,1.,1.,1.,1.,1.,1.,1.,0.,0.,0.,1.,1.,0.,2.,1.,0.,3.,0.,0.,0.,1.,0.,0.,1.";
    IgesFixture f;
    const std::uint64_t good = f.add(126, bezier);
    // substr(3) drops the leading "3,3", so only the way the first value is written changes. A
    // whole number written as a real is accepted; 3.5 in the next case is not.
    const std::uint64_t written_real = f.add(126, "3.0,3" + bezier.substr(3));
    const std::uint64_t fraction = f.add(126, "3.5,3" + bezier.substr(3));
    // The upper index 2 gives three control points, one fewer than a cubic needs.
    const std::uint64_t too_few_points = f.add(126, "2,3,0,0,1,0,0.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.,1.,1.,0.,2.,1.,0.");
    // The first 60 characters end after the x of the second control point.
    const std::uint64_t cut_short = f.add(126, bezier.substr(0, 60));
    // The third knot is a Hollerith text where a number is required.
    const std::uint64_t text_inside = f.add(126, "3,3,0,0,1,0,0.,0.,2Hxy,0.,1.,1.,1.,1.,1.,1.,1.,1.,0.,0.,0.,1.,1.,0.,2.,1.,0.,3.,0.,0.");
    const IgesFile file = read_ok(f);

    const std::optional<NurbsCurve> c = iges_bspline_curve(at(file, good));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->degree, 3u);
    EXPECT_EQ(c->control_points.size(), 4u);
    EXPECT_EQ(c->control_points[2], (Vec3{2, 1, 0}));
    EXPECT_EQ(iges_bspline_curve(at(file, written_real)), c);
    // A malformed curve gives neither a curve nor a partial polyline.
    for (std::uint64_t de : {fraction, too_few_points, cut_short, text_inside}) {
        EXPECT_FALSE(iges_bspline_curve(at(file, de))) << de;
        EXPECT_TRUE(polyline(file, de).empty()) << de;
    }
    const std::vector<Vec3> p = polyline(file, good);
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p.front(), (Vec3{0, 0, 0}));
    EXPECT_EQ(p.back(), (Vec3{3, 0, 0}));

    // In parameter space: 32 points, the last one short of the end.
    const std::vector<Vec2> uv = iges_parameter_curve_points(file, at(file, good), 16);
    ASSERT_EQ(uv.size(), 32u);
    EXPECT_EQ(uv.front(), (Vec2{0, 0}));
    EXPECT_LT(uv.back().x, 3.0);
}

TEST(IgesCurves, CompositesAndTheirCycles)
{
    IgesFixture f;
    const std::uint64_t a = f.add(110, "0.,0.,0.,1.,0.,0.");
    const std::uint64_t b = f.add(110, "1.,0.,0.,1.,1.,0.");
    const std::uint64_t two = f.add(102, "2," + std::to_string(a) + "," + std::to_string(b));
    // Names itself between two lines; and a pair that names each other.
    const std::uint64_t self = f.next_de();
    // Only the pointer back to the composite is dropped; the lines before and after it stay in
    // order.
    f.add(102, "3," + std::to_string(a) + "," + std::to_string(self) + "," + std::to_string(b));
    // Both numbers are worked out before either composite is added, since each has to name the
    // other.
    const std::uint64_t first = f.next_de(), second = first + 2;
    f.add(102, "2," + std::to_string(second) + "," + std::to_string(a));
    f.add(102, "2,-" + std::to_string(first) + "," + std::to_string(b));
    // A count larger than the pointers present, a zero and a missing pointer.
    const std::uint64_t long_count = f.add(102, "99," + std::to_string(a) + ",0,777");
    const IgesFile file = read_ok(f);

    // Constituents are joined end to end without merging, so the shared corner (1, 0, 0) appears
    // twice.
    const std::vector<Vec3> corner{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    EXPECT_EQ(polyline(file, two), corner);
    EXPECT_EQ(polyline(file, self), corner);
    // first -> second (second's own constituents: first is on the path, so only b) -> then a.
    EXPECT_EQ(polyline(file, first), (std::vector<Vec3>{{1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(polyline(file, long_count), (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(iges_parameter_curve_points(file, at(file, self), 16),
              (std::vector<Vec2>{{0, 0}, {1, 0}, {1, 0}, {1, 1}}));
}

// Composites that name a shared constituent twice at each of many levels
// would expand into 2^40 copies: the walk stops long before.
TEST(IgesCurves, SharedConstituentsDoNotExpandExponentially)
{
    IgesFixture f;
    std::uint64_t below = f.add(110, "0.,0.,0.,1.,0.,0.");
    for (int level = 0; level < 40; ++level) {
        const std::string p = std::to_string(below);
        // Each level names the one below twice, so the number of lines in a full expansion doubles
        // at every step.
        below = f.add(102, "2," + p + "," + p);
    }
    const IgesFile file = read_ok(f);
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<Vec3> points = polyline(file, below);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 10.0);
    // Reaching the limit must not throw away everything: more than one copy of the line has to
    // remain.
    EXPECT_GT(points.size(), 2u);
    EXPECT_LE(points.size(), std::size_t{1} << 22);
}

// Copious data once dropped z, so 3-D polylines came out flat.
TEST(IgesCurves, CopiousDataKeepsItsZ)
{
    IgesFixture f;
    IgesFixtureEntity triples;
    triples.type = 106;
    triples.form = 12;
    triples.parameters = "2,2,1.,2.,3.,4.,5.,6.";
    const std::uint64_t t = f.add(triples);
    IgesFixtureEntity pairs;
    pairs.type = 106;
    pairs.form = 11;
    // The leading 1 means pairs that share one z, here 7; the 3 is the number of points.
    pairs.parameters = "1,3,7.,1.,2.,3.,4.,5.,6.";
    const std::uint64_t p = f.add(pairs);
    IgesFixtureEntity sextuples;
    sextuples.type = 106;
    sextuples.form = 13;
    // A leading 3 means six values per point; the last three are a vector, which the polyline
    // leaves out.
    sextuples.parameters = "3,2,1.,2.,3.,0.,0.,1.,4.,5.,6.,0.,0.,1.";
    const std::uint64_t s = f.add(sextuples);
    IgesFixtureEntity holes;
    holes.type = 106;
    holes.form = 12;
    // The values group as (1, 2, 3), (none, 5, 6) and (7, 8, none). The point without x is
    // dropped, the missing z reads as 0, and the two points that the count promises beyond the
    // data are left out.
    holes.parameters = "2,5,1.,2.,3.,,5.,6.,7.,8.";  // a point without x, a count past the end
    const std::uint64_t h = f.add(holes);
    const IgesFile file = read_ok(f);

    EXPECT_EQ(polyline(file, t), (std::vector<Vec3>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(polyline(file, p), (std::vector<Vec3>{{1, 2, 7}, {3, 4, 7}, {5, 6, 7}}));
    EXPECT_EQ(polyline(file, s), (std::vector<Vec3>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(polyline(file, h), (std::vector<Vec3>{{1, 2, 3}, {7, 8, 0}}));
    EXPECT_EQ(iges_parameter_curve_points(file, at(file, t), 16), (std::vector<Vec2>{{1, 2}, {4, 5}}));
}

}  // namespace
}  // namespace morvalden
