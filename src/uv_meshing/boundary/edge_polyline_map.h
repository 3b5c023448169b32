#pragma once
// The 3-D samples of every edge, stored by the first face that samples it and
// reused by every later face on that edge, so that the faces on both sides of
// an edge start from the same points. One map per face-meshing run; keyed by
// the edge key of the trim loop sources.
//
// Callers read the edges' polylines in the map's iteration order, which
// follows from the exact sequence of stores and removals. When faces sample
// their boundaries on several threads, each face works on a map of its own
// that records its changes, and the run's map is made by replaying every
// face's changes in face order: the sequence, and so the order, one thread
// would have made.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/vec.h"

namespace morvalden {

struct EdgePolylineChange {
    std::uint64_t key = 0;
    bool stored = true;  // false: removed

    friend bool operator==(const EdgePolylineChange&, const EdgePolylineChange&) = default;
};

class EdgePolylineMap : public std::unordered_map<std::uint64_t, std::vector<Vec3>> {
public:
    // The entry for `key`, made empty when absent; recorded when recording.
    std::vector<Vec3>& store(std::uint64_t key)
    {
        if (recording_) changes_.push_back({key, true});
        return (*this)[key];
    }
    // Removes the entry; recorded when recording.
    void forget(std::uint64_t key)
    {
        if (recording_) changes_.push_back({key, false});
        erase(key);
    }

    // From now on store and forget are recorded, in call order.
    void start_recording() noexcept { recording_ = true; }
    const std::vector<EdgePolylineChange>& changes() const noexcept { return changes_; }

private:
    std::vector<EdgePolylineChange> changes_;
    bool recording_ = false;
};

}  // namespace morvalden
