/*
 * Drives the parse: it opens a token cursor over the text, takes the version from the header, then
 * loops over table names and hands the cursor to the reader of each table, which has to leave it
 * on the next name. The version steers the triangulation and shape readers, so it is settled
 * before the loop. Faults travel as exceptions through the readers and become a returned failure
 * in one place.
 */
#include "occ_brep_reader/brep_text_parse.h"

#include <array>

#include "occ_brep_reader/brep_geometry_records.h"
#include "occ_brep_reader/brep_mesh_records.h"
#include "occ_brep_reader/brep_tokens.h"
#include "occ_brep_reader/brep_tshapes.h"
#include "core/number_text.h"

namespace morvalden {
namespace {

// Has to agree with the branches in parse_tokens. A table name left out here would be swallowed as
// a header word if its table came first.
constexpr std::array<std::string_view, 9> kSectionNames = {
    "Locations", "Curve2ds", "Curves", "Polygon3D", "PolygonOnTriangulations", "Polygons", "Surfaces", "Triangulations",
    "TShapes"};

bool is_section_name(std::string_view token) noexcept
{
    for (std::string_view name : kSectionNames) {
        if (token == name) return true;
    }
    return false;
}

// Header words up to the first table name; a word "V<n>" (commas after it
// allowed) sets the version, the last readable one winning.
std::uint32_t read_header(BrepTokens& tokens)
{
    const BrepToken first = tokens.next("the header");
    if (first.text != "CASCADE" && first.text != "DBRep_DrawableShape") {
        std::string m = "`";
        m += first.text;
        m += "` does not begin a .brep file";
        fail_brep(m);
    }
    std::uint32_t version = 1;
    while (!tokens.at_end() && !is_section_name(tokens.peek())) {
        std::string_view word = tokens.next("a header word").text;
        // `V3,` gives version 3. `Version` leaves `ersion`, which is no number, so the version
        // stays as it was, as it does for a value above 32 bits.
        if (word.front() != 'V') continue;
        word.remove_prefix(1);
        while (!word.empty() && word.back() == ',') word.remove_suffix(1);
        std::uint64_t value = 0;
        if (parse_brep_unsigned(word, value) && value <= UINT32_MAX) version = static_cast<std::uint32_t>(value);
    }
    return version;
}

OccBrepFile parse_tokens(BrepTokens& tokens)
{
    OccBrepFile file;
    file.version = read_header(tokens);
    while (!tokens.at_end()) {
        const std::string_view name = tokens.peek();
        const std::uint64_t line = tokens.peek_line();
        if (name == "Locations") {
            // Consumes the name just peeked. The count, being an argument, is then read before the
            // table reader starts. A table that appears twice replaces the earlier one.
            tokens.expect_word(name);
            file.locations = read_brep_locations(tokens, tokens.read_count("the location count"));
        } else if (name == "Curve2ds") {
            tokens.expect_word(name);
            file.curves_2d = read_brep_curves(tokens, tokens.read_count("the curve count"), BrepDimension::Two);
        } else if (name == "Curves") {
            tokens.expect_word(name);
            file.curves = read_brep_curves(tokens, tokens.read_count("the curve count"), BrepDimension::Three);
        } else if (name == "Polygon3D") {
            tokens.expect_word(name);
            file.polygons_3d = read_brep_polygons_3d(tokens, tokens.read_count("the polygon count"));
        } else if (name == "PolygonOnTriangulations") {
            tokens.expect_word(name);
            file.polygons_on_triangulations =
                read_brep_polygons_on_triangulations(tokens, tokens.read_count("the polygon count"));
        } else if (name == "Surfaces") {
            tokens.expect_word(name);
            file.surfaces = read_brep_surfaces(tokens, tokens.read_count("the surface count"));
        } else if (name == "Triangulations") {
            tokens.expect_word(name);
            file.triangulations =
                read_brep_triangulations(tokens, tokens.read_count("the triangulation count"), file.version);
        } else if (name == "Polygons") {
            tokens.expect_word(name);
            const std::uint64_t count = tokens.read_count("a count");
            // An empty table is let through; any other count fails at the line of the table's
            // name.
            if (count != 0) {
                std::string m = "this file carries ";
                append_number(m, count);
                m += " two-dimensional polygons, which are not read";
                fail_brep_at(line, m);
            }
        } else if (name == "TShapes") {
            tokens.expect_word(name);
            const std::uint64_t count = tokens.read_count("the shape count");
            file.shapes = read_brep_tshapes(tokens, count, file.version);
            // The root stands directly after the shapes. Returning below leaves whatever follows
            // it unread.
            file.root = read_brep_root(tokens, count);
            if (file.shapes.empty()) fail_brep("no shapes in this file");
            return file;
        } else {
            std::string m = "`";
            m += name;
            m += "` is not a table this knows";
            fail_brep_at(line, m);
        }
    }
    // Reached when the text ends without a shape table, also when it holds nothing but a header.
    fail_brep("no shapes in this file");
}

}  // namespace

BrepParseResult parse_brep_text(std::string_view text)
{
    try {
        BrepTokens tokens = tokenize_brep_text(text);
        return parse_tokens(tokens);
    } catch (const BrepParseError& e) {
        return BrepParseFailure{e.what()};
    }
}

}  // namespace morvalden
