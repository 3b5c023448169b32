/*
 * Exact lookup of boundary segments by their end points, and a hashed grid that files boundary
 * points by cubic cell for neighbourhood queries.
 */
#include "brep/solid/boundary_tables.h"

#include <bit>
#include <cmath>

#include "core/error.h"
#include "core/numeric.h"

namespace morvalden {

SegmentKey segment_key(Vec3 a, Vec3 b) noexcept
{
    const PointKey ka = point_key(a);
    const PointKey kb = point_key(b);
    // The smaller key goes first, so a segment has the same key in both directions.
    return kb < ka ? SegmentKey{kb, ka} : SegmentKey{ka, kb};
}

void SegmentSet::insert(Vec3 a, Vec3 b) { segments_.insert(segment_key(a, b), 0); }

bool SegmentSet::contains(Vec3 a, Vec3 b) const noexcept
{
    return segments_.find(segment_key(a, b)) != decltype(segments_)::kAbsent;
}

Vec3 SegmentSet::point_of(const PointKey& k) noexcept
{
    return {std::bit_cast<double>(k.x), std::bit_cast<double>(k.y), std::bit_cast<double>(k.z)};
}

CellKey BoundaryPointGrid::cell_of(Vec3 p) const noexcept
{
    // Flooring keeps cells equally wide across zero: with cell size 0.5, x = -0.2 falls in cell
    // -1, not 0.
    return {saturating_floor<std::int64_t>(p.x / cell_size_), saturating_floor<std::int64_t>(p.y / cell_size_),
            saturating_floor<std::int64_t>(p.z / cell_size_)};
}

void BoundaryPointGrid::add(Vec3 p)
{
    const CellKey cell = cell_of(p);
    if (keys_.size() >= FlatIndexMap<CellKey, CellKeyHash>::kAbsent) fail("boundary point grid: too many cells");
    const auto index = cells_.insert(cell, static_cast<std::uint32_t>(keys_.size()));
    // A new cell receives the next number, so keys_ and buckets_ must grow together.
    if (index == keys_.size()) {
        keys_.push_back(cell);
        buckets_.emplace_back();
    }
    buckets_[index].push_back(p);
}

std::span<const Vec3> BoundaryPointGrid::points_in(const CellKey& cell) const noexcept
{
    const auto index = cells_.find(cell);
    if (index == FlatIndexMap<CellKey, CellKeyHash>::kAbsent) return {};
    // A view of the bucket, which a later add to the same cell can invalidate.
    return buckets_[index];
}

}  // namespace morvalden
