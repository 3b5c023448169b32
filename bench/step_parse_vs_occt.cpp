// Parsing exchange files: ours (parse_step_bytes) against OpenCASCADE's
// STEPControl_Reader::ReadFile, side by side in one run, on every STEP file of
// the shared corpus and on a synthetic file of corpus models replicated to
// the requested size. Each measurement runs in a child process of its own, so
// that its peak memory is its own, and is the best of a few such children
// (wall and CPU time apart): on a machine shared with other work the CPU time
// is the steadier figure, and the ratios are taken from it. A child parses a
// small file many times and takes its best; a file above 50 MB once, so that
// its figure includes filling the pages of the arenas, as a reader's does.
// Single-threaded on both sides.
//
//   step_parse_vs_occt [SYNTHETIC_MB=200] [--ours-only] [--runs N=3]
//
// MORVALDEN_SHARED names the shared folder (default: ../shared beside the
// source tree). The synthetic file is written to the build folder once.

#include <STEPControl_Reader.hxx>
#include <StepData_StepModel.hxx>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "step_file/step_parser.h"
#include "corpus_files.h"
#include "synthetic_step_file.h"

namespace {
std::size_t g_allocations = 0;
}

void* operator new(std::size_t size)
{
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Measure {
    double seconds = 0;        // best of the repetitions
    double cpu_seconds = 0;    // best of the repetitions, user and system
    double peak_bytes = 0;     // peak resident size of the child
    double count = 0;          // instances (ours) or entities (OCCT)
    double allocations = 0;    // operator new calls inside one parse (ours)
    bool ok = false;
};

// Runs `work` in a child; the child writes its Measure through a pipe.
// The process's CPU time, user and system, to the nanosecond.
double cpu_now()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class Work>
Measure in_child(Work work)
{
    std::fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Measure m = work();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        m.peak_bytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
        (void)!write(fds[1], &m, sizeof m);
        _exit(0);
    }
    close(fds[1]);
    Measure m;
    const bool got = read(fds[0], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!got) m.ok = false;
    return m;
}

int g_runs = 3;

// The best of g_runs children: the least wall and the least CPU time, the
// largest peak.
template <class Work>
Measure best_of_children(Work work)
{
    Measure best = in_child(work);
    for (int i = 1; i < g_runs; ++i) {
        const Measure m = in_child(work);
        best.ok = best.ok && m.ok;
        best.seconds = std::min(best.seconds, m.seconds);
        best.cpu_seconds = std::min(best.cpu_seconds, m.cpu_seconds);
        best.peak_bytes = std::max(best.peak_bytes, m.peak_bytes);
    }
    return best;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(fs::file_size(path)));
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        bytes.resize(got);
    }
    return bytes;
}

int repetitions_for(std::uintmax_t size) { return size > 50'000'000 ? 1 : static_cast<int>(std::clamp<std::uintmax_t>(20'000'000 / (size + 1), 3, 200)); }

// Ours, the file read by the caller as a whole into memory first; timed is the
// parse of the bytes (the file read is the same for every reader).
Measure ours(const fs::path& path)
{
    return best_of_children([&] {
        Measure m;
        const std::vector<std::uint8_t> bytes = read_bytes(path);
        m.seconds = m.cpu_seconds = 1e30;
        for (int r = 0, n = repetitions_for(bytes.size()); r < n; ++r) {
            const std::size_t before = g_allocations;
            const double cpu_start = cpu_now();
            const auto start = Clock::now();
            const morvalden::StepParseResult result = morvalden::parse_step_bytes(bytes);
            m.seconds = std::min(m.seconds, std::chrono::duration<double>(Clock::now() - start).count());
            m.cpu_seconds = std::min(m.cpu_seconds, cpu_now() - cpu_start);
            m.allocations = static_cast<double>(g_allocations - before);
            if (const auto* model = std::get_if<morvalden::StepModel>(&result)) {
                m.ok = true;
                m.count = static_cast<double>(model->instances.size());
            }
        }
        return m;
    });
}

Measure occt(const fs::path& path)
{
    return best_of_children([&] {
        Measure m;
        m.seconds = m.cpu_seconds = 1e30;
        for (int r = 0, n = repetitions_for(fs::file_size(path)); r < n; ++r) {
            const double cpu_start = cpu_now();
            const auto start = Clock::now();
            STEPControl_Reader reader;
            const IFSelect_ReturnStatus status = reader.ReadFile(path.c_str());
            m.seconds = std::min(m.seconds, std::chrono::duration<double>(Clock::now() - start).count());
            m.cpu_seconds = std::min(m.cpu_seconds, cpu_now() - cpu_start);
            m.ok = status == IFSelect_RetDone;
            if (m.ok) m.count = reader.StepModel()->NbEntities();
        }
        return m;
    });
}

