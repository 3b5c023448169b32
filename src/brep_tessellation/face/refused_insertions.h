#pragma once
// The points that conforming refuses to insert into segments, kept for look-up
// by the faces on both sides of each segment. A loop that runs back and forth
// along a line can refuse millions, so the table files each segment once and
// its refused points under the segment's number.

#include <cstddef>
#include <cstdint>
#include <span>

#include "uv_meshing/boundary/boundary_tables.h"
#include "core/flat_index_map.h"
#include "core/point_hash.h"

namespace morvalden {

// A point of a loop that the loop will not take into one of its own segments
// (taking it would fold the loop over itself): the face across that segment
// must not take it either.
struct RefusedInsertion {
    SegmentKey segment;
    PointKey point;

    friend constexpr bool operator==(const RefusedInsertion&, const RefusedInsertion&) = default;
};

class RefusedInsertions {
public:
    static constexpr std::uint32_t kNoSegment = FlatIndexMap<SegmentKey, SegmentKeyHash>::kAbsent;

    // `expected` sizes the tables up front (they grow as needed).
    explicit RefusedInsertions(std::size_t expected = 0) : points_(expected) {}

    void insert(std::span<const RefusedInsertion> refused);

    bool empty() const noexcept { return points_.size() == 0; }

    // The number under which the segment's refused points are filed, or
    // kNoSegment when none is.
    std::uint32_t segment_number(const SegmentKey& segment) const noexcept { return segments_.find(segment); }

    // Whether the point is refused for the segment of that number.
    bool contains(std::uint32_t segment, const PointKey& point) const noexcept
    {
        return segment != kNoSegment && points_.find({point, segment}) != Points::kAbsent;
    }
    bool contains(const RefusedInsertion& r) const noexcept { return contains(segment_number(r.segment), r.point); }

private:
    struct Filed {
        PointKey point;
        std::uint32_t segment = 0;

        friend constexpr bool operator==(const Filed&, const Filed&) = default;
    };
    struct FiledHash {
        std::size_t operator()(const Filed& f) const noexcept
        {
            const std::uint64_t words[4] = {f.point.x, f.point.y, f.point.z, f.segment};
            return static_cast<std::size_t>(hash_words(words, 4));
        }
    };
    using Points = FlatIndexMap<Filed, FiledHash, std::uint8_t>;

    FlatIndexMap<SegmentKey, SegmentKeyHash> segments_;
    Points points_;
};

}  // namespace morvalden
