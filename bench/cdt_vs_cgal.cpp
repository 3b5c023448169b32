// Our constrained Delaunay triangulation against CGAL's (exact predicates,
// inexact constructions, exact-predicates intersection tag) on the same inputs,
// in one run. Point insertion one by one in input order (each walk starting at
// the last vertex, as both libraries do with a hint), bulk insertion (both sort
// spatially), and constraint insertion after bulk insertion: short ring edges
// and long parallel chords; bulk insertion along a thin band. Prints one table
// row per case: processor seconds, million points (or constraints) per second,
// and the time per item relative to the row 10 times smaller (1.0 is linear
// growth).
//
//   cdt_vs_cgal [largest size, default 1000000]

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "triangulation/cdt/constrained_delaunay.h"

namespace {

using morvalden::ConstrainedDelaunay;
using morvalden::Vec2;
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using CgalCdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, CGAL::Default, CGAL::Exact_predicates_tag>;

struct Input {
    std::vector<Vec2> points;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> segments;  // indices into points
};

Input random_points(std::size_t n)
{
    std::mt19937_64 rng(n);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Input in;
    in.points.resize(n);
    for (Vec2& p : in.points) p = {unit(rng), unit(rng)};
    return in;
}

// A band a million times longer than wide, as the points of a face that
// collapses to a line: spatial sorting on the band's box keeps consecutive
// points many point spacings apart along it.
Input band_points(std::size_t n)
{
    std::mt19937_64 rng(n + 1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Input in;
    in.points.resize(n);
    for (Vec2& p : in.points) p = {unit(rng), 1e-6 * unit(rng)};
    return in;
}

// Row by row: exactly collinear rows, exactly cocircular cells.
Input grid_points(std::size_t n)
{
    const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
    Input in;
    for (std::size_t i = 0; i < side && in.points.size() < n; ++i)
        for (std::size_t j = 0; j < side && in.points.size() < n; ++j)
            in.points.push_back({static_cast<double>(j), static_cast<double>(i)});
    return in;
}

// Half random fill, half the points of nested rings whose edges are constraints.
Input rings(std::size_t n)
{
    Input in = random_points(n / 2);
    const std::size_t ring_count = std::max<std::size_t>(1, static_cast<std::size_t>(std::sqrt(n / 2.0) / 4));
    const std::size_t per_ring = (n - in.points.size()) / ring_count;
    for (std::size_t r = 0; r < ring_count; ++r) {
        const double radius = 0.49 * (r + 1) / ring_count;
        const auto first = static_cast<std::uint32_t>(in.points.size());
        for (std::size_t k = 0; k < per_ring; ++k) {
            const double a = 2 * std::numbers::pi * (k + 0.5 * r) / per_ring;
            in.points.push_back({0.5 + radius * std::cos(a), 0.5 + radius * std::sin(a)});
            in.segments.push_back({static_cast<std::uint32_t>(in.points.size() - 1),
                                   static_cast<std::uint32_t>(k + 1 < per_ring ? in.points.size() : first)});
        }
    }
    return in;
}

// Random fill plus 100 horizontal chords across the whole square.
Input chords(std::size_t n)
{
    Input in = random_points(n);
    for (int k = 0; k < 100; ++k) {
        const double y = (k + 0.5) / 100.0 + 1e-7;
        in.points.push_back({-0.01, y});
        in.points.push_back({1.01, y});
        const auto b = static_cast<std::uint32_t>(in.points.size());
        in.segments.push_back({b - 2, b - 1});
    }
    return in;
}

// Processor time of this process: both sides run single-threaded, and unlike
// wall time it does not count the time a busy machine gives to others.
double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double seconds(const std::function<void()>& f)
{
    const double start = cpu_seconds();
    f();
    return cpu_seconds() - start;
}

struct Result {
    double time = 0;
    std::size_t faces = 0;
};

// Best of a few runs for small sizes, one run for large ones.
template <class Run>
Result best(std::size_t n, Run run)
{
    Result r{1e300, 0};
    const int repeats = n <= 10000 ? 5 : (n <= 100000 ? 2 : 1);
    for (int i = 0; i < repeats; ++i) {
        const Result one = run();
        r.faces = one.faces;
        r.time = std::min(r.time, one.time);
    }
    return r;
}

Result ours_one_by_one(const Input& in)
{
    ConstrainedDelaunay cdt;
    Result r;
    r.time = seconds([&] {
        for (const Vec2 p : in.points) (void)cdt.insert_vertex(p);
    });
    r.faces = cdt.inner_faces().size();
    return r;
}

Result ours_bulk(const Input& in)
{
    ConstrainedDelaunay cdt;
    Result r;
    r.time = seconds([&] { (void)cdt.insert_vertices(in.points); });
    r.faces = cdt.inner_faces().size();
    return r;
}

Result cgal_one_by_one(const Input& in)
{
    CgalCdt cdt;
    Result r;
    r.time = seconds([&] {
        CgalCdt::Face_handle hint;
        for (const Vec2 p : in.points) hint = cdt.insert(Kernel::Point_2(p.x, p.y), hint)->face();
    });
    r.faces = cdt.number_of_faces();
    return r;
}

Result cgal_bulk(const Input& in)
{
    std::vector<Kernel::Point_2> points;
    for (const Vec2 p : in.points) points.emplace_back(p.x, p.y);
    CgalCdt cdt;
    Result r;
    r.time = seconds([&] { cdt.insert(points.begin(), points.end()); });
    r.faces = cdt.number_of_faces();
    return r;
}

// Constraint time only; points go in by bulk insertion first.
Result ours_constraints(const Input& in)
{
    ConstrainedDelaunay cdt;
    const auto handles = cdt.insert_vertices(in.points);
    Result r;
    std::size_t refused = 0;
    r.time = seconds([&] {
        for (const auto& [a, b] : in.segments) refused += !cdt.try_insert_constraint(*handles[a], *handles[b]);
    });
    if (refused) std::printf("warning: %zu constraints refused\n", refused);
    r.faces = cdt.inner_faces().size();
    return r;
}

Result cgal_constraints(const Input& in)
{
    std::vector<Kernel::Point_2> points;
    for (const Vec2 p : in.points) points.emplace_back(p.x, p.y);
    CgalCdt cdt;
    cdt.insert(points.begin(), points.end());
    // Handles by position (the inputs have no repeated points); finding them by
    // location would walk across the whole triangulation for each point.
    std::map<std::pair<double, double>, CgalCdt::Vertex_handle> by_position;
    for (auto v = cdt.finite_vertices_begin(); v != cdt.finite_vertices_end(); ++v)
        by_position[{v->point().x(), v->point().y()}] = v;
    std::vector<CgalCdt::Vertex_handle> handles;
    for (const auto& p : points) handles.push_back(by_position.at({p.x(), p.y()}));
    Result r;
    r.time = seconds([&] {
        for (const auto& [a, b] : in.segments) cdt.insert_constraint(handles[a], handles[b]);
    });
    r.faces = cdt.number_of_faces();
    return r;
}

struct Row {
    std::string input, method;
    std::size_t n, items;
    Result ours, cgal;
};

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t largest = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    std::vector<Row> rows;
    std::map<std::string, double> previous_ours, previous_cgal;  // seconds per item at n / 10
    std::printf("%-8s %-12s %9s | %9s %8s %7s | %9s %8s %7s | %7s %s\n", "input", "method", "n", "ours s",
                "M/s", "growth", "CGAL s", "M/s", "growth", "CGAL/us", "faces");
    for (std::size_t n = 1000; n <= largest; n *= 10) {
        const Input random = random_points(n), grid = grid_points(n), ring = rings(n), chord = chords(n);
        const Input band = band_points(n);
        const auto add = [&](const char* input, const char* method, const Input& in, std::size_t items, auto ours,
                             auto cgal) {
            Row row{input, method, n, items, best(n, [&] { return ours(in); }), best(n, [&] { return cgal(in); })};
            const std::string key = row.input + row.method;
            const double ours_per = row.ours.time / items, cgal_per = row.cgal.time / items;
            const auto growth = [&](std::map<std::string, double>& prev, double per) {
                const auto it = prev.find(key);
                const double g = it == prev.end() ? 0.0 : per / it->second;
                prev[key] = per;
                return g;
            };
            const double g_ours = growth(previous_ours, ours_per), g_cgal = growth(previous_cgal, cgal_per);
            std::printf("%-8s %-12s %9zu | %9.4f %8.2f %7.2f | %9.4f %8.2f %7.2f | %7.2f %zu/%zu\n", input, method,
                        n, row.ours.time, items / row.ours.time / 1e6, g_ours, row.cgal.time,
                        items / row.cgal.time / 1e6, g_cgal, row.cgal.time / row.ours.time, row.ours.faces,
                        row.cgal.faces);
            std::fflush(stdout);
        };
        // Random order one by one walks about sqrt(n) triangles per point in both
        // libraries: quadratic-ish, so only up to 10^5.
        if (n <= 100000) add("random", "one-by-one", random, n, ours_one_by_one, cgal_one_by_one);
        add("random", "bulk", random, n, ours_bulk, cgal_bulk);
        add("band", "bulk", band, n, ours_bulk, cgal_bulk);
        add("grid", "one-by-one", grid, grid.points.size(), ours_one_by_one, cgal_one_by_one);
        add("grid", "bulk", grid, grid.points.size(), ours_bulk, cgal_bulk);
        add("rings", "constraints", ring, ring.segments.size(), ours_constraints, cgal_constraints);
        add("chords", "constraints", chord, chord.segments.size(), ours_constraints, cgal_constraints);
    }
    return 0;
}
