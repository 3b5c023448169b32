#pragma once
// The periodicity the cross-face steps of the face mesher give a surface: a
// direction is periodic when the surface is closed in it and its domain width
// is a finite positive number, which is then the period.

#include "uv_meshing/boundary/boundary_tables.h"
#include "parameter_space/uv_surface.h"

namespace morvalden {

UvPeriodicity uv_periodicity_of(const UvSurface& surface);

}  // namespace morvalden
