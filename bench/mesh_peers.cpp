// Mesh operations of ours side by side with meshoptimizer and with plain loops,
// on the same meshes in one run, pinned to one core. Each row gives the best
// thread CPU time of several runs of each side and the ratio ours / peer
// against the goal.
//
//   mesh_peers [triangles, default 1000000] [runs, default 11]
//
// The plain loops are what a careful programmer writes without our guarantees:
// no index checks, no bounds pass, no attributes that the input does not carry.
// They are the bandwidth limit that ours is held to.

#include <meshoptimizer.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "brep_model/clip/plane_clip.h"
#include "core/mesh/mesh_analysis.h"
#include "core/mesh/mesh_weld.h"
#include "core/mesh/triangle_mesh.h"

namespace {

using namespace morvalden;

// A latitude-longitude sphere of about `triangles` triangles given as a soup:
// three vertices of its own per triangle, positions only.
TriangleMesh sphere_soup(std::size_t triangles)
{
    const auto longitudes = static_cast<int>(std::sqrt(static_cast<double>(triangles)));
    const int latitudes = longitudes / 2 + 1;
    const double pi = std::numbers::pi;
    const auto corner = [&](int i, int j) {
        const double lat = -pi / 2 + i * pi / latitudes;
        const double lon = (j % longitudes) * 2 * pi / longitudes;
        return Vec3{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    };
    TriangleMesh m;
    const auto add = [&](int i0, int j0, int i1, int j1, int i2, int j2) {
        const auto k = static_cast<std::uint32_t>(m.positions.size());
        m.positions.insert(m.positions.end(), {corner(i0, j0), corner(i1, j1), corner(i2, j2)});
        push_triangle_indices(m, k, k + 1, k + 2);
    };
    for (int j = 0; j < longitudes; ++j) {
        add(0, 0, 1, j + 1, 1, j);
        for (int i = 1; i + 1 < latitudes; ++i) {
            add(i, j, i, j + 1, i + 1, j + 1);
            add(i, j, i + 1, j + 1, i + 1, j);
        }
        add(latitudes - 1, j, latitudes - 1, j + 1, latitudes, 0);
    }
    return m;
}

// CPU time of this thread (user and system, page faults included): other
// processes on the machine do not inflate it.
double thread_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double seconds_of(const std::function<void()>& run)
{
    const double start = thread_seconds();
    run();
    return thread_seconds() - start;
}

struct Side {
    std::function<void()> prepare;  // untimed, before each run
    std::function<void()> run;
};

// Best times of `runs` rounds; every round runs each side once, in turn, so
// that both see the same load on the machine.
std::vector<double> best_of(int runs, const std::vector<Side>& sides)
{
    std::vector<double> best(sides.size(), 1e300);
    for (int r = 0; r < runs; ++r) {
        for (std::size_t s = 0; s < sides.size(); ++s) {
            if (sides[s].prepare) sides[s].prepare();
            best[s] = std::min(best[s], seconds_of(sides[s].run));
        }
    }
    return best;
}

struct Row {
    std::string operation;
    std::string peer;
    double ours = 0.0;
    double theirs = 0.0;
    double goal = 0.0;
    std::string check;
};

// ---- Weld -------------------------------------------------------------------

struct PeerWeld {
    std::vector<unsigned> remap;
    std::vector<unsigned> indices;
    std::vector<Vec3> positions;
};

// meshoptimizer's exact weld: the remap, then the index and vertex buffers
// rebuilt through it (our weld gives all three).
std::size_t peer_weld(const TriangleMesh& in, PeerWeld& out, bool remap_only)
{
    out.remap.resize(in.positions.size());
    const std::size_t unique = meshopt_generateVertexRemap(out.remap.data(), in.indices.data(), in.indices.size(),
                                                           in.positions.data(), in.positions.size(), sizeof(Vec3));
    if (remap_only) return unique;
    out.indices.resize(in.indices.size());
    meshopt_remapIndexBuffer(out.indices.data(), in.indices.data(), in.indices.size(), out.remap.data());
    out.positions.resize(unique);
    meshopt_remapVertexBuffer(out.positions.data(), in.positions.data(), in.positions.size(), sizeof(Vec3),
                              out.remap.data());
    return unique;
}

void weld_rows(const TriangleMesh& input, const std::string& name, int runs, std::vector<Row>& rows)
{
    TriangleMesh mesh;
    // The peer allocates its output on every run, as ours does.
    std::size_t unique = 0;
    const std::vector<double> t = best_of(runs, {{[&] { mesh = input; }, [&] { weld_mesh_positions(mesh, 0.0); }},
                                                 {{}, [&] {
                                                      PeerWeld peer;
                                                      unique = peer_weld(input, peer, false);
                                                  }},
                                                 {{}, [&] {
                                                      PeerWeld peer;
                                                      unique = peer_weld(input, peer, true);
                                                  }}});
    const double ours = t[0], full = t[1], remap = t[2];
    const std::string same = mesh.positions.size() == unique ? "same vertex count" : "VERTEX COUNTS DIFFER";
    rows.push_back({"exact weld, " + name, "meshopt remap + rebuild", ours, full, 2.0, same});
    rows.push_back({"exact weld, " + name, "meshopt remap only", ours, remap, 2.0, same});
}

// ---- Volume -----------------------------------------------------------------

double plain_volume(const TriangleMesh& m)
{
    const Vec3* p = m.positions.data();
    const std::uint32_t* idx = m.indices.data();
    const std::size_t whole = m.indices.size() / 3 * 3;
    double sum = 0.0;
    for (std::size_t i = 0; i < whole; i += 3) sum += dot(p[idx[i]], cross(p[idx[i + 1]], p[idx[i + 2]]));
    return sum / 6.0;
}

void volume_row(const TriangleMesh& mesh, const std::string& name, int runs, std::vector<Row>& rows)
{
    double ours_value = 0.0;
    double plain_value = 0.0;
    const std::vector<double> t =
        best_of(runs, {{{}, [&] { ours_value = mesh_volume(mesh); }}, {{}, [&] { plain_value = plain_volume(mesh); }}});
    const double ours = t[0], plain = t[1];
    const std::string check = std::abs(ours_value - plain_value) <= 1e-9 * std::abs(plain_value) ? "same volume"
                                                                                               : "VOLUMES DIFFER";
    rows.push_back({"mesh_volume, " + name, "plain loop over triangles", ours, plain, 1.5, check});
}

// ---- Plane clip -------------------------------------------------------------

// A UV sphere of 2 * stacks * slices triangles with shared vertices and no
// normals or texture coordinates.
TriangleMesh uv_sphere(std::uint32_t stacks, std::uint32_t slices)
{
    TriangleMesh m;
    for (std::uint32_t i = 0; i <= stacks; ++i) {
        const double phi = std::numbers::pi * i / stacks;
        for (std::uint32_t j = 0; j < slices; ++j) {
            const double theta = 2.0 * std::numbers::pi * j / slices;
            m.positions.push_back({std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi)});
        }
    }
    for (std::uint32_t i = 0; i < stacks; ++i)
        for (std::uint32_t j = 0; j < slices; ++j) {
            const std::uint32_t a = i * slices + j;
            const std::uint32_t b = i * slices + (j + 1) % slices;
            push_triangle_indices(m, a, a + slices, b + slices);
            push_triangle_indices(m, a, b + slices, b);
        }
    return m;
}

// Sutherland-Hodgman against one plane, each kept piece with vertices of its own
// and fanned, giving the same lists as ours for a mesh without normals:
// positions and (zero) texture coordinates.
TriangleMesh plain_clip(const TriangleMesh& m, Vec3 o, Vec3 normal)
{
    const Vec3 n = normal / length(normal);
    std::vector<double> d(m.positions.size());
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = dot(m.positions[i] - o, n);
    TriangleMesh out;
    out.positions.reserve(m.indices.size());
    out.indices.reserve(m.indices.size());
    const std::size_t whole = m.indices.size() / 3 * 3;
    for (std::size_t t = 0; t < whole; t += 3) {
        Vec3 piece[4];
        int count = 0;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = m.indices[t + k], b = m.indices[t + (k + 1) % 3];
            if (d[a] <= 0.0) piece[count++] = m.positions[a];
            if ((d[a] <= 0.0) != (d[b] <= 0.0)) {
                const double s = d[a] / (d[a] - d[b]);
                piece[count++] = m.positions[a] + (m.positions[b] - m.positions[a]) * s;
            }
        }
        if (count < 3) continue;
        const auto base = static_cast<std::uint32_t>(out.positions.size());
        out.positions.insert(out.positions.end(), piece, piece + count);
        out.indices.insert(out.indices.end(), {base, base + 1, base + 2});
        if (count == 4) out.indices.insert(out.indices.end(), {base, base + 2, base + 3});
    }
    out.uvs.assign(out.positions.size(), Vec2{});
    return out;
}

