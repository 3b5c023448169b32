#include "csg/t_junctions.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/bounds.h"
#include "core/flat_index_map.h"
#include "core/index_room.h"
#include "core/numeric.h"
#include "core/point_hash.h"

namespace morvalden {
namespace {

CellKey cell_key(Vec3 p, double cell) noexcept
{
    return {saturating_round<std::int64_t>(p.x / cell), saturating_round<std::int64_t>(p.y / cell),
            saturating_round<std::int64_t>(p.z / cell)};
}

std::uint64_t edge_key(std::uint32_t a, std::uint32_t b) noexcept
{
    if (b < a) std::swap(a, b);
    return (std::uint64_t{a} << 32) | b;
}

struct Candidate {
    double t;
    Vec3 point;
};

}  // namespace

void repair_t_junctions(std::vector<CsgPolygon>& polygons)
{
    Box3 box;
    std::size_t corner_count = 0;
    for (const CsgPolygon& p : polygons) {
        for (const Vec3& v : p.vertices) box.add(v);
        corner_count += p.vertices.size();
    }
    const double diagonal = box.diagonal();
    if (!(diagonal > 0.0) || !(diagonal < std::numeric_limits<double>::infinity())) return;
    const double tol = diagonal * 1e-9;
    const double cell = std::max(tol, std::numeric_limits<double>::min());

    // Every corner's unique vertex, in corner order.
    FlatIndexMap<CellKey, CellKeyHash> unique_of_key(corner_count / 2);
    std::vector<Vec3> unique;
    std::vector<std::uint32_t> corner_unique;
    corner_unique.reserve(corner_count);
    for (const CsgPolygon& p : polygons) {
        for (const Vec3& v : p.vertices) {
            check_index_room(unique.size(), 1, "T-junction vertex count");
            const auto fresh = static_cast<std::uint32_t>(unique.size());
            const std::uint32_t u = unique_of_key.insert(cell_key(v, cell), fresh);
            if (u == fresh) unique.push_back(v);
            corner_unique.push_back(u);
        }
    }

    FlatIndexMap<std::uint64_t, WordHash> edge_slot(corner_count);
    std::vector<std::uint32_t> edge_uses;
    {
        std::size_t c = 0;
        for (const CsgPolygon& p : polygons) {
            const std::size_t n = p.vertices.size();
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t key = edge_key(corner_unique[c + i], corner_unique[c + (i + 1) % n]);
                const auto fresh = static_cast<std::uint32_t>(edge_uses.size());
                const std::uint32_t slot = edge_slot.insert(key, fresh);
                if (slot == fresh) edge_uses.push_back(0);
                ++edge_uses[slot];
            }
            c += n;
        }
    }

    std::stable_sort(unique.begin(), unique.end(), [](Vec3 a, Vec3 b) { return total_order_less(a.x, b.x); });
    std::vector<double> xs(unique.size());
    for (std::size_t i = 0; i < unique.size(); ++i) xs[i] = unique[i].x;

    std::vector<Candidate> kept;
    std::vector<Vec3> out;
    std::size_t c = 0;
    for (CsgPolygon& polygon : polygons) {
        const std::vector<Vec3>& v = polygon.vertices;
        const std::size_t n = v.size();
        out.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3 P = v[i];
            const Vec3 O = v[(i + 1) % n];
            out.push_back(P);
            const Vec3 d = O - P;
            const double dd = length_squared(d);
            if (!(dd > 0.0)) continue;
            const std::uint64_t key = edge_key(corner_unique[c + i], corner_unique[c + (i + 1) % n]);
            if (edge_uses[edge_slot.find(key)] != 1) continue;

            const double lo = std::min(P.x, O.x) - tol;
            const double hi = std::max(P.x, O.x) + tol;
            kept.clear();
            auto it = std::lower_bound(xs.begin(), xs.end(), lo, total_order_less);
            for (auto k = static_cast<std::size_t>(it - xs.begin()); k < xs.size() && xs[k] <= hi; ++k) {
                const Vec3 C = unique[k];
                const double t = dot(C - P, d) / dd;
                if (!(t > 0.0 && t < 1.0)) continue;
                if (!(distance(C, P) > tol) || !(distance(C, O) > tol)) continue;
                if (!(distance(C, P + d * t) <= tol)) continue;
                kept.push_back({t, C});
            }
            std::stable_sort(kept.begin(), kept.end(),
                             [](const Candidate& a, const Candidate& b) { return total_order_less(a.t, b.t); });
            double last_t = 0.0;
            for (const Candidate& k : kept) {
                if (!(k.t > last_t)) continue;
                if (!(distance(k.point, out.back()) > tol)) continue;
                out.push_back(k.point);
                last_t = k.t;
            }
        }
        c += n;
        polygon.vertices.assign(out.begin(), out.end());
    }
}

}  // namespace morvalden
