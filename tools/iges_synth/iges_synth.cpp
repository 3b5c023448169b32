// Writes a large IGES file for benchmarks from a corpus model (see iges_synth.h).
//
//   iges_synth OUTPUT ENTITIES MODEL

#include <cstdio>
#include <cstdlib>

#include "iges_synth.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: iges_synth OUTPUT ENTITIES MODEL\n");
        return 2;
    }
    const double entities = std::strtod(argv[2], nullptr);
    if (!(entities >= 1 && entities < 1e8)) {
        std::fprintf(stderr, "iges_synth: the entity count must lie between 1 and 10^8\n");
        return 2;
    }
    if (!morvalden::write_synthetic_iges(argv[1], static_cast<std::uint64_t>(entities), argv[3])) {
        std::fprintf(stderr, "iges_synth: cannot make %s from %s\n", argv[1], argv[3]);
        return 1;
    }
    return 0;
}
