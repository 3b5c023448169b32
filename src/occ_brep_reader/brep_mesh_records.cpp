/*
 * Reads the placement and mesh tables by pulling numbers from one shared token cursor in the order
 * they are written, so a reader has to consume its record whole before the next one starts. The
 * counts come first and set how much follows; the points, parameters and node numbers then pass
 * through fixed blocks on the stack into the record's vectors. Composed locations draw on entries
 * read before them in the same table, through the inverse and the power defined here. A fault
 * throws out of the reader, and the vector being built is lost with it.
 */
#include "occ_brep_reader/brep_mesh_records.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "core/number_text.h"

namespace morvalden {
namespace {

// Lists of numbers are read a block at a time, in runs that keep the token
// cursor to themselves; a failure still names the number it fails on.
constexpr std::size_t kBlock = 64;

// The twelve numbers are three rows of four, the fourth of each row being its translation. The
// axes are the columns, so x takes a[0], a[4] and a[8]. Written as 1 0 0 5, 0 1 0 6, 0 0 1 7, the
// translation is (5, 6, 7).
OccLocation read_elementary_location(BrepTokens& tokens)
{
    double a[12];
    tokens.read_reals(a, "a location");
    OccLocation l;
    l.transform.x = {a[0], a[4], a[8]};
    l.transform.y = {a[1], a[5], a[9]};
    l.transform.z = {a[2], a[6], a[10]};
    l.transform.translation = {a[3], a[7], a[11]};
    return l;
}

// Reads pairs of an entry number and a power until an entry number of 0. For `2 3 1 -1 0` the cube
// of entry 2 comes first, and the inverse of entry 1 is then passed as the first argument with
// that cube as the second. The argument order matters, since rigid motions do not commute in
// general.
OccLocation read_composed_location(BrepTokens& tokens, const std::vector<OccLocation>& done, std::uint64_t line)
{
    Transform accumulated;
    for (;;) {
        const std::int64_t k = tokens.read_integer("a location");
        if (k == 0) return {accumulated};
        const std::int64_t p = tokens.read_integer("a power");
        // Entry numbers count from 1 and `done` holds only the records before this one, so a
        // record can name neither itself nor a later one. The power is already read here, so a
        // power that is no number fails ahead of a bad entry number.
        if (k < 0 || static_cast<std::uint64_t>(k) > done.size()) {
            std::string m = "location ";
            append_number(m, k);
            m += " is not written yet";
            fail_brep_at(line, m);
        }
        const Transform& entry = done[static_cast<std::size_t>(k - 1)].transform;
        // A negative power is the inverse raised to the magnitude: -3 becomes the inverse applied
        // three times.
        const Transform factor = p >= 0 ? entry : rigid_inverse(entry);
        // The magnitude in unsigned arithmetic: -2^63 has no signed negation.
        const std::uint64_t times = p >= 0 ? static_cast<std::uint64_t>(p) : 0 - static_cast<std::uint64_t>(p);
        if (times != 0) accumulated = compose_transforms(transform_power(factor, times), accumulated);
    }
}

std::uint64_t read_node_count(BrepTokens& tokens, std::string_view what)
{
    // Taken before the read, which moves the cursor to the next word and perhaps to a later line.
    const std::uint64_t line = tokens.peek_line();
    const std::int64_t n = tokens.read_integer(what);
    if (n < 0) fail_not_a_count(line, n, what);
    return static_cast<std::uint64_t>(n);
}

std::vector<double> read_parameters(BrepTokens& tokens, std::uint64_t n)
{
    std::vector<double> out;
    out.reserve(tokens.reservable(n, 1));
    double block[kBlock];
    // The last block is cut to what is left: 150 parameters come as 64, 64 and 22. With n at 0 no
    // word is read.
    for (std::uint64_t done = 0; done < n;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, n - done));
        tokens.read_reals(std::span(block, count), "a polygon's parameter");
        out.insert(out.end(), block, block + count);
        done += count;
    }
    return out;
}

void read_points(BrepTokens& tokens, std::uint64_t n, std::vector<Vec3>& out, std::string_view what)
{
    // kBlock counts points here, so the buffer holds three numbers for each, 192 in all.
    double xyz[3 * kBlock];
    for (std::uint64_t done = 0; done < n;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, n - done));
        tokens.read_reals(std::span(xyz, 3 * count), what);
        for (std::size_t k = 0; k < count; ++k) out.push_back(Vec3{xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2]});
        done += count;
    }
}

