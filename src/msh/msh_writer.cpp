/*
 * Writes a mesh as MSH text in the order format header, entities, nodes, elements. Each section
 * states its counts before its lines, so the valid triangles are counted in a first pass and
 * visited again for output. All text goes through one SinkText, which is flushed between lines in
 * the long loops; after a sink failure the loops stop adding lines and the error comes out at the
 * end.
 */
#include "msh/msh_writer.h"

#include <cmath>
#include <limits>

#include "core/number_text.h"
#include "mesh_export/sink_text.h"
#include "mesh_export/writer_mesh.h"

namespace morvalden {
namespace {

void append_coordinates(std::string& out, Vec3 v)
{
    append_shortest_scientific(out, v.x);
    out += ' ';
    append_shortest_scientific(out, v.y);
    out += ' ';
    append_shortest_scientific(out, v.z);
}

void append_counts(std::string& out, std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d)
{
    append_number(out, a);
    out += ' ';
    append_number(out, b);
    out += ' ';
    append_number(out, c);
    out += ' ';
    append_number(out, d);
    out += '\n';
}

// The surface entity with its bounding box, NaN skipped per component; without a
// single x that is a number there is no box to give, and no entity.
void append_entities(std::string& out, const std::vector<Vec3>& positions)
{
    out += "$Entities\n";
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Starts inside out, so the first number seen replaces both bounds; fmin and fmax return the
    // other operand when one is NaN.
    Vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    bool some_x = false;
    for (const Vec3& p : positions) {
        some_x = some_x || !std::isnan(p.x);
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    if (some_x) {
        // No points, no curves, one surface, no volumes; then the surface's tag 1. The two zeros
        // after the box say that it has no physical tags and no bounding curves.
        out += "0 0 1 0\n1 ";
        append_coordinates(out, lo);
        out += ' ';
        append_coordinates(out, hi);
        out += " 0 0\n";
    } else {
        out += "0 0 0 0\n";
    }
    out += "$EndEntities\n";
}

}  // namespace

std::optional<WriteError> write_msh(const MshWriter&, const TriangleMesh& mesh, ByteSink& sink)
{
    const std::uint64_t n = mesh.positions.size();
    const std::uint64_t m = count_valid_triangles(mesh);

    SinkText out(sink);
    // Version 4.1, 0 for ASCII, and 8 as the data size in bytes.
    out.text += "$MeshFormat\n4.1 0 8\n$EndMeshFormat\n";
    append_entities(out.text, mesh.positions);

    out.text += "$Nodes\n";
    if (n == 0) {
        out.text += "0 0 0 0\n";
    } else {
        // One block with n nodes, whose tags run from 1 to n.
        append_counts(out.text, 1, n, 1, n);
        // The block belongs to the entity of dimension 2 with tag 1, has no parametric coordinates
        // and holds n nodes.
        append_counts(out.text, 2, 1, 0, n);
        // The format lists all tags of a block before all its coordinates, hence two loops in the
        // same order.
        for (std::uint64_t tag = 1; tag <= n && out.flush_if_full(); ++tag) {
            append_number(out.text, tag);
            out.text += '\n';
        }
        for (std::size_t i = 0; i < mesh.positions.size() && out.flush_if_full(); ++i) {
            append_coordinates(out.text, mesh.positions[i]);
            out.text += '\n';
        }
    }
    out.text += "$EndNodes\n";

    out.text += "$Elements\n";
    if (m == 0) {
        out.text += "0 0 0 0\n";
    } else {
        append_counts(out.text, 1, m, 1, m);
        // Dimension 2, entity tag 1, element type 2 for the 3-node triangle, then the element
        // count.
        append_counts(out.text, 2, 1, 2, m);
        std::uint64_t tag = 0;
        bool failed = false;
        for_each_valid_triangle(mesh, [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
            // The visit cannot be broken off, so after a failure the remaining triangles are
            // passed over here.
            if (failed) return;
            // Node tags are indices plus one, added in 64 bits so the largest index cannot wrap.
            // If the fifth valid triangle is 0, 1, 2, its line is "5 1 2 3".
            append_counts(out.text, ++tag, std::uint64_t{a} + 1, std::uint64_t{b} + 1, std::uint64_t{c} + 1);
            failed = !out.flush_if_full();
        });
    }
    out.text += "$EndElements\n";

    if (std::error_code error = out.finish()) return WriteError{error, {}};
    return std::nullopt;
}

std::optional<WriteError> MshWriter::write_mesh(const TriangleMesh& mesh, ByteSink& sink) const
{
    return write_msh(*this, mesh, sink);
}

}  // namespace morvalden
