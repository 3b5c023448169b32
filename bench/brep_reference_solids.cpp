// Prints the reference modeller's exact volume and box of every closed solid
// in the .brep files of the folders named on the command line (by default the
// shared corpus's brep and brep-converted folders), as the table that
// tests/occ_brep_reader/brep_reference_solids.inc holds:
//
//   {"file.brep", shape index, faces, volume, {box min}, {box max}},
//
// A shape index is the solid's 0-based position in the file's TShapes list,
// which is also its index in our reader. Volume and box are those of the
// solid in its own frame (no location applied): the volume comes from the
// reference's Gauss integration over the exact surfaces, the box from its
// optimal box of the geometry without tolerances. A solid is closed when
// every shell of it has no free edge.
//
// Bench only: this program links the reference's libraries; the Morvalden
// libraries never do.
//
//   build/bench/brep_reference_solids [folder...] > tests/occ_brep_reader/brep_reference_solids.inc

#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <BRepTools_ShapeSet.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Shape.hxx>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> brep_files(const fs::path& dir)
{
    std::vector<fs::path> files;
    if (fs::is_directory(dir)) {
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().extension() == ".brep") files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool every_shell_closed(const TopoDS_Shape& solid)
{
    bool any = false;
    for (TopExp_Explorer x(solid, TopAbs_SHELL); x.More(); x.Next()) {
        any = true;
        if (!BRep_Tool::IsClosed(x.Current())) return false;
    }
    return any;
}

int count_faces(const TopoDS_Shape& shape)
{
    int n = 0;
    for (TopExp_Explorer x(shape, TopAbs_FACE); x.More(); x.Next()) ++n;
    return n;
}

void print_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    BRep_Builder builder;
    BRepTools_ShapeSet set(builder);
    set.Read(text);
    for (int i = 1; i <= set.NbShapes(); ++i) {
        const TopoDS_Shape& solid = set.Shape(i);
        if (solid.ShapeType() != TopAbs_SOLID || !every_shell_closed(solid)) continue;
        GProp_GProps props;
        BRepGProp::VolumeProperties(solid, props);
        Bnd_Box box;
        BRepBndLib::AddOptimal(solid, box, Standard_False, Standard_False);
        if (box.IsVoid()) continue;
        double x0, y0, z0, x1, y1, z1;
        box.Get(x0, y0, z0, x1, y1, z1);
        std::printf("{\"%s\", %d, %d, %.9g, {%.9g, %.9g, %.9g}, {%.9g, %.9g, %.9g}},\n",
                    path.filename().string().c_str(), i - 1, count_faces(solid), props.Mass(), x0, y0, z0, x1, y1,
                    z1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<fs::path> dirs;
    for (int i = 1; i < argc; ++i) dirs.emplace_back(argv[i]);
    if (dirs.empty()) {
        const fs::path corpus = fs::path(MORVALDEN_SOURCE_DIR) / ".." / "shared" / "corpus";
        dirs = {corpus / "brep", corpus / "brep-converted"};
    }
    std::printf("// file, shape index, faces, volume, box: written by bench/brep_reference_solids\n");
    for (const fs::path& dir : dirs) {
        for (const fs::path& file : brep_files(dir)) print_file(file);
    }
    return 0;
}
