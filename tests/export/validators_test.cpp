// Files written by every mesh format, read back by the format's own reference
// tools (installed by scripts/setup): admesh for STL, gmsh for MSH, the Khronos
// validator for glTF and GLB, assimp for OBJ and MTL.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "export/mesh_formats.h"
#include "obj/obj_builder.h"
#include "obj/obj_files.h"
#include "support/external_tool.h"
#include "support/mesh_fixtures.h"

namespace morvalden {
namespace {

using testing_tools::run_tool;
using testing_tools::ScratchDir;
using testing_tools::shell_quote;
using testing_tools::tool_on_path;
using testing_tools::gltf_validator_folder;
using testing_tools::reported_number;

struct Fixture {
    std::string name;
    TriangleMesh mesh;
    std::size_t triangles;
};

std::vector<Fixture> fixtures()
{
    return {
        {"cube", fixtures::cube_mesh(false), 12},
        {"cube-attributes", fixtures::cube_mesh(true), 12},
        {"empty", TriangleMesh{}, 0},
    };
}

// Writes every fixture in the named format; returns the paths in fixture order.
std::vector<std::string> write_all(const ScratchDir& dir, const std::string& format)
{
    const MeshWriterRegistry registry = standard_mesh_writers();
    std::vector<std::string> paths;
    for (const Fixture& f : fixtures()) {
        const std::string path = dir.file(f.name + "-" + format + "." +
                                          std::string(registry.at(format)->extension()));
        const auto error = save_mesh_with_writer(registry, f.mesh, path, format);
        EXPECT_FALSE(error) << save_mesh_error_text(*error);
        paths.push_back(path);
    }
    return paths;
}

// The count of gmsh's "Info : 3 nodes" lines, or -1.
long long counted(const std::string& output, const std::string& noun)
{
    const std::regex pattern(R"(Info\s*:\s*(\d+) )" + noun + R"(\b)");
    std::smatch match;
    if (!std::regex_search(output, match, pattern)) return -1;
    return std::stoll(match[1]);
}

TEST(Validators, StlFilesReadBackInAdmeshAsClosedSolids)
{
    if (!tool_on_path("admesh")) GTEST_SKIP() << "admesh is not installed; scripts/setup installs it";
    ScratchDir dir("stl-validators");
    for (const std::string format : {"stl", "stl-ascii"}) {
        const std::vector<std::string> paths = write_all(dir, format);
        const std::vector<Fixture> all = fixtures();
        for (std::size_t i = 0; i < all.size(); ++i) {
            const auto run = run_tool("admesh " + shell_quote(paths[i]));
            if (all[i].triangles == 0) {
                // admesh refuses every STL without a facet, whatever its form; the
                // empty files are checked byte for byte by the STL tests instead.
                EXPECT_NE(run.output.find("The input is an empty file"), std::string::npos) << run.output;
                continue;
            }
            SCOPED_TRACE(paths[i] + "\n" + run.output);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(reported_number(run.output, "Number of facets"), 12);
            EXPECT_EQ(reported_number(run.output, "Total disconnected facets"), 0);
            EXPECT_EQ(reported_number(run.output, "Facets reversed"), 0);
            EXPECT_EQ(reported_number(run.output, "Backwards edges"), 0);
            EXPECT_EQ(reported_number(run.output, "Number of parts"), 1);
        }
    }
}

// Lines of gmsh's output that carry the given severity ("Error", "Warning").
std::vector<std::string> gmsh_lines(const std::string& output, const std::string& severity)
{
    std::vector<std::string> lines;
    const std::regex pattern("^" + severity + R"(\s*:.*$)", std::regex::multiline);
    for (auto it = std::sregex_iterator(output.begin(), output.end(), pattern); it != std::sregex_iterator(); ++it) {
        lines.push_back(it->str());
    }
    return lines;
}

TEST(Validators, MshFilesLoadInGmshWithoutError)
{
    if (!tool_on_path("gmsh")) GTEST_SKIP() << "gmsh is not installed; scripts/setup installs it";
    ScratchDir dir("msh-validators");
    const std::vector<std::string> paths = write_all(dir, "msh");
    const std::vector<Fixture> all = fixtures();
    for (std::size_t i = 0; i < all.size(); ++i) {
        // From the scratch folder: gmsh leaves report files in its working folder.
        const auto run = run_tool("cd " + shell_quote(dir.path().string()) + " && gmsh -nopopup -0 " + shell_quote(paths[i]) + " -o " +
                                  shell_quote(dir.file("reread.msh")));
        SCOPED_TRACE(paths[i] + "\n" + run.output);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(gmsh_lines(run.output, "Error").empty());
        const std::vector<std::string> warnings = gmsh_lines(run.output, "Warning");
        if (all[i].mesh.positions.empty()) {
            // gmsh takes 0 for the smallest tag of an empty node block as a
            // mismatch; the four zeros are still what an empty section holds.
            ASSERT_LE(warnings.size(), 1u);
            for (const std::string& w : warnings) EXPECT_NE(w.find("Min/Max node tags"), std::string::npos);
        } else {
            EXPECT_TRUE(warnings.empty());
        }
        EXPECT_EQ(counted(run.output, "nodes?"), static_cast<long long>(all[i].mesh.positions.size()));
        EXPECT_EQ(counted(run.output, "elements?"), static_cast<long long>(all[i].triangles));
    }
    // The cube with shared corners also passes gmsh's coherence check (no
    // duplicate or isolated nodes, no duplicate elements).
    const auto check = run_tool("cd " + shell_quote(dir.path().string()) + " && gmsh -nopopup -check " +
                                shell_quote(paths[0]));
    EXPECT_TRUE(gmsh_lines(check.output, "Error").empty()) << check.output;
    EXPECT_TRUE(gmsh_lines(check.output, "Warning").empty()) << check.output;
}

TEST(Validators, GltfAndGlbFilesHaveNoValidatorErrors)
{
    const std::string folder = gltf_validator_folder();
    if (!tool_on_path("node") || !std::filesystem::exists(folder + "/node_modules/gltf-validator")) {
        GTEST_SKIP() << "the glTF validator is not installed in " << folder << "; scripts/setup installs it";
    }
    ScratchDir dir("gltf-validators");
    for (const std::string format : {"glb", "gltf"}) {
        for (const std::string& path : write_all(dir, format)) {
            const auto run = run_tool("node " + shell_quote(MORVALDEN_TEST_TOOLS "/validate_gltf.js") + " " +
                                      shell_quote(folder) + " " + shell_quote(path));
            SCOPED_TRACE(path + "\n" + run.output);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(reported_number(run.output, "errors"), 0);
            EXPECT_EQ(reported_number(run.output, "warnings"), 0);
        }
    }
}

bool assimp_available() { return tool_on_path("assimp"); }

TEST(Validators, ObjFilesLoadInAssimp)
{
    if (!assimp_available()) GTEST_SKIP() << "assimp is not installed; scripts/setup installs assimp-utils";
    ScratchDir dir("obj-validators");
    const std::vector<std::string> paths = write_all(dir, "obj");
    const std::vector<Fixture> all = fixtures();
    for (std::size_t i = 0; i < all.size(); ++i) {
        // assimp's own post-check refuses any scene without a mesh, so the empty
        // file (the header line alone) is read raw.
        const bool empty = all[i].triangles == 0;
        const auto run = run_tool("assimp info " + shell_quote(paths[i]) + (empty ? " -r" : ""));
        SCOPED_TRACE(paths[i] + "\n" + run.output);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output.find("ERROR"), std::string::npos);
        EXPECT_EQ(reported_number(run.output, "Meshes"), empty ? 0 : 1);
        EXPECT_EQ(reported_number(run.output, "Faces"), static_cast<long long>(all[i].triangles));
    }
}

// A name with blanks once made the "mtllib" line and the written library differ,
// and the materials were lost on reading.
TEST(Validators, ObjMaterialLibraryIsFoundUnderANameWithBlanks)
{
    if (!assimp_available()) GTEST_SKIP() << "assimp is not installed; scripts/setup installs assimp-utils";
    ScratchDir dir("obj-materials");
    const std::string path = dir.file("my part.obj");
    ObjBuilder builder = new_obj_builder(false);
    Transform moved;
    moved.translation = {2, 0, 0};
    write_obj_object(builder, "red box", fixtures::cube_mesh(true), Transform{}, ObjMaterial{{}, {1, 0, 0, 1}});
    write_obj_object(builder, "blue box", fixtures::cube_mesh(false), moved, ObjMaterial{{}, {0, 0, 1, 0.5f}});
    const MaterialLibraryFile library = material_library_file(path);
    ASSERT_FALSE(save_obj_files(path, library, finish_obj(std::move(builder), library.base_name)));

    const auto run = run_tool("assimp info " + shell_quote(path));
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(reported_number(run.output, "Meshes"), 2);
    EXPECT_EQ(reported_number(run.output, "Faces"), 24);
    EXPECT_NE(run.output.find("'m0'"), std::string::npos);
    EXPECT_NE(run.output.find("'m1'"), std::string::npos);
    EXPECT_EQ(run.output.find("ERROR"), std::string::npos);
}

}  // namespace
}  // namespace morvalden
