#include "parameter_space/uv_surface.h"

#include <cmath>
#include <tuple>

#include "core/error.h"
#include "core/numeric.h"
#include "core/scratch_buffer.h"
#include "core/nurbs/iso_line_spread_floor.h"
#include "parameter_space/analytic_spread_floor.h"
#include "core/nurbs/surface_closedness.h"
#include "core/nurbs/surface_normal.h"

namespace morvalden {
namespace {

bool takes_any_angle(const Surface& s) noexcept
{
    return s.as<Surface::Plane>() || s.as<Surface::Cylinder>() || s.as<Surface::Cone>() || s.as<Surface::Sphere>() ||
           s.as<Surface::Torus>();
}

// value moved by whole spans into [lo, hi] when it lies outside; the ends may
// come in either order and a NaN end yields to the other.
double wrap_into(double value, double a, double b) noexcept
{
    const double lo = min_ignore_nan(a, b);
    const double hi = max_ignore_nan(a, b);
    const double span = hi - lo;
    if (!(value < lo || value > hi) || !(span > 0.0)) return value;
    const double r = std::fmod(value - lo, span);
    return r < 0.0 ? lo + r + span : lo + r;
}

}  // namespace

void UvSurface::grid_points(std::span<const double> us, std::span<const double> vs, Vec3* out) const
{
    const std::size_t nv = vs.size();
    for (std::size_t j = 0; j < nv; ++j) {
        for (std::size_t i = 0; i < us.size(); ++i) out[i * nv + j] = point(us[i], vs[j]);
    }
}

void UvSurface::grid_points_and_normals(std::span<const double> us, std::span<const double> vs,
                                        std::span<const std::uint32_t> at, Vec3* points, Vec3* normals) const
{
    const std::size_t nu = us.size(), nv = vs.size();
    if (nu == 0 || nv == 0) return;
    if (at.size() / nu < nv) fail("uv surface: the grid's node places are fewer than its nodes");
    for (std::size_t j = 0; j < nv; ++j) {
        for (std::size_t i = 0; i < nu; ++i) {
            const std::uint32_t k = at[i * nv + j];
            if (k != 0) std::tie(points[k - 1], normals[k - 1]) = point_and_normal(us[i], vs[j]);
        }
    }
}

double UvSurface::iso_line_spread_floor(bool, std::span<const double>, double, double, double) const { return 0.0; }

Vec2 wrap_uv_into_surface_domain(const Surface& surface, bool periodic_u, bool periodic_v, double u, double v)
{
    if (takes_any_angle(surface) || (!periodic_u && !periodic_v)) return {u, v};
    const SurfaceDomain d = surface_domain(surface);
    if (periodic_u) u = wrap_into(u, d.u0, d.u1);
    if (periodic_v) v = wrap_into(v, d.v0, d.v1);
    return {u, v};
}

Vec2 SurfaceAdaptor::wrapped(double u, double v) const
{
    if (!periodic_) periodic_ = surface_closed_uv(*surface_);
    return wrap_uv_into_surface_domain(*surface_, periodic_->first, periodic_->second, u, v);
}

bool SurfaceAdaptor::wraps() const
{
    if (!periodic_) periodic_ = surface_closed_uv(*surface_);
    return !takes_any_angle(*surface_) && (periodic_->first || periodic_->second);
}

Vec3 SurfaceAdaptor::point(double u, double v) const
{
    const Vec2 w = wrapped(u, v);
    return evaluate_surface_point(*surface_, w.x, w.y);
}

namespace {

// Whether a surface's grid is evaluated a row of fixed v at a time (sums and
// surfaces of revolution about a profile along v), or else a column of fixed
// u at a time (the others whose points share u).
struct GridLines {
    bool by_rows;
    bool by_columns;
};

GridLines grid_lines_of(const Surface& s) noexcept
{
    const auto* revolution = s.as<Surface::Revolution>();
    const bool by_rows = s.as<Surface::Sum>() || (revolution && !revolution->swapped);
    return {by_rows, surface_points_share_u(s) && !by_rows};
}

}  // namespace

// wrapped() moves u and v each on its own, so a column's points share their
// wrapped u and a row's their wrapped v.
void SurfaceAdaptor::grid_points(std::span<const double> us, std::span<const double> vs, Vec3* out) const
{
    const Surface& s = *surface_;
    const auto [by_rows, by_columns] = grid_lines_of(s);
    if ((!by_rows && !by_columns) || us.empty() || vs.empty()) return UvSurface::grid_points(us, vs, out);
    const std::size_t nu = us.size(), nv = vs.size();
    if (by_columns) {
        std::vector<double> wv(nv);
        for (std::size_t j = 0; j < nv; ++j) wv[j] = wrapped(us[0], vs[j]).y;
        for (std::size_t i = 0; i < nu; ++i) {
            evaluate_surface_points_at_u(s, wrapped(us[i], vs[0]).x, wv, std::span(out + i * nv, nv));
        }
        return;
    }
    std::vector<double> wu(nu);
    std::vector<Vec3> row(nu);
    for (std::size_t i = 0; i < nu; ++i) wu[i] = wrapped(us[i], vs[0]).x;
    for (std::size_t j = 0; j < nv; ++j) {
        evaluate_surface_points_at_v(s, wu, wrapped(us[0], vs[j]).y, row);
        for (std::size_t i = 0; i < nu; ++i) out[i * nv + j] = row[i];
    }
}

void SurfaceAdaptor::grid_points_and_normals(std::span<const double> us, std::span<const double> vs,
                                             std::span<const std::uint32_t> at, Vec3* points, Vec3* normals) const
{
    const Surface& s = *surface_;
    const auto [by_rows, by_columns] = grid_lines_of(s);
    const std::size_t nu = us.size(), nv = vs.size();
    if ((!by_rows && !by_columns) || nu == 0 || nv == 0)
        return UvSurface::grid_points_and_normals(us, vs, at, points, normals);
    if (at.size() / nu < nv) fail("uv surface: the grid's node places are fewer than its nodes");
    std::vector<double> wu(nu), wv(nv);
    for (std::size_t i = 0; i < nu; ++i) wu[i] = wrapped(us[i], vs[0]).x;
    for (std::size_t j = 0; j < nv; ++j) wv[j] = wrapped(us[0], vs[j]).y;
    // Each line's nodes, their other parameters and their places.
    const std::size_t lines = by_columns ? nu : nv, across = by_columns ? nv : nu;
    std::vector<double> along;
    std::vector<std::uint32_t> nodes;
    std::vector<Vec3> line_points, line_normals;
    along.reserve(across);
    nodes.reserve(across);
    for (std::size_t a = 0; a < lines; ++a) {
        along.clear();
        nodes.clear();
        for (std::size_t b = 0; b < across; ++b) {
            const std::uint32_t k = by_columns ? at[a * nv + b] : at[b * nv + a];
            if (k == 0) continue;
            along.push_back(by_columns ? wv[b] : wu[b]);
            nodes.push_back(k);
        }
        if (nodes.empty()) continue;
        line_points.resize(nodes.size());
        line_normals.resize(nodes.size());
        if (by_columns) {
            evaluate_surface_points_at_u(s, wu[a], along, line_points);
            evaluate_surface_normals_at_u(s, wu[a], along, line_normals);
        } else {
            evaluate_surface_points_at_v(s, along, wv[a], line_points);
            evaluate_surface_normals_at_v(s, along, wv[a], line_normals);
        }
        for (std::size_t m = 0; m < nodes.size(); ++m) {
            points[nodes[m] - 1] = line_points[m];
            normals[nodes[m] - 1] = line_normals[m];
        }
    }
}

Vec3 SurfaceAdaptor::normal(double u, double v) const
{
    const Vec2 w = wrapped(u, v);
    return evaluate_surface_normal(*surface_, w.x, w.y);
}

bool SurfaceAdaptor::is_plane() const { return surface_->as<Surface::Plane>() != nullptr; }

// The surface never changes under the adaptor, so the sampled test is made once.
std::pair<bool, bool> SurfaceAdaptor::closed_uv() const
{
    if (!periodic_) periodic_ = surface_closed_uv(*surface_);
    return *periodic_;
}

SurfaceDomain SurfaceAdaptor::domain() const { return surface_domain(*surface_); }

bool SurfaceAdaptor::prefers_grid() const
{
    if (refine_nurbs_only_) return surface_->as<Surface::Nurbs>() != nullptr;
    return !is_plane();
}

std::pair<std::vector<double>, std::vector<double>> SurfaceAdaptor::breakpoints() const
{
    return surface_breakpoints(*surface_);
}

std::optional<AngleTurnBound> UvSurface::u_turn(std::span<const double>) const { return std::nullopt; }

std::optional<AngleTurnBound> SurfaceAdaptor::u_turn(std::span<const double> vs) const
{
    if (!AnalyticAngleCache::serves(*surface_)) return std::nullopt;
    return analytic_u_turn(*surface_, vs);
}

std::optional<AngleTurnBound> UvSurface::v_turn(std::span<const double>) const { return std::nullopt; }

std::optional<AngleTurnBound> SurfaceAdaptor::v_turn(std::span<const double> us) const
{
    return analytic_v_turn(*surface_, us);
}

std::optional<AngleTurnBound> RowCachedUvSurface::v_turn(std::span<const double> us) const
{
    return adaptor_ ? adaptor_->v_turn(us) : std::nullopt;
}

std::optional<double> UvSurface::grid_twist_bound(std::span<const double>, std::span<const double>) const
{
    return std::nullopt;
}

std::optional<double> SurfaceAdaptor::grid_twist_bound(std::span<const double> us, std::span<const double> vs) const
{
    if (!AnalyticAngleCache::serves(*surface_)) return std::nullopt;
    return analytic_grid_twist_bound(*surface_, us, vs);
}

std::optional<double> RowCachedUvSurface::grid_twist_bound(std::span<const double> us, std::span<const double> vs) const
{
    return adaptor_ ? adaptor_->grid_twist_bound(us, vs) : std::nullopt;
}

std::optional<AngleTurnBound> RowCachedUvSurface::u_turn(std::span<const double> vs) const
{
    return adaptor_ ? adaptor_->u_turn(vs) : std::nullopt;
}

RowCachedUvSurface::RowCachedUvSurface(const UvSurface& surface) : ForwardingUvSurface(surface)
{
    adaptor_ = dynamic_cast<const SurfaceAdaptor*>(&surface);
    if (!adaptor_) return;
    const Surface& s = adaptor_->surface();
    if (const auto* nurbs = s.as<Surface::Nurbs>()) cache_.emplace(*nurbs);
    if (AnalyticAngleCache::serves(s)) angles_.emplace(s);
}

bool RowCachedUvSurface::wraps() const
{
    if (!wraps_) wraps_ = adaptor_->wraps();
    return *wraps_;
}

// A surface the angle cache serves takes any angle: the adaptor passes its
// parameters on unwrapped. So does it those of a surface closed in neither
// direction, which go to the row cache as they come.
Vec3 RowCachedUvSurface::point(double u, double v) const
{
    if (angles_) return angles_->point(u, v);
    if (!cache_) return ForwardingUvSurface::point(u, v);
    if (!wraps()) return cache_->point(u, v);
    const Vec2 w = adaptor_->wrapped(u, v);
    return cache_->point(w.x, w.y);
}

// The angle cache takes each angle's terms once per run of points; a row
// cache keeps a row of v for every u along it.
void RowCachedUvSurface::grid_points(std::span<const double> us, std::span<const double> vs, Vec3* out) const
{
    if (angles_) return angles_->grid_points(us, vs, out);
    // Without a cache every point is the adaptor's: its grid shares what it can.
    if (!cache_) return adaptor_ ? adaptor_->grid_points(us, vs, out) : UvSurface::grid_points(us, vs, out);
    if (!wraps()) return cache_->grid_points(us, vs, out);
    const std::size_t nu = us.size(), nv = vs.size();
    if (nu == 0 || nv == 0) return;
    // wrapped() moves u and v each on its own: each value is wrapped once.
    ScratchBuffer<double, 16> wrapped_u(nu), wrapped_v(nv);
    for (std::size_t i = 0; i < nu; ++i) wrapped_u[i] = adaptor_->wrapped(us[i], vs[0]).x;
    for (std::size_t j = 0; j < nv; ++j) wrapped_v[j] = adaptor_->wrapped(us[0], vs[j]).y;
    cache_->grid_points(wrapped_u.span(), wrapped_v.span(), out);
}

void RowCachedUvSurface::grid_points_and_normals(std::span<const double> us, std::span<const double> vs,
                                                 std::span<const std::uint32_t> at, Vec3* points,
                                                 Vec3* normals) const
{
    if (angles_) return angles_->grid_points_and_normals(us, vs, at, points, normals);
    if (!cache_ && !adaptor_) return UvSurface::grid_points_and_normals(us, vs, at, points, normals);
    // Without a cache every point and normal is the adaptor's: its grid shares what it can.
    if (!cache_) return adaptor_->grid_points_and_normals(us, vs, at, points, normals);
    if (!wraps()) return cache_->grid_points_and_normals(us, vs, at, points, normals);
    const std::size_t nu = us.size(), nv = vs.size();
    if (nu == 0 || nv == 0) return;
    // wrapped() moves u and v each on its own: each value is wrapped once.
    ScratchBuffer<double, 16> wrapped_u(nu), wrapped_v(nv);
    for (std::size_t i = 0; i < nu; ++i) wrapped_u[i] = adaptor_->wrapped(us[i], vs[0]).x;
    for (std::size_t j = 0; j < nv; ++j) wrapped_v[j] = adaptor_->wrapped(us[0], vs[j]).y;
    cache_->grid_points_and_normals(wrapped_u.span(), wrapped_v.span(), at, points, normals);
}

// The probes go through the adaptor's wrapping, as grid_points takes them;
// a value of u wraps on its own, whatever v comes with it.
double RowCachedUvSurface::iso_line_spread_floor(bool lines_of_v, std::span<const double> probes, double enough,
                                                 double t_lo, double t_hi) const
{
    // The angle cache gives these kinds' points as the adaptor does, which
    // takes any angle as it comes.
    if (angles_) return analytic_iso_line_spread_floor(adaptor_->surface(), lines_of_v, probes, t_lo, t_hi);
    if (!cache_) return 0.0;
    const auto* nurbs = adaptor_->surface().as<Surface::Nurbs>();
    if (!nurbs) return 0.0;
    // The collapse-line search asks with seven probes: they stay on the stack.
    ScratchBuffer<double, 16> wrapped(probes.size());
    for (std::size_t k = 0; k < probes.size(); ++k) {
        const Vec2 w = lines_of_v ? adaptor_->wrapped(probes[k], 0.0) : adaptor_->wrapped(0.0, probes[k]);
        wrapped[k] = lines_of_v ? w.x : w.y;
    }
    return nurbs_iso_line_spread_floor(*nurbs, lines_of_v, wrapped.span(), enough);
}

Vec3 RowCachedUvSurface::normal(double u, double v) const
{
    if (angles_) return angles_->normal(u, v);
    if (!cache_) return ForwardingUvSurface::normal(u, v);
    if (!wraps()) return cache_->normal(u, v);
    const Vec2 w = adaptor_->wrapped(u, v);
    return cache_->normal(w.x, w.y);
}

std::pair<Vec3, Vec3> RowCachedUvSurface::point_and_normal(double u, double v) const
{
    if (angles_) {
        const AnalyticPointNormal both = angles_->point_and_normal(u, v);
        return {both.point, both.normal};
    }
    if (!cache_) return {point(u, v), normal(u, v)};
    if (!wraps()) return cache_->point_and_normal(u, v);
    const Vec2 w = adaptor_->wrapped(u, v);
    return cache_->point_and_normal(w.x, w.y);
}

Vec3 BareSurfaceUv::point(double u, double v) const { return evaluate_surface_point(*surface_, u, v); }

Vec3 BareSurfaceUv::normal(double u, double v) const { return evaluate_surface_normal(*surface_, u, v); }

bool BareSurfaceUv::is_plane() const { return surface_->as<Surface::Plane>() != nullptr; }

std::pair<bool, bool> BareSurfaceUv::closed_uv() const { return surface_closed_uv(*surface_); }

SurfaceDomain BareSurfaceUv::domain() const { return surface_domain(*surface_); }

bool BareSurfaceUv::prefers_grid() const { return !is_plane(); }

std::pair<std::vector<double>, std::vector<double>> BareSurfaceUv::breakpoints() const
{
    return surface_breakpoints(*surface_);
}

}  // namespace morvalden
