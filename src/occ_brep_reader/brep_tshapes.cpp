/*
 * Turns the shape table of a .brep text into a vector of OccShape and then reads the root
 * reference that follows it. All functions pull words in strict file order from one BrepTokens
 * cursor, so even values nobody keeps must be read to leave the cursor at the next field. Each
 * entry runs kind code, geometry (vertices, edges and faces only), flags word, children up to `*`.
 * Child numbers become vector indexes only once the whole table is in. Malformed table entries
 * throw, while an unusable root gives an empty optional.
 */
#include "occ_brep_reader/brep_tshapes.h"

#include <string>
#include <vector>

#include "core/number_text.h"

namespace morvalden {
namespace {

// Numbers into the tables: written 1-based, 0 or negative meaning none.
std::optional<std::uint64_t> optional_index(std::int64_t written) noexcept
{
    // Written 1 gives index 0, written 5 gives index 4, and 0 or -3 gives none.
    if (written <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(written - 1);
}

// Curve and surface numbers of edge representations, where 0 also gives 0.
std::uint64_t table_index(BrepTokens& tokens, std::string_view what)
{
    // Taken before the read, which moves the cursor on, so that the failure names the line of the
    // number itself.
    const std::uint64_t line = tokens.peek_line();
    const std::int64_t v = tokens.read_integer(what);
    if (v < 0) fail_not_a_count(line, v, what);
    // Written 0 and 1 both come out as 0, and 7 as 6; a caller cannot tell a missing entry from
    // the first one.
    return v == 0 ? 0 : static_cast<std::uint64_t>(v - 1);
}

// Same mapping as table_index; the value is unsigned already, so there is no negative case to
// refuse.
std::uint64_t glued_table_index(BrepTokens& tokens, std::string_view what)
{
    const std::uint64_t v = tokens.read_glued_index(what);
    return v == 0 ? 0 : v - 1;
}

std::optional<std::uint64_t> read_location(BrepTokens& tokens) { return optional_index(tokens.read_integer("a location")); }

// Keeps the tolerance and the point. The representations after them are read only to get past
// them, and nothing of them reaches the shape.
void read_vertex(BrepTokens& tokens, OccShape& s)
{
    s.tolerance = tokens.read_real("a vertex");
    Vec3 p;
    p.x = tokens.read_real("a vertex");
    p.y = tokens.read_real("a vertex");
    p.z = tokens.read_real("a vertex");
    s.point = p;
    for (;;) {
        // Each representation puts a real before its kind, and so does the closing one: the list
        // ends with a real and then 0, not with a bare 0.
        tokens.read_real("a vertex representation");
        const std::uint64_t line = tokens.peek_line();
        const std::int64_t kind = tokens.read_integer("a vertex representation");
        switch (kind) {
        case 0:
            return;
        case 1:
            // The number of words taken per kind is what keeps the loop in step; one too few or
            // too many would make the next pass read a wrong word as its kind.
            tokens.read_integer("a curve");
            tokens.read_integer("a location");
            break;
        case 2:
            tokens.read_integer("a curve");
            tokens.read_integer("a surface");
            tokens.read_integer("a location");
            break;
        case 3:
            tokens.read_real("a parameter");
            tokens.read_integer("a surface");
            tokens.read_integer("a location");
            break;
        default: {
            std::string m;
            append_number(m, kind);
            m += " is not a kind of vertex representation";
            fail_brep_at(line, m);
        }
        }
    }
}

// Version 2 writes four more reals after the range of a curve on a surface. Skipping this call
// there would leave them to be read as the next representation's kind.
void read_curve_ends(BrepTokens& tokens, std::uint32_t version)
{
    if (version != 2) return;
    for (int i = 0; i < 4; ++i) tokens.read_real("the curve's ends");
}

// The representations and children of an entry are gathered in lists the
// table reuses from entry to entry, then copied once at their final size: an
// edge writes five or so representations, which growing in place would
// allocate three or four times.
struct EntryScratch {
    std::vector<OccEdgeCurve> edge_curves;
    std::vector<OccShapeRef> children;
};

// Appends one item to `curves` per representation, in file order, until kind 0. It does not clear
// the list; read_entry does that beforehand.
void read_edge(BrepTokens& tokens, OccShape& s, std::uint32_t version, std::vector<OccEdgeCurve>& curves)
{
    s.tolerance = tokens.read_real("an edge");
    // Three integers stand between the tolerance and the first representation; they are checked as
    // numbers and dropped.
    for (int i = 0; i < 3; ++i) tokens.read_integer("an edge");
    for (;;) {
        const std::uint64_t line = tokens.peek_line();
        const std::int64_t kind = tokens.read_integer("an edge representation");
        switch (kind) {
        case 0:
            return;
        case 1: {
            OccEdgeCurve::Curve3d c;
            c.curve = table_index(tokens, "a curve");
            c.location = read_location(tokens);
            c.first = tokens.read_real("a range");
            c.last = tokens.read_real("a range");
            curves.push_back({c});
            break;
        }
        case 2:
        case 3: {
            OccEdgeCurve::CurveOnSurface c;
            c.closed = kind == 3;
            c.pcurve = table_index(tokens, "a curve");
            // Kind 3 carries a second curve number between the first one and the surface, so this
            // read has to stay exactly here.
            if (c.closed) c.pcurve2 = glued_table_index(tokens, "a curve");
            c.surface = table_index(tokens, "a surface");
            c.location = read_location(tokens);
            c.first = tokens.read_real("a range");
            c.last = tokens.read_real("a range");
            read_curve_ends(tokens, version);
            curves.push_back({c});
            break;
        }
        case 4: {
            OccEdgeCurve::Regularity r;
            tokens.read_continuity("a regularity");
            r.surface1 = table_index(tokens, "a surface");
            // Both locations are consumed and dropped; only the two surface numbers are kept.
            read_location(tokens);
            r.surface2 = table_index(tokens, "a surface");
            read_location(tokens);
            curves.push_back({r});
            break;
        }
        case 5:
            tokens.read_integer("a polygon");
            read_location(tokens);
            // An empty marker: the polygon's numbers are dropped, yet the edge still shows that it
            // had this representation.
            curves.push_back({OccEdgeCurve::Polygon{}});
            break;
        case 6:
            tokens.read_integer("a polygon");
            tokens.read_integer("a triangulation");
            read_location(tokens);
            curves.push_back({OccEdgeCurve::Polygon{}});
            break;
        case 7:
            tokens.read_integer("a polygon");
            tokens.read_integer("a polygon");
            tokens.read_integer("a triangulation");
            read_location(tokens);
            curves.push_back({OccEdgeCurve::Polygon{}});
            break;
        default: {
            std::string m;
            append_number(m, kind);
            m += " is not a kind of edge representation";
            fail_brep_at(line, m);
        }
        }
    }
}

// A leading 2 means the face has a triangulation and nothing else, so its other fields keep their
// defaults. Any other number is the natural restriction flag, followed by the surface data and
// perhaps a triangulation.
void read_face(BrepTokens& tokens, OccShape& s)
{
    const std::int64_t r = tokens.read_integer("a face");
    if (r == 2) {
        s.triangulation = optional_index(tokens.read_integer("a triangulation"));
        return;
    }
    s.natural_restriction = r != 0;
    s.tolerance = tokens.read_real("a face");
    s.surface = optional_index(tokens.read_integer("a surface"));
    s.surface_location = read_location(tokens);
    // The optional part is recognised by looking ahead without consuming. A lone `2` cannot be the
    // flags word that otherwise comes next, since that one has seven characters, each 0 or 1.
    if (tokens.peek() == "2") {
        tokens.next("a triangulation");
        s.triangulation = optional_index(tokens.read_integer("a triangulation"));
    }
}

// Exactly seven characters of 0 and 1, such as `0101000`. This fixed form serves as the checkpoint
// after the geometry, whose length varies.
bool is_flags_token(std::string_view t) noexcept
{
    if (t.size() != 7) return false;
    for (char c : t) {
        if (c != '0' && c != '1') return false;
    }
    return true;
}

// A child reference keeps its written number here, converted after the table.
void read_children(BrepTokens& tokens, std::vector<OccShapeRef>& children)
{
    for (;;) {
        const BrepToken t = tokens.next("a shape reference or `*`");
        if (t.text == "*") return;
        OccShapeRef ref;
        std::string_view number = t.text;
        // Safe on the first character because a token is never empty: next throws at the end of
        // the text. A number with no prefix keeps the default orientation.
        switch (number.front()) {
        case '+':
            number.remove_prefix(1);
            break;
        case '-':
            ref.orientation = OccOrientation::Reversed;
            number.remove_prefix(1);
            break;
        case 'i':
            ref.orientation = OccOrientation::Internal;
            number.remove_prefix(1);
            break;
        case 'e':
            ref.orientation = OccOrientation::External;
            number.remove_prefix(1);
            break;
        default:
            break;
        }
        // The message quotes the whole token, prefix included, not the part left after it was cut.
        if (!parse_brep_unsigned(number, ref.shape)) {
            std::string m = "`";
            m += t.text;
            m += "` is not a shape reference";
            fail_brep_at(t.line, m);
        }
        ref.location = read_location(tokens);
        children.push_back(ref);
    }
}

// Wires, shells, solids and compounds have no geometry, so their flags follow the kind code
// directly. The scratch lists are cleared before each use and keep their capacity; `assign` gives
// the shape its own copy.
OccShape read_entry(BrepTokens& tokens, std::uint32_t version, EntryScratch& scratch)
{
    const BrepToken code = tokens.next("a shape kind");
    const std::optional<OccShapeKind> kind = brep_shape_kind_from_code(code.text);
    if (!kind) {
        std::string m = "`";
        m += code.text;
        m += "` is not a kind of shape";
        fail_brep_at(code.line, m);
    }
    OccShape s;
    s.kind = *kind;
    if (s.kind == OccShapeKind::Vertex) read_vertex(tokens, s);
    if (s.kind == OccShapeKind::Edge) {
        scratch.edge_curves.clear();
        read_edge(tokens, s, version, scratch.edge_curves);
        s.edge_curves.assign(scratch.edge_curves.begin(), scratch.edge_curves.end());
    }
    if (s.kind == OccShapeKind::Face) read_face(tokens, s);
    const BrepToken flags = tokens.next("a shape's flags");
    // A miscounted field in the geometry above shows up here at the latest for that entry, before
    // its children are read, hence the wording of the message.
    if (!is_flags_token(flags.text)) {
        std::string m = "expected a shape's flags, found `";
        m += flags.text;
        m += "` \u2014 this reader                  lost its place somewhere in the ";
        m += occ_shape_kind_name(s.kind);
        m += " above it";
        fail_brep_at(flags.line, m);
    }
    scratch.children.clear();
    read_children(tokens, scratch.children);
    s.children.assign(scratch.children.begin(), scratch.children.end());
    return s;
}

}  // namespace

// Exact and case-sensitive; `CS` and `Co` are distinct codes. An unknown code is left to the
// caller to report with its line.
std::optional<OccShapeKind> brep_shape_kind_from_code(std::string_view code) noexcept
{
    if (code == "Ve") return OccShapeKind::Vertex;
    if (code == "Ed") return OccShapeKind::Edge;
    if (code == "Wi") return OccShapeKind::Wire;
    if (code == "Fa") return OccShapeKind::Face;
    if (code == "Sh") return OccShapeKind::Shell;
    if (code == "So") return OccShapeKind::Solid;
    if (code == "CS") return OccShapeKind::CompSolid;
    if (code == "Co") return OccShapeKind::Compound;
    return std::nullopt;
}

const char* occ_shape_kind_name(OccShapeKind kind) noexcept
{
    switch (kind) {
    case OccShapeKind::Vertex: return "vertex";
    case OccShapeKind::Edge: return "edge";
    case OccShapeKind::Wire: return "wire";
    case OccShapeKind::Face: return "face";
    case OccShapeKind::Shell: return "shell";
    case OccShapeKind::Solid: return "solid";
    case OccShapeKind::CompSolid: return "compsolid";
    case OccShapeKind::Compound: return "compound";
    }
    // Reached only by a value outside the enumerators.
    return "shape";
}

std::vector<OccShape> read_brep_tshapes(BrepTokens& tokens, std::uint64_t count, std::uint32_t version)
{
    std::vector<OccShape> shapes;
    // Three tokens is the shortest entry: kind, flags and `*`.
    shapes.reserve(tokens.reservable(count, 3));
    EntryScratch scratch;
    for (std::uint64_t i = 0; i < count; ++i) shapes.push_back(read_entry(tokens, version, scratch));
    for (OccShape& s : shapes) {
        for (OccShapeRef& ref : s.children) {
            // Must come before the subtraction, which is unsigned and would wrap to a huge index.
            if (ref.shape > count) {
                std::string m = "a shape refers to ";
                append_number(m, ref.shape);
                m += ", past the ";
                append_number(m, count);
                m += " written";
                fail_brep(m);
            }
            // References count back from the end of the table: with 10 shapes, written 10 is index
            // 0 and written 1 is index 9.
            ref.shape = count - ref.shape;
        }
    }
    return shapes;
}

// Call it after read_brep_tshapes with the same count, as the cursor must stand just past the
// table. Only `+`, `-` or no sign is accepted, unlike the child references, which also take `i`
// and `e`.
std::optional<OccShapeRef> read_brep_root(BrepTokens& tokens, std::uint64_t count)
{
    if (tokens.at_end()) return std::nullopt;
    const BrepToken t = tokens.next("the root shape");
    OccShapeRef root;
    std::string_view number = t.text;
    if (number.front() == '-') {
        root.orientation = OccOrientation::Reversed;
        number.remove_prefix(1);
    } else if (number.front() == '+') {
        number.remove_prefix(1);
    }
    std::uint64_t k = 0;
    if (!parse_brep_unsigned(number, k)) return std::nullopt;
    std::int64_t location = 0;
    // The location may be absent. The word is consumed only once it proves to be an integer, so
    // anything else stays for whoever reads next, and the root then has no location.
    if (!tokens.at_end() && parse_brep_integer(tokens.peek(), location)) {
        tokens.next("a location");
    } else {
        location = 0;
    }
    if (k > count) return std::nullopt;
    // Same backward numbering as the children: with 5 shapes, `+5` is index 0.
    root.shape = count - k;
    root.location = optional_index(location);
    return root;
}

}  // namespace morvalden
