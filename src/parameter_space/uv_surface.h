#pragma once
// The one view of a surface that parameter-space meshing code has: seven
// operations (and an eighth, both point and normal, for those that share work
// between them), so that the meshers never branch on surface kinds and other
// components (extrusion walls, packed GPU faces) can feed their own surfaces
// into the same code.
//
// Implementations here: the adaptor of a B-rep face (wraps parameters of
// closed NURBS-like surfaces into their domain before evaluating), a forwarding
// reference, and a bare surface evaluated as given.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/nurbs/analytic_angle_cache.h"
#include "core/nurbs/angle_turn_bound.h"
#include "core/nurbs/nurbs_row_cache.h"
#include "core/nurbs/surface.h"
#include "core/vec.h"

namespace morvalden {

class UvSurface {
public:
    virtual ~UvSurface() = default;

    virtual Vec3 point(double u, double v) const = 0;
    // Unit normal; a degenerate place gives (0, 0, 1).
    virtual Vec3 normal(double u, double v) const = 0;
    // {point(u, v), normal(u, v)}, bit for bit.
    virtual std::pair<Vec3, Vec3> point_and_normal(double u, double v) const { return {point(u, v), normal(u, v)}; }
    // point(us[i], vs[j]) into out[i * vs.size() + j] for every i and j, bit
    // for bit, in whatever order the implementation evaluates fastest; this
    // one goes row by row of fixed v.
    virtual void grid_points(std::span<const double> us, std::span<const double> vs, Vec3* out) const;
    // point_and_normal(us[i], vs[j]) into points[k - 1] and normals[k - 1]
    // for every node whose at[i * vs.size() + j] is k > 0, bit for bit,
    // skipping the nodes at 0; this one asks point_and_normal node by node, a
    // row of v at a time. Throws InternalError when `at` holds fewer than
    // us.size() * vs.size() entries.
    virtual void grid_points_and_normals(std::span<const double> us, std::span<const double> vs,
                                         std::span<const std::uint32_t> at, Vec3* points, Vec3* normals) const;
    virtual bool is_plane() const = 0;
    // (closed in u, closed in v).
    virtual std::pair<bool, bool> closed_uv() const = 0;
    virtual SurfaceDomain domain() const = 0;
    // Whether a structured (u, v) grid suits the surface's interior.
    virtual bool prefers_grid() const = 0;
    // Interior u values and v values where the surface's definition changes.
    virtual std::pair<std::vector<double>, std::vector<double>> breakpoints() const = 0;
    // A floor under how far every iso-line of one direction spreads: for every
    // t, the largest distance that grid_points gives from the line's point at
    // probes[0] to its points at the other probes is at least this. The lines
    // v = t (probes are values of u) when lines_of_v, else u = t. 0 where the
    // surface can tell nothing, as this default does.
    // With `enough`, the floor may stop growing once it is above that value
    // (a caller asking only whether it is). The floor need hold only for the
    // lines at t in [t_lo, t_hi].
    virtual double iso_line_spread_floor(bool lines_of_v, std::span<const double> probes,
                                         double enough = std::numeric_limits<double>::infinity(),
                                         double t_lo = -std::numeric_limits<double>::infinity(),
                                         double t_hi = std::numeric_limits<double>::infinity()) const;
    // When the lines v = vs[k] turn rigidly about an axis as u grows (within
    // the bound's error of the points this surface gives), the bound
    // (core/nurbs/angle_turn_bound.h); none where the surface cannot tell,
    // as this default does. A wrapper that changes the points must not pass
    // its target's on.
    virtual std::optional<AngleTurnBound> u_turn(std::span<const double> vs) const;
    // The same for the lines u = us[k] as v grows (analytic_v_turn), each
    // turning about an axis of its own; none by default.
    virtual std::optional<AngleTurnBound> v_turn(std::span<const double> us) const;
    // A length that no cell of the grid us x vs has its twist (a + d) -
    // (b + c) exceed, its corners as grid_points gives them
    // (analytic_grid_twist_bound); none where the surface cannot tell, as
    // this default does. A wrapper that changes the points must not pass its
    // target's on.
    virtual std::optional<double> grid_twist_bound(std::span<const double> us, std::span<const double> vs) const;

protected:
    UvSurface() = default;
    UvSurface(const UvSurface&) = default;
    UvSurface& operator=(const UvSurface&) = default;
};

// (u, v) with u (v) brought into the domain's u (v) range by whole spans when
// the direction is periodic and the value lies outside the range. Analytic
// kinds take any angle and are returned unchanged; so are NaN values and a
// value equal to the upper end. A range of zero length wraps nothing.
// Throws InternalError only where surface_domain does (a NURBS record whose
// knot list cannot hold its domain), and only for a periodic direction.
Vec2 wrap_uv_into_surface_domain(const Surface& surface, bool periodic_u, bool periodic_v, double u, double v);

// The face adaptor: borrows a surface of a B-rep. Its periodic pair is taken
// from surface_closed_uv on the first point, normal or closed_uv and kept, or
// given at construction by a caller that has sampled it already.
// Not thread-safe: one adaptor per meshing thread.
class SurfaceAdaptor final : public UvSurface {
public:
    // refine_nurbs_only: the B-rep's flag of that name. With it only NURBS
    // surfaces prefer a grid; without it every surface but a plane does.
    SurfaceAdaptor(const Surface& surface, bool refine_nurbs_only) noexcept
        : surface_(&surface), refine_nurbs_only_(refine_nurbs_only)
    {
    }
    // With the surface's surface_closed_uv already known.
    SurfaceAdaptor(const Surface& surface, bool refine_nurbs_only, std::pair<bool, bool> closed) noexcept
        : surface_(&surface), periodic_(closed), refine_nurbs_only_(refine_nurbs_only)
    {
    }

