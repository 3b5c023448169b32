/*
 * Runs the command line inside the test process and compares exit status and printed text, partly
 * through run_cli() and partly by calling the printing functions on a fake document. Status 2
 * means wrong usage, and 1 a file or query that could not be handled. assembly() supplies the
 * shared scene, a parent without geometry over two tetrahedra. One of its names holds control
 * characters, so the listings also show that names are escaped.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_commands.h"
#include "collision_report.h"
#include "progress.h"
#include "support/fake_model.h"
#include "support/fake_reader.h"

namespace morvalden {
namespace {

using test::BuildCounts;
using test::OpenDocument;

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

CliRun run_command(std::vector<const char*> args)
{
    // The program name takes the first place, so the tests list only what follows it.
    args.insert(args.begin(), "morvalden");
    std::ostringstream out, err;
    const int status = cli::run_cli(static_cast<int>(args.size()), args.data(), out, err, false);
    return {status, out.str(), err.str()};
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Cli, CommandsAndUsage)
{
    const CliRun none = run_command({});
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(contains(none.err, "usage: morvalden"));
    EXPECT_EQ(run_command({"info"}).status, 2);
    EXPECT_EQ(run_command({"mesh", "a", "b"}).status, 2);
    const CliRun help = run_command({"help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.out, "mesh FILE"));
    EXPECT_EQ(run_command({"version"}).out, "morvalden 0.5.1\n");
    EXPECT_EQ(run_command({"formats"}).status, 0);

    const CliRun missing = run_command({"info", "/nonexistent/model.nothing"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "morvalden: /nonexistent/model.nothing: No such file or directory\n");

    const std::string path = (std::filesystem::temp_directory_path() / "morvalden-cli.\x1b[31m").string();
    // The stream is a temporary that closes at the end of this statement, so the content is on
    // disk before the command runs. The file has to exist, or the error would be about a missing
    // file and not about its extension.
    std::ofstream(path) << "content";
    const CliRun unknown = run_command({"mesh", path.c_str()});
    std::filesystem::remove(path);
    EXPECT_EQ(unknown.status, 1);
    // The escape byte from the file name must come out as the four characters \x1b, both in the
    // path and in the quoted extension, so that it cannot act on the terminal.
    EXPECT_EQ(unknown.err, "morvalden: " + std::filesystem::temp_directory_path().string() +
                               "/morvalden-cli.\\x1b[31m: no reader for '\\x1b[31m'\n");
}

LoadedScene assembly()
{
    LoadedScene s = test::flat_scene(test::tetrahedron_builders(3, BuildCounts(3)));
    s.nodes[0].children = {1, 2};
    s.nodes[0].kind = "assembly";
    // The builder made for node 0 goes unused: the node is listed with generator=- and
    // geometry=no.
    s.nodes[0].has_geometry = false;
    s.nodes[1].parent = 0;
    s.nodes[2].parent = 0;
    s.nodes[2].name = "evil\x1b]0;title\x07";
    s.nodes[1].id = "#42";
    s.roots = {0};
    s.diagnostics = {"unit missing; millimetres assumed"};
    s.model_attributes = {{"Schema", text_attribute("AUTOMOTIVE_DESIGN")}};
    return s;
}

TEST(Cli, InfoPrintsTreeUnitSchemasAndDiagnostics)
{
    const OpenDocument doc = test::document_from(assembly());
    std::ostringstream out;
    cli::print_info(doc.get(), out);
    EXPECT_EQ(out.str(),
              "metres per unit: 0.001\n"
              "schema: AUTOMOTIVE_DESIGN\n"
              "schema read: -\n"
              "nodes: 3 (roots: 1, placements: 2)\n"
              "  #0 \"node 0\" kind=assembly id= generator=- geometry=no\n"
              "    #1 \"node 1\" kind= id=#42 generator=brep geometry=yes\n"
              "    #2 \"evil\\x1b]0;title\\x07\" kind= id= generator=brep geometry=yes\n"
              "diagnostics: 1\n"
              "  unit missing; millimetres assumed\n");
}

TEST(Cli, QueryListsMatchingNodes)
{
    const OpenDocument doc = test::document_from(assembly());
    std::ostringstream out, err;
    EXPECT_EQ(cli::print_query(doc.get(), "id == '#42' x", out, err), 1);
    // Counting from 0, the closing quote of '#42' is byte 10 and the space byte 11, so the stray x
    // is byte 12.
    EXPECT_EQ(err.str(), "morvalden: unexpected trailing input (at byte 12)\n");
    EXPECT_EQ(out.str(), "");
    // Emptied, so that the next check sees only what the second query writes.
    err.str("");
    EXPECT_EQ(cli::print_query(doc.get(), "within(class == assembly) and geometry", out, err), 0);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(),
              "  #1 \"node 1\" kind= id=#42 generator=brep geometry=yes\n"
              "  #2 \"evil\\x1b]0;title\\x07\" kind= id= generator=brep geometry=yes\n"
              "matches: 2 of 3 nodes\n");
    EXPECT_EQ(run_command({"query", "/nonexistent/model.brep", "true"}).status, 1);
    EXPECT_EQ(run_command({"query", "/nonexistent/model.brep"}).status, 2);
}

TEST(Cli, MeshReportsTrianglesBoundsAndProgressLines)
{
    const OpenDocument doc = test::document_from(assembly());
    std::ostringstream out, progress;
    cli::mesh_and_report(doc.get(), out, progress, false);
    const std::string report = out.str();
    // The count of nodes done includes the assembly, which has no mesh. The line below counts
    // meshes: two tetrahedra of four triangles make 8.
    EXPECT_TRUE(contains(report, "meshed: 3 of 3 nodes\n")) << report;
    EXPECT_TRUE(contains(report, "triangles: 8 in 2 meshes, 8 placed\n")) << report;
    // Tetrahedron i starts at x = i and is one unit wide, so nodes 1 and 2 span x from 1 to 3.
    // Starting at 0 would mean that node 0 had been drawn.
    EXPECT_TRUE(contains(report, "bounds: (1, 0, 0) - (3, 1, 1)\n")) << report;
    EXPECT_TRUE(contains(report, "time: ")) << report;
    EXPECT_TRUE(contains(progress.str(), "meshing: 3/3\n")) << progress.str();
    // Off a terminal, progress is whole lines, with no carriage return to redraw one.
    EXPECT_FALSE(contains(progress.str(), "\r"));
}

TEST(Cli, CollisionPrintsKindFrameAndFitPerNode)
{
    const OpenDocument doc = test::document_from(assembly());
    std::ostringstream out, progress;
    cli::print_collision(doc.get(), out, progress, false);
    const std::string report = out.str();
    // Each tetrahedron is its own hull; the assembly node has no mesh. Names stay escaped.
    EXPECT_TRUE(contains(report, "#1 \"node 1\": ConvexHull centre=(")) << report;
    EXPECT_TRUE(contains(report, "#2 \"evil\\x1b]0;title\\x07\": ConvexHull centre=(")) << report;
    EXPECT_TRUE(contains(report, " axes=(")) << report;
    EXPECT_TRUE(contains(report, " half-extents=(")) << report;
    // A tetrahedron is convex and equals its hull, so the error is exactly 0.
    EXPECT_TRUE(contains(report, " fit-error=0\n")) << report;
    EXPECT_FALSE(contains(report, "#0 ")) << report;
    EXPECT_TRUE(contains(report, "collision shapes: 2 of 3 nodes\n")) << report;
    EXPECT_TRUE(contains(run_command({"help"}).out, "collision FILE"));
    EXPECT_EQ(run_command({"collision"}).status, 2);
}

TEST(Cli, ProgressBarOnATerminal)
{
    std::ostringstream bar;
    cli::ProgressReport report(bar, true, "meshing");
    report.update(5, 10);
    report.finish(10, 10);
    // The bar is 40 cells wide, so 5 of 10 fills 20 of them. Finishing draws no full bar: it
    // returns to the line's start and erases it, leaving the line free for the report.
    EXPECT_EQ(bar.str(), "\rmeshing [####################....................] 5/10\r\x1b[2K");
}

}  // namespace
}  // namespace morvalden
