// Point projection onto NURBS curves and surfaces: ours (closest parameter,
// surface inversion) and OpenCASCADE's extrema (GeomAPI_ProjectPointOnCurve,
// GeomAPI_ProjectPointOnSurf) side by side on the same shapes and points.
// Reports the time per query and how often each side answers farther than
// 1e-9 of the shape's size from the best answer of the two (for points on the
// shape: from the point itself). Built only when OpenCASCADE is installed.

#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/nurbs/closest_parameter.h"
#include "core/nurbs/surface_inversion.h"
#include "support/random_nurbs.h"

namespace morvalden {
namespace {

// Distinct knot values and their multiplicities, as OpenCASCADE takes them.
struct OcctKnots {
    // Both arrays are indexed from 1, and entry i of one belongs to entry i of the other.
    TColStd_Array1OfReal values;
    TColStd_Array1OfInteger multiplicities;

    // Expects equal knots to be adjacent, as in a sorted list. The knots 0, 0, 0, 0, 0.5, 1, 1, 1,
    // 1 become the values 0, 0.5, 1 with multiplicities 4, 1, 4.
    explicit OcctKnots(const std::vector<double>& knots)
        : values(1, distinct(knots)), multiplicities(1, distinct(knots))
    {
        int at = 0;
        for (std::size_t i = 0; i < knots.size(); ++i) {
            // The comparison is exact, just as in distinct, which sized the arrays; a tolerance in
            // only one of the two would make the entries and the sizes disagree. The first knot
            // always takes the other branch, so at is at least 1 here.
            if (i > 0 && knots[i] == knots[i - 1]) {
                multiplicities.ChangeValue(at) += 1;
            } else {
                ++at;
                values.SetValue(at, knots[i]);
                multiplicities.SetValue(at, 1);
            }
        }
    }

