/*
 * Turns argv into one command, runs it and gives back the exit status. run_cli tries help, version
 * and formats first, then offers argv to run_scene_command, and opens the document itself for
 * query, info, mesh and collision. The document stays open while a report function reads it and is
 * closed before the status is returned. Reports go to `out`, errors and meshing progress to `err`,
 * so a report can be piped on its own.
 */
#include "cli_commands.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "collision_report.h"
#include "progress.h"
#include "scene_commands.h"

namespace morvalden::cli {
namespace {

// Goes to `out` with status 0 when help is asked for, and to `err` with status 2 when no command
// fits.
constexpr std::string_view kUsage =
    "usage: morvalden <command> [FILE]\n"
    "  info FILE   print the node tree, unit scale, schemas and diagnostics\n"
    "  mesh FILE   mesh every node on all cores; print triangles, bounds and time\n"
    "  collision FILE  print each node's collision shape: kind, frame and fit error\n"
    "  query FILE FILTER  list the nodes that match a filter, e.g. 'class == IfcWall and visible'\n"
    "  convert FILE OUT  write the scene to OUT: .gltf, .glb or .obj (whole scene),\n"
    "                    .stl or .msh (all placed meshes merged into one)\n"
    "  view FILE   look at the model in the terminal (orbit, pan, zoom; q quits)\n"
    "  show FILE   draw the model once below the cursor\n"
    "  formats     list the model formats this build reads\n"
    "  version     print the library version\n";

// Three decimals whatever the value: 1.5 becomes "1.500". to_chars adds no terminating zero, so
// the text ends at r.ptr.
std::string seconds(double value)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    return std::string(buffer, r.ptr);
}

std::string point(const float* p)
{
    // A widened float prints with the digits of the double, so 0.1f reads 0.10000000149011612.
    return "(" + number(static_cast<double>(p[0])) + ", " + number(static_cast<double>(p[1])) + ", " +
           number(static_cast<double>(p[2])) + ")";
}

// Shared by the tree and the query list: depth 0 indents by two spaces, depth 2 by six.
void print_node(MorvaldenDocument* doc, std::uint32_t node, std::size_t depth, std::ostream& out)
{
    // number() takes a uint64 or a double, and a bare uint32 converts to both equally well, so
    // without the explicit type the call would be ambiguous.
    out << std::string(2 + 2 * depth, ' ') << '#' << number(std::uint64_t{node}) << ' ' << '"'
        << shown(morvalden_node_name(doc, node)) << "\" kind=" << shown(morvalden_node_kind(doc, node))
        << " id=" << shown(morvalden_node_id(doc, node));
    const char* generator = morvalden_node_generator(doc, node);
    out << " generator=" << (generator ? shown(generator) : std::string("-"))
        << " geometry=" << (generator ? "yes" : "no");
    const std::uint32_t target = morvalden_node_instance_of(doc, node);
    if (target != MORVALDEN_NO_NODE) out << " instance-of=#" << number(std::uint64_t{target});
    out << '\n';
}

// Depth-first from `start`, each node once (a cyclic file cannot loop).
void print_subtree(MorvaldenDocument* doc, std::uint32_t start, std::vector<char>& printed, std::ostream& out)
{
    struct Entry {
        std::uint32_t node;
        std::size_t depth;
    };
    std::vector<Entry> stack{{start, 0}};
    while (!stack.empty()) {
        const Entry e = stack.back();
        stack.pop_back();
        // Tested when popped, not when pushed, because a node listed under two parents can be on
        // the stack twice. The first test also drops a child number outside the document before it
        // serves as an index.
        if (e.node >= printed.size() || printed[e.node]) continue;
        printed[e.node] = 1;
        print_node(doc, e.node, e.depth, out);
        const std::uint32_t children = morvalden_node_child_count(doc, e.node);
        // Pushed last to first so that child 0 is popped and printed first: three children go on
        // as 2, 1, 0.
        for (std::uint32_t c = children; c-- > 0;) stack.push_back({morvalden_node_child(doc, e.node, c), e.depth + 1});
    }
}

int open_failed(const char* path, std::ostream& err)
{
    const std::string why = morvalden_last_error() ? morvalden_last_error() : "unknown failure";
    // File errors already name the path.
    const std::string prefix = std::string(path) + ": ";
    // For the path "a.ifc", the text "a.ifc: cannot read" is printed as it is, while "bad header"
    // becomes "a.ifc: bad header".
    err << "morvalden: " << (why.starts_with(prefix) ? "" : shown(prefix.c_str())) << shown(why.c_str()) << '\n';
    return 1;
}

int print_formats(std::ostream& out)
{
    const std::uint32_t count = morvalden_format_count();
    if (count == 0) out << "this build reads no model format yet\n";
    for (std::uint32_t i = 0; i < count; ++i)
        out << shown(morvalden_format_name(i)) << ": " << shown(morvalden_format_extensions(i)) << '\n';
    return 0;
}

}  // namespace

