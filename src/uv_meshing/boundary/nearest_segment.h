#pragma once
// The segment of a polyline nearest a point, for placing the points of one
// sampling of an edge on another sampling of it. The answer is always that of
// the plain search over every segment (least distance, ties to the lower
// index); boxes around short runs of segments only skip segments that cannot
// be as near.

#include <cstddef>
#include <utility>
#include <vector>

#include "brep_model/trimmed_brep/trim_loop_source.h"
#include "core/bounds.h"
#include "core/numeric.h"
#include "core/vec.h"

namespace morvalden {

// The place on segment a -> b nearest p: fraction and distance. A segment of
// squared length at most 1e-30 counts as its start point.
struct SegmentProjection {
    double fraction = 0.0;
    double distance = 0.0;
};
inline SegmentProjection project_onto_segment(Vec3 p, Vec3 a, Vec3 b) noexcept
{
    const Vec3 e = b - a;
    const double ee = dot(e, e);
    if (!(ee > 1e-30)) return {0.0, distance(p, a)};
    const double s = clamp_value(dot(p - a, e) / ee, 0.0, 1.0);
    return {s, distance(p, a + s * e)};
}

// The segments of a line of at least two samples, which must outlive the index.
class NearestSegmentIndex {
public:
    explicit NearestSegmentIndex(const std::vector<TrimSample>& line);

    // The first segment nearest p with its projection, searched from `guess`
    // (below the segment count), where the caller expects it.
    std::pair<std::size_t, SegmentProjection> nearest(Vec3 p, std::size_t guess) const noexcept;

private:
    // Short runs: a search looks at every segment of a run in reach, which
    // costs less than a box per segment would save on lines of tens of points.
    static constexpr std::size_t kBlock = 8;

    SegmentProjection at(Vec3 p, std::size_t i) const noexcept
    {
        return project_onto_segment(p, line_[i].point, line_[i + 1].point);
    }

    const std::vector<TrimSample>& line_;
    std::vector<Box3> blocks_;  // one per run of kBlock segments
};

}  // namespace morvalden
