// The ZIP reader side by side with its peers, in one run:
//  1. indexing an archive of 10 000 members (open it and list the names) against
//     Python's zipfile (ZipFile(path).namelist()), each timed inside its own
//     process, best of 20;
//  2. reading one deflated member of 100 MB against `unzip -p` into /dev/null,
//     wall clock with the file read, best of 3;
//  3. the peak memory of a process that only reads that member our way, beside
//     the sizes of the archive and the member.
// A peer that is not installed is reported and skipped.
//
//   zip_peers [scratch folder]

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/zip_writer.h"
#include "zip_archive/archive_index.h"

// Writes two test archives into a scratch folder, times our reader on them and, where the tool is
// installed, times a peer on the same file and prints the ratio. The index comparison runs first,
// then the large-member one, which ends by measuring memory. For that the program starts itself
// again with --read-once, a mode in which main only reads the archive and reports through its exit
// status.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Opens the file, seeks to its end to learn the size, allocates once and reads everything in one
// call.
std::vector<std::uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Relies on the shell's exit status alone: command -v returns 0 when it finds the tool, and its
// output is discarded.
bool on_path(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Collects what the command prints to standard output. Lines longer than the buffer arrive in
// pieces and are joined again; if the pipe cannot be opened the result is empty.
std::string run_output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// Opens the archive as an open call does: the whole file in memory, then the index.
double our_index_seconds(const std::string& path, std::size_t& names)
{
    // The clock starts before the file is read, so the result covers reading, indexing and the
    // walk over the names.
    const auto start = Clock::now();
    const std::vector<std::uint8_t> bytes = read_file(path);
    auto built = morvalden::build_archive_index(bytes);
    const auto& index = std::get<morvalden::ArchiveIndex>(built);
    names = 0;
    for (const morvalden::ArchiveEntry& e : index.entries()) names += !e.path.empty();
    return seconds_since(start);
}

std::size_t our_read(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = read_file(path);
    auto built = morvalden::build_archive_index(bytes);
    const auto& index = std::get<morvalden::ArchiveIndex>(built);
    // Reads the first entry, since the archive made for this test holds a single member.
    auto content = index.read(0);
    if (auto* error = std::get_if<morvalden::ZipError>(&content)) {
        std::fprintf(stderr, "read failed: %s\n", morvalden::zip_error_text(*error).c_str());
        // The failing status also reaches child_peak_bytes when this runs in the child, which then
        // returns -1.
        std::exit(1);
    }
    return std::get<morvalden::MemberContent>(content).size();
}

// Runs this program again in its read-once mode and returns the child's peak
// resident memory in bytes, so that nothing of this process's own buffers counts.
long child_peak_bytes(const std::string& archive)
{
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--read-once", archive};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until the child has been
    // spawned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this child alone. A child that was killed or left with a nonzero
    // status gives no meaningful peak, so it yields -1.
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    // Linux gives ru_maxrss in units of 1024 bytes: 204800 becomes 209,715,200 bytes.
    return usage.ru_maxrss * 1024L;
}

// Builds repeatable STEP-like text, starting with #1=CARTESIAN_POINT('',(1.5,7.25,-13.125)). The
// three coordinates cycle with periods 1000, 997 and 991, which share no factor, so the same
// triple does not return within a text of this size.
std::string big_member_text(std::size_t size)
{
    std::string text;
    // The loop may overshoot by one line, which is shorter than 128 characters, so this reserve
    // avoids reallocation.
    text.reserve(size + 128);
    char line[128];
    for (long i = 1; text.size() < size; ++i) {
        const int n = std::snprintf(line, sizeof line, "#%ld=CARTESIAN_POINT('',(%ld.5,%ld.25,-%ld.125));\n", i,
                                    i % 1000, (i * 7) % 997, (i * 13) % 991);
        text.append(line, static_cast<std::size_t>(n));
    }
    // Cuts the overshoot, possibly in the middle of a line, so the member has exactly the
    // requested size.
    text.resize(size);
    return text;
}

void index_comparison(const fs::path& dir)
{
    std::vector<morvalden::test::ZipWriterEntry> entries;
    for (int i = 0; i < 10000; ++i) {
        char name[64];
        // Spreads the members over 100 folders of 100 each: number 1234 becomes
        // models/group_012/part_01234.step.
        std::snprintf(name, sizeof name, "models/group_%03d/part_%05d.step", i / 100, i);
        morvalden::test::ZipWriterEntry e(name, "ISO-10303-21;\nHEADER;\nFILE_NAME('part " + std::to_string(i) +
                                                    "');\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n");
        // Only the odd-numbered members, half of them, are marked as deflated.
        if (i % 2) e.deflated();
        entries.push_back(std::move(e));
    }
    const std::string path = (dir / "10k.zip").string();
    std::ofstream(path, std::ios::binary) << morvalden::test::write_zip(entries);

    double ours = 1e9;
    std::size_t names = 0;
    for (int run = 0; run < 20; ++run) ours = std::min(ours, our_index_seconds(path, names));
    std::printf("indexing %zu members (%.1f MB), best of 20\n", names, static_cast<double>(fs::file_size(path)) / 1e6);
    std::printf("  ours (file read + index)      %9.3f ms\n", ours * 1e3);
    if (!on_path("python3")) {
        std::printf("  python3 is not installed: no comparison\n");
        return;
    }
    // The script is passed to the shell inside double quotes, so it must contain no double quote,
    // dollar sign or backquote. It takes its own time, which keeps the interpreter's start-up out
    // of the figure.
    const std::string script =
        "import sys, time, zipfile\n"
        "best = 1e9\n"
        "for _ in range(20):\n"
        "    t = time.perf_counter()\n"
        "    with zipfile.ZipFile(sys.argv[1]) as z: n = len(z.namelist())\n"
        "    best = min(best, time.perf_counter() - t)\n"
        "print(best, n)\n";
    const std::string out = run_output("python3 -c \"" + script + "\" '" + path + "'");
    // atof stops at the space after the first number, so it picks up the best time and ignores the
    // name count.
    const double python = std::atof(out.c_str());
    std::printf("  Python zipfile (open + names) %9.3f ms   ours is %.1fx faster\n", python * 1e3, python / ours);
}

void read_comparison(const fs::path& dir)
{
    // This is 104,857,600 bytes, which the report shows as 105 MB because it divides by a million.
    const std::size_t size = std::size_t{100} << 20;
    const std::string member = (dir / "big.step").string();
    const std::string archive = (dir / "big.zip").string();
    {
        // The enclosing block releases this text before the timed reads begin.
        const std::string text = big_member_text(size);
        if (on_path("zip")) {
            std::ofstream(member, std::ios::binary) << text;
            // Changing into the folder first makes zip store the bare name big.step, the name
            // unzip is asked for below.
            std::system(("cd '" + dir.string() + "' && zip -q big.zip big.step").c_str());
            fs::remove(member);
        } else {
            std::ofstream(archive, std::ios::binary)
                << morvalden::test::write_zip({morvalden::test::ZipWriterEntry("big.step", text).deflated()});
        }
    }
    double ours = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        // Checks the length on each run, so a short or long result does not pass unnoticed as a
        // fast one.
        if (our_read(archive) != size) std::printf("  wrong size\n");
        ours = std::min(ours, seconds_since(start));
    }
    std::printf("reading one deflated member of %.0f MB (archive %.1f MB), best of 3\n", static_cast<double>(size) / 1e6,
                static_cast<double>(fs::file_size(archive)) / 1e6);
    std::printf("  ours (file read + index + inflate + CRC)  %8.1f ms  %7.0f MB/s\n", ours * 1e3,
                static_cast<double>(size) / 1e6 / ours);
    if (on_path("unzip")) {
        double peer = 1e9;
        for (int run = 0; run < 3; ++run) {
            const auto start = Clock::now();
            // This time includes starting the shell and unzip, whereas our read runs inside this
            // process.
            std::system(("unzip -p '" + archive + "' big.step > /dev/null").c_str());
            peer = std::min(peer, seconds_since(start));
        }
        std::printf("  unzip -p > /dev/null                      %8.1f ms  %7.0f MB/s   ours is %.2fx as fast\n",
                    peer * 1e3, static_cast<double>(size) / 1e6 / peer, peer / ours);
    } else {
        std::printf("  unzip is not installed: no comparison\n");
    }
    const long peak = child_peak_bytes(archive);
    // The archive and member sizes are added because our_read holds both buffers at the same time,
    // so their sum is the natural yardstick.
    std::printf("peak memory of a process reading it once: %.1f MB (archive + member: %.1f MB)\n",
                static_cast<double>(peak) / 1e6, static_cast<double>(fs::file_size(archive) + size) / 1e6);
}

}  // namespace

int main(int argc, char** argv)
{
    // Must come before the folder handling, which would otherwise take --read-once for the scratch
    // folder and run the whole comparison in the child.
    if (argc == 3 && std::string(argv[1]) == "--read-once") return our_read(argv[2]) > 0 ? 0 : 1;
    // The process id in the default name keeps runs at the same time out of each other's files.
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("morvalden-zip-peers-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    index_comparison(dir);
    read_comparison(dir);
    // Only the folder this run named itself is deleted; one given by the caller stays, with the
    // archives in it.
    if (argc <= 1) fs::remove_all(dir);
    return 0;
}
