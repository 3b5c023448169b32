// Writes a large exchange file for benchmarks from corpus models (see
// step_synth.h).
//
//   step_synth OUTPUT MEGABYTES MODEL...

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "step_synth.h"

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: step_synth OUTPUT MEGABYTES MODEL...\n");
        return 2;
    }
    const double megabytes = std::strtod(argv[2], nullptr);
    if (!(megabytes > 0 && megabytes < 1e6)) {
        std::fprintf(stderr, "step_synth: size must be positive\n");
        return 2;
    }
    const std::vector<std::string> models(argv + 3, argv + argc);
    if (!morvalden::write_synthetic_step(argv[1], static_cast<std::uint64_t>(megabytes * 1e6), models)) {
        std::fprintf(stderr, "step_synth: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
