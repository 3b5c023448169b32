#include "parameter_space/near_planarity.h"

#include <cmath>
#include <cstddef>

#include "core/bounds.h"

namespace morvalden {
namespace {

constexpr int kGridSteps = 5;  // candidates at 1/5 .. 4/5 of the outer loop's box

std::vector<Vec2> interior_candidates(std::span<const std::vector<Vec2>> loops)
{
    std::vector<Vec2> candidates;
    if (loops.empty() || loops[0].size() < 3) return candidates;
    Box2 box;
    for (const Vec2& p : loops[0]) box.add(p);
    const double du = box.max.x - box.min.x, dv = box.max.y - box.min.y;
    for (int i = 1; i < kGridSteps; ++i) {
        for (int j = 1; j < kGridSteps; ++j) {
            const Vec2 c{box.min.x + i * du / kGridSteps, box.min.y + j * dv / kGridSteps};
            if (!point_in_polygon(loops[0], c.x, c.y)) continue;
            bool in_hole = false;
            for (std::size_t k = 1; k < loops.size() && !in_hole; ++k) {
                in_hole = !loops[k].empty() && point_in_polygon(loops[k], c.x, c.y);
            }
            if (!in_hole) candidates.push_back(c);
        }
    }
    return candidates;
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
        if ((cur.y > y) != (prev.y > y) && cur.x + (prev.x - cur.x) * ((y - cur.y) / (prev.y - cur.y)) > x) {
            inside = !inside;
        }
    }
    return inside;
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
    for (const Vec2& c : interior_candidates(loops)) {
        if (!cone.admits(surface.normal(c.x, c.y))) return false;
    }
    return true;
}

}  // namespace morvalden
