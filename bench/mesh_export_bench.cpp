// Writing a mesh of about a million triangles in every mesh format.
//
//   Write/<format>      the writer into a sink that only counts bytes: building
//                       and formatting, the figure that MB/s is quoted for;
//   WriteFile/<format>  the whole save to a file in the temporary folder;
//   Numbers/<format>    only the number texts that format writes, made with the
//                       same calls into a reused buffer: the share of Write spent
//                       formatting numbers is Numbers / Write;
//   Copy/<format>       copying that many bytes in 64 KiB pieces: the memory
//                       bandwidth bound for producing the file's bytes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "export/mesh_formats.h"
#include "mesh_export/writer_mesh.h"
#include "support/mesh_fixtures.h"

namespace morvalden {
namespace {

// The mesh is built on the first call and then shared by every benchmark here, so the formats are
// compared on the same input. The count in the note below is 2 * 708 * 708.
const TriangleMesh& million_triangles()
{
    static const TriangleMesh mesh = fixtures::wavy_sheet(708);  // 1,002,528 triangles
    return mesh;
}

// Stands in for a file at almost no cost: nothing is stored, so the time measured is the writer's
// own. The using declaration keeps the base class's other write overloads visible, which the
// override below would otherwise hide.
class CountingSink final : public ByteSink {
public:
    using ByteSink::write;
    std::error_code write(std::span<const std::uint8_t> bytes) override
    {
        count += bytes.size();
        // Makes the buffer's address count as used, so the compiler cannot drop the formatting as
        // dead work.
        benchmark::DoNotOptimize(bytes.data());
        // An empty error_code means success; the callers below treat one that converts to true as
        // a failure.
        return {};
    }
    std::size_t count = 0;
};

// Costs one complete write of the mesh, so copy_bound calls it before its timed loop.
std::size_t output_size(const std::string& format)
{
    CountingSink sink;
    (void)standard_mesh_writers().at(format)->write_mesh(million_triangles(), sink);
    return sink.count;
}

void write_to_memory(benchmark::State& state, const std::string& format)
{
    // Kept in a local for the whole benchmark because writer refers to an object reached through
    // it.
    const MeshWriterRegistry registry = standard_mesh_writers();
    const MeshWriter& writer = *registry.at(format);
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new sink for each iteration starts the count at zero, so bytes ends up as the size of
        // one file and not a running sum.
        CountingSink sink;
        if (writer.write_mesh(million_triangles(), sink)) state.SkipWithError("write failed");
        bytes = sink.count;
    }
    // The library wants the total over all iterations and divides by the elapsed time itself.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void write_to_file(benchmark::State& state, const std::string& format)
{
    const MeshWriterRegistry registry = standard_mesh_writers();
    // The name depends only on the format, so every iteration saves over the same file and one
    // remove at the end clears it.
    const std::string path = (std::filesystem::temp_directory_path() / ("morvalden-bench." + format)).string();
    for (auto _ : state) {
        if (save_mesh_with_writer(registry, million_triangles(), path, format)) state.SkipWithError("save failed");
    }
    // The size has to be read before the file is removed; both happen after the timed loop.
    const auto bytes = std::filesystem::file_size(path);
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The numbers of each text format, in its number forms, in writing order.
void stl_ascii_numbers(std::string& out, const TriangleMesh& mesh)
{
    const auto& p = mesh.positions;
    for_each_valid_triangle(mesh, [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        // With corners (0,0,0), (2,0,0) and (0,3,0) the cross product is (0,0,6), its length 6 and
        // the normal (0,0,1). A triangle of almost no area gets a zero normal instead of a
        // division by nearly zero. Each triangle gives twelve numbers.
        const Vec3 n = cross(p[b] - p[a], p[c] - p[a]);
        const double l = length(n);
        for (const Vec3 v : {l > 1e-30 ? n / l : Vec3{}, p[a], p[b], p[c]}) {
            append_shortest_scientific(out, v.x);
            append_shortest_scientific(out, v.y);
            append_shortest_scientific(out, v.z);
        }
        // Emptying the text past 64 KiB keeps it small however large the mesh is. The check comes
        // after a whole triangle, so the text overshoots the limit by at most twelve numbers.
        if (out.size() > 65536) out.clear();
    });
}

void msh_numbers(std::string& out, const TriangleMesh& mesh)
{
    // All vertex tags come first, counted from 1, and the coordinates follow in a pass of their
    // own.
    for (std::uint64_t tag = 1; tag <= mesh.positions.size(); ++tag) {
        append_number(out, tag);
        if (out.size() > 65536) out.clear();
    }
    for (const Vec3& v : mesh.positions) {
        append_shortest_scientific(out, v.x);
        append_shortest_scientific(out, v.y);
        append_shortest_scientific(out, v.z);
        if (out.size() > 65536) out.clear();
    }
    // Counts only the triangles that are visited, so skipped ones leave no gaps in the numbering.
    std::uint64_t tag = 0;
    for_each_valid_triangle(mesh, [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        append_number(out, ++tag);
        // Widened before the addition: in 32 bits the index 4294967295 plus 1 would wrap to 0.
        append_number(out, std::uint64_t{a} + 1);
        append_number(out, std::uint64_t{b} + 1);
        append_number(out, std::uint64_t{c} + 1);
        if (out.size() > 65536) out.clear();
    });
}

void obj_numbers(std::string& out, const TriangleMesh& mesh)
{
    for (const auto* list : {&mesh.positions, &mesh.normals}) {
        for (const Vec3& v : *list) {
            append_shortest_decimal(out, v.x);
            append_shortest_decimal(out, v.y);
            append_shortest_decimal(out, v.z);
            if (out.size() > 65536) out.clear();
        }
    }
    for_each_valid_triangle(mesh, [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        // A corner gives its number twice, since the same index k serves both the position and the
        // normal list.
        for (const std::uint32_t k : {a, b, c}) {
            append_number(out, std::uint64_t{k} + 1);
            append_number(out, std::uint64_t{k} + 1);
        }
        if (out.size() > 65536) out.clear();
    });
}

void numbers_only(benchmark::State& state, void (*numbers)(std::string&, const TriangleMesh&))
{
    std::string out;
    // 128 KiB is twice the size at which the number functions empty the text, so appending does
    // not have to reallocate in the timed loop.
    out.reserve(1 << 17);
    for (auto _ : state) {
        numbers(out, million_triangles());
        benchmark::DoNotOptimize(out.data());
        out.clear();
    }
}

void copy_bound(benchmark::State& state, const std::string& format)
{
    const std::size_t bytes = output_size(format);
    std::vector<char> from(1 << 16, 'x'), to(1 << 16);
    for (auto _ : state) {
        // The last piece is cut to what remains: 150000 bytes are copied as 65536, 65536 and
        // 18928.
        for (std::size_t done = 0; done < bytes; done += from.size()) {
            std::memcpy(to.data(), from.data(), std::min(from.size(), bytes - done));
            // Forces each copy to be treated as visible in memory; otherwise repeated copies of
            // the same bytes could be merged or removed.
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Each string serves as the registry key, the format argument of the save and the last part of the
// benchmark's name.
const char* const kFormats[] = {"stl", "stl-ascii", "msh", "glb", "gltf", "obj"};

// The lambda runs while the program's static objects are initialised, so the benchmarks are
// registered before main starts. The bool exists only to give it something to initialise.
const bool registered = [] {
    for (const char* format : kFormats) {
        benchmark::RegisterBenchmark((std::string("Write/") + format).c_str(), write_to_memory, std::string(format))
            ->Unit(benchmark::kMillisecond);
    }
    for (const char* format : kFormats) {
        benchmark::RegisterBenchmark((std::string("WriteFile/") + format).c_str(), write_to_file, std::string(format))
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("Numbers/stl-ascii", numbers_only, stl_ascii_numbers)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Numbers/msh", numbers_only, msh_numbers)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Numbers/obj", numbers_only, obj_numbers)->Unit(benchmark::kMillisecond);
    // Only the formats that also have a Numbers row, so the three figures can be set against each
    // other.
    for (const char* format : {"stl-ascii", "msh", "obj"}) {
        benchmark::RegisterBenchmark((std::string("Copy/") + format).c_str(), copy_bound, std::string(format))
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
}  // namespace morvalden