void print_info(MorvaldenDocument* doc, std::ostream& out)
{
    out << "metres per unit: " << number(morvalden_metres_per_unit(doc)) << '\n';
    if (const char* source = morvalden_source_name(doc)) out << "source: " << shown(source) << '\n';
    const char* schema = morvalden_schema(doc);
    const char* schema_read = morvalden_schema_read(doc);
    out << "schema: " << (schema && *schema ? shown(schema) : std::string("-")) << '\n';
    out << "schema read: " << (schema_read && *schema_read ? shown(schema_read) : std::string("-")) << '\n';

    const std::uint32_t count = morvalden_node_count(doc);
    out << "nodes: " << number(std::uint64_t{count}) << " (roots: " << number(std::uint64_t{morvalden_root_count(doc)})
        << ", placements: " << number(std::uint64_t{morvalden_placement_count(doc)}) << ")\n";
    // One flag per node, shared by the three passes below: what one pass has printed the next one
    // skips, so the listing is complete and has no repeats.
    std::vector<char> printed(count, 0);
    for (std::uint32_t r = 0; r < morvalden_root_count(doc); ++r) print_subtree(doc, morvalden_root(doc, r), printed, out);
    // Nodes outside the roots' trees (instance definitions, a file without roots).
    for (std::uint32_t i = 0; i < count; ++i)
        if (!printed[i] && morvalden_node_parent(doc, i) == MORVALDEN_NO_NODE) print_subtree(doc, i, printed, out);
    // What is left has a parent but was not reached so far, for example nodes 5 and 6 that name
    // each other as parent.
    for (std::uint32_t i = 0; i < count; ++i)
        if (!printed[i]) print_subtree(doc, i, printed, out);

    const std::uint32_t diagnostics = morvalden_diagnostic_count(doc);
    out << "diagnostics: " << number(std::uint64_t{diagnostics}) << '\n';
    for (std::uint32_t i = 0; i < diagnostics; ++i) out << "  " << shown(morvalden_diagnostic(doc, i)) << '\n';
}

int print_query(MorvaldenDocument* doc, const char* filter, std::ostream& out, std::ostream& err)
{
    // The first call has no buffer and only asks for the number of matches. A count of 0 cannot
    // tell an empty result from a bad filter, so the error text decides.
    const std::uint32_t count = morvalden_query(doc, filter, nullptr, 0);
    if (const char* problem = morvalden_last_error()) {
        err << "morvalden: " << shown(problem) << '\n';
        return 1;
    }
    std::vector<std::uint32_t> nodes(count);
    const std::uint32_t again = morvalden_query(doc, filter, nodes.data(), count);
    // Keeps only entries that the second call can have filled: if it reports 8 after a first count
    // of 10, the last two are cut off, and a larger count cannot stretch the list past its buffer.
    nodes.resize(std::min(count, again));
    for (const std::uint32_t node : nodes) print_node(doc, node, 0, out);
    out << "matches: " << number(std::uint64_t{nodes.size()}) << " of "
        << number(std::uint64_t{morvalden_node_count(doc)}) << " nodes\n";
    return 0;
}

