#pragma once
// The synthetic STEP file of the STEP benchmarks: the corpus models repeated
// with renumbered ids up to a size, written once into the working folder and
// reused by later runs.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "step_synth.h"

namespace morvalden::bench {

// The file's path, or an empty path (with a message) when it cannot be written.
inline std::filesystem::path synthetic_step_file(std::string_view prefix, double megabytes,
                                                 const std::vector<std::filesystem::path>& models)
{
    namespace fs = std::filesystem;
    const fs::path path =
        fs::current_path() / (std::string(prefix) + std::to_string(static_cast<int>(megabytes)) + "mb.stp");
    if (fs::exists(path)) return path;
    std::vector<std::string> names;
    for (const fs::path& model : models) names.push_back(model.string());
    if (!write_synthetic_step(path.string(), static_cast<std::uint64_t>(megabytes * 1e6), names)) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        return {};
    }
    return path;
}

}  // namespace morvalden::bench
