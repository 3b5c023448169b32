#pragma once
// The records the face meshers consume, made once per pass over a B-rep: one
// PreparedFace per face on a present surface, in face order, whose loops list
// the trim loop sources of their coedges and whose surface is a face adaptor.
// Nothing is sampled or evaluated here; the sources do that on demand.
//
// A FacePreparation owns the sources, the adaptors and the sample cache that
// the prepared faces point into, so it is neither copied nor moved; it borrows
// the B-rep, which must stay alive and unchanged while it exists. One
// preparation belongs to one thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brep_model/trimmed_brep/coedge_source.h"
#include "brep_model/trimmed_brep/trim_loop_source.h"
#include "brep_model/trimmed_brep/trim_sample_cache.h"
#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "parameter_space/uv_surface.h"

namespace morvalden {

class WorkPool;

struct PreparedLoop {
    // One per coedge, in the loop's order; held by whoever made the face.
    std::span<const TrimLoopSource* const> sources;
    bool is_hole = false;                        // the B-rep loop's flag
};

// The keys of the shared records that sampling a face's boundary may read or
// write and whose values it depends on, each list ascending. Edges: the
// face's edge keys, under which the edge polylines, projections and partner
// samples are kept. Surfaces: those of the face's own and the neighbouring
// surfaces at its edges whose vertex parameters in the sample cache some
// coedge of the B-rep starts an inversion from (the parameters of the other
// surfaces are recorded and read, but never used). Two faces that share no
// key sample their boundaries independently of each other.
struct SharedSamplingKeys {
    std::vector<std::uint64_t> surfaces;
    std::vector<std::uint64_t> edges;

    friend bool operator==(const SharedSamplingKeys&, const SharedSamplingKeys&) = default;
};

struct PreparedFace {
    std::vector<PreparedLoop> loops;    // in the order of the face's loop list
    const UvSurface* surface = nullptr; // the face's adaptor
    bool reversed = false;              // the B-rep face's sense: runs against its surface's normal
    // What sampling this face's boundary shares with other faces; none when
    // not known (a face made elsewhere than by FacePreparation).
    std::optional<SharedSamplingKeys> shared;
};

class FacePreparation {
public:
    // On a pool of several threads, the surfaces are sampled in parallel.
    explicit FacePreparation(const TrimmedBrep& brep, WorkPool* pool = nullptr);
    FacePreparation(const FacePreparation&) = delete;
    FacePreparation& operator=(const FacePreparation&) = delete;

    std::span<const PreparedFace> faces() const noexcept { return faces_; }
    // The B-rep face index of prepared face i.
    std::uint64_t face_index(std::size_t i) const noexcept { return loops_.faces[i].face; }
    // The B-rep surface index of prepared face i.
    std::uint64_t surface_index(std::size_t i) const noexcept { return loops_.faces[i].surface.index; }
    const TrimSampleCache& cache() const noexcept { return cache_; }

private:
    TrimSampleCache cache_;
    BrepTrimLoops loops_;
    std::vector<SurfaceAdaptor> adaptors_;  // one per prepared face; never grows after construction
    std::vector<const TrimLoopSource*> loop_sources_;  // the loops' source lists, one after another; sized once
    std::vector<PreparedFace> faces_;
};

}  // namespace morvalden
