#pragma once
// The faces' own surfaces with their closedness and poles, each surface
// sampled once per run however many faces stand on it. Sampling takes most of
// the time spent building the trim loop sources of a model of curved faces,
// so on a pool of several threads every surface is sampled ahead, one item
// per surface. A failure while sampling ahead is kept with its surface and
// rethrown at the surface's first request: where a plain pass over the faces
// would have thrown it, so that any earlier failure of that pass still wins.

#include <cstdint>
#include <exception>
#include <unordered_map>

#include "brep_model/trimmed_brep/coedge_source.h"
#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/work_pool.h"

namespace morvalden {

class OwnSurfaceRefs {
public:
    // Samples ahead when the pool has two threads or more; without one, each
    // surface is sampled at its first request.
    OwnSurfaceRefs(const TrimmedBrep& brep, WorkPool* pool);

    // The surface `index` (which is `surface`), sampled ahead or now.
    const SurfaceRef& at(std::uint64_t index, const Surface& surface);

private:
    struct Sampled {
        SurfaceRef ref;
        std::exception_ptr failure;
    };
    std::unordered_map<std::uint64_t, Sampled> sampled_;
};

}  // namespace morvalden
