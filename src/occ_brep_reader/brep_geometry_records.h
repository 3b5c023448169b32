#pragma once
// The numbered geometry records of a .brep text: parameter-space curves,
// 3-D curves and surfaces. Bezier and B-spline records become NURBS records as
// they are read; nothing is checked for geometric sense here.

#include <cstdint>
#include <vector>

#include "occ_brep_reader/brep_tokens.h"
#include "occ_brep_reader/occ_brep_file.h"

namespace morvalden {

enum class BrepDimension : std::uint8_t { Two, Three };

// Trimmed, offset, extrusion and revolution records hold a further record; a
// file may nest them without end, so reading stops past this depth.
inline constexpr int kMaxBrepRecordNesting = 64;

std::vector<OccCurve> read_brep_curves(BrepTokens& tokens, std::uint64_t count, BrepDimension dimension);
OccCurve read_brep_curve(BrepTokens& tokens, BrepDimension dimension);
std::vector<OccSurface> read_brep_surfaces(BrepTokens& tokens, std::uint64_t count);
OccSurface read_brep_surface(BrepTokens& tokens);

// d + 1 zeros followed by n ones.
std::vector<double> bezier_knot_vector(std::uint64_t d, std::uint64_t n);

}  // namespace morvalden
