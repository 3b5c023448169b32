#include "uv_meshing/grid/iso_line_points.h"

#include <cstddef>

#include "core/numeric.h"

namespace morvalden {

std::vector<Vec3> iso_line_points(const UvSurface& surface, bool along_v, double fixed, std::span<const double> params,
                                  const IsoLinePoints* known)
{
    std::vector<Vec3> out(params.size());
    // The line comes as a grid of one row, so the surface can share the work
    // of its fixed parameter among the points.
    const std::span<const double> line(&fixed, 1);
    const auto evaluate = [&](std::span<const double> at, Vec3* points) {
        if (along_v) {
            surface.grid_points(line, at, points);
        } else {
            surface.grid_points(at, line, points);
        }
    };
    if (known == nullptr || known->along_v != along_v || !same_bits(known->fixed, fixed) ||
        known->at.size() != known->points.size()) {
        evaluate(params, out.data());
        return out;
    }
    // Both lists increase, so they are walked together; a value between or
    // past the known ones, or NaN, is evaluated. The walk is cheap beside an
    // evaluation: it is taken again rather than its answers kept.
    const auto walk = [&](auto&& on_value) {
        std::size_t i = 0;
        for (std::size_t k = 0; k < params.size(); ++k) {
            const double t = params[k];
            while (i < known->at.size() && known->at[i] < t) ++i;
            const bool hit = i < known->at.size() && t == t && same_bits(known->at[i], t);
            on_value(k, hit ? &known->points[i] : nullptr);
        }
    };
    std::size_t hits = 0;
    walk([&](std::size_t, const Vec3* point) { hits += point != nullptr ? 1 : 0; });
    if (hits == 0) {
        evaluate(params, out.data());
        return out;
    }
    std::vector<double> missing;
    missing.reserve(params.size() - hits);
    walk([&](std::size_t k, const Vec3* point) {
        if (point != nullptr) {
            out[k] = *point;
        } else {
            missing.push_back(params[k]);
        }
    });
    if (missing.empty()) return out;
    std::vector<Vec3> evaluated(missing.size());
    evaluate(missing, evaluated.data());
    std::size_t m = 0;
    walk([&](std::size_t k, const Vec3* point) {
        if (point == nullptr) out[k] = evaluated[m++];
    });
    return out;
}

}  // namespace morvalden
