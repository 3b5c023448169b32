#pragma once
// morvalden collision FILE: the collision shape of every node that draws.

#include <ostream>

#include "morvalden/morvalden.h"

namespace morvalden::cli {

// One line per node that can mesh and has a mesh: its number and name, the
// shape's kind, its frame (centre, axes 0 to 2, half extents) and fit error;
// then how many nodes got a shape. Meshes the document on all cores first.
void print_collision(MorvaldenDocument* doc, std::ostream& out, std::ostream& progress, bool progress_is_terminal);

}  // namespace morvalden::cli
