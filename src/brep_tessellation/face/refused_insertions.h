#pragma once
// The points that conforming refuses to insert into segments, kept for look-up
// by the faces on both sides of each segment. A loop that runs back and forth
// along a line can refuse millions, so the table files each segment once and
// keeps the points refused for it as runs of a flat list in point key order,
// searched by halving.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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

    RefusedInsertions() = default;

    // Any order; a list whose refusals of one segment come together, in point
    // key order (as conforming lists them), is filed fastest.
    void insert(std::span<const RefusedInsertion> refused);

    bool empty() const noexcept { return points_.empty(); }

    // The number under which the segment's refused points are filed, or
    // kNoSegment when none is.
    std::uint32_t segment_number(const SegmentKey& segment) const noexcept { return segments_.find(segment); }

    // Whether the point is refused for the segment of that number.
    bool contains(std::uint32_t segment, const PointKey& point) const noexcept;
    bool contains(const RefusedInsertion& r) const noexcept { return contains(segment_number(r.segment), r.point); }

private:
    static constexpr std::uint32_t kNoRun = 0xffffffffu;

    struct Run {
        std::size_t first = 0;  // points_[first .. last), in point key order
        std::size_t last = 0;
        std::uint32_t next = kNoRun;  // the segment's next run
    };

    // The segment's number, filing it when new.
    std::uint32_t number_segment(const SegmentKey& segment);
    void add_run(std::uint32_t number, std::size_t first);

    FlatIndexMap<SegmentKey, SegmentKeyHash> segments_;  // key -> segment number
    std::vector<std::uint32_t> first_run_;               // per segment number
    std::vector<Run> runs_;
    std::vector<PointKey> points_;
};

}  // namespace morvalden
