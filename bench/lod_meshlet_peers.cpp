// Levels of detail, meshlets and collision shapes side by side with
// meshoptimizer and qhull's qconvex, on the same meshes in one run, pinned to
// one core. Each row gives the best thread CPU time of several runs (the two
// simplifiers in turns).
//
//   lod_meshlet_peers [runs, default 3] [largest mesh in triangles, default 4000000]
//                     [parts: any of simplify, meshlets, collision, hull; default all]
//
// With "ours" among the parts, simplification times our simplifier alone and
// skips the peer and the error measurement: a run for a profiler.
//
// Simplification: both simplifiers reduce a closed lumpy sphere to the same
// target triangle counts; the error of each is measured the same way, as the
// largest distance from an original vertex to the simplified surface over the
// mesh's box diagonal. Meshlets: both builders with 64 vertices and 124
// triangles per meshlet. Collision: our classification of meshes of growing
// size (a primitive and a hull), whose time per triangle should stay flat, and
// the full hull of a million points on an ellipsoid against the hull time that
// qconvex reports for the same points ("Ts").

#include <meshoptimizer.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/bounds.h"
#include "core/collision/collision_shape.h"
#include "core/collision/convex_hull.h"
#include "core/mesh/triangle_mesh.h"
#include "lod/simplifier.h"
#include "meshlet/meshlet_dag.h"
#include "meshlet/meshlet_split.h"

namespace {

using namespace morvalden;

double thread_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double best_of(int runs, const std::function<void()>& run)
{
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        const double start = thread_seconds();
        run();
        best = std::min(best, thread_seconds() - start);
    }
    return best;
}

// The best times of two operations run in turns, so a change of load on the
// machine falls on both alike.
std::pair<double, double> best_of_alternating(int runs, const std::function<void()>& first, const std::function<void()>& second)
{
    double best_first = 1e300;
    double best_second = 1e300;
    for (int r = 0; r < runs; ++r) {
        best_first = std::min(best_first, best_of(1, first));
        best_second = std::min(best_second, best_of(1, second));
    }
    return {best_first, best_second};
}

void pin_to_one_core()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<int>(sched_getcpu()), &set);
    sched_setaffinity(0, sizeof set, &set);
}

// A closed mesh of revolution about z with about `triangles` triangles:
// latitude rings with poles, radius r(latitude, longitude) from `shape`.
template <class Shape>
TriangleMesh revolved(std::size_t triangles, Shape&& shape)
{
    const auto rings = static_cast<std::uint32_t>(std::max(3.0, std::sqrt(static_cast<double>(triangles) / 4.0)));
    const std::uint32_t segments = 2 * rings;
    TriangleMesh m;
    const double pi = std::numbers::pi;
    m.positions.push_back(shape(-pi / 2, 0.0));
    for (std::uint32_t i = 1; i < rings; ++i) {
        for (std::uint32_t j = 0; j < segments; ++j) m.positions.push_back(shape(-pi / 2 + pi * i / rings, 2 * pi * j / segments));
    }
    const auto top = static_cast<std::uint32_t>(m.positions.size());
    m.positions.push_back(shape(pi / 2, 0.0));
    const auto at = [&](std::uint32_t ring, std::uint32_t j) { return 1 + ring * segments + j % segments; };
    for (std::uint32_t j = 0; j < segments; ++j) {
        push_triangle_indices(m, 0, at(0, j + 1), at(0, j));
        for (std::uint32_t i = 0; i + 2 < rings; ++i) {
            push_triangle_indices(m, at(i, j), at(i, j + 1), at(i + 1, j + 1));
            push_triangle_indices(m, at(i, j), at(i + 1, j + 1), at(i + 1, j));
        }
        push_triangle_indices(m, at(rings - 2, j), at(rings - 2, j + 1), top);
    }
    return m;
}

Vec3 on_sphere(double lat, double lon, double r) { return {r * std::cos(lat) * std::cos(lon), r * std::cos(lat) * std::sin(lon), r * std::sin(lat)}; }

TriangleMesh lumpy_sphere(std::size_t triangles)
{
    return revolved(triangles, [](double lat, double lon) {
        return on_sphere(lat, lon, 1.0 + 0.08 * std::sin(5 * lat) * std::cos(7 * lon) + 0.03 * std::cos(17 * lon));
    });
}

