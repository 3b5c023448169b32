/*
 * Fills a map from surface index to sampled surface, ahead on the pool's threads or on demand in
 * at(), whose references stay valid for the object's life because entries are never erased and
 * rehashing moves no node.
 */
#include "brep_model/trimmed_brep/own_surface_refs.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "core/nurbs/surface_closedness.h"

namespace morvalden {
namespace {

SurfaceRef sample_surface(std::uint64_t index, const Surface& surface)
{
    // Keeps the surface's address, so the surface must outlive the record.
    return SurfaceRef{index, &surface, surface_closed_uv(surface), find_surface_poles(surface)};
}

}  // namespace

OwnSurfaceRefs::OwnSurfaceRefs(const TrimmedBrep& brep, WorkPool* pool)
{
    if (!pool || pool->threads() < 2) return;
    // The distinct surfaces in the order the faces first name them.
    std::vector<std::pair<std::uint64_t, const Surface*>> order;
    std::unordered_map<std::uint64_t, std::size_t> seen;
    for (const BrepFace& face : brep.faces) {
        const Surface* surface = brep_surface_at(brep, face.surface);
        // Faces naming 7, 7, 3 leave 7, 3 in order; a null lookup is skipped before its index is
        // read.
        if (surface && seen.emplace(*face.surface, order.size()).second) order.emplace_back(*face.surface, surface);
    }
    std::vector<Sampled> results(order.size());
    // Each item writes only its own preallocated slot, so no lock is needed.
    pool->for_each_index(order.size(), [&](std::size_t i) {
        // Kept with the surface, for the pass over the faces to rethrow.
        try {
            results[i].ref = sample_surface(order[i].first, *order[i].second);
        } catch (...) {
            results[i].failure = std::current_exception();
        }
    });
    sampled_.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) sampled_.emplace(order[i].first, std::move(results[i]));
}

const SurfaceRef& OwnSurfaceRefs::at(std::uint64_t index, const Surface& surface)
{
    auto known = sampled_.find(index);
    // Sampling precedes the insertion: a throw here stores nothing, and the next request samples
    // again.
    if (known == sampled_.end()) known = sampled_.emplace(index, Sampled{sample_surface(index, surface), nullptr}).first;
    if (known->second.failure) std::rethrow_exception(known->second.failure);
    return known->second.ref;
}

}  // namespace morvalden
