#include "brep_tessellation/directed_edges.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "core/error.h"
#include "core/point_hash.h"

namespace morvalden {

namespace {

void check_triangle_counts(std::span<const std::uint32_t> indices, std::span<const std::uint32_t> counts)
{
    std::size_t triangles = 0;
    for (std::uint32_t c : counts) triangles += c;
    if (3 * triangles != indices.size()) fail("face orientation: triangle counts do not match the mesh");
}

// A bucket holds a handful of edges (a vertex's fan): insertion sort beats
// the general sort's set-up there. Equal entries are equal words, so the
// order is the same whichever sort makes it.
void sort_buckets(DirectedEdgeBuckets& b, std::uint32_t vertex_count)
{
    for (std::uint32_t a = 0; a < vertex_count; ++a) {
        std::uint64_t* first = b.entries.data() + b.offsets[a];
        std::uint64_t* last = b.entries.data() + b.offsets[a + 1];
        if (last - first > 24) {
            std::sort(first, last);
            continue;
        }
        for (std::uint64_t* i = first + (first != last ? 1 : 0); i < last; ++i) {
            const std::uint64_t v = *i;
            std::uint64_t* j = i;
            for (; j != first && v < j[-1]; --j) *j = j[-1];
            *j = v;
        }
    }
}

}  // namespace

DirectedEdgeBuckets bucket_directed_edges(std::span<const std::uint32_t> indices, std::span<const std::uint32_t> counts,
                                          std::span<const std::uint32_t> vertex, std::uint32_t vertex_count)
{
    const auto welded = [&](std::uint32_t index) {
        if (index >= vertex.size()) check_index(index, vertex.size(), "face orientation: vertex");
        return vertex[index];
    };
    check_triangle_counts(indices, counts);
    DirectedEdgeBuckets b;
    b.offsets.assign(std::size_t{vertex_count} + 2, 0);
    // Counting pass: bucket a's size lands in offsets[a + 2], so that after the
    // prefix sum offsets[a + 1] is where bucket a's next entry goes.
    std::size_t t = 0;
    for (std::uint32_t face = 0; face < counts.size(); ++face) {
        for (std::size_t end = t + counts[face]; t < end; ++t) {
            for (int corner = 0; corner < 3; ++corner) {
                const std::uint32_t a = welded(indices[3 * t + corner]);
                const std::uint32_t c = welded(indices[3 * t + (corner + 1) % 3]);
                if (a != c) ++b.offsets[std::size_t{a} + 2];
            }
        }
    }
    for (std::size_t a = 2; a < b.offsets.size(); ++a) b.offsets[a] += b.offsets[a - 1];
    b.entries.resize(b.offsets.back());
    t = 0;
    for (std::uint32_t face = 0; face < counts.size(); ++face) {
        for (std::size_t end = t + counts[face]; t < end; ++t) {
            for (int corner = 0; corner < 3; ++corner) {
                const std::uint32_t a = vertex[indices[3 * t + corner]];
                const std::uint32_t c = vertex[indices[3 * t + (corner + 1) % 3]];
                if (a != c) b.entries[b.offsets[std::size_t{a} + 1]++] = (std::uint64_t{c} << 32) | face;
            }
        }
    }
    b.offsets.pop_back();
    sort_buckets(b, vertex_count);
    return b;
}

DirectedEdgeBuckets bucket_directed_edges_between_faces(std::span<const std::uint32_t> indices,
                                                        std::span<const std::uint32_t> counts,
                                                        std::span<const std::uint32_t> vertex,
                                                        std::uint32_t vertex_count)
{
    check_triangle_counts(indices, counts);
    // First pass: every index checked, and the vertices that triangles of two
    // or more faces meet at. Most vertices lie inside one face.
    constexpr std::uint32_t kNoFace = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> first_face(vertex_count, kNoFace);
    std::vector<std::uint8_t> several(vertex_count, 0);
    std::size_t i = 0;
    for (std::uint32_t face = 0; face < counts.size(); ++face) {
        for (const std::size_t end = i + 3 * std::size_t{counts[face]}; i < end; ++i) {
            if (indices[i] >= vertex.size()) check_index(indices[i], vertex.size(), "face orientation: vertex");
            const std::uint32_t v = vertex[indices[i]];
            if (v >= vertex_count) check_index(v, vertex_count, "face orientation: welded vertex");
            if (first_face[v] == kNoFace) {
                first_face[v] = face;
            } else if (first_face[v] != face) {
                several[v] = 1;
            }
        }
    }
    // Then the few triangles with two or more such corners, in their order:
    // only they have a side between two. Their sides are counted per start
    // vertex in one pass over that list, written into their buckets in a second.
    struct Corners {
        std::uint32_t p, q, r, face;
    };
    std::vector<Corners> bordering;
    std::size_t t = 0;
    for (std::uint32_t face = 0; face < counts.size(); ++face) {
        for (const std::size_t end = t + 3 * std::size_t{counts[face]}; t < end; t += 3) {
            const std::uint32_t p = vertex[indices[t]], q = vertex[indices[t + 1]], r = vertex[indices[t + 2]];
            if (several[p] + several[q] + several[r] >= 2) bordering.push_back({p, q, r, face});
        }
    }
    DirectedEdgeBuckets b;
    b.offsets.assign(std::size_t{vertex_count} + 2, 0);
    const auto for_each_side = [&](auto&& f) {
        for (const auto& [p, q, r, face] : bordering) {
            if (p != q && several[p] && several[q]) f(p, q, face);
            if (q != r && several[q] && several[r]) f(q, r, face);
            if (r != p && several[r] && several[p]) f(r, p, face);
        }
    };
    // The sides are filed by their end first, then by their start, each time
    // keeping the order they came in: a bucket then holds its entries by end,
    // and those of one end by face, as the sides come face by face. That is
    // the order of the entries' words, which no sort of the buckets need make.
    // first_face, no longer read, counts the sides by end.
    std::vector<std::uint32_t>& by_end = first_face;
    std::fill(by_end.begin(), by_end.end(), 0);
    for_each_side([&](std::uint32_t a, std::uint32_t c, std::uint32_t) {
        ++b.offsets[std::size_t{a} + 2];
        ++by_end[c];
    });
    // Bucket a's size is in offsets[a + 2]: after the prefix sum offsets[a + 1]
    // is where bucket a's next entry goes.
    for (std::size_t a = 2; a < b.offsets.size(); ++a) b.offsets[a] += b.offsets[a - 1];
    if (b.offsets.back() > std::numeric_limits<std::uint32_t>::max()) fail("face orientation: too many sides between faces");
    // by_end[c] becomes where the next side ending at c goes.
    std::uint32_t start = 0;
    for (std::uint32_t& count : by_end) {
        const std::uint32_t here = count;
        count = start;
        start += here;
    }
    struct Side {
        std::uint32_t from;
        std::uint64_t entry;
    };
    std::vector<Side> by_end_sides(b.offsets.back());
    for_each_side([&](std::uint32_t a, std::uint32_t c, std::uint32_t face) {
        by_end_sides[by_end[c]++] = {a, (std::uint64_t{c} << 32) | face};
    });
    b.entries.resize(b.offsets.back());
    for (const Side& side : by_end_sides) b.entries[b.offsets[std::size_t{side.from} + 1]++] = side.entry;
    b.offsets.pop_back();
    return b;
}

}  // namespace morvalden
