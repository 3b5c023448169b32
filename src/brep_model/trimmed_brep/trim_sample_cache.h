#pragma once
// What the coedge samplers of one tessellation run share: per (edge, surface)
// the projection of the edge polyline with its deviation record and the
// samples of a partner pcurve, computed once and reused by every coedge of the
// edge; and the (u, v) of vertices on each surface, which seed the inversions
// of later coedges. Results therefore depend on the order in which coedges
// are sampled: the first coedge to meet an (edge, surface) pair fixes it.
//
// One cache per run. Its tables are only touched inside its own calls, under
// its lock, which hand out copies or shared immutable records, so no caller
// can hold a table while another call changes it. Threads may share a cache;
// its results stay those of one thread when the coedges of each edge, and the
// coedges that start inversions on a surface from its recorded vertices, are
// sampled in the one-thread order (the face preparation lists which surfaces
// those are: a change to where the samplers use recorded vertices must be
// mirrored there).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "brep_model/trimmed_brep/edge_refinement_measure.h"
#include "brep_model/trimmed_brep/edge_surface_queries.h"
#include "brep_model/trimmed_brep/surface_inverter_pool.h"
#include "core/flat_index_map.h"
#include "core/point_hash.h"
#include "core/vec.h"

namespace morvalden {

struct EdgeSurfaceKey {
    std::uint64_t edge = 0;
    std::uint64_t surface = 0;
    friend constexpr bool operator==(const EdgeSurfaceKey&, const EdgeSurfaceKey&) = default;
};

struct EdgeSurfaceKeyHash {
    std::size_t operator()(const EdgeSurfaceKey& k) const noexcept
    {
        const std::uint64_t words[2] = {k.edge, k.surface};
        return static_cast<std::size_t>(hash_words(words, 2));
    }
};

// Look-ups that found a stored value, and values computed and stored.
struct TrimSampleCacheStats {
    std::uint64_t projection_hits = 0;
    std::uint64_t projection_stores = 0;
    std::uint64_t partner_hits = 0;
    std::uint64_t partner_stores = 0;
    std::uint64_t vertex_hits = 0;       // the exact point was recorded on the surface
    std::uint64_t vertex_fallbacks = 0;  // the surface's last recorded vertex stood in
    std::uint64_t vertex_misses = 0;
};

using PartnerSamples = std::vector<PartnerSample>;

class TrimSampleCache {
public:
    std::shared_ptr<const EdgeProjection> find_edge_projection(EdgeSurfaceKey key);
    // Whether a projection is stored, without counting a hit.
    bool has_edge_projection(EdgeSurfaceKey key) const;
    // A later store under the same key replaces the value.
    void store_edge_projection(EdgeSurfaceKey key, std::shared_ptr<const EdgeProjection> projection);

    std::shared_ptr<const PartnerSamples> find_partner_samples(EdgeSurfaceKey key);
    void store_partner_samples(EdgeSurfaceKey key, std::shared_ptr<const PartnerSamples> samples);

    // The (u, v) recorded for this point (compared bit for bit) on the surface,
    // else the surface's most recently recorded vertex (u, v), else none.
    std::optional<Vec2> lookup_vertex_uv(std::uint64_t surface, Vec3 point);
    void record_vertex_uv(std::uint64_t surface, Vec3 point, Vec2 uv);

    // The run's surface inverters, lent to its samplers.
    SurfaceInverterPool& inverters() noexcept { return inverters_; }

    // Read once the sampling is over.
    const TrimSampleCacheStats& stats() const noexcept { return stats_; }

private:
    struct VertexKey {
        std::uint64_t surface = 0;
        PointKey point;
        friend constexpr bool operator==(const VertexKey&, const VertexKey&) = default;
    };
    struct VertexHash {
        std::size_t operator()(const VertexKey& k) const noexcept
        {
            const std::uint64_t words[4] = {k.surface, k.point.x, k.point.y, k.point.z};
            return static_cast<std::size_t>(hash_words(words, 4));
        }
    };

    // Values by key: the flat map numbers the keys in order of arrival and
    // the values lie by number, so a store allocates nothing of its own.
    template <class Key, class Hash, class Value>
    struct Table {
        FlatIndexMap<Key, Hash> numbers;
        std::vector<Value> values;

        const Value* find(const Key& key) const noexcept
        {
            const std::uint32_t k = numbers.find(key);
            return k == numbers.kAbsent ? nullptr : &values[k];
        }
        // The value of the key, default-made when the key is new.
        Value& at(const Key& key)
        {
            const auto fresh = static_cast<std::uint32_t>(values.size());
            const std::uint32_t k = numbers.insert(key, fresh);
            if (k == fresh) values.emplace_back();
            return values[k];
        }
    };

    Table<EdgeSurfaceKey, EdgeSurfaceKeyHash, std::shared_ptr<const EdgeProjection>> projections_;
    Table<std::uint64_t, WordHash, Vec2> last_vertex_;
    Table<VertexKey, VertexHash, Vec2> vertices_;
    Table<EdgeSurfaceKey, EdgeSurfaceKeyHash, std::shared_ptr<const PartnerSamples>> partners_;
    // A moved cache gets a lock of its own: a cache is never moved while in use.
    struct Lock {
        Lock() = default;
        Lock(Lock&&) noexcept {}
        Lock& operator=(Lock&&) noexcept { return *this; }
        std::mutex mutex;
    };

    TrimSampleCacheStats stats_;
    mutable Lock lock_;
    SurfaceInverterPool inverters_;
};

}  // namespace morvalden
