#include "parameter_space/near_planarity.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "core/bounds.h"
#include "parameter_space/row_crossing.h"

namespace morvalden {
namespace {

constexpr int kGridSteps = 5;  // candidates at 1/5 .. 4/5 of the outer loop's box
constexpr int kSide = kGridSteps - 1;

using GridFlags = std::array<std::array<bool, kSide>, kSide>;  // [x index][y index]

// point_in_polygon for every point (xs[i], ys[j]) in one walk of the polygon:
// an edge's crossing of a row does not depend on x, so it is found once per
// row rather than once per point.
GridFlags grid_in_polygon(std::span<const Vec2> polygon, const std::array<double, kSide>& xs,
                          const std::array<double, kSide>& ys) noexcept
{
    GridFlags inside{};
    const std::size_t n = polygon.size();
    for (std::size_t k = 0; k < n; ++k) {
        const Vec2 cur = polygon[k];
        const Vec2 prev = polygon[k == 0 ? n - 1 : k - 1];
        for (int j = 0; j < kSide; ++j) {
            if (!edge_spans_row(cur, prev, ys[j])) continue;
            const double x = row_crossing(cur, prev, ys[j]);
            for (int i = 0; i < kSide; ++i) inside[i][j] ^= x > xs[i];
        }
    }
    return inside;
}

// Walks the normals; false as soon as one leaves the cone around the reference.
class NormalCone {
public:
    explicit NormalCone(double cos_limit) : cos_limit_(cos_limit) {}

    bool admits(Vec3 n)
    {
        const double len = length(n);
        if (!(len > 1e-30)) return true;
        const Vec3 unit = n / len;
        if (!has_reference_) {
            reference_ = unit;
            has_reference_ = true;
            return true;
        }
        return dot(unit, reference_) > cos_limit_;
    }

private:
    double cos_limit_;
    bool has_reference_ = false;
    Vec3 reference_;
};

}  // namespace

bool point_in_polygon(std::span<const Vec2> polygon, double x, double y) noexcept
{
    const std::size_t n = polygon.size();
    bool inside = false;
    for (std::size_t j = 0; j < n; ++j) {
        const Vec2 cur = polygon[j];
        const Vec2 prev = polygon[j == 0 ? n - 1 : j - 1];
        if (edge_spans_row(cur, prev, y) && row_crossing(cur, prev, y) > x) inside = !inside;
    }
    return inside;
}

std::vector<Vec2> near_planarity_interior_points(std::span<const std::vector<Vec2>> loops)
{
    std::vector<Vec2> candidates;
    if (loops.empty() || loops[0].size() < 3) return candidates;
    Box2 box;
    for (const Vec2& p : loops[0]) box.add(p);
    const double du = box.max.x - box.min.x, dv = box.max.y - box.min.y;
    std::array<double, kSide> xs, ys;
    for (int i = 1; i < kGridSteps; ++i) {
        xs[i - 1] = box.min.x + i * du / kGridSteps;
        ys[i - 1] = box.min.y + i * dv / kGridSteps;
    }
    const GridFlags in_outer = grid_in_polygon(loops[0], xs, ys);
    GridFlags in_hole{};
    for (std::size_t k = 1; k < loops.size(); ++k) {
        const GridFlags in_this = grid_in_polygon(loops[k], xs, ys);
        for (int i = 0; i < kSide; ++i) {
            for (int j = 0; j < kSide; ++j) in_hole[i][j] = in_hole[i][j] || in_this[i][j];
        }
    }
    for (int i = 0; i < kSide; ++i) {
        for (int j = 0; j < kSide; ++j) {
            if (in_outer[i][j] && !in_hole[i][j]) candidates.push_back({xs[i], ys[j]});
        }
    }
    return candidates;
}

bool face_is_nearly_planar(const UvSurface& surface, std::span<const std::vector<Vec2>> loops, double cos_limit,
                           std::vector<Vec3>* loop_normals, const NormalsOnRecord* known)
{
    if (loop_normals) loop_normals->clear();
    if (surface.is_plane()) return true;
    NormalCone cone(cos_limit);
    if (loop_normals) {
        std::size_t count = 0;
        for (const std::vector<Vec2>& loop : loops) count += loop.size();
        loop_normals->reserve(count);
    }
    for (const std::vector<Vec2>& loop : loops) {
        for (const Vec2& p : loop) {
            const Vec3* on_record = known ? known->find(p) : nullptr;
            const Vec3 n = on_record ? *on_record : surface.normal(p.x, p.y);
            if (loop_normals) loop_normals->push_back(n);
            if (!cone.admits(n)) return false;
        }
    }
    // The interior candidates are placed only once the loops pass: most
    // curved faces fail on their loops, and placing them walks every loop
    // sixteen times.
    for (const Vec2& c : near_planarity_interior_points(loops)) {
        if (!cone.admits(surface.normal(c.x, c.y))) return false;
    }
    return true;
}

}  // namespace morvalden
