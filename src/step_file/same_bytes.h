#pragma once
// Equality of two byte runs of one size, for the short names that the parser
// and the attribute look-ups compare over and over: inline, without a call
// into memcmp, which costs more than the compare for a name of a few words.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvalden {

// Whether the bytes of `a` and `b`, of one size, are equal: eight at a time,
// a run of eight or more ending on its last eight bytes (which overlap the
// words before).
inline bool same_bytes(const char* a, const char* b, std::size_t size) noexcept
{
    if (size < 8) {
        for (std::size_t i = 0; i < size; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    const auto word = [](const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    for (std::size_t i = 0; i + 8 < size; i += 8)
        if (word(a + i) != word(b + i)) return false;
    return word(a + size - 8) == word(b + size - 8);
}

}  // namespace morvalden
