#pragma once
// A hierarchy of meshlets of decreasing detail. Level 0 is the flat split;
// each further level groups the meshlets of the level below by position
// (groups of 16, the last holding the rest), welds each group of two or more
// into one mesh, simplifies it to about half its triangles with the vertices
// it shares with other groups locked, and cuts the result into new meshlets
// that name the group's meshlets as their children. The host chooses region
// by region between a group and its coarser replacement.
//
// What callers may rely on:
//  - The list runs level after level; a meshlet's number is its position.
//  - Every meshlet cut from one group carries the group's members as children,
//    level L + 1, the group's number (counted among the groups of the level
//    whose simplification removed triangles) and the error: the largest of its
//    children's plus the group's simplification error, so a parent's error is
//    never below a child's.
//  - Positions are matched by their exact bits: 0 and -0 are neither welded
//    nor shared. A position in two groups of a level is never removed by that
//    level's simplification.
//  - Above level 0 every meshlet has normals, (0, 0, 1) where the source had none.
//  - Building stops at the first level that no group could simplify or that
//    adds fewer than two meshlets; fewer than two level-0 meshlets give the
//    flat list.

#include <cstdint>
#include <vector>

#include "core/mesh/triangle_mesh.h"
#include "meshlet/meshlet.h"

namespace morvalden {

std::vector<Meshlet> build_meshlet_dag(const TriangleMesh& mesh, std::uint32_t max_triangles,
                                       std::uint32_t max_vertices);

}  // namespace morvalden
