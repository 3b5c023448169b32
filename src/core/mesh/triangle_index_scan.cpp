#include "core/mesh/triangle_index_scan.h"

#include <emmintrin.h>

#include <algorithm>
#include <limits>

namespace morvalden {
namespace {

// Four triangles, twelve corners in three words of four lanes, at a time:
// x86-64 always has these instructions. A corner is out of range where it
// is above the largest vertex, compared as signed after moving the sign bit,
// since the instructions compare no unsigned words.
constexpr std::size_t kBlock = 12;

bool repeats_a_corner(std::uint32_t a, std::uint32_t b, std::uint32_t c) noexcept
{
    return a == b || b == c || a == c;
}

__m128i load(const std::uint32_t* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Lanes set where a corner lies above `above` (already moved to signed).
__m128i beyond(const std::uint32_t* p, __m128i above) noexcept
{
    const __m128i sign = _mm_set1_epi32(std::numeric_limits<std::int32_t>::min());
    return _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(_mm_xor_si128(load(p), sign), above),
                                     _mm_cmpgt_epi32(_mm_xor_si128(load(p + 4), sign), above)),
                        _mm_cmpgt_epi32(_mm_xor_si128(load(p + 8), sign), above));
}

// Whether a triangle of the block at `p` names a vertex twice. Corner j is
// compared with corners j + 1 and j + 2 (the loads reach two past the
// block), and the masks keep the comparisons within one triangle: j + 1
// where j is a first or second corner, j + 2 where it is a first.
bool block_repeats(const std::uint32_t* p) noexcept
{
    const __m128i next0 = _mm_setr_epi32(-1, -1, 0, -1), next1 = _mm_setr_epi32(-1, 0, -1, -1),
                  next2 = _mm_setr_epi32(0, -1, -1, 0);
    const __m128i skip0 = _mm_setr_epi32(-1, 0, 0, -1), skip1 = _mm_setr_epi32(0, 0, -1, 0),
                  skip2 = _mm_setr_epi32(0, -1, 0, 0);
    const __m128i w0 = load(p), w1 = load(p + 4), w2 = load(p + 8);
    const __m128i hit0 = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi32(w0, load(p + 1)), next0),
                                      _mm_and_si128(_mm_cmpeq_epi32(w0, load(p + 2)), skip0));
    const __m128i hit1 = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi32(w1, load(p + 5)), next1),
                                      _mm_and_si128(_mm_cmpeq_epi32(w1, load(p + 6)), skip1));
    const __m128i hit2 = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi32(w2, load(p + 9)), next2),
                                      _mm_and_si128(_mm_cmpeq_epi32(w2, load(p + 10)), skip2));
    return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(hit0, hit1), hit2)) != 0;
}

template <bool kFindRepeat>
TriangleIndexScan scan(std::span<const std::uint32_t> indices, std::size_t vertices) noexcept
{
    const std::uint32_t* const idx = indices.data();
    const std::size_t whole = indices.size() - indices.size() % 3;
    TriangleIndexScan out;
    out.first_repeating = whole;
    if (whole == 0) return out;
    // With no vertices no corner is in range; past the largest word, every one is.
    const bool bounded = vertices != 0 && vertices <= std::numeric_limits<std::uint32_t>::max();
    if (!bounded) {
        out.in_range = vertices != 0;
        if constexpr (!kFindRepeat) return out;
    }
    const auto largest = static_cast<std::uint32_t>(bounded ? vertices - 1 : 0);
    const __m128i above = _mm_set1_epi32(static_cast<std::int32_t>(largest ^ 0x80000000u));
    __m128i out_of_range = _mm_setzero_si128();
    std::uint32_t largest_seen = 0;
    bool looking = kFindRepeat;
    std::size_t t = 0;
    for (; t + kBlock + 2 <= whole; t += kBlock) {
        const std::uint32_t* const p = idx + t;
        if (bounded) out_of_range = _mm_or_si128(out_of_range, beyond(p, above));
        if (looking && block_repeats(p)) [[unlikely]] {
            looking = false;
            // One of the block's four triangles names a vertex twice.
            std::size_t u = t;
            while (!repeats_a_corner(idx[u], idx[u + 1], idx[u + 2])) u += 3;
            out.first_repeating = u;
            if (!bounded) return out;
        }
    }
    for (; t < whole; t += 3) {
        const std::uint32_t a = idx[t], b = idx[t + 1], c = idx[t + 2];
        largest_seen = std::max({largest_seen, a, b, c});
        if (looking && repeats_a_corner(a, b, c)) {
            looking = false;
            out.first_repeating = t;
        }
    }
    if (bounded) out.in_range = _mm_movemask_epi8(out_of_range) == 0 && largest_seen <= largest;
    return out;
}

}  // namespace

TriangleIndexScan scan_triangle_indices(std::span<const std::uint32_t> indices, std::size_t vertices) noexcept
{
    return scan<true>(indices, vertices);
}

bool triangle_indices_below(std::span<const std::uint32_t> indices, std::size_t vertices) noexcept
{
    return scan<false>(indices, vertices).in_range;
}

}  // namespace morvalden
