#pragma once
// Entity and type names as hash keys that ignore the case of ASCII letters
// only, without a lower-cased copy: the key is a view of the name as written,
// hashed and compared with A-Z folded to a-z.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvalden {

struct FoldedName {
    std::string_view text;
    friend bool operator==(FoldedName a, FoldedName b) noexcept;
};

// Mixes the per-process seed (core/point_hash.h).
struct FoldedNameHash {
    std::size_t operator()(FoldedName name) const noexcept;
};

}  // namespace morvalden
