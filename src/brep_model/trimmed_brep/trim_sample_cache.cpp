/*
 * Guards the tables of one run with a single mutex, taken afresh by each call here. Finding and
 * storing are separate calls, so two threads can both miss a key, and the later store then
 * replaces the earlier record. Hits are counted on look-up, while a missed projection or partner
 * look-up counts nothing.
 */
#include "brep_model/trimmed_brep/trim_sample_cache.h"

#include <utility>

namespace morvalden {

bool TrimSampleCache::has_edge_projection(EdgeSurfaceKey key) const
{
    const std::lock_guard hold(lock_.mutex);
    // Tests for the key alone: a null record stored under it would still count as present.
    return projections_.find(key) != nullptr;
}

std::shared_ptr<const EdgeProjection> TrimSampleCache::find_edge_projection(EdgeSurfaceKey key)
{
    const std::lock_guard hold(lock_.mutex);
    const std::shared_ptr<const EdgeProjection>* found = projections_.find(key);
    if (!found) return nullptr;
    ++stats_.projection_hits;
    // The copied pointer keeps the record alive after the lock is released, even if a later store
    // replaces the entry.
    return *found;
}

void TrimSampleCache::store_edge_projection(EdgeSurfaceKey key, std::shared_ptr<const EdgeProjection> projection)
{
    const std::lock_guard hold(lock_.mutex);
    ++stats_.projection_stores;
    projections_.at(key) = std::move(projection);
}

std::shared_ptr<const PartnerSamples> TrimSampleCache::find_partner_samples(EdgeSurfaceKey key)
{
    const std::lock_guard hold(lock_.mutex);
    const std::shared_ptr<const PartnerSamples>* found = partners_.find(key);
    if (!found) return nullptr;
    ++stats_.partner_hits;
    return *found;
}

void TrimSampleCache::store_partner_samples(EdgeSurfaceKey key, std::shared_ptr<const PartnerSamples> samples)
{
    const std::lock_guard hold(lock_.mutex);
    ++stats_.partner_stores;
    partners_.at(key) = std::move(samples);
}

std::optional<Vec2> TrimSampleCache::lookup_vertex_uv(std::uint64_t surface, Vec3 point)
{
    const std::lock_guard hold(lock_.mutex);
    if (const Vec2* uv = vertices_.find({surface, point_key(point)})) {
        ++stats_.vertex_hits;
        return *uv;
    }
    // With A then B recorded on a surface, A still gets its own value, while an unrecorded C gets
    // B's.
    if (const Vec2* uv = last_vertex_.find(surface)) {
        ++stats_.vertex_fallbacks;
        return *uv;
    }
    ++stats_.vertex_misses;
    return std::nullopt;
}

void TrimSampleCache::record_vertex_uv(std::uint64_t surface, Vec3 point, Vec2 uv)
{
    const std::lock_guard hold(lock_.mutex);
    vertices_.at({surface, point_key(point)}) = uv;
    last_vertex_.at(surface) = uv;
}

}  // namespace morvalden