double mb_per_s(std::uintmax_t bytes, const Measure& m) { return m.ok ? bytes / 1e6 / m.seconds : 0.0; }
double cpu_mb_per_s(std::uintmax_t bytes, const Measure& m) { return m.ok ? bytes / 1e6 / m.cpu_seconds : 0.0; }

}  // namespace

int main(int argc, char** argv)
{
    double synthetic_mb = 200;
    bool with_occt = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ours-only") == 0) with_occt = false;
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) g_runs = std::max(1, std::atoi(argv[++i]));
        else synthetic_mb = std::atof(argv[i]);
    }
    const std::vector<fs::path> files = morvalden::bench::step_corpus_files();
    if (files.empty()) {
        std::fprintf(stderr, "no STEP corpus under %s\n", morvalden::bench::shared_folder().c_str());
        return 1;
    }

    std::printf("best of %d runs each; MB/s by wall time, and by CPU time (cpu); ratio = OCCT CPU time / ours\n",
                g_runs);
    std::printf("%-34s %7s %9s %9s %9s %9s %9s %6s %8s\n", "file", "MB", "instances", "ours", "ours cpu", "OCCT",
                "OCCT cpu", "ratio", "ours new");
    double log_ours = 0, log_occt = 0, total_bytes = 0, total_ours = 0, total_occt = 0, total_ours_cpu = 0,
           total_occt_cpu = 0;
    int counted = 0;
    for (const fs::path& path : files) {
        const auto size = fs::file_size(path);
        const Measure a = ours(path);
        const Measure b = with_occt ? occt(path) : Measure{};
        std::printf("%-34s %7.3f %9.0f %9.1f %9.1f %9.1f %9.1f %6.1f %8.0f\n", path.filename().c_str(), size / 1e6,
                    a.count, mb_per_s(size, a), cpu_mb_per_s(size, a), mb_per_s(size, b), cpu_mb_per_s(size, b),
                    b.ok ? b.cpu_seconds / a.cpu_seconds : 0.0, a.allocations);
        total_bytes += size;
        total_ours += a.seconds;
        total_occt += b.seconds;
        total_ours_cpu += a.cpu_seconds;
        total_occt_cpu += b.cpu_seconds;
        if (a.ok && b.ok) {
            log_ours += std::log(cpu_mb_per_s(size, a));
            log_occt += std::log(cpu_mb_per_s(size, b));
            ++counted;
        }
    }
    std::printf("corpus total: %.2f MB, ours %.1f MB/s (cpu %.1f), OCCT %.1f MB/s (cpu %.1f), ratio %.1f\n",
                total_bytes / 1e6, total_bytes / 1e6 / total_ours, total_bytes / 1e6 / total_ours_cpu,
                with_occt ? total_bytes / 1e6 / total_occt : 0.0, with_occt ? total_bytes / 1e6 / total_occt_cpu : 0.0,
                with_occt ? total_occt_cpu / total_ours_cpu : 0.0);
    if (counted > 0) {
        std::printf("corpus geometric mean per file (cpu): ours %.1f MB/s, OCCT %.1f MB/s\n",
                    std::exp(log_ours / counted), std::exp(log_occt / counted));
    }

    const fs::path synthetic = morvalden::bench::synthetic_step_file("step_synthetic_", synthetic_mb, files);
    if (synthetic.empty()) return 1;
    const auto size = fs::file_size(synthetic);
    const Measure a = ours(synthetic);
    const Measure b = with_occt ? occt(synthetic) : Measure{};
    std::printf("\nsynthetic %.1f MB (%.0f instances):\n", size / 1e6, a.count);
    std::printf("  ours: %.3f s, %.1f MB/s; CPU %.3f s, %.1f MB/s; peak %.0f MB = %.2f x file, %.0f operator new "
                "calls\n",
                a.seconds, mb_per_s(size, a), a.cpu_seconds, cpu_mb_per_s(size, a), a.peak_bytes / 1e6,
                a.peak_bytes / size, a.allocations);
    if (with_occt) {
        std::printf("  OCCT: %.3f s, %.1f MB/s; CPU %.3f s, %.1f MB/s; peak %.0f MB = %.2f x file, %.0f entities\n",
                    b.seconds, mb_per_s(size, b), b.cpu_seconds, cpu_mb_per_s(size, b), b.peak_bytes / 1e6,
                    b.peak_bytes / size, b.count);
        std::printf("  ratio (OCCT CPU time / ours): %.1f, by wall time %.1f\n",
                    b.ok ? b.cpu_seconds / a.cpu_seconds : 0.0, b.ok ? b.seconds / a.seconds : 0.0);
    }
    std::printf("sizeof(StepValue) = %zu\n", sizeof(morvalden::StepValue));
    return 0;
}