    static int distinct(const std::vector<double>& knots)
    {
        int n = 0;
        // Adds one for every knot that starts a new run of equal values; an empty list gives 0.
        for (std::size_t i = 0; i < knots.size(); ++i) n += i == 0 || knots[i] != knots[i - 1];
        return n;
    }
};

// Builds the same curve for the peer, with poles and weights moved from 0-based to 1-based
// indices. OpenCASCADE requires the multiplicities to add up to poles + degree + 1, so a cubic
// with 5 poles needs 4 + 1 + 4 = 9. The returned handle owns the curve by reference counting.
Handle(Geom_BSplineCurve) occt_curve(const NurbsCurve& c)
{
    const int n = static_cast<int>(c.control_points.size());
    TColgp_Array1OfPnt poles(1, n);
    TColStd_Array1OfReal weights(1, n);
    for (int i = 0; i < n; ++i) {
        const Vec3 p = c.control_points[static_cast<std::size_t>(i)];
        poles.SetValue(i + 1, gp_Pnt(p.x, p.y, p.z));
        weights.SetValue(i + 1, c.weights[static_cast<std::size_t>(i)]);
    }
    const OcctKnots k(c.knots);
    return new Geom_BSplineCurve(poles, weights, k.values, k.multiplicities, static_cast<int>(c.degree));
}

Handle(Geom_BSplineSurface) occt_surface(const NurbsSurface& s)
{
    const int nu = static_cast<int>(s.count_u), nv = static_cast<int>(s.count_v);
    TColgp_Array2OfPnt poles(1, nu, 1, nv);
    TColStd_Array2OfReal weights(1, nu, 1, nv);
    for (int i = 0; i < nu; ++i) {
        for (int j = 0; j < nv; ++j) {
            // The control points are stored with v running fastest: for nv = 4, the point i = 2, j
            // = 1 is at 2 * 4 + 1 = 9. Swapping the two would still compile but give another
            // surface.
            const std::size_t m = static_cast<std::size_t>(i * nv + j);
            const Vec3 p = s.control_points[m];
            poles.SetValue(i + 1, j + 1, gp_Pnt(p.x, p.y, p.z));
            weights.SetValue(i + 1, j + 1, s.weights[m]);
        }
    }
    const OcctKnots u(s.knots_u), v(s.knots_v);
    // The constructor takes the knot values of both directions first, then both lists of
    // multiplicities, then both degrees.
    return new Geom_BSplineSurface(poles, weights, u.values, v.values, u.multiplicities, v.multiplicities,
                                   static_cast<int>(s.degree_u), static_cast<int>(s.degree_v));
}

// The field shape indexes the parallel lists of shapes, peer shapes and sizes in the compare
// functions. The flag on_shape decides which reference distance count_misses uses.
struct Query {
    std::size_t shape;
    Vec3 point;
    bool on_shape;
};

struct Tally {
    // Time for the whole batch of queries in its fastest run; report divides it by the number of
    // queries.
    double seconds = 0.0;
    int misses_on = 0;   // points on the shape not found within 1e-9 of its size
    int misses_off = 0;  // points off it answered farther than the other side's answer
};

// The fastest of five runs: the others were slowed by whatever else the
// machine did.
template <class F>
double timed(F&& f)
{
    double best = std::numeric_limits<double>::infinity();
    for (int run = 0; run < 5; ++run) {
        // A steady clock is never set back, so a change of the system time cannot distort a run.
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void report(const char* name, std::size_t queries, const Tally& ours, const Tally& peer)
{
    // Seconds for the batch become microseconds per query: 0.002 s over 160 queries prints as
    // 12.50. The order and widths of the columns must match the heading printed in main.
    std::printf("%-30s %7zu %9.2f %9.2f %9d %9d %9d %9d\n", name, queries, 1e6 * ours.seconds / double(queries),
                1e6 * peer.seconds / double(queries), ours.misses_on, peer.misses_on, ours.misses_off,
                peer.misses_off);
}

// Expects ours and peer to hold one distance per query, in the order of queries.
void count_misses(const std::vector<Query>& queries, const std::vector<double>& sizes, const std::vector<double>& ours,
                  const std::vector<double>& peer, Tally& our_tally, Tally& peer_tally)
{
    for (std::size_t k = 0; k < queries.size(); ++k) {
        const double tol = 1e-9 * sizes[queries[k].shape];
        // A point on the shape has a true distance of 0. For the others the true distance is not
        // known, so the smaller answer stands in for it and at most one side can miss. With size 2
        // the tolerance is 2e-9, so against an answer of 0.1 one of 0.1000001 is a miss.
        const double reference = queries[k].on_shape ? 0.0 : std::min(ours[k], peer[k]);
        (queries[k].on_shape ? our_tally.misses_on : our_tally.misses_off) += ours[k] > reference + tol;
        (queries[k].on_shape ? peer_tally.misses_on : peer_tally.misses_off) += peer[k] > reference + tol;
    }
}

// Queries on and just off each shape (the off ones 5% of its size away).
template <class PointAt>
std::vector<Query> queries_for(RandomNurbs& random, std::size_t shape, int count, double size, PointAt&& point_at)
{
    // Gives 2 * count queries, each point on the shape followed by its displaced twin.
    std::vector<Query> out;
    for (int k = 0; k < count; ++k) {
        const Vec3 p = point_at();
        out.push_back({shape, p, true});
        // The initialisers in braces are evaluated from left to right, so the three random draws
        // always land in x, y and z in that order.
        const Vec3 off{random.uniform(-1, 1), random.uniform(-1, 1), random.uniform(-1, 1)};
        // Scales the random direction to the wanted length: for size 2 the point moves by 0.1. The
        // lower bound on the length prevents a division by zero. The moved point may end up nearer
        // to another part of the shape, which is why its distance is not taken as known.
        out.push_back({shape, p + off * (0.05 * size / std::max(length(off), 1e-9)), false});
    }
    return out;
}

// Makes the queries and the peer shapes first, then times each side over the whole list, so that
// building and conversion stay out of the figures. Needs at least one curve, since report divides
// by the number of queries.
void compare_curves(const char* name, const std::vector<NurbsCurve>& curves, RandomNurbs& random)
{
    std::vector<Handle(Geom_BSplineCurve)> peers;
    std::vector<double> sizes;
    std::vector<Query> queries;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const NurbsCurve& c = curves[i];
        peers.push_back(occt_curve(c));
        sizes.push_back(sampled_size(c));
        // The curve's domain runs from the knot at index degree to the knot at index control point
        // count. For wave(10), with 14 points and 18 knots, these are knots[3] = 0 and knots[14] =
        // 1.
        const double t0 = c.knots[c.degree], t1 = c.knots[c.control_points.size()];
        const auto more = queries_for(random, i, 8, sizes.back(),
                                      [&] { return evaluate_nurbs_curve(c, random.uniform(t0, t1)); });
        queries.insert(queries.end(), more.begin(), more.end());
    }
    std::vector<double> ours(queries.size()), peer(queries.size());
    Tally our_tally, peer_tally;
    // Each of the five runs writes the same slots of ours again, so the distances counted later
    // are those of the last run. The timed work includes evaluating the curve at the parameter
    // found.
    our_tally.seconds = timed([&] {
        for (std::size_t k = 0; k < queries.size(); ++k) {
            const Query& q = queries[k];
            const double t = nurbs_curve_closest_parameter(curves[q.shape], q.point);
            ours[k] = distance(evaluate_nurbs_curve(curves[q.shape], t), q.point);
        }
    });
    peer_tally.seconds = timed([&] {
        for (std::size_t k = 0; k < queries.size(); ++k) {
            const Query& q = queries[k];
            const gp_Pnt p(q.point.x, q.point.y, q.point.z);
            const Handle(Geom_BSplineCurve)& c = peers[q.shape];
            // The extrema are the feet of perpendiculars; the ends count too.
            double best = std::min(p.Distance(c->StartPoint()), p.Distance(c->EndPoint()));
            // A failed projection is not an error here: best then keeps the nearer end point's
            // distance, and the answer is judged like any other.
            try {
                GeomAPI_ProjectPointOnCurve projection(p, c);
                // The count has to be checked first, because LowerDistance raises an exception
                // when there is no solution.
                if (projection.NbPoints() > 0) best = std::min(best, projection.LowerDistance());
            } catch (const Standard_Failure&) {
            }
            peer[k] = best;
        }
    });
    count_misses(queries, sizes, ours, peer, our_tally, peer_tally);
    report(name, queries.size(), our_tally, peer_tally);
}

// Follows the same steps as compare_curves, but with 4 sampled points, so 8 queries, per surface.
// It needs at least one surface for the same reason.
void compare_surfaces(const char* name, const std::vector<NurbsSurface>& surfaces, RandomNurbs& random)
{
    std::vector<Surface> ours_shapes;
    std::vector<Handle(Geom_BSplineSurface)> peers;
    std::vector<double> sizes;
    std::vector<Query> queries;
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        const NurbsSurface& s = surfaces[i];
        ours_shapes.push_back(Surface{s});
        peers.push_back(occt_surface(s));
        // The floor of 1 keeps the miss tolerance at 1e-9 or more and the displacement of the off
        // points at 0.05 or more, even for a small sheet.
        sizes.push_back(std::max(sampled_size(s), 1.0));
        // The domain in each direction is found as for a curve, using that direction's own degree
        // and point count.
        const double u0 = s.knots_u[s.degree_u], u1 = s.knots_u[s.count_u];
        const double v0 = s.knots_v[s.degree_v], v1 = s.knots_v[s.count_v];
        const auto more = queries_for(random, i, 4, sizes.back(), [&] {
            return evaluate_nurbs_surface(s, random.uniform(u0, u1), random.uniform(v0, v1));
        });
        queries.insert(queries.end(), more.begin(), more.end());
    }
    std::vector<double> ours(queries.size()), peer(queries.size());
    Tally our_tally, peer_tally;
    our_tally.seconds = timed([&] {
        for (std::size_t k = 0; k < queries.size(); ++k) {
            const Query& q = queries[k];
            const Vec2 uv = surface_parameters_of_point_forward(ours_shapes[q.shape], q.point);
            // The distance is measured from the surface evaluated at the returned parameters, x
            // being u and y being v, so a poor inversion shows up as a larger distance.
            ours[k] = distance(evaluate_surface_point(ours_shapes[q.shape], uv.x, uv.y), q.point);
        }
    });
    peer_tally.seconds = timed([&] {
        for (std::size_t k = 0; k < queries.size(); ++k) {
            const Query& q = queries[k];
            // No boundary distance is tried here, unlike for curves. A query without a solution
            // stays at infinity, which count_misses counts as a miss whenever our answer is
            // finite.
            double best = std::numeric_limits<double>::infinity();
            try {
                GeomAPI_ProjectPointOnSurf projection(gp_Pnt(q.point.x, q.point.y, q.point.z), peers[q.shape]);
                if (projection.NbPoints() > 0) best = projection.LowerDistance();
            } catch (const Standard_Failure&) {
            }
            peer[k] = best;
        }
    });
    count_misses(queries, sizes, ours, peer, our_tally, peer_tally);
    report(name, queries.size(), our_tally, peer_tally);
}

// A smooth cubic wave with `interior` evenly spaced interior knots.
NurbsCurve wave(int interior)
{
    // A cubic needs points + 4 knots, and the list below has 4 + interior + 4 of them, hence
    // interior + 4 points. For interior = 10 that is 14 points and 18 knots, the inner ones at
    // 1/11 to 10/11.
    const int count = interior + 4;
    std::vector<Vec3> points;
    for (int i = 0; i < count; ++i) {
        const double x = double(i) / double(count - 1);
        points.push_back({x, 0.2 * std::sin(9.0 * x), 0.1 * std::cos(5.0 * x)});
    }
    std::vector<double> knots(4, 0.0);
    for (int k = 1; k <= interior; ++k) knots.push_back(double(k) / double(interior + 1));
    knots.insert(knots.end(), 4, 1.0);
    return nurbs_curve_new(3, points, std::nullopt, knots);
}

}  // namespace
}  // namespace morvalden

