#include "brep_model/trimmed_brep/trim_sample_cache.h"

#include <utility>

namespace morvalden {

bool TrimSampleCache::has_edge_projection(EdgeSurfaceKey key) const
{
    const std::lock_guard hold(lock_.mutex);
    return projections_.contains(key);
}

std::shared_ptr<const EdgeProjection> TrimSampleCache::find_edge_projection(EdgeSurfaceKey key)
{
    const std::lock_guard hold(lock_.mutex);
    const auto it = projections_.find(key);
    if (it == projections_.end()) return nullptr;
    ++stats_.projection_hits;
    return it->second;
}

void TrimSampleCache::store_edge_projection(EdgeSurfaceKey key, std::shared_ptr<const EdgeProjection> projection)
{
    const std::lock_guard hold(lock_.mutex);
    ++stats_.projection_stores;
    projections_[key] = std::move(projection);
}

std::shared_ptr<const PartnerSamples> TrimSampleCache::find_partner_samples(EdgeSurfaceKey key)
{
    const std::lock_guard hold(lock_.mutex);
    const auto it = partners_.find(key);
    if (it == partners_.end()) return nullptr;
    ++stats_.partner_hits;
    return it->second;
}

void TrimSampleCache::store_partner_samples(EdgeSurfaceKey key, std::shared_ptr<const PartnerSamples> samples)
{
    const std::lock_guard hold(lock_.mutex);
    ++stats_.partner_stores;
    partners_[key] = std::move(samples);
}

std::optional<Vec2> TrimSampleCache::lookup_vertex_uv(std::uint64_t surface, Vec3 point)
{
    const std::lock_guard hold(lock_.mutex);
    if (const auto it = vertices_.find({surface, point_key(point)}); it != vertices_.end()) {
        ++stats_.vertex_hits;
        return it->second;
    }
    if (const auto it = last_vertex_.find(surface); it != last_vertex_.end()) {
        ++stats_.vertex_fallbacks;
        return it->second;
    }
    ++stats_.vertex_misses;
    return std::nullopt;
}

void TrimSampleCache::record_vertex_uv(std::uint64_t surface, Vec3 point, Vec2 uv)
{
    const std::lock_guard hold(lock_.mutex);
    vertices_[{surface, point_key(point)}] = uv;
    last_vertex_[surface] = uv;
}

}  // namespace morvalden