TriangleMesh cylinder(std::size_t triangles)
{
    // A revolved profile with flat caps: radius 1, height 6.
    return revolved(triangles, [](double lat, double lon) {
        const double r = std::min(1.0, 2.0 * std::cos(lat));
        const double z = std::clamp(3.0 * std::sin(lat) / 0.8, -3.0, 3.0);
        return Vec3{r * std::cos(lon), r * std::sin(lon), z};
    });
}

// ---- Distance from points to a triangle mesh ---------------------------------

// C. Ericson, "Real-Time Collision Detection", 2005 (closest point on a triangle).
Vec3 closest_on_triangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c)
{
    const Vec3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const Vec3 bp = p - b;
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const Vec3 cp = p - c;
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const double denom = 1.0 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// The largest distance from a vertex of `mesh` to the triangles `indices`
// (into the same vertices), over a uniform grid of the triangles' boxes.
double largest_vertex_distance(const TriangleMesh& mesh, const std::vector<std::uint32_t>& indices)
{
    if (indices.empty()) return INFINITY;
    const Box3 box = box_of(mesh.positions);
    const std::size_t t_count = indices.size() / 3;
    const int n = std::max(1, static_cast<int>(std::cbrt(static_cast<double>(t_count) / 2)));
    const Vec3 size = box.extent() / n + Vec3{1e-12, 1e-12, 1e-12};
    const auto cell_of = [&](double v, double lo, double s) { return std::clamp(static_cast<int>((v - lo) / s), 0, n - 1); };
    std::vector<std::vector<std::uint32_t>> cells(static_cast<std::size_t>(n) * n * n);
    const auto cell_index = [&](int x, int y, int z) { return (static_cast<std::size_t>(z) * n + y) * n + x; };
    for (std::uint32_t t = 0; t < t_count; ++t) {
        Box3 tb;
        for (int k = 0; k < 3; ++k) tb.add(mesh.positions[indices[t * 3 + k]]);
        for (int z = cell_of(tb.min.z, box.min.z, size.z); z <= cell_of(tb.max.z, box.min.z, size.z); ++z)
            for (int y = cell_of(tb.min.y, box.min.y, size.y); y <= cell_of(tb.max.y, box.min.y, size.y); ++y)
                for (int x = cell_of(tb.min.x, box.min.x, size.x); x <= cell_of(tb.max.x, box.min.x, size.x); ++x)
                    cells[cell_index(x, y, z)].push_back(t);
    }
    const double step = std::min({size.x, size.y, size.z});
    double largest = 0;
    for (const Vec3 p : mesh.positions) {
        const int cx = cell_of(p.x, box.min.x, size.x), cy = cell_of(p.y, box.min.y, size.y), cz = cell_of(p.z, box.min.z, size.z);
        double best = INFINITY;
        for (int r = 0; r <= n; ++r) {
            for (int z = std::max(0, cz - r); z <= std::min(n - 1, cz + r); ++z)
                for (int y = std::max(0, cy - r); y <= std::min(n - 1, cy + r); ++y)
                    for (int x = std::max(0, cx - r); x <= std::min(n - 1, cx + r); ++x) {
                        if (std::max({std::abs(x - cx), std::abs(y - cy), std::abs(z - cz)}) != r) continue;
                        for (const std::uint32_t t : cells[cell_index(x, y, z)]) {
                            const Vec3 q = closest_on_triangle(p, mesh.positions[indices[t * 3]], mesh.positions[indices[t * 3 + 1]],
                                                               mesh.positions[indices[t * 3 + 2]]);
                            best = std::min(best, distance(p, q));
                        }
                    }
            // Every cell beyond ring r lies at least r * step away.
            if (best <= r * step) break;
        }
        largest = std::max(largest, best);
    }
    return largest / box.diagonal();
}

// ---- Rows ----------------------------------------------------------------------

std::vector<float> float_positions(const TriangleMesh& mesh)
{
    std::vector<float> out;
    out.reserve(mesh.positions.size() * 3);
    for (const Vec3 p : mesh.positions) out.insert(out.end(), {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    return out;
}

void simplification_rows(const TriangleMesh& mesh, int runs)
{
    const std::vector<float> positions = float_positions(mesh);
    const std::size_t t = mesh.triangle_count();
    for (const std::size_t target : {t / 4, t / 16}) {
        SimplifiedMesh ours;
        std::vector<std::uint32_t> theirs(mesh.indices.size());
        std::size_t their_count = 0;
        const auto [ours_s, theirs_s] = best_of_alternating(
            runs, [&] { ours = simplify_mesh(mesh, target, {}); },
            [&] {
                their_count = meshopt_simplify(theirs.data(), mesh.indices.data(), mesh.indices.size(), positions.data(),
                                               mesh.positions.size(), sizeof(float) * 3, target * 3, FLT_MAX, 0, nullptr);
            });
        theirs.resize(their_count);
        const double ours_error = largest_vertex_distance(mesh, ours.indices);
        const double theirs_error = largest_vertex_distance(mesh, theirs);
        std::printf("| simplify %zu to %zu | %zu / %zu | %.1f | %.1f | %.2fx | %.2e | %.2e |\n", t, target,
                    ours.indices.size() / 3, their_count / 3, ours_s * 1e3, theirs_s * 1e3, ours_s / theirs_s, ours_error,
                    theirs_error);
        std::fflush(stdout);
    }
}

void simplification_ours_rows(const TriangleMesh& mesh, int runs)
{
    const std::size_t t = mesh.triangle_count();
    for (const std::size_t target : {t / 4, t / 16}) {
        SimplifiedMesh ours;
        const double ours_s = best_of(runs, [&] { ours = simplify_mesh(mesh, target, {}); });
        // A digest of the triangles shows a change of result at a glance.
        std::uint64_t digest = 14695981039346656037ull;
        for (const std::uint32_t i : ours.indices) digest = (digest ^ i) * 1099511628211ull;
        std::printf("| simplify %zu to %zu | %zu | %.1f | | | %.6e | digest %016llx |\n", t, target, ours.indices.size() / 3,
                    ours_s * 1e3, ours.error, static_cast<unsigned long long>(digest));
        std::fflush(stdout);
    }
}

void meshlet_rows(const TriangleMesh& mesh, int runs)
{
    constexpr std::uint32_t kVertices = 64, kTriangles = 124;
    const std::vector<float> positions = float_positions(mesh);
    std::size_t ours_count = 0, theirs_count = 0;
    const double ours_s = best_of(runs, [&] { ours_count = split_into_meshlets(mesh, kTriangles, kVertices).size(); });
    const std::size_t bound = meshopt_buildMeshletsBound(mesh.indices.size(), kVertices, kTriangles);
    std::vector<meshopt_Meshlet> meshlets(bound);
    std::vector<unsigned> vertices(bound * kVertices);
    std::vector<unsigned char> triangles(bound * kTriangles * 3);
    const double theirs_s = best_of(runs, [&] {
        theirs_count = meshopt_buildMeshlets(meshlets.data(), vertices.data(), triangles.data(), mesh.indices.data(),
                                             mesh.indices.size(), positions.data(), mesh.positions.size(), sizeof(float) * 3,
                                             kVertices, kTriangles, 0.0f);
    });
    std::printf("| meshlets of %zu (64 v, 124 t) | %zu / %zu | %.1f | %.1f | %.2fx | | |\n", mesh.triangle_count(), ours_count,
                theirs_count, ours_s * 1e3, theirs_s * 1e3, ours_s / theirs_s);
    std::size_t dag_count = 0;
    const double dag_s = best_of(1, [&] { dag_count = build_meshlet_dag(mesh, kTriangles, kVertices).size(); });
    std::printf("| meshlet hierarchy of %zu (ours only) | %zu | %.1f | | | | |\n", mesh.triangle_count(), dag_count, dag_s * 1e3);
    std::fflush(stdout);
}

void collision_rows(std::size_t largest, int runs)
{
    std::printf("\n| collision shape | triangles | kind | ms | ns per triangle |\n|---|---:|---|---:|---:|\n");
    const char* kinds[] = {"OrientedBox", "Box", "Sphere", "Capsule", "Cylinder", "ConvexHull"};
    for (const auto& [name, make] : {std::pair{"cylinder", &cylinder}, std::pair{"lumpy sphere", &lumpy_sphere}}) {
        for (const std::size_t size : {std::size_t{100'000}, std::size_t{1'000'000}, std::size_t{2'000'000}}) {
            if (size > largest) continue;
            const TriangleMesh mesh = make(size);
            CollisionShape shape;
            const double s = best_of(runs, [&] { shape = build_collision_shape(mesh, 0); });
            std::printf("| %s | %zu | %s | %.1f | %.1f |\n", name, mesh.triangle_count(), kinds[static_cast<int>(shape.kind)],
                        s * 1e3, s * 1e9 / static_cast<double>(mesh.triangle_count()));
            std::fflush(stdout);
        }
    }
}

// qconvex's own hull time ("Ts": "CPU seconds to compute hull (after input)").
std::optional<double> qconvex_seconds(const std::vector<Vec3>& points)
{
    char path[] = "/tmp/lod_meshlet_peers_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::nullopt;
    FILE* f = fdopen(fd, "w");
    std::fprintf(f, "3\n%zu\n", points.size());
    for (const Vec3 p : points) std::fprintf(f, "%.17g %.17g %.17g\n", p.x, p.y, p.z);
    std::fclose(f);
    const std::string command = std::string("qconvex Ts < ") + path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::optional<double> seconds;
    if (pipe) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe)) {
            const std::string text(line);
            const std::string label = "CPU seconds to compute hull (after input):";
            if (const auto at = text.find(label); at != std::string::npos) seconds = std::strtod(text.c_str() + at + label.size(), nullptr);
        }
        pclose(pipe);
    }
    std::remove(path);
    return seconds;
}

void hull_rows(int runs)
{
    std::printf("\n| full hull | points | ours vertices | ours ms | qconvex ms | ours / qconvex |\n|---|---:|---:|---:|---:|---:|\n");
    std::mt19937 random(3);
    std::normal_distribution<double> g;
    std::vector<Vec3> random_points;
    for (int i = 0; i < 1'000'000; ++i) {
        const Vec3 d = normalized_or_z({g(random), g(random), g(random)});
        random_points.push_back({3 * d.x, 2 * d.y, d.z});
    }
    TriangleMesh rings = revolved(2'000'000, [](double lat, double lon) {
        return Vec3{3 * std::cos(lat) * std::cos(lon), 2 * std::cos(lat) * std::sin(lon), std::sin(lat)};
    });
    for (const auto& [name, set] : {std::pair{"random on an ellipsoid", &random_points}, std::pair{"ellipsoid mesh vertices", &rings.positions}}) {
        // clang 14 does not let a lambda capture a structured binding.
        const std::vector<Vec3>* points = set;
        HullMesh hull;
        const double ours = best_of(runs, [&] { hull = quickhull_points(*points); });
        const std::optional<double> theirs = qconvex_seconds(*points);
        if (theirs) {
            std::printf("| %s | %zu | %zu | %.1f | %.1f | %.2fx |\n", name, points->size(), hull.vertices.size(), ours * 1e3,
                        *theirs * 1e3, ours / *theirs);
        } else {
            std::printf("| %s | %zu | %zu | %.1f | (qconvex missing) | |\n", name, points->size(), hull.vertices.size(), ours * 1e3);
        }
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::size_t largest = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 4'000'000;
    const std::string parts = argc > 3 ? argv[3] : "simplify meshlets collision hull";
    const auto wanted = [&](const char* part) { return parts.find(part) != std::string::npos; };
    pin_to_one_core();
    std::printf("One core, best of %d runs. Simplify: triangles reached ours / meshoptimizer, then the largest\n"
                "distance of an original vertex from the result over the box diagonal.\n\n", runs);
    std::printf("| operation | count ours / peer | ours ms | peer ms | ours / peer | ours error | peer error |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    for (const std::size_t size : {std::size_t{100'000}, std::size_t{1'000'000}, std::size_t{4'000'000}}) {
        if (size > largest) continue;
        const TriangleMesh mesh = lumpy_sphere(size);
        if (wanted("simplify")) wanted("ours") ? simplification_ours_rows(mesh, runs) : simplification_rows(mesh, runs);
        if (wanted("meshlets")) meshlet_rows(mesh, runs);
    }
    if (wanted("collision")) collision_rows(largest, runs);
    if (wanted("hull")) hull_rows(runs);
    return 0;
}