void read_uv_points(BrepTokens& tokens, std::uint64_t n, std::vector<Vec2>& out, std::string_view what)
{
    double uv[2 * kBlock];
    for (std::uint64_t done = 0; done < n;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, n - done));
        tokens.read_reals(std::span(uv, 2 * count), what);
        for (std::size_t k = 0; k < count; ++k) out.push_back(Vec2{uv[2 * k], uv[2 * k + 1]});
        done += count;
    }
}

std::uint32_t low_bits(std::int64_t v) noexcept { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)); }

// Node numbers from 1 to n, written three to a triangle. A triangle's numbers
// are checked once it is read, before the next one is: a bad number fails
// ahead of any later word that is no number.
void read_triangles(BrepTokens& tokens, std::uint64_t m, std::uint64_t n, std::vector<std::array<std::uint32_t, 3>>& out)
{
    std::int64_t raw[3 * kBlock];
    std::uint64_t lines[3 * kBlock];
    // `from` and `to` count triangles within the current block; raw and lines must be filled up to
    // 3 * to before the call.
    const auto add_triangles = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            std::array<std::uint32_t, 3> triangle{};
            for (std::size_t c = 0; c < 3; ++c) {
                const std::int64_t written = raw[3 * k + c];
                // A number below 1 is taken as node 1, so 0 and -4 both give index 0. In a
                // triangulation without nodes even that fails, as 0 >= n holds.
                const std::uint32_t index = written < 1 ? 1u : low_bits(written);
                if (index == 0 || index - 1 >= n) {
                    std::string message = "a triangle names node ";
                    append_number(message, static_cast<std::uint64_t>(index));
                    message += " of ";
                    append_number(message, n);
                    fail_brep_at(lines[3 * k + c], message);
                }
                triangle[c] = index - 1;
            }
            out.push_back(triangle);
        }
    };
    for (std::uint64_t done = 0; done < m;) {
        const std::size_t want = 3 * static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, m - done));
        std::size_t got = tokens.take_integers(std::span(raw, want), std::span(lines, want));
        std::size_t added = 0;
        // Runs when the fast take stops short. With 7 numbers in hand, triangles 0 and 1 are
        // checked and added, number 7 is read singly, and the take goes on from number 8. `added`
        // keeps a triangle from being added twice.
        while (got < want) {
            // The single read may fail: the triangles before its word go first.
            add_triangles(added, got / 3);
            added = got / 3;
            lines[got] = tokens.peek_line();
            raw[got] = tokens.read_integer("a triangle");
            ++got;
            got += tokens.take_integers(std::span(raw + got, want - got), std::span(lines + got, want - got));
        }
        add_triangles(added, want / 3);
        done += want / 3;
    }
}

}  // namespace

Transform rigid_inverse(const Transform& t) noexcept
{
    Transform r;
    r.x = {t.x.x, t.y.x, t.z.x};
    r.y = {t.x.y, t.y.y, t.z.y};
    r.z = {t.x.z, t.y.z, t.z.z};
    // Undoing p -> Rp + t gives p -> R'p - R't, with R' the transpose. The translation is turned
    // by the axes of r, so those have to be set first.
    r.translation = -apply_direction(r, t.translation);
    return r;
}

// Walks the bits of `times` from the lowest. For 5, binary 101, it takes t, squares twice to reach
// t^4, and composes the two. Powers of one motion commute, so the order of composing does not
// matter here. With `times` at 0 the result is a default Transform.
Transform transform_power(const Transform& t, std::uint64_t times) noexcept
{
    Transform result;
    Transform square = t;
    bool first = true;
    while (times != 0) {
        if (times & 1u) {
            result = first ? square : compose_transforms(result, square);
            first = false;
        }
        times >>= 1;
        // After the last bit no further square is needed.
        if (times != 0) square = compose_transforms(square, square);
    }
    return result;
}

