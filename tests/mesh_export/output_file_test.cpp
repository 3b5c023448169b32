/*
 * Checks that saving replaces a file completely or not at all. OutputFile collects its text in a
 * temporary file beside the target, and commit moves that over the path; without a commit the old
 * contents stay and the temporary file goes. save_text_file and save_mesh_with_writer are held to
 * the same rule, with HalfWriter supplying a write that fails midway. The save calls return an
 * error or nothing, so ASSERT_FALSE means success. The last test covers the triangle walk and the
 * winding flip that mesh writers use.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "mesh_export/mesh_writer.h"
#include "mesh_export/output_file.h"
#include "mesh_export/writer_mesh.h"
#include "support/external_tool.h"

namespace morvalden {
namespace {

using testing_tools::ScratchDir;
using testing_tools::file_text;

// Counts the direct entries only; a subfolder counts as one, whatever it holds. Leftover temporary
// files show up as a higher count.
std::size_t file_count(const std::filesystem::path& dir)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

TEST(OutputFile, ReplacesThePathOnlyOnCommit)
{
    ScratchDir dir("output-file");
    const std::string path = dir.file("out.txt");
    std::ofstream(path) << "old";

    {
        OutputFile file;
        ASSERT_FALSE(file.open(path));
        // More than the buffer, in pieces small and large.
        const std::string big(20000, 'x');
        ASSERT_FALSE(file.write(std::string_view("new ")));
        ASSERT_FALSE(file.write(std::string_view(big)));
        // Although 20004 bytes have been written by now, a reader of the path must still see the
        // old text.
        EXPECT_EQ(file_text(path), "old");
        EXPECT_EQ(file_count(dir.path()), 2u);  // the old file and the temporary one
        ASSERT_FALSE(file.commit());
    }
    EXPECT_EQ(file_text(path), "new " + std::string(20000, 'x'));
    EXPECT_EQ(file_count(dir.path()), 1u);

    {
        // Destroyed without a commit, so the destructor has to remove the temporary file; the
        // block ends before the checks for that reason.
        OutputFile dropped;
        ASSERT_FALSE(dropped.open(path));
        ASSERT_FALSE(dropped.write(std::string_view("never committed")));
    }
    EXPECT_EQ(file_text(path), "new " + std::string(20000, 'x'));
    EXPECT_EQ(file_count(dir.path()), 1u);
}

TEST(OutputFile, NewFilesGetTheUsualPermissions)
{
    ScratchDir dir("output-mode");
    // The umask belongs to the whole process, so it is fixed for a known result and then put back.
    // With 022, the usual 0666 becomes 0644.
    const mode_t mask = ::umask(022);
    ASSERT_FALSE(save_text_file(dir.file("a"), "text"));
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(dir.file("a").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(OutputFile, FailuresLeaveNothingBehind)
{
    ScratchDir dir("output-failures");
    const auto missing_folder = save_text_file(dir.file("no/such/folder/x"), "text");
    ASSERT_TRUE(missing_folder);
    EXPECT_EQ(missing_folder->error, std::errc::no_such_file_or_directory);
    // The message names the path the caller asked for, not that of a temporary file.
    EXPECT_EQ(write_error_text(*missing_folder),
              "I/O error (No such file or directory) occurred while writing " + dir.file("no/such/folder/x"));

    // The target is a folder: the rename fails and the temporary file goes.
    std::filesystem::create_directory(dir.file("folder"));
    const auto onto_folder = save_text_file(dir.file("folder"), "text");
    ASSERT_TRUE(onto_folder);
    // The one entry is the folder itself, so neither failed save left a temporary file.
    EXPECT_EQ(file_count(dir.path()), 1u);

    EXPECT_TRUE(save_text_file(dir.path().string() + "/", "text"));
    // With an empty path the message ends after "writing", without a trailing space.
    EXPECT_EQ(write_error_text({std::make_error_code(std::errc::file_too_large), {}}),
              "I/O error (File too large) occurred while writing");
}

// Writes a little, then fails as a full disk would.
class HalfWriter final : public MeshWriter {
public:
    std::optional<WriteError> write_mesh(const TriangleMesh&, ByteSink& sink) const override
    {
        if (std::error_code e = sink.write(std::string_view("partial"))) return WriteError{e, {}};
        // The path is left empty because a writer sees only the sink; save_mesh_with_writer adds
        // it, as the message expected below shows.
        return WriteError{std::make_error_code(std::errc::no_space_on_device), {}};
    }
    std::string_view extension() const override { return "half"; }
    bool is_binary() const override { return false; }
};

TEST(SaveMeshWithWriter, UnknownFormatsAndFailedWritesKeepTheOldFile)
{
    ScratchDir dir("save-mesh");
    const std::string path = dir.file("mesh.half");
    std::ofstream(path) << "old";
    MeshWriterRegistry registry;
    register_mesh_writer(registry, "half", std::make_unique<HalfWriter>());

    // Format names are matched by case: "half" is registered, so "HALF" is not found, and the
    // message repeats the name as given.
    const auto unknown = save_mesh_with_writer(registry, TriangleMesh{}, path, "HALF");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(save_mesh_error_text(*unknown), "no mesh writer is registered as \"HALF\"");

    const auto failed = save_mesh_with_writer(registry, TriangleMesh{}, path, "half");
    ASSERT_TRUE(failed);
    EXPECT_EQ(save_mesh_error_text(*failed), "I/O error (No space left on device) occurred while writing " + path);
    EXPECT_EQ(file_text(path), "old");
    EXPECT_EQ(file_count(dir.path()), 1u);
}

TEST(WriterMesh, ValidTrianglesAndFlippedCopy)
{
    TriangleMesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    // Valid, one index equal to the vertex count, valid, a trailing partial triple.
    mesh.indices = {0, 1, 2, 0, 3, 1, 2, 1, 0, 1, 2};
    std::vector<std::uint32_t> seen;
    for_each_valid_triangle(mesh, [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        seen.insert(seen.end(), {a, b, c});
    });
    // The triples are 0 1 2, then 0 3 1, dropped because 3 is not below the vertex count of 3,
    // then 2 1 0; the remaining 1 2 is no triangle.
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 0}));
    EXPECT_EQ(count_valid_triangles(mesh), 2u);

    const TriangleMesh flipped = winding_flipped_copy(mesh);
    // The flip swaps the last two indices of each full triple, even the invalid 0 3 1, and leaves
    // the partial 1 2 as it is. Normals are not negated.
    EXPECT_EQ(flipped.indices, (std::vector<std::uint32_t>{0, 2, 1, 0, 1, 3, 2, 0, 1, 1, 2}));
    EXPECT_EQ(flipped.normals[0], mesh.normals[0]);
}

}  // namespace
}  // namespace morvalden
