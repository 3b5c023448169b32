#pragma once
// The placement and mesh tables of a .brep text: locations (multiplied out as
// they are read), edge polygons, polygons on triangulations, and triangulations.

#include <cstdint>
#include <vector>

#include "occ_brep_reader/brep_tokens.h"
#include "occ_brep_reader/occ_brep_file.h"

namespace morvalden {

std::vector<OccLocation> read_brep_locations(BrepTokens& tokens, std::uint64_t count);
std::vector<OccPolygon3d> read_brep_polygons_3d(BrepTokens& tokens, std::uint64_t count);
std::vector<OccPolygonOnTriangulation> read_brep_polygons_on_triangulations(BrepTokens& tokens, std::uint64_t count);
std::vector<OccTriangulation> read_brep_triangulations(BrepTokens& tokens, std::uint64_t count, std::uint32_t version);

// The inverse of a rotation with a translation: the 3 x 3 part transposed. Not
// a general inverse; a location is a rigid motion.
Transform rigid_inverse(const Transform& t) noexcept;

// t applied `times` times, by repeated squaring: a power written in the file
// may be as large as 2^63.
Transform transform_power(const Transform& t, std::uint64_t times) noexcept;

}  // namespace morvalden