std::vector<OccLocation> read_brep_locations(BrepTokens& tokens, std::uint64_t count)
{
    std::vector<OccLocation> out;
    out.reserve(tokens.reservable(count, 2));
    for (std::uint64_t i = 0; i < count; ++i) {
        // The line of the kind word stands for the whole record: a bad entry number further down
        // is reported at this line.
        const std::uint64_t line = tokens.peek_line();
        const std::int64_t kind = tokens.read_integer("a location kind");
        if (kind == 1) {
            out.push_back(read_elementary_location(tokens));
        } else if (kind == 2) {
            // The new record is appended only after the call returns, so the reference to `out`
            // stays valid while earlier entries are looked up.
            out.push_back(read_composed_location(tokens, out, line));
        } else {
            std::string m;
            append_number(m, kind);
            m += " is not a kind of location";
            fail_brep_at(line, m);
        }
    }
    return out;
}

std::vector<OccPolygon3d> read_brep_polygons_3d(BrepTokens& tokens, std::uint64_t count)
{
    std::vector<OccPolygon3d> out;
    out.reserve(tokens.reservable(count, 3));
    for (std::uint64_t i = 0; i < count; ++i) {
        OccPolygon3d p;
        const std::uint64_t n = read_node_count(tokens, "a polygon's node count");
        // The flag stands before the deflection and the nodes, but the parameters it announces
        // come after them, one for each node.
        const bool has_parameters = tokens.read_integer("a polygon's parameter flag") != 0;
        p.deflection = tokens.read_real("a polygon's deflection");
        p.nodes.reserve(tokens.reservable(n, 3));
        read_points(tokens, n, p.nodes, "a polygon's node");
        if (has_parameters) p.parameters = read_parameters(tokens, n);
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<OccPolygonOnTriangulation> read_brep_polygons_on_triangulations(BrepTokens& tokens, std::uint64_t count)
{
    std::vector<OccPolygonOnTriangulation> out;
    out.reserve(tokens.reservable(count, 4));
    for (std::uint64_t i = 0; i < count; ++i) {
        OccPolygonOnTriangulation p;
        const std::uint64_t n = read_node_count(tokens, "a polygon's node count");
        p.nodes.reserve(tokens.reservable(n, 1));
        std::int64_t block[kBlock];
        for (std::uint64_t done = 0; done < n;) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, n - done));
            tokens.read_integers(std::span(block, count), {}, "a polygon's node");
            // Turns numbers from 1 into indices from 0: 7 becomes 6, while 1 and anything below it
            // become 0.
            for (std::size_t k = 0; k < count; ++k) p.nodes.push_back(block[k] < 2 ? 0u : low_bits(block[k] - 1));
            done += count;
        }
        // The word `p` closes the node list. Here the flag follows the deflection, unlike in the
        // other polygon table.
        tokens.expect_word("p");
        p.deflection = tokens.read_real("a polygon's deflection");
        if (tokens.read_integer("a polygon's parameter flag") != 0) p.parameters = read_parameters(tokens, n);
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<OccTriangulation> read_brep_triangulations(BrepTokens& tokens, std::uint64_t count, std::uint32_t version)
{
    std::vector<OccTriangulation> out;
    out.reserve(tokens.reservable(count, 4));
    for (std::uint64_t i = 0; i < count; ++i) {
        OccTriangulation t;
        const std::uint64_t n = read_node_count(tokens, "a triangulation's node count");
        const std::uint64_t m = read_node_count(tokens, "a triangulation's triangle count");
        const bool has_uv = tokens.read_integer("a triangulation's uv flag") != 0;
        // The version is tested first so that below version 3 no word is consumed: the next word
        // there is already the deflection.
        const bool has_normals = version >= 3 && tokens.read_integer("a triangulation's normal flag") != 0;
        t.deflection = tokens.read_real("a triangulation's deflection");
        t.nodes.reserve(tokens.reservable(n, 3));
        read_points(tokens, n, t.nodes, "a triangulation's node");
        if (has_uv) {
            t.uv_nodes.reserve(tokens.reservable(n, 2));
            read_uv_points(tokens, n, t.uv_nodes, "a triangulation's uv node");
        }
        t.triangles.reserve(tokens.reservable(m, 3));
        // Runs after the nodes and uv nodes, and holds the triangles against n. The normals come
        // last, one for each node.
        read_triangles(tokens, m, n, t.triangles);
        if (has_normals) {
            t.normals.reserve(tokens.reservable(n, 3));
            read_points(tokens, n, t.normals, "a triangulation's normal");
        }
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace morvalden