void clip_row(const TriangleMesh& mesh, int runs, std::vector<Row>& rows)
{
    const Vec3 o{0.01, 0.02, 0.03};
    const Vec3 n{0.3, 0.5, 1.0};
    std::size_t ours_count = 0;
    std::size_t plain_count = 0;
    const std::vector<double> t =
        best_of(runs, {{{}, [&] { ours_count = clip_mesh_by_plane(mesh, o, n, false).triangle_count(); }},
                       {{}, [&] { plain_count = plain_clip(mesh, o, n).triangle_count(); }}});
    const double ours = t[0], plain = t[1];
    const std::string check = ours_count == plain_count ? "same triangle count" : "TRIANGLE COUNTS DIFFER";
    rows.push_back({"plane clip, no caps", "plain Sutherland-Hodgman", ours, plain, 2.0, check});
}

void pin_to_one_core()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpu = sched_getcpu();
    CPU_SET(cpu < 0 ? 0 : cpu, &set);
    sched_setaffinity(0, sizeof(set), &set);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t triangles = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 11;
    pin_to_one_core();

    const TriangleMesh soup = sphere_soup(triangles);
    TriangleMesh welded = soup;
    weld_mesh_positions(welded, 0.0);
    const auto stacks = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(triangles) / 8.0));
    const TriangleMesh clip_input = uv_sphere(stacks, 4 * stacks);

    std::vector<Row> rows;
    weld_rows(soup, "unwelded soup", runs, rows);
    weld_rows(welded, "already welded", runs, rows);
    volume_row(soup, "soup", runs, rows);
    volume_row(welded, "welded", runs, rows);
    clip_row(clip_input, runs, rows);

    std::printf("One core; soup: %zu triangles, %zu vertices; welded: %zu vertices; clip input: %zu triangles.\n",
                soup.triangle_count(), soup.positions.size(), welded.positions.size(), clip_input.triangle_count());
    std::printf("Best of %d runs.\n\n", runs);
    std::printf("| operation | peer | ours ms | peer ms | ours / peer | goal | check |\n");
    std::printf("|---|---|---:|---:|---:|---:|---|\n");
    bool all_met = true;
    for (const Row& r : rows) {
        const double ratio = r.ours / r.theirs;
        all_met = all_met && ratio <= r.goal;
        std::printf("| %s | %s | %.1f | %.1f | %.2fx | <= %.1fx | %s |\n", r.operation.c_str(), r.peer.c_str(),
                    r.ours * 1e3, r.theirs * 1e3, ratio, r.goal, r.check.c_str());
    }
    std::printf("\n%s\n", all_met ? "All goals met." : "Some goals not met.");
    return 0;
}
