/*
 * Checks how STEP curve entities are read into curves, knot vectors and sampled segments, and
 * which reason a refused one gives. A typical test writes instances as STEP text, binds them with
 * bound_fixture, picks one by id with ref_of and passes it to a reader. The result holds either a
 * curve or a CurveReadError, which curve_of and reason_of unpack for comparison. Models are local
 * to their test, so the same ids can mean different entities from one test to the next. Later
 * tests go below single curves, to the knot lists, the walk along references and the segments of
 * composite curves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "step_fixture.h"
#include "step_geometry/step_curve.h"

namespace morvalden {
namespace {

using test::bound_fixture;
using test::ref_of;

constexpr double kPi = 3.141592653589793;

// Unpacks a result that should be a curve. ADD_FAILURE doesn't end the test, so on an error the
// reason is logged and the caller goes on with a default Curve; tests that look inside the curve
// therefore check the pointer from as<>() first.
Curve curve_of(const CurveReadResult<Curve>& r)
{
    if (const auto* e = std::get_if<CurveReadError>(&r)) {
        ADD_FAILURE() << "reason " << e->reason;
        return Curve{};
    }
    return std::get<Curve>(r);
}

// Unpacks a result that should be an error. A curve gives the text "(a curve)" instead of
// throwing, so an unexpected success shows up as a readable mismatch, and a test can also compare
// with that text to demand success.
std::string_view reason_of(const CurveReadResult<Curve>& r)
{
    const auto* e = std::get_if<CurveReadError>(&r);
    return e ? e->reason : std::string_view("(a curve)");
}

// The world frame as #4: origin #1, z axis #2, x axis #3. Data appended to it must leave ids 1 to
// 4 free.
constexpr std::string_view kPlacement =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n";

TEST(StepCurves, LinesAndConics)
{
    const StepModel model = bound_fixture(std::string(kPlacement) +
                                          "#10=CARTESIAN_POINT('',(1.,2.,3.));\n#11=DIRECTION('',(0.,3.,4.));\n"
                                          "#12=VECTOR('',#11,$);\n#13=LINE('',#10,#12);\n"
                                          "#14=DIRECTION('',(0.,0.,0.));\n#15=VECTOR('',#14,2.);\n#16=LINE('',#10,#15);\n"
                                          "#20=CIRCLE('',#4,5);\n#21=ELLIPSE('',#4,3.,$);\n#22=CIRCLE('',#99,5.);\n"
                                          "#23=LINE('',#10,$);\n#24=PCURVE('',#4,#4);\n#25=POLYLINE('',(#1,#10));\n");
    // The direction (0, 3, 4) has length 5 and is normalised to (0, 0.6, 0.8). The vector's
    // magnitude is $, which counts as 1, so the line ends at (1, 2 + 0.6, 3 + 0.8).
    EXPECT_EQ(curve_of(read_step_curve(ref_of(model, 13))), Curve(Curve::Line{{1, 2, 3}, {1, 2.6, 3.8}}));
    // A zero direction can't be normalised; +z stands in for it, and the magnitude 2 still
    // applies: z goes from 3 to 5.
    EXPECT_EQ(curve_of(read_step_curve(ref_of(model, 16))), Curve(Curve::Line{{1, 2, 3}, {1, 2, 5}}));
    // Origin, then the x, y and z axes. The file gives only z and x, so y has to come from those
    // two.
    const Frame world{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The radius is written as the integer 5 and must still read as a real. An untrimmed circle
    // spans the full turn.
    EXPECT_EQ(curve_of(read_step_curve(ref_of(model, 20))), Curve(Curve::Circle{5.0, 0.0, 2 * kPi, world}));
    EXPECT_EQ(reason_of(read_step_curve(ref_of(model, 21))), "ellipse axis 2");
    // #99 is not defined in the data, so the reference leads nowhere and the circle is refused for
    // its position.
    EXPECT_EQ(reason_of(read_step_curve(ref_of(model, 22))), "conic position");
    EXPECT_EQ(reason_of(read_step_curve(ref_of(model, 23))), "line vector");
    // An entity kind the reader doesn't handle is no error: it comes back as a curve that carries
    // the entity's name.
    EXPECT_EQ(curve_of(read_step_curve(ref_of(model, 24))), Curve(Curve::Unsupported{"PCURVE"}));
    EXPECT_EQ(curve_of(read_step_curve(ref_of(model, 25))), Curve(Curve::Unsupported{"POLYLINE"}));
}

TEST(StepCurves, TrimmedConicsTakeThePlaneAngleFactor)
{
    // Trims of conics are angles in the file's unit: a degree file's 0 .. 90
    // is a quarter circle, not 90 radians.
    const std::string data = std::string(test::kDegreeUnits) + std::string(kPlacement) +
                             "#20=CIRCLE('',#4,2.);\n"
                             "#21=TRIMMED_CURVE('',#20,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(90.)),.F.,.PARAMETER.);\n"
                             "#22=ELLIPSE('',#4,3.,1.);\n"
                             "#23=TRIMMED_CURVE('',#22,(#1,PARAMETER_VALUE(45.)),(PARAMETER_VALUE(180.)),.T.,.PARAMETER.);\n";
    const StepModel model = bound_fixture(data);
    const Curve c = curve_of(read_step_curve(ref_of(model, 21)));
    const auto* trimmed = c.as<Curve::Trimmed>();
    ASSERT_NE(trimmed, nullptr);
    // The sense is kept as a flag beside the curve. The inner circle's range stays in the order of
    // the trims, 0 to pi/2, and is not swapped for .F.
    EXPECT_FALSE(trimmed->same_sense);
    const auto* circle = trimmed->inner->as<Curve::Circle>();
    ASSERT_NE(circle, nullptr);
    EXPECT_NEAR(circle->range_start, 0.0, 1e-15);
    EXPECT_NEAR(circle->range_end, kPi / 2, 1e-12);
    const Curve e = curve_of(read_step_curve(ref_of(model, 23)));
    // The first trim of #23 lists a point before its parameter; the range must come from the
    // parameter, 45 degrees, or pi/4.
    const auto* ellipse = e.as<Curve::Trimmed>()->inner->as<Curve::Ellipse>();
    ASSERT_NE(ellipse, nullptr);
    EXPECT_NEAR(ellipse->range_start, kPi / 4, 1e-12);
    EXPECT_NEAR(ellipse->range_end, kPi, 1e-12);
}

TEST(StepCurves, SplineFormsAndKnotVectors)
{
    struct Case {
        std::string_view form;
        std::uint64_t degree, count;
        std::vector<double> knots;
    };
    // Each vector has count + degree + 1 knots. Uniform, degree 2 with 4 points: 7 knots in unit
    // steps from -2. Quasi-uniform, degree 2 with 5 points: 8 knots, the end ones repeated 3
    // times. Bezier, degree 3 with 4 points: 0 and 1, 4 times each. The surface form name gives
    // the same knots as the curve one.
    const Case cases[] = {
        {"UNIFORM_CURVE", 2, 4, {-2, -1, 0, 1, 2, 3, 4}},
        {"QUASI_UNIFORM_CURVE", 2, 5, {0, 0, 0, 1, 2, 3, 3, 3}},
        {"BEZIER_CURVE", 3, 4, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"UNIFORM_SURFACE", 2, 4, {-2, -1, 0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(form_knot_vector(c.form, c.degree, c.count), c.knots) << c.form;
    }
    // A cubic Bezier segment needs 4 control points, so 3 give no knot vector.
    EXPECT_EQ(form_knot_vector("BEZIER_CURVE", 3, 3), std::nullopt);
    // A degree of 2^63 must be turned down before a knot vector of that size is attempted.
    EXPECT_EQ(form_knot_vector("UNIFORM_CURVE", std::uint64_t{1} << 63, 4), std::nullopt);
    EXPECT_EQ(form_knot_vector("OTHER", 1, 4), std::nullopt);
}

// Writes n points as #100, #101 and so on, point i at (i, 0, 0). The spline tests refer to them by
// these ids.
std::string points(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += "#" + std::to_string(100 + i) + "=CARTESIAN_POINT('',(" + std::to_string(i) + ".,0.,0.));\n";
    return s;
}

// With 5 control points and degree 3 a spline needs 5 + 3 + 1 = 9 knots; the multiplicities (4, 1,
// 4) add up to that, while (4, 3) gives 7.
TEST(StepCurves, SplineCountsAreCheckedBeforeUse)
{
    const std::string cps5 = "(#100,#101,#102,#103,#104)";
    const StepModel model = bound_fixture(
        points(5) +
        "#1=B_SPLINE_CURVE_WITH_KNOTS('',3," + cps5 + ",.UNSPECIFIED.,.F.,.F.,(4,1,4),(0.,0.5,1.),.UNSPECIFIED.);\n"
        // 7 knots where 9 are needed: a simple instance is checked like a complex one.
        "#2=B_SPLINE_CURVE_WITH_KNOTS('',3," + cps5 + ",.UNSPECIFIED.,.F.,.F.,(4,3),(0.,1.),.UNSPECIFIED.);\n"
        // A negative degree must not wrap into a huge unsigned one.
        "#3=B_SPLINE_CURVE_WITH_KNOTS('',-1," + cps5 + ",.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);\n"
        "#4=(BOUNDED_CURVE()B_SPLINE_CURVE(3," + cps5 + ",.UNSPECIFIED.,.F.,.F.)"
        "B_SPLINE_CURVE_WITH_KNOTS((4,1,4),(0.,0.5,1.),.UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()"
        "RATIONAL_B_SPLINE_CURVE((1.,2.,1.,2.,1.))REPRESENTATION_ITEM(''));\n"
        "#5=(BOUNDED_CURVE()B_SPLINE_CURVE(3," + cps5 + ",.UNSPECIFIED.,.F.,.F.)"
        "B_SPLINE_CURVE_WITH_KNOTS((4,3),(0.,1.),.UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()"
        "RATIONAL_B_SPLINE_CURVE((1.,1.,1.,1.,1.))REPRESENTATION_ITEM(''));\n"
        // A huge multiplicity is refused before it becomes an allocation size.
        "#6=B_SPLINE_CURVE_WITH_KNOTS('',3," + cps5 + ",.UNSPECIFIED.,.F.,.F.,(4,4611686018427387904),(0.,1.),.UNSPECIFIED.);\n"
        "#7=B_SPLINE_CURVE_WITH_KNOTS('',3,(#100,#77),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);\n"
        "#8=QUASI_UNIFORM_CURVE('',2," + cps5 + ",.UNSPECIFIED.,.F.,.F.);\n"
        "#9=B_SPLINE_CURVE_WITH_KNOTS('',3," + cps5 + ",.UNSPECIFIED.,.F.,.F.,(-1,4,1,4),(0.,0.,0.5,1.),.UNSPECIFIED.);\n"
        "#10=BEZIER_CURVE('',4," + cps5 + ",.UNSPECIFIED.,.F.,.F.);\n"
        "#11=B_SPLINE_CURVE_WITH_KNOTS('',3.," + cps5 + ",.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);\n");
    const Curve ok = curve_of(read_step_curve(ref_of(model, 1)));
    ASSERT_NE(ok.as<Curve::Nurbs>(), nullptr);
    EXPECT_EQ(ok.as<Curve::Nurbs>()->knots, (std::vector<double>{0, 0, 0, 0, 0.5, 1, 1, 1, 1}));
    EXPECT_EQ(reason_of(read_step_curve(ref_of(model, 1))), "(a curve)");
    EXPECT_EQ(reason_of(read_step_curve(ref_of(model, 2))), "spline counts");
    EXPECT_EQ(reason_of(read_step_curve(ref_of(model, 3))), "spline degree");
    const Curve rational = curve_of(read_step_curve(ref_of(model, 4)));
    ASSERT_NE(rational.as<Curve::Nurbs>(), nullptr);
    EXPECT_EQ(rational.as<Curve::Nurbs>()->weights, (std::vector<double>{1, 2, 1, 2, 1}));
    // The rational complex instance has the same 7 knots as #2 but ends differently: it reads as
    // an unsupported curve, not as a "spline counts" error.
    EXPECT_EQ(curve_of(read_step_curve(ref_of(model, 5))), Curve(Curve::Unsupported{"complex curve"}));
    EXPECT_EQ(reason_of(read_step_curve(ref_of(model, 6))), "spline counts");
    // #77 is undefined. The knots don't fit two control points either (8 where 6 are needed), so
    // the reason also shows that control points are checked before counts.
    EXPECT_EQ(reason_of(read_step_curve(ref_of(model, 7))), "spline control point");
    const Curve quasi = curve_of(read_step_curve(ref_of(model, 8)));
    ASSERT_NE(quasi.as<Curve::Nurbs>(), nullptr);
    EXPECT_EQ(quasi.as<Curve::Nurbs>()->knots, (std::vector<double>{0, 0, 0, 1, 2, 3, 3, 3}));
    // The negative multiplicity counts as none.
    const Curve clamped = curve_of(read_step_curve(ref_of(model, 9)));
    ASSERT_NE(clamped.as<Curve::Nurbs>(), nullptr);
    EXPECT_EQ(clamped.as<Curve::Nurbs>()->knots, (std::vector<double>{0, 0, 0, 0, 0.5, 1, 1, 1, 1}));
    const Curve bezier = curve_of(read_step_curve(ref_of(model, 10)));
    ASSERT_NE(bezier.as<Curve::Nurbs>(), nullptr);
    // Degree 4 with 5 points: 5 + 4 + 1 = 10 knots.
    EXPECT_EQ(bezier.as<Curve::Nurbs>()->knots.size(), 10u);
    // The degree must be written as an integer: 3. is a real and is refused. The 8 knots are one
    // short as well, but the degree is checked first.
    EXPECT_EQ(reason_of(read_step_curve(ref_of(model, 11))), "spline degree");
}

// A list of `n` entries written by `entry(i)`.
std::string list_of(int n, std::string (*entry)(int))
{
    // The entry writer is a plain function pointer, so lambdas passed here can't capture anything.
    // With n = 0 the result is "()".
    std::string s = "(";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + entry(i);
    return s + ")";
}

// Knots and multiplicities keep what the list readers keep, in order, inline
// or past the inline room, as lists of their own on the heap did.
TEST(StepCurves, KnotListsKeepTheNumbersAndIntsOfTheirLists)
{
    struct Case {
        std::string knots, multiplicities;
    };
    const auto real = [](int i) { return std::to_string(i) + ".5"; };
    // Cycles through -1, 0, 1, 2, so long lists hold negative and zero multiplicities too.
    const auto count = [](int i) { return std::to_string(i % 4 - 1); };
    // Cycles through a string, an integer and $. Of 70 such entries only the 23 integers (i = 1,
    // 4, ... 67) count, so the kept numbers are far fewer than the list is long.
    const auto mixed = [](int i) { return i % 3 == 0 ? std::string("'x'") : i % 3 == 1 ? std::to_string(i) : std::string("$"); };
    const Case cases[] = {
        {"(0.,0.5,1.)", "(4,1,4)"},
        {"()", "()"},
        {"(0,'a',1.5,$,2,.T.)", "(2,1.5,-1,$,3,'b')"},
        {list_of(32, real), list_of(32, count)},
        {list_of(33, real), list_of(33, count)},
        {list_of(70, mixed), list_of(70, mixed)},
    };
    std::string data;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        // Only the two lists are read from these instances, never the whole spline, so the empty
        // control points and unmatched counts don't matter. Multiplicities come before knots in
        // the entity.
        data += "#" + std::to_string(k + 1) + "=B_SPLINE_CURVE_WITH_KNOTS('',1,(),.UNSPECIFIED.,.F.,.F.," +
                cases[k].multiplicities + "," + cases[k].knots + ",.UNSPECIFIED.);\n";
    }
    const StepModel model = bound_fixture(data);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const InstanceRef ref = ref_of(model, k + 1);
        const auto listed = [&](std::string_view name) { return list_values(model, attribute_by_name(ref, name)); };
        KnotLists lists(listed("knots"), listed("knot_multiplicities"));
        const std::vector<double> knots(lists.knots().begin(), lists.knots().end());
        EXPECT_EQ(knots, *read_number_list(ref, "knots")) << k;
        // The expected multiplicities, built the plain way: non-integers are dropped and a
        // negative becomes 0. The second case, (2,1.5,-1,$,3,'b'), gives 2, 0, 3. The 0 holds its
        // place, so later multiplicities stay paired with their knots.
        std::vector<std::uint64_t> ints;
        for (const StepValue& v : listed("knot_multiplicities"))
            if (v.is(StepValueTag::Int)) ints.push_back(v.int_value() < 0 ? 0 : static_cast<std::uint64_t>(v.int_value()));
        const std::vector<std::uint64_t> multiplicities(lists.multiplicities().begin(), lists.multiplicities().end());
        EXPECT_EQ(multiplicities, ints) << k;
    }
}

// A spline with more knots than the inline room reads them from the heap.
TEST(StepCurves, LongKnotListsExpandAsShortOnes)
{
    const auto knot = [](int i) { return std::to_string(i) + "."; };
    // Only the end knots are doubled: 38 + 2 * 2 = 42 knots, as 40 control points of degree 1
    // need.
    const auto multiplicity = [](int i) { return std::string(i == 0 || i == 39 ? "2" : "1"); };
    const auto control = [](int i) { return "#" + std::to_string(100 + i); };
    const StepModel model = bound_fixture(points(40) + "#1=B_SPLINE_CURVE_WITH_KNOTS('',1," + list_of(40, control) +
                                          ",.UNSPECIFIED.,.F.,.F.," + list_of(40, multiplicity) + "," +
                                          list_of(40, knot) + ",.UNSPECIFIED.);\n");
    const auto read = read_b_spline_curve(ref_of(model, 1));
    ASSERT_TRUE(std::holds_alternative<NurbsCurve>(read));
    // 0, then 0 to 39, then 39 again: 42 values with both ends doubled.
    std::vector<double> expected{0};
    for (int i = 0; i < 40; ++i) expected.push_back(i);
    expected.push_back(39);
    EXPECT_EQ(std::get<NurbsCurve>(read).knots, expected);
}

TEST(StepCurves, ReferenceCyclesEndTheWalk)
{
    const StepModel model = bound_fixture(std::string(kPlacement) +
                                          "#20=TRIMMED_CURVE('',#21,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.)),.T.,.PARAMETER.);\n"
                                          "#21=SURFACE_CURVE('',#20,(),.CURVE_3D.);\n"
                                          "#22=SURFACE_CURVE('',#22,(),.CURVE_3D.);\n"
                                          "#30=SURFACE_CURVE('',$,(),.CURVE_3D.);\n");
    // #20 and #21 refer to each other, and #22 to itself. Both loops must end in an error instead
    // of running on.
    EXPECT_EQ(reason_of(read_step_curve(ref_of(model, 20))), "curve cycle");
    EXPECT_EQ(reason_of(read_step_curve(ref_of(model, 22))), "curve cycle");
    EXPECT_EQ(find_trimmed_curve(ref_of(model, 22)), std::nullopt);
    // The search stops at the first trimmed curve, so from #21 it finds #20 before the loop
    // closes.
    EXPECT_EQ(find_trimmed_curve(ref_of(model, 21)), ref_of(model, 20));
    EXPECT_EQ(reason_of(read_step_curve(ref_of(model, 30))), "surface curve has no 3d curve");
}

TEST(StepCurves, LongChainsReadThroughOrEndInACycle)
{
    // The walk keeps the first links in a short list and moves to a set past
    // it: chains on either side of that change, and cycles that close back
    // into the list, must read as short ones do.
    for (const int links : {31, 32, 33, 40}) {
        // -1 ends the chain in the line #13. The others make the last link refer to the first, the
        // sixth, or itself.
        for (const int back_to : {-1, 0, 5, links - 1}) {
            std::string data = std::string(kPlacement) + "#10=CARTESIAN_POINT('',(1.,2.,3.));\n"
                               "#11=DIRECTION('',(0.,0.,1.));\n#12=VECTOR('',#11,1.);\n#13=LINE('',#10,#12);\n";
            for (int k = 0; k < links; ++k) {
                // With 32 links and back_to 5, #100 to #130 each refer to the next id, and the
                // last, #131, refers back to #105.
                const int next = k + 1 < links ? 100 + k + 1 : back_to < 0 ? 13 : 100 + back_to;
                data += "#" + std::to_string(100 + k) + "=SURFACE_CURVE('',#" + std::to_string(next) +
                        ",(),.CURVE_3D.);\n";
            }
            const StepModel model = bound_fixture(data);
            const CurveReadResult<Curve> read = read_step_curve(ref_of(model, 100));
            SCOPED_TRACE(std::to_string(links) + " links back to " + std::to_string(back_to));
            if (back_to < 0) {
                EXPECT_EQ(curve_of(read), Curve(Curve::Line{{1, 2, 3}, {1, 2, 4}}));
            } else {
                EXPECT_EQ(reason_of(read), "curve cycle");
            }
            // The chain holds no trimmed curve, so the search finds nothing whether it ends in the
            // line or in a cycle.
            EXPECT_EQ(find_trimmed_curve(ref_of(model, 100)), std::nullopt);
        }
    }
}

TEST(StepCurves, CompositeSegmentsInDegreesAndInTheirSense)
{
    const std::string data = std::string(test::kDegreeUnits) + std::string(kPlacement) +
                             "#20=CIRCLE('',#4,1.);\n"
                             "#21=TRIMMED_CURVE('',#20,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(90.)),.F.,.PARAMETER.);\n"
                             "#22=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#21);\n"
                             "#30=CARTESIAN_POINT('',(2.,0.,0.));\n#31=DIRECTION('',(1.,0.,0.));\n#32=VECTOR('',#31,3.);\n"
                             "#33=LINE('',#30,#32);\n#34=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.F.,#33);\n"
                             "#35=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#36);\n#36=PCURVE('',#4,#4);\n"
                             "#37=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#99);\n"
                             "#40=COMPOSITE_CURVE('',(#22,#34,#35,#37),.F.);\n";
    const StepModel model = bound_fixture(data);
    PlaneAngleFactor angle(model);
    const std::vector<CompositeSegment> segments = read_composite_segments(ref_of(model, 40), angle);
    // Four segments are listed and two are kept: the one on a PCURVE and the one on the undefined
    // #99 are dropped without failing the rest.
    ASSERT_EQ(segments.size(), 2u);
    // Sense .F.: sampled from trim_2 to trim_1, both in radians.
    const auto& arc = segments[0].polyline;
    // 17 points cut the quarter circle into 16 steps. The arc starts at 90 degrees, (0, 1), and
    // ends at 0 degrees, (1, 0); the segment's own .T. leaves that order alone.
    ASSERT_EQ(arc.size(), 17u);
    EXPECT_NEAR(arc.front().x, 0.0, 1e-12);
    EXPECT_NEAR(arc.front().y, 1.0, 1e-12);
    EXPECT_NEAR(arc.back().x, 1.0, 1e-12);
    EXPECT_NEAR(arc.back().y, 0.0, 1e-12);
    // The line runs from (2, 0, 0) to (5, 0, 0), and the segment's .F. reverses it. A straight
    // segment needs just its two ends.
    EXPECT_EQ(segments[1].polyline, (std::vector<Vec3>{{5, 0, 0}, {2, 0, 0}}));
}

}  // namespace
}  // namespace morvalden
