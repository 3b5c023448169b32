#include "uv_meshing/boundary/boundary_tables.h"

#include <bit>
#include <cmath>


namespace morvalden {

SegmentKey segment_key(Vec3 a, Vec3 b) noexcept
{
    const PointKey ka = point_key(a);
    const PointKey kb = point_key(b);
    return kb < ka ? SegmentKey{kb, ka} : SegmentKey{ka, kb};
}

void SegmentSet::insert(Vec3 a, Vec3 b)
{
    if (recording_) {
        recorded_.emplace_back(a, b);
        return;
    }
    segments_.insert(segment_key(a, b), 0);
}

void SegmentSet::replay_into(SegmentSet& target) const
{
    for (const auto& [a, b] : recorded_) target.insert(a, b);
}

bool SegmentSet::contains(Vec3 a, Vec3 b) const noexcept
{
    return segments_.find(segment_key(a, b)) != decltype(segments_)::kAbsent;
}

Vec3 SegmentSet::point_of(const PointKey& k) noexcept
{
    return {std::bit_cast<double>(k.x), std::bit_cast<double>(k.y), std::bit_cast<double>(k.z)};
}

void BoundaryPointGrid::add(Vec3 p)
{
    cells_.file(cell_of(p));
    points_.push_back(p);
}

}  // namespace morvalden
