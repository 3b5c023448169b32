#pragma once
// Running the real decoders (pngcheck, sixel2png) from the tests. A test that
// needs a missing tool skips with a message naming it.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace morvalden::terminal::testing {

inline bool tool_available(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and error together
};

// `command` is built by the test from fixed words and paths it made itself.
inline CommandResult run_command(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    result.status = pclose(pipe);
    return result;
}

inline void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh directory for one test's files.
inline std::string make_temp_dir()
{
    std::string pattern = "/tmp/morvalden-terminal-test-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    return made != nullptr ? std::string(made) : std::string("/tmp");
}

}  // namespace morvalden::terminal::testing

#define MORVALDEN_REQUIRE_TOOL(name)                                                         \
    do {                                                                                     \
        if (!::morvalden::terminal::testing::tool_available(name)) {                         \
            GTEST_SKIP() << name << " is not installed (Debian: scripts/setup installs it)"; \
        }                                                                                    \
    } while (false)
