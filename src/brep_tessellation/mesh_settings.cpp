/*
 * Measures a B-rep by one length and reads the simple-mesh switch from the environment. The size
 * comes from the stored box if its largest side is usable, otherwise from a box gathered here.
 * Polyline points go in before surface samples, because their presence decides which surfaces are
 * sampled at all.
 */
#include "brep_tessellation/mesh_settings.h"

#include <cmath>
#include <cstdlib>

#include "codec/utf8_text.h"
#include "core/bounds.h"
#include "core/nurbs/surface.h"

namespace morvalden {
namespace {

// The largest of three sides, a NaN side giving way to the others and the
// first taken as at least 0.
double largest_side(double dx, double dy, double dz) noexcept
{
    // Three NaN sides give 0, which positive_finite then rejects; an infinite side wins here and
    // is rejected there too.
    return std::fmax(std::fmax(std::fmax(dx, 0.0), dy), dz);
}

bool positive_finite(double x) noexcept { return std::isfinite(x) && x > 0.0; }

}  // namespace

double brep_model_size(const TrimmedBrep& brep)
{
    if (brep.bounding_box) {
        const Vec3 d = brep.bounding_box->max - brep.bounding_box->min;
        const double side = largest_side(d.x, d.y, d.z);
        if (positive_finite(side)) return side;
    }
    Box3 box;
    bool polyline_points = false;
    for (const std::vector<Vec3>& polyline : brep.polylines) {
        for (const Vec3& p : polyline) {
            box.add(p);
            polyline_points = true;
        }
    }
    for (const std::optional<Surface>& slot : brep.surfaces) {
        if (!slot) continue;
        const Surface& s = *slot;
        if (polyline_points && (s.as<Surface::Plane>() || s.as<Surface::Cylinder>() || s.as<Surface::Cone>())) continue;
        const SurfaceDomain d = surface_domain(s);
        for (int i = 0; i <= 6; ++i) {
            for (int j = 0; j <= 6; ++j) {
                // Both domain ends are sampled: for u from 0 to 12 the steps fall at 0, 2, 4 and
                // so on up to 12.
                box.add(evaluate_surface_point(s, d.u0 + i * (d.u1 - d.u0) / 6, d.v0 + j * (d.v1 - d.v0) / 6));
            }
        }
    }
    const double side = box.largest_extent();
    return positive_finite(side) ? side : 0.0;
}

std::uint8_t simple_mesh_byte(const char* value) noexcept
{
    // Must come before the string_view, which cannot be built from a null pointer.
    if (value == nullptr) return 0;
    const std::string_view text(value);
    return !text.empty() && text != "0" && is_valid_utf8(text) ? 1 : 0;
}

std::uint8_t simple_mesh_from_environment() noexcept
{
    // getenv is read-only here; nothing in the libraries sets the environment.
    return simple_mesh_byte(std::getenv("MORVALDEN_SIMPLE_MESH"));
}

}  // namespace morvalden
