#include "brep_tessellation/face/refused_insertions.h"

#include "core/error.h"

namespace morvalden {

void RefusedInsertions::insert(std::span<const RefusedInsertion> refused)
{
    // A loop refuses the points of one segment one after another.
    const SegmentKey* last_key = nullptr;
    std::uint32_t number = 0;
    for (const RefusedInsertion& r : refused) {
        if (last_key == nullptr || !(*last_key == r.segment)) {
            const std::size_t count = segments_.size();
            if (count >= kNoSegment) fail("refused insertions: too many segments");
            number = segments_.insert(r.segment, static_cast<std::uint32_t>(count));
            last_key = &r.segment;
        }
        points_.insert({r.point, number}, 0);
    }
}

}  // namespace morvalden
