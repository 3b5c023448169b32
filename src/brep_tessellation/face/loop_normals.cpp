#include "brep_tessellation/face/loop_normals.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/flat_index_map.h"
#include "core/point_hash.h"

namespace morvalden {
namespace {

using KnownNormalIndex = FlatIndexMap<PointKey, PointKeyHash>;

PointKey uv_key(Vec2 q) noexcept { return point_key({q.x, q.y, 0.0}); }

// The boundary's known normals by the bits of their (u, v); each normal is
// the surface's at that (u, v), so a repeated (u, v) may keep either.
KnownNormalIndex index_known_normals(const std::vector<KnownNormal>& known)
{
    KnownNormalIndex index(known.size());
    for (std::size_t k = 0; k < known.size(); ++k) index.insert(uv_key(known[k].uv), static_cast<std::uint32_t>(k));
    return index;
}

// Writes the loop's normals into out (one per point); `first` is the index of
// its first point among all loop points, as `known` counts them.
void put_loop_normals(std::span<Vec3> out, const UvSurface& surface, const std::vector<Vec2>& uv, std::size_t first,
                      std::span<const Vec3> known, const std::vector<KnownNormal>& carried,
                      const KnownNormalIndex* index)
{
    const std::size_t n = uv.size();
    const std::size_t given = known.size() > first ? std::min(known.size() - first, n) : 0;
    for (std::size_t k = 0; k < given; ++k) out[k] = known[first + k];
    if (!index) {
        for (std::size_t k = given; k < n; ++k) out[k] = surface.normal(uv[k].x, uv[k].y);
        return;
    }
    // A point that snapping, conforming or a period shift moved has other
    // bits, and one inserted has none on record: both are evaluated.
    for (std::size_t k = given; k < n; ++k) {
        const std::uint32_t at = index->find(uv_key(uv[k]));
        out[k] = at != KnownNormalIndex::kAbsent ? carried[at].normal : surface.normal(uv[k].x, uv[k].y);
    }
}

}  // namespace

std::vector<Vec3> piece_loop_normals(const UvSurface& surface, const FaceBoundary& piece, std::size_t hole_count,
                                     std::span<const Vec3> known)
{
    const std::size_t holes = std::min(hole_count, piece.holes_uv.size());
    std::size_t count = piece.outer_uv.size();
    for (std::size_t h = 0; h < holes; ++h) count += piece.holes_uv[h].size();
    std::optional<KnownNormalIndex> index;
    if (!piece.known_normals.empty() && count > known.size()) index.emplace(index_known_normals(piece.known_normals));
    const KnownNormalIndex* carried = index ? &*index : nullptr;
    // Loops of fewer than three points take no place in the list, though
    // `known` counts their points.
    std::vector<Vec3> out;
    out.reserve(count);
    std::size_t first = 0;
    const auto add = [&](const std::vector<Vec2>& uv) {
        if (uv.size() >= 3) {
            const std::size_t at = out.size();
            out.resize(at + uv.size());
            put_loop_normals(std::span(out).subspan(at), surface, uv, first, known, piece.known_normals, carried);
        }
        first += uv.size();
    };
    add(piece.outer_uv);
    for (std::size_t h = 0; h < holes; ++h) add(piece.holes_uv[h]);
    return out;
}

}  // namespace morvalden
