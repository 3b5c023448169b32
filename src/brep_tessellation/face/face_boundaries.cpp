#include "brep_tessellation/face/face_boundaries.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "uv_meshing/period/face_boundary_builder.h"

namespace morvalden {
namespace {

std::vector<std::optional<FaceBoundary>> build_in_order(std::span<const PreparedFace> faces,
                                                        EdgePolylineMap& edge_polylines, SegmentSet& segments,
                                                        double chord_tolerance)
{
    std::vector<std::optional<FaceBoundary>> boundaries;
    boundaries.reserve(faces.size());
    for (const PreparedFace& face : faces)
        boundaries.push_back(build_face_boundary(face, *face.surface, edge_polylines, segments, chord_tolerance));
    return boundaries;
}

// For each face, the earlier faces it waits for (the last earlier face with
// each of its shared keys: that one waited for the ones before it), and
// the order to start faces in: by the length of their chain of waits, then by
// face order. Every face a face waits for starts before it.
struct Schedule {
    std::vector<std::vector<std::size_t>> waits;
    std::vector<std::size_t> order;
};

// Adds to `waits` the last earlier face on each key, and makes face i the last.
void wait_for_last_users(std::span<const std::uint64_t> keys, std::size_t i,
                         std::unordered_map<std::uint64_t, std::size_t>& last_user, std::vector<std::size_t>& waits)
{
    for (const std::uint64_t key : keys) {
        const auto [it, fresh] = last_user.try_emplace(key, i);
        if (fresh) continue;
        waits.push_back(it->second);
        it->second = i;
    }
}

Schedule schedule_faces(std::span<const PreparedFace> faces)
{
    Schedule s;
    s.waits.resize(faces.size());
    std::vector<std::size_t> depth(faces.size(), 0);
    std::unordered_map<std::uint64_t, std::size_t> last_on_surface, last_on_edge;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        std::vector<std::size_t>& waits = s.waits[i];
        wait_for_last_users(faces[i].shared->surfaces, i, last_on_surface, waits);
        wait_for_last_users(faces[i].shared->edges, i, last_on_edge, waits);
        std::sort(waits.begin(), waits.end());
        waits.erase(std::unique(waits.begin(), waits.end()), waits.end());
        for (const std::size_t w : waits) depth[i] = std::max(depth[i], depth[w] + 1);
    }
    s.order.resize(faces.size());
    std::iota(s.order.begin(), s.order.end(), std::size_t{0});
    std::stable_sort(s.order.begin(), s.order.end(), [&](std::size_t a, std::size_t b) { return depth[a] < depth[b]; });
    return s;
}

// What one face's boundary left behind, to be joined in face order.
struct FaceRun {
    std::optional<FaceBoundary> boundary;
    EdgePolylineMap edges;  // the stored polylines it saw and made; records its changes
    SegmentSet segments = SegmentSet::recording();
    std::exception_ptr failure;
};

// The edge polylines as they stand for the faces still to come: a face finds
// here every polyline an earlier face on its edges stored.
class StoredPolylines {
public:
    explicit StoredPolylines(const EdgePolylineMap& start) : polylines_(start.begin(), start.end()) {}

    // The stored polylines of the face's edges, into its own map.
    void fill(const PreparedFace& face, EdgePolylineMap& edges)
    {
        const std::lock_guard hold(lock_);
        for (const PreparedLoop& loop : face.loops) {
            for (const TrimLoopSource* source : loop.sources) {
                const std::optional<std::uint64_t> key = source->edge_id();
                if (!key || edges.contains(*key)) continue;
                if (const auto it = polylines_.find(*key); it != polylines_.end()) edges.emplace(*key, it->second);
            }
        }
    }

    // The polylines the face stored and kept.
    void publish(const EdgePolylineMap& edges)
    {
        const std::lock_guard hold(lock_);
        for (const EdgePolylineChange& change : edges.changes()) {
            if (!change.stored) continue;
            if (const auto it = edges.find(change.key); it != edges.end()) polylines_[change.key] = it->second;
        }
    }

private:
    std::mutex lock_;
    std::unordered_map<std::uint64_t, std::vector<Vec3>> polylines_;
};

// The map's stores and removals, and the set's insertions, in face order.
void replay_in_face_order(std::vector<FaceRun>& runs, EdgePolylineMap& edge_polylines, SegmentSet& segments)
{
    for (FaceRun& run : runs) {
        for (const EdgePolylineChange& change : run.edges.changes()) {
            if (!change.stored) {
                edge_polylines.forget(change.key);
                continue;
            }
            std::vector<Vec3>& points = edge_polylines.store(change.key);
            // A polyline stored and then removed leaves nothing behind; the
            // last store of a key holds the face's kept points.
            const auto kept = run.edges.find(change.key);
            if (kept != run.edges.end()) points = kept->second;
        }
        run.segments.replay_into(segments);
    }
}

}  // namespace

std::vector<std::optional<FaceBoundary>> build_face_boundaries(std::span<const PreparedFace> faces,
                                                               EdgePolylineMap& edge_polylines, SegmentSet& segments,
                                                               double chord_tolerance, WorkPool* pool)
{
    const bool known =
        std::all_of(faces.begin(), faces.end(), [](const PreparedFace& f) { return f.shared.has_value(); });
    if (!pool || pool->threads() < 2 || faces.size() < 2 || !known)
        return build_in_order(faces, edge_polylines, segments, chord_tolerance);

    const Schedule schedule = schedule_faces(faces);
    std::vector<FaceRun> runs(faces.size());
    std::vector<std::atomic<std::uint8_t>> done(faces.size());
    StoredPolylines stored(edge_polylines);

    // Faces start in schedule order, so a face waits only for faces already
    // started, never for one still queued.
    pool->for_each_index(faces.size(), [&](std::size_t k) {
        const std::size_t i = schedule.order[k];
        for (const std::size_t w : schedule.waits[i]) {
            while (done[w].load(std::memory_order_acquire) == 0) done[w].wait(0, std::memory_order_acquire);
        }
        FaceRun& run = runs[i];
        try {
            stored.fill(faces[i], run.edges);
            run.edges.start_recording();
            run.boundary = build_face_boundary(faces[i], *faces[i].surface, run.edges, run.segments, chord_tolerance);
            stored.publish(run.edges);
        } catch (...) {
            run.failure = std::current_exception();
        }
        // Set whatever happened: a later face must not wait forever. Its
        // result is not used when an earlier face failed.
        done[i].store(1, std::memory_order_release);
        done[i].notify_all();
    });

    for (const FaceRun& run : runs) {
        if (run.failure) std::rethrow_exception(run.failure);
    }
    replay_in_face_order(runs, edge_polylines, segments);
    std::vector<std::optional<FaceBoundary>> boundaries;
    boundaries.reserve(faces.size());
    for (FaceRun& run : runs) boundaries.push_back(std::move(run.boundary));
    return boundaries;
}

}  // namespace morvalden
