#include "express/folded_name.h"

#include <cstring>

#include "core/point_hash.h"

namespace morvalden {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// The eight bytes of `word` with A-Z made a-z; bytes from 0x80 up stay as they are.
constexpr std::uint64_t fold_word(std::uint64_t word) noexcept
{
    const std::uint64_t low7 = word & ~kHighs;
    const std::uint64_t at_least_a = low7 + (0x80 - 'A') * kOnes;
    const std::uint64_t above_z = low7 + (0x80 - 'Z' - 1) * kOnes;
    const std::uint64_t upper = at_least_a & ~above_z & ~word & kHighs;
    return word | (upper >> 2);
}

static_assert(fold_word(0x5A41405B7A617FC1ULL) == 0x7A61405B7A617FC1ULL);  // "Z", "A" fold; '@', '[', 0xC1 stay

constexpr unsigned char fold_byte(unsigned char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

bool operator==(FoldedName a, FoldedName b) noexcept
{
    if (a.text.size() != b.text.size()) return false;
    for (std::size_t i = 0; i < a.text.size(); ++i)
        if (fold_byte(static_cast<unsigned char>(a.text[i])) != fold_byte(static_cast<unsigned char>(b.text[i])))
            return false;
    return true;
}

std::size_t FoldedNameHash::operator()(FoldedName name) const noexcept
{
    std::uint64_t h = hash_seed() ^ name.text.size();
    std::size_t i = 0;
    for (; i + 8 <= name.text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.text.data() + i, 8);
        h = mix64(h ^ fold_word(word));
    }
    if (i < name.text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.text.data() + i, name.text.size() - i);
        h = mix64(h ^ fold_word(word));
    }
    return static_cast<std::size_t>(mix64(h));
}

}  // namespace morvalden
