#pragma once
// The surface variant: five analytic kinds placed by a frame, NURBS, and three
// kinds built from curves.

#include <array>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/nurbs/curve.h"
#include "core/nurbs/nurbs_surface.h"
#include "core/transform.h"
#include "core/vec.h"

namespace morvalden {

struct Surface {
    // O + u x + v y.
    struct Plane {
        Frame frame;

        friend bool operator==(const Plane&, const Plane&) = default;
    };
    // O + r radial(u) + v z.
    struct Cylinder {
        Frame frame;
        double radius = 0.0;

        friend bool operator==(const Cylinder&, const Cylinder&) = default;
    };
    // O + (r + v tan a) radial(u) + v z; v is the height along z.
    struct Cone {
        Frame frame;
        double radius = 0.0;
        double semi_angle = 0.0;

        friend bool operator==(const Cone&, const Cone&) = default;
    };
    // O + R (cos v radial(u) + sin v z).
    struct Sphere {
        Frame frame;
        double radius = 0.0;

        friend bool operator==(const Sphere&, const Sphere&) = default;
    };
    // O + (R + r cos v) radial(u) + r sin v z.
    struct Torus {
        Frame frame;
        double major_radius = 0.0;
        double minor_radius = 0.0;

        friend bool operator==(const Torus&, const Torus&) = default;
    };
    using Nurbs = NurbsSurface;
    // The profile turned about the axis. The angle parameter runs over
    // angle_parameter_range and maps linearly onto angle_range; the curve
    // parameter runs over curve_range and maps onto the profile's domain. Without
    // `swapped` u is the angle parameter, with it v.
    struct Revolution {
        Curve profile;
        Vec3 axis_origin;
        Vec3 axis_direction;
        std::array<double, 2> curve_range{};
        std::array<double, 2> angle_parameter_range{};
        std::array<double, 2> angle_range{};
        bool swapped = false;

        friend bool operator==(const Revolution&, const Revolution&) = default;
    };
    // profile(u) + v direction (direction not normalised).
    struct Extrusion {
        Curve profile;
        Vec3 direction;

        friend bool operator==(const Extrusion&, const Extrusion&) = default;
    };
    // offset + first(u) + second(v).
    struct Sum {
        Curve first;
        Curve second;
        Vec3 offset;

        friend bool operator==(const Sum&, const Sum&) = default;
    };

    using Kind = std::variant<Plane, Cylinder, Cone, Sphere, Torus, Nurbs, Revolution, Extrusion, Sum>;
    Kind kind;

    template <class T>
    const T* as() const noexcept { return std::get_if<T>(&kind); }
    template <class T>
    T* as() noexcept { return std::get_if<T>(&kind); }

    friend bool operator==(const Surface&, const Surface&) = default;
};

// "Plane", "Cylinder", ... as debug traces print them.
std::string_view surface_kind_name(const Surface& s) noexcept;

// The frame of a cylinder, cone, sphere or torus, the kinds that turn about
// their z axis; none for the other kinds.
const Frame* turning_surface_frame(const Surface& s) noexcept;

struct SurfaceDomain {
    double u0 = 0.0;
    double u1 = 0.0;
    double v0 = 0.0;
    double v1 = 0.0;
};

// Allocation-free but for NURBS (surfaces and curves of the kinds built from
// curves) above degree 15, which may throw std::bad_alloc.
Vec3 evaluate_surface_point(const Surface& s, double u, double v);
// evaluate_surface_point(s, us[k], v) into out[k] for every k < min(us.size(),
// out.size()), bit for bit; NURBS, surfaces of revolution about a profile
// along v and sums share the work that depends on v alone.
void evaluate_surface_points_at_v(const Surface& s, std::span<const double> us, double v, std::span<Vec3> out);
// evaluate_surface_point(s, u, vs[k]) into out[k] likewise, bit for bit;
// extrusions, surfaces of revolution about a profile along u and sums
// evaluate their curve at u once.
void evaluate_surface_points_at_u(const Surface& s, double u, std::span<const double> vs, std::span<Vec3> out);
// Whether evaluate_surface_points_at_u shares work between its points.
bool surface_points_share_u(const Surface& s) noexcept;
SurfaceDomain surface_domain(const Surface& s);
std::pair<std::vector<double>, std::vector<double>> surface_breakpoints(const Surface& s);

}  // namespace morvalden
