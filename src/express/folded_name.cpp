#include "express/folded_name.h"

#include <bit>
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

std::uint64_t word_at(std::string_view text, std::size_t at) noexcept
{
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, 8);
    return word;
}

}  // namespace

// Eight bytes at a time, folded as the hash folds them; a name of eight bytes
// or more ends on its last eight bytes, overlapping the words before.
bool folded_equal(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) return false;
    const std::size_t size = a.size();
    if (size < 8) {
        for (std::size_t i = 0; i < size; ++i)
            if (fold_byte(static_cast<unsigned char>(a[i])) != fold_byte(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
    for (std::size_t i = 0; i + 8 <= size; i += 8)
        if (fold_word(word_at(a, i)) != fold_word(word_at(b, i))) return false;
    return size % 8 == 0 || fold_word(word_at(a, size - 8)) == fold_word(word_at(b, size - 8));
}

bool operator==(const FoldedName& a, const FoldedName& b) noexcept
{
    return a.hash == b.hash && folded_equal(a.text, b.text);
}

// A multiply and rotate per word, with the seed (core/point_hash.h) and the
// length mixed in, and one strong mix at the end: names are short, and the
// table's slot is the low bits of the result.
std::uint64_t folded_name_hash(std::string_view name, std::uint64_t seed) noexcept
{
    constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ULL;
    std::uint64_t h = seed ^ (name.size() * kMultiplier);
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + i, 8);
        h = std::rotl((h ^ fold_word(word)) * kMultiplier, 29);
    }
    if (i < name.size()) {
        // The last eight bytes, overlapping the words before, when there are
        // eight; else the bytes one by one.
        std::uint64_t word = 0;
        if (name.size() >= 8) {
            std::memcpy(&word, name.data() + name.size() - 8, 8);
        } else {
            for (std::size_t k = name.size(); k-- > 0;) word = (word << 8) | static_cast<unsigned char>(name[k]);
        }
        h = std::rotl((h ^ fold_word(word)) * kMultiplier, 29);
    }
    return mix64(h);
}

void fold_ascii_letters(std::span<char> text) noexcept
{
    const std::size_t size = text.size();
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint64_t word = fold_word(word_at({text.data(), size}, i));
        std::memcpy(text.data() + i, &word, 8);
    }
    for (; i < size; ++i) text[i] = static_cast<char>(fold_byte(static_cast<unsigned char>(text[i])));
}

FoldedName::FoldedName(std::string_view name) noexcept
    : text(name), hash(static_cast<std::size_t>(folded_name_hash(name, hash_seed())))
{
}

}  // namespace morvalden
