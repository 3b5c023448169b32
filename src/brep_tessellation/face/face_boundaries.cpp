#include "brep_tessellation/face/face_boundaries.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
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
// each of its shared keys: that one waited for the ones before it), the later
// faces that wait for it, and its rank among ready faces: the length of the
// longest chain of waits from it to the end, counted in boundary sources (a
// face's sampling grows with them), then face order. Every wait points to an
// earlier face.
struct Schedule {
    std::vector<std::vector<std::size_t>> waits;
    std::vector<std::vector<std::size_t>> waited_by;
    std::vector<std::size_t> chain;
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

std::size_t boundary_sources(const PreparedFace& face) noexcept
{
    std::size_t n = 1;
    for (const PreparedLoop& loop : face.loops) n += loop.sources.size();
    return n;
}

Schedule schedule_faces(std::span<const PreparedFace> faces)
{
    Schedule s;
    s.waits.resize(faces.size());
    s.waited_by.resize(faces.size());
    std::unordered_map<std::uint64_t, std::size_t> last_on_surface, last_on_edge;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        std::vector<std::size_t>& waits = s.waits[i];
        wait_for_last_users(faces[i].shared->surfaces, i, last_on_surface, waits);
        wait_for_last_users(faces[i].shared->edges, i, last_on_edge, waits);
        std::sort(waits.begin(), waits.end());
        waits.erase(std::unique(waits.begin(), waits.end()), waits.end());
        for (const std::size_t w : waits) s.waited_by[w].push_back(i);
    }
    s.chain.assign(faces.size(), 0);
    for (std::size_t i = faces.size(); i-- > 0;) {
        std::size_t longest = 0;
        for (const std::size_t later : s.waited_by[i]) longest = std::max(longest, s.chain[later]);
        s.chain[i] = longest + boundary_sources(faces[i]);
    }
    return s;
}

// The faces whose waits are over, handed to the threads as they come free.
// A thread that finishes a face goes on with a face it made ready, so a chain
// of faces each waiting for the one before stays on one thread; the others
// are woken only for the ready faces beyond the one it takes.
class ReadyFaces {
public:
    explicit ReadyFaces(const Schedule& schedule) : schedule_(schedule), waits_left_(schedule.waits.size())
    {
        // Never grown while faces are built: finishing a face must not fail.
        ready_.reserve(waits_left_.size());
        for (std::size_t i = 0; i < waits_left_.size(); ++i) {
            waits_left_[i] = schedule.waits[i].size();
            if (waits_left_[i] == 0) push(i);
        }
    }

    // The next face to build; none once every face has been handed out.
    // Waits while no face is ready and some are still being built.
    std::optional<std::size_t> take()
    {
        std::unique_lock hold(lock_);
        for (;;) {
            if (handed_out_ == waits_left_.size()) return std::nullopt;
            if (!ready_.empty()) break;
            ++sleeping_;
            wake_.wait(hold);
            --sleeping_;
        }
        std::pop_heap(ready_.begin(), ready_.end(), [this](std::size_t a, std::size_t b) { return later(a, b); });
        const std::size_t i = ready_.back();
        ready_.pop_back();
        ++handed_out_;
        if (handed_out_ == waits_left_.size()) wake_.notify_all();
        return i;
    }

    // Face i is built (or failed): the faces waiting for it may be ready.
    void finish(std::size_t i)
    {
        const std::lock_guard hold(lock_);
        for (const std::size_t later_face : schedule_.waited_by[i]) {
            if (--waits_left_[later_face] == 0) push(later_face);
        }
        // The finishing thread takes one ready face itself.
        const std::size_t spare = ready_.empty() ? 0 : ready_.size() - 1;
        for (std::size_t k = 0; k < std::min(spare, sleeping_); ++k) wake_.notify_one();
    }

private:
    // Heap order: the longer chain first, then the earlier face.
    bool later(std::size_t a, std::size_t b) const noexcept
    {
        if (schedule_.chain[a] != schedule_.chain[b]) return schedule_.chain[a] < schedule_.chain[b];
        return a > b;
    }

    void push(std::size_t i)
    {
        ready_.push_back(i);
        std::push_heap(ready_.begin(), ready_.end(), [this](std::size_t a, std::size_t b) { return later(a, b); });
    }

    const Schedule& schedule_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<std::size_t> waits_left_;
    std::vector<std::size_t> ready_;  // a heap under `later`
    std::size_t handed_out_ = 0;
    std::size_t sleeping_ = 0;
};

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
    StoredPolylines stored(edge_polylines);
    ReadyFaces ready(schedule);

    // Each thread builds ready faces until none is left to hand out. A face
    // waits only for faces handed out before it, which are being built, so
    // no thread waits for work that nobody has.
    const std::size_t threads = std::min<std::size_t>(faces.size(), pool->threads());
    pool->for_each_index(threads, [&](std::size_t) {
        while (const std::optional<std::size_t> next = ready.take()) {
            const std::size_t i = *next;
            FaceRun& run = runs[i];
            try {
                stored.fill(faces[i], run.edges);
                run.edges.start_recording();
                run.boundary = build_face_boundary(faces[i], *faces[i].surface, run.edges, run.segments, chord_tolerance);
                stored.publish(run.edges);
            } catch (...) {
                run.failure = std::current_exception();
            }
            // Finished whatever happened: a later face must not wait forever.
            // Its result is not used when an earlier face failed.
            ready.finish(i);
        }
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
