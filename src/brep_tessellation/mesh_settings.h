#pragma once
// The size of a B-rep by which meshing qualities are scaled into lengths
// (core/mesh_quality.h).

#include <cstdint>
#include <string_view>

#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/mesh_quality.h"

namespace morvalden {

// The largest side of the B-rep's box: its stored box when that has a positive
// finite size, else the box of its edge polylines and of 7 x 7 samples of its
// surfaces (planes, cylinders and cones only when there are no polylines, as
// their domains may reach far beyond the trimmed part). 0 when no positive
// finite size can be found. A NURBS surface whose knot list cannot hold its
// domain is a broken record and throws InternalError.
double brep_model_size(const TrimmedBrep& brep);

// The simple-mesh byte from the text of MORVALDEN_SIMPLE_MESH (null when the
// variable is unset): 1 for valid UTF-8 that is neither empty nor "0", else 0.
std::uint8_t simple_mesh_byte(const char* value) noexcept;

// simple_mesh_byte of the variable as it is set now.
std::uint8_t simple_mesh_from_environment() noexcept;

}  // namespace morvalden
