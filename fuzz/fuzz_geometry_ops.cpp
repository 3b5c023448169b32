// Curves, surfaces and B-reps come from files: every operation on them must
// either work or throw InternalError, never read out of bounds, hang or crash.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "brep_model/manifold/manifold_check.h"
#include "brep_model/transform/brep_transform.h"
#include "brep_model/trimmed_brep/coedge_source.h"
#include "brep_model/trimmed_brep/edge_beziers.h"
#include "brep_tessellation/isocurve/face_isocurves.h"
#include "brep_model/trimmed_brep/surface_poles.h"
#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/flatten/curve_beziers.h"
#include "core/flatten/curve_flatten.h"
#include "core/nurbs/bezier_split.h"
#include "core/nurbs/closest_parameter.h"
#include "core/nurbs/surface_derivatives.h"
#include "core/nurbs/surface_inversion.h"
#include "fuzz_input.h"
#include "core/nurbs/nurbs_clamp.h"
#include "core/nurbs/nurbs_packing.h"
#include "core/nurbs/surface_closedness.h"
#include "core/nurbs/surface_isocurve.h"
#include "core/nurbs/surface_normal.h"

using namespace morvalden;

namespace {

// The braces fix the order of the four reads from left to right, so the same bytes give the same
// frame with any compiler. Nothing here makes the axes unit length or perpendicular.
Frame read_frame(FuzzInput& in) { return {in.point(), in.point(), in.point(), in.point()}; }

NurbsCurve read_nurbs_curve(FuzzInput& in)
{
    // Degrees run from 0 to 5. The points, weights and knots below are read without regard to the
    // degree or to each other, so their counts need not fit together.
    const std::uint64_t degree = in.below(6);
    std::vector<Vec3> points = in.points(12);
    std::optional<std::vector<double>> weights;
    if (in.byte() & 1) weights = in.numbers(12);
    return nurbs_curve_new(degree, std::move(points), std::move(weights), in.numbers(20));
}

NurbsSurface read_nurbs_surface(FuzzInput& in)
{
    // Each pole count is at most 5, while the 36 asked for below is a separate figure: cu * cv
    // need not match the number of points read.
    const std::uint64_t du = in.below(4), dv = in.below(4), cu = in.below(6), cv = in.below(6);
    std::vector<Vec3> points = in.points(36);
    std::optional<std::vector<double>> weights;
    if (in.byte() & 1) weights = in.numbers(36);
    // Read into a local first: two in.numbers calls among the arguments of one call could run in
    // either order, and the same input would then give different surfaces.
    std::vector<double> ku = in.numbers(12);
    return nurbs_surface_new(du, dv, cu, cv, std::move(points), std::move(weights), std::move(ku), in.numbers(12));
}

// Recursion is bounded by depth, not by the input. A trimmed curve is made only at depths 0 to 3,
// so at most four wrappers surround a basis curve; at depth 4 selector 5 falls through to the
// unsupported kind.
Curve read_curve(FuzzInput& in, int depth = 0)
{
    switch (in.below(7)) {
    case 0: return Curve{Curve::Line{in.point(), in.point()}};
    case 1: return Curve{Curve::Circle{in.number(), in.number(), in.number(), read_frame(in)}};
    case 2: return Curve{Curve::Ellipse{in.number(), in.number(), in.number(), in.number(), read_frame(in)}};
    case 3: return Curve{read_nurbs_curve(in)};
    // Points and parameters are read separately, so a sampled curve may carry lists of different
    // lengths.
    case 4: return Curve{Curve::Sampled{in.points(10), in.numbers(10)}};
    case 5:
        if (depth < 4) return Curve{Curve::Trimmed{(in.byte() & 1) != 0, read_curve(in, depth + 1)}};
        [[fallthrough]];
    default: return Curve{Curve::Unsupported{"fuzz"}};
    }
}

Surface read_surface(FuzzInput& in)
{
    switch (in.below(9)) {
    case 0: return Surface{Surface::Plane{read_frame(in)}};
    case 1: return Surface{Surface::Cylinder{read_frame(in), in.number()}};
    case 2: return Surface{Surface::Cone{read_frame(in), in.number(), in.number()}};
    case 3: return Surface{Surface::Sphere{read_frame(in), in.number()}};
    case 4: return Surface{Surface::Torus{read_frame(in), in.number(), in.number()}};
    case 5: return Surface{read_nurbs_surface(in)};
    // The profile curve starts again at depth 0. The three ranges below take their two numbers as
    // they come, so a range can run backwards or have no length.
    case 6: {
        Surface::Revolution r{read_curve(in), in.point(), in.point()};
        r.curve_range = {in.number(), in.number()};
        r.angle_parameter_range = {in.number(), in.number()};
        r.angle_range = {in.number(), in.number()};
        r.swapped = in.byte() & 1;
        return Surface{std::move(r)};
    }
    case 7: return Surface{Surface::Extrusion{read_curve(in), in.point()}};
    default: return Surface{Surface::Sum{read_curve(in), read_curve(in), in.point()}};
    }
}

// An odd byte means no index. Otherwise the result runs from 0 to size + 1, so two values lie past
// the end: with size 3 it gives 0 to 4, and 3 and 4 name nothing. With size 0 both possible values
// are out of range.
std::optional<std::uint64_t> read_index(FuzzInput& in, std::size_t size)
{
    if (in.byte() & 1) return std::nullopt;
    return in.below(static_cast<std::uint32_t>(size) + 2);
}

// Tables are filled before whatever refers to them: surfaces, pcurves, polylines and curves, then
// coedges, loops and faces. read_index needs the final size of its table, so moving a step up
// would make most references miss.
TrimmedBrep read_brep(FuzzInput& in)
{
    TrimmedBrep b;
    // A slot can itself be empty, so even an index within range may lead to no surface; the
    // pcurves below work the same way.
    for (std::size_t i = in.below(3); i > 0; --i) b.surfaces.push_back(in.byte() & 1 ? std::optional(read_surface(in)) : std::nullopt);
    for (std::size_t i = in.below(3); i > 0; --i) b.pcurves.push_back(in.byte() & 1 ? std::optional(read_curve(in)) : std::nullopt);
    for (std::size_t i = in.below(4); i > 0; --i) b.polylines.push_back(in.points(5));
    for (std::size_t i = in.below(3); i > 0; --i) b.curves.push_back(read_curve(in));
    for (std::size_t i = in.below(12); i > 0; --i) {
        BrepCoedge c;
        c.pcurve = read_index(in, b.pcurves.size());
        c.polyline = read_index(in, b.polylines.size());
        // Edge ids are 0 to 5, or UINT64_MAX - 8 to UINT64_MAX - 3 when the extra bit is set. The
        // sum cannot wrap, and the huge ids reach code that might size a table by the largest id.
        c.edge = in.byte() & 1 ? std::optional<std::uint64_t>(in.below(6) + (in.byte() & 1 ? UINT64_MAX - 8 : 0)) : std::nullopt;
        c.curve = read_index(in, b.curves.size());
        c.pcurve_t0 = in.number();
        c.pcurve_t1 = in.number();
        b.coedges.push_back(c);
    }
    for (std::size_t i = in.below(5); i > 0; --i) {
        BrepLoop loop;
        // A missing index becomes coedge 0, which is itself out of range when there are no
        // coedges. One coedge may also appear several times in a loop or in several loops.
        for (std::size_t k = in.below(6); k > 0; --k) loop.coedges.push_back(read_index(in, b.coedges.size()).value_or(0));
        loop.is_hole = in.byte() & 1;
        b.loops.push_back(std::move(loop));
    }
    for (std::size_t i = in.below(4); i > 0; --i) {
        BrepFace face;
        face.surface = read_index(in, b.surfaces.size());
        // The bound is one more than the loop count, so a face can name the loop just past the
        // end.
        for (std::size_t k = in.below(3); k > 0; --k) face.loops.push_back(in.below(static_cast<std::uint32_t>(b.loops.size()) + 1));
        b.faces.push_back(std::move(face));
    }
    // The key may be a coedge that does not exist. The two lines below use keys 0 to 5, the same
    // span as the small edge ids above, so they can hit edges that coedges really use.
    if (in.byte() & 1) b.coedge_ends[in.below(4)] = {in.point(), in.point()};
    if (in.byte() & 1) b.edge_tolerances[in.below(6)] = in.number();
    if (in.byte() & 1) b.marked_edges.insert(in.below(6));
    b.trim_flag = in.byte() & 1;
    b.refine_nurbs_only = in.byte() & 1;
    return b;
}

// Samples every trim loop the way the face mesher does, then asks the chord test.
void sample_trim_loops(const TrimmedBrep& b, double tolerance)
{
    // Declared before the loops built with it, so it is destroyed after them.
    TrimSampleCache cache;
    const BrepTrimLoops loops = build_brep_trim_loops(b, cache);
    for (const FaceTrimLoops& face : loops.faces) {
        for (const TrimLoop& loop : face.loops) {
            // Starts empty for each trim loop and is shared by that loop's sources, so nothing
            // carries over from one loop to the next.
            std::optional<Vec2> previous;
            for (const std::size_t i : loop.sources) {
                const TrimLoopSource& source = loops.source(i);
                const std::vector<TrimSample> samples = source.sample_trim(previous, tolerance);
                // A chord needs two ends, and front() or back() on an empty list would be
                // undefined behaviour.
                if (samples.size() >= 2) {
                    (void)source.chord_leaves_surfaces(samples.front().point, samples.back().point, tolerance);
                }
                (void)source.is_straight();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    // One selector picks the family, and the rest of the input is spent on it: curves, NURBS
    // evaluation, surfaces or whole B-reps.
    switch (in.below(4)) {
    case 0: {
        const Curve c = read_curve(in);
        const Vec3 a = in.point(), b = in.point();
        const bool forward = in.byte() & 1;
        // Separate guarded calls let the later operations run on the same curve when an earlier
        // one throws. Where two calls share a guard, a throw in the first skips the second.
        guarded([&] { (void)flatten_curve(c, a, b, forward); });
        guarded([&] { (void)curve_to_cubic_beziers(c, in.number()); });
        guarded([&] { (void)curve_to_cubic_beziers_exact(c); });
        guarded([&] { (void)curve_beziers_between_points(c, a, b, forward); });
        guarded([&] { (void)curve_breakpoints(c); (void)sample_curve_points(c, in.number(), in.number()); });
        break;
    }
    case 1: {
        const NurbsCurve c = read_nurbs_curve(in);
        guarded([&] { (void)nurbs_curve_closest_parameter(c, in.point()); });
        guarded([&] { (void)clamp_nurbs_curve(c); (void)nurbs_curve_to_cubic_beziers(c); });
        const NurbsSurface s = read_nurbs_surface(in);
        // Taken straight from the input, with no clamping to the knot range, so evaluation outside
        // the domain is tried too.
        const double u = in.number(), v = in.number();
        guarded([&] { (void)nurbs_surface_normal(s, u, v); });
        guarded([&] { (void)nurbs_surface_isocurve(s, u, std::nullopt); (void)nurbs_surface_isocurve(s, std::nullopt, v); });
        guarded([&] { (void)pack_nurbs_surface_f32(s, in.point()); });
        break;
    }
    case 2: {
        const Surface s = read_surface(in);
        const double u = in.number(), v = in.number();
        const Vec3 target = in.point();
        // Left empty for half of the flag bytes, so the inversion runs both with and without a
        // starting guess.
        std::optional<Vec2> hint;
        if (in.byte() & 1) hint = Vec2{in.number(), in.number()};
        guarded([&] { (void)evaluate_surface_point(s, u, v); (void)evaluate_surface_normal(s, u, v); });
        guarded([&] { (void)surface_closed_uv(s); (void)surface_breakpoints(s); });
        guarded([&] { (void)surface_parameters_of_point(s, target, hint); });
        guarded([&] {
            // The pair goes in both ways round: u = 0, v = 5 gives (0, 5) and (5, 0), so a value
            // that hits a pole in one parameter is tried in the other as well.
            std::vector<Vec2> uv{{u, v}, {v, u}, {in.number(), in.number()}};
            snap_uv_points_on_poles(s, uv);
        });
        break;
    }
    default: {
        const TrimmedBrep b = read_brep(in);
        guarded([&] { (void)manifold_report(b); });
        guarded([&] { (void)transform_brep(b, Transform{in.point(), in.point(), in.point(), in.point()}); });
        guarded([&] { (void)brep_edge_beziers(b, 1e-3); });
        // The tolerance is picked from a fixed list instead of being read as a number, because a
        // value near zero could demand a vast number of samples and look like a hang.
        constexpr double kTolerances[] = {0.05, 1e-2, 1e-3};
        const double tolerance = kTolerances[in.below(3)];
        guarded([&] { sample_trim_loops(b, tolerance); });
        guarded([&] { (void)build_face_isocurves(b, 1, tolerance); });
        break;
    }
    }
    return 0;
}
