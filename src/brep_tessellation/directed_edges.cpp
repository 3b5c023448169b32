#include "brep_tessellation/directed_edges.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

#include "core/error.h"
#include "core/point_hash.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MORVALDEN_VEX_INDEX_SPAN 1
#endif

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
void sort_words(std::uint64_t* first, std::uint64_t* last)
{
    if (last - first > 24) {
        std::sort(first, last);
        return;
    }
    for (std::uint64_t* i = first + (first != last ? 1 : 0); i < last; ++i) {
        const std::uint64_t v = *i;
        std::uint64_t* j = i;
        for (; j != first && v < j[-1]; --j) *j = j[-1];
        *j = v;
    }
}

void sort_buckets(DirectedEdgeBuckets& b, std::uint32_t vertex_count)
{
    for (std::uint32_t a = 0; a < vertex_count; ++a) {
        sort_words(b.entries.data() + b.offsets[a], b.entries.data() + b.offsets[a + 1]);
    }
}

// signed_index_span four lanes at a time. Built twice, for the x86-64
// baseline, which picks each lane by a mask, and for processors with AVX,
// which take each lane's least and greatest in one instruction: the same
// lanes either way.
[[gnu::always_inline]] inline std::pair<std::int32_t, std::int32_t> signed_index_span_body(
    std::span<const std::uint32_t> list) noexcept
{
    using Lanes = std::int32_t __attribute__((vector_size(16)));
    constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();
    std::int32_t low = kMost, high = -1;
    std::size_t i = 0;
    if (list.size() >= 4) {
        Lanes lows = Lanes{} + kMost, highs = Lanes{} - 1;
        for (; i + 4 <= list.size(); i += 4) {
            Lanes x;
            std::memcpy(&x, list.data() + i, sizeof x);
            lows = x < lows ? x : lows;
            highs = x > highs ? x : highs;
        }
        for (int k = 0; k < 4; ++k) {
            low = std::min(low, lows[k]);
            high = std::max(high, highs[k]);
        }
    }
    for (; i < list.size(); ++i) {
        const auto x = static_cast<std::int32_t>(list[i]);
        low = std::min(low, x);
        high = std::max(high, x);
    }
    return {low, high};
}

#if defined(MORVALDEN_VEX_INDEX_SPAN)
[[gnu::target("avx")]] std::pair<std::int32_t, std::int32_t> signed_index_span_vex(
    std::span<const std::uint32_t> list) noexcept
{
    return signed_index_span_body(list);
}
#endif

std::pair<std::int32_t, std::int32_t> signed_index_span_baseline(std::span<const std::uint32_t> list) noexcept
{
    return signed_index_span_body(list);
}

}  // namespace

std::pair<std::int32_t, std::int32_t> signed_index_span(std::span<const std::uint32_t> list, KernelBuild build) noexcept
{
#if defined(MORVALDEN_VEX_INDEX_SPAN)
    if (build == KernelBuild::Fastest && processor_runs_avx()) return signed_index_span_vex(list);
#endif
    (void)build;
    return signed_index_span_baseline(list);
}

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

