// The convex hull side by side with qhull's qconvex (Debian qhull-bin) on the
// same points, in one run: random points in a ball and on a sphere, from
// OpenSCAD sizes (up to 5000) to larger sets. Ours is the processor time of
// this thread, best of several runs; qconvex's is the processor time of the
// hull its "Ts" statistics report (after input), so that a busy machine
// charges neither side for waiting. Without qconvex only our column is printed.

#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "core/number_text.h"
#include "csg/convex_hull.h"

namespace {

using namespace morvalden;

std::vector<Vec3> points_in_ball(std::size_t n, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Vec3> out;
    while (out.size() < n) {
        const Vec3 p{u(rng), u(rng), u(rng)};
        if (length(p) <= 1.0) out.push_back(p * 10.0);
    }
    return out;
}

std::vector<Vec3> points_on_sphere(std::size_t n, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<Vec3> out;
    while (out.size() < n) {
        const Vec3 p{g(rng), g(rng), g(rng)};
        out.push_back(p / length(p) * 10.0);
    }
    return out;
}

double thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

struct Peer {
    double ms = -1;
    long vertices = -1;
};

Peer run_qconvex(const std::vector<Vec3>& points)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("morvalden-hull-bench-" + std::to_string(::getpid()) + ".txt");
    {
        std::ofstream out(file);
        out << "3\n" << points.size() << "\n";
        for (const Vec3& p : points) out << number_text(p.x) << ' ' << number_text(p.y) << ' ' << number_text(p.z) << '\n';
    }
    Peer peer;
    const std::string command = "qconvex Ts TI '" + file.string() + "' 2>&1";
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        ::pclose(pipe);
    }
    std::filesystem::remove(file);
    std::smatch m;
    if (std::regex_search(text, m, std::regex(R"(CPU seconds to compute hull \(after input\):\s*([0-9.eE+-]+))"))) {
        peer.ms = std::stod(m[1]) * 1000.0;
    }
    if (std::regex_search(text, m, std::regex(R"(Number of vertices:\s*([0-9]+))"))) peer.vertices = std::stol(m[1]);
    return peer;
}

}  // namespace

int main()
{
    std::printf("%-16s %8s %10s %10s %7s %9s %9s\n", "points", "count", "ours ms", "qconvex ms", "ratio", "vertices",
                "qconvex");
    const struct {
        const char* name;
        std::vector<Vec3> (*make)(std::size_t, std::uint64_t);
    } kinds[] = {{"ball", points_in_ball}, {"sphere", points_on_sphere}};
    for (const auto& kind : kinds) {
        for (const std::size_t n : {100u, 1000u, 5000u, 20000u, 100000u}) {
            const std::vector<Vec3> points = kind.make(n, n);
            double best = 1e300;
            TriangleMesh hull;
            const int runs = n <= 5000 ? 20 : 3;
            for (int k = 0; k < runs; ++k) {
                const double start = thread_cpu_ms();
                hull = convex_hull(points);
                best = std::min(best, thread_cpu_ms() - start);
            }
            std::set<std::tuple<double, double, double>> vertices;
            for (const Vec3& p : hull.positions) vertices.insert({p.x, p.y, p.z});
            const Peer peer = run_qconvex(points);
            if (peer.ms >= 0) {
                std::printf("%-16s %8zu %10.3f %10.3f %7.2f %9zu %9ld\n", kind.name, n, best, peer.ms,
                            peer.ms > 0 ? best / peer.ms : 0.0, vertices.size(), peer.vertices);
            } else {
                std::printf("%-16s %8zu %10.3f %10s %7s %9zu %9s\n", kind.name, n, best, "-", "-", vertices.size(), "-");
            }
            std::fflush(stdout);
        }
    }
    return 0;
}
