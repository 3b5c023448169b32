#pragma once
// What the processor runs beyond the x86-64 baseline, asked once. Code built
// twice, once for such instructions, picks its copy at run time; every copy
// gives the same bits, so the answer changes only the speed.

#include <cstdint>

namespace morvalden {

// Which build of a loop built twice a call takes: the fastest the processor
// runs, or the x86-64 baseline. Both give the same answers; tests hold one
// to the other.
enum class KernelBuild : std::uint8_t { Fastest, Baseline };

// Whether the processor and the system run AVX instructions, which also give
// the 128-bit operations encodings that keep both sources. False off x86-64.
inline bool processor_runs_avx() noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool runs = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return runs;
#else
    return false;
#endif
}

}  // namespace morvalden
