#pragma once
// Entity and type names as hash keys that ignore the case of ASCII letters
// only, without a lower-cased copy: the key is a view of the name as written
// with the hash of its folded bytes (A-Z as a-z), taken once when the key is
// made, so that probing compares hashes before bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace morvalden {

struct FoldedName {
    std::string_view text;
    std::size_t hash = 0;

    FoldedName() = default;
    explicit FoldedName(std::string_view name) noexcept;

    friend bool operator==(const FoldedName& a, const FoldedName& b) noexcept;
};

// The hash FoldedName takes, over `seed` instead of the per-process seed. A
// fixed seed gives the same hash in every process, for name indexes worked out
// when the library is built (express/schema_store.h).
std::uint64_t folded_name_hash(std::string_view name, std::uint64_t seed) noexcept;

// Whether two names are equal ignoring the case of ASCII letters only.
bool folded_equal(std::string_view a, std::string_view b) noexcept;

// Makes A-Z of `text` a-z in place, eight bytes at a time; other bytes stay.
void fold_ascii_letters(std::span<char> text) noexcept;

struct FoldedNameHash {
    std::size_t operator()(const FoldedName& name) const noexcept { return name.hash; }
};

}  // namespace morvalden
