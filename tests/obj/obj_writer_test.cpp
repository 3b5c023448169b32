/*
 * Checks OBJ output from single meshes up to files on disk. Objects are appended to an ObjBuilder,
 * whose vertex numbers and materials carry over from one object to the next; finish_obj then
 * consumes it and returns the OBJ and MTL texts. The library's base name must be known before
 * finishing, because the OBJ text refers to it, so material_library_file comes first and
 * save_obj_files last. The small helpers pick lines and numbers out of the text, so that a test
 * can look at one kind of record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "obj/obj_builder.h"
#include "obj/obj_files.h"
#include "obj/obj_name.h"
#include "obj/obj_writer.h"
#include "support/external_tool.h"
#include "support/mesh_fixtures.h"

namespace morvalden {
namespace {

using testing_tools::file_text;

std::string single_mesh_obj(const TriangleMesh& mesh)
{
    MemorySink sink;
    EXPECT_FALSE(write_obj(ObjWriter(), mesh, sink));
    return std::string(sink.bytes.begin(), sink.bytes.end());
}

// Keeps the lines in file order. The caller chooses the prefix with care: "v " with its space
// leaves out "vn" and "vt" lines.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // rfind from position 0 can match only at the start of the line, so this is a prefix test
        // that does not search further.
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

// Skips the record's keyword by starting at the first space. The line must contain one, since
// substr throws otherwise.
std::vector<double> numbers_of(const std::string& line)
{
    std::vector<double> values;
    std::istringstream in(line.substr(line.find(' ')));
    for (std::string word; in >> word;) values.push_back(std::strtod(word.c_str(), nullptr));
    return values;
}

TEST(ObjWriter, SingleMeshes)
{
    // An empty mesh gives only the header, without an object line.
    EXPECT_EQ(single_mesh_obj(TriangleMesh{}), "# morvalden-obj\n");
    EXPECT_EQ(single_mesh_obj(fixtures::single_triangle()),
              "# morvalden-obj\no mesh\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");

    TriangleMesh mesh = fixtures::single_triangle();
    mesh.normals.assign(3, {0, 0, 1});
    mesh.uvs = {{0, 0}, {1, 0}, {0, 1}};
    // Each corner is position/uv/normal, and all three share one number because the mesh has one
    // of each per vertex.
    EXPECT_EQ(lines_starting(single_mesh_obj(mesh), "f"), std::vector<std::string>{"f 1/1/1 2/2/2 3/3/3"});
    mesh.uvs.pop_back();  // no longer one per vertex: left out
    // Without uvs the middle field stays empty but both slashes remain; with uvs alone, as below,
    // there is just one slash.
    EXPECT_EQ(lines_starting(single_mesh_obj(mesh), "f"), std::vector<std::string>{"f 1//1 2//2 3//3"});
    mesh.normals.clear();
    mesh.uvs = {{0, 0}, {1, 0}, {0, 1}};
    EXPECT_EQ(lines_starting(single_mesh_obj(mesh), "f"), std::vector<std::string>{"f 1/1 2/2 3/3"});
    // Colours follow the position as three numbers and alpha is dropped. The float 0.62 must print
    // as 0.62, not with the extra digits it gains when widened to double.
    mesh.colors = {{1, 0, 0, 1}, {0, 0.5f, 0, 1}, {0, 0, 0.62f, 0.5f}};
    EXPECT_EQ(lines_starting(single_mesh_obj(mesh), "v "),
              (std::vector<std::string>{"v 0 0 0 1 0 0", "v 1 0 0 0 0.5 0", "v 0 1 0 0 0 0.62"}));
}

TEST(ObjWriter, NumberFormsAndSkippedTriangles)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    TriangleMesh mesh;
    // Numbers are written without an exponent however small or large they are. NaN and infinity
    // become 0, while negative zero keeps its sign.
    mesh.positions = {{0.1, 1e-7, 1e21}, {nan, -0.0, std::numeric_limits<double>::infinity()}, {0, 1, 0}};
    mesh.indices = {0, 1, 2, 0, 1, 3, 2, 1};
    const std::string text = single_mesh_obj(mesh);
    EXPECT_EQ(lines_starting(text, "v "),
              (std::vector<std::string>{"v 0.1 0.0000001 1000000000000000000000", "v 0 -0 0", "v 0 1 0"}));
    // The triangle with the NaN vertex stays, since only indices decide validity; 0 1 3 goes
    // because 3 equals the vertex count, and 2 1 is incomplete.
    EXPECT_EQ(lines_starting(text, "f"), std::vector<std::string>{"f 1 2 3"});
}

TEST(ObjBuilder, NumbersRunOnAcrossObjectsAndEmptyObjectsAddNothing)
{
    ObjBuilder builder = new_obj_builder(false);
    TriangleMesh four = fixtures::single_triangle();
    // The fourth vertex is used by no triangle but is still written, which moves the next object's
    // numbers on by four.
    four.positions.push_back({5, 5, 5});
    four.normals.assign(4, {0, 0, 1});
    write_obj_object(builder, "first", four, Transform{}, std::nullopt);
    write_obj_object(builder, "empty", TriangleMesh{}, Transform{}, std::nullopt);
    TriangleMesh invalid = fixtures::single_triangle();
    invalid.indices = {0, 1, 3};
    write_obj_object(builder, "invalid", invalid, Transform{}, std::nullopt);
    write_obj_object(builder, "second", fixtures::single_triangle(), Transform{}, std::nullopt);
    const std::string obj = finish_obj(std::move(builder), "unused").obj;
    EXPECT_EQ(lines_starting(obj, "o "), (std::vector<std::string>{"o first", "o second"}));
    // The second object starts at 5, after the first one's four vertices. Had "invalid" written
    // its three, it would start at 8. Whether a face has normals is decided per object.
    EXPECT_EQ(lines_starting(obj, "f"), (std::vector<std::string>{"f 1//1 2//2 3//3", "f 5 6 7"}));
    EXPECT_EQ(lines_starting(obj, "v ").size(), 7u);
    // No object had a material, so the base name given to finish_obj goes unused.
    EXPECT_TRUE(lines_starting(obj, "mtllib").empty());
}

TEST(ObjBuilder, MaterialsAreSharedAndListedInTheLibrary)
{
    ObjBuilder builder = new_obj_builder(false);
    const TriangleMesh mesh = fixtures::single_triangle();
    // Without a name, materials are numbered by first use, and the same colour gives the same
    // entry: red is m0 for both a and b, blue is m1.
    const ObjMaterial red{std::nullopt, {1, 0, 0, 0.5f}}, blue{std::nullopt, {0, 0, 1, 1}};
    write_obj_object(builder, "a", mesh, Transform{}, red);
    write_obj_object(builder, "b", mesh, Transform{}, red);
    write_obj_object(builder, "c", mesh, Transform{}, std::nullopt);
    write_obj_object(builder, "d", mesh, Transform{}, blue);
    write_obj_object(builder, "e", mesh, Transform{}, ObjMaterial{"steel plate", {0.5f, 0.5f, 0.5f, 1}});
    const ObjTexts texts = finish_obj(std::move(builder), "my part");
    // The header's line break is at position 15, so a search from 17 finds the end of the second
    // line. The library name is sanitized in the same way as object names.
    EXPECT_EQ(texts.obj.substr(0, texts.obj.find('\n', 17) + 1), "# morvalden-obj\nmtllib my_part.mtl\n");
    // Object c has no material and writes no usemtl line, hence four lines for five objects.
    EXPECT_EQ(lines_starting(texts.obj, "usemtl"),
              (std::vector<std::string>{"usemtl m0", "usemtl m0", "usemtl m1", "usemtl steel_plate"}));
    // Each material is listed once, in order of first use, with its alpha as the d value.
    EXPECT_EQ(texts.mtl,
              "# morvalden-obj\n"
              "newmtl m0\nKa 0 0 0\nKd 1 0 0\nd 0.5\nillum 2\n"
              "newmtl m1\nKa 0 0 0\nKd 0 0 1\nd 1\nillum 2\n"
              "newmtl steel_plate\nKa 0 0 0\nKd 0.5 0.5 0.5\nd 1\nillum 2\n");
}

// A mirror turns the triangle's facing round, so the writer swaps two corners to restore it. The
// flip flag asks for one more swap, and together the two cancel.
TEST(ObjBuilder, WindingUnderMirrorsAndTheFlipFlag)
{
    Transform mirror;
    mirror.x = {-1, 0, 0};
    struct Case {
        bool mirrored;
        bool flip;
        const char* face;
    };
    for (const Case c : {Case{false, false, "f 1 2 3"}, Case{true, false, "f 1 3 2"}, Case{false, true, "f 1 3 2"},
                         Case{true, true, "f 1 2 3"}}) {
        ObjBuilder builder = new_obj_builder(c.flip);
        write_obj_object(builder, "m", fixtures::single_triangle(), c.mirrored ? mirror : Transform{}, std::nullopt);
        // The face lines are in the builder as soon as the object is written, so finish_obj is not
        // needed here.
        EXPECT_EQ(lines_starting(builder.obj, "f"), std::vector<std::string>{c.face});
    }
}

// Normals map by the inverse transpose: under a non-uniform scale or a shear they
// stay perpendicular to the written triangle, which the linear part itself breaks.
TEST(ObjBuilder, NormalsStayPerpendicularUnderTheTransform)
{
    TriangleMesh mesh;
    mesh.positions = {{0, 0, 0}, {1, -1, 0}, {0, 0, 1}};  // in the plane x + y = 0
    const Vec3 n{1 / std::sqrt(2.0), 1 / std::sqrt(2.0), 0};
    mesh.normals.assign(3, n);
    mesh.indices = {0, 1, 2};
    Transform scale_shear;
    scale_shear.x = {3, 0, 0};
    scale_shear.y = {0.5, 1, 0};
    scale_shear.translation = {1, 2, 3};
    Transform singular;
    // A zero axis makes the linear part singular, so it has no inverse to map normals with.
    singular.z = {0, 0, 0};

    ObjBuilder builder = new_obj_builder(false);
    write_obj_object(builder, "sheared", mesh, scale_shear, std::nullopt);
    const auto v = lines_starting(builder.obj, "v ");
    const auto vn = lines_starting(builder.obj, "vn");
    ASSERT_EQ(v.size(), 3u);
    ASSERT_EQ(vn.size(), 3u);
    const auto point = [&](int i) {
        const auto p = numbers_of(v[i]);
        return Vec3{p[0], p[1], p[2]};
    };
    const auto normal = numbers_of(vn[0]);
    const Vec3 written{normal[0], normal[1], normal[2]};
    // The transform stretches, so the writer has to bring the normal back to unit length. The
    // tight tolerance also requires the printed digits to keep nearly full double precision.
    EXPECT_NEAR(length(written), 1.0, 1e-12);
    // Differences between written points cancel the translation, leaving the two edges of the
    // transformed triangle.
    EXPECT_NEAR(dot(written, point(1) - point(0)), 0.0, 1e-12);
    EXPECT_NEAR(dot(written, point(2) - point(0)), 0.0, 1e-12);
    // The opposite normal would pass both perpendicular checks, so the sign is compared with the
    // directly transformed one.
    EXPECT_GT(dot(written, apply_direction(scale_shear, n)), 0.0);  // still on the same side

    ObjBuilder flat = new_obj_builder(false);
    write_obj_object(flat, "flat", mesh, singular, std::nullopt);
    // With no usable direction the normal is written as zeros, which keeps one vn line per vertex
    // for the faces to refer to.
    EXPECT_EQ(lines_starting(flat.obj, "vn")[0], "vn 0 0 0");
}

TEST(ObjName, SanitizedToOneWord)
{
    // Runs of whitespace shrink to one underscore and are trimmed at the ends, control characters
    // become underscores, and a name with nothing left becomes "_". Valid UTF-8 letters stay, and
    // a bad byte becomes the replacement character. Literals are split where the next letter would
    // be read as part of the hex escape.
    const std::pair<std::string, std::string> cases[] = {
        {"  Left   wheel ", "Left_wheel"},
        {"Left\twheel", "Left_wheel"},
        {"", "_"},
        {" \t\n", "_"},
        {"a\xC2\xA0" "b\xE3\x80\x80" "c\xC2\x85" "d", "a_b_c_d"},  // no-break, ideographic space, NEL
        {"bell\x07" "end\x7F" "x", "bell_end_x"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"bad\xFF", "bad\xEF\xBF\xBD"},
    };
    for (const auto& [text, word] : cases) EXPECT_EQ(sanitize_obj_name(text), word) << text;
}

TEST(ObjFiles, MaterialLibraryNameMatchesTheFileWritten)
{
    struct Case {
        std::string obj;
        std::string base;
        std::string mtl;
    };
    // Only an .obj ending is removed, so "x.mtl" gives "x.mtl.mtl". The base name keeps its space
    // while the path has the sanitized form, matching the mtllib line that finish_obj makes from
    // the same base. Without a usable file name, or with one that is not valid UTF-8, the base is
    // "materials".
    const Case cases[] = {
        {"out/model.obj", "model", "out/model.mtl"},
        {"out/my part.obj", "my part", "out/my_part.mtl"},
        {"out/.obj", ".obj", "out/.obj.mtl"},
        {"out/a.b.obj", "a.b", "out/a.b.mtl"},
        {"noextension", "noextension", "noextension.mtl"},
        {"out/x.mtl", "x.mtl", "out/x.mtl.mtl"},  // never the OBJ file itself
        {"out/", "materials", "out/materials.mtl"},
        {"out/\xFF.obj", "materials", "out/materials.mtl"},
    };
    for (const Case& c : cases) {
        const MaterialLibraryFile library = material_library_file(c.obj);
        EXPECT_EQ(library.base_name, c.base) << c.obj;
        EXPECT_EQ(library.path, c.mtl) << c.obj;
    }
    // The statement counts at the start of the text or of a later line, but not inside a comment.
    EXPECT_TRUE(names_material_library("mtllib a.mtl\n"));
    EXPECT_TRUE(names_material_library("# morvalden-obj\nmtllib a.mtl\n"));
    EXPECT_FALSE(names_material_library("# morvalden-obj\n# mtllib a.mtl\no x\n"));
}

TEST(ObjFiles, SavesBothFilesAndNeverTheObjAsItsOwnLibrary)
{
    testing_tools::ScratchDir dir("obj-files");
    ObjBuilder builder = new_obj_builder(false);
    write_obj_object(builder, "red", fixtures::single_triangle(), Transform{}, ObjMaterial{{}, {1, 0, 0, 1}});
    // An OBJ path that itself ends in .mtl is the case where both files could end up with one
    // name.
    const std::string path = dir.file("scene.mtl");
    const MaterialLibraryFile library = material_library_file(path);
    const ObjTexts texts = finish_obj(std::move(builder), library.base_name);
    ASSERT_FALSE(save_obj_files(path, library, texts));
    EXPECT_EQ(file_text(path), texts.obj);
    EXPECT_EQ(file_text(dir.file("scene.mtl.mtl")), texts.mtl);
    EXPECT_NE(texts.obj.find("\nmtllib scene.mtl.mtl\n"), std::string::npos);

    // A library that cannot be written fails the save and leaves the OBJ written.
    std::filesystem::create_directory(dir.file("blocked.mtl"));
    // A folder already holds the library's name, so that write has to fail. The texts from above
    // are reused, as only the outcome of the save matters.
    const std::string blocked = dir.file("blocked.obj");
    const auto error = save_obj_files(blocked, material_library_file(blocked), texts);
    ASSERT_TRUE(error);
    // The error names the library, which tells the caller which of the two files failed.
    EXPECT_EQ(error->path, dir.file("blocked.mtl"));
    EXPECT_EQ(file_text(blocked), texts.obj);

    // Without materials no library is written.
    const ObjTexts plain = finish_obj(new_obj_builder(false), "plain");
    // The text has no mtllib line, so the save succeeds with the OBJ alone.
    ASSERT_FALSE(save_obj_files(dir.file("plain.obj"), material_library_file(dir.file("plain.obj")), plain));
    EXPECT_FALSE(std::filesystem::exists(dir.file("plain.mtl")));
}

TEST(ObjWriter, AnswersItsForm)
{
    EXPECT_EQ(ObjWriter().extension(), "obj");
    EXPECT_FALSE(ObjWriter().is_binary());
}

}  // namespace
}  // namespace morvalden
