#include "core/transform.h"

#include <algorithm>
#include <cmath>

namespace morvalden {

Vec3 apply_normal(const Transform& t, Vec3 n) noexcept
{
    return normalized_or_z(apply_direction(t, n));
}

namespace {

// The linear part divided by its largest entry: the same directions and
// determinant sign, with the cofactors kept clear of overflow and underflow.
struct ScaledLinearPart {
    Vec3 x, y, z;
    bool usable = false;  // finite and not all zero
};

ScaledLinearPart scaled_linear_part(const Transform& t) noexcept
{
    const double entries[9] = {t.x.x, t.x.y, t.x.z, t.y.x, t.y.y, t.y.z, t.z.x, t.z.y, t.z.z};
    double largest = 0.0;
    for (double e : entries) {
        if (!std::isfinite(e)) return {};
        largest = std::max(largest, std::fabs(e));
    }
    if (largest == 0.0) return {};
    return {t.x / largest, t.y / largest, t.z / largest, true};
}

}  // namespace

NormalTransform normal_transform_of(const Transform& t) noexcept
{
    const ScaledLinearPart a = scaled_linear_part(t);
    // The determinant of the scaled part has the true sign even where the
    // determinant of the raw part would underflow or overflow.
    const double det = a.usable ? transform_determinant({a.x, a.y, a.z, {}}) : transform_determinant(t);
    NormalTransform m;
    m.mirrors = det < 0.0;
    if (!a.usable || !(det > 0.0 || det < 0.0)) return m;
    // The inverse transpose has the columns (y x z, z x x, x x y) / det; dividing
    // by |det| instead keeps the direction, and the sign flip for det < 0 keeps a
    // mirrored normal pointing the mirrored way.
    const double sign = det > 0.0 ? 1.0 : -1.0;
    m.x = cross(a.y, a.z) * sign;
    m.y = cross(a.z, a.x) * sign;
    m.z = cross(a.x, a.y) * sign;
    m.singular = false;
    return m;
}

Transform compose_transforms(const Transform& first, const Transform& second) noexcept
{
    Transform r;
    r.x = apply_direction(first, second.x);
    r.y = apply_direction(first, second.y);
    r.z = apply_direction(first, second.z);
    r.translation = apply_direction(first, second.translation) + first.translation;
    return r;
}

namespace {

// The auxiliary axis used when the reference direction gives no usable x.
Vec3 auxiliary_axis(Vec3 z) noexcept
{
    const double ax = std::fabs(z.x), ay = std::fabs(z.y), az = std::fabs(z.z);
    if (ax >= ay && ax >= az) return {0.0, 1.0, 0.0};
    if (ay < az) return {1.0, 0.0, 0.0};
    return {0.0, 0.0, 1.0};
}

}  // namespace

Transform frame_from_axis_and_ref_direction(Vec3 axis, Vec3 ref_direction, Vec3 origin) noexcept
{
    const Vec3 z = normalized_or_z(axis);
    const Vec3 x_candidate = ref_direction - z * dot(ref_direction, z);
    Vec3 x;
    if (length(x_candidate) > 1e-30) {
        x = x_candidate / length(x_candidate);
    } else {
        const Vec3 zz = normalized_or_z(z);
        x = normalized_or_z(cross(zz, auxiliary_axis(zz)));
    }
    Transform r;
    r.x = x;
    r.y = cross(z, x);
    r.z = z;
    r.translation = origin;
    return r;
}

std::array<double, 16> transform_to_column_major(const Transform& t) noexcept
{
    return {t.x.x, t.x.y, t.x.z, 0.0,
            t.y.x, t.y.y, t.y.z, 0.0,
            t.z.x, t.z.y, t.z.z, 0.0,
            t.translation.x, t.translation.y, t.translation.z, 1.0};
}

}  // namespace morvalden
