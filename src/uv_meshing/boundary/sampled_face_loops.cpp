/*
 * Turns the trim loops of a prepared face into sampled loops, giving each up to three attempts to
 * close. The attempts differ only in the start value handed to the sampler, and they share the
 * edge polyline map, so a rejected attempt must be undone there before the next one begins.
 */
#include "uv_meshing/boundary/sampled_face_loops.h"

#include <optional>

#include "uv_meshing/boundary/face_loop_sampler.h"

namespace morvalden {
namespace {

void forget_new_edges(EdgePolylineMap& edge_polylines, const LoopSamples& attempt)
{
    // Only keys this attempt stored are removed; polylines that earlier faces put there stay.
    for (const std::uint64_t key : attempt.new_keys) edge_polylines.forget(key);
}

LoopSamples sample_with_retry(const PreparedLoop& loop, const UvSurface& surface, EdgePolylineMap& edge_polylines,
                              SegmentSet& segments, double tolerance)
{
    std::optional<Vec2> start;
    LoopSamples first = sample_face_loop(loop.sources, surface, edge_polylines, start, tolerance, segments);
    if (first.closed) return first;
    forget_new_edges(edge_polylines, first);

    // A dry run leaves the end of the loop's last coedge in the start value,
    // so that the first coedge starts next to it.
    std::optional<Vec2> end_of_loop;
    // The samples are discarded; only the value threaded from source to source matters here.
    for (const TrimLoopSource* s : loop.sources) s->sample_trim(end_of_loop, tolerance);
    LoopSamples second = sample_face_loop(loop.sources, surface, edge_polylines, end_of_loop, tolerance, segments);
    if (second.closed) return second;
    forget_new_edges(edge_polylines, second);

    // The last attempt is returned whether it closes or not, and its edges stay in the map.
    std::optional<Vec2> fresh;
    return sample_face_loop(loop.sources, surface, edge_polylines, fresh, tolerance, segments);
}

}  // namespace

SampledFaceLoops sample_prepared_loops(const PreparedFace& face, const UvSurface& surface, EdgePolylineMap& edge_polylines,
                                       SegmentSet& segments, double sampling_tolerance)
{
    SampledFaceLoops out;
    out.loops.reserve(face.loops.size());
    for (const PreparedLoop& loop : face.loops) {
        LoopSamples kept = sample_with_retry(loop, surface, edge_polylines, segments, sampling_tolerance);
        out.some_loop_had_points = out.some_loop_had_points || !kept.uv.empty();
        // A loop of two points is left out along with its known normals, yet it has already set
        // the flag above.
        if (kept.uv.size() < 3) continue;
        for (const TrimLoopSource* s : loop.sources) s->append_known_normals(out.known_normals);
        out.loops.push_back({std::move(kept.uv), loop.is_hole ? LoopRole::hole : LoopRole::outer,
                             std::move(kept.points)});
    }
    return out;
}

}  // namespace morvalden
