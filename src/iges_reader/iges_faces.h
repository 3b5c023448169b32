#pragma once
// Trimmed (144) and bounded (143) surfaces as faces: an underlying surface
// with an outer loop and hole loops in its parameter space. Nothing here
// reports a problem: a face that cannot be built is none, a boundary that
// gives no loop is left out (or refuses the face when it is the outer one).

#include <cstdint>
#include <optional>
#include <vector>

#include "core/vec.h"
#include "iges_reader/iges_file.h"
#include "iges_reader/iges_parameters.h"
#include "iges_reader/iges_surfaces.h"

namespace morvalden {

using UvLoop = std::vector<Vec2>;  // the closing edge from the last point to the first is implied

struct IgesFace {
    UvLoop outer;
    IgesSurface surface;
    std::vector<UvLoop> holes;

    friend bool operator==(const IgesFace&, const IgesFace&) = default;
};

std::optional<IgesFace> iges_trimmed_surface_face(const IgesFile& file, const IgesEntity& entity,
                                                  const IgesConversionSettings& settings);
std::optional<IgesFace> iges_bounded_surface_face(const IgesFile& file, const IgesEntity& entity,
                                                  const IgesConversionSettings& settings);

// One boundary of a trimmed surface: a curve on a parametric surface (142),
// whose parameter-space curve wins when it gives more than two points and
// whose model-space curve is projected otherwise, or a plain curve taken in
// the surface's parameter space. At least three points, or none.
std::optional<UvLoop> iges_boundary_loop(const IgesFile& file, std::uint64_t de_number, const IgesSurface& surface,
                                         const IgesConversionSettings& settings);

// The boundary entities (141) of a bounded surface, one loop each, in order.
class IgesBoundaryLoops {
public:
    IgesBoundaryLoops(const IgesFile& file, const IgesEntity& bounded_surface, const IgesSurface& surface,
                      const IgesConversionSettings& settings) noexcept;

    // The next boundary's loop (more than two points); none once the
    // boundary pointers are used up.
    std::optional<UvLoop> next();

private:
    std::optional<UvLoop> loop_of(const IgesEntity& boundary) const;

    const IgesFile& file_;
    const IgesEntity& entity_;
    const IgesSurface& surface_;
    const IgesConversionSettings& settings_;
    std::uint64_t next_ = 3;  // parameter of the next boundary pointer
    std::uint64_t end_ = 3;   // one past the last pointer present
};

// u_i moved by whole turns to lie within half a turn of u_(i-1), in order.
void make_iges_angles_continuous(UvLoop& loop) noexcept;

}  // namespace morvalden
