// Binding an exchange file to its schema costs per entity name, never per
// instance. Two measurements in one run:
//
//  1. The same entity names at 1 thousand and at 1 million instances: binding
//     time should stay flat (goal: within 1.5 x).
//  2. Parsing plus binding a large synthetic file (the shared STEP corpus
//     replicated to 200 MB, written once next to the program) against parsing
//     alone: goal at most 5 % more, with the schema already decoded (as for
//     every file after the first) and with a fresh registry.
//
//   schema_binding_scaling [megabytes, default 200]
// The corpus is found through $MORVALDEN_SHARED (default ../shared).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "express/binding/schema_binding.h"
#include "step_file/step_parser.h"
#include "step_synth.h"

namespace {

namespace fs = std::filesystem;
using namespace morvalden;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

StepModel parse_or_die(std::span<const std::uint8_t> bytes)
{
    StepParseResult parsed = parse_step_bytes(bytes);
    if (auto* error = std::get_if<StepLoadError>(&parsed)) {
        std::fprintf(stderr, "%s\n", step_load_error_text(*error).c_str());
        std::exit(1);
    }
    return std::get<StepModel>(std::move(parsed));
}

std::string points_file(std::size_t instances)
{
    std::string text = "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('CONFIG_CONTROL_DESIGN'));\nENDSEC;\nDATA;\n";
    const char* kinds[] = {"CARTESIAN_POINT('',(0.,0.,0.))", "DIRECTION('',(0.,0.,1.))", "VERTEX_POINT('',#1)",
                           "CRTPNT('',(1.,2.,3.))"};
    for (std::size_t i = 1; i <= instances; ++i) text += "#" + std::to_string(i) + "=" + kinds[i % 4] + ";\n";
    return text + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// The least time of `runs` binds of the same model (binding again replaces what it set).
double bind_time(StepModel& model, const SchemaRegistry& registry, int runs)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const SchemaBindResult result = bind_schema(model, registry);
        best = std::min(best, seconds_since(start));
        if (result.error) std::exit(1);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 200.0;
    const SchemaRegistry registry = schema_registry_with_builtins();
    (void)registry_get_schema(registry, "config_control_design");

    std::printf("binding time by instance count (same 4 entity names):\n");
    double small = 0;
    for (std::size_t n : {std::size_t{1000}, std::size_t{1000000}}) {
        const std::string text = points_file(n);
        StepModel model = parse_or_die({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        const double t = bind_time(model, registry, 20);
        if (n == 1000) small = t;
        std::printf("  %8zu instances: %.1f us%s\n", n, t * 1e6,
                    n == 1000 ? "" : (" (" + std::to_string(t / small).substr(0, 4) + " x the 1k time)").c_str());
    }

    const char* shared_env = std::getenv("MORVALDEN_SHARED");
    const fs::path shared = shared_env ? shared_env : "../shared";
    std::vector<std::string> models;
    if (fs::is_directory(shared / "corpus" / "step"))
        for (const auto& entry : fs::recursive_directory_iterator(shared / "corpus" / "step"))
            if (entry.is_regular_file() && (entry.path().extension() == ".stp" || entry.path().extension() == ".step"))
                models.push_back(entry.path().string());
    std::sort(models.begin(), models.end());
    if (models.empty()) {
        std::printf("no STEP corpus under %s: the large file is skipped\n", shared.c_str());
        return 0;
    }
    const fs::path synthetic = fs::current_path() / ("step_synthetic_" + std::to_string(static_cast<int>(megabytes)) + "mb.stp");
    if (!fs::exists(synthetic) && !write_synthetic_step(synthetic.string(), static_cast<std::uint64_t>(megabytes * 1e6), models)) {
        std::fprintf(stderr, "cannot write %s\n", synthetic.c_str());
        return 1;
    }
    std::ifstream in(synthetic, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    double parse_only = 1e30, parse_bind = 1e30, parse_bind_cold = 1e30, bind_only = 1e30;
    std::size_t instances = 0;
    for (int run = 0; run < 3; ++run) {
        auto start = Clock::now();
        StepModel a = parse_or_die(bytes);
        parse_only = std::min(parse_only, seconds_since(start));
        instances = a.instances.size();
        bind_only = std::min(bind_only, bind_time(a, registry, 5));

        start = Clock::now();
        StepModel b = parse_or_die(bytes);
        if (bind_schema(b, registry).error) return 1;
        parse_bind = std::min(parse_bind, seconds_since(start));

        const SchemaRegistry fresh = schema_registry_with_builtins();
        start = Clock::now();
        StepModel c = parse_or_die(bytes);
        if (bind_schema(c, fresh).error) return 1;
        parse_bind_cold = std::min(parse_bind_cold, seconds_since(start));
    }
    std::printf("\n%s: %.1f MB, %zu instances (least of 3 runs)\n", synthetic.filename().c_str(), bytes.size() / 1e6, instances);
    std::printf("  parse:                          %.3f s\n", parse_only);
    std::printf("  bind alone (schema decoded):    %.6f s  (%.3f %% of the parse)\n", bind_only, 100 * bind_only / parse_only);
    std::printf("  parse + bind (schema decoded):  %.3f s  (+%.2f %%)\n", parse_bind, 100 * (parse_bind / parse_only - 1));
    std::printf("  parse + bind (fresh registry):  %.3f s  (+%.2f %%)\n", parse_bind_cold,
                100 * (parse_bind_cold / parse_only - 1));
    return 0;
}