    Vec3 point(double u, double v) const override;
    Vec3 normal(double u, double v) const override;
    // Surfaces whose points of one u (or one v) share a curve point evaluate
    // it once per grid column (or row).
    void grid_points(std::span<const double> us, std::span<const double> vs, Vec3* out) const override;
    // The same surfaces take their nodes' points and normals a grid column
    // (or row) at a time, sharing the work of the column's u (the row's v)
    // among the points of their normals' differences as well.
    void grid_points_and_normals(std::span<const double> us, std::span<const double> vs,
                                 std::span<const std::uint32_t> at, Vec3* points, Vec3* normals) const override;
    bool is_plane() const override;
    std::pair<bool, bool> closed_uv() const override;
    SurfaceDomain domain() const override;
    bool prefers_grid() const override;
    std::pair<std::vector<double>, std::vector<double>> breakpoints() const override;
    // A cylinder's, cone's, sphere's or torus's (which take any angle unwrapped).
    std::optional<AngleTurnBound> u_turn(std::span<const double> vs) const override;
    // A sphere's or torus's.
    std::optional<AngleTurnBound> v_turn(std::span<const double> us) const override;
    std::optional<double> grid_twist_bound(std::span<const double> us, std::span<const double> vs) const override;

    const Surface& surface() const noexcept { return *surface_; }
    // Empty until the first point, normal or closed_uv, unless given.
    const std::optional<std::pair<bool, bool>>& periodic() const noexcept { return periodic_; }
    // The parameters point and normal evaluate the surface at.
    Vec2 wrapped(double u, double v) const;
    // Whether wrapped() can move a parameter: false when it hands every
    // (u, v) back as it is (a surface closed in neither direction, or one
    // that takes any angle).
    bool wraps() const;

private:
    const Surface* surface_;
    mutable std::optional<std::pair<bool, bool>> periodic_;
    bool refine_nurbs_only_;
};

// Forwards every operation to another implementation: what a routine hands on
// when a callee wants an implementation object of its own and the caller holds
// only an interface reference, and the base of wrappers that change one or two
// operations.
class ForwardingUvSurface : public UvSurface {
public:
    explicit ForwardingUvSurface(const UvSurface& target) noexcept : target_(&target) {}

    Vec3 point(double u, double v) const override { return target_->point(u, v); }
    Vec3 normal(double u, double v) const override { return target_->normal(u, v); }
    bool is_plane() const override { return target_->is_plane(); }
    std::pair<bool, bool> closed_uv() const override { return target_->closed_uv(); }
    SurfaceDomain domain() const override { return target_->domain(); }
    bool prefers_grid() const override { return target_->prefers_grid(); }
    std::pair<std::vector<double>, std::vector<double>> breakpoints() const override { return target_->breakpoints(); }

private:
    const UvSurface* target_;
};

// A face adaptor whose NURBS points and normals come through a row cache (NurbsRowCache)
// and whose cylinder, cone, sphere and torus points and normals come through
// an angle cache (AnalyticAngleCache): the very points and normals of the
// adaptor, cheaper where many share their u or v. Every other surface, and
// every other operation, goes to the wrapped surface as it is. Made for one
// face's meshing on one thread.
class RowCachedUvSurface final : public ForwardingUvSurface {
public:
    explicit RowCachedUvSurface(const UvSurface& surface);

    Vec3 point(double u, double v) const override;
    Vec3 normal(double u, double v) const override;
    std::pair<Vec3, Vec3> point_and_normal(double u, double v) const override;
    void grid_points(std::span<const double> us, std::span<const double> vs, Vec3* out) const override;
    // A NURBS grid goes to the row cache whole (each value wrapped once); a
    // surface with neither cache to the adaptor's.
    void grid_points_and_normals(std::span<const double> us, std::span<const double> vs,
                                 std::span<const std::uint32_t> at, Vec3* points, Vec3* normals) const override;
    // From the control net of a NURBS surface (nurbs_iso_line_spread_floor,
    // for every t), from the record of a cylinder, cone or torus
    // (analytic_iso_line_spread_floor); 0 for every other kind.
    double iso_line_spread_floor(bool lines_of_v, std::span<const double> probes,
                                 double enough = std::numeric_limits<double>::infinity(),
                                 double t_lo = -std::numeric_limits<double>::infinity(),
                                 double t_hi = std::numeric_limits<double>::infinity()) const override;
    // The adaptor's: the angle cache gives its points bit for bit.
    std::optional<AngleTurnBound> u_turn(std::span<const double> vs) const override;
    // A sphere's or torus's.
    std::optional<AngleTurnBound> v_turn(std::span<const double> us) const override;
    std::optional<double> grid_twist_bound(std::span<const double> us, std::span<const double> vs) const override;

private:
    // The adaptor's wraps(), asked once.
    bool wraps() const;

    const SurfaceAdaptor* adaptor_ = nullptr;
    mutable std::optional<bool> wraps_;
    mutable std::optional<NurbsRowCache> cache_;
    mutable std::optional<AnalyticAngleCache> angles_;
};

// A surface evaluated exactly at the parameters given (no wrapping); every
// surface but a plane prefers a grid.
class BareSurfaceUv final : public UvSurface {
public:
    explicit BareSurfaceUv(const Surface& surface) noexcept : surface_(&surface) {}

    Vec3 point(double u, double v) const override;
    Vec3 normal(double u, double v) const override;
    bool is_plane() const override;
    std::pair<bool, bool> closed_uv() const override;
    SurfaceDomain domain() const override;
    bool prefers_grid() const override;
    std::pair<std::vector<double>, std::vector<double>> breakpoints() const override;

private:
    const Surface* surface_;
};

}  // namespace morvalden
