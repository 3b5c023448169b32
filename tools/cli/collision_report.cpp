/*
 * Meshes the document, then asks the library for the collision shape of each node that can mesh
 * and prints a line for each shape it gets. A node for which none comes back is passed over
 * without a message, so the closing count is the only sign of it.
 */
#include "collision_report.h"

#include <cstdint>
#include <string>

#include "progress.h"
#include "scene_commands.h"

namespace morvalden::cli {
namespace {

const char* kind_name(std::uint32_t kind)
{
    switch (kind) {
    case MORVALDEN_COLLISION_ORIENTED_BOX: return "OrientedBox";
    case MORVALDEN_COLLISION_BOX: return "Box";
    case MORVALDEN_COLLISION_SPHERE: return "Sphere";
    case MORVALDEN_COLLISION_CAPSULE: return "Capsule";
    case MORVALDEN_COLLISION_CYLINDER: return "Cylinder";
    case MORVALDEN_COLLISION_CONVEX_HULL: return "ConvexHull";
    default: return "unknown";
    }
}

std::string triple(const double* v) { return "(" + number(v[0]) + ", " + number(v[1]) + ", " + number(v[2]) + ")"; }

}  // namespace

void print_collision(MorvaldenDocument* doc, std::ostream& out, std::ostream& progress, bool progress_is_terminal)
{
    realize_with_progress(doc, progress, progress_is_terminal);
    const std::uint32_t count = morvalden_node_count(doc);
    std::uint64_t shapes = 0;
    for (std::uint32_t node = 0; node < count; ++node) {
        if (!morvalden_node_can_mesh(doc, node)) continue;
        MorvaldenCollision c{};
        // Set before the call, because the struct goes to the library with its own size in it.
        c.size = sizeof c;
        if (!morvalden_node_collision(doc, node, 0, &c)) continue;
        ++shapes;
        // The frame is read in columns of four: the axes start at 0, 4 and 8, the centre at 12,
        // and elements 3, 7, 11 and 15 are not printed.
        out << '#' << number(std::uint64_t{node}) << " \"" << shown(morvalden_node_name(doc, node)) << "\": " << kind_name(c.kind)
            << " centre=" << triple(&c.frame[12]) << " axes=" << triple(&c.frame[0]) << ' ' << triple(&c.frame[4]) << ' '
            << triple(&c.frame[8]) << " half-extents=" << triple(c.half_extents) << " fit-error=" << number(c.fit_error)
            << '\n';
    }
    out << "collision shapes: " << number(shapes) << " of " << number(std::uint64_t{count}) << " nodes\n";
}

}  // namespace morvalden::cli
