// Whether a surface closes on itself in u and in v. The analytic kinds have
// fixed answers; the others are sampled on a 5 x 5 grid and their opposite
// boundaries compared.

#include "core/nurbs/surface_closedness.h"

#include <array>
#include <cmath>

#include "core/bounds.h"
#include "core/nurbs/surface.h"

namespace morvalden {
namespace {

constexpr int kGrid = 5;
constexpr std::array<double, 3> kBoundaryRatios{0.2, 0.5, 0.8};

// Diagonal of the box of the points, NaN coordinates ignored; an axis without
// any number contributes nothing.
double diagonal_ignoring_nan(const std::array<std::array<Vec3, kGrid>, kGrid>& points)
{
    Box3 box;
    for (const auto& row : points) {
        for (const Vec3& p : row) box.add(p);
    }
    return box.diagonal_or_zero();
}

// A NaN distance neither differs nor matches.
bool differ(Vec3 a, Vec3 b, double tol) { return distance(a, b) > tol; }
bool match(Vec3 a, Vec3 b, double tol) { return distance(a, b) <= tol; }

std::pair<bool, bool> sampled_closedness(const Surface& s)
{
    const SurfaceDomain d = surface_domain(s);
    const double su = d.u1 - d.u0, sv = d.v1 - d.v0;
    std::array<std::array<Vec3, kGrid>, kGrid> p{};  // p[i][j] = P(u_i, v_j)
    // A grid column at a time: the points of one v share the work that depends on v alone.
    std::array<double, kGrid> us;
    for (int i = 0; i < kGrid; ++i) us[i] = d.u0 + (i * su) * 0.25;
    for (int j = 0; j < kGrid; ++j) {
        std::array<Vec3, kGrid> column;
        evaluate_surface_points_at_v(s, us, d.v0 + (j * sv) * 0.25, column);
        for (int i = 0; i < kGrid; ++i) p[i][j] = column[i];
    }
    const double tol = std::fmax(diagonal_ignoring_nan(p), 1e-9) * 1e-6;

    bool u_live = false, v_live = false;
    for (int i = 0; i < kGrid; ++i) {
        for (int j = 0; j < kGrid; ++j) {
            if (i > 0 && differ(p[i][j], p[0][j], tol)) u_live = true;
            if (j > 0 && differ(p[i][j], p[i][0], tol)) v_live = true;
        }
    }

    bool closed_u = u_live, closed_v = v_live;
    for (const double r : kBoundaryRatios) {
        if (!closed_u) break;
        const std::array<double, 2> ends{d.u0, d.u1};
        std::array<Vec3, 2> at_ends;
        evaluate_surface_points_at_v(s, ends, d.v0 + r * sv, at_ends);
        closed_u = match(at_ends[0], at_ends[1], tol);
    }
    for (const double r : kBoundaryRatios) {
        if (!closed_v) break;
        const double u = d.u0 + r * su;
        closed_v = match(evaluate_surface_point(s, u, d.v0), evaluate_surface_point(s, u, d.v1), tol);
    }
    return {closed_u, closed_v};
}

}  // namespace

std::pair<bool, bool> surface_closed_uv(const Surface& s)
{
    if (s.as<Surface::Plane>()) return {false, false};
    if (s.as<Surface::Cylinder>() || s.as<Surface::Cone>() || s.as<Surface::Sphere>()) return {true, false};
    if (s.as<Surface::Torus>()) return {true, true};
    if (s.kind.valueless_by_exception()) return {false, false};
    return sampled_closedness(s);
}

}  // namespace morvalden
