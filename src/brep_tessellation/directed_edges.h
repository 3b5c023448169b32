#pragma once
// The directed edges of a mesh whose faces were meshed apart, grouped so that
// each edge and its reverse are found without hashing points: positions are
// welded once to vertex numbers (exact bit equality, so -0.0 and 0.0 stay
// apart as they would in a point key), and the edges are bucketed by their
// start vertex with a counting sort.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/mesh/mesh_vertex_merge.h"
#include "core/processor_features.h"
#include "core/vec.h"

namespace morvalden {

// Every directed triangle edge between two different welded vertices, with the
// face position it came from. Edge k of bucket a runs from vertex a to
// ends[k]; a bucket is sorted by (end, face), so one directed edge is a run.
struct DirectedEdgeBuckets {
    std::vector<std::size_t> offsets;    // bucket a: [offsets[a], offsets[a + 1])
    std::vector<std::uint64_t> entries;  // (end << 32) | face

    static std::uint32_t end_of(std::uint64_t entry) noexcept { return static_cast<std::uint32_t>(entry >> 32); }
    static std::uint32_t face_of(std::uint64_t entry) noexcept { return static_cast<std::uint32_t>(entry); }

    std::span<const std::uint64_t> bucket(std::uint32_t from) const noexcept
    {
        return {entries.data() + offsets[from], offsets[from + 1] - offsets[from]};
    }

    // The entries of the directed edge from -> to; empty when there are none.
    std::span<const std::uint64_t> edge(std::uint32_t from, std::uint32_t to) const noexcept
    {
        const std::span<const std::uint64_t> entries_from = bucket(from);
        const std::uint64_t low = std::uint64_t{to} << 32;
        const auto first = std::lower_bound(entries_from.begin(), entries_from.end(), low);
        auto last = first;
        while (last != entries_from.end() && end_of(*last) == to) ++last;
        return {first, last};
    }
};

// The indices hold one run of triangles per face, counts[k] triangles for the
// face at position k (together exactly the indices); vertex[i] is the welded
// number, below vertex_count, of mesh vertex i. An index beyond vertex.size()
// throws InternalError.
DirectedEdgeBuckets bucket_directed_edges(std::span<const std::uint32_t> indices, std::span<const std::uint32_t> counts,
                                          std::span<const std::uint32_t> vertex, std::uint32_t vertex_count);

// The triangle sides that two faces can share, grouped by the welded edge
// they lie on, whichever way they run. Group g holds entries[offsets[g],
// offsets[g + 1]), one (face << 1) | reversed per side, reversed when the
// side runs from the edge's greater vertex number to its lesser. Every side
// whose edge holds sides of two or more faces is there, as often as the full
// buckets list it; other sides may be there too, but no group holds a single
// side. Same input and checks as bucket_directed_edges, and a welded number at
// or beyond vertex_count throws as well.
struct SideGroups {
    std::vector<std::size_t> offsets{0};
    std::vector<std::uint32_t> entries;

    std::size_t size() const noexcept { return offsets.size() - 1; }
    std::span<const std::uint32_t> group(std::size_t g) const noexcept
    {
        return {entries.data() + offsets[g], offsets[g + 1] - offsets[g]};
    }
    static std::uint32_t face_of(std::uint32_t entry) noexcept { return entry >> 1; }
    static bool reversed(std::uint32_t entry) noexcept { return (entry & 1) != 0; }
};

SideGroups group_sides_between_faces(std::span<const std::uint32_t> indices, std::span<const std::uint32_t> counts,
                                     std::span<const std::uint32_t> vertex, std::uint32_t vertex_count);

// The least and greatest of a list of indices read as signed 32-bit numbers,
// with which the grouping checks each face's indices and spans its
// positions: an index of 2^31 or more, beyond any position, comes out as a
// negative least. An empty list gives (2^31 - 1, -1). `build` picks the
// build of the loop (the same answers).
std::pair<std::int32_t, std::int32_t> signed_index_span(std::span<const std::uint32_t> list,
                                                        KernelBuild build = KernelBuild::Fastest) noexcept;

}  // namespace morvalden
