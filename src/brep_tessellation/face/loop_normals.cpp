#include "brep_tessellation/face/loop_normals.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/flat_index_map.h"
#include "core/point_hash.h"

namespace morvalden {
namespace {

PointKey uv_key(Vec2 q) noexcept { return point_key({q.x, q.y, 0.0}); }

// Writes the loop's normals into out (one per point); `first` is the index of
// its first point among all loop points, as `known` counts them.
void put_loop_normals(std::span<Vec3> out, const UvSurface& surface, const std::vector<Vec2>& uv, std::size_t first,
                      std::span<const Vec3> known, const CarriedNormals* carried)
{
    const std::size_t n = uv.size();
    const std::size_t given = known.size() > first ? std::min(known.size() - first, n) : 0;
    for (std::size_t k = 0; k < given; ++k) out[k] = known[first + k];
    if (!carried) {
        for (std::size_t k = given; k < n; ++k) out[k] = surface.normal(uv[k].x, uv[k].y);
        return;
    }
    // A point that snapping, conforming or a period shift moved has other
    // bits, and one inserted has none on record: both are evaluated.
    for (std::size_t k = given; k < n; ++k) {
        const Vec3* on_record = carried->find(uv[k]);
        out[k] = on_record ? *on_record : surface.normal(uv[k].x, uv[k].y);
    }
}

}  // namespace

const Vec3* CarriedNormals::find(Vec2 uv) const
{
    if (known_.empty()) return nullptr;
    if (!index_) {
        index_.emplace(known_.size());
        for (std::size_t k = 0; k < known_.size(); ++k) {
            index_->insert(uv_key(known_[k].uv), static_cast<std::uint32_t>(k));
        }
    }
    const std::uint32_t at = index_->find(uv_key(uv));
    return at != FlatIndexMap<PointKey, PointKeyHash>::kAbsent ? &known_[at].normal : nullptr;
}

std::vector<Vec3> piece_loop_normals(const UvSurface& surface, const FaceBoundary& piece, std::size_t hole_count,
                                     std::span<const Vec3> known, const CarriedNormals* carried)
{
    const std::size_t holes = std::min(hole_count, piece.holes_uv.size());
    std::size_t count = piece.outer_uv.size();
    for (std::size_t h = 0; h < holes; ++h) count += piece.holes_uv[h].size();
    std::optional<CarriedNormals> own;
    if (!carried && !piece.known_normals.empty() && count > known.size()) carried = &own.emplace(piece.known_normals);
    if (piece.known_normals.empty()) carried = nullptr;
    // Loops of fewer than three points take no place in the list, though
    // `known` counts their points.
    std::vector<Vec3> out;
    out.reserve(count);
    std::size_t first = 0;
    const auto add = [&](const std::vector<Vec2>& uv) {
        if (uv.size() >= 3) {
            const std::size_t at = out.size();
            out.resize(at + uv.size());
            put_loop_normals(std::span(out).subspan(at), surface, uv, first, known, carried);
        }
        first += uv.size();
    };
    add(piece.outer_uv);
    for (std::size_t h = 0; h < holes; ++h) add(piece.holes_uv[h]);
    return out;
}

}  // namespace morvalden
