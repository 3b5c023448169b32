// Evaluation in the innermost loops must not touch the heap up to degree 15. A
// counting global operator new shows it; set to fail the work buffers of
// higher degrees, it also shows that an exhausted heap reaches the caller
// through every operation that evaluates, instead of ending the process.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>

#include "core/nurbs/closest_parameter.h"
#include "core/nurbs/cubic_bezier.h"
#include "core/nurbs/curve.h"
#include "core/nurbs/nurbs_curve.h"
#include "core/nurbs/nurbs_surface.h"
#include "core/nurbs/surface.h"
#include "core/nurbs/surface_derivatives.h"
#include "core/nurbs/surface_inversion.h"
#include "support/nothrow_new_forwarding.h"

namespace {
// Per thread, so allocations on other threads do not disturb a measurement. The count is never
// reset; callers compare two readings.
thread_local long allocations = 0;
// Allocations of this many bytes fail (0: none do).
thread_local std::size_t failing_size = 0;
}

// Replaces the global operator for the whole test program. The request is counted before it can
// fail, so refused allocations count too.
void* operator new(std::size_t size)
{
    ++allocations;
    if (size == failing_size) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Does its own counting instead of calling the single-object form, which would count each array
// twice.
void* operator new[](std::size_t size)
{
    ++allocations;
    if (size == failing_size) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Every form of delete has to end in free, because both forms of new above take their memory from
// malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace morvalden {
namespace {

// Gives degree + 1 zeros, evenly spaced inner knots and degree + 1 ones, count + degree + 1 in
// all. Degree 3 with 7 points has 4 spans: four zeros, 0.25, 0.5, 0.75, four ones. The count must
// exceed the degree, as the unsigned subtraction would wrap for a smaller one.
std::vector<double> clamped_uniform_knots(std::uint64_t degree, std::uint64_t count)
{
    std::vector<double> knots;
    const std::uint64_t spans = count - degree;
    for (std::uint64_t i = 0; i <= degree; ++i) knots.push_back(0.0);
    for (std::uint64_t i = 1; i < spans; ++i) knots.push_back(static_cast<double>(i) / static_cast<double>(spans));
    for (std::uint64_t i = 0; i <= degree; ++i) knots.push_back(1.0);
    return knots;
}

// The weights cycle through 1.0, 1.1 and 1.2, so the curve is truly rational and evaluation cannot
// get by without them. Four more points than the degree give four spans.
NurbsCurve wavy_curve(std::uint64_t degree)
{
    const std::uint64_t count = degree + 4;
    std::vector<Vec3> points;
    std::vector<double> weights;
    for (std::uint64_t i = 0; i < count; ++i) {
        points.push_back({static_cast<double>(i), static_cast<double>(i % 2), 1e6});
        weights.push_back(1.0 + 0.1 * static_cast<double>(i % 3));
    }
    return nurbs_curve_new(degree, points, weights, clamped_uniform_knots(degree, count));
}

// Points are listed with j running fastest, and both directions share one degree, count and knot
// list, giving three spans each way.
NurbsSurface wavy_surface(std::uint64_t degree)
{
    const std::uint64_t count = degree + 3;
    std::vector<Vec3> points;
    for (std::uint64_t i = 0; i < count; ++i) {
        for (std::uint64_t j = 0; j < count; ++j) {
            points.push_back({static_cast<double>(i), static_cast<double>(j), static_cast<double>((i + j) % 2)});
        }
    }
    const auto knots = clamped_uniform_knots(degree, count);
    return nurbs_surface_new(degree, degree, count, count, points, std::nullopt, knots, knots);
}

// Heap allocations made by f on this thread; the result is consumed so the call stays.
template <class F>
long allocations_during(F&& f)
{
    const long before = allocations;
    const Vec3 p = f();
    // Read before the expectation below, so nothing the test framework allocates is counted.
    const long made = allocations - before;
    EXPECT_FALSE(p.x == 12345.678);
    return made;
}

TEST(Allocation, NurbsEvaluationUpToDegreeFifteenIsHeapFree)
{
    // Curve and surface are built outside the measured lambdas, since their vectors do allocate.
    for (std::uint64_t degree = 1; degree <= 15; ++degree) {
        const NurbsCurve c = wavy_curve(degree);
        const NurbsSurface s = wavy_surface(degree);
        EXPECT_EQ(allocations_during([&] { return evaluate_nurbs_curve(c, 0.37); }), 0) << degree;
        EXPECT_EQ(allocations_during([&] { return evaluate_nurbs_curve_relative(c, {1, 2, 3}, 0.37); }), 0) << degree;
        EXPECT_EQ(allocations_during([&] { return evaluate_nurbs_surface(s, 0.37, 0.61); }), 0) << degree;
    }
    // The counter sees the heap buffer that degree 16 needs.
    const NurbsCurve c16 = wavy_curve(16);
    // Guards the zeros above: if the replaced operator new were not in use, they would all pass
    // without proving anything.
    EXPECT_GT(allocations_during([&] { return evaluate_nurbs_curve(c16, 0.37); }), 0);
}

// Whether f ends in std::bad_alloc while the work buffers of degree 16
// evaluation (17 homogeneous points) cannot be had. A noexcept function on the
// way would end the process here instead.
template <class F>
bool reports_exhausted_heap(F&& f)
{
    // 17 points of 4 doubles, 544 bytes with 8-byte doubles. Only requests of exactly this size
    // are refused, so a work buffer of another size would slip through and make the function
    // return false.
    failing_size = 17 * 4 * sizeof(double);
    try {
        f();
    } catch (const std::bad_alloc&) {
        // Cleared before returning, so that later allocations of this size, the test framework's
        // included, succeed again.
        failing_size = 0;
        return true;
    }
    failing_size = 0;
    return false;
}

TEST(Allocation, HighDegreeEvaluationReportsAnExhaustedHeap)
{
    const NurbsCurve c16 = wavy_curve(16);
    // Everything is built here, while allocations still succeed, so a failure inside a case can
    // come only from evaluating. The revolution, extrusion and sum all wrap the degree 16 curve
    // and so reach its work buffer.
    const Curve curve16{c16};
    const Surface s16{wavy_surface(16)};
    const Surface turned{Surface::Revolution{curve16, {0, 0, 0}, {0, 0, 1}, {0, 1}, {0, 1}, {0, 6}, false}};
    const Surface swept{Surface::Extrusion{curve16, {0, 0, 1}}};
    const Surface sum{Surface::Sum{curve16, curve16, {0, 0, 0}}};
    struct Case {
        const char* name;
        // A std::function lets calls with different result types share one table; each lambda
        // drops its result.
        std::function<void()> call;
    };
    const Case cases[] = {
        {"curve point", [&] { (void)evaluate_nurbs_curve(c16, 0.37); }},
        {"relative curve point", [&] { (void)evaluate_nurbs_curve_relative(c16, {1, 2, 3}, 0.37); }},
        {"curve variant point", [&] { (void)evaluate_curve_point(curve16, 0.37); }},
        {"chord", [&] { (void)curve_chord(curve16, 0.1, 0.8); }},
        {"closest parameter", [&] { (void)nurbs_curve_closest_parameter(c16, {1, 2, 3}); }},
        {"surface point", [&] { (void)evaluate_surface_point(s16, 0.37, 0.61); }},
        {"derivatives", [&] { (void)nurbs_surface_derivatives(*s16.as<Surface::Nurbs>(), 0.37, 0.61); }},
        {"revolution point", [&] { (void)evaluate_surface_point(turned, 0.37, 0.61); }},
        {"extrusion point", [&] { (void)evaluate_surface_point(swept, 0.37, 0.61); }},
        {"sum point", [&] { (void)evaluate_surface_point(sum, 0.37, 0.61); }},
        {"inversion", [&] { (void)surface_parameters_of_point_forward(s16, {1, 2, 0.5}); }},
    };
    for (const Case& c : cases) EXPECT_TRUE(reports_exhausted_heap(c.call)) << c.name;
}

TEST(Allocation, CurvePointAndChordAreHeapFree)
{
    Frame frame;
    frame.origin = {1, 2, 3};
    std::vector<Curve> curves;
    curves.push_back(Curve{Curve::Line{{0, 0, 0}, {2, 0, 0}}});
    curves.push_back(Curve{Curve::Circle{2.0, 0.0, 3.0, frame}});
    curves.push_back(Curve{Curve::Ellipse{2.0, 1.0, 0.0, 3.0, frame}});
    curves.push_back(Curve{wavy_curve(3)});
    curves.push_back(Curve{wavy_curve(7)});
    curves.push_back(Curve{Curve::Sampled{{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {0.0, 0.5, 1.0}}});
    // Two nested trims with opposite flags: evaluation has to go through both to the inner curve,
    // and copying that curve on the way would show up as an allocation.
    curves.push_back(Curve{Curve::Trimmed{false, Curve{Curve::Trimmed{true, Curve{wavy_curve(5)}}}}});
    // The text is too long for the inline storage of common std::string implementations, so
    // copying it during evaluation would be counted.
    curves.push_back(Curve{Curve::Unsupported{"a curve kind this reader cannot convert"}});
    for (const Curve& c : curves) {
        EXPECT_EQ(allocations_during([&] { return evaluate_curve_point(c, 0.4); }), 0) << c.kind.index();
        // The kind's index labels a failure, as the curves in the list have no names.
        EXPECT_EQ(allocations_during([&] { return curve_chord(c, 0.1, 0.8); }), 0) << c.kind.index();
    }
}

TEST(Allocation, BezierEvaluationAndSubsegmentAreHeapFree)
{
    const CubicBezierSegment s{{0, 0, 0}, {1, 2, 0}, {2, 2, 0}, {3, 0, 0}, 1.0, 0.8, 0.8, 1.0};
    EXPECT_EQ(allocations_during([&] { return evaluate_cubic_bezier(s, 0.3); }), 0);
    // The measuring helper needs a Vec3, so one control point stands for the whole subsegment.
    EXPECT_EQ(allocations_during([&] { return cubic_bezier_subsegment(s, 0.2, 0.7).p1; }), 0);
}

}  // namespace
}  // namespace morvalden
