// The mesh booleans side by side with the npm package manifold-3d on the same
// operands, in one run: reader-sized cases (an IFC wall with two openings, a
// STEP block minus a sphere, OpenSCAD unions) and unions of two spheres of
// growing size. Both sides are timed in their own process from triangle
// meshes in to a triangle mesh out, in processor time (a busy machine charges
// neither side for waiting), best of several runs. Manifold runs under
// Node (bench/manifold_boolean.mjs); without Node or the package only our
// column is printed.
//   csg_vs_manifold [--big] [--only TEXT]
//   (--big adds spheres of 100k triangles each; --only runs our side alone,
//   20 times, on the cases whose names hold TEXT, for a profiler)

#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/bounds.h"
#include "core/mesh/mesh_analysis.h"
#include "core/mesh/mesh_weld.h"
#include "csg/csg_boolean.h"
#include "csg/mesh_primitives.h"
#include "csg/polygon_mesh.h"
#include "support/solid_checks.h"

namespace {

using namespace morvalden;

// One boolean to time. The name is also the key that pairs our result with Manifold's, so it must
// be unique, and operands must hold at least one mesh because run_ours starts from the first.
struct Case {
    std::string name;
    CsgOperation op;
    std::vector<TriangleMesh> operands;  // folded from the left
    int runs = 5;
};

// Makes an operand of shared positions and indices, the only data write_case passes on. The weld
// distance scales with the mesh: a 2 x 2 x 2 box has a diagonal of 3.46, so it welds within about
// 3.5e-9.
TriangleMesh indexed(TriangleMesh mesh)
{
    mesh.normals.clear();
    weld_mesh_positions(mesh, 1e-9 * box_of(mesh.positions).diagonal_or_zero());
    return mesh;
}

// Finds the smallest n from 4 up whose estimated triangle count reaches the target. The integer n
// / 2 makes odd n count less: for 10000, n = 101 gives 9999 and falls just short, so the answer is
// 102 with 10302.
std::size_t sphere_segments_for(std::size_t triangles)
{
    std::size_t n = 4;
    while (2 * n * (n / 2) - n < triangles) ++n;
    return n;
}

std::vector<Case> cases(bool big)
{
    std::vector<Case> out;
    out.push_back({"ifc wall minus two openings", CsgOperation::difference,
                   {indexed(mesh_box({{0, 0, 0}}, 6, 0.3, 3)), indexed(mesh_box({{1, -0.1, 1}}, 1.2, 0.5, 1.2)),
                    indexed(mesh_box({{3.5, -0.1, -0.1}}, 1, 0.5, 2.2))}});
    out.push_back({"step block minus sphere48", CsgOperation::difference,
                   {indexed(mesh_box({{0, 0, 0}}, 2, 2, 2)), indexed(mesh_sphere({2, 2, 2}, 48, 1.2))}});
    out.push_back({"scad union cylinder+sphere", CsgOperation::union_op,
                   {indexed(mesh_cylinder(frame_from_axis_placement({0, 0, -1}, {0, 0, 1}), 48, 2, 0.5)),
                    indexed(mesh_sphere({0, 0, 1}, 32, 0.8))}});
    out.push_back({"scad union of three 2k", CsgOperation::union_op,
                   {indexed(mesh_sphere({0, 0, 0}, 40, 1)), indexed(mesh_box({{0.3, 0.3, -1.5}}, 1.5, 1.5, 1.5)),
                    indexed(mesh_cylinder(frame_from_axis_placement({-0.5, 0, 0}, {1, 1, 0}), 64, 3, 0.4))}});
    std::vector<std::size_t> sizes = {1000, 10000, 20000};
    if (big) sizes.push_back(100000);
    // Each size is a target for one sphere, so a case holds about twice that many triangles. The
    // centres are about 0.73 apart at radius 1, so the two surfaces cross.
    for (const std::size_t t : sizes) {
        const std::size_t n = sphere_segments_for(t);
        Case c{"sphere union " + std::to_string(t / 1000) + "k", CsgOperation::union_op,
               {indexed(mesh_sphere({0, 0, 0}, n, 1)), indexed(mesh_sphere({0.7, 0.2, 0.1}, n, 1))}};
        c.runs = t >= 10000 ? 1 : 3;
        out.push_back(std::move(c));
    }
    return out;
}

// Filled by both sides, but Manifold's rows set only ms, triangles and volume; depth, closed and
// hash keep their defaults there and are not printed.
struct Result {
    double ms = 0;
    std::size_t triangles = 0;
    double volume = 0;
    std::uint32_t depth = 0;
    bool closed = false;
    std::uint64_t hash = 0;
};

// FNV-1a over the output mesh's bits, so a speed change can show it kept the
// result bit for bit.
std::uint64_t mesh_hash(const TriangleMesh& mesh)
{
    // Both arrays feed one running hash, positions first, with unsigned wrap-around as part of the
    // algorithm. It sees bytes, not values: 0.0 and -0.0 differ, and so do the same triangles in
    // another order.
    std::uint64_t h = 14695981039346656037ull;
    const auto mix = [&](const void* data, std::size_t size) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    mix(mesh.positions.data(), mesh.positions.size() * sizeof(Vec3));
    mix(mesh.indices.data(), mesh.indices.size() * sizeof(mesh.indices[0]));
    return h;
}

// Counts the calling thread only, so work handed to other threads would not show up. Seconds and
// nanoseconds both become milliseconds: 2 s and 500,000,000 ns give 2500.
double thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

Result run_ours(const Case& c)
{
    Result r;
    // Larger than any real time, so the first run always replaces it.
    r.ms = 1e300;
    for (int k = 0; k < c.runs; ++k) {
        const double start = thread_cpu_ms();
        std::vector<CsgPolygon> acc = mesh_to_csg_polygons(c.operands[0]);
        std::uint32_t depth = 0;
        for (std::size_t i = 1; i < c.operands.size(); ++i) {
            CsgBooleanStats stats;
            // The result so far becomes the left operand of the next step, so a difference takes
            // away operands 1, 2 and so on in turn from operand 0.
            acc = csg_boolean(std::move(acc), mesh_to_csg_polygons(c.operands[i]), c.op, stats);
            depth = std::max(depth, stats.tree_depth);
        }
        const TriangleMesh mesh = csg_polygons_to_mesh(acc);
        // The clock is read before the solid check and the hash, which keeps their cost out of the
        // time. Conversion to and from polygons is inside it.
        const double ms = thread_cpu_ms() - start;
        if (ms < r.ms) r.ms = ms;
        const test::SolidCheck check = test::check_solid(mesh);
        r.triangles = mesh.triangle_count();
        r.volume = check.volume;
        r.closed = check.closed();
        r.depth = depth;
        r.hash = mesh_hash(mesh);
    }
    return r;
}

// Writes the operation and operand count, then for each operand its vertex count, triangle count,
// positions as three doubles and 4-byte indices, all in native byte order. An operand of 8
// vertices and 12 triangles takes 8 + 192 + 144 = 344 bytes. The reading script must follow any
// change of this layout or of the enum's values.
void write_case(const Case& c, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    u32(static_cast<std::uint32_t>(c.op));
    u32(static_cast<std::uint32_t>(c.operands.size()));
    for (const TriangleMesh& m : c.operands) {
        u32(static_cast<std::uint32_t>(m.positions.size()));
        u32(static_cast<std::uint32_t>(m.triangle_count()));
        for (const Vec3& p : m.positions) {
            const double xyz[3] = {p.x, p.y, p.z};
            out.write(reinterpret_cast<const char*>(xyz), sizeof xyz);
        }
        out.write(reinterpret_cast<const char*>(m.indices.data()), static_cast<std::streamsize>(m.indices.size() * 4));
    }
}

std::map<std::string, Result> run_manifold(const std::vector<Case>& all)
{
    std::map<std::string, Result> out;
    // The process id keeps benchmarks running at the same time out of each other's folder.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("morvalden-csg-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    int runs = 1;
    for (std::size_t i = 0; i < all.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%02zu.bin", i);
        write_case(all[i], (dir / name).string());
        // The script gets a single run count for the whole folder, so the largest one of the cases
        // is passed.
        runs = std::max(runs, all[i].runs);
    }
    // Standard error is dropped, so when Node or the package is missing there are simply no rows
    // to read and the map stays empty.
    const std::string command = "node '" MORVALDEN_SOURCE_DIR "/bench/manifold_boolean.mjs' '" + dir.string() + "' " +
                                std::to_string(runs) + " 2>/dev/null";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[4096];
        // Expects the keys in exactly this order and without spaces; lines that do not match are
        // skipped below.
        const std::regex row(R"re(\{"name":"(\d+)","ms":([^,]+),"triangles":(\d+),"volume":([^}]+)\})re");
        while (std::fgets(line, sizeof line, pipe)) {
            std::cmatch m;
            if (!std::regex_search(line, m, row)) continue;
            Result r;
            r.ms = std::stod(m[2]);
            r.triangles = std::stoull(m[3]);
            r.volume = std::stod(m[4]);
            // The reported name is the file's number, so "03" leads back to all[3] and its case
            // name.
            out[all.at(std::stoul(m[1])).name] = r;
        }
        ::pclose(pipe);
    }
    // Comes after pclose, which waits for the script to end, so the files are not removed while it
    // reads them.
    std::filesystem::remove_all(dir);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    bool big = false;
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--big") == 0) big = true;
        // Taking the next argument here also steps over it, so a text of "--big" is not read as
        // the option. A trailing --only without a text is ignored.
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
    }
    std::vector<Case> all = cases(big);
    if (only) {
        std::erase_if(all, [&](const Case& c) { return c.name.find(only) == std::string::npos; });
        for (Case& c : all) c.runs = 20;
    }
    const std::map<std::string, Result> peer = only ? std::map<std::string, Result>{} : run_manifold(all);
    std::printf("%-30s %9s %9s %7s %7s %6s %6s %13s %13s %7s %17s\n", "case (operand triangles)", "ours ms", "mfld ms",
                "ratio", "closed", "tris", "mfld", "volume", "mfld volume", "depth", "output hash");
    for (const Case& c : all) {
        std::size_t tris = 0;
        for (const TriangleMesh& m : c.operands) tris += m.triangle_count();
        const Result ours = run_ours(c);
        const std::string label = c.name + " (" + std::to_string(tris) + ")";
        const auto it = peer.find(c.name);
        if (it == peer.end()) {
            std::printf("%-30s %9.3f %9s %7s %7s %6zu %6s %13.9f %13s %7u %017llx\n", label.c_str(), ours.ms, "-", "-",
                        ours.closed ? "yes" : "NO", ours.triangles, "-", ours.volume, "-", ours.depth,
                        static_cast<unsigned long long>(ours.hash));
        } else {
            const Result& m = it->second;
            // The ratio is our time over Manifold's: 3 ms against 2 ms prints 1.50, and values
            // below 1 mean ours is faster.
            std::printf("%-30s %9.3f %9.3f %7.2f %7s %6zu %6zu %13.9f %13.9f %7u %017llx\n", label.c_str(), ours.ms, m.ms,
                        ours.ms / m.ms, ours.closed ? "yes" : "NO", ours.triangles, m.triangles, ours.volume, m.volume,
                        ours.depth, static_cast<unsigned long long>(ours.hash));
        }
        // Shows each row as soon as its case is done, even when the output goes to a pipe.
        std::fflush(stdout);
    }
    if (peer.empty()) std::printf("(manifold-3d not run: needs node and scripts/setup's package cache)\n");
    return 0;
}
