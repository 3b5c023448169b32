#pragma once
// One face of a representation item with the transform under which the item
// uses it (the composed MAPPED_ITEM placements; identity for a face reached
// directly).

#include <cstdint>

#include "core/transform.h"

namespace morvalden {

struct PlacedFace {
    std::uint64_t face_id = 0;  // the #number of the face instance
    Transform transform;
    friend bool operator==(const PlacedFace&, const PlacedFace&) = default;
};

}  // namespace morvalden
