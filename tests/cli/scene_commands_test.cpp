/*
 * Checks the convert, show and view commands, mostly on a fake scene of two tetrahedra, the second
 * mirrored and moved. Converted files are written to a scratch folder and read back, both for
 * formats that merge the placements into one mesh and for those that keep the scene. The viewer
 * test points descriptor 1 at a file while one frame is drawn and then searches the colour codes
 * in it. That redirection holds for the whole process, so nothing else may print in the meantime.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "scene_commands.h"
#include "support/external_tool.h"
#include "support/fake_model.h"
#include "support/fake_reader.h"

namespace morvalden {
namespace {

using test::BuildCounts;
using test::OpenDocument;
using testing_tools::ScratchDir;
using testing_tools::file_text;

// Two tetrahedra at x = 0 and x = 1, the second mirrored in x and moved by 5 in y.
LoadedScene two_tetrahedra()
{
    LoadedScene s = test::flat_scene(test::tetrahedron_builders(2, BuildCounts(2)));
    // Mirroring a single axis turns the triangles inside out unless the export reverses their
    // corners. The x range from 1 to 2 becomes -2 to -1.
    s.nodes[1].transform.x = {-1, 0, 0};
    s.nodes[1].transform.translation = {0, 5, 0};
    s.nodes[1].colours = {{1, 0, 0, 1}};
    return s;
}

TEST(SceneCommands, OutputFormatComesFromTheExtension)
{
    struct Case {
        const char* path;
        const char* format;
        bool whole_scene;
    };
    // Case does not matter in the extension. A dot in a folder name does not count, nor does one
    // that starts the file name, so ".stl" has no extension.
    for (const Case& c : {Case{"a.gltf", "gltf", true}, Case{"dir.x/B.GLB", "glb", true}, Case{"c.Obj", "obj", true},
                          Case{"d.stl", "stl", false}, Case{"e.msh", "msh", false}, Case{"f.step", "", false},
                          Case{"stl", "", false}, Case{".stl", "", false}, Case{"dir.stl/file", "", false}}) {
        const cli::ConvertTarget target = cli::convert_target(c.path);
        EXPECT_EQ(target.format, c.format) << c.path;
        EXPECT_EQ(target.whole_scene, c.whole_scene) << c.path;
    }
}

// Binary STL triangles: (normal, three corners) as floats after an 84-byte header.
std::vector<std::array<float, 12>> stl_triangles(const std::string& bytes)
{
    std::vector<std::array<float, 12>> out;
    // A record is 50 bytes, of which the twelve floats take 48; the last two are passed over.
    for (std::size_t at = 84; at + 50 <= bytes.size(); at += 50) {
        std::array<float, 12> t;
        std::memcpy(t.data(), bytes.data() + at, sizeof t);
        out.push_back(t);
    }
    return out;
}

TEST(SceneCommands, StlAndMshHoldEveryPlacementMergedUnderItsTransform)
{
    const OpenDocument doc = test::document_from(two_tetrahedra());
    ScratchDir dir("convert-merged");
    std::ostringstream err;
    ASSERT_TRUE(cli::convert_document(doc.get(), dir.file("all.stl").c_str(), err)) << err.str();
    const auto triangles = stl_triangles(file_text(dir.file("all.stl")));
    ASSERT_EQ(triangles.size(), 8u);
    // The mirrored copy lies at y >= 5, at x in [-2, -1], and its facet normals
    // still point outward: away from its centroid.
    const float centre[3] = {-1.25f, 5.25f, 0.25f};
    // Triangles 0 to 3 are the first tetrahedron, 4 to 7 the mirrored one. Its centroid (1.25,
    // 0.25, 0.25) moves to (-1.25, 5.25, 0.25) under the transform.
    for (std::size_t i = 4; i < 8; ++i) {
        const auto& t = triangles[i];
        EXPECT_GE(t[4], 5.0f);
        EXPECT_LE(t[3], -1.0f);
        float outward = 0;
        // The dot product of the normal with the line from the centroid to the middle of the
        // facet, positive when the normal points away from the solid.
        for (int k = 0; k < 3; ++k) outward += t[k] * ((t[3 + k] + t[6 + k] + t[9 + k]) / 3 - centre[k]);
        EXPECT_GT(outward, 0.0f) << "triangle " << i;
    }
    ASSERT_TRUE(cli::convert_document(doc.get(), dir.file("all.msh").c_str(), err)) << err.str();
    EXPECT_TRUE(file_text(dir.file("all.msh")).starts_with("$MeshFormat\n4.1 0 8\n"));
}

TEST(SceneCommands, SceneFormatsGoThroughTheSceneExport)
{
    const OpenDocument doc = test::document_from(two_tetrahedra());
    ScratchDir dir("convert-scene");
    std::ostringstream err;
    ASSERT_TRUE(cli::convert_document(doc.get(), dir.file("out.obj").c_str(), err)) << err.str();
    const std::string obj = file_text(dir.file("out.obj"));
    EXPECT_TRUE(obj.starts_with("# morvalden-obj\nmtllib out.mtl\no node_0\n")) << obj;
    EXPECT_TRUE(std::filesystem::exists(dir.file("out.mtl")));
    ASSERT_TRUE(cli::convert_document(doc.get(), dir.file("out.glb").c_str(), err)) << err.str();
    EXPECT_TRUE(file_text(dir.file("out.glb")).starts_with("glTF"));

    // The folder does not exist and is not created, so the write fails and the message must name
    // the path.
    EXPECT_FALSE(cli::convert_document(doc.get(), dir.file("missing/out.gltf").c_str(), err));
    EXPECT_NE(err.str().find("while writing " + dir.file("missing/out.gltf")), std::string::npos) << err.str();
}

TEST(SceneCommands, UsageErrorsAndTheMissingPictureFile)
{
    const auto run = [](std::vector<const char*> args) {
        args.insert(args.begin(), "morvalden");
        std::ostringstream out, err;
        const int status = cli::run_scene_command(static_cast<int>(args.size()), args.data(), out, err, false);
        return std::pair{status, err.str()};
    };
    EXPECT_EQ(run({"convert", "model.step", "out.png"}).first, 2);
    EXPECT_NE(run({"convert", "model.step", "out.png"}).second.find("cannot tell the output format"),
              std::string::npos);
    EXPECT_EQ(run({"convert", "/nonexistent/model.nothing", "out.glb"}).first, 1);
    EXPECT_EQ(run({"show", "model.step", "--png", "out.png"}).first, 1);
    EXPECT_EQ(run({"view", "/nonexistent/model.nothing"}).first, 1);
    // The status -1 tells the caller that the command is not one of the scene commands.
    EXPECT_EQ(run({"info", "x"}).first, -1);
}

// One frame in half blocks, drawn into a file in place of standard output.
std::string frame_of(MorvaldenViewerScene* scene, const std::string& path)
{
    // Text still in the buffer must go to the real output before descriptor 1 changes. For the
    // same reason the frame is flushed before the descriptor is put back, or its end would miss
    // the file.
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 1);
    ::close(file);
    MorvaldenViewOptions options{};
    options.size = sizeof options;
    options.width = 40;
    options.height = 20;
    options.graphics = "blocks";
    const bool ok = morvalden_viewer_show(scene, &options);
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    // Checked only once the real output is back, so that a failure is not printed into the frame's
    // file.
    EXPECT_TRUE(ok) << morvalden_viewer_last_error();
    return file_text(path);
}

TEST(SceneCommands, ViewerSceneShowsEveryPlacementInItsColour)
{
    const OpenDocument doc = test::document_from(two_tetrahedra());
    MorvaldenViewerScene* scene = cli::viewer_scene_of(doc.get(), "two", false);
    ASSERT_NE(scene, nullptr) << morvalden_viewer_last_error();
    ScratchDir dir("show-frame");
    const std::string frame = frame_of(scene, dir.file("frame.txt"));
    morvalden_viewer_scene_free(scene);
    // Grey and red shaded faces: some cell colour has far more red than green.
    const std::regex colour(R"([34]8;2;(\d+);(\d+);(\d+))");
    // The pattern matches the terminal codes for a 24-bit foreground (38) or background (48)
    // colour, since a half block uses both.
    bool grey = false, red = false;
    for (auto it = std::sregex_iterator(frame.begin(), frame.end(), colour); it != std::sregex_iterator(); ++it) {
        const int r = std::stoi((*it)[1]), g = std::stoi((*it)[2]), b = std::stoi((*it)[3]);
        // Cells with red at 40 or below are passed over as too dark to judge. For example, (90,
        // 20, 20) counts as red because 3 * 20 is below 90, while (90, 80, 85) counts as grey.
        if (r > 40 && g * 3 < r && b * 3 < r) red = true;
        if (r > 40 && std::abs(r - g) < 20 && std::abs(g - b) < 20) grey = true;
    }
    EXPECT_TRUE(red) << frame;
    EXPECT_TRUE(grey) << frame;
}

}  // namespace
}  // namespace morvalden