int main()
{
    using namespace morvalden;
    // One generator with a fixed seed feeds all cases in turn, so runs are repeatable, but adding
    // or reordering a case changes the random input of those after it.
    RandomNurbs random(4242);
    std::printf("%-30s %7s %9s %9s %9s %9s %9s %9s\n", "case", "queries", "ours us", "occt us", "ours on",
                "occt on", "ours off", "occt off");

    for (const int interior : {10, 100, 1000}) {
        const std::string name = "cubic wave, " + std::to_string(interior) + " knots";
        // The list holds a single curve, so each of these rows rests on 16 queries.
        compare_curves(name.c_str(), {wave(interior)}, random);
    }
    for (const bool rational : {false, true}) {
        std::vector<NurbsCurve> curves;
        for (std::uint64_t degree = 1; degree <= 9; ++degree) {
            // Twelve curves for each of nine degrees make 108 curves and 1728 queries per row.
            for (int k = 0; k < 12; ++k) curves.push_back(random.curve(degree, true, rational));
        }
        compare_curves(rational ? "random curves 1-9, rational" : "random curves 1-9", curves, random);
    }
    std::vector<NurbsCurve> hairpins;
    // Each polyline goes from 0 to 1 along x and then turns back by the length back, ending at
    // height gap. With back = 0.9 and gap = 0.01 it ends at (0.1, 0.01, 0). The two legs nearly
    // overlap, so a point close to one has a rival foot on the other, only slightly farther away.
    for (const double back : {0.5, 0.9, 1.0}) {
        for (const double gap : {0.001, 0.01, 0.05}) {
            hairpins.push_back(nurbs_curve_new(1, {{0, 0, 0}, {1, 0, 0}, {1 - back, gap, 0}}, std::nullopt, {0, 0, 0.5, 1, 1}));
        }
    }
    compare_curves("degree 1 hairpins", hairpins, random);

    for (const bool rational : {false, true}) {
        std::vector<NurbsSurface> sheets;
        for (std::uint64_t p = 1; p <= 9; ++p) {
            // Every pair of degrees from 1 to 9 appears once, which makes 81 sheets and 648
            // queries per row.
            for (std::uint64_t q = 1; q <= 9; ++q) sheets.push_back(random.surface(p, q, true, rational));
        }
        compare_surfaces(rational ? "random sheets 1-9, rational" : "random sheets 1-9", sheets, random);
    }
    std::vector<NurbsSurface> creased;
    for (std::uint64_t q = 1; q <= 3; ++q) {
        // Sixty sheets, 480 queries. Degree 1 lets the slope in u jump at interior knots, so the
        // nearest point can lie on a crease where no perpendicular foot exists.
        for (int k = 0; k < 20; ++k) creased.push_back(random.surface(1, q, true, false));
    }
    compare_surfaces("sheets of degree 1 in u", creased, random);
    // The exit code does not depend on the misses; they appear only in the printed table.
    return 0;
}