void mesh_and_report(MorvaldenDocument* doc, std::ostream& out, std::ostream& progress, bool progress_is_terminal)
{
    const std::uint32_t count = morvalden_node_count(doc);
    // The time covers the meshing with its progress display, not the opening of the file or the
    // counting below. A steady clock is not moved by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    const RealizeOutcome outcome = realize_with_progress(doc, progress, progress_is_terminal);
    const std::uint64_t meshed = outcome.meshed;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Counted from the model's meshes (an estimate is exact once a node is meshed),
    // so that no float copy of every mesh is made just to count.
    const auto triangles_of = [doc](std::uint32_t node) -> std::uint64_t {
        if (!morvalden_node_is_meshed(doc, node)) return 0;
        // Zero and negative estimates count as no triangles; cast directly, -1 would become a huge
        // unsigned number.
        const std::int64_t estimate = morvalden_node_triangle_estimate(doc, node);
        return estimate > 0 ? static_cast<std::uint64_t>(estimate) : 0;
    };
    std::uint64_t triangles = 0;
    std::uint64_t meshes = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!morvalden_node_can_mesh(doc, i)) continue;
        const std::uint64_t t = triangles_of(i);
        if (t == 0) continue;
        ++meshes;
        triangles += t;
    }
    // Counts a mesh once per placement: 12 triangles placed three times add 12 to `triangles` and
    // 36 to `placed`.
    std::uint64_t placed = 0;
    for (std::uint32_t p = 0; p < morvalden_placement_count(doc); ++p)
        placed += triangles_of(morvalden_placement_geometry(doc, p));

    // After a cancel the lines below still follow and cover what was meshed until then.
    if (outcome.interrupted) out << "cancelled: " << number(morvalden_realized(doc)) << " of " << number(std::uint64_t{count})
                           << " nodes processed\n";
    out << "meshed: " << number(meshed) << " of " << number(std::uint64_t{count}) << " nodes\n";
    out << "triangles: " << number(triangles) << " in " << number(meshes) << " meshes, " << number(placed)
        << " placed\n";
    const MorvaldenBounds bounds = morvalden_bounds(doc);
    // Bounds of six zeros are treated like a document without placements and print as "-". One
    // non-zero value is enough to print both corners.
    if (morvalden_placement_count(doc) > 0 && !(bounds.min[0] == 0 && bounds.max[0] == 0 && bounds.min[1] == 0 &&
                                                bounds.max[1] == 0 && bounds.min[2] == 0 && bounds.max[2] == 0))
        out << "bounds: " << point(bounds.min) << " - " << point(bounds.max) << '\n';
    else
        out << "bounds: -\n";
    out << "time: " << seconds(elapsed) << " s\n";
    const std::uint32_t problems = morvalden_geometry_diagnostic_count(doc);
    if (problems > 0) {
        out << "geometry diagnostics: " << number(std::uint64_t{problems}) << '\n';
        for (std::uint32_t i = 0; i < problems; ++i) out << "  " << shown(morvalden_geometry_diagnostic(doc, i)) << '\n';
    }
}

int run_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool err_is_terminal)
{
    const std::string_view command = argc >= 2 ? argv[1] : "";
    if (command == "help" || command == "--help" || command == "-h") {
        out << kUsage;
        return 0;
    }
    if (command == "version" || command == "--version") {
        out << "morvalden " << morvalden_version() << '\n';
        return 0;
    }
    if (command == "formats" && argc == 2) return print_formats(out);
    // A negative status means that argv is none of the scene commands and the search goes on; from
    // 0 up it is the final exit status.
    if (const int status = run_scene_command(argc, argv, out, err, err_is_terminal); status >= 0) return status;
    if (command == "query" && argc == 4) {
        const char* path = argv[2];
        MorvaldenDocument* doc = morvalden_open(path, nullptr);
        if (!doc) return open_failed(path, err);
        const int status = print_query(doc, argv[3], out, err);
        morvalden_close(doc);
        return status;
    }
    // argc is part of the match, so "mesh" without a file falls through to the usage text. Once
    // the file is open the status is 0, also for a run cut short by Ctrl-C.
    if ((command == "info" || command == "mesh" || command == "collision") && argc == 3) {
        const char* path = argv[2];
        MorvaldenDocument* doc = morvalden_open(path, nullptr);
        if (!doc) return open_failed(path, err);
        if (command == "info")
            print_info(doc, out);
        else if (command == "collision")
            print_collision(doc, out, err, err_is_terminal);
        else
            mesh_and_report(doc, out, err, err_is_terminal);
        morvalden_close(doc);
        return 0;
    }
    err << kUsage;
    return 2;
}

}  // namespace morvalden::cli