SideGroups group_sides_between_faces(std::span<const std::uint32_t> indices, std::span<const std::uint32_t> counts,
                                     std::span<const std::uint32_t> vertex, std::uint32_t vertex_count)
{
    check_triangle_counts(indices, counts);
    if (counts.size() > std::numeric_limits<std::uint32_t>::max() / 2) fail("face orientation: too many faces");
    const std::size_t n = vertex.size();
    // Each face's span of positions, which also checks its indices.
    struct Span {
        std::int32_t low, high;
        std::uint32_t face;
    };
    std::vector<Span> spans;
    spans.reserve(counts.size());
    std::size_t start = 0;
    std::size_t spanned = 0;
    for (std::uint32_t face = 0; face < counts.size(); ++face) {
        const std::span<const std::uint32_t> own = indices.subspan(start, 3 * std::size_t{counts[face]});
        start += own.size();
        if (own.empty()) continue;
        const auto [low, high] = signed_index_span(own);
        if (low < 0 || static_cast<std::size_t>(high) >= n) [[unlikely]] {
            for (const std::uint32_t index : own) check_index(index, n, "face orientation: vertex");
        }
        spans.push_back({low, high, face});
        spanned += static_cast<std::size_t>(high - low) + 1;
    }

    // The welded vertices that two or more faces meet at, and maybe a few
    // more. Every position a face's triangles use lies in its span, so walking
    // the spans marks every vertex two faces meet at; a position of a span
    // that its face does not use may mark one more, which adds only sides whose
    // groups hold one face alone, and votes drop those. The mesher's faces
    // each have positions of their own, so their spans together are about as
    // long as the positions, a fraction of the corners; spans longer than the
    // corners together (a mesh welded across its faces) are not walked, every
    // corner is.
    constexpr std::uint32_t kNoFace = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> first_face(vertex_count, kNoFace);
    std::vector<std::uint8_t> shared(vertex_count, 0);
    // Such vertices are numbered as they are found, so that the sides can be
    // filed over them alone; written before it is read, at the marking.
    const auto number = std::make_unique_for_overwrite<std::uint32_t[]>(vertex_count);
    std::uint32_t shared_count = 0;
    const auto meet = [&](std::uint32_t v, std::uint32_t face) {
        if (v >= vertex_count) check_index(v, vertex_count, "face orientation: welded vertex");
        if (first_face[v] == kNoFace) {
            first_face[v] = face;
        } else if (first_face[v] != face && !shared[v]) {
            shared[v] = 1;
            number[v] = shared_count++;
        }
    };
    // Walks the positions the marking takes, each with its face: the spans,
    // or every corner.
    const bool by_spans = spanned <= indices.size();
    const auto for_each_position = [&](auto&& f) {
        if (by_spans) {
            for (const Span& s : spans) {
                for (auto p = static_cast<std::size_t>(s.low); p <= static_cast<std::size_t>(s.high); ++p) f(p, s.face);
            }
            return;
        }
        std::size_t i = 0;
        for (std::uint32_t face = 0; face < counts.size(); ++face) {
            for (const std::size_t end = i + 3 * std::size_t{counts[face]}; i < end; ++i) f(std::size_t{indices[i]}, face);
        }
    };
    for_each_position([&](std::size_t p, std::uint32_t face) { meet(vertex[p], face); });
    // Whether a position lies at such a vertex, for the positions walked
    // (every one a triangle uses), so that the pass over the triangles below
    // reads one list through the indices, not two.
    std::vector<std::uint8_t> at_shared(n, 0);
    for_each_position([&](std::size_t p, std::uint32_t) { at_shared[p] = shared[vertex[p]]; });
    // The sides between two such vertices, of the few triangles with two or
    // more such corners, as (number of the lesser end, (greater end << 32) |
    // entry): only they can lie between two faces.
    struct Side {
        std::uint32_t low;
        std::uint64_t word;
    };
    std::vector<Side> sides;
    // About four per such vertex, often a few more (a side along each face
    // and the chords between boundary points): room for six mostly spares a
    // growth, whose copy cost more than the filing.
    sides.reserve(6 * std::size_t{shared_count} + 16);
    std::size_t t = 0;
    for (std::uint32_t face = 0; face < counts.size(); ++face) {
        for (const std::size_t end = t + 3 * std::size_t{counts[face]}; t < end; t += 3) {
            if (at_shared[indices[t]] + at_shared[indices[t + 1]] + at_shared[indices[t + 2]] < 2) continue;
            const std::uint32_t corners[3] = {vertex[indices[t]], vertex[indices[t + 1]], vertex[indices[t + 2]]};
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t a = corners[k], c = corners[k == 2 ? 0 : k + 1];
                if (a == c || !shared[a] || !shared[c]) continue;
                const std::uint64_t entry = (face << 1) | (a > c ? 1u : 0u);
                sides.push_back({number[std::min(a, c)], (std::uint64_t{std::max(a, c)} << 32) | entry});
            }
        }
    }
    if (sides.size() > std::numeric_limits<std::uint32_t>::max()) fail("face orientation: too many sides between faces");

    // Filed by the number of their lesser end with a counting sort; a vertex
    // holds a few sides, which are then grouped by their greater end, only a
    // long list by sorting.
    std::vector<std::uint32_t> slot(std::size_t{shared_count}, 0);
    for (const Side& side : sides) ++slot[side.low];
    std::uint32_t next = 0;
    for (std::uint32_t& count : slot) {
        const std::uint32_t here = count;
        count = next;
        next += here;
    }
    // Every entry is written here before it is read.
    const auto filed = std::make_unique_for_overwrite<std::uint64_t[]>(sides.size());
    for (const Side& side : sides) filed[slot[side.low]++] = side.word;

    // No more entries than sides, nor groups than half of them: both lists
    // are written through a cursor and cut to length after.
    SideGroups groups;
    groups.entries.resize(sides.size());
    groups.offsets.resize(sides.size() / 2 + 1);
    std::uint32_t* entry = groups.entries.data();
    std::size_t* offset = groups.offsets.data();
    const auto group = [&](const std::uint64_t* first, const std::uint64_t* last) {
        for (const std::uint64_t* k = first; k < last; ++k) *entry++ = static_cast<std::uint32_t>(*k);
        *++offset = static_cast<std::size_t>(entry - groups.entries.data());
    };
    // Lists up to this long are grouped without sorting.
    constexpr std::ptrdiff_t kPairedAtMost = 16;
    constexpr std::uint64_t kGathered = ~std::uint64_t{0};
    // slot[v] is now where the sides of the vertex numbered v end.
    std::size_t from = 0;
    for (const std::uint32_t to : slot) {
        std::uint64_t* const first = filed.get() + from;
        std::uint64_t* const last = filed.get() + to;
        from = to;
        if (last - first < 2) continue;
        // Two sides, the most common, make a group when they lie on one edge.
        if (last - first == 2) {
            if ((first[0] >> 32) == (first[1] >> 32)) group(first, last);
            continue;
        }
        if (last - first > kPairedAtMost) {
            sort_words(first, last);
            for (std::uint64_t* g = first; g < last;) {
                std::uint64_t* end = g + 1;
                while (end < last && (*end >> 32) == (*g >> 32)) ++end;
                if (end - g >= 2) group(g, end);
                g = end;
            }
            continue;
        }
        // A short list is grouped by comparing each side with the later
        // ones, each group written out from its first side and taken back if
        // that side is alone; a side written out is overwritten with a word
        // no side has (greater ends lie below 2^32 - 1).
        for (std::uint64_t* g = first; g < last; ++g) {
            if (*g == kGathered) continue;
            std::uint32_t* const start = entry;
            *entry++ = static_cast<std::uint32_t>(*g);
            for (std::uint64_t* k = g + 1; k < last; ++k) {
                if ((*k >> 32) != (*g >> 32)) continue;
                *entry++ = static_cast<std::uint32_t>(*k);
                *k = kGathered;
            }
            if (entry - start >= 2) {
                *++offset = static_cast<std::size_t>(entry - groups.entries.data());
            } else {
                entry = start;
            }
        }
    }
    groups.entries.resize(static_cast<std::size_t>(entry - groups.entries.data()));
    groups.offsets.resize(static_cast<std::size_t>(offset - groups.offsets.data()) + 1);
    return groups;
}

}  // namespace morvalden
