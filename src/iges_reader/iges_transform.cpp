/*
 * Accumulates an entity's transform by following matrix pointers from one type 124 entity to the
 * next.
 */
#include "iges_reader/iges_transform.h"

#include "iges_reader/iges_parameters.h"
#include "iges_reader/iges_visit_set.h"

namespace morvalden {

Transform iges_matrix_of(const IgesEntity& matrix) noexcept
{
    // The parameters run row by row, four to a row, so each axis takes every fourth value and the
    // translation sits at 3, 7 and 11.
    const auto r = [&](std::uint64_t k, double fallback) { return iges_real_parameter(matrix, k).value_or(fallback); };
    Transform m;
    m.x = {r(0, 1.0), r(4, 0.0), r(8, 0.0)};
    m.y = {r(1, 0.0), r(5, 1.0), r(9, 0.0)};
    m.z = {r(2, 0.0), r(6, 0.0), r(10, 1.0)};
    m.translation = {r(3, 0.0), r(7, 0.0), r(11, 0.0)};
    return m;
}

Transform iges_entity_transform(const IgesFile& file, std::optional<std::uint64_t> matrix_pointer)
{
    Transform t;
    IgesVisitSet visited;
    for (std::optional<std::uint64_t> pointer = matrix_pointer; pointer;) {
        // A repeated pointer ends the walk, so matrices that refer to each other cannot loop
        // forever.
        if (!visited.insert(*pointer)) break;
        const IgesEntity* matrix = iges_entity_by_de(file, *pointer);
        if (!matrix || matrix->entity_type != 124) break;
        t = compose_transforms(iges_matrix_of(*matrix), t);
        pointer = matrix->transform;
    }
    return t;
}

}  // namespace morvalden
